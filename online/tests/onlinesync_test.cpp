// The change queue, the list synchronisation and the change-tracker poll against
// the project's own service, with two program runs (modules) sharing it.

#include "online/batchrequest.h"
#include "online/modiftracking.h"
#include "online/restmodule.h"

#include "event/eventdata.h"
#include "online/tests/support/fakeobjects.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv {
namespace {

class OnlineSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        ASSERT_TRUE(a.GoOnline(Server().URL, "planner", Server().Password)) << a.LastError();
        ASSERT_TRUE(b.GoOnline(Server().URL, "other", "other-" + Server().Password)) << b.LastError();
        a.BackoffFirst = b.BackoffFirst = std::chrono::milliseconds(0);
        SetRESTModule(&a);
    }
    void TearDown() override { SetRESTModule(nullptr); }

    // The guests of the event as the service holds them, read by the other run.
    FakeGuestList ServiceGuests(const TGUID& ev)
    {
        SetRESTModule(&b);
        FakeGuestList list(ev);
        b.LoadObjectListFromREST(list);
        SetRESTModule(&a);
        return list;
    }
    void SendQueued(TQVRESTModule& m)
    {
        m.ApplicationIdle();
        m.WaitPersistModified();
    }

    TQVRESTModule a, b;
    TGUID ev = TGUID::NewGUID();
};

// Another object of the same entity, as the model would hold it.
std::unique_ptr<FakeGuest> Twin(FakeGuest& g)
{
    auto t = std::make_unique<FakeGuest>(g.FEvent, g.FID);
    t->FData.Assign(&g.FData);
    t->FAudit = g.FAudit;
    return t;
}

// A socket that accepts connections and never answers.
class StalledServer {
public:
    StalledServer()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(FFd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
        URL = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/odata/";
    }
    ~StalledServer() { ::close(FFd); }
    std::string URL;

private:
    int FFd = -1;
};

// n guests of event ev stored on the service directly, named "Guest 1" .. "Guest n".
void StoreGuests(const TGUID& ev, int n)
{
    const std::string event = GUIDToRESTString(ev);
    Server().Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
                 ") INSERT INTO quorvel_Guests (FK_event_ID, Person_ID, Firstname, Ts_create, Ts_modif, Created_by, "
                 "Modified_by) SELECT '" + event + "', printf('%08x-0000-4000-8000-%012x', i, i), 'Guest ' || i, "
                 "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'planner', 'planner' "
                 "FROM n");
}

// The service pages lists at 1,000 and names the next page by an absolute address
// of its own (host "localhost", query encoded): every page is read.
TEST_F(OnlineSyncTest, ListsOfEveryLengthLoadSyncAndPushWhole)
{
    for (int n : {999, 1000, 1001, 2500}) {
        SCOPED_TRACE(n);
        const TGUID event = TGUID::NewGUID();
        StoreGuests(event, n);
        FakeGuestList loaded(event);
        ASSERT_EQ(a.LoadObjectListFromREST(loaded), 200);
        EXPECT_EQ(loaded.FGuests.size(), size_t(n));
        ASSERT_NE(loaded.Find("Guest " + std::to_string(n)), nullptr);

        FakeGuestList synced(event);
        synced.Add("New");
        EXPECT_EQ(a.SyncRESTObjectList(synced), 200);
        EXPECT_EQ(synced.FGuests.size(), size_t(n) + 1);

        // The last guest comes on the last page; the push deletes nothing it did not read.
        FakeGuest* last = loaded.Find("Guest " + std::to_string(n));
        last->FData.SetField("Firstname", "Last");
        last->SetModified(true);
        EXPECT_EQ(a.SyncObjectListToREST(loaded), 200);
        const std::string where = "FK_event_ID = '" + GUIDToRESTString(event) + "'";
        EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where), std::to_string(n));
        EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where + " AND Firstname = 'Last'"), "1");
    }
}

// The service takes at most 1,000 parts in one batch: larger pushes, syncs and queues
// go in several batches, and everything arrives once.
TEST_F(OnlineSyncTest, MoreChangesThanOneBatchTakesArriveWhole)
{
    const std::string where = "FK_event_ID = '" + GUIDToRESTString(ev) + "'";
    FakeGuestList mine(ev);
    for (int i = 0; i < 2001; ++i)
        mine.Add("Pushed " + std::to_string(i));
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where), "2001");
    for (const auto& g : mine.FGuests)
        ASSERT_GT(g->FAudit.TsCreate, 0) << g->FData.GetField("Firstname");

    for (int i = 0; i < 1200; ++i)
        mine.Add("Synced " + std::to_string(i));
    ASSERT_EQ(a.SyncRESTObjectList(mine), 200);
    EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where), "3201");

    for (int i = 0; i < 1500; ++i) {
        FakeGuest& g = *mine.FGuests[size_t(i)];
        g.FData.SetField("Firstname", "Queued " + std::to_string(i));
        g.SetModified(true);
        a.MarkModified(&g);
    }
    SendQueued(a);
    EXPECT_FALSE(a.HasUnsentChanges());
    EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where + " AND Firstname LIKE 'Queued %'"),
              "1500");
    EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where), "3201");
}

