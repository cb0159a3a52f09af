/*
 * Checks the genetic seater against small rooms with seats, guests and relations built in memory,
 * and against the quick greedy seater it starts from. A case usually builds a SeaterWorld, hands
 * its seats and guests to TGeneticSeater with a TSeatingRun that holds progress, random generator
 * and clock, then runs it and reads the room back. Seeded generators and injected clocks make runs
 * repeatable and place a time limit or a Stop at a chosen moment. Cases that call single steps
 * such as RepairEscorts or OrderCrossover set up the fixed seats themselves, after choosing the
 * pre-seating mode. A chromosome holds one gene per seat: the index of a guest in the list given
 * to the seater, or -1.
 */
#include "seating/genetic.h"
#include "seating/guestseater.h"

#include "seaterfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

using namespace qv;
using namespace qv::testing;

namespace {

// Two tables of six seats, ten guests: friends, two couples, a dislike.
struct GAWorld : SeaterWorld {
    // Twelve seats for ten guests leave two seats empty in a full seating, so moves onto an empty
    // seat are exercised as well as exchanges.
    GAWorld()
    {
        AddRowTable(6, 0, 0);
        AddRowTable(6, 600, 0);
        AddGuests(10);
        Relate(guests[0], guests[1], 5, "ESCORT", true);
        Relate(guests[2], guests[3], 4, "Escort");
        Relate(guests[4], guests[5], 6, "", true);
        Relate(guests[5], guests[6], 3);
        Relate(guests[7], guests[0], -6);
        Relate(guests[8], guests[9], 2, "", true);
    }
};

// Gives one entry per seat in the order of w.seats, null for an empty seat, so that two whole
// seatings can be compared with one ==.
std::vector<TQV_Guest*> Occupants(SeaterWorld& w)
{
    std::vector<TQV_Guest*> list;
    for (TQV_Seat* s : w.seats)
        list.push_back(w.SeatOf(s));
    return list;
}

TEST(GeneticTest, FirstPopulationMixAndElite)
{
    // The mix follows shares of 40, 30, 20 and 10 percent: 200 gives 80, 60, 40 and 20. With 5 the
    // shares are 2, 1.5, 1 and 0.5, and the counts 2, 2, 1 and 0 still add up to 5. With 1 no
    // share reaches a half, so all four are 0.
    struct Case {
        int32_t size;
        std::array<int32_t, 4> mix;
    } cases[] = {{200, {80, 60, 40, 20}}, {5, {2, 2, 1, 0}}, {1, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        GAWorld w;
        TSeatingRandom rng(3);
        TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
        ga.FConfig.PopulationSize = c.size;
        // The mix is settled with the first population, so a single generation is enough to read
        // it.
        ga.FConfig.MaxGenerations = 1;
        // Even a population of one has to end with all ten guests seated.
        EXPECT_EQ(ga.Run(), 10);
        EXPECT_EQ((std::array<int32_t, 4>{ga.InitialMix()[0], ga.InitialMix()[1], ga.InitialMix()[2], ga.InitialMix()[3]}),
                  c.mix)
            << c.size;
    }
}

TEST(GeneticTest, StagnationAndMutationRate)
{
    const TGAConfig cfg = TGAConfig::Default();
    TGAStagnation st{0, cfg.MutationRate};
    // Step takes best by reference and raises it only when the gain counts, so the calls below
    // build on each other and their order matters.
    double best = 10;
    EXPECT_FALSE(st.Step(10.001, best, cfg)); // 0.001 is no improvement
    EXPECT_EQ(st.Count, 1);
    // The gain is measured from 10, not from the 10.001 refused before: had that step moved best,
    // this one would gain only 0.0005 and be stale too.
    EXPECT_TRUE(st.Step(10.0015, best, cfg));
    EXPECT_DOUBLE_EQ(best, 10.0015);
    EXPECT_EQ(st.Count, 0);
    // The rate holds at 0.1 through 20 stale generations, then grows by half each time: 0.15,
    // 0.225, and 0.3375, which is cut to the ceiling of 0.3.
    const double rates[] = {0.1, 0.1, 0.15, 0.225, 0.3, 0.3}; // after 19, 20, 21, 22, 23, 24 stale generations
    for (int i = 1; i <= 24; ++i) {
        // Handing in best itself is a gain of zero, so each of these calls adds one stale
        // generation.
        st.Step(best, best, cfg);
        if (i >= 19) {
            EXPECT_NEAR(st.Rate, rates[i - 19], 1e-12) << i;
        }
    }
    // A single improvement puts the rate back to its base at once, not step by step.
    st.Step(best + 1, best, cfg);
    EXPECT_DOUBLE_EQ(st.Rate, cfg.BaseMutationRate);
}

TEST(GeneticTest, RunEndsOnTheFiftiethStaleGeneration)
{
    // Two guests on two seats are neighbours whichever way round they sit, so no generation can
    // improve on the first population and the stale count runs from the very first one.
    SeaterWorld w;
    w.AddRowTable(2, 0, 0);
    w.AddGuests(2);
    w.Relate(w.guests[0], w.guests[1], 6);
    TSeatingRandom rng(5);
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
    ga.FConfig.PopulationSize = 10;
    std::vector<double> rates;
    // The callback hears each generation once, after its rate is set, so rates[i] belongs to
    // generation i + 1.
    ga.FOnGeneration = [&](int32_t, double, int32_t, double rate) { rates.push_back(rate); };
    EXPECT_EQ(ga.Run(), 2);
    EXPECT_EQ(ga.GenerationsRun(), 50);
    ASSERT_EQ(rates.size(), 50u);
    // Index 19 is the 20th stale generation, the last at the base rate; index 20 is the first
    // raised one.
    EXPECT_DOUBLE_EQ(rates[19], 0.1);
    EXPECT_DOUBLE_EQ(rates[20], 0.15);
    EXPECT_NEAR(rates[49], 0.3, 1e-12);
    // Ending through stagnation still leads into the local search, unlike a Stop.
    EXPECT_TRUE(ga.LocalSearchRan());
}

TEST(GeneticTest, TimeBudgetOnAnInjectedClock)
{
    GAWorld w;
    TSeatingRandom rng(9);
    // The lambda reads now by reference, and only the generation callback moves it, so building
    // the quick start and the first population costs no time on this clock.
    std::chrono::steady_clock::time_point now{};
    TGeneticSeater ga(w.seats, w.guests, w.guests, true,
                      TSeatingRun{nullptr, &rng, [&] { return now; }});
    ga.FConfig.PopulationSize = 20;
    // Of the 100 ms the generations may use four fifths. At 40 ms each, the clock reads 40 after
    // the first and 80 after the second, which ends the loop.
    ga.FConfig.TimeLimitMs = 100;
    ga.FOnGeneration = [&](int32_t, double, int32_t, double) { now += std::chrono::milliseconds(40); };
    ga.Run();
    EXPECT_EQ(ga.GenerationsRun(), 2); // 80 ms: the last fifth is the local search's
    EXPECT_TRUE(ga.LocalSearchRan());
    // Ten links mean that all ten guests have a seat, although the run was ended by its clock.
    EXPECT_EQ(w.seating->GetLinkCount(), 10);
}

TEST(GeneticTest, StopActsWithinAGenerationOnElapsedTime)
{
    GAWorld w;
    TSeatingRandom rng(9);
    std::chrono::steady_clock::time_point now{};
    FakeProgress progress;
    bool armed = false; // Stop is pressed once the first generation is done
    // The pump leaves FStop alone until armed is set, and never clears it again, so the quick
    // start and the first generation run through undisturbed.
    progress.OnPump = [&](FakeProgress& p) { p.FStop = p.FStop || armed; };
    // Each look at the clock moves it by 30 ms. Polls that depend on elapsed time therefore come
    // due in the middle of a generation, not just between two of them.
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{&progress, &rng, [&] {
                                                                        now += std::chrono::milliseconds(30);
                                                                        return now;
                                                                    }});
    ga.FOnGeneration = [&](int32_t, double, int32_t, double) { armed = true; };
    ga.Run();
    EXPECT_EQ(ga.GenerationsRun(), 1); // the second generation was cut short
    // Stop means finish now, so the local search is left out as well.
    EXPECT_FALSE(ga.LocalSearchRan());
    EXPECT_EQ(w.seating->GetLinkCount(), 10); // the best so far is applied
}

TEST(GeneticTest, StopOrAbortDuringTheQuickStartAppliesItsSeatingAtOnce)
{
    // Pressed after the first start, or within its fill (every poll due on a fast clock).
    for (bool abort : {false, true})
        for (bool withinFill : {false, true}) {
        SCOPED_TRACE(std::string(abort ? "Abort" : "Stop") + (withinFill ? " within the fill" : ""));
        GAWorld w;
        TSeatingRandom rng(9);
        FakeProgress progress;
        // The very first pump presses the button; which of the two situations that hits depends on
        // the clock alone.
        progress.OnPump = [&](FakeProgress& p) { (abort ? p.FAbort : p.FStop) = true; };
        std::chrono::steady_clock::time_point now{};
        TSeatingClock clock;
        // With 200 ms between two looks, a poll is due while the first fill is still placing
        // guests. Without this clock the first pump comes after that fill.
        if (withinFill)
            clock = [&] { return now += std::chrono::milliseconds(200); };
        TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{&progress, &rng, clock});
        ga.Run();
        EXPECT_EQ(ga.GenerationsRun(), 0);
        EXPECT_FALSE(ga.LocalSearchRan());
        ASSERT_NE(ga.QuickStart(), nullptr) << "the quick seater's seating so far is kept";
        // No generation has run, so the quick start's seating is what gets applied, for Stop and
        // Abort alike.
        EXPECT_TRUE(ga.FellBackToQuickStart());
        // Compares seat by seat, empty ones included: a negative gene has to show as a seat
        // without a guest.
        for (size_t s = 0; s < w.seats.size(); ++s) {
            const int32_t g = ga.QuickStart()->FGenes[s];
            EXPECT_EQ(w.SeatOf(w.seats[s]), g >= 0 ? w.guests[size_t(g)] : nullptr) << s;
        }
        EXPECT_EQ(w.seating->GetLinkCount(), ga.QuickStart()->PlacedCount());
        if (withinFill) {
            // Fewer than ten guests placed proves that the press really fell inside the fill;
            // otherwise this variant would repeat the other one.
            EXPECT_LT(ga.QuickStart()->PlacedCount(), 10) << "the fill was cut short";
        }
    }
}

