// The import preview on hostile shapes (one line of many separators, then many short
// lines) and on a 10 MB ordinary CSV: time and resident memory follow the input's size,
// not lines x widest line. Figures are per SetData; rss_MB is the process after it.
#include "forms/importgrid.h"
#include "forms/ui/gridcontrols.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qv;

namespace {

double ResidentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// One line of `wide` separators, then short lines up to `bytes` in all.
std::vector<std::string> Hostile(size_t bytes, size_t wide)
{
    std::vector<std::string> lines{std::string(wide, ',')};
    size_t total = wide;
    while (total < bytes) {
        lines.emplace_back("a,b");
        total += 4;
    }
    return lines;
}

// About 10 MB of guests: ten fields a line.
const std::vector<std::string>& Ordinary()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> l;
        size_t total = 0;
        for (int i = 0; total < 10u * 1024 * 1024; ++i) {
            std::string s = "Ann" + std::to_string(i) + ",Lee" + std::to_string(i % 97) + ",ann" + std::to_string(i) +
                            "@example.org,Main Street " + std::to_string(i % 300) +
                            ",12345,Springfield,\"a, b\",+1 555 0100,1980-01-01,VIP";
            total += s.size() + 1;
            l.push_back(std::move(s));
        }
        return l;
    }();
    return lines;
}

TImportGridData Grid() { return TImportGridData(TGridMode::gmPerson, {"SURNAME", "FIRSTNAME", "CITY"}, nullptr); }

void Report(benchmark::State& state, size_t bytes, int rows, int columns)
{
    state.counters["input_KB"] = double(bytes) / 1024.0;
    state.counters["rows"] = rows;
    state.counters["columns"] = columns;
    state.counters["rss_MB"] = ResidentMB();
}

size_t Bytes(const std::vector<std::string>& lines)
{
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.size() + 1;
    return n;
}

void BM_PreviewDataHostile(benchmark::State& state)
{
    const std::vector<std::string> lines = Hostile(size_t(state.range(0)) * 1024, size_t(state.range(1)));
    TImportGridData g = Grid();
    for (auto _ : state)
        g.SetData(lines, ',', false);
    Report(state, Bytes(lines), g.RowCount() - 1, g.ColumnCount());
}
// 25 KB and 40 KB with a 10,000- and 20,000-column line.
BENCHMARK(BM_PreviewDataHostile)->Args({25, 10000})->Args({40, 20000})->Unit(benchmark::kMillisecond);

void BM_PreviewDataOrdinary10MB(benchmark::State& state)
{
    const std::vector<std::string>& lines = Ordinary();
    TImportGridData g = Grid();
    for (auto _ : state)
        g.SetData(lines, ',', true);
    Report(state, Bytes(lines), g.RowCount() - 1, g.ColumnCount());
}
BENCHMARK(BM_PreviewDataOrdinary10MB)->Unit(benchmark::kMillisecond);

// The preview grid widget, shown: the 36 KB shape with a 20,000-column line, and 10 MB.
void BM_PreviewWidget(benchmark::State& state)
{
    const std::vector<std::string> lines = state.range(0) ? Ordinary() : Hostile(36 * 1024, 20000);
    TImportGrid1 grid(nullptr, TGridMode::gmPerson, {"SURNAME", "FIRSTNAME", "CITY"});
    grid.resize(800, 400);
    grid.show();
    for (auto _ : state) {
        grid.SetData(lines, ',', false);
        QApplication::processEvents();
    }
    Report(state, Bytes(lines), grid.model()->rowCount(), grid.model()->columnCount());
}
BENCHMARK(BM_PreviewWidget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
