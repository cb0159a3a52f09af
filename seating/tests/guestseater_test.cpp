#include "seating/guestseater.h"
#include "seating/genetic.h"

#include "seaterfixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <tuple>

using namespace qv;
using namespace qv::testing;

namespace {

class GuestSeaterTest : public ::testing::Test {
protected:
    SeaterWorld w;
    FakeProgress progress;
    TSeatingRandom rng{7};
    TSeatingRun run{&progress, &rng, {}};

    TQV_Guest* G(int i) { return w.guests[size_t(i)]; }
    TQV_Seat* S(int i) { return w.seats[size_t(i)]; }
    void StopAtFirstPump()
    {
        progress.OnPump = [](FakeProgress& p) { p.FStop = true; };
    }
};

TEST_F(GuestSeaterTest, ScoreOfASeating)
{
    w.AddRowTable(4, 0, 0);
    w.AddGuests(2);
    w.Relate(G(0), G(1), 6);
    w.seating->SeatGuest(S(0), G(0));
    w.seating->SeatGuest(S(1), G(1));
    TGuestSeater seater(std::vector<TQV_Seat*>{S(0), S(1)}, run);
    // Each seat: (100 + 100 x preference(+6, 1 seat)) / (TotalRank 1 + 1) = 100; all seats taken.
    EXPECT_FLOAT_EQ(seater.ScoreCurrentSeating(), 100);

    TGuestSeater wide(std::vector<TQV_Seat*>{S(0), S(1), S(2), S(3)}, run);
    EXPECT_FLOAT_EQ(wide.ScoreCurrentSeating(), 50); // half the seats filled
    w.seating->SeatGuest(S(3), G(1));
    // 3 seats apart +6 scores -1: (100 - 100) / 2 for each guest.
    EXPECT_FLOAT_EQ(wide.ScoreCurrentSeating(), 0);
    w.seating->SeatGuest(S(1), G(1));

    w.host.FRoleConfig.Add(3).FScores[G(0)] = 200;
    S(0)->FSeatRole = 3;
    w.host.FRoleConfig.FRoles[3]->FCompatible.insert(G(0));
    TGuestSeater roles(std::vector<TQV_Seat*>{S(0), S(1)}, run);
    EXPECT_FLOAT_EQ(roles.ScoreCurrentSeating(), (200.0f + 100) / 2); // (100 + 200 + 100) / 2 beside 100
}

TEST_F(GuestSeaterTest, EscortGoesToTheNearestFreeSeatEvenAtAnotherTable)
{
    // No table has room for both: E goes to the other table.
    w.AddRowTable(3, 0, 0);
    w.AddRowTable(1, 600, 0);
    w.AddGuests(4); // A, E, and two guests holding blocked seats
    w.Relate(G(0), G(1), 5, "ESCORT");
    w.seating->SeatGuest(S(1), G(2));
    w.seating->SeatGuest(S(2), G(3));
    S(1)->SetFlag(sfBlocked, true);
    S(2)->SetFlag(sfBlocked, true);
    StopAtFirstPump();
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic({G(0)}, true), 1);
    EXPECT_EQ(w.SeatOf(S(0)), G(0));
    EXPECT_EQ(w.SeatOf(S(3)), G(1));
    EXPECT_EQ(w.SeatOf(S(1)), G(2));
}

TEST_F(GuestSeaterTest, DislikedGuestGoesFarOnlyWithoutFriendsOfItsOwn)
{
    w.AddRowTable(8, 0, 0);
    w.AddGuests(5); // A, B, M, N, Z
    w.Relate(G(0), G(1), 6);  // A likes B
    w.Relate(G(0), G(3), -6); // A dislikes N, who has no friend
    w.Relate(G(0), G(2), -6); // A dislikes M, who likes Z
    w.Relate(G(2), G(4), 1);
    StopAtFirstPump();
    TGuestSeater seater(w.Rooms(), false, run);
    seater.SeatGuestsAutomatic({G(0), G(1), G(2), G(3)}, true);
    EXPECT_EQ(w.SeatOf(S(0)), G(0));
    EXPECT_EQ(w.SeatOf(S(1)), G(1));
    EXPECT_EQ(w.SeatOf(S(7)), G(3)); // farthest from A
    EXPECT_EQ(w.SeatOf(S(2)), G(2)); // its own turn, where the fill stood
    EXPECT_EQ(w.SeatOf(S(3)), G(4)); // M's friend, placed though not listed
}

TEST_F(GuestSeaterTest, StopAfterTheFirstStartStillSwapsAndApplies)
{
    w.AddRowTable(4, 0, 0);
    w.AddGuests(3);
    w.Relate(G(0), G(2), 6, "", true);
    w.seating->SeatGuest(S(0), G(0));
    w.seating->SeatGuest(S(1), G(1));
    w.seating->SeatGuest(S(3), G(2));
    StopAtFirstPump();
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic({G(0), G(1), G(2)}, true), 1);
    // The swaps brought the friends together: C beside A, B moved out to seat 4.
    EXPECT_EQ(w.SeatOf(S(0)), G(2));
    EXPECT_EQ(w.SeatOf(S(1)), G(0));
    EXPECT_EQ(w.SeatOf(S(3)), G(1));
    EXPECT_EQ(progress.FMessages.back(), "Optimizing...");
}

// A progress window (or a benchmark's clock) reads the best seating so far while the
// starts run: after each start it is there, a whole fill over the seats held before.
TEST_F(GuestSeaterTest, TheBestSeatingSoFarIsReadableWhileTheStartsRun)
{
    w.AddRowTable(4, 0, 0);
    w.AddRowTable(4, 600, 0);
    w.AddGuests(4);
    w.Relate(G(0), G(1), 6, "", true);
    w.seating->SeatGuest(S(2), G(3));
    TGuestSeater seater(w.Rooms(), false, run);
    std::vector<std::vector<TQV_Guest*>> seen;
    progress.OnPump = [&](FakeProgress& p) {
        if (p.FMessages.empty())
            if (const TSeatGuestPopulation* best = seater.BestPopulation())
                seen.push_back(best->FGuests);
    };
    ASSERT_EQ(seater.FindSeating({G(0), G(1), G(2)}, true), 7);
    ASSERT_FALSE(seen.empty()) << "no best seating while the starts ran";
    for (const auto& guests : seen) {
        EXPECT_EQ(guests[2], G(3));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::count(guests.begin(), guests.end(), G(i)), 1) << i;
    }
}

TEST_F(GuestSeaterTest, StopDuringTheFirstFillStillSeatsThatWholeFill)
{
    // A slow machine: every poll within the fill is due, and Stop is seen at the first.
    std::chrono::steady_clock::time_point now{};
    run.Clock = [&] { return now += std::chrono::milliseconds(150); };
    w.AddRowTable(6, 0, 0);
    w.AddGuests(4);
    w.Relate(G(0), G(1), 6, "", true);
    StopAtFirstPump();
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic(w.guests, true), 1);
    for (TQV_Guest* g : w.guests)
        EXPECT_NE(w.seating->GetSeat(g), nullptr) << g->GetDataset()->GetField("FIRSTNAME");
}

