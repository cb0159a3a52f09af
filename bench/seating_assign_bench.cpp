// Seat assignment and guest relations of an event of 5,000 guests at 500 tables of
// 10 seats, against the same work on std::unordered_map / std::vector. No online
// module. Run in Release.

#include "event/eventdata.h"
#include "event/eventservices.h"
#include "model/guests.h"
#include "model/seats.h"
#include "model/tables.h"
#include "seating/seating.h"

#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

using namespace qv;

namespace {

// Guests equal seats, 500 * 10 = 5000, so SeatAll fills the house completely. With 20,000
// relations of two guests each, a guest takes part in 8 on average.
constexpr int kGuests = 5000;
constexpr int kTables = 500;
constexpr int kSeatsPerTable = 10;
constexpr int kRelations = 20000;

// The main window as far as seating asks: an open event and nothing else.
class BenchHost : public IQVEventHost, public IQVEventMainForm {
public:
    // Notifications and repaint requests end in empty bodies, so the timings contain no user
    // interface work. Questions are answered so that seating may proceed: not loading, not
    // syncing, authorised, prompts confirmed.
    void NotifySeatListChange(bool) override {}
    TGUID GetEventGUID() const override { return Event ? Event->GetEGUID() : TGUID{}; }
    void PromptInfo(const std::string&) override {}
    uint64_t GetLastModified() const override { return 0; }
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>>) override {}
    void MarkRoomModified(TRoom*) override {}
    IQVEvent* GetOpenEvent() override { return Event; }
    bool IsLoading() const override { return false; }
    bool IsSyncing() const override { return false; }
    bool IsInImport() const override { return false; }
    void SetEModified(bool) override {}
    const TGenericDataSet* GetSystemData() const override { return &System; }
    IQVUser* GetCurrentUser() override { return nullptr; }
    bool IsUserAuthorized(const std::string&) override { return true; }
    IQVRoleConfig* GetRoleConfig() override { return nullptr; }
    IQVDefaulter* GetDefaulter() override { return nullptr; }
    IQVGuestPrompts* GetGuestPrompts() override { return nullptr; }
    int32_t RoleImageIndexFromGUIDString(const std::string&) override { return -1; }
    TQVSize GetRoleImageSize() override { return {}; }
    void DrawRoleImage(const IQVCanvasPtr&, int32_t, int32_t, int32_t, bool) override {}
    int32_t GetBlinkCounter() override { return 0; }
    float GetSeatDistance() override { return 0; }
    void NotifyGuestListChange(bool) override {}
    void UpdateGuestTrees() override {}
    void UpdateSeatTree() override {}
    bool HasQuickEntry() override { return false; }
    void UpdateQuickEntryGuest(TQV_Guest*) override {}
    bool HasRelationMatrix() override { return false; }
    void UpdateRelationMatrix() override {}
    void RepaintRoleManager() override {}
    TQV_Guest* GetEditorGuest() override { return nullptr; }
    bool EditorFormEnabled() override { return false; }
    bool ReleaseEditorGuest(bool) override { return true; }
    void ShowEditorGuest(TQV_Guest*) override {}
    std::string GetMailTestReceiver() override { return {}; }
    std::string GetDefaultMailTemplateID(const TQV_Guest*) override { return {}; }
    void SetOpenEvent(TQV_Event* e) override { Event = e; }
    void ResetRoleConfig() override {}
    TQVListenerLists& Listeners() override { return Lists; }
    IQVFilter* RoomFilter() override { return nullptr; }
    void UpdateGuestScores() override {}
    bool PromptOkCancel(const std::string&, std::initializer_list<TFormatArg>) override { return true; }

    // Not owned. World holds the event and sets this after creating it; until then GetEventGUID
    // answers with an empty GUID.
    TQV_Event* Event = nullptr;
    TGenericDataSet System;
    TQVListenerLists Lists;
};

struct World {
    // Declared first and so destroyed last: the model keeps a pointer to it while tables and event
    // exist.
    BenchHost host;
    std::unique_ptr<TQV_Event> event;
    std::vector<std::unique_ptr<TQV_Table>> tables;
    std::vector<TQV_Seat*> seats;
    std::vector<TQV_Guest*> guests;
    IQVEventSeating* seating = nullptr;

