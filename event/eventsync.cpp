/*
 * Moves an event between the program and the online service and keeps an open one in step.
 * SyncFromREST reads everything and then starts the poll timer; its ticks come back through
 * PollTimerTick into SyncWithREST, which re-reads what the event's change tracker names, while
 * SyncToREST pushes everything the other way. LoadEventFromServer and TEventOpening wrap a read so
 * that a failure brings back the earlier event, its roles and the online state. The module and the
 * host are reached through registered pointers that are not owned here.
 */
#include "event/eventsync.h"

#include "core/longjob.h"
#include "core/restmodule.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "model/eventhost.h"

#include <chrono>

namespace qv {

namespace {

// The slots are function statics, so code that registers from its own static initialiser finds
// them already built. This one and the host's hold a plain pointer: whoever registers an object
// must register null before destroying it.
IQVEventSyncModule*& evsyncModuleSlot()
{
    static IQVEventSyncModule* m = nullptr;
    return m;
}

IQVEventSyncHost*& evsyncHostSlot()
{
    static IQVEventSyncHost* h = nullptr;
    return h;
}

std::function<void(const std::string&)>& evsyncTrace()
{
    static std::function<void(const std::string&)> t;
    return t;
}

void evsyncLine(const std::string& line)
{
    if (evsyncTrace())
        evsyncTrace()(line);
}

// Only 400 and above is a failure; 0, the answer for a skipped transfer, passes like 200.
void evsyncCheck(int status, const std::string& what)
{
    if (status >= 400)
        throw EEventSyncError(what + " failed with status " + std::to_string(status));
}

IQV_RESTObjectList* evsyncOtherList(TQV_Event& ev, const char* entity)
{
    IQVEventSyncHost* h = GetEventSyncHost();
    return h ? h->EventList(ev, entity) : nullptr;
}

// The event's lists by tracker entity name; none for a part that does not exist.
IQV_RESTObjectList* evsyncList(TQV_Event& ev, const std::string& entity)
{
    if (entity == "Guestgroup")
        return &ev.GetGuestGroupList();
    if (entity == "Guest")
        return &ev.GetGuestList();
    if (entity == "Guestrelation")
        return &ev.GetGuestRelationList();
    if (entity == "EventRoomlayout")
        return EventRooms(&ev);
    if (entity == "Seating")
        return ev.GetEventSeating() ? &ev.GetEventSeating()->RESTList() : nullptr;
    // Tickets and reports are the event's own parts, whoever hosts the program.
    if (entity == "Ticket")
        if (auto* tickets = dynamic_cast<IQV_RESTObjectList*>(ev.GetTicketing()))
            return tickets;
    if (entity == "Report")
        if (auto* reports = dynamic_cast<IQV_RESTObjectList*>(ev.GetReportList()))
            return reports;
    // Image, Role and unknown names end here, and so do Ticket and Report when the event's own
    // part is missing or is not a REST list; without a host the answer is none.
    return evsyncOtherList(ev, entity.c_str());
}

void evsyncNotifyGuests(TQV_Event& ev, bool force)
{
    if (IQVEventMainForm* mf = GetEventMainForm())
        NotifyGuestListChange(mf->Listeners(), &ev, force);
}

struct TEvsyncFlag {
    explicit TEvsyncFlag(void (IQVEventSyncHost::*set)(bool)) : FSet(set)
    {
        if (IQVEventSyncHost* h = GetEventSyncHost())
            (h->*FSet)(true);
    }
    // Cleared in the destructor, so a transfer that throws cannot leave the flag set. The host is
    // looked up again because it may have been unregistered meanwhile.
    ~TEvsyncFlag()
    {
        if (IQVEventSyncHost* h = GetEventSyncHost())
            (h->*FSet)(false);
    }
    void (IQVEventSyncHost::*FSet)(bool);
};

} // namespace

void SetEventSyncModule(IQVEventSyncModule* module) { evsyncModuleSlot() = module; }
IQVEventSyncModule* GetEventSyncModule() { return evsyncModuleSlot(); }
void SetEventSyncHost(IQVEventSyncHost* host) { evsyncHostSlot() = host; }
IQVEventSyncHost* GetEventSyncHost() { return evsyncHostSlot(); }
void SetEventSyncTrace(std::function<void(const std::string&)> trace) { evsyncTrace() = std::move(trace); }

void SyncFromREST(TQV_Event& ev)
{
    IQVEventSyncModule* m = GetEventSyncModule();
    if (!m)
        throw EEventSyncError("The online service is not available");
    // The tracker learns the service's current times, so changes already there are not
    // reported again later.
    if (IQVModifTracking* t = ev.GetModifTracking())
        t->PollUpdates();
    {
        TEvsyncFlag loading(&IQVEventSyncHost::SetLoading);
        if (IQVRESTModule* rest = GetRESTModule())
            rest->SetERESTOnline(true);
        evsyncCheck(m->ReadRESTObject(&ev), "Reading the event");
        // Seating stands last because its links join guests with seats of the room layouts, and
        // Validate after the loop then finds all of them read. A list that does not exist is
        // passed over; a status of 400 or more throws and leaves the rest unread.
        for (const char* entity :
             {"Image", "Role", "Guestgroup", "Guest", "Guestrelation", "Ticket", "EventRoomlayout", "Seating"})
            if (IQV_RESTObjectList* list = evsyncList(ev, entity))
                evsyncCheck(m->SyncObjectListFromREST(*list), std::string("Reading ") + entity);
        if (IQVEventSeating* s = ev.GetEventSeating())
            s->Validate();
        if (IQV_RESTObjectList* reports = evsyncList(ev, "Report"))
            evsyncCheck(m->SyncObjectListFromREST(*reports), "Reading Report");
        ev.ResetTicketNumber();
    }
    // Only now are the changes the first poll found read.
    if (IQVModifTracking* t = ev.GetModifTracking())
        t->SetAllSynced();
    // The timer's callback keeps a bare pointer, so the timer must be stopped, or restarted for
    // another event, before this one is freed.
    TQV_Event* target = &ev;
    m->StartPollTimer(kEventPollIntervalMs, [target] { PollTimerTick(target); });
}

TEventOpening::TEventOpening(bool openEventPolls)
    : FRoles(dynamic_cast<TRoleConfig*>(OpenRoleConfig())), FPrevious(dynamic_cast<TQV_Event*>(OpenEvent())),
      FPolled(openEventPolls)
{
    // Noted now because a read switches the service online; Abandon compares against this value.
    if (IQVRESTModule* rest = GetRESTModule())
        FWasOnline = rest->GetERESTOnline();
    if (FRoles)
        FRoles->HoldEventRead(true);
}

TEventOpening::~TEventOpening() { Abandon(); }

void TEventOpening::Commit()
{
    if (FDone)
        return;
    // Set before the work, so the destructor's Abandon does nothing after a Commit, and a second
    // call of either returns at once.
    FDone = true;
    if (FRoles) {
        FRoles->HoldEventRead(false);
        FRoles->EndEventRead(true);
    }
}

void TEventOpening::Abandon()
{
    if (FDone)
        return;
    FDone = true;
    if (IQVEventMainForm* mf = GetEventMainForm())
        mf->SetOpenEvent(FPrevious);
    // As in Commit, the hold is released before EndEventRead; true keeps the roles that were read,
    // false brings back those of the open event.
    if (FRoles) {
        FRoles->HoldEventRead(false);
        FRoles->EndEventRead(false);
    }
    IQVRESTModule* rest = GetRESTModule();
    if (!rest)
        return;
    if (rest->GetERESTOnline() != FWasOnline)
        rest->SetERESTOnline(FWasOnline);
    // A read from the service polled for the event that failed: the open one polls again.
    if (IQVEventSyncModule* m = GetEventSyncModule(); m && FPolled && rest->GetERESTOnline() && FPrevious) {
        TQV_Event* polled = FPrevious;
        m->StartPollTimer(kEventPollIntervalMs, [polled] { PollTimerTick(polled); });
    }
}

// Notes the open event and the online state first, since SyncFromREST changes the latter, and then
// reads into a fresh event. The catch block undoes in a fixed order: timer, open event, roles,
// half-read event, online state. The caller owns the event returned, and the poll timer already
// runs for it.
std::unique_ptr<TQV_Event> LoadEventFromServer(const TGUID& guid)
{
    IQVEventMainForm* mf = GetEventMainForm();
    TQV_Event* previous = dynamic_cast<TQV_Event*>(OpenEvent());
    // The event brings the roles and pictures the service holds for it; the open
    // event's stay aside until the read is complete.
    TRoleConfig* roles = dynamic_cast<TRoleConfig*>(OpenRoleConfig());
    IQVRESTModule* rest = GetRESTModule();
    const bool wasOnline = rest && rest->GetERESTOnline();
    std::unique_ptr<TQV_Event> ev;
    try {
        TEvsyncFlag loading(&IQVEventSyncHost::SetLoading);
        if (roles)
            roles->BeginServerEventRead();
        ev = std::make_unique<TQV_Event>(guid);
        SyncFromREST(*ev);
        if (roles)
            roles->EndEventRead(true);
    } catch (const std::exception& e) {
        // No half-read event stays open, and nothing of it may reach the service.
        if (IQVEventSyncModule* m = GetEventSyncModule())
            m->StopPollTimer();
        if (mf)
            mf->SetOpenEvent(previous);
        {
            // The open event's roles and pictures come back; the read's groups go without
            // taking roles along.
            TEvsyncFlag loading(&IQVEventSyncHost::SetLoading);
            if (roles)
                roles->EndEventRead(false);
            ev.reset();
        }
        // The module goes back to where it was: offline unless an event was open online.
        if (rest && rest->GetERESTOnline() != wasOnline)
            rest->SetERESTOnline(wasOnline);
        // A sync error goes on unchanged with its own message; other standard exceptions are
        // wrapped in one, keeping their text.
        if (dynamic_cast<const EEventSyncError*>(&e))
            throw;
        throw EEventSyncError(std::string("The online event could not be loaded: ") + e.what());
    }
    return ev;
}

void SyncToREST(TQV_Event& ev)
{
    IQVEventSyncModule* m = GetEventSyncModule();
    IQVRESTModule* rest = GetRESTModule();
    if (!m || !rest)
        return;
    if (!rest->GetERESTOnline())
        rest->SetERESTOnline(true);
    // Only 404 creates the event; any other answer, 0 included, leads to the update.
    if (m->ExistsRESTObject(&ev) == 404)
        evsyncCheck(rest->CreateRESTObject(&ev, false), "Creating the event");
    else
        evsyncCheck(rest->UpdateRESTObject(&ev), "Updating the event");
    // The first list that fails throws, with the lists before it already sent; a new SyncToREST
    // sends them all again.
    for (const char* entity : {"Image", "Guestgroup", "Role", "Guest", "Guestrelation", "Ticket", "EventRoomlayout",
                               "Seating", "Report"})
        if (IQV_RESTObjectList* list = evsyncList(ev, entity))
            evsyncCheck(m->SyncObjectListToREST(*list), std::string("Sending ") + entity);
}

void SyncWithREST(TQV_Event& ev)
{
    IQVModifTracking* t = ev.GetModifTracking();
    if (!t || !t->PollUpdates()) {
        evsyncLine("PollTimer: No updates detected");
        return;
    }
    evsyncLine("PollTimer: Synchronizing...");
    TEvsyncFlag syncing(&IQVEventSyncHost::SetSyncing);
    IQVEventSyncModule* m = GetEventSyncModule();
    if (!m)
        return;
    IQVEventSyncHost* host = GetEventSyncHost();
    if (host)
        host->SetBusyCursor(true);
    struct TRestoreCursor {
        IQVEventSyncHost* h;
        ~TRestoreCursor()
        {
            if (h)
                h->SetBusyCursor(false);
        }
    } restore{host};
    // A change counts as seen only once its list was read: a failed re-read leaves
    // it to the next poll.
    auto sync = [&](const char* entity) {
        IQV_RESTObjectList* list = evsyncList(ev, entity);
        // A part that does not exist counts as synced, since otherwise its mark would never be
        // cleared. A status such as 500 leaves the mark standing.
        if (!list || m->SyncRESTObjectList(*list) < 400)
            t->SetSynced(entity);
    };
    if (t->IsModified("Event")) {
        // Stricter than the lists: nothing but 200 clears the mark, so a skipped read (0) is tried
        // again at a later poll. The window is refreshed either way.
        if (m->ReadRESTObject(&ev) == 200)
            t->SetSynced("Event");
        if (host)
            host->RefreshEventData(ev);
    }
    if (t->IsModified("Image"))
        sync("Image");
    if (t->IsModified("Guestgroup")) {
        sync("Guestgroup");
        evsyncNotifyGuests(ev, true);
    }
    if (t->IsModified("Role"))
        sync("Role");
    if (t->IsModified("Guest")) {
        sync("Guest");
        evsyncNotifyGuests(ev, true);
    }
    if (t->IsModified("Seating"))
        sync("Seating");
    if (t->IsModified("Ticket")) {
        sync("Ticket");
        ev.ResetTicketNumber();
    }
    if (t->IsModified("Guestrelation")) {
        sync("Guestrelation");
        evsyncNotifyGuests(ev, true);
    }
    // Room objects live in their rooms' layouts unless the program keeps a list of them.
    const bool roomObjects = t->IsModified("RoomObject");
    IQV_RESTObjectList* objects = roomObjects ? evsyncList(ev, "RoomObject") : nullptr;
    if (t->IsModified("EventRoomlayout") || (roomObjects && !objects)) {
        IQV_RESTObjectList* rooms = evsyncList(ev, "EventRoomlayout");
        if (!rooms || m->SyncRESTObjectList(*rooms) < 400) {
            t->SetSynced("EventRoomlayout");
            if (roomObjects && !objects)
                t->SetSynced("RoomObject");
        }
    }
    if (objects)
        sync("RoomObject");
    if (t->IsModified("Report"))
        sync("Report");
}

void PollTimerTick(TQV_Event* ev)
{
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    evsyncLine("PollTimer: " + std::to_string(ticks));
    IQVEventSyncHost* host = GetEventSyncHost();
    if (!ev || HostLoading() || HostSyncing() || HostInImport() || (host && host->IsExiting()) || LongJobActive())
        return;
    SyncWithREST(*ev);
    // Also reached when the poll found no changes, so the host gets its chance to save on quiet
    // ticks too.
    if (host)
        host->SaveServerSettings();
}

} // namespace qv