// A refused later batch leaves the earlier ones stored and known as stored, so that
// nothing is created twice, and its own parts unsent.
TEST_F(OnlineSyncTest, ARefusedLaterBatchKeepsWhatTheEarlierOnesStored)
{
    FakeGuestList mine(ev);
    FakeGuest& first = mine.Add("First");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    for (int i = 0; i < 1100; ++i)
        mine.Add("More " + std::to_string(i));
    FakeGuest& dup = *mine.FGuests[1050];
    dup.FID = first.FID; // a second POST of the same key, in the second batch
    EXPECT_GE(a.SyncObjectListToREST(mine), 400);
    for (size_t i = 1; i <= 1000; ++i)
        ASSERT_GT(mine.FGuests[i]->FAudit.TsCreate, 0) << i;
    for (size_t i = 1001; i < mine.FGuests.size(); ++i)
        ASSERT_EQ(mine.FGuests[i]->FAudit.TsCreate, 0) << i;
    const std::string where = "FK_event_ID = '" + GUIDToRESTString(ev) + "'";
    EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Guests WHERE " + where), "1001");
}

TEST_F(OnlineSyncTest, TheEventChooserListsEveryEvent)
{
    Server().Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) INSERT INTO "
                 "quorvel_Events (Event_ID, EVENTNAME, Ts_create, Ts_modif) SELECT printf('%08x-1111-4000-8000-"
                 "%012x', i, i), 'Chosen ' || i, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
                 "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM n");
    const nlohmann::ordered_json answer = a.MakeRESTQueryJson("Events", "");
    ASSERT_TRUE(answer.is_object() && answer["d"]["results"].is_array()) << answer.dump().substr(0, 300);
    std::set<std::string> names;
    for (const auto& e : answer["d"]["results"])
        if (e.value("EVENTNAME", std::string()).rfind("Chosen ", 0) == 0)
            names.insert(e["EVENTNAME"].get<std::string>());
    EXPECT_EQ(names.size(), 1001u);
    EXPECT_FALSE(answer["d"].contains("__next"));
}

TEST_F(OnlineSyncTest, QueuedEditsArriveInOneBatchAtIdle)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Ann");
    FakeGuest& h = mine.Add("Ben");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    const TAuditData created = g.FAudit;
    EXPECT_GT(created.TsCreate, 0);

    g.FData.SetField("Firstname", "Anna");
    g.SetModified(true);
    g.FData.SetField("Firstname", "Annie");
    a.MarkModified(&g); // queued once, with its latest fields
    FakeGuest shouting(ev, g.FID);
    shouting.FURI = g.GetRESTURI();
    for (char& c : shouting.FURI)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    a.MarkModified(&shouting); // the same address, letter case aside
    EXPECT_EQ(a.QueuedCount(), 1u);
    a.MarkModified(&g);
    h.FData.SetField("Firstname", "Benno");
    h.SetModified(true);
    a.MarkModified(&h);
    EXPECT_EQ(a.QueuedCount(), 2u);

    SendQueued(a);
    EXPECT_EQ(a.QueuedCount(), 0u);
    EXPECT_FALSE(g.IsModified());
    EXPECT_FALSE(h.IsModified());
    EXPECT_FALSE(a.HasUnsentChanges());
    EXPECT_GE(g.FAudit.TsModif, created.TsModif);
    FakeGuestList there = ServiceGuests(ev);
    EXPECT_NE(there.Find("Annie"), nullptr);
    EXPECT_NE(there.Find("Benno"), nullptr);
}

TEST_F(OnlineSyncTest, NothingIsQueuedOfflineOrForObjectsWithoutAddress)
{
    TQVRESTModule offline;
    FakeGuest g(ev, TGUID::NewGUID());
    offline.MarkModified(&g);
    EXPECT_EQ(offline.QueuedCount(), 0u);

    class NoAddress : public FakeGuest {
    public:
        using FakeGuest::FakeGuest;
        std::string GetRESTURI() override { return {}; }
    } n(ev, TGUID::NewGUID());
    a.MarkModified(&n);
    EXPECT_EQ(a.QueuedCount(), 0u);
}

