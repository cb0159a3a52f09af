#pragma once
// The genetic seating optimiser: a population of candidate seatings (one gene per
// seat: the guest position seated there or -1) evolved by tournament selection, order
// crossover, four mutations and repairs, then polished by pairwise swaps and applied.

#include "seating/seatdistances.h"
#include "seating/seatingprogress.h"

#include <functional>
#include <vector>

namespace qv {

class TQV_Object;

enum class TGAPreSeatingMode : uint8_t { gaPreSeatFixed, gaPreSeatFixedPass1, gaPreSeatIncluded };
using enum TGAPreSeatingMode;

struct TGAConfig {
    int32_t PopulationSize = 200;
    int32_t MaxGenerations = 1000;
    double CrossoverRate = 0.85;
    double MutationRate = 0.1;
    double BaseMutationRate = 0.1;
    double ElitismRate = 0.05;
    int32_t TournamentSize = 4;
    int32_t ConvergenceThreshold = 50;
    uint32_t TimeLimitMs = 30000;
    TGAPreSeatingMode PreSeatingMode = gaPreSeatIncluded;
    double WeightRelation = 1.0;
    double WeightRole = 0.8;
    double WeightSeated = 2.0;
    double WeightEnemy = 1.5; // read by nothing
    double WeightEscort = 10.0;

    static TGAConfig Default() { return {}; }
};

class TGAChromosome {
public:
    TGAChromosome() = default;
    TGAChromosome(int32_t seatCount, int32_t guestCount)
        : FGenes(size_t(seatCount), -1), FSeatCount(seatCount), FGuestCount(guestCount)
    {
    }
    // Copies genes, counts and fitness (no allocation between equal sizes).
    void Assign(const TGAChromosome& source);
    void SwapGenes(int32_t i, int32_t j) { std::swap(FGenes[size_t(i)], FGenes[size_t(j)]); }
    void Clear();
    int32_t PlacedCount() const;

    std::vector<int32_t> FGenes;
    double FFitness = -1e30;
    int32_t FSeatCount = 0;
    int32_t FGuestCount = 0;
};

// R(x): PopulationSize times x, rounded half to even.
int32_t GARound(double value);

// The stagnation rule of a run: an improvement must exceed 0.001; after 20
// generations without one the mutation rate grows by half up to 0.3.
struct TGAStagnation {
    int32_t Count = 0;
    double Rate = 0.1;
    // Answers whether top improved on best (best then becomes top).
    bool Step(double top, double& best, const TGAConfig& config);
};

class TGeneticSeater {
public:
    TGeneticSeater(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& seatGuestList,
                   const std::vector<TQV_Guest*>& fullGuestList, bool bWithRelations, const TSeatingRun& run);

    TGAConfig FConfig;
    // When set (one per seat), the occupants the quick seater starts from instead of the
    // present ones: the seating its own first pass would have left.
    std::vector<TQV_Guest*> FQuickFrom;
    // Told after every generation (generation, best fitness, stagnation, mutation rate).
    std::function<void(int32_t, double, int32_t, double)> FOnGeneration;

    // Runs the optimisation and applies the best seating; answers the number of seats
    // given a guest.
    int32_t Run();

    double BestFitness() const { return FBestFitness; }
    const TGAChromosome* BestChromosome() const { return FHasBest ? &FBestChromosome : nullptr; }
    int32_t SeatCount() const { return FSeatCount; }
    int32_t GuestCount() const { return FGuestCount; }
    const std::vector<TQV_Guest*>& Guests() const { return FGuests; }
    const std::vector<TQV_Seat*>& Seats() const { return FSeats; }
    bool CanSeat(int32_t g, int32_t s) const { return FCanSeat[size_t(g) * size_t(FSeatCount) + size_t(s)] != 0; }
    int32_t SeatTable(int32_t s) const { return FSeatTableIndex[size_t(s)]; }
    int32_t TableCount() const { return FTableCount; }
    bool IsFixed(int32_t s) const { return FFixedSeats[size_t(s)] != 0; }
    int32_t GenerationsRun() const { return FGenerationsRun; }
    bool LocalSearchRan() const { return FLocalSearchRan; }
    // How many chromosomes of each kind the first population had: random, greedy,
    // repaired random, current seating (the rest is random).
    const int32_t* InitialMix() const { return FInitialMix; }
    float Distance(int32_t s1, int32_t s2) const { return FDistanceMatrix.At(s1, s2); }

