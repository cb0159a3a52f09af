/*
 * Checks how an event is loaded from, sent to and kept in step with the online service, without a
 * network. The fakes register themselves as the sync module and the sync host when built; the
 * module notes each transfer as a line of text and answers with canned entities and status codes.
 * The code under test calls them as it would the real ones, and a test then compares the list of
 * calls, the event's state and the flags on the host. Polling has no clock: the tick function is
 * stored, and a test runs it by hand.
 */
#include "event/eventsync.h"
#include "event/rooms.h"
#include "event/tickets.h"

#include "eventxmlfixture.h"

#include "core/longjob.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

using namespace qv::testing;
using Calls = std::vector<std::string>;

// A list the event does not own (role images, roles, tickets, reports).
class NamedList : public IQV_RESTObjectList {
public:
    explicit NamedList(std::string entity) : Entity(std::move(entity)) {}
    std::vector<IQV_RESTObject*> GetEntryList() override { return {}; }
    std::string GetObjectClassName() override { return Entity + "List"; }
    // Canned entities for such a list are dropped; what counts for it is the transfer itself.
    IQV_RESTObject* CreateObjectFromJSON(const nlohmann::ordered_json&) override { return nullptr; }
    std::string GetRESTEntity() override { return Entity; }
    std::string GetRESTURI() override { return Entity + "s"; }
    void Delete(IQV_RESTObject*) override {}
    void SetModified(bool) override {}
    bool IsModified() override { return false; }
    void NotifyUpdate() override {}
    std::string Entity;
};

// Records each transfer as "<op> <entity>" and serves canned entity sets: a list read
// from the service gets one object per canned JSON entity. A status set for an
// entity is answered instead of 200.
class FakeSyncModule : public IQVEventSyncModule {
public:
    // Registering here and clearing in the destructor ties the global module to the fixture's
    // lifetime, so no later test reaches a fake that is gone.
    FakeSyncModule() { SetEventSyncModule(this); }
    ~FakeSyncModule() override { SetEventSyncModule(nullptr); }
    int ReadRESTObject(IQV_RESTObject* obj) override
    {
        Calls.push_back("read " + obj->GetRESTEntity());
        // The data is handed over before the status is returned, so a read that answers 500 has
        // still changed the object.
        obj->SetDBDataJson(EventJson);
        return Answer(obj->GetRESTEntity());
    }
    int ExistsRESTObject(IQV_RESTObject* obj) override
    {
        Calls.push_back("exists " + obj->GetRESTEntity());
        // Known alone decides here; a status set for Event does not change whether the event
        // exists.
        return Known ? 200 : 404;
    }
    // Entities are created before the answer, so a list with an error status arrives filled. This
    // lets a test fail a load after objects have been made.
    int SyncObjectListFromREST(IQV_RESTObjectList& list) override
    {
        Calls.push_back("from " + list.GetRESTEntity());
        if (auto it = Canned.find(list.GetRESTEntity()); it != Canned.end())
            for (const auto& e : it->second)
                list.CreateObjectFromJSON(e);
        return Answer(list.GetRESTEntity());
    }
    int SyncRESTObjectList(IQV_RESTObjectList& list) override
    {
        Calls.push_back("with " + list.GetRESTEntity());
        return Answer(list.GetRESTEntity());
    }
    // Sending succeeds whatever Status says, so failures can be staged for reading and syncing
    // only.
    int SyncObjectListToREST(IQV_RESTObjectList& list) override
    {
        Calls.push_back("to " + list.GetRESTEntity());
        return 200;
    }
    void StartPollTimer(int ms, std::function<void()> tick) override
    {
        Interval = ms;
        // Kept, not run: a test calls Tick itself, and an empty Tick means that polling is off.
        Tick = std::move(tick);
    }
    void StopPollTimer() override
    {
        Interval = 0;
        Tick = nullptr;
    }
    // The count comes first because the index operator would add an entry of 0 for an unknown
    // entity, and 0 would then be its answer.
    int Answer(const std::string& entity) { return Status.count(entity) ? Status[entity] : 200; }