TEST_F(GuestSeaterTest, StopDuringTheSwapPassEndsItAndAppliesWhatItFound)
{
    for (int t = 0; t < 4; ++t)
        w.AddRowTable(10, 0, t * 600);
    w.AddGuests(36);
    for (int i = 0; i < 36; ++i)
        w.Relate(G(i), G((i * 7 + 3) % 36), i % 2 ? 4 : -4);
    int pumpsAfterStop = -1;
    progress.OnPump = [&](FakeProgress& p) {
        if (p.FStop)
            ++pumpsAfterStop;
        else if (!p.FMessages.empty() && p.FMessages.back() == "Optimizing...") {
            p.FStop = true;
            pumpsAfterStop = 0;
        }
    };
    TGuestSeater seater(w.Rooms(), false, run);
    std::vector<TQV_Guest*> all(w.guests.begin(), w.guests.end());
    EXPECT_EQ(seater.SeatGuestsAutomatic(all, true), 40);
    EXPECT_EQ(pumpsAfterStop, 0);      // the pass ended at the seat where Stop was seen
    EXPECT_EQ(progress.FPosition, 1);  // in its first round
    for (TQV_Guest* g : all)
        EXPECT_NE(w.seating->GetSeat(g), nullptr);
    EXPECT_FLOAT_EQ(seater.ScoreCurrentSeating(), seater.BestScore());
}

TEST_F(GuestSeaterTest, RoleSeatsHoldCompatibleGuestsOnly)
{
    for (const char* enforce : {"0", "1"}) {
        SeaterWorld v;
        v.AddRowTable(4, 0, 0);
        v.AddGuests(4);
        v.System().SetField("SYS_ENFORCE_ROLE_SEATS", enforce);
        FakeRole& role = v.host.FRoleConfig.Add(2);
        role.FCompatible = {v.guests[2], v.guests[3]};
        v.seats[3]->FSeatRole = 2;
        v.seats[0]->FSeatRole = 2;
        v.seating->SeatGuest(v.seats[0], v.guests[3]); // a role seat already held
        FakeProgress p;
        TSeatingRun r{&p, &rng, {}};
        AutoSeatGuestsInRoom(v.room.get(), {v.guests[0], v.guests[1], v.guests[2]}, true, true, r);
        EXPECT_EQ(v.SeatOf(v.seats[0]), v.guests[3]) << enforce; // keeps its seat
        EXPECT_EQ(v.SeatOf(v.seats[3]), v.guests[2]) << enforce;
        EXPECT_NE(v.seating->GetSeat(v.guests[0]), nullptr) << enforce;
        EXPECT_NE(v.seating->GetSeat(v.guests[1]), nullptr) << enforce;
        EXPECT_EQ(p.FClosed, 1);
    }
}

TEST_F(GuestSeaterTest, AbortDuringTheStartsChangesNothingButStillFinishes)
{
    w.AddRowTable(6, 0, 0);
    w.AddGuests(3);
    w.Relate(G(0), G(1), 6);
    w.seating->SeatGuest(S(4), G(2));
    bool activeInPump = false;
    progress.OnPump = [&](FakeProgress& p) {
        activeInPump = LongJobActive();
        G(2)->Delete(); // refused: the run may hold this guest
        p.FAbort = true;
    };
    w.host.FSeatListNotices.clear();
    const int32_t starts = AutoSeatGuestsInRoom(w.room.get(), {G(0), G(1)}, true, true, run);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(w.seating->GetLinkCount(), 1);
    EXPECT_EQ(w.SeatOf(S(4)), G(2));
    EXPECT_EQ(w.host.FSeatListNotices, std::vector<bool>{true});
    EXPECT_FALSE(w.host.FGuestListNotices.empty());
    EXPECT_EQ(w.host.FModifiedCalls.back(), true);
    EXPECT_EQ(progress.FClosed, 1);
    EXPECT_TRUE(activeInPump);
    EXPECT_FALSE(LongJobActive());
}

TEST_F(GuestSeaterTest, NoFreeSeatSkipsEveryStartAndStillFinishes)
{
    w.AddRowTable(2, 0, 0);
    w.AddGuests(3);
    w.seating->SeatGuest(S(0), G(0));
    w.seating->SeatGuest(S(1), G(1));
    w.System().SetField("SYS_AUTOINVITE", "1");
    EXPECT_EQ(AutoSeatGuestsInRoom(w.room.get(), {G(0), G(2)}, true, false, run), 0);
    EXPECT_EQ(w.SeatOf(S(0)), G(0));
    EXPECT_EQ(w.seating->GetSeat(G(2)), nullptr);
    EXPECT_TRUE(G(0)->GetInvited()); // seated and auto-invited
    EXPECT_FALSE(G(2)->GetInvited());
    EXPECT_EQ(w.host.FSeatListNotices.back(), true);
}

// Hundreds of guests seated and invited at the end of a run: the room filter runs over
// the guest list once, not once per invited guest.
TEST_F(GuestSeaterTest, InvitingTheSeatedGuestsRunsTheRoomFilterOverTheListOnce)
{
    w.AddRowTable(300, 0, 0);
    w.AddGuests(300);
    for (int i = 0; i < 300; ++i)
        w.seating->SeatGuest(S(i), G(i));
    w.System().SetField("SYS_AUTOINVITE", "1");
    FakeFilter filter;
    w.host.FRoomFilter = &filter;
    FinishAutoSeating(w.guests);
    w.host.FRoomFilter = nullptr;
    EXPECT_TRUE(std::all_of(w.guests.begin(), w.guests.end(), [](TQV_Guest* g) { return g->GetInvited(); }));
    EXPECT_GT(filter.FCalls, 0);
    EXPECT_LE(filter.FCalls, 3 * int(w.guests.size()));
}

TEST_F(GuestSeaterTest, SeatsEveryoneItCanAndSameSeedSameSeating)
{
    auto seatAll = [](uint64_t seed) {
        SeaterWorld v;
        v.AddRowTable(5, 0, 0);
        v.AddRowTable(5, 600, 0);
        v.AddGuests(9);
        for (int i = 0; i + 1 < 9; i += 2)
            v.Relate(v.guests[size_t(i)], v.guests[size_t(i + 1)], (i % 3) * 2 + 1, i % 4 ? "" : "ESCORT", true);
        v.Relate(v.guests[0], v.guests[8], -5);
        TSeatingRandom r(seed);
        AutoSeatGuestsInRoom(v.room.get(), v.guests, true, false, TSeatingRun{nullptr, &r, {}});
        std::vector<int> where;
        for (TQV_Seat* s : v.seats) {
            const TQV_Guest* g = v.SeatOf(s);
            where.push_back(g ? int(std::find(v.guests.begin(), v.guests.end(), g) - v.guests.begin()) : -1);
        }
        return where;
    };
    const std::vector<int> a = seatAll(1);
    EXPECT_EQ(std::count(a.begin(), a.end(), -1), 1);
    EXPECT_EQ(a, seatAll(2)); // the greedy seater draws no random numbers
}

