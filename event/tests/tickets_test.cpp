/*
 * Tests the ticket records of an event: their states, counters and time stamps, what they send to
 * the service, whom they notify, and how they travel as service data and as event file elements.
 * The fixture joins an event to a recording service module, a fake host with scripted prompts and
 * a listener. A test empties the recorded calls with rest.Take() or Ops() before the step it looks
 * at, then compares what that step alone has sent. Time comes from a fixed clock, so stamps can be
 * compared exactly.
 */
#include "event/tickets.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "event/eventdata.h"
#include "model/guests.h"
#include "model/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

// Who sits where, and nothing else.
class PlainSeating : public IQVEventSeating {
public:
    TQV_Guest* SeatGuest(TQV_Seat* seat, TQV_Guest* guest) override
    {
        TQV_Guest* old = GetGuest(seat);
        // A null guest stays in the map as an entry with null. GetGuest answers it like a seat
        // without entry, but GetLinkCount still counts it.
        FLinks[seat] = guest;
        return old;
    }
    TQV_Guest* GetGuest(const TQV_Seat* seat) override
    {
        auto it = FLinks.find(seat);
        return it == FLinks.end() ? nullptr : it->second;
    }
    TQV_Seat* GetSeat(const TQV_Guest* guest) override
    {
        // The keys are const so that GetGuest can look up a const seat; the cast gives back the
        // pointer that SeatGuest received as non-const.
        for (auto [s, g] : FLinks)
            if (g == guest)
                return const_cast<TQV_Seat*>(s);
        return nullptr;
    }
    void RemoveSeat(TQV_Seat* seat) override { FLinks.erase(seat); }
    void RemoveGuest(TQV_Guest* guest) override { std::erase_if(FLinks, [&](auto& l) { return l.second == guest; }); }
    TDateTime GuestSeatTimestamp(const TQV_Guest*) override { return 0; }
    int64_t GuestSeatModified(const TQV_Guest*) override { return 0; }
    void Clear() override { FLinks.clear(); }
    void AddSeatList(const std::vector<TQV_Seat*>&) override {}
    void UpdateSeats(const std::vector<TGUID>&, const std::vector<TQV_Seat*>&) override {}
    void AddLink(const TGUID&, const TGUID&) override {}
    TQV_Seat* SeatByGuid(const TGUID&) override { return nullptr; }
    void Validate() override {}
    void WriteXML(std::ostream&) override {}
    int32_t GetLinkCount() const override { return int32_t(FLinks.size()); }
    IQV_RESTObjectList& RESTList() override { throw std::logic_error("no online list"); }
    std::map<const TQV_Seat*, TQV_Guest*> FLinks;
};

// Every authorization is granted, so what a test sees depends on the user id alone.
class FakeUser : public IQVUser {
public:
    bool GetESeatAuth_All() const override { return true; }
    bool GetESeatAuth_A() const override { return true; }
    bool GetESeatAuth_B() const override { return true; }
    bool GetESeatAuth_C() const override { return true; }
    bool GetESeatAuth_D() const override { return true; }
    TAuthCategory GetDefaultAuth() const override { return sa_UserDefault; }
    std::string GetUserId() const override { return FId; }
    std::string FId;
};

// Questions answered in turn (Yes when exhausted); every question and warning is noted
// as "<id>:<first argument>".
class FakePrompts : public IQVGuestPrompts {
public:
    bool PromptYesNo(const std::string& id, const std::vector<std::string>& args) override
    {
        FAsked.push_back(id + ":" + (args.empty() ? "" : args[0]));
        // The question is noted before the answer is chosen, so a test can count questions it
        // supplied no answers for.
        if (FAnswers.empty())
            return true;
        bool a = FAnswers.front();
        FAnswers.erase(FAnswers.begin());
        return a;
    }
    bool ShowDynamicPrompt(const std::string&, TGenericDataSet&) override { return false; }
    void ShowWarning(const std::string& id, const std::vector<std::string>& args) override
    {
        FAsked.push_back(id + ":" + (args.empty() ? "" : args[0]));
    }
    std::vector<bool> FAnswers;
    std::vector<std::string> FAsked;
};

class TicketHost : public FakeEventHost {
public:
    // Null stands for nobody logged in, which is how each test starts.
    IQVUser* GetCurrentUser() override { return FUser; }
    IQVGuestPrompts* GetGuestPrompts() override { return &FPromptsObj; }
    IQVUser* FUser = nullptr;
    FakePrompts FPromptsObj;
};

constexpr int64_t kNow = 1700000000000; // 2023-11-14 22:13:20 UTC

class TicketTest : public ::testing::Test {
protected:
    // Declared first, so that it is built before the event and destroyed after it: the factories
    // are in place during the event's whole life.
    struct Registration {
        Registration()
        {
            RegisterTicketing();
            SetSeatingFactory([](IQVEvent*) { return std::make_unique<PlainSeating>(); });
        }
        ~Registration()
        {
            UnregisterTicketing();
            SetSeatingFactory(nullptr);
        }
    } registration;
    RecordingRESTModule rest;
    TicketHost host;
    RecordingListener listener;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    TTicketing* tk = nullptr;
    TQV_Guest* guest = nullptr;
    std::vector<std::unique_ptr<TQV_Seat>> seats;