    World()
    {
        // The host and the seating registration come before the event is created, and the event
        // before its seating is asked for.
        SetModelHost(&host);
        RegisterRoomSeating();
        event = std::make_unique<TQV_Event>();
        host.Event = event.get();
        seating = event->GetEventSeating();
        for (int t = 0; t < kTables; ++t) {
            // 25 tables to a row, 300 units apart: table 26 stands at (300, 300).
            tables.push_back(std::make_unique<TQV_Table>(TQVRect{(t % 25) * 300, (t / 25) * 300, 240, 240}));
            for (int s = 0; s < kSeatsPerTable; ++s) {
                auto seat = std::make_unique<TQV_Seat>(TQVRect{s * 24, 0, 60, 60}, soTopOfTable, slpOnTop, false);
                // The raw pointer is taken before the seat moves into its table, which owns it
                // from then on. The list runs table by table, so seats 30 to 39 belong to table 3.
                seats.push_back(seat.get());
                tables.back()->AddChild(std::move(seat));
            }
        }
        seating->AddSeatList(seats);
        for (int g = 0; g < kGuests; ++g) {
            auto guest = std::make_unique<TQV_Guest>(event.get(), std::make_unique<TGenericDataSet>());
            guest->GetDataset()->SetField("SURNAME", "Guest " + std::to_string(g));
            // The guest list takes the guest over; the pointers kept here stay usable as long as
            // the event lives.
            guests.push_back(event->GetGuestList().AddGuest(std::move(guest)));
        }
    }
    ~World()
    {
        // Tables go before the event, and the host is withdrawn last, so that the destructors of
        // both can still reach it.
        tables.clear();
        event.reset();
        SetModelHost(nullptr);
    }

    void SeatAll()
    {
        // Ten guests in a row go to one table, guest 37 to table 37 / 10 = 3, and the table picks
        // the seat. Callers start with empty seats, so each table has room for its ten.
        for (int g = 0; g < kGuests; ++g)
            tables[size_t(g / kSeatsPerTable)]->SetGuest(guests[size_t(g)]);
    }
    void UnseatAll()
    {
        // Seating nullptr clears a seat. Going by seats rather than guests empties the house
        // whatever order earlier swaps left.
        for (TQV_Seat* s : seats)
            seating->SeatGuest(s, nullptr);
    }
};

World& TheWorld()
{
    // One world for all benchmarks on the program's own classes, built on first use. Each
    // benchmark that seats guests must leave the seats empty again, because the next one starts
    // from that state.
    static World w;
    return w;
}

// ---- the seat assignment --------------------------------------------------------------

void BM_SeatAllThroughTables(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        w.SeatAll();
        // Emptying the seats is needed before the next round but is not what is measured, so the
        // clock stops for it.
        state.PauseTiming();
        w.UnseatAll();
        state.ResumeTiming();
    }
    // The library scales the 5000 by the iterations, divides by the time and inverts the result,
    // giving seconds per seat: an iteration of 5 ms yields 0.005 / 5000 = 0.000001.
    state.counters["per_seat_ns"] =
        benchmark::Counter(kGuests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SeatAllThroughTables)->Unit(benchmark::kMillisecond);

void BM_UnseatAll(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        w.SeatAll();
        state.ResumeTiming();
        w.UnseatAll();
    }
}
BENCHMARK(BM_UnseatAll)->Unit(benchmark::kMillisecond);

void BM_SwapTwoGuests(benchmark::State& state)
{
    World& w = TheWorld();
    w.SeatAll();
    size_t i = 0;
    for (auto _ : state) {
        // Guest i takes the seat of guest i + 2500: a swap.
        TQV_Guest* a = w.guests[i % kGuests];
        // The lookup of the target seat is part of the timed work. Step 0 swaps guests 0 and 2500
        // and step 2500 swaps them back, so the original order returns after 5,000 steps and no
        // seat is ever empty.
        TQV_Seat* target = w.seating->GetSeat(w.guests[(i + 2500) % kGuests]);
        benchmark::DoNotOptimize(w.seating->SeatGuest(target, a));
        ++i;
    }
    w.UnseatAll();
}
BENCHMARK(BM_SwapTwoGuests)->Unit(benchmark::kNanosecond);

void BM_GetGuestOfSeat(benchmark::State& state)
{
    World& w = TheWorld();
    w.SeatAll();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.seating->GetGuest(w.seats[i++ % w.seats.size()]));
    w.UnseatAll();
}
BENCHMARK(BM_GetGuestOfSeat);

void BM_GetSeatOfGuest(benchmark::State& state)
{
    World& w = TheWorld();
    w.SeatAll();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.seating->GetSeat(w.guests[i++ % w.guests.size()]));
    w.UnseatAll();
}
BENCHMARK(BM_GetSeatOfGuest);

void BM_GuestFromGUID(benchmark::State& state)
{
    World& w = TheWorld();
    // Keys are copied beforehand so that the loop times the search and not the reading of the
    // GUIDs.
    std::vector<TGUID> keys;
    for (TQV_Guest* g : w.guests)
        keys.push_back(g->GetGUID());
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.event->GetGuestList().GuestFromGUID(keys[i++ % keys.size()]));
}
BENCHMARK(BM_GuestFromGUID);

