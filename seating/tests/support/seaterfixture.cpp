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
    room.reset();
    ev.reset();
    host.FEvent = nullptr;
    SetSeatingFactory(nullptr);
}

TQV_Table* SeaterWorld::AddRowTable(int32_t n, int32_t x, int32_t y)
{
    auto* t = NewChild<TQV_Table>(room.get(), TQVRect::Create(x, y, n * 60, 60));
    std::vector<TQV_Seat*> list;
    for (int32_t k = 0; k < n; ++k)
        list.push_back(NewChild<TQV_Seat>(t, TQVRect::Create(k * 60, 0, 60, 60), soTopOfTable, slpOnTop, false));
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

} // namespace qv::testing
