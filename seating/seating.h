#pragma once
// The seat assignment of an event: which guest sits on which seat, across all rooms.
// Seats and guests know nothing of each other; every question and every change goes
// through the one TRoomSeating of the open event. One TSeatGuestLink per occupied
// seat, indexed by seat and by guest, and an index of all seats by GUID.

#include "core/dataset.h"
#include "core/hashtable.h"
#include "event/seatingslot.h"
#include "model/restobject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qv {

class TRoomSeating;

class TSeatGuestLink : public IQV_RESTObject {
public:
    explicit TSeatGuestLink(TRoomSeating* owner) : FOwner(owner) {}

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TSeatGuestLink"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override { FRESTURI = uri; }
    std::string GetRESTEntity() override { return "Seating"; }
    std::string GetRESTCreateURI() override { return "Seatings"; }
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

    std::string FRESTURI;
    TRoomSeating* FOwner;
    bool FModified = false;
    TQV_Seat* FSeat = nullptr;
    TQV_Guest* FGuest = nullptr;
    TAuditData FAuditData;

private:
    friend class TRoomSeating;
    // The keys the link is entered under: a link read from a file or the service
    // keeps the GUIDs of a seat or guest that was not found.
    TGUID FSeatKey;
    TGUID FGuestKey;
    // The guest the service's row names while she shows nowhere here (cancelled here).
    TGUID FHiddenGuestKey;
    uint64_t FSeq = 0;
};

class TRoomSeating : public IQVEventSeating, public IQV_RESTObjectList {
public:
    explicit TRoomSeating(IQVEvent* event);
    ~TRoomSeating() override;
    TRoomSeating(const TRoomSeating&) = delete;
    TRoomSeating& operator=(const TRoomSeating&) = delete;

    // ---- IQVRoomSeating ----
    // Seats guest on seat with swap: the seat's previous occupant takes the guest's
    // old seat, or is unseated when the guest had none. When the ticket freeze holds
    // any link the move would touch, nothing changes and the answer is none;
    // otherwise the answer is the seat's previous occupant.
    TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) override;
    TQV_Guest* GetGuest(const TQV_Seat* seat) override;
    TQV_Seat* GetSeat(const TQV_Guest* guest) override;
    void RemoveSeat(TQV_Seat* seat) override;
    void RemoveGuest(TQV_Guest* guest) override;
    TDateTime GuestSeatTimestamp(const TQV_Guest* guest) override;
    int64_t GuestSeatModified(const TQV_Guest* guest) override;
    void GuestBack(TQV_Guest* guest) override;

    // ---- IQVEventSeating ----
    void Clear() override;
    void AddSeatList(const std::vector<TQV_Seat*>& seats) override;
    void UpdateSeats(const std::vector<TGUID>& oldSeats, const std::vector<TQV_Seat*>& newSeats) override;
    // A duplicate seat or guest is skipped with a log line.
    void AddLink(const TGUID& seatGuid, const TGUID& guestGuid) override;
    TQV_Seat* SeatByGuid(const TGUID& guid) override { return FSeatIndex.Get(guid, nullptr); }
    void Validate() override;
    void WriteXML(std::ostream& file) override;
    int32_t GetLinkCount() const override { return FSeatGuestMap.Count(); }
    IQV_RESTObjectList& RESTList() override { return *this; }

    // ---- IQV_RESTObjectList ----
    std::vector<IQV_RESTObject*> GetEntryList() override;
    std::string GetObjectClassName() override { return "TRoomSeating"; }
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json& json) override;
    std::string GetRESTEntity() override { return "Seating"; }
    std::string GetRESTURI() override;
    // Takes the link out of both maps and frees it: obj is not to be used afterwards.
    void Delete(IQV_RESTObject* obj) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }
    // Settles what the read list left double, then tells the windows.
    void NotifyUpdate() override;

    IQVEvent* GetEvent() const { return FEvent; }
    // Links looked at to give guests back from cancelled their seats, over the seating's life.
    size_t GuestBackVisits() const { return FGuestBackVisits; }
    int32_t GetSeatIndexCount() const { return FSeatIndex.Count(); }
    // Every link in the order it was made.
    std::vector<TSeatGuestLink*> GetLinks() const;
    // Told by NotifyUpdate between the seat-list and guest-list notices (the rooms).
    std::function<void()> FOnRoomListNotify;

private:
    friend class TSeatGuestLink;
    // Changes the link of one seat; false when the ticket freeze refused.
    bool AssignSeat(TQV_Seat* seat, TQV_Guest* guest);
    TSeatGuestLink* LinkOfSeat(const TGUID& key) const { return FSeatGuestMap.Get(key, nullptr); }
    TSeatGuestLink* LinkOfGuest(const TQV_Guest* guest) const;
    // Enters the link under its keys (an empty guest key enters no guest map).
    void Enter(TSeatGuestLink* link);
    // Takes the link out of every map entry that points at it.
    void Leave(TSeatGuestLink* link);
    // Leave, then free.
    void Drop(TSeatGuestLink* link);
    // Every change of who sits where: the event's cached counts go stale.
    void SeatsChanged();
    TSeatGuestLink* Adopt(std::unique_ptr<TSeatGuestLink> link);
    bool Holds(const TSeatGuestLink* link) const
    {
        auto it = FLinks.find(link->FSeq);
        return it != FLinks.end() && it->second.get() == link;
    }
    // After a list was read: every seat and every guest has one link (the later
    // write), and both maps hold exactly the links.
    void Settle();
    static bool Frozen(const TQV_Guest* guest);
    void OnlineCreate(TSeatGuestLink* link);
    void OnlineDelete(TSeatGuestLink* link, bool force = false);
    // A removal of this run's guest from a seat: a row that names another guest by now
    // (another planner's later seating) is left to that planner.
    void OnlineUnseat(TSeatGuestLink* link);

    IQVEvent* FEvent;
    bool FModified = false;
    THashTable<TGUID, TQV_Seat*> FSeatIndex{500, 75};
    THashTable<TGUID, TSeatGuestLink*> FSeatGuestMap{500, 75};
    THashTable<TGUID, TSeatGuestLink*> FGuestSeatMap{500, 75};
    // Owns the links, in the order they were made.
    std::map<uint64_t, std::unique_ptr<TSeatGuestLink>> FLinks;
    uint64_t FNextSeq = 1;
    // The links that keep a seat for a guest cancelled here (another planner seated her
    // meanwhile), by that guest, in the order they were made: a guest back from
    // cancelled finds hers without walking every link.
    std::unordered_map<TGUID, std::map<uint64_t, TSeatGuestLink*>> FHeldFor;
    size_t FGuestBackVisits = 0;
};

// Registers TRoomSeating as the seat assignment of every new event.
void RegisterRoomSeating();

} // namespace qv
