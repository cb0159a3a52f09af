/*
 * Seats a guest list on a seat list by genetic search. A chromosome has one gene per seat: a
 * position in the guest list, or -1 for no listed guest. The constructor turns relations, roles
 * and permissions into index tables; Run takes the quick seater's seating, breeds a population,
 * polishes the best member by swaps and compares it with the greedy and quick starts before
 * writing to the seats. InitFixedSeats must come before any chromosome is built. Methods share the
 * FUsed, FSeatOf and FScratch vectors, so their contents do not survive a call that refills them.
 * The drivers at the end run it over rooms.
 */
#include "seating/genetic.h"

#include "core/format.h"
#include "core/logger.h"
#include "core/uil.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seating/guestseater.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>
#include <map>
#include <optional>

namespace qv {

void TGAChromosome::Assign(const TGAChromosome& source)
{
    // The gene buffer is reused: between chromosomes of equal length this allocates nothing, which
    // counts because every generation copies its elite and many parents this way.
    FGenes.assign(source.FGenes.begin(), source.FGenes.end());
    FFitness = source.FFitness;
    FSeatCount = source.FSeatCount;
    FGuestCount = source.FGuestCount;
}

void TGAChromosome::Clear()
{
    std::fill(FGenes.begin(), FGenes.end(), -1);
    // Stands for "not evaluated yet": LocalSearch evaluates a chromosome first when its fitness is
    // -1e30 or lower.
    FFitness = -1e30;
}

// A fixed seat whose holder is outside the list has the gene -1, so its holder is not counted
// here.
int32_t TGAChromosome::PlacedCount() const
{
    return int32_t(std::count_if(FGenes.begin(), FGenes.end(), [](int32_t g) { return g >= 0; }));
}

int32_t GARound(double value) { return int32_t(std::nearbyint(value)); }

// Call once per finished generation. A gain of 0.001 or less counts as standstill and leaves best
// as it was, so several small gains can add up to an improvement later. The result tells the
// caller to copy the top chromosome, which keeps it in step with best.
bool TGAStagnation::Step(double top, double& best, const TGAConfig& config)
{
    const bool improved = top > best + 0.001;
    if (improved) {
        best = top;
        Count = 0;
    } else {
        ++Count;
    }
    // The base rate holds through 20 generations without improvement; from the 21st the rate grows
    // by half each time, up to 0.3. From a base of 0.1 it goes 0.15, 0.225, 0.3. An improvement
    // sets Count to 0 and so brings the base rate back.
    Rate = Count > 20 ? std::min(Rate * 1.5, 0.3) : config.BaseMutationRate;
    return improved;
}

// ---------------------------------------------------------------------------------

TGeneticSeater::TGeneticSeater(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& seatGuestList,
                               const std::vector<TQV_Guest*>& fullGuestList, bool bWithRelations,
                               const TSeatingRun& run)
    : FRun(run), FRandom(run.Random ? run.Random : &FOwnRandom)
{
    // The order of both lists is the numbering used by the genes and the tables below. Seats and
    // guests are held by pointer and have to outlive the seater.
    FSeats = seats;
    FGuests = seatGuestList;
    FWithRelations = bWithRelations;
    FSeatCount = int32_t(FSeats.size());
    FGuestCount = int32_t(FGuests.size());
    FDistanceMatrix.Update(FSeats);
    FRelationMatrix.FillFromList(fullGuestList, bWithRelations ? nullptr : &seatGuestList);

    const size_t n = size_t(FSeatCount), G = size_t(FGuestCount);
    // Two numberings meet here. FListPos leads from a relation matrix position to a list position
    // and stays -1 for a guest who is in the matrix but not to be seated. FMatrixPos leads back
    // and stays -1 for a listed guest unknown to the matrix, who then gets no pairs and no
    // escorts.
    FListPos.assign(size_t(FRelationMatrix.Count()), -1);
    FMatrixPos.assign(G, -1);
    for (size_t g = 0; g < G; ++g)
        if (const int32_t m = FRelationMatrix.IndexOf(FGuests[g]); m >= 0) {
            FMatrixPos[g] = m;
            FListPos[size_t(m)] = int32_t(g);
        }

    // Seat by seat: each seat is read once for every guest while it is in the cache (a
    // pass over a hall's seats per guest read every seat from memory again).
    FCanSeat.assign(G * n, 0);
    // The answers lie guest by guest: with 10 seats, guest 2 on seat 3 is entry 23. They are asked
    // once, so a later change to a seat or guest needs a new seater.
    for (size_t s = 0; s < n; ++s)
        for (size_t g = 0; g < G; ++g)
            FCanSeat[g * n + s] = FSeats[s]->CanSeatGuestInteractive(FGuests[g]) ? 1 : 0;

    std::map<const TQV_Table*, int32_t> tables;
    FSeatTableIndex.assign(n, -1);
    // The current size is offered as the number of a new table, and emplace ignores it when the
    // table is known already. Tables are thus numbered 0, 1, 2 in the order of their first seat; a
    // seat without a table keeps -1.
    for (size_t s = 0; s < n; ++s)
        if (const TQV_Table* t = FSeats[s]->FTable)
            FSeatTableIndex[s] = tables.emplace(t, int32_t(tables.size())).first->second;
    FTableCount = int32_t(tables.size());

    FGuestPairs.assign(G, {});
    FGuestEscorts.assign(G, {});
    for (size_t g = 0; g < G; ++g) {
        const int32_t mg = FMatrixPos[g];
        if (mg < 0)
            continue;
        FRelationMatrix.ForEachNeighbour(mg, [&](int32_t mh) {
            const int32_t h = FListPos[size_t(mh)];
            // Drops a neighbour outside the list (-1) and the second sight of a pair, so a pair is
            // recorded once, from its lower list position.
            if (h <= int32_t(g))
                return;
            // Both directions are kept, since g may feel differently about h than h about g. The
            // values are narrowed to eight bits.
            FRelationPairs.push_back({int32_t(g), h, int8_t(FRelationMatrix.Relation(mg, mh)),
                                      int8_t(FRelationMatrix.Relation(mh, mg))});
            // Both guests get the index of the pair, so that SwapDelta can rescore just the pairs
            // of the two guests it moves.
            FGuestPairs[g].push_back(int32_t(FRelationPairs.size() - 1));
            FGuestPairs[size_t(h)].push_back(int32_t(FRelationPairs.size() - 1));
            if (FRelationMatrix.IsEscort(mg, mh)) {
                FEscortPairs.emplace_back(int32_t(g), h);
                FGuestEscorts[g].push_back(int32_t(FEscortPairs.size() - 1));
                FGuestEscorts[size_t(h)].push_back(int32_t(FEscortPairs.size() - 1));
            }
        });
    }
    FHasRelations = !FRelationPairs.empty();

    FRoleScore.assign(G * n, 0.0f);
    for (size_t s = 0; s < n; ++s) {
        if (FSeats[s]->FSeatRole <= 0)
            continue;
        // Set even when no role is found for the number. Such a seat scores 0, but Run then still
        // does the full search instead of the plain greedy seating.
        FHasRoles = true;
        if (IQVRole* role = FindRole(FSeats[s]->FSeatRole))
            for (size_t g = 0; g < G; ++g)
                FRoleScore[g * n + s] = float(role->CalculateRoleScore(FGuests[g]));
    }
    FEnforceRoleSeats = SettingNumber(HostSystemData(), "SYS_ENFORCE_ROLE_SEATS") > 0;

    FSeatOf.assign(G, -1);
    FSeatOf2.assign(G, -1);
    FUsed1.assign(G, 0);
    FUsed2.assign(G, 0);
    // These vectors hold guests in one method and the genes of seats in another, hence the larger
    // of the two counts.
    FScratch.reserve(std::max(G, n));
    FScratch2.reserve(std::max(G, n));
    FFixedSeats.assign(n, 0);
    FFixedGuestForSeat.assign(n, -1);
    FCurrentGuest.assign(n, -1);
    FBestChromosome = TGAChromosome(FSeatCount, FGuestCount);
    FGreedyStart = TGAChromosome(FSeatCount, FGuestCount);
    FQuickStart = TGAChromosome(FSeatCount, FGuestCount);
}

// Gives 0 to n - 1, both included. n must be at least 1, as the distribution has no valid range
// otherwise; callers check for empty seats and tables first. The number and order of draws decide
// the result for a given generator state.
int32_t TGeneticSeater::Random(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(*FRandom); }
double TGeneticSeater::RandomReal() { return std::uniform_real_distribution<double>(0.0, 1.0)(*FRandom); }

// Counts from FRunStart, which Run sets after the quick start, so a call before that point would
// measure from an older moment.
int32_t TGeneticSeater::elapsedMs() const
{
    return int32_t(std::chrono::duration_cast<std::chrono::milliseconds>(FRun.Now() - FRunStart).count());
}

// ---- fixed seats ----------------------------------------------------------------

void TGeneticSeater::InitFixedSeats()
{
    // Reads who sits where at this moment, so it belongs before the run writes to the seats. For a
    // guest listed twice emplace keeps the first position.
    std::map<const TQV_Guest*, int32_t> pos;
    for (int32_t g = 0; g < FGuestCount; ++g)
        pos.emplace(FGuests[size_t(g)], g);
    FFixedCount = 0;
    for (int32_t s = 0; s < FSeatCount; ++s) {
        FFixedSeats[size_t(s)] = 0;
        FFixedGuestForSeat[size_t(s)] = -1;
        const TQV_Guest* cur = FSeats[size_t(s)]->GetGuest();
        const auto it = cur ? pos.find(cur) : pos.end();
        FCurrentGuest[size_t(s)] = it == pos.end() ? -1 : it->second;
        // Included pre-seating lets the listed guests move; a guest outside the list
        // keeps the seat in every mode, or seating the selection would unseat them.
        if (cur && (FConfig.PreSeatingMode != gaPreSeatIncluded || FCurrentGuest[size_t(s)] < 0)) {
            FFixedSeats[size_t(s)] = 1;
            // This is -1 when the holder is outside the list: the seat is fixed, yet its gene
            // looks empty. That is why a search for a free seat has to test FFixedSeats as well as
            // the gene.
            FFixedGuestForSeat[size_t(s)] = FCurrentGuest[size_t(s)];
            ++FFixedCount;
        }
    }
    // Built anew so that a second run does not add to the first one's lists. The table mutations
    // draw their seats from here and thereby leave fixed seats alone.
    FTableUnfixed.assign(size_t(FTableCount), {});
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (FSeatTableIndex[size_t(s)] >= 0 && !FFixedSeats[size_t(s)])
            FTableUnfixed[size_t(FSeatTableIndex[size_t(s)])].push_back(s);
}

// Expects a cleared chromosome and a zeroed used vector, because it sets marks but resets none.
// Marking the holders keeps the later steps from placing them a second time.
void TGeneticSeater::ApplyFixedSeats(TGAChromosome& c, std::vector<uint8_t>& used) const
{
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (FFixedSeats[size_t(s)]) {
            const int32_t g = FFixedGuestForSeat[size_t(s)];
            c.FGenes[size_t(s)] = g;
            if (g >= 0)
                used[size_t(g)] = 1;
        }
}

// Puts back fixed genes that differ, without letting a guest appear on two seats.
void TGeneticSeater::EnforceFixedSeats(TGAChromosome& c)
{
    if (FFixedCount == 0)
        return;
    for (int32_t i = 0; i < FSeatCount; ++i) {
        if (!FFixedSeats[size_t(i)])
            continue;
        const int32_t g = FFixedGuestForSeat[size_t(i)];
        const int32_t present = c.FGenes[size_t(i)];
        if (present == g)
            continue;
        // Example: guest 4 is fixed to seat 2, but sits on seat 7 while guest 9 has seat 2. Guest
        // 9 gets seat 7 if he may sit there; if not, seat 7 becomes empty and he is left out. Seat
        // 2 then takes guest 4. With g at -1 the present guest is simply dropped.
        if (g >= 0)
            if (const int32_t j = FindGuestSeat(c, g); j >= 0 && j != i)
                // The displaced guest goes to the kept guest's old seat only where allowed.
                c.FGenes[size_t(j)] = present >= 0 && CanSeat(present, j) ? present : -1;
        c.FGenes[size_t(i)] = g;
    }
}

// g must be 0 or higher: -1 would match the first empty seat.
int32_t TGeneticSeater::FindGuestSeat(const TGAChromosome& c, int32_t g) const
{
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (c.FGenes[size_t(s)] == g)
            return s;
    return -1;
}

// ---- building chromosomes -----------------------------------------------------------

void TGeneticSeater::CreateRandomChromosome(TGAChromosome& c)
{
    c.Clear();
    std::fill(FUsed1.begin(), FUsed1.end(), 0);
    ApplyFixedSeats(c, FUsed1);
    FScratch.clear();
    for (int32_t g = 0; g < FGuestCount; ++g)
        if (!FUsed1[size_t(g)])
            FScratch.push_back(g);
    // Shuffles from the back. The partner is drawn from 0 to k with k itself included, which is
    // what makes every order equally likely.
    for (int32_t k = int32_t(FScratch.size()) - 1; k >= 1; --k)
        std::swap(FScratch[size_t(k)], FScratch[size_t(Random(k + 1))]);
    for (int32_t g : FScratch) {
        // The search for a seat begins at a random place and goes round once: with 5 seats and
        // start 3 it tries 3, 4, 0, 1, 2. A guest who finds no allowed free seat stays out of this
        // chromosome.
        const int32_t start = Random(FSeatCount);
        for (int32_t k = 0; k < FSeatCount; ++k) {
            const int32_t s = (start + k) % FSeatCount;
            if (!FFixedSeats[size_t(s)] && c.FGenes[size_t(s)] < 0 && CanSeat(g, s)) {
                c.FGenes[size_t(s)] = g;
                break;
            }
        }
    }
}

// Takes the guests in list order along a moving cursor p. As soon as one sits, his related guests
// are placed around him before the next in the list has a turn, so acquaintances cluster. The
// start seat alone makes the results differ, which is how Run gets varied greedy members.
void TGeneticSeater::CreateGreedyChromosome(TGAChromosome& c, int32_t start)
{
    c.Clear();
    std::fill(FUsed1.begin(), FUsed1.end(), 0);
    ApplyFixedSeats(c, FUsed1);
    const int32_t n = FSeatCount;
    auto open = [&](int32_t s) { return !FFixedSeats[size_t(s)] && c.FGenes[size_t(s)] < 0; };
    auto nextOpen = [&](int32_t from) {
        for (int32_t k = 0; k < n; ++k)
            if (const int32_t s = (from + k) % n; open(s))
                return s;
        return -1;
    };
    // Brings any start into 0 to n - 1, a negative one too: -1 with 10 seats becomes 9, where a
    // single % would leave -1.
    int32_t p = ((start % n) + n) % n;
    std::vector<TQV_Guest*> related;
    for (int32_t g = 0; g < FGuestCount; ++g) {
        if (FUsed1[size_t(g)])
            continue;
        p = nextOpen(p);
        if (p < 0)
            return;
        // When the cursor's seat is refused, the guest takes the lowest allowed free seat and the
        // cursor jumps there. If there is none he is skipped, and the cursor stays for the next
        // guest.
        if (!CanSeat(g, p)) {
            int32_t q = -1;
            for (int32_t s = 0; s < n && q < 0; ++s)
                if (open(s) && CanSeat(g, s))
                    q = s;
            if (q < 0)
                continue;
            p = q;
        }
        c.FGenes[size_t(p)] = g;
        FUsed1[size_t(g)] = 1;
        FRelationMatrix.GetRelatedGuests(FGuests[size_t(g)], related);
        for (TQV_Guest* rg : related) {
            const int32_t m = FRelationMatrix.IndexOf(rg);
            const int32_t r = m >= 0 ? FListPos[size_t(m)] : -1;
            if (r < 0 || FUsed1[size_t(r)])
                continue;
            // Looks only from g towards the related guest and only at the distance to p. The
            // fitness later counts both directions and all other pairs, so this is a quick
            // estimate.
            const int32_t rel = FRelationMatrix.Relation(FMatrixPos[size_t(g)], m);
            // Low enough that a seat with a negative preference still wins over no seat. Of equal
            // seats the first is kept.
            double best = -1e30;
            int32_t q = -1;
            for (int32_t s = 0; s < n; ++s)
                if (open(s) && CanSeat(r, s))
                    if (const double v = DistancePreference(GeneticScoreTables(), rel, FDistanceMatrix.At(p, s)); v > best) {
                        best = v;
                        q = s;
                    }
            if (q >= 0) {
                c.FGenes[size_t(q)] = r;
                FUsed1[size_t(r)] = 1;
            }
        }
        p = nextOpen(p);
        if (p < 0)
            return;
    }
}

// Starts from FCurrentGuest, which InitFixedSeats filled, and keeps a guest where CanSeat agrees.
// The others are shuffled and each takes the lowest free seat allowed to him, so with too few
// seats different guests are left over from call to call.
void TGeneticSeater::CreateCurrentSeatingChromosome(TGAChromosome& c)
{
    c.Clear();
    std::fill(FUsed1.begin(), FUsed1.end(), 0);
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (const int32_t g = FCurrentGuest[size_t(s)]; g >= 0 && CanSeat(g, s)) {
            c.FGenes[size_t(s)] = g;
            FUsed1[size_t(g)] = 1;
        }
    FScratch.clear();
    for (int32_t g = 0; g < FGuestCount; ++g)
        if (!FUsed1[size_t(g)])
            FScratch.push_back(g);
    for (int32_t k = int32_t(FScratch.size()) - 1; k >= 1; --k)
        std::swap(FScratch[size_t(k)], FScratch[size_t(Random(k + 1))]);
    for (int32_t g : FScratch)
        for (int32_t s = 0; s < FSeatCount; ++s)
            if (c.FGenes[size_t(s)] < 0 && !FFixedSeats[size_t(s)] && CanSeat(g, s)) {
                c.FGenes[size_t(s)] = g;
                break;
            }
}

// ---- fitness --------------------------------------------------------------------

void TGeneticSeater::fillSeatOf(const TGAChromosome& c, std::vector<int32_t>& seatOf) const
{
    // Turns the genes round: from guest to seat, with -1 for a guest not placed. The vector must
    // already have one entry per guest.
    std::fill(seatOf.begin(), seatOf.end(), -1);
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (const int32_t g = c.FGenes[size_t(s)]; g >= 0)
            seatOf[size_t(g)] = s;
}

// Adds what each of the two thinks of the distance; 0 means no relation in that direction. A pair
// with an unplaced guest gives 0, so the loss of a guest shows in the seated term rather than
// here.
double TGeneticSeater::pairScore(const TPair& p, int32_t sg, int32_t sh) const
{
    if (sg < 0 || sh < 0)
        return 0;
    const float d = FDistanceMatrix.At(sg, sh);
    double v = 0;
    if (p.rgh)
        v += DistancePreference(GeneticScoreTables(), p.rgh, d);
    if (p.rhg)
        v += DistancePreference(GeneticScoreTables(), p.rhg, d);
    return v;
}

// Together means at the same table: up to 2.5 apart gives 1, up to 5.0 gives 0.5, farther 0.1, so
// a distance of 3 scores 0.5. Different tables, a seat without a table or an unplaced partner give
// -1, which makes being at one table at any distance better than being apart.
double TGeneticSeater::escortScore(int32_t sg, int32_t sh) const
{
    if (sg < 0 || sh < 0)
        return -1;
    const int32_t t = FSeatTableIndex[size_t(sg)];
    if (t < 0 || t != FSeatTableIndex[size_t(sh)])
        return -1;
    const float d = FDistanceMatrix.At(sg, sh);
    return d <= 2.5f ? 1.0 : d <= 5.0f ? 0.5 : 0.1;
}

double TGeneticSeater::roleTerm(int32_t s, int32_t g) const
{
    return g < 0 ? 0.0 : double(FRoleScore[size_t(g) * size_t(FSeatCount) + size_t(s)]);
}

// Refills FSeatOf, as EscortScore does. A seat map that has to survive an evaluation must
// therefore be kept elsewhere, such as in FSeatOf2.
double TGeneticSeater::RelationScore(const TGAChromosome& c)
{
    fillSeatOf(c, FSeatOf);
    double sum = 0;
    for (const TPair& p : FRelationPairs)
        sum += pairScore(p, FSeatOf[size_t(p.g)], FSeatOf[size_t(p.h)]);
    return sum;
}

double TGeneticSeater::RoleScore(const TGAChromosome& c) const
{
    if (!FHasRoles)
        return 0;
    double sum = 0;
    for (int32_t s = 0; s < FSeatCount; ++s)
        sum += roleTerm(s, c.FGenes[size_t(s)]);
    // The divisor is the number of all seats, not of role seats: two role seats scoring 1 each
    // among 10 seats give 0.2. SwapDelta divides in the same way and has to follow a change here.
    return sum / double(std::max(FSeatCount, 1));
}

double TGeneticSeater::SeatedScore(const TGAChromosome& c) const
{
    // A share from 0 to 1; an empty guest list counts as fully seated and avoids the division by
    // zero.
    return FGuestCount == 0 ? 1.0 : double(c.PlacedCount()) / double(FGuestCount);
}

double TGeneticSeater::EscortScore(const TGAChromosome& c)
{
    if (FEscortPairs.empty())
        return 0;
    fillSeatOf(c, FSeatOf);
    double sum = 0;
    for (const auto& [g, h] : FEscortPairs)
        sum += escortScore(FSeatOf[size_t(g)], FSeatOf[size_t(h)]);
    // An average over the pairs, so it stays between -1 and 1 however many escorts there are.
    return sum / double(FEscortPairs.size());
}

// Stores the result in the chromosome, so it must be called after each change of genes that is not
// accounted for by SwapDelta. The seated share is scaled to percent: with 50 guests, each one
// placed adds 2 times WeightSeated.
double TGeneticSeater::EvaluateFitness(TGAChromosome& c)
{
    c.FFitness = RelationScore(c) * FConfig.WeightRelation + RoleScore(c) * FConfig.WeightRole +
                 SeatedScore(c) * FConfig.WeightSeated * 100 + EscortScore(c) * FConfig.WeightEscort;
    return c.FFitness;
}

// Tells how the fitness would change if the guests on seats k and l changed places, at the cost of
// their own pairs instead of a full evaluation. seatOf must match c on entry; it is altered in
// between and put back before the return, while c is not touched.
double TGeneticSeater::SwapDelta(const TGAChromosome& c, std::vector<int32_t>& seatOf, int32_t k, int32_t l) const
{
    const int32_t a = c.FGenes[size_t(k)], b = c.FGenes[size_t(l)];
    auto relSum = [&] {
        double s = 0;
        if (a >= 0)
            for (int32_t pi : FGuestPairs[size_t(a)]) {
                const TPair& p = FRelationPairs[size_t(pi)];
                s += pairScore(p, seatOf[size_t(p.g)], seatOf[size_t(p.h)]);
            }
        if (b >= 0)
            for (int32_t pi : FGuestPairs[size_t(b)]) {
                const TPair& p = FRelationPairs[size_t(pi)];
                // A pair made up of a and b stands in both guests' lists and was counted with a;
                // without this test it would count twice. With a at -1 the test lets every pair of
                // b through.
                if (p.g != a && p.h != a)
                    s += pairScore(p, seatOf[size_t(p.g)], seatOf[size_t(p.h)]);
            }
        return s;
    };
    auto escSum = [&] {
        double s = 0;
        if (a >= 0)
            for (int32_t ei : FGuestEscorts[size_t(a)])
                s += escortScore(seatOf[size_t(FEscortPairs[size_t(ei)].first)], seatOf[size_t(FEscortPairs[size_t(ei)].second)]);
        if (b >= 0)
            for (int32_t ei : FGuestEscorts[size_t(b)]) {
                const auto& [g, h] = FEscortPairs[size_t(ei)];
                if (g != a && h != a)
                    s += escortScore(seatOf[size_t(g)], seatOf[size_t(h)]);
            }
        return s;
    };
    // The old sums have to be taken before seatOf is changed, as the lambdas read the seats from
    // it.
    const double relBefore = relSum(), escBefore = escSum();
    if (a >= 0)
        seatOf[size_t(a)] = l;
    if (b >= 0)
        seatOf[size_t(b)] = k;
    const double relAfter = relSum(), escAfter = escSum();
    if (a >= 0)
        seatOf[size_t(a)] = k;
    if (b >= 0)
        seatOf[size_t(b)] = l;
    // The weights and divisors mirror EvaluateFitness. The seated term is missing because an
    // exchange leaves the number of placed guests as it is.
    double delta = (relAfter - relBefore) * FConfig.WeightRelation;
    if (FHasRoles)
        delta += (roleTerm(k, b) + roleTerm(l, a) - roleTerm(k, a) - roleTerm(l, b)) / double(std::max(FSeatCount, 1)) *
                 FConfig.WeightRole;
    if (!FEscortPairs.empty())
        delta += (escAfter - escBefore) / double(FEscortPairs.size()) * FConfig.WeightEscort;
    return delta;
}

// ---- operators -------------------------------------------------------------------

bool TGeneticSeater::allowedSwap(const TGAChromosome& c, int32_t i, int32_t j) const
{
    // Each guest is asked about the other's seat, and an empty side agrees to anything. Fixed
    // seats are not looked at here: the callers have to exclude them.
    const int32_t a = c.FGenes[size_t(i)], b = c.FGenes[size_t(j)];
    return (a < 0 || CanSeat(a, j)) && (b < 0 || CanSeat(b, i));
}

void TGeneticSeater::swapIfAllowed(TGAChromosome& c, int32_t i, int32_t j)
{
    if (allowedSwap(c, i, j))
        c.SwapGenes(i, j);
}

void TGeneticSeater::completeChild(const TGAChromosome& src, TGAChromosome& child, std::vector<uint8_t>& used,
                                   int32_t start, int32_t end)
{
    const int32_t n = FSeatCount;
    // Reading in src and writing in the child both begin behind the segment and wrap round, so the
    // guests keep the order they have in src. With 8 seats and a segment from 2 to 4, both start
    // at seat 5.
    int32_t j = (end + 1) % n;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t g = src.FGenes[size_t((end + 1 + i) % n)];
        if (g < 0 || used[size_t(g)])
            continue;
        // Steps over the segment. It ends because OrderCrossover leaves at least one seat outside
        // the segment.
        while (j >= start && j <= end)
            j = (j + 1) % n;
        // Once the cursor has wrapped, a seat may already be taken: it is never overwritten,
        // and a fixed seat keeps its holder (or stays empty for a guest outside the list).
        if (child.FGenes[size_t(j)] < 0 && !FFixedSeats[size_t(j)] && CanSeat(g, j)) {
            child.FGenes[size_t(j)] = g;
            used[size_t(g)] = 1;
        }
        // The cursor moves on even if the guest was refused. He is not tried on the next seat; the
        // loop below looks for a place for him.
        j = (j + 1) % n;
    }
    // Picks up the guests refused above and those src did not hold at all. They take the lowest
    // allowed free seat in list order, so a child can seat more guests than its parents.
    for (int32_t g = 0; g < FGuestCount; ++g) {
        if (used[size_t(g)])
            continue;
        for (int32_t s = 0; s < n; ++s)
            if (child.FGenes[size_t(s)] < 0 && !FFixedSeats[size_t(s)] && CanSeat(g, s)) {
                child.FGenes[size_t(s)] = g;
                used[size_t(g)] = 1;
                break;
            }
    }
}

