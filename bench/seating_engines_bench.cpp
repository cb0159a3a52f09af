// The greedy seater and the genetic optimiser on seeded events of 20 to 600 guests at
// round tables of 6, 8 and 10: relations -6..6 on about a third of the pairs, couples
// (escort relations) and groups held together by the group cohesion setting. For each
// engine: the seating score of the result (the greedy seater's score of the applied
// seating, the same measure for both), the time to reach it, the score of the best
// seating at 1 s and 10 s (copied at those instants, scored afterwards), split couples
// and groups, and the engine's own objective. One evaluation of the optimiser's
// fitness is timed beside a bare pass over the same relation pairs. The optimiser's
// relation term (the sum of the distance preferences of every related pair, which both
// seaters maximise) and its shown score stand beside those of its greedy start and of a
// plain seeded swap search (simulated annealing over swaps of two guests and moves to
// empty seats) on the same term with the same time budget. Both engines as the Guests
// menu runs them on real-looking events: room score, score, relation term and time.
// Run in Release.

#include "seaterfixture.h"
#include "event/guestrelations.h"
#include "model/tablefactory.h"
#include "seating/genetic.h"
#include "seating/guestseater.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <map>
#include <set>

using namespace qv;
using namespace qv::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Builds seeded events, lets the seating engines and a swap search loose on them, and publishes
// what comes out as benchmark counters. Seats and guests are handled by position: occupant lists,
// genes and distance look-ups share the order of the world's seat list, and genes hold positions
// in its guest list. The engine benchmarks rebuild the event from a fixed seed with the clock
// paused, run the engine, then score the seating left applied in the room. Snapshots taken during
// a run are applied and scored afterwards, so the run must have ended and its final seating must
// be put back.
struct BenchEvent {
    SeaterWorld w;
    std::vector<std::pair<TQV_Guest*, TQV_Guest*>> couples;

    BenchEvent(int32_t guests, uint64_t seed)
    {
        TSeatingRandom rng(seed);
        const int32_t sizes[] = {6, 8, 10};
        int32_t seats = 0, k = 0;
        // Tables are added until there is about a tenth more seats than guests, so later code may
        // put guest g on seat g. For 20 guests the target is 22: tables of 6, 8 and 10 give 6, 14,
        // then 24 seats.
        while (seats < guests + guests / 10) {
            const int32_t n = sizes[k % 3];
            auto t = TableFactory().CreateRoundTable(n, 0, "rctable2", false);
            t->MoveAbsolute((k % 8) * 500, (k / 8) * 500);
            auto* table = static_cast<TQV_Table*>(w.room->AddChild(std::move(t)));
            // The increment numbers the seats from 100000 upwards and also advances the count the
            // while condition tests; without it the loop would not end.
            for (TQV_Seat* s : table->FSeats)
                s->SetUniqueID(IntToGUID(int32_t(100000 + seats++)));
            w.seats.insert(w.seats.end(), table->FSeats.begin(), table->FSeats.end());
            ++k;
        }
        w.room->CalcCenterPoints();
        w.seating->AddSeatList(w.seats);
        w.AddGuests(guests);
        // Couples: every tenth guest with the next; groups of five every fifty guests.
        for (int32_t i = 0; i + 1 < guests; i += 10) {
            // Couples are guests 0 and 1, 10 and 11, and so on, always with the lower number
            // first, which is the order the relation loop below looks them up in.
            w.Relate(w.guests[size_t(i)], w.guests[size_t(i + 1)], 5, "ESCORT", true);
            couples.emplace_back(w.guests[size_t(i)], w.guests[size_t(i + 1)]);
        }
        // Groups start at guest 20 and are added only when all five members exist: 20 guests give
        // none, 60 give G20 alone, 120 give G20 and G70. The first two members of each group are
        // also a couple.
        for (int32_t i = 20; i + 5 <= guests; i += 50)
            for (int32_t j = i; j < i + 5; ++j)
                w.ev->AddGuestToGroupByID("G" + std::to_string(i), w.guests[size_t(j)]);
        w.System().SetField("SYS_GROUP_COHESION_PREF", "4");
        for (int32_t a = 0; a < guests; ++a)
            for (int32_t b = a + 1; b < guests; ++b)
                if (rng() % 3 == 0 && !w.ev->GetGuestRelationList().Find(w.guests[size_t(a)]->GetGUID(), w.guests[size_t(b)]->GetGUID()))
                    w.Relate(w.guests[size_t(a)], w.guests[size_t(b)], int(rng() % 13) - 6);
    }