    // Inside this class the member hides the type alias of the same name, so the vector type is
    // spelled out.
    std::vector<std::string> Calls;
    std::map<std::string, nlohmann::ordered_json> Canned;
    nlohmann::ordered_json EventJson = nlohmann::ordered_json::object();
    std::map<std::string, int> Status;
    bool Known = true;
    int Interval = 0;
    std::function<void()> Tick;
};

// A test fills Modified to stage changes on the service; Synced, AllSynced and Polls record what
// the code reports back. Marking an entity as synced does not take it out of Modified, so the next
// tick finds the same changes again.
class FakeTracker : public IQVModifTracking {
public:
    bool PollUpdates() override
    {
        ++Polls;
        return !Modified.empty();
    }
    bool IsModified(const std::string& entity) override { return Modified.count(entity) > 0; }
    void SetSynced(const std::string& entity) override { Synced.insert(entity); }
    void SetAllSynced() override { ++AllSynced; }
    std::set<std::string> Modified;
    std::set<std::string> Synced;
    int AllSynced = 0;
    int Polls = 0;
};

// Loading and syncing flags are passed on to the shared event host, where the tests can read them
// and also set them to imitate a busy program.
class FakeSyncHost : public IQVEventSyncHost {
public:
    explicit FakeSyncHost(FakeEventHost& h) : Host(h) { SetEventSyncHost(this); }
    ~FakeSyncHost() override { SetEventSyncHost(nullptr); }
    void SetLoading(bool f) override { Host.FLoading = f; }
    void SetSyncing(bool f) override { Host.FSyncing = f; }
    bool IsExiting() override { return Exiting; }
    IQV_RESTObjectList* EventList(TQV_Event&, const std::string& entity) override
    {
        auto it = Lists.find(entity);
        // Null tells the caller that the host has no such list; a test erases entries to reach
        // this.
        return it == Lists.end() ? nullptr : &it->second;
    }
    void RefreshEventData(TQV_Event&) override { ++Refreshes; }
    void SetBusyCursor(bool busy) override { Cursor.push_back(busy); }
    void SaveServerSettings() override { ++SettingsWrites; }
    FakeEventHost& Host;
    bool Exiting = false;
    int Refreshes = 0;
    int SettingsWrites = 0;
    std::vector<bool> Cursor;
    std::map<std::string, NamedList> Lists{{"Image", NamedList("Image")},
                                           {"Role", NamedList("Role")},
                                           {"Ticket", NamedList("Ticket")},
                                           {"Report", NamedList("Report")}};
};

// The seat assignment's online list, empty.
class SeatingList : public NamedList {
public:
    SeatingList() : NamedList("Seating") {}
};

// The order of the members matters: sync holds a reference to the host inside env, so env is built
// before it and destroyed after it.
class EventSyncTest : public ::testing::Test {
protected:
    EventXmlEnvironment env;
    FakeSyncModule module;
    FakeSyncHost sync{env.host};
    SeatingList seatingList;
    // Not owned: it points at the tracker made last by the factory below, and it dangles once the
    // event holding that tracker is gone.
    FakeTracker* tracker = nullptr;
    std::vector<std::string> trace;

    void SetUp() override
    {
        EventPartFactories().ModifTracking = [this](TQV_Event&) {
            auto t = std::make_unique<FakeTracker>();
            tracker = t.get();
            return t;
        };
        SetSeatingFactory([this](IQVEvent*) {
            auto s = std::make_unique<LinkSeating>();
            // Hands out the fixture's own list, so the transfer of the seating shows up in the
            // calls under the entity Seating.
            s->FRESTList = [this]() -> IQV_RESTObjectList& { return seatingList; };
            return s;
        });
        SetEventSyncTrace([this](const std::string& l) { trace.push_back(l); });
    }
    void TearDown() override
    {
        // The factory and the trace function capture this fixture and must not be called after it
        // is destroyed.
        EventPartFactories().ModifTracking = nullptr;
        SetEventSyncTrace(nullptr);
        env.host.FEvent = nullptr;
    }
};

