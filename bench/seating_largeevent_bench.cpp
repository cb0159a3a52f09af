// The seaters inside events of 1,000 to 40,000 guests (families of two to six, a few
// friendships and dislikes, tables of eight): ten guests dropped on a table (the room
// view's drop), the quick seater on 400 guests in a room of 440 seats, and the
// relation table the seaters build over every guest of the event, all of them joining
// one group and that group held together, and ten guests seated into a hall of as many
// seats as the event has guests, empty and half taken; 400 guests in groups into halls
// of 500 to 10,000 seats. Yardstick: four times the guests
// within 4.4 times the time, under a second at 10,000 guests.
// Run in Release; QV_BENCH_COLD=1 starts each seating with empty caches.
#include "bench/support/coldcache.h"
#include "bench/support/countpart.h"
#include "event/eventdata.h"
#include "model/guests.h"
#include "seating/guestseater.h"
#include "seating/genetic.h"
#include "seating/seatdistances.h"

#include "seaterfixture.h"

#include <benchmark/benchmark.h>

#include <map>
#include <tuple>

namespace {

using namespace qv;
using namespace qv::testing;
using qv::bench::CountOff;
using qv::bench::CountOn;

void Unseat(SeaterWorld& w)
{
    for (TQV_Seat* s : w.seats)
        if (s->IsOccupied())
            s->ClearSeat();
}

struct TBigWorld : SeaterWorld {
    explicit TBigWorld(int guests)
    {
        // 440 seats in the room; the event's other guests are elsewhere.
        for (int t = 0; t < 55; ++t)
            AddRowTable(8, (t % 8) * 600, (t / 8) * 300);
        AddGuests(guests);
        TSeatingRandom rng(7);
        auto below = [&](int n) { return int(rng() % uint64_t(n)); };
        for (int a = 0; a < guests;) {
            const int size = std::min(2 + below(5), guests - a);
            for (int i = a; i < a + size; ++i)
                for (int j = i + 1; j < a + size; ++j)
                    Relate(this->guests[size_t(i)], this->guests[size_t(j)], 3 + below(4), i == a && j == a + 1 ? "ESCORT" : "",
                           true);
            a += size;
        }
        for (int i = 0; i < guests / 10; ++i)
            Relate(this->guests[size_t(below(guests))], this->guests[size_t(below(guests))], below(2) ? 2 : -4);
    }
    void Unseat() { ::Unseat(*this); }
};

TBigWorld& World(int guests)
{
    static std::map<int, TBigWorld*> worlds;
    TBigWorld*& w = worlds[guests];
    if (!w)
        w = new TBigWorld(guests);
    // The seaters read the open event's guests from the host: this size's, not the
    // event made last.
    SetModelHost(&w->host);
    return *w;
}

void BM_DropTenOnATable(benchmark::State& state)
{
    TBigWorld& w = World(int(state.range(0)));
    const std::vector<TQV_Guest*> ten(w.guests.begin(), w.guests.begin() + 10);
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        w.Unseat();
        qv::bench::EvictCaches();
        state.ResumeTiming();
        CountOn();
        AutoSeatGuestsInRoom(w.tables[3], ten, false, false, TSeatingRun{});
    }
    CountOff();
}

void BM_QuickSeater400(benchmark::State& state)
{
    TBigWorld& w = World(int(state.range(0)));
    const std::vector<TQV_Guest*> chosen(w.guests.begin(), w.guests.begin() + 400);
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        w.Unseat();
        qv::bench::EvictCaches();
        state.ResumeTiming();
        CountOn();
        TSeatingRandom rng(3);
        AutoSeatGuestsInRoom(w.room.get(), chosen, true, false, TSeatingRun{nullptr, &rng, {}});
    }
    CountOff();
}

void BM_RelationTableOverTheEvent(benchmark::State& state)
{
    TBigWorld& w = World(int(state.range(0)));
    TRelMatrix m;
    CountOn();
    for (auto _ : state)
        m.FillFromList(w.guests, nullptr, &w.ev->GetGuestRelationList(), &w.System());
    CountOff();
    state.counters["cells"] = double(m.StoredCells());
}

// Every guest of the event joining one group, one by one.
void BM_JoinOneGroup(benchmark::State& state)
{
    TBigWorld& w = World(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TQV_GuestGroup* group = w.ev->GetGuestGroupList().GroupByIDOrNew("everyone");
        group->Clear();
        state.ResumeTiming();
        CountOn();
        for (TQV_Guest* g : w.guests)
            group->AddGuest(g);
        CountOff();
    }
}