    void Clear()
    {
        for (TQV_Seat* s : w.seats)
            w.seating->SeatGuest(s, nullptr);
    }
    // Takes one entry per seat, in the order of w.seats; a null entry leaves its seat empty.
    // Clearing first means nobody still sits where the previous seating had them when the new one
    // is laid down.
    void Apply(const std::vector<TQV_Guest*>& occupants)
    {
        Clear();
        for (size_t s = 0; s < occupants.size(); ++s)
            if (occupants[s])
                w.seating->SeatGuest(w.seats[s], occupants[s]);
    }
    // Scores whatever is applied at the moment with a fresh seater over the seats, so results of
    // different engines are measured alike. Call Apply first to score another seating.
    float Score()
    {
        TSeatingRun run;
        return TGuestSeater(w.seats, run).ScoreCurrentSeating();
    }
    int32_t SplitCouples()
    {
        int32_t n = 0;
        for (const auto& [a, b] : couples) {
            const TQV_Seat* sa = w.seating->GetSeat(a);
            const TQV_Seat* sb = w.seating->GetSeat(b);
            // A couple counts as split when the two sit at different tables, and also when either
            // has no seat.
            n += !sa || !sb || sa->FTable != sb->FTable;
        }
        return n;
    }
    int32_t SplitGroups()
    {
        std::map<const TQV_GuestGroup*, std::set<const void*>> tables;
        for (TQV_Guest* g : w.guests)
            if (g->GetGroup()) {
                const TQV_Seat* s = w.seating->GetSeat(g);
                // Members without a seat share one null entry, which counts as a table of its own:
                // four guests at one table and a fifth unseated give a set of two, so the group is
                // split.
                tables[g->GetGroup()].insert(s ? static_cast<const void*>(s->FTable) : nullptr);
            }
        int32_t n = 0;
        for (const auto& [grp, set] : tables)
            n += set.size() > 1;
        return n;
    }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Stops the greedy seater at 10 s and copies its best seating at 1 s.
class BudgetProgress : public TSilentSeatingProgress {
public:
    bool StopPressed() const override { return FStop; }
    // The seater's regular call doubles as the clock. The snapshot is taken at the first call from
    // 1 s on that finds a best population, and an empty FAt1s means it has not been taken yet. At
    // 10 s only a flag is set; the run ends when the seater next asks StopPressed and acts on it.
    void ProcessMessages() override
    {
        const double t = seconds(Clock::now() - FStart);
        if (t >= 1 && FAt1s.empty() && FSeater && FSeater->BestPopulation())
            FAt1s = FSeater->BestPopulation()->FGuests;
        if (t >= 10)
            FStop = true;
    }
    // Set again right before the run, so that building the seater doesn't use up the budget.
    Clock::time_point FStart = Clock::now();
    TGuestSeater* FSeater = nullptr;
    std::vector<TQV_Guest*> FAt1s;
    bool FStop = false;
};

// Expects the engine's final seating to be still applied. An empty snapshot means the run never
// reached that instant, and its counter is left out.
void Report(benchmark::State& state, BenchEvent& ev, double total, double toFinal, const std::vector<TQV_Guest*>& at1s,
            const std::vector<TQV_Guest*>& at10s, double objective, const char* ended)
{
    // Kept aside because scoring the snapshots overwrites the seating in the room; the counters of
    // the final result are therefore read before the first Apply.
    std::vector<TQV_Guest*> final;
    for (TQV_Seat* s : ev.w.seats)
        final.push_back(ev.w.SeatOf(s));
    state.counters["score"] = ev.Score();
    state.counters["split_couples"] = ev.SplitCouples();
    state.counters["split_groups"] = ev.SplitGroups();
    state.counters["objective"] = objective;
    state.counters["seconds"] = total;
    state.counters["to_final_s"] = toFinal;
    if (!at1s.empty()) {
        ev.Apply(at1s);
        state.counters["score_1s"] = ev.Score();
    }
    if (!at10s.empty()) {
        ev.Apply(at10s);
        state.counters["score_10s"] = ev.Score();
    }
    // Puts the engine's own result back, so the event leaves here as it came in.
    ev.Apply(final);
    state.SetLabel(ended);
}

void BM_Greedy(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchEvent ev(int32_t(state.range(0)), 42);
        BudgetProgress progress;
        TSeatingRandom rng(1);
        TSeatingRun run{&progress, &rng, {}};
        TGuestSeater seater(ev.w.Rooms(), false, run);
        // The seater needs the run, and with it the progress object, when it is constructed, so
        // the link back can only be made afterwards; ProcessMessages checks for null until then.
        progress.FSeater = &seater;
        state.ResumeTiming();
        progress.FStart = Clock::now();
        const int32_t starts = seater.SeatGuestsAutomatic(ev.w.guests, true);
        const double total = seconds(Clock::now() - progress.FStart);
        state.PauseTiming();
        state.counters["starts"] = starts;
        // The time of the last improvement isn't tracked here, so the total stands for both times.
        // No 10 s snapshot is passed because the run is told to stop at that point and its final
        // seating serves instead.
        Report(state, ev, total, total, progress.FAt1s, {}, seater.BestScore(),
               progress.FStop ? "stopped at 10 s" : "all starts and swaps done");
        state.ResumeTiming();
    }
}