    void SetUp() override
    {
        host.FEvent = ev.get();
        host.FListeners.Add(TListenerKind::Ticket, &listener);
        // The event hands out its ticketing through an interface; the tests need the concrete
        // class to reach the clock and the single records.
        tk = dynamic_cast<TTicketing*>(ev->GetTicketing());
        ASSERT_NE(tk, nullptr);
        // The 678 ms are there to be cut off: stamps are expected as kNow, in whole seconds, so
        // 1700000000678 must be stored as 1700000000000.
        tk->FClock = [] { return kNow + 678; };
        guest = ev->AddNewGuest();
        guest->GetDataset()->SetField("SURNAME", "Miller");
        guest->UpdateGuestName();
        // Drops what the setup itself has sent, so that each test starts with no recorded calls.
        rest.Take();
    }
    void TearDown() override
    {
        // The seats and the event are destroyed while the host still points at the event; the
        // pointer is cleared once nothing of it is left to run.
        seats.clear();
        ev.reset();
        host.FEvent = nullptr;
    }
    void Seat(TQV_Guest* g)
    {
        // The fixture owns the seat, because PlainSeating keeps a bare pointer to it until the
        // event is gone.
        seats.push_back(std::make_unique<TQV_Seat>(TQVRect::Create(0, 0, 60, 60), soTopOfTable, slpOnTop, false));
        ev->GetSeating()->SeatGuest(seats.back().get(), g);
        rest.Take();
    }
    // The fixture's guest and n - 1 more, each with a printed ticket, the calls taken.
    std::vector<TQV_Guest*> TicketedGuests(int n)
    {
        std::vector<TQV_Guest*> made{guest};
        for (int i = 1; i < n; ++i)
            made.push_back(ev->AddNewGuest());
        for (TQV_Guest* g : made)
            tk->TicketPrinted(g);
        rest.Take();
        return made;
    }
    // The operations of the recorded calls, without class and address.
    std::vector<std::string> Ops()
    {
        // A call is recorded with its operation first, so the text up to the first blank is kept.
        // One without a blank is kept whole, as find answers npos.
        std::vector<std::string> ops;
        for (const std::string& c : rest.Take())
            ops.push_back(c.substr(0, c.find(' ')));
        return ops;
    }
};

using S = TTicketingStates;

} // namespace

