// The change queue, the list synchronisation and the change-tracker poll against
// the project's own service, with two program runs (modules) sharing it.

#include "online/batchrequest.h"
#include "online/modiftracking.h"
#include "online/restmodule.h"

#include "event/eventdata.h"
#include "online/tests/support/fakeobjects.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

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
    struct Step {
        const char* what;
        J trackers;
        bool result;
        std::vector<std::pair<const char*, bool>> flags;
    } steps[] = {
        {"first poll", J::array({tracker("Guests", "other", 100), tracker("Roomobjects", "me", 100)}), true,
         {{"Guest", true}, {"RoomObject", false}, {"Seating", false}}},
        {"own session, later time", J::array({tracker("Guests", "me", 200)}), false, {{"Guest", false}}},
        {"equal time", J::array({tracker("Guests", "other", 200)}), false, {{"Guest", false}}},
        {"later change of another run", J::array({tracker("GUESTS", "other", 300)}), true, {{"guest", true}}},
        {"quiet poll", J::array({tracker("Guests", "other", 300)}), false, {{"Guest", false}}},
        {"malformed tracker skipped", J::array({J{{"Entity_name", "Guests"}}, tracker("Images", "x", 5)}), true,
         {{"Image", true}, {"Guest", false}}},
    };
    TModifTracking t(event);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(t.TakeTrackers(s.trackers, "me"), s.result);
        for (const auto& [entity, flag] : s.flags)
            EXPECT_EQ(t.IsModified(entity), flag) << entity;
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
    EXPECT_FALSE(tb.PollUpdates());

    // A pending batch of this run skips the poll; a stalled service ends it in time.
    StalledServer stalled;
    a.RESTClient1.BaseURL = stalled.URL;
    a.PollTimeoutMs = 300;
    a.BatchTimeoutMs = 300;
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

} // namespace
} // namespace qv