TEST(GeneticTest, TheBarMovesDuringTheQuickStartThenCountsGenerations)
{
    GAWorld w;
    TSeatingRandom rng(9);
    FakeProgress progress;
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{&progress, &rng, {}});
    ga.FConfig.PopulationSize = 10;
    ga.FConfig.MaxGenerations = 3;
    ga.Run();
    // Each bar entry is a pair of maximum and position. The quick seater's bar ends at the number
    // of seats less one, here 11, and a position above 0 leaves out the entry that merely opens
    // the bar.
    const auto quick = std::count_if(progress.FBar.begin(), progress.FBar.end(), [&](const auto& b) {
        return b.first == int32_t(w.seats.size()) - 1 && b.second > 0;
    });
    EXPECT_GT(quick, 0) << "positions over the quick seater's starts";
    ASSERT_FALSE(progress.FBar.empty());
    // The maximum has changed from 11 to the three generations allowed, so the bar was set up anew
    // for the second phase.
    EXPECT_EQ(progress.FBar.back().first, 3);
}

TEST(GeneticTest, EscortScoreAndRepairByDistance)
{
    SeaterWorld w;
    w.AddRowTable(6, 0, 0);
    w.AddRowTable(6, 600, 0);
    w.AddGuests(2);
    w.Relate(w.guests[0], w.guests[1], 5, "ESCORT");
    TSeatingRandom rng(1);
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
    // Run is not called here, so the fixed seats have to be set up by hand before the single steps
    // are used.
    ga.InitFixedSeats();
    // Guest 0 sits on seat 0. His partner scores 1 on the next seat, 0.5 elsewhere at the same
    // table and -1 at the other table. Repair has its own limit: seat 3 is near enough to be left
    // alone, while from seats 4, 5 and 7 the partner is brought to seat 1.
    struct Case {
        int32_t partnerSeat;
        double score;
        int32_t afterRepair;
    } cases[] = {{1, 1, 1}, {3, 0.5, 3}, {4, 0.5, 1}, {5, 0.5, 1}, {7, -1, 1}};
    for (const Case& c : cases) {
        TGAChromosome ch(ga.SeatCount(), ga.GuestCount());
        ch.FGenes[0] = 0;
        ch.FGenes[size_t(c.partnerSeat)] = 1;
        EXPECT_DOUBLE_EQ(ga.EscortScore(ch), c.score) << c.partnerSeat;
        ga.RepairEscorts(ch);
        EXPECT_EQ(ga.FindGuestSeat(ch, 1), c.afterRepair) << c.partnerSeat;
        // Repair moves the partner, not the guest he belongs to.
        EXPECT_EQ(ch.FGenes[0], 0);
    }
}