// A few guests seated into a large room start once at every seat: each start begins
// from the occupants read once, not asked of the seat assignment seat by seat.
TEST_F(GuestSeaterTest, EachStartInALargeRoomBeginsFromTheOccupantsReadOnce)
{
    for (int t = 0; t < 100; ++t)
        w.AddRowTable(8, (t % 10) * 600, (t / 10) * 300);
    w.AddGuests(30);
    for (int i = 10; i < 30; ++i)
        w.seating->SeatGuest(S(i * 7), G(i));
    const std::vector<TQV_Guest*> ten(w.guests.begin(), w.guests.begin() + 10);
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic(ten, false), 780) << "one start per free seat";
    EXPECT_LE(seater.OccupantReads(), 2u * 800u) << "seats read for 780 starts";
    for (int i = 0; i < 30; ++i)
        EXPECT_NE(w.seating->GetSeat(G(i)), nullptr) << i;
    for (int i = 10; i < 30; ++i)
        EXPECT_EQ(w.seating->GetSeat(G(i)), S(i * 7)) << "a seated guest keeps his seat";
}

// Ten guests into an empty hall: each start scores the seats it filled, not the hall's
// every seat (a start per seat made that quadratic in the seats).
TEST_F(GuestSeaterTest, EachStartInAnEmptyHallScoresTheSeatsItFilled)
{
    for (int t = 0; t < 250; ++t)
        w.AddRowTable(8, (t % 25) * 600, (t / 25) * 300);
    w.AddGuests(10);
    for (int i = 0; i + 1 < 10; i += 2)
        w.Relate(G(i), G(i + 1), 4);
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic(w.guests, true), 2000);
    EXPECT_LE(seater.SeatsScored(), 2000u * 10u + 2u * 2000u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(w.seating->GetSeat(G(i)), nullptr) << i;
}

// Ten guests into a hall whose every other seat is held by a guest outside the list: each
// start scores the seats it filled, not every held seat again (that grew with the free
// seats times the taken ones).
TEST_F(GuestSeaterTest, EachStartInAHalfTakenHallScoresTheSeatsItFilled)
{
    for (int t = 0; t < 250; ++t)
        w.AddRowTable(8, (t % 25) * 600, (t / 25) * 300);
    w.AddGuests(1010);
    for (int i = 0; i < 1000; ++i)
        w.seating->SeatGuest(S(2 * i), G(10 + i));
    for (int i = 0; i + 1 < 10; i += 2)
        w.Relate(G(i), G(i + 1), 4);
    w.Relate(G(0), G(10), 2); // a held guest whose term each start moves
    const std::vector<TQV_Guest*> ten(w.guests.begin(), w.guests.begin() + 10);
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic(ten, true), 1000);
    EXPECT_LE(seater.SeatsScored(), 1000u * 11u + 2u * 2000u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(w.seating->GetSeat(G(i)), nullptr) << i;
    EXPECT_FLOAT_EQ(seater.ScoreCurrentSeating(), seater.BestScore());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(w.seating->GetSeat(G(10 + i)), S(2 * i)) << i;
}

// The starts' score, read from the seats each start filled and the occupants' terms kept
// from the first, is the score of the whole seating: random rooms, occupants outside the
// list, role seats enforced or not, relations among and across both, runs aborted after
// a few starts keeping their best fill and runs to the end.
TEST(GuestSeaterScoring, TheStartsScoreIsTheScoreOfTheWholeSeating)
{
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SeaterWorld w;
        TSeatingRandom rng(seed);
        auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
        w.AddRealEvent(8 + below(30), seed);
        if (seed % 2)
            w.System().SetField("SYS_ENFORCE_ROLE_SEATS", "1");
        std::vector<TQV_Guest*> chosen;
        for (TQV_Guest* g : w.guests)
            if (TQV_Seat* s = w.seats[size_t(below(int32_t(w.seats.size())))]; below(4) == 0 && !w.SeatOf(s))
                w.seating->SeatGuest(s, g);
            else
                chosen.push_back(g);
        FakeProgress progress;
        const int32_t stopAt = seed % 4 < 2 ? 1 + below(3) : std::numeric_limits<int32_t>::max();
        int32_t pumps = 0;
        progress.OnPump = [&](FakeProgress& p) { p.FAbort = p.FAbort || ++pumps >= stopAt; };
        TGuestSeater seater(w.Rooms(), false, TSeatingRun{&progress, &rng, {}});
        seater.FKeepBestOnAbort = true;
        seater.FindSeating(chosen, true);
        const TSeatGuestPopulation* best = seater.BestPopulation();
        ASSERT_NE(best, nullptr) << seed;
        const float found = seater.BestScore();
        float whole = seater.ScoreSeating(best->FGuests);
        if (progress.FAbort) {
            // Cut short in the starts: the best start's score, by the share it placed.
            const auto placed = std::count_if(chosen.begin(), chosen.end(), [&](const TQV_Guest* g) {
                return std::find(best->FGuests.begin(), best->FGuests.end(), g) != best->FGuests.end();
            });
            whole = whole * float(placed) / float(chosen.size());
        }
        EXPECT_EQ(whole, found) << seed;
    }
}

TEST(GuestSeaterScoring, AppliedSeatingExchangesOrDisplacesAsTheSeatAssignmentDoes)
{
    SeaterWorld w;
    w.AddRowTable(4, 0, 0);
    w.AddGuests(5);
    TQV_Guest *a = w.guests[0], *b = w.guests[1], *c = w.guests[2], *d = w.guests[3], *e = w.guests[4];
    // Seat 3 is reserved for a role only a and d may take.
    w.host.FRoleConfig.Add(1).FCompatible = {a, d};
    w.seats[3]->FSeatRole = 1;
    struct Case {
        std::vector<TQV_Guest*> from;
        std::vector<std::pair<int32_t, TQV_Guest*>> placements;
        std::vector<TQV_Guest*> expected;
    } cases[] = {
        {{a, b, nullptr, nullptr}, {{1, a}}, {b, a, nullptr, nullptr}},     // a sat on seat 0: exchange
        {{a, b, nullptr, nullptr}, {{1, e}}, {a, e, nullptr, nullptr}},     // e came from outside: b loses the seat
        {{a, nullptr, c, d}, {{1, a}, {0, d}}, {d, a, c, nullptr}},         // in order, each from the seating before it
        {{a, b, c, d}, {{2, c}}, {a, b, c, d}},                             // already there
        {{nullptr, b, nullptr, a}, {{1, a}}, {nullptr, a, nullptr, nullptr}}, // b may not take a's role seat
        {{nullptr, b, nullptr, a}, {{1, a}, {0, b}}, {b, a, nullptr, nullptr}},
        {{d, nullptr, nullptr, a}, {{0, a}}, {a, nullptr, nullptr, d}},      // d may: an exchange
    };
    for (const Case& t : cases) {
        // The same moves through the real seat assignment.
        for (size_t s = 0; s < 4; ++s)
            w.seating->SeatGuest(w.seats[s], nullptr);
        for (size_t s = 0; s < 4; ++s)
            if (t.from[s])
                w.seating->SeatGuest(w.seats[s], t.from[s]);
        for (const auto& [s, g] : t.placements)
            w.seats[size_t(s)]->setGuestInternal(g);
        std::vector<TQV_Guest*> real;
        for (TQV_Seat* s : w.seats)
            real.push_back(w.SeatOf(s));
        EXPECT_EQ(AppliedSeating(w.seats, t.from, t.placements), t.expected);
        EXPECT_EQ(real, t.expected);
    }
}