TEST_F(OnlineSyncTest, AFreedObjectLeavesTheQueueAndTheRunningBatch)
{
    FakeGuestList mine(ev);
    mine.Add("Cy");
    mine.Add("Dee");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    {
        auto gone = Twin(*mine.FGuests[0]);
        a.MarkModified(gone.get());
    } // freed while queued
    EXPECT_EQ(a.QueuedCount(), 0u);

    auto sending = Twin(*mine.FGuests[1]);
    sending->FData.SetField("Firstname", "Deedee");
    sending->SetModified(true);
    a.MarkModified(sending.get());
    a.ApplicationIdle();
    sending.reset(); // freed while its batch is out: the answer must not reach it
    a.WaitPersistModified();
    EXPECT_FALSE(a.PersistModifiedPending());
    EXPECT_NE(ServiceGuests(ev).Find("Deedee"), nullptr);
}

TEST_F(OnlineSyncTest, AFailedSendKeepsTheChangesForALaterIdleMoment)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Eve");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    std::vector<std::string> reports;
    a.OnUnsentChanges = [&](const std::string& message, const std::vector<std::string>&) {
        reports.push_back(message);
    };

    const std::string url = a.RESTClient1.BaseURL;
    a.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // the service is gone
    g.FData.SetField("Firstname", "Eva");
    g.SetModified(true);
    a.MarkModified(&g);
    SendQueued(a);
    EXPECT_TRUE(a.HasUnsentChanges());
    EXPECT_EQ(a.QueuedCount(), 1u);
    EXPECT_TRUE(g.IsModified());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].empty());

    a.RESTClient1.BaseURL = url; // back again
    SendQueued(a);
    EXPECT_FALSE(a.HasUnsentChanges());
    EXPECT_FALSE(g.IsModified());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].empty());
    EXPECT_NE(ServiceGuests(ev).Find("Eva"), nullptr);
}

TEST_F(OnlineSyncTest, ARefusedPartIsReportedAndTheOthersArrive)
{
    FakeGuestList mine(ev);
    FakeGuest& good = mine.Add("Fay");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    FakeGuest missing(ev, TGUID::NewGUID());
    missing.FURI = "Guests(Person_ID=" + GUIDToODataLiteral(missing.FID) + ")"; // refused: a key is missing
    missing.SetModified(true);
    std::vector<std::string> refused;
    a.OnUnsentChanges = [&](const std::string&, const std::vector<std::string>& r) { refused = r; };

    a.MarkModified(&missing);
    good.FData.SetField("Firstname", "Faye");
    good.SetModified(true);
    a.MarkModified(&good);
    SendQueued(a);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], missing.GetRESTURI());
    EXPECT_TRUE(missing.IsModified());
    EXPECT_FALSE(good.IsModified());
    EXPECT_EQ(a.QueuedCount(), 0u);
    EXPECT_NE(ServiceGuests(ev).Find("Faye"), nullptr);
}

TEST_F(OnlineSyncTest, AChangeDuringASendGoesInTheNextBatch)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Gil");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    g.FData.SetField("Firstname", "Gill");
    g.SetModified(true);
    a.MarkModified(&g);
    a.ApplicationIdle();
    g.FData.SetField("Firstname", "Gilly"); // while the first batch is out
    a.MarkModified(&g);
    a.WaitPersistModified();
    EXPECT_EQ(a.QueuedCount(), 1u);
    EXPECT_TRUE(g.IsModified()); // the newer change is not on the service yet
    SendQueued(a);
    EXPECT_FALSE(g.IsModified());
    EXPECT_NE(ServiceGuests(ev).Find("Gilly"), nullptr);
}

