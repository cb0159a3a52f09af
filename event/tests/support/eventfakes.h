#pragma once
// Fakes of what the event's lists call further up: a recording online module and a
// main window with its flags, listener lists, prompts and counters.

#include "core/restmodule.h"
#include "event/eventdata.h"
#include "event/eventservices.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "model/eventhost.h"
#include "model/restobject.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qv::testing {

// Records every call it would make as "<op> <class> <uri>" (class and URI of the object
// at the time of the call) and answers FAnswer (200 unless a test sets another); like
// the module it skips calls while offline, loading or syncing (answer 0), except
// forced deletes.
class RecordingRESTModule : public IQVRESTModule {
public:
    RecordingRESTModule() { SetRESTModule(this); }
    ~RecordingRESTModule() override { SetRESTModule(nullptr); }

    bool GetERESTOnline() const override { return FOnline; }
    void SetERESTOnline(bool value) override;
    int CreateRESTObject(IQV_RESTObject* obj, bool readback) override;
    int UpdateRESTObject(IQV_RESTObject* obj) override { return Record("update", obj); }
    int DeleteRESTObject(IQV_RESTObject* obj) override { return Record("delete", obj); }
    int DeleteRESTObjectForce(IQV_RESTObject* obj) override { return Record("forcedelete", obj); }
    void MarkModified(IQV_RESTObject* obj) override { Record("mark", obj); }
    void UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset,
                               const nlohmann::ordered_json& json) override;

    // The calls since the last Take, emptied.
    std::vector<std::string> Take();

    bool FOnline = true;
    int FAnswer = 200;
    std::vector<std::string> FCalls;
    // Called from SetERESTOnline, so a test can look at the state at that moment.
    std::function<void()> FOnSetOnline;

private:
    int Record(const std::string& op, IQV_RESTObject* obj);
};

class RecordingListener : public IQVListListener {
public:
    void ListNotice(TListNotice notice) override { FNotices.push_back(notice); }
    std::vector<TListNotice> FNotices;
};

class FakeFilter : public IQVFilter {
public:
    bool EvaluateFilter(const TGenericDataSet&, const TQV_Guest*) override
    {
        ++FCalls;
        return FVerdict;
    }
    bool EvaluateSeatFilter(const TQV_Seat*) override { return FVerdict; }
    bool FVerdict = true;
    int FCalls = 0;
};

// Ticket data where only the print count matters: a guest in FPrinted has printed.
class FakeTicketing : public IQVEventTicketing {
public:
    int32_t GetTicketPrintCount(const TQV_Guest* g) override { return FPrinted.count(g) ? 1 : 0; }
    int32_t GetTicketMailCount(const TQV_Guest*) override { return 0; }
    int32_t GetTicketScanCount(const TQV_Guest*) override { return 0; }
    int32_t GetMailMailCount(const TQV_Guest*) override { return 0; }
    int32_t GetTicketNumber(const TQV_Guest*) override { return 0; }
    void SetTicketNumber(TQV_Guest*, int32_t) override {}
    void IncrementPrintCount(TQV_Guest* g) override { FPrinted.insert(g); }
    std::string GetTicketCode(const TQV_Guest*) override { return {}; }
    std::string GetTicketId(const TQV_Guest*) override { return {}; }
    TDateTime GetTicketMailTimeStamp(const TQV_Guest*) override { return 0; }
    TDateTime GetMailMailTimestamp(const TQV_Guest*) override { return 0; }
    TDateTime GetTicketScanTimeStamp(const TQV_Guest*) override { return 0; }
    int64_t GetTicketMailTS(const TQV_Guest*) override { return 0; }
    bool SelectForPrinting(TQV_Guest*, bool) override { return false; }
    bool SelectForLetterPrinting(TQV_Guest*, bool) override { return false; }
    bool SelectForTicketMailing(TQV_Guest*, bool) override { return false; }
    bool SelectForMailMailing(TQV_Guest*, bool) override { return false; }
    bool IsSelectedForPrinting(const TQV_Guest*) override { return false; }
    bool IsSelectedForLetterPrinting(const TQV_Guest*) override { return false; }
    bool IsSelectedForTicketMailing(const TQV_Guest*) override { return false; }
    bool IsSelectedForMailMailing(const TQV_Guest*) override { return false; }
    bool IsSelectedForPrintingOtherSession(const TQV_Guest*) override { return false; }
    bool IsSelectedforTicketMailingOtherSession(const TQV_Guest*) override { return false; }
    bool IsSelectedforMailMailingOtherSession(const TQV_Guest*) override { return false; }
    void TicketPrinted(TQV_Guest* g) override { FPrinted.insert(g); }
    void TicketMailed(TQV_Guest*, bool) override {}
    void MailMailed(TQV_Guest*, bool) override {}
    void ConfirmTicketMailed(TQV_Guest*, TDateTime) override {}
    void ConfirmMailMailed(TQV_Guest*, TDateTime) override {}
    void FailTicketMailed(TQV_Guest*) override {}
    void FailMailMailed(TQV_Guest*) override {}
    bool TicketMailIsQueued(const TQV_Guest*) override { return false; }
    bool MailMailIsQueued(const TQV_Guest*) override { return false; }
    bool TicketHasBeenPrinted(const TQV_Guest* g) override { return FPrinted.count(g) > 0; }
    bool TicketHasBeenMailed(const TQV_Guest*) override { return false; }
    bool MailHasBeenMailed(const TQV_Guest*) override { return false; }
    void ResetTicketingData(TQV_Guest* g) override { FPrinted.erase(g); }
    void ResetMailingData(TQV_Guest*) override {}
    void RemoveGuest(TQV_Guest* g) override { FPrinted.erase(g); }
    void Clear() override { FPrinted.clear(); }
    int32_t GetNextTicketNumber() override { return ++FNumber; }
    void ResetTicketNumber() override { FNumber = 0; }

