#include "seating/guestseater.h"

#include "core/dataset.h"
#include "core/uil.h"
#include "event/eventdata.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/objgroups.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tables.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace qv {

std::vector<TQV_Guest*> EventGuests()
{
    std::vector<TQV_Guest*> list;
    if (auto* ev = dynamic_cast<TQV_Event*>(OpenEvent()))
        ev->GetGuestList().GetGuests(list);
    return list;
}

std::vector<TQV_Guest*> SeatingRunGuests(const std::vector<TQV_Guest*>& core, bool relativesToo)
{
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    if (!ev)
        return {};
    const TGuestRelationList& relations = ev->GetGuestRelationList();
    const int32_t cohesion = SettingRounded(HostSystemData(), "SYS_GROUP_COHESION_PREF");
    const bool groups = cohesion >= 1 && cohesion <= 6;
    std::unordered_set<const TQV_Guest*> chosen;
    std::unordered_set<const TQV_GuestGroup*> groupsSeen;
    std::vector<TQV_Guest*> frontier;
    auto take = [&](TQV_Guest* g) {
        if (g && chosen.insert(g).second)
            frontier.push_back(g);
    };
    auto relativesOf = [&](const TQV_Guest* g) {
        for (const TGuestRelation* r : relations.GetRelationsTouching(g->GetGUID())) {
            take(relations.GuestFromGUID(r->guestID1()));
            take(relations.GuestFromGUID(r->guestID2()));
        }
        if (const TQV_GuestGroup* grp = groups ? g->GetGroup() : nullptr; grp && groupsSeen.insert(grp).second)
            for (int32_t i = 0; i < grp->GetGuestCount(); ++i)
                take(grp->GetGuest(i));
    };
    for (TQV_Guest* g : core)
        take(g);
    for (int32_t level = relativesToo ? 2 : 1; level > 0; --level) {
        const std::vector<TQV_Guest*> from = std::exchange(frontier, {});
        for (const TQV_Guest* g : from)
            relativesOf(g);
    }
    std::vector<TQV_Guest*> all = EventGuests();
    std::erase_if(all, [&](const TQV_Guest* g) { return !chosen.contains(g); });
    return all;
}

std::vector<TQV_Seat*> CollectSeats(const std::vector<TQV_Object*>& objects, bool onlyRoleSeats)
{
    std::vector<TQV_Seat*> seats;
    TQV_ObjectList list;
    for (TQV_Object* o : objects) {
        if (!o)
            continue;
        list.clear();
        o->GetSeats(list);
        for (TQV_Object* s : list)
            if (auto* seat = dynamic_cast<TQV_Seat*>(s); seat && (!onlyRoleSeats || seat->FSeatRole > 0))
                seats.push_back(seat);
    }
    return seats;
}

std::vector<TQV_Guest*> AppliedSeating(const std::vector<TQV_Seat*>& seats, std::vector<TQV_Guest*> occupants,
                                       const std::vector<std::pair<int32_t, TQV_Guest*>>& placements)
{
    std::unordered_map<const TQV_Guest*, int32_t> seatOf;
    for (size_t s = 0; s < occupants.size(); ++s)
        if (occupants[s])
            seatOf[occupants[s]] = int32_t(s);
    for (const auto& [s, guest] : placements) {
        TQV_Guest* previous = occupants[size_t(s)];
        if (previous == guest)
            continue;
        // A printed ticket on either side refuses the move.
        if (!guest->CheckTicket() || (previous && !previous->CheckTicket()))
            continue;
        if (const auto it = seatOf.find(guest); it != seatOf.end()) {
            // The exchange happens only where the old seat may take the occupant.
            const bool exchange = previous && seats[size_t(it->second)]->CanSeatGuestInteractive(previous);
            occupants[size_t(it->second)] = exchange ? previous : nullptr;
            if (exchange)
                seatOf[previous] = it->second;
            else if (previous)
                seatOf.erase(previous);
        } else if (previous) {
            seatOf.erase(previous);
        }
        occupants[size_t(s)] = guest;
        seatOf[guest] = s;
    }
    return occupants;
}

float RoomScoreOf(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& occupants)
{
    std::unordered_map<const TQV_Seat*, TQV_Guest*> occupantOf;
    std::unordered_map<const TQV_Guest*, TQV_Seat*> seatOfGuest;
    for (size_t s = 0; s < seats.size(); ++s) {
        TQV_Guest* g = s < occupants.size() ? occupants[s] : nullptr;
        occupantOf[seats[s]] = g;
        if (g)
            seatOfGuest[g] = seats[s];
    }
    const auto seatOf = [&](TQV_Guest* g) -> TQV_Seat* {
        if (const auto it = seatOfGuest.find(g); it != seatOfGuest.end())
            return it->second;
        TQV_Seat* now = g->GetSeat();
        return now && occupantOf.contains(now) ? nullptr : now;
    };
    const auto guestOn = [&](TQV_Seat* s) {
        const auto it = occupantOf.find(s);
        return it != occupantOf.end() ? it->second : s->GetGuest();
    };
    // As the objects' own scores, with the seat lookups above.
    std::function<float(TQV_Object*)> score = [&](TQV_Object* o) -> float {
        if (auto* t = dynamic_cast<TQV_Table*>(o)) {
            float sum = 0;
            int32_t n = 0;
            for (TQV_Seat* s : t->FSeats)
                if (TQV_Guest* g = guestOn(s)) {
                    sum += g->ScoreWithSeats(seatOf);
                    ++n;
                }
            return n ? sum / float(n) : 0;
        }
        const bool room = dynamic_cast<TQV_Group*>(o) != nullptr;
        if (!room && !dynamic_cast<TQV_ObjectGroup*>(o))
            return o->CalculateScore();
        float sum = 0;
        int32_t n = 0;
        for (int32_t i = 0; i < o->GetChildCount(); ++i) {
            const float v = score(o->GetChild(i));
            sum += v;
            n += room || v != 0;
        }
        return n ? sum / float(n) : 0;
    };
    std::vector<TQV_Object*> rooms;
    for (TQV_Seat* s : seats) {
        TQV_Object* top = s;
        while (top->GetParent())
            top = top->GetParent();
        if (std::find(rooms.begin(), rooms.end(), top) == rooms.end())
            rooms.push_back(top);
    }
    float sum = 0;
    for (TQV_Object* r : rooms)
        sum += score(r);
    return rooms.empty() ? 0 : sum / float(rooms.size());
}

// ---------------------------------------------------------------------------------