TEST(GeneticTest, SeatedScoreAndDeltaEvaluationMatchAFullEvaluation)
{
    GAWorld w;
    // A role with a score and a seat that carries it make the fitness depend on who sits on seat
    // 2, so the delta has to cover role terms besides the relations.
    w.host.FRoleConfig.Add(4).FScores[w.guests[6]] = 300;
    w.host.FRoleConfig.FRoles[4]->FCompatible = {w.guests[6], w.guests[2]};
    w.seats[2]->FSeatRole = 4;
    TSeatingRandom rng(11);
    TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
    ga.InitFixedSeats();
    TGAChromosome empty(ga.SeatCount(), ga.GuestCount());
    // The two ends of the scale: 0 with nobody placed, 1 with all ten guests placed.
    EXPECT_DOUBLE_EQ(ga.SeatedScore(empty), 0);
    TGAChromosome c(ga.SeatCount(), ga.GuestCount());
    ga.CreateRandomChromosome(c);
    EXPECT_DOUBLE_EQ(ga.SeatedScore(c), 1);
    // The inverse of the genes, from guest to seat, with -1 for a guest without one. SwapDelta
    // needs it to match the chromosome, so it is rebuilt in each round after the swap of the round
    // before.
    std::vector<int32_t> seatOf(size_t(ga.GuestCount()), -1);
    for (int round = 0; round < 300; ++round) {
        for (auto& s : seatOf)
            s = -1;
        for (int32_t s = 0; s < ga.SeatCount(); ++s)
            if (c.FGenes[size_t(s)] >= 0)
                seatOf[size_t(c.FGenes[size_t(s)])] = s;
        // k and l may be equal or may both be empty seats; the delta must then come out as no
        // change.
        const int32_t k = int32_t(rng() % 12), l = int32_t(rng() % 12);
        const double before = ga.EvaluateFitness(c);
        // Has to be asked before SwapGenes, because it describes the step from the present seating
        // to the swapped one.
        const double delta = ga.SwapDelta(c, seatOf, k, l);
        c.SwapGenes(k, l);
        // The tolerance allows for rounding: the full evaluation and the delta add their terms in
        // different orders.
        EXPECT_NEAR(ga.EvaluateFitness(c), before + delta, 1e-9) << round;
    }
}

TEST(GeneticTest, FixedSeatsAreKeptAndDisplacedGuestsMoveOnlyWhereAllowed)
{
    GAWorld w;
    w.seating->SeatGuest(w.seats[0], w.guests[0]);
    // Added after the ten guests of the world, so he has index 10 and drops out of the list of the
    // first ten passed below.
    TQV_Guest* outsider = w.AddGuest("Outsider");
    w.seating->SeatGuest(w.seats[1], outsider);
    TSeatingRandom rng(2);
    w.seats[5]->SetFlag(sfBlocked, true); // seat 5 takes nobody
    TGeneticSeater gb(w.seats, std::vector<TQV_Guest*>(w.guests.begin(), w.guests.begin() + 10), w.guests, true,
                      TSeatingRun{nullptr, &rng, {}});
    // The mode decides which seats are fixed, so it must be set before InitFixedSeats.
    gb.FConfig.PreSeatingMode = gaPreSeatFixed;
    gb.InitFixedSeats();
    EXPECT_TRUE(gb.IsFixed(0));
    EXPECT_TRUE(gb.IsFixed(1));
    TGAChromosome c(gb.SeatCount(), gb.GuestCount());
    // The genes break the rules in three ways at once. Guest 0 has to return to seat 0, which
    // pushes out guest 3; the seat guest 0 leaves is seat 5, and that one is blocked.
    c.FGenes[0] = 3; // guest 3 where guest 0 is kept
    c.FGenes[5] = 0; // guest 0 on the blocked seat
    c.FGenes[1] = 4; // a listed guest on the outsider's seat
    gb.EnforceFixedSeats(c);
    EXPECT_EQ(c.FGenes[0], 0);
    EXPECT_EQ(c.FGenes[5], -1); // guest 3 may not sit there: left unplaced
    // The outsider has no index in the list, so his seat reads -1 in the genes even though he sits
    // there.
    EXPECT_EQ(c.FGenes[1], -1);
    EXPECT_EQ(gb.FindGuestSeat(c, 3), -1);
}

TEST(GeneticTest, ManySeedsKeepTheSeatingSound)
{
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        for (TGAPreSeatingMode mode : {gaPreSeatFixed, gaPreSeatIncluded}) {
            // Builds a new world on each call, so equal genes from two calls mean the result
            // follows from the seed and not from anything the first run left behind.
            auto once = [&](std::vector<int32_t>* genes) {
                GAWorld w;
                w.seats[3]->SetFlag(sfHidden, true);
                FakeRole& role = w.host.FRoleConfig.Add(1);
                role.FCompatible = {w.guests[4], w.guests[9]};
                w.seats[7]->FSeatRole = 1;
                TQV_Guest* outsider = w.AddGuest("Outsider");
                // One seat is held by a listed guest and one by a guest outside the list, because
                // the modes treat these differently: the first may move in included mode.
                w.seating->SeatGuest(w.seats[0], w.guests[2]);
                w.seating->SeatGuest(w.seats[8], outsider);
                const std::vector<TQV_Guest*> listed(w.guests.begin(), w.guests.begin() + 10);
                TSeatingRandom rng(seed);
                TGeneticSeater ga(w.seats, listed, w.guests, true, TSeatingRun{nullptr, &rng, {}});
                ga.FConfig.PopulationSize = 30;
                ga.FConfig.MaxGenerations = 40;
                ga.FConfig.PreSeatingMode = mode;
                ga.Run();
                const TGAChromosome& best = *ga.BestChromosome();
                std::set<const TQV_Guest*> seen;
                for (size_t s = 0; s < w.seats.size(); ++s) {
                    const TQV_Guest* g = w.SeatOf(w.seats[s]);
                    if (g) {
                        // insert reports false for a guest already in the set, which is how a
                        // guest on two seats shows up.
                        EXPECT_TRUE(seen.insert(g).second) << "twice seated, seed " << seed;
                        // The outsider is exempt because he was put there before the run. The cast
                        // is needed only because the call takes a guest that is not const.
                        EXPECT_TRUE(w.seats[s]->CanSeatGuestInteractive(const_cast<TQV_Guest*>(g)) || g == outsider)
                            << "seat " << s << " seed " << seed;
                    }
                    // A gene of -1 proves nothing about the room, since the outsider's seat reads
                    // -1 too; therefore only placed genes are compared.
                    if (best.FGenes[s] >= 0) {
                        EXPECT_EQ(g, listed[size_t(best.FGenes[s])]) << "seat " << s << " seed " << seed;
                    }
                }
                if (mode == gaPreSeatFixed) {
                    EXPECT_EQ(w.SeatOf(w.seats[0]), w.guests[2]);
                    EXPECT_EQ(w.SeatOf(w.seats[8]), outsider);
                }
                // The hidden seat stays empty in both modes.
                EXPECT_EQ(w.SeatOf(w.seats[3]), nullptr);
                *genes = best.FGenes;
            };
            std::vector<int32_t> a, b;
            once(&a);
            once(&b);
            EXPECT_EQ(a, b) << "seed " << seed;
        }
    }
}