void TGeneticSeater::OrderCrossover(const TGAChromosome& p1, const TGAChromosome& p2, TGAChromosome& c1,
                                   TGAChromosome& c2)
{
    const int32_t n = FSeatCount;
    // With one or two seats no segment can be cut that leaves a seat outside it, so the children
    // are plain copies of the parents.
    if (n <= 2) {
        c1.Assign(p1);
        c2.Assign(p2);
        return;
    }
    const int32_t a = Random(n), b = Random(n);
    int32_t start = std::min(a, b), end = std::max(a, b);
    // A segment of one seat is widened to two, backwards when it lies on the last seat so that it
    // stays in range.
    if (start == end) {
        if (end == n - 1)
            --start;
        else
            ++end;
    }
    // The segment must not cover all seats, or completeChild would find no seat to write to. This
    // happens just when start is 0: with 10 seats and a segment from 0 to 9, end becomes 5.
    if (end - start >= n - 1)
        end = start + n / 2;
    c1.Clear();
    c2.Clear();
    std::fill(FUsed1.begin(), FUsed1.end(), 0);
    std::fill(FUsed2.begin(), FUsed2.end(), 0);
    // The fixed seats first: neither the segment nor the completion may write onto them.
    ApplyFixedSeats(c1, FUsed1);
    ApplyFixedSeats(c2, FUsed2);
    for (int32_t s = start; s <= end; ++s) {
        if (FFixedSeats[size_t(s)])
            continue;
        // A guest already marked is one whom a fixed seat holds; copying him from the segment
        // would seat him twice. CanSeat is not asked, as the parent has him on this very seat.
        if (const int32_t g = p1.FGenes[size_t(s)]; g >= 0 && !FUsed1[size_t(g)]) {
            c1.FGenes[size_t(s)] = g;
            FUsed1[size_t(g)] = 1;
        }
        if (const int32_t g = p2.FGenes[size_t(s)]; g >= 0 && !FUsed2[size_t(g)]) {
            c2.FGenes[size_t(s)] = g;
            FUsed2[size_t(g)] = 1;
        }
    }
    // Crosswise: the child with the segment of one parent takes its remaining guests in the order
    // of the other.
    completeChild(p2, c1, FUsed1, start, end);
    completeChild(p1, c2, FUsed2, start, end);
    EnforceFixedSeats(c1);
    EnforceFixedSeats(c2);
}