void TSeatGuestPopulation::CreateSeats(const std::vector<TQV_Seat*>& seats)
{
    FSeats = seats;
    FGuests.assign(seats.size(), nullptr);
    FScores.assign(seats.size(), 0.0f);
    ClearPopulation();
}

void TSeatGuestPopulation::Assign(const TSeatGuestPopulation& other)
{
    FSeats = other.FSeats;
    FGuests = other.FGuests;
    FScores.resize(FSeats.size());
}

void TSeatGuestPopulation::ClearPopulation()
{
    std::fill(FScores.begin(), FScores.end(), 0.0f);
    if (FStartGuests.empty())
        FOccupantReads += FSeats.size();
    for (size_t i = 0; i < FSeats.size(); ++i)
        FGuests[i] = FStartGuests.empty() ? FSeats[i]->GetGuest() : FStartGuests[i];
    MarkGuests();
}

std::vector<TQV_Guest*> TSeatGuestPopulation::StartGuests() const
{
    std::vector<TQV_Guest*> list;
    for (size_t i = 0; i < FSeats.size(); ++i)
        if (TQV_Guest* g = FStartGuests.empty() ? FSeats[i]->GetGuest() : FStartGuests[i])
            list.push_back(g);
    return list;
}

void TSeatGuestPopulation::MarkGuests() const
{
    for (size_t i = 0; i < FSeats.size(); ++i)
        if (FGuests[i])
            FGuests[i]->FTestSeatIndex = int32_t(i);
}

// ---------------------------------------------------------------------------------

TGuestSeater::TGuestSeater(TQV_Object* object, bool onlyRoleSeats, const TSeatingRun& run)
    : FRun(run)
{
    init(CollectSeats({object}, onlyRoleSeats));
}

TGuestSeater::TGuestSeater(const std::vector<TQV_Object*>& objects, bool onlyRoleSeats, const TSeatingRun& run)
    : FRun(run)
{
    init(CollectSeats(objects, onlyRoleSeats));
}

TGuestSeater::TGuestSeater(std::vector<TQV_Seat*> seats, const TSeatingRun& run) : FRun(run) { init(std::move(seats)); }

void TGuestSeater::init(std::vector<TQV_Seat*> seats)
{
    FDistanceMatrix.Update(seats);
    FSeatPopulation.CreateSeats(seats);
}

int32_t TGuestSeater::indexOf(const TQV_Guest* guest) const
{
    // TRelMatrix::IndexOf, here where the searches can inline it.
    if (!guest)
        return -1;
    const int32_t i = guest->FTestMatrixIndex;
    return i >= 0 && i < FRelationMatrix.Count() && FRelationMatrix.Guests()[size_t(i)] == guest ? i : -1;
}

bool TGuestSeater::mayTake(int32_t seat, TQV_Guest* guest, int32_t g)
{
    TQV_Seat* s = FSeatPopulation.FSeats[size_t(seat)];
    if (g < 0)
        return s->CanSeatGuestInteractive(guest);
    const size_t n = FSeatPopulation.FSeats.size();
    int32_t& row = FCanSeatRow[size_t(g)];
    if (row < 0) {
        row = int32_t(FCanSeat.size() / n);
        FCanSeat.resize(FCanSeat.size() + n, -1);
    }
    int8_t& c = FCanSeat[size_t(row) * n + size_t(seat)];
    if (c < 0)
        c = s->CanSeatGuestInteractive(guest) ? 1 : 0;
    return c != 0;
}

void TGuestSeater::countFree()
{
    FParentFree.assign(size_t(FDistanceMatrix.ParentCount()), 0);
    size_t most = 0;
    for (int32_t p = 0; p < FDistanceMatrix.ParentCount(); ++p)
        most = std::max(most, FDistanceMatrix.ParentSeats(p).size());
    FFreeTally.assign(most + 1, 0);
    for (int32_t s = 0; s < FSeatPopulation.GetSeatCount(); ++s)
        FParentFree[size_t(FDistanceMatrix.ParentOf(s))] += free(s) ? 1 : 0;
    for (const int32_t f : FParentFree)
        ++FFreeTally[size_t(f)];
}

void TGuestSeater::freeChanged(int32_t seat, int32_t by)
{
    if (FParentFree.empty())
        return;
    int32_t& f = FParentFree[size_t(FDistanceMatrix.ParentOf(seat))];
    --FFreeTally[size_t(f)];
    f += by;
    ++FFreeTally[size_t(f)];
}

void TGuestSeater::place(int32_t seat, TQV_Guest* guest)
{
    if (free(seat))
        freeChanged(seat, -1);
    FSeatPopulation.FGuests[size_t(seat)] = guest;
    guest->FTestSeatIndex = seat;
    if (FPlacedLog)
        FPlacedLog->push_back(seat);
}

void TGuestSeater::unplace(int32_t seat)
{
    if (TQV_Guest*& g = FSeatPopulation.FGuests[size_t(seat)]) {
        g->FTestSeatIndex = -1;
        g = nullptr;
        freeChanged(seat, 1);
    }
}

void TGuestSeater::resetTestSeats() const
{
    for (TQV_Guest* g : FAllGuests)
        g->FTestSeatIndex = -1;
}

float TGuestSeater::PairScore(int32_t i, int32_t j) const
{
    const TQV_Guest* a = FSeatPopulation.FGuests[size_t(i)];
    const TQV_Guest* b = FSeatPopulation.FGuests[size_t(j)];
    const int32_t ia = indexOf(a), ib = indexOf(b);
    if (ia < 0 || ib < 0)
        return 0;
    // A relation reaching past the near radius still scores differently out there.
    const TDistanceScoreTables& t = DistanceScoreTables();
    bool exact = false;
    for (const int32_t r : {FRelationMatrix.Relation(ia, ib), FRelationMatrix.Relation(ib, ia)})
        if (r) {
            const size_t k = size_t(std::clamp(r, kPreferenceMin, kPreferenceMax) - kPreferenceMin);
            exact = exact || std::max(t.Min[k], t.Max[k]) > FDistanceMatrix.NearRadius();
        }
    const float d = exact ? FDistanceMatrix.At(i, j) : FDistanceMatrix.Scored(i, j);
    float s = 0;
    if (const int32_t r = FRelationMatrix.Relation(ia, ib))
        s += 100 * DistancePreference(t, r, d);
    if (const int32_t r = FRelationMatrix.Relation(ib, ia))
        s += 100 * DistancePreference(t, r, d);
    return s;
}