// The relation table of an event that is one group held together.
void BM_RelationTableOneGroup(benchmark::State& state)
{
    TBigWorld& w = World(int(state.range(0)));
    TQV_GuestGroup* group = w.ev->GetGuestGroupList().GroupByIDOrNew("everyone");
    if (group->GetGuestCount() != int32_t(w.guests.size()))
        for (TQV_Guest* g : w.guests)
            group->AddGuest(g);
    w.System().SetField("SYS_GROUP_COHESION_PREF", "3");
    TRelMatrix m;
    CountOn();
    for (auto _ : state)
        m.FillFromList(w.guests, nullptr, &w.ev->GetGuestRelationList(), &w.System());
    CountOff();
    state.counters["cells"] = double(m.StoredCells());
    w.System().SetField("SYS_GROUP_COHESION_PREF", "");
}


// A room that holds the whole event (tables of eight for every guest), ten guests
// seated into it by the quick seater: the everyday "seat the selected guests" of an
// event laid out in one hall.
struct THallWorld : SeaterWorld {
    explicit THallWorld(int guests)
    {
        for (int t = 0; t < guests / 8; ++t)
            AddRowTable(8, (t % 40) * 600, (t / 40) * 300);
        AddGuests(guests);
    }
};

// The hall of the event's size for one size, and ten guests seated into it, the hall
// empty or with every other seat taken by a guest outside the ten, who keeps it.
using TSeatInRoom = int32_t (*)(TQV_Object*, const std::vector<TQV_Guest*>&, bool, bool, const TSeatingRun&);

void SeatTenInAHall(benchmark::State& state, bool halfTaken, TSeatInRoom seat, bool roleSeatsFirst)
{
    static std::map<int, THallWorld*> worlds;
    THallWorld*& w = worlds[int(state.range(0))];
    if (!w)
        w = new THallWorld(int(state.range(0)));
    SetModelHost(&w->host);
    const std::vector<TQV_Guest*> ten(w->guests.begin(), w->guests.begin() + 10);
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        Unseat(*w);
        for (size_t i = 0; halfTaken && 10 + i < w->guests.size() && 2 * i < w->seats.size(); ++i)
            w->seating->SeatGuest(w->seats[2 * i], w->guests[10 + i]);
        qv::bench::EvictCaches();
        state.ResumeTiming();
        CountOn();
        TSeatingRandom rng(3);
        seat(w->room.get(), ten, true, roleSeatsFirst, TSeatingRun{nullptr, &rng, {}});
    }
    CountOff();
}

void BM_SeatTenInAHallOfTheEvent(benchmark::State& state) { SeatTenInAHall(state, false, AutoSeatGuestsInRoom, false); }

// The same hall with every other seat held by a guest outside the list.
void BM_SeatTenInAHalfTakenHall(benchmark::State& state) { SeatTenInAHall(state, true, AutoSeatGuestsInRoom, false); }

// The same with the genetic seater, the guest tree's default.
void BM_GeneticTenInAHallOfTheEvent(benchmark::State& state) { SeatTenInAHall(state, false, GeneticSeatGuestsInRoom, true); }

// 400 guests in 20 groups of 20, the groups held together, seated by each engine into
// an empty hall of tables of ten: range(0) seats, range(1) 0 the quick seater, 1 the
// optimiser (which runs the quick seater first). Yardstick: work grows no faster than
// the seats, the hall of 10,000 within seconds.
void BM_FourHundredInGroupsIntoAHall(benchmark::State& state)
{
    static std::map<int, SeaterWorld*> worlds;
    SeaterWorld*& w = worlds[int(state.range(0))];
    if (!w) {
        w = new SeaterWorld;
        for (int t = 0; t < state.range(0) / 10; ++t)
            w->AddRowTable(10, (t % 50) * 800, (t / 50) * 300);
        w->room->CalcCenterPoints();
        w->AddGuests(400);
        for (size_t i = 0; i < w->guests.size(); ++i)
            w->ev->AddGuestToGroupByID("group" + std::to_string(i / 20), w->guests[i]);
    }
    SetModelHost(&w->host);
    w->System().SetField("SYS_GROUP_COHESION_PREF", "3");
    const TSeatInRoom seat = state.range(1) ? GeneticSeatGuestsInRoom : AutoSeatGuestsInRoom;
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        Unseat(*w);
        state.ResumeTiming();
        CountOn();
        TSeatingRandom rng(3);
        seat(w->room.get(), w->guests, true, false, TSeatingRun{nullptr, &rng, {}});
    }
    CountOff();
    // The score and the seats taken, each by which guest (a seat by its place in the room):
    // a change of speed must leave the seating as it was.
    TGuestSeater scorer(w->room.get(), false, TSeatingRun{});
    state.counters["score"] = scorer.ScoreCurrentSeating();
    int seated = 0;
    uint32_t seating = 2166136261u;
    for (size_t i = 0; i < w->guests.size(); ++i)
        if (const TQV_Seat* s = w->seating->GetSeat(w->guests[i])) {
            ++seated;
            seating = (seating ^ uint32_t(s->FMatrixIndex) ^ uint32_t(i << 16)) * 16777619u;
        }
    state.counters["seated"] = seated;
    state.counters["seating"] = seating;
    state.SetLabel(state.range(1) ? "optimiser" : "quick seater");
}

