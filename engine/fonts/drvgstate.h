// The drawing state an output target keeps: font selection, colours, fill pattern, line
// style and clip. The drivers compare new settings with it and write an operator only when
// something changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "api/uwstring.h"
#include "fonts/fontbase.h"
#include "output/pdfobjects.h"

namespace qvt {

class TPDFPattern;
class TPSPattern;

struct TClipRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct TClipPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TClipPoint&) const = default;
};

class TPRT_GraphicsState {
public:
    TPRT_GraphicsState();
    TPRT_GraphicsState(const TPRT_GraphicsState&) = delete;
    TPRT_GraphicsState& operator=(const TPRT_GraphicsState&) = delete;
    virtual ~TPRT_GraphicsState();

    // Layout units; a rectangle clip replaces a polygon clip and the other way round.
    bool SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
    bool SetClipPolygon(const std::vector<TClipPoint>& points);

    // False when the colour is already current (nothing changes then).
    bool SetFillColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3);
    bool SetLineColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3);
    bool SetTextColor(int32_t kind, uint8_t c1, uint8_t c2, uint8_t c3);

    // Layout units (1/1000 pt) at the current size; 0 without a font.
    int32_t GetTextWidth(const uwstring& text) const;
    int32_t GetTextRuns(const uwstring& text, std::vector<TFontRun>& runs) const;
    double GetLineHeightFactor() const;
    uwstring GetEncodingName() const;

    TPRT_BaseFont* requestedFont = nullptr;
    TPRT_BaseFont* currentFont = nullptr;
    uwstring fontName;
    uint8_t italic = 0;
    int16_t weight = 0;
    double fontSize = 0.0;
    std::unique_ptr<TPDFColor> textColor;
    std::unique_ptr<TPDFColor> fillColor;
    std::unique_ptr<TPDFColor> lineColor;
    TPDFPattern* fillPattern = nullptr;
    TPSPattern* fillShading = nullptr;
    int32_t lineCap = 0;
    int32_t lineJoin = 0;
    double miterLimit = 4.0;
    std::unique_ptr<TClipRect> clipRect;
    std::unique_ptr<std::vector<TClipPoint>> clipPolygon;

private:
    static bool SetColor(std::unique_ptr<TPDFColor>& field, int32_t usage, int32_t kind, uint8_t c1, uint8_t c2,
                         uint8_t c3);
};

}  // namespace qvt
