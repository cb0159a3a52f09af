// What the start-up scans cost: the main window made and shown on an install folder
// holding 50 card files and 20 plans (with 20 budgets, which the budget scan reads from
// the same folder), beside the same start on empty card and plan folders. The
// difference between the two is the scans' share of a start. The files are copies of
// the shipped ones under new names; everything else of the install folder is the
// shipped data, linked.
#include "app/mainform.h"
#include "bench/support/appbench.h"
#include "cards/cardconfig.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr int kCardFiles = 50;
constexpr int kPlans = 20;

// Two install folders under the scratch home: "full" and "empty".
struct TWorld {
    bench::TScratchApp App{"app_startupscans_bench"};
    std::string Full;
    std::string Empty;

    TWorld()
    {
        RegisterCardSeams();
        const fs::path source = QV_SOURCE_DATA_DIR;
        Full = MakeInstall("full", source);
        Empty = MakeInstall("empty", source);
        char name[32];
        for (int i = 1; i <= kCardFiles; ++i) {
            std::snprintf(name, sizeof name, "cards%02d.qvc", i);
            fs::copy_file(source / "cards/standard.qvc", fs::path(Full) / "cards" / name);
        }
        for (int i = 1; i <= kPlans; ++i) {
            std::snprintf(name, sizeof name, "plan%02d.plan", i);
            fs::copy_file(source / "plans/pro/wedding.plan", fs::path(Full) / "plans/pro" / name);
            std::snprintf(name, sizeof name, "plan%02d.budget", i);
            fs::copy_file(source / "plans/pro/wedding.budget", fs::path(Full) / "plans/pro" / name);
        }
    }

    // The shipped data linked entry by entry, with its own (empty) card and plan folders.
    std::string MakeInstall(const std::string& leaf, const fs::path& source)
    {
        const fs::path dir = fs::path(App.Home) / leaf;
        fs::create_directories(dir / "cards");
        fs::create_directories(dir / "plans/pro");
        for (const auto& e : fs::directory_iterator(source))
            if (e.path().filename() != "cards" && e.path().filename() != "plans")
                fs::create_directory_symlink(e.path(), dir / e.path().filename());
        return dir.string();
    }
};

TWorld& TheWorld()
{
    static TWorld w;
    return w;
}

void ShowMainWindow(benchmark::State& state, const std::string& install)
{
    ::setenv("QV_DATA_DIR", install.c_str(), 1);
    for (auto _ : state) {
        // A start begins with no cards read; the scan adds to the lists it finds.
        state.PauseTiming();
        ProgramCards().FCardFormats.reset();
        ProgramCards().FCardLayouts.reset();
        state.ResumeTiming();
        TQVMainForm form(std::make_unique<bench::TAnswerAllDialogs>(2));
        form.show();
        form.FormShow();
        QApplication::processEvents();
        benchmark::DoNotOptimize(ProgramCards().FCardLayouts.get());
    }
}

void BM_StartEmptyFolders(benchmark::State& state)
{
    ShowMainWindow(state, TheWorld().Empty);
    state.counters["layouts"] = ProgramCards().FCardLayouts ? double(ProgramCards().FCardLayouts->LayoutList().size()) : 0;
}
BENCHMARK(BM_StartEmptyFolders)->Unit(benchmark::kMillisecond);

void BM_StartCardsAndPlans(benchmark::State& state)
{
    ShowMainWindow(state, TheWorld().Full);
    state.counters["layouts"] = ProgramCards().FCardLayouts ? double(ProgramCards().FCardLayouts->LayoutList().size()) : 0;
}
BENCHMARK(BM_StartCardsAndPlans)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
