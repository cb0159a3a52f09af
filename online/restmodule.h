#pragma once
// The program's client of the online service: connection and metadata, the
// entity catalogue, the JSON builders and the operations on mapped objects.

#include "core/restmodule.h"
#include "core/services.h"
#include "core/timer.h"
#include "event/eventsync.h"
#include "model/restobject.h"
#include "online/restclient.h"
#include "online/restmetadata.h"
#include "online/users.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qv {

struct TJPAEntityDef {
    std::string FEntityName;
    std::vector<std::string> FTableKeys;
    std::vector<TFieldType> FTableKeyTypes;
    bool FFilterResult = false;
};

struct TObjectJPAEntities {
    std::string FObjectClass;
    std::vector<TJPAEntityDef> FEntities;
    std::vector<std::string> GetTableKeys(const std::string& tablename) const;
    std::vector<TFieldType> GetTableKeyTypes(const std::string& tablename) const;
};

// Host name, process id and a random part: tells this program run's own changes
// from other runs'.
std::string MakeSessionID();

// What the login asks of the user and of the user's own secrets file. Each may be
// empty: a missing prompt counts as cancelled, a missing store remembers nothing.
struct TLoginHooks {
    // The login dialog, pre-filled; false when the user cancels.
    std::function<bool(std::string& user, std::string& password, bool& remember)> AskLogin;
    // The service cannot be reached: true asks to try again.
    std::function<bool(const std::string& url, const std::string& error)> AskRetry;
    // The remembered login (user, password); empty when none.
    std::function<std::pair<std::string, std::string>()> ReadRemembered;
    std::function<void(const std::string& user, const std::string& password)> Remember;
    // Why going online failed, for the user.
    std::function<void(const std::string& message)> ShowFailure;
    // The service refused the login the user gave (shown upper case) before the login
    // dialog comes again.
    std::function<void(const std::string& user)> LoginRefused;
};

class TBATCHRequest;
struct TBatchResult;
struct TBatchPart;

// A change the service refused. It stays this run's until the user discards it.
struct TRefusedChange {
    std::string FURI;
    IQV_RESTObject* FObject = nullptr; // cleared when the object is freed
    int FStatus = 0;
    std::string FObjectText; // the object as the user knows it
    std::string FReason;
    bool FCreate = false; // the object's create: the service holds no row of it
};

// One object waiting for the next background batch. The generation tells a newer
// change of the same object from the one a running batch carries.
struct TQueuedChange {
    std::string FURI;
    IQV_RESTObject* FObject = nullptr; // cleared when the object is freed
    uint64_t FGeneration = 0;
    nlohmann::ordered_json FSent; // the properties the batch carries
    bool FCreate = false;         // a POST of an object whose create failed
    nlohmann::ordered_json FPosted; // a create's whole body
    bool FDelete = false;           // a DELETE of an object gone here that the service still holds
    int64_t FVersion = 0;           // the version of the row a DELETE removes or a MERGE replaces; 0 unknown
    uint64_t FAction = 0;           // the user action it belongs to (stored or refused with it); 0 alone
};

// The resource of a list's next page ("d.__next") under base: an address under
// the service's own path is taken relative to base whatever host it names, its
// query as it stands. Empty for an address that leads elsewhere.
std::string NextPageResource(const std::string& next, const std::string& base);

// One page: the parsed answer to resource (encoded: sent as it stands), null when
// none came; status the answer's status.
using TPageReader = std::function<nlohmann::ordered_json(const std::string& resource, bool encoded, long& status)>;
constexpr int kMaxListPages = 10000;
// The first page's answer with every page's results in "d.results" (no "__next");
// an answer without "d.results" as it came; null when a page could not be read
// (status tells). Throws EEventSyncError for a "__next" that leads elsewhere,
// repeats, or passes kMaxListPages.
nlohmann::ordered_json ReadEveryPage(const std::string& first, const std::string& base, const TPageReader& read,
                                     long& status);

class TQVRESTModule : public IQVRESTModule, public IRESTServices, public IQVEventSyncModule {
public:
    TQVRESTModule();
    ~TQVRESTModule() override;