float TGuestSeater::SeatScore(int32_t k) const
{
    const int32_t g = indexOf(FSeatPopulation.FGuests[size_t(k)]);
    if (g < 0)
        return 0;
    // Only related guests add anything; they are summed in seat order.
    FScratch.clear();
    for (const TPairTerm& p : pairsOf(g)) {
        const TQV_Guest* other = FRelationMatrix.Guests()[size_t(p.Other)];
        const int32_t s = other->FTestSeatIndex;
        if (s >= 0 && s != k && FSeatPopulation.FGuests[size_t(s)] == other)
            FScratch.emplace_back(s, &p);
    }
    // Few related guests each: inserting beats a general sort here.
    for (size_t a = 1; a < FScratch.size(); ++a)
        for (size_t b = a; b > 0 && FScratch[b].first < FScratch[b - 1].first; --b)
            std::swap(FScratch[b], FScratch[b - 1]);
    float sum = 0;
    for (const auto& [s, p] : FScratch)
        sum += pairScoreApart(*p, k, s);
    return sum;
}

const std::vector<TGuestSeater::TPairTerm>& TGuestSeater::pairsOf(int32_t g) const
{
    if (FPairsKept[size_t(g)])
        return FPairs[size_t(g)];
    const bool keep = FPairsKeptCount < FPairsKeptMax;
    std::vector<TPairTerm>& list = keep ? FPairs[size_t(g)] : FPairsScratch;
    list.clear();
    const float radius = FDistanceMatrix.NearRadius();
    FRelationMatrix.ForEachNeighbour(g, [&](int32_t h) {
        TPairTerm p{h, FRelationMatrix.Relation(g, h), FRelationMatrix.Relation(h, g), 0, 0, 0, false};
        // Beyond both ends of the relations' ranges a pair scores what it does far away.
        bool first = true;
        for (const int32_t r : {p.Towards, p.From})
            if (r) {
                const size_t k = size_t(std::clamp(r, kPreferenceMin, kPreferenceMax) - kPreferenceMin);
                p.Lo = first ? FScoreTables.Min[k] : std::max(p.Lo, FScoreTables.Min[k]);
                p.Hi = first ? FScoreTables.Max[k] : std::max(p.Hi, FScoreTables.Max[k]);
                first = false;
            }
        p.Far = pairScore(p, std::numeric_limits<float>::infinity());
        p.FarBeyond = p.Lo <= radius && p.Hi <= radius;
        // A pair whose score still changes across the hall is measured exactly wherever
        // it is scored; as a search's candidates it names only the seats around its
        // relative where it scores as beside him, the rest standing for the hall.
        if (!p.FarBeyond) {
            p.Lo = std::min(p.Lo, radius);
            p.Hi = 0;
        }
        list.push_back(p);
    });
    if (keep) {
        list.shrink_to_fit();
        FPairsKept[size_t(g)] = 1;
        FPairsKeptCount += list.size();
    }
    return list;
}

float TGuestSeater::seatTerm(int32_t k, const TQV_Guest* g) const
{
    float s = 100;
    if (const TQV_Seat* seat = FSeatPopulation.FSeats[size_t(k)]; seat->FSeatRole > 0)
        if (IQVRole* role = FindRole(seat->FSeatRole))
            s += float(role->CalculateRoleScore(g));
    s += SeatScore(k);
    if (const int32_t i = indexOf(g); i >= 0 && FRelationMatrix.Rank(i).TotalRank > 0)
        s /= float(FRelationMatrix.Rank(i).TotalRank + 1);
    return s;
}

float TGuestSeater::fillScore(float sum, int32_t occupied) const
{
    if (occupied == 0)
        return 0;
    const float fill = float(occupied) * 100 / float(FSeatPopulation.GetSeatCount());
    return sum / float(occupied) * (fill / 100);
}

float TGuestSeater::TotalScore()
{
    const int32_t n = FSeatPopulation.GetSeatCount();
    int32_t occupied = 0;
    TExactFloatSum sum;
    FSeatsScored += size_t(n);
    for (int32_t k = 0; k < n; ++k) {
        TQV_Guest* g = FSeatPopulation.FGuests[size_t(k)];
        if (!g) {
            FSeatPopulation.FScores[size_t(k)] = -100;
            continue;
        }
        ++occupied;
        const float s = seatTerm(k, g);
        FSeatPopulation.FScores[size_t(k)] = s;
        sum.Add(s);
    }
    return fillScore(sum.Value(), occupied);
}

float TGuestSeater::startScore(const THeldSeats& held, const std::vector<int32_t>& placed)
{
    // TotalScore's sum, exact and so in any order: the terms of the occupants that no
    // start can move were summed once; only those a start can move and the seats it
    // filled are added here.
    FSeatsScored += held.Varying.size() + placed.size();
    TExactFloatSum sum = held.Sum;
    for (const int32_t k : held.Varying)
        sum.Add(seatTerm(k, FSeatPopulation.FGuests[size_t(k)]));
    for (const int32_t k : placed)
        sum.Add(seatTerm(k, FSeatPopulation.FGuests[size_t(k)]));
    return fillScore(sum.Value(), held.Count + int32_t(placed.size()));
}

float TGuestSeater::ScoreSeating(const std::vector<TQV_Guest*>& occupants)
{
    fillRelations(SeatingRunGuests(occupants, false), nullptr);
    resetTestSeats();
    FSeatPopulation.FGuests.assign(FSeatPopulation.FSeats.size(), nullptr);
    for (size_t s = 0; s < occupants.size() && s < FSeatPopulation.FGuests.size(); ++s)
        FSeatPopulation.FGuests[s] = occupants[s];
    FSeatPopulation.MarkGuests();
    const float score = TotalScore();
    resetTestSeats();
    return score;
}

float TGuestSeater::ScoreCurrentSeating()
{
    fillRelations(SeatingRunGuests(FSeatPopulation.StartGuests(), false), nullptr);
    resetTestSeats();
    FSeatPopulation.ClearPopulation();
    const float score = TotalScore();
    resetTestSeats();
    return score;
}

int32_t TGuestSeater::NextFreeSeat(int32_t p) const
{
    const int32_t n = FSeatPopulation.GetSeatCount();
    for (int32_t k = 1; k <= n; ++k)
        if (const int32_t s = (p + k) % n; free(s))
            return s;
    return -1;
}

