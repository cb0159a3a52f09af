// Type 1 and CJK fonts: registering the 35 URW Type 1 fonts beside fontTools' afmLib reading
// the same AFM files (timed by Python in the same run, reported as a counter), and a million
// units of CJK text measured by a CJK font beside the same text in Droid Sans Fallback as a
// TrueType font.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts/cjkfont.h"
#include "fonts/fontinfo.h"
#include "fonts/t1font.h"
#include "fonts/ttffont.h"

namespace {

const char* const kAfmFolder = "/usr/share/fonts/type1/urw-base35";
const char* const kFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

// The error_code forms of the iterator calls keep a missing or unreadable folder from throwing:
// the loop ends and the list holds what was found so far, possibly nothing. Directory order is
// unspecified, so the sort gives each run the same registration order.
std::vector<std::string> UrwAfms() {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(kAfmFolder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".afm") files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Seconds afmLib takes for one pass over the files (the best of five).
double AfmLibSeconds(const std::vector<std::string>& files) {
    // The shell gets the Python program as one single-quoted argument with real newlines, so the
    // program text must stay free of single quotes. Each AFM path follows as an argument of its
    // own and arrives in sys.argv[1:].
    std::string command =
        "/usr/bin/python3 -c 'import sys,time\nfrom fontTools import afmLib\nbest=1e9\nfor _ in range(5):\n"
        " t=time.perf_counter()\n for f in sys.argv[1:]: afmLib.AFM(f)\n best=min(best,time.perf_counter()-t)\n"
        "print(best)'";
    for (const std::string& f : files) command += " '" + f + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    double seconds = 0;
    // Output that is not a number, such as none at all when fontTools is missing, counts as 0, the
    // same value as a pipe that could not be opened.
    if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 0;
    pclose(pipe);
    return seconds;
}

void BM_RegisterUrwType1(benchmark::State& state) {
    qvt::SetType1FontMaker(&qvt::TPRT_T1Font::Make);
    const std::vector<std::string> files = UrwAfms();
    size_t registered = 0;
    // The fastest iteration is kept rather than the mean, to match the best-of-five figure from
    // Python.
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The reset lies inside the timed span, so engineMs includes it. The count restarts with
        // it and ends as the fonts of one pass, not a sum over iterations.
        qvt::ResetFontRegistry();
        registered = 0;
        for (const std::string& f : files)
            if (qvt::RegisterFont(qvt::uwstring::fromUTF8(f), u"Cp1252", false, false, u"", u"", u"", -1, -1, u""))
                ++registered;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Python runs after the loop, so its start-up and parsing stay out of the benchmark's own
    // time. A result of 0 means no timing was had, and the ratio is then reported as 0 instead of
    // dividing by it.
    const double afmLib = AfmLibSeconds(files);
    state.counters["fonts"] = static_cast<double>(registered);
    state.counters["afmLibMs"] = afmLib * 1000.0;
    state.counters["engineMs"] = best * 1000.0;
    // The yardstick: at most 0.2.
    state.counters["ratioToAfmLib"] = afmLib > 0 ? best / afmLib : 0;
}
BENCHMARK(BM_RegisterUrwType1)->Unit(benchmark::kMillisecond);

// A million units of Japanese text: kana and common ideographs.
qvt::uwstring CjkText() {
    // The piece has 23 UTF-16 units, so 43,479 copies give 1,000,017 and the resize drops the last
    // 17. No character here needs a surrogate pair, so the cut cannot split one.
    const std::u16string piece = u"日本語のテキストを測る。漢字とかなカナ混じり文";
    std::u16string text;
    while (text.size() < 1000000) text += piece;
    text.resize(1000000);
    return qvt::uwstring(text.data(), static_cast<int32_t>(text.size()));
}

// The data folder is found from the executable, not the working directory: /x/build/bench/prog
// leads to /x/build/bin/data/cjk. readlink writes no terminating zero, so the string is built from
// the returned length.
std::string CjkData() {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::string();
    return (std::filesystem::path(std::string(exe, static_cast<size_t>(n))).parent_path().parent_path() / "bin" /
            "data" / "cjk")
        .string();
}

void BM_CjkTextWidth(benchmark::State& state) {
    qvt::TPRT_CJKFont font(CjkData() + "/HeiseiMin-W3.properties", "UniJIS-UCS2-H");
    if (font.failed) {
        state.SkipWithError(("no CJK data: " + font.loadError).c_str());
        return;
    }
    const qvt::uwstring text = CjkText();
    for (auto _ : state) {
        int32_t stop = 0, count = 0;
        benchmark::DoNotOptimize(font.GetTextWidth(text, stop, count));
    }
    // One item is one UTF-16 unit, so the rate reads as units per second and compares directly
    // with the TrueType case, which measures the same text.
    state.SetItemsProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_CjkTextWidth)->Unit(benchmark::kMillisecond);

void BM_TrueTypeTextWidth(benchmark::State& state) {
    qvt::TPRT_TTFFontUnicode font(kFallback, "Identity-H", false);
    if (font.failed) {
        state.SkipWithError("Droid Sans Fallback is not installed");
        return;
    }
    const qvt::uwstring text = CjkText();
    for (auto _ : state) {
        int32_t stop = 0, count = 0;
        benchmark::DoNotOptimize(font.GetTextWidth(text, stop, count));
    }
    state.SetItemsProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_TrueTypeTextWidth)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
