// Inline tables nested in cells, 10, 20 and 40 deep: the time must grow with the depth, not
// double with every level. Laid out as formatting objects, and as layout XML through the
// C interface into a PDF (the path a host takes).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "api/qvtypeset.h"
#include "layout/foparagraph.h"
#include "layout/fotable.h"
#include "layout/paraarea.h"
#include "layout/renderer.h"
#include "support/enginecontext.h"

using namespace qvt;
using namespace qvt::bench;

namespace {

const int kDepths[] = {10, 20, 40};

// Each level: a row of a text cell and a cell holding the next level.
void Chain(TPRTFOObj* parent, int depth) {
    auto* table = new TPRTFOTable(parent);
    auto* row = new TPRTFOTableRow(table);
    (new TPRTFOTableCell(row, nullptr))->AddText(u"level");
    auto* inner = new TPRTFOTableCell(row, nullptr);
    if (depth > 1)
        Chain(inner, depth - 1);
    else
        inner->AddText(u"deepest");
}

void BM_NestedTablesLaidOut(benchmark::State& state) {
    TContext context;
    context.renderer = new TPRTRenderer(nullptr, std::make_unique<TNullDriver>());
    TPRTFOParagraph para(nullptr, &context);
    para.font.family = u"Helvetica";
    para.font.size = 9.0;
    para.width = 500000;
    Chain(&para, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto* area = new TPRTParagraphArea(nullptr, &context);
        para.CreateAreas(area);
        area->ComputeHeight();
        benchmark::DoNotOptimize(area->height);
        area->Release();
    }
    state.counters["per_level"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    delete context.renderer;
}
BENCHMARK(BM_NestedTablesLaidOut)->Arg(kDepths[0])->Arg(kDepths[1])->Arg(kDepths[2])->Unit(benchmark::kMicrosecond);

std::u16string NestedXml(int depth) {
    std::u16string xml = u"<document version=\"3.0\"><body><block>";
    for (int i = 0; i < depth; ++i) xml += u"<table><tr><td>level</td><td>";
    xml += u"deepest";
    for (int i = 0; i < depth; ++i) xml += u"</td></tr></table>";
    return xml + u"</block></body></document>";
}

void BM_NestedTablesThroughTheInterface(benchmark::State& state) {
    const std::u16string xml = NestedXml(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const uintn_t doc = lyt_doc_create(u"nested", u"pdf");
        if (!doc) {
            state.SkipWithError("no document");
            break;
        }
        lyt_doc_appendxml(doc, xml.c_str());
        lyt_doc_finish(doc);
        lyt_doc_destroy(doc);
    }
    state.counters["per_level"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NestedTablesThroughTheInterface)
    ->Arg(kDepths[0])
    ->Arg(kDepths[1])
    ->Arg(kDepths[2])
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