// A head table whose first seat only the bride may take; she sits there, the groom
// sits at the other table beside guests who fill it.
struct HeadTableWorld : SeaterWorld {
    // Twelve guests fill all twelve seats, so nobody can move without an exchange or without
    // somebody losing a seat.
    HeadTableWorld()
    {
        AddRowTable(6, 0, 0);
        AddRowTable(6, 600, 0);
        AddGuests(12);
        host.FRoleConfig.Add(1).FCompatible = {guests[0]};
        seats[0]->FSeatRole = 1;
        Relate(guests[0], guests[1], 6, "ESCORT", true);
        Relate(guests[2], guests[3], 5, "", true);
        Relate(guests[6], guests[7], 4, "", true);
        // Guest i takes seat i first; the exchange below then leaves guest 7 on seat 1 and guest 1
        // on seat 7.
        for (size_t i = 0; i < 12; ++i)
            seating->SeatGuest(seats[i], guests[i]);
        seating->SeatGuest(seats[7], guests[1]); // the groom exchanges with guest 7
    }
    // No seat holds a guest it refuses, and the two sides of the records agree.
    void ExpectSound(const std::string& what)
    {
        for (TQV_Seat* s : seats)
            if (TQV_Guest* g = SeatOf(s)) {
                EXPECT_TRUE(s->CanSeatGuestInteractive(g)) << what << ": " << g->GetDataset()->GetField("FIRSTNAME");
                EXPECT_EQ(seating->GetSeat(g), s) << what;
            }
        // The way back from guest to seat is needed as well: a guest whose record names a seat
        // held by someone else would go unnoticed in the loop over the seats.
        for (TQV_Guest* g : guests)
            if (TQV_Seat* s = seating->GetSeat(g)) {
                EXPECT_EQ(SeatOf(s), g) << what;
            }
    }
};

TEST(GeneticTest, ADisplacedGuestNeverLandsOnARoleSeatThatRefusesHim)
{
    {
        // The plan takes the bride to the guest beside the groom and leaves her seat empty.
        HeadTableWorld w;
        ASSERT_EQ(w.SeatOf(w.seats[0]), w.guests[0]);
        // Read before the plan is applied, since afterwards seat 8 holds the bride.
        TQV_Guest* displaced = w.SeatOf(w.seats[8]);
        TSeatingRandom rng(1);
        TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
        TGAChromosome c(ga.SeatCount(), ga.GuestCount());
        // The plan names a single placement, guest 0 on seat 8.
        c.FGenes[8] = 0;
        // Asked before ApplyChromosome, as a forecast from the present room; the real outcome must
        // then equal it seat by seat.
        const std::vector<TQV_Guest*> modelled = ga.AppliedOccupants(c);
        ga.ApplyChromosome(c);
        EXPECT_EQ(w.SeatOf(w.seats[8]), w.guests[0]);
        EXPECT_EQ(w.SeatOf(w.seats[0]), nullptr);
        // Seat 0 is free now but takes only guest 0, so the displaced guest ends without a seat
        // rather than on one that refuses him.
        EXPECT_EQ(w.seating->GetSeat(displaced), nullptr);
        EXPECT_EQ(Occupants(w), modelled);
        w.ExpectSound("chromosome");
    }
    for (uint64_t seed = 1; seed <= 5; ++seed) {
        for (bool genetic : {true, false}) {
            HeadTableWorld w;
            TSeatingRandom rng(seed);
            const TSeatingRun run{nullptr, &rng, {}};
            if (genetic)
                GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
            else
                AutoSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
            w.ExpectSound((genetic ? "genetic seed " : "quick seed ") + std::to_string(seed));
        }
    }
}

