// Two planners on one online event: two program runs (modules, logins and events of
// their own) against the project's service, with the real seating, ticket, guest and
// group model. Each run reads the other's changes as its poll does.

#include "core/texts.h"
#include "event/eventdata.h"
#include "event/guestimport.h"
#include "event/reportlist.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "event/tickets.h"
#include "eventfakes.h"
#include "model/guests.h"
#include "model/groupelements.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "online/modiftracking.h"
#include "online/restmodule.h"
#include "online/tests/support/flakyproxy.h"
#include "online/tests/support/testserver.h"
#include "recordingcanvas.h"
#include "seating/seating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace qv {
namespace {

using testing::FlagSyncHost;

const char* const kNames[] = {"Anna", "Jean Paul", "Cid"};

// One planner's program: its module, its copy of the event, three seats S1..S3 and
// three guests known to both programs by the same GUIDs.
struct TPlanner {
    TQVRESTModule module;
    std::unique_ptr<TQV_Event> event;
    std::vector<std::unique_ptr<TQV_Seat>> seats;
    TQV_Guest* guests[3] = {};
    std::string told;
    int toldCount = 0; // messages that name changes not stored
    std::string notices; // what another planner's work did here, one a line

    TPlanner(const TGUID& ev, const std::string& login, const std::string& password,
             const std::string& url = Server().URL)
    {
        EXPECT_TRUE(module.GoOnline(url, login, password)) << module.LastError();
        module.SetERESTOnline(true);
        module.BackoffFirst = std::chrono::milliseconds(0);
        module.OnUnsentChanges = [this](const std::string& message, const std::vector<std::string>&) {
            told = message;
            toldCount += message.empty() ? 0 : 1;
        };
        module.OnNotice = [this](const std::string& message) { notices += message + "\n"; };
        event = std::make_unique<TQV_Event>(ev);
        std::vector<TQV_Seat*> list;
        for (int i = 0; i < 3; ++i) {
            seats.push_back(std::make_unique<TQV_Seat>(TQVRect{i * 60, 0, 60, 60}, soTopOfTable, slpOnTop, false));
            seats.back()->SetUniqueID(IntToGUID(101 + i));
            list.push_back(seats.back().get());
        }
        Seating().AddSeatList(list);
        for (int i = 0; i < 3; ++i) {
            auto g = std::make_unique<TQV_Guest>(event.get(), std::make_unique<TGenericDataSet>());
            g->SetGUID(IntToGUID(201 + i));
            g->GetDataset()->SetField("FIRSTNAME", kNames[i]);
            g->GetDataset()->SetField("Person_ID", GUIDToIDString(IntToGUID(201 + i)));
            guests[i] = event->GetGuestList().AddGuest(std::move(g));
        }
    }
    ~TPlanner()
    {
        seats.clear();
        event.reset();
    }
    TRoomSeating& Seating() { return *dynamic_cast<TRoomSeating*>(event->GetEventSeating()); }
    TTicketing& Tickets() { return *dynamic_cast<TTicketing*>(event->GetTicketing()); }
    TQV_Seat* S(int i) { return seats[size_t(i - 1)].get(); }
    TQV_Guest* G(int i) { return guests[i]; }
    // Who sits where, read from both sides: "Anna@2 Cid@3"; a disagreement shows.
    std::string Placement()
    {
        std::string r;
        for (int i = 0; i < 3; ++i) {
            TQV_Seat* s = Seating().GetSeat(guests[i]);
            if (!s)
                continue;
            int n = 0;
            for (int k = 1; k <= 3; ++k)
                if (S(k) == s)
                    n = k;
            r += (r.empty() ? "" : " ") + std::string(kNames[i]) + "@" + std::to_string(n);
            if (Seating().GetGuest(s) != guests[i])
                r += "(seat disagrees)";
        }
        if (Seating().GetLinkCount() != int32_t(Seating().GetLinks().size()))
            r += " (links outside the maps)";
        return r;
    }
};

class TwoPlannersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        RegisterRoomSeating();
        RegisterTicketing();
        pa = std::make_unique<testing::TFlakyProxy>(Server().URL);
        pb = std::make_unique<testing::TFlakyProxy>(Server().URL);
        a = std::make_unique<TPlanner>(ev, "planner", Server().Password, pa->URL);
        b = std::make_unique<TPlanner>(ev, "other", "other-" + Server().Password, pb->URL);
        As(*a);
    }
    void TearDown() override
    {
        host.FEvent = nullptr;
        SetRESTModule(nullptr);
        a.reset();
        b.reset();
        SetSeatingFactory(nullptr);
    }
    // Both programs start again on an event of their own, for the next case of a test.
    void FreshEvent()
    {
        TearDown();
        ev = TGUID::NewGUID();
        SetUp();
    }
    // The program whose window acts next.
    void As(TPlanner& p)
    {
        SetRESTModule(&p.module);
        host.FEvent = p.event.get();
    }
    // The programs of one seed of a random run, each behind a gate of its own, logged in
    // as "planner", "other" and "boss" in turn. They start alike whatever ran before: no
    // other program's module sends what they make.
    void StartPrograms(const TGUID& event, int count, std::vector<std::unique_ptr<testing::TFlakyProxy>>& proxies,
                       std::vector<std::unique_ptr<TPlanner>>& planners)
    {
        SetRESTModule(nullptr);
        host.FEvent = nullptr;
        const char* const logins[] = {"planner", "other", "boss"};
        const std::string passwords[] = {Server().Password, "other-" + Server().Password, "boss-" + Server().Password};
        for (int i = 0; i < count; ++i) {
            proxies.push_back(std::make_unique<testing::TFlakyProxy>(Server().URL));
            planners.push_back(std::make_unique<TPlanner>(event, logins[i], passwords[i], proxies.back()->URL));
        }
    }
    void EndPrograms(std::vector<std::unique_ptr<TPlanner>>& planners)
    {
        SetRESTModule(nullptr);
        host.FEvent = nullptr;
        planners.clear();
    }
    // Jean Paul's ticket printed by p, sent to the service at once.
    TGuestTicketLink* PrintTicket(TPlanner& p, const char* code, int number, int64_t scanned = 0)
    {
        As(p);
        auto owned = std::make_unique<TGuestTicketLink>(&p.Tickets(), p.G(1)->GetGUID());
        TGuestTicketLink* l = owned.get();
        l->FTicketCode = code;
        l->FTicketNumber = number;
        l->FScanTimestamp = scanned;
        p.Tickets().AddTicketFromXML(std::move(owned));
        p.module.CreateRESTObject(l, false);
        return l;
    }
    // The poll after another run changed the list.
    void Poll(TPlanner& p, IQV_RESTObjectList& list)
    {
        As(p);
        host.FSyncing = true;
        EXPECT_LT(p.module.SyncRESTObjectList(list), 400);
        host.FSyncing = false;
    }
    void PollSeatings(TPlanner& p) { Poll(p, p.Seating().RESTList()); }
    // p seats a guest on its first seat and prints her ticket "T-ZED", sent at once.
    void SeatWithTicket(TPlanner& p, TQV_Guest* guest)
    {
        p.Seating().SeatGuest(p.S(1), guest);
        auto owned = std::make_unique<TGuestTicketLink>(&p.Tickets(), guest->GetGUID());
        owned->FTicketCode = "T-ZED";
        TGuestTicketLink* ticket = owned.get();
        p.Tickets().AddTicketFromXML(std::move(owned));
        p.module.CreateRESTObject(ticket, false);
    }
    // p reads the event's guests from the service as a load does: the guest id names, as p holds it.
    // A new guest of p's, with her first name, sent to the service.
    TQV_Guest* SentGuest(TPlanner& p, const std::string& firstName)
    {
        TQV_Guest* g = p.event->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", firstName);
        p.module.MarkModified(g);
        Idle(p);
        return g;
    }
    // A swaps Jean Paul and Anna offline as the room view's drop does (Jean Paul off S2,
    // onto Anna's S1, Anna onto S2, each link made anew); B meanwhile moves Anna to S3 and
    // seats Cid on S2; then A's service answers again and A polls.
    void OfflineDropSwapWhileBMovesAnna()
    {
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        a->Seating().SeatGuest(a->S(2), a->G(1));
        PollSeatings(*b);
        pa->Down = true;
        As(*a);
        a->Seating().SeatGuest(a->S(2), nullptr);
        a->Seating().SeatGuest(a->S(1), a->G(1));
        a->Seating().SeatGuest(a->S(2), a->G(0));
        ASSERT_EQ(a->Placement(), "Anna@2 Jean Paul@1");
        Idle(*a);
        As(*b);
        b->Seating().SeatGuest(b->S(3), b->G(0));
        b->Seating().SeatGuest(b->S(2), b->G(2));
        pa->Down = false;
        PollSeatings(*a);
    }
    TQV_Guest* LoadGuest(TPlanner& p, const TGUID& id)
    {
        As(p);
        host.FLoading = true;
        EXPECT_EQ(p.module.LoadObjectListFromREST(p.event->GetGuestList()), 200);
        host.FLoading = false;
        return p.event->GetGuest(id);
    }
    void Idle(TPlanner& p)
    {
        As(p);
        p.module.ApplicationIdle();
        p.module.WaitPersistModified();
    }
    std::string Sql(const std::string& what, const std::string& table, const std::string& also = "1")
    {
        return Server().Sql("SELECT " + what + " FROM quorvel_" + table + " WHERE FK_event_ID = '" +
                            GUIDToRESTString(ev) + "' AND " + also + " ORDER BY 1");
    }
    // The service's seatings as "seat:guest" lines, by the numbers of the GUIDs.
    std::string StoredSeatings()
    {
        std::string out = Sql("substr(FK_seat_ID, -3) || ':' || substr(FK_person_ID, -3)", "Seatings");
        for (char& c : out)
            if (c == '\n')
                c = ' ';
        return out;
    }
    // The service's administrator gives or takes the right to write roles.
    void Administrator(bool granted, std::initializer_list<const char*> users = {"Users('PLANNER')", "Users('OTHER')"})
    {
        TQVRESTModule boss;
        ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
        for (const char* user : users) {
            const int st = boss.PerformUpdateJson(user, {{"Auth_admin", granted}});
            EXPECT_TRUE(st == 200 || st == 204) << st;
        }
    }
    // A sends the role tree's root and count new roles under it; B reads them.
    void RootReadByBoth(TRoleConfig (&roles)[2], int count)
    {
        As(*a);
        roles[0].SetEventData(a->event.get());
        roles[0].AddRole(0, "All Guests", false, TGUID{});
        EXPECT_LT(a->module.SyncObjectListToREST(roles[0].RoleList()), 400);
        for (int i = 0; i < count; ++i)
            ASSERT_NE(roles[0].AddNewRole(nullptr), nullptr);
        Idle(*a);
        As(*b);
        roles[1].SetEventData(b->event.get());
        host.FLoading = true;
        EXPECT_LT(b->module.SyncObjectListFromREST(roles[1].RoleList()), 400);
        host.FLoading = false;
        roles[1].ResolveRoleConfig();
        ASSERT_NE(roles[1].RoleList().FindRoleByID(0), nullptr);
    }
    // A adds a role under 256 and B reads it.
    void MemberOf256ReadByBoth(TRoleConfig (&roles)[2])
    {
        As(*a);
        ASSERT_NE(roles[0].AddNewRole(roles[0].RoleList().FindRoleByID(256)), nullptr);
        Idle(*a);
        Poll(*b, roles[1].RoleList());
    }
    // A role tree as "role:members" lines ("-" for none) in the order of their text, as
    // the program holds it and as the service stores it.
    static std::string ShownTree(TRoleConfig& config)
    {
        std::set<std::string> lines;
        for (IQV_RESTObject* o : config.RoleList().GetEntryList()) {
            auto* r = dynamic_cast<TQV_Role*>(o);
            const std::string m = r->MemberRoles();
            lines.insert(std::to_string(r->GetRoleID()) + ":" + (m.empty() ? "-" : m));
        }
        std::string shown;
        for (const std::string& line : lines)
            shown += (shown.empty() ? "" : "\n") + line;
        return shown;
    }
    std::string StoredTree() { return Sql("Role_ID || ':' || coalesce(nullif(MEMBER_ROLES, ''), '-')", "Roles"); }
    // The members a tree's lines ("role:members") name that no line holds, as "role:member".
    static std::string DanglingMembers(const std::string& tree)
    {
        std::set<std::string> held;
        std::vector<std::pair<std::string, std::string>> lists;
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            const size_t colon = line.find(':');
            held.insert(line.substr(0, colon));
            lists.push_back({line.substr(0, colon), line.substr(colon + 1)});
        }
        std::string dangling;
        for (const auto& [role, members] : lists) {
            std::istringstream ids(members);
            for (std::string id; std::getline(ids, id, '|');)
                if (id != "-" && !held.contains(id))
                    dangling += role + ":" + id + " ";
        }
        return dangling;
    }
    template <class F>
    void Unreachable(TPlanner& p, F body)
    {
        const std::string url = p.module.RESTClient1.BaseURL;
        p.module.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/v2/odata/";
        body();
        p.module.RESTClient1.BaseURL = url;
    }

    testing::FakeEventHost host;
    FlagSyncHost sync{host};
    TGUID ev = TGUID::NewGUID();
    // Each planner reaches the service through a proxy of its own.
    std::unique_ptr<testing::TFlakyProxy> pa, pb;
    std::unique_ptr<TPlanner> a, b;
};

// A swaps Jean Paul onto Anna's seat; B reads it by its poll, then drags Anna to a
// free seat, clears a seat and unseats her: every step touches only its own rows.
TEST_F(TwoPlannersTest, ASwapReadByThePollLeavesActionsOnLiveLinksAndOwnRows)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    a->Seating().SeatGuest(a->S(2), a->G(1));
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@1 Jean Paul@2");

    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(1));
    EXPECT_EQ(StoredSeatings(), "065:0ca 066:0c9"); // seat 101 holds guest 202, seat 102 guest 201
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@2 Jean Paul@1");

    As(*b);
    b->Seating().SeatGuest(b->S(3), b->G(0));
    EXPECT_EQ(b->Placement(), "Anna@3 Jean Paul@1");
    EXPECT_EQ(StoredSeatings(), "065:0ca 067:0c9");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1");

    As(*b);
    b->Seating().SeatGuest(b->S(1), nullptr);
    b->Seating().RemoveGuest(b->G(0));
    EXPECT_EQ(b->Placement(), "");
    EXPECT_EQ(StoredSeatings(), "");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "");
}

// Three guests go round the three seats on one screen, then back round on the other:
// each poll leaves one link per seat and per guest, as the service holds them.
TEST_F(TwoPlannersTest, ACycleOfThreeReadByThePollEndsTheSameEverywhere)
{
    As(*a);
    for (int i = 0; i < 3; ++i)
        a->Seating().SeatGuest(a->S(i + 1), a->G(i));
    PollSeatings(*b);
    ASSERT_EQ(b->Placement(), "Anna@1 Jean Paul@2 Cid@3");
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(1)); // Jean Paul to 1, Anna to 2
    a->Seating().SeatGuest(a->S(3), a->G(0)); // Anna to 3, Cid to 2
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    As(*b);
    b->Seating().SeatGuest(b->S(2), b->G(1)); // Jean Paul to 2, Cid to 1
    b->Seating().SeatGuest(b->S(3), b->G(2)); // Cid to 3, Anna to 1
    EXPECT_EQ(b->Placement(), "Anna@1 Jean Paul@2 Cid@3");
    EXPECT_EQ(StoredSeatings(), "065:0c9 066:0ca 067:0cb");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "Anna@1 Jean Paul@2 Cid@3");
    As(*a);
    a->Seating().RemoveGuest(a->G(1));
    a->Seating().SeatGuest(a->S(2), a->G(0));
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@2 Cid@3");
    EXPECT_EQ(StoredSeatings(), "066:0c9 067:0cb");
}

// A gives Anna's seat to Cid; B, before its poll, unseats Anna there or gives her
// seat to Jean Paul: Cid, whom B never saw, keeps the seat, and B is told.
TEST_F(TwoPlannersTest, AnUnseatOnASeatAnotherPlannerGaveAwayLeavesTheOthersGuestSeated)
{
    for (int bGives : {-1, 1}) {
        SCOPED_TRACE(bGives < 0 ? "B unseats" : "B gives the seat away");
        for (TPlanner* p : {a.get(), b.get()}) {
            As(*p);
            for (int s = 1; s <= 3; ++s)
                p->Seating().SeatGuest(p->S(s), nullptr);
        }
        PollSeatings(*a);
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        PollSeatings(*b);
        ASSERT_EQ(b->Placement(), "Anna@1");
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(2));
        As(*b);
        b->told.clear();
        b->Seating().SeatGuest(b->S(1), bGives < 0 ? nullptr : b->G(bGives));
        EXPECT_EQ(StoredSeatings(), "065:0cb");
        EXPECT_NE(b->told.find("another user"), std::string::npos) << b->told;
        PollSeatings(*b);
        PollSeatings(*a);
        EXPECT_EQ(b->Placement(), "Cid@1");
        EXPECT_EQ(a->Placement(), "Cid@1");
        b->module.DiscardRefusedChanges();
    }
    // B unseats Cid while A gave his seat to Anna: Anna stays.
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    As(*b);
    b->Seating().RemoveGuest(b->G(2));
    EXPECT_EQ(StoredSeatings(), "065:0c9");
}

// A seats Cid on S3 and B seats him on S2 before either polls: the service moves him
// to S2 at once, and whoever polls first, both programs end with the later write.
TEST_F(TwoPlannersTest, OneGuestSeatedOnTwoSeatsAtOnceEndsOnTheLaterSeatEverywhere)
{
    for (bool aPollsFirst : {true, false}) {
        SCOPED_TRACE(aPollsFirst ? "A polls first" : "B polls first");
        for (TPlanner* p : {a.get(), b.get()}) {
            As(*p);
            for (int s = 1; s <= 3; ++s)
                p->Seating().SeatGuest(p->S(s), nullptr);
        }
        PollSeatings(*a);
        PollSeatings(*b);
        ASSERT_EQ(StoredSeatings(), "");
        As(*a);
        a->Seating().SeatGuest(a->S(3), a->G(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the stamps differ
        As(*b);
        b->Seating().SeatGuest(b->S(2), b->G(2));
        ASSERT_EQ(StoredSeatings(), "066:0cb");
        PollSeatings(aPollsFirst ? *a : *b);
        PollSeatings(aPollsFirst ? *b : *a);
        EXPECT_EQ(a->Placement(), "Cid@2");
        EXPECT_EQ(b->Placement(), "Cid@2");
        EXPECT_EQ(StoredSeatings(), "066:0cb");
    }
}

// A creates while the service is out of reach; meanwhile B stores a row under the same
// address. When A's create goes again and answers 409, B's row stays, A is told and
// shows the service's row. A row that this login stored with the same content (an
// earlier send whose answer was lost) counts as stored.
TEST_F(TwoPlannersTest, ACreateSentAgainMeetingAnotherPlannersRowIsAConflictNotAnOverwrite)
{
    // Seatings: A seats Anna on S1 offline; B seats Cid there.
    Unreachable(*a, [&] {
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
    });
    EXPECT_TRUE(a->module.HasPendingChanges());
    As(*b);
    b->Seating().SeatGuest(b->S(1), b->G(2));
    Idle(*a);
    EXPECT_EQ(StoredSeatings(), "065:0cb");
    EXPECT_EQ(Sql("Created_by", "Seatings"), "other");
    ASSERT_EQ(a->module.RefusedChanges().size(), 1u);
    EXPECT_EQ(a->module.RefusedChanges()[0].FStatus, 409);
    EXPECT_NE(a->told.find("another user stored it first"), std::string::npos) << a->told;
    EXPECT_TRUE(a->module.HasPendingChanges()); // until A discards it
    EXPECT_EQ(a->Placement(), "Cid@1");

    // The same met by the poll before the create goes again: A polls first.
    {
        TPlanner late(ev, "planner", Server().Password);
        Unreachable(late, [&] {
            As(late);
            late.Seating().SeatGuest(late.S(2), late.G(1));
        });
        As(*b);
        b->Seating().SeatGuest(b->S(2), b->G(0));
        PollSeatings(late);
        Idle(late);
        EXPECT_EQ(StoredSeatings(), "065:0cb 066:0c9");
        ASSERT_EQ(late.module.RefusedChanges().size(), 1u);
        EXPECT_EQ(late.Placement(), "Anna@2 Cid@1");
        SetRESTModule(nullptr);
        host.FEvent = nullptr;
    }

    // Tickets: one guest's ticket, A offline with code A-CODE-111 no. 1, B's printed
    // B-CODE-222 no. 7. A third run of A's login, or another planner, makes the same
    // ticket as A: nothing of A's is lost.
    struct Case {
        const char* name;
        bool otherLogin;
        std::string code, number; // what the twin prints and the service holds at the end
        bool conflict;
        int64_t scanned = 0; // the twin's ticket scanned at the door
        int64_t mineScanned = 0;
    } cases[] = {
        {"another planner's ticket", true, "B-CODE-222", "7", true},
        {"this login's ticket as posted", false, "A-CODE-111", "1", false},
        {"another planner's ticket as posted", true, "A-CODE-111", "1", false},
        {"another planner's ticket as posted, but scanned", true, "A-CODE-111", "1", true, 1700000000000},
        // The service keeps whole seconds of a time: the same moment is alike.
        {"another planner's ticket scanned alike", true, "A-CODE-111", "1", false, 1700000000123, 1700000000123},
        {"another planner's ticket scanned a second later", true, "A-CODE-111", "1", true, 1700000001000,
         1700000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server().Sql("DELETE FROM quorvel_Tickets");
        TPlanner mine(ev, "planner", Server().Password);
        TPlanner twin(ev, c.otherLogin ? "other" : "planner",
                      c.otherLogin ? "other-" + Server().Password : Server().Password);
        TGuestTicketLink* ticket = nullptr;
        Unreachable(mine, [&] { ticket = PrintTicket(mine, "A-CODE-111", 1, c.mineScanned); });
        PrintTicket(twin, c.code.c_str(), std::stoi(c.number), c.scanned);
        Idle(mine);
        EXPECT_EQ(Sql("Ticket_code || '|' || Ticket_number", "Tickets"), c.code + "|" + c.number);
        EXPECT_EQ(mine.module.RefusedChanges().size(), c.conflict ? 1u : 0u);
        EXPECT_EQ(ticket->FTicketCode, c.code);
        EXPECT_EQ(ticket->FScanTimestamp, c.scanned);
        Idle(mine);
        EXPECT_EQ(mine.module.HasPendingChanges(), c.conflict);
        EXPECT_EQ(mine.toldCount, c.conflict ? 1 : 0) << mine.told;
        SetRESTModule(nullptr);
        host.FEvent = nullptr;
    }
}

// A seats Anna on S1 and prints Jean Paul's ticket; B, before its poll, seats Cid on
// S1 and prints its own ticket for Jean Paul. B's creates meet A's rows: A's rows
// stay, B is told and shows the service's rows, and B's next action on them is
// an action on what it sees.
TEST_F(TwoPlannersTest, AFirstCreateMeetingAnotherPlannersRowIsAConflictNotASilentLocalRow)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    PrintTicket(*a, "A-CODE-111", 1);

    As(*b);
    b->Seating().SeatGuest(b->S(1), b->G(2));
    EXPECT_EQ(StoredSeatings(), "065:0c9");
    EXPECT_NE(b->told.find("another user stored it first"), std::string::npos) << b->told;
    EXPECT_EQ(b->Placement(), "Anna@1");
    b->told.clear();
    TGuestTicketLink* mine = PrintTicket(*b, "B-CODE-222", 7);
    EXPECT_EQ(Sql("Ticket_code || '|' || Ticket_number", "Tickets"), "A-CODE-111|1");
    EXPECT_NE(b->told.find("another user stored it first"), std::string::npos) << b->told;
    EXPECT_EQ(mine->FTicketCode, "A-CODE-111");
    EXPECT_EQ(b->module.RefusedChanges().size(), 2u);
    EXPECT_TRUE(b->module.HasPendingChanges()); // until B has seen it

    // B polls: nothing of A's goes, and both screens agree.
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@1");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "Anna@1");
    EXPECT_EQ(StoredSeatings(), "065:0c9");
}

// B unseats Anna while the service is out of reach: the removal reaches the service
// once it answers, and the poll does not bring her seat back meanwhile.
TEST_F(TwoPlannersTest, ARemovalMadeOfflineReachesTheServiceAndIsNotUndoneByThePoll)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    a->Seating().SeatGuest(a->S(2), a->G(1));
    PollSeatings(*b);
    ASSERT_EQ(b->Placement(), "Anna@1 Jean Paul@2");
    Unreachable(*b, [&] {
        As(*b);
        b->Seating().SeatGuest(b->S(1), nullptr);
        b->Seating().RemoveGuest(b->G(1));
    });
    EXPECT_TRUE(b->module.HasPendingChanges());
    PollSeatings(*b); // the poll may come before the queue goes
    EXPECT_EQ(b->Placement(), "");
    Idle(*b);
    EXPECT_FALSE(b->module.HasPendingChanges());
    EXPECT_EQ(StoredSeatings(), "");
    PollSeatings(*b);
    PollSeatings(*a);
    EXPECT_EQ(b->Placement(), "");
    EXPECT_EQ(a->Placement(), "");

    // A seat given to another guest offline: its old row goes and the new one comes.
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    PollSeatings(*b);
    Unreachable(*b, [&] {
        As(*b);
        b->Seating().SeatGuest(b->S(1), b->G(2));
    });
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Cid@1");
    Idle(*b);
    EXPECT_FALSE(b->module.HasPendingChanges());
    EXPECT_TRUE(b->module.RefusedChanges().empty());
    EXPECT_EQ(StoredSeatings(), "065:0cb");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "Cid@1");
}

// B unseats Anna while the service does not answer; meanwhile A gives her seat to
// Cid. B's removal, sent later, leaves Cid's seating standing.
TEST_F(TwoPlannersTest, AnOfflineUnseatSentLaterLeavesTheSeatAnotherPlannerGaveAway)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    PollSeatings(*b);
    ASSERT_EQ(b->Placement(), "Anna@1");
    Unreachable(*b, [&] {
        As(*b);
        b->Seating().SeatGuest(b->S(1), nullptr);
    });
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(2));
    ASSERT_EQ(StoredSeatings(), "065:0cb");
    Idle(*b);
    EXPECT_EQ(StoredSeatings(), "065:0cb");
    PollSeatings(*b);
    PollSeatings(*a);
    EXPECT_EQ(b->Placement(), "Cid@1");
    EXPECT_EQ(a->Placement(), "Cid@1");
}

// A seating made while the service does not answer and changed again before it is
// sent is one change waiting, and it goes out once.
TEST_F(TwoPlannersTest, AnUnsentCreateChangedAgainIsCountedOnce)
{
    Unreachable(*b, [&] {
        As(*b);
        b->Seating().SeatGuest(b->S(1), b->G(0));
        ASSERT_EQ(b->module.QueuedCount(), 1u);
        b->module.MarkModified(b->Seating().GetLinks().front());
        EXPECT_EQ(b->module.QueuedCount(), 1u);
    });
    Idle(*b);
    EXPECT_EQ(b->module.QueuedCount(), 0u);
    EXPECT_FALSE(b->module.HasPendingChanges());
    EXPECT_EQ(StoredSeatings(), "065:0c9");
}

// Both planners number tickets before either polls: each number is given once.
TEST_F(TwoPlannersTest, TicketNumbersGivenByTwoPlannersAreNotGivenTwice)
{
    std::vector<int32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        TPlanner& p = i == 1 ? *b : *a;
        As(p);
        const int32_t n = p.event->GetNextTicketNumber();
        p.Tickets().SetTicketNumber(p.G(i), n);
        numbers.push_back(n);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2\n3");
}

// A removes a group while B puts a guest into it: neither program makes the group
// again, and the guest shows without one everywhere.
// A's CSV import makes a group, fills an existing one and leaves a guest in none: the
// groups reach the service and B as A's own event holds them.
TEST_F(TwoPlannersTest, ACsvImportKeepsItsGroupsOnTheService)
{
    As(*a);
    a->event->GetGuestGroupList().GroupByIDOrNew("Przyjaciele");
    Idle(*a);
    ASSERT_EQ(Sql("count(*)", "Guestgroups"), "1");
    const std::string csv = "Ala Nowak,Warszawa,Nowa Grupa\nOla Nowak,Warszawa,Nowa Grupa\n"
                            "Ewa Lis,Krakow,Przyjaciele\nJan Bez,Gdansk,\n";
    ASSERT_EQ(ImportData(*a->event, csv, "guests.csv", "SURNAME,FIRSTNAME", "NAME,CITY,GROUPID", ",", false, false,
                         nullptr),
              TImportStatus::Done);
    // The new group first, then the guests naming it.
    Idle(*a);
    Idle(*a);
    const auto groupsOf = [](TQV_Event& e) {
        std::map<std::string, std::string> shown; // guest: group
        for (int32_t i = 0; i < e.GetGuestList().GetCount(); ++i) {
            TQV_Guest* g = e.GetGuestList().GetGuest(i);
            if (g->GetDataset()->GetField("CITY").empty())
                continue;
            shown[std::string(TrimView(g->GetGuestName()))] = g->GetGroup() ? g->GetGroup()->GetDataset()->GetField("GROUPID") : "-";
        }
        return shown;
    };
    const std::map<std::string, std::string> expected = {
        {"Ala Nowak", "Nowa Grupa"}, {"Ola Nowak", "Nowa Grupa"}, {"Ewa Lis", "Przyjaciele"}, {"Jan Bez", "-"}};
    EXPECT_EQ(groupsOf(*a->event), expected);
    const auto storedIn = [&](const std::string& group) {
        return Sql("count(*)", "Guests",
                   "FK_guestgroup_ID IN (SELECT Guestgroup_ID FROM quorvel_Guestgroups WHERE GROUPID = '" + group + "')");
    };
    EXPECT_EQ(storedIn("Nowa Grupa"), "2");
    EXPECT_EQ(storedIn("Przyjaciele"), "1");
    EXPECT_EQ(Sql("count(*)", "Guests", "CITY IS NOT NULL AND FK_guestgroup_ID IS NOT NULL"), "3");
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "2");
    for (TPlanner* p : {b.get()}) {
        Poll(*p, p->event->GetGuestGroupList());
        Poll(*p, p->event->GetGuestList());
        EXPECT_EQ(groupsOf(*p->event), expected);
    }
    EXPECT_EQ(a->toldCount, 0) << a->told;
}

