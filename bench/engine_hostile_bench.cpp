// Drawings whose cost could grow far beyond their size, through the library into PDF: a
// chain of 40,000 clip paths, 8,000 uses of an 8,000-rect group, a 4,000-rect clip path on
// 4,000 rects, one GVX path of 5,000 segments filled 5,000 times, and SVG text of 20,000 and
// 40,000 empty tspans (twice the pieces should take about twice the time). Each ends within
// the drawing budget; the time and the process's peak RSS are reported.
// Then drawings that copy one thing for every element naming it, at growing sizes: a class
// holding an outline of 20,000 segments named by N paths, a path with a title of N characters
// drawn through four levels of ten uses (into GVX, which writes the title at every drawing),
// a gradient of 2,000 stops named by N gradients, and a 5,000-stop gradient (0) or a group
// holding it (1) used through four levels of ten uses, and a 3,000-stop gradient filling N
// shapes. Each reports its input, its output and the peak RSS;
// the peak is the process's, so run one row a process (--benchmark_filter).
// Run by hand (a release build): the repetitions report their median.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "support/xsipath.h"

namespace {

std::u16string Utf16(const std::string& text) {
    const qvt::uwstring u = qvt::uwstring::fromUTF8(text);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::u16string InLayout(const std::string& svg) {
    return Utf16("<document version=\"3.0\" format=\"A4\"><body><block><svg xmlns=\"http://www.w3.org/2000/svg\" "
                 "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200pt\" height=\"100pt\" viewBox=\"0 0 200 "
                 "100\">" +
                 svg + "</svg></block></body></document>");
}

std::u16string ChainedClips() {
    std::string s = "<defs><clipPath id=\"c0\"><rect width=\"100\" height=\"100\"/></clipPath>";
    for (int i = 1; i < 40000; ++i)
        s += "<clipPath id=\"c" + std::to_string(i) + "\" clip-path=\"url(#c" + std::to_string(i - 1) +
             ")\"><rect width=\"100\" height=\"100\"/></clipPath>";
    return InLayout(s + "</defs><rect width=\"50\" height=\"50\" clip-path=\"url(#c39999)\"/>");
}

std::u16string UseFanOut() {
    const int k = 8000;
    std::string s = "<defs id=\"many\">";
    for (int i = 0; i < k; ++i) s += "<rect x=\"" + std::to_string(i % 200) + "\" width=\"1\" height=\"1\"/>";
    s += "</defs>";
    for (int i = 0; i < k; ++i) s += "<use xlink:href=\"#many\"/>";
    return InLayout(s);
}

std::u16string ClipHeavy() {
    const int k = 4000;
    std::string s = "<defs><clipPath id=\"heavy\">";
    for (int i = 0; i < k; ++i) s += "<rect x=\"" + std::to_string(i % 200) + "\" width=\"1\" height=\"100\"/>";
    s += "</clipPath></defs>";
    for (int i = 0; i < k; ++i) s += "<rect width=\"200\" height=\"100\" clip-path=\"url(#heavy)\"/>";
    return InLayout(s);
}

std::u16string Tspans(int n) {
    std::string s = "<text x=\"10\" y=\"50\" font-size=\"1\">";
    for (int i = 0; i < n; ++i) s += "a<tspan/>";
    return InLayout(s + "</text>");
}

std::u16string RedrawnPath() {
    std::string s = "V 1.0\nDS\nNP\nPF 595276 841890\nDPb\nDPm 0 0\n";
    for (int i = 0; i < 5000; ++i) s += "DPl " + std::to_string(i * 100) + " " + std::to_string((i % 2) * 5000) + "\n";
    for (int i = 0; i < 5000; ++i) s += "DPf 1 1 0 500 0 0 400\n";
    return Utf16(s + "EP\nDF\n");
}

std::string Nested(const std::string& defs, const std::string& first, int levels) {
    std::string s = "<defs>" + defs;
    for (int level = 1; level <= levels; ++level) {
        s += "<g id=\"u" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) s += "<use xlink:href=\"#" + (level == 1 ? first : "u" + std::to_string(level - 1)) + "\"/>";
        s += "</g>";
    }
    return s + "</defs><use xlink:href=\"#u" + std::to_string(levels) + "\"/>";
}

std::u16string ClassOutline(int n) {
    std::string s = "<style>.a{d:M0 0";
    for (int i = 0; i < 20000; ++i) s += " l.01 .01";
    s += "}</style>";
    for (int i = 0; i < n; ++i) s += "<path class=\"a\"/>";
    return InLayout(s);
}

std::u16string UsedTitle(int n) {
    return InLayout(Nested("<path id=\"p\" d=\"M0 0 L1 1\"><title>" + std::string(static_cast<size_t>(n), 't') +
                               "</title></path>",
                           "p", 4));
}

std::string Stops(int n) {
    std::string s = "<linearGradient id=\"g\">";
    for (int i = 0; i < n; ++i) s += "<stop offset=\"" + std::to_string(i % 100) + "%\" stop-color=\"red\"/>";
    return s + "</linearGradient>";
}

std::u16string NamedStops(int n) {
    std::string s = "<defs>" + Stops(2000);
    for (int i = 0; i < n; ++i) s += "<linearGradient id=\"h" + std::to_string(i) + "\" xlink:href=\"#g\"/>";
    return InLayout(s + "</defs>");
}

// The gradient itself used, or a group holding it.
std::u16string UsedStops(bool inGroup) {
    return InLayout(inGroup ? Nested("<g id=\"s\">" + Stops(5000) + "</g>", "s", 4) : Nested(Stops(5000), "g", 4));
}

void Setup() {
    static bool done = [] {
        qvt::bench::SetXsiPathFromEnvironment();
        return true;
    }();
    (void)done;
}

// The document's size in bytes.
size_t Render(const std::u16string& xml, const std::u16string& gvx, const char16_t* format = u"PDF") {
    const uintn_t doc = lyt_doc_create(u"hostilebench", format);
    if (!gvx.empty()) lyt_doc_appendgvx(doc, gvx.c_str());  // the budget's error; the document goes on
    if (!xml.empty()) lyt_doc_appendxml(doc, xml.c_str());
    lyt_doc_finish(doc);
    // A PDF holds binary streams: its size is the library's, not up to its first zero byte.
    intn_t size = 0;
    if (lyt_doc_output2buf(doc, nullptr, &size) != LYT_BUFFER_TOO_SMALL) size = 0;
    lyt_doc_destroy(doc);
    lyt_getproperty(0, u"ERRORLIST");
    return static_cast<size_t>(size);
}

void Run(benchmark::State& state, const std::u16string& xml, const std::u16string& gvx,
         const char16_t* format = u"PDF") {
    Setup();
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = Render(xml, gvx, format));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters[std::u16string(format) == u"GVX" ? "gvx_KB" : "pdf_KB"] = static_cast<double>(size) / 1024.0;
    state.counters["input_KB"] = static_cast<double>(xml.size() + gvx.size()) / 1024.0;
}