// One row per (state, operation): the record before, the operation, and the state,
// counters, stamps, server calls and notices after it.
TEST_F(TicketTest, StateTable)
{
    // An old stamp, unlike both 0 and kNow, so that a stamp left alone, one cleared and one newly
    // set can be told apart.
    const int64_t before = 1600000000000;
    struct Row {
        const char* name;
        S states;
        // The count of ticket mails before the operation. It is written straight into the record,
        // so a row can start from a state that would otherwise take several steps to reach.
        int32_t mailCount;
        std::function<void(TTicketing&, TQV_Guest*)> op;
        // Compared bit for bit, so a row also says which states must go. Printing, for one, clears
        // both the mail and the letter selection, and a sent mail replaces the printed state.
        S statesAfter;
        // Queueing counts the mail at once, 0 to 1, and the confirmation leaves it at 1. A failure
        // takes the count back, 2 to 1, but stops at 0.
        int32_t mailCountAfter;
        // The time of the ticket mail alone: queueing a plain mail leaves it at its old value. A
        // failure sets it to 0, and a confirmation with time 0 keeps the one from queueing.
        int64_t mailStampAfter;
        int32_t printCountAfter;
        int64_t printStampAfter;
        // Queueing, failing and selecting a letter are expected to send nothing; printing,
        // sending, confirming and taking back a print selection each send one update.
        std::vector<std::string> calls;
        // Confirmations and failures of a queued mail tell the listeners. Changes made by the
        // direct calls, such as printing or selecting, do not.
        size_t notices;
    } const rows[] = {
        {"print after mail selection", {tsTicketToBeMailed, tsLetterToBePrinted}, 1,
         [](TTicketing& t, TQV_Guest* g) { t.TicketPrinted(g); }, {tsTicketHasBeenPrinted}, 1, before, 1, kNow,
         {"update"}, 0},
        {"ticket mail queued", {tsTicketToBeMailed, tsTicketHasBeenPrinted}, 0,
         [](TTicketing& t, TQV_Guest* g) { t.TicketMailed(g, true); },
         {tsTicketHasBeenPrinted, tsTicketMailQueued}, 1, kNow, 0, 0, {}, 0},
        {"ticket mail sent", {tsTicketToBeMailed, tsTicketHasBeenPrinted}, 2,
         [](TTicketing& t, TQV_Guest* g) { t.TicketMailed(g, false); }, {tsTicketHasBeenMailed}, 3, kNow, 0, 0,
         {"update"}, 0},
        {"plain mail queued keeps the ticket", {tsMailToBeMailed, tsTicketToBeMailed}, 0,
         [](TTicketing& t, TQV_Guest* g) { t.MailMailed(g, true); }, {tsTicketToBeMailed, tsMailMailQueued}, 0,
         before, 0, 0, {}, 0},
        {"confirm with 0 keeps the stamp", {tsTicketMailQueued, tsTicketToBeMailed}, 1,
         [](TTicketing& t, TQV_Guest* g) { t.ConfirmTicketMailed(g, 0); }, {tsTicketHasBeenMailed}, 1, before, 0,
         0, {"update"}, 1},
        {"confirm with a time", {tsTicketMailQueued}, 1,
         [](TTicketing& t, TQV_Guest* g) { t.ConfirmTicketMailed(g, EncodeDateTime(2024, 1, 15, 10, 30, 0)); },
         {tsTicketHasBeenMailed}, 1, 1705311000000, 0, 0, {"update"}, 1},
        {"fail at count 0", {tsTicketMailQueued, tsTicketHasBeenMailed}, 0,
         [](TTicketing& t, TQV_Guest* g) { t.FailTicketMailed(g); }, {tsTicketToBeMailed}, 0, 0, 0, 0, {}, 1},
        {"fail at count 2", {tsTicketMailQueued}, 2, [](TTicketing& t, TQV_Guest* g) { t.FailTicketMailed(g); },
         {tsTicketToBeMailed}, 1, 0, 0, 0, {}, 1},
        {"a delivered mail cannot fail", {tsTicketHasBeenMailed}, 1,
         [](TTicketing& t, TQV_Guest* g) { t.FailTicketMailed(g); }, {tsTicketHasBeenMailed}, 1, before, 0, 0, {}, 0},
        {"letter selection", {}, 0, [](TTicketing& t, TQV_Guest* g) { EXPECT_TRUE(t.SelectForLetterPrinting(g, true)); },
         {tsLetterToBePrinted}, 0, before, 0, 0, {}, 0},
        {"printing deselected", {tsTicketToBePrinted, tsTicketHasBeenPrinted}, 0,
         [](TTicketing& t, TQV_Guest* g) { EXPECT_TRUE(t.SelectForPrinting(g, false)); },
         {tsTicketHasBeenPrinted}, 0, before, 0, 0, {"update"}, 0},
    };
    // The confirmation row passes a local time: 10:30 in Berlin in January is 09:30 UTC, hence
    // 1705311000000. tzset makes the C library take up the changed variable.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Throws away the record of the row before, so that the print count and stamp start from 0
        // again. SetTicketNumber then makes a new one to fill in.
        tk->Clear();
        tk->SetTicketNumber(guest, 5);
        TGuestTicketLink* l = tk->FindTicket(guest);
        ASSERT_NE(l, nullptr);
        l->FTicketingStates = r.states;
        l->FTicketMailCount = r.mailCount;
        l->FTicketMailTimestamp = l->FMailMailTimestamp = before;
        // Making the record has sent calls of its own; they must not count as the operation's.
        rest.Take();
        listener.FNotices.clear();

        r.op(*tk, guest);

        // The link was fetched before the operation and is read again here, so the operations must
        // change the record in place and not replace it.
        EXPECT_EQ(l->FTicketingStates.ToBits(), r.statesAfter.ToBits());
        EXPECT_EQ(tk->GetTicketMailCount(guest), r.mailCountAfter);
        EXPECT_EQ(tk->GetTicketMailTS(guest), r.mailStampAfter);
        EXPECT_EQ(tk->GetTicketPrintCount(guest), r.printCountAfter);
        EXPECT_EQ(l->FPrintTimestamp, r.printStampAfter);
        EXPECT_EQ(Ops(), r.calls);
        EXPECT_EQ(listener.FNotices.size(), r.notices);
        for (TListNotice n : listener.FNotices)
            EXPECT_EQ(n, TListNotice::TicketStatesChange);
    }
}

TEST_F(TicketTest, RecordsMadeOnFirstUse)
{
    // Queries of a guest without record are neutral and make nothing.
    EXPECT_EQ(tk->GetTicketId(guest), "");
    EXPECT_FALSE(tk->IsSelectedForPrinting(guest));
    // Counting a print and failing a mail are changes, yet without a record they too do nothing,
    // unlike TicketMailed and SelectForPrinting below.
    tk->IncrementPrintCount(guest);
    tk->FailTicketMailed(guest);
    EXPECT_EQ(tk->Count(), 0);
    EXPECT_TRUE(rest.Take().empty());

    // A queued mail makes the record without a server object; a sent one with it.
    TQV_Guest* other = ev->AddNewGuest();
    rest.Take();
    tk->TicketMailed(guest, true);
    EXPECT_EQ(Ops(), std::vector<std::string>{});
    tk->TicketMailed(other, false);
    // Two calls for one action: the row is made first, then the new state is written to it.
    EXPECT_EQ(Ops(), (std::vector<std::string>{"create", "update"}));
    // Selections read the new record back.
    TQV_Guest* third = ev->AddNewGuest();
    rest.Take();
    tk->SelectForPrinting(third, true);
    EXPECT_EQ(Ops(), (std::vector<std::string>{"create+read", "update"}));
}