// The order is part of the contract: groups come before guests, guests before their relations and
// rooms before the seating, so each list finds what it refers to.
const Calls kReadOrder = {"read Event",         "from Image",  "from Role",           "from Guestgroup",
                          "from Guest",         "from Guestrelation", "from Ticket", "from EventRoomlayout",
                          "from Seating",       "from Report"};

TEST_F(EventSyncTest, LoadReadsEveryListInOrderAndStartsPolling)
{
    const TGUID id = TGUID::NewGUID();
    // These entities reach the new event through the fake's reads, so the counts and names below
    // prove that the lists were filled, not merely asked for.
    module.EventJson = {{"EVENTNAME", "Online gala"}};
    module.Canned["Guest"] = {{{"Person_ID", GUIDToRESTString(TGUID::NewGUID())}, {"SURNAME", "Ng"}},
                              {{"Person_ID", GUIDToRESTString(TGUID::NewGUID())}, {"SURNAME", "Ode"}}};
    module.Canned["EventRoomlayout"] = {{{"FK_roomlayout_ID", GUIDToRESTString(TGUID::NewGUID())},
                                         {"Layout_name", "Terrace"}}};
    // A successful load returns the event to the caller and also makes it the host's open event.
    std::unique_ptr<TQV_Event> ev = LoadEventFromServer(id);
    EXPECT_EQ(module.Calls, kReadOrder);
    EXPECT_EQ(env.host.FEvent, ev.get());
    EXPECT_EQ(ev->GetEGUID(), id);
    EXPECT_EQ(ev->GetField("EVENTNAME"), "Online gala");
    EXPECT_EQ(ev->GetGuestList().GetCount(), 2);
    ASSERT_EQ(EventRooms(ev.get())->GetCount(), 1);
    EXPECT_EQ(EventRooms(ev.get())->GetRoom(0)->GetName(), "Terrace");
    EXPECT_EQ(static_cast<LinkSeating*>(ev->GetEventSeating())->FValidations, 1);
    EXPECT_FALSE(env.host.FLoading);
    EXPECT_EQ(module.Interval, kEventPollIntervalMs);
    ASSERT_TRUE(module.Tick);
    // The load itself asks the tracker once, before a first tick has run.
    EXPECT_EQ(tracker->Polls, 1);
    // Nothing read goes back to the service; the module was only put online.
    EXPECT_EQ(env.rest.Take(), Calls{"online"});
}

TEST_F(EventSyncTest, AFailedLoadLeavesThePreviousEventOpenAndSendsNothing)
{
    auto previous = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(previous.get());
    module.Canned["Guest"] = {{{"Person_ID", GUIDToRESTString(TGUID::NewGUID())}, {"SURNAME", "Ng"}}};
    // Guest relations come after the guests in the read order, so the load breaks off with one
    // guest already created.
    module.Status["Guestrelation"] = 500;
    // Nothing reached the service, and the module is left as it was: put online for the
    // read and taken off again, or kept online for an online event open.
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online before" : "offline before");
        env.rest.FOnline = online;
        // Empties the record, so that the comparison below sees just the calls of this load.
        env.rest.Take();
        EXPECT_THROW(LoadEventFromServer(TGUID::NewGUID()), EEventSyncError);
        EXPECT_EQ(env.host.FEvent, previous.get());
        EXPECT_FALSE(env.host.FLoading);
        EXPECT_FALSE(module.Tick);
        EXPECT_EQ(env.rest.FOnline, online);
        EXPECT_EQ(env.rest.Take(), (online ? Calls{"online"} : Calls{"online", "offline"}));
    }
    // The previous event dies with this test body, before TearDown runs, so the host has to let go
    // of it here.
    env.host.FEvent = nullptr;
}

