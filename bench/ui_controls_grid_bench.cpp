// Header sort of the quick-entry grid against std::stable_sort of the same rows.
#include "ui/controls/stringgrid.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int Rows = 10000;

struct TRowData {
    QString Name;
    QString Number;
};

// The fixed seed gives the same rows on each call, so the grid and the yardstick sort equal data.
std::vector<TRowData> MakeRows()
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> letter('A', 'Z'), num(0, 5000);
    std::vector<TRowData> rows(Rows);
    for (auto& r : rows) {
        for (int i = 0; i < 8; ++i)
            r.Name += QChar(letter(rng));
        // The first draw decides whether the cell stays blank, the second gives the value. 295 of
        // the 5001 possible draws divide by 17, so about one row in 17 is blank.
        r.Number = (num(rng) % 17 == 0) ? QString() : QString::number(num(rng));
    }
    return rows;
}

QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static.
    // It is made on first use because BENCHMARK_MAIN supplies main.
    static int argc = 1;
    static char name[] = "ui_controls_grid_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Writes the rows back in their generated order, which undoes the sort of the pass before.
void Fill(qv::TQVStringGrid& grid, const std::vector<TRowData>& rows)
{
    grid.SetSize(3, Rows);
    auto& data = grid.Model()->Rows();
    for (int i = 0; i < Rows; ++i) {
        // Column 0 is the running number, 1 the name and 2 the number; the sorts below address
        // columns 1 and 2.
        data[size_t(i)].Cells = {QString::number(i + 1), rows[size_t(i)].Name, rows[size_t(i)].Number};
    }
}

void BM_GridHeaderSortText(benchmark::State& state)
{
    App();
    const auto rows = MakeRows();
    qv::TQVStringGrid grid;
    for (auto _ : state) {
        // Refilled with the clock stopped. Without the refill, each pass after the first would
        // sort rows already in order.
        state.PauseTiming();
        Fill(grid, rows);
        state.ResumeTiming();
        grid.SortRows(1, 1, qv::CompareCellTexts);
    }
}
BENCHMARK(BM_GridHeaderSortText)->Unit(benchmark::kMillisecond);

void BM_GridHeaderSortNumber(benchmark::State& state)
{
    App();
    const auto rows = MakeRows();
    qv::TQVStringGrid grid;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(grid, rows);
        state.ResumeTiming();
        grid.SortRows(2, 1, qv::CompareCellNumbers);
    }
}
BENCHMARK(BM_GridHeaderSortNumber)->Unit(benchmark::kMillisecond);

// The yardstick: std::stable_sort of the same rows with the same comparisons.
void BM_StableSortText(benchmark::State& state)
{
    const auto rows = MakeRows();
    for (auto _ : state) {
        // The copy is inside the timing here, while the grid benchmarks stop the clock for their
        // refill.
        auto copy = rows;
        std::stable_sort(copy.begin(), copy.end(),
                         [](const TRowData& a, const TRowData& b) { return QString::localeAwareCompare(a.Name, b.Name) < 0; });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StableSortText)->Unit(benchmark::kMillisecond);

void BM_StableSortNumber(benchmark::State& state)
{
    const auto rows = MakeRows();
    for (auto _ : state) {
        auto copy = rows;
        // A blank number counts as 0, since toInt answers 0 for text that is no number; rows that
        // compare equal keep their order.
        std::stable_sort(copy.begin(), copy.end(),
                         [](const TRowData& a, const TRowData& b) { return a.Number.toInt() < b.Number.toInt(); });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StableSortNumber)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
