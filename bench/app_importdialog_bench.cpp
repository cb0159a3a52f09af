// The import options dialog on a 20,000-line CSV file: made, bound and shown with both
// import grids filled (yardstick: under 500 ms), and a separator change that refills
// both grids (under 500 ms). bench/app_importdialog_vs_csv.py reads the same file with
// Python's csv module for comparison. The file is written to $QV_BENCH_CSV when set.
#include "app/importconfig.h"
#include "app/importexport.h"
#include "bench/support/appbench.h"
#include "core/dataset.h"
#include "forms/ui/dynframe.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace qv;
namespace fs = std::filesystem;

namespace {

// Counts the header too: the file gets one header line and 19,999 guests.
constexpr int kLines = 20000;

struct World {
    std::unique_ptr<bench::TScratchApp> scratch;
    std::vector<std::string> lines;
    std::string note;
    TGenericDataSet importData;
    // A QV_DATA_DIR already in the environment is kept, since setenv is told not to overwrite. The
    // scratch application comes before the file, whose default path lies in its home.
    World()
    {
        ::setenv("QV_DATA_DIR", (fs::path(__FILE__).parent_path().parent_path() / "data").c_str(), 0);
        scratch = std::make_unique<bench::TScratchApp>("app_importdialog_bench");
        const char* out = std::getenv("QV_BENCH_CSV");
        const std::string file = out ? out : scratch->Home + "/guests.csv";
        {
            // The inner block closes the stream, so the whole file is written out before it is
            // read back.
            std::ofstream f(file, std::ios::binary);
            f << "FIRSTNAME,SURNAME,EMAIL,CITY,\"NOTE\"\r\n";
            // For i = 98 the surname is Lee1 (98 % 97) and the last field reads a, b "98". Its
            // comma and doubled quotes mean a line cannot simply be cut at each comma.
            for (int i = 1; i < kLines; ++i)
                f << "Ann" << i << ",Lee" << i % 97 << ",ann" << i << "@example.org,Z\xC3\xBCrich,\"a, b \"\"" << i
                  << "\"\"\"\r\n";
        }
        lines = SplitImportLines(ReadImportFileText(file, note));
        importData.SetField("IMP_FIELDSEP", ",");
        importData.SetField("IMP_GROUPFIELDSEP", ",");
        importData.SetField("IMP_IGNOREFIRST", "1");
    }
};

World& TheWorld()
{
    static World w;
    return w;
}

void BM_ImportDialogShown(benchmark::State& state)
{
    World& w = TheWorld();
    for (auto _ : state) {
        // A new dialog per round, so its construction and its destruction are both timed; reading
        // and splitting the file are not.
        TFormDataImport dialog(nullptr, w.lines, w.note);
        dialog.Bind(w.importData);
        dialog.show();
        // Handles the waiting layout and paint events inside the measured time.
        QApplication::processEvents();
        dialog.hide();
    }
    state.counters["lines"] = double(w.lines.size());
}
BENCHMARK(BM_ImportDialogShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportSeparatorChange(benchmark::State& state)
{
    World& w = TheWorld();
    // One dialog serves all rounds, so only the change itself is timed.
    TFormDataImport dialog(nullptr, w.lines, w.note);
    dialog.Bind(w.importData);
    dialog.show();
    QApplication::processEvents();
    bool semicolon = false;
    for (auto _ : state) {
        // The first round switches to a semicolon, which occurs nowhere in the file, and the next
        // goes back to the comma. Ten iterations give five of each, so keep the count even.
        semicolon = !semicolon;
        dialog.Form()->localdata()->SetField("IMP_FIELDSEP", semicolon ? ";" : ",");
        dialog.Form()->updatefield("IMP_FIELDSEP", false);
        dialog.SetGridData(true, true);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ImportSeparatorChange)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
