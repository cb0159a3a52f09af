#pragma once
// Path segments, text regions and the mouse-sensitive context map of the GVX player.
// Only what the renderer and the devices exchange is declared here; the context map's
// tree lives with the drawing devices.

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/canvas.h"
#include "reports/gvx/gvxrecord.h"

namespace qv {

class TGvxRenderer;

enum class TPathOpType : uint8_t { svgMoveTo, svgLineTo, svgCurveTo, svgClosePath, svgArcTo };

// One segment of a path; the renderer builds its arguments as integers in GVX units:
// move and line (x, y), curve (x1, y1, x2, y2, x3, y3), close none.
class TPathCommand : public TGvxArgList {
public:
    explicit TPathCommand(TPathOpType typ) : fcmdtype(typ) {}
    TPathOpType cmdtype() const { return fcmdtype; }

private:
    TPathOpType fcmdtype;
};
using TPathCommandList = std::vector<TPathCommand>;

// One drawn text of a page with the box a device measured for it.
class TGvxTextRegion {
public:
    // Measures itself through the renderer's current device, when there is one.
    TGvxTextRegion(TGvxRenderer& renderer, float x, float y, std::string txt, int32_t angle, int32_t commandidx);

    int32_t FcommandIdx = 0;
    TQVPointF FPos;
    std::string FText;
    int32_t FRotAngle = 0;
    TQVRectF FRect;
    std::vector<int32_t> FCharWidths;
};

// The map of mouse-sensitive regions an interactive page image fills.
class TSVGContextMap;

} // namespace qv