void TGeneticSeater::Mutate(TGAChromosome& c)
{
    // One draw selects the kind of change: 40 % two seats, 20 % two tables, 15 % a shuffle at one
    // table and 25 % the guest with the lowest preference sum. Each can also end without a change,
    // so the real mutation rate is somewhat lower than the one asked for.
    const double x = RandomReal();
    if (x < 0.4)
        SwapMutation(c);
    else if (x < 0.6)
        TableSwapMutation(c);
    else if (x < 0.75)
        TableShuffleMutation(c);
    else
        WorstGuestMutation(c);
}

void TGeneticSeater::SwapMutation(TGAChromosome& c)
{
    if (FSeatCount < 2)
        return;
    // The number of draws is limited, because in a hall that is nearly all fixed a valid pair may
    // not exist. Two empty seats are accepted as a pair too, and then nothing changes.
    for (int t = 0; t < 21; ++t) {
        const int32_t i = Random(FSeatCount), j = Random(FSeatCount);
        if (i != j && !FFixedSeats[size_t(i)] && !FFixedSeats[size_t(j)] && allowedSwap(c, i, j)) {
            c.SwapGenes(i, j);
            return;
        }
    }
}

void TGeneticSeater::TableSwapMutation(TGAChromosome& c)
{
    if (FTableCount < 2)
        return;
    const int32_t a = Random(FTableCount);
    int32_t b = Random(FTableCount);
    // Ends only because there are at least two tables, which the test above ensures.
    while (b == a)
        b = Random(FTableCount);
    const auto& sa = FTableUnfixed[size_t(a)];
    const auto& sb = FTableUnfixed[size_t(b)];
    // Pairs the seats by position as far as the smaller list goes: 8 and 6 open seats give 6
    // pairs. A refused pair stays where it is, so two tables may exchange only some of their
    // guests.
    for (size_t k = 0; k < std::min(sa.size(), sb.size()); ++k)
        swapIfAllowed(c, sa[k], sb[k]);
}

