#pragma once
// Guests and guest groups of the open event. A guest is a GUID-keyed object over a
// guest record; writes to the record (dialogs, import, files, the online service)
// derive the guest's state, names, gender, group, role and picture through the
// record's change event. Link fields ("GUESTLINKS", "ESCORTLINKS", "ESCORTLINK")
// are kept in step with the event's relations.
//
// Guests and groups are owned by the event's lists; they reach the event through
// the IQVEvent they were made for, and the main window through GetEventHost().

#include "core/dataset.h"
#include "core/hashtable.h"
#include "drawing/canvas.h"
#include "drawing/graphics.h"
#include "model/eventmodel.h"
#include "model/guestviews.h"
#include "model/restobject.h"
#include "model/types.h"
#include "platform/xmlparser.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv {

class TQV_Seat;
class TQV_GuestGroup;
class IQVRole;
class IQVFilter;

// Old integer ids of older files: "GUEST_" + id (and "GUESTGROUP_" + id) to GUID.
// Filled from the old keys of an event file: hashed under the secret.
using TQVIDMap = std::unordered_map<std::string, TGUID, TSecretTextHasher>;

class TQV_GuestBase : public IQV_RESTObject {
public:
    explicit TQV_GuestBase(IQVEvent* event);
    ~TQV_GuestBase() override;
    TQV_GuestBase(const TQV_GuestBase&) = delete;
    TQV_GuestBase& operator=(const TQV_GuestBase&) = delete;

    virtual std::string GetGuestName() const = 0;
    virtual std::string GetGuestASCIIName() = 0;
    virtual int32_t GetImageIndex() const = 0;
    virtual void SetImageIndex(int32_t value) = 0;
    virtual TGUID GetGUID() const { return FGUID; }
    virtual void SetGUID(const TGUID& guid) { FGUID = guid; }
    void NewGUID() { SetGUID(TGUID::NewGUID()); }
    virtual TGenericDataSet* GetDataset() const { return nullptr; }
    virtual std::string GetOldKey() const = 0;
    virtual int32_t GetStateIndex() = 0;
    virtual void SetImage(const TGUID& imageguid) = 0;
    virtual void SetOwnImage(const TGUID& imageguid) = 0;
    virtual void MigrateIDs(const TQVIDMap& map) = 0;
    virtual void SetAuditData(const TAuditData& auditdata) { FAuditData = auditdata; }

    // ---- online-service object (entity data is the kind's business) ----
    void GetAuditData(TAuditData& auditdata) override { auditdata = FAuditData; }
    void SetAuditDataJson(const nlohmann::ordered_json& json) override;
    void SetModified(bool bValue) override { FModified = bValue; }
    bool IsModified() override { return FModified; }

    // The GUID as 36 lower-case characters without braces.
    std::string EKey() const;
    TAuthCategory GetEGuestAuth() const { return FGuestAuth; }
    // A different value is stored and queued for the online service.
    void SetEGuestAuth(TAuthCategory value);
    // Whether the current user may handle this guest or group.
    bool UserAuthorized() const;
    IQVEvent* GetEvent() const { return FEvent; }

    IQVEvent* FEvent = nullptr;
    TGUID FGUID;
    TAuditData FAuditData;
    bool FModified = false;
    int32_t FIndex = 0;
    std::string FName;
    std::string FASCIIName;
    TAuthCategory FGuestAuth = sa_UserDefault;

protected:
    // Queues the object for the next batch of the online service (when there is one).
    void MarkModified();
    // While the service's row is read into the object: nothing is queued.
    struct TReadingRow {
        explicit TReadingRow(TQV_GuestBase& o) : FObject(o), FWas(o.FReadingRow) { o.FReadingRow = true; }
        ~TReadingRow() { FObject.FReadingRow = FWas; }
        TQV_GuestBase& FObject;
        bool FWas;
    };

private:
    bool FReadingRow = false;
};