    // ---- building blocks (public for the run's drivers and tests) ----
    void InitFixedSeats();
    void ApplyFixedSeats(TGAChromosome& c, std::vector<uint8_t>& used) const;
    void EnforceFixedSeats(TGAChromosome& c);
    void CreateRandomChromosome(TGAChromosome& c);
    void CreateGreedyChromosome(TGAChromosome& c, int32_t start);
    void CreateCurrentSeatingChromosome(TGAChromosome& c);
    double RelationScore(const TGAChromosome& c);
    double RoleScore(const TGAChromosome& c) const;
    double SeatedScore(const TGAChromosome& c) const;
    double EscortScore(const TGAChromosome& c);
    double EvaluateFitness(TGAChromosome& c);
    // Fitness change if seats k and l exchanged their genes; seatOf is c's inverse.
    double SwapDelta(const TGAChromosome& c, std::vector<int32_t>& seatOf, int32_t k, int32_t l) const;
    int32_t FindGuestSeat(const TGAChromosome& c, int32_t g) const;
    void OrderCrossover(const TGAChromosome& p1, const TGAChromosome& p2, TGAChromosome& c1, TGAChromosome& c2);
    void Mutate(TGAChromosome& c);
    void SwapMutation(TGAChromosome& c);
    void TableSwapMutation(TGAChromosome& c);
    void TableShuffleMutation(TGAChromosome& c);
    void WorstGuestMutation(TGAChromosome& c);
    void RepairEscorts(TGAChromosome& c);
    void RepairRoleSeats(TGAChromosome& c);
    // Seats every guest left out for whom a free seat can be made: a free seat that
    // takes him, or a chain of seated guests each moving on to a seat that takes him
    // (fixed seats stay); answers whether c changed.
    bool SeatLeftOutGuests(TGAChromosome& c);
    void LocalSearch(TGAChromosome& c);
    void ApplyChromosome(const TGAChromosome& c);
    const std::vector<std::pair<int32_t, int32_t>>& EscortPairs() const { return FEscortPairs; }
    // The occupants the seats would have after ApplyChromosome (c), one per seat.
    std::vector<TQV_Guest*> AppliedOccupants(const TGAChromosome& c) const;
    // The best greedy chromosome of the last run's first population: the least the run
    // hands back. Whether the run handed it back, its own result scoring below it.
    const TGAChromosome* GreedyStart() const { return FHasGreedyStart ? &FGreedyStart : nullptr; }
    bool FellBackToGreedyStart() const { return FFellBack; }
    // The quick seater's complete result for the same seats and guests (its swap pass
    // included), a member of the first population and, on the room score, the seating
    // score and the relation term, the least the run hands back; none when the quick
    // seater was aborted. Whether the run handed it back.
    const TGAChromosome* QuickStart() const { return FHasQuickStart ? &FQuickStart : nullptr; }
    bool FellBackToQuickStart() const { return FFellBackToQuick; }
    // Room score (as the rooms show it) and seating score of the seats after applying c.
    float ShownRoomScore(const TGAChromosome& c) const;
    float SeatingScore(const TGAChromosome& c) const;

private:
    struct TPair {
        int32_t g, h;
        int8_t rgh, rhg; // relations g->h and h->g (-6..6)
    };
    int32_t Random(int32_t n);
    double RandomReal();
    void fillSeatOf(const TGAChromosome& c, std::vector<int32_t>& seatOf) const;
    double pairScore(const TPair& p, int32_t sg, int32_t sh) const;
    double escortScore(int32_t sg, int32_t sh) const;
    double roleTerm(int32_t s, int32_t g) const;
    int32_t elapsedMs() const;
    bool allowedSwap(const TGAChromosome& c, int32_t i, int32_t j) const;
    void swapIfAllowed(TGAChromosome& c, int32_t i, int32_t j);
    void completeChild(const TGAChromosome& src, TGAChromosome& child, std::vector<uint8_t>& used, int32_t start,
                       int32_t end);
    void keepGreedyStartIfBetter();
    void keepQuickStartIfBetter();
    // The escort pairs and, while groups are held together, the groups the seating leaves
    // at more than one table.
    int32_t SplitParties(const TGAChromosome& c) const;
    // Applies the quick seater's result as the run's (nothing without one); answers the
    // number of seats given a guest.
    int32_t applyQuickStart();
    // Answers whether Stop or Abort was pressed while the quick seater ran.
    bool findQuickStart();
    void renumberGuests() const;

