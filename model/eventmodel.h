#pragma once
// What guests, groups and seats need of the open event: its lookups, group moves,
// relation list, seat assignment and ticketing. The event (higher up) implements
// these; the model reaches the open event through the model host (eventhost.h),
// and a guest or group keeps the event it was made for.

#include "core/dataset.h"
#include "core/dates.h"
#include "model/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TQV_GuestBase;
class TQV_Guest;
class TQV_GuestGroup;
class TQV_Seat;

// One directed relation of the event: from guestID1 to guestID2.
class IQVGuestRelation {
public:
    virtual ~IQVGuestRelation() = default;
    virtual TGUID guestID1() const = 0;
    virtual TGUID guestID2() const = 0;
    virtual std::string reltype() const = 0;
    virtual TPreference relpref() const = 0;
    // The relation's score at a seat distance (in seat widths), from the model's
    // distance score tables (scoretables.h: RelationScore).
    virtual float CalculateScore(float distance) const = 0;
};

// The event's seat assignment: the only record of who sits where.
class IQVRoomSeating {
public:
    virtual ~IQVRoomSeating() = default;
    // Seats guest on seat (none empties the seat). A guest seated elsewhere moves;
    // the previous occupant takes the guest's old seat or is left unseated. A move
    // the ticket freeze refuses changes nothing. Answers the seat's previous occupant.
    virtual TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) = 0;
    virtual TQV_Guest* GetGuest(const TQV_Seat* seat) = 0;
    virtual TQV_Seat* GetSeat(const TQV_Guest* guest) = 0;
    // The seat is going away: its link (if any) and index entry go, online record too.
    virtual void RemoveSeat(TQV_Seat* seat) = 0;
    // The guest is going away (freed or deleted): its link goes whatever the freeze.
    virtual void RemoveGuest(TQV_Guest* guest) = 0;
    // Modification time of the guest's link; 0 without link.
    virtual TDateTime GuestSeatTimestamp(const TQV_Guest* guest) = 0;
    // The same in milliseconds since 1970 (UTC); 0 without link.
    virtual int64_t GuestSeatModified(const TQV_Guest* guest) = 0;
    // The guest is no longer cancelled here: a seat whose service row names her shows her again.
    virtual void GuestBack(TQV_Guest* /*guest*/) {}
};

