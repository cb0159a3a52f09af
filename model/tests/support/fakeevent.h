/*
 * Lets guests, groups and seats run in a test without the application around them. The host hands
 * out the event, roles, prompts and user, and the event in turn hands out seating and ticketing.
 * State lies in public fields: a test sets some, such as Answer or Loading, to steer replies, and
 * reads others, such as Calls or Warned, to see what the model did. Guests and groups belong to
 * the event until RemoveGuest or TakeGroup hands them over. EventFixtureScope connects the parts
 * and has to outlive the test's use of them.
 */
#pragma once
// Fakes of what guests, groups and seats call outside the model: an event with a
// guest list, group list, relation list, a plain seat assignment and ticket print
// counts; the main window's host; roles, a user, prompts; a recording online module.

#include "core/restmodule.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/seats.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv::Testing {

// One direction of a relation, from G1 to G2. The way back, if a test needs it, is a second
// object. The score comes from the model's own RelationScore, so results follow the same rule as
// in the model.
struct FakeRelation : IQVGuestRelation {
    TGUID G1, G2;
    std::string Type;
    TPreference Pref = 0;
    TGUID guestID1() const override { return G1; }
    TGUID guestID2() const override { return G2; }
    std::string reltype() const override { return Type; }
    TPreference relpref() const override { return Pref; }
    float CalculateScore(float d) const override;
};

// Holds who sits where in two maps that must stay mirror images. Change them through the methods,
// or change both: an entry in only one makes GetGuest and GetSeat contradict each other.
class FakeSeating : public IQVRoomSeating {
public:
    TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) override;
    TQV_Guest* GetGuest(const TQV_Seat* seat) override;
    TQV_Seat* GetSeat(const TQV_Guest* guest) override;
    void RemoveSeat(TQV_Seat* seat) override;
    void RemoveGuest(TQV_Guest* guest) override;
    // Timestamps are constants that depend only on whether the guest has a seat now, so a test can
    // compare them exactly. Moving a guest between seats does not change them.
    TDateTime GuestSeatTimestamp(const TQV_Guest* g) override { return GetSeat(g) ? 45000.5 : 0; }
    int64_t GuestSeatModified(const TQV_Guest* g) override { return GetSeat(g) ? 1000 : 0; }
    // Guests whose links the freeze keeps (SeatGuest refuses to move them).
    std::vector<const TQV_Guest*> Frozen;
    // An empty seat has no entry, not an entry with null. Seats and guests are borrowed, so both
    // have to be removed here before they are destroyed.
    std::map<const TQV_Seat*, TQV_Guest*> BySeat;
    std::map<const TQV_Guest*, TQV_Seat*> ByGuest;
    // Counts calls of RemoveSeat, not occupied seats.
    int RemovedSeats = 0;
};