void BM_Genetic(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchEvent ev(int32_t(state.range(0)), 42);
        TSeatingRandom rng(1);
        TSeatingRun run{nullptr, &rng, {}};
        TGeneticSeater ga(ev.w.seats, ev.w.guests, ev.w.guests, true, run);
        ga.FConfig.TimeLimitMs = 10000;
        const Clock::time_point start = Clock::now();
        std::vector<TQV_Guest*> at1s, at10s;
        // The start value lies far below any expected fitness, so the first generation reported
        // already counts as an improvement.
        double lastImprovement = 0, lastBest = -1e30;
        // Turns the best chromosome, one gene per seat with a guest's position or a negative
        // number for an empty seat, into the occupant list that Apply takes. The copy is needed
        // because the best chromosome may change as the run goes on.
        auto snapshot = [&] {
            std::vector<TQV_Guest*> occ(ev.w.seats.size(), nullptr);
            for (size_t s = 0; s < occ.size(); ++s)
                if (const int32_t g = ga.BestChromosome()->FGenes[s]; g >= 0)
                    occ[s] = ev.w.guests[size_t(g)];
            return occ;
        };
        // Snapshots are taken at the first generation that ends at or after the instant, not
        // exactly on it. A run that returns without reporting a generation past 10 s has no 10 s
        // score.
        ga.FOnGeneration = [&](int32_t, double best, int32_t, double) {
            const double t = seconds(Clock::now() - start);
            if (best > lastBest) {
                lastBest = best;
                lastImprovement = t;
            }
            if (t >= 1 && at1s.empty())
                at1s = snapshot();
            if (t >= 10 && at10s.empty())
                at10s = snapshot();
        };
        state.ResumeTiming();
        ga.Run();
        const double total = seconds(Clock::now() - start);
        state.PauseTiming();
        state.counters["generations"] = ga.GenerationsRun();
        // The reason is inferred from outside: elapsed time is tested first, then the generation
        // count, and what remains is put down to a lack of improvement. A run that meets both
        // limits is labelled with the time budget.
        const char* ended = total >= 10 ? "time budget (10 s)"
                            : ga.GenerationsRun() >= ga.FConfig.MaxGenerations ? "generation limit"
                                                                                 : "50 generations without improvement";
        Report(state, ev, total, lastImprovement, at1s, at10s, ga.BestFitness(), ended);
        state.counters["relation_term"] = ga.RelationScore(*ga.BestChromosome());
        if (const TGAChromosome* greedy = ga.GreedyStart()) {
            state.counters["greedy_start_relation_term"] = ga.RelationScore(*greedy);
            std::vector<TQV_Guest*> occ(ev.w.seats.size(), nullptr);
            for (size_t s = 0; s < occ.size(); ++s)
                if (const int32_t g = greedy->FGenes[s]; g >= 0)
                    occ[s] = ev.w.guests[size_t(g)];
            TSeatingRun scoring;
            // Scored straight from the list, without Apply, so the optimiser's seating stays in
            // the room.
            state.counters["greedy_start_score"] = TGuestSeater(ev.w.seats, scoring).ScoreSeating(occ);
        }
        state.counters["fell_back_to_greedy"] = ga.FellBackToGreedyStart();
        state.counters["fell_back_to_quick_seater"] = ga.FellBackToQuickStart();
        state.counters["local_search_ran"] = ga.LocalSearchRan();
        if (const TGAChromosome* quick = ga.QuickStart())
            state.counters["quick_start_relation_term"] = ga.RelationScore(*quick);
        state.ResumeTiming();
    }
}

