/*
 * Lets tests steer the seating windows through public members and read back what the windows did.
 * The host and user fakes answer from sets and flags that a test changes directly, while counters
 * and lists record the calls made to them. The world holds the event host and the event, and keeps
 * raw pointers to the rooms, seating, seats and guests it adds.
 */
#pragma once
// The seating windows' fakes: a main window for the seating windows (colours,
// filters, menus, settings, user and rights) and an event with real rooms, tables,
// seats, guests and relations.

#include "core/inifiles.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/rooms.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seaterfixture.h"
#include "seating/ui/seatinguihost.h"
#include "ui/controls/menus.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qv::testing {

class FakeUser : public IQVUser {
public:
    // Each right is looked up by its own number, 0 for All and 1 to 4 for A to D, so erasing 0
    // leaves the other four granted.
    bool GetESeatAuth_All() const override { return Categories.count(0) > 0; }
    bool GetESeatAuth_A() const override { return Categories.count(1) > 0; }
    bool GetESeatAuth_B() const override { return Categories.count(2) > 0; }
    bool GetESeatAuth_C() const override { return Categories.count(3) > 0; }
    bool GetESeatAuth_D() const override { return Categories.count(4) > 0; }
    TAuthCategory GetDefaultAuth() const override { return sa_UserDefault; }
    std::set<int> Categories{0, 1, 2, 3, 4};
};

// The event host with a user to log in and rights to take away.
class SeatUIEventHost : public SeaterHost {
public:
    IQVUser* GetCurrentUser() override { return LoggedIn ? &User : nullptr; }
    // Denied counts only while LoggedIn is true. With nobody logged in, which is the default,
    // every right is granted.
    bool IsUserAuthorized(const std::string& right) override { return !LoggedIn || !Denied.count(right); }
    FakeUser User;
    bool LoggedIn = false;
    std::set<std::string> Denied;
};

class FakeSeatingUIHost : public IQVSeatingUIHost {
public:
    // Keep one instance alive at a time, because destroying any of them resets the host for all.
    FakeSeatingUIHost();
    ~FakeSeatingUIHost() override;
    QColor FormBackgroundColor() const override { return QColor(240, 244, 250); }
    const TQV_FilterSet* FilterSet() const override { return &Filters; }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override { return Menus.GetItemById(id); }
    TCustomIniFile* UserSettings() override { return Settings.get(); }
    const TCustomIniFile* ProgramConfig() const override { return Program.get(); }
    bool CanModifyObject(TQV_Object* object) override { return !Locked.count(object); }
    void ForgetContext() override { ++Forgets; }
    bool GuestTreeVisible() const override { return TreeVisible; }
    bool SelectingFromList() const override { return false; }
    // Latches: once a call passes true the flag stays true, so a test can still see it after the
    // window has switched the mode off again.
    void SetSelectFromGrid(bool on) override { FlagDuringSelect = FlagDuringSelect || on; }
    void SelectGuestInTree(TQV_Guest* guest) override { TreeSelections.push_back(guest); }

    TQV_FilterSet Filters;
    TQV_MenuList Menus;
    std::unique_ptr<TUTF8IniFile> Settings;
    std::unique_ptr<TUTF8IniFile> Program;
    std::set<TQV_Object*> Locked;
    int Forgets = 0;
    bool TreeVisible = true;
    bool FlagDuringSelect = false;
    std::vector<TQV_Guest*> TreeSelections;
};

// An event with one room list; tables are rows of seats 60 units apart.
class SeatUIWorld {
public:
    SeatUIWorld();
    ~SeatUIWorld();

    TQV_Group* AddRoom(const std::string& name);
    TQV_Table* AddTable(TQV_Group* room, int32_t n, const std::string& id);
    TQV_Guest* AddGuest(const std::string& first, const std::string& last = "");
    // Takes the guest first, whereas SeatGuest takes the seat first.
    void Seat(TQV_Guest* g, TQV_Seat* s) { seating->SeatGuest(s, g); }

    RecordingRESTModule rest;
    SeatUIEventHost host;
    FakeTicketingFactory ticketing;
    // Declared after host so that it is also destroyed before it.
    std::unique_ptr<TQV_Event> ev;
    TRoomList* rooms = nullptr;
    TRoomSeating* seating = nullptr;
    // Runs on across tables in the order they were added: after tables of 4 and 3 seats, the
    // second table starts at seats[4].
    std::vector<TQV_Seat*> seats;
    std::vector<TQV_Guest*> guests;
};

} // namespace qv::testing
