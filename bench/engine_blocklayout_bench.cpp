// Block layout: a 100,000-line paragraph area cut page by page beside laying it out once,
// fixed-height paragraphs that shrink their text to fit beside the same at their final
// size, and inline tables nested in cells.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/area.h"
#include "layout/foparagraph.h"
#include "layout/fotable.h"
#include "layout/linearea.h"
#include "layout/listarea.h"
#include "layout/paraarea.h"
#include "layout/renderer.h"
#include "support/enginecontext.h"

using namespace qvt;
using namespace qvt::bench;

namespace {

// A line of fixed height, as the paragraph layout leaves it.
class TFixedLine : public TPRTArea {
public:
    TFixedLine(TPRTArea* parent, TLayoutContext* doc) : TPRTArea(parent, doc) { kind = kAreaLine; }
    void ComputeHeight() override {
        height = 12000;
        lineCount = 1;
    }
    void Render(TPRTRenderer*) override {}
};

TPRTParagraphArea* LongParagraph(TContext& context, int64_t lines) {
    auto* para = new TPRTParagraphArea(nullptr, &context);
    para->width = 400000;
    for (int64_t i = 0; i < lines; ++i) new TFixedLine(para, &context);
    para->ComputeHeight();
    return para;
}

// Yardstick: the paragraph area made and measured once.
void BM_ParagraphLaidOutOnce(benchmark::State& state) {
    TContext context;
    for (auto _ : state) {
        TPRTParagraphArea* para = LongParagraph(context, state.range(0));
        benchmark::DoNotOptimize(para->height);
        para->Release();
    }
}
BENCHMARK(BM_ParagraphLaidOutOnce)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The same, then cut into pages of 60 lines with orphans 2 and widows 3.
void BM_ParagraphCutPageByPage(benchmark::State& state) {
    TContext context;
    int64_t pages = 0;
    for (auto _ : state) {
        TPRTParagraphArea* rest = LongParagraph(context, state.range(0));
        pages = 0;
        std::vector<TPRTArea*> parts;
        for (;;) {
            ++pages;
            TPRTArea* next = rest->SplitForRoom(60 * 12000, 2, 3);
            if (!next || next == rest || next->lineCount == 0) {
                if (next && next != rest) next->Release();
                break;
            }
            parts.push_back(rest);
            rest = static_cast<TPRTParagraphArea*>(next);
        }
        parts.push_back(rest);
        for (TPRTArea* p : parts) p->Release();
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_ParagraphCutPageByPage)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

const char16_t* kWords = u"Guests arrive at seven; dinner is served at eight in the main hall, dancing follows.";

// 500 paragraphs 150000 wide and 100000 high; with auto font size they start at 48 pt.
void LayOutParagraphs(benchmark::State& state, double size, bool autoSize) {
    std::string out;
    TContext context;
    context.renderer = new TPRTRenderer(nullptr, std::make_unique<TNullDriver>());
    double finalSize = 0;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            TPRTFOParagraph para(nullptr, &context);
            para.font.family = u"Helvetica";
            para.font.size = size;
            para.width = 150000;
            para.height = 100000;
            para.explicitHeight = true;
            para.autoFontSize = autoSize;
            para.AddText(kWords);
            auto* area = new TPRTParagraphArea(nullptr, &context);
            para.CreateAreas(area);
            for (TPRTArea* line : area->Children())
                for (TPRTArea* run : line->Children())
                    if (run->kind == kAreaText) finalSize = static_cast<TPRTText*>(run)->attributes.size;
            area->Release();
        }
    }
    state.counters["final_pt"] = finalSize;
    delete context.renderer;
}

void BM_AutoFontSizeFrom48(benchmark::State& state) { LayOutParagraphs(state, 48.0, true); }
BENCHMARK(BM_AutoFontSizeFrom48)->Unit(benchmark::kMillisecond);

// Yardstick: the same paragraphs set at the size auto font size ends at.
void BM_FixedAtFinalSize(benchmark::State& state) { LayOutParagraphs(state, static_cast<double>(state.range(0)), false); }
BENCHMARK(BM_FixedAtFinalSize)->Arg(20)->Unit(benchmark::kMillisecond);

// An inline table of 50 rows of 6 cells whose first cell holds such a table, twice over.
TPRTFOTable* NestedTable(TPRTFOObj* parent, int depth) {
    auto* table = new TPRTFOTable(parent);
    for (int r = 0; r < 50; ++r) {
        auto* row = new TPRTFOTableRow(table);
        for (int c = 0; c < 6; ++c) {
            auto* cell = new TPRTFOTableCell(row, nullptr);
            if (r == 0 && c == 0 && depth > 0)
                NestedTable(cell, depth - 1);
            else
                cell->AddText(u"cell text");
        }
    }
    return table;
}

void BM_InlineTableNestedTwice(benchmark::State& state) {
    TContext context;
    context.renderer = new TPRTRenderer(nullptr, std::make_unique<TNullDriver>());
    TPRTFOParagraph para(nullptr, &context);
    para.font.family = u"Helvetica";
    para.font.size = 9.0;
    para.width = 500000;
    NestedTable(&para, 2);
    for (auto _ : state) {
        auto* area = new TPRTParagraphArea(nullptr, &context);
        para.CreateAreas(area);
        benchmark::DoNotOptimize(area->ChildCount());
        area->Release();
    }
    delete context.renderer;
}
BENCHMARK(BM_InlineTableNestedTwice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
