#pragma once
// The greedy multi-start seater: every free seat is tried as the start of a greedy
// fill (guests by their positive relations, escorts beside their partner, friends
// where they score best, disliked guests far away); the best fill is improved by
// pairwise swaps and applied to the seat assignment.

#include "seating/exactsum.h"
#include "seating/seatdistances.h"
#include "seating/seatingprogress.h"

#include <memory>
#include <vector>

namespace qv {

class TQV_Object;

// One candidate seating over a fixed seat list. While worked on, every placed
// guest's FTestSeatIndex is its seat's position, -1 for guests not placed.
class TSeatGuestPopulation {
public:
    void CreateSeats(const std::vector<TQV_Seat*>& seats);
    void Assign(const TSeatGuestPopulation& other);
    // Each seat's guest again its occupant in the seat assignment; scores 0.
    void ClearPopulation();
    // The guests ClearPopulation seats.
    std::vector<TQV_Guest*> StartGuests() const;
    TQV_Guest* GetGuest(int32_t i) const { return FGuests[size_t(i)]; }
    int32_t GetSeatCount() const { return int32_t(FSeats.size()); }
    // Sets FTestSeatIndex of every placed guest.
    void MarkGuests() const;

    std::vector<TQV_Seat*> FSeats;
    std::vector<TQV_Guest*> FGuests;
    std::vector<float> FScores;
    // When set (one per seat), the occupants ClearPopulation starts from instead of the
    // seat assignment's.
    std::vector<TQV_Guest*> FStartGuests;
    // Seats whose occupant was asked of the seat assignment, since made.
    size_t FOccupantReads = 0;
};

class TGuestSeater {
public:
    // Over all seats under the object (a room's root group or a table), in tree order;
    // with onlyRoleSeats only those reserving a role.
    TGuestSeater(TQV_Object* object, bool onlyRoleSeats, const TSeatingRun& run);
    // Over the seats of every object, list order first.
    TGuestSeater(const std::vector<TQV_Object*>& objects, bool onlyRoleSeats, const TSeatingRun& run);
    // Over the given seats (object-free callers and tests).
    TGuestSeater(std::vector<TQV_Seat*> seats, const TSeatingRun& run);

    // Runs the starts, the swap pass and applies the best seating unless aborted;
    // answers the number of starts evaluated.
    int32_t SeatGuestsAutomatic(std::vector<TQV_Guest*> guests, bool withRelations);
    // The same without applying: BestPopulation holds the seating found (none when
    // aborted during the starts).
    int32_t FindSeating(std::vector<TQV_Guest*> guests, bool withRelations);
    // When set, Abort during the starts keeps the best seating found so far (no swap
    // pass) instead of dropping it, and Stop or Abort cuts the running fill short: for
    // a caller that still applies something and must answer at once.
    bool FKeepBestOnAbort = false;
    // Seats as if they held these occupants (one per seat) rather than their present ones.
    void SetStartSeating(std::vector<TQV_Guest*> occupants) { FSeatPopulation.FStartGuests = std::move(occupants); }

    // The seating score of the seats as they are now assigned (the score the views,
    // benchmarks and comparisons use): TotalScore over all relations of the event.
    float ScoreCurrentSeating();
    // The same score for the seats holding the given occupants (one per seat, in the
    // seater's seat order; none = empty) instead of their present ones.
    float ScoreSeating(const std::vector<TQV_Guest*>& occupants);

    // Scores of the working population.
    float PairScore(int32_t i, int32_t j) const;
    float SeatScore(int32_t k) const;
    float TotalScore();
    // Seats whose score term the seater summed, since made.
    size_t SeatsScored() const { return FSeatsScored; }
    float BestScore() const { return FBestScore; }
    const TSeatGuestPopulation* BestPopulation() const { return FBestSeatPopulation.get(); }
    const TRelMatrix& Relations() const { return FRelationMatrix; }
    // Seats whose occupant the run asked of the seat assignment.
    size_t OccupantReads() const { return FSeatPopulation.FOccupantReads; }
    // Guests looked at for a free role seat, since made.
    size_t RoleSeatLooks() const { return FRoleSeatLooks; }
    const TSeatDistanceMatrix& Distances() const { return FDistanceMatrix; }
    const std::vector<TQV_Seat*>& Seats() const { return FSeatPopulation.FSeats; }

    // Seat searches over the working population (-1 when none).
    int32_t NextFreeSeat(int32_t p) const;
    int32_t BestScoreSeat(TQV_Guest* guest);
    int32_t NearestFreeSeat(TQV_Guest* guest, int32_t p);
    int32_t FarthestFreeSeat(TQV_Guest* guest, int32_t p);
    void FillRoleSeats(const std::vector<TQV_Guest*>& guests);