    // Connects with the given credentials, reads the metadata and registers the
    // catalogue. False (and offline) when any step fails; LastError tells why.
    bool GoOnline(const std::string& url, const std::string& user, const std::string& password);
    // Goes online at url, asking for the login through Hooks when the service wants
    // one. Nothing happens when already online at that address (letter case aside);
    // another address goes offline first, an empty one stays offline.
    bool GoOnline(const std::string& url);
    // Connects, logs in, reads metadata and catalogue, then loads the logged-in user
    // and runs InitializeHook. Any failure ends offline with a message.
    bool Initialize(const std::string& url);
    const std::string& LastError() const { return FLastError; }
    const std::string& BaseURL() const { return RESTClient1.BaseURL; }
    // The login name in upper case; empty before a login.
    const std::string& UserName() const { return FUserName; }
    // The logged-in user: the user list's user of the login name, or, for a login
    // the service does not list, a local user without rights. None before a login.
    TQV_User* CurrentUser() const;

    bool GetERESTOnline() const override { return FOnline; }
    void SetERESTOnline(bool value) override;

    // Requests on the service client; bodies of non-2xx answers are no data.
    TRESTResponse PerformRESTRequest(const std::string& method, const std::string& resource,
                                     const std::string& body = {}, long timeoutMs = 300000) const;
    // GET of the resource; the parsed JSON of a 2xx answer, else null (status in status).
    // encoded: the resource is an address the service wrote (its escapes stand).
    nlohmann::ordered_json PerformRESTRequestJSon(const std::string& resource, long* status = nullptr,
                                                  bool encoded = false) const;
    // POST of json to resource. With readback json becomes the stored entity
    // ("d" without "__metadata", with "__resturi"). Answers the status. createId: the
    // create's own id, sent as X-QV-Create-ID when not empty (204: stored by an earlier send).
    int PerformInsertJson(const std::string& resource, nlohmann::ordered_json& json, bool readback,
                          const std::string& createId = {});
    // MERGE (only the given properties change) or PUT of json to resource; ifMatch the
    // version of the row it replaces (none when empty).
    int PerformUpdateJson(const std::string& resource, const nlohmann::ordered_json& json,
                          nlohmann::ordered_json* answer = nullptr, const std::string& method = "MERGE",
                          const std::string& ifMatch = {});
    // The entity at resource prepared for the objects ("__resturi", no "__metadata").
    int PerformReadJson(const std::string& resource, nlohmann::ordered_json& entity) const;
    int PerformDelete(const std::string& resource, const std::string& ifMatch = {});
    // The If-Match of a row's version (its Ts_modif in milliseconds), as the service
    // publishes it as the row's ETag; empty for 0.
    static std::string IfMatchText(int64_t version);
    // The If-Match of a write that must not overwrite blindly: for 0 (a row of unknown
    // version) W/"0", which no stored row matches.
    static std::string Versioned(int64_t version);

    int CreateRESTObject(IQV_RESTObject* obj, bool readback) override;
    int UpdateRESTObject(IQV_RESTObject* obj) override;
    int CreateRESTObjectWith(IQV_RESTObject* obj, IQV_RESTObject* with) override;
    void BeginAction() override;
    void EndAction() override;
    int DeleteRESTObject(IQV_RESTObject* obj) override;
    int DeleteRESTObjectForce(IQV_RESTObject* obj) override;
    int ReadRESTObject(IQV_RESTObject* obj) override;
    // 200 when the service holds the entity, 404 when not, else the failure.
    int ExistsRESTObject(IQV_RESTObject* obj) override;

    // IQVEventSyncModule. Objects match by address, letter case aside; batch
    // answers match the parts by position. A failed batch writes nothing back and
    // answers its failing status.
    int SyncObjectListFromREST(IQV_RESTObjectList& list) override;
    int SyncRESTObjectList(IQV_RESTObjectList& list) override;
    int SyncObjectListToREST(IQV_RESTObjectList& list) override;
    void StartPollTimer(int intervalMs, std::function<void()> onTick) override;
    void StopPollTimer() override;
    bool PollTimerRunning() const { return PollTimer.Enabled(); }
    void MarkModified(IQV_RESTObject* obj) override;
    // Queues the object's change whatever the window is doing.
    void Enqueue(IQV_RESTObject* obj);
    void ObjectFreed(IQV_RESTObject* obj) override;