TEST(GuestSeaterScoring, RoomScoreOfASeatingIsWhatTheRoomShowsOnceItIsApplied)
{
    SeaterWorld w;
    w.AddRealEvent(40, 5);
    w.AddRowTable(3, 0, 3000); // a table left empty counts with 0
    std::vector<TQV_Guest*> occupants(w.seats.size(), nullptr);
    for (size_t i = 0; i < w.guests.size(); ++i)
        occupants[(i * 7) % w.seats.size()] = w.guests[i];
    occupants[3] = nullptr; // a guest left out is unseated
    // A guest sitting outside these seats stays where it is.
    const std::vector<TQV_Seat*> some(w.seats.begin() + 8, w.seats.end());
    const std::vector<TQV_Guest*> someOccupants(occupants.begin() + 8, occupants.end());
    for (size_t s = 0; s < 8; ++s)
        if (occupants[s])
            w.seating->SeatGuest(w.seats[s], occupants[s]);
    const float predictedAll = RoomScoreOf(w.seats, occupants);
    const float predictedSome = RoomScoreOf(some, someOccupants);
    for (size_t s = 8; s < w.seats.size(); ++s)
        w.seating->SeatGuest(w.seats[s], occupants[s]);
    EXPECT_FLOAT_EQ(predictedAll, w.room->CalculateScore());
    EXPECT_FLOAT_EQ(predictedSome, w.room->CalculateScore());
    EXPECT_NE(predictedAll, 0);
    EXPECT_FLOAT_EQ(RoomScoreOf(w.seats, std::vector<TQV_Guest*>(w.seats.size(), nullptr)), 0);
}

} // namespace

namespace {

// The seating and score the quick seater finds on fixed random events of several
// shapes, pinned: a faster search must find exactly these. The scores are the seats'
// terms summed exactly and rounded once.
struct PinnedEvent {
    const char* name;
    int32_t guests;
    uint64_t seed;
    bool withRelations;
    bool enforceRoles;
    bool crowded;  // more selected guests than free seats, some seats held or blocked
    bool cohesion; // groups held together, and relations felt across the whole room
    uint64_t placements;
    float score;
};

uint64_t Fnv(const std::vector<int>& where)
{
    uint64_t h = 14695981039346656037ull;
    for (int v : where)
        for (int b = 0; b < 4; ++b) {
            h ^= uint64_t(uint32_t(v) >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    return h;
}

} // namespace

TEST(GuestSeaterPinned, FixedEventsGiveThePinnedSeatingAndTheScoreShownIsTheScoreRecomputed)
{
    const PinnedEvent cases[] = {
        {"families", 60, 5, true, false, false, false, 6623686439299966421ull, 46.6721535f},
        {"without relations", 60, 5, false, false, false, false, 1554643224391350981ull, 32.322731f},
        {"roles enforced, crowded", 90, 9, true, true, true, false, 15855124285539151084ull, 38.1493225f},
        {"groups, weak ties", 70, 13, true, false, true, true, 13999424083978009378ull, 19.3905621f},
        {"a larger room", 130, 21, true, false, false, false, 10170608440406410676ull, 48.420002f},
    };
    for (const PinnedEvent& c : cases) {
        SeaterWorld w;
        w.AddRealEvent(c.guests, c.seed);
        TSeatingRandom rng(c.seed + 100);
        auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
        std::vector<TQV_Guest*> chosen = w.guests;
        if (c.enforceRoles)
            w.System().SetField("SYS_ENFORCE_ROLE_SEATS", "1");
        if (c.crowded) {
            // Guests outside the selection keep their seats, two seats blocked, and
            // more guests than seats left.
            w.AddGuests(30);
            chosen.clear();
            for (size_t i = 0; i < w.guests.size(); ++i)
                if (i % 7 == 3 && i / 7 < w.seats.size() / 3)
                    w.seating->SeatGuest(w.seats[(i * 5) % w.seats.size()], w.guests[i]);
                else
                    chosen.push_back(w.guests[i]);
            for (int32_t k = 0; k < 2; ++k)
                if (TQV_Seat* s = w.seats[size_t(below(int32_t(w.seats.size())))]; !w.SeatOf(s))
                    s->SetFlag(sfBlocked, true);
        }
        if (c.cohesion) {
            w.System().SetField("SYS_GROUP_COHESION_PREF", "3");
            for (size_t i = 0; i < w.guests.size(); ++i)
                if (i % 3 == 0)
                    w.ev->AddGuestToGroupByID("group" + std::to_string(below(6)), w.guests[i]);
            // +1 and -6 change with every seat of distance.
            for (int32_t k = 0; k < 20; ++k)
                w.Relate(w.guests[size_t(below(int32_t(w.guests.size())))], w.guests[size_t(below(int32_t(w.guests.size())))],
                         k % 2 ? 1 : -6);
        }
        TGuestSeater seater(w.Rooms(), false, TSeatingRun{nullptr, &rng, {}});
        seater.SeatGuestsAutomatic(chosen, c.withRelations);
        std::vector<int> where;
        for (TQV_Seat* s : w.seats) {
            const TQV_Guest* g = w.SeatOf(s);
            where.push_back(g ? int(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin()) : -1);
        }
        EXPECT_EQ(Fnv(where), c.placements) << c.name;
        EXPECT_EQ(seater.BestScore(), c.score) << c.name;
        EXPECT_FLOAT_EQ(seater.ScoreCurrentSeating(), seater.BestScore()) << c.name;
        // Every selected guest left standing fits no free seat.
        for (TQV_Guest* g : chosen)
            if (!w.seating->GetSeat(g))
                for (TQV_Seat* s : w.seats)
                    EXPECT_FALSE(!w.SeatOf(s) && s->CanSeatGuestInteractive(g)) << c.name;
    }
}

// A few guests of a large event seated: the seater reads them, the guests already
// seated and their relatives, not the whole event, and seats and scores as it did
// reading every guest (pinned).
TEST(GuestSeaterPinned, AFewGuestsOfALargeEventReadOnlyTheirRelatives)
{
    struct Case {
        bool withRelations;
        bool cohesion;
        uint64_t placements;
        float score;
    } cases[] = {
        {true, false, 9457395519993597008ull, 35.0889168f},
        {false, false, 11219574090434862653ull, 3.95257449f},
        {true, true, 8394704757492767945ull, 13.4424438f},
        {false, true, 6883380770069881845ull, 4.18545437f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.withRelations) + std::to_string(c.cohesion));
        SeaterWorld w;
        w.AddRealEvent(120, 31);
        w.AddGuests(2000);
        TSeatingRandom rng(77);
        auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
        for (size_t i = 120; i < w.guests.size(); i += 2)
            w.Relate(w.guests[i], w.guests[i + 1], 4, "", true);
        if (c.cohesion) {
            w.System().SetField("SYS_GROUP_COHESION_PREF", "3");
            for (size_t i = 0; i < w.guests.size(); i += 5)
                w.ev->AddGuestToGroupByID("group" + std::to_string(below(4)), w.guests[i]);
        }
        for (size_t i = 1; i < 60; i += 9)
            w.seating->SeatGuest(w.seats[i * 2], w.guests[i]);
        std::vector<TQV_Guest*> chosen;
        for (size_t i = 0; i < 120; i += 4)
            if (!w.seating->GetSeat(w.guests[i]))
                chosen.push_back(w.guests[i]);
        TGuestSeater seater(w.Rooms(), false, TSeatingRun{nullptr, &rng, {}});
        seater.SeatGuestsAutomatic(chosen, c.withRelations);
        EXPECT_LT(seater.Relations().Count(), 1000) << "of " << w.guests.size();
        std::vector<int> where;
        for (TQV_Seat* s : w.seats) {
            const TQV_Guest* g = w.SeatOf(s);
            where.push_back(g ? int(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin()) : -1);
        }
        EXPECT_EQ(Fnv(where), c.placements);
        EXPECT_EQ(seater.BestScore(), c.score);
        EXPECT_FLOAT_EQ(seater.ScoreCurrentSeating(), seater.BestScore());
    }
}

// The table a run builds over the guests it reads gives the guests it seats, and with
// relatives their relatives, the cells and ranks the whole event's table gives them.
TEST(GuestSeaterPinned, ARunsTableAgreesWithTheWholeEventsForItsGuests)
{
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        SeaterWorld w;
        TSeatingRandom rng(seed);
        auto below = [&](int n) { return int(rng() % uint64_t(n)); };
        const int n = 30 + below(40);
        w.AddGuests(n);
        for (int i = 0; i < n; ++i)
            if (const int g = below(6); g < 3)
                w.ev->AddGuestToGroupByID("G" + std::to_string(g), w.guests[size_t(i)]);
        for (int k = below(8 * n); k > 0; --k)
            w.Relate(w.guests[size_t(below(n))], w.guests[size_t(below(n))], below(13) - 6,
                     below(5) == 0 ? "ESCORT" : "", below(3) == 0);
        w.System().SetField("SYS_GROUP_COHESION_PREF", std::to_string(below(4)));
        std::vector<TQV_Guest*> core;
        for (int k = 1 + below(3); k > 0; --k)
            core.push_back(w.guests[size_t(below(n))]);
        const TGuestRelationList& rl = w.ev->GetGuestRelationList();
        TRelMatrix whole;
        for (const bool relativesToo : {false, true}) {
            const std::vector<TQV_Guest*> part = SeatingRunGuests(core, relativesToo);
            std::vector<TQV_Guest*> checked = core;
            if (relativesToo)
                checked = SeatingRunGuests(core, false);
            // Read the whole table first: both fill the guests' matrix positions.
            whole.FillFromList(EventGuests(), nullptr, &rl, &w.System());
            std::vector<std::tuple<int, int, int>> want;
            std::vector<std::tuple<int32_t, int32_t, int32_t>> wantRank;
            for (TQV_Guest* g : checked) {
                const TRankRecord r = whole.GetGuestRank(g);
                wantRank.emplace_back(r.PositiveRank, r.NegativeRank, r.TotalRank);
                for (TQV_Guest* h : w.guests)
                    want.emplace_back(whole.GetRelation(g, h), whole.GetRelation(h, g), 0);
            }
            TRelMatrix m;
            m.FillFromList(part, nullptr, &rl, &w.System());
            size_t at = 0, ar = 0;
            for (TQV_Guest* g : checked) {
                const TRankRecord r = m.GetGuestRank(g);
                EXPECT_EQ(std::make_tuple(r.PositiveRank, r.NegativeRank, r.TotalRank), wantRank[ar++]) << relativesToo;
                for (TQV_Guest* h : w.guests)
                    EXPECT_EQ(std::make_tuple(m.GetRelation(g, h), m.GetRelation(h, g), 0), want[at++])
                        << relativesToo << " " << g->GetFieldValue("NAME") << " " << h->GetFieldValue("NAME");
            }
        }
    }
}

