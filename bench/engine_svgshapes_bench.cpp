// SVG shapes in layout XML to PDF through the library, beside rsvg-convert -f pdf on the same
// drawing as a standalone file: 10,000 paths (curves, arcs, rounded rectangles, circles; 1,000
// of them filled with gradients) with 2,000 text elements; and a 5,000-vertex polyline with
// mid markers. Each drawing also as a page header on 100 pages, against one render.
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

namespace {

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qv_svgshapesbench_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string N(int v) { return std::to_string(v); }

// 100 × 100 cells on a 2000 × 2000 drawing, each one shape; every tenth filled with its own
// gradient; a label in every fifth cell.
std::string ShapesContent() {
    std::string s = "<defs>";
    for (int g = 0; g < 1000; ++g) {
        const std::string stops = "<stop offset=\"0\" stop-color=\"#" + std::string(g % 2 ? "ff8000" : "0060c0") +
                                  "\"/><stop offset=\"1\" stop-color=\"#" + std::string(g % 3 ? "20a040" : "f0f0f0") + "\"/>";
        if (g % 2)
            s += "<radialGradient id=\"g" + N(g) + "\" cx=\"0.5\" cy=\"0.5\" r=\"0.5\">" + stops + "</radialGradient>";
        else
            s += "<linearGradient id=\"g" + N(g) + "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">" + stops + "</linearGradient>";
    }
    s += "</defs>";
    for (int i = 0; i < 10000; ++i) {
        const int x = (i % 100) * 20, y = (i / 100) * 20;
        const std::string fill = i % 10 == 0 ? "url(#g" + N(i / 10) + ")" : "#" + std::string(i % 3 ? "6040a0" : "c03030");
        switch (i % 4) {
            case 0:  // cubic and quadratic curves
                s += "<path d=\"M" + N(x + 2) + " " + N(y + 16) + " C" + N(x + 5) + " " + N(y) + " " + N(x + 12) + " " +
                     N(y) + " " + N(x + 16) + " " + N(y + 10) + " Q" + N(x + 18) + " " + N(y + 18) + " " + N(x + 2) + " " +
                     N(y + 16) + "Z\" fill=\"" + fill + "\" stroke=\"black\" stroke-width=\"0.5\"/>";
                break;
            case 1:  // elliptical arcs
                s += "<path d=\"M" + N(x + 2) + " " + N(y + 10) + " A7 5 30 1 1 " + N(x + 16) + " " + N(y + 10) + " A7 4 0 0 1 " +
                     N(x + 2) + " " + N(y + 10) + "Z\" fill=\"" + fill + "\"/>";
                break;
            case 2:
                s += "<rect x=\"" + N(x + 2) + "\" y=\"" + N(y + 2) + "\" width=\"15\" height=\"12\" rx=\"3\" ry=\"2\" fill=\"" +
                     fill + "\" stroke=\"#202020\"/>";
                break;
            default:
                s += "<circle cx=\"" + N(x + 10) + "\" cy=\"" + N(y + 10) + "\" r=\"7\" fill=\"" + fill + "\"/>";
        }
    }
    for (int t = 0; t < 2000; ++t) {
        const int x = (t % 50) * 40, y = (t / 50) * 50 + 14;
        s += "<text x=\"" + N(x + 2) + "\" y=\"" + N(y) + "\" font-family=\"Liberation Sans\" font-size=\"7\"" +
             (t % 3 == 0 ? " text-anchor=\"start\"" : "") + ">Table " + N(t + 1) + "</text>";
    }
    return s;
}

// One polyline of 5,000 vertices zigzagging over the drawing, an arrow on every vertex.
std::string MarkersContent() {
    std::string s =
        "<defs><marker id=\"m\" viewBox=\"0 0 10 10\" refX=\"5\" refY=\"5\" markerWidth=\"3\" markerHeight=\"3\" "
        "orient=\"auto\"><path d=\"M0 0 L10 5 L0 10z\" fill=\"black\"/></marker></defs><polyline points=\"";
    for (int v = 0; v < 5000; ++v) {
        const int row = v / 100, col = v % 100;
        const int x = (row % 2 ? 99 - col : col) * 20, y = row * 40 + (v % 2) * 15;
        s += N(x) + "," + N(y) + " ";
    }
    s += "\" fill=\"none\" stroke=\"blue\" stroke-width=\"2\" marker-mid=\"url(#m)\"/>";
    return s;
}

const char* kNs = "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

struct Drawing {
    std::string name, content;
};

const Drawing& Shapes() {
    static const Drawing d{"shapes", ShapesContent()};
    return d;
}

const Drawing& Markers() {
    static const Drawing d{"markers", MarkersContent()};
    return d;
}

std::string StandaloneFile(const Drawing& d) {
    const std::string p = Folder() + "/" + d.name + ".svg";
    std::ofstream(p, std::ios::binary) << "<?xml version=\"1.0\"?><svg " << kNs
                                       << " width=\"2000\" height=\"2000\" viewBox=\"0 0 2000 2000\">" << d.content
                                       << "</svg>";
    return p;
}

std::u16string LayoutXml(const Drawing& d, bool header) {
    const std::string svg = std::string("<svg ") + kNs + " width=\"500pt\" viewBox=\"0 0 2000 2000\">" + d.content + "</svg>";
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
        return true;
    }();
    (void)done;
}

