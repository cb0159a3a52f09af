// Report documents: a guest list through the template into the engine's GVX, the guest
// sort of report tables, and 2,000 QR place cards. The engine is QV_TYPESET_LIBRARY,
// else the bin folder beside this one.

#include "core/tests/support/core_fakes.h"
#include "eventxmlfixture.h"
#include "reports/layoutdll.h"
#include "reports/reports.h"
#include "reports/reporttables.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

uint64_t gSeed = 0x5EED;
uint64_t Next()
{
    uint64_t z = (gSeed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

TVIRidaruDLL& BenchBinding()
{
    static TVIRidaruDLL dll([] {
        if (const char* p = std::getenv("QV_TYPESET_LIBRARY"))
            return std::string(p);
        return (fs::path(DefaultLayoutLibraryPath()).parent_path().parent_path() / "bin" / "libqvtypeset.so").string();
    }());
    dll.OnInitialize = &InitializeProgramEngine;
    return dll;
}

struct Fixture {
    EventXmlEnvironment env;
    TFakeGuestDatasetFields fields;
    std::unique_ptr<TQV_Event> event;
    fs::path dir;
    TGenericDataSet settings;

    explicit Fixture(int guests)
    {
        gSeed = 0x5EED;
        fields.Add("AGE", TQVDatatype::qvInteger);
        CoreServices().GuestDatasetFields = &fields;
        event = std::make_unique<TQV_Event>();
        env.host.SetOpenEvent(event.get());
        env.rest.FOnline = false;
        static const char* const kNames[] = {"Anna", "Bob", "Cara", "Dev", "\xC3\x89lise", "Fu", "Gil", "Ivo"};
        static const char* const kCities[] = {"Rome", "Oslo", "Lima", "Kyiv"};
        for (int i = 0; i < guests; ++i) {
            TGenericDataSet* d = event->AddNewGuest()->GetDataset();
            d->SetField("FIRSTNAME", kNames[Next() % 8]);
            d->SetField("SURNAME", std::string(kNames[Next() % 8]) + std::to_string(i));
            d->SetField("CITY", kCities[Next() % 4]);
            d->SetField("AGE", std::to_string(Next() % 90));
        }
        dir = fs::temp_directory_path() / ("qv-reportdoc-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Fixture()
    {
        env.host.SetOpenEvent(nullptr);
        event.reset();
        CoreServices().GuestDatasetFields = nullptr;
        fs::remove_all(dir);
    }
    std::string Template(const std::string& body)
    {
        const fs::path p = dir / "report.xml";
        std::ofstream(p) << "<QV_REPORT>" << body << "</QV_REPORT>";
        return p.string();
    }
};

void BM_GuestList5000ToGvx(benchmark::State& state)
{
    Fixture f(5000);
    TQV_Document doc(&f.settings,
                     f.Template("<GUESTLIST sorted-by=\"SURNAME\"><COLUMNFIELD field-name=\"FIRSTNAME\"/>"
                                "<COLUMNFIELD field-name=\"SURNAME\"/><COLUMNFIELD field-name=\"CITY\"/></GUESTLIST>"));
    doc.SetBinding(&BenchBinding());
    size_t lines = 0;
    for (auto _ : state)
        lines = doc.Execute().size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_GuestList5000ToGvx)->Unit(benchmark::kMillisecond);

void BM_Sort10000GuestsBy3Keys(benchmark::State& state)
{
    Fixture f(10000);
    std::vector<TQV_Guest*> all;
    TGuestList& guests = f.event->GetGuestList();
    for (int32_t i = 0; i < guests.GetCount(); ++i)
        all.push_back(guests.GetGuest(i));
    for (auto _ : state) {
        std::vector<TQV_Guest*> rows = all;
        SortGuests(rows, "CITY|AGE#D|SURNAME");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_Sort10000GuestsBy3Keys)->Unit(benchmark::kMillisecond);

void BM_QrCards2000ToGvx(benchmark::State& state)
{
    Fixture f(2000);
    std::string cards = "<QV_PLACECARDS>";
    for (int i = 0; i < 8; ++i)
        cards += "<QV_PLACECARD><AREA left=\"" + std::to_string(i % 2 * 105) + "mm\" top=\"" +
                 std::to_string(i / 2 * 74) + "mm\" width=\"105mm\" height=\"74mm\"><BLOCK>"
                 "<QV_FIELD field-name=\"GUESTDATA.FIRSTNAME\"/></BLOCK><BLOCK><QV_BARCODE width=\"85\" height=\"85\"/>"
                 "</BLOCK></AREA></QV_PLACECARD>";
    fs::create_directories(f.dir / "templates");
    std::ofstream(f.dir / "templates/default_cards.xml") << cards << "</QV_PLACECARDS>";
    ::setenv("QV_DATA_DIR", f.dir.c_str(), 1);
    f.settings.SetField("TCK_BARCODE_DATA", "{{guestid}}");
    TQV_Document doc(&f.settings, f.Template("<PLACECARDS/>"));
    doc.SetBinding(&BenchBinding());
    size_t lines = 0;
    for (auto _ : state)
        lines = doc.Execute().size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_QrCards2000ToGvx)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
