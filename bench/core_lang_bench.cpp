// Text lookups: hits from the flat cache, and misses recorded then written in one go.
#include "bench/support/countpart.h"
#include "core/qvlangini.h"
#include "core/uil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LangFixture {
    fs::path root;
    std::vector<std::pair<std::string, std::string>> keys;

    LangFixture()
    {
        std::string tmpl = (fs::temp_directory_path() / "qvlangbench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        ::setenv("QV_DATA_DIR", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
        std::ofstream out(root / "qvlang_en.ini");
        // About the size of a full language file: 20 sections, 3,000 texts.
        for (int s = 0; s < 20; ++s) {
            const std::string section = "SECTION_" + std::to_string(s);
            out << "[" << section << "]\n";
            for (int k = 0; k < 150; ++k) {
                const std::string key = "TEXT_KEY_" + std::to_string(k);
                out << key << "=The text of " << section << " " << key << "\n";
                keys.emplace_back(section, key);
            }
        }
        out.close();
        qv::SetUILanguage("en");
    }
    ~LangFixture()
    {
        qv::FreeLanguageFiles();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

LangFixture& fixture()
{
    static LangFixture f;
    return f;
}

void BM_MillionLookupsThatHit(benchmark::State& state)
{
    auto& keys = fixture().keys;
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < 1'000'000; ++i) {
            const auto& [section, key] = keys[static_cast<size_t>(i) % keys.size()];
            total += qv::GetUILText(section, key, "default").size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_MillionLookupsThatHit)->Unit(benchmark::kMillisecond);

void BM_TenThousandDistinctMisses(benchmark::State& state)
{
    fixture();
    int round = 0;
    for (auto _ : state) {
        const std::string prefix = "MISS_" + std::to_string(round++) + "_";
        for (int i = 0; i < 10'000; ++i)
            benchmark::DoNotOptimize(qv::GetUILText("MISSING", prefix + std::to_string(i), "default text"));
        state.PauseTiming();
        qv::FlushMissingTexts();
        std::error_code ec;
        fs::remove(fixture().root / "cfg/Quorvel/qvlang_EN.ini", ec);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_TenThousandDistinctMisses)->Unit(benchmark::kMillisecond);

// Writing 10,000 recorded misses into the per-user file.
void BM_FlushTenThousandMisses(benchmark::State& state)
{
    fixture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(fixture().root / "cfg/Quorvel/qvlang_EN.ini", ec);
        const std::string prefix = "FLUSH_" + std::to_string(round++) + "_";
        for (int i = 0; i < 10'000; ++i)
            qv::GetUILText("MISSING", prefix + std::to_string(i), "default text");
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv::FlushMissingTexts());
    }
}
BENCHMARK(BM_FlushTenThousandMisses)->Unit(benchmark::kMillisecond);

// A language file with one section of n keys read and merged (start and every language
// switch read it), and freed again: linear in n, in time as in instructions, also once
// the texts no longer fit the caches (the larger sizes).
void BM_ReadLargeSection(benchmark::State& state)
{
    const int n = int(state.range(0));
    const fs::path file = fs::temp_directory_path() / ("qvlang-large-" + std::to_string(n) + ".ini");
    {
        std::ofstream out(file);
        out << "[BIG]\n";
        for (int k = 0; k < n; ++k)
            out << "KEY_" << k << "=The text of key " << k << "\n";
    }
    qv::bench::CountOn();
    for (auto _ : state) {
        qv::TQVLangInifile lang;
        lang.AddInifile(file.string(), qv::TQVLangType::qvlMain);
        benchmark::DoNotOptimize(lang.GetString("BIG", "KEY_7", ""));
    }
    qv::bench::CountOff();
    std::error_code ec;
    fs::remove(file, ec);
    fs::path mod = file;
    fs::remove(mod.replace_extension(".mod.ini"), ec);
}
BENCHMARK(BM_ReadLargeSection)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