    // The change queue. ApplicationIdle is the idle handler: it takes in the answer of
    // a finished batch and starts the next one (not while importing). Both run on the
    // user-interface thread; the background task only sends the snapshot.
    void ApplicationIdle();
    void ExecPersistModified();
    // Waits for a running batch and applies its answer.
    void WaitPersistModified();
    bool PersistModifiedPending() const { return FPersistModifiedLock; }
    // Changes waiting for the next batch: queued changes and creates that failed.
    size_t QueuedCount() const;
    // Changes that failed to reach the service or that it refused.
    bool HasUnsentChanges() const
    {
        return FUnsent || !FRefused.empty() || !FUncreated.empty() || !FUndeleted.empty();
    }
    // Anything of this run that the service does not hold yet: queued, being sent,
    // failed or refused.
    bool HasPendingChanges() const;
    // Lists (entity set names, lower case) holding a row whose removal the service refused
    // since the list was last read: the poll that ran meanwhile did not show that row, so
    // the next one reads the list again whatever the change trackers say.
    const std::set<std::string>& ListsToReadAgain() const { return FReadAgain; }
    void ListReadAgain(const std::string& entity);
    void AllListsReadAgain() { FReadAgain.clear(); }
    const std::vector<TRefusedChange>& RefusedChanges() const { return FRefused; }
    // The refused changes are given up: their objects take the service's copy again.
    void DiscardRefusedChanges();
    // Only the refusals of these addresses (those the planner was asked about).
    void DiscardRefusedChanges(const std::vector<std::string>& uris);
    // Everything the service does not hold is given up, queued changes too.
    void DiscardUnsentChanges(bool readBack = true);
    // Sends what waits now, back-off aside, and waits at most limit for the answers;
    // progress is called while waiting and stops the wait by answering false. True
    // when nothing is left unsent.
    bool FlushChanges(std::chrono::milliseconds limit, const std::function<bool()>& progress = {});
    // Told (on the user-interface thread) when changes stay unsent and why, with the
    // refused objects' addresses; an empty message when everything went out again.
    // The message names each refused object and the service's reason.
    std::function<void(const std::string& message, const std::vector<std::string>& refused)> OnUnsentChanges;
    // Told (on the user-interface thread) what another planner's work did to this
    // planner's (a ticket renumbered, a seat freed by a cancellation); the text is the user's.
    std::function<void(const std::string& message)> OnNotice;
    // Called from the background task when its answer is ready: wakes the event loop.
    std::function<void()> OnPersistFinished;
    // Time-outs and back-off; tests shorten them.
    long BatchTimeoutMs = 600000;
    std::chrono::milliseconds BackoffFirst{2000};
    std::chrono::milliseconds BackoffMax{120000};

    // Lists: first load (nothing removed or sent). A list read that gives no JSON or
    // no "d.results" throws EEventSyncError before anything changes.
    int LoadObjectListFromREST(IQV_RESTObjectList& list);
    // The poll's time-out: a stalled service must not freeze the program.
    long PollTimeoutMs = 10000;
    void UpdateDatasetFromJSON(IQV_RESTObject* obj, TGenericDataSet& dataset,
                               const nlohmann::ordered_json& json) override;
    nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string& query) override;

    // Catalogue.
    void RegisterJPAEntities();
    void RegisterJPAObj(const TObjectJPAEntities& entry);
    TObjectJPAEntities GetJPAEntities(const std::string& clazz) const;
    bool IsUpdatable(const std::string& entity, const std::string& field) const;

    // JSON builders.
    nlohmann::ordered_json GetEntityJSONData(const TGenericDataSet& dataset, const std::string& entity) const;
    // Takes out of dataset the carried fields another run removed from obj's row.
    void ForgetCarriedFieldsRemoved(IQV_RESTObject* obj, const TRESTPropertyMetadata& carrier,
                                    TGenericDataSet& dataset, const nlohmann::ordered_json& value) const;
    // The fields a row carries in its entity's text column for them, into dataset.
    static void ReadCarriedFields(const TRESTEntityMetadata& type, TGenericDataSet& dataset,
                                  const nlohmann::ordered_json& value);
    nlohmann::ordered_json GetEntityJSONDataForUpdate(const TGenericDataSet& dataset, const std::string& entity) const;
    // Lays the carried fields and the members change alters over those the service holds
    // (its row stored, else read); true where the result holds another run's too.
    bool MergeCarriedChange(IQV_RESTObject* obj, const std::string& entity, nlohmann::ordered_json& change,
                            const nlohmann::ordered_json* stored = nullptr) const;
    // Null when the entity is not declared.
    nlohmann::ordered_json GetFullEntityJSONData(const TGenericDataSet& dataset, const std::string& entity,
                                                 bool forUpdate) const;

    // IRESTServices
    bool IsMapped(const std::string& entity, const std::string& field, std::string& propertyname) const override;
    nlohmann::ordered_json GetMappedJsonValue(const std::string& entity, const std::string& field,
                                              const std::string& text) const override;
    std::string GUIDToODataLiteral(const TGUID& guid) const override { return qv::GUIDToODataLiteral(guid); }
    std::string ODataDateToDisplayText(const std::string& text) const override
    {
        return qv::ODataDateToDisplayText(text);
    }

    // The metadata's entity type of a mapped object's entity name (the service
    // names types like their sets).
    const TRESTEntityMetadata* EntityType(const std::string& entity) const;
    // Why the service cannot hold row (a text longer than its field), else empty.
    std::string TooLongForService(const std::string& entity, const nlohmann::ordered_json& row) const;

    TLoginHooks Hooks;
    // Filled by the online synchronisation: runs once the module is online (service
    // users and rights, server-kept settings); an exception ends offline.
    static std::function<void(TQVRESTModule&)>& InitializeHook();

    TRESTClient RESTClient1; // the online service
    TRESTClient MailClient;  // the mail web service
    TRESTClient MergeClient; // the document-merge service
    TRESTMetadata restmetadata;
    std::string FQVSessionID;

