// A numbered list of 2,500, 10,000 and 40,000 items, a document with a header of its own on
// each of 250, 1,000 and 4,000 pages, and one with as many named headers as pages, laid out
// as layout XML through the C interface into a PDF: each must grow with the input, four times
// the input within 4.4 times the time.
#include <benchmark/benchmark.h>

#include <string>

#include "api/qvtypeset.h"

namespace {

void LayOut(benchmark::State& state, const std::u16string& xml) {
    for (auto _ : state) {
        const uintn_t doc = lyt_doc_create(u"longlist", u"pdf");
        if (!doc) {
            state.SkipWithError("no document");
            break;
        }
        lyt_doc_appendxml(doc, xml.c_str());
        lyt_doc_finish(doc);
        lyt_doc_destroy(doc);
    }
}

std::u16string Number(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

void BM_NumberedGuestList(benchmark::State& state) {
    std::u16string xml = u"<document version=\"3.0\"><body><ol>";
    for (int64_t i = 0; i < state.range(0); ++i) xml += u"<li>Guest " + Number(i) + u" Example</li>";
    xml += u"</ol></body></document>";
    LayOut(state, xml);
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NumberedGuestList)->Arg(2500)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_HeaderOnEveryPage(benchmark::State& state) {
    std::u16string xml = u"<document version=\"3.0\"><body>";
    for (int64_t i = 0; i < state.range(0); ++i)
        xml += u"<header-content><p>Table plan " + Number(i) + u"</p></header-content><p>Guests at table " + Number(i) +
               u"</p><ff/>";
    xml += u"</body></document>";
    LayOut(state, xml);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeaderOnEveryPage)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// As many named header definitions before the body as pages: every page looks up the kinds
// it prints among them.
void BM_NamedHeadersAndPages(benchmark::State& state) {
    std::u16string xml = u"<document version=\"3.0\">";
    for (int64_t i = 0; i < state.range(0); ++i)
        xml += u"<header-content name=\"plan" + Number(i) + u"\"><p>Table plan " + Number(i) + u"</p></header-content>";
    xml += u"<body>";
    for (int64_t i = 0; i < state.range(0); ++i) xml += u"<p>Guests at table " + Number(i) + u"</p><ff/>";
    xml += u"</body></document>";
    LayOut(state, xml);
    state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NamedHeadersAndPages)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
