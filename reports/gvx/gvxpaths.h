#pragma once
// Path segments and text regions of the GVX player: what the renderer and the devices
// exchange. The mouse-sensitive context map is in gvxcontextmap.h.

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/canvas.h"
#include "reports/gvx/gvxrecord.h"

namespace qv {

class TGvxRenderer;

enum class TPathOpType : uint8_t { svgMoveTo, svgLineTo, svgCurveTo, svgClosePath, svgArcTo };

// One segment of a path; the renderer builds its arguments as integers in GVX units:
// move and line (x, y), curve (x1, y1, x2, y2, x3, y3), close none. Arcs are never made.
class TPathCommand : public TGvxArgList {
public:
    explicit TPathCommand(TPathOpType typ) : fcmdtype(typ) {}
    TPathOpType cmdtype() const { return fcmdtype; }

private:
    TPathOpType fcmdtype;
};
using TPathCommandList = std::vector<TPathCommand>;

// A selected area: rectangles (twips for the plain device, points for the other).
using TGvxRegion = std::vector<TQVRectF>;

// One drawn text of a page with the box a device measured for it. The plain device
// measures in twips and fills the running widths (entry i: text start to the end of
// character i); the other measures in points and gives each character an even share
// of the box, so both kinds answer hit tests and spans in twips.
class TGvxTextRegion {
public:
    // Measures itself through the renderer's current device, when there is one.
    TGvxTextRegion(TGvxRenderer& renderer, float x, float y, std::string txt, int32_t angle, int32_t commandidx);

    // Index of the character under hitpos (GVX units); outside the box -1 above, -2 below,
    // -3 left, -4 right (in that order); -1 for a text without characters.
    int32_t TextHitTest(TQVPoint hitpos) const;
    // Adds the area of the characters startpos (a negative one counts as 0) up to endpos
    // (exclusive, -1 the end): in points to gpregion, in whole twips to rgn.
    void AddTextSpanGPRegion(TGvxRegion& gpregion, int32_t startpos, int32_t endpos) const;
    void AddTextSpanRegion(TGvxRegion& rgn, int32_t startpos, int32_t endpos) const;

    int32_t FcommandIdx = 0;
    TQVPointF FPos;
    std::string FText;
    int32_t FRotAngle = 0;
    TQVRectF FRect;
    std::vector<int32_t> FCharWidths;

private:
    bool spanTwips(int32_t startpos, int32_t endpos, TQVRectF& out) const;
};

// Number of characters (code points) of a UTF-8 text.
size_t GvxCharCount(const std::string& txt);

class TSVGContextMap;

} // namespace qv