private:
    bool Skipped() const;
    void ClearEModified();
    std::string TypeName(const std::string& entity) const;
    // The service's accounts: their dialog tells its own refusals, none is kept as the event's.
    bool IsAccount(const std::string& entity) const;

    bool Connect(const std::string& url);
    bool Fail(const std::string& message, bool show = true);
    void LoadUser();
    void SetCredentials(const std::string& user, const std::string& password);
    nlohmann::ordered_json ReadListResults(IQV_RESTObjectList& list, int attempts);
    void ApplyPersistResults();
    void StartPersistTask();
    void Requeue(const TQueuedChange& c);
    void WriteBack(IQV_RESTObject* obj, const nlohmann::ordered_json& json);
    // Takes the answers of a list's batch (sent by part, null for a deletion); a part
    // the service refused keeps its change. Answers 200 or the first refusal's status.
    // With refused given, a refused object's change is kept as refused and its
    // address added there, to be told; with parts given too (the batch's, by part), a
    // create or change that met another row (409) is settled first.
    int ApplyListResults(const std::vector<IQV_RESTObject*>& sent, const std::vector<TBatchResult>& results,
                         std::vector<std::string>* refused = nullptr, const std::vector<TBatchPart>* parts = nullptr);
    // The object's update JSON as the service now holds it, after a read or write.
    void RememberCopy(IQV_RESTObject* obj);
    // The properties of the update JSON that differ from the remembered copy; all of
    // them when none is remembered.
    nlohmann::ordered_json ChangedProperties(IQV_RESTObject* obj, const nlohmann::ordered_json& update) const;
    void MergeIntoCopy(IQV_RESTObject* obj, const nlohmann::ordered_json& sent);
    // The row as the planner knows it: a seating by its guest and seat, anything else by
    // its names; held is the row as this run last held it (a removal has no object). The
    // address only when nothing is known.
    std::string ObjectText(IQV_RESTObject* obj, const std::string& uri,
                           const nlohmann::ordered_json& held = nullptr) const;
    void Refuse(const TQueuedChange& c, const TBatchResult& r, const nlohmann::ordered_json& held = nullptr);
    // The planner was told of a refused change of the object and has not settled it yet.
    bool Told(const IQV_RESTObject* obj) const;
    // Told of a create refused as it stood, and written over since.
    bool WrittenSinceRefused(IQV_RESTObject* obj) const;
    // A refusal sending again cannot cure: the planner may not make the change (403), or
    // it would break what the service holds together, such as the role tree (422).
    static bool RefusedForGood(int status) { return status == 403 || status == 422; }
    // Told once; the change leaves the queue and the object shows what the service holds.
    // A write of a user action the service refused as one (answer): a created object
    // leaves as a refused create does, a changed one shows the row the service holds.
    void RefusedWithItsAction(IQV_RESTObject* obj, bool create, const TBatchResult& answer);
    // Actions of sent the service refused for a row's version (412, another run's write or this
    // run's own whose answer was lost) go once more, whole, laid onto the rows as they now
    // stand, where no other run changed what they change. Their answers replace those in
    // results; the rows that took another run's members too go in othersMerged.
    void ResendActionsOnStoredRows(const std::vector<TQueuedChange>& sent, std::vector<TBatchResult>& results,
                                   std::set<size_t>& othersMerged);
    // The planner is told the change of what was refused (r) and the row stored is shown.
    void NoticeShownAsStored(const std::string& what, const TBatchResult& r);
    static std::string RefusalReason(const TBatchResult& r);
    void GiveUpRefused(IQV_RESTObject* obj, const std::string& uri, const TBatchResult& r,
                       const nlohmann::ordered_json& held = nullptr);
    // A row the service holds under the address of an object this run created is the
    // run's own only when this login created it and it holds what was posted.
    bool StoredByThisRun(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& posted) const;
    // Whoever wrote it, a row that holds what the object holds now loses nothing of the
    // planner's: a create meeting it counts as stored (two planners making one setting
    // alike). A row met by a create the planner changed since is another's.
    static bool HoldsWhatWasPosted(const nlohmann::ordered_json& stored, const nlohmann::ordered_json& posted);
    // The create of obj counts as stored when the row holds what obj holds now (now).
    bool TakenAsCreated(IQV_RESTObject* obj, const nlohmann::ordered_json& stored, const nlohmann::ordered_json& now);
    nlohmann::ordered_json CurrentEntityJSON(IQV_RESTObject* obj) const;
    bool CreatedByThisLogin(const nlohmann::ordered_json& stored) const;
    // The service's row changed, since this run's copy, a property that sent changes.
    bool OthersTouched(IQV_RESTObject* obj, const nlohmann::ordered_json& stored,
                       const nlohmann::ordered_json& sent) const;
    // A resent create met a row this login stored (an earlier send whose answer was
    // lost): it counts as created, and what changed since that send goes as a change.
    void CreatedEarlier(IQV_RESTObject* obj, const nlohmann::ordered_json& stored);
    // The version of the row as this run last read or wrote it: taken from an entity
    // the service answered; 0 when unknown.
    void NoteVersion(IQV_RESTObject* obj, const nlohmann::ordered_json& entity);
    int64_t KnownVersion(IQV_RESTObject* obj);
    // This run held the row once (read, wrote or was refused it) but holds no version of it now.
    bool VersionLost(IQV_RESTObject* obj);
    // The object's row as this planner sees it, for a removal of a row of unknown version.
    nlohmann::ordered_json SeenRow(IQV_RESTObject* obj) const;
    // A removal of a row this run holds no version of: it goes, on the version read now,
    // only while the row holds what the planner saw (seen); another run's row stays and
    // the removal is told as refused. 2xx or 404: gone; 412: kept and told; else no answer.
    int RemoveUnseenRow(IQV_RESTObject* obj, const std::string& uri, const nlohmann::ordered_json& seen);
    // The running batch carries the create of the row at uri.
    bool CreateOnItsWay(const std::string& uri) const;
    // A row naming an object (a guest, a group) whose create the service has not stored
    // yet (unsent, on its way, in posting, refused and kept or leaving): it waits.
    bool NamesUnstored(IQV_RESTObject* obj, const std::vector<IQV_RESTObject*>& posting = {});
    // Such a row's create is put with the creates that wait, its change stays queued
    // (true); else it is left to be sent.
    bool HeldForUnstored(IQV_RESTObject* obj, bool create);
    // The running batch carries a change of the row at uri: the row's version is the one its answer names.
    bool ChangeOnItsWay(const std::string& uri) const;
    // Another run changed the row since this run's version (412): the object shows the
    // service's row (stored, when it could be read) and the change is told as refused.
    void ChangedElsewhere(IQV_RESTObject* obj, const std::string& uri, const nlohmann::ordered_json& stored,
                          bool removal, const nlohmann::ordered_json& held = nullptr);
    // Another run's row holds the address of an object this run created: the user is
    // told and the service's row is read in (stored null: it could not be read).
    void CreateConflict(const TQueuedChange& c, const nlohmann::ordered_json& stored);
    // Another run wrote the row since the version a write named (412): what this run
    // changed of the object goes again once onto the row as it is now, unless that run
    // changed the same properties; then its row is shown and the planner told. 200 with
    // stored the row as it is now stored, 412 when told, else the resend's failure.
    int ChangeOnNewerRow(IQV_RESTObject* obj, const std::string& uri, nlohmann::ordered_json& stored);
    // The writes of a list's batch refused for their version (412), settled as above:
    // a part settled leaves sent (its row taken in), a told one adds its address to refused.
    void SettleRefusedVersions(const std::vector<TBatchPart>& parts, std::vector<IQV_RESTObject*>& sent,
                               std::vector<TBatchResult>& results, std::vector<std::string>& refused);
    void Notice(const std::string& message);
    // A ticket created meanwhile under the number of another planner's: it takes the
    // next free number and the planner is told.
    // One renumbered since posted (posted: the create's body) is sent again as it is.
    bool TakeNewNumber(IQV_RESTObject* obj, const nlohmann::ordered_json& posted = nullptr);
    // A change that gave a ticket a number the service refused as another ticket's
    // (409): the ticket takes the next free number, and the change is queued again.
    bool RenumberedChange(IQV_RESTObject* obj, const nlohmann::ordered_json& sent);
    // A list's create the service refused for a row it holds (409), settled as a
    // single create's is: renumbered and sent again, taken as this login's earlier
    // create, or the other row shown and its address added to refused (told as a
    // poll's read of that row is). False: nothing was read, the refusal stands.
    bool CreateMetRow(IQV_RESTObject* obj, std::vector<std::string>& refused);
    // The object takes the service's row as this run's last copy and version; the windows follow.
    void ShowStoredRow(IQV_RESTObject* obj, const nlohmann::ordered_json& stored);
    // The object takes the service's row; a guest another planner cancelled gives up her
    // seat here, and this planner is told.
    void TakeStoredRow(IQV_RESTObject* obj, const nlohmann::ordered_json& stored);
    // The object holds a change of this run that the service may not hold: queued,
    // being sent, failed or refused (the model's objects do not all keep a flag).
    bool HasLocalChange(IQV_RESTObject* obj);
    // Its change waits in the queue or is on its way.
    bool Queued(IQV_RESTObject* obj);
    // posted: what the failed send carried (the object's update JSON), kept from the
    // first such send.
    void Uncreated(IQV_RESTObject* obj, const nlohmann::ordered_json& posted = nullptr);
    void Created(IQV_RESTObject* obj)
    {
        std::erase(FUncreated, obj);
        FCreateID.erase(obj);
    }
    // The id the object's create carries each time it is sent, made at its first send.
    const std::string& CreateID(IQV_RESTObject* obj);
    // The service answered a create that an earlier send of it had stored (204): it counts
    // as created, and the object shows the row as the service holds it now; a change
    // made here since that send goes onto the row, or is told when the row is another
    // planner's or gone. 1 when it was told as refused, 0 when settled, -1 when the row
    // could not be read (the create waits to be sent again).
    int CreateStoredEarlier(IQV_RESTObject* obj);
    void Undeleted(const std::string& uri);
    void TellRefused(const std::string& uri); // OnUnsentChanges with every refused change
    // A removal of a seating met no row: another login may have seated its guest
    // elsewhere meanwhile, taking this row away. Once nothing of this run waits to be
    // sent, the service is asked where she sits; a seat another login gave her stays,
    // and the removal is told as refused.
    void RemovalMetNoRow(const std::string& uri, const nlohmann::ordered_json& seen);
    void TellGuestsSeatedElsewhere();
    bool RemovalWaits(const std::string& uri) const;

    bool FOnline = false;
    std::string FLastError;
    std::string FUserName; // upper case
    std::string FPassword;
    bool FLoggedIn = false;
    mutable std::unique_ptr<TQV_User> FUnlistedUser; // never written to the service
    TQVTimer PollTimer;
    std::map<std::string, TObjectJPAEntities> FObjectJPAEntities;
    std::map<std::string, std::vector<std::string>> FEntityNotUpdatable; // lower-cased entity

    mutable std::mutex FQueueLock;
    std::unordered_map<std::string, TQueuedChange> FModifiedQueue; // lower-cased URI
    std::vector<std::string> FQueueOrder;                          // keys as first queued
    std::vector<TQueuedChange> FInFlight;                          // the running batch's parts
    uint64_t FGeneration = 0;
    bool FPersistModifiedLock = false;
    std::atomic<bool> FTaskDone{false};
    std::unique_ptr<TBATCHRequest> FTaskBatch;
    std::vector<TBatchResult> FTaskResults;
    bool FTaskOk = false;
    std::string FTaskError;
    std::jthread FTask;
    bool FUnsent = false;
    std::vector<TRefusedChange> FRefused;
    std::vector<TRefusedChange> FDiscarding; // taken from FRefused while they are read back
    // Objects whose create did not reach the service: sent again with the next batch.
    std::vector<IQV_RESTObject*> FUncreated;
    std::vector<std::string> FUndeleted; // addresses whose DELETE found no service
    // The version of each such row when it was removed here (lower-cased address): a
    // row another run changed since is left to it.
    std::unordered_map<std::string, int64_t> FUndeletedVersion;
    // What the planner saw of such a row of unknown version (lower-cased address).
    std::unordered_map<std::string, nlohmann::ordered_json> FUndeletedCopy;
    // Each such row as this run last held it (lower-cased address), whatever its version.
    std::unordered_map<std::string, nlohmann::ordered_json> FUndeletedRow;
    std::unordered_map<std::string, uint64_t> FUndeletedAction; // the user action a waiting removal belongs to
    std::set<std::string> FReadAgain;
    void ReadAgainLater(const std::string& uri);
    // Removals of seatings that met no row, with the row as this run held it.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> FRemovalsMetNoRow;
    // Rows' versions (Ts_modif) as this run last read or wrote them.
    std::unordered_map<IQV_RESTObject*, int64_t> FVersion;
    // What changes of each object whose answers were lost carried (the service may hold it).
    std::unordered_map<IQV_RESTObject*, nlohmann::ordered_json> FUnanswered;
    // What the first send of a create that got no answer carried.
    std::unordered_map<IQV_RESTObject*, nlohmann::ordered_json> FCreateBase;
    // A create refused beside another's row this run could not read: what it carried.
    // Written over since, it is the planner's new value and goes as a create again.
    std::unordered_map<IQV_RESTObject*, nlohmann::ordered_json> FRefusedCreate;
    // Each waiting create's own id: a send whose answer was lost and the next one name the
    // same create, so the service stores it once. Kept for this run only, as the queue is.
    std::unordered_map<IQV_RESTObject*, std::string> FCreateID;
    int FRenumbering = 0; // times the create under way took a new ticket number
    // Refused creates the user gave up (lower-cased addresses): the next sync of their
    // list removes them here instead of sending them again.
    std::vector<std::string> FGivenUp;
    // The object whose create CreateRESTObject is sending; refused creates that leave once
    // the program is idle again.
    IQV_RESTObject* FCreating = nullptr;
    // Objects whose unsent writes belong to one user action: the queue sends them in one
    // change set and a refusal of one refuses all.
    std::map<IQV_RESTObject*, uint64_t> FAction;
    uint64_t FLastAction = 0;
    uint64_t FOpenAction = 0; // the action BeginAction opened; 0 none
    int FActionDepth = 0;
    uint64_t ActionOf(IQV_RESTObject* obj) const
    {
        auto it = FAction.find(obj);
        return it == FAction.end() ? 0 : it->second;
    }
    // obj goes with with's waiting action, or the two make one of their own.
    void JoinAction(IQV_RESTObject* obj, IQV_RESTObject* with)
    {
        const uint64_t action = ActionOf(with) ? ActionOf(with) : ++FLastAction;
        FAction[obj] = action;
        FAction[with] = action;
    }
    bool FApplying = false; // a batch's answers are being taken in
    std::vector<IQV_RESTObject*> FLeaveSoon;
    void LeaveRefusedCreates();
    int SendCreate(IQV_RESTObject* obj, bool readback);
    // What the service held of each object when this run last read or wrote it.
    std::unordered_map<IQV_RESTObject*, nlohmann::ordered_json> FLastCopy;
    int FFailures = 0;
    std::chrono::steady_clock::time_point FNextTry{};
};

} // namespace qv