// Stores print counts and mail states per guest and answers the remaining questions with
// constants. Guests are map keys only and are never owned or looked into.
class FakeTicketing : public IQVTicketing {
public:
    std::map<const TQV_Guest*, int32_t> Prints;
    // Asks count first because the index operator would add an entry with 0 for a guest who was
    // only looked up. The other lookups in these maps do the same.
    int32_t GetTicketPrintCount(const TQV_Guest* g) override { return Prints.count(g) ? Prints[g] : 0; }
    // The same for each guest and independent of TicketMailed or any other call, just like the
    // ticket number 42 and the code below.
    int32_t GetTicketMailCount(const TQV_Guest*) override { return 2; }
    int32_t GetTicketScanCount(const TQV_Guest*) override { return 0; }
    int32_t GetMailMailCount(const TQV_Guest*) override { return 0; }
    int32_t GetTicketNumber(const TQV_Guest*) override { return 42; }
    // Ignored: GetTicketNumber goes on returning 42.
    void SetTicketNumber(TQV_Guest*, int32_t) override {}
    void IncrementPrintCount(TQV_Guest* g) override { ++Prints[g]; }
    std::string GetTicketCode(const TQV_Guest*) override { return "CODE"; }
    std::string GetTicketId(const TQV_Guest*) override { return {}; }
    TDateTime GetTicketMailTimeStamp(const TQV_Guest* g) override { return TicketMailAt.count(g) ? TicketMailAt[g] : 0; }
    TDateTime GetMailMailTimestamp(const TQV_Guest*) override { return 0; }
    TDateTime GetTicketScanTimeStamp(const TQV_Guest*) override { return 0; }
    int64_t GetTicketMailTS(const TQV_Guest*) override { return MailTS; }
    // The four select calls echo the wanted state as their result but keep nothing, so the
    // IsSelected queries below stay false even after a selection.
    bool SelectForPrinting(TQV_Guest*, bool b) override { return b; }
    bool SelectForLetterPrinting(TQV_Guest*, bool b) override { return b; }
    bool SelectForTicketMailing(TQV_Guest*, bool b) override { return b; }
    bool SelectForMailMailing(TQV_Guest*, bool b) override { return b; }
    bool IsSelectedForPrinting(const TQV_Guest*) override { return false; }
    bool IsSelectedForLetterPrinting(const TQV_Guest*) override { return false; }
    bool IsSelectedForTicketMailing(const TQV_Guest*) override { return false; }
    bool IsSelectedForMailMailing(const TQV_Guest*) override { return false; }
    bool IsSelectedForPrintingOtherSession(const TQV_Guest*) override { return false; }
    bool IsSelectedforTicketMailingOtherSession(const TQV_Guest*) override { return false; }
    bool IsSelectedforMailMailingOtherSession(const TQV_Guest*) override { return false; }
    // Shares its counter with IncrementPrintCount, so calling both for one ticket counts two
    // prints.
    void TicketPrinted(TQV_Guest* g) override { ++Prints[g]; }
    // Mail states: 1 queued, 2 mailed, 3 failed.
    void TicketMailed(TQV_Guest* g, bool q) override { TicketMail[g] = q ? 1 : 2; }
    // A true q sets state 1 and a false one sets state 2, as for tickets. Each call overwrites the
    // previous state, so a failed mail can be queued again.
    void MailMailed(TQV_Guest* g, bool q) override { MailMail[g] = q ? 1 : 2; }
    // The only call that stores a mailing time. A ticket set to mailed through TicketMailed alone
    // keeps its former time, or 0 if it had none.
    void ConfirmTicketMailed(TQV_Guest* g, TDateTime at) override
    {
        TicketMail[g] = 2;
        TicketMailAt[g] = at;
    }
    // The time is dropped, and GetMailMailTimestamp returns 0 in any case.
    void ConfirmMailMailed(TQV_Guest* g, TDateTime) override { MailMail[g] = 2; }
    void FailTicketMailed(TQV_Guest* g) override { TicketMail[g] = 3; }
    void FailMailMailed(TQV_Guest* g) override { MailMail[g] = 3; }
    // Each guest has one state, so queued and mailed exclude each other. A failed mail, or a guest
    // without an entry, is neither.
    bool TicketMailIsQueued(const TQV_Guest* g) override { return TicketMail.count(g) && TicketMail[g] == 1; }
    bool MailMailIsQueued(const TQV_Guest* g) override { return MailMail.count(g) && MailMail[g] == 1; }
    bool TicketHasBeenPrinted(const TQV_Guest* g) override { return GetTicketPrintCount(g) > 0; }
    bool TicketHasBeenMailed(const TQV_Guest* g) override { return TicketMail.count(g) && TicketMail[g] == 2; }
    bool MailHasBeenMailed(const TQV_Guest* g) override { return MailMail.count(g) && MailMail[g] == 2; }
    std::map<const TQV_Guest*, int> TicketMail, MailMail;
    std::map<const TQV_Guest*, TDateTime> TicketMailAt;
    void ResetTicketingData(TQV_Guest*) override {}
    void ResetMailingData(TQV_Guest*) override {}
    // Erasing an unknown guest does nothing to the map, but the call is still counted in Removed.
    void RemoveGuest(TQV_Guest* g) override { Prints.erase(g); ++Removed; }
    // One value for all guests, set by the test and returned by GetTicketMailTS.
    int64_t MailTS = 0;
    int Removed = 0;
};

// Owns guests, groups and relations through unique pointers, so raw pointers to them stay valid
// while the vectors grow or shrink. They end only when the object itself is removed or the event
// is destroyed.
class FakeEvent : public IQVEvent {
public:
    FakeEvent();
    ~FakeEvent() override;
    // A guest of this event, added to the guest list (owned here).
    TQV_Guest* NewGuest(const std::string& first = {}, const std::string& last = {});
    TQV_GuestGroup* NewGroup(const std::string& groupid);

