// Subsetting a crafted TrueType font whose glyph ids share one composite's bytes (made by
// the subset test fixtures with fontTools, k shared ids for k = 2,000 and 4,000: twice the
// ids should cost about twice the time), beside the subset of a real font of similar use.
// The time and the process's peak RSS are reported.
// Run by hand from the source tree (or with QV_SOURCE_DIR set), in a release build.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/hashtable.h"
#include "fonts/fontbase.h"
#include "fonts/ttfsubset.h"

namespace {

std::string CraftedFont(int k) {
    const char* src = std::getenv("QV_SOURCE_DIR");
    const std::string folder = (std::filesystem::temp_directory_path() / ("qv-subset-bench-" + std::to_string(k))).string();
    const std::string font = folder + "/shared.ttf";
    if (!std::filesystem::exists(font)) {
        const std::string command = "/usr/bin/python3 '" + std::string(src ? src : ".") +
                                    "/engine/fonts/tests/make_subset_fixtures.py' '" + folder + "' " + std::to_string(k);
        if (std::system(command.c_str()) != 0) return std::string();
    }
    return font;
}

void Subset(benchmark::State& state, const std::string& path, std::vector<int32_t> ids) {
    if (path.empty() || !std::filesystem::exists(path)) {
        state.SkipWithError("font not made or not installed");
        return;
    }
    std::vector<qvt::TGlyph> records;
    records.reserve(ids.size());
    qvt::TInt32HashTable<qvt::TGlyph*> glyphs(500);
    for (int32_t id : ids) {
        records.push_back(qvt::TGlyph{id, 500, 0x41, 0});
        glyphs.Put(id, &records.back());
    }
    bool failed = false;
    size_t bytes = 0;
    for (auto _ : state) {
        qvt::TTrueTypeFontSubset subset(glyphs, 0, true);
        std::ifstream in(path, std::ios::binary);
        subset.Run(in);
        failed = subset.Failed();
        bytes = subset.FontData().size();
        benchmark::DoNotOptimize(bytes);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["font_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["subset_bytes"] = static_cast<double>(bytes);
    state.counters["refused"] = failed ? 1 : 0;
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SharedComposite(benchmark::State& state) {
    const int k = static_cast<int>(state.range(0));
    Subset(state, CraftedFont(k), {2 + 2 * k, 1});
}
BENCHMARK(BM_SharedComposite)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_RealFont(benchmark::State& state) {
    Subset(state, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {36, 37, 38, 68, 69, 70});
}
BENCHMARK(BM_RealFont)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
