// A floor-plan-like SVG drawing of about 10,000 elements (100 clipped rooms of 20 tables,
// each table four nested transformed groups around a use of one of 5 symbols, 50 images of
// one picture) in layout XML to PDF through the library, beside rsvg-convert -f pdf on the
// same drawing as a standalone file; and the drawing as a page header on 100 pages.
// Run by hand (a release build): the repetitions report their median; peak RSS is the
// process's, read after our runs and before rsvg-convert's child processes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "support/xsipath.h"
#include "graphics/imagemanager.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qv_svgbench_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// 40 × 20 pixels, 24-bit, grey with a dark band.
std::string Picture() {
    const int w = 40, h = 20, row = (w * 3 + 3) / 4 * 4, size = 54 + row * h;
    std::string b(static_cast<size_t>(size), '\x90');
    auto put32 = [&](int at, int v) {
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, size), put32(6, 0), put32(10, 54), put32(14, 40), put32(18, w), put32(22, h);
    b[26] = 1, b[27] = 0, b[28] = 24, b[29] = 0;
    put32(30, 0), put32(34, row * h), put32(38, 2835), put32(42, 2835), put32(46, 0), put32(50, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < row; ++x) b[static_cast<size_t>(54 + y * row + x)] = '\x30';
    return b;
}

// The drawing's content (inside the svg element).
std::string Content() {
    std::string s = "<defs>";
    for (int k = 0; k < 5; ++k)
        s += "<symbol id=\"t" + std::to_string(k) + "\" viewBox=\"0 0 40 20\"><g transform=\"rotate(" +
             std::to_string(k * 10) + " 20 10)\"><image xlink:href=\"table.bmp\" width=\"40\" height=\"20\"/></g></symbol>";
    s += "</defs>";
    for (int r = 0; r < 100; ++r)
        s += "<clipPath id=\"c" + std::to_string(r) + "\"><rect x=\"0\" y=\"0\" width=\"180\" height=\"130\"/></clipPath>";
    for (int r = 0; r < 100; ++r) {
        const int rx = (r % 10) * 190, ry = (r / 10) * 140;
        s += "<g id=\"room" + std::to_string(r) + "\" transform=\"translate(" + std::to_string(rx) + " " +
             std::to_string(ry) + ")\" clip-path=\"url(#c" + std::to_string(r) + ")\">";
        if (r % 2 == 0) s += "<image xlink:href=\"table.bmp\" width=\"180\" height=\"20\"/>";
        for (int t = 0; t < 20; ++t) {
            const int tx = (t % 4) * 45, ty = 25 + (t / 4) * 20;
            s += "<g transform=\"translate(" + std::to_string(tx) + " " + std::to_string(ty) + ")\"><g transform=\"scale(0.9)\">"
                 "<g transform=\"rotate(" + std::to_string(t % 3) + ")\"><g id=\"r" + std::to_string(r) + "t" +
                 std::to_string(t) + "\"><use xlink:href=\"#t" + std::to_string((r + t) % 5) +
                 "\" width=\"40\" height=\"20\"/></g></g></g></g>";
        }
        s += "</g>";
    }
    return s;
}

const char* kNs = "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

std::string StandaloneFile() {
    static const std::string path = [] {
        const std::string p = Folder() + "/floorplan.svg";
        std::ofstream(Folder() + "/table.bmp", std::ios::binary) << Picture();
        std::ofstream(p, std::ios::binary) << "<?xml version=\"1.0\"?><svg " << kNs
                                           << " width=\"1900\" height=\"1400\" viewBox=\"0 0 1900 1400\">" << Content()
                                           << "</svg>";
        return p;
    }();
    return path;
}

std::u16string LayoutXml(bool header) {
    const std::string svg = std::string("<svg ") + kNs + " width=\"500pt\" viewBox=\"0 0 1900 1400\">" + Content() + "</svg>";
    std::string xml = "<document version=\"3.0\" format=\"A4\">";
    if (header) {
        xml += "<header-content name=\"page\"><block>" + svg + "</block></header-content><body>";
        for (int p = 0; p < 100; ++p) xml += std::string(p ? "<pagebreak/>" : "") + "<block>page</block>";
    } else {
        xml += "<body><block>" + svg + "</block>";
    }
    xml += "</body></document>";
    const qvt::uwstring text = qvt::uwstring::fromUTF8(xml);
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

void Setup() {
    static bool done = [] {
        qvt::bench::SetXsiPathFromEnvironment();
        qvt::ImageManager().AddImageData(u"system", u"", u"table.bmp", u"LYT", Picture());
        return true;
    }();
    (void)done;
}

size_t RenderPdf(const std::u16string& xml) {
    const uintn_t doc = lyt_doc_create(u"svgbench", u"PDF");
    lyt_doc_appendxml(doc, xml.c_str());  // the placeholder elements report 451; the drawing goes on
    lyt_doc_finish(doc);
    const char* out = lyt_doc_getbuf(doc);
    const size_t size = out ? std::char_traits<char>::length(out) : 0;
    lyt_doc_destroy(doc);
    return size;
}

void PeakRss(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FloorPlanToPdf(benchmark::State& state) {
    Setup();
    const std::u16string xml = LayoutXml(false);
    for (auto _ : state) benchmark::DoNotOptimize(RenderPdf(xml));
    PeakRss(state);
}

void BM_FloorPlanAsHeaderOn100Pages(benchmark::State& state) {
    Setup();
    const std::u16string xml = LayoutXml(true);
    for (auto _ : state) benchmark::DoNotOptimize(RenderPdf(xml));
    PeakRss(state);
}

void BM_RsvgConvertToPdf(benchmark::State& state) {
    const std::string command = "rsvg-convert -f pdf -o " + Folder() + "/rsvg.pdf " + StandaloneFile();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("rsvg-convert failed");
}

}  // namespace

BENCHMARK(BM_FloorPlanToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_FloorPlanAsHeaderOn100Pages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_RsvgConvertToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK_MAIN();