// B removes a group; A, not told yet, imports two guests into it and one into none:
// the import reaches the service whole, its guests without the group, and shows so
// in both programs.
TEST_F(TwoPlannersTest, AnImportIntoAGroupRemovedMeanwhileKeepsItsGuests)
{
    As(*a);
    a->event->GetGuestGroupList().GroupByIDOrNew("Band");
    Idle(*a);
    Poll(*b, b->event->GetGuestGroupList());
    As(*b);
    ASSERT_EQ(b->event->GetGuestGroupList().GetCount(), 1);
    b->event->GetGuestGroupList().RemoveGroup(b->event->GetGuestGroupList().GetGroup(0));
    Idle(*b);
    ASSERT_EQ(Sql("count(*)", "Guestgroups"), "0");
    As(*a);
    ASSERT_EQ(ImportData(*a->event, "Ala Nowak,Rome,Band\nOla Nowak,Rome,Band\nJan Bez,Rome,\n", "guests.csv",
                         "SURNAME,FIRSTNAME", "NAME,CITY,GROUPID", ",", false, false, nullptr),
              TImportStatus::Done);
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guests", "CITY = 'Rome'"), "3");
    EXPECT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID IS NOT NULL"), "0");
    for (TPlanner* p : {a.get(), b.get()}) {
        Poll(*p, p->event->GetGuestGroupList());
        Poll(*p, p->event->GetGuestList());
        std::vector<std::string> shown;
        for (int32_t i = 0; i < p->event->GetGuestList().GetCount(); ++i)
            if (TQV_Guest* g = p->event->GetGuestList().GetGuest(i); g->GetDataset()->GetField("CITY") == "Rome")
                shown.push_back(std::string(TrimView(g->GetGuestName())) + (g->GetGroup() ? " in a group" : ""));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"Ala Nowak", "Jan Bez", "Ola Nowak"}));
        EXPECT_EQ(p->event->GetGuestGroupList().GetCount(), 0);
    }
    EXPECT_EQ(a->toldCount, 0) << a->told;
    EXPECT_EQ(a->notices, "");
}

// An import into a new group, with escorts, where one row's city is longer than the
// service holds: every other guest, the group and the escorts are stored and shown in
// both programs; the planner keeps that row, told by name, as a change not stored.
TEST_F(TwoPlannersTest, AnImportWithOneOverlongValueKeepsTheOtherGuests)
{
    As(*a);
    const int stored = std::stoi(Sql("count(*)", "Guests"));
    const std::string csv = "Ala Nowak,Rome,Band,Ewa Nowak\nOla Nowak," + std::string(300, 'x') +
                            ",Band,\nJan Bez,Rome,Band,Adam Bez\nIza Kos,Rome,,\n";
    ASSERT_EQ(ImportData(*a->event, csv, "guests.csv", "SURNAME,FIRSTNAME", "NAME,CITY,GROUPID,ESCORT_NAME", ",",
                         false, false, nullptr),
              TImportStatus::Done);
    for (int i = 0; i < 3; ++i)
        Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guests"), std::to_string(stored + 5));
    EXPECT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID IS NOT NULL"), "2");
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "1");
    EXPECT_EQ(Sql("count(*)", "Guestrelations"), "4"); // each escort both ways
    Poll(*b, b->event->GetGuestGroupList());
    Poll(*b, b->event->GetGuestList());
    const std::vector<std::string> kept{"Adam Bez", "Ala Nowak", "Ewa Nowak", "Iza Kos", "Jan Bez"};
    for (TPlanner* p : {a.get(), b.get()}) {
        std::vector<std::string> shown;
        for (int32_t i = 0; i < p->event->GetGuestList().GetCount(); ++i)
            if (std::string name(TrimView(p->event->GetGuestList().GetGuest(i)->GetGuestName()));
                name.ends_with("Nowak") || name.ends_with("Bez") || name.ends_with("Kos"))
                shown.push_back(name);
        std::sort(shown.begin(), shown.end());
        std::vector<std::string> expected = kept;
        if (p == a.get())
            expected.push_back("Ola Nowak");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(p->event->GetGuestGroupList().GetCount(), 1);
    }
    EXPECT_TRUE(a->module.HasUnsentChanges());
    const std::string said = a->told + a->notices;
    EXPECT_NE(said.find("Ola Nowak"), std::string::npos) << said;
    EXPECT_NE(said.find("CITY"), std::string::npos) << said;
    EXPECT_EQ(said.find("Ala Nowak"), std::string::npos) << said;
}

// Commands of several rows by two planners at random: CSV imports into new and existing
// groups, group removals and renames, moves and removals of guests, some with the batch's
// answer lost or the service out of reach. Afterwards both programs and the service hold
// the same guests in the same groups. QV_MULTIROW_SEEDS=first-last runs those seeds.
TEST_F(TwoPlannersTest, RandomCommandsOfSeveralRowsEndTheSameEverywhere)
{
    std::vector<unsigned> seeds = {1u, 2u, 3u};
    if (const char* range = std::getenv("QV_MULTIROW_SEEDS")) {
        unsigned first = 0, last = 0;
        if (std::sscanf(range, "%u-%u", &first, &last) == 2 && first <= last && last - first < 100000) {
            seeds.clear();
            for (unsigned seed = first; seed <= last; ++seed)
                seeds.push_back(seed);
        }
    }
    const auto shown = [](TPlanner& p) {
        std::set<std::string> rows;
        for (int32_t i = 0; i < p.event->GetGuestList().GetCount(); ++i) {
            TQV_Guest* g = p.event->GetGuestList().GetGuest(i);
            rows.insert(GUIDToRESTString(g->GetGUID()) + ":" +
                        (g->GetGroup() ? GUIDToRESTString(g->GetGroup()->GetGUID()) : std::string("-")));
        }
        std::string out;
        for (const std::string& r : rows)
            out += (out.empty() ? "" : "\n") + r;
        std::set<std::string> groups;
        for (int32_t i = 0; i < p.event->GetGuestGroupList().GetCount(); ++i)
            groups.insert(GUIDToRESTString(p.event->GetGuestGroupList().GetGroup(i)->GetGUID()));
        for (const std::string& g : groups)
            out += "\ngroup " + g;
        return out;
    };
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        FreshEvent();
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        TPlanner* planners[] = {a.get(), b.get()};
        testing::TFlakyProxy* proxies[] = {pa.get(), pb.get()};
        for (TPlanner* p : planners) {
            As(*p);
            // The planners' own three guests are no rows of this event's service.
            while (p->event->GetGuestList().GetCount() > 0)
                p->event->GetGuestList().GetGuest(0)->LeaveUnstored();
        }
        As(*a);
        a->event->GetGuestGroupList().GroupByIDOrNew("G1");
        Idle(*a);
        Idle(*a);
        for (TPlanner* p : planners) {
            Poll(*p, p->event->GetGuestGroupList());
            Poll(*p, p->event->GetGuestList());
        }
        std::string trail;
        for (int step = 0; step < 14; ++step) {
            const int who = pick(2);
            TPlanner& p = *planners[who];
            testing::TFlakyProxy& proxy = *proxies[who];
            const int kind = pick(5), fault = pick(4);
            trail += "\n" + std::to_string(step) + ": planner " + std::to_string(who) + " kind " + std::to_string(kind) +
                     " fault " + std::to_string(fault);
            if (fault == 1)
                proxy.DropAnswerOf("$batch");
            if (fault == 2)
                proxy.Down = true;
            As(p);
            TGuestGroupList& groups = p.event->GetGuestGroupList();
            TGuestList& guests = p.event->GetGuestList();
            switch (kind) {
            case 0: { // an import into new and existing groups
                const char* const into[] = {"G1", "G2", "", "New"};
                std::string csv;
                std::map<std::string, std::string> wanted; // guest: group
                for (int r = 0, n = 1 + pick(3); r < n; ++r) {
                    std::string group = into[pick(4)];
                    if (group == "New")
                        group += std::to_string(step);
                    const std::string name = "Ann" + std::to_string(step) + "x" + std::to_string(r) + " Lee";
                    csv += name + ",Rome," + group + "\n";
                    // An existing group another planner renamed keeps its id: the import finds it.
                    wanted[name] = group.empty() ? "-" : group;
                }
                EXPECT_EQ(ImportData(*p.event, csv, "guests.csv", "SURNAME,FIRSTNAME", "NAME,CITY,GROUPID", ",", false,
                                     false, nullptr),
                          TImportStatus::Done);
                std::map<std::string, std::string> made;
                for (int32_t i = 0; i < guests.GetCount(); ++i) {
                    TQV_Guest* g = guests.GetGuest(i);
                    const std::string name(TrimView(g->GetGuestName()));
                    if (wanted.contains(name))
                        made[name] = g->GetGroup() ? g->GetGroup()->GetEGroupID() : "-";
                }
                EXPECT_EQ(made, wanted) << trail;
                break;
            }
            case 1: // a group removed with its members' leaving
                if (groups.GetCount() > 0)
                    groups.RemoveGroup(groups.GetGroup(pick(groups.GetCount())));
                break;
            case 2: // a group renamed
                if (groups.GetCount() > 0) {
                    TQV_GuestGroup* g = groups.GetGroup(pick(groups.GetCount()));
                    g->SetGroupName("Renamed " + std::to_string(step));
                    p.module.MarkModified(g);
                }
                break;
            case 3: // a guest moved into another group or none
                if (guests.GetCount() > 0) {
                    TQV_Guest* g = guests.GetGuest(pick(guests.GetCount()));
                    const int to = pick(groups.GetCount() + 1);
                    g->SetGroupByGUID(to < groups.GetCount() ? groups.GetGroup(to)->GetGUID() : TGUID{});
                }
                break;
            default: // a guest removed
                if (guests.GetCount() > 0)
                    guests.GetGuest(pick(guests.GetCount()))->Delete();
                break;
            }
            Idle(p);
            proxy.Down = false;
            if (pick(2)) {
                TPlanner& o = *planners[1 - who];
                Poll(o, o.event->GetGuestGroupList());
                Poll(o, o.event->GetGuestList());
            }
        }
        for (int round = 0; round < 3; ++round)
            for (TPlanner* p : planners) {
                Idle(*p);
                Poll(*p, p->event->GetGuestGroupList());
                Poll(*p, p->event->GetGuestList());
            }
        // A group the service no longer holds is shown as none (its row named it when
        // another planner's move and the removal crossed).
        std::string stored = Sql("Person_ID || ':' || CASE WHEN FK_guestgroup_ID IN (SELECT Guestgroup_ID FROM "
                                 "quorvel_Guestgroups) THEN FK_guestgroup_ID ELSE '-' END",
                                 "Guests");
        for (const std::string& line : {Sql("'group ' || Guestgroup_ID", "Guestgroups")})
            if (!line.empty())
                stored += (stored.empty() ? "" : "\n") + line;
        // A change the service refused stays the planner's to give up, and was told.
        for (TPlanner* p : planners)
            if (p->module.HasPendingChanges())
                EXPECT_GT(p->toldCount, 0) << trail;
            else
                EXPECT_EQ(shown(*p), stored) << trail;
    }
}

// B renames a filled group while A removes it: the service refuses the removal, and
// the members keep their group there and everywhere; A is told.
TEST_F(TwoPlannersTest, AGroupRemovalRefusedLeavesItsMembersInIt)
{
    As(*a);
    TQV_GuestGroup* club = a->event->GetGuestGroupList().GroupByIDOrNew("Club");
    const TGUID clubId = club->GetGUID();
    const TGUID ids[] = {SentGuest(*a, "Dora")->GetGUID(), SentGuest(*a, "Emil")->GetGUID()};
    As(*a);
    for (const TGUID& id : ids)
        a->event->GetGuest(id)->SetGroupByGUID(clubId);
    Idle(*a);
    ASSERT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID IS NOT NULL"), "2");
    Poll(*b, b->event->GetGuestGroupList());
    Poll(*b, b->event->GetGuestList());
    As(*b);
    TQV_GuestGroup* clubB = b->event->GetGroup(clubId);
    ASSERT_NE(clubB, nullptr);
    clubB->GetDataset()->SetField("Groupname", "Klub");
    b->module.MarkModified(clubB);
    Idle(*b);
    ASSERT_EQ(Sql("Groupname", "Guestgroups"), "Klub");

    As(*a);
    a->event->GetGuestGroupList().RemoveGroup(club);
    Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "1");
    EXPECT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID IS NOT NULL"), "2");
    EXPECT_FALSE(a->notices.empty() && a->told.empty());
    for (TPlanner* p : {a.get(), b.get()}) {
        Poll(*p, p->event->GetGuestGroupList());
        Poll(*p, p->event->GetGuestList());
        ASSERT_NE(p->event->GetGroup(clubId), nullptr);
        for (const TGUID& id : ids) {
            ASSERT_NE(p->event->GetGuest(id), nullptr);
            EXPECT_EQ(p->event->GetGuest(id)->GetGroup(), p->event->GetGroup(clubId));
        }
    }
    // Removed again once A has the renamed group: stored whole, members in no group.
    As(*a);
    a->event->GetGuestGroupList().RemoveGroup(a->event->GetGroup(clubId));
    Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "0");
    EXPECT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID IS NOT NULL"), "0");
}

// The program sends every login in lower case: an account the users file spells with
// capitals logs in all the same, and a refused login is told before the dialog comes again.
TEST_F(TwoPlannersTest, ALoginSpeltWithCapitalsLogsInAndARefusalIsTold)
{
    for (const char* login : {"Ben", "ben", "BEN"}) {
        TQVRESTModule m;
        EXPECT_TRUE(m.GoOnline(Server().URL, login, "ben-" + Server().Password)) << login << ": " << m.LastError();
    }
    TQVRESTModule m;
    std::vector<std::string> refused;
    int asked = 0;
    m.Hooks.LoginRefused = [&](const std::string& user) { refused.push_back(user); };
    m.Hooks.AskLogin = [&](std::string& user, std::string& password, bool&) {
        if (asked++ > 0)
            return false;
        user = "Ben";
        password = "wrong";
        return true;
    };
    EXPECT_FALSE(m.GoOnline(Server().URL, "Ben", "wrong too"));
    EXPECT_EQ(refused, (std::vector<std::string>{"BEN", "BEN"}));
    EXPECT_EQ(asked, 2);
}

TEST_F(TwoPlannersTest, AGroupRemovedWhileFilledIsNotCreatedAgain)
{
    As(*a);
    TQV_GuestGroup* club = a->event->GetGuestGroupList().GroupByIDOrNew("Club");
    const TGUID clubId = club->GetGUID();
    TQV_Guest* dora = a->event->AddNewGuest();
    dora->GetDataset()->SetField("FIRSTNAME", "Dora");
    const TGUID doraId = dora->GetGUID();
    ASSERT_EQ(Sql("count(*)", "Guestgroups"), "1");
    for (TPlanner* p : {b.get()}) {
        As(*p);
        host.FLoading = true;
        EXPECT_EQ(p->module.LoadObjectListFromREST(p->event->GetGuestGroupList()), 200);
        EXPECT_EQ(p->module.LoadObjectListFromREST(p->event->GetGuestList()), 200);
        host.FLoading = false;
    }
    As(*a);
    a->event->GetGuestGroupList().RemoveGroup(club);
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "0");
    As(*b);
    TQV_Guest* doraB = b->event->GetGuest(doraId);
    ASSERT_NE(doraB, nullptr);
    doraB->SetGroupByGUID(clubId);
    Idle(*b);

    for (TPlanner* p : {a.get(), b.get(), a.get()}) {
        Poll(*p, p->event->GetGuestGroupList());
        Poll(*p, p->event->GetGuestList());
        EXPECT_EQ(p->event->GetGuestGroupList().GetCount(), 0);
        EXPECT_EQ(p->event->GetGuest(doraId)->GetGroup(), nullptr);
        EXPECT_EQ(Sql("count(*)", "Guestgroups"), "0");
    }
}

// Both planners add a role: each gets a number the other's role does not hold, each
// is stored at once, and a rename goes out as a change without waiting for a poll.
TEST_F(TwoPlannersTest, NewRolesOfTwoPlannersTakeTheirOwnNumbersAndChangesGoOut)
{
    // Roles are the administrators'.
    auto admin = [&](bool granted) { Administrator(granted); };
    admin(true);
    TRoleConfig roles[2];
    TPlanner* planner[2] = {a.get(), b.get()};
    std::vector<int32_t> ids;
    for (int i = 0; i < 2; ++i) {
        As(*planner[i]);
        roles[i].SetEventData(planner[i]->event.get());
        TQV_Role* r = roles[i].AddNewRole(nullptr);
        ASSERT_NE(r, nullptr);
        ids.push_back(r->GetRoleID());
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{256, 257}));
    EXPECT_EQ(Sql("Role_ID || ':' || Created_by", "Roles"), "256:planner\n257:other");

    As(*a);
    TQV_Role* mine = roles[0].RoleList().FindRoleByID(256);
    mine->SetRoleName("Ushers");
    EXPECT_TRUE(mine->IsModified());
    EXPECT_TRUE(a->module.HasPendingChanges());
    Idle(*a);
    EXPECT_FALSE(mine->IsModified());
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(Sql("ROLENAME", "Roles", "Role_ID = 256"), "Ushers");

    Poll(*b, roles[1].RoleList());
    ASSERT_NE(roles[1].RoleList().FindRoleByID(256), nullptr);
    EXPECT_EQ(roles[1].RoleList().FindRoleByID(256)->RoleName(), "Ushers");
    ASSERT_NE(roles[1].RoleList().FindRoleByID(257), nullptr);
    admin(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// Roles are the administrators': a planner who is not one makes and removes a role,
// the service refuses both, and the planner is told and sees unsent changes.
TEST_F(TwoPlannersTest, ARoleCreateOrRemovalTheServiceRefusesIsToldNotKeptSilently)
{
    auto admin = [&](bool granted) { Administrator(granted, {"Users('PLANNER')"}); };
    admin(true);
    As(*a);
    TRoleConfig roles;
    roles.SetEventData(a->event.get());
    TQV_Role* kept = roles.AddNewRole(nullptr);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Sql("count(*)", "Roles"), "1");
    admin(false);

    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        // A role the service refused leaves at once: nothing can be put on it meanwhile.
        {"create", [&] {
             EXPECT_EQ(roles.AddNewRole(nullptr), nullptr);
             EXPECT_EQ(roles.RoleList().GetEntryList().size(), 1u);
         }},
        {"removal", [&] { roles.RemoveRole(roles.RoleList().FindRoleByID(256)); }},
    };
    // Sending it again cannot cure it: told once, given up, and the poll shows the
    // service's roles without sending it again or telling it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->notices.clear();
        c.act();
        EXPECT_EQ(Sql("Role_ID", "Roles"), "256");
        EXPECT_NE(a->notices.find("403"), std::string::npos) << a->notices;
        EXPECT_FALSE(a->module.HasPendingChanges());
        a->notices.clear();
        a->told.clear();
        Poll(*a, roles.RoleList());
        EXPECT_EQ(a->notices + a->told, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
        EXPECT_EQ(roles.RoleList().GetEntryList().size(), 1u);
    }
    // A role made while the module was not online goes with the poll, which is
    // refused too: told and given up the same.
    a->module.SetERESTOnline(false);
    roles.AddNewRole(nullptr);
    a->module.SetERESTOnline(true);
    a->notices.clear();
    As(*a);
    host.FSyncing = true;
    a->module.SyncRESTObjectList(roles.RoleList());
    host.FSyncing = false;
    EXPECT_NE(a->notices.find("Role_ID=257"), std::string::npos) << a->notices;
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(roles.RoleList().FindRoleByID(257), nullptr);
    a->notices.clear();
    Poll(*a, roles.RoleList());
    EXPECT_EQ(a->notices, "");
    EXPECT_EQ(roles.RoleList().GetEntryList().size(), 1u);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A role dragged from one parent onto another, as the role tree's drop does.
void MoveRole(TQV_RoleList& list, int32_t role, int32_t from, int32_t to)
{
    const TRESTAction action;
    ASSERT_TRUE(list.FindRoleByID(to)->AddMemberRole(role));
    list.FindRoleByID(from)->RemoveMemberRole(role);
    list.UpdateParentRoles();
}

// A role removed as the role tree's command does: taken out of its parent, and with it
// its members that no other role holds.
void RemoveRoleAsTheTreeDoes(TRoleConfig& config, int32_t role, int32_t from)
{
    const TRESTAction action;
    config.RoleList().FindRoleByID(from)->RemoveMemberRole(role);
    config.RoleList().UpdateParentRoles();
    config.RoleList().UpdateCompatRoles();
    config.Cleanup({role});
}

// The program's clean-up when a role goes: guests on it fall back to no role.
struct TGuestResettingRoleHost : testing::CountingRoleHost {
    explicit TGuestResettingRoleHost(TQV_Event& ev) : FEvent(ev) {}
    void DestroyRole(TQV_Role& role) override
    {
        TGuestList& list = FEvent.GetGuestList();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list.GetGuest(i)->GetRole() == role.GetRoleID())
                list.GetGuest(i)->SetRole(0);
    }
    TQV_Event& FEvent;
};

