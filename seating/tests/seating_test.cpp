/*
 * Checks how a TRoomSeating links seats to guests: who sits where, which calls go to the online
 * service and when the event counts as modified. The fixture builds a real event and its seating,
 * with a recording REST module, a fake host and fake ticketing around them. A typical test places
 * guests, calls Reset so that only its own step is recorded, acts, and then compares Placement
 * with the recorded calls. Placement also checks that both maps and the link lists agree, so
 * calling it tests something even where its text is ignored.
 */
#include "seating/seating.h"

#include "eventfakes.h"
#include "xmlcheck.h"
#include "event/eventdata.h"
#include "model/guests.h"
#include "model/seats.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

// An event with three seats (S1..S3) and three guests (A, B, C), assigned through
// the real seat assignment.
class SeatingTest : public ::testing::Test {
protected:
    RecordingRESTModule rest;
    FakeEventHost host;
    FakeTicketingFactory ticketing;
    std::unique_ptr<TQV_Event> ev;
    std::vector<std::unique_ptr<TQV_Seat>> seats;
    // Borrowed from the event, so it must not be used once ev is reset.
    TRoomSeating* seating = nullptr;
    // Borrowed from the event's guest list. A test that frees a guest must null the entry here,
    // because Placement asks the seating about each entry that is not null.
    TQV_Guest* guests[3] = {};

    void SetUp() override
    {
        // Must come before the event is built: the cast below needs the event's seating to be a
        // TRoomSeating.
        RegisterRoomSeating();
        ev = std::make_unique<TQV_Event>();
        host.FEvent = ev.get();
        seating = dynamic_cast<TRoomSeating*>(ev->GetEventSeating());
        ASSERT_NE(seating, nullptr);
        std::vector<TQV_Seat*> list;
        for (int i = 0; i < 3; ++i) {
            seats.push_back(std::make_unique<TQV_Seat>(TQVRect{i * 60, 0, 60, 60}, soTopOfTable, slpOnTop, false));
            // Fixed IDs 101 to 103 for seats and 201 to 203 for guests, so a mix-up of the two
            // keys cannot match by chance.
            seats.back()->SetUniqueID(IntToGUID(101 + i));
            list.push_back(seats.back().get());
        }
        seating->AddSeatList(list);
        const char* names[] = {"Ann", "Bob", "Cid"};
        for (int i = 0; i < 3; ++i) {
            auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
            g->SetGUID(IntToGUID(201 + i));
            g->GetDataset()->SetField("FIRSTNAME", names[i]);
            g->GetDataset()->SetField("SURNAME", "Smith");
            guests[i] = ev->GetGuestList().AddGuest(std::move(g));
        }
        // Drops whatever the setup itself recorded, so a test starts with empty call lists.
        Reset();
    }

    void TearDown() override
    {
        // Seats go first, while the seating still exists, because destroying a seat drops its link
        // and index entry there.
        seats.clear();
        ev.reset();
        host.FEvent = nullptr;
        SetSeatingFactory(nullptr);
    }

    void Reset()
    {
        rest.Take();
        host.FModifiedCalls.clear();
    }

    // Seats count from 1, so S(1) is seats[0]; it gives null once a test has reset that seat.
    TQV_Seat* S(int i) { return seats[size_t(i - 1)].get(); }
    // The character 0 stands for no guest, which lets a table row express unseating or an empty
    // result.
    TQV_Guest* G(char c) { return c ? guests[c - 'A'] : nullptr; }

    // Places guests by a text such as "A1 B2".
    void Place(const std::string& placement)
    {
        // Steps by three over letter, digit and space: "A1 B2" gives A on 1 at i = 0 and B on 2 at
        // i = 3, then stops as 7 is not below 5. An empty text places nobody.
        for (size_t i = 0; i + 1 < placement.size(); i += 3)
            seating->SeatGuest(S(placement[i + 1] - '0'), G(placement[i]));
    }