TEST(GeneticTest, TheResultNeverScoresBelowItsGreedyStart)
{
    // Seeded events as the benchmark builds them, smaller: tables of eight a table apart,
    // relations -6..6 on about a third of the pairs, a couple every ten guests, a group
    // held together by the cohesion setting.
    // A run whose fitness leaves the relations out ends below its greedy start on them.
    const std::pair<int32_t, double> cases[] = {{20, 1.0}, {60, 1.0}, {60, 0.0}};
    for (const auto& [guests, weightRelation] : cases)
        for (uint64_t seed = 1; seed <= 3; ++seed) {
            SeaterWorld w;
            // Adds tables until there are seats for a tenth more than the guests: 20 guests ask
            // for 22 seats and get three tables with 24, 60 ask for 66 and get nine tables with
            // 72.
            for (int32_t t = 0; t * 8 < guests + guests / 10; ++t)
                w.AddRowTable(8, (t % 4) * 900, (t / 4) * 300);
            w.AddGuests(guests);
            TSeatingRandom events(seed);
            for (int32_t i = 0; i + 1 < guests; i += 10)
                w.Relate(w.guests[size_t(i)], w.guests[size_t(i + 1)], 5, "ESCORT", true);
            for (int32_t j = 2; j < 7; ++j)
                w.ev->AddGuestToGroupByID("G", w.guests[size_t(j)]);
            w.System().SetField("SYS_GROUP_COHESION_PREF", "4");
            // Pairs whose lower index is a multiple of ten are left out, so no random relation is
            // laid over the couples set above.
            for (int32_t a = 0; a < guests; ++a)
                for (int32_t b = a + 1; b < guests; ++b)
                    if (events() % 3 == 0 && a % 10 != 0)
                        w.Relate(w.guests[size_t(a)], w.guests[size_t(b)], int(events() % 13) - 6);
            // A generator of its own for the run: numbers drawn while building the event do not
            // shift those the seater gets.
            TSeatingRandom rng(seed);
            TGeneticSeater ga(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
            ga.FConfig.PopulationSize = 40;
            ga.FConfig.MaxGenerations = 30;
            ga.FConfig.WeightRelation = weightRelation;
            ga.Run();
            ASSERT_NE(ga.GreedyStart(), nullptr);
            const TGAChromosome greedy = *ga.GreedyStart();
            const TGAChromosome best = *ga.BestChromosome();
            // Turns genes back into guests, since the greedy seater scores a list of occupants by
            // seat and knows nothing of chromosomes.
            std::vector<TQV_Guest*> greedyOccupants(w.seats.size(), nullptr);
            for (size_t s = 0; s < w.seats.size(); ++s)
                if (greedy.FGenes[s] >= 0)
                    greedyOccupants[s] = w.guests[size_t(greedy.FGenes[s])];
            // Scores with the quick seater's own measure, which the weights in FConfig do not
            // touch, so the comparison holds for the case with weight 0 as well.
            TGuestSeater shown(w.seats, TSeatingRun{});
            const float applied = shown.ScoreCurrentSeating();
            EXPECT_GE(applied, shown.ScoreSeating(greedyOccupants)) << guests << " guests, seed " << seed;
            EXPECT_GE(ga.RelationScore(best), ga.RelationScore(greedy)) << guests << " guests, seed " << seed;
            for (TQV_Guest* g : w.guests)
                EXPECT_NE(w.seating->GetSeat(g), nullptr) << guests << " guests, seed " << seed;
            // With weight 0 the evolution cannot see relations and drifts away from the good
            // pairs. The final check against the greedy start does see them and has to bring that
            // start back.
            if (weightRelation == 0)
                EXPECT_TRUE(ga.FellBackToGreedyStart()) << "seed " << seed;
        }
}

// What the Guests menu's seat command gives on a real-looking event: the room score
// the room shows, the greedy seater's score and the relation term, for either engine.
struct SeatedScores {
    float room = 0, seating = 0;
    double relations = 0;
};

// Builds the event from the guest count and the seed alone, so a call for either engine starts
// from the same room and the scores can be compared.
SeatedScores SeatFromGuestsMenu(int32_t guestCount, uint64_t seed, bool genetic, int32_t seatedByHand)
{
    SeaterWorld w;
    w.AddRealEvent(guestCount, seed);
    // Guest i goes to seat i; seatedByHand must not exceed the number of guests or seats.
    for (int32_t i = 0; i < seatedByHand; ++i)
        w.seating->SeatGuest(w.seats[size_t(i)], w.guests[size_t(i)]);
    TSeatingRandom rng(seed);
    // Every look at the clock is two seconds on: the optimiser's budget lasts a dozen
    // generations and a short local search.
    std::chrono::steady_clock::time_point now{};
    const TSeatingRun run{nullptr, &rng, [&] { return now += std::chrono::seconds(2); }};
    if (genetic)
        GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
    else
        AutoSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
    SeatedScores out;
    out.room = w.room->CalculateScore();
    out.seating = TGuestSeater(w.seats, TSeatingRun{}).ScoreCurrentSeating();
    // This second seater is never run. It only lends its RelationScore, so the quick seater's
    // result is measured by the same term as the optimiser's.
    TGeneticSeater term(w.seats, w.guests, w.guests, true, TSeatingRun{nullptr, &rng, {}});
    TGAChromosome c(term.SeatCount(), term.GuestCount());
    // Translates the room into genes by looking up each guest's index; empty seats keep the value
    // the chromosome starts with.
    for (size_t s = 0; s < w.seats.size(); ++s)
        if (const TQV_Guest* g = w.SeatOf(w.seats[s]))
            c.FGenes[s] = int32_t(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin());
    out.relations = term.RelationScore(c);
    return out;
}

TEST(GeneticTest, FromTheGuestsMenuTheOptimiserNeverScoresBelowTheQuickSeater)
{
    // The large event has most tables seated by hand already (every guest is still
    // selected and may move), which keeps the quick seater's starts few here.
    const std::pair<int32_t, int32_t> cases[] = {{40, 0}, {60, 0}, {120, 0}, {600, 540}};
    for (const auto& [guests, byHand] : cases)
        for (const uint64_t seed : {3u, 11u}) {
            // The two smaller events run with both seeds, the two larger ones with seed 3 only,
            // which makes six comparisons.
            if (guests >= 120 && seed != 3)
                continue;
            const SeatedScores quick = SeatFromGuestsMenu(guests, seed, false, byHand);
            const SeatedScores ga = SeatFromGuestsMenu(guests, seed, true, byHand);
            EXPECT_GE(ga.room, quick.room) << guests << " guests, seed " << seed;
            EXPECT_GE(ga.seating, quick.seating) << guests << " guests, seed " << seed;
            EXPECT_GE(ga.relations, quick.relations) << guests << " guests, seed " << seed;
            // If the quick seating scored 0, the comparisons above could hold without any relation
            // having counted.
            EXPECT_NE(quick.room, 0) << "the event has relations at the tables";
        }
}

TEST(GeneticTest, PreSeatingModeSetting)
{
    // Numbers are rounded, halves to the even neighbour: 1.5 and 2.5 both become 2. A comma works
    // as the decimal sign, so "0,6" rounds to 1. An empty text or a value outside the range, such
    // as 3, falls back to the included mode.
    struct Case {
        const char* text;
        TGAPreSeatingMode mode;
    } cases[] = {{"1", gaPreSeatFixed},       {"1.5", gaPreSeatFixedPass1}, {"2.5", gaPreSeatFixedPass1},
                 {"2", gaPreSeatFixedPass1},  {"0", gaPreSeatIncluded},     {"3", gaPreSeatIncluded},
                 {"", gaPreSeatIncluded},     {"0,6", gaPreSeatFixed}};
    for (const Case& c : cases) {
        TGenericDataSet sys;
        sys.SetField("SYS_GA_PRESEATING_MODE", c.text);
        EXPECT_EQ(PreSeatingModeSetting(&sys), c.mode) << c.text;
    }
}

TEST(GeneticTest, AbortAppliesTheBestSoFarAndSkipsTheSecondPass)
{
    GAWorld w;
    FakeRole& role = w.host.FRoleConfig.Add(1);
    // Guest 4 is the only one the role admits and seat 6 the only seat with the role, so the first
    // pass, over role seats, has exactly one placement to make.
    role.FCompatible = {w.guests[4]};
    w.seats[6]->FSeatRole = 1;
    FakeProgress progress;
    // Pressed at every pump, so the abort is in force from the first one on.
    progress.OnPump = [](FakeProgress& p) { p.FAbort = true; };
    TSeatingRandom rng(4);
    const int32_t seated = GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, TSeatingRun{&progress, &rng, {}});
    EXPECT_EQ(seated, 1);
    EXPECT_EQ(w.SeatOf(w.seats[6]), w.guests[4]);
    // Nine guests stay without a seat although free ones remain: seating them is the work of the
    // second pass.
    EXPECT_EQ(w.seating->GetLinkCount(), 1);
    EXPECT_EQ(progress.FStarts, 1); // one run: the all-seat pass never started
    EXPECT_EQ(progress.FClosed, 1);
    // The host's last notice is the same closing one even after an abort.
    EXPECT_EQ(w.host.FSeatListNotices.back(), true);
}