void TGeneticSeater::TableShuffleMutation(TGAChromosome& c)
{
    if (FTableCount < 1)
        return;
    const auto& seats = FTableUnfixed[size_t(Random(FTableCount))];
    if (seats.size() < 2)
        return;
    FScratch.clear();
    for (int32_t s : seats)
        FScratch.push_back(c.FGenes[size_t(s)]);
    FScratch2.assign(FScratch.begin(), FScratch.end());
    for (int32_t k = int32_t(FScratch.size()) - 1; k >= 1; --k)
        std::swap(FScratch[size_t(k)], FScratch[size_t(Random(k + 1))]);
    // The whole new order is checked before the first gene is written, so the table changes
    // completely or not at all.
    for (size_t k = 0; k < seats.size(); ++k)
        if (FScratch[k] >= 0 && !CanSeat(FScratch[k], seats[k]))
            return; // the chromosome stays as it was
    for (size_t k = 0; k < seats.size(); ++k)
        c.FGenes[size_t(seats[k])] = FScratch[k];
}

void TGeneticSeater::WorstGuestMutation(TGAChromosome& c)
{
    // Finds the guest whose own preference sum is lowest and gives him the seat that suits him
    // best. Only his view counts, not that of the guest he changes places with; the later
    // evaluation judges the whole.
    fillSeatOf(c, FSeatOf2);
    // Preference sum of guest g seated on seat i towards its related guests, leaving
    // out the guests on the seats skip1 and skip2.
    auto prefs = [&](int32_t g, int32_t i, int32_t skip1, int32_t skip2) {
        double sum = 0;
        for (int32_t pi : FGuestPairs[size_t(g)]) {
            const TPair& p = FRelationPairs[size_t(pi)];
            // A pair is stored once, so g may be on either side of it; the relation taken is the
            // one g has to the other.
            const bool forward = p.g == g;
            const int32_t h = forward ? p.h : p.g;
            const int32_t rel = forward ? p.rgh : p.rhg;
            const int32_t j = FSeatOf2[size_t(h)];
            if (rel == 0 || j < 0 || j == skip1 || j == skip2)
                continue;
            sum += DistancePreference(GeneticScoreTables(), rel, FDistanceMatrix.At(i, j));
        }
        return sum;
    };
    int32_t worst = -1;
    double worstScore = 1e30;
    for (int32_t i = 0; i < FSeatCount; ++i) {
        const int32_t g = c.FGenes[size_t(i)];
        if (g < 0 || FFixedSeats[size_t(i)])
            continue;
        // Fixed guests are left out of the search, since they could not be moved anyway. Of equal
        // sums the first seat is kept.
        if (const double s = prefs(g, i, i, i); s < worstScore) {
            worstScore = s;
            worst = i;
        }
    }
    if (worst < 0)
        return;
    const int32_t g = c.FGenes[size_t(worst)];
    int32_t best = -1;
    double bestScore = worstScore;
    for (int32_t i = 0; i < FSeatCount; ++i) {
        if (i == worst || FFixedSeats[size_t(i)] || !CanSeat(g, i))
            continue;
        if (const int32_t o = c.FGenes[size_t(i)]; o >= 0 && !CanSeat(o, worst))
            continue;
        // The guest on seat i would move to the seat given up, so his present place on i says
        // nothing about the new distance and he is left out. Nothing moves unless the sum is
        // really higher than before.
        if (const double s = prefs(g, i, i, worst); s > bestScore) {
            bestScore = s;
            best = i;
        }
    }
    if (best >= 0)
        c.SwapGenes(worst, best);
}

// For each escort pair not close together, moves h towards g; g keeps his seat. Pairs are handled
// in turn, and a later one can move a guest an earlier one has placed.
void TGeneticSeater::RepairEscorts(TGAChromosome& c)
{
    if (FEscortPairs.empty())
        return;
    fillSeatOf(c, FSeatOf2);
    for (const auto& [g, h] : FEscortPairs) {
        const int32_t sg = FSeatOf2[size_t(g)], sh = FSeatOf2[size_t(h)];
        if (sg < 0 || sh < 0 || FFixedSeats[size_t(sh)])
            continue;
        const int32_t tg = FSeatTableIndex[size_t(sg)];
        // Good enough as it is: at one table and no more than 3.5 apart. Moving such pairs too
        // would disturb other guests for little gain.
        if (tg >= 0 && tg == FSeatTableIndex[size_t(sh)] && FDistanceMatrix.At(sg, sh) <= 3.5f)
            continue;
        // Looks for the seat nearest to g with g's table number that h may take, whether free or
        // occupied, as the occupant would be exchanged.
        int32_t q = -1;
        float best = 1e30f;
        for (int32_t s = 0; s < FSeatCount; ++s) {
            if (s == sg || s == sh || FFixedSeats[size_t(s)] || FSeatTableIndex[size_t(s)] != tg || !CanSeat(h, s))
                continue;
            if (const float d = FDistanceMatrix.At(sg, s); d < best) {
                best = d;
                q = s;
            }
        }
        if (q < 0)
            continue;
        // Only the nearest seat is tried. If its occupant may not sit where h comes from, the pair
        // stays as it was.
        const int32_t o = c.FGenes[size_t(q)];
        if (o >= 0 && !CanSeat(o, sh))
            continue;
        c.SwapGenes(q, sh);
        // The map has to follow the exchange, because the next pairs in this loop read their seats
        // from it.
        FSeatOf2[size_t(h)] = q;
        if (o >= 0)
            FSeatOf2[size_t(o)] = sh;
    }
}

