// The abstract output driver: the renderer and the GVX replay draw every page through these
// operations, and the PDF, PostScript and GVX drivers implement them all in this order.
// Coordinates and lengths are layout units (1/1000 pt, origin top left, y down), angles
// whole degrees, colour components 0 to 255.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/uwstring.h"
#include "output/svgstyle.h"

namespace qvt {

class TPRTDocument;  // the layout document; the driver reports errors to it
class TPRT_BaseFont;

struct TDriverPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TDriverPoint&) const = default;
};
using TDriverPoints = std::vector<TDriverPoint>;

// One (x, y) per glyph, x relative to the run's first glyph, in points.
using TGlyphPositions = std::vector<std::pair<float, float>>;

class TPRTOutputDriver {
public:
    explicit TPRTOutputDriver(TPRTDocument* document) : document(document) {}
    TPRTOutputDriver(const TPRTOutputDriver&) = delete;
    TPRTOutputDriver& operator=(const TPRTOutputDriver&) = delete;

    virtual ~TPRTOutputDriver() = default;
    virtual void SetFont(const uwstring& family, int32_t weight, bool italic, double size, bool exact) = 0;
    virtual void SetFontExact(const uwstring& family, int32_t weight, bool italic, double size, bool exact) = 0;
    virtual void SetFontObject(TPRT_BaseFont* font, double size) = 0;
    virtual void DrawText(int32_t x, int32_t y, const uwstring& text) = 0;
    virtual void DrawRotatedText(int32_t x, int32_t y, int32_t angle, const uwstring& text) = 0;
    // Bit 0 of flags: right to left.
    virtual void DrawContextText(int32_t x, int32_t y, int32_t flags, const uwstring& text) = 0;
    virtual void DrawRotatedContextText(int32_t x, int32_t y, int32_t flags, int32_t angle, const uwstring& text) = 0;
    // glyphs: one UTF-16 unit per glyph id; charIndices: the source character of each glyph.
    virtual void DrawGlyphText(int32_t x, int32_t y, const uwstring& glyphs, const uwstring& text,
                               const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) = 0;
    virtual void DrawRotatedGlyphText(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs,
                                      const uwstring& text, const std::vector<int32_t>& charIndices,
                                      const TGlyphPositions& positions) = 0;
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) = 0;
    virtual void DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t width) = 0;
    virtual void FillRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
    virtual void DrawNamedObject(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& name) = 0;
    virtual void FillPolygon(const TDriverPoints& points) = 0;
    virtual void DrawPolygon(const TDriverPoints& points, int32_t width) = 0;
    virtual void ClipPolygon(const TDriverPoints& points) = 0;
    // Segments in points in the style's user space.
    virtual void DrawPath(const TPathCommands& segments, const TSVGStyle& style) = 0;
    virtual void BeginClipPath() = 0;
    virtual void ClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) = 0;
    virtual void EndClipPath(bool evenOdd) = 0;
    virtual void RestoreClip() = 0;
    virtual void ResetClip() = 0;
    virtual void SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual void SetFillColorGray(uint8_t grey) = 0;
    virtual void SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle& style) = 0;
    virtual void SetLineColorRGB(uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual void SetLineColorGray(uint8_t grey) = 0;
    virtual void SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) = 0;
    virtual void SetTextColorGray(uint8_t grey) = 0;
    virtual void SetVisibility(int32_t flag) = 0;
    virtual void ToggleVisibility(int32_t flag) = 0;
    virtual void SetNoImageLoad(int32_t flag) = 0;
    // Width and height in pixels; (0, 0) when unknown.
    virtual void GetImageInfo(const uwstring& partition, const uwstring& language, const uwstring& name,
                              int32_t compression, int32_t quality, int32_t& width, int32_t& height) = 0;
    virtual void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, const uwstring& partition,
                           const uwstring& language, const uwstring& name, int32_t compression,
                           int32_t quality) = 0;
    virtual void SetTransform(double a, double b, double c, double d, double e, double f) = 0;
    virtual void SetViewOnly(int32_t flag) = 0;
    virtual void BeginDocument() = 0;
    virtual void EndDocumentContent() = 0;
    virtual void FinishDocument() = 0;
    virtual void NewPage() = 0;
    virtual void EndPage() = 0;
    // 1-based within the current document.
    virtual void SelectPage(int32_t page) = 0;
    // The pages SelectPage counts from now begin after those the document holds: a stream
    // appended to a document with pages addresses its own pages.
    virtual void StartPageNumbering() {}
    virtual void SetPageFormat(int32_t width, int32_t height) = 0;
    virtual void SetCropHeight(int32_t height) = 0;
    virtual void SetProperty(const uwstring& key, const uwstring& value) = 0;
    virtual void SetMetaInfo(const uwstring& id, const uwstring& title, const uwstring& description) = 0;
    virtual void BeginSVGPath(int32_t cursor, int32_t pointerEvents, const uwstring& events) = 0;
    virtual void BeginSVGGroup(int32_t cursor, const uwstring& events) = 0;
    virtual void EndSVGGroup() = 0;
    virtual void EndSVGPath() = 0;
    virtual void BeginWatermark() = 0;
    virtual void EndWatermark() = 0;
    virtual void Reserved54() = 0;
    virtual void Reserved55() = 0;
    virtual void MarkField(const uwstring& name, int32_t x, int32_t y, int32_t w, int32_t h) {
        (void)name, (void)x, (void)y, (void)w, (void)h;
    }
    virtual int32_t GetOutputMode() { return 0; }
    virtual bool SupportsGlyphRuns() { return true; }
    virtual void SetTextContext(int32_t after, const uwstring& text) {
        if (after & 0xFF)
            contextAfter = text;
        else
            contextBefore = text;
    }
    virtual void DrawBackgroundForm() = 0;

    // A problem of what is drawn that the drawing got over (a value out of range clamped, a
    // shape left out): the document's warning, once per driver. The document is still
    // written and no call fails.
    void ReportDrawingProblem(const uwstring& message);
    // What a drawing must not do (leave the image folders, exceed the drawing budget): the
    // document's error, once per driver; what could be drawn is still written.
    void ReportDrawingError(const uwstring& message);
    // False, with the document's error, when an image reference from a document would
    // leave the image folders.
    bool AcceptImageReference(const uwstring& partition, const uwstring& language, const uwstring& name);
    // The style itself, or its line style clamped into copy (reported) when a cap, join or
    // miter limit is outside what PostScript and PDF take.
    const TSVGStyle& LineStyleInRange(const TSVGStyle& style, TSVGStyle& copy);
    // Clamps a page size into what PDF and PostScript readers take (3 pt to 14,400 pt a
    // side), with the document's warning when it changed.
    void PageSizeInRange(int32_t& width, int32_t& height);
    // True when the gradient paints one colour (one stop, a radial one without a positive
    // radius): that colour is then the fill colour and no shading is needed.
    bool FillGradientAsColor(const TDRV_Gradient& gradient);

    TPRTDocument* document;
    uwstring contextBefore;
    uwstring contextAfter;

private:
    bool FirstReport(const uwstring& message);
    std::set<std::u16string> reportedProblems;
};

}  // namespace qvt