// The yardstick of the optimiser's relation term: simulated annealing over swaps of two
// guests and moves of a guest to an empty seat, from every guest on the seat of its
// number, for the optimiser's time budget.
void BM_SwapSearch(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchEvent ev(int32_t(state.range(0)), 42);
        const int32_t G = int32_t(ev.w.guests.size()), S = int32_t(ev.w.seats.size());
        TSeatDistanceMatrix dist(ev.w.seats);
        TRelMatrix rel;
        rel.FillFromList(ev.w.guests, nullptr);
        // Both directions are stored, since g's relation to h and h's to g are separate entries
        // that may differ.
        struct Pair {
            int32_t g, h, rgh, rhg;
        };
        std::vector<Pair> pairs;
        std::vector<std::vector<int32_t>> pairsOf(static_cast<size_t>(G));
        // Taking only h > g records each pair once, while pairsOf lists it under both guests. The
        // lists hold indices rather than pointers, because pairs may reallocate while it grows.
        for (int32_t g = 0; g < G; ++g)
            for (int32_t h : rel.Neighbours(g))
                if (h > g) {
                    pairs.push_back({g, h, rel.Relation(g, h), rel.Relation(h, g)});
                    pairsOf[size_t(g)].push_back(int32_t(pairs.size() - 1));
                    pairsOf[size_t(h)].push_back(int32_t(pairs.size() - 1));
                }
        const TDistanceScoreTables& tables = GeneticScoreTables();
        // The two arrays are inverses and must change together: guestOn[seatOf[g]] is g for every
        // guest, and -1 marks an empty seat. The event has more seats than guests, so the starting
        // places fit.
        std::vector<int32_t> seatOf(static_cast<size_t>(G)), guestOn(static_cast<size_t>(S), -1);
        for (int32_t g = 0; g < G; ++g) {
            seatOf[size_t(g)] = g;
            guestOn[size_t(g)] = g;
        }
        auto pairScore = [&](const Pair& p) {
            const float d = dist.At(seatOf[size_t(p.g)], seatOf[size_t(p.h)]);
            return double(p.rgh ? DistancePreference(tables, p.rgh, d) : 0) +
                   double(p.rhg ? DistancePreference(tables, p.rhg, d) : 0);
        };
        // The skip argument leaves out the pair shared with another guest. Summing a with -1,
        // which matches nobody, and then b with a counts the pair of a and b once instead of
        // twice.
        auto guestSum = [&](int32_t g, int32_t skip) {
            double sum = 0;
            for (int32_t pi : pairsOf[size_t(g)])
                if (const Pair& p = pairs[size_t(pi)]; p.g != skip && p.h != skip)
                    sum += pairScore(p);
            return sum;
        };
        // Summed in full only here; from now on the term is carried forward by the change of each
        // accepted move, which touches just the pairs of one or two guests.
        double term = 0;
        for (const Pair& p : pairs)
            term += pairScore(p);
        double best = term;
        std::vector<int32_t> bestSeatOf = seatOf;
        TSeatingRandom rng(1);
        std::uniform_int_distribution<int32_t> seat(0, S - 1);
        std::uniform_real_distribution<double> unit(0, 1);
        const double budget = 10, t0 = 2, t1 = 0.01;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        int64_t moves = 0;
        double temperature = t0;
        // The count also rises for draws skipped by continue, so the clock is still read every
        // 4096 draws, and the moves counter includes skipped and rejected ones.
        for (;; ++moves) {
            if (moves % 4096 == 0) {
                const double t = seconds(Clock::now() - start);
                if (t >= budget)
                    break;
                // Cools geometrically from t0 to t1 over the budget. Halfway, at 5 s, it is 2 *
                // 0.005^0.5, about 0.14.
                temperature = t0 * std::pow(t1 / t0, t / budget);
            }
            const int32_t k = seat(rng), l = seat(rng);
            const int32_t a = guestOn[size_t(k)], b = guestOn[size_t(l)];
            // Exchanging a seat with itself or two empty seats changes nothing. With one of them
            // empty, the exchange is a plain move.
            if (k == l || (a < 0 && b < 0))
                continue;
            // Must be summed before the exchange, since pairScore reads the current seatOf.
            const double before = (a >= 0 ? guestSum(a, -1) : 0) + (b >= 0 ? guestSum(b, a) : 0);
            auto exchange = [&] {
                std::swap(guestOn[size_t(k)], guestOn[size_t(l)]);
                if (a >= 0)
                    seatOf[size_t(a)] = l;
                if (b >= 0)
                    seatOf[size_t(b)] = k;
            };
            exchange();
            const double delta = (a >= 0 ? guestSum(a, -1) : 0) + (b >= 0 ? guestSum(b, a) : 0) - before;
            // A move that doesn't lower the term is always taken, without a random draw. A loss of
            // 1 passes with a chance of exp(-0.5), about 0.61, at temperature 2, and practically
            // never at 0.01.
            if (delta >= 0 || unit(rng) < std::exp(delta / temperature)) {
                term += delta;
                // The small margin keeps rounding in the running sum from passing for a new best
                // and copying the whole seating for nothing.
                if (term > best + 1e-9) {
                    best = term;
                    bestSeatOf = seatOf;
                }
            } else {
                // Undoes the exchange in both arrays: a was on k and b on l before it.
                std::swap(guestOn[size_t(k)], guestOn[size_t(l)]);
                if (a >= 0)
                    seatOf[size_t(a)] = k;
                if (b >= 0)
                    seatOf[size_t(b)] = l;
            }
        }
        state.PauseTiming();
        std::vector<TQV_Guest*> occ(static_cast<size_t>(S), nullptr);
        for (int32_t g = 0; g < G; ++g)
            occ[size_t(bestSeatOf[size_t(g)])] = ev.w.guests[size_t(g)];
        ev.Apply(occ);
        state.counters["relation_term"] = best;
        state.counters["score"] = ev.Score();
        state.counters["moves"] = double(moves);
        state.ResumeTiming();
    }
}