// Per-guest ticket state of the event. Filled by the ticketing; the guest only
// forwards to it.
class IQVTicketing {
public:
    virtual ~IQVTicketing() = default;
    virtual int32_t GetTicketPrintCount(const TQV_Guest* guest) = 0;
    virtual int32_t GetTicketMailCount(const TQV_Guest* guest) = 0;
    virtual int32_t GetTicketScanCount(const TQV_Guest* guest) = 0;
    virtual int32_t GetMailMailCount(const TQV_Guest* guest) = 0;
    virtual int32_t GetTicketNumber(const TQV_Guest* guest) = 0;
    virtual void SetTicketNumber(TQV_Guest* guest, int32_t number) = 0;
    virtual void IncrementPrintCount(TQV_Guest* guest) = 0;
    virtual std::string GetTicketCode(const TQV_Guest* guest) = 0;
    virtual std::string GetTicketId(const TQV_Guest* guest) = 0;
    virtual TDateTime GetTicketMailTimeStamp(const TQV_Guest* guest) = 0;
    virtual TDateTime GetMailMailTimestamp(const TQV_Guest* guest) = 0;
    virtual TDateTime GetTicketScanTimeStamp(const TQV_Guest* guest) = 0;
    // Milliseconds since 1970, 0 when none.
    virtual int64_t GetTicketMailTS(const TQV_Guest* guest) = 0;
    virtual bool SelectForPrinting(TQV_Guest* guest, bool bSelect) = 0;
    virtual bool SelectForLetterPrinting(TQV_Guest* guest, bool bSelect) = 0;
    virtual bool SelectForTicketMailing(TQV_Guest* guest, bool bSelect) = 0;
    virtual bool SelectForMailMailing(TQV_Guest* guest, bool bSelect) = 0;
    virtual bool IsSelectedForPrinting(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedForLetterPrinting(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedForTicketMailing(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedForMailMailing(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedForPrintingOtherSession(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedforTicketMailingOtherSession(const TQV_Guest* guest) = 0;
    virtual bool IsSelectedforMailMailingOtherSession(const TQV_Guest* guest) = 0;
    virtual void TicketPrinted(TQV_Guest* guest) = 0;
    virtual void TicketMailed(TQV_Guest* guest, bool AQueued) = 0;
    virtual void MailMailed(TQV_Guest* guest, bool AQueued) = 0;
    virtual void ConfirmTicketMailed(TQV_Guest* guest, TDateTime ASentAt) = 0;
    virtual void ConfirmMailMailed(TQV_Guest* guest, TDateTime ASentAt) = 0;
    virtual void FailTicketMailed(TQV_Guest* guest) = 0;
    virtual void FailMailMailed(TQV_Guest* guest) = 0;
    virtual bool TicketMailIsQueued(const TQV_Guest* guest) = 0;
    virtual bool MailMailIsQueued(const TQV_Guest* guest) = 0;
    virtual bool TicketHasBeenPrinted(const TQV_Guest* guest) = 0;
    virtual bool TicketHasBeenMailed(const TQV_Guest* guest) = 0;
    virtual bool MailHasBeenMailed(const TQV_Guest* guest) = 0;
    virtual void ResetTicketingData(TQV_Guest* guest) = 0;
    virtual void ResetMailingData(TQV_Guest* guest) = 0;
    virtual void RemoveGuest(TQV_Guest* guest) = 0;
};

// The event as guests and groups use it.
class IQVEvent {
public:
    virtual ~IQVEvent() = default;
    // The event's GUID (written as "FK_event_ID").
    virtual TGUID GetEGUID() const = 0;

    // ---- lookups ----
    virtual TQV_Guest* GetGuest(const TGUID& guid) = 0;
    virtual TQV_GuestGroup* GetGroup(const TGUID& guid) = 0;
    virtual TQV_GuestGroup* GetGroupByGroupID(const std::string& groupid) = 0;
    virtual int32_t GetPersonCount() = 0;

    // ---- group moves (the group list) ----
    // The empty GUID takes the guest out of its group (member list and group field)
    // and answers none; otherwise the group with that GUID, found or made, takes the
    // guest (TQV_GuestGroup::AddGuest) after it left a different previous group.
    virtual TQV_GuestGroup* AddGuestToGroup(const TGUID& groupguid, TQV_Guest* guest) = 0;
    // The same by group id text; a blank id takes the guest out of its group.
    virtual TQV_GuestGroup* AddGuestToGroupByID(const std::string& groupid, TQV_Guest* guest) = 0;

    // ---- numbering ----
    // The guest list's counter of new guests (read, not advanced).
    virtual int32_t GetNextGuestIndex() = 0;
    // The group list's counter of new group ids: answers it and advances it.
    virtual int32_t TakeNextGroupIndex() = 0;

    // ---- records and new guests ----
    // A guest record; "FIRSTNAME", "SURNAME", "SYMNAME", "CITY", "COUNTRY", "PHONE",
    // "EMAIL" filled pairwise from the comma text of dataline.
    virtual std::unique_ptr<TGenericDataSet> NewGuestRecord(const std::string& dataline) = 0;
    virtual std::unique_ptr<TGenericDataSet> NewGroupRecord() = 0;
    // A new guest over the record, added to the guest list and put into group.
    virtual TQV_Guest* AddNewGuestInGroup2(TQV_GuestGroup* group, std::unique_ptr<TGenericDataSet> guestdata) = 0;
    // New guests over the records, each added as AddNewGuestInGroup2 adds one, in order;
    // the event may tell its listeners and run its room filter once for them all.
    virtual std::vector<TQV_Guest*> AddNewGuestsInGroup(TQV_GuestGroup* group,
                                                        std::vector<std::unique_ptr<TGenericDataSet>> records)
    {
        std::vector<TQV_Guest*> added;
        added.reserve(records.size());
        for (auto& rec : records)
            added.push_back(AddNewGuestInGroup2(group, std::move(rec)));
        return added;
    }

    // ---- the guest list ----
    // The object is being freed: pending notices skip it.
    virtual void RegisterFreed(const TQV_GuestBase* obj) = 0;
    // Takes the guest out of the list and its index and hands it over; none when
    // the list does not hold it.
    virtual std::unique_ptr<TQV_Guest> RemoveGuest(TQV_Guest* guest) = 0;
    // Takes the group out of the group list and hands it over, the service told nothing;
    // none when the list does not hold it.
    virtual std::unique_ptr<TQV_GuestGroup> TakeGroup(TQV_GuestGroup* group) = 0;

    // ---- relations (not owned by the caller) ----
    // Clears list and fills it with every relation whose first guest is guest.
    virtual bool GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list) = 0;
    // Creates the relation from guid1 to guid2 or updates type and preference.
    virtual void SetRelation(const TGUID& guid1, const TGUID& guid2, TPreference pref, const std::string& reltype) = 0;
    // Removes every relation from guid whose type begins with typeprefix (case-sensitive).
    virtual void RemoveRelations(const TGUID& guid, const std::string& typeprefix) = 0;
    virtual void RemoveRelation(const TGUID& guid1, const TGUID& guid2, bool bothdirections) = 0;
    // Removes every relation of the guest, both directions.
    virtual void RemoveGuestRelations(const TQV_Guest* guest) = 0;
    // The guest's first relation of type "ESCORT0", or none.
    virtual IQVGuestRelation* FindEscort0Relation(const TQV_Guest* guest) = 0;

    // ---- owned parts (may be none) ----
    virtual IQVRoomSeating* GetSeating() = 0;
    virtual IQVTicketing* GetTicketing() = 0;
};

} // namespace qv
