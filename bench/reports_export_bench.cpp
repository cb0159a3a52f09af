// The export engine over a generated guest list, the guest sort, and the layout-engine
// binding's cost per call against the bare export. bench/reports_export_vs_csv.py runs
// the first beside Python's csv module on the same values (QV_BENCH_DUMP=<folder> makes
// this program write the values and one export there).

#include "core/services.h"
#include "core/tests/support/core_fakes.h"
#include "engine/api/qvtypeset.h"
#include "eventxmlfixture.h"
#include "reports/export.h"
#include "reports/layoutdll.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// Measures exporting a generated guest list, sorting it through an export template, and the cost
// of one engine call made through the binding or directly. The export cases build a Fixture, whose
// guests carry 20 text fields, and run a TQV_Export over a template file in its folder. The two
// call benchmarks need only the shared engine binding and are skipped with an error when the
// function cannot be found. Setting QV_BENCH_DUMP makes the first export also write its input and
// output for an outside comparison.
uint64_t gSeed = 0x5EED;
// Splitmix64 steps on the global gSeed, which every Fixture sets back to the same start.
uint64_t Next()
{
    uint64_t z = (gSeed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Holds the event, a folder named after the process id and the main export template. Because the
// open event and the seed are global, fixtures must follow one another and not overlap.
struct Fixture {
    EventXmlEnvironment env;
    std::unique_ptr<TQV_Event> event;
    fs::path dir;
    std::string templ;
    // One row per guest, the same texts as in fields F00 to F19, kept so that the dump can write
    // them without reading the event back.
    std::vector<std::vector<std::string>> values;

    explicit Fixture(int guests)
    {
        gSeed = 0x5EED;
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        env.rest.FOnline = false;
        // Commas, quotes, a line break and non-ASCII letters are included so that the export has
        // to quote and encode, not just copy.
        static const char* const kWords[] = {"Anna", "Bob, Jr.", "Cara \"C\"", "Dev", "\xC3\x89lise", "Fu", "Gil",
                                             "\xE5\xBC\xA0\xE4\xBC\x9F", "Ivo", "Jan\r\nNote", "Kai", "Lu"};
        for (int i = 0; i < guests; ++i) {
            TQV_Guest* g = event->AddNewGuest();
            std::vector<std::string> row;
            for (int c = 0; c < 20; ++c) {
                std::string v = std::string(kWords[Next() % 12]) + std::to_string(Next() % 100);
                // A zero is put before single digits: column 7 becomes F07, column 12 stays F12.
                g->GetDataset()->SetField("F" + std::string(c < 10 ? "0" : "") + std::to_string(c), v);
                row.push_back(v);
            }
            values.push_back(std::move(row));
        }
        dir = fs::temp_directory_path() / ("qv-export-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::string body = "<QV_EXPORT><GUESTLIST sorted-by=\"F02|F03\">";
        for (int c = 0; c < 20; ++c) {
            const std::string f = "F" + std::string(c < 10 ? "0" : "") + std::to_string(c);
            body += "<COLUMNFIELD field-name=\"" + f + "\" column-header=\"" + f + "\"/>";
        }
        body += "<GUESTSELECTION><sel-conditions value=\"F00!=*Anna:F01=*1\"/></GUESTSELECTION></GUESTLIST></QV_EXPORT>";
        templ = (dir / "bench_export.xml").string();
        std::ofstream(templ) << body;
    }
    ~Fixture()
    {
        env.host.SetOpenEvent(nullptr);
        event.reset();
        fs::remove_all(dir);
    }
};

void BM_ExecuteExport5000(benchmark::State& state)
{
    Fixture f(5000);
    TQV_Export exporter(f.templ);
    TGenericDataSet params;
    size_t lines = 0;
    for (auto _ : state) {
        const std::vector<std::string> out = exporter.ExecuteExport(params);
        lines = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["lines"] = double(lines);
    // Runs after the loop and stays out of the timing. The library may call this function several
    // times while it settles on an iteration count; each call just writes the same two files
    // again.
    if (const char* dump = std::getenv("QV_BENCH_DUMP")) {
        std::ofstream(fs::path(dump) / "values.json") << nlohmann::json(f.values).dump();
        // Binary mode keeps the line ends as the two bytes written below on every platform.
        std::ofstream out(fs::path(dump) / "export.csv", std::ios::binary);
        for (const std::string& l : exporter.ExecuteExport(params))
            out << l << "\r\n";
    }
}
BENCHMARK(BM_ExecuteExport5000)->Unit(benchmark::kMillisecond);

void BM_Sort10000By3Keys(benchmark::State& state)
{
    Fixture f(10000);
    // This template has no guest selection, so all 10,000 guests reach the sort, and its single
    // column keeps the writing small beside it.
    const std::string templ = (f.dir / "sort.xml").string();
    std::ofstream(templ) << "<QV_EXPORT><GUESTLIST sorted-by=\"F04|F05#D|F06\">"
                            "<COLUMNFIELD field-name=\"F04\"/></GUESTLIST></QV_EXPORT>";
    TQV_Export exporter(templ);
    TGenericDataSet params;
    for (auto _ : state)
        benchmark::DoNotOptimize(exporter.ExecuteExport(params).size());
}
BENCHMARK(BM_Sort10000By3Keys)->Unit(benchmark::kMillisecond);

// A million lyt_doc_find calls: through the binding, and through the bare pointer with
// the same text conversion.
TVIRidaruDLL& BenchBinding()
{
    // The built library: QV_TYPESET_LIBRARY, else the bin folder beside this one.
    static TVIRidaruDLL dll([] {
        if (const char* p = std::getenv("QV_TYPESET_LIBRARY"))
            return std::string(p);
        return (fs::path(DefaultLayoutLibraryPath()).parent_path().parent_path() / "bin" / "libqvtypeset.so").string();
    }());
    return dll;
}

void BM_DocFindThroughBinding(benchmark::State& state)
{
    TVIRidaruDLL& dll = BenchBinding();
    if (!dll.Entry(TVIRidaruDLL::exDocFind)) {
        state.SkipWithError("libqvtypeset.so not found");
        return;
    }
    // A pass is a million calls, so the milliseconds shown read as nanoseconds per call: 12 ms
    // means 12 ns each.
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i)
            benchmark::DoNotOptimize(dll.doc_find("nothing"));
}
BENCHMARK(BM_DocFindThroughBinding)->Unit(benchmark::kMillisecond);

void BM_DocFindBarePointer(benchmark::State& state)
{
    // The cast must match the exported function's real signature, since the compiler cannot check
    // it and a mismatch is undefined behaviour.
    auto fn = reinterpret_cast<uintn_t (*)(const uwchar_t*)>(BenchBinding().Entry(TVIRidaruDLL::exDocFind));
    if (!fn) {
        state.SkipWithError("libqvtypeset.so not found");
        return;
    }
    const std::string id = "nothing";
    // The text is converted inside the loop to match the work of the binding. The temporary string
    // lives until the full expression ends, so its pointer stays valid during the call.
    for (auto _ : state)
        for (int i = 0; i < 1000000; ++i)
            benchmark::DoNotOptimize(fn(Utf8ToUtf16(id).c_str()));
}
BENCHMARK(BM_DocFindBarePointer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