// Fills role seats that are empty or held by a guest who may not sit there. Run uses it only when
// role seats are enforced, and before the evaluation, since the fitness is not updated here.
void TGeneticSeater::RepairRoleSeats(TGAChromosome& c)
{
    fillSeatOf(c, FSeatOf2);
    for (int32_t s = 0; s < FSeatCount; ++s) {
        if (FFixedSeats[size_t(s)] || FSeats[size_t(s)]->FSeatRole < 1)
            continue;
        const int32_t prev = c.FGenes[size_t(s)];
        if (prev >= 0 && CanSeat(prev, s))
            continue;
        // A guest without a seat is preferred, because placing him disturbs nobody else. The
        // former holder, if any, loses the seat and is left out for now.
        int32_t u = -1;
        for (int32_t g = 0; g < FGuestCount && u < 0; ++g)
            if (FSeatOf2[size_t(g)] < 0 && CanSeat(g, s))
                u = g;
        if (u >= 0) {
            c.FGenes[size_t(s)] = u;
            FSeatOf2[size_t(u)] = s;
            if (prev >= 0)
                FSeatOf2[size_t(prev)] = -1;
            continue;
        }
        // Otherwise a seated guest who qualifies changes places with the holder, who must be
        // allowed on the seat left behind. If the role seat was empty, the guest's old seat
        // becomes empty instead.
        for (int32_t k = 0; k < FGuestCount; ++k) {
            const int32_t a = FSeatOf2[size_t(k)];
            if (a < 0 || a == s || FFixedSeats[size_t(a)] || !CanSeat(k, s) || (prev >= 0 && !CanSeat(prev, a)))
                continue;
            c.SwapGenes(a, s);
            FSeatOf2[size_t(k)] = s;
            if (prev >= 0)
                FSeatOf2[size_t(prev)] = a;
            break;
        }
    }
}

// Seats guests left out by moving others along a chain, so nobody already placed loses his place.
// Example: free seat 5 suits only the guest on seat 2, and the guest left out may take seat 2; the
// first moves to 5 and the second gets 2. Returns whether genes changed; the fitness is then out
// of date and the caller has to evaluate.
bool TGeneticSeater::SeatLeftOutGuests(TGAChromosome& c)
{
    fillSeatOf(c, FSeatOf2);
    std::vector<int32_t> leftOut;
    for (int32_t g = 0; g < FGuestCount; ++g)
        if (FSeatOf2[size_t(g)] < 0)
            leftOut.push_back(g);
    if (leftOut.empty())
        return false;
    bool changed = false;
    // From each free seat, backwards: the guests who may take it, then the seats they
    // would leave, until a guest left out is found. A seat from which none was found
    // leads to none later either, until a chain has moved guests.
    std::vector<int32_t> via(size_t(FSeatCount), -1);
    // seen marks seats already queued. For such a seat, via names the one its occupant would move
    // on to, one step closer to the free seat.
    std::vector<uint8_t> seen(size_t(FSeatCount), 0);
    std::vector<int32_t> queue;
    for (int32_t f = 0; f < FSeatCount && !leftOut.empty(); ++f) {
        if (c.FGenes[size_t(f)] >= 0 || FFixedSeats[size_t(f)] || seen[size_t(f)])
            continue;
        queue.assign(1, f);
        seen[size_t(f)] = 1;
        int32_t end = -1, found = -1;
        for (size_t k = 0; k < queue.size() && found < 0; ++k) {
            const int32_t q = queue[k];
            for (size_t i = 0; i < leftOut.size(); ++i)
                if (CanSeat(leftOut[i], q)) {
                    found = int32_t(i);
                    end = q;
                    break;
                }
            if (found >= 0)
                break;
            for (int32_t h = 0; h < FGuestCount; ++h) {
                const int32_t p = FSeatOf2[size_t(h)];
                if (p < 0 || seen[size_t(p)] || FFixedSeats[size_t(p)] || !CanSeat(h, q))
                    continue;
                // Marked when queued, so a seat enters the queue once and following via from it
                // leads to the free seat without a loop.
                seen[size_t(p)] = 1;
                via[size_t(p)] = q;
                queue.push_back(p);
            }
        }
        if (found < 0)
            continue;
        // Along the chain each occupant moves one seat on; the guest left out takes the last.
        int32_t incoming = leftOut[size_t(found)];
        // Runs from the seat the guest left out can take to the free seat f. The occupant is read
        // before the gene is overwritten, then carried to the next seat; at f there is nobody to
        // carry on.
        for (int32_t cur = end;;) {
            const int32_t out = c.FGenes[size_t(cur)];
            c.FGenes[size_t(cur)] = incoming;
            FSeatOf2[size_t(incoming)] = cur;
            if (cur == f)
                break;
            incoming = out;
            cur = via[size_t(cur)];
        }
        // Each chain uses up one guest left out and one free seat, so starting over from the first
        // seat comes to an end.
        leftOut.erase(leftOut.begin() + found);
        changed = true;
        std::fill(seen.begin(), seen.end(), 0);
        f = -1; // seats passed over may lead somewhere now
    }
    return changed;
}

// Climbs by exchanging two seats at a time and keeps each gain as soon as it is found. Expects a
// valid FRunStart and FRunTimeLimitMs, which Run sets.
void TGeneticSeater::LocalSearch(TGAChromosome& c)
{
    if (!FHasRelations && !FHasRoles && FEscortPairs.empty())
        return;
    FLocalSearchRan = true;
    if (c.FFitness <= -1e30)
        EvaluateFitness(c);
    fillSeatOf(c, FSeatOf2);
    TProgressPump pump(FRun);
    bool improved = true, stopped = false;
    // A further pass is worthwhile only if the last one gained something, as each gain can open up
    // others. Three passes are the limit.
    for (int32_t pass = 1; pass <= 3 && improved && !stopped; ++pass) {
        improved = false;
        int32_t tried = 0;
        for (int32_t k = 0; k < FSeatCount && !stopped; ++k) {
            if (FFixedSeats[size_t(k)])
                continue;
            // Starts behind k because exchanging k with l is the same as l with k.
            for (int32_t l = k + 1; l < FSeatCount; ++l) {
                const int32_t a = c.FGenes[size_t(k)], b = c.FGenes[size_t(l)];
                if (FFixedSeats[size_t(l)] || (a < 0 && b < 0) || !allowedSwap(c, k, l))
                    continue;
                ++tried;
                // The threshold keeps rounding noise in the sums from passing as a gain and moving
                // guests back and forth. Genes, map and fitness are then brought up to date
                // together, as the next SwapDelta relies on the first two.
                if (const double delta = SwapDelta(c, FSeatOf2, k, l); delta > 1e-9) {
                    c.SwapGenes(k, l);
                    if (a >= 0)
                        FSeatOf2[size_t(a)] = l;
                    if (b >= 0)
                        FSeatOf2[size_t(b)] = k;
                    c.FFitness += delta;
                    improved = true;
                }
                // Buttons and clock are looked at on every 500th allowed exchange of a pass; a
                // pass with fewer runs through. Stopping keeps the gains made so far.
                if (tried % 500 == 0) {
                    if (IQVSeatingProgress* p = FRun.Progress) {
                        p->SetMessage(Format(GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_OPTIMIZING_DETAIL_MASK",
                                                                 "Optimizing best solution (pass %d, %d swaps)..."),
                                             pass, tried));
                        p->UpdateTime();
                    }
                    if (pump.Poll(true) || elapsedMs() >= int32_t(FRunTimeLimitMs)) {
                        stopped = true;
                        break;
                    }
                }
            }
        }
    }
    // Summed deltas drift; the kept fitness is a full evaluation.
    EvaluateFitness(c);
}

// An empty gene writes nothing, so a seat held by a guest outside the list is left as it is.
// AppliedOccupants uses the same test and must be changed along with this one.
void TGeneticSeater::ApplyChromosome(const TGAChromosome& c)
{
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (const int32_t g = c.FGenes[size_t(s)]; g >= 0 && CanSeat(g, s))
            FSeats[size_t(s)]->setGuestInternal(FGuests[size_t(g)]);
}

// ---- the run ----------------------------------------------------------------------

