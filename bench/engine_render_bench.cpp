// The area tree's drawing cost: 10,000 lines filled by AddText in built-in Helvetica and
// Times, rendered into a driver that drops every call, and the same into the PDF driver.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/area.h"
#include "layout/linearea.h"
#include "layout/renderer.h"
#include "support/enginecontext.h"

using namespace qvt;
using namespace qvt::bench;

namespace {

class TBlock : public TPRTArea {
public:
    using TPRTArea::TPRTArea;
    void Render(TPRTRenderer* renderer) override {
        RenderBackground(renderer);
        for (TPRTArea* child : Children()) child->Render(renderer);
        RenderBorders(renderer);
    }
};

constexpr int kLines = 10000;

// 10,000 lines of about 60 characters, alternating the two fonts.
TBlock* BuildTree(TPRTRenderer& renderer, TContext& context) {
    auto* block = new TBlock(nullptr, &context);
    block->width = 300000;
    block->backgroundColor = "G\xf0";
    block->borderWidths = {500, 500, 500, 500};
    TFontAttributes fonts[2];
    fonts[0].family = u"Helvetica";
    fonts[1].family = u"Times";
    for (auto& f : fonts) f.size = 10.0, f.colour = "G";
    const uwstring text = u"Guests of table twelve arrive at seven for the welcome drinks ";
    int32_t y = 0;
    for (int i = 0; i < kLines; ++i) {
        auto* line = new TPRTLineArea(block, &context, i == 0);
        std::vector<int64_t> advances;
        line->AddText(&renderer, text, fonts[i % 2], advances, true);
        line->ComputeHeight();
        line->top = y;
        y += line->height;
    }
    block->height = y;
    return block;
}

void BM_BuildTenThousandLines(benchmark::State& state) {
    TContext context;
    TPRTRenderer renderer(nullptr, std::make_unique<TNullDriver>());
    context.renderer = &renderer;
    for (auto _ : state) {
        TBlock* block = BuildTree(renderer, context);
        block->Release();
    }
}

void BM_RenderTenThousandLinesNullDriver(benchmark::State& state) {
    TContext context;
    TPRTRenderer renderer(nullptr, std::make_unique<TNullDriver>());
    context.renderer = &renderer;
    TBlock* block = BuildTree(renderer, context);
    for (auto _ : state) {
        context.y = 0;
        block->Render(&renderer);
    }
    block->Release();
}

void BM_RenderTenThousandLinesPdfDriver(benchmark::State& state) {
    TContext context;
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes;
        bool ok = false;
        auto renderer = std::make_unique<TPRTRenderer>(nullptr, u"PDF", &bytes, ok);
        context.renderer = renderer.get();
        TBlock* block = BuildTree(*renderer, context);
        state.ResumeTiming();
        renderer->NewPage();
        context.y = 0;
        block->Render(renderer.get());
        renderer->EndPage();
        renderer->EndDocumentContent();
        renderer->FinishDocument();
        benchmark::DoNotOptimize(bytes.size());
        state.PauseTiming();
        block->Release();
        renderer.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_BuildTenThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTenThousandLinesNullDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTenThousandLinesPdfDriver)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
