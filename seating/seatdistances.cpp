/*
 * Holds the two lookup structures a seating run works from: distances between seats and relations
 * between guests, both addressed by position. A small run fills a full table of seat pairs, while
 * a larger one measures pairs on request and caches parent distances, near lists and bounds in
 * mutable fields, so const calls write too. Update must run before any distance is read, and
 * SetNearRadius after it, because Update resets the radius. The relation matrix keeps sparse rows
 * of non-zero cells, adds group cohesion on reading, and derives ranks and neighbour lists once
 * its rows and groups are filled. The setting readers at the end turn missing or unusable values
 * into 0.
 */
#include "seating/seatdistances.h"

#include "core/dataset.h"
#include "core/texts.h"
#include "event/eventdata.h"
#include "event/eventservices.h"
#include "event/guestrelations.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/seats.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <unordered_map>

namespace qv {

// Stamps each seat with its position and drops what was cached for the previous seats. The seat
// pointers are kept, not owned, so the seats must outlive their use here.
void TSeatDistanceMatrix::Update(const std::vector<TQV_Seat*>& seats, size_t tableSeatsMax)
{
    FSeats = seats;
    const size_t n = FSeats.size();
    for (size_t i = 0; i < n; ++i)
        FSeats[i]->FMatrixIndex = int32_t(i);
    FNearRadius = 0;
    FNear.assign(n, {});
    FNearDone.assign(n, 0);
    FParents.clear();
    FParentOf.assign(n, 0);
    FParentSeats.clear();
    {
        // Numbers the parents in the order their seats first appear: seats under A, B, A give
        // FParentOf 0, 1, 0 and FParentSeats {0, 2} and {1}. Seats with a null parent share one
        // entry.
        std::unordered_map<const TQV_Object*, int32_t> index;
        for (size_t i = 0; i < n; ++i) {
            TQV_Object* parent = FSeats[i]->GetParent();
            const auto [it, added] = index.try_emplace(parent, int32_t(FParents.size()));
            if (added) {
                FParents.push_back(parent);
                FParentSeats.emplace_back();
            }
            FParentOf[i] = it->second;
            FParentSeats[size_t(it->second)].push_back(int32_t(i));
        }
    }
    FParentsNear.assign(FParents.size(), {});
    FParentsNearDone.assign(FParents.size(), 0);
    // Swapping with an empty vector gives the memory back; clear would keep the capacity of an
    // earlier large hall.
    std::vector<float>().swap(FParentDistances);
    std::vector<uint8_t>().swap(FParentsBeyond);
    // An empty FMatrix is the sign by which the other methods know to measure on request, so it
    // must be emptied here even if an earlier run had filled it.
    if (n > tableSeatsMax) {
        std::vector<float>().swap(FMatrix);
        if (FParents.size() <= kParentPairsParentsMax) {
            // NaN marks a pair of parents as not yet measured, since 0 is a possible distance.
            FParentDistances.assign(FParents.size() * FParents.size(), std::numeric_limits<float>::quiet_NaN());
            FParentsBeyond.assign(FParentDistances.size(), 0);
        }
        return;
    }
    FMatrix.assign(n * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) {
            const float d = FSeats[i]->CalcDistance(FSeats[j]);
            FMatrix[i * n + j] = d;
            FMatrix[j * n + i] = d;
        }
}

float TSeatDistanceMatrix::Measure(int32_t i, int32_t j) const
{
    // Measured as the table would have been, from the later seat: the same number.
    if (i == j)
        return 0.0f;
    ++FMeasured;
    const auto [a, b] = std::minmax(i, j);
    TQV_Seat* later = FSeats[size_t(b)];
    const int32_t p = FParentOf[size_t(b)], q = FParentOf[size_t(a)];
    // Only seats at two different, existing parents can use the cached parent distance; other
    // pairs take the full measurement. p belongs to the later seat, matching the object that
    // CalcDistanceApart is called on.
    if (p == q || FParentDistances.empty() || !FParents[size_t(p)] || !FParents[size_t(q)])
        return later->CalcDistance(FSeats[size_t(a)]);
    return later->CalcDistanceApart(FSeats[size_t(a)], parentDistance(p, q));
}

// Both parents must be non-null; the callers check this first. Without the pair cache each call
// measures anew, otherwise the first call fills the cells for both directions.
float TSeatDistanceMatrix::parentDistance(int32_t p, int32_t q) const
{
    if (FParentDistances.empty())
        return FParents[size_t(p)]->CalcDistance(FParents[size_t(q)]);
    const size_t count = FParents.size();
    float& d = FParentDistances[size_t(p) * count + size_t(q)];
    if (std::isnan(d)) {
        // Either way round the same number: the measure is symmetric.
        d = FParents[size_t(p)]->CalcDistance(FParents[size_t(q)]);
        FParentDistances[size_t(q) * count + size_t(p)] = d;
    }
    return d;
}

// The result points into FMatrix or into scratch, so it holds only until the next Update or the
// next change to scratch. Without a table each call measures the whole row again, without
// consulting the near lists.
const float* TSeatDistanceMatrix::Row(int32_t i, std::vector<float>& scratch) const
{
    const size_t n = FSeats.size();
    if (!FMatrix.empty())
        return FMatrix.data() + size_t(i) * n;
    scratch.resize(n);
    for (size_t s = 0; s < n; ++s)
        scratch[s] = Measure(i, int32_t(s));
    return scratch.data();
}

// Near lists and beyond flags depend on the radius and are dropped when it changes, which also
// empties lists that callers still hold by reference from Near. Parent distances and FParentsNear
// do not depend on it and stay.
void TSeatDistanceMatrix::SetNearRadius(float radius)
{
    if (radius == FNearRadius)
        return;
    FNearRadius = radius;
    std::fill(FParentsBeyond.begin(), FParentsBeyond.end(), 0);
    for (auto& list : FNear)
        std::vector<TNearSeat>().swap(list);
    std::fill(FNearDone.begin(), FNearDone.end(), 0);
}

// Appends to the seat's list, so the list must be empty on entry: Near calls this only while
// FNearDone is 0, and Update and SetNearRadius reset list and flag together.
const std::vector<TSeatDistanceMatrix::TNearSeat>& TSeatDistanceMatrix::measureNear(int32_t i) const
{
    std::vector<TNearSeat>& list = FNear[size_t(i)];
    auto consider = [&](int32_t s) {
        if (const float d = s == i ? 0.0f : FMatrix.empty() ? Measure(i, s) : FMatrix[size_t(i) * FSeats.size() + size_t(s)];
            d <= FNearRadius)
            list.push_back({s, d});
    };
    const int32_t own = FParentOf[size_t(i)];
    const TParentsNear& around = FMatrix.empty() ? parentsNear(own) : TParentsNear{};
    // With Cut above the radius only the seat's own parent and the listed ones are scanned;
    // otherwise the loop goes over every seat.
    if (FMatrix.empty() && around.Cut > FNearRadius) {
        for (const int32_t s : FParentSeats[size_t(own)])
            consider(s);
        // The list ascends by bound, so the first bound above the radius ends the search.
        for (const auto& [lower, q] : around.List) {
            if (lower > FNearRadius)
                break;
            for (const int32_t s : FParentSeats[size_t(q)])
                consider(s);
        }
        // Seats were collected parent by parent, but nearDistance looks them up by binary search
        // on the seat position. The full scan below already yields that order.
        std::sort(list.begin(), list.end(), [](const TNearSeat& a, const TNearSeat& b) { return a.Seat < b.Seat; });
    } else {
        for (int32_t s = 0; s < Count(); ++s)
            consider(s);
    }
    list.shrink_to_fit();
    FNearDone[size_t(i)] = 1;
    return list;
}

const TSeatDistanceMatrix::TParentsNear& TSeatDistanceMatrix::parentsNear(int32_t parent) const
{
    // Enough tables to find a free seat beside a full one; the rest of the hall is
    // bounded by the last kept.
    constexpr size_t kKept = 32;
    TParentsNear& near = FParentsNear[size_t(parent)];
    if (FParentsNearDone[size_t(parent)])
        return near;
    FParentsNearDone[size_t(parent)] = 1;
    TQV_Object* own = FParents[size_t(parent)];
    // Seats of two tables lie (tables' distance x 1000 + their own distance) / 60 apart:
    // never nearer than the first term alone. Without a table on either side nothing
    // bounds them.
    std::vector<std::pair<float, int32_t>> all;
    all.reserve(FParents.size());
    // A parent distance of 3 gives the bound 3 * 1000 / 60 = 50. A missing parent on either side
    // gives 0, which puts that entry at the front, so it is not skipped for distance.
    for (size_t q = 0; q < FParents.size(); ++q)
        if (int32_t(q) != parent)
            all.emplace_back(own && FParents[q] ? float(double(parentDistance(parent, int32_t(q))) * 1000 / 60) : 0.0f,
                             int32_t(q));
    const size_t kept = std::min(kKept, all.size());
    // Pairs compare by bound and then by position, so parents with equal bounds are listed in seat
    // order.
    std::partial_sort(all.begin(), all.begin() + ptrdiff_t(kept), all.end());
    near.Cut = kept < all.size() ? all[kept].first : std::numeric_limits<float>::infinity();
    all.resize(kept);
    near.List = std::move(all);
    return near;
}

// The positions are read from the seats unchecked: both must belong to the last Update of this
// matrix.
float TSeatDistanceMatrix::GetDistance(const TQV_Seat* seat1, const TQV_Seat* seat2) const
{
    return At(seat1->FMatrixIndex, seat2->FMatrixIndex);
}

// ---------------------------------------------------------------------------------

int32_t TRelMatrix::IndexOf(const TQV_Guest* guest) const
{
    if (!guest)
        return -1;
    const int32_t i = guest->FTestMatrixIndex;
    // The index on a guest may stem from another matrix, so it counts only if this matrix holds
    // the same guest at that position.
    return i >= 0 && i < Count() && FGuests[size_t(i)] == guest ? i : -1;
}

// The order matters: guests get their positions first because IndexOf depends on them, then rows
// and groups are filled, and the ranks come last because they read both.
void TRelMatrix::FillFromList(const std::vector<TQV_Guest*>& guests, const std::vector<TQV_Guest*>* seatGuests,
                              const TGuestRelationList* relations, const TGenericDataSet* systemdata)
{
    FGuests = guests;
    const size_t n = FGuests.size();
    for (size_t i = 0; i < n; ++i)
        FGuests[i]->FTestMatrixIndex = int32_t(i);
    FSeatGuest.assign(n, seatGuests ? 0 : 1);
    if (seatGuests)
        for (TQV_Guest* g : *seatGuests)
            if (int32_t i = IndexOf(g); i >= 0)
                FSeatGuest[size_t(i)] = 1;
    FRows.assign(n, {});

    // In list order; sorted once below, where a later relation of the same pair wins.
    // A run over a few guests of a large event reads their own relations only.
    TGuestRelations listed;
    // Ten guests take this path once the list has more than 40 relations. A relation between two
    // of them is then collected twice with the same value, which settle reduces to one cell.
    if (relations && n * 4 < size_t(relations->Count()))
        for (const TQV_Guest* g : FGuests) {
            const TGuestRelations own = relations->GetRelationsForGuest(g->GetGUID());
            listed.insert(listed.end(), own.begin(), own.end());
        }
    else if (relations)
        listed = relations->GetRelations();
    if (relations)
        for (const TGuestRelation* r : listed) {
            const int32_t a = IndexOf(relations->GuestFromGUID(r->guestID1()));
            const int32_t b = IndexOf(relations->GuestFromGUID(r->guestID2()));
            // Relations to guests outside this matrix, and of a guest to himself, are dropped.
            if (a < 0 || b < 0 || a == b)
                continue;
            int v = r->relpref();
            // The offset keeps an escort apart from a plain relation and from an empty cell:
            // preference 0 becomes 10, 2 becomes 12 and -2 becomes -12.
            if (UpperAscii(r->reltype()).starts_with("ESCORT"))
                v = v >= 0 ? v + 10 : v - 10;
            FRows[size_t(a)].emplace_back(b, int8_t(v));
        }
    // Sorts a row by column, as the binary search in stored needs. The stable sort keeps equal
    // columns in list order, so the last one overwrites: (4, 2), (1, 3), (4, -1) becomes (1, 3),
    // (4, -1).
    auto settle = [](std::vector<TCellEntry>& row) {
        std::stable_sort(row.begin(), row.end(), [](const TCellEntry& x, const TCellEntry& y) { return x.first < y.first; });
        size_t out = 0;
        for (size_t k = 0; k < row.size(); ++k) {
            if (out > 0 && row[out - 1].first == row[k].first)
                row[out - 1] = row[k];
            else
                row[out++] = row[k];
        }
        row.resize(out);
        // Zeros go only after duplicates are settled, so a later 0 cancels an earlier relation.
        // The pair then counts as unrelated and can receive the group cohesion.
        std::erase_if(row, [](const TCellEntry& c) { return c.second == 0; });
    };
    for (auto& row : FRows)
        settle(row);

    const int32_t cohesion = SettingRounded(systemdata, "SYS_GROUP_COHESION_PREF");
    // A missing setting reads as 0 and, like other values outside 1 to 6, turns cohesion off.
    FCohesion = cohesion >= 1 && cohesion <= 6 ? int8_t(cohesion) : int8_t(0);
    FGroupOf.assign(n, -1);
    FGroupMembers.clear();
    if (FCohesion != 0) {
        std::unordered_map<const TQV_GuestGroup*, int32_t> index;
        for (size_t i = 0; i < n; ++i)
            if (const TQV_GuestGroup* g = FGuests[i]->GetGroup()) {
                const auto [it, added] = index.try_emplace(g, int32_t(FGroupMembers.size()));
                if (added)
                    FGroupMembers.emplace_back();
                FGroupOf[i] = it->second;
                FGroupMembers[size_t(it->second)].push_back(int32_t(i));
            }
    }
    ComputeRanks();
}

// Plain zeros are not stored, so asking for 0 succeeds only through an escort of preference 0,
// kept as 10.
bool TRelMatrix::Holds(int32_t p) const
{
    if (p != 0 && FCohesion == p && !FGroupMembers.empty())
        return true;
    for (const auto& row : FRows)
        for (const auto& c : row)
            if (Decode(c.second) == p)
                return true;
    return false;
}

size_t TRelMatrix::StoredCells() const
{
    size_t cells = 0;
    for (const auto& row : FRows)
        cells += row.size();
    for (const auto& group : FGroupMembers)
        cells += group.size();
    return cells;
}

void TRelMatrix::FillFromList(const std::vector<TQV_Guest*>& guests, const std::vector<TQV_Guest*>* seatGuests)
{
    // Without an open event of this type the relations are null, and the matrix holds cohesion at
    // most.
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    FillFromList(guests, seatGuests, ev ? &ev->GetGuestRelationList() : nullptr, HostSystemData());
    if (IQVEventMainForm* f = GetEventMainForm())
        f->UpdateGuestScores();
}

// Builds the neighbour lists as well as the ranks. Cells count undecoded, so an escort of
// preference 2 adds 12 to the positive rank.
void TRelMatrix::ComputeRanks()
{
    const int32_t n = Count();
    FRank.assign(size_t(n), TRankRecord{});
    FNeighbours.assign(size_t(n), {});
    // A cell counts for both of its guests, as it does read from either side.
    auto count = [](TRankRecord& r, int8_t c) {
        if (c > 0)
            r.PositiveRank += c;
        else
            r.NegativeRank += c;
        ++r.TotalRank;
    };
    for (int32_t a = 0; a < n; ++a)
        for (const auto& [b, c] : FRows[size_t(a)]) {
            if (a == b)
                continue;
            count(FRank[size_t(a)], c);
            count(FRank[size_t(b)], c);
            FNeighbours[size_t(a)].push_back(b);
            FNeighbours[size_t(b)].push_back(a);
        }
    // Guests related both ways were entered twice. ForEachNeighbour merges these lists with the
    // group members and needs them ascending and without duplicates.
    for (auto& list : FNeighbours) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // Cohesion fills both cells of every pair of members not related either way: each
    // such pair counts twice for both.
    if (FCohesion != 0)
        for (int32_t a = 0; a < n; ++a) {
            const int32_t grp = FGroupOf[size_t(a)];
            if (grp < 0)
                continue;
            int32_t related = 0;
            for (int32_t b : FNeighbours[size_t(a)])
                related += FGroupOf[size_t(b)] == grp ? 1 : 0;
            // In a group of 5 with cohesion 3, a guest related to one member has 5 - 1 - 1 = 3
            // such pairs, adding 2 * 3 * 3 = 18 to the positive rank and 6 to the total.
            const int32_t pairs = int32_t(FGroupMembers[size_t(grp)].size()) - 1 - related;
            FRank[size_t(a)].PositiveRank += 2 * FCohesion * pairs;
            FRank[size_t(a)].TotalRank += 2 * pairs;
        }
}

int32_t TRelMatrix::GetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const
{
    const int32_t a = IndexOf(guest1), b = IndexOf(guest2);
    // A guest outside this matrix reads as having no relation.
    return a < 0 || b < 0 ? 0 : Relation(a, b);
}

TRankRecord TRelMatrix::GetGuestRank(const TQV_Guest* guest) const
{
    const int32_t i = IndexOf(guest);
    return i < 0 ? TRankRecord{} : FRank[size_t(i)];
}

bool TRelMatrix::IsEscort(int32_t i, int32_t j) const
{
    const int8_t a = Cell(i, j), b = Cell(j, i);
    // Plain cells end at 6 and -6, so anything past them is an escort; one direction is enough.
    return a > 6 || a < -6 || b > 6 || b < -6;
}

bool TRelMatrix::IsEscortRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const
{
    const int32_t a = IndexOf(guest1), b = IndexOf(guest2);
    return a >= 0 && b >= 0 && IsEscort(a, b);
}

int32_t TRelMatrix::related(const TQV_Guest* guest, bool positive, std::vector<TQV_Guest*>& list) const
{
    list.clear();
    const int32_t g = IndexOf(guest);
    // The ranks sum positive and negative cells separately, so a zero sum shows there is nothing
    // to find and spares the walk over the neighbours.
    if (g < 0 || (positive ? FRank[size_t(g)].PositiveRank <= 0 : FRank[size_t(g)].NegativeRank >= 0))
        return 0;
    std::vector<std::pair<int32_t, int32_t>> items; // key, position
    ForEachNeighbour(g, [&](int32_t i) {
        if (!FSeatGuest[size_t(i)])
            return;
        const int8_t a = Cell(g, i), b = Cell(i, g);
        // Cells 5 and -3 put a guest in both lists, with key 2 in the positive one and 8 in the
        // negative one. Escort offsets stay in the key, which moves escorts towards the front.
        if (positive ? (a > 0 || b > 0) : (a < 0 || b < 0))
            items.emplace_back(positive ? a + b : std::abs(a) + std::abs(b), i);
    });
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& it : items)
        list.push_back(FGuests[size_t(it.second)]);
    return int32_t(list.size());
}