int32_t TGuestSeater::BestScoreSeat(TQV_Guest* guest)
{
    // SeatScore at every free seat, without placing the guest there: the same pairs
    // summed in the same order, so the same seat wins.
    const int32_t n = FSeatPopulation.GetSeatCount();
    FPlaced.clear();
    const int32_t g = indexOf(guest);
    if (g >= 0)
        for (const TPairTerm& p : pairsOf(g)) {
            const TQV_Guest* other = FRelationMatrix.Guests()[size_t(p.Other)];
            const int32_t s = other->FTestSeatIndex;
            if (s >= 0 && FSeatPopulation.FGuests[size_t(s)] == other)
                FPlaced.push_back({s, &p});
        }
    for (size_t a = 1; a < FPlaced.size(); ++a)
        for (size_t b = a; b > 0 && FPlaced[b].Seat < FPlaced[b - 1].Seat; --b)
            std::swap(FPlaced[b], FPlaced[b - 1]);
    auto score = [&](int32_t k) {
        float sum = 0;
        for (const TPlacedRelative& p : FPlaced)
            sum += pairScoreApart(*p.Pair, k, p.Seat);
        return sum;
    };
    // Seats far from every placed relative all score alike but for the pairs that reach
    // across the hall, whose slow change out there picks no seat: only the first of them
    // is weighed against the seats near a relative.
    if (!FSearchEverySeat)
        return bestNearSeat(guest, g, score);
    FNear.assign(size_t(n), 0);
    uint8_t* near = FNear.data();
    for (const TPlacedRelative& p : FPlaced) {
        const float* row = FDistanceMatrix.Row(p.Seat, FRowScratch);
        const float lo = p.Pair->Lo, hi = p.Pair->Hi;
        for (int32_t s = 0; s < n; ++s)
            near[s] |= uint8_t(row[s] <= lo || row[s] < hi);
    }
    int32_t best = -1;
    float bestScore = -100;
    bool farSeen = false;
    for (int32_t s = 0; s < n; ++s) {
        if ((farSeen && !near[s]) || !free(s) || !mayTake(s, guest, g))
            continue;
        farSeen = farSeen || !near[s];
        const float sc = score(s);
        if (sc > bestScore) {
            bestScore = sc;
            best = s;
        }
    }
    return best;
}

template <class F> int32_t TGuestSeater::bestNearSeat(TQV_Guest* guest, int32_t g, F&& score)
{
    // The seats near a placed relative, from the lists kept per seat, and the first
    // free seat far from all of them (ascending, as a scan of every seat meets them).
    const size_t n = FSeatPopulation.FSeats.size();
    if (FStamped.size() != n || ++FStamp == 0) {
        FStamped.assign(n, 0);
        FStamp = 1;
    }
    FCandidates.clear();
    for (const TPlacedRelative& p : FPlaced)
        for (const auto& [s, d] : FDistanceMatrix.Near(p.Seat))
            if ((d <= p.Pair->Lo || d < p.Pair->Hi) && FStamped[size_t(s)] != FStamp) {
                FStamped[size_t(s)] = FStamp;
                if (free(s) && mayTake(s, guest, g))
                    FCandidates.push_back(s);
            }
    auto firstFar = [&](int32_t s) {
        if (!free(s) || FStamped[size_t(s)] == FStamp || !mayTake(s, guest, g))
            return false;
        FCandidates.push_back(s);
        return true;
    };
    // During the starts only the seats free at the run's start can be.
    if (FPlacedLog) {
        for (size_t k = 0; k < FRunFree.size() && !firstFar(FRunFree[k]); ++k) {
        }
    } else {
        for (int32_t s = 0; s < int32_t(n) && !firstFar(s); ++s) {
        }
    }
    std::sort(FCandidates.begin(), FCandidates.end());
    int32_t best = -1;
    float bestScore = -100;
    for (const int32_t s : FCandidates)
        if (const float sc = score(s); sc > bestScore) {
            bestScore = sc;
            best = s;
        }
    return best;
}

void TGuestSeater::fillRelations(std::vector<TQV_Guest*> guests, const std::vector<TQV_Guest*>* seatGuests)
{
    FAllGuests = std::move(guests);
    FRelationMatrix.FillFromList(FAllGuests, seatGuests);
    FCanSeatRow.assign(size_t(FRelationMatrix.Count()), -1);
    FCanSeat.clear();
    // The scores read distances beyond the radius as alike: it follows the relations.
    FDistanceMatrix.SetNearRadius(nearRadius());
    FPairs.assign(size_t(FRelationMatrix.Count()), {});
    FPairsKept.assign(size_t(FRelationMatrix.Count()), 0);
    FPairsKeptCount = 0;
}

float TGuestSeater::nearRadius() const
{
    // The farthest distance at which a relation of the run still scores other than far
    // away, for the relations that settle within a few tables. One that changes across
    // the whole hall (the shipped -6, -5 and +1) adds only the distance up to which it
    // scores as beside the relative; its pairs are measured exactly, each on its own, so
    // one such relation no longer makes every search read the hall.
    constexpr float kNearRadiusMax = 100;
    const TDistanceScoreTables& t = DistanceScoreTables();
    float radius = 0;
    for (int32_t r = kPreferenceMin; r <= kPreferenceMax; ++r)
        if (r != 0 && FRelationMatrix.Holds(r)) {
            const size_t k = size_t(r - kPreferenceMin);
            const float reach = std::max(t.Min[k], t.Max[k]);
            radius = std::max(radius, reach <= kNearRadiusMax ? reach : std::min(t.Min[k], kNearRadiusMax));
        }
    return radius;
}

int32_t TGuestSeater::NearestFreeSeat(TQV_Guest* guest, int32_t p)
{
    const int32_t g = indexOf(guest);
    if (!FSearchEverySeat)
        return FDistanceMatrix.Nearest(p, [&](int32_t s) { return free(s) && mayTake(s, guest, g); });
    int32_t best = -1;
    float bestD = 0;
    for (int32_t s = 0; s < FSeatPopulation.GetSeatCount(); ++s)
        if (free(s) && mayTake(s, guest, g) && (best < 0 || FDistanceMatrix.At(p, s) < bestD)) {
            best = s;
            bestD = FDistanceMatrix.At(p, s);
        }
    return best;
}

int32_t TGuestSeater::FarthestFreeSeat(TQV_Guest* guest, int32_t p)
{
    int32_t best = -1;
    float bestD = -1;
    const int32_t g = indexOf(guest);
    for (int32_t s = 0; s < FSeatPopulation.GetSeatCount(); ++s)
        if (free(s) && mayTake(s, guest, g) && FDistanceMatrix.At(p, s) > bestD) {
            best = s;
            bestD = FDistanceMatrix.At(p, s);
        }
    return best;
}

int32_t TGuestSeater::freeSeatsTaking(int32_t parent, TQV_Guest* guest, int32_t g, int32_t enough)
{
    // A role seat counts for nobody: the rest of the party may not be of the role.
    int32_t count = 0;
    for (const int32_t s : FDistanceMatrix.ParentSeats(parent))
        if (free(s) && FSeatPopulation.FSeats[size_t(s)]->FSeatRole <= 0 && mayTake(s, guest, g) && ++count >= enough)
            break;
    return count;
}