TEST_F(EventSyncTest, PushCreatesAnUnknownEventThenSendsEveryList)
{
    auto ev = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(ev.get());
    // Not the reading order: groups are sent before roles here, and roles are read before groups.
    const Calls lists = {"to Image", "to Guestgroup", "to Role", "to Guest", "to Guestrelation",
                         "to Ticket", "to EventRoomlayout", "to Seating", "to Report"};
    struct Case {
        bool known;
        const char* call;
    };
    // The answer to exists Event decides between creating and updating. That call goes through the
    // REST module in env, which is why it is missing from the sync module's record and is checked
    // separately.
    for (const Case& c : {Case{false, "create"}, Case{true, "update"}}) {
        SCOPED_TRACE(c.call);
        module.Known = c.known;
        module.Calls.clear();
        env.rest.Take();
        SyncToREST(*ev);
        Calls expected{"exists Event"};
        expected.insert(expected.end(), lists.begin(), lists.end());
        EXPECT_EQ(module.Calls, expected);
        const Calls rest = env.rest.Take();
        ASSERT_EQ(rest.size(), 1u);
        // Finding the text at position 0 means that the entry starts with it; whatever follows is
        // not compared.
        EXPECT_EQ(rest[0].rfind(std::string(c.call) + " TQV_Event", 0), 0u) << rest[0];
    }
}

// The program's host answers only its own lists (pictures and roles): the event's
// tickets and reports are sent, read and polled all the same.
TEST_F(EventSyncTest, TicketsAndReportsAreTheEventsOwnListsWhateverTheHostAnswers)
{
    // A report list and an online list in one object, so the event's own reports can be
    // transferred when the host has no list for them.
    struct Reports : IQVReportList, NamedList {
        Reports() : NamedList("Report") {}
        void Clear() override {}
        void AddReportInternal(const TGUID&, const std::string&, const std::string&) override {}
        void writexml(std::ostream&) override {}
        void ImportReport(const std::string&) override {}
    };
    sync.Lists.erase("Ticket");
    sync.Lists.erase("Report");
    EventPartFactories().Reports = [](TQV_Event&) { return std::make_unique<Reports>(); };
    EventPartFactories().Ticketing = [](TQV_Event& e) { return std::make_unique<TTicketing>(&e); };
    auto ev = std::make_unique<TQV_Event>();
    env.host.SetOpenEvent(ev.get());
    SyncToREST(*ev);
    EXPECT_NE(std::find(module.Calls.begin(), module.Calls.end(), "to Ticket"), module.Calls.end());
    EXPECT_NE(std::find(module.Calls.begin(), module.Calls.end(), "to Report"), module.Calls.end());
    module.Calls.clear();
    // The sent event is given up before the load, so the lists read next belong to a freshly made
    // event.
    ev.reset();
    env.host.FEvent = nullptr;
    std::unique_ptr<TQV_Event> loaded = LoadEventFromServer(TGUID::NewGUID());
    EXPECT_EQ(module.Calls, kReadOrder);
    module.Calls.clear();
    tracker->Modified = {"Ticket", "Report"};
    SyncWithREST(*loaded);
    EXPECT_EQ(module.Calls, (Calls{"with Ticket", "with Report"}));
    loaded.reset();
    // TearDown resets just one of the part factories, so these two must be cleared here or later
    // tests would build their events with them.
    EventPartFactories().Reports = nullptr;
    EventPartFactories().Ticketing = nullptr;
    env.host.FEvent = nullptr;
}