    std::set<const TQV_Guest*> FPrinted;
    int32_t FNumber = 0;
};

// Registers FakeTicketing as the ticketing of new events while it lives; Last is the
// one made most recently.
class FakeTicketingFactory {
public:
    FakeTicketingFactory();
    ~FakeTicketingFactory();
    FakeTicketing* Last = nullptr;
};

// The main window: registers itself as model host while it lives.
class FakeEventHost : public IQVEventHost, public IQVEventMainForm {
public:
    FakeEventHost();
    ~FakeEventHost() override;

    // ---- IQVModelHost ----
    void NotifySeatListChange(bool bForce) override { FSeatListNotices.push_back(bForce); }
    TGUID GetEventGUID() const override;
    void PromptInfo(const std::string& id) override { FInfoPrompts.push_back(id); }
    uint64_t GetLastModified() const override { return FLastModified; }
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override
    {
        FImportedEntries += entries.size();
    }
    void MarkRoomModified(TRoom* room) override { FModifiedRooms.push_back(room); }

    // ---- IQVEventHost ----
    IQVEvent* GetOpenEvent() override { return FEvent; }
    bool IsLoading() const override { return FLoading; }
    bool IsSyncing() const override { return FSyncing; }
    bool IsInImport() const override { return FInImport; }
    void SetEModified(bool flag) override;
    const TGenericDataSet* GetSystemData() const override { return &FSystemData; }
    IQVUser* GetCurrentUser() override { return FUser; }
    bool IsUserAuthorized(const std::string& right) override { return !FDeniedRights.count(right); }
    IQVRoleConfig* GetRoleConfig() override { return nullptr; }
    IQVDefaulter* GetDefaulter() override { return nullptr; }
    IQVGuestPrompts* GetGuestPrompts() override { return FGuestPrompts; }
    int32_t RoleImageIndexFromGUIDString(const std::string& text) override;
    TQVSize GetRoleImageSize() override { return {}; }
    void DrawRoleImage(const IQVCanvasPtr&, int32_t, int32_t, int32_t, bool) override {}
    int32_t GetBlinkCounter() override { return 0; }
    float GetSeatDistance() override { return 0; }
    // As the main window: an unforced notice inside a list update is dropped.
    void NotifyGuestListChange(bool force) override
    {
        if (force || !FListeners.InListUpdate())
            FGuestListNotices.push_back(force);
    }
    void UpdateGuestTrees() override { ++FGuestTreeUpdates; }
    void UpdateSeatTree() override {}
    bool HasQuickEntry() override { return false; }
    void UpdateQuickEntryGuest(TQV_Guest*) override {}
    bool HasRelationMatrix() override { return false; }
    void UpdateRelationMatrix() override {}
    void RepaintRoleManager() override {}
    TQV_Guest* GetEditorGuest() override { return nullptr; }
    bool EditorFormEnabled() override { return false; }
    bool ReleaseEditorGuest(bool) override { return true; }
    void ShowEditorGuest(TQV_Guest*) override {}
    std::string GetMailTestReceiver() override { return {}; }
    std::string GetDefaultMailTemplateID(const TQV_Guest*) override { return {}; }

