/*
 * Sets up and tears down the state that seating window tests share. The host installs itself with
 * SetSeatingUIHost when built and passes nullptr there when destroyed. The world registers its
 * event parts before it creates the event, then the Add methods fill that event through the room
 * list and seating taken from it.
 */
#include "seatuifixture.h"

#include "core/tests/support/temphome.h"
#include "event/reportlist.h"

namespace qv::testing {

FakeSeatingUIHost::FakeSeatingUIHost()
    : Settings(std::make_unique<TUTF8IniFile>(FreshScratchFile("seatui", "user.ini"))),
      Program(std::make_unique<TUTF8IniFile>(FreshScratchFile("seatui", "program.ini")))
{
    SetSeatingUIHost(this);
}

FakeSeatingUIHost::~FakeSeatingUIHost() { SetSeatingUIHost(nullptr); }

SeatUIWorld::SeatUIWorld()
{
    RegisterRoomSeating();
    RegisterEventFileParts();
    ev = std::make_unique<TQV_Event>();
    host.FEvent = ev.get();
    rooms = dynamic_cast<TRoomList*>(ev->GetRoomList());
    seating = dynamic_cast<TRoomSeating*>(ev->GetEventSeating());
}

SeatUIWorld::~SeatUIWorld()
{
    // The event is destroyed while host.FEvent and the seating factory are still set; only then
    // are both cleared.
    ev.reset();
    host.FEvent = nullptr;
    SetSeatingFactory(nullptr);
}

TQV_Group* SeatUIWorld::AddRoom(const std::string& name)
{
    return rooms->AddRoomInternal(TGUID::NewGUID(), name);
}

TQV_Table* SeatUIWorld::AddTable(TQV_Group* room, int32_t n, const std::string& id)
{
    // The top edge grows with the seats made so far, not the tables: after one table of 4 seats,
    // the next starts at 400.
    auto* t = NewChild<TQV_Table>(room, TQVRect::Create(0, int32_t(seats.size()) * 100, n * 60, 60));
    t->FLabel = id;
    std::vector<TQV_Seat*> list;
    for (int32_t k = 0; k < n; ++k)
        list.push_back(NewChild<TQV_Seat>(t, TQVRect::Create(k * 60, 0, 60, 60), soTopOfTable, slpOnTop, false));
    room->CalcCenterPoints();
    seating->AddSeatList(list);
    seats.insert(seats.end(), list.begin(), list.end());
    return t;
}

TQV_Guest* SeatUIWorld::AddGuest(const std::string& first, const std::string& last)
{
    auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
    g->SetGUID(TGUID::NewGUID());
    g->GetDataset()->SetField("FIRSTNAME", first);
    g->GetDataset()->SetField("SURNAME", last);
    g->UpdateGuestName();
    // The list takes over the guest, so the pointer kept for tests comes from its return value.
    TQV_Guest* raw = ev->GetGuestList().AddGuest(std::move(g));
    guests.push_back(raw);
    return raw;
}

} // namespace qv::testing