// Seating a selection in included mode: the listed guests may take any free seat or
// each other's, never the seat of a guest left out of the list.
TEST(GeneticTest, IncludedPreSeatingKeepsTheSeatsOfGuestsOutsideTheList)
{
    SeaterWorld w;
    w.AddRowTable(4, 0, 0);
    w.AddGuests(4);
    w.seating->SeatGuest(w.seats[0], w.guests[3]);  // seated earlier, not selected now
    w.seating->SeatGuest(w.seats[3], w.guests[0]);  // selected and seated: may move
    // Leaves guest 3 out, whose seat 0 the run must therefore not touch.
    const std::vector<TQV_Guest*> listed(w.guests.begin(), w.guests.begin() + 3);
    TSeatingRandom rng(4);
    // The count of 3 includes guest 0, who had a seat before the run.
    EXPECT_EQ(RunGeneticSeater(w.seats, listed, true, gaPreSeatIncluded, TSeatingRun{nullptr, &rng, {}}), 3);
    EXPECT_EQ(w.SeatOf(w.seats[0]), w.guests[3]);
    // Compared as sets because any order of the three is right. An empty seat would put null into
    // the set and fail the test.
    const std::set<const TQV_Guest*> others{w.SeatOf(w.seats[1]), w.SeatOf(w.seats[2]), w.SeatOf(w.seats[3])};
    EXPECT_EQ(others, (std::set<const TQV_Guest*>{w.guests[0], w.guests[1], w.guests[2]}));
}

TEST(GeneticTest, WithoutObjectiveTheGreedyConstructionIsApplied)
{
    // No relations, roles or groups are set, so no seating is better than another and there is
    // nothing to evolve.
    SeaterWorld w;
    w.AddRowTable(4, 0, 0);
    w.AddGuests(3);
    FakeProgress progress;
    TSeatingRandom rng(4);
    EXPECT_EQ(RunGeneticSeater(w.seats, w.guests, true, gaPreSeatIncluded, TSeatingRun{&progress, &rng, {}}), 3);
    // Without anything to weigh, the guests fill the seats in list order and the last seat stays
    // empty.
    EXPECT_EQ(Occupants(w), (std::vector<TQV_Guest*>{w.guests[0], w.guests[1], w.guests[2], nullptr}));
    // The progress window is never opened, although one was handed in, because no generations run.
    EXPECT_EQ(progress.FStarts, 0);
}

// Random events with two roles, role seats, a hidden and a blocked seat and a printed
// ticket, seated soundly to begin with: whatever road moves guests, no seat ends up
// holding a guest it refuses, and both sides of the records agree.
TEST(GeneticTest, NoRoadLeavesAGuestOnASeatThatRefusesHim)
{
    for (uint64_t seed = 1; seed <= 6; ++seed)
        for (int road = 0; road < 5; ++road) {
            SeaterWorld w;
            w.AddRowTable(6, 0, 0);
            w.AddRowTable(6, 600, 0);
            w.AddRowTable(6, 0, 300);
            w.AddGuests(15);
            TSeatingRandom rng(seed);
            // Gives 0 to n - 1. It shares rng with the run further down, so adding a draw here
            // changes the whole case for a seed.
            auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
            FakeRole& bride = w.host.FRoleConfig.Add(1);
            FakeRole& family = w.host.FRoleConfig.Add(2);
            bride.FCompatible = {w.guests[0]};
            // The indices run from 1 to 14, so the bride is never in the second role. Repeated
            // draws fall together in the set, which may hold fewer than five guests.
            for (int i = 0; i < 5; ++i)
                family.FCompatible.insert(w.guests[size_t(1 + below(14))]);
            w.seats[0]->FSeatRole = 1;
            // Draws from seats 1 to 17 and so leaves the bride's seat 0 with its own role.
            for (int i = 0; i < 4; ++i)
                w.seats[size_t(1 + below(17))]->FSeatRole = 2;
            w.seats[size_t(below(18))]->SetFlag(sfHidden, true);
            w.Relate(w.guests[0], w.guests[1], 6, "ESCORT", true);
            for (int i = 0; i < 12; ++i)
                w.Relate(w.guests[size_t(below(15))], w.guests[size_t(below(15))], below(13) - 6, "", below(2) == 0);
            for (TQV_Guest* g : w.guests)
                if (below(3) > 0) {
                    // One try per guest: if the seat drawn is taken or refuses him, he starts
                    // without a seat. Both tests come before the direct placement so that the room
                    // is sound when the road begins.
                    TQV_Seat* s = w.seats[size_t(below(18))];
                    if (!s->IsOccupied() && s->CanSeatGuestInteractive(g))
                        s->setGuestInternal(g);
                }
            // Drawn from guests 2 to 14, so the printed ticket never falls on the couple of guests
            // 0 and 1.
            TQV_Guest* printed = w.guests[size_t(2 + below(13))];
            w.ticketing.Last->FPrinted.insert(printed);
            // May be null when the printed guest got no seat; he must then still be without one at
            // the end.
            TQV_Seat* printedSeat = w.seating->GetSeat(printed);
            const TSeatingRun run{nullptr, &rng, {}};
            std::string what = "seed " + std::to_string(seed) + " road " + std::to_string(road);
            switch (road) {
            case 0: GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, run); break;
            case 1: GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, false, run); break;
            case 2:
                // Sends the same call through the mode that keeps seats already taken.
                w.System().SetField("SYS_GA_PRESEATING_MODE", "1");
                GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
                break;
            case 3: AutoSeatGuestsInRoom(w.room.get(), w.guests, true, true, run); break;
            case 4:
                // Drags as a planner makes them: any guest onto any seat.
                for (int i = 0; i < 200; ++i)
                    w.seats[size_t(below(18))]->SetGuest(w.guests[size_t(below(15))]);
                break;
            }
            EXPECT_EQ(w.seating->GetSeat(printed), printedSeat) << what;
            for (TQV_Seat* s : w.seats)
                if (TQV_Guest* g = w.SeatOf(s)) {
                    EXPECT_EQ(w.seating->GetSeat(g), s) << what;
                    // The printed guest is judged by the check above, that his seat has not
                    // changed, and not by whether the seat would accept him now.
                    if (g != printed) {
                        EXPECT_TRUE(s->CanSeatGuestInteractive(g))
                            << what << ": " << g->GetDataset()->GetField("FIRSTNAME") << " on seat "
                            << (std::find(w.seats.begin(), w.seats.end(), s) - w.seats.begin());
                    }
                }
        }
}

} // namespace