    // ---- IQVEventMainForm ----
    void SetOpenEvent(TQV_Event* event) override;
    void ResetRoleConfig() override { ++FRoleConfigResets; }
    TQVListenerLists& Listeners() override { return FListeners; }
    IQVFilter* RoomFilter() override { return FRoomFilter; }
    void UpdateGuestScores() override { ++FScoreUpdates; }
    bool PromptOkCancel(const std::string& promptId, std::initializer_list<TFormatArg> args) override;

    IQVEvent* FEvent = nullptr;
    bool FLoading = false;
    bool FSyncing = false;
    bool FInImport = false;
    IQVUser* FUser = nullptr;  // none: every seat and guest may be changed
    IQVGuestPrompts* FGuestPrompts = nullptr; // none: the model asks nobody
    std::set<std::string> FDeniedRights; // the rights the user lacks
    // Calls of SetEModified (the flag each time); while loading they are not recorded,
    // as the main window ignores them.
    std::vector<bool> FModifiedCalls;
    std::vector<bool> FSeatListNotices;
    uint64_t FLastModified = 0;
    std::vector<std::string> FInfoPrompts;
    size_t FImportedEntries = 0;
    std::vector<TRoom*> FModifiedRooms;
    std::vector<bool> FGuestListNotices;
    int FGuestTreeUpdates = 0;
    int FScoreUpdates = 0;
    int FRoleConfigResets = 0;
    TGenericDataSet FSystemData;
    TQVListenerLists FListeners;
    IQVFilter* FRoomFilter = nullptr;
    // Prompt answers, used in turn (OK when exhausted), and the prompts asked as
    // "<id>:<first argument>".
    std::vector<bool> FPromptAnswers;
    std::vector<std::string> FPrompts;
    std::map<std::string, int32_t> FRoleImages;
};

// The program's role host while it lives: every picture gets the next index of the role
// image lists.
class CountingRoleHost : public IQVRoleHost {
public:
    CountingRoleHost() { SetRoleHost(this); }
    ~CountingRoleHost() override { SetRoleHost(nullptr); }
    int32_t AddRoleImageFiles(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return FNext++;
    }
    int32_t AddPictureImage(const std::string&, const std::string&) override { return FNext++; }
    int32_t AddFaceImage(const std::string&) override { return FNext++; }
    int32_t AddShapeImage(const std::string&, const std::string&, int32_t) override { return FNext++; }
    void DestroyRole(TQV_Role&) override {}
    int32_t FNext = 0;
};

// The window's loading and syncing flags as the online module's forced delete sets them,
// the program's sync host while it lives.
class FlagSyncHost : public IQVEventSyncHost {
public:
    explicit FlagSyncHost(FakeEventHost& host) : FHost(host) { SetEventSyncHost(this); }
    ~FlagSyncHost() override { SetEventSyncHost(nullptr); }
    void SetLoading(bool flag) override { FHost.FLoading = flag; }
    void SetSyncing(bool flag) override { FHost.FSyncing = flag; }
    bool IsExiting() override { return false; }
    IQV_RESTObjectList* EventList(TQV_Event&, const std::string&) override { return nullptr; }
    void RefreshEventData(TQV_Event&) override {}
    void SetBusyCursor(bool) override {}
    void SaveServerSettings() override {}

private:
    FakeEventHost& FHost;
};

} // namespace qv::testing
