// The module against real guests of a real event on the project's service: the
// window's modified flag, nothing sent while the window loads or synchronises, and
// the forced delete that puts the window's flags back.

#include "event/eventdata.h"
#include "event/guestrelations.h"
#include "eventfakes.h"
#include "eventxmlfixture.h"
#include "model/guests.h"
#include "event/rooms.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <set>

namespace qv {
namespace {

using testing::FlagSyncHost;

// Each test logs its own module on as "planner" and works on an event with a new GUID, so SQL
// reads filtered by that event see only rows the test caused. Guests go to the service through the
// module registered with SetRESTModule, and the fake host records what happens to the window's
// modified flag.
class ModelObjectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        SetRESTModule(&module);
        ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password)) << module.LastError();
        event = std::make_unique<TQV_Event>(TGUID::NewGUID());
        module.SetERESTOnline(true);
    }
    void TearDown() override
    {
        // The event is destroyed while its module is still registered. The host's event pointer is
        // then cleared so that it does not dangle, and the module is unregistered last.
        event.reset();
        host.FEvent = nullptr;
        SetRESTModule(nullptr);
    }
    // A new guest of the online event: the event posts it to the service itself.
    TQV_Guest* NewGuest(const std::string& name)
    {
        // Emptied first, so that afterwards the list holds only the calls made from this add
        // onwards. The name is set once AddNewGuest has returned, so a post made during the add
        // cannot carry it; tests that need it stored call UpdateRESTObject.
        host.FModifiedCalls.clear();
        TQV_Guest* g = event->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", name);
        return g;
    }

    // Declared before sync, which is built from it. Members are destroyed in reverse order, so the
    // host outlives sync, the module and the event.
    testing::FakeEventHost host;
    FlagSyncHost sync{host};
    TQVRESTModule module;
    std::unique_ptr<TQV_Event> event;
};

TEST_F(ModelObjectsTest, EachWriteClearsTheModifiedFlag)
{
    TQV_Guest* g = NewGuest("Ann");
    // Must hold before back() is read, which is undefined on an empty vector. Only the last call
    // counts here, because an add may set the flag before the successful post clears it.
    ASSERT_FALSE(host.FModifiedCalls.empty());
    EXPECT_FALSE(host.FModifiedCalls.back());
    EXPECT_EQ(module.ExistsRESTObject(g), 200);
    EXPECT_FALSE(g->GetRESTURI().empty());
    TAuditData audit;
    g->GetAuditData(audit);
    EXPECT_EQ(audit.CreatedBy, "planner");

    host.FModifiedCalls.clear();
    int st = module.UpdateRESTObject(g);
    EXPECT_TRUE(st == 200 || st == 204) << st;
    // Comparing the whole vector demands exactly one call, with false; an additional call in
    // either direction fails too.
    EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});

    host.FModifiedCalls.clear();
    EXPECT_EQ(module.DeleteRESTObject(g), 204);
    EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});
    // The delete removed the row on the service but not the local object, so g can still be asked
    // about and now gives 404.
    EXPECT_EQ(module.ExistsRESTObject(g), 404);
}

TEST_F(ModelObjectsTest, NothingIsSentWhileLoadingOrSyncing)
{
    TQV_Guest* stored = NewGuest("Stored");
    ASSERT_EQ(module.ExistsRESTObject(stored), 200);
    // Takes the flags by address so that each is tested alone; it is cleared again before the
    // service is checked and the next round starts.
    for (bool* flag : {&host.FLoading, &host.FSyncing}) {
        SCOPED_TRACE(flag == &host.FLoading ? "loading" : "syncing");
        *flag = true;
        TQV_Guest* g = NewGuest("Bea");
        // 0 is no HTTP status: it is the result when no request was answered, here because the
        // flag held the call back.
        EXPECT_EQ(module.CreateRESTObject(g, true), 0);
        EXPECT_EQ(module.UpdateRESTObject(stored), 0);
        EXPECT_EQ(module.DeleteRESTObject(stored), 0);
        *flag = false;
        // 404 shows that neither the add inside NewGuest nor the explicit create went out; the 200
        // below shows the same for the delete.
        EXPECT_EQ(module.ExistsRESTObject(g), 404);
        EXPECT_EQ(module.ExistsRESTObject(stored), 200);
        // Calls with true are allowed, as the window may well be modified, and an empty list
        // passes. Only a false would claim that the change was stored.
        for (bool call : host.FModifiedCalls)
            EXPECT_TRUE(call) << "the modified flag was cleared though nothing was sent";
    }
}

