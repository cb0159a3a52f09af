// What the engine benchmarks lay out against: a driver that drops every call and a
// layout context with no document behind it.
#pragma once

#include "layout/area.h"
#include "layout/renderer.h"
#include "output/outputdriver.h"

namespace qvt::bench {

// Stands in for the output and the surroundings of a layout run, so that the engine can be timed
// without producing any pages. Drawing, state and page calls end in empty bodies here, while
// TContext answers the engine's questions with constants and remembers just a renderer pointer and
// a vertical position. The two classes do not refer to each other; a benchmark connects them
// through the renderer it sets.
class TNullDriver : public TPRTOutputDriver {
public:
    TNullDriver() : TPRTOutputDriver(nullptr) {}
    // Nothing is stored, so fonts, colours and clips set earlier have no effect on later calls.
    // The override keyword makes a changed signature in the base fail to compile here.
    void SetFont(const uwstring&, int32_t, bool, double, bool) override {}
    void SetFontExact(const uwstring&, int32_t, bool, double, bool) override {}
    // The font pointer is neither kept nor freed, so ownership stays as it was.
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
    void DrawPath(const TPathCommands&, const TSVGStyle&) override {}
    void BeginClipPath() override {}
    void ClipPathSegments(const TPathCommands&, const TSVGStyle&) override {}
    void EndClipPath(bool) override {}
    void RestoreClip() override {}
    void ResetClip() override {}
    void SetFillColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetFillColorGray(uint8_t) override {}
    void SetFillGradient(const TDRV_Gradient&, const TSVGStyle&) override {}
    void SetLineColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetLineColorGray(uint8_t) override {}
    void SetTextColorRGB(uint8_t, uint8_t, uint8_t) override {}
    void SetTextColorGray(uint8_t) override {}
    void SetVisibility(int32_t) override {}
    void ToggleVisibility(int32_t) override {}
    void SetNoImageLoad(int32_t) override {}
    // The one call that must hand something back: without the assignment the caller would read
    // whatever its variables held before. Each image measures 0 x 0, so a caller must not divide
    // by the size.
    void GetImageInfo(const uwstring&, const uwstring&, const uwstring&, int32_t, int32_t, int32_t& w,
                      int32_t& h) override {
        w = h = 0;
    }
    void DrawImage(int32_t, int32_t, int32_t, int32_t, const uwstring&, const uwstring&, const uwstring&, int32_t,
                   int32_t) override {}
    void SetTransform(double, double, double, double, double, double) override {}
    void SetViewOnly(int32_t) override {}
    // The order of document and page calls is not checked, and no page number is kept.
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

// Answers stay the same however the engine calls it, except for the renderer and the vertical
// position.
class TContext : public TLayoutContext {
public:
    // Null until the benchmark sets it, and not owned: the renderer must outlive its use through
    // this context.
    TPRTRenderer* renderer = nullptr;
    // Carries over from one layout to the next, so repeated runs start at the same height only if
    // it is set back. Values are taken as given: after SetVerticalPosition(-20) the getter returns
    // -20.
    int32_t y = 0;
    TPRTRenderer* GetRenderer() override { return renderer; }
    // A constant, so code that branches on the version takes the same path in each run.
    double GetLayoutVersion() const override { return 6.0; }
    int32_t GetVerticalPosition() const override { return y; }
    void SetVerticalPosition(int32_t v) override { y = v; }
    bool GetRenderMetaInfo() const override { return false; }
    bool GetMarkFields() const override { return false; }
    bool InVariableElement() const override { return false; }
    // The flag is dropped, so InVariableElement still returns false after a call with true.
    void SetVariableElement(bool) override {}
    uwstring GetPageFunctionText(const uwstring&) const override { return uwstring(); }
    // No object pointers are recorded here, so there is none to forget. A context that began to
    // keep areas would need a body for this.
    void ObjectDestroyed(const void*) override {}
    // Unlike its neighbours this cannot be empty: the area is not put in a list for later, so it
    // is released at once, and without that call it would stay unreleased. The pointer must not be
    // null, and a caller may go on using the area only if it holds a claim of its own.
    void AddPageFuncText(TPRTArea* text) override { text->Release(); }
    void AddImageReference(const uwstring&, const uwstring&, const uwstring&) override {}
};

}  // namespace qvt::bench
