// Loading a GVX text into the player's pages (split into lines, parse, file into pages)
// and replaying every page without a device. QV_GVX_FILE names the GVX (default: the
// engine's guest list of testdata/gvx); bench/reports_gvx_vs_engine.py writes a long one
// with the engine and times the engine beside this program.

#include "reports/gvx/gvxview.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace qv;

namespace {

std::string ReadGvx()
{
    const char* env = std::getenv("QV_GVX_FILE");
    const char* src = std::getenv("QV_SOURCE_DIR");
    const std::string path = env ? env : std::string(src ? src : ".") + "/testdata/gvx/guestlist.gvx";
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::string& Text()
{
    static const std::string text = ReadGvx();
    return text;
}

size_t LiveBytes() { return mallinfo2().uordblks; }

void BM_SetGvxData(benchmark::State& state)
{
    const std::string& text = Text();
    size_t peak = 0;
    int32_t pages = 0;
    for (auto _ : state) {
        const size_t before = LiveBytes();
        TGvxView view;
        view.SetGvxText(text);
        peak = std::max(peak, LiveBytes() - before);
        pages = view.PageCount();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["peak_per_text_byte"] = double(peak) / double(text.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SetGvxData)->Unit(benchmark::kMillisecond);

void BM_ReplayPage(benchmark::State& state)
{
    TGvxView view;
    view.SetGvxText(Text());
    int32_t page = 0;
    for (auto _ : state) {
        view.Renderer().renderPage(page);
        page = (page + 1) % std::max(1, view.PageCount());
    }
}
BENCHMARK(BM_ReplayPage)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