class TQV_Guest : public TQV_GuestBase, public IQV_ListGuest {
public:
    // Create: adopts the record; new GUID.
    TQV_Guest(IQVEvent* event, std::unique_ptr<TGenericDataSet> guestds);
    static std::unique_ptr<TQV_Guest> CreateEmpty(IQVEvent* event);
    // From the attributes of a "guest" element; the reader then writes the record's
    // fields through SetField and calls Consolidate. A "key" outside 0 .. 65535 or
    // not a number throws std::range_error / std::invalid_argument.
    static std::unique_ptr<TQV_Guest> CreateFromXML(IQVEvent* event, const TXmlAttributes& attrs);
    // An empty record with that GUID, to be filled from the online service.
    static std::unique_ptr<TQV_Guest> CreateFromDB(IQVEvent* event, const TGUID& guid);
    // Leaves its seat (whatever the ticket freeze) and group; registers as freed.
    ~TQV_Guest() override;

    void Consolidate();
    // Leaves group and seat, ticketing and relations, is taken from the guest list
    // and freed: nothing may use the guest afterwards.
    void Delete();

    // ---- names ----
    std::string GetGuestName() const override { return FName; }
    std::string GetGuestASCIIName() override;
    std::string GetGuestName2() const { return FName2; }
    std::string GetGuestNameFirst() const;
    std::string GetGuestNameLast() const;
    std::string GuestDataCustom() const;
    void UpdateGuestName();

    // ---- base slots ----
    int32_t GetImageIndex() const override { return FImageIndex; }
    void SetImageIndex(int32_t value) override { FImageIndex = value; }
    void SetGUID(const TGUID& guid) override;
    TGenericDataSet* GetDataset() const override { return FGuestData.get(); }
    std::string GetOldKey() const override;
    int32_t GetStateIndex() override;
    void SetImage(const TGUID& imageguid) override;
    void SetOwnImage(const TGUID& imageguid) override;
    void MigrateIDs(const TQVIDMap& map) override;

    // ---- state, seat, group, role ----
    TGuestState GetGuestState() const { return FGuestState; }
    void SetGuestState(TGuestState value);
    bool GetInvited() const { return FInvited; }
    void SetInvited(bool value);
    void UpdateGuestState();
    // Seats the guest on seat (none unseats); a cancelled guest is asked about first.
    void SetSeat(TQV_Seat* seat);
    void Unseat();
    TQV_Seat* GetSeat() const;
    TDateTime GetSeatTimeStamp() const;
    // Called by the group that takes the guest.
    void SetGroup(TQV_GuestGroup* grp);
    void SetGroupByGUID(const TGUID& groupguid);
    // The group a record of the online service names; one the event does not hold
    // leaves the guest without a group.
    void SetGroupFromService(const TGUID& groupguid);
    // A guest shown without the group the service names keeps no stamp of that row:
    // the next poll reads her again, and the group may have come by then.
    void SetAuditDataJson(const nlohmann::ordered_json& json) override;
    void SetGroupByGroupID(const std::string& groupid);
    TQV_GuestGroup* GetGroup() const { return FGroup; }
    TRoleID GetRole() const { return FRoleID; }
    void SetRole(int32_t value);
    int32_t GetRoleImageIndex() const;
    void SetRoleWithImageDefaulting(int32_t roleid);
    void ApplyFilter(IQVFilter* filterobj);
    void InvalidateViews();
    bool CheckTicket() const;
    TQV_Guest* GetEscort() const;
    std::string GetEMailAddress() const;
    std::string GetDefaultMailTemplateId() const;
    bool NewSeatSinceMail() const;
    void ClearTmpEscortlist() { FTmpEscortList.reset(); }
    void AddTmpEscort(TQV_Guest* guest);
    const std::vector<TQV_Guest*>* GetTmpEscortList() const { return FTmpEscortList.get(); }
    void SetOnGuestChange(std::function<void(TQV_Guest*)> handler) { FOnGuestDataChange = std::move(handler); }