// A queued mail makes the record here only; whatever writes it next (the delivery, a
// direct send, a selection, a number) must make the service's row, or the write goes
// to a row that does not exist.
TEST_F(TicketTest, TheFirstWriteAfterAQueuedMailMakesTheServiceRow)
{
    struct Case {
        const char* name;
        std::function<void(TTicketing&, TQV_Guest*)> next;
    };
    const Case cases[] = {
        {"delivery confirmed", [](TTicketing& t, TQV_Guest* g) { t.ConfirmTicketMailed(g, 0); }},
        {"plain mail confirmed", [](TTicketing& t, TQV_Guest* g) { t.ConfirmMailMailed(g, 0); }},
        {"sent directly", [](TTicketing& t, TQV_Guest* g) { t.TicketMailed(g, false); }},
        {"printed", [](TTicketing& t, TQV_Guest* g) { t.TicketPrinted(g); }},
        {"selected for printing", [](TTicketing& t, TQV_Guest* g) { t.SelectForPrinting(g, true); }},
        {"numbered", [](TTicketing& t, TQV_Guest* g) { t.SetTicketNumber(g, 5); }},
    };
    // Each case takes a new guest, since a record that already has its row would send no create.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TQV_Guest* g = ev->AddNewGuest();
        rest.Take();
        tk->TicketMailed(g, true);
        ASSERT_EQ(Ops(), std::vector<std::string>{});
        c.next(*tk, g);
        const std::vector<std::string> ops = Ops();
        ASSERT_FALSE(ops.empty());
        // Six letters are compared so that both "create" and "create+read" pass; which of them
        // comes depends on the operation.
        EXPECT_EQ(ops.front().substr(0, 6), "create");
        // Made once: later writes update it.
        tk->ConfirmTicketMailed(g, 0);
        // The first case has confirmed its mail already, so this also shows that a repeated
        // confirmation is written as an update.
        EXPECT_EQ(Ops(), std::vector<std::string>{"update"});
    }
}

TEST_F(TicketTest, ARecordTheServiceMadeByAnotherRoadIsUpdated)
{
    tk->TicketMailed(guest, true);
    // A list sent whole made the row: the service's answer gave its address.
    tk->FindTicket(guest)->SetRESTURI("Tickets(9)");
    // From here on the record has an address, which is what tells it that the row exists: the
    // confirmation must update and not create a second row.
    rest.Take();
    tk->ConfirmTicketMailed(guest, 0);
    EXPECT_EQ(Ops(), std::vector<std::string>{"update"});
}

TEST_F(TicketTest, NumbersAndIds)
{
    TQV_Guest* g2 = ev->AddNewGuest();
    tk->SetTicketNumber(guest, 3);
    tk->SetTicketNumber(g2, 7);
    // Sets the counter to the highest number in use, here 7. Each request then answers one more
    // and moves on: 8 from the ticketing, 9 through the event, which shares the counter.
    tk->ResetTicketNumber();
    EXPECT_EQ(tk->GetNextTicketNumber(), 8);
    EXPECT_EQ(ev->GetNextTicketNumber(), 9);

    tk->SetTicketNumber(guest, 42);
    tk->IncrementPrintCount(guest);
    // The id is the number filled up to five digits, a slash and the print count filled up to two.
    EXPECT_EQ(tk->GetTicketId(guest), "00042/01");
    tk->SetTicketNumber(g2, 123456);
    for (int i = 0; i < 123; ++i)
        tk->IncrementPrintCount(g2);
    // Longer values are not cut: six and three digits appear in full.
    EXPECT_EQ(tk->GetTicketId(g2), "123456/123");

    // With no records left the highest number counts as 0, so numbering starts again at 1.
    tk->Clear();
    tk->ResetTicketNumber();
    EXPECT_EQ(tk->GetNextTicketNumber(), 1);
}

TEST_F(TicketTest, AnotherUsersSelectionStays)
{
    FakeUser me;
    me.FId = "anna";
    TQV_Guest* g2 = ev->AddNewGuest();
    Seat(g2);
    g2->GetDataset()->SetField("EMAIL", "b@example.org");
    // Both guests get the same three selections and differ just in who modified the record last.
    // The number is set first because that makes the record FindTicket returns.
    for (TQV_Guest* g : {guest, g2}) {
        tk->SetTicketNumber(g, 1);
        tk->FindTicket(g)->FTicketingStates = {tsTicketToBePrinted, tsTicketToBeMailed, tsMailToBeMailed};
    }
    tk->FindTicket(guest)->FAuditData.ModifiedBy = "bert";
    tk->FindTicket(g2)->FAuditData.ModifiedBy = "anna";

    // Nobody logged in: every selection is ours.
    EXPECT_TRUE(tk->IsSelectedForPrinting(guest));
    EXPECT_FALSE(tk->IsSelectedForPrintingOtherSession(guest));

    // With a user logged in, a selection belongs to whoever is named in ModifiedBy: the record of
    // bert now counts as another session's, the one of anna as ours.
    host.FUser = &me;
    EXPECT_FALSE(tk->IsSelectedForPrinting(guest));
    EXPECT_TRUE(tk->IsSelectedForPrintingOtherSession(guest));
    EXPECT_TRUE(tk->IsSelectedforTicketMailingOtherSession(guest));
    EXPECT_TRUE(tk->IsSelectedforMailMailingOtherSession(guest));
    EXPECT_TRUE(tk->IsSelectedForPrinting(g2));
    EXPECT_FALSE(tk->IsSelectedForPrintingOtherSession(g2));

    rest.Take();
    // Taking back a foreign selection is refused: the answer is false, the states stay as they
    // were and nothing is sent.
    EXPECT_FALSE(tk->SelectForPrinting(guest, false));
    EXPECT_FALSE(tk->SelectForTicketMailing(guest, false));
    EXPECT_TRUE(tk->TicketHasBeenPrinted(guest) == false);
    EXPECT_TRUE(tk->FindTicket(guest)->FTicketingStates.Contains(tsTicketToBePrinted));
    EXPECT_TRUE(tk->FindTicket(guest)->FTicketingStates.Contains(tsTicketToBeMailed));
    EXPECT_TRUE(rest.Take().empty());
    // Our own selection can be taken back.
    EXPECT_TRUE(tk->SelectForPrinting(g2, false));
    EXPECT_FALSE(tk->IsSelectedForPrinting(g2));
}