int32_t TGuestSeater::fillSeat(int32_t p, TQV_Guest* guest, int32_t g, int32_t party, int32_t anchor)
{
    const int32_t n = FSeatPopulation.GetSeatCount();
    if (anchor >= 0 && freeSeatsTaking(FDistanceMatrix.ParentOf(anchor), guest, g, party) >= party) {
        int32_t best = -1;
        for (const int32_t s : FDistanceMatrix.ParentSeats(FDistanceMatrix.ParentOf(anchor)))
            if (free(s) && mayTake(s, guest, g) &&
                (best < 0 || FDistanceMatrix.At(anchor, s) < FDistanceMatrix.At(anchor, best)))
                best = s;
        return best;
    }
    int32_t first = -1;
    for (int32_t k = 0; k < n && first < 0; ++k)
        if (const int32_t s = (p + k) % n; free(s) && mayTake(s, guest, g))
            first = s;
    if (first < 0 || party <= 1)
        return first;
    // Filling every table to its last seat split a party that sat down near a table's
    // end, and an escort lost the seat beside his partner, while whole tables stood free.
    const int32_t own = FDistanceMatrix.ParentOf(first);
    if (freeSeatsTaking(own, guest, g, party) >= party)
        return first;
    bool someTable = FParentFree.empty();
    for (size_t f = size_t(party); f < FFreeTally.size() && !someTable; ++f)
        someTable = FFreeTally[f] > 0;
    if (!someTable)
        return first;
    // The tables after it in seat order, wrapping round, each looked at once.
    const int32_t parents = FDistanceMatrix.ParentCount();
    for (int32_t k = 1; k < parents; ++k) {
        const int32_t q = (own + k) % parents;
        if ((!FParentFree.empty() && FParentFree[size_t(q)] < party) || freeSeatsTaking(q, guest, g, party) < party)
            continue;
        for (const int32_t s : FDistanceMatrix.ParentSeats(q))
            if (free(s) && mayTake(s, guest, g))
                return s;
    }
    return first;
}

void TGuestSeater::FillRoleSeats(const std::vector<TQV_Guest*>& guests) { fillRoleSeats(roleSeats(), guests); }

TGuestSeater::THeldSeats TGuestSeater::heldSeats() const
{
    THeldSeats held;
    const int32_t n = FSeatPopulation.GetSeatCount();
    const auto& occupants = FSeatPopulation.FGuests;
    for (int32_t k = 0; k < n; ++k) {
        const TQV_Guest* g = occupants[size_t(k)];
        if (!g)
            continue;
        // The term stays while every relative of the occupant is an occupant too: only
        // a relative placed by a start can move it.
        bool varies = false;
        if (const int32_t i = indexOf(g); i >= 0)
            FRelationMatrix.ForEachNeighbour(i, [&](int32_t h) {
                const TQV_Guest* other = FRelationMatrix.Guests()[size_t(h)];
                const int32_t s = other->FTestSeatIndex;
                varies = varies || s < 0 || occupants[size_t(s)] != other;
            });
        ++held.Count;
        if (varies)
            held.Varying.push_back(k);
        else
            held.Sum.Add(seatTerm(k, g));
    }
    return held;
}

std::vector<int32_t> TGuestSeater::roleSeats() const
{
    std::vector<int32_t> seats;
    for (int32_t s = 0; s < FSeatPopulation.GetSeatCount(); ++s)
        if (FSeatPopulation.FSeats[size_t(s)]->FSeatRole > 0)
            seats.push_back(s);
    return seats;
}

void TGuestSeater::fillRoleSeats(const std::vector<int32_t>& roleSeats, const std::vector<TQV_Guest*>& guests)
{
    // Only free role seats: a guest already there keeps the seat.
    for (const int32_t s : roleSeats) {
        if (!free(s))
            continue;
        for (TQV_Guest* g : guests)
            if (++FRoleSeatLooks, g->FTestSeatIndex < 0 && mayTake(s, g)) {
                place(s, g);
                break;
            }
    }
}

int32_t TGuestSeater::SeatGuestsAutomatic(std::vector<TQV_Guest*> guests, bool withRelations)
{
    const int32_t evaluated = FindSeating(std::move(guests), withRelations);
    if (FBestSeatPopulation)
        for (int32_t s = 0; s < FBestSeatPopulation->GetSeatCount(); ++s)
            if (TQV_Guest* g = FBestSeatPopulation->FGuests[size_t(s)])
                FBestSeatPopulation->FSeats[size_t(s)]->setGuestInternal(g);
    return evaluated;
}