namespace {

// A random event: families related both ways, a few dislikes, a role with its seats
// (enforced or not), guests outside the selection holding seats, some selected guests
// seated already; tight rooms have about as many free seats as selected guests.
struct RandomEvent : SeaterWorld {
    RandomEvent(uint64_t seed, bool tight)
    {
        TSeatingRandom rng(seed);
        auto below = [&](int32_t n) { return int32_t(rng() % uint64_t(n)); };
        // 20 to 40 selected guests and up to three outsiders.
        const int32_t selectedCount = 20 + below(21), outsiders = below(4);
        // A tight room is short of at most two seats, a loose one has half as many seats again as
        // selected guests. With 25 selected and 2 outsiders that is 25 to 27 seats against 39.
        const int32_t seatCount = tight ? selectedCount + outsiders - below(3) : selectedCount * 3 / 2 + outsiders;
        // The last table takes what is left over: 27 seats make three tables of eight and one of
        // three.
        for (int32_t t = 0; t * 8 < seatCount; ++t)
            AddRowTable(std::min(8, seatCount - t * 8), (t % 5) * 600, (t / 5) * 300);
        AddGuests(selectedCount + outsiders);
        // The selected guests come first and the outsiders last, so an index from selectedCount on
        // always means an outsider.
        selected.assign(guests.begin(), guests.begin() + selectedCount);
        // Cuts the selected guests into families of one to five in a row, the last one shortened
        // to fit. Each size is at least 1, so a always advances and the loop ends.
        for (int32_t a = 0; a < selectedCount;) {
            const int32_t size = std::min(1 + below(5), selectedCount - a);
            for (int32_t i = a; i < a + size; ++i)
                for (int32_t j = i + 1; j < a + size; ++j)
                    Relate(guests[size_t(i)], guests[size_t(j)], 5 + below(2), i == a && j == a + 1 ? "ESCORT" : "", true);
            a += size;
        }
        // A draw that pairs a guest with himself is dropped, so there may be fewer dislikes than a
        // quarter of the selected guests.
        for (int32_t i = 0; i < selectedCount / 4; ++i)
            if (const int32_t a = below(selectedCount), b = below(selectedCount); a != b)
                Relate(guests[size_t(a)], guests[size_t(b)], -3 - below(4));
        FakeRole& role = host.FRoleConfig.Add(1);
        for (int32_t i = 0; i < 1 + below(6); ++i) {
            TQV_Guest* g = guests[size_t(below(selectedCount))];
            role.FCompatible.insert(g);
            role.FScores[g] = 10 + below(30);
        }
        for (int32_t i = 0; i < 1 + below(4); ++i)
            seats[size_t(below(int32_t(seats.size())))]->FSeatRole = 1;
        if (below(2) == 0)
            System().SetField("SYS_ENFORCE_ROLE_SEATS", "1");
        // The inner loop works as a single try: once the outsider sits there the seat is occupied
        // and the condition ends it. If the seat is unsuitable from the start, the outsider goes
        // without one.
        for (int32_t i = selectedCount; i < int32_t(guests.size()); ++i)
            for (TQV_Seat* s = seats[size_t(below(int32_t(seats.size())))]; !s->IsOccupied() && s->CanSeatGuestInteractive(guests[size_t(i)]);)
                s->setGuestInternal(guests[size_t(i)]);
        for (int32_t i = 0; i < selectedCount / 5; ++i)
            if (TQV_Seat* s = seats[size_t(below(int32_t(seats.size())))];
                !s->IsOccupied() && s->CanSeatGuestInteractive(guests[size_t(i)]) && !seating->GetSeat(guests[size_t(i)]))
                s->setGuestInternal(guests[size_t(i)]);
        // Taken last, when the starting seating is complete; a null records a seat that began
        // empty.
        for (TQV_Seat* s : seats)
            before[s] = SeatOf(s);
    }
    // Every selected guest left without a seat finds no free seat that would take him,
    // and every guest outside the selection keeps his seat.
    void ExpectNoneLeftBesideAFreeSeat(const std::string& what)
    {
        // Only the pairing of an unseated guest with a free seat that accepts him is an error. In
        // a tight room guests may well be left over.
        for (TQV_Guest* g : selected) {
            if (seating->GetSeat(g))
                continue;
            for (size_t s = 0; s < seats.size(); ++s)
                EXPECT_FALSE(!SeatOf(seats[s]) && seats[s]->CanSeatGuestInteractive(g))
                    << what << ": " << g->GetDataset()->GetField("FIRSTNAME") << " unseated beside free seat " << s;
        }
        // Seats that began empty or with a selected guest are skipped, since those may change
        // hands.
        for (TQV_Seat* s : seats)
            if (TQV_Guest* held = before[s]; held && std::find(selected.begin(), selected.end(), held) == selected.end()) {
                EXPECT_EQ(SeatOf(s), held) << what << ": " << held->GetDataset()->GetField("FIRSTNAME") << " lost his seat";
            }
    }
    std::vector<TQV_Guest*> selected;
    std::map<TQV_Seat*, TQV_Guest*> before;
};

TEST(GeneticTest, NoSelectedGuestIsLeftUnseatedBesideAFreeSeatThatTakesHim)
{
    for (uint64_t seed = 1; seed <= 12; ++seed)
        for (bool tight : {false, true})
            for (int road = 0; road < 3; ++road) {
                const std::string what = "seed " + std::to_string(seed) + (tight ? " tight" : " loose") + " road " +
                                         std::to_string(road);
                RandomEvent w(seed, tight);
                TSeatingRandom rng(seed);
                // Every look at the clock is two seconds on: a dozen generations.
                std::chrono::steady_clock::time_point now{};
                const TSeatingRun run{nullptr, &rng, [&] { return now += std::chrono::seconds(2); }};
                if (road == 0) {
                    GeneticSeatGuestsInRoom(w.room.get(), w.selected, true, true, run);
                } else if (road == 1) {
                    AutoSeatGuestsInRoom(w.room.get(), w.selected, true, true, run);
                } else {
                    // The optimiser alone: the score it keeps is the score of what it applied.
                    TGeneticSeater ga(w.seats, w.selected, w.guests, true, run);
                    ga.FConfig.PopulationSize = 60;
                    ga.Run();
                    // Rebuilds the genes from the room itself. Empty seats and outsiders are not
                    // found in the selection, so they remain unplaced, as they are in the best
                    // chromosome.
                    TGAChromosome shown(ga.SeatCount(), ga.GuestCount());
                    for (size_t s = 0; s < w.seats.size(); ++s)
                        if (const auto it = std::find(w.selected.begin(), w.selected.end(), w.SeatOf(w.seats[s]));
                            it != w.selected.end())
                            shown.FGenes[s] = int32_t(it - w.selected.begin());
                    // Fails when applying the plan moves somebody the fitness did not reckon with,
                    // for instance a displaced guest who is given another seat.
                    EXPECT_NEAR(ga.BestFitness(), ga.EvaluateFitness(shown), 1e-6) << what;
                    EXPECT_EQ(shown.FGenes, ga.BestChromosome()->FGenes) << what;
                }
                w.ExpectNoneLeftBesideAFreeSeat(what);
            }
}

TEST(GeneticTest, TheCrossoverKeepsEveryGuestOfItsParents)
{
    // Eight seats, six guests, one seat held by a guest outside the list.
    for (TGAPreSeatingMode mode : {gaPreSeatIncluded, gaPreSeatFixed})
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SeaterWorld w;
            w.AddRowTable(8, 0, 0);
            w.AddGuests(7);
            w.seating->SeatGuest(w.seats[3], w.guests[6]);
            // Guest 1 is listed and seated, so his seat is fixed in one mode and open in the
            // other, while seat 3 belongs to the outsider in both.
            w.seating->SeatGuest(w.seats[5], w.guests[1]);
            const std::vector<TQV_Guest*> listed(w.guests.begin(), w.guests.begin() + 6);
            TSeatingRandom rng(seed);
            TGeneticSeater ga(w.seats, listed, w.guests, true, TSeatingRun{nullptr, &rng, {}});
            ga.FConfig.PreSeatingMode = mode;
            ga.InitFixedSeats();
            TGAChromosome p1(8, 6), p2(8, 6), c1(8, 6), c2(8, 6);
            int lost = 0;
            for (int i = 0; i < 100; ++i) {
                ga.CreateRandomChromosome(p1);
                ga.CreateRandomChromosome(p2);
                // The count of lost guests below means something only if both parents carry all
                // six.
                ASSERT_EQ(p1.PlacedCount(), 6);
                ASSERT_EQ(p2.PlacedCount(), 6);
                ga.OrderCrossover(p1, p2, c1, c2);
                // Two children should hold 6 guests each, 12 together; children with 6 and 5 would
                // add 1 to lost.
                lost += 12 - c1.PlacedCount() - c2.PlacedCount();
                // The outsider's seat must stay out of the exchange, or a listed guest would be
                // planned onto it.
                EXPECT_EQ(c1.FGenes[3], -1);
                EXPECT_EQ(c2.FGenes[3], -1);
            }
            EXPECT_EQ(lost, 0) << "seed " << seed;
        }
}

} // namespace

