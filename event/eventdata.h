#pragma once
// TQV_Event: the one open event. Its named fields are the event's own data; it owns
// the guests, groups, relations, seat assignment and the parts filled by later
// subsystems (ticketing, rooms, reports, the online change tracker), answers the
// computed COUNT_ and COSTSUM_ fields, converts old integer ids after a file load and
// keeps the modified flags the main window shows.

#include "core/dataset.h"
#include "event/guestdata.h"
#include "event/eventservices.h"
#include "event/guestrelations.h"
#include "event/seatingslot.h"
#include "model/eventmodel.h"
#include "model/restobject.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace qv {

// Parts of the event built by later subsystems; each made by a factory registered at
// start-up, none while no factory is registered.
class IQVEventPart {
public:
    virtual ~IQVEventPart() = default;
    virtual void Clear() = 0;
};

// The event's report definitions.
class IQVReportList : public IQVEventPart {
public:
    virtual void AddReportInternal(const TGUID& guid, const std::string& templ, const std::string& description) = 0;
    // The <reports> element of the event file.
    virtual void writexml(std::ostream& file) = 0;
    virtual void ImportReport(const std::string& filename) = 0;
    // The data set a report-data element fills; none when the report is unknown.
    virtual TGenericDataSet* GetReportData(const TGUID& guid) { (void)guid; return nullptr; }
    // Takes a report out again (a read that failed).
    virtual void RemoveReportInternal(const TGUID& guid) { (void)guid; }
};

// The event's rooms.
class IQVRoomList : public IQVEventPart {
public:
    virtual void NotifyUpdate() = 0;
};

// Ticket data per guest, with the event's ticket counter.
class IQVEventTicketing : public IQVTicketing, public IQVEventPart {
public:
    virtual int32_t GetNextTicketNumber() = 0;
    virtual void ResetTicketNumber() = 0;
};

// The online service's change tracker of an event read from the service.
class IQVModifTracking {
public:
    virtual ~IQVModifTracking() = default;
    virtual bool PollUpdates() = 0;
    virtual bool IsModified(const std::string& entity) = 0;
    // The entity's list was re-read: the changes the last poll reported are seen.
    // Until then the next poll reports them again.
    virtual void SetSynced(const std::string& entity) { (void)entity; }
    // Every list was read (a whole load): everything the last poll reported is seen.
    virtual void SetAllSynced() {}
};

struct TEventPartFactories {
    std::function<std::unique_ptr<IQVReportList>(TQV_Event&)> Reports;
    std::function<std::unique_ptr<IQVRoomList>(TQV_Event&)> Rooms;
    std::function<std::unique_ptr<IQVEventTicketing>(TQV_Event&)> Ticketing;
    std::function<std::unique_ptr<IQVModifTracking>(TQV_Event&)> ModifTracking;
    // Guest and group records with their field definitions; plain records without.
    std::function<std::unique_ptr<TGenericDataSet>()> GuestRecord;
    std::function<std::unique_ptr<TGenericDataSet>()> GroupRecord;
};
TEventPartFactories& EventPartFactories();

class TQV_Event : public TGenericDataSet, public IQV_RESTObject, public IQVEvent {
public:
    // A file or new event: new event GUID and location GUID.
    TQV_Event();
    // An online event with the service's GUID: becomes the open event at once and has
    // a change tracker.
    explicit TQV_Event(const TGUID& guid);
    // The open event takes the online module offline first, then clears and frees
    // everything; any other leaves the open event's roles and online state alone.
    ~TQV_Event() override;
    TQV_Event(const TQV_Event&) = delete;
    TQV_Event& operator=(const TQV_Event&) = delete;

    // Empties the event: own fields, ticketing, seating, rooms, guests, groups,
    // relations, reports, plan and budget data.
    void Clear() override;
    // The main window's open event (every event where there is no main window).
    bool IsOpenEvent() const;

    // ---- guests ----
    TQV_Guest* AddNewGuest();
    TQV_Guest* AddNewGuestInGroup(TQV_GuestGroup* group);
    int32_t GetGuestCount();
    int32_t GetSeatedCount();
    int32_t GetConfirmedCount();
    int32_t GetCancelledCount();
    // Invited - cancelled - confirmed, never below 0.
    int32_t GetUnconfirmedCount();