TEST_F(TicketTest, MailingNeedsSeatAndAddress)
{
    // A reference to the live list, so it shows later prompts without being fetched again.
    auto& asked = host.FPromptsObj.FAsked;
    const std::string n = ":" + guest->GetGuestName();
    // No seat: warned, nothing changes (the record is made all the same).
    guest->GetDataset()->SetField("EMAIL", "m@example.org");
    // The address is valid here, so the missing seat alone causes the refusal, and a single
    // warning comes.
    EXPECT_FALSE(tk->SelectForTicketMailing(guest, true));
    EXPECT_EQ(asked, std::vector<std::string>{"NO_SEAT_ASSIGNED" + n});
    EXPECT_TRUE(tk->FindTicket(guest)->FTicketingStates.Empty());
    EXPECT_EQ(Ops(), (std::vector<std::string>{"mark", "create+read"}));  // her e-mail goes to the service

    // A seat but only blanks as address.
    Seat(guest);
    guest->GetDataset()->SetField("EMAIL", "   ");
    asked.clear();
    EXPECT_FALSE(tk->SelectForTicketMailing(guest, true));
    EXPECT_FALSE(tk->SelectForMailMailing(guest, true));
    EXPECT_EQ(asked, (std::vector<std::string>{"NO_MAILRECEIVER_ASSIGNED" + n, "NO_MAILRECEIVER_ASSIGNED" + n}));
    EXPECT_TRUE(tk->FindTicket(guest)->FTicketingStates.Empty());
    // The one call comes from changing the e-mail field. The two refused selections send nothing,
    // as the record was already made above.
    EXPECT_EQ(Ops(), std::vector<std::string>{"mark"});

    // Blanks around an address do no harm; it is an address of nothing but blanks that counts as
    // missing.
    guest->GetDataset()->SetField("EMAIL", " m@example.org ");
    EXPECT_TRUE(tk->SelectForTicketMailing(guest, true));
    EXPECT_TRUE(tk->IsSelectedForTicketMailing(guest));
    EXPECT_EQ(Ops(), (std::vector<std::string>{"mark", "update"}));

    // Mailed before: the question decides.
    tk->TicketMailed(guest, false);
    asked.clear();
    // The answers are used up in order: No refuses the first selection, Yes lets the second
    // through. Both times the question is asked.
    host.FPromptsObj.FAnswers = {false, true};
    EXPECT_FALSE(tk->SelectForTicketMailing(guest, true));
    EXPECT_FALSE(tk->IsSelectedForTicketMailing(guest));
    EXPECT_TRUE(tk->SelectForTicketMailing(guest, true));
    EXPECT_EQ(asked, (std::vector<std::string>{"TICKET_ALREADY_MAILED_WARNING" + n,
                                               "TICKET_ALREADY_MAILED_WARNING" + n}));
    // Deselecting needs neither seat nor address nor question.
    guest->GetDataset()->SetField("EMAIL", "");
    EXPECT_TRUE(tk->SelectForTicketMailing(guest, false));
}

TEST_F(TicketTest, PrintedTicketAsksBeforeSelecting)
{
    tk->TicketPrinted(guest);
    // One answer for two attempts: the first gets No, the second finds the list empty and gets the
    // default Yes.
    host.FPromptsObj.FAnswers = {false};
    EXPECT_FALSE(tk->SelectForPrinting(guest, true));
    EXPECT_FALSE(tk->IsSelectedForPrinting(guest));
    EXPECT_TRUE(tk->SelectForPrinting(guest, true));
    EXPECT_TRUE(tk->IsSelectedForPrinting(guest));
    EXPECT_EQ(host.FPromptsObj.FAsked.size(), 2u);
}

TEST_F(TicketTest, NoticesHeldWhileLoadingOrImporting)
{
    tk->TicketMailed(guest, true);
    // Outside of loading, failing a queued mail sends a notice, as the state table shows; the flag
    // is what holds it back.
    host.FLoading = true;
    tk->FailTicketMailed(guest);
    host.FLoading = false;
    host.FInImport = true;
    tk->FailTicketMailed(guest);
    EXPECT_TRUE(listener.FNotices.empty());
    host.FInImport = false;
    tk->NotifyUpdate();
    // One notice for the one call: the failure during loading is not made up for later.
    EXPECT_EQ(listener.FNotices.size(), 1u);
}