int32_t TGuestSeater::FindSeating(std::vector<TQV_Guest*> guests, bool withRelations)
{
    const int32_t n = FSeatPopulation.GetSeatCount();
    if (n == 0)
        return 0;
    IQVSeatingProgress* progress = FRun.Progress;
    if (progress) {
        progress->StartTime();
        progress->SetMinimum(0);
        progress->SetMaximum(n - 1);
        progress->SetPosition(0);
    }
    TProgressPump pump(FRun);
    FBestSeatPopulation.reset();
    std::vector<TQV_Guest*> core = FSeatPopulation.StartGuests();
    core.insert(core.end(), guests.begin(), guests.end());
    fillRelations(SeatingRunGuests(core, withRelations), withRelations ? nullptr : &guests);
    resetTestSeats();
    std::erase_if(guests, [&](TQV_Guest* g) { return indexOf(g) < 0; });
    std::stable_sort(guests.begin(), guests.end(), [&](const TQV_Guest* a, const TQV_Guest* b) {
        return FRelationMatrix.GetGuestRank(a).PositiveRank > FRelationMatrix.GetGuestRank(b).PositiveRank;
    });
    const bool enforce = SettingNumber(HostSystemData(), "SYS_ENFORCE_ROLE_SEATS") > 0;
    FParentFree.clear();
    {
        resetTestSeats();
        FSeatPopulation.ClearPopulation();
        const std::unordered_set<const TQV_Guest*> listed(guests.begin(), guests.end());
        FHeldSeat.assign(size_t(n), 0);
        for (int32_t s = 0; s < n; ++s)
            if (const TQV_Guest* g = FSeatPopulation.FGuests[size_t(s)]; g && !listed.contains(g))
                FHeldSeat[size_t(s)] = 1;
    }
    // Enforced role seats take the same guests at every start: filled once, they are
    // part of what every start begins from (filled per start, they cost the role seats
    // times the list at each of the hall's starts).
    if (enforce)
        fillRoleSeats(roleSeats(), guests);
    countFree();
    FBestCut = false;
    FRunFree.clear();
    for (int32_t s = 0; s < n; ++s)
        if (free(s))
            FRunFree.push_back(s);
    FStamped.assign(size_t(n), 0);
    FStamp = 0;

    // Each guest's relatives, strongest first, the same at every start.
    std::vector<std::vector<TQV_Guest*>> friends(guests.size()), foes(guests.size());
    if (withRelations)
        for (size_t i = 0; i < guests.size(); ++i) {
            FRelationMatrix.GetRelatedGuests(guests[i], friends[i]);
            FRelationMatrix.GetNegativeRelatedGuests(guests[i], foes[i]);
        }
    // Every start begins from the same occupants, read from the seat assignment once:
    // once per start, a hall of thousands of seats asked it for millions of seats.
    // A start changes only the seats it fills: it takes back the last start's, and its
    // score reads the occupied seats alone, the occupants' own terms computed once where
    // no guest placed can change them. Work per start follows the guests placed, not
    // the hall's seats (each start copying and scoring every seat was quadratic).
    const std::vector<TQV_Guest*> occupants = FSeatPopulation.FGuests;
    const THeldSeats held = heldSeats();
    std::vector<int32_t> placedLog;
    FPlacedLog = &placedLog;
    struct TStopLogging {
        std::vector<int32_t>*& Log;
        std::vector<int32_t>& Free;
        ~TStopLogging()
        {
            Log = nullptr;
            Free.clear();
        }
    } stopLogging{FPlacedLog, FParentFree};
    // The best fill so far stays readable (from the progress pump too): made from the
    // occupants once, then each better start takes back the last best's seats only.
    std::vector<int32_t> bestPlaced;
    auto keepBest = [&] {
        if (!FBestSeatPopulation) {
            FBestSeatPopulation = std::make_unique<TSeatGuestPopulation>();
            FBestSeatPopulation->FSeats = FSeatPopulation.FSeats;
            FBestSeatPopulation->FGuests = occupants;
            FBestSeatPopulation->FScores.resize(size_t(n));
        } else {
            for (const int32_t seat : bestPlaced)
                FBestSeatPopulation->FGuests[size_t(seat)] = occupants[size_t(seat)];
        }
        bestPlaced = placedLog;
        for (const int32_t seat : bestPlaced)
            FBestSeatPopulation->FGuests[size_t(seat)] = FSeatPopulation.FGuests[size_t(seat)];
    };
    int32_t evaluated = 0;
    for (int32_t start = 0; start < n; ++start) {
        for (const int32_t s : placedLog)
            unplace(s);
        placedLog.clear();
        if (!free(start))
            continue;
        int32_t cur = start;
        bool cut = false;
        for (size_t i = 0; i < guests.size(); ++i) {
            TQV_Guest* g = guests[i];
            if (g->FTestSeatIndex >= 0)
                continue;
            if (cur < 0)
                break;
            if (pump.Poll()) {
                if (pump.Aborted() && !FKeepBestOnAbort) {
                    resetTestSeats();
                    FBestSeatPopulation.reset();
                    return evaluated;
                }
                // A fill over thousands of guests takes seconds: for a caller that keeps
                // what it has, Stop or Abort ends it here. Otherwise Stop is read after
                // the start, so it still applies a whole fill.
                if (FKeepBestOnAbort) {
                    cut = true;
                    break;
                }
            }
            const int32_t gi = indexOf(g);
            // The guests who go where he goes: his escorts and, held together, his group.
            // One of them seated already (a role seat's pass, a guest who keeps his seat)
            // draws the rest to his table.
            int32_t party = 1, anchor = -1;
            if (withRelations && gi >= 0) {
                const int32_t group = FRelationMatrix.CohesionGroupOf(gi);
                for (TQV_Guest* r : friends[i])
                    if (const int32_t ri = indexOf(r); ri >= 0 && ((group >= 0 && FRelationMatrix.CohesionGroupOf(ri) == group) ||
                                                                   FRelationMatrix.IsEscort(gi, ri))) {
                        if (r->FTestSeatIndex < 0)
                            ++party;
                        else if (anchor < 0)
                            anchor = r->FTestSeatIndex;
                    }
            }
            int32_t gseat = fillSeat(cur, g, gi, party, anchor);
            if (gseat >= 0)
                place(gseat, g);
            else
                gseat = (cur + n - 1) % n;
            if (withRelations) {
                for (TQV_Guest* r : friends[i]) {
                    if (r->FTestSeatIndex >= 0)
                        continue;
                    const int32_t s = FRelationMatrix.IsEscortRelation(g, r) ? NearestFreeSeat(r, gseat) : BestScoreSeat(r);
                    if (s < 0)
                        break;
                    place(s, r);
                }
                for (TQV_Guest* r : foes[i]) {
                    if (r->FTestSeatIndex >= 0 || FRelationMatrix.GetGuestRank(r).PositiveRank > 0)
                        continue;
                    const int32_t s = FarthestFreeSeat(r, gseat);
                    if (s < 0)
                        break;
                    place(s, r);
                }
            }
            cur = NextFreeSeat(cur);
        }
        FScore = startScore(held, placedLog);
        if (!guests.empty()) {
            const auto placed = std::count_if(guests.begin(), guests.end(), [](const TQV_Guest* g) { return g->FTestSeatIndex >= 0; });
            FScore = FScore * float(placed) / float(guests.size());
        }
        ++evaluated;
        // A cut fill places few guests yet can score above complete ones (where every
        // relative not beside a guest counts against him): it stands in only while no
        // complete fill exists.
        const bool better = !FBestSeatPopulation || (cut ? FBestCut && FScore > FBestScore
                                                          : FBestCut || FScore > FBestScore);
        if (better) {
            FBestScore = FScore;
            FBestCut = cut;
            keepBest();
        }
        // The bar follows every start: at thousands of seats fifty starts take seconds.
        const bool due = start % 50 == 0;
        if (progress) {
            progress->SetPosition(start);
            if (due)
                progress->UpdateTime();
        }
        pump.Poll(due);
        if (pump.Aborted()) {
            resetTestSeats();
            if (!FKeepBestOnAbort)
                FBestSeatPopulation.reset();
            return evaluated;
        }
        if (pump.Stopped())
            break;
    }
    if (progress) {
        progress->SetMessage("Optimizing...");
        progress->SetPosition(0);
        progress->SetMaximum(10);
    }
    OptimiseBySwapping(pump);
    resetTestSeats();
    return evaluated;
}

