/*
 * Holds the drawing state for colours, clipping and the current font. The colour setters report
 * whether anything changed, and the clip setters each drop the other kind of clip, so the latest
 * one set applies. Text measuring is passed to the requested font and scaled by the font size,
 * with a fixed answer when no font is set.
 */
#include "fonts/drvgstate.h"

#include <algorithm>
#include <cmath>

namespace qvt {

TPRT_GraphicsState::TPRT_GraphicsState()
    : textColor(std::make_unique<TPDFColor>(TPDFColor::Gray, TPDFColor::NonStroking, 0)) {}

TPRT_GraphicsState::~TPRT_GraphicsState() = default;

// Stores corners rather than a size: x 10 with width 100 gives a right edge of 110. An edge beyond
// the int32 range stops at its limit.
bool TPRT_GraphicsState::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    clipPolygon.reset();
    // Computed wide so that a huge rectangle cannot wrap around.
    auto sum = [](int32_t a, int32_t b) {
        const int64_t s = int64_t{a} + b;
        return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
    };
    clipRect = std::make_unique<TClipRect>(TClipRect{x, y, sum(x, width), sum(y, height)});
    return true;
}

bool TPRT_GraphicsState::SetClipPolygon(const std::vector<TClipPoint>& points) {
    clipRect.reset();
    clipPolygon = std::make_unique<std::vector<TClipPoint>>(points);
    return true;
}

// Returns false and keeps the existing object when kind and components match; an empty field
// counts as a change. Usage is not compared, since each caller passes a fixed one for its field.
bool TPRT_GraphicsState::SetColor(std::unique_ptr<TPDFColor>& field, int32_t usage, int32_t kind, uint8_t c1,
                                  uint8_t c2, uint8_t c3) {
    if (field && field->Equals(kind, c1, c2, c3)) return false;
    field = std::make_unique<TPDFColor>(kind, usage, c1, c2, c3, 0);
    return true;
}

bool TPRT_GraphicsState::SetFillColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3) {
    if (!SetColor(fillColor, TPDFColor::NonStroking, kind, c1, c2, c3)) return false;
    fillPattern = nullptr;
    return true;
}

bool TPRT_GraphicsState::SetLineColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3) {
    return SetColor(lineColor, TPDFColor::Stroking, kind, c1, c2, c3);
}

bool TPRT_GraphicsState::SetTextColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3) {
    return SetColor(textColor, TPDFColor::NonStroking, kind, c1, c2, c3);
}

int32_t TPRT_GraphicsState::GetTextWidth(const uwstring& text) const {
    if (!requestedFont) return 0;
    const double w = requestedFont->GetStringWidth(text) * fontSize;
    // NaN would pass through the clamp below, and converting it to an integer is undefined.
    if (std::isnan(w)) return 0;
    // Half away from zero, as every layout value made from points.
    const double rounded = std::trunc(w + (w < 0 ? -0.5 : 0.5));
    return static_cast<int32_t>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

int32_t TPRT_GraphicsState::GetTextRuns(const uwstring& text, std::vector<TFontRun>& runs) const {
    // Cleared before the font check, so a reused vector never keeps old runs when there is no
    // font.
    runs.clear();
    if (!requestedFont) return 0;
    return requestedFont->BuildFontRuns(fontSize, text, runs);
}

double TPRT_GraphicsState::GetLineHeightFactor() const {
    return requestedFont ? requestedFont->lineHeightFactor : 12.0;
}

uwstring TPRT_GraphicsState::GetEncodingName() const {
    uwstring name;
    if (!requestedFont) return name;
    std::string bytes;
    requestedFont->GetEncodingName(bytes);
    name.FromWindows1252(bytes);
    return name;
}

}  // namespace qvt