// 390 guests of an event of 9,996 in groups of range(3) (three couples each and a +3
// link to another group), the groups held together, seated by the quick seater into an
// empty hall of tables of ten: range(0) seats, range(1) the score (-6..6, 0 none) of one
// relation between each pair of neighbouring groups and one inside each group,
// range(2) 1 with two role seats at every fourth table, enforced. Yardstick: work grows
// no faster than the seats, and a relation of any score costs at most a small factor
// over none. The groups of twenty into 1,330 seats are the large event's own case.
void BM_RelatedGroupsIntoAHall(benchmark::State& state)
{
    const int seats = int(state.range(0)), pref = int(state.range(1));
    const bool roles = state.range(2) != 0;
    const int size = int(state.range(3));
    static std::map<std::tuple<int, int, bool, int>, SeaterWorld*> worlds;
    SeaterWorld*& w = worlds[{seats, pref, roles, size}];
    if (!w) {
        w = new SeaterWorld;
        for (int t = 0; t < seats / 10; ++t) {
            TQV_Table* table = w->AddRowTable(10, (t % 50) * 800, (t / 50) * 300);
            if (roles && t % 4 == 0)
                for (const int k : {0, 5})
                    table->FSeats[size_t(k)]->FSeatRole = 1;
        }
        w->room->CalcCenterPoints();
        w->AddGuests(9996);
        FakeRole& role = w->host.FRoleConfig.Add(1);
        const int groups = 9996 / size;
        for (int k = 0; k < groups; ++k) {
            TQV_Guest* const* g = w->guests.data() + k * size;
            for (int i = 0; i < size; ++i)
                w->ev->AddGuestToGroupByID("group" + std::to_string(k), g[i]);
            for (int i = 0; i < 6; i += 2)
                w->Relate(g[i], g[i + 1], 5, "ESCORT", true);
            w->Relate(g[3], w->guests[size_t(((k + 7) % groups) * size + 2)], 3);
            if (pref) {
                w->Relate(g[1], g[4], pref);
                if (k + 1 < groups)
                    w->Relate(g[size - 1], g[size], pref);
            }
            if (k % 3 == 0)
                role.FCompatible.insert(g[0]);
        }
    }
    SetModelHost(&w->host);
    w->System().SetField("SYS_GROUP_COHESION_PREF", "3");
    w->System().SetField("SYS_ENFORCE_ROLE_SEATS", roles ? "1" : "0");
    const std::vector<TQV_Guest*> chosen(w->guests.begin(), w->guests.begin() + (size == 20 ? 389 : 390));
    for (auto _ : state) {
        CountOff();
        state.PauseTiming();
        Unseat(*w);
        state.ResumeTiming();
        CountOn();
        TSeatingRandom rng(3);
        AutoSeatGuestsInRoom(w->room.get(), chosen, true, false, TSeatingRun{nullptr, &rng, {}});
    }
    CountOff();
    int seated = 0;
    for (TQV_Guest* g : chosen)
        seated += w->seating->GetSeat(g) != nullptr;
    state.counters["seated"] = seated;
    w->System().SetField("SYS_ENFORCE_ROLE_SEATS", "0");
}

#define QV_SIZES Arg(1000)->Arg(4000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_DropTenOnATable)->QV_SIZES->Iterations(3);
BENCHMARK(BM_QuickSeater400)->QV_SIZES->Iterations(1);
BENCHMARK(BM_RelationTableOverTheEvent)->QV_SIZES->Iterations(3);
BENCHMARK(BM_JoinOneGroup)->QV_SIZES->Iterations(1);
BENCHMARK(BM_RelationTableOneGroup)->QV_SIZES->Iterations(1);
BENCHMARK(BM_SeatTenInAHallOfTheEvent)->QV_SIZES->Iterations(1);
BENCHMARK(BM_SeatTenInAHalfTakenHall)->QV_SIZES->Iterations(1);
BENCHMARK(BM_GeneticTenInAHallOfTheEvent)->QV_SIZES->Iterations(1);
BENCHMARK(BM_FourHundredInGroupsIntoAHall)
    ->ArgsProduct({{500, 1000, 2000, 10000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelatedGroupsIntoAHall)
    ->ArgsProduct({{500, 1500, 5000, 20000}, {0, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6}, {0}, {6}})
    ->ArgsProduct({{500, 1500, 5000, 20000}, {0, -5}, {1}, {6}})
    ->ArgsProduct({{1330}, {0, -5}, {0}, {20}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