    // Reference runs for checks: every search reads every seat, no distance table is
    // kept whatever the seats, or no guest's pairs are kept.
    void SearchEverySeat() { FSearchEverySeat = true; }
    void KeepNoDistanceTable() { FDistanceMatrix.Update(FSeatPopulation.FSeats, 0); }
    void KeepNoPairs() { FPairsKeptMax = 0; }

private:
    void init(std::vector<TQV_Seat*> seats);
    // g: the guest's position in the relation matrix.
    bool mayTake(int32_t seat, TQV_Guest* guest, int32_t g);
    bool mayTake(int32_t seat, TQV_Guest* guest) { return mayTake(seat, guest, indexOf(guest)); }
    int32_t indexOf(const TQV_Guest* guest) const;
    void place(int32_t seat, TQV_Guest* guest);
    void unplace(int32_t seat);
    bool free(int32_t seat) const { return FSeatPopulation.FGuests[size_t(seat)] == nullptr; }
    void OptimiseBySwapping(TProgressPump& pump);
    // While groups are held together: each group's and each escort pair's members (by
    // relation-matrix position) among the guests on the seats, and each guest's parties.
    struct TParties {
        std::vector<std::vector<int32_t>> Members;
        std::vector<std::vector<int32_t>> Of;
    };
    TParties partiesOnSeats() const;
    // The seat parent (table) every member on the seats sits at; -1 when they sit at two.
    int32_t partyTable(const std::vector<int32_t>& members) const;
    // A party at several tables moves to free seats at one table that holds it whole,
    // where no other party that sits whole is pulled apart by it.
    void gatherParties(const TParties& parties);
    void resetTestSeats() const;
    // A seat's share of TotalScore's sum, and the score of such a sum.
    float seatTerm(int32_t k, const TQV_Guest* g) const;
    float fillScore(float sum, int32_t occupied) const;
    // The occupied seats at the start: the exact sum of the terms no start can change,
    // and the seats whose terms a start can.
    struct THeldSeats {
        TExactFloatSum Sum;
        std::vector<int32_t> Varying;
        int32_t Count = 0;
    };
    THeldSeats heldSeats() const;
    // TotalScore of the working population: the held seats and those placed.
    float startScore(const THeldSeats& held, const std::vector<int32_t>& placed);
    std::vector<int32_t> roleSeats() const;
    // The first free seat in seat order from p on that may take the guest, -1 none; with
    // a party of more than one, the first such seat at a table with room for the whole
    // party where one has it; with a seat of the party taken (anchor), the seat nearest
    // to it at its table while that table has room for the rest.
    int32_t fillSeat(int32_t p, TQV_Guest* guest, int32_t g, int32_t party, int32_t anchor);
    int32_t freeSeatsTaking(int32_t parent, TQV_Guest* guest, int32_t g, int32_t enough);
    // During the starts: per seat parent its free seats, and per count the parents with
    // that many free, so that a party no table holds looks at none.
    std::vector<int32_t> FParentFree;
    std::vector<int32_t> FFreeTally;
    void countFree();
    void freeChanged(int32_t seat, int32_t by);
    void fillRoleSeats(const std::vector<int32_t>& roleSeats, const std::vector<TQV_Guest*>& guests);