// Random halls (tables of one to ten seats, some close together, some turned, a few in
// a room of their own or a group within the hall, seats standing in a row without a
// table, role seats with and without enforcing them, seats blocked and held by guests
// outside the list), groups held
// together, escorts and relations of every strength: the searches over the seats kept
// near each seat, with and without a table of every pair, seat and score as the
// searches that read every seat; no guest on a seat that refuses him, and no chosen
// guest left over while a free seat takes him.
TEST(GuestSeaterPinned, SearchesNearASeatAgreeWithSearchesOverEverySeat)
{
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<std::pair<std::vector<int>, float>> results;
        for (int mode = 0; mode < 4; ++mode) {
            SeaterWorld w;
            TSeatingRandom rng(seed);
            auto below = [&](int n) { return int(rng() % uint64_t(n)); };
            auto other = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 100000, 100000));
            TQV_Object* inner = NewChild<TQV_Group>(w.room.get(), TQVRect::Create(2000, 2000, 5000, 5000));
            for (int t = 0, tables = 4 + below(10); t < tables; ++t) {
                TQV_Object* parent = below(5) == 0 ? other.get() : below(5) == 0 ? inner : nullptr;
                TQV_Table* table =
                    w.AddRowTable(1 + below(10), below(8) * (below(2) ? 100 : 700), t * (below(3) ? 60 : 300), parent);
                if (below(3) == 0)
                    table->SetAngle(below(2) ? 90 * below(4) : below(360));
            }
            {
                std::vector<TQV_Seat*> row;
                for (int k = 0, count = below(6); k < count; ++k) {
                    row.push_back(NewChild<TQV_Seat>(w.room.get(), TQVRect::Create(below(4000), 20000 + 60 * k, 60, 60),
                                                     soTopOfTable, slpOnTop, false));
                    row.back()->SetUniqueID(IntToGUID(int32_t(1000 + w.seats.size() + row.size())));
                }
                w.seating->AddSeatList(row);
                w.seats.insert(w.seats.end(), row.begin(), row.end());
            }
            w.room->CalcCenterPoints();
            other->CalcCenterPoints();
            const int n = 10 + below(std::min(int(w.seats.size()), 80));
            w.AddGuests(n + 6);
            w.System().SetField("SYS_GROUP_COHESION_PREF", std::to_string(below(7)));
            w.System().SetField("SYS_ENFORCE_ROLE_SEATS", below(2) ? "1" : "0");
            FakeRole& role = w.host.FRoleConfig.Add(1);
            for (int k = below(8); k > 0; --k)
                w.seats[size_t(below(int(w.seats.size())))]->FSeatRole = 1;
            for (int i = 0; i < n + 6; ++i)
                if (below(4) == 0)
                    role.FCompatible.insert(w.guests[size_t(i)]);
            for (int i = 0; i < n; ++i)
                if (below(3))
                    w.ev->AddGuestToGroupByID("G" + std::to_string(below(4)), w.guests[size_t(i)]);
            // Seed by seed: relations that score alike beyond a few tables, or (one in
            // four) some that never do.
            const bool wide = seed % 4 == 0;
            for (int k = below(2 * n); k > 0; --k) {
                const int pref = wide && below(4) == 0 ? (below(2) ? 1 : -6) : below(13) - 6;
                w.Relate(w.guests[size_t(below(n + 6))], w.guests[size_t(below(n + 6))], pref,
                         below(5) == 0 ? "ESCORT" : "", below(2) == 0);
            }
            for (int i = n; i < n + 6; ++i)
                if (TQV_Seat* s = w.seats[size_t(below(int(w.seats.size())))]; !w.SeatOf(s))
                    w.seating->SeatGuest(s, w.guests[size_t(i)]);
            w.seats[size_t(below(int(w.seats.size())))]->SetFlag(sfBlocked, true);
            std::vector<TQV_Object*> rooms = w.Rooms();
            rooms.push_back(other.get());
            TGuestSeater seater(rooms, false, TSeatingRun{nullptr, &rng, {}});
            if (mode == 0)
                seater.SearchEverySeat();
            if (mode >= 2)
                seater.KeepNoDistanceTable();
            if (mode == 3)
                seater.KeepNoPairs();
            const std::vector<TQV_Guest*> chosen(w.guests.begin(), w.guests.begin() + n);
            seater.SeatGuestsAutomatic(chosen, true);
            std::vector<int> where;
            for (TQV_Seat* s : w.seats) {
                const TQV_Guest* g = w.SeatOf(s);
                where.push_back(g ? int(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin()) : -1);
            }
            for (size_t k = 0; k < w.seats.size(); ++k)
                if (TQV_Guest* g = w.SeatOf(w.seats[k]); g && std::find(chosen.begin(), chosen.end(), g) != chosen.end())
                    EXPECT_TRUE(w.seats[k]->CanSeatGuestInteractive(g)) << "seat " << k;
            for (TQV_Guest* g : chosen)
                if (std::find(where.begin(), where.end(), int(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin())) == where.end())
                    for (size_t k = 0; k < w.seats.size(); ++k)
                        EXPECT_FALSE(!w.SeatOf(w.seats[k]) && w.seats[k]->CanSeatGuestInteractive(g))
                            << "seat " << k << " left free";
            results.emplace_back(where, seater.BestScore());
        }
        EXPECT_EQ(results[1], results[0]) << "kept near each seat, with the table";
        EXPECT_EQ(results[2], results[0]) << "kept near each seat, without the table";
        EXPECT_EQ(results[3], results[0]) << "without the table, no guest's pairs kept";
    }
}

