// The area tree's drawing cost: 10,000 lines filled by AddText in built-in Helvetica and
// Times, rendered into a driver that drops every call, and the same into the PDF driver.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/area.h"
#include "layout/linearea.h"
#include "layout/renderer.h"

using namespace qvt;

namespace {

class TNullDriver : public TPRTOutputDriver {
public:
    TNullDriver() : TPRTOutputDriver(nullptr) {}
    void SetFont(const uwstring&, int32_t, bool, double, bool) override {}
    void SetFontExact(const uwstring&, int32_t, bool, double, bool) override {}
    void SetFontObject(TPRT_BaseFont*, double) override {}
    void DrawText(int32_t, int32_t, const uwstring&) override {}
    void DrawRotatedText(int32_t, int32_t, int32_t, const uwstring&) override {}
    void DrawContextText(int32_t, int32_t, int32_t, const uwstring&) override {}
    void DrawRotatedContextText(int32_t, int32_t, int32_t, int32_t, const uwstring&) override {}
    void DrawGlyphText(int32_t, int32_t, const uwstring&, const uwstring&, const std::vector<int32_t>&,
                       const TGlyphPositions&) override {}
    void DrawRotatedGlyphText(int32_t, int32_t, int32_t, const uwstring&, const uwstring&, const std::vector<int32_t>&,
                              const TGlyphPositions&) override {}
    void DrawLine(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void DrawRect(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void FillRect(int32_t, int32_t, int32_t, int32_t) override {}
    void ClipRect(int32_t, int32_t, int32_t, int32_t) override {}
    void DrawNamedObject(int32_t, int32_t, int32_t, int32_t, const uwstring&) override {}
    void FillPolygon(const TDriverPoints&) override {}
    void DrawPolygon(const TDriverPoints&, int32_t) override {}
    void ClipPolygon(const TDriverPoints&) override {}
    void DrawPath(const TPathCommands&, const TSVGNode&) override {}
    void BeginClipPath() override {}
    void ClipPathSegments(const TPathCommands&, const TSVGNode&) override {}
    void EndClipPath(bool) override {}
    void RestoreClip() override {}
    void ResetClip() override {}
    void SetFillColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetFillColorGray(uint8_t) override {}
    void SetFillGradient(const TSVGGradient&, const TSVGNode&) override {}
    void SetLineColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetLineColorGray(uint8_t) override {}
    void SetTextColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetTextColorGray(uint8_t) override {}
    void SetVisibility(int32_t) override {}
    void ToggleVisibility(int32_t) override {}
    void SetNoImageLoad(int32_t) override {}
    void GetImageInfo(const uwstring&, const uwstring&, const uwstring&, int32_t, int32_t, int32_t& w,
                      int32_t& h) override {
        w = h = 0;
    }
    void DrawImage(int32_t, int32_t, int32_t, int32_t, const uwstring&, const uwstring&, const uwstring&, int32_t,
                   int32_t) override {}
    void SetTransform(double, double, double, double, double, double) override {}
    void SetViewOnly(int32_t) override {}
    void BeginDocument() override {}
    void EndDocumentContent() override {}
    void FinishDocument() override {}
    void NewPage() override {}
    void EndPage() override {}
    void SelectPage(int32_t) override {}
    void SetPageFormat(int32_t, int32_t) override {}
    void SetCropHeight(int32_t) override {}
    void SetProperty(const uwstring&, const uwstring&) override {}
    void SetMetaInfo(const uwstring&, const uwstring&, const uwstring&) override {}
    void BeginSVGPath(int32_t, int32_t, const uwstring&) override {}
    void BeginSVGGroup(int32_t, const uwstring&) override {}
    void EndSVGGroup() override {}
    void EndSVGPath() override {}
    void BeginWatermark() override {}
    void EndWatermark() override {}
    void Reserved54() override {}
    void Reserved55() override {}
    void DrawBackgroundForm() override {}
};

class TContext : public TLayoutContext {
public:
    TPRTRenderer* renderer = nullptr;
    int32_t y = 0;
    TPRTRenderer* GetRenderer() override { return renderer; }
    double GetLayoutVersion() const override { return 6.0; }
    int32_t GetVerticalPosition() const override { return y; }
    void SetVerticalPosition(int32_t v) override { y = v; }
    bool GetRenderMetaInfo() const override { return false; }
    bool GetMarkFields() const override { return false; }
    bool InVariableElement() const override { return false; }
    void SetVariableElement(bool) override {}
    uwstring GetPageFunctionText(const uwstring&) const override { return uwstring(); }
    void ObjectDestroyed(const void*) override {}
    void AddPageFuncText(TPRTArea* text) override { text->Release(); }
    void AddImageReference(const uwstring&, const uwstring&, const uwstring&) override {}
};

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
        std::vector<int32_t> advances;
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
