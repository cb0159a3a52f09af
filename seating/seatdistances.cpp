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

namespace qv {

void TSeatDistanceMatrix::Update(const std::vector<TQV_Seat*>& seats)
{
    FSeats = seats;
    const size_t n = FSeats.size();
    FMatrix.assign(n * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        FSeats[i]->FMatrixIndex = int32_t(i);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j) {
            const float d = FSeats[i]->CalcDistance(FSeats[j]);
            FMatrix[i * n + j] = d;
            FMatrix[j * n + i] = d;
        }
}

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
    return i >= 0 && i < Count() && FGuests[size_t(i)] == guest ? i : -1;
}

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
    FMatrix.assign(n * n, 0);

    if (relations)
        for (const TGuestRelation* r : relations->GetRelations()) {
            const int32_t a = IndexOf(relations->GuestFromGUID(r->guestID1()));
            const int32_t b = IndexOf(relations->GuestFromGUID(r->guestID2()));
            if (a < 0 || b < 0 || a == b)
                continue;
            int v = r->relpref();
            if (UpperAscii(r->reltype()).starts_with("ESCORT"))
                v = v >= 0 ? v + 10 : v - 10;
            SetCell(a, b, int8_t(v));
        }

    const int32_t cohesion = SettingRounded(systemdata, "SYS_GROUP_COHESION_PREF");
    if (cohesion >= 1 && cohesion <= 6)
        for (size_t i = 0; i < n; ++i) {
            const TQV_GuestGroup* gi = FGuests[i]->GetGroup();
            if (!gi)
                continue;
            for (size_t j = i + 1; j < n; ++j)
                if (FGuests[j]->GetGroup() == gi && Cell(int32_t(i), int32_t(j)) == 0 &&
                    Cell(int32_t(j), int32_t(i)) == 0) {
                    SetCell(int32_t(i), int32_t(j), int8_t(cohesion));
                    SetCell(int32_t(j), int32_t(i), int8_t(cohesion));
                }
        }
    ComputeRanks();
}

void TRelMatrix::FillFromList(const std::vector<TQV_Guest*>& guests, const std::vector<TQV_Guest*>* seatGuests)
{
    auto* ev = dynamic_cast<TQV_Event*>(OpenEvent());
    FillFromList(guests, seatGuests, ev ? &ev->GetGuestRelationList() : nullptr, HostSystemData());
    if (IQVEventMainForm* f = GetEventMainForm())
        f->UpdateGuestScores();
}

void TRelMatrix::ComputeRanks()
{
    const int32_t n = Count();
    FRank.assign(size_t(n), TRankRecord{});
    FNeighbours.assign(size_t(n), {});
    for (int32_t j = 0; j < n; ++j) {
        TRankRecord& r = FRank[size_t(j)];
        for (int32_t i = 0; i < n; ++i) {
            if (i == j)
                continue;
            const int8_t cells[2] = {Cell(j, i), Cell(i, j)};
            for (int8_t c : cells) {
                if (c > 0)
                    r.PositiveRank += c;
                else if (c < 0)
                    r.NegativeRank += c;
                if (c != 0)
                    ++r.TotalRank;
            }
            if (cells[0] != 0 || cells[1] != 0)
                FNeighbours[size_t(j)].push_back(i);
        }
    }
}

int32_t TRelMatrix::GetRelation(const TQV_Guest* guest1, const TQV_Guest* guest2) const
{
    const int32_t a = IndexOf(guest1), b = IndexOf(guest2);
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
    if (g < 0 || (positive ? FRank[size_t(g)].PositiveRank <= 0 : FRank[size_t(g)].NegativeRank >= 0))
        return 0;
    std::vector<std::pair<int32_t, int32_t>> items; // key, position
    for (int32_t i : FNeighbours[size_t(g)]) {
        if (!FSeatGuest[size_t(i)])
            continue;
        const int8_t a = Cell(g, i), b = Cell(i, g);
        if (positive ? (a > 0 || b > 0) : (a < 0 || b < 0))
            items.emplace_back(positive ? a + b : std::abs(a) + std::abs(b), i);
    }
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
    if (std::fabs(v) > 1e9f)
        return 0;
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
