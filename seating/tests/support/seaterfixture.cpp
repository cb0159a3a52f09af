/*
 * Builds the event, room, tables, guests and relations that seater tests work on, using the real
 * seat assignment. Tables and guests are appended to the world's lists, whose current sizes supply
 * the next IDs, so those lists must not shrink. AddRealEvent combines the small helpers into a
 * whole seeded event.
 */
#include "seaterfixture.h"

#include "event/guestrelations.h"

namespace qv::testing {

SeaterWorld::SeaterWorld()
{
    RegisterRoomSeating();
    ev = std::make_unique<TQV_Event>();
    host.FEvent = ev.get();
    seating = dynamic_cast<TRoomSeating*>(ev->GetEventSeating());
    room = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 100000, 100000));
}

SeaterWorld::~SeaterWorld()
{
    // The room goes before the event, so the seating is still there while seats are torn down.
    room.reset();
    ev.reset();
    host.FEvent = nullptr;
    SetSeatingFactory(nullptr);
}

TQV_Table* SeaterWorld::AddRowTable(int32_t n, int32_t x, int32_t y, TQV_Object* parent)
{
    auto* t = NewChild<TQV_Table>(parent ? parent : room.get(), TQVRect::Create(x, y, n * 60, 60));
    std::vector<TQV_Seat*> list;
    for (int32_t k = 0; k < n; ++k)
        list.push_back(NewChild<TQV_Seat>(t, TQVRect::Create(k * 60, 0, 60, 60), soTopOfTable, slpOnTop, false));
    // Continues from the seats of earlier tables: after one table of eight, the next starts at
    // 1008. seats grows only after this loop, so the base stays fixed.
    for (size_t k = 0; k < list.size(); ++k)
        list[k]->SetUniqueID(IntToGUID(int32_t(1000 + seats.size() + k)));
    room->CalcCenterPoints();
    seating->AddSeatList(list);
    seats.insert(seats.end(), list.begin(), list.end());
    tables.push_back(t);
    return t;
}

TQV_Guest* SeaterWorld::AddGuest(const std::string& name)
{
    auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
    g->SetGUID(IntToGUID(int32_t(5000 + guests.size())));
    g->GetDataset()->SetField("FIRSTNAME", name);
    TQV_Guest* raw = ev->GetGuestList().AddGuest(std::move(g));
    guests.push_back(raw);
    return raw;
}

void SeaterWorld::AddGuests(int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        AddGuest("G" + std::to_string(guests.size()));
}

void SeaterWorld::Relate(TQV_Guest* a, TQV_Guest* b, int pref, const std::string& type, bool both)
{
    ev->GetGuestRelationList().SetRelation(a->GetGUID(), b->GetGUID(), type, pref, false);
    if (both)
        ev->GetGuestRelationList().SetRelation(b->GetGUID(), a->GetGUID(), type, pref, false);
}

void SeaterWorld::AddRealEvent(int32_t guestCount, uint64_t seed)
{
    TSeatingRandom rng(seed);
    // Gives 0 to n - 1, so n must be positive.
    auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
    // For 100 guests the bound is 110, giving 14 tables with 112 seats, six tables to a row.
    for (int32_t t = 0; t * 8 < guestCount + guestCount / 10; ++t)
        AddRowTable(8, (t % 6) * 600, (t / 6) * 300);
    const int32_t first = int32_t(guests.size());
    AddGuests(guestCount);
    // Taken after AddGuests, because growing the vector can move its data.
    TQV_Guest* const* g = guests.data() + first;
    FakeRole& honour = host.FRoleConfig.Add(1);
    for (int32_t k = 0; k < 8 && k < int32_t(seats.size()); ++k)
        seats[size_t(k)]->FSeatRole = 1;
    for (int32_t a = 0; a < guestCount;) {
        // Two to six guests, cut to what is left; a last guest alone gets no partner.
        const int32_t size = std::min(2 + below(5), guestCount - a);
        if (size >= 2)
            Relate(g[a], g[a + 1], 5, "ESCORT", true);
        for (int32_t i = a; i < a + size; ++i)
            for (int32_t j = i + 1; j < a + size; ++j)
                if (!(i == a && j == a + 1))
                    Relate(g[i], g[j], 3 + below(4), "", below(2) == 0);
        // Families starting among the first eight guests fit the role: sizes 5 and 6 start at 0
        // and 5, so eleven guests compete for eight seats.
        if (a < 8)
            for (int32_t i = a; i < a + size; ++i) {
                honour.FCompatible.insert(g[i]);
                honour.FScores[g[i]] = 10 + below(40);
            }
        a += size;
    }
    for (int32_t i = 0; i < guestCount; ++i) {
        // Skips the guest himself and pairs already related, so family preferences are not
        // overwritten.
        if (below(10) < 3)
            if (const int32_t j = below(guestCount); j != i && !ev->GetGuestRelationList().Find(g[i]->GetGUID(), g[j]->GetGUID()))
                Relate(g[i], g[j], 1 + below(4));
        if (below(10) == 0)
            if (const int32_t j = below(guestCount); j != i && !ev->GetGuestRelationList().Find(g[i]->GetGUID(), g[j]->GetGUID()))
                Relate(g[i], g[j], -3 - below(4));
    }
}

} // namespace qv::testing