    // ---- ticketing (forwarded to the event's ticketing) ----
    int32_t GetTicketPrintCount() const;
    void IncrementPrintCount();
    void SetTicketNumber(int32_t ticketnum);
    bool SelectForPrinting(bool bSelect);
    bool SelectForLetterPrinting(bool bSelect);
    bool SelectForTicketMailing(bool bSelect);
    bool SelectForMailMailing(bool bSelect);
    void ResetTicketingData();
    void ResetMailingData();
    bool IsSelectedForPrinting() const;
    bool IsSelectedForLetterPrinting() const;
    bool IsSelectedForTicketMailing() const;
    bool IsSelectedForMailMailing() const;
    bool IsSelectedForPrintingOtherSession() const;
    bool IsSelectedforTicketMailingOtherSession() const;
    bool IsSelectedforMailMailingOtherSession() const;
    bool TicketHasBeenPrinted() const;
    bool TicketHasBeenMailed() const;
    bool MailHasBeenMailed() const;
    void TicketPrinted();
    void TicketMailed(bool AQueued);
    void MailMailed(bool AQueued);
    void ConfirmTicketMailed(TDateTime ASentAt);
    void ConfirmMailMailed(TDateTime ASentAt);
    void FailTicketMailed();
    void FailMailMailed();
    bool TicketMailIsQueued() const;
    bool MailMailIsQueued() const;
    TDateTime GetTicketMailTimeStamp() const;

    // ---- field values ----
    std::string GetFieldValue(const std::string& fieldname) const override;
    std::string GetRawFieldValue(const std::string& fieldname) const;