int32_t TGeneticSeater::Run()
{
    // Cleared before the early return, so that a run without seats or guests does not show the
    // outcome of an earlier one.
    FGenerationsRun = 0;
    FLocalSearchRan = false;
    FHasGreedyStart = false;
    FFellBack = false;
    FHasQuickStart = false;
    FFellBackToQuick = false;
    if (FSeatCount == 0 || FGuestCount == 0)
        return 0;
    InitFixedSeats();
    // A relation to a guest outside the list (an escort who was not selected, seated
    // already) is the quick seater's to weigh: the run goes through it.
    bool relatedOutside = false;
    // Any neighbour sets the flag. It makes a difference only when no pair was recorded within the
    // list, and a neighbour met then is one from outside.
    for (int32_t g = 0; g < FGuestCount && !relatedOutside && FWithRelations; ++g)
        if (const int32_t m = FMatrixPos[size_t(g)]; m >= 0)
            FRelationMatrix.ForEachNeighbour(m, [&](int32_t) { relatedOutside = true; });
    // With nothing to weigh, every seating of the same guests is as good as another: one greedy
    // pass from seat 0 is applied, without quick start, population or progress display.
    if (!FHasRelations && !FHasRoles && FEscortPairs.empty() && !relatedOutside) {
        CreateGreedyChromosome(FBestChromosome, 0);
        FHasBest = true;
        FBestFitness = EvaluateFitness(FBestChromosome);
        ApplyChromosome(FBestChromosome);
        return FBestChromosome.PlacedCount();
    }
    IQVSeatingProgress* progress = FRun.Progress;
    if (progress) {
        progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_INITIALIZING", "Initializing GA population..."));
        progress->SetMinimum(0);
        progress->SetMaximum(FConfig.MaxGenerations);
        progress->SetPosition(0);
        progress->EnableFitnessChart();
        progress->StartTime();
    }
    // Has to come after InitFixedSeats, since it builds a chromosome around the fixed seats, and
    // before the population, which takes in its result.
    bool pressed = findQuickStart();
    if (progress) {
        // The quick seater moved the bar over its own range.
        progress->SetMinimum(0);
        progress->SetMaximum(FConfig.MaxGenerations);
        progress->SetPosition(0);
    }
    // Stop or Abort during the quick start asked for its seating, at once.
    if (pressed)
        return applyQuickStart();
    // The budget is the optimiser's own: the quick seater's time comes before it.
    FRunStart = FRun.Now();
    FRunTimeLimitMs = FConfig.TimeLimitMs;
    // The generations leave a fifth of the budget to the local search.
    const int32_t generationsLimitMs = int32_t(FConfig.TimeLimitMs - FConfig.TimeLimitMs / 5);
    TProgressPump pump(FRun);
    // Building the first population takes seconds at thousands of seats: the window
    // runs between chromosomes, and Stop or Abort there hands back the quick start.
    auto interrupted = [&] { return progress && pump.Poll(); };

    const int32_t P = std::max(FConfig.PopulationSize, 1);
    // Two buffers change roles after each generation, so no chromosomes are allocated while the
    // search runs.
    std::vector<TGAChromosome> pop(size_t(P), TGAChromosome(FSeatCount, FGuestCount));
    std::vector<TGAChromosome> next(size_t(P), TGAChromosome(FSeatCount, FGuestCount));
    // Takes the second child when just one place is left in the generation; its content is not
    // used.
    TGAChromosome spare(FSeatCount, FGuestCount);
    // The ranking is kept as indices, which saves moving whole chromosomes while sorting.
    std::vector<int32_t> order(static_cast<size_t>(P));
    auto sortOrder = [&](const std::vector<TGAChromosome>& p) {
        for (int32_t i = 0; i < P; ++i)
            order[size_t(i)] = i;
        // Equal fitness keeps population order.
        std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            return p[size_t(a)].FFitness > p[size_t(b)].FFitness || (p[size_t(a)].FFitness == p[size_t(b)].FFitness && a < b);
        });
    };

    int32_t k = 0;
    // Limits a share to the places still open, with k as it stands at the call. A population of 5
    // gets 2, 2, 1 and 0 members; one of 1 gets none from any share, and the filling loop below
    // builds it.
    auto counted = [&](double x) { return std::clamp(GARound(P * x), 0, P - k); };
    FInitialMix[0] = counted(0.4);
    for (int32_t i = 0; i < FInitialMix[0] && !pressed; ++i) {
        CreateRandomChromosome(pop[size_t(k++)]);
        pressed = interrupted();
    }
    FInitialMix[1] = counted(0.3);
    for (int32_t i = 0; i < FInitialMix[1] && !pressed; ++i) {
        CreateGreedyChromosome(pop[size_t(k++)], Random(FSeatCount));
        pressed = interrupted();
    }
    FInitialMix[2] = counted(0.2);
    for (int32_t i = 0; i < FInitialMix[2] && !pressed; ++i) {
        TGAChromosome& c = pop[size_t(k++)];
        CreateRandomChromosome(c);
        // The repairs run on a random seating, so these members start with pairs together but are
        // otherwise as varied as the first share.
        RepairEscorts(c);
        if (FEnforceRoleSeats && FHasRoles)
            RepairRoleSeats(c);
        pressed = interrupted();
    }
    FInitialMix[3] = counted(0.1);
    for (int32_t i = 0; i < FInitialMix[3] && !pressed; ++i) {
        CreateCurrentSeatingChromosome(pop[size_t(k++)]);
        pressed = interrupted();
    }
    // Fills the places the rounded shares left open.
    while (k < P && !pressed) {
        CreateRandomChromosome(pop[size_t(k++)]);
        pressed = interrupted();
    }
    // Replaces the last member, so the size stays the same. As the elite is carried over, the
    // search does not fall below this start in fitness.
    if (FHasQuickStart)
        pop[size_t(P - 1)].Assign(FQuickStart);
    for (size_t i = 0; i < pop.size() && !pressed; ++i) {
        EvaluateFitness(pop[i]);
        pressed = interrupted();
    }
    // After a press the comparisons below are skipped, as the quick start is already evaluated and
    // can be applied immediately.
    if (pressed && FHasQuickStart)
        return applyQuickStart();
    if (pressed)
        for (TGAChromosome& c : pop) // none to fall back to: the population as far as it got
            EvaluateFitness(c);
    // The greedy members lie directly behind the random ones. The best of them is kept as a copy,
    // because the generations will overwrite the population.
    for (int32_t i = FInitialMix[0]; i < FInitialMix[0] + FInitialMix[1]; ++i)
        if (!FHasGreedyStart || pop[size_t(i)].FFitness > FGreedyStart.FFitness) {
            FGreedyStart.Assign(pop[size_t(i)]);
            FHasGreedyStart = true;
        }
    // A very small population may hold no greedy member; the comparison at the end still needs
    // one.
    if (!FHasGreedyStart) {
        CreateGreedyChromosome(FGreedyStart, 0);
        EvaluateFitness(FGreedyStart);
        FHasGreedyStart = true;
    }
    sortOrder(pop);
    FBestChromosome.Assign(pop[size_t(order[0])]);
    FHasBest = true;
    FBestFitness = FBestChromosome.FFitness;

    // At least one member is carried over unchanged, so the best fitness in the population cannot
    // drop from one generation to the next. With 50 members and a rate of 0.1 it is 5.
    const int32_t elite = std::clamp(GARound(P * FConfig.ElitismRate), 1, P);
    // MutationRate applies to the first generation; after it, Step derives the rate from
    // BaseMutationRate.
    TGAStagnation st{0, FConfig.MutationRate};
    // Draws TournamentSize members, repeats possible, and returns the fittest; a larger size
    // favours the top more strongly. The reference points into pop, which stays unchanged until
    // the buffers are exchanged.
    auto tournament = [&]() -> const TGAChromosome& {
        int32_t best = order[size_t(Random(P))];
        for (int32_t t = 1; t < FConfig.TournamentSize; ++t)
            if (const int32_t d = order[size_t(Random(P))]; pop[size_t(d)].FFitness > pop[size_t(best)].FFitness)
                best = d;
        return pop[size_t(best)];
    };
    // The repairs change genes, so the evaluation must be last. Copied parents go through it as
    // well, as they may have been mutated.
    auto finishChild = [&](TGAChromosome& c) {
        if (!FEscortPairs.empty())
            RepairEscorts(c);
        if (FEnforceRoleSeats && FHasRoles)
            RepairRoleSeats(c);
        EvaluateFitness(c);
    };

    for (int32_t generation = 1; generation <= FConfig.MaxGenerations && !pressed; ++generation) {
        int32_t n = 0;
        for (; n < elite; ++n)
            next[size_t(n)].Assign(pop[size_t(order[size_t(n)])]);
        while (n < P) {
            const TGAChromosome& p1 = tournament();
            const TGAChromosome& p2 = tournament();
            TGAChromosome& c1 = next[size_t(n)];
            // With 50 members and an elite of 5, 45 places remain: 22 pairs and a single one,
            // whose sibling goes to spare.
            TGAChromosome& c2 = n + 1 < P ? next[size_t(n + 1)] : spare;
            if (RandomReal() < FConfig.CrossoverRate) {
                OrderCrossover(p1, p2, c1, c2);
            } else {
                c1.Assign(p1);
                c2.Assign(p2);
            }
            if (RandomReal() < st.Rate)
                Mutate(c1);
            if (RandomReal() < st.Rate)
                Mutate(c2);
            finishChild(c1);
            finishChild(c2);
            n += n + 1 < P ? 2 : 1;
            // A long generation still lets Stop and Abort act: the unfinished one is dropped.
            if (progress && pump.Poll()) {
                pressed = true;
                break;
            }
        }
        if (pressed)
            break;
        // The finished generation becomes the current one, and the old one is the buffer to
        // overwrite. The ranking refers to positions in pop and has to be rebuilt straight after.
        std::swap(pop, next);
        sortOrder(pop);
        const TGAChromosome& top = pop[size_t(order[0])];
        // Step raises FBestFitness itself, so the copy has to follow in the same step. A top
        // member that gained too little is not copied, but lives on in the elite.
        if (st.Step(top.FFitness, FBestFitness, FConfig))
            FBestChromosome.Assign(top);
        FGenerationsRun = generation;
        if (FOnGeneration)
            FOnGeneration(generation, FBestFitness, st.Count, st.Rate);
        if (progress) {
            double avg = 0;
            for (const TGAChromosome& c : pop)
                avg += c.FFitness;
            avg /= P;
            progress->SetPosition(generation);
            progress->SetMessage(Format(GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_GENERATION_MASK",
                                                            "Generation %d / %d  (Best: %.1f)"),
                                        generation, FConfig.MaxGenerations, FBestFitness));
            progress->UpdateTime();
            progress->AddFitnessDataPoint(generation, FBestFitness, avg);
            if (pump.Poll(true)) {
                pressed = true;
                break;
            }
        }
        // Tested after a complete generation: either enough of them passed without improvement, or
        // the generations' part of the time is used up.
        if (st.Count >= FConfig.ConvergenceThreshold || elapsedMs() >= generationsLimitMs)
            break;
    }

    // A press skips the polishing but not the steps after it: the best seating so far is still
    // completed, compared and applied.
    if (elapsedMs() < int32_t(FConfig.TimeLimitMs) && !pressed) {
        if (progress) {
            progress->SetPosition(FConfig.MaxGenerations);
            progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_GA_OPTIMIZING", "Optimizing best solution..."));
            progress->UpdateTime();
            pressed = pump.Poll(true);
        }
        if (!pressed) {
            LocalSearch(FBestChromosome);
            FBestFitness = FBestChromosome.FFitness;
        }
    }
    // No selected guest stays without a seat that can be made for him.
    for (TGAChromosome* c : {&FBestChromosome, &FGreedyStart})
        if (SeatLeftOutGuests(*c))
            EvaluateFitness(*c);
    // Completing the seating above may have changed the fitness, so the member is read again
    // before the comparisons.
    FBestFitness = FBestChromosome.FFitness;
    // The quick start is compared second, with whichever seating won here. Both comparisons must
    // come before the seats are written, because they work out the result from the present
    // occupants.
    keepGreedyStartIfBetter();
    keepQuickStartIfBetter();
    ApplyChromosome(FBestChromosome);
    return FBestChromosome.PlacedCount();
}