    // ---- fields (computed COUNT_ and COSTSUM_ fields) ----
    using TGenericDataSet::GetField;
    std::string GetField(const std::string& fieldname) const override;
    std::string GetField(const std::string& fieldname, bool& bfound) const override;
    std::string GetField(const std::string& fieldname, const std::string& Default) const override;
    bool SetField(const std::string& fieldname, const std::string& value) override;
    void SetFieldInternal(const std::string& fieldname, const std::string& value) override;

    // ---- modification state ----
    bool GetAutoSaveModified() const { return FAutoSaveModified; }
    void SetAutoSaveModified(bool flag) { FAutoSaveModified = flag; }
    // Rises with every change (milliseconds of a monotonic clock, strictly increasing).
    uint64_t GetLastModified() const { return FLastModified; }
    void SetLastModified();

    // ---- ids ----
    // Rewrites old integer links of guests (escort, links) into GUID texts. Only for a
    // document of an older format: the current one links by GUID, and its link fields
    // are answered from the relations.
    void MigrateIDs();
    // The format of the document the event was read from (the root's version: 1, 2, 3;
    // 0 for none or another).
    int32_t FileFormat() const { return FFileFormat; }
    void SetFileFormat(int32_t format) { FFileFormat = format; }
    TGUID GetEEventID() const { return EGUID(); }
    void SetEEventID(const TGUID& guid);
    const TGUID& GetLocationID() const { return FLocationID; }

    int32_t GetNextTicketNumber();
    void ResetTicketNumber();

    // ---- owned parts ----
    TGuestList& GetGuestList() { return *FGuestList; }
    TGuestGroupList& GetGuestGroupList() { return *FGuestGroupList; }
    TGuestRelationList& GetGuestRelationList() { return *FGuestRelationList; }
    IQVEventSeating* GetEventSeating() { return FSeating.get(); }
    // A guest took or left a seat: the cached counts are counted again when next read.
    void SeatingChanged()
    {
        if (FGuestList)
            FGuestList->SetDataChanged();
    }
    IQVReportList* GetReportList() { return FReportList.get(); }
    IQVRoomList* GetRoomList() { return FRoomList.get(); }
    // For readers that meet the element of a part the event was made without.
    void SetRoomList(std::unique_ptr<IQVRoomList> list) { FRoomList = std::move(list); }
    void SetReportList(std::unique_ptr<IQVReportList> list) { FReportList = std::move(list); }
    IQVModifTracking* GetModifTracking() { return FModifTracking.get(); }
    TGenericDataSet& GetEventPlanData() { return *FEventPlanData; }
    TGenericDataSet& GetEventBudgetData() { return *FEventBudgetData; }