TEST_F(TicketTest, RemovingAGuestDeletesAndFreesItsRecord)
{
    tk->TicketPrinted(guest);
    rest.Take();
    // This removes the ticket record and its row, not the guest herself, who gets a new ticket a
    // few lines down.
    tk->RemoveGuest(guest);
    EXPECT_EQ(tk->FindTicket(guest), nullptr);
    EXPECT_EQ(tk->Count(), 0);
    EXPECT_EQ(Ops(), std::vector<std::string>{"delete"});
    tk->TicketPrinted(guest);
    rest.Take();
    // The same result for a guest who stays in the event: the record goes and the service is told
    // to delete the row.
    tk->ResetTicketingData(guest);
    EXPECT_EQ(tk->Count(), 0);
    EXPECT_EQ(Ops(), std::vector<std::string>{"delete"});
    // The service dropping a record: it is listed no more.
    tk->TicketPrinted(guest);
    tk->Delete(tk->FindTicket(guest));
    EXPECT_TRUE(tk->GetEntryList().empty());
    EXPECT_EQ(tk->FindTicket(guest), nullptr);
}

// Deleting many guests with tickets takes each record out without searching the list
// and closing it up each time; the rest stay listed in their order.
TEST_F(TicketTest, RemovingManyGuestsVisitsEachRecordAFewTimes)
{
    constexpr int kGuests = 2000;
    const std::vector<TQV_Guest*> made = TicketedGuests(kGuests);
    // The first guest is removed and the last is kept, so after the loop the highest number must
    // be 9000. An answer of 9999 would mean that a removed record still counts.
    tk->FindTicket(made[0])->FTicketNumber = 9999;
    tk->FindTicket(made[kGuests - 1])->FTicketNumber = 9000;
    std::vector<IQV_RESTObject*> kept;
    const size_t before = tk->TakeVisits();
    for (int i = 0; i < kGuests; ++i) {
        // Even places go and odd ones stay, so each removal leaves a gap between two kept records.
        // That is the costly case for a list closed up at once.
        if (i % 2 == 0)
            tk->RemoveGuest(made[size_t(i)]);
        else
            kept.push_back(tk->FindTicket(made[size_t(i)]));
        // Checked halfway, so that the count is right between removals and not just at the end: at
        // i = 1000 the places 0, 2, ..., 1000 are gone, 501 records, which leaves 1499.
        if (i == kGuests / 2)
            ASSERT_EQ(tk->Count(), int32_t(kGuests - (i / 2 + 1)));
    }
    // The limit is 8000 visits for 1000 removals and 1000 lookups. Searching from the front would
    // pass the kept records at each removal, 0 + 1 + ... + 999 = 499,500 visits for the removals
    // alone.
    EXPECT_LE(tk->TakeVisits() - before, size_t(4 * kGuests));
    EXPECT_EQ(tk->Count(), int32_t(kept.size()));
    EXPECT_TRUE(tk->GetEntryList() == kept);
    EXPECT_EQ(tk->FindTicket(made[0]), nullptr);
    // The numbers go on from the highest kept; a record made afterwards goes to the end.
    tk->ResetTicketNumber();
    // The field holds the highest number in use, not the next one to hand out.
    EXPECT_EQ(tk->FNextTicketNumber, 9000);
    tk->TicketPrinted(made[0]);
    ASSERT_NE(tk->FindTicket(made[0]), nullptr);
    // Her place at the front is not given back: a new record is appended, even for the guest who
    // was once first.
    EXPECT_EQ(tk->GetEntryList().back(), tk->FindTicket(made[0]));
}

// A record replaced by a newer one for the same guest (the service's copy read back,
// a file that lists a ticket twice) takes the old one out and appends the new: each
// replacement costs the records it touches, not the whole table.
TEST_F(TicketTest, ReplacingManyRecordsOneByOneVisitsEachRecordAFewTimes)
{
    constexpr int kGuests = 2000;
    const std::vector<TQV_Guest*> made = TicketedGuests(kGuests);
    const size_t before = tk->TakeVisits();
    // Compared by pointer with the whole list at the end, so both the order and the identity of
    // the records are checked.
    std::vector<IQV_RESTObject*> expected;
    for (int i = 0; i < kGuests; i += 2) {
        // The guest already has a printed ticket, so this second record for her GUID must push out
        // the first. The numbers 5000, 5002, ... show later which of the two is listed.
        auto link = std::make_unique<TGuestTicketLink>(tk, made[size_t(i)]->GetGUID());
        link->FTicketNumber = 5000 + i;
        // The table takes ownership; link is empty after the move, so the record is looked up
        // again below.
        ASSERT_TRUE(tk->AddTicketFromXML(std::move(link)));
    }
    // 1000 replacements may cost 8000 visits. A search from the front would pass i / 2 untouched
    // records each time and go far beyond that.
    EXPECT_LE(tk->TakeVisits() - before, size_t(4 * kGuests));
    EXPECT_EQ(tk->Count(), kGuests);
    // Untouched records come first in their old order, followed by the replacements in the order
    // they were added.
    for (int i = 1; i < kGuests; i += 2)
        expected.push_back(tk->FindTicket(made[size_t(i)]));
    for (int i = 0; i < kGuests; i += 2) {
        ASSERT_EQ(tk->FindTicket(made[size_t(i)])->FTicketNumber, 5000 + i);
        expected.push_back(tk->FindTicket(made[size_t(i)]));
    }
    EXPECT_TRUE(tk->GetEntryList() == expected);
    // Taken out again after the table closed up: found at its new place.
    tk->RemoveGuest(made[2]);
    EXPECT_EQ(tk->FindTicket(made[2]), nullptr);
    EXPECT_EQ(tk->Count(), kGuests - 1);
}