size_t RenderPdf(const std::u16string& xml, benchmark::State& state) {
    const uintn_t doc = lyt_doc_create(u"svgshapesbench", u"PDF");
    if (lyt_doc_appendxml(doc, xml.c_str()) != 0 || lyt_doc_finish(doc) != 0) state.SkipWithError("layout failed");
    intn_t size = 0;  // no buffer: the call reports the PDF's size
    lyt_doc_output2buf(doc, nullptr, &size);
    lyt_doc_destroy(doc);
    return static_cast<size_t>(size);
}

void PeakRss(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <const Drawing& (*D)(), bool Header>
void BM_ToPdf(benchmark::State& state) {
    Setup();
    const std::u16string xml = LayoutXml(D(), Header);
    size_t bytes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(bytes = RenderPdf(xml, state));
    state.counters["pdf_kB"] = static_cast<double>(bytes) / 1024.0;
    PeakRss(state);
}

template <const Drawing& (*D)()>
void BM_RsvgConvertToPdf(benchmark::State& state) {
    const std::string command = "rsvg-convert -f pdf -o " + Folder() + "/rsvg.pdf " + StandaloneFile(D());
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("rsvg-convert failed");
}

void BM_ShapesToPdf(benchmark::State& state) { BM_ToPdf<Shapes, false>(state); }
void BM_ShapesAsHeaderOn100Pages(benchmark::State& state) { BM_ToPdf<Shapes, true>(state); }
void BM_MarkersToPdf(benchmark::State& state) { BM_ToPdf<Markers, false>(state); }
void BM_MarkersAsHeaderOn100Pages(benchmark::State& state) { BM_ToPdf<Markers, true>(state); }
void BM_RsvgShapesToPdf(benchmark::State& state) { BM_RsvgConvertToPdf<Shapes>(state); }
void BM_RsvgMarkersToPdf(benchmark::State& state) { BM_RsvgConvertToPdf<Markers>(state); }

}  // namespace

#define QV_SVG_BENCH(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime()
QV_SVG_BENCH(BM_ShapesToPdf);
QV_SVG_BENCH(BM_ShapesAsHeaderOn100Pages);
QV_SVG_BENCH(BM_MarkersToPdf);
QV_SVG_BENCH(BM_MarkersAsHeaderOn100Pages);
QV_SVG_BENCH(BM_RsvgShapesToPdf);
QV_SVG_BENCH(BM_RsvgMarkersToPdf);

BENCHMARK_MAIN();