TEST_F(EventSyncTest, ChangesAreReadInOrderAndGuestListenersTold)
{
    std::unique_ptr<TQV_Event> ev = LoadEventFromServer(TGUID::NewGUID());
    RecordingListener guests;
    env.host.Listeners().Add(TListenerKind::GuestList, &guests);
    module.Calls.clear();
    // The set sorts its names, which puts EventRoomlayout before Guest. The calls expected below
    // have it after Guestrelation, so their order comes from the sync and not from the tracker.
    tracker->Modified = {"Guestrelation", "Guest", "Event", "Report", "EventRoomlayout"};
    module.Tick();
    EXPECT_EQ(module.Calls, (Calls{"read Event", "with Guest", "with Guestrelation", "with EventRoomlayout",
                                   "with Report"}));
    EXPECT_EQ(guests.FNotices.size(), 2u);
    EXPECT_EQ(sync.Refreshes, 1);
    // The busy cursor is switched on once and off again.
    EXPECT_EQ(sync.Cursor, (std::vector<bool>{true, false}));
    EXPECT_EQ(sync.SettingsWrites, 1);
    EXPECT_FALSE(env.host.FSyncing);
    EXPECT_EQ(trace.back(), "PollTimer: Synchronizing...");
    env.host.Listeners().Remove(TListenerKind::GuestList, &guests);

    // A file event has no tracker.
    auto file = std::make_unique<TQV_Event>();
    trace.clear();
    module.Calls.clear();
    // Without a tracker nothing is transferred, and the trace reports no updates.
    SyncWithREST(*file);
    EXPECT_EQ(trace, Calls{"PollTimer: No updates detected"});
    EXPECT_TRUE(module.Calls.empty());
    env.host.FEvent = ev.get();
}

TEST_F(EventSyncTest, TicksWaitWhileTheProgramIsBusy)
{
    std::unique_ptr<TQV_Event> ev = LoadEventFromServer(TGUID::NewGUID());
    tracker->Modified = {"Guest"};
    struct Case {
        const char* name;
        // A pointer to the flag lets one loop raise and lower flags that live in different
        // objects.
        bool* flag;
    };
    const Case cases[] = {{"loading", &env.host.FLoading},
                          {"syncing", &env.host.FSyncing},
                          {"importing", &env.host.FInImport},
                          {"exiting", &sync.Exiting}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.Calls.clear();
        *c.flag = true;
        module.Tick();
        *c.flag = false;
        EXPECT_TRUE(module.Calls.empty());
        // A skipped tick does not write the settings either, and neither did the load.
        EXPECT_EQ(sync.SettingsWrites, 0);
    }
    {
        // The block ends the long job before the next tick.
        TLongJobScope job;
        module.Tick();
        EXPECT_TRUE(module.Calls.empty());
    }
    // Skipped ticks lose nothing: the change is still pending and is read once the program is
    // idle.
    module.Tick();
    EXPECT_EQ(module.Calls, Calls{"with Guest"});
}

TEST_F(EventSyncTest, AChangeCountsAsSeenOnlyOnceItsListWasRead)
{
    std::unique_ptr<TQV_Event> ev = LoadEventFromServer(TGUID::NewGUID());
    EXPECT_EQ(tracker->AllSynced, 1); // the load read every list
    module.Calls.clear();
    tracker->Modified = {"Event", "Guest", "Report", "RoomObject"};
    // Both statuses are set after the load, which would otherwise have failed itself.
    module.Status["Guest"] = 503;  // the guests' re-read fails
    module.Status["Event"] = 500;  // and so does the event's
    module.Tick();
    // Room objects are part of their rooms' layouts: the rooms are read again.
    EXPECT_EQ(module.Calls, (Calls{"read Event", "with Guest", "with EventRoomlayout", "with Report"}));
    // Guest and Event are missing because their reads failed, so they stay due for a later tick.
    // The failures do not keep the other lists from being read, and RoomObject is marked together
    // with the rooms that contain it.
    EXPECT_EQ(tracker->Synced, (std::set<std::string>{"EventRoomlayout", "RoomObject", "Report"}));
    env.host.FEvent = ev.get();
}

} // namespace
} // namespace qv