// One fitness evaluation, and beside it a bare pass over the same relation pairs.
void BM_Evaluate(benchmark::State& state)
{
    BenchEvent ev(int32_t(state.range(0)), 42);
    TSeatingRandom rng(1);
    TSeatingRun run{nullptr, &rng, {}};
    TGeneticSeater ga(ev.w.seats, ev.w.guests, ev.w.guests, true, run);
    // Set-up stays outside the loop and is not timed; one random chromosome is then evaluated over
    // and over, so the figure is the cost of a single evaluation.
    ga.InitFixedSeats();
    TGAChromosome c(ga.SeatCount(), ga.GuestCount());
    ga.CreateRandomChromosome(c);
    for (auto _ : state)
        benchmark::DoNotOptimize(ga.EvaluateFitness(c));
    state.counters["relations"] = double(ev.w.ev->GetGuestRelationList().Count());
}

void BM_BarePass(benchmark::State& state)
{
    BenchEvent ev(int32_t(state.range(0)), 42);
    // Guests are resolved to positions beforehand, so the timed loop holds no map or GUID
    // look-ups, only two seat look-ups, a distance and an addition per relation.
    std::map<const TQV_Guest*, int32_t> pos;
    for (size_t i = 0; i < ev.w.guests.size(); ++i)
        pos[ev.w.guests[i]] = int32_t(i);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    auto& rels = ev.w.ev->GetGuestRelationList();
    for (const TGuestRelation* r : rels.GetRelations())
        pairs.emplace_back(pos[rels.GuestFromGUID(r->guestID1())], pos[rels.GuestFromGUID(r->guestID2())]);
    std::vector<int32_t> seatOf(ev.w.guests.size());
    for (size_t i = 0; i < seatOf.size(); ++i)
        seatOf[i] = int32_t(i);
    TSeatDistanceMatrix d(ev.w.seats);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& [a, b] : pairs)
            sum += d.At(seatOf[size_t(a)], seatOf[size_t(b)]);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["relations"] = double(pairs.size());
}