int32_t TGeneticSeater::applyQuickStart()
{
    // Without a quick start nothing is applied and the seats stay as they are.
    if (!FHasQuickStart)
        return 0;
    FBestChromosome.Assign(FQuickStart);
    FBestFitness = FBestChromosome.FFitness;
    FHasBest = true;
    FFellBackToQuick = true;
    ApplyChromosome(FBestChromosome);
    return FBestChromosome.PlacedCount();
}

// Works out who would sit where after ApplyChromosome, without touching the seats: the present
// occupants first, then the placements of the chromosome on top. This lets two seatings be
// compared before either is real.
std::vector<TQV_Guest*> TGeneticSeater::AppliedOccupants(const TGAChromosome& c) const
{
    // As ApplyChromosome through the seats.
    std::vector<TQV_Guest*> occ(size_t(FSeatCount), nullptr);
    for (int32_t s = 0; s < FSeatCount; ++s)
        occ[size_t(s)] = FSeats[size_t(s)]->GetGuest();
    std::vector<std::pair<int32_t, TQV_Guest*>> placements;
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (const int32_t g = c.FGenes[size_t(s)]; g >= 0 && CanSeat(g, s))
            placements.emplace_back(s, FGuests[size_t(g)]);
    return AppliedSeating(FSeats, std::move(occ), placements);
}

// Replaces the best seating with the greedy start if that one seats more guests, or as many with a
// higher score in at least one of the two measures.
void TGeneticSeater::keepGreedyStartIfBetter()
{
    FFellBack = false;
    if (!FHasGreedyStart || !FHasBest)
        return;
    // Guests seated come first: no score stands for a guest left without a seat.
    const int32_t placedBest = FBestChromosome.PlacedCount(), placedGreedy = FGreedyStart.PlacedCount();
    if (placedBest != placedGreedy) {
        if (placedBest > placedGreedy)
            return;
    } else {
        const double relationBest = RelationScore(FBestChromosome);
        const double relationGreedy = RelationScore(FGreedyStart);
        const float shownBest = SeatingScore(FBestChromosome), shownGreedy = SeatingScore(FGreedyStart);
        // Both measures must hold. With 80 against 79 in score but 12 against 13 in relations, the
        // greedy start is taken.
        if (shownBest >= shownGreedy && relationBest >= relationGreedy)
            return;
    }
    const double relationBest = RelationScore(FBestChromosome), relationGreedy = RelationScore(FGreedyStart);
    const float shownBest = SeatingScore(FBestChromosome), shownGreedy = SeatingScore(FGreedyStart);
    TQVLogger::Log(Format("Genetic seating: the optimised seating (score %.2f, relations %.2f) fell below its greedy "
                          "start (score %.2f, relations %.2f); the greedy start is applied",
                          double(shownBest), relationBest, double(shownGreedy), relationGreedy));
    FBestChromosome.Assign(FGreedyStart);
    FBestFitness = FBestChromosome.FFitness;
    FFellBack = true;
}

// To be called whenever a TGuestSeater has been used, as SeatingScore and findQuickStart do;
// otherwise the guests would keep the positions of its matrix instead of this one's.
void TGeneticSeater::renumberGuests() const
{
    // The greedy seater numbers the guests of its own matrix in the guests themselves.
    for (size_t i = 0; i < FRelationMatrix.Guests().size(); ++i)
        FRelationMatrix.Guests()[i]->FTestMatrixIndex = int32_t(i);
}

float TGeneticSeater::SeatingScore(const TGAChromosome& c) const
{
    // A run with default settings keeps the progress display and the random generator of the real
    // run out of the scoring. A whole seater is set up for each call, so this suits the few final
    // candidates, not the population.
    TGuestSeater shown(FSeats, TSeatingRun{});
    const float score = shown.ScoreSeating(AppliedOccupants(c));
    renumberGuests();
    return score;
}

float TGeneticSeater::ShownRoomScore(const TGAChromosome& c) const { return RoomScoreOf(FSeats, AppliedOccupants(c)); }

namespace {

// Lets the quick seater pump the window, move the bar and read the buttons without
// touching the optimiser's message, chart or clock.
class TPumpOnlyProgress : public TSilentSeatingProgress {
public:
    explicit TPumpOnlyProgress(IQVSeatingProgress& shown) : FShown(shown) {}
    void UpdateTime() override { FShown.UpdateTime(); }
    // The bar moves with the quick seater; the optimiser sets its own range after it.
    void SetMinimum(int32_t v) override { FShown.SetMinimum(v); }
    void SetMaximum(int32_t v) override { FShown.SetMaximum(v); }
    void SetPosition(int32_t v) override { FShown.SetPosition(v); }
    bool StopPressed() const override { return FShown.StopPressed(); }
    bool AbortPressed() const override { return FShown.AbortPressed(); }
    void ProcessMessages() override { FShown.ProcessMessages(); }

private:
    // Not owned; the wrapper lives only as long as the call that runs the quick seater.
    IQVSeatingProgress& FShown;
};

} // namespace

bool TGeneticSeater::findQuickStart()
{
    // Lives at function level because run holds a pointer to it; inside the if below it would be
    // gone before the quick seater uses it.
    std::optional<TPumpOnlyProgress> pumpOnly;
    TSeatingRun run = FRun;
    if (FRun.Progress)
        run.Progress = &pumpOnly.emplace(*FRun.Progress);
    TGuestSeater quick(FSeats, run);
    quick.FKeepBestOnAbort = true;
    // One occupant per seat is needed. With any other length, the empty default included, no start
    // seating is passed on.
    if (FQuickFrom.size() == FSeats.size())
        quick.SetStartSeating(FQuickFrom);
    quick.FindSeating(FGuests, FWithRelations);
    renumberGuests();
    // Asked of the real display, after the seater is done. Without a display there are no buttons
    // and the answer is false.
    const bool pressed = FRun.Progress && (FRun.Progress->StopPressed() || FRun.Progress->AbortPressed());
    const TSeatGuestPopulation* found = quick.BestPopulation();
    // Without a result FHasQuickStart stays false, and Run goes on with its own population or,
    // after a press, applies nothing.
    if (!found)
        return pressed;
    // Guests the quick seater brought in from outside the list have no place here.
    TGAChromosome& c = FQuickStart;
    c.Clear();
    std::fill(FUsed1.begin(), FUsed1.end(), 0);
    ApplyFixedSeats(c, FUsed1);
    for (int32_t s = 0; s < FSeatCount; ++s) {
        const int32_t m = FRelationMatrix.IndexOf(found->GetGuest(s));
        const int32_t g = m >= 0 ? FListPos[size_t(m)] : -1;
        // Fixed seats are already written, and a guest they hold is marked as used. If the quick
        // seater put him elsewhere, that place is passed over and stays open for someone else.
        if (g >= 0 && !FFixedSeats[size_t(s)] && !FUsed1[size_t(g)] && CanSeat(g, s)) {
            c.FGenes[size_t(s)] = g;
            FUsed1[size_t(g)] = 1;
        }
    }
    // In the fixed modes the quick seater may have moved a kept guest: he goes back, and
    // whoever that left out takes a seat again (not after Stop, which answers at once).
    if (!pressed)
        SeatLeftOutGuests(c);
    EvaluateFitness(c);
    FHasQuickStart = true;
    // Gives the seater a best seating from the start, before any member of the population has been
    // evaluated.
    if (!FHasBest) {
        FBestChromosome.Assign(c);
        FBestFitness = c.FFitness;
        FHasBest = true;
    }
    return pressed;
}

