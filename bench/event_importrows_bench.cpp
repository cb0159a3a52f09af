// Row reader over 10,000 guests with umlauts and quotes, beside python3's csv module
// reading the same file in the same run (counter python_csv_ms, best of five).
#include "event/importrows.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Builds a header and 10,000 records. Every tenth record has a line break inside its quoted note,
// so the text has 11,001 physical lines but 10,001 rows; a reader that splits at line ends would
// miscount.
std::string MakeGuestsCsv()
{
    std::string s = "SURNAME,FIRSTNAME,CITY,NOTE\r\n";
    for (int i = 0; i < 10000; ++i) {
        s += "M\xC3\xBCller" + std::to_string(i) + ",J\xC3\xBCrgen,K\xC3\xB6ln,\"says \"\"hi\"\", and ";
        s += (i % 10 == 0) ? "two\r\nlines\"\r\n" : "bye\"\r\n";
    }
    return s;
}

// Returns milliseconds, or -1 when python3 cannot be started or prints no number. The process id
// in the file name keeps parallel runs apart.
double PythonCsvMs(const std::string& csv)
{
    const auto path = std::filesystem::temp_directory_path() / ("qv_rows_bench_" + std::to_string(::getpid()) + ".csv");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // python3 opens it.
    std::ofstream(path, std::ios::binary) << csv;
    // The script sits in double quotes for the shell, so its own strings use single quotes.
    // Opening with newline='' leaves the quoted line breaks to the csv module.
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

void BM_ReadImportRows10k(benchmark::State& state)
{
    const std::string csv = MakeGuestsCsv();
    for (auto _ : state) {
        qv::TImportRows rows;
        qv::TImportRowsError error;
        // 10,001 is the header row plus the 10,000 guests.
        if (!qv::ReadImportRows(csv, {}, rows, error) || rows.Rows.size() != 10001)
            state.SkipWithError("rows not read");
        benchmark::DoNotOptimize(rows);
    }
    // Runs after the loop, so python3's time stays out of the measured time.
    state.counters["python_csv_ms"] = PythonCsvMs(csv);
}
BENCHMARK(BM_ReadImportRows10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