    TGUID GetEGUID() const override { return Guid; }
    TQV_Guest* GetGuest(const TGUID& guid) override;
    TQV_GuestGroup* GetGroup(const TGUID& guid) override;
    // Passes ownership to the caller and returns null for a group that is not in the list. The
    // pointer is moved out before the erase, which would otherwise destroy the group. The group's
    // members are not touched here.
    std::unique_ptr<TQV_GuestGroup> TakeGroup(TQV_GuestGroup* group) override
    {
        for (auto it = Groups.begin(); it != Groups.end(); ++it)
            if (it->get() == group) {
                std::unique_ptr<TQV_GuestGroup> owned = std::move(*it);
                Groups.erase(it);
                return owned;
            }
        return nullptr;
    }
    TQV_GuestGroup* GetGroupByGroupID(const std::string& groupid) override;
    int32_t GetPersonCount() override { return int32_t(Guests.size()); }
    TQV_GuestGroup* AddGuestToGroup(const TGUID& groupguid, TQV_Guest* guest) override;
    TQV_GuestGroup* AddGuestToGroupByID(const std::string& groupid, TQV_Guest* guest) override;
    // Only looks at the counter, while TakeNextGroupIndex below also advances it: that one returns
    // 1 on the first call and 2 on the second.
    int32_t GetNextGuestIndex() override { return NextGuestIndex; }
    int32_t TakeNextGroupIndex() override { return NextGroupIndex++; }
    std::unique_ptr<TGenericDataSet> NewGuestRecord(const std::string& dataline) override;
    std::unique_ptr<TGenericDataSet> NewGroupRecord() override { return std::make_unique<TGenericDataSet>(); }
    TQV_Guest* AddNewGuestInGroup2(TQV_GuestGroup* group, std::unique_ptr<TGenericDataSet> data) override;
    // Keeps the address only. The object may be gone when a test looks at the list, so compare
    // these pointers and do not follow them.
    void RegisterFreed(const TQV_GuestBase* obj) override { Freed.push_back(obj); }
    std::unique_ptr<TQV_Guest> RemoveGuest(TQV_Guest* guest) override;
    bool GetGuestRelations(const TQV_Guest* guest, std::vector<IQVGuestRelation*>& list) override;
    void SetRelation(const TGUID& g1, const TGUID& g2, TPreference pref, const std::string& type) override;
    void RemoveRelations(const TGUID& guid, const std::string& prefix) override;
    void RemoveRelation(const TGUID& g1, const TGUID& g2, bool both) override;
    void RemoveGuestRelations(const TQV_Guest* guest) override;
    IQVGuestRelation* FindEscort0Relation(const TQV_Guest* guest) override;
    IQVRoomSeating* GetSeating() override { return &Seating; }
    IQVTicketing* GetTicketing() override { return &Ticketing; }

    // "type pref" of the relation g1 -> g2, "" when there is none.
    std::string Relation(const TQV_Guest* g1, const TQV_Guest* g2) const;

    TGUID Guid;
    std::vector<std::unique_ptr<TQV_Guest>> Guests;
    std::vector<std::unique_ptr<TQV_GuestGroup>> Groups;
    std::vector<std::unique_ptr<FakeRelation>> Relations;
    // Declared after Guests and Groups and therefore destroyed before them. This is why the
    // destructor clears those two by hand first: RegisterFreed must still find this list alive.
    std::vector<const TQV_GuestBase*> Freed;
    FakeSeating Seating;
    FakeTicketing Ticketing;
    int32_t NextGuestIndex = 1;
    int32_t NextGroupIndex = 1;
};

// A role whose answers are plain fields. It fits guests by role id unless a list of compatible
// guests is given, in which case the id no longer matters.
class FakeRole : public IQVRole {
public:
    FakeRole(int32_t id, std::string name, std::vector<const TQV_Guest*> compatible = {})
        : Id(id), Name(std::move(name)), Compatible(std::move(compatible)) {}
    int32_t GetRoleID() const override { return Id; }
    TQV_GuestGroup* GetGuestGroup() const override { return Group; }
    void SetGuestGroup(TQV_GuestGroup* g) override { Group = g; }
    TGUID GetImageId() const override { return ImageId; }
    std::string GetDisplayName() const override { return Name; }
    int32_t GetImageIndex() const override { return ImageIndex; }
    void SetRoleInfo(const std::string& t) override { Info = t; }
    bool IsCompatible(const TQV_Guest* g) const override;
    int32_t Id;
    std::string Name;
    std::vector<const TQV_Guest*> Compatible; // empty: everybody whose role id matches
    // Null for an ordinary role. AddGroupRole sets it, and RemoveGroupRole finds the roles to
    // delete by it.
    TQV_GuestGroup* Group = nullptr;
    TGUID ImageId;
    int32_t ImageIndex = 3;
    std::string Info;
};

