// 5,000 guests: filter evaluation, three sorters in turn beside std::stable_sort of the
// same records, keys and collation, the shipped defaulting script, name analysis.
#include "event/defaults.h"
#include "event/eventdata.h"
#include "event/filters.h"
#include "event/nameanalysis.h"

#include "eventfakes.h"

#include <benchmark/benchmark.h>
#include <unicode/coll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

using namespace qv;
using namespace qv::testing;

namespace {

constexpr int kGuests = 5000;
const char* const kSortFields[] = {"CITY", "FIRSTNAME", "SURNAME"};

// The shared guests for these benchmarks. The event owns them, so the plain pointers in guests are
// valid only while ev lives.
struct World {
    RecordingRESTModule rest;
    FakeEventHost host;
    std::unique_ptr<TQV_Event> ev = std::make_unique<TQV_Event>();
    std::vector<TQV_Guest*> guests;
    World()
    {
        rest.FOnline = false;
        host.FEvent = ev.get();
        // The fixed seed gives the same guests on each run, so timings of two runs compare like
        // with like.
        std::mt19937 rng(7);
        const char* first[] = {"Anna", "Ömer", "Zoë", "ägidius", "Ben", "Émile", "Chloé", "Jan"};
        const char* last[] = {"Ärger", "Zander", "Müller", "ångström", "Smith", "Öztürk", "Berg", "Abel"};
        const char* city[] = {"Berlin", "Älmhult", "Zürich", "Oslo", "Åre", "Bonn"};
        for (int i = 0; i < kGuests; ++i) {
            TQV_Guest* g = ev->AddNewGuest();
            TGenericDataSet& d = *g->GetDataset();
            d.SetField("FIRSTNAME", first[rng() % 8]);
            // Eight names times 50 numbers make at most 400 surnames for 5,000 guests, about 12
            // guests each, so sorting by surname meets many ties.
            d.SetField("SURNAME", std::string(last[rng() % 8]) + std::to_string(rng() % 50));
            d.SetField("CITY", city[rng() % 6]);
            // Every third guest, from index 0 on, gets C: 1,667 with C and 3,333 with A.
            d.SetField("STATUS", i % 3 ? "A" : "C");
            d.SetField("TAGS", "x,y,z");
            guests.push_back(g);
        }
    }
    ~World()
    {
        // The event goes while host is still alive and still names it as the current event; only
        // then is the pointer cleared, so it never outlasts the event. Left to member destruction,
        // the event would go with FEvent still set.
        ev.reset();
        host.FEvent = nullptr;
    }
};

// Built on the first call, which each caller makes before its timed loop, so making the guests is
// not measured. Whatever one benchmark changes in a guest, the next one sees.
World& TheWorld()
{
    static World w;
    return w;
}

void BM_FilterEvaluation(benchmark::State& state)
{
    World& w = TheWorld();
    TQV_FilterSet set;
    // Parsed once outside the loop, so only evaluation is timed. The second condition sits inside
    // an if, so the nested path is covered too.
    set.ReadText("<QV_FILTERS><FILTER id=\"f\"><sel-condition value=\"STATUS*=A,B\"/>"
                 "<if lvalue=\"@TAGS[2]\" rvalue=\"Y\"><sel-condition value=\"!CANCELLED\"/></if></FILTER></QV_FILTERS>");
    TQV_Filter& f = *set.GetFilter("f");
    for (auto _ : state) {
        int n = 0;
        // The results are summed and the sum handed to DoNotOptimize, so the compiler cannot drop
        // the calls.
        for (TQV_Guest* g : w.guests)
            n += f.EvaluateFilter(*g->GetDataset(), g);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FilterEvaluation)->Unit(benchmark::kMillisecond);

void BM_ThreeSortersInTurn(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        // Each iteration starts from the unsorted order again; sorting one list repeatedly would
        // time sorted input from the second iteration on. The copy is timed, here and in the
        // baseline alike.
        std::vector<TQV_Guest*> list = w.guests;
        for (const char* field : kSortFields)
            TQV_Sorter("s", "", field, 1).DoSort(list, "de_DE");
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_ThreeSortersInTurn)->Unit(benchmark::kMillisecond);

// The yardstick: std::stable_sort by the same keys and collation (field read and
// compared per comparison, GUID keys on ties).
void BM_StableSortBaseline(benchmark::State& state)
{
    World& w = TheWorld();
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(icu::Locale("de_DE"), err));
    // Secondary strength ignores case but keeps accents apart: "ben" equals "Ben", while "Zoe" and
    // "Zoë" differ.
    coll->setStrength(icu::Collator::SECONDARY);
    for (auto _ : state) {
        std::vector<TQV_Guest*> list = w.guests;
        for (const char* field : kSortFields)
            std::stable_sort(list.begin(), list.end(), [&](TQV_Guest* a, TQV_Guest* b) {
                // A fresh code for each comparison, as ICU calls do nothing when handed one that
                // already holds a failure.
                UErrorCode e = U_ZERO_ERROR;
                auto c = coll->compareUTF8(a->GetFieldValue(field), b->GetFieldValue(field), e);
                // With distinct keys no two guests compare equal, so a pass's result does not
                // depend on the order the pass before left.
                if (c == UCOL_EQUAL)
                    c = coll->compareUTF8(a->EKey(), b->EKey(), e);
                return c == UCOL_LESS;
            });
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMillisecond);

void BM_ShippedDefaulting(benchmark::State& state)
{
    World& w = TheWorld();
    // Without QV_DATA_DIR the path is data/defaulting.xml, relative to the working directory. The
    // script's path is handed over once, before timing.
    TQV_Defaulter def(std::string(std::getenv("QV_DATA_DIR") ? std::getenv("QV_DATA_DIR") : "data") +
                      "/defaulting.xml");
    // The guests are not reset between iterations, so later ones run over records as the first
    // left them.
    for (auto _ : state)
        for (TQV_Guest* g : w.guests)
            benchmark::DoNotOptimize(def.DefaultGuestFields(*g->GetDataset(), "IMPORT"));
}
BENCHMARK(BM_ShippedDefaulting)->Unit(benchmark::kMillisecond);

void BM_NameAnalysis(benchmark::State& state)
{
    TNameAnalysis& na = NameAnalysis();
    std::vector<std::string> names;
    // Even numbers give a hyphenated surname ("Anna Maria Schmidt-0"), odd ones a name with a
    // particle ("Ludwig van Beethoven 1").
    for (int i = 0; i < kGuests; ++i)
        names.push_back(i % 2 ? "Ludwig van Beethoven " + std::to_string(i) : "Anna Maria Schmidt-" + std::to_string(i));
    for (auto _ : state)
        for (const std::string& n : names) {
            // New strings for every name, so their allocation counts in the time, as does the
            // split whose f the gender lookup needs.
            std::string f, l;
            na.SplitName(n, f, l);
            benchmark::DoNotOptimize(na.DetermineGender(f));
        }
}
BENCHMARK(BM_NameAnalysis)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
