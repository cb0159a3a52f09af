// Listing the machine's installed fonts and asking for font-configuration entries.
#include "core/fonts.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ListInstalledFonts(benchmark::State& state)
{
    size_t fonts = 0, families = 0;
    for (auto _ : state) {
        qv::TTruetypeFontMap map;
        fonts = map.Fonts().size();
        families = map.EFontFamilies().size();
        benchmark::DoNotOptimize(fonts);
    }
    state.counters["fonts"] = static_cast<double>(fonts);
    state.counters["families"] = static_cast<double>(families);
}
BENCHMARK(BM_ListInstalledFonts)->Unit(benchmark::kMillisecond);

void BM_FontConfigEntry(benchmark::State& state)
{
    qv::TTruetypeFontMap map;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.GetFontConfigEntry("Liberation Sans", 700, false));
}
BENCHMARK(BM_FontConfigEntry);

}  // namespace

BENCHMARK_MAIN();
