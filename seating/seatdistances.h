#pragma once
// What both seaters judge a seating by: the distances between the seats being filled,
// the relations between the guests of the event (relation list, escorts, group
// cohesion) and the score of a relation at a distance.

#include "model/scoretables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qv {

class TQV_Object;
class TQV_Seat;
class TQV_Guest;
class TGenericDataSet;
class TGuestRelationList;

// Distances between the seats of one run (seat widths, CalcDistance). Each seat's
// FMatrixIndex is its position here, so only the matrix built last is valid.
class TSeatDistanceMatrix {
public:
    // Up to this many seats every pair is kept (4 MB); a hall that holds a large event
    // reads a distance from its two seats when asked: a table of every pair would grow
    // with the square of its seats (6.4 GB at 40,000) for a few guests seated.
    static constexpr size_t kTableSeatsMax = 1024;

    TSeatDistanceMatrix() = default;
    explicit TSeatDistanceMatrix(const std::vector<TQV_Seat*>& seats) { Update(seats); }
    void Update(const std::vector<TQV_Seat*>& seats, size_t tableSeatsMax = kTableSeatsMax);
    float GetDistance(const TQV_Seat* seat1, const TQV_Seat* seat2) const;
    // By position.
    float At(int32_t i, int32_t j) const
    {
        if (!FMatrix.empty())
            return FMatrix[size_t(i) * FSeats.size() + size_t(j)];
        if (const float* d = nearDistance(i, j))
            return *d;
        return Measure(i, j);
    }

    // The distance as a score reads it: exact within the near radius; between seats of
    // two tables that lie farther apart, a bound below it that lies beyond the radius
    // too, since every relation the radius was set for scores alike out there.
    float Scored(int32_t i, int32_t j) const { return Beyond(i, j) ? boundApart(i, j) : At(i, j); }
    // Whether Scored answers such a bound: the seats lie beyond the radius.
    bool Beyond(int32_t i, int32_t j) const
    {
        const int32_t p = FParentOf[size_t(i)], q = FParentOf[size_t(j)];
        if (!MaySeeBeyond() || p == q || FParentsBeyond.empty())
            return false;
        // Asked millions of times a run for a few thousand pairs of tables: kept per pair.
        uint8_t& known = FParentsBeyond[size_t(p) * FParents.size() + size_t(q)];
        if (!known)
            known = boundApart(i, j) > FNearRadius ? 2 : 1;
        return known == 2;
    }
    // Whether Beyond can hold for any pair.
    bool MaySeeBeyond() const { return FMatrix.empty() && FNearRadius > 0; }

    // The seats around one seat, by position: every seat whose distance is at most the
    // radius (itself included), measured once per run and kept. Beyond the radius the
    // seaters' tables score every relation alike, so a search for the best seat need
    // not look further; the radius follows the relations of the run.
    struct TNearSeat {
        int32_t Seat;
        float Distance;
    };
    void SetNearRadius(float radius);
    float NearRadius() const { return FNearRadius; }
    const std::vector<TNearSeat>& Near(int32_t i) const { return FNearDone[size_t(i)] ? FNear[size_t(i)] : measureNear(i); }
    // The seat nearest to seat i that take accepts, ties to the earlier seat; -1 none.
    // Looks at the seats of i's table and the tables nearest to it before the hall.
    template <class F> int32_t Nearest(int32_t i, F&& take) const
    {
        int32_t best = -1;
        float bestD = 0;
        auto consider = [&](int32_t s) {
            if (!take(s))
                return;
            const float d = At(i, s);
            if (best < 0 || d < bestD || (d == bestD && s < best)) {
                best = s;
                bestD = d;
            }
        };
        const int32_t own = FParentOf[size_t(i)];
        for (const int32_t s : FParentSeats[size_t(own)])
            consider(s);
        const TParentsNear& around = parentsNear(own);
        for (const auto& [lower, q] : around.List) {
            if (best >= 0 && lower > bestD)
                return best;
            for (const int32_t s : FParentSeats[size_t(q)])
                consider(s);
        }
        if (best >= 0 && bestD < around.Cut)
            return best;
        best = -1;
        for (int32_t s = 0; s < Count(); ++s)
            consider(s);
        return best;
    }
    // The distances from seat i to every seat, in scratch when none are kept.
    const float* Row(int32_t i, std::vector<float>& scratch) const;
    const std::vector<TQV_Seat*>& Seats() const { return FSeats; }
    int32_t Count() const { return int32_t(FSeats.size()); }
    // The seats' parents (tables, or the room for seats standing on their own), by
    // position, numbered in seat order; each one's seats ascending.
    int32_t ParentOf(int32_t i) const { return FParentOf[size_t(i)]; }
    int32_t ParentCount() const { return int32_t(FParents.size()); }
    const std::vector<int32_t>& ParentSeats(int32_t p) const { return FParentSeats[size_t(p)]; }
    // Distances between seats measured from the seats (not read from a table), since made.
    size_t Measured() const { return FMeasured; }
    // Distances held in memory.
    size_t StoredCells() const
    {
        size_t cells = FMatrix.size() + FParentDistances.size();
        for (const auto& list : FNear)
            cells += list.size();
        return cells;
    }

private:
    float Measure(int32_t i, int32_t j) const;
    const std::vector<TNearSeat>& measureNear(int32_t i) const;
    // CalcDistance between two seat parents (tables), each pair measured once per run.
    float parentDistance(int32_t p, int32_t q) const;
    // No distance between seats i and j falls below it: their tables' share; 0 at one table.
    float boundApart(int32_t i, int32_t j) const
    {
        const int32_t p = FParentOf[size_t(i)], q = FParentOf[size_t(j)];
        if (p == q || FParentDistances.empty() || !FParents[size_t(p)] || !FParents[size_t(q)])
            return 0;
        const float d = FParentDistances[size_t(p) * FParents.size() + size_t(q)];
        return float(double(std::isnan(d) ? parentDistance(p, q) : d) * 1000 / 60);
    }
    const float* nearDistance(int32_t i, int32_t j) const
    {
        for (const int32_t k : {i, j})
            if (FNearDone[size_t(k)]) {
                const int32_t other = k == i ? j : i;
                const auto& list = FNear[size_t(k)];
                const auto it = std::lower_bound(list.begin(), list.end(), other,
                                                 [](const TNearSeat& n, int32_t s) { return n.Seat < s; });
                return it != list.end() && it->Seat == other ? &it->Distance : nullptr;
            }
        return nullptr;
    }
    // The tables (seat parents) nearest to one, each with a bound no distance between
    // their seats falls below, ascending; Cut bounds every table not listed.
    struct TParentsNear {
        std::vector<std::pair<float, int32_t>> List;
        float Cut = 0;
    };
    const TParentsNear& parentsNear(int32_t parent) const;