// Owns the roles that tests put in directly and those made by AddGroupRole. If two roles share an
// id, FindRoleByID returns the one that was added first.
class FakeRoleConfig : public IQVRoleConfig {
public:
    IQVRole* FindRoleByID(int32_t id) override;
    IQVRole* AddGroupRole(TQV_GuestGroup* group, int32_t id) override;
    void RemoveGroupRole(TQV_GuestGroup* group) override;
    // Lookup by guid finds nothing, whatever ImageId a role has. DrawRoleImage draws nothing for a
    // negative index.
    int32_t GetRoleImageIndexByGUID(const TGUID&) override { return -1; }
    std::vector<std::unique_ptr<FakeRole>> Roles;
    // Rises by one for each group role and does not go back when a role is removed, so ids 1024,
    // 1025 and so on are not handed out twice.
    int32_t NextGroupRoleId = 1024;
    bool NoFreeIds = false;
};

class FakeUser : public IQVUser {
public:
    // Independent flags: setting All does not make the getters for A to D return true, so a test
    // sets each one it needs.
    bool All = false, A = false, B = false, C = false, D = false;
    bool GetESeatAuth_All() const override { return All; }
    bool GetESeatAuth_A() const override { return A; }
    bool GetESeatAuth_B() const override { return B; }
    bool GetESeatAuth_C() const override { return C; }
    bool GetESeatAuth_D() const override { return D; }
    TAuthCategory GetDefaultAuth() const override { return sa_UserDefault; }
};

// Replies without showing anything. One Answer serves yes/no questions and forms alike, so a test
// that needs different replies has to change it between the calls.
class FakePrompts : public IQVGuestPrompts {
public:
    bool PromptYesNo(const std::string& id, const std::vector<std::string>&) override
    {
        Asked.push_back(id);
        return Answer;
    }
    bool ShowDynamicPrompt(const std::string& id, TGenericDataSet& ds) override;
    // Joins id and arguments with spaces into one entry: id "full" with "T1" and "5" is kept as
    // "full T1 5". Warnings do not appear in Asked.
    void ShowWarning(const std::string& id, const std::vector<std::string>& args) override
    {
        Warned.push_back(id);
        for (const std::string& a : args)
            Warned.back() += " " + a;
    }
    bool Answer = true;
    std::vector<std::string> Asked;
    std::vector<std::string> Warned; // id and arguments, one a warning
    std::map<std::string, std::string> FormValues; // written on OK
};

// Plays the main window. Most notifications are ignored or only counted, and the fields below
// decide what the model gets to see. Event and User are borrowed and may be null.
class FakeEventHost : public IQVEventHost {
public:
    FakeEventHost();
    ~FakeEventHost() override;
    void NotifySeatListChange(bool) override {}
    // Without an event the guid is empty, so the call works before the fixture has connected one.
    TGUID GetEventGUID() const override { return Event ? Event->Guid : TGUID{}; }
    uint64_t GetLastModified() const override { return LastModified; }
    void PromptInfo(const std::string& id) override { InfoPrompts.push_back(id); }
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override
    {
        // Only the number is kept. The entries were passed by value and are destroyed when the
        // call returns.
        ImportedEntries += entries.size();
    }
    void MarkRoomModified(TRoom* room) override { ModifiedRooms.push_back(room); }
    IQVEvent* GetOpenEvent() override { return Event; }
    bool IsLoading() const override { return Loading; }
    bool IsSyncing() const override { return Syncing; }
    bool IsInImport() const override { return InImport; }
    // Counts the calls that set the flag. Clearing it does not lower the count, so this is a tally
    // and not the current state.
    void SetEModified(bool f) override { Modified += f ? 1 : 0; }
    const TGenericDataSet* GetSystemData() const override { return &SystemData; }
    IQVUser* GetCurrentUser() override { return User; }
    bool IsUserAuthorized(const std::string& right) override;
    IQVRoleConfig* GetRoleConfig() override { return &Roles; }
    // There is no defaulter here, so code that asks for one gets null.
    IQVDefaulter* GetDefaulter() override { return nullptr; }
    IQVGuestPrompts* GetGuestPrompts() override { return &Prompts; }
    // The same index for any text, even an empty one.
    int32_t RoleImageIndexFromGUIDString(const std::string&) override { return 7; }
    TQVSize GetRoleImageSize() override { return {30, 30}; }
    void DrawRoleImage(const IQVCanvasPtr& cvs, int32_t index, int32_t x, int32_t y, bool greyed) override;
    // Stands still until the test changes Blink, which makes blinking states repeatable.
    int32_t GetBlinkCounter() override { return Blink; }
    float GetSeatDistance() override { return 150; }
    void NotifyGuestListChange(bool) override { ++ListNotices; }
    void UpdateGuestTrees() override {}
    void UpdateSeatTree() override {}
    bool HasQuickEntry() override { return false; }
    void UpdateQuickEntryGuest(TQV_Guest*) override {}
    bool HasRelationMatrix() override { return false; }
    void UpdateRelationMatrix() override {}
    void RepaintRoleManager() override {}
    TQV_Guest* GetEditorGuest() override { return EditorGuest; }
    bool EditorFormEnabled() override { return false; }
    // On a refusal the guest stays in the editor and the caller gets false. Otherwise the editor
    // is emptied, and the result is true even if it showed nobody.
    bool ReleaseEditorGuest(bool) override
    {
        if (EditorKeepsChanges)
            return false;
        EditorGuest = nullptr;
        return true;
    }
    void ShowEditorGuest(TQV_Guest* g) override { EditorGuest = g; }
    std::string GetMailTestReceiver() override { return {}; }
    std::string GetDefaultMailTemplateID(const TQV_Guest*) override { return {}; }

