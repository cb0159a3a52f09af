// What the output drivers read of an SVG drawing: path segments, the style of the node
// being drawn and gradient fills. The SVG renderer builds these; the drivers only read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/uwstring.h"
#include "output/matrix.h"

namespace qvt {

// A path argument in points; the SVG renderer may derive lengths that resolve late.
class TPathArg {
public:
    virtual ~TPathArg() = default;
    virtual double GetValue() const = 0;
};

class TPathDouble : public TPathArg {
public:
    explicit TPathDouble(double value) : value(value) {}
    double GetValue() const override { return value; }
    double value;
};

struct TPathCommand {
    enum Kind : int32_t { MoveTo = 0, LineTo = 1, Close = 2, CurveTo = 3 };

    int32_t kind = MoveTo;
    // x before y for each point: two for a move or line, six for a curve, none for a close.
    std::vector<std::unique_ptr<TPathArg>> args;

    double Arg(size_t i) const { return i < args.size() && args[i] ? args[i]->GetValue() : 0.0; }
};

using TPathCommands = std::vector<TPathCommand*>;

// Colours are "R" and three bytes, "G" and one byte, or empty (none).
struct TSVGStyle {
    uint8_t fill = 0;
    std::string fillColor;
    uint8_t stroke = 0;
    std::string strokeColor;
    double strokeWidth = 1.0;
    uint8_t evenOdd = 0;
    int32_t lineJoin = 0;  // 0 miter, 1 round, 2 bevel
    int32_t lineCap = 0;   // 0 butt, 1 round, 2 square
    double miterLimit = 4.0;
    // The node's current transformation: user units onto points of the page.
    TMatrix matrix;
    // Negative: unset, which is opaque.
    double fillOpacity = -1.0;
    double strokeOpacity = -1.0;
    // Paint-server, marker and clip references: an id with its leading "#".
    uwstring fillReference;
    uwstring strokeReference;
    uwstring markerStart;
    uwstring markerMid;
    uwstring markerEnd;
    uwstring clipPath;
    // Working matrix of the SVG nodes; no driver reads it.
    TMatrix outerMapping;

    virtual ~TSVGStyle() = default;
};

struct TSVGStop {
    double offset = 0.0;  // 0 to 1
    std::string color;    // as TSVGStyle's colours
    double opacity = 1.0;  // 0 to 1; negative or NaN: unset, which is opaque
};

class TDRV_Gradient {
public:
    enum Units : int32_t { ObjectBoundingBox = 0, UserSpace = 1 };
    enum Spread : int32_t { Pad = 0, Reflect = 1, Repeat = 2 };

    TDRV_Gradient() = default;
    // Copies units, spread and stops; the gradient transformation starts as the identity
    // and the geometry is the caller's to copy.
    TDRV_Gradient(const TDRV_Gradient& other)
        : units(other.units), spread(other.spread), stops(other.stops) {}
    TDRV_Gradient& operator=(const TDRV_Gradient&) = delete;
    virtual ~TDRV_Gradient() = default;

    // "count", then " offset% AARRGGBB" per stop.
    std::string FormatStops() const;

    int32_t units = UserSpace;
    int32_t spread = Pad;
    std::vector<TSVGStop> stops;
    TMatrix gradientTransform;
};

class TDRV_LinearGradient : public TDRV_Gradient {
public:
    using TDRV_Gradient::TDRV_Gradient;
    double x1 = 0.0, y1 = 0.0, x2 = 1.0, y2 = 0.0;
};

class TDRV_RadialGradient : public TDRV_Gradient {
public:
    using TDRV_Gradient::TDRV_Gradient;
    double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;
};

// Half away from zero, as every rounded value of the drivers; saturates, NaN gives 0.
int32_t RoundToLayout(double value);

// What PostScript and PDF take, whatever a drawing asks for: caps and joins 0 to 2, a miter
// limit of at least 1. True when the style already keeps to them.
bool LineStyleInRange(const TSVGStyle& style);
void ClampLineStyle(TSVGStyle& style);
// The one colour a gradient paints when it does not shade: its only stop, or the last stop
// of a radial gradient whose radius is not positive. Empty when it shades or has no stop.
std::string SolidGradientColor(const TDRV_Gradient& gradient);
// Text at size 0 shows nothing (PostScript cannot scale a font to it).
bool IsDrawableFontSize(double size);

}  // namespace qvt