    // ---- IQVEvent ----
    TGUID GetEGUID() const override { return TGenericDataSet::GetEGUID(); }
    TQV_Guest* GetGuest(const TGUID& guid) override;
    TQV_GuestGroup* GetGroup(const TGUID& guid) override;
    TQV_GuestGroup* GetGroupByGroupID(const std::string& groupid) override;
    int32_t GetPersonCount() override;
    TQV_GuestGroup* AddGuestToGroup(const TGUID& groupguid, TQV_Guest* guest) override;
    TQV_GuestGroup* AddGuestToGroupByID(const std::string& groupid, TQV_Guest* guest) override;
    int32_t GetNextGuestIndex() override { return FGuestList->GuestIndex.FNextIndex; }
    int32_t TakeNextGroupIndex() override { return FGuestGroupList->FNextIndex++; }
    std::unique_ptr<TGenericDataSet> NewGuestRecord(const std::string& dataline) override;
    std::unique_ptr<TGenericDataSet> NewGroupRecord() override;
    TQV_Guest* AddNewGuestInGroup2(TQV_GuestGroup* group, std::unique_ptr<TGenericDataSet> guestdata) override;
    // In one batch of the guest list: one notice, one pass of the room filter.
    std::vector<TQV_Guest*> AddNewGuestsInGroup(TQV_GuestGroup* group,
                                                std::vector<std::unique_ptr<TGenericDataSet>> records) override;
    void RegisterFreed(const TQV_GuestBase* obj) override;
    std::unique_ptr<TQV_Guest> RemoveGuest(TQV_Guest* guest) override;
    std::unique_ptr<TQV_GuestGroup> TakeGroup(TQV_GuestGroup* group) override;
    bool GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list) override;
    void SetRelation(const TGUID& guid1, const TGUID& guid2, TPreference pref, const std::string& reltype) override;
    void RemoveRelations(const TGUID& guid, const std::string& typeprefix) override;
    void RemoveRelation(const TGUID& guid1, const TGUID& guid2, bool bothdirections) override;
    void RemoveGuestRelations(const TQV_Guest* guest) override;
    IQVGuestRelation* FindEscort0Relation(const TQV_Guest* guest) override;
    IQVRoomSeating* GetSeating() override { return FSeating.get(); }
    IQVTicketing* GetTicketing() override { return FTicketing.get(); }

    // ---- IQV_RESTObject ----
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    void SetAuditDataJson(const nlohmann::ordered_json& json) override { AuditDataFromJSON(FAuditData, json); }
    std::string GetObjectClassName() override { return "TQV_Event"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override;
    std::string GetRESTEntity() override { return "Event"; }
    std::string GetRESTCreateURI() override { return "Events"; }
    // Also the event's modified flag: sets the auto-save flag and the change time too.
    void SetModified(bool bValue) override;
    bool IsModified() override { return FModified; }
    void BeforeDestroy() override {}

    TAuditData FAuditData;

private:
    void CreateParts(bool online);
    // The event's values, plan or budget changed: the open event is queued for the service.
    void ValuesChanged();
    // The computed value of a COUNT_ or COSTSUM_ name (ignoring case); false when the
    // name is none of them.
    bool ComputedField(const std::string& fieldname, std::string& value) const;
    // Sum, in ten-thousandths, of the "EVT_<value>_COST" prices of the guests' values
    // of field; a price that does not fit counts 0.
    int64_t SumGuestChoiceCosts(const std::string& field) const;
    int64_t SumEventPrices(std::initializer_list<const char*> fields) const;

    TGUID FLocationID;
    std::string FRESTURIValue;
    std::unique_ptr<TGuestGroupList> FGuestGroupList;
    std::unique_ptr<TGuestRelationList> FGuestRelationList;
    std::unique_ptr<TGuestList> FGuestList;
    std::unique_ptr<IQVRoomList> FRoomList;
    std::unique_ptr<IQVReportList> FReportList;
    std::unique_ptr<IQVEventSeating> FSeating;
    std::unique_ptr<IQVEventTicketing> FTicketing;
    std::unique_ptr<TGenericDataSet> FEventPlanData;
    std::unique_ptr<TGenericDataSet> FEventBudgetData;
    std::unique_ptr<IQVModifTracking> FModifTracking;
    bool FModified = false;
    bool FReadingRow = false;
    bool FAutoSaveModified = false;
    uint64_t FLastModified = 0;
    int32_t FNextTicketNumber = 0;
    int32_t FFileFormat = 0;
};

// The format the event writer writes.
constexpr int32_t kCurrentEventFormat = 3;

// ---- the main window's list notices ----
// NotifyGuestListChange: the guest-list listeners are told; without force nothing is
// sent while loading or syncing and a list update holds it back; a forced notice is
// told at once. Afterwards the event's guest list forgets its freed guests.
void NotifyGuestListChange(TQVListenerLists& lists, TQV_Event* event, bool force);
// NotifySeatListChange: the same rules for the seat-list listeners, except that a list
// update holds it back even when forced.
void NotifySeatListChange(TQVListenerLists& lists, bool force);

// ---- relations of the open event's guests (none without an open event) ----
// Clears list and fills it with the guest's relations; true when there are any.
bool GetGuestRelations(const TQV_Guest* guest, TGuestRelations& list);
// The same, only relations whose type begins with "ESCORT" (ignoring case).
bool GetEscortRelations(const TQV_Guest* guest, TGuestRelations& list);
// The guest's first relation of type "ESCORT0", or none.
TGuestRelation* FindEscort0Relation(const TQV_Guest* guest);

// Money in ten-thousandths as "#,##0.00" with the user's separators.
std::string FormatCostSum(int64_t tenThousandths);

} // namespace qv
