// A numbered list of 1,000, 4,000 and 16,000 items in a table cell, laid out as layout XML
// and printed as markup into a report cell, through the C interface into a PDF: each must
// grow with the list as the same list at the top level does. Judge the growth by
// instruction counts (valgrind --tool=callgrind with a --benchmark_filter of one size).
#include <benchmark/benchmark.h>

#include <string>

#include "api/qvtypeset.h"

namespace {

std::u16string Number(int64_t n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

std::u16string List(int64_t items, bool escaped) {
    const std::u16string open = escaped ? u"&lt;" : u"<", close = escaped ? u"&gt;" : u">";
    std::u16string list = open + u"ol" + close;
    for (int64_t i = 0; i < items; ++i)
        list += open + u"li" + close + u"Guest " + Number(i) + u" Example" + open + u"/li" + close;
    return list + open + u"/ol" + close;
}

void LayOut(benchmark::State& state, const std::u16string& xml, bool report) {
    for (auto _ : state) {
        const uintn_t doc = lyt_doc_create(u"celllist", u"pdf");
        if (!doc) {
            state.SkipWithError("no document");
            break;
        }
        if (report)
            lyt_doc_xmlappend(doc, xml.c_str());
        else
            lyt_doc_appendxml(doc, xml.c_str());
        lyt_doc_finish(doc);
        lyt_doc_destroy(doc);
    }
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ListInALayoutCell(benchmark::State& state) {
    LayOut(state,
           u"<document version=\"3.0\"><body><table><tr><td>" + List(state.range(0), false) +
               u"</td></tr></table></body></document>",
           false);
}
BENCHMARK(BM_ListInALayoutCell)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ListInAReportCell(benchmark::State& state) {
    LayOut(state,
           u"<DOCUMENT><TABLE><TABLE_ROW><CELL PRINTXML=\"TRUE\">&lt;x&gt;" + List(state.range(0), true) +
               u"&lt;/x&gt;</CELL></TABLE_ROW></TABLE></DOCUMENT>",
           true);
}
BENCHMARK(BM_ListInAReportCell)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