    std::vector<TQV_Seat*> FSeats;
    std::vector<float> FMatrix;
    float FNearRadius = 0;
    mutable size_t FMeasured = 0;
    mutable std::vector<std::vector<TNearSeat>> FNear;
    mutable std::vector<uint8_t> FNearDone;
    std::vector<TQV_Object*> FParents;
    std::vector<int32_t> FParentOf;
    std::vector<std::vector<int32_t>> FParentSeats;
    mutable std::vector<TParentsNear> FParentsNear;
    // Per pair of parents their distance, NaN until measured; none past this many
    // parents (16 MB): a hall's seats measured apart cost two tables' distance each,
    // which otherwise dominates a run over a large hall.
    static constexpr size_t kParentPairsParentsMax = 2048;
    mutable std::vector<float> FParentDistances;
    // Per pair of parents while FParentDistances is kept: 0 not asked, 2 Beyond, 1 not.
    mutable std::vector<uint8_t> FParentsBeyond;
    mutable std::vector<uint8_t> FParentsNearDone;
};

struct TRankRecord {
    int32_t PositiveRank = 0;
    int32_t NegativeRank = 0;
    int32_t TotalRank = 0;
};

// Cell values: 0 none; -6..6 a relation or the group cohesion; 10..16 an escort of
// preference 0..6 (+10); -11..-16 an escort of preference -1..-6 (-10).
class TRelMatrix {
public:
    // Builds the matrix over guests (each guest's FTestMatrixIndex := its position).
    // seatGuests names the guests that may be placed as related guests; none = all.
    // The relations come from the relation list, the cohesion value from system data
    // ("SYS_GROUP_COHESION_PREF"); either may be none.
    void FillFromList(const std::vector<TQV_Guest*>& guests, const std::vector<TQV_Guest*>* seatGuests,
                      const TGuestRelationList* relations, const TGenericDataSet* systemdata);
    // The same from the open event and the host's system data; the main window then
    // recomputes the guests' scores.
    void FillFromList(const std::vector<TQV_Guest*>& guests, const std::vector<TQV_Guest*>* seatGuests);

