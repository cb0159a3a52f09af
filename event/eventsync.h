#pragma once
// An event that lives in the online service: loading it, pushing a file event to the
// service, and keeping an open online event in step through the poll timer. The list
// transfers themselves are the online module's; what is needed of it and of the main
// window is declared here and registered by them.

#include "event/eventdata.h"
#include "model/restobject.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace qv {

// A transfer the service refused or that failed: the event is not complete.
class EEventSyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The online module's list and object transfers and its poll timer. Each transfer
// answers the HTTP status (0: skipped); a failure may also throw.
class IQVEventSyncModule {
public:
    virtual ~IQVEventSyncModule() = default;
    virtual int ReadRESTObject(IQV_RESTObject* obj) = 0;
    virtual int ExistsRESTObject(IQV_RESTObject* obj) = 0;
    // The service wins: the list is made equal to the entity set.
    virtual int SyncObjectListFromREST(IQV_RESTObjectList& list) = 0;
    // Per object the newer side wins.
    virtual int SyncRESTObjectList(IQV_RESTObjectList& list) = 0;
    // The program wins: the entity set is made equal to the list.
    virtual int SyncObjectListToREST(IQV_RESTObjectList& list) = 0;
    // Starts (or restarts) the poll timer with that interval; onTick runs on the
    // user-interface thread.
    virtual void StartPollTimer(int intervalMs, std::function<void()> onTick) = 0;
    virtual void StopPollTimer() = 0;
};
void SetEventSyncModule(IQVEventSyncModule* module);
IQVEventSyncModule* GetEventSyncModule();

// What the synchronisation needs of the main window.
class IQVEventSyncHost {
public:
    virtual ~IQVEventSyncHost() = default;
    virtual void SetLoading(bool flag) = 0;
    virtual void SetSyncing(bool flag) = 0;
    virtual bool IsExiting() = 0;
    // Lists the event does not own: "Image" (role images), "Role" (roles), "Ticket",
    // "Report"; none when the part does not exist.
    virtual IQV_RESTObjectList* EventList(TQV_Event& event, const std::string& entity) = 0;
    // The event-data window, when open, shows the event's values again.
    virtual void RefreshEventData(TQV_Event& event) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // User settings kept on the server: written when they have unsaved changes.
    virtual void SaveServerSettings() = 0;
};
void SetEventSyncHost(IQVEventSyncHost* host);
IQVEventSyncHost* GetEventSyncHost();

// Trace lines ("PollTimer: ..."); the default writes nothing.
void SetEventSyncTrace(std::function<void(const std::string&)> trace);

constexpr int kEventPollIntervalMs = 3000;

class TRoleConfig;

// An open is whole or nothing. While an opening lasts, the roles and pictures a read
// brings wait beside the open event's; Commit lets them replace those. An opening that
// ends without Commit puts back the open event, its roles and pictures, and its online
// state with its poll, as they were when it began.
class TEventOpening {
public:
    // openEventPolls: the open event is an online one, which the poll keeps in step.
    explicit TEventOpening(bool openEventPolls = false);
    ~TEventOpening();
    TEventOpening(const TEventOpening&) = delete;
    TEventOpening& operator=(const TEventOpening&) = delete;
    // The read and the lock have succeeded: the read's roles and pictures stay.
    void Commit();
    // Puts everything back at once (before the half-read event is freed).
    void Abandon();

private:
    TRoleConfig* FRoles = nullptr;
    TQV_Event* FPrevious = nullptr;
    bool FPolled = false;
    bool FWasOnline = false;
    bool FDone = false;
};

// Loads the online event with that GUID as the open event. A failed load leaves the
// previous open event (if any) open and throws EEventSyncError.
std::unique_ptr<TQV_Event> LoadEventFromServer(const TGUID& guid);
// Full read, the service wins; then the poll timer runs for this event.
void SyncFromREST(TQV_Event& event);
// Full push, the program wins; the event entity is created when the service lacks it.
void SyncToREST(TQV_Event& event);
// Re-reads what the change tracker reports as changed.
void SyncWithREST(TQV_Event& event);
// The poll timer's tick: nothing while loading, syncing, importing, exiting or a long
// job runs.
void PollTimerTick(TQV_Event* event);

} // namespace qv