// The Guests menu's seat command (role seats first, then all seats) with either engine
// on the seeded real-looking events of the seating tests: the room score the room shows,
// the greedy seater's score and the relation term of the applied seating, and the time.
// range(0): guests; range(1): 1 the optimiser, 0 the quick seater.
void BM_GuestsMenu(benchmark::State& state)
{
    const bool genetic = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        SeaterWorld w;
        w.AddRealEvent(int32_t(state.range(0)), 3);
        TSeatingRandom rng(3);
        const TSeatingRun run{nullptr, &rng, {}};
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        if (genetic)
            GeneticSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
        else
            AutoSeatGuestsInRoom(w.room.get(), w.guests, true, true, run);
        const double total = seconds(Clock::now() - start);
        state.PauseTiming();
        // This optimiser is never run; it is built after the clock has stopped, just to compute
        // the relation term of the seating that either engine applied.
        TGeneticSeater term(w.seats, w.guests, w.guests, true, run);
        TGAChromosome c(term.SeatCount(), term.GuestCount());
        // Translates the applied seating into genes, the guest's position in w.guests for each
        // taken seat. Genes of empty seats keep the value the chromosome was constructed with.
        for (size_t s = 0; s < w.seats.size(); ++s)
            if (const TQV_Guest* g = w.SeatOf(w.seats[s]))
                c.FGenes[s] = int32_t(std::find(w.guests.begin(), w.guests.end(), g) - w.guests.begin());
        state.counters["room_score"] = w.room->CalculateScore();
        state.counters["score"] = TGuestSeater(w.seats, TSeatingRun{}).ScoreCurrentSeating();
        state.counters["relation_term"] = term.RelationScore(c);
        state.counters["seconds"] = total;
        state.SetLabel(genetic ? "optimiser" : "quick seater");
        state.ResumeTiming();
    }
}

} // namespace

// Stop (0) or Abort (1) pressed 2 s into the optimiser's quick start at 2,000 guests:
// the time from the press to the seating being applied and the run returning, and the
// longest time the window went without its messages after the press.
class PressProgress : public TSilentSeatingProgress {
public:
    explicit PressProgress(bool abort) : FAbortKind(abort) {}
    // There is a single press; FAbortKind decides whether the optimiser sees it as Stop or as
    // Abort, never as both.
    bool StopPressed() const override { return FPressed && !FAbortKind; }
    bool AbortPressed() const override { return FPressed && FAbortKind; }
    void SetPosition(int32_t) override { ++FPositions; }
    // The press falls on the first call at 2 s or later, and gaps are measured from that call on.
    // With calls at 1.9, 2.1, 2.4 and 2.5 s the press is at 2.1 and the longest gap 0.3 s.
    void ProcessMessages() override
    {
        const Clock::time_point now = Clock::now();
        if (FPressed)
            FMaxGap = std::max(FMaxGap, seconds(now - FLast));
        else if (now - FStart >= std::chrono::seconds(2)) {
            FPressed = true;
            FPressedAt = now;
        }
        FLast = now;
    }
    bool FAbortKind;
    bool FPressed = false;
    int32_t FPositions = 0;
    double FMaxGap = 0;
    // FLast copies FStart and so must be declared after it. FPressedAt means something only once
    // FPressed is set.
    Clock::time_point FStart = Clock::now(), FLast = FStart, FPressedAt;
};

void BM_PressDuringQuickStart(benchmark::State& state)
{
    const int32_t guests = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        BenchEvent ev(guests, 7);
        TSeatingRandom rng(7);
        PressProgress progress(state.range(1) != 0);
        TGeneticSeater ga(ev.w.seats, ev.w.guests, ev.w.guests, true, TSeatingRun{&progress, &rng, {}});
        state.ResumeTiming();
        // Both are reset so that the 2 s count from the start of the run and not from the making
        // of the event.
        progress.FStart = progress.FLast = Clock::now();
        const int32_t seated = ga.Run();
        const Clock::time_point end = Clock::now();
        // A run that finished before the press reports -1 instead of a time.
        state.counters["press_to_applied_s"] = progress.FPressed ? seconds(end - progress.FPressedAt) : -1;
        state.counters["max_gap_after_press_s"] = progress.FMaxGap;
        state.counters["bar_positions_set"] = progress.FPositions;
        state.counters["seated"] = seated;
        state.counters["quick_start_applied"] = ga.FellBackToQuickStart();
    }
}

// One iteration each, as a run can take many seconds and a further one would overwrite the
// counters.
BENCHMARK(BM_GuestsMenu)
    ->ArgsProduct({{40, 60, 120, 600}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Greedy)->Arg(20)->Arg(40)->Arg(60)->Arg(120)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Genetic)->Arg(20)->Arg(40)->Arg(60)->Arg(120)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SwapSearch)->Arg(20)->Arg(40)->Arg(60)->Arg(120)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PressDuringQuickStart)->ArgsProduct({{2000}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond);
// No iteration count is fixed for these two: the calls are short, so the library repeats them
// until the timing is steady.
BENCHMARK(BM_Evaluate)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePass)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