TEST_F(OnlineSyncTest, ListsLoadAndSynchroniseBothWays)
{
    // B pushes the event's guests; A loads them.
    SetRESTModule(&b);
    FakeGuestList pushed(ev);
    pushed.Add("Hal");
    pushed.Add("Ida");
    ASSERT_EQ(b.SyncObjectListToREST(pushed), 200);
    SetRESTModule(&a);
    FakeGuestList mine(ev);
    FakeGuest& extra = mine.Add("LocalOnly");
    extra.FAudit.TsCreate = 1; // stored once
    ASSERT_EQ(a.LoadObjectListFromREST(mine), 200);
    EXPECT_EQ(mine.FGuests.size(), 3u); // the load removes nothing
    EXPECT_EQ(mine.FNotified, 1);
    ASSERT_EQ(a.SyncObjectListFromREST(mine), 200);
    EXPECT_EQ(mine.FGuests.size(), 2u); // the service wins
    ASSERT_NE(mine.Find("Hal"), nullptr);

    // A edits Hal and adds a guest; B deletes Ida; then the two-way runs.
    FakeGuest* hal = mine.Find("Hal");
    hal->FData.SetField("Firstname", "Hank");
    hal->SetModified(true);
    FakeGuest& fresh = mine.Add("Jo");
    SetRESTModule(&b);
    ASSERT_EQ(b.DeleteRESTObject(pushed.Find("Ida")), 204);
    SetRESTModule(&a);
    ASSERT_EQ(a.SyncRESTObjectList(mine), 200);
    EXPECT_EQ(mine.Find("Ida"), nullptr);
    EXPECT_FALSE(hal->IsModified());
    EXPECT_GT(fresh.FAudit.TsCreate, 0); // the POST's answer gave it its audit data
    EXPECT_EQ(fresh.FAudit.CreatedBy, "planner");
    EXPECT_TRUE(SameAsciiNoCase(fresh.FURI, fresh.GetRESTURI()));

    // B's two-way takes A's edit and the new guest; B's stale Ida is removed.
    SetRESTModule(&b);
    ASSERT_EQ(b.SyncRESTObjectList(pushed), 200);
    EXPECT_NE(pushed.Find("Hank"), nullptr);
    EXPECT_NE(pushed.Find("Jo"), nullptr);
    EXPECT_EQ(pushed.Find("Ida"), nullptr);
    EXPECT_EQ(pushed.FGuests.size(), 2u);

    // B's local side wins: what its list lacks is deleted on the service.
    pushed.Delete(pushed.Find("Jo"));
    ASSERT_EQ(b.SyncObjectListToREST(pushed), 200);
    SetRESTModule(&a);
    EXPECT_EQ(ServiceGuests(ev).Find("Jo"), nullptr);
    EXPECT_EQ(ServiceGuests(ev).FGuests.size(), 1u);
}

TEST_F(OnlineSyncTest, AnUnreadableListIsAFailureNotAnEmptyList)
{
    FakeGuestList mine(ev);
    mine.Add("Kim");
    mine.FURI = "Nothings";
    EXPECT_THROW(a.LoadObjectListFromREST(mine), EEventSyncError);
    EXPECT_THROW(a.SyncObjectListFromREST(mine), EEventSyncError);
    EXPECT_THROW(a.SyncObjectListToREST(mine), EEventSyncError);
    EXPECT_EQ(mine.FGuests.size(), 1u);
    EXPECT_EQ(mine.FNotified, 0);
    EXPECT_GE(a.SyncRESTObjectList(mine), 400); // the poll's sync reports, never throws
}

TEST_F(OnlineSyncTest, AFailedListBatchWritesNothingBack)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Lu");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    FakeGuest& dup = mine.Add("Lu again");
    dup.FID = g.FID; // a second POST of the same key is refused
    dup.FURI = "Guests(FK_event_ID=" + GUIDToODataLiteral(ev) + ",Person_ID=guid'00000000-0000-0000-0000-000000000001')";
    g.SetModified(true);
    EXPECT_GE(a.SyncObjectListToREST(mine), 400);
    EXPECT_TRUE(g.IsModified());
    EXPECT_EQ(dup.FAudit.TsCreate, 0);
}

TEST(ModifTrackingTable, TrackersAgainstTheLastPoll)
{
    TQV_Event event(TGUID::NewGUID());
    auto tracker = [](const char* entity, const char* session, int64_t ms) {
        return nlohmann::ordered_json{
            {"Entity_name", entity}, {"Session_ID", session}, {"Ts_modif", "/Date(" + std::to_string(ms) + ")/"}};
    };
    using J = nlohmann::ordered_json;
    // read: the entity's list was re-read after the poll (false: the re-read failed).
    struct Step {
        const char* what;
        J trackers;
        bool result;
        std::vector<std::pair<const char*, bool>> flags;
        bool read = true;
    } steps[] = {
        {"first poll", J::array({tracker("Guests", "other", 100), tracker("Roomobjects", "me", 100)}), true,
         {{"Guest", true}, {"RoomObject", false}, {"Seating", false}}},
        {"own session, later time", J::array({tracker("Guests", "me", 200)}), false, {{"Guest", false}}},
        {"this run's later write hides no other run's earlier one",
         J::array({tracker("Guests", "other", 150), tracker("Guests", "me", 200)}), true, {{"Guest", true}}},
        {"equal time", J::array({tracker("Guests", "other", 150)}), false, {{"Guest", false}}},
        {"later change of another run, its re-read fails", J::array({tracker("GUESTS", "other", 300)}), true,
         {{"guest", true}}, false},
        {"so the next poll reports it again", J::array({tracker("GUESTS", "other", 300)}), true, {{"guest", true}}},
        {"quiet poll", J::array({tracker("Guests", "other", 300)}), false, {{"Guest", false}}},
        {"a third run counts on its own", J::array({tracker("Guests", "other", 300), tracker("Guests", "third", 50)}),
         true, {{"Guest", true}}},
        {"malformed tracker skipped", J::array({J{{"Entity_name", "Guests"}}, tracker("Images", "x", 5)}), true,
         {{"Image", true}, {"Guest", false}}},
    };
    TModifTracking t(event);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(t.TakeTrackers(s.trackers, "me"), s.result);
        for (const auto& [entity, flag] : s.flags) {
            EXPECT_EQ(t.IsModified(entity), flag) << entity;
            if (flag && s.read)
                t.SetSynced(entity);
        }
    }
}