int32_t TGeneticSeater::SplitParties(const TGAChromosome& c) const
{
    // Read from the seating as applied: an escort who was not selected but sits on one
    // of the seats counts as well.
    const std::vector<TQV_Guest*> occupants = AppliedOccupants(c);
    // -2 means not seated, -1 seated without a table, and 0 or higher is the table number. The
    // first two must differ, as unseated guests are not counted as split.
    std::vector<int32_t> tableOf(size_t(FRelationMatrix.Count()), -2);
    for (int32_t s = 0; s < FSeatCount; ++s)
        if (const int32_t m = FRelationMatrix.IndexOf(occupants[size_t(s)]); m >= 0)
            tableOf[size_t(m)] = FSeatTableIndex[size_t(s)];
    std::map<int32_t, std::pair<int32_t, bool>> groups;
    int32_t split = 0;
    for (int32_t m = 0; m < FRelationMatrix.Count(); ++m) {
        const int32_t t = tableOf[size_t(m)];
        if (t == -2)
            continue;
        if (const int32_t group = FRelationMatrix.CohesionGroupOf(m); group >= 0) {
            // The first member met sets the table of the group, and the flag is raised once
            // another sits elsewhere. A group spread over three tables therefore counts once, like
            // one spread over two.
            const auto [it, added] = groups.emplace(group, std::make_pair(t, false));
            it->second.second = it->second.second || it->second.first != t;
        }
        FRelationMatrix.ForEachNeighbour(m, [&](int32_t h) {
            // h > m counts a couple once. A separated couple within a divided group adds to both
            // counts, giving 2 in all.
            if (h > m && tableOf[size_t(h)] != -2 && tableOf[size_t(h)] != t && FRelationMatrix.IsEscort(m, h))
                ++split;
        });
    }
    for (const auto& [group, at] : groups)
        split += at.second ? 1 : 0;
    return split;
}

void TGeneticSeater::keepQuickStartIfBetter()
{
    FFellBackToQuick = false;
    if (!FHasQuickStart || !FHasBest)
        return;
    // All values are taken before the decision, since the log line below needs them too.
    const double relationBest = RelationScore(FBestChromosome), relationQuick = RelationScore(FQuickStart);
    const float roomBest = ShownRoomScore(FBestChromosome), roomQuick = ShownRoomScore(FQuickStart);
    const float seatingBest = SeatingScore(FBestChromosome), seatingQuick = SeatingScore(FQuickStart);
    // Guests seated come first, then groups and couples kept at one table, then the scores.
    const int32_t placedBest = FBestChromosome.PlacedCount(), placedQuick = FQuickStart.PlacedCount();
    // With equal numbers of guests, the optimised seating stays only if it splits no more parties
    // and is no lower in any of the three scores. A single worse value is enough for the quick
    // start to win.
    if (placedBest > placedQuick ||
        (placedBest == placedQuick && SplitParties(FBestChromosome) <= SplitParties(FQuickStart) &&
         roomBest >= roomQuick && seatingBest >= seatingQuick && relationBest >= relationQuick))
        return;
    TQVLogger::Log(Format("Genetic seating: the optimised seating (room score %.2f, score %.2f, relations %.2f) fell "
                          "below the quick seater's (room score %.2f, score %.2f, relations %.2f), which is applied",
                          double(roomBest), double(seatingBest), relationBest, double(roomQuick),
                          double(seatingQuick), relationQuick));
    FBestChromosome.Assign(FQuickStart);
    FBestFitness = FBestChromosome.FFitness;
    FFellBackToQuick = true;
}

// ---- drivers -----------------------------------------------------------------------

int32_t RunGeneticSeater(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& guests,
                         bool withRelations, TGAPreSeatingMode preSeatingMode, const TSeatingRun& run,
                         std::vector<TQV_Guest*> quickFrom)
{
    // Its table needs the listed guests' relations only: not the whole event.
    TGeneticSeater ga(seats, guests, SeatingRunGuests(guests, false), withRelations, run);
    // Has to be set before Run, which hands it to the quick seater. The same goes for the mode
    // below, which InitFixedSeats reads; the other settings keep the seater's own values.
    ga.FQuickFrom = std::move(quickFrom);
    TGAConfig config = ga.FConfig;
    config.PreSeatingMode = preSeatingMode;
    ga.FConfig = config;
    return ga.Run();
}

TGAPreSeatingMode PreSeatingModeSetting(const TGenericDataSet* systemdata)
{
    // Any other number falls to included, so an unexpected value leaves the listed guests movable.
    switch (SettingRounded(systemdata, "SYS_GA_PRESEATING_MODE")) {
    case 1: return gaPreSeatFixed;
    case 2: return gaPreSeatFixedPass1;
    default: return gaPreSeatIncluded;
    }
}

int32_t GeneticSeatGuestsInRooms(const std::vector<TQV_Object*>& objects, const std::vector<TQV_Guest*>& guests,
                                 bool withRelations, bool roleSeatsFirst, const TSeatingRun& run)
{
    TLongJobScope scope;
    IQVSeatingProgress* progress = run.Progress;
    const TGAPreSeatingMode mode = PreSeatingModeSetting(HostSystemData());
    // The setting is split over the two passes. Fixed keeps seated guests in both, the pass-1
    // variant keeps them for the role seats and lets the listed ones move afterwards, and included
    // lets them move in both.
    const TGAPreSeatingMode rolePass = mode == gaPreSeatIncluded ? gaPreSeatIncluded : gaPreSeatFixed;
    const TGAPreSeatingMode allPass = mode == gaPreSeatFixed ? gaPreSeatFixed : gaPreSeatIncluded;
    if (progress) {
        progress->Show();
        progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_IN_PROGRESS_PASS1", "PLACEMENT_IN_PROGRESS"));
    }
    const std::vector<TQV_Seat*> seats = CollectSeats(objects, false);
    int32_t result = 0;
    std::vector<TQV_Guest*> quickFrom;
    if (roleSeatsFirst) {
        std::vector<TQV_Seat*> roleSeats;
        std::vector<int32_t> rolePositions;
        for (size_t s = 0; s < seats.size(); ++s)
            if (seats[s]->FSeatRole > 0) {
                roleSeats.push_back(seats[s]);
                // Remembers where each role seat lies in the full list: with role seats at 2 and
                // 7, a placement on role seat 1 belongs to seat 7.
                rolePositions.push_back(int32_t(s));
            }
        if (!roleSeats.empty()) {
            // The all-seat pass is held to what the quick seater gives after its own
            // role-seat pass, so that pass is played through on a copy of the seating.
            // When that pass places nobody (every start seat an enforced role seat it
            // fills), the quick seater's second pass starts from the seating as it is,
            // not from what the optimiser's own role-seat pass made of it.
            TGuestSeater quickPass1(roleSeats, TSeatingRun{nullptr, run.Random, run.Clock});
            // Runs without a display and with the same random generator as the real passes, so its
            // draws influence what they draw afterwards.
            quickPass1.FindSeating(guests, withRelations);
            for (TQV_Seat* s : seats)
                quickFrom.push_back(s->GetGuest());
            if (const TSeatGuestPopulation* found = quickPass1.BestPopulation()) {
                std::vector<std::pair<int32_t, TQV_Guest*>> placements;
                for (size_t k = 0; k < roleSeats.size(); ++k)
                    if (TQV_Guest* g = found->GetGuest(int32_t(k)))
                        placements.emplace_back(rolePositions[k], g);
                quickFrom = AppliedSeating(seats, std::move(quickFrom), placements);
            }
            // Must come after quickFrom is filled: this call changes the seats, and quickFrom has
            // to describe the seating before that.
            result = RunGeneticSeater(roleSeats, guests, withRelations, rolePass, run);
        }
    }
    // A press during the first pass leaves out the second, while the closing steps below run in
    // either case.
    if (!(progress && (progress->StopPressed() || progress->AbortPressed()))) {
        if (progress)
            progress->SetMessage(GetUILTextMultiline("UI_LABELS", "PLACEMENT_IN_PROGRESS_PASS2", "PLACEMENT_IN_PROGRESS"));
        // Without a role pass quickFrom is empty, and the quick seater is given no start seating.
        result += RunGeneticSeater(seats, guests, withRelations, allPass, run, std::move(quickFrom));
    }
    FinishAutoSeating(guests);
    if (progress)
        progress->Close();
    return result;
}

int32_t GeneticSeatGuestsInRoom(TQV_Object* object, const std::vector<TQV_Guest*>& guests, bool withRelations,
                                bool roleSeatsFirst, const TSeatingRun& run)
{
    return GeneticSeatGuestsInRooms({object}, guests, withRelations, roleSeatsFirst, run);
}

} // namespace qv