namespace {

// A hall of tables of ten, one table apart in rows of ten.
void AddHall(SeaterWorld& w, int32_t tables)
{
    for (int32_t t = 0; t < tables; ++t)
        w.AddRowTable(10, (t % 10) * 800, (t / 10) * 300);
}

// Groups of the given size, each three couples and the rest single, held together.
void AddCouplesInGroups(SeaterWorld& w, int32_t groups, int32_t size)
{
    const size_t first = w.guests.size();
    w.AddGuests(groups * size);
    for (int32_t k = 0; k < groups; ++k)
        for (int32_t i = 0; i < size; ++i) {
            TQV_Guest* g = w.guests[first + size_t(k * size + i)];
            w.ev->AddGuestToGroupByID("group" + std::to_string(k), g);
            if (i % 2 == 1 && i < 6)
                w.Relate(w.guests[first + size_t(k * size + i - 1)], g, 5, "ESCORT", true);
        }
    w.System().SetField("SYS_GROUP_COHESION_PREF", "3");
}

} // namespace

// One relation that still scores differently across the hall (-6, -5, +1) between
// neighbouring groups, in a hall too large for a table of every pair: a fill measures
// the seats around the guests it places, about as a fill without it, not the hall's
// seats once per guest.
TEST_F(GuestSeaterTest, ARelationReachingAcrossTheHallMeasuresOnlyTheSeatsAroundItsGuests)
{
    for (const int pref : {0, -6, -5, -4, 1, 3}) {
        SCOPED_TRACE(pref);
        SeaterWorld hall;
        AddHall(hall, 110);
        AddCouplesInGroups(hall, 5, 6);
        for (int32_t k = 0; k + 1 < 5; ++k)
            if (pref)
                hall.Relate(hall.guests[size_t(k * 6 + 5)], hall.guests[size_t(k * 6 + 6)], pref);
        FakeProgress stop;
        stop.OnPump = [](FakeProgress& p) { p.FStop = true; };
        TSeatingRandom seed(7);
        TGuestSeater seater(hall.Rooms(), false, TSeatingRun{&stop, &seed, {}});
        EXPECT_EQ(seater.SeatGuestsAutomatic(hall.guests, true), 1);
        EXPECT_LE(seater.Distances().Measured(), 3 * hall.seats.size());
        for (TQV_Guest* g : hall.guests)
            EXPECT_NE(hall.seating->GetSeat(g), nullptr);
    }
}

// Enforced role seats take the same guests at every start: they are filled once a run.
TEST_F(GuestSeaterTest, EnforcedRoleSeatsAreFilledOnceARun)
{
    AddHall(w, 20);
    w.AddGuests(40);
    FakeRole& role = w.host.FRoleConfig.Add(1);
    for (int32_t t = 0; t < 20; t += 4)
        for (const int32_t k : {0, 5})
            S(t * 10 + k)->FSeatRole = 1;
    for (const int32_t i : {3, 17, 30})
        role.FCompatible.insert(G(i));
    w.System().SetField("SYS_ENFORCE_ROLE_SEATS", "1");
    TGuestSeater seater(w.Rooms(), false, run);
    EXPECT_EQ(seater.SeatGuestsAutomatic(w.guests, true), 197);
    EXPECT_LE(seater.RoleSeatLooks(), 10u * 40u);
    for (TQV_Seat* s : w.seats)
        if (s->FSeatRole > 0 && w.SeatOf(s))
            EXPECT_TRUE(role.FCompatible.contains(w.SeatOf(s)));
    for (const int32_t i : {3, 17, 30})
        EXPECT_GT(w.seating->GetSeat(G(i))->FSeatRole, 0);
    for (TQV_Guest* g : w.guests)
        EXPECT_NE(w.seating->GetSeat(g), nullptr);
}