// ---- the same on the standard containers (yardstick) ----------------------------------

struct StdWorld {
    std::vector<TGUID> seats, guests;
    // The two maps mirror each other: each seat and guest pair is entered in both and removed from
    // both, so a lookup in either direction is a single find.
    std::unordered_map<TGUID, TGUID> seatToGuest, guestToSeat;

    StdWorld()
    {
        for (int s = 0; s < kTables * kSeatsPerTable; ++s)
            seats.push_back(TGUID::NewGUID());
        for (int g = 0; g < kGuests; ++g)
            guests.push_back(TGUID::NewGUID());
    }
    // As a table does: the first free seat of the guest's table.
    void SeatAll()
    {
        for (int g = 0; g < kGuests; ++g) {
            const int table = g / kSeatsPerTable;
            // Guest 37 finds seats 30 to 36 taken and gets seat 37 on the eighth probe. On average
            // a guest needs 5.5 probes, a cost that belongs to the comparison with the tables.
            for (int s = 0; s < kSeatsPerTable; ++s) {
                const TGUID& seat = seats[size_t(table * kSeatsPerTable + s)];
                if (seatToGuest.contains(seat))
                    continue;
                seatToGuest.emplace(seat, guests[size_t(g)]);
                guestToSeat.emplace(guests[size_t(g)], seat);
                break;
            }
        }
    }
    void UnseatAll()
    {
        for (const TGUID& s : seats) {
            auto it = seatToGuest.find(s);
            if (it == seatToGuest.end())
                continue;
            // The guest's entry goes first, because its key is read through the iterator that the
            // next line invalidates.
            guestToSeat.erase(it->second);
            seatToGuest.erase(it);
        }
    }
};

void BM_Std_SeatAll(benchmark::State& state)
{
    // Each of these benchmarks owns its world, so nothing has to be restored at the end as with
    // the shared one.
    StdWorld w;
    for (auto _ : state) {
        w.SeatAll();
        state.PauseTiming();
        w.UnseatAll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Std_SeatAll)->Unit(benchmark::kMillisecond);

void BM_Std_UnseatAll(benchmark::State& state)
{
    StdWorld w;
    for (auto _ : state) {
        state.PauseTiming();
        w.SeatAll();
        state.ResumeTiming();
        w.UnseatAll();
    }
}
BENCHMARK(BM_Std_UnseatAll)->Unit(benchmark::kMillisecond);

void BM_Std_GetGuestOfSeat(benchmark::State& state)
{
    StdWorld w;
    w.SeatAll();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.seatToGuest.find(w.seats[i++ % w.seats.size()]));
}
BENCHMARK(BM_Std_GetGuestOfSeat);

void BM_Std_GetSeatOfGuest(benchmark::State& state)
{
    StdWorld w;
    w.SeatAll();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.guestToSeat.find(w.guests[i++ % w.guests.size()]));
}
BENCHMARK(BM_Std_GetSeatOfGuest);

// ---- relations ------------------------------------------------------------------------

std::vector<std::pair<TGUID, TGUID>> RelationPairs(const std::vector<TGUID>& guests)
{
    // The fixed seed gives all relation benchmarks the same pairs, so their times can be compared.
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, guests.size() - 1);
    std::vector<std::pair<TGUID, TGUID>> pairs;
    // Runs until the count is reached, since draws of a guest with himself are dropped. A pair may
    // still occur twice or in both directions, and the containers below have to cope with that.
    while (pairs.size() < kRelations) {
        size_t a = pick(rng), b = pick(rng);
        if (a != b)
            pairs.emplace_back(guests[a], guests[b]);
    }
    return pairs;
}

std::vector<TGUID> GuestKeys()
{
    std::vector<TGUID> keys;
    // Numbered keys rather than random ones keep the data equal from run to run.
    for (int g = 0; g < kGuests; ++g)
        keys.push_back(IntToGUID(g + 1));
    return keys;
}