TEST_F(OnlineSyncTest, PollSeesOtherRunsOnly)
{
    TQV_Event event(ev);
    TModifTracking ta(event, &a), tb(event, &b);
    EXPECT_FALSE(ta.PollUpdates()); // nothing tracked yet
    FakeGuestList mine(ev);
    mine.Add("Mo");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    EXPECT_FALSE(ta.PollUpdates()); // its own change
    EXPECT_TRUE(tb.PollUpdates());
    EXPECT_TRUE(tb.IsModified("Guest"));
    EXPECT_FALSE(tb.IsModified("Event"));
    tb.SetSynced("Guest"); // as the re-read of its list does
    EXPECT_FALSE(tb.PollUpdates());

    // A pending batch of this run skips the poll; a stalled service ends it in time.
    StalledServer stalled;
    a.RESTClient1.BaseURL = stalled.URL;
    a.PollTimeoutMs = 300;
    a.BatchTimeoutMs = 300;
    mine.FGuests[0]->FData.SetField("Firstname", "Moe");
    mine.FGuests[0]->SetModified(true);
    a.MarkModified(mine.FGuests[0].get());
    a.ApplicationIdle();
    EXPECT_TRUE(a.PersistModifiedPending());
    EXPECT_FALSE(ta.PollUpdates());
    a.WaitPersistModified();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ta.PollUpdates());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Each run keeps a guest list of its own and re-reads it when its poll reports
// another run's change, as the open event does.
struct TRun {
    TQVRESTModule& module;
    TModifTracking tracker;
    FakeGuestList guests;
    TRun(TQVRESTModule& m, TQV_Event& event, const TGUID& ev) : module(m), tracker(event, &m), guests(ev)
    {
        SetRESTModule(&module);
        tracker.PollUpdates();
        tracker.SetAllSynced();
        EXPECT_EQ(module.LoadObjectListFromREST(guests), 200);
    }
    FakeGuest& Guest() { return *guests.FGuests.at(0); }
    void Edit(const char* field, const std::string& value)
    {
        SetRESTModule(&module);
        Guest().FData.SetField(field, value);
        Guest().SetModified(true);
        module.MarkModified(&Guest());
        module.ApplicationIdle();
        module.WaitPersistModified();
    }
    void Poll()
    {
        SetRESTModule(&module);
        if (tracker.PollUpdates() && tracker.IsModified("Guest") && module.SyncRESTObjectList(guests) < 400)
            tracker.SetSynced("Guest");
    }
    std::string Field(const char* name) { return Guest().FData.GetField(name); }
};