    TSeatingRun FRun;
    TSeatingRandom FOwnRandom;
    TSeatingRandom* FRandom;
    TSeatDistanceMatrix FDistanceMatrix;
    TRelMatrix FRelationMatrix;
    std::vector<TQV_Seat*> FSeats;
    std::vector<TQV_Guest*> FGuests;
    int32_t FSeatCount = 0, FGuestCount = 0;
    TGAChromosome FBestChromosome;
    bool FHasBest = false;
    double FBestFitness = -1e30;
    std::vector<uint8_t> FCanSeat;
    std::vector<std::pair<int32_t, int32_t>> FEscortPairs;
    std::vector<int32_t> FSeatTableIndex;
    int32_t FTableCount = 0;
    std::vector<TPair> FRelationPairs;
    bool FHasRelations = false, FHasRoles = false, FEnforceRoleSeats = false;
    std::vector<uint8_t> FFixedSeats;
    std::vector<int32_t> FFixedGuestForSeat;
    int32_t FFixedCount = 0;
    std::chrono::steady_clock::time_point FRunStart;
    uint32_t FRunTimeLimitMs = 0;

    // Prepared per run or at construction, so the generations allocate nothing.
    std::vector<float> FRoleScore;            // guest x seat, the role term
    std::vector<std::vector<int32_t>> FGuestPairs;   // relation pairs per guest
    std::vector<std::vector<int32_t>> FGuestEscorts; // escort pairs per guest
    std::vector<std::vector<int32_t>> FTableUnfixed; // unfixed seats per table
    std::vector<int32_t> FSeatOf, FSeatOf2;
    std::vector<uint8_t> FUsed1, FUsed2;
    std::vector<int32_t> FScratch, FScratch2;
    std::vector<int32_t> FCurrentGuest; // guest position seated now per seat, -1 none
    std::vector<int32_t> FListPos;      // relation-matrix position -> guest position, -1 for others
    std::vector<int32_t> FMatrixPos;    // guest position -> relation-matrix position
    int32_t FGenerationsRun = 0;
    bool FLocalSearchRan = false;
    int32_t FInitialMix[4] = {};
    TGAChromosome FGreedyStart;
    bool FHasGreedyStart = false;
    bool FFellBack = false;
    TGAChromosome FQuickStart;
    bool FHasQuickStart = false;
    bool FFellBackToQuick = false;
    bool FWithRelations = true;
};

// Collects the event's guests, runs one optimiser over the seats and answers its result.
int32_t RunGeneticSeater(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& guests,
                         bool withRelations, TGAPreSeatingMode preSeatingMode, const TSeatingRun& run,
                         std::vector<TQV_Guest*> quickFrom = {});
// "SYS_GA_PRESEATING_MODE" rounded half to even: 1 fixed, 2 fixed in the role-seat
// pass only, else included.
TGAPreSeatingMode PreSeatingModeSetting(const TGenericDataSet* systemdata);
int32_t GeneticSeatGuestsInRoom(TQV_Object* object, const std::vector<TQV_Guest*>& guests, bool withRelations,
                                bool roleSeatsFirst, const TSeatingRun& run);
int32_t GeneticSeatGuestsInRooms(const std::vector<TQV_Object*>& objects, const std::vector<TQV_Guest*>& guests,
                                 bool withRelations, bool roleSeatsFirst, const TSeatingRun& run);

} // namespace qv
