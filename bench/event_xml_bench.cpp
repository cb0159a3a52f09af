// The event document of a large event: 5,000 guests, 3,000 seats (300 round tables of
// ten), 10,000 relations, 3,000 seat links. Writing it, reading it (a new event each
// time), and beside them a bare parser pass over the same bytes with no handlers. Then
// one guest whose data set holds 40,000 fields: read against the bare pass (the read is
// linear in the fields of one data set, within 3x of the pass).
#include "event/eventxml.h"
#include "event/rooms.h"

#include "eventxmlfixture.h"

#include "model/seats.h"
#include "model/tablefactory.h"
#include "platform/xmlparser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace qv;
using namespace qv::testing;

namespace {

// Builds an event once, writes it to text with EventToXML, and times writing, reading and bare
// parsing on that data. World holds the large event and WideWorld the single guest with a very
// wide data set. Each is a function-local static reached through its accessor, so the event and
// its text are shared between benchmarks and must stay unchanged. The reading benchmarks make the
// fixture's event the open one again before they destroy the event they loaded, and they do this
// with the clock stopped.
struct World {
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::string text;
    World()
    {
        env.rest.FOnline = false;
        env.host.SetOpenEvent(ev.get());
        // A fixed seed and plain remainders give the same draws with every standard library,
        // because the output of mt19937 is laid down by the standard; the results of distributions
        // are not.
        std::mt19937 rng(11);
        std::vector<TQV_Guest*> guests;
        for (int i = 0; i < 5000; ++i) {
            TQV_Guest* g = ev->AddNewGuest();
            TGenericDataSet& d = *g->GetDataset();
            d.SetField("FIRSTNAME", "Guest" + std::to_string(i));
            d.SetField("SURNAME", "Family" + std::to_string(rng() % 900));
            d.SetField("CITY", "City " + std::to_string(rng() % 40));
            d.SetField("STREET", "Long Street Name " + std::to_string(rng() % 400));
            d.SetField("EMAIL", "guest" + std::to_string(i) + "@example.org");
            // The ampersand and the angle brackets must be escaped on writing and decoded on
            // reading, so that work is timed too.
            d.SetField("NOTES", "Arrives by train; vegetarian & no nuts <please>");
            d.SetField("COMPANY", "Company of guest " + std::to_string(rng() % 700) + " Ltd.");
            d.SetField("PHONE", "+49 30 " + std::to_string(1000000 + rng() % 8999999));
            d.SetField("ZIP", std::to_string(10000 + rng() % 89999));
            d.SetField("TITLE", i % 2 ? "Dr." : "Prof.");
            d.SetField("REMARKS", "Table wish: near the window, far from the band; bring the gift at 20:00");
            guests.push_back(g);
        }
        // Both ends are drawn independently, so a pair can repeat or join a guest to itself. The
        // remainder by 13 is 0 to 12, which minus 6 gives a value from -6 to 6.
        for (int i = 0; i < 10000; ++i)
            ev->SetRelation(guests[rng() % 5000]->GetGUID(), guests[rng() % 5000]->GetGUID(), int8_t(rng() % 13) - 6,
                            "KNOWS");
        TQV_Group* room = EventRooms(ev.get())->AddRoom("Hall");
        TQV_TableFactory factory;
        for (int t = 0; t < 300; ++t) {
            TQV_Object* table = room->AddChild(factory.CreateRoundTable(10, 150, "", false));
            // Twenty tables fill a row: t = 47 gives column 7 and row 2, hence 2100, 600.
            table->MoveAbsolute((t % 20) * 300, (t / 20) * 300);
        }
        TQV_ObjectList seats;
        room->GetSeats(seats);
        std::vector<TQV_Seat*> seatList;
        for (TQV_Object* s : seats)
            seatList.push_back(static_cast<TQV_Seat*>(s));
        ev->GetEventSeating()->AddSeatList(seatList);
        // Ten seats at each of 300 tables take the first 3,000 guests, so the index stays inside
        // the 5,000 and the other 2,000 have no seat.
        for (size_t i = 0; i < seats.size(); ++i)
            ev->GetEventSeating()->SeatGuest(static_cast<TQV_Seat*>(seats[i]), guests[i]);
        text = EventToXML(*ev);
    }
    ~World()
    {
        // The host must drop its raw pointer first: env is declared before ev, so it is destroyed
        // later and outlives the event.
        env.host.FEvent = nullptr;
        ev.reset();
    }
};

World& TheWorld()
{
    // Built at the first call, before that benchmark's timed loop starts; later calls, also from
    // repeated runs of one benchmark, get the same object.
    static World w;
    return w;
}

void BM_WriteEvent(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        std::string text = EventToXML(*w.ev);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["MB"] = double(w.text.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_WriteEvent)->Unit(benchmark::kMillisecond);

void BM_ReadEvent(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        std::unique_ptr<TQV_Event> back = LoadEventFromMemory(w.text, "bench.qve");
        state.PauseTiming();
        w.env.host.SetOpenEvent(w.ev.get());
        back.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_ReadEvent)->Unit(benchmark::kMillisecond);

void BM_BareParserPass(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        TXmlParser parser;
        bool ok = parser.Parse(w.text);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_BareParserPass)->Unit(benchmark::kMillisecond);

// One guest carrying 40,000 fields of its own (about 0.7 MB).
struct WideWorld {
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::string text;
    WideWorld()
    {
        env.rest.FOnline = false;
        env.host.SetOpenEvent(ev.get());
        TGenericDataSet& d = *ev->AddNewGuest()->GetDataset();
        // Every name is new, X0 to X39999, so no call overwrites an earlier field and the data set
        // really grows by 40,000.
        for (int i = 0; i < 40000; ++i)
            d.SetFieldInternal("X" + std::to_string(i), "v" + std::to_string(i));
        text = EventToXML(*ev);
    }
    ~WideWorld()
    {
        env.host.FEvent = nullptr;
        ev.reset();
    }
};

WideWorld& TheWideWorld()
{
    static WideWorld w;
    return w;
}

void BM_ReadWideDataSet(benchmark::State& state)
{
    WideWorld& w = TheWideWorld();
    for (auto _ : state) {
        std::unique_ptr<TQV_Event> back = LoadEventFromMemory(w.text, "wide.qve");
        state.PauseTiming();
        w.env.host.SetOpenEvent(w.ev.get());
        back.reset();
        state.ResumeTiming();
    }
    state.counters["MB"] = double(w.text.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_ReadWideDataSet)->Unit(benchmark::kMillisecond);

// The base for BM_ReadWideDataSet: both go over the same string, so a ratio that rises with the
// number of fields would point to work growing faster than the data set.
void BM_BareParserPassWide(benchmark::State& state)
{
    WideWorld& w = TheWideWorld();
    for (auto _ : state) {
        TXmlParser parser;
        bool ok = parser.Parse(w.text);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(BM_BareParserPassWide)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