TEST_F(OnlineSyncTest, TwoRunsEditingOneGuestBothBeforeTheirPollKeepEachOthersEdits)
{
    // first: which run writes first; a field both change keeps the first write, and the
    // later writer, whose version of the guest is old, is told.
    struct Case {
        const char* what;
        bool aFirst;
        const char* fieldA;
        const char* valueA;
        const char* fieldB;
        const char* valueB;
        const char* firstname;
        const char* surname;
    } cases[] = {
        {"different fields, A writes first", true, "Firstname", "Anna", "SURNAME", "Smyth", "Anna", "Smyth"},
        {"different fields, A's poll follows its own write", false, "Firstname", "Anna", "SURNAME", "Smyth", "Anna",
         "Smyth"},
        {"the same field, B writes later", true, "Firstname", "Anna", "Firstname", "Bella", "Anna", "Smith"},
        {"the same field, A writes later", false, "Firstname", "Anna", "Firstname", "Bella", "Bella", "Smith"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRESTModule(&a);
        const TGUID evc = TGUID::NewGUID();
        {
            FakeGuestList first(evc);
            first.Add("Ann").FData.SetField("SURNAME", "Smith");
            ASSERT_EQ(a.SyncObjectListToREST(first), 200);
        }
        TQV_Event event(evc);
        TRun ra(a, event, evc), rb(b, event, evc);
        ASSERT_EQ(ra.guests.FGuests.size(), 1u);
        ASSERT_EQ(rb.guests.FGuests.size(), 1u);
        if (c.aFirst) {
            ra.Edit(c.fieldA, c.valueA);
            rb.Edit(c.fieldB, c.valueB);
        } else {
            rb.Edit(c.fieldB, c.valueB);
            ra.Edit(c.fieldA, c.valueA);
        }
        const bool sameField = std::string(c.fieldA) == c.fieldB;
        EXPECT_EQ(a.HasUnsentChanges(), sameField && !c.aFirst);
        EXPECT_EQ(b.HasUnsentChanges(), sameField && c.aFirst);
        ra.Poll();
        rb.Poll();
        FakeGuestList there = ServiceGuests(evc);
        ASSERT_EQ(there.FGuests.size(), 1u);
        for (auto [who, firstname, surname] :
             {std::tuple{"service", there.FGuests[0]->FData.GetField("Firstname"), there.FGuests[0]->FData.GetField("SURNAME")},
              std::tuple{"A", ra.Field("Firstname"), ra.Field("SURNAME")},
              std::tuple{"B", rb.Field("Firstname"), rb.Field("SURNAME")}}) {
            EXPECT_EQ(firstname, c.firstname) << who;
            EXPECT_EQ(surname, c.surname) << who;
        }
        a.DiscardRefusedChanges();
        b.DiscardRefusedChanges();
        SetRESTModule(nullptr); // the event's end takes no run offline
    }
}

TEST_F(OnlineSyncTest, TheChangeOfAGuestAnotherRunDeletedIsReportedNeverCreatedAgain)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Nia");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    SetRESTModule(&b);
    FakeGuestList theirs(ev);
    ASSERT_EQ(b.LoadObjectListFromREST(theirs), 200);
    ASSERT_EQ(b.DeleteRESTObject(theirs.FGuests.at(0).get()), 204);
    SetRESTModule(&a);
    std::string told;
    int toldRefused = 0;
    a.OnUnsentChanges = [&](const std::string& message, const std::vector<std::string>& refused) {
        told = message;
        toldRefused += refused.empty() ? 0 : 1;
    };
    g.FData.SetField("Firstname", "Nina");
    g.SetModified(true);
    a.MarkModified(&g);
    SendQueued(a);
    ASSERT_EQ(a.RefusedChanges().size(), 1u);
    EXPECT_EQ(a.RefusedChanges()[0].FStatus, 404);
    EXPECT_NE(told.find("Guest \"Nina\""), std::string::npos) << told;
    EXPECT_NE(told.find("deleted"), std::string::npos) << told;
    EXPECT_TRUE(ServiceGuests(ev).FGuests.empty());
    // The poll that then finds the row gone takes the guest away here, and tells nothing again.
    EXPECT_EQ(a.SyncRESTObjectList(mine), 200);
    SendQueued(a);
    EXPECT_TRUE(mine.FGuests.empty());
    EXPECT_EQ(toldRefused, 1) << told;
    EXPECT_TRUE(ServiceGuests(ev).FGuests.empty());
}

// The same met by the poll before the queue goes: the guest goes here too, and the
// change is reported, not dropped without a word.
TEST_F(OnlineSyncTest, TheChangeOfAGuestAnotherRunDeletedIsReportedWhenThePollComesFirst)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Nia");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    SetRESTModule(&b);
    FakeGuestList theirs(ev);
    ASSERT_EQ(b.LoadObjectListFromREST(theirs), 200);
    ASSERT_EQ(b.DeleteRESTObject(theirs.FGuests.at(0).get()), 204);
    SetRESTModule(&a);
    std::string told;
    a.OnUnsentChanges = [&](const std::string& message, const std::vector<std::string>&) { told = message; };
    g.FData.SetField("Firstname", "Nina");
    g.SetModified(true);
    a.MarkModified(&g);
    EXPECT_EQ(a.SyncRESTObjectList(mine), 200);
    EXPECT_TRUE(mine.FGuests.empty());
    ASSERT_EQ(a.RefusedChanges().size(), 1u);
    EXPECT_EQ(a.RefusedChanges()[0].FStatus, 404);
    EXPECT_NE(told.find("Guest \"Nina\""), std::string::npos) << told;
    EXPECT_NE(told.find("deleted"), std::string::npos) << told;
    SendQueued(a);
    EXPECT_TRUE(ServiceGuests(ev).FGuests.empty());
}