int32_t TRelMatrix::GetRelatedGuests(const TQV_Guest* guest, std::vector<TQV_Guest*>& list) const
{
    return related(guest, true, list);
}

int32_t TRelMatrix::GetNegativeRelatedGuests(const TQV_Guest* guest, std::vector<TQV_Guest*>& list) const
{
    return related(guest, false, list);
}

// ---------------------------------------------------------------------------------

const TDistanceScoreTables& GeneticScoreTables()
{
    static const TDistanceScoreTables tables = TDistanceScoreTables::Defaults();
    return tables;
}

void LoadSeatingDistanceSettings(const TGenericDataSet& systemdata) { LoadScoreDeltaLimits(systemdata); }

float SettingNumber(const TGenericDataSet* systemdata, const char* name)
{
    if (!systemdata)
        return 0;
    const float v = systemdata->GetFieldAsFloat(name, 0);
    return std::isfinite(v) ? v : 0;
}

int32_t SettingRounded(const TGenericDataSet* systemdata, const char* name)
{
    const float v = SettingNumber(systemdata, name);
    // Values up to 1e9 fit an int32_t; converting a float beyond its range would be undefined.
    if (std::fabs(v) > 1e9f)
        return 0;
    // nearbyint follows the thread's current rounding mode, so the mode is set for the call and
    // then restored. 2.5 gives 2 and 3.5 gives 4.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const auto r = int32_t(std::nearbyint(v));
    std::fesetround(mode);
    return r;
}

const TGenericDataSet* HostSystemData()
{
    IQVEventHost* h = GetEventHost();
    return h ? h->GetSystemData() : nullptr;
}

} // namespace qv