    // The placement read both ways; the two maps must agree.
    std::string Placement()
    {
        // Built in seat order, not guest order, so A and B swapped from "A1 B2" read as "B1 A2".
        std::string r;
        int links = 0;
        for (int s = 1; s <= 3; ++s) {
            TQV_Guest* g = seating->GetGuest(S(s));
            if (!g)
                continue;
            EXPECT_EQ(seating->GetSeat(g), S(s));
            r += (r.empty() ? "" : " ") + std::string(1, char('A' + IndexOf(g))) + std::to_string(s);
            ++links;
        }
        for (int i = 0; i < 3; ++i) {
            if (!guests[i])
                continue;
            if (TQV_Seat* s = seating->GetSeat(guests[i])) {
                EXPECT_EQ(seating->GetGuest(s), guests[i]);
            }
        }
        // Only seats with a guest were counted, so a link whose guest is unresolved makes these
        // checks fail. Call Placement only when no such link is expected.
        EXPECT_EQ(seating->GetLinkCount(), links);
        // A link out of the maps is freed, not kept for the file or the service.
        EXPECT_EQ(seating->GetLinks().size(), size_t(links));
        EXPECT_EQ(seating->GetEntryList().size(), size_t(links));
        return r;
    }

    int IndexOf(TQV_Guest* g)
    {
        for (int i = 0; i < 3; ++i)
            if (guests[i] == g)
                return i;
        // A guest outside the array gives -1, which Placement prints as '@', the character before
        // 'A', so the text comparison fails visibly.
        return -1;
    }

    // Builds the text the REST module records for a link: the operation and the key of event and
    // seat. The guest is not part of it, so a test of who sits there needs Placement as well.
    std::string Call(const std::string& op, int seat)
    {
        return op + " TSeatGuestLink Seatings(FK_event_ID=" + GUIDToODataLiteral(ev->GetEGUID()) +
               ",FK_seat_ID=" + GUIDToODataLiteral(S(seat)->GetUniqueID()) + ")";
    }
};

} // namespace