// An object the program holds without its row's audit data (read from a file, say)
// and marks changed, whose row another run stored: the poll asks the planner only
// where both differ, once, and sends nothing twice.
TEST_F(OnlineSyncTest, AChangedObjectHeldWithoutAuditDataMeetingItsRowIsAskedOnlyWhereBothDiffer)
{
    for (const char* mine : {"Hal", "Hank"}) {
        SCOPED_TRACE(mine);
        SetRESTModule(&b);
        FakeGuestList theirs(ev);
        FakeGuest& stored = theirs.Add("Hal");
        ASSERT_EQ(b.SyncObjectListToREST(theirs), 200);
        SetRESTModule(&a);
        FakeGuestList held(ev);
        held.FGuests.push_back(Twin(stored));
        FakeGuest& g = *held.FGuests.back();
        g.FAudit = {};
        g.FURI.clear();
        g.FData.SetField("Firstname", mine);
        g.SetModified(true);
        int told = 0;
        a.OnUnsentChanges = [&](const std::string& m, const std::vector<std::string>&) { told += !m.empty(); };
        const bool differ = std::string(mine) != "Hal";
        EXPECT_EQ(a.SyncRESTObjectList(held), 200);
        EXPECT_EQ(a.SyncRESTObjectList(held), 200);
        SendQueued(a);
        EXPECT_EQ(told, differ ? 1 : 0);
        EXPECT_EQ(a.RefusedChanges().size(), differ ? 1u : 0u);
        EXPECT_EQ(a.QueuedCount(), 0u);
        ASSERT_EQ(held.FGuests.size(), 1u);
        EXPECT_EQ(held.FGuests[0]->FData.GetField("Firstname"), "Hal"); // the service's row, shown
        EXPECT_FALSE(held.FGuests[0]->IsModified());
        const FakeGuestList service = ServiceGuests(ev);
        ASSERT_EQ(service.FGuests.size(), 1u);
        EXPECT_EQ(service.FGuests[0]->FData.GetField("Firstname"), "Hal");
        a.DiscardRefusedChanges();
        EXPECT_FALSE(a.HasPendingChanges());
        a.OnUnsentChanges = nullptr;
        SetRESTModule(&b);
        ASSERT_EQ(b.DeleteRESTObject(&stored), 204);
        SetRESTModule(&a);
    }
}

