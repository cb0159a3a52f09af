#pragma once
// An event with a room of tables for the seaters: real guests, seats, relations and
// seat assignment, a role configuration and a scriptable progress window.

#include "eventfakes.h"
#include "event/eventdata.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seating/seating.h"
#include "seating/seatingprogress.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qv::testing {

class FakeRole : public IQVRole {
public:
    explicit FakeRole(int32_t id) : FId(id) {}
    int32_t GetRoleID() const override { return FId; }
    TQV_GuestGroup* GetGuestGroup() const override { return nullptr; }
    void SetGuestGroup(TQV_GuestGroup*) override {}
    TGUID GetImageId() const override { return {}; }
    std::string GetDisplayName() const override { return "role"; }
    int32_t GetImageIndex() const override { return -1; }
    void SetRoleInfo(const std::string&) override {}
    bool IsCompatible(const TQV_Guest* guest) const override { return FCompatible.contains(guest); }
    int32_t CalculateRoleScore(const TQV_Guest* guest) const override
    {
        const auto it = FScores.find(guest);
        return it == FScores.end() ? 0 : it->second;
    }

    int32_t FId;
    std::set<const TQV_Guest*> FCompatible;
    std::map<const TQV_Guest*, int32_t> FScores;
};

class FakeRoleConfig : public IQVRoleConfig {
public:
    IQVRole* FindRoleByID(int32_t id) override
    {
        const auto it = FRoles.find(id);
        return it == FRoles.end() ? nullptr : it->second.get();
    }
    IQVRole* AddGroupRole(TQV_GuestGroup*, int32_t) override { return nullptr; }
    void RemoveGroupRole(TQV_GuestGroup*) override {}
    int32_t GetRoleImageIndexByGUID(const TGUID&) override { return -1; }
    FakeRole& Add(int32_t id) { return *(FRoles[id] = std::make_unique<FakeRole>(id)); }

    std::map<int32_t, std::unique_ptr<FakeRole>> FRoles;
};

class SeaterHost : public FakeEventHost {
public:
    IQVRoleConfig* GetRoleConfig() override { return &FRoleConfig; }
    FakeRoleConfig FRoleConfig;
};

// Records what the seaters show; OnPump runs at every ProcessMessages (press Stop or
// Abort there, or try an edit from inside the pump).
class FakeProgress : public IQVSeatingProgress {
public:
    void Show() override { ++FShown; FStop = FAbort = false; }
    void Close() override { ++FClosed; }
    void SetMessage(const std::string& text) override { FMessages.push_back(text); }
    void SetMinimum(int32_t) override {}
    void SetMaximum(int32_t v) override { FMaximum = v; }
    void SetPosition(int32_t v) override
    {
        FPosition = v;
        FBar.emplace_back(FMaximum, v);
    }
    void StartTime() override { ++FStarts; FStop = FAbort = false; }
    void UpdateTime() override {}
    void EnableFitnessChart() override { FChart = true; }
    void AddFitnessDataPoint(int32_t, double best, double) override { FBest.push_back(best); }
    bool StopPressed() const override { return FStop; }
    bool AbortPressed() const override { return FAbort; }
    void ProcessMessages() override
    {
        ++FPumps;
        if (OnPump)
            OnPump(*this);
    }

    std::function<void(FakeProgress&)> OnPump;
    bool FStop = false, FAbort = false, FChart = false;
    int FShown = 0, FClosed = 0, FStarts = 0, FPumps = 0;
    int32_t FMaximum = 0, FPosition = 0;
    std::vector<std::pair<int32_t, int32_t>> FBar; // (maximum, position) at each SetPosition
    std::vector<std::string> FMessages;
    std::vector<double> FBest;
};

// A room root with tables added in rows; every seat is known to the seat assignment.
class SeaterWorld {
public:
    SeaterWorld();
    ~SeaterWorld();

    // A table whose n seats stand in a row, 60 units (one seat width) apart, its
    // top-left corner at (x, y) in parent (the room when none).
    TQV_Table* AddRowTable(int32_t n, int32_t x, int32_t y, TQV_Object* parent = nullptr);
    TQV_Guest* AddGuest(const std::string& name);
    void AddGuests(int32_t n);
    // Relation guest a -> b (and b -> a with both).
    void Relate(TQV_Guest* a, TQV_Guest* b, int pref, const std::string& type = "", bool both = false);
    // A seeded event as planners make them: tables of eight for the guests and a tenth
    // more; families of two to six (a couple and their own), some friends across them,
    // a few dislikes; the first table reserved for a role that a family of honour
    // guests fits, with role scores.
    void AddRealEvent(int32_t guestCount, uint64_t seed);
    TGenericDataSet& System() { return host.FSystemData; }
    TQV_Guest* SeatOf(const TQV_Seat* s) { return seating->GetGuest(s); }
    std::vector<TQV_Object*> Rooms() { return {room.get()}; }

    RecordingRESTModule rest;
    SeaterHost host;
    FakeTicketingFactory ticketing;
    std::unique_ptr<TQV_Event> ev;
    TRoomSeating* seating = nullptr;
    std::unique_ptr<TQV_Group> room;
    std::vector<TQV_Table*> tables;
    std::vector<TQV_Seat*> seats;
    std::vector<TQV_Guest*> guests;
};

} // namespace qv::testing
