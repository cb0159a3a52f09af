// The import preview and a sorted list box beside the bare work they rest on:
// splitting the same lines, sorting the same texts.

#include "core/texts.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/gridcontrols.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <random>

namespace {

// Times two list controls against the plain work inside them: the import grid against splitting
// the same lines, and a sorted list box against sorting the same texts. Both sides of a pair draw
// on one generator with a fixed seed, so they get equal data. App() has to run before a widget is
// made; the two benchmarks without widgets do not call it.
void App()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}

const std::vector<std::string>& CsvLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        std::mt19937 rng(7);
        for (int r = 0; r < 20000; ++r) {
            std::string line;
            for (int c = 0; c < 20; ++c) {
                if (c)
                    line += ';';
                // Columns 0, 5, 10 and 15 are quoted and hold a comma, like "Name 123, Jr."; the
                // separator is a semicolon, so the comma stays part of the text.
                line += (c % 5 == 0 ? "\"Name " : "v") + std::to_string(rng() % 100000) + (c % 5 == 0 ? ", Jr.\"" : "");
            }
            out.push_back(line);
        }
        return out;
    }();
    return lines;
}

void BM_ImportGridSetData20000x20(benchmark::State& state)
{
    App();
    qv::TImportGrid1 grid(nullptr, qv::TGridMode::gmPerson, {"SURNAME", "FIRSTNAME", "CITY"});
    for (auto _ : state)
        grid.SetData(CsvLines(), ';', false);
}
BENCHMARK(BM_ImportGridSetData20000x20)->Unit(benchmark::kMillisecond);

void BM_SplitDelimitedText20000x20(benchmark::State& state)
{
    // One vector serves all lines, so its storage can be reused from line to line.
    std::vector<std::string> fields;
    for (auto _ : state)
        for (const std::string& l : CsvLines()) {
            qv::SplitDelimitedText(l, fields, '"', ';');
            benchmark::DoNotOptimize(fields.data());
        }
}
BENCHMARK(BM_SplitDelimitedText20000x20)->Unit(benchmark::kMillisecond);

std::vector<std::string> Names()
{
    std::vector<std::string> out;
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i)
        out.push_back("Guest " + std::to_string(rng() % 1000000));
    return out;
}

void BM_ListBoxSetDataSorted5000(benchmark::State& state)
{
    App();
    qv::RegisterDynamicForms();
    qv::TdynamicFrame frame;
    frame.LoadFormText(R"(<form><page id="P" description="P"><FIELD id="L" type="LISTBOX" width="200" height="300" sorted="true"/></page></form>)", "B");
    frame.BuildForm();
    // Joined once outside the loop, so a pass times taking the list in, not making its text.
    const std::string text = qv::ListToCommaText(Names());
    qv::TFormFieldBase* field = frame.GetField("L");
    if (!field) {
        state.SkipWithError("no list field");
        return;
    }
    for (auto _ : state)
        field->SetData(text);
}
BENCHMARK(BM_ListBoxSetDataSorted5000)->Unit(benchmark::kMillisecond);

void BM_SortTexts5000(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    for (auto _ : state) {
        // A fresh copy each time, since a second sort of the same vector would meet sorted input;
        // the copying is part of the figure.
        std::vector<std::string> copy = names;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortTexts5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