// A planner without the right to write roles makes a role offline and puts a guest on
// it, whose change goes out; the poll's create of the role is refused and the guest
// falls back to no role here, and on the service too, so no later role 256 takes her.
TEST_F(TwoPlannersTest, AGuestOnARoleTheServiceRefusedFallsBackToNoRoleOnTheServiceToo)
{
    As(*a);
    TGuestResettingRoleHost roleHost(*a->event);
    TRoleConfig roles;
    roles.SetEventData(a->event.get());
    TQV_Guest* zed = SentGuest(*a, "Zed");
    a->module.SetERESTOnline(false);
    TQV_Role* r = roles.AddNewRole(nullptr);
    ASSERT_NE(r, nullptr);
    a->module.SetERESTOnline(true);
    zed->GetDataset()->SetField("EVENTROLE", std::to_string(r->GetRoleID()));
    Idle(*a);
    ASSERT_EQ(Sql("FK_role_ID", "Guests", "Firstname = 'Zed'"), "256");

    host.FSyncing = true;
    a->module.SyncRESTObjectList(roles.RoleList()); // the create is refused: 403
    host.FSyncing = false;
    EXPECT_EQ(roles.RoleList().FindRoleByID(256), nullptr);
    EXPECT_EQ(zed->GetRole(), 0);
    EXPECT_TRUE(a->module.HasPendingChanges());
    Idle(*a);
    EXPECT_EQ(Sql("FK_role_ID", "Guests", "Firstname = 'Zed'"), "0");
    EXPECT_FALSE(a->module.HasPendingChanges());
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// Two administrators add roles under the root at about the same time: each new role is
// added to the root as it stands on the service, so both end in the tree, nobody is
// told of a refusal, and each program reads the other's role under the root.
TEST_F(TwoPlannersTest, RolesAddedByTwoPlannersAtOnceBothJoinTheirParent)
{
    auto admin = [&](bool granted) { Administrator(granted); };
    admin(true);
    TPlanner* planner[2] = {a.get(), b.get()};
    TRoleConfig roles[2];
    ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 0));

    // Each adds a role before reading the other's; B then adds a second one at once.
    for (int i : {0, 1, 1}) {
        As(*planner[i]);
        ASSERT_NE(roles[i].AddNewRole(nullptr), nullptr);
        Idle(*planner[i]);
    }
    EXPECT_EQ(Sql("Role_ID || ':' || coalesce(nullif(MEMBER_ROLES, ''), '-')", "Roles"),
              "0:256|257|258\n256:-\n257:-\n258:-");
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(planner[i]->toldCount, 0) << planner[i]->told;
        EXPECT_FALSE(planner[i]->module.HasPendingChanges());
        Poll(*planner[i], roles[i].RoleList());
        EXPECT_EQ(roles[i].RoleList().FindRoleByID(0)->MemberRoles(), "256|257|258");
    }
    admin(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A drags 256 from the root into 257 while B, before A's send, renames 257 or adds a role
// under the root: the drop's two member lists are one action, stored together on the rows
// as they now stand or refused together, never one without the other (256 under both).
TEST_F(TwoPlannersTest, ARoleMovedWhileAnotherPlannerChangedAParentIsMovedWholeOrNotAtAll)
{
    struct {
        const char* name;
        std::function<void(TRoleConfig&)> b;
    } cases[] = {
        {"the new parent renamed", [](TRoleConfig& c) { c.RoleList().FindRoleByID(257)->SetRoleName("Band"); }},
        {"a role added under the old parent", [](TRoleConfig& c) { ASSERT_NE(c.AddNewRole(nullptr), nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 2));
        As(*b);
        c.b(roles[1]);
        Idle(*b);
        As(*a);
        a->notices.clear();
        MoveRole(roles[0].RoleList(), 256, 0, 257);
        Idle(*a);
        Idle(*a);
        const std::string root = Sql("MEMBER_ROLES", "Roles", "Role_ID = 0");
        const std::string band = Sql("coalesce(nullif(MEMBER_ROLES, ''), '-')", "Roles", "Role_ID = 257");
        const bool moved = band == "256";
        EXPECT_EQ(root.find("256") == std::string::npos, moved) << "root " << root << ", 257 " << band;
        if (!moved)
            EXPECT_GT(a->toldCount + int(a->notices.size()), 0);
        EXPECT_FALSE(a->module.HasPendingChanges());
        Poll(*a, roles[0].RoleList());
        EXPECT_EQ(ShownTree(roles[0]), StoredTree());
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A adds a role while B's new role takes A's number between A's read of the numbers and
// A's send: A's role takes the next free number and still joins the root as it now stands.
TEST_F(TwoPlannersTest, ARoleWhoseNumberAnotherPlannerTookMeanwhileTakesTheNextAndJoinsItsParent)
{
    Administrator(true);
    TRoleConfig roles[2];
    ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 0));
    pa->BeforeForwarding("$batch", [&] {
        As(*b);
        EXPECT_NE(roles[1].AddNewRole(nullptr), nullptr);
        As(*a);
    });
    As(*a);
    TQV_Role* made = roles[0].AddNewRole(nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRoleID(), 257);
    Idle(*a);
    EXPECT_EQ(StoredTree(), "0:256|257\n256:-\n257:-");
    EXPECT_EQ(a->toldCount, 0) << a->told;
    EXPECT_FALSE(a->module.HasPendingChanges());
    Poll(*a, roles[0].RoleList());
    EXPECT_EQ(roles[0].RoleList().FindRoleByID(0)->MemberRoles(), "256|257");
    Administrator(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A adds a role, or drags 256 into 257, and the service stores the action's change set but
// its answer is lost. The action goes again and meets A's own rows: it stays stored, once,
// and nobody is told of a refusal or of another user.
TEST_F(TwoPlannersTest, AnActionWhoseChangeSetAnswerWasLostStaysStoredOnce)
{
    struct {
        const char* name;
        std::function<void(TRoleConfig&)> act;
        const char* tree;
    } cases[] = {
        {"a new role", [](TRoleConfig& c) { ASSERT_NE(c.AddNewRole(nullptr), nullptr); },
         "0:256|257|258\n256:-\n257:-\n258:-"},
        {"a role moved", [](TRoleConfig& c) { MoveRole(c.RoleList(), 256, 0, 257); }, "0:257\n256:-\n257:256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 2));
        As(*a);
        a->notices.clear();
        a->toldCount = 0;
        pa->DropAnswerOf("$batch");
        c.act(roles[0]);
        for (int i = 0; i < 3; ++i)
            Idle(*a);
        ASSERT_EQ(pa->Dropped, 1);
        EXPECT_EQ(StoredTree(), c.tree);
        EXPECT_EQ(a->told, ""); // at most "not on the service yet" while unanswered, cleared since
        EXPECT_EQ(a->notices, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
        Poll(*a, roles[0].RoleList());
        EXPECT_EQ(ShownTree(roles[0]), StoredTree());
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// Two administrators change the role tree at about the same time: A drags 256 into 257
// while B drags 257 into 256, or A removes 257 while B drags 256 into it. The service
// stores A's change and refuses B's whole, since it would leave roles in a cycle or
// outside the tree; B is told and, like A, shows the tree the service holds.
TEST_F(TwoPlannersTest, RolesDraggedIntoEachOtherByTwoPlannersStayInTheTree)
{
    struct {
        const char* name;
        std::function<void(TRoleConfig&)> a, b;
        std::string stored;
        bool branch = false; // both start with 258 under 256
    } cases[] = {
        {"dragged into each other", [](TRoleConfig& c) { MoveRole(c.RoleList(), 256, 0, 257); },
         [](TRoleConfig& c) { MoveRole(c.RoleList(), 257, 0, 256); }, "0:257\n256:-\n257:256"},
        {"dragged into a role removed meanwhile", [](TRoleConfig& c) { c.RemoveRole(c.RoleList().FindRoleByID(257)); },
         [](TRoleConfig& c) { MoveRole(c.RoleList(), 256, 0, 257); }, "0:256\n256:-"},
        {"a branch removed while its member gains one",
         [](TRoleConfig& c) { ASSERT_NE(c.AddNewRole(c.RoleList().FindRoleByID(258)), nullptr); },
         [](TRoleConfig& c) { RemoveRoleAsTheTreeDoes(c, 256, 0); }, "0:256|257\n256:258\n257:-\n258:259\n259:-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TPlanner* planner[2] = {a.get(), b.get()};
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 2));
        ASSERT_EQ(roles[1].RoleList().FindRoleByID(0)->MemberRoles(), "256|257");
        if (c.branch) {
            ASSERT_NO_FATAL_FAILURE(MemberOf256ReadByBoth(roles));
            ASSERT_EQ(ShownTree(roles[1]), "0:256|257\n256:258\n257:-\n258:-");
        }

        As(*a);
        c.a(roles[0]);
        Idle(*a);
        As(*b);
        c.b(roles[1]);
        Idle(*b);
        EXPECT_EQ(StoredTree(), c.stored);
        EXPECT_EQ(a->toldCount, 0) << a->told;
        EXPECT_GT(b->toldCount + int(b->notices.size()), 0);
        for (int i : {0, 1}) {
            Poll(*planner[i], roles[i].RoleList());
            EXPECT_EQ(ShownTree(roles[i]), c.stored) << i;
        }
        EXPECT_FALSE(a->module.HasPendingChanges());
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// B gives 258 a second parent, 257, while A, before its poll, removes 258's first parent
// 256 and with it 258, which A takes for 256's alone: the service keeps 257's list naming
// 258. A's next new roles (and B's) take numbers no member list names, so none of them
// turns up silently under 257 beside the root.
TEST_F(TwoPlannersTest, ANewRoleTakesNoNumberAMemberListStillNames)
{
    Administrator(true);
    TPlanner* planner[2] = {a.get(), b.get()};
    TRoleConfig roles[2];
    ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 2));
    ASSERT_NO_FATAL_FAILURE(MemberOf256ReadByBoth(roles));
    As(*b);
    ASSERT_TRUE(roles[1].RoleList().FindRoleByID(257)->AddMemberRole(258));
    roles[1].RoleList().UpdateParentRoles();
    Idle(*b);
    As(*a);
    RemoveRoleAsTheTreeDoes(roles[0], 256, 0);
    Idle(*a);
    ASSERT_EQ(Sql("MEMBER_ROLES", "Roles", "Role_ID = 257"), "258");
    std::vector<int32_t> made;
    for (int i : {0, 0, 1, 1}) {
        Poll(*planner[i], roles[i].RoleList());
        As(*planner[i]);
        TQV_Role* r = roles[i].AddNewRole(nullptr);
        ASSERT_NE(r, nullptr);
        made.push_back(r->GetRoleID());
        Idle(*planner[i]);
    }
    for (int i : {0, 1}) {
        Poll(*planner[i], roles[i].RoleList());
        for (const int32_t id : made) {
            ASSERT_NE(roles[i].RoleList().FindRoleByID(id), nullptr) << id;
            EXPECT_EQ(roles[i].RoleList().FindRoleByID(id)->ParentRoles().Contains(257), false) << i << ": " << id;
        }
    }
    EXPECT_EQ(Sql("MEMBER_ROLES", "Roles", "Role_ID = 257"), "258");
    Administrator(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// B removes 256 while A, before its poll, adds a role under it: the new role and 256's
// member list are one action, refused together, so the service holds no role outside the
// tree; A is told and the role leaves A. Sent later by the batch (A's gate was shut), the
// action is still refused whole, while another change in that batch is stored.
TEST_F(TwoPlannersTest, ANewRoleUnderAParentAnotherPlannerRemovedIsRefusedWithItsParentsList)
{
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "sent by the next batch" : "sent at once");
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 1));
        As(*b);
        RemoveRoleAsTheTreeDoes(roles[1], 256, 0);
        Idle(*b);
        ASSERT_EQ(StoredTree(), "0:-");
        As(*a);
        a->notices.clear();
        pa->Down = later;
        TQV_Role* made = roles[0].AddNewRole(roles[0].RoleList().FindRoleByID(256));
        if (later) {
            ASSERT_NE(made, nullptr);
            roles[0].RoleList().FindRoleByID(0)->SetRoleName("Everyone");
            pa->Down = false;
            Idle(*a);
            Idle(*a);
        } else
            EXPECT_EQ(made, nullptr);
        Idle(*a);
        EXPECT_EQ(StoredTree(), "0:-");
        EXPECT_EQ(roles[0].RoleList().FindRoleByID(257), nullptr);
        EXPECT_NE(a->notices, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
        if (later)
            EXPECT_EQ(Sql("ROLENAME", "Roles"), "Everyone");
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// With the service out of reach, A adds a role, names it, and adds a role under it,
// named too: once the service answers again both are stored, the second under the first,
// with their names, and nothing is left unsent.
TEST_F(TwoPlannersTest, ARoleMadeUnderANewRoleNotStoredYetIsStoredWithIt)
{
    Administrator(true);
    TRoleConfig roles[2];
    ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 0));
    As(*a);
    pa->Down = true;
    TQV_Role* ushers = roles[0].AddNewRole(nullptr);
    ASSERT_NE(ushers, nullptr);
    ushers->SetRoleName("Ushers");
    TQV_Role* doorkeepers = roles[0].AddNewRole(ushers);
    ASSERT_NE(doorkeepers, nullptr);
    doorkeepers->SetRoleName("Doorkeepers");
    pa->Down = false;
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(StoredTree(), "0:256\n256:257\n257:-");
    EXPECT_EQ(Sql("Role_ID || ':' || ROLENAME", "Roles", "Role_ID > 0"), "256:Ushers\n257:Doorkeepers");
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(a->toldCount, 0) << a->told;
    Administrator(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A role tree built and rearranged while the first create waits (the service out of
// reach, or the answer of the first create lost): new roles under new roles, one moved
// under another or back to the root, one removed with or without its member. Once the
// service answers, it holds the tree A shows, nothing is left unsent and nobody is told.
TEST_F(TwoPlannersTest, ARoleTreeChangedWhileItsCreatesWaitIsStoredAsShown)
{
    const auto add = [](int32_t parent) {
        return [=](TRoleConfig& c) {
            ASSERT_NE(c.AddNewRole(parent ? c.RoleList().FindRoleByID(parent) : nullptr), nullptr);
        };
    };
    const auto move = [](int32_t role, int32_t from, int32_t to) {
        return [=](TRoleConfig& c) { MoveRole(c.RoleList(), role, from, to); };
    };
    const auto remove = [](int32_t role, int32_t from) {
        return [=](TRoleConfig& c) { RemoveRoleAsTheTreeDoes(c, role, from); };
    };
    struct {
        const char* name;
        bool lost; // the first create's answer lost, else the service shut out throughout
        std::vector<std::function<void(TRoleConfig&)>> steps;
        const char* tree;
    } cases[] = {
        {"three levels", false, {add(0), add(256), add(257)}, "0:256\n256:257\n257:258\n258:-"},
        {"the member moved to the root", false, {add(0), add(256), move(257, 256, 0)}, "0:256|257\n256:-\n257:-"},
        {"a new role moved under another", false, {add(0), add(0), move(256, 0, 257)}, "0:257\n256:-\n257:256"},
        {"the parent removed with its member", false, {add(0), add(256), remove(256, 0)}, "0:-"},
        {"the member removed", false, {add(0), add(256), remove(257, 256)}, "0:256\n256:-"},
        {"a member under a role whose answer was lost", true, {add(0), add(256)}, "0:256\n256:257\n257:-"},
        {"a role whose answer was lost moved", true, {add(0), add(0), move(256, 0, 257)}, "0:257\n256:-\n257:256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 0));
        As(*a);
        a->notices.clear();
        if (c.lost)
            pa->DropAnswerOf("$batch");
        else
            pa->Down = true;
        for (const auto& step : c.steps)
            ASSERT_NO_FATAL_FAILURE(step(roles[0]));
        pa->Down = false;
        for (int i = 0; i < 3; ++i)
            Idle(*a);
        const std::string stored = StoredTree();
        EXPECT_EQ(stored, c.tree);
        EXPECT_EQ(ShownTree(roles[0]), stored);
        EXPECT_FALSE(a->module.HasPendingChanges());
        EXPECT_EQ(a->toldCount, 0) << a->told;
        EXPECT_EQ(a->notices, "");
        Poll(*a, roles[0].RoleList());
        EXPECT_EQ(ShownTree(roles[0]), stored);
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A renames Eve to Eva, sent by the batch or at once, and the answer is lost though the
// service stored it; A names her Eve again before the change goes once more: the service
// holds Eve too, nothing is left unsent and nobody is told.
TEST_F(TwoPlannersTest, AChangeTakenBackAfterItsAnswerWasLostReachesTheService)
{
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "sent at once" : "sent by the batch");
        As(*a);
        TQV_Guest* eve = SentGuest(*a, "Eve");
        const std::string row = "Person_ID = '" + GUIDToRESTString(eve->GetGUID()) + "'";
        eve->GetDataset()->SetField("FIRSTNAME", "Eva");
        const int dropped = pa->Dropped;
        pa->DropAnswerOf(atOnce ? "MERGE " : "$batch");
        if (atOnce)
            a->module.UpdateRESTObject(eve);
        else {
            a->module.MarkModified(eve);
            Idle(*a);
        }
        ASSERT_EQ(pa->Dropped, dropped + 1);
        ASSERT_EQ(Sql("FIRSTNAME", "Guests", row), "Eva");
        eve->GetDataset()->SetField("FIRSTNAME", "Eve");
        a->module.MarkModified(eve);
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(Sql("FIRSTNAME", "Guests", row), "Eve");
        EXPECT_EQ(eve->GetDataset()->GetField("FIRSTNAME"), "Eve");
        EXPECT_EQ(a->told, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// B changes 256 or its only member 257, or gives 256 a member, while A, before its poll,
// removes 256 and with it 257: the two removals and the root's member list are one action,
// stored whole or refused whole (sent at once or by the batch after A's gate was shut).
// Refused, A is told and shows the stored tree; no member list names a role not stored.
TEST_F(TwoPlannersTest, ARoleRemovedWithItsMemberIsRemovedWholeOrNotAtAll)
{
    const auto rename = [](int32_t id, const char* name) {
        return [=](TRoleConfig& c) { c.RoleList().FindRoleByID(id)->SetRoleName(name); };
    };
    struct {
        const char* name;
        std::function<void(TRoleConfig&)> b;
        bool later, removed;
    } cases[] = {
        {"nothing changed", [](TRoleConfig&) {}, false, true},
        {"nothing changed, sent later", [](TRoleConfig&) {}, true, true},
        {"the role renamed", rename(256, "Band"), false, false},
        {"the role renamed, sent later", rename(256, "Band"), true, false},
        {"its member renamed", rename(257, "Band junior"), false, false},
        {"a member added to the role", [](TRoleConfig& c) { ASSERT_NE(c.AddNewRole(c.RoleList().FindRoleByID(256)), nullptr); },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 1));
        ASSERT_NO_FATAL_FAILURE(MemberOf256ReadByBoth(roles));
        ASSERT_EQ(ShownTree(roles[1]), "0:256\n256:257\n257:-");
        As(*b);
        c.b(roles[1]);
        Idle(*b);
        const std::string before = StoredTree();
        As(*a);
        pa->Down = c.later;
        RemoveRoleAsTheTreeDoes(roles[0], 256, 0);
        Idle(*a);
        pa->Down = false;
        if (c.later) {
            a->toldCount = 0; // told of the shut gate
            a->notices.clear();
        }
        Idle(*a);
        Idle(*a);
        const std::string stored = StoredTree();
        EXPECT_EQ(stored, c.removed ? "0:-" : before);
        EXPECT_EQ(DanglingMembers(stored), "");
        EXPECT_EQ(a->toldCount + int(a->notices.size()) > 0, !c.removed) << a->told << a->notices;
        EXPECT_FALSE(a->module.HasPendingChanges());
        Poll(*a, roles[0].RoleList());
        EXPECT_EQ(ShownTree(roles[0]), stored);
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// An administrator writes a role's member list by hand, in forms the program does not
// write: the service reads each list as the program does, so a list that would leave a
// role outside the tree or in a cycle as the programs read it is refused, and another
// program's tree stays whole.
TEST_F(TwoPlannersTest, AMemberListWrittenInAnotherFormLeavesNoRoleOutsideTheTree)
{
    const std::string hidden = std::string(4096, '|') + "256";
    struct {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> writes; // the last one is refused
        std::string shown;
    } cases[] = {
        {"a fraction", {{0, "256.0|257"}}, "0:256|257\n256:-\n257:-"},
        {"an exponent", {{0, "2.56e2|257"}}, "0:256|257\n256:-\n257:-"},
        {"a blank no program trims", {{0, "\u00a0256|257"}}, "0:256|257\n256:-\n257:-"},
        {"a member past the service's count", {{256, "257"}, {257, hidden}}, "0:256|257\n256:257\n257:-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        Administrator(true);
        TRoleConfig roles[2];
        ASSERT_NO_FATAL_FAILURE(RootReadByBoth(roles, 2));
        As(*a);
        int status = 0;
        for (const auto& [role, members] : c.writes)
            status = a->module.PerformUpdateJson(roles[0].RoleList().FindRoleByID(role)->GetRESTURI(),
                                                 {{"MEMBER_ROLES", members}});
        EXPECT_GE(status, 400);
        Poll(*b, roles[1].RoleList());
        EXPECT_EQ(ShownTree(roles[1]), c.shown);
        Administrator(false);
    }
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

// A swaps Jean Paul and Anna while its service is down; meanwhile B moves Anna to S3
// and seats Cid on S2. Whether A's poll or A's queue runs first once the service
// answers again, Cid keeps S2, and A, whose Anna@2 did not happen, is told.
TEST_F(TwoPlannersTest, AnOfflineSwapLeavesTheSeatAnotherPlannerGaveAway)
{
    for (bool pollFirst : {true, false}) {
        SCOPED_TRACE(pollFirst ? "A's poll first" : "A's queue first");
        for (TPlanner* p : {a.get(), b.get()}) {
            As(*p);
            for (int s = 1; s <= 3; ++s)
                p->Seating().SeatGuest(p->S(s), nullptr);
            PollSeatings(*p);
        }
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        a->Seating().SeatGuest(a->S(2), a->G(1));
        PollSeatings(*b);
        ASSERT_EQ(b->Placement(), "Anna@1 Jean Paul@2");
        a->told.clear();
        pa->Down = true;
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(1));
        ASSERT_EQ(a->Placement(), "Anna@2 Jean Paul@1");
        As(*b);
        b->Seating().SeatGuest(b->S(3), b->G(0));
        b->Seating().SeatGuest(b->S(2), b->G(2));
        ASSERT_EQ(StoredSeatings(), "066:0cb 067:0c9");
        pa->Down = false;
        if (pollFirst)
            PollSeatings(*a);
        Idle(*a);
        PollSeatings(*a);
        PollSeatings(*b);
        EXPECT_EQ(StoredSeatings(), "065:0ca 066:0cb 067:0c9");
        EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
        EXPECT_EQ(b->Placement(), "Anna@3 Jean Paul@1 Cid@2");
        EXPECT_NE(a->told.find("another user"), std::string::npos) << a->told;
        a->module.DiscardRefusedChanges();
    }
}

// A adds Dora; the service stores her but its answer is lost. A confirms her before
// the create goes again: the resent create meets A's own row, counts as stored, and
// the confirmation follows as a change. Nobody is told of another user.
TEST_F(TwoPlannersTest, AChangeAfterACreateWhoseAnswerWasLostIsKept)
{
    As(*a);
    pa->DropAnswerOf("POST /odata/v2/odata/Guests");
    TQV_Guest* dora = a->event->AddNewGuest();
    ASSERT_EQ(pa->Dropped, 1);
    const TGUID doraId = dora->GetGUID();
    const std::string where = "Person_ID = '" + GUIDToRESTString(doraId) + "'";
    ASSERT_EQ(Sql("Confirmed", "Guests", where), "0");
    dora->SetGuestState(csConfirmed);
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(Sql("Confirmed", "Guests", where), "1");
    EXPECT_EQ(dora->GetGuestState(), csConfirmed);
    EXPECT_TRUE(a->module.RefusedChanges().empty());
    EXPECT_EQ(a->told.find("another user"), std::string::npos) << a->told;
    EXPECT_FALSE(a->module.HasPendingChanges());
    Poll(*b, b->event->GetGuestList());
    ASSERT_NE(b->event->GetGuest(doraId), nullptr);
    EXPECT_EQ(b->event->GetGuest(doraId)->GetGuestState(), csConfirmed);
}

// A adds Dora and the create's answer is lost; B, whose poll brought her, renames her;
// A then renames her too, or confirms her. A's row is A's own creation, but B wrote it
// since: A's rename does not go over B's unseen (A is told, every screen ends with B's
// name), and A's confirmation is stored beside B's name.
TEST_F(TwoPlannersTest, AChangeAfterALostCreateAnswerLeavesAnotherPlannersLaterWrite)
{
    for (bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "A renames her" : "A confirms her");
        FreshEvent();
        As(*a);
        pa->DropAnswerOf("POST /odata/v2/odata/Guests");
        TQV_Guest* dora = a->event->AddNewGuest();
        ASSERT_EQ(pa->Dropped, 1);
        const TGUID doraId = dora->GetGUID();
        const std::string where = "Person_ID = '" + GUIDToRESTString(doraId) + "'";
        Poll(*b, b->event->GetGuestList());
        TQV_Guest* hers = b->event->GetGuest(doraId);
        ASSERT_NE(hers, nullptr);
        hers->GetDataset()->SetField("FIRSTNAME", "Dorothea");
        b->module.UpdateRESTObject(hers);
        Idle(*b);
        ASSERT_EQ(Sql("Firstname", "Guests", where), "Dorothea");
        As(*a);
        if (rename) {
            dora->GetDataset()->SetField("FIRSTNAME", "Dory");
            a->module.UpdateRESTObject(dora);
        } else
            dora->SetGuestState(csConfirmed);
        for (int i = 0; i < 3; ++i)
            Idle(*a);
        EXPECT_EQ(Sql("Firstname || ' ' || Confirmed", "Guests", where), rename ? "Dorothea 0" : "Dorothea 1");
        EXPECT_EQ(a->told.find("another user") != std::string::npos, rename) << a->told;
        a->module.DiscardRefusedChanges();
        Poll(*a, a->event->GetGuestList());
        Poll(*b, b->event->GetGuestList());
        for (TPlanner* p : {a.get(), b.get()}) {
            TQV_Guest* g = p->event->GetGuest(doraId);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->GetDataset()->GetField("FIRSTNAME"), "Dorothea");
            EXPECT_EQ(g->GetGuestState(), rename ? csUnconfirmed : csConfirmed);
        }
    }
}

// A seats Anna on S1, or adds Dora, and the create's answer is lost; B, whose poll
// brought it, takes Anna off, moves her to S2 or deletes Dora. A's queue sends the
// create again: B's write stays, every screen shows it, and A is told only when she
// changed the object since the create went (her add marks Dora invited after it: the
// deletion loses that).
TEST_F(TwoPlannersTest, AResentCreateDoesNotUndoAnotherPlannersLaterRemoval)
{
    enum class B { Unseats, Moves, Deletes };
    const struct {
        const char* name;
        B what;
    } cases[] = {{"B takes Anna off", B::Unseats}, {"B moves Anna to S2", B::Moves}, {"B deletes Dora", B::Deletes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        As(*a);
        const bool seating = c.what == B::Unseats || c.what == B::Moves;
        TGUID doraId;
        if (seating) {
            pa->DropAnswerOf("POST /odata/v2/odata/Seatings");
            a->Seating().SeatGuest(a->S(1), a->G(0));
            ASSERT_EQ(pa->Dropped, 1);
            PollSeatings(*b);
            As(*b);
            b->Seating().SeatGuest(c.what == B::Unseats ? b->S(1) : b->S(2), c.what == B::Unseats ? nullptr : b->G(0));
            ASSERT_EQ(StoredSeatings(), c.what == B::Unseats ? "" : "066:0c9");
        } else {
            pa->DropAnswerOf("POST /odata/v2/odata/Guests");
            doraId = a->event->AddNewGuest()->GetGUID();
            ASSERT_EQ(pa->Dropped, 1);
            Poll(*b, b->event->GetGuestList());
            As(*b);
            ASSERT_NE(b->event->GetGuest(doraId), nullptr);
            b->event->GetGuest(doraId)->Delete();
            ASSERT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(doraId) + "'"), "0");
        }
        As(*a);
        const int toldBefore = a->toldCount;
        for (int i = 0; i < 3; ++i)
            Idle(*a);
        PollSeatings(*a);
        PollSeatings(*b);
        Poll(*a, a->event->GetGuestList());
        Poll(*b, b->event->GetGuestList());
        if (seating) {
            EXPECT_EQ(StoredSeatings(), c.what == B::Unseats ? "" : "066:0c9");
            EXPECT_EQ(a->Placement(), c.what == B::Unseats ? "" : "Anna@2");
            EXPECT_EQ(b->Placement(), c.what == B::Unseats ? "" : "Anna@2");
        } else {
            EXPECT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(doraId) + "'"), "0");
            EXPECT_EQ(a->event->GetGuest(doraId), nullptr);
            EXPECT_EQ(b->event->GetGuest(doraId), nullptr);
        }
        if (!seating) {
            EXPECT_EQ(a->toldCount, toldBefore + 1) << a->told;
            EXPECT_NE(a->told.find("another user deleted it"), std::string::npos) << a->told;
        } else {
            EXPECT_EQ(a->toldCount, toldBefore) << a->told;
            EXPECT_FALSE(a->module.HasPendingChanges());
        }
    }
}

// B seats Cid on S1, which A just gave Anna; B's create meets A's row and the read of
// that row fails once. B is told; its next poll shows Anna there and leaves A's row.
TEST_F(TwoPlannersTest, AConflictRowThatCouldNotBeReadIsNotOverwrittenByThePoll)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    pb->FailOnce("GET /odata/v2/odata/Seatings(");
    As(*b);
    b->Seating().SeatGuest(b->S(1), b->G(2));
    EXPECT_EQ(pb->Failed, 1);
    EXPECT_NE(b->told.find("another user stored it first"), std::string::npos) << b->told;
    PollSeatings(*b);
    EXPECT_EQ(StoredSeatings(), "065:0c9");
    EXPECT_EQ(b->Placement(), "Anna@1");
    PollSeatings(*a);
    EXPECT_EQ(a->Placement(), "Anna@1");
}

// B's seating and guest creates meet A's rows and their reads fail once, so B holds
// no version of those rows and shows its own content. B's removal, change or queued
// change of them leaves A's rows, B is told, and B shows A's rows.
TEST_F(TwoPlannersTest, AWriteOfARowThisRunHoldsNoVersionOfLeavesAnotherPlannersRow)
{
    enum class What { Unseat, Change, QueuedChange };
    for (What what : {What::Unseat, What::Change, What::QueuedChange}) {
        SCOPED_TRACE(what == What::Unseat ? "unseat" : what == What::Change ? "change" : "queued change");
        FreshEvent();
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        ASSERT_EQ(a->module.CreateRESTObject(a->G(0), false), 201);
        a->G(0)->GetDataset()->SetField("FIRSTNAME", "Annabel");
        ASSERT_EQ(a->module.UpdateRESTObject(a->G(0)), 200);
        const std::string anna = "Person_ID = '" + GUIDToRESTString(a->G(0)->GetGUID()) + "'";

        As(*b);
        pb->FailOnce("GET /odata/v2/odata/Seatings(");
        b->Seating().SeatGuest(b->S(1), b->G(2));
        pb->FailOnce("GET /odata/v2/odata/Guests(");
        b->module.CreateRESTObject(b->G(0), false);
        ASSERT_EQ(pb->Failed, 2);
        ASSERT_EQ(b->Placement(), "Cid@1");
        const int toldBefore = b->toldCount;
        if (what == What::Unseat)
            b->Seating().SeatGuest(b->S(1), nullptr);
        else {
            b->G(0)->GetDataset()->SetField("FIRSTNAME", "Anne");
            if (what == What::Change)
                b->module.UpdateRESTObject(b->G(0));
            else {
                b->module.MarkModified(b->G(0));
                Idle(*b);
            }
            EXPECT_EQ(b->G(0)->GetDataset()->GetField("FIRSTNAME"), "Annabel");
        }
        EXPECT_EQ(StoredSeatings(), "065:0c9");
        EXPECT_EQ(Sql("Firstname", "Guests", anna), "Annabel");
        EXPECT_GT(b->toldCount, toldBefore) << b->told;
        PollSeatings(*b);
        PollSeatings(*a);
        EXPECT_EQ(b->Placement(), "Anna@1");
        EXPECT_EQ(a->Placement(), "Anna@1");
    }
}

// A gives Cid's seat S2 to Jean Paul while the service is out of reach, then takes
// Jean Paul off again, offline or once it answers. The removal of Cid's row waits all
// along: it goes, unless B gave the seat to Anna meanwhile; then Anna stays and A is told.
TEST_F(TwoPlannersTest, ASeatGivenAgainAndClearedBeforeItWentOutRemovesTheRowItReplaced)
{
    struct Case {
        const char* name;
        bool clearedOffline, bSeatsAnna;
        const char* stored;
        const char* placement;
    } cases[] = {
        {"cleared offline", true, false, "", ""},
        {"cleared once the service answers", false, false, "", ""},
        {"B gave the seat to Anna", false, true, "066:0c9", "Anna@2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        As(*a);
        a->Seating().SeatGuest(a->S(2), a->G(2));
        PollSeatings(*b);
        ASSERT_EQ(StoredSeatings(), "066:0cb");
        Unreachable(*a, [&] {
            As(*a);
            a->Seating().SeatGuest(a->S(2), a->G(1));
            if (c.clearedOffline)
                a->Seating().SeatGuest(a->S(2), nullptr);
        });
        if (c.bSeatsAnna) {
            As(*b);
            b->Seating().SeatGuest(b->S(2), b->G(0));
        }
        As(*a);
        if (!c.clearedOffline)
            a->Seating().SeatGuest(a->S(2), nullptr);
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(StoredSeatings(), c.stored);
        PollSeatings(*a);
        PollSeatings(*b);
        EXPECT_EQ(a->Placement(), c.placement);
        EXPECT_EQ(b->Placement(), c.placement);
        EXPECT_EQ(a->told.find("another user") != std::string::npos, c.bSeatsAnna) << a->told;
        if (!c.bSeatsAnna)
            EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// B cancels Cid; A, before its poll brings that, gives him Anna's seat S2: the service
// refuses it, A is told and B's poll shows S2 free. Once Cid is back, confirmed by B or
// by a third planner, A's seating goes out again and B shows him on S2 as the service
// and A do.
TEST_F(TwoPlannersTest, ASeatShownFreeForAGuestCancelledHereShowsHimOnceHeIsBack)
{
    for (bool bConfirms : {true, false}) {
        SCOPED_TRACE(bConfirms ? "B confirms him" : "a third planner confirms him");
        FreshEvent();
        As(*a);
        ASSERT_EQ(a->module.CreateRESTObject(a->G(2), false), 201);
        const std::string cid = "Person_ID = '" + GUIDToRESTString(a->G(2)->GetGUID()) + "'";
        Poll(*b, b->event->GetGuestList());
        As(*a);
        a->Seating().SeatGuest(a->S(2), a->G(0));
        PollSeatings(*b);
        ASSERT_EQ(b->Placement(), "Anna@2");
        As(*b);
        b->G(2)->SetGuestState(csCancelled);
        Idle(*b);
        As(*a);
        a->Seating().SeatGuest(a->S(2), a->G(2));
        EXPECT_EQ(StoredSeatings(), "") << "the service holds no seat of a cancelled guest";
        EXPECT_GT(a->toldCount, 0);
        PollSeatings(*b);
        ASSERT_EQ(b->Placement(), "");
        if (bConfirms) {
            As(*b);
            b->G(2)->SetGuestState(csConfirmed);
            Idle(*b);
        } else {
            TPlanner c(ev, "boss", "boss-" + Server().Password);
            Poll(c, c.event->GetGuestList());
            As(c);
            c.G(2)->SetGuestState(csConfirmed);
            Idle(c);
            Poll(*b, b->event->GetGuestList());
        }
        Poll(*a, a->event->GetGuestList());
        PollSeatings(*b);
        PollSeatings(*a);
        PollSeatings(*b);
        EXPECT_EQ(Sql("Confirmed || Cancelled", "Guests", cid), "10");
        EXPECT_EQ(StoredSeatings(), "066:0cb");
        EXPECT_EQ(a->Placement(), "Cid@2");
        EXPECT_EQ(b->Placement(), "Cid@2");
    }
}

// A seats Cid on S3 and clears it again; B, before its poll brings that, seats Cid
// there once more, and the answer of that create is lost. B's unseat removes its own
// row: the version of the row A removed names no row of B's.
TEST_F(TwoPlannersTest, AnUnseatAfterACreateWhoseAnswerWasLostRemovesTheOwnRow)
{
    As(*a);
    a->Seating().SeatGuest(a->S(3), a->G(2));
    PollSeatings(*b);
    ASSERT_EQ(b->Placement(), "Cid@3");
    a->Seating().SeatGuest(a->S(3), nullptr);
    ASSERT_EQ(StoredSeatings(), "");
    As(*b);
    pb->DropAnswerOf("POST /odata/v2/odata/Seatings");
    b->Seating().SeatGuest(b->S(3), b->G(2));
    ASSERT_EQ(pb->Dropped, 1);
    ASSERT_EQ(StoredSeatings(), "067:0cb");
    b->Seating().SeatGuest(b->S(3), nullptr);
    Idle(*b);
    EXPECT_EQ(StoredSeatings(), "");
    EXPECT_EQ(b->toldCount, 0) << b->told;
    PollSeatings(*b);
    PollSeatings(*a);
    EXPECT_EQ(b->Placement(), "");
    EXPECT_EQ(a->Placement(), "");
}

// A seats Cid on S2; B, whose view lacks that seat (not polled yet), seats him on S1:
// he moves there on the service too. A then takes him off from the seat A shows: he
// stays where B put him, on one seat, and A is told.
TEST_F(TwoPlannersTest, AGuestSeatedFromAViewWithoutHerSeatMovesAndTheOthersRemovalIsTold)
{
    As(*a);
    a->Seating().SeatGuest(a->S(2), a->G(2));
    ASSERT_EQ(StoredSeatings(), "066:0cb");
    As(*b);
    b->Seating().SeatGuest(b->S(1), b->G(2));
    EXPECT_EQ(StoredSeatings(), "065:0cb");
    As(*a);
    a->Seating().RemoveGuest(a->G(2));
    Idle(*a);
    EXPECT_EQ(StoredSeatings(), "065:0cb");
    EXPECT_NE(a->told.find("another user seated the guest elsewhere"), std::string::npos) << a->told;
    PollSeatings(*a);
    PollSeatings(*b);
    EXPECT_EQ(a->toldCount, 1) << a->told;
    EXPECT_EQ(a->Placement(), "Cid@1");
    EXPECT_EQ(b->Placement(), "Cid@1");
    EXPECT_EQ(b->toldCount, 0) << b->told;
}

// A seats Anna on S1 while the service is out of reach and unseats her once it answers
// again, before the create went out. A seat B gave Cid meanwhile stays his; a row of
// A's own (the create's answer was lost) goes.
TEST_F(TwoPlannersTest, AnUnseatBeforeTheCreateWentOutLeavesTheOthersGuestSeated)
{
    struct Case {
        const char* name;
        bool bSeatsCid, answerLost;
        const char* stored;
        const char* placement;
        bool told;
    } cases[] = {
        {"B seated Cid", true, false, "065:0cb", "Cid@1", true},
        {"nobody else", false, false, "", "", false},
        {"A's create stored, its answer lost", false, true, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEvent();
        As(*a);
        if (c.answerLost) {
            pa->DropAnswerOf("POST /odata/v2/odata/Seatings");
            a->Seating().SeatGuest(a->S(1), a->G(0));
            ASSERT_EQ(pa->Dropped, 1);
        } else
            Unreachable(*a, [&] { a->Seating().SeatGuest(a->S(1), a->G(0)); });
        ASSERT_TRUE(a->module.HasPendingChanges());
        if (c.bSeatsCid) {
            As(*b);
            b->Seating().SeatGuest(b->S(1), b->G(2));
        }
        As(*a);
        a->Seating().SeatGuest(a->S(1), nullptr);
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(StoredSeatings(), c.stored);
        PollSeatings(*a);
        PollSeatings(*b);
        EXPECT_EQ(a->Placement(), c.placement);
        EXPECT_EQ(b->Placement(), c.placement);
        EXPECT_EQ(a->told.find("another user") != std::string::npos, c.told) << a->told;
    }
}

// A's create of Anna's seat, made while the service was out of reach, is in a running
// batch when A unseats her or gives the seat to Jean Paul; B may have seated Cid there
// first, and the read after a refusal may fail once. The service and both screens end
// the same, and a seating of B's stays B's.
TEST_F(TwoPlannersTest, AnUnseatOrReseatWhileTheCreateIsOnItsWayEndsTheSameEverywhere)
{
    for (bool reseat : {false, true})
        for (bool bSeatsCid : {false, true})
            for (bool readFails : {false, true}) {
                SCOPED_TRACE(std::string(reseat ? "reseat" : "unseat") + (bSeatsCid ? ", B seated Cid" : "") +
                             (readFails ? ", a read fails once" : ""));
                FreshEvent();
                Unreachable(*a, [&] {
                    As(*a);
                    a->Seating().SeatGuest(a->S(1), a->G(0));
                });
                if (bSeatsCid) {
                    As(*b);
                    b->Seating().SeatGuest(b->S(1), b->G(2));
                }
                As(*a);
                a->module.ApplicationIdle();
                ASSERT_TRUE(a->module.PersistModifiedPending());
                if (readFails)
                    pa->FailOnce("GET /odata/v2/odata/Seatings(");
                a->Seating().SeatGuest(a->S(1), reseat ? a->G(1) : nullptr);
                for (int i = 0; i < 4; ++i)
                    Idle(*a);
                const std::string stored = bSeatsCid ? "065:0cb" : reseat ? "065:0ca" : "";
                const std::string placement = bSeatsCid ? "Cid@1" : reseat ? "Jean Paul@1" : "";
                EXPECT_EQ(StoredSeatings(), stored);
                PollSeatings(*a);
                PollSeatings(*b);
                EXPECT_EQ(a->Placement(), placement);
                EXPECT_EQ(b->Placement(), placement);
                EXPECT_EQ(StoredSeatings(), stored);
                EXPECT_EQ(a->told.find("another user") != std::string::npos, bSeatsCid) << a->told;
            }
}

// A makes Anna while the service is out of reach and renames her while her create is
// in a running batch. The rename goes onto the row the create made; when B stored Anna
// first, B's row stays as B made it and A is told.
TEST_F(TwoPlannersTest, AChangeWhileTheCreateIsOnItsWayLeavesAnotherPlannersRow)
{
    for (bool bStoredFirst : {false, true}) {
        SCOPED_TRACE(bStoredFirst ? "B stored Anna first" : "nobody else");
        FreshEvent();
        const std::string anna = "Person_ID = '" + GUIDToRESTString(a->G(0)->GetGUID()) + "'";
        Unreachable(*a, [&] {
            As(*a);
            a->module.CreateRESTObject(a->G(0), false);
        });
        if (bStoredFirst) {
            As(*b);
            ASSERT_EQ(b->module.CreateRESTObject(b->G(0), false), 201);
        }
        As(*a);
        a->module.ApplicationIdle();
        ASSERT_TRUE(a->module.PersistModifiedPending());
        a->G(0)->GetDataset()->SetField("FIRSTNAME", "Annabel");
        a->module.UpdateRESTObject(a->G(0));
        Idle(*a);
        Idle(*a);
        const std::string name = bStoredFirst ? "Anna" : "Annabel";
        EXPECT_EQ(Sql("Firstname", "Guests", anna), name);
        EXPECT_EQ(a->G(0)->GetDataset()->GetField("FIRSTNAME"), name);
        EXPECT_EQ(a->told.find("another user") != std::string::npos, bStoredFirst) << a->told;
        EXPECT_EQ(a->module.HasPendingChanges(), bStoredFirst); // the conflict until A discards it
    }
}

// A cancels Eve while B, who has not polled it yet, seats her: the service refuses the
// seat and B is told; once B's poll brings the cancellation, her seat is free on
// both screens.
TEST_F(TwoPlannersTest, AGuestCancelledWhileSeatedElsewhereLeavesHerSeatEverywhere)
{
    As(*a);
    TQV_Guest* eve = SentGuest(*a, "Eve");
    const TGUID eveId = eve->GetGUID();
    TQV_Guest* eveB = LoadGuest(*b, eveId);
    ASSERT_NE(eveB, nullptr);
    As(*a);
    eve->SetGuestState(csCancelled);
    Idle(*a);
    As(*b);
    b->Seating().SeatGuest(b->S(3), eveB);
    EXPECT_EQ(StoredSeatings(), "") << "the service holds no seat of a cancelled guest";
    EXPECT_GT(b->toldCount, 0);
    Poll(*b, b->event->GetGuestList());
    EXPECT_EQ(eveB->GetGuestState(), csCancelled);
    EXPECT_EQ(b->Seating().GetSeat(eveB), nullptr);
    EXPECT_EQ(StoredSeatings(), "");
    EXPECT_NE(b->notices.find("Another planner cancelled Eve"), std::string::npos) << b->notices;
    EXPECT_EQ(a->notices, "");
    PollSeatings(*a);
    EXPECT_EQ(a->Seating().GetSeat(eve), nullptr);
}

// As above, but B changed Eve's name meanwhile, or changes it between its poll's read
// and send (A's cancellation comes in then): the name goes out onto the cancelled row
// and B is told her seat is free, as without the change.
TEST_F(TwoPlannersTest, AGuestCancelledWhileRenamedAndSeatedElsewhereIsToldToo)
{
    for (bool between : {false, true}) {
        SCOPED_TRACE(between ? "cancelled between the poll's read and send" : "cancelled before the poll");
        As(*a);
        TQV_Guest* eve = SentGuest(*a, "Eve");
        const TGUID eveId = eve->GetGUID();
        Poll(*b, b->event->GetGuestList());
        TQV_Guest* eveB = b->event->GetGuest(eveId);
        ASSERT_NE(eveB, nullptr);
        As(*b);
        b->Seating().SeatGuest(b->S(3), eveB);
        Idle(*b);
        ASSERT_EQ(StoredSeatings(), "067:" + GUIDToRESTString(eveId).substr(33));
        PollSeatings(*a);
        auto cancel = [&] {
            As(*a);
            eve->SetGuestState(csCancelled);
            Idle(*a);
        };
        if (between)
            pb->BeforeForwarding("$batch", [eveId] {
                Server().Sql("UPDATE quorvel_Guests SET Cancelled = 1, Ts_modif = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 second') "
                             "WHERE Person_ID = '" + GUIDToRESTString(eveId) + "'");
            });
        else
            cancel();
        As(*b);
        eveB->GetDataset()->SetField("SURNAME", "Renamed");
        b->module.MarkModified(eveB);
        b->notices.clear();
        Poll(*b, b->event->GetGuestList());
        EXPECT_EQ(Sql("SURNAME || '/' || Cancelled", "Guests", "Person_ID = '" + GUIDToRESTString(eveId) + "'"), "Renamed/1");
        EXPECT_EQ(eveB->GetGuestState(), csCancelled);
        EXPECT_EQ(b->Seating().GetSeat(eveB), nullptr);
        EXPECT_NE(b->notices.find("Another planner cancelled Eve"), std::string::npos) << b->notices;
        EXPECT_EQ(b->toldCount, 0) << b->told;
    }
}

// A cancels Cid; B, who has not read it yet, seats him and confirms him in one batch,
// seats him on a seat A gave away meanwhile, or seats him, gives the seat to Jean
// Paul and back to him offline and cancels him too: Cid ends on no seat on the
// service and on both screens, and B hears of it unless B cancelled him as well.
TEST_F(TwoPlannersTest, AGuestCancelledWhileAnotherPlannerSeatsAndConfirmsHimHoldsNoSeat)
{
    for (int how : {0, 1, 2}) {
        SCOPED_TRACE(how == 0 ? "seated and confirmed in one batch"
                     : how == 1 ? "seated on a seat A gave away and confirmed, offline"
                                : "seated with the answer lost, given to Jean Paul and back offline, cancelled");
        FreshEvent();
        As(*a);
        for (int g = 0; g < 3; ++g)
            ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
        for (TPlanner* p : {a.get(), b.get()}) {
            Poll(*p, p->event->GetGuestList());
            PollSeatings(*p);
        }
        As(*a);
        a->G(2)->SetGuestState(csCancelled);
        Idle(*a);
        ASSERT_EQ(Sql("Cancelled", "Guests", "Person_ID = '" + GUIDToRESTString(a->G(2)->GetGUID()) + "'"), "1");
        if (how == 1) {
            a->Seating().SeatGuest(a->S(2), a->G(1));
            Idle(*a);
        }
        As(*b);
        pb->Down = how == 1;
        if (how == 2)
            pb->DropAnswerOf("POST ");
        b->Seating().SeatGuest(b->S(2), b->G(2));
        pb->DropAnswerOf({});
        if (how < 2)
            b->G(2)->SetGuestState(csConfirmed);
        Idle(*b);
        if (how == 2) {
            pb->Down = true;
            b->Seating().SeatGuest(b->S(2), b->G(1));
            Idle(*b);
            b->Seating().SeatGuest(b->S(2), b->G(2));
            b->G(2)->SetGuestState(csCancelled);
            Idle(*b);
        }
        pb->Down = false;
        Idle(*b);
        PollSeatings(*a);
        for (int round = 0; round < 2; ++round)
            for (TPlanner* p : {b.get(), a.get()}) {
                Poll(*p, p->event->GetGuestList());
                PollSeatings(*p);
                Idle(*p);
            }
        // Whoever holds seat 2 holds it everywhere; Cid holds none.
        const std::string left = how == 1 ? "Jean Paul@2" : "";
        EXPECT_EQ(StoredSeatings(), how == 1 ? "066:0ca" : "");
        EXPECT_EQ(Sql("Cancelled", "Guests", "Person_ID = '" + GUIDToRESTString(a->G(2)->GetGUID()) + "'"), "1");
        EXPECT_EQ(a->Placement(), left);
        EXPECT_EQ(b->Placement(), left);
        EXPECT_EQ(b->G(2)->GetGuestState(), csCancelled);
        // Cancelled by B too, the free seat is what B asked for.
        if (how < 2)
            EXPECT_TRUE(b->toldCount > 0 || b->notices.find("Another planner cancelled Cid") != std::string::npos)
                << b->notices;
        EXPECT_EQ(a->toldCount, 0) << a->told;
    }
}

// Two or three planners seat, unseat, swap, take off and change the state of the same
// guests in random order, with outages, lost answers and failed reads at random
// points, and another planner's writes between a poll's read and its send. Once every program has sent and polled, the service and every model agree,
// no guest sits on two seats, and a planner's action that no later action touched is
// on the service or its planner was told.
TEST_F(TwoPlannersTest, RandomActionsOfSeveralPlannersEndTheSameEverywhere)
{
    struct TAction {
        int planner;
        std::set<int> seats, guests; // what it touched (1..3, 0..2)
        int seat = 0, guest = -1;    // guest on seat (seat 0: the guest on none; guest -1: the seat empty)
        int state = -1;              // the guest's state instead
        int toldBefore = 0;
        std::set<int> waiting; // other planners whose earlier changes had not reached the service yet
    };
    // From seed 20 on, half of a planner's sends leave the batch's answer untaken while
    // the next steps act: its changes of rows whose creates are on their way among them.
    // QV_TWOPLANNERS_SEEDS=first-last runs those seeds instead of the fixed pass.
    std::vector<unsigned> seeds = {1u,   6u,   12u,  21u,  24u,  27u,  30u,   33u,  53u, 89u,
                                   92u,  176u, 197u, 213u, 219u, 225u, 399u, 1016u, 1035u, 1090u};
    if (const char* range = std::getenv("QV_TWOPLANNERS_SEEDS")) {
        unsigned first = 0, last = 0;
        if (std::sscanf(range, "%u-%u", &first, &last) == 2 && first <= last && last - first < 100000) {
            seeds.clear();
            for (unsigned s = first; s <= last; ++s)
                seeds.push_back(s);
        }
    }
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::mt19937 running(seed);
        const bool leaveRunning = seed >= 20;
        // From seed 1000 on, a lost POST answer is a seating's whose row another planner
        // then takes back or moves, knowing it, before the queue sends the create again:
        // that planner's write is the later one and holds.
        std::mt19937 extra(seed);
        const bool removeAfterLostCreate = seed >= 1000;
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const TGUID event = TGUID::NewGUID();
        std::deque<std::atomic<int>> batchesDone(3); // by planner, counted on the batch's thread
        std::vector<std::unique_ptr<testing::TFlakyProxy>> proxies;
        std::vector<std::unique_ptr<TPlanner>> planners;
        const int count = seed % 2 ? 2 : 3;
        StartPrograms(event, count, proxies, planners);
        for (int i = 0; i < count; ++i)
            planners[size_t(i)]->module.OnPersistFinished = [&done = batchesDone[size_t(i)]] { ++done; };
        As(*planners[0]);
        for (int g = 0; g < 3; ++g)
            ASSERT_EQ(planners[0]->module.CreateRESTObject(planners[0]->G(g), false), 201);
        // A poll while the planner's service is down fails, as the program's does. It
        // comes after the running batch's answer.
        auto pollAll = [&](TPlanner& p) {
            As(p);
            p.module.WaitPersistModified();
            host.FSyncing = true;
            p.module.SyncRESTObjectList(p.Seating().RESTList());
            p.module.SyncRESTObjectList(p.event->GetGuestList());
            host.FSyncing = false;
        };
        for (auto& p : planners)
            pollAll(*p);
        auto seatOf = [](TPlanner& p, int g) {
            TQV_Seat* s = p.Seating().GetSeat(p.G(g));
            for (int k = 1; k <= 3; ++k)
                if (s && p.S(k) == s)
                    return k;
            return 0;
        };
        auto guestOn = [](TPlanner& p, int k) {
            TQV_Guest* g = p.Seating().GetGuest(p.S(k));
            for (int i = 0; i < 3; ++i)
                if (g && p.G(i) == g)
                    return i;
            return -1;
        };
        std::vector<TAction> actions;
        // An action and another planner's earlier one that was still waiting to be sent
        // are made without either knowing the other: whichever arrives later holds.
        auto record = [&](TAction act) {
            for (int o = 0; o < count; ++o)
                if (o != act.planner && planners[size_t(o)]->module.HasPendingChanges())
                    act.waiting.insert(o);
            actions.push_back(std::move(act));
        };
        // A planner's changes of one guest that wait unsent go out as their net change
        // of the row it knew (set back, nothing goes): one such change per guest, so
        // that each recorded action is one the service is asked for.
        std::set<std::pair<int, int>> unsentState;
        std::string trail; // what happened, to read when the oracle fails
        for (int step = 0; step < 40; ++step) {
            const int who = pick(count);
            TPlanner& p = *planners[size_t(who)];
            testing::TFlakyProxy& proxy = *proxies[size_t(who)];
            As(p);
            TAction act{.planner = who};
            act.toldBefore = p.toldCount;
            const int g = pick(3), k = 1 + pick(3);
            const int kind = pick(11);
            trail += "\n" + std::to_string(step) + ": planner " + std::to_string(who) + " kind " + std::to_string(kind) +
                     " guest " + std::to_string(g) + " seat " + std::to_string(k) + " (action " +
                     std::to_string(actions.size()) + ")";
            switch (kind) {
            case 0:
            case 1: // seat, a swap where the seat is taken
                if (p.G(g)->GetGuestState() == csCancelled)
                    continue;
                act.seats = {k, seatOf(p, g)};
                act.guests = {g, guestOn(p, k)};
                p.Seating().SeatGuest(p.S(k), p.G(g));
                act.seat = k;
                act.guest = g;
                break;
            case 2: // unseat
                act.seats = {k};
                act.guests = {guestOn(p, k)};
                p.Seating().SeatGuest(p.S(k), nullptr);
                act.seat = k;
                break;
            case 3: // take off
                if (!seatOf(p, g))
                    continue; // seated nowhere here: nothing is asked of the service
                act.seats = {seatOf(p, g)};
                act.guests = {g};
                p.Seating().RemoveGuest(p.G(g));
                act.guest = g;
                break;
            case 4: { // state
                const TGuestState states[] = {csUnconfirmed, csConfirmed, csCancelled};
                act.state = pick(3);
                if (p.G(g)->GetGuestState() == states[act.state] || unsentState.contains({who, g}))
                    continue; // no change of the planner's
                unsentState.insert({who, g});
                act.seats = {seatOf(p, g)};
                act.guests = {g};
                act.guest = g;
                p.G(g)->SetGuestState(states[act.state]);
                break;
            }
            case 5: pollAll(p); continue;
            case 6:
                if (leaveRunning && running() % 2) {
                    // Its batch reaches the service; the planner acts before taking in the answer.
                    const int before = batchesDone[size_t(who)];
                    p.module.ApplicationIdle();
                    while (p.module.PersistModifiedPending() && batchesDone[size_t(who)] == before)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    trail += " (left running)";
                    continue;
                }
                Idle(p);
                if (!p.module.HasPendingChanges())
                    std::erase_if(unsentState, [&](const auto& e) { return e.first == who; });
                continue;
            case 7: proxy.Down = !proxy.Down; continue;
            case 8: {
                const char* const what[] = {"POST ", "DELETE ", "$batch", "MERGE "};
                const int w = pick(4);
                if (!removeAfterLostCreate || w != 0 || count < 2) {
                    proxy.DropAnswerOf(what[w]);
                    continue;
                }
                const int other = (who + 1 + int(extra() % unsigned(count - 1))) % count;
                TPlanner& q = *planners[size_t(other)];
                if (proxy.Down || proxies[size_t(other)]->Down)
                    continue;
                Idle(p);
                // An empty seat and a guest seated nowhere, as p sees them.
                int seat = 0, guest = -1;
                for (int i = 0; i < 3 && !seat; ++i)
                    seat = guestOn(p, 1 + (k - 1 + i) % 3) < 0 ? 1 + (k - 1 + i) % 3 : 0;
                for (int i = 0; i < 3 && guest < 0; ++i)
                    if (const int h = (g + i) % 3; !seatOf(p, h) && p.G(h)->GetGuestState() != csCancelled)
                        guest = h;
                if (p.module.HasPendingChanges() || !seat || guest < 0)
                    continue;
                TAction seated{.planner = who, .seats = {seat}, .guests = {guest}, .seat = seat, .guest = guest};
                seated.toldBefore = p.toldCount;
                const int dropped = proxy.Dropped;
                proxy.DropAnswerOf("POST /odata/v2/odata/Seatings");
                p.Seating().SeatGuest(p.S(seat), p.G(guest));
                proxy.DropAnswerOf({});
                record(seated);
                trail += " (seats guest " + std::to_string(guest) + " on " + std::to_string(seat) + ", answer lost)";
                if (proxy.Dropped == dropped)
                    continue;
                pollAll(q);
                if (guestOn(q, seat) != guest)
                    continue;
                TAction qa{.planner = other, .seats = {seat}, .guests = {guest}};
                qa.toldBefore = q.toldCount;
                const int how = int(extra() % 3), to = 1 + seat % 3;
                if (how == 0) {
                    qa.seat = seat;
                    q.Seating().SeatGuest(q.S(seat), nullptr);
                } else if (how == 1) {
                    qa.guest = guest;
                    q.Seating().RemoveGuest(q.G(guest));
                } else {
                    qa.seats.insert(to);
                    qa.guests.insert(guestOn(q, to));
                    qa.seat = to;
                    qa.guest = guest;
                    q.Seating().SeatGuest(q.S(to), q.G(guest));
                }
                qa.guests.erase(-1);
                trail += " (then planner " + std::to_string(other) +
                         (how == 0   ? " unseats it"
                          : how == 1 ? " takes the guest off"
                                     : " moves her to " + std::to_string(to)) +
                         ", action " + std::to_string(actions.size()) + ")";
                record(qa);
                actions.back().waiting.erase(who); // it saw the create: its write is the later one
                // With nothing else on its way, p's queue sends the create again now: the
                // service keeps the other planner's write.
                As(p);
                bool othersWait = false;
                for (int o = 0; o < count; ++o)
                    othersWait = othersWait || (o != who && planners[size_t(o)]->module.HasPendingChanges());
                if (othersWait)
                    continue;
                Idle(p);
                const std::string sits = Server().Sql(
                    "SELECT FK_seat_ID FROM quorvel_Seatings WHERE FK_event_ID = '" + GUIDToRESTString(event) +
                    "' AND FK_person_ID = '" + GUIDToRESTString(IntToGUID(201 + guest)) + "'");
                EXPECT_EQ(sits, how == 2 ? GUIDToRESTString(IntToGUID(100 + to)) : "") << trail;
                continue;
            }
            case 9: proxy.FailOnce("GET "); continue;
            default: { // a poll sends a change while another planner writes between its read and its send
                const TGuestState states[] = {csUnconfirmed, csConfirmed, csCancelled};
                act.state = pick(3);
                if (count < 2 || p.G(g)->GetGuestState() == states[act.state] || unsentState.contains({who, g}))
                    continue;
                unsentState.insert({who, g});
                act.seats = {seatOf(p, g)};
                act.guests = {g};
                act.guest = g;
                p.G(g)->SetGuestState(states[act.state]);
                act.seats.erase(0);
                record(act);
                const int other = (who + 1 + pick(count - 1)) % count;
                TPlanner& q = *planners[size_t(other)];
                p.module.WaitPersistModified();
                q.module.WaitPersistModified();
                const int ok = 1 + pick(3), what = pick(5);
                // On the proxy's thread, while this planner's poll waits for its answer:
                // the other planner changes the same guest's state, seats her, or renames her.
                proxy.BeforeForwarding("$batch", [&, other, g, ok, what, step] {
                    TAction qa{.planner = other};
                    qa.toldBefore = q.toldCount;
                    const bool syncing = host.FSyncing;
                    host.FSyncing = false;
                    As(q);
                    if (what < 3 && q.G(g)->GetGuestState() != states[what] && !unsentState.contains({other, g})) {
                        unsentState.insert({other, g});
                        qa.seats = {seatOf(q, g)};
                        qa.guests = {g};
                        qa.guest = g;
                        qa.state = what;
                        q.G(g)->SetGuestState(states[what]);
                    } else if (what == 3 && q.G(g)->GetGuestState() != csCancelled) {
                        qa.seats = {ok, seatOf(q, g)};
                        qa.guests = {g, guestOn(q, ok)};
                        q.Seating().SeatGuest(q.S(ok), q.G(g));
                        qa.seat = ok;
                        qa.guest = g;
                    } else if (what == 4) {
                        q.G(g)->GetDataset()->SetField("FIRSTNAME", "Renamed " + std::to_string(step));
                        q.module.MarkModified(q.G(g));
                    }
                    q.module.ApplicationIdle();
                    q.module.WaitPersistModified();
                    As(p);
                    host.FSyncing = syncing;
                    qa.seats.erase(0);
                    qa.guests.erase(-1);
                    trail += " (meanwhile planner " + std::to_string(other) + " " +
                             (what < 3 ? "state " + std::to_string(what) : what == 3 ? "seat " + std::to_string(ok) : "name") +
                             (qa.guests.empty() ? std::string() : ", action " + std::to_string(actions.size())) + ")";
                    if (!qa.guests.empty())
                        record(qa);
                });
                pollAll(p);
                proxy.BeforeForwarding({}, {});
                continue;
            }
            }
            act.seats.erase(0);
            act.guests.erase(-1);
            record(act);
        }
        for (auto& proxy : proxies) {
            proxy->Down = false;
            proxy->DropAnswerOf({});
            proxy->FailOnce({});
        }
        for (int round = 0; round < 3; ++round)
            for (auto& p : planners) {
                Idle(*p);
                pollAll(*p);
            }

        // The service's seats and states, and each model's.
        auto tail = [](const TGUID& g) { return GUIDToRESTString(g).substr(33); };
        std::string stored;
        for (int k = 1; k <= 3; ++k) {
            const std::string guest = Server().Sql("SELECT FK_person_ID FROM quorvel_Seatings WHERE FK_event_ID = '" +
                                                   GUIDToRESTString(event) + "' AND FK_seat_ID = '" +
                                                   GUIDToRESTString(IntToGUID(100 + k)) + "'");
            int n = -1;
            for (int i = 0; i < 3; ++i)
                if (!guest.empty() && tail(IntToGUID(201 + i)) == guest.substr(33))
                    n = i;
            stored += std::to_string(n) + " ";
        }
        for (int i = 0; i < 3; ++i)
            stored += Server().Sql("SELECT ifnull(Confirmed, 0) || ifnull(Cancelled, 0) FROM quorvel_Guests WHERE FK_event_ID = '" +
                                   GUIDToRESTString(event) + "' AND Person_ID = '" +
                                   GUIDToRESTString(IntToGUID(201 + i)) + "'") + " ";
        EXPECT_EQ(Server().Sql("SELECT count(*) - count(DISTINCT FK_person_ID) FROM quorvel_Seatings WHERE FK_event_ID = '" +
                               GUIDToRESTString(event) + "'"),
                  "0");
        for (int who = 0; who < count; ++who) {
            TPlanner& p = *planners[size_t(who)];
            std::string model;
            for (int k = 1; k <= 3; ++k)
                model += std::to_string(guestOn(p, k)) + " ";
            for (int i = 0; i < 3; ++i) {
                const TGuestState st = p.G(i)->GetGuestState();
                model += std::string(st == csConfirmed ? "10" : st == csCancelled ? "01" : "00") + " ";
            }
            EXPECT_EQ(model, stored) << "planner " << who << trail;
            EXPECT_EQ(p.Placement().find("disagrees"), std::string::npos) << p.Placement();
            EXPECT_EQ(p.Placement().find("outside"), std::string::npos) << p.Placement();
        }
        // An action no later one touched holds, or its planner heard why not. A guest
        // cancelled by anyone gives up her seat whenever the cancellation arrives: a
        // seating of her is touched by it, whatever came first.
        std::set<int> cancelled;
        for (const TAction& a : actions)
            if (a.state == 2)
                cancelled.insert(a.guest);
        for (size_t i = 0; i < actions.size(); ++i) {
            const TAction& a = actions[i];
            bool touched = a.state < 0 && a.seat && cancelled.contains(a.guest);
            for (size_t j = 0; j < i && !touched; ++j)
                if (a.waiting.contains(actions[j].planner)) {
                    for (int k : actions[j].seats)
                        touched = touched || a.seats.contains(k);
                    for (int g : actions[j].guests)
                        touched = touched || a.guests.contains(g);
                }
            for (size_t j = i + 1; j < actions.size() && !touched; ++j) {
                for (int k : actions[j].seats)
                    touched = touched || a.seats.contains(k);
                for (int g : actions[j].guests)
                    touched = touched || a.guests.contains(g);
            }
            if (touched)
                continue;
            TPlanner& p = *planners[size_t(a.planner)];
            TPlanner& first = *planners[0];
            bool holds = true;
            if (a.state >= 0) {
                const TGuestState states[] = {csUnconfirmed, csConfirmed, csCancelled};
                holds = first.G(a.guest)->GetGuestState() == states[a.state];
            } else if (a.seat && a.guest >= 0)
                holds = guestOn(first, a.seat) == a.guest;
            else if (a.seat)
                holds = !a.guests.empty() ? guestOn(first, a.seat) != *a.guests.begin() : true;
            else
                holds = seatOf(first, a.guest) == 0;
            EXPECT_TRUE(holds || p.toldCount > a.toldBefore)
                << "action " << i << " of planner " << a.planner << " vanished without a notice" << trail;
        }
        SetRESTModule(nullptr);
        host.FEvent = nullptr;
    }
}

// A numbers Jean Paul's ticket while the service is down, B numbers Anna's online:
// both took 1. A's create, sent once the service answers, takes the next number.
TEST_F(TwoPlannersTest, ATicketNumberedOfflineTakesTheNextNumberWhenItIsSent)
{
    pa->Down = true;
    As(*a);
    const int32_t mine = a->event->GetNextTicketNumber();
    a->Tickets().SetTicketNumber(a->G(1), mine);
    As(*b);
    const int32_t theirs = b->event->GetNextTicketNumber();
    b->Tickets().SetTicketNumber(b->G(0), theirs);
    ASSERT_EQ(mine, 1);
    ASSERT_EQ(theirs, 1);
    pa->Down = false;
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2");
    EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 2);
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(a->notices, "Another planner gave the ticket number 1 meanwhile: the ticket of Jean Paul is number 2 now.\n");
    EXPECT_EQ(b->notices, "");
}

// The same, with A's poll of the tickets sending the create before its queue does:
// the ticket takes the next number there too, nobody is asked to discard it, and
// the queue sends no second create with the old number.
TEST_F(TwoPlannersTest, ATicketNumberedOfflineAndSentByThePollTakesTheNextNumber)
{
    pa->Down = true;
    As(*a);
    a->Tickets().SetTicketNumber(a->G(1), a->event->GetNextTicketNumber());
    As(*b);
    b->Tickets().SetTicketNumber(b->G(0), b->event->GetNextTicketNumber());
    ASSERT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 1);
    pa->Down = false;
    Poll(*a, a->Tickets());
    EXPECT_EQ(a->told, "");
    EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 2);
    EXPECT_EQ(a->notices, "Another planner gave the ticket number 1 meanwhile: the ticket of Jean Paul is number 2 now.\n");
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(a->told, "");
    EXPECT_EQ(a->toldCount, 0);
    EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2");
    EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 2);
    EXPECT_FALSE(a->module.HasPendingChanges());
    Poll(*b, b->Tickets());
    EXPECT_EQ(b->Tickets().GetTicketNumber(b->G(1)), 2);
}

// Jean Paul's ticket is on the service without a number; A numbers it while the
// service is down, B numbers Anna's online: both took 1. A's change, sent by the
// queue or by the poll, takes the next number, and nobody is asked to discard it.
TEST_F(TwoPlannersTest, ATicketNumberedOfflineAfterItsCreateTakesTheNextNumberWhenSent)
{
    for (bool byPoll : {false, true}) {
        SCOPED_TRACE(byPoll ? "sent by the poll" : "sent by the queue");
        if (byPoll) {
            FreshEvent();
        }
        PrintTicket(*a, "JP", 0);
        ASSERT_EQ(Sql("Ticket_number", "Tickets"), "0");
        pa->Down = true;
        As(*a);
        a->Tickets().SetTicketNumber(a->G(1), a->event->GetNextTicketNumber());
        As(*b);
        b->Tickets().SetTicketNumber(b->G(0), b->event->GetNextTicketNumber());
        ASSERT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 1);
        pa->Down = false;
        if (byPoll)
            Poll(*a, a->Tickets());
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2");
        EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 2);
        EXPECT_EQ(a->notices,
                  "Another planner gave the ticket number 1 meanwhile: the ticket of Jean Paul is number 2 now.\n");
        EXPECT_EQ(a->toldCount, 0) << a->told;
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// A seats Anna on S1 while the service is down. Between the read of A's poll and its
// create, a row for S1 arrives: A's own (its queue's create, sent on another
// connection) or B's with Cid. A's own counts as created; B's is shown, and A is
// told as when the poll's read had held it.
TEST_F(TwoPlannersTest, APollsCreateThatMeetsARowArrivedSinceItsReadIsSettled)
{
    struct {
        const char* by;
        int guest;
        const char* stored;
        const char* shown;
        int told;
    } const cases[] = {{"planner", 201, "065:0c9", "Anna@1", 0}, {"other", 203, "065:0cb", "Cid@1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by);
        if (c.told) {
            FreshEvent();
        }
        pa->Down = true;
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        pa->Down = false;
        pa->BeforeForwarding("$batch", [&] {
            Server().Sql("INSERT INTO quorvel_Seatings (FK_event_ID, FK_seat_ID, FK_person_ID, Ts_create, Ts_modif, "
                         "Created_by, Modified_by) VALUES ('" + GUIDToRESTString(ev) + "', '" +
                         GUIDToRESTString(IntToGUID(101)) + "', '" + GUIDToRESTString(IntToGUID(c.guest)) +
                         "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), '" + c.by +
                         "', '" + c.by + "')");
        });
        PollSeatings(*a);
        Idle(*a);
        EXPECT_EQ(StoredSeatings(), c.stored);
        EXPECT_EQ(a->Placement(), c.shown);
        EXPECT_EQ(a->toldCount, c.told) << a->told;
        if (c.told)
            EXPECT_NE(a->told.find("another user stored it first"), std::string::npos) << a->told;
    }
}

// A's poll runs while its queue's create of the ticket, numbered 1 offline, is on its
// way: the poll renumbers it, and the queue's refused create does not renumber it
// again (nor tell the planner twice); it goes once more with the poll's number.
TEST_F(TwoPlannersTest, ATicketRenumberedByThePollWhileItsCreateIsOnItsWayIsRenumberedOnce)
{
    pa->Down = true;
    As(*a);
    a->Tickets().SetTicketNumber(a->G(1), a->event->GetNextTicketNumber());
    As(*b);
    b->Tickets().SetTicketNumber(b->G(0), b->event->GetNextTicketNumber());
    pa->Down = false;
    bool polled = false;
    pa->BeforeForwarding("$batch", [&] {
        // The proxy holds the queue's batch: the poll goes to the service directly.
        std::string& base = a->module.RESTClient1.BaseURL;
        const std::string proxied = base;
        ASSERT_EQ(base.rfind(pa->URL, 0), 0u);
        base = Server().URL + base.substr(pa->URL.size());
        Poll(*a, a->Tickets());
        base = proxied;
        polled = true;
    });
    Idle(*a);
    ASSERT_TRUE(polled);
    Idle(*a);
    EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2");
    EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 2);
    EXPECT_EQ(a->notices, "Another planner gave the ticket number 1 meanwhile: the ticket of Jean Paul is number 2 now.\n");
    EXPECT_EQ(a->toldCount, 0);
    EXPECT_FALSE(a->module.HasPendingChanges());
}

// A puts Dora into a new group. B's poll reads Dora before the group (the group's
// create waits while A's service is away, or B reads the guests first): B shows
// her without it meanwhile, and in it once the group arrives.
TEST_F(TwoPlannersTest, AGuestWhoseGroupArrivesLaterIsShownInItOnceItDoes)
{
    for (bool outage : {false, true}) {
        SCOPED_TRACE(outage ? "A's service away" : "B reads the guests first");
        As(*a);
        TQV_Guest* dora = a->event->AddNewGuest();
        const TGUID doraId = dora->GetGUID();
        Poll(*b, b->event->GetGuestList());
        ASSERT_NE(b->event->GetGuest(doraId), nullptr);
        pa->Down = outage;
        As(*a);
        TQV_GuestGroup* club = a->event->GetGuestGroupList().GroupByIDOrNew(outage ? "Club" : "Team");
        const TGUID clubId = club->GetGUID();
        dora->SetGroupByGUID(clubId);
        pa->Down = false;
        if (outage)
            Poll(*a, a->event->GetGuestList()); // the poll comes before the queue
        else
            Idle(*a);
        Poll(*b, b->event->GetGuestList());
        EXPECT_EQ(b->event->GetGuest(doraId)->GetGroup(), nullptr);
        // Her move goes once the group's create is answered: the batch after it.
        Idle(*a);
        Idle(*a);
        for (int round = 0; round < 2; ++round) {
            Poll(*b, b->event->GetGuestGroupList());
            Poll(*b, b->event->GetGuestList());
        }
        TQV_GuestGroup* seen = b->event->GetGuest(doraId)->GetGroup();
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->GetGUID(), clubId);
        EXPECT_EQ(Sql("count(*)", "Guests", "FK_guestgroup_ID = '" + GUIDToRESTString(clubId) + "'"), "1");
    }
}

// B renamed the three guests and its poll sends the changes: one read of the list and
// one batch, the batch's answer holding each row as stored (no read per row).
TEST_F(TwoPlannersTest, APollThatSendsChangesReadsNoRowBack)
{
    As(*a);
    for (int g = 0; g < 3; ++g)
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    Poll(*b, b->event->GetGuestList());
    As(*b);
    for (int g = 0; g < 3; ++g) {
        b->G(g)->GetDataset()->SetField("FIRSTNAME", std::string("New ") + kNames[g]);
        b->module.MarkModified(b->G(g));
    }
    pb->Requests = 0;
    Poll(*b, b->event->GetGuestList());
    EXPECT_EQ(pb->Requests, 2);
    EXPECT_EQ(Sql("Firstname", "Guests"), "New Anna\nNew Cid\nNew Jean Paul");
    pb->Requests = 0;
    Idle(*b);
    EXPECT_EQ(pb->Requests, 0); // nothing left to send
    EXPECT_FALSE(b->module.HasPendingChanges());
}

// The poll sends its changes in one change set, each on the version it has just read.
// Another planner who writes one of those rows before the change set arrives costs
// only that row: the other changes are stored, and the planner is told of that one.
TEST_F(TwoPlannersTest, APollsChangesOfRowsNobodyElseWroteAreStoredBesideOneThatWasWritten)
{
    As(*a);
    for (int g = 0; g < 3; ++g)
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    Poll(*b, b->event->GetGuestList());
    As(*b);
    for (int g = 0; g < 3; ++g) {
        b->G(g)->GetDataset()->SetField("FIRSTNAME", std::string("New ") + kNames[g]);
        b->module.MarkModified(b->G(g));
    }
    // Jean Paul's row changes between the poll's read and its change set.
    pb->BeforeForwarding("$batch", [] {
        Server().Sql("UPDATE quorvel_Guests SET Firstname = 'Other', Ts_modif = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 second') "
                     "WHERE Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'");
    });
    host.FSyncing = true;
    b->module.SyncRESTObjectList(b->event->GetGuestList());
    host.FSyncing = false;
    EXPECT_EQ(Sql("Firstname", "Guests"), "New Anna\nNew Cid\nOther");
    EXPECT_EQ(b->toldCount, 1);
    EXPECT_NE(b->told.find("Jean Paul"), std::string::npos) << b->told;
    EXPECT_EQ(b->told.find("Anna"), std::string::npos) << b->told;
    Poll(*b, b->event->GetGuestList());
    EXPECT_EQ(Sql("Firstname", "Guests"), "New Anna\nNew Cid\nOther");
    EXPECT_EQ(std::string(b->G(1)->GetDataset()->GetField("FIRSTNAME")), "Other");
}

// A moves Anna from S1 to S3; B, who has not read that, takes her off her seat, online
// or while its service does not answer. Her S1 row is gone already: B's removal meets
// none, she stays on S3 everywhere, and B is told. Seated again on S2 by B itself
// before its removal went out is not another planner's move: nobody is told.
TEST_F(TwoPlannersTest, ATakeOffOfAGuestAnotherPlannerMovedMeanwhileIsTold)
{
    for (bool down : {false, true})
        for (bool reseated : {false, true}) {
            SCOPED_TRACE(std::string(down ? "B offline" : "B online") + (reseated ? ", B seats her again" : ""));
            FreshEvent();
            As(*a);
            a->Seating().SeatGuest(a->S(1), a->G(0));
            PollSeatings(*b);
            ASSERT_EQ(b->Placement(), "Anna@1");
            As(*a);
            a->Seating().SeatGuest(a->S(3), a->G(0));
            ASSERT_EQ(StoredSeatings(), "067:0c9");
            pb->Down = down;
            As(*b);
            b->Seating().RemoveGuest(b->G(0));
            if (reseated)
                b->Seating().SeatGuest(b->S(2), b->G(0));
            Idle(*b);
            pb->Down = false;
            Idle(*b);
            Idle(*b);
            PollSeatings(*b);
            PollSeatings(*a);
            const std::string where = reseated ? "Anna@2" : "Anna@3";
            EXPECT_EQ(StoredSeatings(), reseated ? "066:0c9" : "067:0c9");
            EXPECT_EQ(b->Placement(), where);
            EXPECT_EQ(a->Placement(), where);
            EXPECT_EQ(b->told.find("another user") != std::string::npos, !reseated) << b->told;
            EXPECT_EQ(a->toldCount, 0) << a->told;
        }
}

// A refused seating is named as the planner knows it, by its guest and its seat, never by
// the row's address: a change, a removal, and removals sent after an outage that meet a
// seat given away or a guest seated elsewhere meanwhile.
TEST_F(TwoPlannersTest, ARefusedSeatingIsNamedByItsGuestAndSeat)
{
    struct TCase {
        const char* what;
        bool removal, offline, annaMoved;
        const char* guest;
    };
    for (const TCase& c : {TCase{"a change", false, false, false, "Jean Paul"},
                           TCase{"a removal", true, false, false, "Anna"},
                           TCase{"a removal sent later", true, true, false, "Anna"},
                           TCase{"a removal sent later, Anna seated elsewhere", true, true, true, "Anna"}}) {
        SCOPED_TRACE(c.what);
        FreshEvent();
        for (TPlanner* p : {a.get(), b.get()})
            for (int k = 1; k <= 3; ++k)
                p->S(k)->FSeatID = std::to_string(k);
        As(*a);
        a->Seating().SeatGuest(a->S(1), a->G(0));
        PollSeatings(*b);
        ASSERT_EQ(b->Placement(), "Anna@1");
        As(*a);
        if (c.annaMoved)
            a->Seating().SeatGuest(a->S(3), a->G(0));
        else
            a->Seating().SeatGuest(a->S(1), a->G(2));
        pb->Down = c.offline;
        As(*b);
        b->Seating().SeatGuest(b->S(1), c.removal ? nullptr : b->G(1));
        Idle(*b);
        pb->Down = false;
        Idle(*b);
        Idle(*b);
        ASSERT_FALSE(b->module.RefusedChanges().empty()) << b->told;
        std::string texts;
        for (const TRefusedChange& r : b->module.RefusedChanges())
            texts += r.FObjectText + "\n";
        EXPECT_NE(b->told.find(std::string("\"") + c.guest + "\" (Seat 1)"), std::string::npos) << b->told;
        EXPECT_EQ((b->told + texts + b->notices).find("FK_seat_ID"), std::string::npos)
            << b->told << "\n" << texts << b->notices;
        b->module.DiscardRefusedChanges();
    }
}

// The offline swap through the service itself stopped and started again on its port
// and database: A swaps Jean Paul and Anna while it is stopped; once it runs again B,
// first, moves Anna to S3 and seats Cid on S2; then A's poll and queue run. Both
// programs and the service end with every seating B made and Jean Paul on S1, and A,
// whose Anna@2 did not hold, is told.
TEST_F(TwoPlannersTest, AnOfflineSwapThroughARestartedServiceLeavesEverySeating)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    a->Seating().SeatGuest(a->S(2), a->G(1));
    PollSeatings(*b);
    ASSERT_EQ(b->Placement(), "Anna@1 Jean Paul@2");
    Server().Stop();
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(1));
    ASSERT_EQ(a->Placement(), "Anna@2 Jean Paul@1");
    Idle(*a);
    EXPECT_TRUE(a->module.HasPendingChanges());
    ASSERT_TRUE(Server().Restart());
    ASSERT_EQ(StoredSeatings(), "065:0c9 066:0ca");
    As(*b);
    b->Seating().SeatGuest(b->S(3), b->G(0));
    b->Seating().SeatGuest(b->S(2), b->G(2));
    ASSERT_EQ(StoredSeatings(), "066:0cb 067:0c9");
    PollSeatings(*a);
    Idle(*a);
    PollSeatings(*a);
    PollSeatings(*b);
    EXPECT_EQ(StoredSeatings(), "065:0ca 066:0cb 067:0c9");
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    EXPECT_EQ(b->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    EXPECT_NE(a->told.find("another user"), std::string::npos) << a->told;
    EXPECT_EQ(b->toldCount, 0) << b->told;
    EXPECT_FALSE(a->module.QueuedCount());
}

// The offline swap as the room view's drop makes it: Jean Paul off S2, onto Anna's S1,
// Anna onto S2, each link made anew. B then moves Anna to S3 and seats Cid on S2. Once
// A's poll and queue ran and A gave up what was refused, A shows every seating. Off:
// A ends with Anna on no seat, and her seat B gave her is gone from the service.
TEST_F(TwoPlannersTest, AnOfflineSwapMadeAsTheRoomViewDropsItLeavesEverySeating)
{
    OfflineDropSwapWhileBMovesAnna();
    Idle(*a);
    EXPECT_NE(a->told.find("another user"), std::string::npos) << a->told;
    As(*a);
    a->module.DiscardRefusedChanges();
    const int told = a->toldCount;
    Idle(*a);
    PollSeatings(*a);
    EXPECT_EQ(a->toldCount, told) << "refused once: " << a->told;
    EXPECT_EQ(StoredSeatings(), "065:0ca 066:0cb 067:0c9");
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
}

// The same while the planner's answer is awaited: the question is modal and the polls
// and the queue run under it. The refused removal of S2 and the refused create are told
// once, nothing is sent again before or after A gives them up, and A ends with B's rows.
TEST_F(TwoPlannersTest, ARefusedRemovalIsToldOnceWhilePollsRunUnderTheQuestion)
{
    OfflineDropSwapWhileBMovesAnna();
    Idle(*a);
    ASSERT_NE(a->told.find("another user"), std::string::npos) << a->told;
    const int told = a->toldCount;
    const std::vector<TRefusedChange> refused = a->module.RefusedChanges();
    for (int i = 0; i < 2; ++i) {
        Idle(*a);
        PollSeatings(*a);
    }
    EXPECT_EQ(a->toldCount, told) << "told once before the answer: " << a->told;
    ASSERT_EQ(a->module.RefusedChanges().size(), refused.size());
    As(*a);
    a->module.DiscardRefusedChanges();
    EXPECT_TRUE(a->module.RefusedChanges().empty());
    for (int i = 0; i < 2; ++i) {
        Idle(*a);
        PollSeatings(*a);
    }
    EXPECT_EQ(a->toldCount, told) << "told once after the answer: " << a->told;
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(StoredSeatings(), "065:0ca 066:0cb 067:0c9");
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    PollSeatings(*b);
    EXPECT_EQ(b->Placement(), "Anna@3 Jean Paul@1 Cid@2");
}

// The same, with A's poll gated by the service's change trackers as the program's is:
// the poll that read B's moves came while A's removal of S2 waited, so it did not show
// Cid there. Once that removal is refused, the next poll reads the seats again though
// nobody wrote since, and shows him.
TEST_F(TwoPlannersTest, ARemovalRefusedAfterThePollHasTheNextPollReadTheSeatsAgain)
{
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(0));
    a->Seating().SeatGuest(a->S(2), a->G(1));
    PollSeatings(*b);
    TModifTracking tracker(*a->event, &a->module);
    tracker.PollUpdates();
    tracker.SetAllSynced();
    pa->Down = true;
    As(*a);
    a->Seating().SeatGuest(a->S(1), a->G(1));
    Idle(*a);
    As(*b);
    b->Seating().SeatGuest(b->S(3), b->G(0));
    b->Seating().SeatGuest(b->S(2), b->G(2));
    pa->Down = false;
    As(*a);
    ASSERT_TRUE(tracker.PollUpdates());
    ASSERT_TRUE(tracker.IsModified("Seating"));
    PollSeatings(*a);
    tracker.SetSynced("Seating");
    ASSERT_EQ(a->Placement(), "Anna@3 Jean Paul@1");
    Idle(*a);
    ASSERT_EQ(StoredSeatings(), "065:0ca 066:0cb 067:0c9");
    As(*a);
    EXPECT_TRUE(tracker.PollUpdates());
    EXPECT_TRUE(tracker.IsModified("Seating"));
    PollSeatings(*a);
    tracker.SetSynced("Seating");
    EXPECT_EQ(a->Placement(), "Anna@3 Jean Paul@1 Cid@2");
    As(*a);
    EXPECT_FALSE(tracker.PollUpdates()) << "read once";
}

// A cancels Eve while its service does not answer; B, who has not read that, seats her.
// A's poll of the seats comes before its queue: the seating of a guest A has cancelled
// is not shown there, and once the cancellation is sent and read her seat is free
// everywhere.
TEST_F(TwoPlannersTest, ASeatingOfAGuestCancelledHereIsNotShownBeforeTheCancellationArrives)
{
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "B gives her Cid's seat" : "B gives her a free seat");
        As(*a);
        TQV_Guest* eve = a->event->AddNewGuest();
        const TGUID eveId = eve->GetGUID();
        if (taken)
            a->Seating().SeatGuest(a->S(2), a->G(2));
        Poll(*b, b->event->GetGuestList());
        PollSeatings(*b);
        TQV_Guest* eveB = b->event->GetGuest(eveId);
        ASSERT_NE(eveB, nullptr);
        pa->Down = true;
        As(*a);
        eve->SetGuestState(csCancelled);
        Idle(*a);
        As(*b);
        b->Seating().SeatGuest(b->S(2), eveB);
        ASSERT_EQ(StoredSeatings(), "066:" + GUIDToRESTString(eveId).substr(33));
        pa->Down = false;
        PollSeatings(*a);
        EXPECT_EQ(a->Seating().GetSeat(eve), nullptr);
        EXPECT_EQ(a->Seating().GetGuest(a->S(2)), nullptr);
        EXPECT_EQ(a->Placement(), "");
        Idle(*a);
        Poll(*b, b->event->GetGuestList());
        PollSeatings(*a);
        EXPECT_EQ(StoredSeatings(), "");
        EXPECT_EQ(b->Seating().GetSeat(eveB), nullptr);
        EXPECT_EQ(a->Seating().GetSeat(eve), nullptr);
        EXPECT_EQ(a->Placement(), "");
        EXPECT_EQ(eve->GetGuestState(), csCancelled);
    }
}

// Another planner writes a row between the poll's read and its change set, and changes
// a property the poll does not send: the poll's change goes again onto that version,
// both changes stay, and nobody is told.
TEST_F(TwoPlannersTest, APollsChangeOfARowAnotherPlannerWroteMeanwhileGoesAgainWhenOtherPropertiesChanged)
{
    As(*a);
    for (int g = 0; g < 3; ++g)
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    Poll(*b, b->event->GetGuestList());
    As(*b);
    b->G(1)->GetDataset()->SetField("FIRSTNAME", "New Jean Paul");
    b->module.MarkModified(b->G(1));
    pb->BeforeForwarding("$batch", [] {
        Server().Sql("UPDATE quorvel_Guests SET SURNAME = 'Other', Ts_modif = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 second') "
                     "WHERE Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'");
    });
    Poll(*b, b->event->GetGuestList());
    EXPECT_EQ(Sql("Firstname || '/' || ifnull(SURNAME, '')", "Guests", "Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'"),
              "New Jean Paul/Other");
    EXPECT_EQ(b->toldCount, 0) << b->told;
    EXPECT_EQ(std::string(b->G(1)->GetDataset()->GetField("FIRSTNAME")), "New Jean Paul");
    EXPECT_EQ(std::string(b->G(1)->GetDataset()->GetField("SURNAME")), "Other");
    Idle(*b);
    EXPECT_FALSE(b->module.HasPendingChanges());
    EXPECT_EQ(Sql("Firstname || '/' || ifnull(SURNAME, '')", "Guests", "Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'"),
              "New Jean Paul/Other");
}

// A changes a property and sends it; B, who has not read that, changes the same property
// and its poll finds A's row before B's queue went (B's earlier send may have lost its
// answer). The poll sends B's change onto the row it has just read only where A left the
// property alone: A's value stays on the service and in both programs, and B is told.
TEST_F(TwoPlannersTest, APollsChangeOfAPropertyAnotherPlannerWroteSinceIsToldNotWrittenOver)
{
    for (bool lostBefore : {false, true}) {
        SCOPED_TRACE(lostBefore ? "B's earlier send lost its answer" : "B's change waits in its queue");
        FreshEvent();
        As(*a);
        for (int g = 0; g < 3; ++g)
            ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
        Poll(*b, b->event->GetGuestList());
        As(*a);
        a->G(1)->GetDataset()->SetField("FIRSTNAME", "A's");
        ASSERT_LT(a->module.UpdateRESTObject(a->G(1)), 300);
        As(*b);
        b->G(1)->GetDataset()->SetField("FIRSTNAME", "B's");
        b->module.MarkModified(b->G(1));
        if (lostBefore) {
            pb->DropAnswerOf("$batch");
            Idle(*b);
            pb->DropAnswerOf({});
        }
        Poll(*b, b->event->GetGuestList());
        Idle(*b);
        const std::string where = "Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'";
        EXPECT_EQ(Sql("Firstname", "Guests", where), "A's");
        EXPECT_EQ(std::string(b->G(1)->GetDataset()->GetField("FIRSTNAME")), "A's");
        EXPECT_GE(b->toldCount, 1);
        EXPECT_NE(b->told.find("another user changed it"), std::string::npos) << b->told;
        b->module.DiscardRefusedChanges();
        Poll(*a, a->event->GetGuestList());
        EXPECT_EQ(std::string(a->G(1)->GetDataset()->GetField("FIRSTNAME")), "A's");
        EXPECT_EQ(Sql("Firstname", "Guests", where), "A's");
    }
}

// B's poll sends a change whose answer is lost though the service stored it; B changes
// the same property again. That send meets B's own row, not another planner's: it is
// stored, and nobody is told.
TEST_F(TwoPlannersTest, AChangeAfterAPollsLostAnswerMeetsItsOwnRow)
{
    As(*a);
    for (int g = 0; g < 3; ++g)
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    Poll(*b, b->event->GetGuestList());
    As(*b);
    b->G(1)->GetDataset()->SetField("FIRSTNAME", "First");
    b->module.MarkModified(b->G(1));
    pb->DropAnswerOf("$batch");
    host.FSyncing = true;
    b->module.SyncRESTObjectList(b->event->GetGuestList());
    host.FSyncing = false;
    pb->DropAnswerOf({});
    const std::string where = "Person_ID = '" + GUIDToRESTString(IntToGUID(202)) + "'";
    ASSERT_EQ(Sql("Firstname", "Guests", where), "First");
    b->G(1)->GetDataset()->SetField("FIRSTNAME", "Second");
    b->module.MarkModified(b->G(1));
    Idle(*b);
    Idle(*b);
    EXPECT_EQ(Sql("Firstname", "Guests", where), "Second");
    EXPECT_EQ(std::string(b->G(1)->GetDataset()->GetField("FIRSTNAME")), "Second");
    EXPECT_EQ(b->toldCount, 0) << b->told;
    EXPECT_FALSE(b->module.HasPendingChanges());
}

// B sends its whole guest list (the explicit upload) after A changed all three guests:
// A's change of a property B did not change stays beside B's, A's change of the one B
// changed too stays and B is told, and a guest B did not change shows A's row.
TEST_F(TwoPlannersTest, AnUploadOfTheWholeListLeavesAnotherPlannersLaterChanges)
{
    As(*a);
    for (int g = 0; g < 3; ++g)
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    Poll(*b, b->event->GetGuestList());
    As(*a);
    const char* const field[] = {"SURNAME", "FIRSTNAME", "FIRSTNAME"};
    for (int g = 0; g < 3; ++g) {
        a->G(g)->GetDataset()->SetField(field[g], "A's");
        ASSERT_LT(a->module.UpdateRESTObject(a->G(g)), 300);
    }
    As(*b);
    for (int g = 0; g < 2; ++g) {
        b->G(g)->GetDataset()->SetField("FIRSTNAME", "B's");
        b->module.MarkModified(b->G(g));
    }
    EXPECT_LT(b->module.SyncObjectListToREST(b->event->GetGuestList()), 400);
    EXPECT_EQ(Sql("Firstname || '/' || ifnull(SURNAME, '')", "Guests"), "A's/\nA's/\nB's/A's");
    EXPECT_EQ(b->toldCount, 1);
    EXPECT_NE(b->told.find("another user changed it"), std::string::npos) << b->told;
    auto shown = [&](int g) {
        return std::string(b->G(g)->GetDataset()->GetField("FIRSTNAME")) + "/" +
               std::string(b->G(g)->GetDataset()->GetField("SURNAME"));
    };
    EXPECT_EQ(shown(0), "B's/A's");
    EXPECT_EQ(shown(1), "A's/");
    EXPECT_EQ(shown(2), "A's/");
}

} // namespace
} // namespace qv

namespace qv {

// The role tree goes to the service with each role's members and comes back whole: a
// planner who reads it and removes one role loses only that one, here and there.
TEST_F(TwoPlannersTest, ARoleTreeReadBackKeepsItsMembersAndLosesOnlyTheRoleRemoved)
{
    auto admin = [&](bool granted) { Administrator(granted); };
    admin(true);
    As(*a);
    TRoleConfig sent;
    sent.SetEventData(a->event.get());
    TQV_Role* root = sent.AddRole(0, "all", false, TGUID{});
    TQV_Role* band = sent.AddRole(300, "Band", false, TGUID{});
    sent.AddRole(301, "Band junior", false, TGUID{});
    sent.AddRole(302, "Ushers", false, TGUID{});
    root->AddMemberRole(300);
    root->AddMemberRole(302);
    band->AddMemberRole(301);
    sent.ResolveRoleConfig();
    EXPECT_LT(a->module.SyncObjectListToREST(sent.RoleList()), 400);
    EXPECT_EQ(StoredTree(), "0:300|302\n300:301\n301:-\n302:-");

    As(*b);
    TRoleConfig read;
    read.SetEventData(b->event.get());
    host.FLoading = true;
    EXPECT_LT(b->module.SyncObjectListFromREST(read.RoleList()), 400);
    host.FLoading = false;
    read.ResolveRoleConfig();
    ASSERT_NE(read.RoleList().FindRoleByID(300), nullptr);
    EXPECT_EQ(read.RoleList().FindRoleByID(0)->MemberRoles(), "300|302");
    EXPECT_EQ(read.RoleList().FindRoleByID(300)->MemberRoles(), "301");

    // Removed as the role manager does: unlinked from its parent, then cleaned up.
    read.RoleList().FindRoleByID(0)->RemoveMemberRole(302);
    read.Cleanup({302});
    b->module.WaitPersistModified();
    std::vector<int32_t> left;
    for (int32_t i = 0; i < read.RoleList().count(); ++i)
        left.push_back(read.RoleList().GetRole(i)->GetRoleID());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<int32_t>{0, 300, 301}));
    Idle(*b);
    EXPECT_EQ(StoredTree(), "0:300\n300:301\n301:-");
    // A branch goes whole, each removal leaving the rest under the root.
    RemoveRoleAsTheTreeDoes(read, 300, 0);
    Idle(*b);
    EXPECT_EQ(StoredTree(), "0:-");
    EXPECT_EQ(ShownTree(read), "0:-");
    EXPECT_EQ(b->toldCount, 0) << b->told;
    admin(false);
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

namespace {

// Fields without a column of their own travel together in one text column: A notes an
// allergy and B, before its poll, a diet of the same guest. Each change reaches the
// service beside the other, whether it goes at once or with the next idle batch, and
// both programs read both after their poll.
TEST_F(TwoPlannersTest, ChangesOfTwoCarriedFieldsOfOneRowBothStay)
{
    enum { kAtOnce, kQueued, kByThePoll } roads[] = {kAtOnce, kQueued, kByThePoll};
    for (auto road : roads) {
        const bool queued = road != kAtOnce;
        SCOPED_TRACE(road == kAtOnce ? "sent at once" : road == kQueued ? "sent by the idle batch" : "sent by the poll");
        As(*a);
        TQV_Guest* dora = a->event->AddNewGuest();
        dora->GetDataset()->SetField("FIRSTNAME", road == kAtOnce ? "Eva" : road == kQueued ? "Dora" : "Ida");
        a->module.UpdateRESTObject(dora);
        Idle(*a);
        const TGUID id = dora->GetGUID();
        TQV_Guest* doraB = LoadGuest(*b, id);
        ASSERT_NE(doraB, nullptr);
        auto note = [&](TPlanner& p, TQV_Guest* g, const char* field, const char* text) {
            As(p);
            g->GetDataset()->SetField(field, text);
            if (queued) {
                p.module.MarkModified(g);
                Idle(p);
            } else {
                p.module.UpdateRESTObject(g);
            }
        };
        note(*a, dora, "NOTES", "Allergie: noix & \xC2\xABlait\xC2\xBB");
        if (road == kByThePoll) {
            // B is out of reach when it notes the diet: its poll sends it.
            Unreachable(*b, [&] { note(*b, doraB, "X_DIET", "v\xC3\xA9g\xC3\xA9tarien"); });
            Poll(*b, b->event->GetGuestList());
        } else
            note(*b, doraB, "X_DIET", "v\xC3\xA9g\xC3\xA9tarien");
        const nlohmann::json stored = nlohmann::json::parse(
            Sql("Guest_data", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), nullptr, false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("NOTES", ""), "Allergie: noix & \xC2\xABlait\xC2\xBB") << stored.dump();
        EXPECT_EQ(stored.value("X_DIET", ""), "v\xC3\xA9g\xC3\xA9tarien") << stored.dump();
        for (TPlanner* p : {a.get(), b.get()}) {
            Poll(*p, p->event->GetGuestList());
            TQV_Guest* g = p->event->GetGuest(id);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(g->GetDataset()->GetField("NOTES"), "Allergie: noix & \xC2\xABlait\xC2\xBB");
            EXPECT_EQ(g->GetDataset()->GetField("X_DIET"), "v\xC3\xA9g\xC3\xA9tarien");
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The event's plan travels as one carried text: A changes one step and B, before its
// poll, another and removes a third. Both changes stay, the removal too, whether each
// goes at once or with the next idle batch, and both programs read the same plan.
TEST_F(TwoPlannersTest, TwoPlannersChangingDifferentStepsOfThePlanKeepBoth)
{
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    for (const char* user : {"Users('PLANNER')", "Users('OTHER')"})
        ASSERT_LT(boss.PerformUpdateJson(user, {{"Auth_admin", true}}), 300);
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "sent by the idle batch" : "sent at once");
        As(*a);
        TGenericDataSet& plan = a->event->GetEventPlanData();
        plan.Clear();
        plan.SetField("PLAN_STEP1", "Vin d'honneur");
        plan.SetField("PLAN_STEP2", "D\xC3\xAEner");
        plan.SetField("PLAN_STEP3", "Bal");
        if (!queued)
            ASSERT_EQ(a->module.CreateRESTObject(a->event.get(), false), 201);
        else
            ASSERT_LT(a->module.UpdateRESTObject(a->event.get()), 300);
        As(*b);
        ASSERT_EQ(b->module.ReadRESTObject(b->event.get()), 200);
        ASSERT_EQ(b->event->GetEventPlanData().GetField("PLAN_STEP2"), "D\xC3\xAEner");
        auto send = [&](TPlanner& p) {
            As(p);
            if (queued) {
                p.module.MarkModified(p.event.get());
                Idle(p);
            } else
                EXPECT_LT(p.module.UpdateRESTObject(p.event.get()), 300);
        };
        a->event->GetEventPlanData().SetField("PLAN_STEP1", "Vin d'honneur \xC3\xA0 18h");
        send(*a);
        b->event->GetEventPlanData().SetField("PLAN_STEP3", "Bal \xC3\xA0 23h");
        b->event->GetEventPlanData().RemoveField("PLAN_STEP2");
        send(*b);
        const std::string expected = "{\"PLAN_STEP1\":\"Vin d'honneur \xC3\xA0 18h\",\"PLAN_STEP3\":\"Bal \xC3\xA0 23h\"}";
        const nlohmann::json stored = nlohmann::json::parse(
            Server().Sql("SELECT EVT_DATA FROM quorvel_Events WHERE Event_ID = '" + GUIDToRESTString(ev) + "'"), nullptr,
            false);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("EVENTPLAN_DATA", ""), expected);
        for (TPlanner* p : {a.get(), b.get()}) {
            As(*p);
            ASSERT_EQ(p->module.ReadRESTObject(p->event.get()), 200);
            const TGenericDataSet& read = p->event->GetEventPlanData();
            EXPECT_EQ(read.GetField("PLAN_STEP1"), "Vin d'honneur \xC3\xA0 18h");
            EXPECT_FALSE(read.ContainsField("PLAN_STEP2"));
            EXPECT_EQ(read.GetField("PLAN_STEP3"), "Bal \xC3\xA0 23h");
        }
    }
    for (const char* user : {"Users('PLANNER')", "Users('OTHER')"})
        boss.PerformUpdateJson(user, {{"Auth_admin", false}});
}

// B removes a guest's carried field while A, before its poll, changes another of the
// same guest: the removal stays on the service and, after A's poll, in A's program,
// and A's next change does not bring the field back.
TEST_F(TwoPlannersTest, ACarriedFieldAnotherPlannerRemovedGoesAfterThePoll)
{
    As(*a);
    TQV_Guest* dora = a->event->AddNewGuest();
    dora->GetDataset()->SetField("FIRSTNAME", "Dora");
    dora->GetDataset()->SetField("NOTES", "Allergie: noix");
    dora->GetDataset()->SetField("X_DIET", "v\xC3\xA9g\xC3\xA9tarien");
    a->module.UpdateRESTObject(dora);
    Idle(*a);
    const TGUID id = dora->GetGUID();
    TQV_Guest* doraB = LoadGuest(*b, id);
    ASSERT_NE(doraB, nullptr);
    ASSERT_EQ(doraB->GetDataset()->GetField("X_DIET"), "v\xC3\xA9g\xC3\xA9tarien");
    doraB->GetDataset()->RemoveField("X_DIET");
    EXPECT_LT(b->module.UpdateRESTObject(doraB), 300);
    As(*a);
    dora->GetDataset()->SetField("NOTES", "Allergie: noix & \xC2\xABlait\xC2\xBB");
    EXPECT_LT(a->module.UpdateRESTObject(dora), 300);
    auto stored = [&] {
        return nlohmann::json::parse(Sql("Guest_data", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), nullptr,
                                     false);
    };
    EXPECT_FALSE(stored().contains("X_DIET")) << stored().dump();
    EXPECT_EQ(stored().value("NOTES", ""), "Allergie: noix & \xC2\xABlait\xC2\xBB");
    Poll(*a, a->event->GetGuestList());
    dora = a->event->GetGuest(id);
    ASSERT_NE(dora, nullptr);
    EXPECT_FALSE(dora->GetDataset()->ContainsField("X_DIET"));
    EXPECT_EQ(dora->GetDataset()->GetField("NOTES"), "Allergie: noix & \xC2\xABlait\xC2\xBB");
    dora->GetDataset()->SetField("NOTES", "Allergie: noix");
    EXPECT_LT(a->module.UpdateRESTObject(dora), 300);
    EXPECT_FALSE(stored().contains("X_DIET")) << stored().dump();
    Poll(*b, b->event->GetGuestList());
    EXPECT_FALSE(b->event->GetGuest(id)->GetDataset()->ContainsField("X_DIET"));
    EXPECT_EQ(b->event->GetGuest(id)->GetDataset()->GetField("NOTES"), "Allergie: noix");
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The door staff scan Jean Paul's ticket on the service (another login writes the row as
// a scanner would): the planner's poll reads the scan, its count and time. A scan the
// planner records in the program reaches the service and the other program.
TEST_F(TwoPlannersTest, ATicketsScanStateTravelsBothWays)
{
    PrintTicket(*a, "A-CODE-111", 1);
    Poll(*b, b->Tickets());
    const int64_t scannedAt = int64_t(1780000000) * 1000;
    const std::string uri = a->Tickets().FindTicket(a->G(1))->GetRESTURI();
    const int st = b->module.PerformUpdateJson(uri, {{"Ticket_scanned", true},
                                                     {"Ticket_scancount", 1},
                                                     {"Ticket_scantimestamp", "/Date(" + std::to_string(scannedAt) + ")/"}});
    ASSERT_TRUE(st == 200 || st == 204) << st;
    Poll(*a, a->Tickets());
    TGuestTicketLink* ticket = a->Tickets().FindTicket(a->G(1));
    ASSERT_NE(ticket, nullptr);
    EXPECT_TRUE(ticket->FTicketingStates.Contains(tsTicketHasBeenScanned));
    EXPECT_EQ(a->Tickets().GetTicketScanCount(a->G(1)), 1);
    EXPECT_EQ(ticket->FScanTimestamp, scannedAt);

    // Scanned again, recorded in the program.
    As(*a);
    ticket->FTicketScanCount = 2;
    ticket->FScanTimestamp = scannedAt + 60000;
    EXPECT_LT(a->module.UpdateRESTObject(ticket), 300);
    EXPECT_EQ(Sql("Ticket_scanned || '|' || Ticket_scancount", "Tickets"), "1|2");
    Poll(*b, b->Tickets());
    TGuestTicketLink* read = b->Tickets().FindTicket(b->G(1));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->FTicketingStates.Contains(tsTicketHasBeenScanned));
    EXPECT_EQ(read->FTicketScanCount, 2);
    EXPECT_EQ(read->FScanTimestamp, scannedAt + 60000);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Group roles come from the host's role configuration: each program has its own.
struct TRolesHost : testing::FakeEventHost {
    IQVRoleConfig* Roles = nullptr;
    IQVRoleConfig* GetRoleConfig() override { return Roles; }
};

// A group's role and another planner's new role, each made where the other is not yet
// read, take different numbers: both programs then read each under its own number.
TEST_F(TwoPlannersTest, AGroupsRoleAndAnotherPlannersNewRoleTakeDifferentNumbers)
{
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    for (const char* user : {"Users('PLANNER')", "Users('OTHER')"})
        ASSERT_LT(boss.PerformUpdateJson(user, {{"Auth_admin", true}}), 300);
    TRolesHost rh;
    TRoleConfig roles[2];
    TPlanner* planner[2] = {a.get(), b.get()};
    auto as = [&](int i) {
        SetRESTModule(&planner[i]->module);
        rh.FEvent = planner[i]->event.get();
        rh.Roles = &roles[i];
    };
    for (int i = 0; i < 2; ++i)
        roles[i].SetEventData(planner[i]->event.get());
    // The group first, then the role; and the other way round.
    for (bool groupFirst : {true, false}) {
        SCOPED_TRACE(groupFirst ? "group first" : "role first");
        const int g = groupFirst ? 0 : 1, r = 1 - g;
        TQV_GuestGroup* group = nullptr;
        TQV_Role* role = nullptr;
        for (int step = 0; step < 2; ++step) {
            if ((step == 0) == groupFirst) {
                as(g);
                group = planner[g]->event->GetGuestGroupList().GroupByIDOrNew(groupFirst ? "Famille" : "Voisins");
                ASSERT_NE(group, nullptr);
                ASSERT_NE(group->FGroupRole, nullptr);
            } else {
                as(r);
                role = roles[r].AddNewRole(nullptr);
                ASSERT_NE(role, nullptr);
            }
        }
        const int32_t groupRole = group->FGroupRole->GetRoleID();
        EXPECT_NE(role->GetRoleID(), groupRole);
        // Each program reads the other's.
        as(g);
        rh.FSyncing = true;
        EXPECT_LT(planner[g]->module.SyncRESTObjectList(roles[g].RoleList()), 400);
        rh.FSyncing = false;
        TQV_Role* read = roles[g].RoleList().FindRoleByID(role->GetRoleID());
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetGuestGroup(), nullptr);
        as(r);
        rh.FSyncing = true;
        EXPECT_LT(planner[r]->module.SyncRESTObjectList(planner[r]->event->GetGuestGroupList()), 400);
        rh.FSyncing = false;
        TQV_GuestGroup* groupRead = planner[r]->event->GetGuestGroupList().GetGroupByGuid(group->GetGUID());
        ASSERT_NE(groupRead, nullptr);
        ASSERT_NE(groupRead->FGroupRole, nullptr);
        EXPECT_EQ(groupRead->FGroupRole->GetRoleID(), groupRole);
    }
    for (const char* user : {"Users('PLANNER')", "Users('OTHER')"})
        boss.PerformUpdateJson(user, {{"Auth_admin", false}});
    // The programs end while their role configurations live.
    for (int i = 0; i < 2; ++i) {
        as(i);
        SetRESTModule(nullptr);
        (i == 0 ? a : b).reset();
    }
    rh.FEvent = nullptr;
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The door staff take back a scan made by mistake: the service's row says the ticket
// was never scanned and holds no scan time. The planner's poll reads that too, and its
// next change of the ticket does not bring the old time back.
TEST_F(TwoPlannersTest, AScanTakenBackOnTheServiceLeavesNoScanTime)
{
    PrintTicket(*a, "A-CODE-222", 1);
    const std::string uri = a->Tickets().FindTicket(a->G(1))->GetRESTURI();
    const int64_t scannedAt = int64_t(1780000000) * 1000;
    As(*b);
    int st = b->module.PerformUpdateJson(uri, {{"Ticket_scanned", true},
                                               {"Ticket_scancount", 1},
                                               {"Ticket_scantimestamp", "/Date(" + std::to_string(scannedAt) + ")/"}});
    ASSERT_TRUE(st == 200 || st == 204) << st;
    Poll(*a, a->Tickets());
    TGuestTicketLink* ticket = a->Tickets().FindTicket(a->G(1));
    ASSERT_NE(ticket, nullptr);
    ASSERT_EQ(ticket->FScanTimestamp, scannedAt);
    As(*b);
    st = b->module.PerformUpdateJson(uri, {{"Ticket_scanned", false},
                                           {"Ticket_scancount", 0},
                                           {"Ticket_scantimestamp", nullptr}});
    ASSERT_TRUE(st == 200 || st == 204) << st;
    Poll(*a, a->Tickets());
    ticket = a->Tickets().FindTicket(a->G(1));
    ASSERT_NE(ticket, nullptr);
    EXPECT_FALSE(ticket->FTicketingStates.Contains(tsTicketHasBeenScanned));
    EXPECT_EQ(ticket->FTicketScanCount, 0);
    EXPECT_EQ(ticket->FScanTimestamp, 0);
    EXPECT_EQ(a->Tickets().GetTicketScanTimeStamp(a->G(1)), 0);
    As(*a);
    ticket->FTicketComment = "Table 4";
    EXPECT_LT(a->module.UpdateRESTObject(ticket), 300);
    EXPECT_EQ(Sql("coalesce(Ticket_scantimestamp, 'none') || '|' || Ticket_comment", "Tickets"), "none|Table 4");
}



// A ticket on the service carries a number that leaves none after it (another
// program's or a hostile service's): the next number is still a number, and the
// renumbering of a ticket numbered offline does not wrap round.
TEST_F(TwoPlannersTest, ANumberOnTheServiceThatLeavesNoneAfterItIsNotCounted)
{
    PrintTicket(*b, "JP", 0);
    Server().Sql("UPDATE quorvel_Tickets SET Ticket_number = '2147483647' WHERE FK_event_ID = '" +
                 GUIDToRESTString(ev) + "'");
    pa->Down = true;
    As(*a);
    a->Tickets().SetTicketNumber(a->G(0), a->event->GetNextTicketNumber());
    As(*b);
    b->Tickets().SetTicketNumber(b->G(2), b->event->GetNextTicketNumber());
    pa->Down = false;
    Idle(*a);
    Idle(*a);
    EXPECT_EQ(Sql("Ticket_number", "Tickets", "Ticket_number <> '2147483647'"), "1\n2");
    EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(0)), 2);
    EXPECT_FALSE(a->module.HasPendingChanges());
}

// Three planners number a ticket each while the first two are offline: each
// ticket ends with a number of its own, and nobody is asked to discard a change.
TEST_F(TwoPlannersTest, ThreePlannersNumberingOfflineEndWithNumbersOfTheirOwn)
{
    TPlanner c(ev, "planner", Server().Password, pa->URL);
    pa->Down = true;
    pb->Down = true;
    As(*a);
    a->Tickets().SetTicketNumber(a->G(0), a->event->GetNextTicketNumber());
    As(*b);
    b->Tickets().SetTicketNumber(b->G(1), b->event->GetNextTicketNumber());
    As(c);
    c.Tickets().SetTicketNumber(c.G(2), c.event->GetNextTicketNumber());
    pa->Down = false;
    pb->Down = false;
    for (int i = 0; i < 3; ++i) {
        Idle(*a);
        Idle(*b);
        Idle(c);
    }
    EXPECT_EQ(Sql("Ticket_number", "Tickets"), "1\n2\n3");
    std::set<int32_t> numbers;
    for (TPlanner* p : {a.get(), b.get(), &c}) {
        EXPECT_EQ(p->toldCount, 0) << p->told;
        EXPECT_FALSE(p->module.HasPendingChanges());
        for (int g = 0; g < 3; ++g)
            if (int32_t n = p->Tickets().GetTicketNumber(p->G(g)))
                numbers.insert(n);
    }
    EXPECT_EQ(numbers, (std::set<int32_t>{1, 2, 3}));
}


// A numbers Jean Paul's ticket while the service is down (7, or the next number,
// which B takes meanwhile: renumbered); the answer to the change that stores it is
// lost. The change sent again meets the row it wrote itself (412): it counts as
// stored, nobody is told another user changed it, and nothing stays waiting.
TEST_F(TwoPlannersTest, AChangeWhoseAnswerWasLostIsNotTakenForAnotherPlanners)
{
    for (bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "renumbered" : "numbered");
        if (renumbered) {
            FreshEvent();
        }
        PrintTicket(*a, "JP", 0);
        pa->Down = true;
        As(*a);
        a->Tickets().SetTicketNumber(a->G(1), renumbered ? a->event->GetNextTicketNumber() : 7);
        As(*b);
        b->Tickets().SetTicketNumber(b->G(0), b->event->GetNextTicketNumber());
        pa->Down = false;
        if (renumbered)
            Idle(*a); // refused as another ticket's number: renumbered and queued again
        pa->DropAnswerOf("$batch");
        Idle(*a);
        Idle(*a);
        Idle(*a);
        ASSERT_EQ(pa->Dropped, 1);
        EXPECT_EQ(Sql("Ticket_number", "Tickets"), renumbered ? "1\n2" : "1\n7");
        EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), renumbered ? 2 : 7);
        EXPECT_EQ(a->told, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
        Poll(*a, a->Tickets());
        EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), renumbered ? 2 : 7);
    }
}