    TSeatingRun FRun;
    TSeatDistanceMatrix FDistanceMatrix;
    TRelMatrix FRelationMatrix;
    TSeatGuestPopulation FSeatPopulation;
    float FScore = 0;
    float FBestScore = 0;
    std::unique_ptr<TSeatGuestPopulation> FBestSeatPopulation;
    std::vector<TQV_Guest*> FAllGuests;
    // Per seat: held at the start by a guest outside the list, who keeps it.
    std::vector<uint8_t> FHeldSeat;
    // Whether the best population is a fill cut short by Stop or Abort.
    bool FBestCut = false;
    // Per relation-matrix guest and seat: -1 not asked yet, else whether the seat may take it.
    // Rows only for the guests asked about (FCanSeatRow, -1 none yet): the event may hold
    // tens of thousands.
    std::vector<int8_t> FCanSeat;
    std::vector<int32_t> FCanSeatRow;
    // While set, the seats place fills.
    std::vector<int32_t>* FPlacedLog = nullptr;
    size_t FSeatsScored = 0;
    size_t FRoleSeatLooks = 0;
    // A guest's relative (by position in the relation matrix) and what the pair scores:
    // both relations, the distances at which a seat counts as near the relative for the
    // searches (at or below Lo, or below Hi), and its score far apart.
    struct TPairTerm {
        int32_t Other;
        int32_t Towards, From;
        float Lo, Hi, Far;
        // Whether Far is the score at every distance beyond the near radius; when not, the
        // pair's score changes across the hall and is measured at every seat it is asked.
        bool FarBeyond;
    };
    // Each guest's pairs, made the first time a search or a score asks and kept for the
    // run (every start asked the relation matrix for them again), up to FPairsKeptMax
    // pairs in all: a group of thousands held together has millions; past that a guest's
    // pairs are made anew when asked.
    size_t FPairsKeptMax = size_t(1) << 20;
    mutable std::vector<std::vector<TPairTerm>> FPairs;
    mutable std::vector<uint8_t> FPairsKept;
    mutable size_t FPairsKeptCount = 0;
    mutable std::vector<TPairTerm> FPairsScratch;
    const std::vector<TPairTerm>& pairsOf(int32_t g) const;
    float pairScore(const TPairTerm& p, float d) const
    {
        float pair = 0;
        if (p.Towards)
            pair += 100 * DistancePreference(FScoreTables, p.Towards, d);
        if (p.From)
            pair += 100 * DistancePreference(FScoreTables, p.From, d);
        return pair;
    }
    // The pair's score with its guests on seats k and s.
    float pairScoreApart(const TPairTerm& p, int32_t k, int32_t s) const
    {
        return p.FarBeyond && FDistanceMatrix.Beyond(k, s) ? p.Far : pairScore(p, FDistanceMatrix.At(k, s));
    }
    const TDistanceScoreTables& FScoreTables = DistanceScoreTables();
    // BestScoreSeat's pairs: the guest's placed relatives in seat order, and per seat
    // whether it lies near enough to one of them to score other than at the tables'
    // maximum distance.
    struct TPlacedRelative {
        int32_t Seat;
        const TPairTerm* Pair;
    };
    std::vector<TPlacedRelative> FPlaced;
    // SeatScore's placed relatives: seat and pair.
    mutable std::vector<std::pair<int32_t, const TPairTerm*>> FScratch;
    std::vector<uint8_t> FNear;
    mutable std::vector<float> FRowScratch;
    // The seats free when the run began, ascending; BestScoreSeat's marks (one stamp
    // per search) and candidates.
    std::vector<int32_t> FRunFree;
    std::vector<uint32_t> FStamped;
    uint32_t FStamp = 0;
    std::vector<int32_t> FCandidates;
    bool FSearchEverySeat = false;
    float nearRadius() const;
    // The run's relation matrix over the guests, and what follows from it.
    void fillRelations(std::vector<TQV_Guest*> guests, const std::vector<TQV_Guest*>* seatGuests);
    template <class F> int32_t bestNearSeat(TQV_Guest* guest, int32_t g, F&& score);
};

// The drivers: show the progress window, optionally a first pass over the role seats,
// then all seats; FinishAutoSeating always. Answer the number of starts evaluated.
int32_t AutoSeatGuestsInRoom(TQV_Object* object, const std::vector<TQV_Guest*>& guests, bool withRelations,
                             bool roleSeatsFirst, const TSeatingRun& run);
int32_t AutoSeatGuestsInRooms(const std::vector<TQV_Object*>& objects, const std::vector<TQV_Guest*>& guests,
                              bool withRelations, bool roleSeatsFirst, const TSeatingRun& run);
// Invites the newly seated guests when "SYS_AUTOINVITE" says so, marks their groups
// for recomputation, tells the listeners and marks the event modified.
void FinishAutoSeating(const std::vector<TQV_Guest*>& guests);

// All guests of the open event, none without event.
std::vector<TQV_Guest*> EventGuests();
// The open event's guests a seating run reads, in event order: the core guests and
// everyone related to them (relation list, and their groups while cohesion holds them
// together); with relativesToo, the relatives' relatives as well, as relatives may be
// placed. Every guest the run places or scores then has all his relations in the table.
std::vector<TQV_Guest*> SeatingRunGuests(const std::vector<TQV_Guest*>& core, bool relativesToo);
// The seats under the objects, in list and tree order; with onlyRoleSeats those
// reserving a role.
std::vector<TQV_Seat*> CollectSeats(const std::vector<TQV_Object*>& objects, bool onlyRoleSeats);
// The occupants of the seats after each (seat position, guest) of placements, in order,
// went through the seats (TQV_Seat::setGuestInternal) from the given occupants: a guest
// who sat on another of the seats exchanges with the seat's occupant when that seat may
// take him; any other occupant loses the seat.
std::vector<TQV_Guest*> AppliedSeating(const std::vector<TQV_Seat*>& seats, std::vector<TQV_Guest*> occupants,
                                       const std::vector<std::pair<int32_t, TQV_Guest*>>& placements);
// The room score of the rooms holding the seats (each room's root group's average over
// its tables of their seated guests' scores, averaged over the rooms), were the seats
// held by the occupants (one per seat, none = empty) and every other guest where it
// sits now; a guest who sits on one of the seats but is no occupant counts as unseated.
float RoomScoreOf(const std::vector<TQV_Seat*>& seats, const std::vector<TQV_Guest*>& occupants);

} // namespace qv