namespace {

// A seated event with what the oracle needs to know of it: the parties (groups held
// together, couples) that nothing pulls apart.
struct PartyEvent {
    SeaterWorld w;
    std::vector<TQV_Guest*> chosen;
    // Groups and couples that belong at one table.
    std::vector<std::vector<TQV_Guest*>> parties;
    // "Keep groups together".
    bool heldTogether = true;
};

// What a user may rely on whatever the engine: nobody on a seat that refuses him, no
// chosen guest left standing beside a free seat that takes him; with roomy, every party
// at one table.
void CheckSeated(PartyEvent& e, bool roomy, const std::string& label)
{
    SeaterWorld& w = e.w;
    for (TQV_Seat* s : w.seats)
        if (TQV_Guest* g = w.SeatOf(s); g && std::find(e.chosen.begin(), e.chosen.end(), g) != e.chosen.end())
            EXPECT_TRUE(s->CanSeatGuestInteractive(g)) << label;
    for (TQV_Guest* g : e.chosen)
        if (!w.seating->GetSeat(g))
            for (TQV_Seat* s : w.seats)
                EXPECT_FALSE(!w.SeatOf(s) && s->CanSeatGuestInteractive(g)) << label << ": left beside a free seat";
    if (!roomy || !e.heldTogether)
        return;
    size_t smallest = std::numeric_limits<size_t>::max();
    for (const TQV_Table* t : w.tables)
        smallest = std::min(smallest, t->FSeats.size());
    auto within = [](const std::vector<TQV_Guest*>& a, const std::vector<TQV_Guest*>& b) {
        return std::all_of(a.begin(), a.end(), [&](TQV_Guest* g) { return std::find(b.begin(), b.end(), g) != b.end(); });
    };
    for (const auto& party : e.parties) {
        if (party.size() > smallest)
            continue;
        // An escort of an escort in another group may pull one way or the other.
        const bool pulled = std::any_of(e.parties.begin(), e.parties.end(), [&](const auto& other) {
            return !within(other, party) && !within(party, other) &&
                   std::any_of(other.begin(), other.end(), [&](TQV_Guest* g) { return within({g}, party); });
        });
        // A partner who keeps his seat outside the selection is not yet joined where a
        // group filled his table first.
        const bool keepsHisSeat = std::any_of(party.begin(), party.end(), [&](TQV_Guest* g) {
            return w.seating->GetSeat(g) && std::find(e.chosen.begin(), e.chosen.end(), g) == e.chosen.end();
        });
        if (pulled || keepsHisSeat)
            continue;
        std::set<const TQV_Object*> tables;
        for (TQV_Guest* g : party)
            if (const TQV_Seat* s = w.seating->GetSeat(g))
                tables.insert(s->GetParent());
        std::string where;
        for (TQV_Guest* g : party) {
            const TQV_Seat* s = w.seating->GetSeat(g);
            const auto at = std::find(w.seats.begin(), w.seats.end(), s);
            where += " " + g->GetDataset()->GetField("FIRSTNAME") + "@" + (s ? std::to_string(at - w.seats.begin()) : "-");
        }
        // A partner left out of the selection may stay unseated.
        EXPECT_LE(tables.size(), 1u) << label << ": a party of " << party.size() << " at " << tables.size() << " tables:" << where;
    }
}

// A random event: tables of one size in a roomy hall (room for twice the guests) or of
// mixed sizes in a tight one; groups of 2 to 12 held together, couples in and outside
// them, relations of every score inside and between groups, role seats with and
// without enforcing them, a seat blocked.
// What a hostile planner adds to a random event.
struct Roughened {
    bool mixedTables = false;   // roomy halls of tables of 4 to 12
    bool exactSeats = false;    // tight halls with a seat for every guest, no more
};

void RandomPartyEvent(PartyEvent& e, uint64_t seed, bool roomy, Roughened rough = {})
{
    SeaterWorld& w = e.w;
    TSeatingRandom rng(seed);
    auto below = [&](int n) { return int(rng() % uint64_t(n)); };
    const int guests = 12 + below(36);
    w.AddGuests(guests);
    for (int a = 0; a < guests;) {
        const int size = std::min(guests - a, below(4) == 0 ? 1 : 2 + below(11));
        if (size >= 2 && below(5)) {
            for (int i = a; i < a + size; ++i)
                w.ev->AddGuestToGroupByID("group" + std::to_string(a), w.guests[size_t(i)]);
            e.parties.emplace_back(w.guests.begin() + a, w.guests.begin() + a + size);
        }
        for (int i = a; i + 1 < a + size; i += 2)
            if (below(2)) {
                w.Relate(w.guests[size_t(i)], w.guests[size_t(i + 1)], 5, "ESCORT", true);
                e.parties.push_back({w.guests[size_t(i)], w.guests[size_t(i + 1)]});
            }
        a += size;
    }
    for (int k = below(guests / 2 + 1); k > 0; --k) {
        TQV_Guest* a = w.guests[size_t(below(guests))];
        TQV_Guest* b = w.guests[size_t(below(guests))];
        if (a == b || w.ev->GetGuestRelationList().Find(a->GetGUID(), b->GetGUID()))
            continue;
        const int pref = below(13) - 6;
        if (pref == 0)
            continue;
        w.Relate(a, b, pref, "", below(2) == 0);
    }
    const int size = roomy ? 8 + below(5) : 0;
    const int wanted = roomy ? 2 * guests : rough.exactSeats ? guests : guests - guests / 8;
    for (int seats = 0, t = 0; seats < wanted; ++t) {
        int n = roomy && !rough.mixedTables ? size : 4 + below(9);
        if (rough.exactSeats)
            n = std::min(n, wanted - seats);
        w.AddRowTable(n, (t % 6) * 900, (t / 6) * 300);
        seats += n;
    }
    const bool enforce = !roomy && below(2);
    w.System().SetField("SYS_ENFORCE_ROLE_SEATS", enforce ? "1" : "0");
    w.System().SetField("SYS_GROUP_COHESION_PREF", "3");
    FakeRole& role = w.host.FRoleConfig.Add(1);
    for (int k = below(4); k > 0; --k)
        w.tables[size_t(below(int(w.tables.size())))]->FSeats[0]->FSeatRole = 1;
    for (int i = 0; i < guests; ++i)
        if (below(6) == 0)
            role.FCompatible.insert(w.guests[size_t(i)]);
    if (!roomy)
        w.seats[size_t(below(int(w.seats.size())))]->SetFlag(sfBlocked, true);
    e.chosen = w.guests;
}

// Escorts of escorts, "Groups may be split", partners left out of the selection (one of
// them seated already, at a table of his own), and a stranger keeping his seat.
void RoughenEvent(PartyEvent& e, uint64_t seed, bool roomy)
{
    SeaterWorld& w = e.w;
    TSeatingRandom rng(seed * 7919 + 1);
    auto below = [&](int n) { return int(rng() % uint64_t(n)); };
    const size_t couples = e.parties.size();
    for (size_t k = 0; k < couples; ++k)
        if (e.parties[k].size() == 2 && below(3) == 0) {
            TQV_Guest* b = e.parties[k][1];
            const auto next = std::find(w.guests.begin(), w.guests.end(), b) + 1;
            if (next != w.guests.end()) {
                w.Relate(b, *next, 5, "ESCORT", true);
                e.parties.push_back({b, *next});
            }
        }
    if (below(4) == 0) {
        w.System().SetField("SYS_GROUP_COHESION_PREF", "0");
        e.heldTogether = false;
    }
    bool pinned = false;
    for (const auto& party : e.parties)
        if (party.size() == 2 && below(4) == 0) {
            TQV_Guest* partner = party[1];
            std::erase(e.chosen, partner);
            const bool inGroup = std::any_of(e.parties.begin(), e.parties.end(), [&](const auto& p) {
                return p.size() > 2 && std::find(p.begin(), p.end(), partner) != p.end();
            });
            if (roomy && !pinned && !inGroup && !w.seating->GetSeat(partner)) {
                w.seating->SeatGuest(w.tables.back()->FSeats.back(), partner);
                pinned = true;
            }
        }
    TQV_Guest* stranger = w.AddGuest("stranger");
    for (TQV_Seat* s = w.seats[size_t(below(int(w.seats.size())))]; !w.SeatOf(s);)
        w.seating->SeatGuest(s, stranger);
}

// Seats the event with the Guests menu's command: the quick seater or the optimiser.
void SeatFromTheMenu(PartyEvent& e, bool genetic, uint64_t seed)
{
    TSeatingRandom rng(seed);
    std::chrono::steady_clock::time_point now{};
    const TSeatingRun run{nullptr, &rng, [&] { return now += std::chrono::seconds(2); }};
    if (genetic)
        GeneticSeatGuestsInRoom(e.w.room.get(), e.chosen, true, true, run);
    else
        AutoSeatGuestsInRoom(e.w.room.get(), e.chosen, true, true, run);
}

} // namespace