    FakeEvent* Event = nullptr;
    TQV_Guest* EditorGuest = nullptr;
    bool EditorKeepsChanges = false; // the editor refuses to let its guest go
    bool Loading = false, Syncing = false, InImport = false;
    int Modified = 0, ListNotices = 0, Blink = 0;
    uint64_t LastModified = 0;
    std::vector<std::string> InfoPrompts;
    size_t ImportedEntries = 0;
    // One entry for each call, so a room that is marked twice appears twice.
    std::vector<TRoom*> ModifiedRooms;
    TGenericDataSet SystemData;
    // Null means that IsUserAuthorized grants everything. Set a user to make the Rights list
    // count.
    IQVUser* User = nullptr;
    std::vector<std::string> Rights;
    FakeRoleConfig Roles;
    FakePrompts Prompts;
};

// Records every call by name and object.
class RecordingRESTModule : public IQVRESTModule {
public:
    // Stays true whatever SetERESTOnline is given, so the model takes its online path in each
    // test.
    bool GetERESTOnline() const override { return true; }
    void SetERESTOnline(bool) override {}
    // Nothing is sent: the call is noted under its name and the result is 0, as for the update and
    // delete calls below.
    int CreateRESTObject(IQV_RESTObject* o, bool) override { return note("Create", o); }
    int UpdateRESTObject(IQV_RESTObject* o) override { return note("Update", o); }
    int DeleteRESTObject(IQV_RESTObject* o) override { return note("Delete", o); }
    int DeleteRESTObjectForce(IQV_RESTObject* o) override { return note("DeleteForce", o); }
    void MarkModified(IQV_RESTObject* o) override { note("MarkModified", o); }
    // Besides being noted, this one does real work and writes the JSON values into the data set.
    void UpdateDatasetFromJSON(IQV_RESTObject* o, TGenericDataSet& ds, const nlohmann::ordered_json& json) override;
    // Compares whole names, so counting "Delete" leaves out "DeleteForce".
    int Count(const std::string& call) const;
    // In the order of the calls. The objects are not owned and may be destroyed later, so use the
    // pointers for comparison only.
    std::vector<std::pair<std::string, IQV_RESTObject*>> Calls;

private:
    // Returns 0 so that callers can record a call and give its result in one expression.
    int note(const char* c, IQV_RESTObject* o)
    {
        Calls.emplace_back(c, o);
        return 0;
    }
};

// Installs host, event and online module for a test, and removes them again.
struct EventFixtureScope {
    // Registers pointers to the members below as global host and online module. Use one scope at a
    // time: a second one would replace them, and its end would leave the first without either.
    EventFixtureScope();
    ~EventFixtureScope();
    // Declared first and so destroyed last, after the event its Event pointer refers to. The
    // destructor body has by then taken the host out of the model.
    FakeEventHost Host;
    FakeEvent Event;
    RecordingRESTModule REST;
};

} // namespace qv::Testing