TEST_F(SeatingTest, SeatGuestCases)
{
    // One call of SeatGuest(seat, guest) on the placement in before. Refused moves return no
    // previous guest, send nothing and leave the event unmodified, whereas clearing a free seat
    // also sends nothing but does mark it modified.
    struct Case {
        const char* name;
        std::string before;
        int seat;
        char guest;
        std::string printed; // guests whose ticket was printed
        bool loading;
        std::string after;
        // What SeatGuest returns: the guest who held the seat before, 0 for none. Seating A again
        // on her own seat returns A herself.
        char previous;
        // Compared in order, so in the swap both deletes must come before both creates.
        std::vector<std::pair<std::string, int>> calls;
        bool modified;
    } cases[] = {
        {"swap", "A1 B2", 2, 'A', "", false, "B1 A2", 'B',
         {{"delete", 1}, {"delete", 2}, {"create", 1}, {"create", 2}}, true},
        {"move to a free seat", "A1", 2, 'A', "", false, "A2", 0, {{"delete", 1}, {"create", 2}}, true},
        {"unseated guest displaces", "B2", 2, 'A', "", false, "A2", 'B', {{"delete", 2}, {"create", 2}}, true},
        {"unseat", "A1", 1, 0, "", false, "", 'A', {{"delete", 1}}, true},
        {"same seat again", "A1", 1, 'A', "", false, "A1", 'A', {{"delete", 1}, {"create", 1}}, true},
        {"none on a free seat", "A1", 2, 0, "", false, "A1", 0, {}, true},
        {"frozen guest", "A1", 2, 'A', "A", false, "A1", 0, {}, false},
        {"frozen occupant", "A1 B2", 2, 'A', "B", false, "A1 B2", 0, {}, false},
        {"frozen occupant not unseated", "B2", 2, 0, "B", false, "B2", 0, {}, false},
        {"frozen guest not moved into a swap", "A1 B2", 1, 'B', "A", false, "A1 B2", 0, {}, false},
        {"while loading", "A1 B2", 2, 'A', "", true, "B1 A2", 'B', {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 1; s <= 3; ++s)
            seating->SeatGuest(S(s), nullptr);
        // Cleared before Place, since a printed ticket would make SeatGuest refuse to build the
        // starting placement. The case's own tickets are added after it.
        ticketing.Last->FPrinted.clear();
        Place(c.before);
        for (char p : c.printed)
            ticketing.Last->FPrinted.insert(G(p));
        Reset();
        // Loading covers just the call under test. The maps still change then, but nothing is sent
        // and the event is not marked modified.
        host.FLoading = c.loading;
        TQV_Guest* prev = seating->SeatGuest(S(c.seat), G(c.guest));
        host.FLoading = false;
        EXPECT_EQ(prev, G(c.previous));
        EXPECT_EQ(Placement(), c.after);
        std::vector<std::string> calls;
        for (const auto& [op, seat] : c.calls)
            calls.push_back(Call(op, seat));
        EXPECT_EQ(rest.Take(), calls);
        EXPECT_EQ(!host.FModifiedCalls.empty(), c.modified);
    }
}

TEST_F(SeatingTest, FreedOrDeletedGuestsLeaveNoLinkPastTheTicketFreeze)
{
    Place("A1 B2");
    // Both tickets are printed, so SeatGuest would refuse to unseat either guest. Deletion has to
    // get past that, or the maps would keep pointers to freed guests.
    ticketing.Last->FPrinted = {G('A'), G('B')};
    G('A')->Delete();
    guests[0] = nullptr;
    EXPECT_EQ(seating->GetGuest(S(1)), nullptr);
    EXPECT_EQ(seating->GetLinkCount(), 1);

    // A guest freed outside Delete (the list hands it over, the caller drops it).
    std::unique_ptr<TQV_Guest> owned = ev->RemoveGuest(G('B'));
    ASSERT_NE(owned, nullptr);
    owned.reset();
    guests[1] = nullptr;
    EXPECT_EQ(seating->GetGuest(S(2)), nullptr);
    EXPECT_EQ(seating->GetLinkCount(), 0);
    std::ostringstream out;
    seating->WriteXML(out);
    EXPECT_EQ(out.str(), "<seatings>\n</seatings>\n");
}

// The event caches its counts; each seat change is read back at once, as the status
// bar and the COUNT_SEATED field read it.
TEST_F(SeatingTest, TheEventsSeatedCountFollowsEverySeatChange)
{
    // Reads the count and the field together right after a change, so a cache that was not
    // invalidated shows up in the very step that missed it.
    auto seated = [this] {
        const int32_t n = ev->GetSeatedCount();
        EXPECT_EQ(ev->GetField("COUNT_SEATED"), std::to_string(n));
        return n;
    };
    EXPECT_EQ(seated(), 0);
    Place("A1 B2");
    EXPECT_EQ(seated(), 2);
    seating->SeatGuest(S(3), G('C'));
    EXPECT_EQ(seated(), 3);
    seating->SeatGuest(S(2), nullptr);  // unseated
    EXPECT_EQ(seated(), 2);
    seating->SeatGuest(S(2), G('A'));  // moved
    EXPECT_EQ(seated(), 2);
    // A sits on 2 and C on 3 here, so they trade places and the count stays at 2.
    seating->SeatGuest(S(3), G('A'));  // swapped with C
    EXPECT_EQ(Placement(), "C2 A3");
    EXPECT_EQ(seated(), 2);
    G('C')->Delete();  // a seated guest deleted
    guests[2] = nullptr;
    EXPECT_EQ(seated(), 1);
    // A is the last one seated: B was unseated and C deleted, so losing seat 3 takes the count
    // from 1 to 0.
    seats[2].reset();  // the seat itself goes
    EXPECT_EQ(seated(), 0);
    Place("B1");
    EXPECT_EQ(seated(), 1);
    seating->Clear();
    EXPECT_EQ(seated(), 0);
}

TEST_F(SeatingTest, ASeatMissingFromTheIndexEntersItWhenItTakesAGuest)
{
    // Never passed to AddSeatList, so the lookup by ID cannot know it until SeatGuest adds it.
    auto extra = std::make_unique<TQV_Seat>(TQVRect{}, soTopOfTable, slpOnTop, false);
    EXPECT_EQ(seating->SeatByGuid(extra->GetUniqueID()), nullptr);
    seating->SeatGuest(extra.get(), G('C'));
    EXPECT_EQ(seating->SeatByGuid(extra->GetUniqueID()), extra.get());
    EXPECT_EQ(seating->GetSeat(G('C')), extra.get());
    extra.reset();
    EXPECT_EQ(seating->GetSeat(G('C')), nullptr);
    // Back to the three seats of SetUp, so the destroyed seat has left the index as well as the
    // maps.
    EXPECT_EQ(seating->GetSeatIndexCount(), 3);
}

TEST_F(SeatingTest, DestroyingASeatDropsLinkAndIndexEntry)
{
    Place("A1");
    // Copied while the seat is alive, because S(1) is null after the reset below.
    const TGUID key = S(1)->GetUniqueID();
    Reset();
    seats[0].reset();
    EXPECT_EQ(seating->GetSeat(G('A')), nullptr);
    EXPECT_EQ(seating->SeatByGuid(key), nullptr);
    EXPECT_EQ(seating->GetSeatIndexCount(), 2);
    EXPECT_EQ(rest.Take().size(), 1u); // the link's online record is deleted
}

TEST_F(SeatingTest, LoadedLinksDuplicatesUnresolvedAndValidate)
{
    const TGUID unknown = IntToGUID(999);
    // AddLink takes IDs as a loaded file would give them. Of the four calls, the first and the
    // last leave a link, hence the count of 2 below.
    seating->AddLink(S(1)->GetUniqueID(), G('A')->GetGUID());
    seating->AddLink(S(1)->GetUniqueID(), G('B')->GetGUID()); // seat twice: skipped
    seating->AddLink(S(2)->GetUniqueID(), G('A')->GetGUID()); // guest twice: skipped
    seating->AddLink(S(3)->GetUniqueID(), unknown);           // guest not in the event
    EXPECT_EQ(seating->GetGuest(S(1)), G('A'));
    EXPECT_EQ(seating->GetSeat(G('A')), S(1));
    EXPECT_EQ(seating->GetSeat(G('B')), nullptr);
    EXPECT_EQ(seating->GetLinkCount(), 2);
    EXPECT_EQ(seating->GetGuest(S(3)), nullptr); // a link without guest counts as free

    std::ostringstream out;
    seating->WriteXML(out);
    // The unresolved link is still written, but with an all-zero guest ID in place of the unknown
    // one.
    const std::string golden = "<seatings>\n"
                               "  <seat-link seat-id=\"" + GUIDToRESTString(S(1)->GetUniqueID()) +
                               "\" guest-id=\"" + GUIDToRESTString(G('A')->GetGUID()) + "\"/>\n"
                               "  <seat-link seat-id=\"" + GUIDToRESTString(S(3)->GetUniqueID()) +
                               "\" guest-id=\"00000000-0000-0000-0000-000000000000\"/>\n"
                               "</seatings>\n";
    EXPECT_EQ(out.str(), golden);
    EXPECT_TRUE(XmlLintOK(out.str(), "seatings"));

    host.FLoading = true;
    // Answers are used in order: the first Validate is declined and the second accepted. Both show
    // the same prompt, as declining left the link in place.
    host.FPromptAnswers = {false, true};
    seating->Validate(); // Cancel: kept
    EXPECT_EQ(seating->GetLinkCount(), 2);
    seating->Validate(); // OK: dropped, its record deleted even while loading
    host.FLoading = false;
    EXPECT_EQ(host.FPrompts, (std::vector<std::string>{"DATAERROR_EMPTY_SEAT:1", "DATAERROR_EMPTY_SEAT:1"}));
    EXPECT_EQ(seating->GetLinkCount(), 1);
    // The only call since SetUp, so AddLink sent nothing. Unlike an ordinary seat change, this
    // delete goes out even though the host is loading.
    EXPECT_EQ(rest.Take(), std::vector<std::string>{Call("forcedelete", 3)});
    // The seat can be taken now.
    seating->SeatGuest(S(3), G('C'));
    EXPECT_EQ(Placement(), "A1 C3");
}

TEST_F(SeatingTest, OnlineRecordsForATakenSeatAndForAGuestOnTwoSeats)
{
    Place("A1");
    Reset();
    auto record = [&](int seat, char guest, int64_t stamp) {
        return nlohmann::ordered_json{{"FK_seat_ID", GUIDToRESTString(S(seat)->GetUniqueID())},
                                      {"FK_person_ID", GUIDToRESTString(G(guest)->GetGUID())},
                                      {"Ts_create", "/Date(" + std::to_string(stamp) + ")/"},
                                      {"Ts_modif", "/Date(" + std::to_string(stamp) + ")/"}};
    };
    // A taken seat keeps its link.
    EXPECT_EQ(seating->CreateObjectFromJSON(record(1, 'B', 1700000000000)), nullptr);
    seating->NotifyUpdate();
    EXPECT_EQ(Placement(), "A1");

    // The service holds A on seat 2 as well: the later write stays, the other row goes
    // on the service too; only an open (not a poll) asks first.
    const int64_t early = 1700000000000, late = 1700000000123;
    struct Case {
        const char* name;
        int64_t local; // 0: not stored yet
        bool syncing;
        std::vector<bool> answers;
        std::vector<std::string> prompts;
        // Placement also requires a single link in the seating, so the losing link goes locally
        // even where the user declines. Declining only spares its row on the service.
        std::string after;
        int deleted; // the seat whose row is deleted on the service, 0 none
    } cases[] = {
        {"poll, the record is later", early, true, {}, {}, "A2", 1},
        {"poll, the local link is later", late + 1, true, {}, {}, "A1", 2},
        // Its create may still be refused (the seat taken meanwhile): the row stays there.
        {"poll, the local link waits to be stored", 0, true, {}, {}, "A1", 0},
        {"open, the user agrees", early, false, {true}, {"DATAERROR_DUPLICATE_SEAT:Ann Smith"}, "A2", 1},
        {"open, the user declines", early, false, {false}, {"DATAERROR_DUPLICATE_SEAT:Ann Smith"}, "A2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 1; s <= 3; ++s)
            seating->SeatGuest(S(s), nullptr);
        Place("A1");
        // After the clearing and Place("A1") there is just one link, so index 0 is A's on seat 1.
        seating->GetLinks()[0]->FAuditData.TsCreate = c.local;
        seating->GetLinks()[0]->FAuditData.TsModif = c.local;
        Reset();
        host.FPrompts.clear();
        host.FPromptAnswers = c.answers;
        // Set for a poll, where the conflict is settled without a prompt; left false it stands for
        // opening the event.
        host.FSyncing = c.syncing;
        ASSERT_NE(seating->CreateObjectFromJSON(record(2, 'A', late)), nullptr);
        seating->NotifyUpdate();
        host.FSyncing = false;
        EXPECT_EQ(host.FPrompts, c.prompts);
        EXPECT_EQ(Placement(), c.after);
        EXPECT_EQ(rest.Take(), c.deleted ? std::vector<std::string>{Call("forcedelete", c.deleted)}
                                         : std::vector<std::string>{});
    }
    EXPECT_EQ(seating->GuestSeatModified(G('A')), late);
    // Milliseconds over 86400000 give days, here about 19675.92593, and 25569 more make about
    // 45244.92593. The tolerance is below 0.1 ms, so the 123 ms must survive the conversion.
    EXPECT_NEAR(seating->GuestSeatTimestamp(G('A')), 25569.0 + 1700000000123.0 / 86400000.0, 1e-9);
}

// The poll re-points links at other guests (another planner's swaps and moves): both
// maps follow, and every later seating action works on live links and touches only
// the rows it means to.
TEST_F(SeatingTest, LinksRePointedByThePollKeepBothMapsTrue)
{
    // Changes the guest of an existing link in place, as the poll does, without going through
    // SeatGuest. A seat without a link is left as it is.
    auto reread = [&](int seat, char guest) {
        for (TSeatGuestLink* l : seating->GetLinks())
            if (l->FSeat == S(seat))
                l->SetDBDataJson({{"FK_seat_ID", GUIDToRESTString(S(seat)->GetUniqueID())},
                                  {"FK_person_ID", GUIDToRESTString(G(guest)->GetGUID())}});
    };
    Place("A1 B2");
    // For a moment both rows name B, and the row read last decides her seat. The second re-read
    // completes the swap to "B1 A2".
    reread(1, 'B');
    EXPECT_EQ(seating->GetSeat(G('B')), S(1));
    reread(2, 'A');
    seating->NotifyUpdate();
    EXPECT_EQ(Placement(), "B1 A2");
    Reset();
    seating->SeatGuest(S(3), G('A')); // the drag to a free seat
    EXPECT_EQ(Placement(), "B1 A3");
    EXPECT_EQ(rest.Take(), (std::vector<std::string>{Call("delete", 2), Call("create", 3)}));
    seating->SeatGuest(S(1), nullptr); // the clear
    seating->RemoveGuest(G('A'));      // the unseat
    EXPECT_EQ(Placement(), "");
    EXPECT_EQ(rest.Take(), (std::vector<std::string>{Call("delete", 1), Call("delete", 3)}));

    // Random re-reads (each seat's row naming any guest or none) mixed with actions:
    // the maps always agree and hold exactly the links.
    std::mt19937 rnd(108);
    for (int round = 0; round < 400; ++round) {
        const int seat = int(rnd() % 3) + 1;
        const char guest = "ABC"[rnd() % 3];
        switch (rnd() % 4) {
        case 0:
            reread(seat, guest);
            // Notified only half the time, so the following actions also run while two links may
            // still name one guest.
            if (rnd() % 2)
                seating->NotifyUpdate();
            break;
        case 1:
            seating->SeatGuest(S(seat), G(guest));
            break;
        case 2:
            seating->SeatGuest(S(seat), nullptr);
            break;
        default:
            seating->RemoveGuest(G(guest));
        }
        // NotifyUpdate has to come first: until it settles such doubles, the link count can exceed
        // the guests that Placement finds.
        if (round % 7 == 0) {
            seating->NotifyUpdate();
            Placement();
        }
        // Read as the guest tree does after every action (freed links would show here).
        for (int i = 0; i < 3; ++i)
            if (TQV_Seat* s = seating->GetSeat(guests[i]))
                EXPECT_TRUE(s == S(1) || s == S(2) || s == S(3));
    }
    seating->NotifyUpdate();
    Placement();
}

// Guests brought back from cancelled while thousands sit: each looks among the seats
// another planner gave her meanwhile, not at every link; such a seat is still hers.
TEST_F(SeatingTest, GuestsBackFromCancelledLookOnlyAtSeatsHeldForThem)
{
    Place("B2");
    // While cancelled, A does not hold a seat: the row re-pointed at her stays as a link, but the
    // seat reads as free.
    G('A')->SetGuestState(csCancelled);
    for (TSeatGuestLink* l : seating->GetLinks())
        if (l->FSeat == S(2))
            l->SetDBDataJson({{"FK_seat_ID", GUIDToRESTString(S(2)->GetUniqueID())},
                              {"FK_person_ID", GUIDToRESTString(G('A')->GetGUID())}});
    EXPECT_EQ(seating->GetGuest(S(2)), nullptr);

    constexpr int kSeated = 2000;
    std::vector<TQV_Seat*> list;
    for (int i = 0; i < kSeated; ++i) {
        seats.push_back(std::make_unique<TQV_Seat>(TQVRect{i * 60, 100, 60, 60}, soTopOfTable, slpOnTop, false));
        seats.back()->SetUniqueID(IntToGUID(10000 + i));
        list.push_back(seats.back().get());
    }
    seating->AddSeatList(list);
    // Callers pass IDs from 20000 and from 30000, and the new seats start at 10000, so with 2000
    // of each no ranges meet.
    auto newGuest = [&](int id) {
        auto g = std::make_unique<TQV_Guest>(ev.get(), std::make_unique<TGenericDataSet>());
        g->SetGUID(IntToGUID(id));
        return ev->GetGuestList().AddGuest(std::move(g));
    };
    for (int i = 0; i < kSeated; ++i)
        seating->SeatGuest(list[size_t(i)], newGuest(20000 + i));
    std::vector<TQV_Guest*> cancelled;
    for (int i = 0; i < kSeated / 2; ++i) {
        cancelled.push_back(newGuest(30000 + i));
        cancelled.back()->SetGuestState(csCancelled);
    }

    // The counter keeps running, so only the difference over the state changes below is judged.
    const size_t before = seating->GuestBackVisits();
    for (TQV_Guest* g : cancelled)
        g->SetGuestState(csConfirmed);
    G('A')->SetGuestState(csConfirmed);
    // Allows 8000 visits for 1001 returning guests. Looking at every one of the 2001 links for
    // each guest would take about two million.
    EXPECT_LE(seating->GuestBackVisits() - before, size_t(4 * kSeated));
    EXPECT_EQ(seating->GetSeat(G('A')), S(2));
    EXPECT_EQ(seating->GetGuest(S(2)), G('A'));
    EXPECT_EQ(seating->GetSeat(cancelled.front()), nullptr);
    EXPECT_EQ(seating->GetLinkCount(), kSeated + 1);
}

TEST_F(SeatingTest, OnlineListMapping)
{
    Place("B2 A1");
    // Entries follow the order of seating, not of seats: B was placed first, so entries[0] is her
    // link on seat 2.
    std::vector<IQV_RESTObject*> entries = seating->GetEntryList();
    ASSERT_EQ(entries.size(), 2u);
    std::unique_ptr<TGenericDataSet> ds;
    entries[0]->GetDBData(ds);
    EXPECT_EQ(ds->GetField("FK_seat_ID"), GUIDToRESTString(S(2)->GetUniqueID()));
    EXPECT_EQ(ds->GetField("FK_person_ID"), GUIDToRESTString(G('B')->GetGUID()));
    EXPECT_EQ(ds->GetField("FK_event_ID"), GUIDToRESTString(ev->GetEGUID()));
    EXPECT_EQ(seating->GetRESTURI(), "Seatings?$filter=FK_event_ID eq " + GUIDToODataLiteral(ev->GetEGUID()));

    Reset();
    seating->Delete(entries[0]);
    EXPECT_EQ(Placement(), "A1");
    EXPECT_TRUE(rest.Take().empty()); // the service dropped it already

    int rooms = 0;
    seating->FOnRoomListNotify = [&] { ++rooms; };
    seating->NotifyUpdate();
    // Reset does not clear the notice lists, so an exact match also shows that placing guests and
    // Delete gave no notice of their own.
    EXPECT_EQ(host.FSeatListNotices, std::vector<bool>{true});
    EXPECT_EQ(rooms, 1);
    EXPECT_EQ(host.FGuestListNotices, std::vector<bool>{false});
}

TEST_F(SeatingTest, ReplacedRoomSeatsKeepOrDropTheirLinks)
{
    Place("A1 B2");
    // The room is replaced: seat 1 comes back as a new object, seat 2 is gone.
    auto newSeat = std::make_unique<TQV_Seat>(TQVRect{}, soTopOfTable, slpOnTop, false);
    newSeat->SetUniqueID(S(1)->GetUniqueID());
    Reset();
    // Takes the IDs of the old seats and the new seat objects. A's link moves to the new object
    // with the same ID and sends nothing, as its key is unchanged; B's seat has no successor, so
    // her link is deleted online too.
    seating->UpdateSeats({S(1)->GetUniqueID(), S(2)->GetUniqueID()}, {newSeat.get()});
    EXPECT_EQ(seating->GetSeat(G('A')), newSeat.get());
    EXPECT_EQ(seating->GetSeat(G('B')), nullptr);
    EXPECT_EQ(rest.Take(), std::vector<std::string>{Call("delete", 2)});
    seating->RemoveSeat(newSeat.get());
    EXPECT_EQ(seating->GetLinkCount(), 0);
}