// "Keep groups together" with room to spare: each group and each couple at one table,
// by either engine, where the quick seater filled every table to its last seat.
TEST(GuestSeaterParties, GroupsAndCouplesKeepToOneTableWhereTheHallHasRoom)
{
    struct Case {
        const char* name;
        int32_t groups, size, tables;
    } cases[] = {{"groups of six, three couples each, in a hall of tables of ten", 13, 6, 30},
                 {"six groups of eight at six tables of ten", 6, 8, 6}};
    for (const Case& c : cases)
        for (const bool genetic : {false, true}) {
            const std::string label = std::string(c.name) + (genetic ? ", optimiser" : ", quick seater");
            PartyEvent e;
            AddHall(e.w, c.tables);
            AddCouplesInGroups(e.w, c.groups, c.size);
            e.chosen = e.w.guests;
            for (int32_t k = 0; k < c.groups; ++k) {
                std::vector<TQV_Guest*> group(e.w.guests.begin() + k * c.size, e.w.guests.begin() + (k + 1) * c.size);
                for (int32_t i = 1; i < 6; i += 2)
                    e.parties.push_back({group[size_t(i - 1)], group[size_t(i)]});
                e.parties.push_back(std::move(group));
            }
            SeatFromTheMenu(e, genetic, 5);
            CheckSeated(e, true, label);
        }
}

// Random events through both engines: nobody on a seat that refuses him, nobody left
// standing beside a free seat that takes him; in the roomy halls no group or couple that
// fits a table at two tables, members of a role too; and the optimiser seats at least as
// many as the quick seater and, seating as many, scores no lower.
// QV_SEATING_ORACLE_SEEDS sets how many (two dozen by default, thousands for a long run).
TEST(GuestSeaterParties, RandomEventsThroughBothEngines)
{
    uint64_t seeds = 24;
    if (const char* n = std::getenv("QV_SEATING_ORACLE_SEEDS"))
        seeds = std::strtoull(n, nullptr, 10);
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        const bool roomy = seed % 2 == 1;
        SCOPED_TRACE("seed " + std::to_string(seed) + (roomy ? ", roomy" : ", tight"));
        size_t seated[2] = {0, 0};
        float score[2] = {0, 0};
        for (const bool genetic : {false, true}) {
            PartyEvent e;
            RandomPartyEvent(e, seed, roomy);
            SeatFromTheMenu(e, genetic, seed);
            CheckSeated(e, roomy, genetic ? "optimiser" : "quick seater");
            for (TQV_Guest* g : e.chosen)
                seated[genetic] += e.w.seating->GetSeat(g) != nullptr;
            score[genetic] = TGuestSeater(e.w.seats, TSeatingRun{}).ScoreCurrentSeating();
        }
        EXPECT_GE(seated[1], seated[0]);
        if (seated[1] == seated[0])
            EXPECT_GE(score[1], score[0]) << "the optimiser's seating scores below the quick seater's";
    }
}

// The same oracle over what a hostile planner makes: escorts of escorts, partners left out
// of the selection (one already seated), a stranger keeping his seat, "Groups may be
// split", roomy halls of tables of different sizes and tight halls with exactly a seat
// for every guest.
TEST(GuestSeaterParties, RoughenedEventsThroughBothEngines)
{
    uint64_t seeds = 16;
    if (const char* n = std::getenv("QV_SEATING_ORACLE_SEEDS"))
        seeds = std::strtoull(n, nullptr, 10);
    for (uint64_t seed = 1; seed <= seeds; ++seed) {
        const bool roomy = seed % 2 == 1;
        const Roughened rough{seed % 4 == 1, seed % 4 == 2};
        SCOPED_TRACE("seed " + std::to_string(seed) + (roomy ? ", roomy" : ", tight"));
        size_t seated[2] = {0, 0}, everyone[2] = {0, 0};
        float score[2] = {0, 0};
        for (const bool genetic : {false, true}) {
            PartyEvent e;
            RandomPartyEvent(e, seed, roomy, rough);
            RoughenEvent(e, seed, roomy);
            SeatFromTheMenu(e, genetic, seed);
            CheckSeated(e, roomy, genetic ? "optimiser" : "quick seater");
            for (TQV_Guest* g : e.chosen)
                seated[genetic] += e.w.seating->GetSeat(g) != nullptr;
            for (TQV_Guest* g : e.w.guests)
                everyone[genetic] += e.w.seating->GetSeat(g) != nullptr;
            score[genetic] = TGuestSeater(e.w.seats, TSeatingRun{}).ScoreCurrentSeating();
        }
        EXPECT_GE(seated[1], seated[0]);
        // The quick seater brings in partners left out of the selection; the optimiser
        // seats the selection alone.
        if (seated[1] == seated[0] && everyone[1] == everyone[0])
            EXPECT_GE(score[1], score[0]) << "the optimiser's seating scores below the quick seater's";
    }
}

// A guest whose escort was left out of the selection but sits already at a table with
// room joins him there, whether or not groups are held together.
TEST(GuestSeaterParties, AGuestJoinsHisSeatedEscortWhoWasNotSelected)
{
    for (const char* cohesion : {"3", "0"})
        for (const bool genetic : {false, true}) {
            SCOPED_TRACE(std::string("cohesion ") + cohesion + (genetic ? ", optimiser" : ", quick seater"));
            PartyEvent e;
            SeaterWorld& w = e.w;
            for (int32_t t = 0; t < 3; ++t)
                w.AddRowTable(4, t * 900, 0);
            w.AddGuests(6);
            w.Relate(w.guests[0], w.guests[1], 5, "ESCORT", true);
            w.seating->SeatGuest(w.seats[11], w.guests[1]);
            w.System().SetField("SYS_GROUP_COHESION_PREF", cohesion);
            e.chosen = {w.guests[0], w.guests[2], w.guests[3], w.guests[4], w.guests[5]};
            SeatFromTheMenu(e, genetic, 3);
            ASSERT_NE(w.seating->GetSeat(w.guests[0]), nullptr);
            EXPECT_EQ(w.seating->GetSeat(w.guests[0])->GetParent(), w.seats[11]->GetParent());
            EXPECT_EQ(w.seating->GetSeat(w.guests[1]), w.seats[11]);
        }
}