TEST_F(ModelObjectsTest, ForcedDeletePutsTheWindowFlagsBack)
{
    struct Case {
        bool loading, syncing;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        // The trace shows the two flags as digits, so {true, false} reads "10".
        SCOPED_TRACE(std::to_string(c.loading) + std::to_string(c.syncing));
        TQV_Guest* g = NewGuest("Cleo");
        // The guest has to be created with both flags off, since a set flag would keep the add
        // from being posted and leave nothing to delete.
        ASSERT_EQ(module.ExistsRESTObject(g), 200);
        host.FLoading = c.loading;
        host.FSyncing = c.syncing;
        host.FModifiedCalls.clear();
        // Unlike DeleteRESTObject, which returns 0 while a flag is set, this gets through in all
        // four cases. The checks below prove that it leaves both flags as it found them.
        EXPECT_EQ(module.DeleteRESTObjectForce(g), 204);
        EXPECT_EQ(host.FLoading, c.loading);
        EXPECT_EQ(host.FSyncing, c.syncing);
        // Cleared for the call: the window took the modified flag.
        EXPECT_EQ(host.FModifiedCalls, std::vector<bool>{false});
        // Needed before the next round, whose NewGuest would otherwise not reach the service.
        host.FLoading = host.FSyncing = false;
        EXPECT_EQ(module.ExistsRESTObject(g), 404);
    }
}

// The service cannot be reached while body runs.
template <class F>
void Unreachable(TQVRESTModule& m, F body)
{
    // The address is put back after body returns. A failing ASSERT inside a lambda leaves only
    // that lambda, so the tests that follow in the same function still get the real address back.
    const std::string url = m.RESTClient1.BaseURL;
    m.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/v2/odata/";
    body();
    m.RESTClient1.BaseURL = url;
}

// Reads the table directly, past the module. The text in what is inserted as an SQL expression, so
// aggregates such as count(*) and joined columns work as well as plain names.
std::string Stored(const TGUID& ev, const std::string& what)
{
    return Server().Sql("SELECT " + what + " FROM quorvel_Guests WHERE FK_event_ID = '" + GUIDToRESTString(ev) + "'");
}

// Opening an event reads its guests server-wins: 1,200 come in two pages.
TEST_F(ModelObjectsTest, AnEventWithMoreGuestsThanAPageOpens)
{
    // The recursive query yields i from 1 to 1200 and puts it in hexadecimal into the key, so
    // every row has its own: 1200 is 4b0, giving 000004b0-2222-4000-8000-0000000004b0.
    Server().Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) INSERT INTO "
                 "quorvel_Guests (FK_event_ID, Person_ID, Firstname, Ts_create, Ts_modif) SELECT '" +
                 GUIDToRESTString(event->GetEGUID()) + "', printf('%08x-2222-4000-8000-%012x', i, i), 'Guest ' || i, "
                 "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM n");
    // Loading holds back writes only: the read below still goes through and returns 200.
    host.FLoading = true;
    EXPECT_EQ(module.SyncObjectListFromREST(event->GetGuestList()), 200);
    host.FLoading = false;
    ASSERT_EQ(event->GetGuestList().GetCount(), 1200);
    std::set<std::string> names;
    for (int32_t i = 0; i < 1200; ++i)
        names.insert(event->GetGuestList().GetGuest(i)->GetDataset()->GetField("FIRSTNAME"));
    // The count alone would also be right if one page were taken twice and another lost; 1,200
    // different names rule that out.
    EXPECT_EQ(names.size(), 1200u);
    EXPECT_EQ(names.count("Guest 1200"), 1u);
}

// Another run changes the surname while this run's edit waits: the poll keeps the
// edit and takes the surname, and the edit reaches the service.
TEST_F(ModelObjectsTest, AWaitingEditOutlivesThePollAndIsSent)
{
    // Without a back-off, an idle call may try again at once after a failed send, so the test need
    // not wait.
    module.BackoffFirst = std::chrono::milliseconds(0);
    TQV_Guest* g = NewGuest("Ann");
    ASSERT_EQ(module.ExistsRESTObject(g), 200);
    // Stores the name set by NewGuest first, so that "Anna" is the only change left waiting later.
    const int st = module.UpdateRESTObject(g);
    ASSERT_TRUE(st == 200 || st == 204) << st;
    Unreachable(module, [&] {
        g->GetDataset()->SetField("FIRSTNAME", "Anna");
        EXPECT_EQ(module.UpdateRESTObject(g), 0);
        module.ApplicationIdle(); // the retry fails too
        module.WaitPersistModified();
    });
    EXPECT_TRUE(module.HasPendingChanges());

    TQVRESTModule other;
    ASSERT_TRUE(other.GoOnline(Server().URL, "other", "other-" + Server().Password)) << other.LastError();
    SetRESTModule(&module);
    // Writes the surname alone to the guest's address; the service keeps "Ann" as the first name
    // until this run's edit arrives.
    const int merged = other.PerformUpdateJson(g->GetRESTURI(), nlohmann::ordered_json{{"SURNAME", "Berg"}});
    ASSERT_TRUE(merged == 200 || merged == 204) << merged;

    // Has to come before the idle call: once the waiting edit had been sent, there would be
    // nothing left to merge.
    EXPECT_LT(module.SyncRESTObjectList(event->GetGuestList()), 300);
    EXPECT_EQ(g->GetDataset()->GetField("FIRSTNAME"), "Anna");
    EXPECT_EQ(g->GetDataset()->GetField("SURNAME"), "Berg");
    // ApplicationIdle starts the send and WaitPersistModified waits for its answer; without the
    // wait the SQL check could run too early.
    module.ApplicationIdle();
    module.WaitPersistModified();
    EXPECT_FALSE(module.HasPendingChanges());
    EXPECT_TRUE(module.RefusedChanges().empty());
    EXPECT_EQ(Stored(event->GetEGUID(), "Firstname || '|' || SURNAME"), "Anna|Berg");
}