    // ---- files and online service ----
    void WriteXML(std::ostream& file) const;
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    std::string GetObjectClassName() override { return "TQV_Guest"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override;
    std::string GetRESTEntity() override { return "Guest"; }
    std::string GetRESTCreateURI() override { return "Guests"; }
    void BeforeDestroy() override;
    bool LeaveUnstored() override;

    // ---- drawing ----
    void DrawGuestGP(const IQVCanvasPtr& cvs, const TQVRect& rcdraw, TViewOptions viewoptions);
    void DrawGuestCircGP(const IQVCanvasPtr& cvs, const TQVRect& rcdraw, TViewOptions viewoptions);
    void DrawGuestHarmony(const IQVCanvasPtr& cvs, const TQVRect& rcdraw, TSeatOrientation orient);
    void DrawImage(const IQVCanvasPtr& cvs, int32_t x, int32_t y);
    bool MarkLinkedGuests();
    float CalculateScore();
    // The score this guest would have were every guest seated where seatOf answers
    // (none = unseated); FGuestScore is left alone.
    float ScoreWithSeats(const std::function<TQV_Seat*(TQV_Guest*)>& seatOf);

    // ---- links and escorts ----
    void UpdateGuestLinks(const std::string& newvalue);
    void UpdateEscortLinks(const std::string& newvalue);
    void UpdateEscortLink(const std::string& newvalue);
    void AddGuestLink(TQV_Guest* guest, TPreference pref);
    void AddEscortLink(TQV_Guest* guest, TPreference pref);
    void RemoveGuestLink(TQV_Guest* guest);
    void AddFriend(TQV_Guest* guest) { AddGuestLink(guest, 5); }
    void AddEnemy(TQV_Guest* guest) { AddGuestLink(guest, -5); }
    void AddEscort(TQV_Guest* guest) { AddEscortLink(guest, 5); }

    // ---- data (names as the rest of the program uses them) ----
    std::function<void(TQV_Guest*)> FOnGuestDataChange;
    TGUID FImageId;
    std::string FName2;
    std::string FMenuID;
    std::unique_ptr<TGenericDataSet> FGuestData;
    TQV_GuestGroup* FGroup = nullptr;
    IQVRole* FRole = nullptr;
    IQVRole* FAltRole = nullptr;
    int16_t FRoleID = 0;
    int16_t FAltRoleID = 0;
    TGenderType FGender = sexNeutral;
    TChildType FChild = ctAdult;
    bool FInvited = false;
    TGuestState FGuestState = csUnconfirmed;
    bool FGroupMissing = false; // the service's row names a group the event does not hold
    TFilterState FFilterState = TFilterState::fsSelected;
    TObjectStates FObjStates;
    TQVColor FMarkColor = 0;
    int8_t FGroupType = 0;
    float FGuestScore = 0;
    int32_t FGlobalRank = 0, FGroupRank = 0;
    int32_t FImageIndex = -1;
    int32_t FMatrixRowIndex = 0, FMatrixColumnIndex = 0, FMatrixIndex = 0, FTestMatrixIndex = 0,
            FTestSeatIndex = -1;

private:
    explicit TQV_Guest(IQVEvent* event);
    // Leaves everything here; rest (the online module) hears of no row of hers.
    void Leave(class IQVRESTModule* rest);
    void bindRecord();
    void initIdentity();
    void GuestDataChanged(const std::string& field, const std::string& oldvalue, const std::string& newvalue);
    void guestChanged();
    void groupStateChanged();
    void seatRoleCheck();
    void updateLinkRelations(const std::string& newvalue, const std::string& prefix, int first);
    void writeField(const std::string& field, const std::string& value) { FGuestData->SetField(field, value); }
    std::string field(const std::string& name) const { return FGuestData->GetField(name); }
    IQVTicketing* ticketing() const;

    std::unique_ptr<std::vector<TQV_Guest*>> FTmpEscortList;
};

class TQV_GuestGroup : public TQV_GuestBase {
public:
    // Create: from an imported group row (its "GROUPNAME" and "GROUPINFO").
    TQV_GuestGroup(IQVEvent* event, const TGenericDataSet& guestds);
    // A group with a given GUID and group id (a guest named a group that is missing).
    // Without withRole the group takes its role when its record is read (SetDBDataJson).
    static std::unique_ptr<TQV_GuestGroup> CreateGroupID(IQVEvent* event, const TGUID& guid,
                                                         const std::string& groupid, bool withRole = true);
    static std::unique_ptr<TQV_GuestGroup> CreateEmpty(IQVEvent* event);
    static std::unique_ptr<TQV_GuestGroup> CreateFromXML(IQVEvent* event, const TXmlAttributes& attrs);
    ~TQV_GuestGroup() override;

    void Consolidate();

    // ---- members (not owned) ----
    // The new index, -1 when already a member.
    int32_t AddGuest(TQV_GuestBase* guest);
    void removeGuest(TQV_GuestBase* guest);
    void Clear();
    bool HasGuest(const TQV_GuestBase* guest) const;
    // Member entries read to answer whether a guest is a member, or to find one leaving,
    // over the group's life.
    size_t MemberProbes() const { return FMemberProbes; }
    TQV_Guest* GetGuest(int32_t i) const;
    int32_t GetGuestCount() const { return int32_t(FGuests.size() - FGaps); }
    // At most 1000 guests are made; more is logged and cut.
    void populateGroup(int32_t male, int32_t female, int32_t undet);
    void UpdateGroupState() { FGroupStateDirty = true; }
    TGroupGuestState GetGuestState() const;