void BM_SetRelations(benchmark::State& state)
{
    const auto keys = GuestKeys();
    const auto pairs = RelationPairs(keys);
    TGuestRelationList list(IntToGUID(1), nullptr);
    for (auto _ : state) {
        for (const auto& [a, b] : pairs)
            list.SetRelation(a, b, "LINK1", 3, false);
        state.PauseTiming();
        // Without the clearing, later iterations would set relations that already exist instead of
        // adding new ones.
        list.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetRelations)->Unit(benchmark::kMillisecond);

void BM_GetRelationsForGuest(benchmark::State& state)
{
    const auto keys = GuestKeys();
    TGuestRelationList list(IntToGUID(1), nullptr);
    for (const auto& [a, b] : RelationPairs(keys))
        list.SetRelation(a, b, "LINK1", 3, false);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(list.GetRelationsForGuest(keys[i++ % keys.size()]));
}
BENCHMARK(BM_GetRelationsForGuest);

void BM_RemoveRelation(benchmark::State& state)
{
    const auto keys = GuestKeys();
    const auto pairs = RelationPairs(keys);
    TGuestRelationList list(IntToGUID(1), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        // The list is refilled off the clock, because each round takes out the relations it
        // measures.
        for (const auto& [a, b] : pairs)
            list.SetRelation(a, b, "LINK1", 3, false);
        state.ResumeTiming();
        for (const auto& [a, b] : pairs)
            list.RemoveRelation(a, b, true);
    }
}
BENCHMARK(BM_RemoveRelation)->Unit(benchmark::kMillisecond);

void BM_RemoveGuestRelations(benchmark::State& state)
{
    const auto keys = GuestKeys();
    const auto pairs = RelationPairs(keys);
    TGuestRelationList list(IntToGUID(1), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [a, b] : pairs)
            list.SetRelation(a, b, "LINK1", 3, false);
        state.ResumeTiming();
        // Both ends of each pair come from these keys, so a guest late in the loop has partners
        // whose removal has already been timed.
        for (const TGUID& g : keys)
            list.RemoveGuest(g);
    }
}
BENCHMARK(BM_RemoveGuestRelations)->Unit(benchmark::kMillisecond);

// Yardstick: relations in an unordered_map by pair and a vector of neighbours per guest.
struct StdRelations {
    struct PairHash {
        size_t operator()(const std::pair<TGUID, TGUID>& p) const noexcept
        {
            // The standard library has no hash for pairs. Multiplying the first half by 31 before
            // the exclusive or makes the order count, so (a, b) and (b, a) normally hash
            // differently.
            return std::hash<TGUID>{}(p.first) * 31 ^ std::hash<TGUID>{}(p.second);
        }
    };
    // Relations have a direction: (a, b) and (b, a) are separate entries. The neighbour lists
    // ignore it and name the other guest at both ends.
    std::unordered_map<std::pair<TGUID, TGUID>, int, PairHash> rel;
    std::unordered_map<TGUID, std::vector<TGUID>> adj;
    void Set(const TGUID& a, const TGUID& b)
    {
        // A repeated pair fails to insert and adds no neighbours. The reverse pair does insert, so
        // after both directions adj[a] holds b twice.
        if (rel.emplace(std::pair{a, b}, 3).second) {
            adj[a].push_back(b);
            adj[b].push_back(a);
        }
    }
    void Remove(const TGUID& a, const TGUID& b)
    {
        // Neighbours stay linked while the reverse relation remains. When the second direction
        // goes, std::erase removes all equal entries, including the double one left by Set.
        if (!rel.erase({a, b}) || rel.contains({b, a}))
            return;
        std::erase(adj[a], b);
        std::erase(adj[b], a);
    }
};

void BM_Std_SetRelations(benchmark::State& state)
{
    const auto keys = GuestKeys();
    const auto pairs = RelationPairs(keys);
    for (auto _ : state) {
        StdRelations r;
        for (const auto& [a, b] : pairs)
            r.Set(a, b);
        state.PauseTiming();
        // Frees the maps while the clock is stopped; what the end of the scope then destroys
        // within the timing is empty.
        r = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Std_SetRelations)->Unit(benchmark::kMillisecond);

void BM_Std_GetRelationsForGuest(benchmark::State& state)
{
    const auto keys = GuestKeys();
    StdRelations r;
    for (const auto& [a, b] : RelationPairs(keys))
        r.Set(a, b);
    size_t i = 0;
    for (auto _ : state) {
        const TGUID& g = keys[i++ % keys.size()];
        std::vector<int> out;
        // The neighbour list covers both directions, but the find for (g, o) keeps just the
        // relations that start at g. Indexing adj adds an empty list for a guest without
        // relations.
        for (const TGUID& o : r.adj[g])
            if (auto it = r.rel.find({g, o}); it != r.rel.end())
                out.push_back(it->second);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Std_GetRelationsForGuest);

void BM_Std_RemoveRelation(benchmark::State& state)
{
    const auto keys = GuestKeys();
    const auto pairs = RelationPairs(keys);
    for (auto _ : state) {
        state.PauseTiming();
        // Built and filled off the clock. After the removals only empty neighbour lists remain,
        // and their destruction at the end of the iteration is timed.
        StdRelations r;
        for (const auto& [a, b] : pairs)
            r.Set(a, b);
        state.ResumeTiming();
        for (const auto& [a, b] : pairs)
            r.Remove(a, b);
    }
}
BENCHMARK(BM_Std_RemoveRelation)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