    // Preference -6..6 of guest1 towards guest2 (escort values turned back).
    int32_t GetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const;
    int32_t Relation(int32_t i, int32_t j) const { return Decode(Cell(i, j)); }
    int8_t GetRelationFromMatrix(int32_t i, int32_t j) const { return Cell(i, j); }
    int8_t Cell(int32_t i, int32_t j) const
    {
        if (const int8_t* c = stored(i, j))
            return *c;
        // A group's cohesion holds between members that have no relation either way.
        if (FCohesion != 0 && i != j && FGroupOf[size_t(i)] >= 0 && FGroupOf[size_t(i)] == FGroupOf[size_t(j)] &&
            !stored(j, i))
            return FCohesion;
        return 0;
    }
    TRankRecord GetGuestRank(const TQV_Guest* guest) const;
    const TRankRecord& Rank(int32_t i) const { return FRank[size_t(i)]; }
    bool IsEscortRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const;
    bool IsEscort(int32_t i, int32_t j) const;
    // Positively (negatively) related guests that may be placed, strongest first;
    // equal keys keep matrix order. Answers the count.
    int32_t GetRelatedGuests(const TQV_Guest* guest, std::vector<TQV_Guest*>& list) const;
    int32_t GetNegativeRelatedGuests(const TQV_Guest* guest, std::vector<TQV_Guest*>& list) const;
    // Positions related in either direction (any non-zero cell), in matrix order.
    std::vector<int32_t> Neighbours(int32_t i) const
    {
        std::vector<int32_t> list;
        ForEachNeighbour(i, [&](int32_t h) { list.push_back(h); });
        return list;
    }
    // The same, handed one by one: a large group's members are not listed per member.
    template <class F> void ForEachNeighbour(int32_t i, F&& f) const
    {
        const std::vector<int32_t>& own = FNeighbours[size_t(i)];
        static const std::vector<int32_t> none;
        const std::vector<int32_t>& group =
            FCohesion != 0 && FGroupOf[size_t(i)] >= 0 ? FGroupMembers[size_t(FGroupOf[size_t(i)])] : none;
        size_t a = 0, b = 0;
        while (a < own.size() || b < group.size()) {
            int32_t h;
            if (b == group.size() || (a < own.size() && own[a] <= group[b])) {
                h = own[a++];
                if (b < group.size() && group[b] == h)
                    ++b;
            } else {
                h = group[b++];
            }
            if (h != i)
                f(h);
        }
    }

    // Whether some pair of the matrix holds preference p (-6..6, escorts turned back).
    bool Holds(int32_t p) const;
    // The group a guest is held together with by the cohesion, -1 none.
    int32_t CohesionGroupOf(int32_t i) const { return FCohesion != 0 ? FGroupOf[size_t(i)] : -1; }
    // Whether groups are held together ("Keep groups together").
    bool HoldsGroups() const { return FCohesion != 0; }

    int32_t Count() const { return int32_t(FGuests.size()); }
    // Cells held in memory: the relations' and one entry per group member.
    size_t StoredCells() const;
    const std::vector<TQV_Guest*>& Guests() const { return FGuests; }
    // Position of a guest of this matrix, -1 for others.
    int32_t IndexOf(const TQV_Guest* guest) const;
    bool SeatGuest(int32_t i) const { return FSeatGuest[size_t(i)] != 0; }

    static int32_t Decode(int8_t cell) { return cell > 6 ? cell - 10 : cell < -6 ? cell + 10 : cell; }

private:
    int32_t related(const TQV_Guest* guest, bool positive, std::vector<TQV_Guest*>& list) const;
    void ComputeRanks();
    const int8_t* stored(int32_t i, int32_t j) const
    {
        const auto& row = FRows[size_t(i)];
        const auto it = std::lower_bound(row.begin(), row.end(), j, [](const TCellEntry& c, int32_t k) { return c.first < k; });
        return it != row.end() && it->first == j ? &it->second : nullptr;
    }

    std::vector<TQV_Guest*> FGuests;
    // Per guest, the cells that are not 0 by column: an event's relations are few
    // against its guests squared.
    using TCellEntry = std::pair<int32_t, int8_t>;
    std::vector<std::vector<TCellEntry>> FRows;
    std::vector<TRankRecord> FRank;
    std::vector<uint8_t> FSeatGuest;
    // Related guests from the relation list only; a group's members are listed once.
    std::vector<std::vector<int32_t>> FNeighbours;
    int8_t FCohesion = 0;
    std::vector<int32_t> FGroupOf; // per guest, its group in FGroupMembers or -1
    std::vector<std::vector<int32_t>> FGroupMembers;
};

// The score (-1..+1) of relation r at distance d over the given tables.
inline float DistancePreference(const TDistanceScoreTables& tables, int32_t r, float d) { return tables.Score(r, d); }
// The optimiser's copy: the shipped values, which no setting changes.
const TDistanceScoreTables& GeneticScoreTables();
// The greedy seater's tables are the program-wide set; its overrides are read each
// time the system settings are loaded.
void LoadSeatingDistanceSettings(const TGenericDataSet& systemdata);

// A system setting read as a number (commas as decimal points), rounded half to even.
int32_t SettingRounded(const TGenericDataSet* systemdata, const char* name);
float SettingNumber(const TGenericDataSet* systemdata, const char* name);
// The host's system data, none without host.
const TGenericDataSet* HostSystemData();

} // namespace qv