TGuestSeater::TParties TGuestSeater::partiesOnSeats() const
{
    TParties parties;
    const int32_t n = FSeatPopulation.GetSeatCount();
    std::vector<int32_t> onSeats;
    for (int32_t s = 0; s < n; ++s)
        if (const int32_t g = indexOf(FSeatPopulation.FGuests[size_t(s)]); g >= 0)
            onSeats.push_back(g);
    if (onSeats.empty() || !FRelationMatrix.HoldsGroups())
        return parties;
    std::sort(onSeats.begin(), onSeats.end());
    parties.Of.assign(size_t(FRelationMatrix.Count()), {});
    std::map<int32_t, size_t> groups;
    for (const int32_t g : onSeats)
        if (const int32_t group = FRelationMatrix.CohesionGroupOf(g); group >= 0) {
            const auto [it, added] = groups.emplace(group, parties.Members.size());
            if (added)
                parties.Members.emplace_back();
            parties.Members[it->second].push_back(g);
        }
    std::erase_if(parties.Members, [](const std::vector<int32_t>& m) { return m.size() < 2; });
    for (const int32_t g : onSeats)
        FRelationMatrix.ForEachNeighbour(g, [&](int32_t h) {
            if (h > g && FRelationMatrix.IsEscort(g, h) && std::binary_search(onSeats.begin(), onSeats.end(), h))
                parties.Members.push_back({g, h});
        });
    for (size_t k = 0; k < parties.Members.size(); ++k)
        for (const int32_t g : parties.Members[k])
            parties.Of[size_t(g)].push_back(int32_t(k));
    return parties;
}

int32_t TGuestSeater::partyTable(const std::vector<int32_t>& members) const
{
    const int32_t n = FSeatPopulation.GetSeatCount();
    int32_t table = -2;
    for (const int32_t g : members)
        if (const int32_t s = FRelationMatrix.Guests()[size_t(g)]->FTestSeatIndex; s >= 0 && s < n) {
            const int32_t p = FDistanceMatrix.ParentOf(s);
            if (table == -2)
                table = p;
            else if (p != table)
                return -1;
        }
    return table;
}

void TGuestSeater::gatherParties(const TParties& parties)
{
    auto& gs = FSeatPopulation.FGuests;
    auto seatOf = [&](int32_t g) { return FRelationMatrix.Guests()[size_t(g)]->FTestSeatIndex; };
    auto move = [&](int32_t from, int32_t to) {
        std::swap(gs[size_t(from)], gs[size_t(to)]);
        gs[size_t(to)]->FTestSeatIndex = to;
    };
    std::vector<int32_t> count(size_t(FDistanceMatrix.ParentCount()), 0);
    std::vector<int32_t> tables, plan;
    std::vector<std::pair<int32_t, int32_t>> moves;
    std::vector<uint8_t> wasWhole(parties.Members.size());
    for (const std::vector<int32_t>& party : parties.Members) {
        if (partyTable(party) != -1)
            continue;
        // A member who keeps his seat (not in the list) says where the party sits.
        std::fill(count.begin(), count.end(), 0);
        int32_t held = -1;
        bool stuck = false;
        for (const int32_t g : party) {
            const int32_t p = FDistanceMatrix.ParentOf(seatOf(g));
            ++count[size_t(p)];
            if (FHeldSeat[size_t(seatOf(g))]) {
                stuck = stuck || (held >= 0 && held != p);
                held = p;
            }
        }
        if (stuck)
            continue;
        tables.clear();
        for (int32_t p = 0; p < FDistanceMatrix.ParentCount(); ++p)
            if (held < 0 || p == held)
                tables.push_back(p);
        std::stable_sort(tables.begin(), tables.end(), [&](int32_t a, int32_t b) { return count[size_t(a)] > count[size_t(b)]; });
        for (const int32_t p : tables) {
            const std::vector<int32_t>& seats = FDistanceMatrix.ParentSeats(p);
            if (seats.size() < party.size())
                continue;
            moves.clear();
            plan.clear();
            for (const int32_t g : party) {
                if (FDistanceMatrix.ParentOf(seatOf(g)) == p)
                    continue;
                // The free seat nearest to the party's members at the table.
                TQV_Guest* guest = FRelationMatrix.Guests()[size_t(g)];
                int32_t to = -1;
                float nearest = std::numeric_limits<float>::infinity();
                for (const int32_t s : seats)
                    if (free(s) && std::find(plan.begin(), plan.end(), s) == plan.end() && mayTake(s, guest, g)) {
                        float d = std::numeric_limits<float>::max();
                        for (const int32_t h : party)
                            if (const int32_t at = seatOf(h); FDistanceMatrix.ParentOf(at) == p)
                                d = std::min(d, FDistanceMatrix.At(s, at));
                        for (const int32_t at : plan)
                            d = std::min(d, FDistanceMatrix.At(s, at));
                        if (d < nearest) {
                            nearest = d;
                            to = s;
                        }
                    }
                if (to < 0 || FHeldSeat[size_t(seatOf(g))])
                    break;
                plan.push_back(to);
                moves.emplace_back(seatOf(g), to);
            }
            if (plan.size() + size_t(count[size_t(p)]) < party.size())
                continue;
            // Only the parties of the guests who move can come apart.
            for (const auto& m : moves)
                for (const int32_t k : parties.Of[size_t(indexOf(gs[size_t(m.first)]))])
                    wasWhole[size_t(k)] = partyTable(parties.Members[size_t(k)]) != -1;
            for (const auto& [from, to] : moves)
                move(from, to);
            bool kept = true;
            for (const auto& m : moves)
                for (const int32_t k : parties.Of[size_t(indexOf(gs[size_t(m.second)]))])
                    kept = kept && (!wasWhole[size_t(k)] || partyTable(parties.Members[size_t(k)]) != -1);
            if (kept)
                break;
            for (auto m = moves.rbegin(); m != moves.rend(); ++m)
                move(m->second, m->first);
        }
    }
}

