// Guest import of 10,000 rows with umlauts and quoted fields: inserted into an empty
// event, and matched and updated over an event that holds them. Beside it python3's
// csv module reads the same file in the same run (counter python_csv_ms, best of five).
// Targets: insert < 5 s, update < 2 s.
#include "event/eventdata.h"
#include "event/guestimport.h"
#include "event/guestrecords.h"
#include "event/nameanalysis.h"

#include "eventfakes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kGuests = 10000;
const char* const kColumns = "SURNAME,FIRSTNAME,CITY,NOTE";

std::string MakeImportCsv(const char* note)
{
    std::string s = "Nachname,Vorname,Ort,Notiz\r\n";
    for (int i = 0; i < kGuests; ++i) {
        s += "M\xC3\xBCller" + std::to_string(i) + ",J\xC3\xBCrgen,K\xC3\xB6ln,\"" + note + " \"\"hi\"\", and ";
        s += (i % 10 == 0) ? "two\r\nlines\"\r\n" : "bye\"\r\n";
    }
    return s;
}

double PythonCsvMs(const std::string& csv)
{
    const auto path = std::filesystem::temp_directory_path() / ("qv_import_bench_" + std::to_string(::getpid()) + ".csv");
    std::ofstream(path, std::ios::binary) << csv;
    const std::string cmd =
        "python3 -c \"import csv,time,sys\n"
        "best=1e9\n"
        "for _ in range(5):\n"
        "  t=time.perf_counter()\n"
        "  with open(sys.argv[1],newline='',encoding='utf-8') as f: rows=list(csv.reader(f))\n"
        "  best=min(best,time.perf_counter()-t)\n"
        "print(best*1000)\" " + path.string();
    double ms = -1;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &ms) != 1)
            ms = -1;
        ::pclose(p);
    }
    std::filesystem::remove(path);
    return ms;
}

void Setup()
{
    qv::RegisterNameAnalysis();
    qv::EventPartFactories().GuestRecord = [] { return std::make_unique<qv::TGuestDataset>(); };
}

void BM_ImportInsert10k(benchmark::State& state)
{
    Setup();
    const std::string csv = MakeImportCsv("says");
    for (auto _ : state) {
        state.PauseTiming();
        auto event = std::make_unique<qv::TQV_Event>();
        state.ResumeTiming();
        qv::TImportResultData result;
        qv::ImportData(*event, csv, "bench.csv", "SURNAME,FIRSTNAME", kColumns, ",", true, false, &result);
        if (result.EInsertCount() != kGuests)
            state.SkipWithError("guests not added");
        state.PauseTiming();
        event.reset();
        state.ResumeTiming();
    }
    state.counters["python_csv_ms"] = PythonCsvMs(csv);
}
BENCHMARK(BM_ImportInsert10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportUpdate10k(benchmark::State& state)
{
    Setup();
    const std::string first = MakeImportCsv("says");
    const std::string second = MakeImportCsv("writes");
    auto event = std::make_unique<qv::TQV_Event>();
    qv::ImportData(*event, first, "bench.csv", "SURNAME,FIRSTNAME", kColumns, ",", true, false, nullptr);
    bool flip = false;
    for (auto _ : state) {
        qv::TImportResultData result;
        qv::ImportData(*event, flip ? first : second, "bench.csv", "SURNAME,FIRSTNAME", kColumns, ",", true, true,
                       &result);
        flip = !flip;
        if (result.EUpdateCount() != kGuests)
            state.SkipWithError("guests not updated");
    }
    state.counters["python_csv_ms"] = PythonCsvMs(second);
}
BENCHMARK(BM_ImportUpdate10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Group rows making 1,000 to 10,000 guests (the most one import makes): a new group of
// four per row, or every row adding one guest to the same group. Yardstick: four times
// the guests within 4.4 times the time.
void BM_ImportGroupRows(benchmark::State& state)
{
    Setup();
    const int guests = int(state.range(0));
    const bool oneGroup = state.range(1) != 0;
    // The main window, in import as the program's import dialog sets it: lists are told
    // once at the end, not per row.
    qv::testing::FakeEventHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto event = std::make_unique<qv::TQV_Event>();
        host.FEvent = event.get();
        host.FInImport = true;
        std::string csv = "id,name,m,f\n";
        if (oneGroup) {
            auto group = std::make_unique<qv::TQV_GuestGroup>(event.get(), qv::TGenericDataSet());
            group->SetGroupName("All");
            const std::string id = qv::GUIDToIDString(event->GetGuestGroupList().AddGroup(std::move(group))->GetGUID());
            for (int i = 0; i < guests; ++i)
                csv += id + ",All," + std::to_string(i % 2) + "," + std::to_string(1 - i % 2) + "\n";
        } else {
            for (int i = 0; i < guests / 4; ++i)
                csv += ",Family " + std::to_string(i) + ",2,2\n";
        }
        state.ResumeTiming();
        qv::TImportResultData result;
        qv::ImportDataGroup(*event, csv, "groups.csv", "guestgroup_ID,GROUPNAME,NUM_OF_GROUPMALES,NUM_OF_GROUPFEMALES",
                            ",", true, &result);
        if (result.EInsertCount() != guests - (oneGroup ? 0 : guests % 4))
            state.SkipWithError("guests not added");
        state.PauseTiming();
        host.FInImport = false;
        host.FLoading = true; // closing the event tells no list
        event.reset();
        host.FEvent = nullptr;
        host.FLoading = false;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportGroupRows)
    ->ArgsProduct({{1000, 2500, 4000, 10000}, {0, 1}})
    ->ArgNames({"guests", "oneGroup"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