// Each time A sends its new ticket another ticket takes that very number first (a
// busy event, or a service that refuses every number): A renumbers a few times,
// then keeps the ticket here and tells the planner instead of trying for ever.
TEST_F(TwoPlannersTest, ATicketWhoseNumberIsTakenEveryTimeIsNotRenumberedForEver)
{
    std::atomic<int> taken{0};
    std::function<void()> take = [&] {
        const int n = ++taken;
        Server().Sql("INSERT INTO quorvel_Tickets (FK_event_ID, FK_person_ID, Ticket_number, Ts_create, Ts_modif) "
                     "SELECT '" + GUIDToRESTString(ev) + "', '" + GUIDToRESTString(IntToGUID(300 + n)) +
                     "', coalesce(max(CAST(Ticket_number AS INTEGER)), 0) + 1, strftime('%Y-%m-%dT%H:%M:%fZ', "
                     "'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now') FROM quorvel_Tickets WHERE FK_event_ID = '" +
                     GUIDToRESTString(ev) + "'");
        if (n < 40) // ends an unbounded run too
            pa->BeforeForwarding("POST /odata/v2/odata/Tickets", take);
    };
    pa->BeforeForwarding("POST /odata/v2/odata/Tickets", take);
    As(*a);
    PrintTicket(*a, "JP", a->event->GetNextTicketNumber());
    EXPECT_LE(taken, 5);
    EXPECT_EQ(Sql("count(*)", "Tickets", "FK_person_ID = '" + GUIDToRESTString(a->G(1)->GetGUID()) + "'"), "0");
    EXPECT_EQ(a->toldCount, 1) << a->told;
    EXPECT_TRUE(a->module.HasPendingChanges());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A renames Eve, and while the batch with the new name is on its way takes her off
// or renames her again at once, that batch's answer taken in or lost: the write goes
// onto the row that batch wrote, and A is not told another planner changed her.
TEST_F(TwoPlannersTest, AWriteWhileTheChangeIsOnItsWayIsStoredOnTheRowItWrote)
{
    for (auto [takeOff, lost] : {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
        SCOPED_TRACE(std::string(takeOff ? "taken off" : "renamed again") + (lost ? ", the batch's answer lost" : ""));
        As(*a);
        TQV_Guest* eve = SentGuest(*a, "Eve");
        const std::string row = "Person_ID = '" + GUIDToRESTString(eve->GetGUID()) + "'";
        ASSERT_EQ(Sql("FIRSTNAME", "Guests", row), "Eve");
        eve->GetDataset()->SetField("FIRSTNAME", "Eva");
        a->module.MarkModified(eve);
        std::atomic<bool> reached{false};
        a->module.OnPersistFinished = [&] { reached = true; };
        if (lost)
            pa->DropAnswerOf("$batch");
        a->module.ApplicationIdle();
        while (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a->module.OnPersistFinished = nullptr;
        ASSERT_EQ(Sql("FIRSTNAME", "Guests", row), "Eva");
        // before the batch's answer is taken in
        if (takeOff)
            eve->Delete();
        else {
            eve->GetDataset()->SetField("FIRSTNAME", "Evi");
            a->module.UpdateRESTObject(eve);
        }
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(Sql("FIRSTNAME", "Guests", row), takeOff ? "" : "Evi");
        if (!takeOff)
            EXPECT_EQ(eve->GetDataset()->GetField("FIRSTNAME"), "Evi");
        EXPECT_EQ(a->told, "") << "nothing refused, nothing left unsent";
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// A renumbers Jean Paul's ticket, and while that change is on its way (its answer
// taken in or lost) takes the ticket back and prints him a new one: the old row goes,
// the new one is stored, and nobody is told another planner changed it.
TEST_F(TwoPlannersTest, ATicketPrintedAgainWhileItsChangeIsOnItsWayIsStored)
{
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "the batch's answer lost" : "the batch's answer taken in");
        if (lost)
            FreshEvent();
        TGuestTicketLink* l = PrintTicket(*a, "OLD", 5);
        ASSERT_EQ(Sql("Ticket_code || ':' || Ticket_number", "Tickets"), "OLD:5");
        As(*a);
        l->FTicketNumber = 6;
        a->module.MarkModified(l);
        std::atomic<bool> reached{false};
        a->module.OnPersistFinished = [&] { reached = true; };
        if (lost)
            pa->DropAnswerOf("$batch");
        a->module.ApplicationIdle();
        while (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a->module.OnPersistFinished = nullptr;
        ASSERT_EQ(Sql("Ticket_code || ':' || Ticket_number", "Tickets"), "OLD:6");
        a->Tickets().RemoveGuest(a->G(1)); // before the batch's answer is taken in
        PrintTicket(*a, "NEW", 7);
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(Sql("Ticket_code || ':' || Ticket_number", "Tickets"), "NEW:7");
        EXPECT_EQ(a->Tickets().GetTicketNumber(a->G(1)), 7);
        EXPECT_EQ(a->told, "") << "nothing refused, nothing left unsent";
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// A deletes Eve while B, who has not polled it yet, seats her, or changes her name and
// seats her: no seating of the deleted guest stays on the service to hold the seat,
// both screens show the seat free, and B hears that Eve is gone.
TEST_F(TwoPlannersTest, AGuestDeletedWhileSeatedElsewhereHoldsNoSeat)
{
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed and seated" : "seated");
        FreshEvent();
        As(*a);
        TQV_Guest* eve = SentGuest(*a, "Eve");
        const TGUID eveId = eve->GetGUID();
        TQV_Guest* eveB = LoadGuest(*b, eveId);
        ASSERT_NE(eveB, nullptr);
        As(*a);
        eve->Delete();
        Idle(*a);
        ASSERT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(eveId) + "'"), "0");
        As(*b);
        if (renamed) {
            eveB->GetDataset()->SetField("SURNAME", "Renamed");
            b->module.MarkModified(eveB);
        }
        b->Seating().SeatGuest(b->S(3), eveB);
        Idle(*b);
        for (TPlanner* p : {b.get(), a.get(), b.get()}) {
            Poll(*p, p->event->GetGuestList());
            PollSeatings(*p);
            Idle(*p);
        }
        EXPECT_EQ(StoredSeatings(), "");
        EXPECT_EQ(b->event->GetGuest(eveId), nullptr);
        EXPECT_EQ(b->Seating().GetGuest(b->S(3)), nullptr);
        EXPECT_EQ(a->Seating().GetGuest(a->S(3)), nullptr);
        EXPECT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(eveId) + "'"), "0");
        EXPECT_NE(b->notices.find("Another planner deleted Eve"), std::string::npos)
            << b->notices;
        EXPECT_EQ(a->notices, "");
        // The seat is A's to give again.
        As(*a);
        a->Seating().SeatGuest(a->S(3), a->G(0));
        Idle(*a);
        EXPECT_EQ(StoredSeatings(), "067:0c9");
        EXPECT_EQ(a->toldCount, 0) << a->told;
    }
}

// B renames Anna and seats Cid in one batch; while the batch is on its way an
// administrator takes B's right to change the seating. The name is stored, the seat is
// not: B is told once, the seating is not sent again, and both screens and the service
// show the seat free.
TEST_F(TwoPlannersTest, ASeatingRefusedForARightLostMidBatchIsToldTheNameStays)
{
    As(*a);
    for (int g : {0, 2})
        ASSERT_EQ(a->module.CreateRESTObject(a->G(g), false), 201);
    for (TPlanner* p : {a.get(), b.get()}) {
        Poll(*p, p->event->GetGuestList());
        PollSeatings(*p);
    }
    struct TGiveBack {
        ~TGiveBack() { Server().Sql("UPDATE quorvel_Users SET Auth_seating_modify = 1 WHERE upper(User_id) = 'OTHER'"); }
    } giveBack;
    As(*b);
    // Made while the service does not answer, so that both go out in one batch.
    pb->Down = true;
    b->G(0)->GetDataset()->SetField("SURNAME", "Renamed");
    b->module.MarkModified(b->G(0));
    b->Seating().SeatGuest(b->S(2), b->G(2));
    Idle(*b);
    pb->Down = false;
    b->toldCount = 0;
    b->module.BackoffFirst = std::chrono::milliseconds(0);
    pb->BeforeForwarding("$batch", [] {
        Server().Sql("UPDATE quorvel_Users SET Auth_seating_modify = 0 WHERE upper(User_id) = 'OTHER'");
    });
    Idle(*b);
    pb->BeforeForwarding({}, {});
    EXPECT_EQ(Sql("SURNAME", "Guests", "Person_ID = '" + GUIDToRESTString(b->G(0)->GetGUID()) + "'"), "Renamed");
    EXPECT_EQ(StoredSeatings(), "");
    EXPECT_NE(b->notices.find("Cid"), std::string::npos) << b->notices;
    const std::string told = b->notices + b->told;
    const int toldCount = b->toldCount;
    for (TPlanner* p : {b.get(), a.get(), b.get()}) {
        PollSeatings(*p);
        Idle(*p);
    }
    EXPECT_EQ(b->notices + b->told, told) << "told once";
    EXPECT_EQ(b->toldCount, toldCount);
    EXPECT_EQ(StoredSeatings(), "");
    EXPECT_EQ(b->Placement(), "");
    EXPECT_EQ(a->Placement(), "");
    EXPECT_FALSE(b->module.HasPendingChanges());
}

// A deletes Eve while B, who has not polled it yet, links Anna to her: the service
// refuses the relation, B is told once, and no relation to the deleted guest stays on
// the service or on either screen.
TEST_F(TwoPlannersTest, ARelationToAGuestDeletedMeanwhileDoesNotStay)
{
    As(*a);
    ASSERT_EQ(a->module.CreateRESTObject(a->G(0), false), 201);
    TQV_Guest* eve = SentGuest(*a, "Eve");
    const TGUID eveId = eve->GetGUID();
    ASSERT_NE(LoadGuest(*b, eveId), nullptr);
    As(*a);
    eve->Delete();
    Idle(*a);
    As(*b);
    b->event->SetRelation(b->G(0)->GetGUID(), eveId, 5, "LINK0");
    Idle(*b);
    for (TPlanner* p : {b.get(), a.get(), b.get()}) {
        Poll(*p, p->event->GetGuestList());
        Poll(*p, p->event->GetGuestRelationList());
        Idle(*p);
    }
    EXPECT_EQ(b->toldCount, 1) << b->told;
    EXPECT_EQ(Sql("count(*)", "Guestrelations"), "0");
    for (TPlanner* p : {a.get(), b.get()}) {
        EXPECT_TRUE(p->event->GetGuestRelationList().GetRelationsTouching(eveId).empty());
        EXPECT_TRUE(p->event->GetGuestRelationList().GetRelationsForGuest(p->G(0)->GetGUID()).empty());
    }
}

// A removes the group Club while B renames it, in either order, and a third planner
// moves Club's member Dora into Band meanwhile: the later of removal and renaming is
// told when it meets the other, and the groups and Dora's are the same everywhere.
TEST_F(TwoPlannersTest, AGroupRemovedAndRenamedWhileAThirdPlannerMovesItsMemberEndsTheSameEverywhere)
{
    for (bool removedFirst : {true, false}) {
        SCOPED_TRACE(removedFirst ? "removed, then renamed" : "renamed, then removed");
        FreshEvent();
        testing::TFlakyProxy pc(Server().URL);
        TPlanner c(ev, "boss", "boss-" + Server().Password, pc.URL);
        As(*a);
        TQV_GuestGroup* club = a->event->GetGuestGroupList().GroupByIDOrNew("Club");
        TQV_GuestGroup* band = a->event->GetGuestGroupList().GroupByIDOrNew("Band");
        const TGUID clubId = club->GetGUID(), bandId = band->GetGUID();
        TQV_Guest* dora = a->event->AddNewGuestInGroup(club);
        dora->GetDataset()->SetField("FIRSTNAME", "Dora");
        a->module.MarkModified(dora);
        Idle(*a);
        const TGUID doraId = dora->GetGUID();
        ASSERT_EQ(Sql("count(*)", "Guestgroups"), "2");
        for (TPlanner* p : {b.get(), &c}) {
            As(*p);
            host.FLoading = true;
            EXPECT_EQ(p->module.LoadObjectListFromREST(p->event->GetGuestGroupList()), 200);
            EXPECT_EQ(p->module.LoadObjectListFromREST(p->event->GetGuestList()), 200);
            host.FLoading = false;
            ASSERT_NE(p->event->GetGuest(doraId), nullptr);
        }
        auto remove = [&] {
            As(*a);
            a->event->GetGuestGroupList().RemoveGroup(club);
            Idle(*a);
        };
        auto rename = [&] {
            As(*b);
            TQV_GuestGroup* clubB = b->event->GetGuestGroupList().GetGroupByGuid(clubId);
            ASSERT_NE(clubB, nullptr);
            clubB->SetGroupName("Club Two");
            b->module.MarkModified(clubB);
            Idle(*b);
        };
        if (removedFirst) {
            remove();
            rename();
        } else {
            rename();
            remove();
        }
        As(c);
        c.event->GetGuest(doraId)->SetGroupByGUID(bandId);
        c.module.MarkModified(c.event->GetGuest(doraId));
        Idle(c);
        for (int round = 0; round < 2; ++round)
            for (TPlanner* p : {a.get(), b.get(), &c}) {
                Poll(*p, p->event->GetGuestGroupList());
                Poll(*p, p->event->GetGuestList());
                Idle(*p);
            }
        const std::string groups = Sql("Groupname", "Guestgroups");
        EXPECT_EQ(groups, removedFirst ? "Band" : "Band\nClub Two");
        // Club's removal took Dora out of it on the service first: the third planner's
        // move of her into Band meets that change of the same property and is told.
        // A refused removal of Club leaves her in it with the group, and the third
        // planner's move of her into Band holds.
        EXPECT_EQ(Sql("ifnull(FK_guestgroup_ID, '-')", "Guests", "Person_ID = '" + GUIDToRESTString(doraId) + "'"),
                  removedFirst ? "-" : GUIDToRESTString(bandId));
        for (TPlanner* p : {a.get(), b.get(), &c}) {
            EXPECT_EQ(p->event->GetGuestGroupList().GetCount(), removedFirst ? 1 : 2);
            EXPECT_EQ(p->event->GetGuest(doraId)->GetGroup(), removedFirst ? nullptr : p->event->GetGroup(bandId));
        }
        if (removedFirst) {
            EXPECT_GT(c.toldCount, 0);
            EXPECT_GT(b->toldCount, 0);
        } else {
            EXPECT_EQ(c.toldCount, 0) << c.told;
            EXPECT_NE(a->notices, "");
        }
        As(*a);
        SetRESTModule(nullptr);
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The event's own values, its plan and its budget, changed as the data windows do,
// reach the service with the next batch; with the service out of reach they are
// counted as unsent until it answers; a planner without the right is told.
TEST_F(TwoPlannersTest, TheEventsOwnDataPlanAndBudgetReachTheServiceOrAreCountedUnsent)
{
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    auto admin = [&](bool granted) {
        const int st = boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_admin", granted}});
        EXPECT_TRUE(st == 200 || st == 204) << st;
    };
    admin(true);
    As(*a);
    // A file event sent to the service: made before the module goes online.
    a->module.SetERESTOnline(false);
    a->event->SetField("EVENTNAME", "Autumn Gala");
    a->module.SetERESTOnline(true);
    ASSERT_EQ(a->module.CreateRESTObject(a->event.get(), false), 201);
    ASSERT_FALSE(a->module.HasPendingChanges());
    auto stored = [&](const char* field) {
        const std::string row =
            Server().Sql("SELECT EVENTNAME, EVT_DATA FROM quorvel_Events WHERE Event_ID = '" + GUIDToRESTString(ev) + "'");
        return row.find(field) != std::string::npos;
    };
    struct {
        const char* name;
        std::function<void(const char*)> edit;
    } roads[] = {
        {"event data", [&](const char* v) { a->event->SetField("EVENTNAME", v); }},
        {"plan", [&](const char* v) { a->event->GetEventPlanData().SetField("PLAN_RESPONSIBLE", v); }},
        {"budget", [&](const char* v) { a->event->GetEventBudgetData().SetField("BUDGET_VENUE", v); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string first = std::string(road.name) + " \xC3\xA9t\xC3\xA9 1", second = std::string(road.name) + " 2";
        As(*a);
        road.edit(first.c_str());
        EXPECT_TRUE(a->module.HasPendingChanges());
        Idle(*a);
        EXPECT_FALSE(a->module.HasPendingChanges());
        EXPECT_TRUE(stored(first.c_str()));
        // Out of reach: counted as unsent, then sent once the service answers.
        pa->Down = true;
        road.edit(second.c_str());
        Idle(*a);
        EXPECT_TRUE(a->module.HasPendingChanges());
        EXPECT_FALSE(stored(second.c_str()));
        pa->Down = false;
        Idle(*a);
        EXPECT_FALSE(a->module.HasPendingChanges());
        EXPECT_TRUE(stored(second.c_str()));
    }
    // The other program reads all three.
    As(*b);
    ASSERT_EQ(b->module.ReadRESTObject(b->event.get()), 200);
    EXPECT_EQ(b->event->GetField("EVENTNAME"), "event data 2");
    EXPECT_EQ(b->event->GetEventPlanData().GetField("PLAN_RESPONSIBLE"), "plan 2");
    EXPECT_EQ(b->event->GetEventBudgetData().GetField("BUDGET_VENUE"), "budget 2");
    EXPECT_FALSE(b->module.HasPendingChanges());  // a read is no change of B's
    // A poll that meets B's own change of the event still waiting to go leaves it: the
    // change goes, and a later poll reads the event.
    EXPECT_LT(boss.PerformUpdateJson("Users('OTHER')", {{"Auth_admin", true}}), 300);
    As(*a);
    a->event->SetField("EVENTNAME", "event data 3");
    Idle(*a);
    As(*b);
    b->event->GetEventPlanData().SetField("PLAN_RESPONSIBLE", "Bea");
    host.FSyncing = true;
    EXPECT_NE(b->module.ReadRESTObject(b->event.get()), 200);  // not taken as read
    host.FSyncing = false;
    EXPECT_EQ(b->event->GetEventPlanData().GetField("PLAN_RESPONSIBLE"), "Bea");
    Idle(*b);
    EXPECT_TRUE(stored("Bea"));
    host.FSyncing = true;
    EXPECT_EQ(b->module.ReadRESTObject(b->event.get()), 200);
    host.FSyncing = false;
    EXPECT_EQ(b->event->GetField("EVENTNAME"), "event data 3");
    EXPECT_EQ(b->event->GetEventPlanData().GetField("PLAN_RESPONSIBLE"), "Bea");

    // Without the right: refused and told, not kept without a word.
    admin(false);
    As(*a);
    a->notices.clear();
    a->told.clear();
    a->event->SetField("EVENTNAME", "Spring Ball");
    Idle(*a);
    EXPECT_FALSE(stored("Spring Ball"));
    EXPECT_NE(a->notices + a->told, "");
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// "Add group" fills the new group's record in its dialog before the group joins the
// list: nothing of it goes before its create, which carries it whole, and nothing is
// left over as unsent or refused.
TEST_F(TwoPlannersTest, ANewGroupFilledBeforeItsCreateGoesWholeWithIt)
{
    As(*a);
    std::unique_ptr<TQV_GuestGroup> band = TQV_GuestGroup::CreateEmpty(a->event.get());
    band->GetDataset()->SetField("GROUPNAME", "Band");
    band->GetDataset()->SetField("GROUPINFO", "Caf\xC3\xA9 musicians");
    EXPECT_FALSE(a->module.HasPendingChanges());
    Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guestgroups"), "0");
    a->event->GetGuestGroupList().AddGroup(std::move(band));
    Idle(*a);
    EXPECT_EQ(Sql("GROUPNAME", "Guestgroups"), "Band");
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_EQ(a->notices + a->told, "");
    // A guest made but not yet in the list is the same.
    auto zed = std::make_unique<TQV_Guest>(a->event.get(), std::make_unique<TGenericDataSet>());
    zed->GetDataset()->SetField("FIRSTNAME", "Zed");
    EXPECT_FALSE(a->module.HasPendingChanges());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

class WarningPrompts : public IQVGuestPrompts {
public:
    bool PromptYesNo(const std::string&, const std::vector<std::string>&) override { return false; }
    bool ShowDynamicPrompt(const std::string&, TGenericDataSet&) override { return false; }
    void ShowWarning(const std::string& id, const std::vector<std::string>& args) override
    {
        Warned.push_back(id + ":" + (args.empty() ? std::string() : args[0]));
    }
    std::vector<std::string> Warned;
};

// A guest with a printed ticket is cancelled: her seat goes free in the cancelling
// program as on the service and in the other program, even after a synchronisation,
// and the cancelling planner is told, since the ticket names that seat.
TEST_F(TwoPlannersTest, ACancelledGuestWithAPrintedTicketHoldsNoSeatAnywhere)
{
    WarningPrompts prompts;
    host.FGuestPrompts = &prompts;
    As(*a);
    TQV_Guest* anna = SentGuest(*a, "Anna");
    const TGUID annaId = anna->GetGUID();
    a->Seating().SeatGuest(a->S(2), anna);
    ASSERT_EQ(a->Seating().GetSeat(anna), a->S(2));
    auto owned = std::make_unique<TGuestTicketLink>(&a->Tickets(), annaId);
    TGuestTicketLink* ticket = owned.get();
    ticket->FTicketCode = "T-ANNA";
    ticket->FTicketNumber = 7;
    ticket->FTicketPrintCount = 1;
    a->Tickets().AddTicketFromXML(std::move(owned));
    a->module.CreateRESTObject(ticket, false);
    ASSERT_FALSE(anna->CheckTicket());
    Idle(*a);
    TQV_Guest* annaB = LoadGuest(*b, annaId);
    ASSERT_NE(annaB, nullptr);
    PollSeatings(*b);
    ASSERT_NE(b->Seating().GetSeat(annaB), nullptr);

    As(*a);
    anna->SetGuestState(csCancelled);
    Idle(*a);
    EXPECT_EQ(a->Seating().GetSeat(anna), nullptr);
    ASSERT_EQ(prompts.Warned.size(), 1u);
    EXPECT_EQ(prompts.Warned[0].rfind("CANCELLED_TICKET_SEAT_FREED:Anna", 0), 0u) << prompts.Warned[0];
    EXPECT_EQ(StoredSeatings(), "");
    EXPECT_FALSE(a->module.HasPendingChanges());
    Poll(*b, b->event->GetGuestList());
    PollSeatings(*b);
    EXPECT_EQ(annaB->GetGuestState(), csCancelled);
    EXPECT_EQ(b->Seating().GetSeat(annaB), nullptr);
    PollSeatings(*a);
    EXPECT_EQ(a->Seating().GetSeat(anna), nullptr);
    EXPECT_EQ(ticket->FTicketPrintCount, 1);  // the ticket itself stays
    host.FGuestPrompts = nullptr;
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A removes Éloïse, at once or while cut off from the service, while B changes her
// city: her removal is refused for its version, and with it nothing of hers goes; her
// seat, ticket and escort relation stay on the service, B keeps them without a word,
// and A, told, shows her whole again once it has read her rows. Without B's change
// her removal takes them all.
TEST_F(TwoPlannersTest, AGuestRemovalRefusedForHerVersionTakesNothingWithIt)
{
    for (int road = 0; road < 3; ++road) {
        const bool offline = road == 1, refused = road < 2;
        SCOPED_TRACE(road == 0 ? "refused at once" : road == 1 ? "refused when sent later" : "stored");
        if (road > 0)
            FreshEvent();
        As(*a);
        TQV_Guest* eloise = SentGuest(*a, "\xC3\x89lo\xC3\xAFse");
        TQV_Guest* jean = SentGuest(*a, "Jean-Pierre");
        const TGUID id = eloise->GetGUID();
        a->Seating().SeatGuest(a->S(1), eloise);
        ASSERT_EQ(a->Seating().GetSeat(eloise), a->S(1));
        a->event->SetRelation(jean->GetGUID(), id, 5, "ESCORT1");
        auto owned = std::make_unique<TGuestTicketLink>(&a->Tickets(), id);
        owned->FTicketCode = "T-ELO";
        TGuestTicketLink* ticket = owned.get();
        a->Tickets().AddTicketFromXML(std::move(owned));
        a->module.CreateRESTObject(ticket, false);
        Idle(*a);
        const std::string rows = StoredSeatings() + "|" + Sql("count(*)", "Guestrelations") + "|" + Sql("count(*)", "Tickets");
        ASSERT_EQ(rows, "065:" + GUIDToRESTString(id).substr(GUIDToRESTString(id).size() - 3) + "|1|1");
        TQV_Guest* eloiseB = LoadGuest(*b, id);
        ASSERT_NE(eloiseB, nullptr);
        if (refused) {
            As(*b);
            eloiseB->GetDataset()->SetField("CITY", "Lyon");
            Idle(*b);
            ASSERT_EQ(Sql("CITY", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), "Lyon");
        }
        As(*a);
        pa->Down = offline;
        eloise->Delete();
        Idle(*a);
        pa->Down = false;
        Idle(*a);
        const std::string left = Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'") + "|" +
                                 Sql("count(*)", "Seatings") + "|" + Sql("count(*)", "Guestrelations") + "|" +
                                 Sql("count(*)", "Tickets");
        EXPECT_EQ(left, refused ? "1|1|1|1" : "0|0|0|0");
        if (refused)
            EXPECT_GT(a->toldCount + int(a->notices.size()), 0);
        // Each program shows what the service holds once it has read the rows.
        for (TPlanner* p : {a.get(), b.get()}) {
            Poll(*p, p->event->GetGuestList());
            PollSeatings(*p);
            Poll(*p, p->event->GetGuestRelationList());
            Poll(*p, p->Tickets());
            TQV_Guest* g = p->event->GetGuest(id);
            ASSERT_EQ(g != nullptr, refused) << (p == a.get() ? "A" : "B");
            if (!g)
                continue;
            EXPECT_EQ(p->Seating().GetSeat(g), p->S(1));
            EXPECT_EQ(p->event->GetGuestRelationList().GetRelationsTouching(id).size(), 1u);
            EXPECT_NE(p->Tickets().FindTicket(id), nullptr);
        }
        EXPECT_EQ(b->notices, "");
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A planner without the right to change guests adds Zed, seats her, prints her ticket and
// puts her in a new group, online or while cut off from the service. The service
// refuses the guest and the group: both leave this program at once, with her seat and
// ticket, nothing of them is left waiting, and the planner is told.
TEST_F(TwoPlannersTest, AGuestOrGroupCreateTheServiceRefusesLeavesWithWhatHangsOnIt)
{
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "sent later" : "online");
        FreshEvent();
        TQVRESTModule boss;
        ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
        ASSERT_LT(boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_guest_modify", false}}), 300);
        As(*a);
        pa->Down = offline;
        TQV_Guest* zed = a->event->AddNewGuest();
        zed->GetDataset()->SetField("FIRSTNAME", "Zed");
        const TGUID zedId = zed->GetGUID();
        TQV_GuestGroup* band = a->event->GetGuestGroupList().GroupByIDOrNew("Band");
        const TGUID bandId = band->GetGUID();
        zed->SetGroupByGUID(bandId);
        SeatWithTicket(*a, zed);
        Idle(*a);
        pa->Down = false;
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(a->event->GetGuest(zedId), nullptr);
        EXPECT_EQ(a->event->GetGroup(bandId), nullptr);
        EXPECT_EQ(a->Seating().GetGuest(a->S(1)), nullptr);
        EXPECT_EQ(a->Tickets().FindTicket(zedId), nullptr);
        EXPECT_EQ(Sql("count(*)", "Guests") + "|" + Sql("count(*)", "Guestgroups") + "|" + StoredSeatings() + "|" +
                      Sql("count(*)", "Tickets"),
                  "0|0||0");
        for (const char* told : {"refused the change of Guest \"", "refused the change of Guestgroup \"Band\""})
            EXPECT_NE(a->notices.find(told), std::string::npos) << a->notices;
        EXPECT_FALSE(a->module.HasPendingChanges());
        // The poll brings nothing back and tells nothing again (with the right again, so
        // that the other guests of the program, never sent, are stored).
        ASSERT_LT(boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_guest_modify", true}}), 300);
        a->notices.clear();
        Poll(*a, a->event->GetGuestList());
        Poll(*a, a->event->GetGuestGroupList());
        PollSeatings(*a);
        EXPECT_EQ(a->notices, "");
        EXPECT_EQ(a->event->GetGuest(zedId), nullptr);
        EXPECT_EQ(a->event->GetGroup(bandId), nullptr);
        EXPECT_EQ(Sql("count(*)", "Guests", "Firstname = 'Zed'") + "|" + Sql("count(*)", "Guestgroups"), "0|0");
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A poll that reads a list, or a send of the whole list (a room's seats, an import),
// reaches Zed's seat, ticket or relation while her create still waits (it was cut off;
// either may come before the batch): it sends none of them before her. The service
// refuses her (her seat category is not the planner's), and nothing of hers is stored.
TEST_F(TwoPlannersTest, APollOrAWholeListSendsNothingOfAGuestWhoseCreateWaits)
{
    const bool right = Server().Sql("SELECT Auth_seat_a FROM quorvel_Users WHERE User_id = 'PLANNER'") == "1";
    for (const bool whole : {false, true})
    for (const char* list : {"Seatings", "Tickets", "Guestrelations"}) {
        SCOPED_TRACE(std::string(list) + (whole ? " sent whole" : " polled"));
        FreshEvent();
        TQVRESTModule boss;
        ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
        As(*a);
        TQV_Guest* jean = SentGuest(*a, "Jean");
        ASSERT_LT(boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_seat_a", false}}), 300);
        pa->Down = true;
        TQV_Guest* zed = a->event->AddNewGuest();
        zed->GetDataset()->SetField("FIRSTNAME", "Zed");
        zed->SetEGuestAuth(TAuthCategory(1));
        const TGUID zedId = zed->GetGUID();
        SeatWithTicket(*a, zed);
        a->event->SetRelation(jean->GetGUID(), zedId, 5, "ESCORT1");
        Idle(*a);
        pa->Down = false;
        const std::string l = list;
        IQV_RESTObjectList& rows = l == "Seatings" ? a->Seating().RESTList()
                                   : l == "Tickets" ? static_cast<IQV_RESTObjectList&>(a->Tickets())
                                                    : a->event->GetGuestRelationList();
        if (whole) {
            As(*a);
            EXPECT_LT(a->module.SyncObjectListToREST(rows), 400);
        } else
            Poll(*a, rows);
        Idle(*a);
        Idle(*a);
        EXPECT_EQ(a->event->GetGuest(zedId), nullptr);
        EXPECT_EQ(Sql("count(*)", "Guests", "Firstname = 'Zed'") + "|" + StoredSeatings() + "|" +
                      Sql("count(*)", "Tickets") + "|" + Sql("count(*)", "Guestrelations"),
                  "0||0|0");
        EXPECT_NE(a->notices.find("refused the change of Guest \""), std::string::npos) << a->notices;
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    ASSERT_LT(boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_seat_a", right}}), 300);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// The service refuses a new guest or group as it stands (a text too long for it) and
// the planner keeps it. Nothing naming it goes out meanwhile, whichever road: her seat,
// ticket and relation, a stored guest moved into the new group, a new guest in it.
// Discarded, a guest leaves with what hangs on her; a group's members are stored
// without it.
TEST_F(TwoPlannersTest, RowsNamingAGuestOrGroupWhoseCreateWasRefusedWaitForIt)
{
    struct TCase {
        bool group;
        const char* discarded; // the service after the refusal is discarded
    };
    for (const TCase& c : {TCase{false, "Anna:0\nCid:0\nJean Paul:0|0|0|0|0"},
                           TCase{true, "Anna:0\nCid:0\nJean Paul:0\nZed:0|0|1|1|1"}}) {
        SCOPED_TRACE(c.group ? "group" : "guest");
        FreshEvent();
        As(*a);
        ASSERT_EQ(a->module.CreateRESTObject(a->G(0), false), 201);
        pa->Down = true;
        TQV_Guest* zed = a->event->AddNewGuest();
        zed->GetDataset()->SetField("FIRSTNAME", "Zed");
        const TGUID zedId = zed->GetGUID();
        TGUID bandId;
        if (c.group) {
            TQV_GuestGroup* band = a->event->GetGuestGroupList().GroupByIDOrNew("Band");
            band->GetDataset()->SetField("GROUPNAME", std::string(300, 'x'));
            bandId = band->GetGUID();
            zed->SetGroupByGUID(bandId);
            a->G(0)->SetGroupByGUID(bandId);
        } else
            zed->GetDataset()->SetField("CITY", std::string(300, 'x'));
        SeatWithTicket(*a, zed);
        a->event->SetRelation(a->G(0)->GetGUID(), zedId, 5, "ESCORT1");
        Idle(*a);
        pa->Down = false;
        auto stored = [&] {
            return Sql("Firstname || ':' || (coalesce(FK_guestgroup_ID, '') != '')", "Guests") + "|" +
                   Sql("count(*)", "Guestgroups") + "|" + Sql("count(*)", "Seatings") + "|" +
                   Sql("count(*)", "Tickets") + "|" + Sql("count(*)", "Guestrelations");
        };
        // The polls store the program's other guests and send the refused one again.
        for (int round = 0; round < 2; ++round) {
            Idle(*a);
            Idle(*a);
            host.FSyncing = true;
            for (IQV_RESTObjectList* list :
                 std::initializer_list<IQV_RESTObjectList*>{&a->event->GetGuestGroupList(), &a->event->GetGuestList(),
                                                            &a->Seating().RESTList(), &a->Tickets(),
                                                            &a->event->GetGuestRelationList()})
                a->module.SyncRESTObjectList(*list);
            host.FSyncing = false;
            EXPECT_EQ(stored(), "Anna:0\nCid:0\nJean Paul:0|0|0|0|0") << round;
        }
        ASSERT_NE(a->event->GetGuest(zedId), nullptr);
        EXPECT_NE(a->told.find("refused"), std::string::npos) << a->told;
        EXPECT_TRUE(a->module.HasUnsentChanges());
        a->module.DiscardRefusedChanges();
        for (int i = 0; i < 3; ++i)
            Idle(*a);
        EXPECT_EQ(stored(), c.discarded);
        EXPECT_EQ(a->event->GetGuest(zedId) != nullptr, c.group);
        EXPECT_EQ(a->event->GetGroup(bandId), nullptr);
        EXPECT_FALSE(a->module.HasPendingChanges());
    }
}

// B holds Cid as the service stores her, though it never read her row (the same event
// opened from a file, unchanged); its poll finds her alike. A then removes her: B's next
// poll lets her go, instead of creating her again on the service as a guest of its own.
TEST_F(TwoPlannersTest, AGuestHeldAlikeButNeverReadGoesWhenAnotherPlannerRemovesHer)
{
    As(*a);
    ASSERT_EQ(a->module.CreateRESTObject(a->G(2), false), 201);
    const TGUID id = a->G(2)->GetGUID();
    b->G(2)->SetModified(false);
    TAuditData audit;
    b->G(2)->GetAuditData(audit);
    ASSERT_EQ(audit.TsCreate, 0);
    Poll(*b, b->event->GetGuestList());
    ASSERT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), "1");
    As(*a);
    a->G(2)->Delete();
    Idle(*a);
    ASSERT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), "0");
    Poll(*b, b->event->GetGuestList());
    EXPECT_EQ(Sql("count(*)", "Guests", "Person_ID = '" + GUIDToRESTString(id) + "'"), "0");
    EXPECT_EQ(b->event->GetGuest(id), nullptr);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// One planner's view of what the event holds, in one line per kind, so that the
// service's rows and each program's model compare as text.
struct TEventView {
    std::string event, guests, groups, roles;
    bool operator==(const TEventView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TEventView& v)
{
    return os << "\n event  " << v.event << "\n guests " << v.guests << "\n groups " << v.groups << "\n roles  "
              << v.roles;
}

// Roles as "id:name:members" lines, joined with " / ": a member list is a set, whatever
// order each side keeps it in.
std::string RolesWithSortedMembers(const std::string& lines)
{
    std::string out;
    std::stringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.rfind(':');
        std::vector<int> members;
        std::stringstream list(line.substr(colon + 1));
        for (std::string m; std::getline(list, m, '|');)
            members.push_back(std::stoi(m));
        std::sort(members.begin(), members.end());
        out += (out.empty() ? "" : " / ") + line.substr(0, colon + 1);
        for (size_t i = 0; i < members.size(); ++i)
            out += (i ? "|" : "") + std::to_string(members[i]);
    }
    return out;
}

// One action of a random run: whose, what it changed, and whether it holds at the end.
struct TRandomAction {
    int planner;
    std::set<std::string> keys;
    std::function<bool()> holds;
    int toldBefore = 0;
    std::set<int> waiting; // other planners whose earlier changes had not reached the service yet
};

// The fixed seeds of a random run, or the range first-last the variable names.
std::vector<unsigned> RandomSeeds(const char* variable, std::vector<unsigned> seeds)
{
    if (const char* range = std::getenv(variable)) {
        unsigned first = 0, last = 0;
        if (std::sscanf(range, "%u-%u", &first, &last) == 2 && first <= last && last - first < 100000) {
            seeds.clear();
            for (unsigned s = first; s <= last; ++s)
                seeds.push_back(s);
        }
    }
    return seeds;
}

// An action no later one touched, nor an earlier one of another planner it did not know
// of, holds, or its planner heard why not (told counts what a planner heard).
void ExpectEachActionHoldsOrWasTold(const std::vector<TRandomAction>& actions, const std::function<int(int)>& told,
                                    const std::string& trail)
{
    for (size_t i = 0; i < actions.size(); ++i) {
        const TRandomAction& a = actions[i];
        auto overlaps = [&](const TRandomAction& o) {
            for (const std::string& key : o.keys)
                if (a.keys.contains(key))
                    return true;
            return false;
        };
        bool touched = false;
        for (size_t j = 0; j < actions.size() && !touched; ++j)
            touched = j != i && (j > i || a.waiting.contains(actions[j].planner)) && overlaps(actions[j]);
        if (touched)
            continue;
        EXPECT_TRUE(a.holds() || told(a.planner) > a.toldBefore)
            << "action " << i << " of planner " << a.planner << " vanished without a notice" << trail;
    }
}

// The event's own data, plan and budget, guests' fields, removals, cancellations of
// guests with printed tickets, new groups, and roles added, renamed and removed, by an
// administrator and by a planner without the right, through gates that lose answers or
// are shut. The service and every program end the same; each action holds or its
// planner was told why not.
TEST_F(TwoPlannersTest, RandomEventWideActionsOfSeveralPlannersEndTheSameEverywhere)
{
    const char* const kEventFields[] = {"event name", "plan", "budget"};
    // Seeds 4 and 6 print tickets of guests another planner removed; in seed 12 a refused
    // change read back as discarded frees a seat link whose own refusal is discarded next;
    // in seed 259 a planner seats a guest whose ticket he printed.
    // QV_EVENTWIDE_SEEDS=first-last runs those seeds instead.
    const std::vector<unsigned> seeds = RandomSeeds("QV_EVENTWIDE_SEEDS", {1u, 2u, 4u, 6u, 12u, 259u});
    // The first planner writes roles and the event as an administrator, the second may not.
    Administrator(true, {"Users('PLANNER')"});
    Administrator(false, {"Users('OTHER')"});
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const TGUID event = TGUID::NewGUID();
        const std::string eventKey = GUIDToRESTString(event);
        const int count = seed % 2 ? 2 : 3;
        // The role configurations outlive the programs, as in the program.
        std::deque<TRoleConfig> roles(static_cast<size_t>(count));
        std::vector<std::unique_ptr<testing::TFlakyProxy>> proxies;
        std::vector<std::unique_ptr<TPlanner>> planners;
        StartPrograms(event, count, proxies, planners);
        for (int i = 0; i < count; ++i)
            roles[size_t(i)].SetEventData(planners[size_t(i)]->event.get());
        auto guest = [](TPlanner& p, int i) { return p.event->GetGuest(IntToGUID(201 + i)); };
        auto seatOf = [&](TPlanner& p, int i) {
            TQV_Guest* g = guest(p, i);
            TQV_Seat* s = g ? p.Seating().GetSeat(g) : nullptr;
            for (int k = 1; k <= 3; ++k)
                if (s && p.S(k) == s)
                    return k;
            return 0;
        };
        // The first planner sends the event, its guests and the role tree's root; the
        // others open the event from the service.
        {
            TPlanner& p = *planners[0];
            As(p);
            p.module.SetERESTOnline(false);
            p.event->SetField("EVENTNAME", "Gala");
            p.module.SetERESTOnline(true);
            ASSERT_EQ(p.module.CreateRESTObject(p.event.get(), false), 201);
            for (int g = 0; g < 3; ++g)
                ASSERT_EQ(p.module.CreateRESTObject(guest(p, g), false), 201);
            roles[0].AddRole(0, "All Guests", false, TGUID{});
            ASSERT_LT(p.module.SyncObjectListToREST(roles[0].RoleList()), 400);
        }
        for (int i = 1; i < count; ++i) {
            TPlanner& p = *planners[size_t(i)];
            As(p);
            host.FLoading = true;
            EXPECT_EQ(p.module.ReadRESTObject(p.event.get()), 200);
            EXPECT_LT(p.module.SyncObjectListFromREST(roles[size_t(i)].RoleList()), 400);
            host.FLoading = false;
            roles[size_t(i)].ResolveRoleConfig();
        }
        auto pollAll = [&](int who) {
            TPlanner& p = *planners[size_t(who)];
            As(p);
            p.module.WaitPersistModified();
            host.FSyncing = true;
            p.module.ReadRESTObject(p.event.get());
            p.module.SyncRESTObjectList(p.event->GetGuestGroupList());
            p.module.SyncRESTObjectList(roles[size_t(who)].RoleList());
            p.module.SyncRESTObjectList(p.event->GetGuestList());
            p.module.SyncRESTObjectList(p.Seating().RESTList());
            p.module.SyncRESTObjectList(p.Tickets());
            host.FSyncing = false;
        };
        for (int i = 0; i < count; ++i)
            pollAll(i);

        // An action's keys: "E0".."E2", "G<i>", "S<k>", "R<id>", "T" (the role tree).
        using TAction = TRandomAction;
        auto told = [&](int who) { return planners[size_t(who)]->toldCount + int(planners[size_t(who)]->notices.size()); };
        std::vector<TAction> actions;
        std::string trail;
        auto record = [&](TAction act) {
            for (int o = 0; o < count; ++o)
                if (o != act.planner && planners[size_t(o)]->module.HasPendingChanges())
                    act.waiting.insert(o);
            actions.push_back(std::move(act));
        };
        TPlanner& first = *planners[0];
        for (int step = 0; step < 40; ++step) {
            const int who = pick(count);
            TPlanner& p = *planners[size_t(who)];
            TRoleConfig& rc = roles[size_t(who)];
            testing::TFlakyProxy& proxy = *proxies[size_t(who)];
            As(p);
            const int g = pick(3), k = 1 + pick(3), kind = pick(15);
            const std::string value = "v" + std::to_string(step) + " \xC3\xA9";
            TQV_Guest* pg = guest(p, g);
            TAction act{.planner = who, .toldBefore = told(who)};
            trail += "\n" + std::to_string(step) + ": planner " + std::to_string(who) + " kind " +
                     std::to_string(kind) + " guest " + std::to_string(g) + " seat " + std::to_string(k);
            switch (kind) {
            case 0: { // the event's data, plan or budget
                const int f = pick(3);
                if (f == 0)
                    p.event->SetField("EVENTNAME", value);
                else if (f == 1)
                    p.event->GetEventPlanData().SetField("PLAN_RESPONSIBLE", value);
                else
                    p.event->GetEventBudgetData().SetField("BUDGET_VENUE", value);
                trail += std::string(" sets the ") + kEventFields[f];
                act.keys = {"E" + std::to_string(f)};
                act.holds = [&, f, value] {
                    return (f == 0   ? first.event->GetField("EVENTNAME")
                            : f == 1 ? first.event->GetEventPlanData().GetField("PLAN_RESPONSIBLE")
                                     : first.event->GetEventBudgetData().GetField("BUDGET_VENUE")) == value;
                };
                break;
            }
            case 1: // a guest's city
                if (!pg)
                    continue;
                pg->GetDataset()->SetField("CITY", value);
                trail += " sets her city";
                act.keys = {"G" + std::to_string(g)};
                act.holds = [&, g, value] { return guest(first, g) && guest(first, g)->GetDataset()->GetField("CITY") == value; };
                break;
            case 2: { // a removal
                if (!pg || pick(2))
                    continue;
                const int seat = seatOf(p, g);
                pg->Delete();
                trail += " removes her";
                act.keys = {"G" + std::to_string(g), "S" + std::to_string(seat)};
                act.holds = [&, g] { return guest(first, g) == nullptr; };
                break;
            }
            case 3: { // seated, a swap where the seat is taken
                if (!pg || pg->GetGuestState() == csCancelled)
                    continue;
                // A guest whose ticket is printed keeps her seat: the program moves neither her
                // nor whoever sits where she would go.
                TQV_Guest* there = p.Seating().GetGuest(p.S(k));
                if (!pg->CheckTicket() || (there && !there->CheckTicket())) {
                    trail += " keeps her seat (a printed ticket)";
                    continue;
                }
                act.keys = {"G" + std::to_string(g), "S" + std::to_string(k), "S" + std::to_string(seatOf(p, g))};
                for (int o = 0; o < 3; ++o)
                    if (seatOf(p, o) == k)
                        act.keys.insert("G" + std::to_string(o));
                p.Seating().SeatGuest(p.S(k), pg);
                trail += " seats her";
                act.holds = [&, g, k] { return seatOf(first, g) == k; };
                break;
            }
            case 4: { // her ticket printed
                if (!pg || p.Tickets().FindTicket(pg->GetGUID()))
                    continue;
                auto owned = std::make_unique<TGuestTicketLink>(&p.Tickets(), pg->GetGUID());
                owned->FTicketCode = "T-" + std::to_string(seed) + "-" + std::to_string(step);
                owned->FTicketPrintCount = 1;
                TGuestTicketLink* ticket = owned.get();
                p.Tickets().AddTicketFromXML(std::move(owned));
                p.module.CreateRESTObject(ticket, false);
                trail += " prints her ticket";
                act.keys = {"G" + std::to_string(g)};
                act.holds = [&, g] { return first.Tickets().FindTicket(IntToGUID(201 + g)) != nullptr; };
                break;
            }
            case 5: { // cancelled or confirmed
                if (!pg)
                    continue;
                const TGuestState state = pg->GetGuestState() == csCancelled ? csConfirmed : csCancelled;
                act.keys = {"G" + std::to_string(g), "S" + std::to_string(seatOf(p, g))};
                pg->SetGuestState(state);
                trail += state == csCancelled ? " cancels her" : " confirms her";
                act.holds = [&, g, state] { return guest(first, g) && guest(first, g)->GetGuestState() == state; };
                break;
            }
            case 6: { // a new group with her in it
                if (!pg)
                    continue;
                const std::string name = "Group " + std::to_string(step);
                TQV_GuestGroup* group = p.event->GetGuestGroupList().GroupByIDOrNew(name);
                if (!group)
                    continue;
                const TGUID id = group->GetGUID();
                pg->SetGroupByGUID(id);
                trail += " puts her in " + name;
                act.keys = {"G" + std::to_string(g)};
                act.holds = [&, g, id] {
                    return guest(first, g) && guest(first, g)->GetGroup() &&
                           guest(first, g)->GetGroup()->GetGUID() == id;
                };
                break;
            }
            case 7: { // a role added
                TQV_Role* r = rc.AddNewRole(nullptr);
                if (!r) {
                    trail += " adds a role, refused";
                    act.keys = {"T"};
                    act.holds = [] { return false; };
                    break;
                }
                const int32_t id = r->GetRoleID();
                trail += " adds role " + std::to_string(id);
                act.keys = {"T", "R" + std::to_string(id)};
                act.holds = [&, id] { return roles[0].RoleList().FindRoleByID(id) != nullptr; };
                break;
            }
            case 8:
            case 9: { // a role renamed or removed
                std::vector<TQV_Role*> list;
                for (IQV_RESTObject* o : rc.RoleList().GetEntryList())
                    if (auto* r = dynamic_cast<TQV_Role*>(o); r && r->GetRoleID() != 0)
                        list.push_back(r);
                if (list.empty())
                    continue;
                TQV_Role* r = list[size_t(pick(int(list.size())))];
                const int32_t id = r->GetRoleID();
                if (kind == 8) {
                    r->SetRoleName(value);
                    trail += " renames role " + std::to_string(id);
                    act.keys = {"R" + std::to_string(id)};
                    act.holds = [&, id, value] {
                        TQV_Role* now = roles[0].RoleList().FindRoleByID(id);
                        return now && now->RoleName() == value;
                    };
                } else {
                    rc.RemoveRole(r);
                    trail += " removes role " + std::to_string(id);
                    act.keys = {"T", "R" + std::to_string(id)};
                    act.holds = [&, id] { return roles[0].RoleList().FindRoleByID(id) == nullptr; };
                }
                break;
            }
            case 10:
            case 11: Idle(p); continue;
            case 12: pollAll(who); continue;
            case 13: proxy.Down = !proxy.Down; trail += proxy.Down ? " (shut)" : " (open)"; continue;
            default: {
                const char* const what[] = {"POST ", "DELETE ", "$batch", "MERGE "};
                proxy.DropAnswerOf(what[pick(4)]);
                continue;
            }
            }
            act.keys.erase("S0");
            trail += " (action " + std::to_string(actions.size()) + ")";
            record(std::move(act));
        }
        for (auto& proxy : proxies) {
            proxy->Down = false;
            proxy->DropAnswerOf({});
        }
        // Each planner, told of refused changes, gives them up as the question offers.
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < count; ++i) {
                Idle(*planners[size_t(i)]);
                planners[size_t(i)]->module.DiscardRefusedChanges();
                pollAll(i);
            }

        // What the service holds, and what each program shows.
        auto lines = [](std::string s) {
            for (char& c : s)
                if (c == '\n')
                    c = ' ';
            return s;
        };
        auto tail = [](const TGUID& id) { return GUIDToRESTString(id).substr(33); };
        const std::string where = " WHERE FK_event_ID = '" + eventKey + "'";
        TEventView stored{
            Server().Sql("SELECT EVENTNAME || '|' || ifnull(json_extract(json_extract(EVT_DATA, '$.EVENTPLAN_DATA'), "
                         "'$.PLAN_RESPONSIBLE'), '') || '|' || ifnull(json_extract(json_extract(EVT_DATA, "
                         "'$.EVENTBUDGET_DATA'), '$.BUDGET_VENUE'), '') FROM quorvel_Events WHERE Event_ID = '" +
                         eventKey + "'"),
            lines(Server().Sql(
                "SELECT substr(g.Person_ID, 34) || ':' || ifnull(g.CITY, '') || ':' || (ifnull(g.Confirmed, 0) + "
                "2 * ifnull(g.Cancelled, 0)) || ':' || ifnull(substr(g.FK_guestgroup_ID, 34), '-') || ':' || "
                "ifnull((SELECT substr(FK_seat_ID, 34) FROM quorvel_Seatings s WHERE s.FK_event_ID = g.FK_event_ID "
                "AND s.FK_person_ID = g.Person_ID), '-') || ':' || ifnull((SELECT Ticket_printcount FROM "
                "quorvel_Tickets t WHERE t.FK_event_ID = g.FK_event_ID AND t.FK_person_ID = g.Person_ID), '-') "
                "FROM quorvel_Guests g WHERE g.FK_event_ID = '" + eventKey + "' ORDER BY g.Person_ID")),
            lines(Server().Sql("SELECT substr(Guestgroup_ID, 34) || ':' || Groupname FROM quorvel_Guestgroups" + where +
                               " ORDER BY 1")),
            RolesWithSortedMembers(Server().Sql("SELECT Role_ID || ':' || ifnull(ROLENAME, '') || ':' || "
                                                "ifnull(MEMBER_ROLES, '') FROM quorvel_Roles" + where +
                                                " ORDER BY Role_ID")),
        };
        EXPECT_EQ(Server().Sql("SELECT count(*) FROM quorvel_Seatings" + where +
                               " AND FK_person_ID NOT IN (SELECT Person_ID FROM quorvel_Guests" + where + ")") +
                      "|" +
                      Server().Sql("SELECT count(*) FROM quorvel_Tickets" + where +
                                   " AND FK_person_ID NOT IN (SELECT Person_ID FROM quorvel_Guests" + where + ")"),
                  "0|0")
            << "rows of guests the service does not hold" << trail;
        for (int who = 0; who < count; ++who) {
            TPlanner& p = *planners[size_t(who)];
            TEventView shown;
            shown.event = p.event->GetField("EVENTNAME") + "|" + p.event->GetEventPlanData().GetField("PLAN_RESPONSIBLE") +
                          "|" + p.event->GetEventBudgetData().GetField("BUDGET_VENUE");
            for (int i = 0; i < 3; ++i) {
                TQV_Guest* gi = guest(p, i);
                if (!gi)
                    continue;
                const TGuestState st = gi->GetGuestState();
                const TGuestTicketLink* t = p.Tickets().FindTicket(gi->GetGUID());
                const int seat = seatOf(p, i);
                shown.guests += (shown.guests.empty() ? "" : " ") + tail(gi->GetGUID()) + ":" +
                                gi->GetDataset()->GetField("CITY") + ":" +
                                std::to_string(st == csConfirmed ? 1 : st == csCancelled ? 2 : 0) + ":" +
                                (gi->GetGroup() ? tail(gi->GetGroup()->GetGUID()) : "-") + ":" +
                                (seat ? tail(IntToGUID(100 + seat)) : "-") + ":" +
                                (t ? std::to_string(t->FTicketPrintCount) : "-");
            }
            std::vector<std::string> groups;
            for (int32_t i = 0; i < p.event->GetGuestGroupList().GetCount(); ++i) {
                TQV_GuestGroup* gr = p.event->GetGuestGroupList().GetGroup(i);
                groups.push_back(tail(gr->GetGUID()) + ":" + gr->GetGuestName());
            }
            std::sort(groups.begin(), groups.end());
            for (const std::string& s : groups)
                shown.groups += (shown.groups.empty() ? "" : " ") + s;
            std::map<int32_t, std::string> rs;
            for (IQV_RESTObject* o : roles[size_t(who)].RoleList().GetEntryList())
                if (auto* r = dynamic_cast<TQV_Role*>(o))
                    rs[r->GetRoleID()] = std::to_string(r->GetRoleID()) + ":" + r->RoleName() + ":" + r->MemberRoles();
            for (const auto& [id, s] : rs)
                shown.roles += (shown.roles.empty() ? "" : "\n") + s;
            shown.roles = RolesWithSortedMembers(shown.roles);
            EXPECT_EQ(shown, stored) << "planner " << who << trail;
            std::string refused;
            for (const auto& r : p.module.RefusedChanges())
                refused += " " + r.FURI;
            EXPECT_FALSE(p.module.HasPendingChanges())
                << "planner " << who << ": queued " << p.module.QueuedCount() << ", refused" << refused << trail;
        }
        ExpectEachActionHoldsOrWasTold(actions, told, trail);
        EndPrograms(planners);
    }
    Administrator(false, {"Users('PLANNER')"});
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A room as one line: its name and its plan, as a program holds it or as the service's
// row holds it. The plan's own extent is left out: whoever shows it fits it again.
std::string RoomLine(const std::string& name, std::string plan)
{
    static const std::regex extent(R"((<group [^>]*?) width="-?\d+" height="-?\d+")");
    std::erase(plan, '\n');
    return name + "|" + std::regex_replace(plan, extent, "$1", std::regex_constants::format_first_only);
}

// Two planners on one room: one moves and adds tables, the other renames the room, adds
// and removes tables, between sends, polls, a shut gate and lost answers. The room's plan
// is one row, so a change made over another planner's unread one is refused and told.
// The service and both programs end with the same room; each edit holds or its planner
// was told why not.
TEST_F(TwoPlannersTest, RandomEditsOfTwoPlannersOnOneRoomEndTheSameEverywhere)
{
    // QV_ROOM_SEEDS=first-last runs those seeds instead. 122: a poll carries a plan
    // changed over another planner's, after a send whose answer was lost.
    const std::vector<unsigned> seeds = RandomSeeds("QV_ROOM_SEEDS", {1u, 2u, 3u, 122u});
    // What the program registers at its start: rooms in the event, tables in a plan it reads,
    // and something to draw with (a table's style loads its segments' pictures).
    RegisterEventFileParts();
    RegisterGroupElements();
    SetGraphicsFactory(std::make_shared<Testing::TRecordingFactory>());
    const std::shared_ptr<void> noFactory(nullptr, [](void*) { SetGraphicsFactory(nullptr); });
    Administrator(true, {"Users('PLANNER')"});
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const TGUID event = TGUID::NewGUID();
        std::vector<std::unique_ptr<testing::TFlakyProxy>> proxies;
        std::vector<std::unique_ptr<TPlanner>> planners;
        StartPrograms(event, 2, proxies, planners);
        auto room = [](TPlanner& p) { return EventRooms(p.event.get())->GetRoom(0); };
        // The room's tables by their GUIDs; the plan is read anew whenever a poll brings
        // another planner's, so nothing holds on to its objects.
        auto tables = [&](TPlanner& p) {
            std::vector<TQV_Object*> list;
            TQV_Group* g = room(p)->GetGroup();
            for (int32_t i = 0; i < g->GetChildCount(); ++i)
                if (g->GetChild(i)->IsTable())
                    list.push_back(g->GetChild(i));
            return list;
        };
        auto table = [&](TPlanner& p, const TGUID& id) -> TQV_Object* {
            for (TQV_Object* t : tables(p))
                if (t->GetUniqueID() == id)
                    return t;
            return nullptr;
        };
        {
            TPlanner& p = *planners[0];
            As(p);
            ASSERT_EQ(p.module.CreateRESTObject(p.event.get(), false), 201);
            TQV_Group* hall = EventRooms(p.event.get())->AddRoom("Salle");
            for (int i = 0; i < 3; ++i)
                hall->AddChild(TableFactory().CreateRoundTable(4, 150, "", false))->MoveAbsolute(200 + 300 * i, 300);
            Idle(p);
            ASSERT_FALSE(p.module.HasPendingChanges());
        }
        auto poll = [&](int who) {
            TPlanner& p = *planners[size_t(who)];
            As(p);
            p.module.WaitPersistModified();
            host.FSyncing = true;
            p.module.SyncRESTObjectList(*EventRooms(p.event.get()));
            host.FSyncing = false;
        };
        {
            TPlanner& p = *planners[1];
            As(p);
            host.FLoading = true;
            EXPECT_EQ(p.module.ReadRESTObject(p.event.get()), 200);
            EXPECT_LT(p.module.SyncObjectListFromREST(*EventRooms(p.event.get())), 400);
            host.FLoading = false;
            ASSERT_EQ(EventRooms(p.event.get())->GetCount(), 1);
        }

        // An action's key: "N" the name, else the table's GUID.
        using TAction = TRandomAction;
        auto told = [&](int who) { return planners[size_t(who)]->toldCount + int(planners[size_t(who)]->notices.size()); };
        std::vector<TAction> actions;
        std::string trail;
        TPlanner& first = *planners[0];
        for (int step = 0; step < 40; ++step) {
            const int who = pick(2);
            TPlanner& p = *planners[size_t(who)];
            testing::TFlakyProxy& proxy = *proxies[size_t(who)];
            As(p);
            const int kind = pick(10);
            TAction act{.planner = who, .toldBefore = told(who)};
            const std::vector<TQV_Object*> list = tables(p);
            TQV_Object* t = list.empty() ? nullptr : list[size_t(pick(int(list.size())))];
            trail += "\n" + std::to_string(step) + ": planner " + std::to_string(who) + " kind " + std::to_string(kind);
            switch (kind) {
            case 0: { // a table moved, as the designer's drag does
                if (!t)
                    continue;
                t->MoveRelative(20 + 10 * pick(5), 10 * pick(5));
                room(p)->GetGroup()->RoomChanged();
                const TGUID id = t->GetUniqueID();
                const TQVPoint at = t->GetTopLeft();
                trail += " moves " + GUIDToRESTString(id).substr(30) + " to " + std::to_string(at.X) + "," +
                         std::to_string(at.Y);
                act.keys = {GUIDToRESTString(id)};
                act.holds = [&, id, at] {
                    TQV_Object* now = table(first, id);
                    return now && now->GetTopLeft().X == at.X && now->GetTopLeft().Y == at.Y;
                };
                break;
            }
            case 1: { // a table added
                TQV_Object* added = room(p)->GetGroup()->AddChild(TableFactory().CreateRoundTable(4, 150, "", false));
                added->MoveAbsolute(100 + 50 * pick(20), 600 + 50 * pick(8));
                const TGUID id = added->GetUniqueID();
                trail += " adds " + GUIDToRESTString(id).substr(30);
                act.keys = {GUIDToRESTString(id)};
                act.holds = [&, id] { return table(first, id) != nullptr; };
                break;
            }
            case 2: { // a table removed, as the designer's removal does
                if (!t)
                    continue;
                const TGUID id = t->GetUniqueID();
                t->TreeChange();
                t->GetParent()->RemoveChild(t).reset();
                room(p)->GetGroup()->TreeChange();
                trail += " removes " + GUIDToRESTString(id).substr(30);
                act.keys = {GUIDToRESTString(id)};
                act.holds = [&, id] { return table(first, id) == nullptr; };
                break;
            }
            case 3: { // the room renamed
                const std::string name = "Salle " + std::to_string(step) + " \xC3\xA9t\xC3\xA9";
                room(p)->SetName(name);
                trail += " renames the room";
                act.keys = {"N"};
                act.holds = [&, name] { return room(first)->GetName() == name; };
                break;
            }
            case 4:
            case 5: Idle(p); continue;
            case 6: poll(who); continue;
            case 7: proxy.Down = !proxy.Down; trail += proxy.Down ? " (shut)" : " (open)"; continue;
            default: {
                const char* const what[] = {"POST ", "MERGE ", "$batch"};
                proxy.DropAnswerOf(what[pick(3)]);
                continue;
            }
            }
            if (planners[size_t(1 - who)]->module.HasPendingChanges())
                act.waiting.insert(1 - who);
            trail += " (action " + std::to_string(actions.size()) + ")";
            actions.push_back(std::move(act));
        }
        for (auto& proxy : proxies) {
            proxy->Down = false;
            proxy->DropAnswerOf({});
        }
        // Each planner, told of refused changes, gives them up as the question offers.
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 2; ++i) {
                Idle(*planners[size_t(i)]);
                planners[size_t(i)]->module.DiscardRefusedChanges();
                poll(i);
            }

        const std::string stored = Server().Sql(
            "SELECT count(*) || '|' || group_concat(Layout_name || char(1) || Layout_data, char(2)) FROM "
            "quorvel_EventRoomlayouts WHERE FK_event_ID = '" + GUIDToRESTString(event) + "'");
        const size_t bar = stored.find('|'), sep = stored.find('\x01');
        ASSERT_EQ(stored.substr(0, bar), "1") << trail;
        ASSERT_NE(sep, std::string::npos);
        const std::string service = RoomLine(stored.substr(bar + 1, sep - bar - 1), stored.substr(sep + 1));
        for (int who = 0; who < 2; ++who) {
            TPlanner& p = *planners[size_t(who)];
            ASSERT_EQ(EventRooms(p.event.get())->GetCount(), 1);
            EXPECT_EQ(RoomLine(room(p)->GetName(), room(p)->GetAsXML()), service) << "planner " << who << trail;
            EXPECT_FALSE(p.module.HasPendingChanges()) << "planner " << who << trail;
        }
        ExpectEachActionHoldsOrWasTold(actions, told, trail);
        EndPrograms(planners);
    }
    Administrator(false, {"Users('PLANNER')"});
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Zed is refused for a city too long for the service and kept; her seat, ticket and
// relation wait. The planner mends her city: she is stored, then everything of hers.
TEST_F(TwoPlannersTest, AGuestRefusedAndKeptThenMendedGoesWithEverythingOfHers)
{
    As(*a);
    ASSERT_EQ(a->module.CreateRESTObject(a->G(0), false), 201);
    pa->Down = true;
    TQV_Guest* zed = a->event->AddNewGuest();
    zed->GetDataset()->SetField("FIRSTNAME", "Zed");
    zed->GetDataset()->SetField("CITY", std::string(300, 'x'));
    const TGUID zedId = zed->GetGUID();
    SeatWithTicket(*a, zed);
    a->event->SetRelation(a->G(0)->GetGUID(), zedId, 5, "ESCORT1");
    Idle(*a);
    pa->Down = false;
    Idle(*a);
    Idle(*a);
    ASSERT_NE(a->told.find("refused"), std::string::npos) << a->told;
    zed->GetDataset()->SetField("CITY", "Paris");
    for (int round = 0; round < 3; ++round) {
        Idle(*a);
        Idle(*a);
        host.FSyncing = true;
        for (IQV_RESTObjectList* list :
             std::initializer_list<IQV_RESTObjectList*>{&a->event->GetGuestGroupList(), &a->event->GetGuestList(),
                                                        &a->Seating().RESTList(), &a->Tickets(),
                                                        &a->event->GetGuestRelationList()})
            a->module.SyncRESTObjectList(*list);
        host.FSyncing = false;
    }
    Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guests", "Firstname = 'Zed' AND City = 'Paris'") + "|" + Sql("count(*)", "Seatings") +
                  "|" + Sql("count(*)", "Tickets") + "|" + Sql("count(*)", "Guestrelations"),
              "1|1|1|1");
    EXPECT_FALSE(a->module.HasPendingChanges());
}

// B holds Cid as the service stores her but never read her row; the service refuses
// B's change of her city and B keeps it. Cid is stored all the same: B's seat for her goes.
TEST_F(TwoPlannersTest, ARefusedChangeOfAStoredGuestNeverReadHoldsBackNoSeatOfHers)
{
    As(*a);
    ASSERT_EQ(a->module.CreateRESTObject(a->G(2), false), 201);
    b->G(2)->SetModified(false);
    TAuditData audit;
    b->G(2)->GetAuditData(audit);
    ASSERT_EQ(audit.TsCreate, 0);
    As(*b);
    b->G(2)->GetDataset()->SetField("CITY", std::string(300, 'x'));
    Idle(*b);
    Idle(*b);
    ASSERT_FALSE(b->module.RefusedChanges().empty()) << b->told;
    As(*b);
    b->Seating().SeatGuest(b->S(1), b->G(2));
    Idle(*b);
    Idle(*b);
    EXPECT_EQ(StoredSeatings(), "065:0cb");
}

// Zed's create is stored but its answer lost: her seat and ticket wait, then go once
// the create sent again is settled; nothing is stored twice and nothing stays pending.
TEST_F(TwoPlannersTest, RowsHeldForAGuestWhoseCreateAnswerWasLostGoOnceItIsSettled)
{
    As(*a);
    pa->Down = true;
    TQV_Guest* zed = a->event->AddNewGuest();
    zed->GetDataset()->SetField("FIRSTNAME", "Zed");
    const TGUID zedId = zed->GetGUID();
    SeatWithTicket(*a, zed);
    Idle(*a);
    pa->Down = false;
    pa->DropAnswerOf("$batch");
    for (int i = 0; i < 5; ++i)
        Idle(*a);
    EXPECT_EQ(Sql("count(*)", "Guests", "Firstname = 'Zed'") + "|" + Sql("count(*)", "Seatings") + "|" +
                  Sql("count(*)", "Tickets"),
              "1|1|1");
    EXPECT_FALSE(a->module.HasPendingChanges());
    EXPECT_NE(a->event->GetGuest(zedId), nullptr);
}

} // namespace
} // namespace qv