// A guest added while the service cannot be reached goes out with its later edit
// once the service is back; meanwhile closing would warn.
TEST_F(ModelObjectsTest, AGuestAddedDuringAnOutageReachesTheService)
{
    module.BackoffFirst = std::chrono::milliseconds(0);
    TQV_Guest* g = nullptr;
    Unreachable(module, [&] {
        g = NewGuest("Cleo");
        // The failed creation alone already counts as pending, before any edit is made.
        EXPECT_TRUE(module.HasPendingChanges());
        g->GetDataset()->SetField("FIRSTNAME", "Cleopatra");
        EXPECT_EQ(module.UpdateRESTObject(g), 0);
        EXPECT_FALSE(module.FlushChanges(std::chrono::milliseconds(2000)));
    });
    EXPECT_TRUE(module.HasPendingChanges());
    EXPECT_EQ(Stored(event->GetEGUID(), "count(*)"), "0");

    // The creation and the edit go out together in effect: the event ends with one guest named
    // "Cleopatra".
    module.ApplicationIdle();
    module.WaitPersistModified();
    // The streamed text is evaluated only when the check fails, that is when the list has an
    // entry, so the index 0 is valid.
    EXPECT_TRUE(module.RefusedChanges().empty()) << module.RefusedChanges()[0].FReason;
    EXPECT_FALSE(module.HasPendingChanges());
    EXPECT_EQ(Stored(event->GetEGUID(), "Firstname"), "Cleopatra");
    TAuditData audit;
    g->GetAuditData(audit);
    EXPECT_EQ(audit.CreatedBy, "planner");

    // Later edits go as changes of the stored guest.
    g->GetDataset()->SetField("SURNAME", "Nil");
    const int st = module.UpdateRESTObject(g);
    EXPECT_TRUE(st == 200 || st == 204) << st;
    EXPECT_EQ(Stored(event->GetEGUID(), "Firstname || '|' || SURNAME"), "Cleopatra|Nil");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// An escort's strength lives in the relation records: a guest record another run
// changed, read back by the poll, leaves the escort as the relation matrix set it, on
// the service as here.
TEST_F(ModelObjectsTest, ReadingBackAChangedGuestKeepsTheEscortStrength)
{
    TQV_Guest* ann = NewGuest("Ann");
    TQV_Guest* bob = NewGuest("Bob");
    ASSERT_EQ(module.ExistsRESTObject(ann), 200);
    ASSERT_EQ(module.ExistsRESTObject(bob), 200);
    event->SetRelation(ann->GetGUID(), bob->GetGUID(), 3, "ESCORT0");
    event->SetRelation(bob->GetGUID(), ann->GetGUID(), 3, "ESCORT0");
    // The relations reach the service with the guests' updates, which the check of storedPrefs
    // below confirms.
    for (TQV_Guest* g : {ann, bob}) {
        const int st = module.UpdateRESTObject(g);
        ASSERT_TRUE(st == 200 || st == 204) << st;
    }
    auto strength = [&](TQV_Guest* from, TQV_Guest* to) {
        IQVGuestRelation* r = event->GetGuestRelationList().Find(from->GetGUID(), to->GetGUID());
        // -99 marks a missing relation record, so a lost escort fails the comparison with 3
        // instead of crashing.
        return r ? int(r->relpref()) : -99;
    };
    // Joins the event's relations as TYPE:PREF. Both rows are alike, so the order in which the
    // database returns them does not matter.
    auto storedPrefs = [&] {
        return Server().Sql("SELECT group_concat(TYPE || ':' || PREF) FROM quorvel_Guestrelations WHERE FK_event_ID = '" +
                            GUIDToRESTString(event->GetEGUID()) + "'");
    };
    ASSERT_EQ(storedPrefs(), "ESCORT0:3,ESCORT0:3");

    TQVRESTModule other;
    ASSERT_TRUE(other.GoOnline(Server().URL, "other", "other-" + Server().Password)) << other.LastError();
    SetRESTModule(&module);
    for (TQV_Guest* g : {ann, bob}) {
        const int merged = other.PerformUpdateJson(g->GetRESTURI(), nlohmann::ordered_json{{"CITY", "York"}});
        ASSERT_TRUE(merged == 200 || merged == 204) << merged;
    }
    EXPECT_LT(module.SyncRESTObjectList(event->GetGuestList()), 300);
    EXPECT_LT(module.SyncRESTObjectList(event->GetGuestRelationList()), 300);
    EXPECT_EQ(ann->GetDataset()->GetField("CITY"), "York");
    EXPECT_EQ(strength(ann, bob), 3);
    EXPECT_EQ(strength(bob, ann), 3);
    // Gives anything the two reads might have marked as changed the chance to go out, so the last
    // check would catch a strength overwritten on the service.
    module.ApplicationIdle();
    module.WaitPersistModified();
    EXPECT_EQ(storedPrefs(), "ESCORT0:3,ESCORT0:3");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A seat's category and a print area belong to the room's record: once the room is
// marked modified they reach the service, and another run reads them back.
TEST_F(ModelObjectsTest, ASeatCategoryAndAPrintAreaReachTheService)
{
    testing::EventXmlEnvironment readers; // the plan's elements, read back from the service
    SetModelHost(&host);
    SetRESTModule(&module);
    TRoomList rooms(*event);
    TQV_Group* group = rooms.AddRoom("Hall");
    group->AddChild(TableFactory().CreateRoundTable(4, 150, "", false));
    TRoom* room = group->GetRoom();
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(module.ExistsRESTObject(room), 200) << "a room added online is created with it";

    TQV_ObjectList seats;
    group->GetSeats(seats);
    ASSERT_FALSE(seats.empty());
    // The list holds base-class pointers; the unchecked cast relies on GetSeats collecting nothing
    // but seats.
    auto* seat = static_cast<TQV_Seat*>(seats.front());
    seat->SetSeatAuth(TAuthCategory(2));
    group->AddPrintArea("Stage side", TQVRect::Create(10, 20, 300, 200));
    // The room is queued rather than the seat or the area, since both are stored in its row: the
    // seat in Layout_data, the area in Layout_printareas.
    module.MarkModified(room);
    module.ApplicationIdle();
    module.WaitPersistModified();
    EXPECT_TRUE(module.RefusedChanges().empty()) << module.RefusedChanges()[0].FReason;

    const std::string where = " FROM quorvel_EventRoomlayouts WHERE FK_event_ID = '" +
                              GUIDToRESTString(event->GetEGUID()) + "'";
    EXPECT_NE(Server().Sql("SELECT Layout_data" + where).find("seat-auth=\"2\""), std::string::npos);
    EXPECT_NE(Server().Sql("SELECT Layout_printareas" + where).find("Stage side"), std::string::npos);

    TQVRESTModule other;
    ASSERT_TRUE(other.GoOnline(Server().URL, "other", "other-" + Server().Password)) << other.LastError();
    SetRESTModule(&module);
    {
        // A second event with the same GUID plays the other run's copy. The block ends its life,
        // and that of the list built on it, before the host's pointer is cleared below.
        TQV_Event again(event->GetEGUID());
        TRoomList read(again);
        // The other run's module is registered just for this read, then this run's takes over
        // again.
        SetRESTModule(&other);
        EXPECT_LT(other.SyncObjectListFromREST(read), 300);
        SetRESTModule(&module);
        ASSERT_EQ(read.GetCount(), 1);
        TQV_ObjectList readSeats;
        read.GetRoomGroup(0)->GetSeats(readSeats);
        // Collects the categories of all seats read, because the changed seat need not come first
        // again; it is enough that 2 is among them.
        std::set<int> auths;
        for (TQV_Object* s : readSeats)
            auths.insert(int(static_cast<TQV_Seat*>(s)->GetSeatAuth()));
        EXPECT_TRUE(auths.count(2));
        TPrintAreas* areas = read.GetRoomGroup(0)->GetPrintAreas();
        ASSERT_NE(areas, nullptr);
        ASSERT_EQ(areas->Count(), 1u);
        EXPECT_EQ(areas->GetItems(0).FAreaName, "Stage side");
    }
    host.FEvent = nullptr; // the read event is gone
}

} // namespace
} // namespace qv