// A change the planner may not make is given up at once; one the service could take in
// another form stays until the user discards it, and is then read back.
TEST_F(OnlineSyncTest, ARefusedChangeStaysUntilTheUserDiscardsItAndIsThenReadBack)
{
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    auto guestRight = [&](bool granted) {
        return boss.PerformUpdateJson("Users('OTHER')", {{"Auth_guest_modify", granted}});
    };
    struct Case {
        const char* what;
        bool withRight;
        std::string firstname;
        int status;
        const char* reason; // part of the service's reason the user sees
    } cases[] = {
        {"no right to change guests", false, "Olga", 403, "Auth_guest_modify"},
        {"a first name longer than its column", true, std::string(300, 'x'), 400, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGuestList mine(ev);
        mine.Add("Ola").FData.SetField("SURNAME", "Berg");
        ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
        SetRESTModule(&b);
        FakeGuestList theirs(ev);
        ASSERT_EQ(b.LoadObjectListFromREST(theirs), 200);
        FakeGuest* g = theirs.Find("Ola");
        ASSERT_NE(g, nullptr);
        ASSERT_LT(guestRight(c.withRight), 300);
        std::string told, notice;
        std::vector<std::string> refusedURIs;
        b.OnUnsentChanges = [&](const std::string& message, const std::vector<std::string>& refused) {
            told = message;
            refusedURIs = refused;
        };
        b.OnNotice = [&](const std::string& message) { notice += message; };
        g->FData.SetField("Firstname", c.firstname);
        g->SetModified(true);
        b.MarkModified(g);
        SendQueued(b);
        EXPECT_LT(guestRight(true), 300);
        if (c.status == 403) {
            // Sending it again cannot cure it: told once, and the service's copy is shown.
            EXPECT_TRUE(b.RefusedChanges().empty());
            EXPECT_TRUE(told.empty()) << told;
            EXPECT_NE(notice.find("Berg"), std::string::npos) << notice;
            EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
            EXPECT_FALSE(b.HasPendingChanges());
            EXPECT_FALSE(g->IsModified());
            EXPECT_EQ(g->FData.GetField("Firstname"), "Ola");
            notice.clear();
            SendQueued(b);
            EXPECT_EQ(notice, "");
            SetRESTModule(&a);
            mine.FGuests.clear();
            ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
            continue;
        }
        ASSERT_EQ(b.RefusedChanges().size(), 1u);
        EXPECT_EQ(b.RefusedChanges()[0].FStatus, c.status);
        EXPECT_EQ(refusedURIs, std::vector<std::string>{g->GetRESTURI()});
        EXPECT_NE(told.find("Berg"), std::string::npos) << told; // the guest as the user knows it
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_TRUE(b.HasUnsentChanges());
        EXPECT_TRUE(b.HasPendingChanges());
        EXPECT_TRUE(g->IsModified());
        SendQueued(b); // nothing is sent again on its own, nothing is dropped
        EXPECT_TRUE(b.HasUnsentChanges());

        b.DiscardRefusedChanges();
        EXPECT_FALSE(b.HasUnsentChanges());
        EXPECT_FALSE(g->IsModified());
        EXPECT_EQ(g->FData.GetField("Firstname"), "Ola"); // the service's copy
        EXPECT_TRUE(told.empty());
        SetRESTModule(&a);
        mine.FGuests.clear();
        ASSERT_EQ(a.SyncObjectListToREST(mine), 200); // the next case starts empty
    }
}

// A change sent at once (as the guest editor sends it) that the service does not take
// is kept like a queued one: sent again once the service answers, reported when refused.
TEST_F(OnlineSyncTest, ADirectChangeTheServiceDoesNotTakeIsKept)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Quinn");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    const std::string url = a.RESTClient1.BaseURL;
    a.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // the service is gone
    g.FData.SetField("Firstname", "Quincy");
    g.SetModified(true);
    EXPECT_EQ(a.UpdateRESTObject(&g), 0);
    EXPECT_TRUE(a.HasPendingChanges());
    EXPECT_EQ(a.QueuedCount(), 1u);
    a.RESTClient1.BaseURL = url;
    EXPECT_TRUE(a.FlushChanges(std::chrono::seconds(30)));
    EXPECT_NE(ServiceGuests(ev).Find("Quincy"), nullptr);

    g.FData.SetField("Firstname", std::string(300, 'q')); // longer than its column
    g.SetModified(true);
    EXPECT_EQ(a.UpdateRESTObject(&g), 400);
    EXPECT_TRUE(a.HasPendingChanges());
    EXPECT_FALSE(a.FlushChanges(std::chrono::seconds(30)));
    ASSERT_EQ(a.RefusedChanges().size(), 1u);
    EXPECT_EQ(a.RefusedChanges()[0].FURI, g.GetRESTURI());
    a.DiscardUnsentChanges();
    EXPECT_FALSE(a.HasPendingChanges());
    EXPECT_EQ(g.FData.GetField("Firstname"), "Quincy");
}

TEST_F(OnlineSyncTest, FlushingSendsWhatWaitsAndDiscardingLeavesNothingQueued)
{
    FakeGuestList mine(ev);
    FakeGuest& g = mine.Add("Pia");
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    a.BackoffFirst = std::chrono::milliseconds(60000); // idle time would not try again soon
    const std::string url = a.RESTClient1.BaseURL;
    a.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // the service is gone
    g.FData.SetField("Firstname", "Pippa");
    g.SetModified(true);
    a.MarkModified(&g);
    int progress = 0;
    EXPECT_FALSE(a.FlushChanges(std::chrono::seconds(30), [&] { return ++progress > 0; }));
    EXPECT_TRUE(a.HasPendingChanges());
    EXPECT_EQ(a.QueuedCount(), 1u);

    a.RESTClient1.BaseURL = url; // back: trying again sends at once, back-off aside
    EXPECT_TRUE(a.FlushChanges(std::chrono::seconds(30)));
    EXPECT_FALSE(a.HasPendingChanges());
    EXPECT_NE(ServiceGuests(ev).Find("Pippa"), nullptr);

    a.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/";
    g.FData.SetField("Firstname", "Pip");
    g.SetModified(true);
    a.MarkModified(&g);
    EXPECT_FALSE(a.FlushChanges(std::chrono::seconds(30)));
    a.RESTClient1.BaseURL = url;
    a.DiscardUnsentChanges();
    EXPECT_FALSE(a.HasPendingChanges());
    EXPECT_EQ(a.QueuedCount(), 0u);
    EXPECT_EQ(g.FData.GetField("Firstname"), "Pippa"); // read back from the service
    EXPECT_FALSE(g.IsModified());
}

} // namespace
} // namespace qv