    // ---- names and data ----
    std::string GetGuestName() const override { return FName; }
    std::string GetGuestASCIIName() override;
    void SetGroupName(const std::string& value);
    void UpdateGroupName();
    std::string GetGroupInfo() const;
    std::string GetEGroupID() const;
    void SetEGroupID(const std::string& value);
    std::string GetOldKey() const override;
    TGenericDataSet* GetDataset() const override { return FGroupData.get(); }
    int32_t GetStateIndex() override;
    void SetImage(const TGUID& imageguid) override;
    void SetOwnImage(const TGUID& imageguid) override;
    int32_t GetImageIndex() const override { return FImageIndex; }
    void SetImageIndex(int32_t value) override { FImageIndex = value; }
    void MigrateIDs(const TQVIDMap&) override {}
    TGUID GetGroupGUID() const { return FGUID; }
    void SetGroupGUID(const TGUID& guid);
    void ShowGroupProperties();
    void SetOnGroupChange(std::function<void(TQV_GuestGroup*)> handler) { FOnGroupDataChange = std::move(handler); }

    void WriteXML(std::ostream& file) const;
    void GetDBData(std::unique_ptr<TGenericDataSet>& dbdata) override;
    void SetDBDataJson(const nlohmann::ordered_json& json) override;
    std::string GetObjectClassName() override { return "TQV_GuestGroup"; }
    std::string GetRESTURI() override;
    void SetRESTURI(const std::string& uri) override;
    std::string GetRESTEntity() override { return "Guestgroup"; }
    std::string GetRESTCreateURI() override { return "Guestgroups"; }
    void BeforeDestroy() override {}
    bool LeaveUnstored() override;

    IQVRole* FGroupRole = nullptr;
    uint32_t FGroupColor = 0;      // window colour (red in the low byte)
    uint32_t FGroupEntryColor = 0; // window colour
    int32_t FStateIndex = 0;
    bool FGroupStateDirty = true;
    std::function<void(TQV_GuestGroup*)> FOnGroupDataChange;
    TGUID FImageId;
    int32_t FImageIndex = -1;
    std::unique_ptr<TGenericDataSet> FGroupData;

private:
    explicit TQV_GuestGroup(IQVEvent* event);
    void bindRecord();
    void makeColours(double entryValue);
    void addGroupRole(int32_t id = -1);
    std::string nextGroupID(int32_t* used = nullptr);
    void GroupDataChanged(const std::string& field, const std::string& oldvalue, const std::string& newvalue);
    void groupChanged();

    // The members in joining order without the slots members who left emptied: those
    // close up in one pass when the list is next read, not once per member leaving.
    std::vector<TQV_GuestBase*>& Members() const;

    mutable std::vector<TQV_GuestBase*> FGuests;
    mutable size_t FGaps = 0;
    // The lowest empty slot, while there are any.
    size_t FFirstGap = 0;
    // Each member's slot in FGuests, for the membership test and to find one leaving:
    // groups of thousands join and leave one by one.
    mutable std::unordered_map<const TQV_GuestBase*, size_t> FMembers;
    mutable size_t FMemberProbes = 0;
};

// ---- link lists ("|"-separated entries: key [":" code]) ----
std::vector<std::string> SplitLinkList(const std::string& list);
std::string JoinLinkList(const std::vector<std::string>& entries);
// key + ":L" + n for n > 0, key + ":H" + (-n) for n < 0, empty for 0.
std::string LinkEntryText(const std::string& key, TPreference pref);
std::string SetLinkEntry(const std::string& list, const std::string& key, const std::string& tail);
std::string RemoveLinkEntries(const std::string& list, const std::string& key);
// The preference of a code (text after ":"): 5 when empty; the digit after the first
// character (5 when missing or no digit), negated unless the letter is "L"; digits 7
// to 9 are clamped to 6.
TPreference LinkCodePreference(const std::string& code);

// Gender texts (case-insensitive, shared by records and the online service):
// "MALE", "FEMALE", "NONBINARY"/"NEUTRAL", and "NOTDEF" (undefined, read as neutral).
// False for any other text, which leaves the gender as it was.
bool TextToGender(const std::string& text, TGenderType& gender);

// The group colour counter (program-wide): the next hue in degrees.
int32_t NextGroupHue();
// A group that was never added gives its colour back to the next one.
void GiveBackGroupHue();
void ResetGroupHueCounter();

} // namespace qv
