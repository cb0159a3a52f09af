// Two planners on one online event: two program runs (modules, logins and events of
// their own) against the project's service, with the real seating, ticket, guest and
// group model. Each run reads the other's changes as its poll does.

#include "event/eventdata.h"
#include "event/roledata.h"
#include "event/tickets.h"
#include "eventfakes.h"
#include "model/guests.h"
#include "model/seats.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"
#include "seating/seating.h"

#include <gtest/gtest.h>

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

    TPlanner(const TGUID& ev, const std::string& login, const std::string& password)
    {
        EXPECT_TRUE(module.GoOnline(Server().URL, login, password)) << module.LastError();
        module.SetERESTOnline(true);
        module.BackoffFirst = std::chrono::milliseconds(0);
        module.OnUnsentChanges = [this](const std::string& message, const std::vector<std::string>&) {
            told = message;
        };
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
        a = std::make_unique<TPlanner>(ev, "planner", Server().Password);
        b = std::make_unique<TPlanner>(ev, "other", "other-" + Server().Password);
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
    // The program whose window acts next.
    void As(TPlanner& p)
    {
        SetRESTModule(&p.module);
        host.FEvent = p.event.get();
    }
    // Jean Paul's ticket printed by p, sent to the service at once.
    TGuestTicketLink* PrintTicket(TPlanner& p, const char* code, int number)
    {
        As(p);
        auto owned = std::make_unique<TGuestTicketLink>(&p.Tickets(), p.G(1)->GetGUID());
        TGuestTicketLink* l = owned.get();
        l->FTicketCode = code;
        l->FTicketNumber = number;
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
// seat to Jean Paul: Cid, whom B never saw, keeps the seat; B's Jean Paul meets
// Cid's row and B is told.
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
        EXPECT_EQ(b->told.empty(), bGives < 0) << b->told;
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

// A seats Cid on S3 and B seats him on S2 before either polls: whoever polls first,
// both programs and the service end with the later write, S2.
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
        ASSERT_EQ(StoredSeatings(), "066:0cb 067:0cb");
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
    // B-CODE-222 no. 7. A third run of A's login makes the same ticket as A.
    struct Case {
        const char* name;
        bool otherLogin;
        std::string code, number; // what the service holds at the end
        bool conflict;
    } cases[] = {
        {"another planner's ticket", true, "B-CODE-222", "7", true},
        {"this login's ticket as posted", false, "A-CODE-111", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server().Sql("DELETE FROM quorvel_Tickets");
        TPlanner mine(ev, "planner", Server().Password);
        TPlanner twin(ev, c.otherLogin ? "other" : "planner",
                      c.otherLogin ? "other-" + Server().Password : Server().Password);
        TGuestTicketLink* ticket = nullptr;
        Unreachable(mine, [&] { ticket = PrintTicket(mine, "A-CODE-111", 1); });
        if (c.otherLogin)
            PrintTicket(twin, "B-CODE-222", 7);
        else
            PrintTicket(twin, "A-CODE-111", 1);
        Idle(mine);
        EXPECT_EQ(Sql("Ticket_code || '|' || Ticket_number", "Tickets"), c.code + "|" + c.number);
        EXPECT_EQ(mine.module.RefusedChanges().size(), c.conflict ? 1u : 0u);
        EXPECT_EQ(ticket->FTicketCode, c.code);
        Idle(mine);
        EXPECT_EQ(mine.module.HasPendingChanges(), c.conflict);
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
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    auto admin = [&](bool granted) {
        for (const char* user : {"Users('PLANNER')", "Users('OTHER')"}) {
            const int st = boss.PerformUpdateJson(user, {{"Auth_admin", granted}});
            EXPECT_TRUE(st == 200 || st == 204) << st;
        }
    };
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
    TQVRESTModule boss;
    ASSERT_TRUE(boss.GoOnline(Server().URL, "boss", "boss-" + Server().Password)) << boss.LastError();
    auto admin = [&](bool granted) {
        const int st = boss.PerformUpdateJson("Users('PLANNER')", {{"Auth_admin", granted}});
        EXPECT_TRUE(st == 200 || st == 204) << st;
    };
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
        {"create", [&] { EXPECT_NE(roles.AddNewRole(nullptr), nullptr); }},
        {"removal", [&] { roles.RemoveRole(roles.RoleList().FindRoleByID(256)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->told.clear();
        c.act();
        EXPECT_EQ(Sql("Role_ID", "Roles"), "256");
        EXPECT_NE(a->told.find("403"), std::string::npos) << a->told;
        EXPECT_TRUE(a->module.HasPendingChanges());
        a->module.DiscardRefusedChanges();
        // Given up: the poll neither sends it again nor tells it again.
        a->told.clear();
        Poll(*a, roles.RoleList());
        EXPECT_EQ(a->told, "");
        EXPECT_FALSE(a->module.HasPendingChanges());
        EXPECT_EQ(roles.RoleList().GetEntryList().size(), 1u);
    }
    // A role made while the module was not online goes with the poll, which is
    // refused too: told and counted the same.
    a->module.SetERESTOnline(false);
    roles.AddNewRole(nullptr);
    a->module.SetERESTOnline(true);
    a->told.clear();
    As(*a);
    host.FSyncing = true;
    a->module.SyncRESTObjectList(roles.RoleList());
    host.FSyncing = false;
    EXPECT_NE(a->told.find("Role_ID=257"), std::string::npos) << a->told;
    EXPECT_TRUE(a->module.HasPendingChanges());
    SetRESTModule(nullptr);
    host.FEvent = nullptr;
}

} // namespace
} // namespace qv

namespace qv {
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
        As(*b);
        host.FLoading = true;
        EXPECT_EQ(b->module.LoadObjectListFromREST(b->event->GetGuestList()), 200);
        host.FLoading = false;
        TQV_Guest* doraB = b->event->GetGuest(id);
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