TEST_F(TicketTest, ServiceRecordBothWays)
{
    tk->SetTicketNumber(guest, 42);
    TGuestTicketLink* l = tk->FindTicket(guest);
    l->FTicketCode = "QX-17";
    l->FTicketComment = "row 3";
    // A mix on purpose: the first two states have fields in the service's row, the letter and the
    // queue state have none and must survive the reading below.
    l->FTicketingStates = {tsTicketToBeMailed, tsTicketHasBeenPrinted, tsLetterToBePrinted, tsMailMailQueued};
    l->FPrintTimestamp = kNow;
    // Until the service names an address, the record builds one from its two keys, the event and
    // the person.
    EXPECT_EQ(l->GetRESTURI(), "Tickets(FK_event_ID=" + GUIDToODataLiteral(ev->GetEGUID()) +
                                   ",FK_person_ID=" + GUIDToODataLiteral(guest->GetGUID()) + ")");
    EXPECT_EQ(tk->GetRESTURI(), "Tickets?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));

    std::unique_ptr<TGenericDataSet> db;
    l->GetDBData(db);
    EXPECT_EQ(db->GetField("FK_person_ID"), GUIDToIDString(guest->GetGUID()));
    // 36 characters are 32 hexadecimal digits and four hyphens, so the key is written without
    // braces.
    EXPECT_EQ(db->GetField("FK_event_ID").size(), 36u);
    EXPECT_EQ(db->GetField("Ticket_number"), "42");
    EXPECT_EQ(db->GetField("Ticket_code"), "QX-17");
    // States go out as the texts 1 and 0, one field for each.
    EXPECT_EQ(db->GetField("Ticket_selectedmail"), "1");
    EXPECT_EQ(db->GetField("Ticket_printed"), "1");
    EXPECT_EQ(db->GetField("Ticket_selected"), "0");
    // A queued plain mail does not pass for a selected one.
    EXPECT_EQ(db->GetField("Mail_selected"), "0");
    // The first 19 characters reach as far as the seconds; the test leaves open what follows them.
    EXPECT_EQ(db->GetField("Ticket_printtimestamp").substr(0, 19), "2023-11-14T22:13:20");
    // No ticket mail was sent, so there is no time to tell: the field is left out rather than
    // filled with a date for 0.
    EXPECT_FALSE(db->ContainsField("Ticket_mailtimestamp"));

    // The service's view: booleans and OData dates; letter and queue bits stay ours.
    nlohmann::ordered_json js = {
        {"FK_person_ID", GUIDToIDString(guest->GetGUID())},
        {"Ticket_number", 43},
        {"Ticket_code", "QX-18"},
        {"Ticket_printcount", "2"},
        {"Ticket_selected", true},
        {"Ticket_selectedmail", false},
        {"Ticket_printed", false},
        {"Ticket_mailed", true},
        {"Ticket_mailtimestamp", "/Date(1705311000000)/"},
        {"Ticket_scantimestamp", ""},
        {"Modified_by", "bert"},
        {"__resturi", "Tickets(7)"},
    };
    // Data and audit fields are read by separate calls from the same object.
    l->SetDBDataJson(js);
    l->SetAuditDataJson(js);
    EXPECT_EQ(l->FTicketNumber, 43);
    EXPECT_EQ(l->FTicketCode, "QX-18");
    // The object has no field for the comment, so the old text stays: a missing field does not
    // mean an empty one.
    EXPECT_EQ(l->FTicketComment, "row 3");
    // The count came as the text "2" and the ticket number as a number; both forms are read.
    EXPECT_EQ(l->FTicketPrintCount, 2);
    // False takes a state away and true adds it: mail selection and printed go, print selection
    // and mailed come. The letter and queue states are left as they were.
    EXPECT_EQ(l->FTicketingStates.ToBits(),
              S({tsTicketToBePrinted, tsTicketHasBeenMailed, tsLetterToBePrinted, tsMailMailQueued}).ToBits());
    // The milliseconds inside /Date(...)/ are taken over as they are, without a shift for the time
    // zone.
    EXPECT_EQ(l->FTicketMailTimestamp, 1705311000000);
    EXPECT_EQ(l->FAuditData.ModifiedBy, "bert");
    // The address the service has given replaces the one built from the keys.
    EXPECT_EQ(l->GetRESTURI(), "Tickets(7)");
    EXPECT_EQ(l->GetField("Ticket_code"), "QX-18");
}

TEST_F(TicketTest, RecordsFromTheService)
{
    // The person is the one key the record needs from the service; the event is known from the
    // ticketing that reads it.
    nlohmann::ordered_json good = {{"FK_person_ID", GUIDToIDString(guest->GetGUID())}, {"Ticket_number", 9}};
    IQV_RESTObject* made = tk->CreateObjectFromJSON(good);
    ASSERT_NE(made, nullptr);
    // The object returned is the listed record itself, not a copy, so a caller can go on filling
    // it.
    EXPECT_EQ(made, tk->FindTicket(guest));
    EXPECT_EQ(tk->GetTicketNumber(guest), 9);
    EXPECT_EQ(tk->GetEntryList(), std::vector<IQV_RESTObject*>{made});

    // In turn: no value, no object, no person, a person that is not text, and a well-formed GUID
    // that belongs to no guest of the event.
    const nlohmann::ordered_json bad[] = {
        nullptr,
        nlohmann::ordered_json::array({1, 2}),
        {{"Ticket_number", 1}},
        {{"FK_person_ID", 17}},
        {{"FK_person_ID", GUIDToIDString(TGUID::NewGUID())}},
    };
    for (const auto& js : bad) {
        SCOPED_TRACE(js.dump());
        EXPECT_EQ(tk->CreateObjectFromJSON(js), nullptr);
    }
    // The refused objects left nothing behind; the one good record is still alone.
    EXPECT_EQ(tk->Count(), 1);
}

TEST_F(TicketTest, EventFileElementsRoundTrip)
{
    TQV_Guest* g2 = ev->AddNewGuest();
    TQV_Guest* g3 = ev->AddNewGuest();
    // Made in another order than the guest list's: written in the list's order.
    tk->SetTicketNumber(g3, 3);
    // Markup characters, quotes and a line break in one text: each would damage the element or get
    // lost if it were written without escaping.
    tk->FindTicket(g3)->FTicketComment = "Tom & \"Jerry\" <VIP>\nsecond line";
    tk->TicketPrinted(guest);
    tk->SetTicketNumber(guest, 1);
    TGuestTicketLink* l = tk->FindTicket(guest);
    l->FTicketingStates.Include(tsTicketMailQueued);
    l->FTicketCode = "C1";
    // Audit data, scan time and the queue state are set so that the file has to carry more than
    // the number and the comment.
    l->FAuditData = {1, 2, "anna", "bert"};
    l->FScanTimestamp = 5;
    (void)g2;

    std::ostringstream out;
    tk->WriteXML(out);
    const std::string xml = out.str();
    ASSERT_TRUE(XmlLintOK(xml, "tickets"));
    // The guest was numbered after g3 but comes before her in the guest list, so her element must
    // come first. The guest without a record must not appear at all.
    EXPECT_LT(xml.find(GUIDToString(guest->GetGUID())), xml.find(GUIDToString(g3->GetGUID())));
    EXPECT_EQ(xml.find(GUIDToString(g2->GetGUID())), std::string::npos);

    // Read into a second event holding the same guests (and a stray ticket).
    TTicketing copy(ev.get());
    TTicketXMLHandler handler(copy);
    TXmlParser parser;
    // The handler knows nothing of the parser; the three callbacks pass on starts, texts and ends
    // in document order.
    parser.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) { handler.StartElement(n, a); };
    parser.OnCharData = [&](const std::string& t) { handler.CharData(t); };
    parser.OnEndElement = [&](const std::string& n) { handler.EndElement(n); };
    const std::string stray = "<ticket guest-id=\"" + GUIDToString(TGUID::NewGUID()) + "\"><number>9</number></ticket>";
    std::string withStray = xml;
    // The stray ticket goes in right after the first line, ahead of the good ones, so that
    // skipping it must not disturb the reading of those that follow.
    withStray.insert(withStray.find("\n") + 1, stray);
    ASSERT_TRUE(parser.Parse(withStray)) << parser.LastError();
    // Two and not three: the ticket whose guest the event does not know is dropped, and the parse
    // still succeeds.
    EXPECT_EQ(copy.Count(), 2);
    std::ostringstream again;
    copy.WriteXML(again);
    // Comparing the text written again covers every field the file carries, including those not
    // checked one by one below.
    EXPECT_EQ(again.str(), xml);
    EXPECT_EQ(copy.FindTicket(g3)->FTicketComment, "Tom & \"Jerry\" <VIP>\nsecond line");
    EXPECT_EQ(copy.FindTicket(guest)->FAuditData, (TAuditData{1, 2, "anna", "bert"}));

    // No records, no element.
    TTicketing empty(ev.get());
    std::ostringstream none;
    empty.WriteXML(none);
    EXPECT_EQ(none.str(), "");
}

TEST(TicketConversions, LocalTimesAndServiceDates)
{
    // The expected values hold for Berlin: one hour ahead of UTC in January, so 10:30 is 09:30
    // UTC, and two in July, when it is 08:30 UTC.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    struct {
        TDateTime local;
        // Results are whole seconds, and halves go to the even one: 0.500 s becomes 0, 1.500 s
        // becomes 2, while 0.501 s is past the half and becomes 1.
        int64_t ms;
    } const cases[] = {
        {EncodeDateTime(2024, 1, 15, 10, 30, 0), 1705311000000},
        {EncodeDateTime(2024, 7, 15, 10, 30, 0), 1721032200000},       // summer time
        {EncodeDateTime(2024, 1, 15, 10, 30, 0, 500), 1705311000000},  // half to even
        {EncodeDateTime(2024, 1, 15, 10, 30, 1, 500), 1705311002000},
        {EncodeDateTime(2024, 1, 15, 10, 30, 0, 501), 1705311001000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalDateTimeToUnixMS(c.local), c.ms);
}