void TGuestSeater::OptimiseBySwapping(TProgressPump& pump)
{
    if (!FBestSeatPopulation)
        return;
    resetTestSeats();
    FSeatPopulation.Assign(*FBestSeatPopulation);
    FSeatPopulation.MarkGuests();
    auto& gs = FSeatPopulation.FGuests;
    const int32_t n = FSeatPopulation.GetSeatCount();
    auto swap = [&](int32_t i, int32_t j) {
        std::swap(gs[size_t(i)], gs[size_t(j)]);
        gs[size_t(i)]->FTestSeatIndex = i;
        gs[size_t(j)]->FTestSeatIndex = j;
    };
    // A seat's score changes only when its guest or a related guest moves: between kept
    // swaps the scores before a swap are taken from here.
    std::vector<float> known(static_cast<size_t>(n));
    std::vector<uint8_t> valid(static_cast<size_t>(n), 0);
    auto scoreOf = [&](int32_t k) {
        if (!valid[size_t(k)]) {
            known[size_t(k)] = SeatScore(k);
            valid[size_t(k)] = 1;
        }
        return known[size_t(k)];
    };
    // Held together, a group or a couple that sits at one table stays there, and one the
    // fill left at two tables first moves to a table that holds it.
    const TParties parties = partiesOnSeats();
    gatherParties(parties);
    std::vector<int32_t> touched;
    std::vector<uint8_t> wasWhole;
    auto splitsAParty = [&](int32_t i, int32_t j) {
        // Called with the two guests swapped.
        if (parties.Members.empty() || FDistanceMatrix.ParentOf(i) == FDistanceMatrix.ParentOf(j))
            return false;
        for (const int32_t k : touched)
            if (wasWhole[size_t(k)] && partyTable(parties.Members[size_t(k)]) == -1)
                return true;
        return false;
    };
    auto noteParties = [&](int32_t i, int32_t j) {
        touched.clear();
        wasWhole.clear();
        if (parties.Members.empty() || FDistanceMatrix.ParentOf(i) == FDistanceMatrix.ParentOf(j))
            return;
        for (const int32_t s : {i, j})
            if (const int32_t g = indexOf(gs[size_t(s)]); g >= 0)
                touched.insert(touched.end(), parties.Of[size_t(g)].begin(), parties.Of[size_t(g)].end());
        wasWhole.resize(parties.Members.size());
        for (const int32_t k : touched)
            wasWhole[size_t(k)] = partyTable(parties.Members[size_t(k)]) != -1;
    };
    auto moved = [&](int32_t k) {
        valid[size_t(k)] = 0;
        if (const int32_t g = indexOf(gs[size_t(k)]); g >= 0)
            FRelationMatrix.ForEachNeighbour(g, [&](int32_t h) {
                if (const int32_t s = FRelationMatrix.Guests()[size_t(h)]->FTestSeatIndex; s >= 0 && s < n)
                    valid[size_t(s)] = 0;
            });
    };
    // Stop ends the pass with the swaps made so far. Pressed during the starts, it asked
    // for the seating found so far, optimised: that seating gets one round, cut short
    // after half a second, since a round over thousands of seats takes many.
    const bool stoppedBefore = pump.Stopped();
    const auto stoppedAt = FRun.Now();
    bool stopped = false;
    int32_t round = 0;
    bool swapped = true;
    while (swapped && round < 10 && !stopped) {
        ++round;
        swapped = false;
        for (int32_t i = 0; i < n && !stopped; ++i) {
            // A guest outside the list keeps his seat.
            if (!gs[size_t(i)] || FHeldSeat[size_t(i)])
                continue;
            for (int32_t j = i + 1; j < n; ++j) {
                if (!gs[size_t(j)] || FHeldSeat[size_t(j)] || !mayTake(i, gs[size_t(j)]) || !mayTake(j, gs[size_t(i)]))
                    continue;
                const float before = scoreOf(i) + scoreOf(j);
                noteParties(i, j);
                swap(i, j);
                const float after = SeatScore(i) + SeatScore(j);
                if (before < after && !splitsAParty(i, j)) {
                    swapped = true;
                    moved(i);
                    moved(j);
                } else {
                    swap(i, j);
                }
            }
            pump.Poll(i % 20 == 0);
            if (pump.Aborted())
                return;
            stopped = stoppedBefore ? FRun.Now() - stoppedAt >= std::chrono::milliseconds(500) : pump.Stopped();
        }
        if (FRun.Progress)
            FRun.Progress->SetPosition(round);
        stopped = stopped || stoppedBefore;
    }
    FBestScore = TotalScore();
    FBestSeatPopulation->Assign(FSeatPopulation);
}

// ---------------------------------------------------------------------------------

void FinishAutoSeating(const std::vector<TQV_Guest*>& guests)
{
    const TGenericDataSet* sys = HostSystemData();
    const bool autoInvite = sys && sys->GetFieldAsBoolean("SYS_AUTOINVITE", false);
    IQVRoomSeating* seating = OpenSeating();
    {
        std::optional<TGuestListBatch> batch;
        if (auto* ev = guests.empty() ? nullptr : dynamic_cast<TQV_Event*>(guests.front()->GetEvent()))
            batch.emplace(ev->GetGuestList());
        for (TQV_Guest* g : guests) {
            if (autoInvite && seating && seating->GetSeat(g) && !g->GetInvited())
                g->SetInvited(true);
            if (TQV_GuestGroup* grp = g->GetGroup())
                grp->UpdateGroupState();
        }
    }
    if (IQVEventHost* h = GetEventHost()) {
        h->NotifySeatListChange(true);
        h->NotifyGuestListChange(false);
    }
    SetEventModified();
}

namespace {

int32_t autoSeat(const std::vector<TQV_Object*>& objects, const std::vector<TQV_Guest*>& guests, bool withRelations,
                 bool roleSeatsFirst, const TSeatingRun& run)
{
    TLongJobScope scope;
    IQVSeatingProgress* progress = run.Progress;
    if (progress) {
        progress->Show();
        progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_IN_PROGRESS_PASS1", "PLACEMENT_IN_PROGRESS"));
    }
    int32_t result = 0;
    if (roleSeatsFirst) {
        TGuestSeater pass1(objects, true, run);
        result += pass1.SeatGuestsAutomatic(guests, withRelations);
    }
    const bool interrupted = progress && (progress->StopPressed() || progress->AbortPressed());
    if (!interrupted) {
        if (progress)
            progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_IN_PROGRESS_PASS2", "PLACEMENT_IN_PROGRESS"));
        TGuestSeater pass2(objects, false, run);
        result += pass2.SeatGuestsAutomatic(guests, withRelations);
    }
    FinishAutoSeating(guests);
    if (progress)
        progress->Close();
    return result;
}

} // namespace

int32_t AutoSeatGuestsInRoom(TQV_Object* object, const std::vector<TQV_Guest*>& guests, bool withRelations,
                             bool roleSeatsFirst, const TSeatingRun& run)
{
    return autoSeat({object}, guests, withRelations, roleSeatsFirst, run);
}

int32_t AutoSeatGuestsInRooms(const std::vector<TQV_Object*>& objects, const std::vector<TQV_Guest*>& guests,
                              bool withRelations, bool roleSeatsFirst, const TSeatingRun& run)
{
    return autoSeat(objects, guests, withRelations, roleSeatsFirst, run);
}

} // namespace qv