namespace {

// Families of five related +5/+6 both ways: a complete fill scores below zero (every
// relative not beside a guest counts against him), a fill cut short just above it.
struct FamilyWorld : SeaterWorld {
    // Eight families of five share six tables of eight. A table has room for only one whole
    // family, so at least two families must be split, however good the seating.
    FamilyWorld()
    {
        for (int t = 0; t < 6; ++t)
            AddRowTable(8, (t % 3) * 600, (t / 3) * 300);
        AddGuests(40);
        for (int a = 0; a < 40; a += 5)
            for (int i = a; i < a + 5; ++i)
                for (int j = i + 1; j < a + 5; ++j)
                    Relate(guests[size_t(i)], guests[size_t(j)], 5 + (i + j) % 2, "", true);
    }
};

TEST(GeneticTest, StopDuringTheQuickStartHandsBackTheBestCompleteFill)
{
    for (bool genetic : {false, true})
        for (int stopAt : {2, 30, 60, 95, 130, 200}) {
            const std::string what = std::string(genetic ? "optimiser" : "quick seater") + ", Stop at pump " +
                                     std::to_string(stopAt);
            FamilyWorld w;
            TSeatingRandom rng(5);
            FakeProgress progress;
            // Fixed at the moment Stop is pressed, because the bar may still move afterwards. For
            // example, three entries with maximum 47 mean two finished starts.
            size_t startsDone = 0;
            progress.OnPump = [&](FakeProgress& p) {
                if (p.FPumps == stopAt && !p.FStop) {
                    p.FStop = true;
                    // The quick seater's bar runs over its seats, one position before the first start.
                    startsDone = size_t(std::count_if(p.FBar.begin(), p.FBar.end(), [](const auto& b) { return b.first == 47; })) - 1;
                }
            };
            // Every look at the clock is a poll due: Stop acts inside a fill.
            std::chrono::steady_clock::time_point now{};
            const TSeatingRun run{&progress, &rng, [&] { return now += std::chrono::milliseconds(200); }};
            int32_t placed = 0;
            if (genetic) {
                TGeneticSeater ga(w.seats, w.guests, w.guests, true, run);
                placed = ga.Run();
                EXPECT_TRUE(ga.FellBackToQuickStart()) << what;
            } else {
                TGuestSeater quick(w.seats, run);
                // Set before FindSeating, so that the best fill is still there to read after a
                // Stop.
                quick.FKeepBestOnAbort = true;
                quick.FindSeating(w.guests, true);
                ASSERT_NE(quick.BestPopulation(), nullptr) << what;
                for (TQV_Guest* g : quick.BestPopulation()->FGuests)
                    placed += g ? 1 : 0;
            }
            // If the run used fewer pumps than stopAt, Stop was never pressed and the checks below
            // would say nothing about it.
            ASSERT_TRUE(progress.FStop) << what << ": the run ended before the pump";
            if (startsDone > 0) {
                // The cut fill may well have the higher score here, so a choice by score alone
                // would hand it back and leave guests standing. A complete fill has to win over a
                // partial one.
                EXPECT_EQ(placed, 40) << what << " after " << startsDone << " complete fills";
            } else {
                EXPECT_GT(placed, 0) << what << ": the cut fill is all there is";
            }
        }
}

} // namespace