void BM_ChainedClipPaths40000(benchmark::State& state) { Run(state, ChainedClips(), {}); }
void BM_UseFanOut8000(benchmark::State& state) { Run(state, UseFanOut(), {}); }
void BM_ClipHeavy4000(benchmark::State& state) { Run(state, ClipHeavy(), {}); }
void BM_GvxPathFilled5000Times(benchmark::State& state) { Run(state, {}, RedrawnPath()); }
void BM_Tspans(benchmark::State& state) { Run(state, Tspans(static_cast<int>(state.range(0))), {}); }
void BM_ClassOutline(benchmark::State& state) { Run(state, ClassOutline(static_cast<int>(state.range(0))), {}); }
void BM_UsedTitleToGvx(benchmark::State& state) {
    Run(state, UsedTitle(static_cast<int>(state.range(0))), {}, u"GVX");
}
void BM_NamedStops(benchmark::State& state) { Run(state, NamedStops(static_cast<int>(state.range(0))), {}); }
void BM_FilledStops(benchmark::State& state) {
    std::string s = "<defs>" + Stops(3000) + "</defs>";
    for (auto i = state.range(0); i > 0; --i) s += "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>";
    Run(state, InLayout(s), {});
}
void BM_UsedStops5000(benchmark::State& state) { Run(state, UsedStops(state.range(0) != 0), {}); }

}  // namespace

BENCHMARK(BM_ChainedClipPaths40000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_UseFanOut8000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ClipHeavy4000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_GvxPathFilled5000Times)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_Tspans)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK(BM_ClassOutline)->Arg(100)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UsedTitleToGvx)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NamedStops)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FilledStops)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UsedStops5000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
