// Gradient fills as PostScript shading patterns: an axial or radial shading in DeviceRGB
// whose function interpolates the gradient's stops, extended at both ends.
#include <algorithm>

#include "output/postscript/psobjects.h"

namespace qvt {

namespace {

TPSArray* PsStopColor(const TSVGStop& stop) {
    TPSColor color;
    color.SetFromCode(stop.color);
    return color.ToArray();
}

// Blends linearly between two neighbouring stops: a Type 2 function with exponent N 1 gives C0 at
// input 0 and C1 at input 1.
TPSFunction* PsPairFunction(const TSVGStop& from, const TSVGStop& to) {
    auto* function = new TPSFunction(2);
    function->Put("C0", PsStopColor(from));
    function->Put("C1", PsStopColor(to));
    function->Put("N", new TPSNumber(1));
    return function;
}

TPSArray* PsNumbers(std::initializer_list<int32_t> values) {
    auto* array = new TPSArray;
    for (int32_t v : values) array->Add(new TPSNumber(v));
    return array;
}

TPSArray* PsFloats(std::initializer_list<double> values) {
    auto* array = new TPSArray;
    for (double v : values) array->Add(new TPSFloat(v));
    return array;
}

}  // namespace

TPSShading::TPSShading(TPSDocument* document, int32_t shadingType) : document(document) {
    Put("ShadingType", new TPSNumber(shadingType));
}

TPSShading::~TPSShading() { delete gradient; }

// Needs the gradient that NewShading attaches; without one it returns null and stores nothing. The
// caller takes over the returned array.
TPSArray* TPSShading::SetGeometry(int32_t minX, int32_t maxY, int32_t maxX, int32_t minY, int32_t H,
                                  const TMatrix& transform) {
    if (!gradient) return nullptr;
    const auto* linear = dynamic_cast<const TDRV_LinearGradient*>(gradient);
    const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(gradient);
    const double h = H;
    if (UserSpace()) {
        if (linear) {
            double x1 = linear->x1, y1 = linear->y1, x2 = linear->x2, y2 = linear->y2;
            transform.TransformPoint(x1, y1);
            transform.TransformPoint(x2, y2);
            // User-space points go through the transform, are scaled to thousandths and flipped
            // about H, as PostScript's y axis points up. With H 800000, a transformed y1 of 100
            // becomes 800000 - 100000 = 700000, written 700.000.
            Put("Coords", PsFloats({1000 * x1, h - 1000 * y1, 1000 * x2, h - 1000 * y2}));
        } else if (radial) {
            double cx = radial->cx, cy = radial->cy, fx = radial->fx, fy = radial->fy;
            transform.TransformPoint(cx, cy);
            transform.TransformPoint(fx, fy);
            // The focus comes first as a circle of radius 0 and the outer circle second, so the
            // first stop's colour lies at the focus.
            Put("Coords", PsFloats({1000 * fx, h - 1000 * fy, 0, 1000 * cx, h - 1000 * cy, 1000 * radial->r}));
        }
        // The coordinates already include the placement, so the pattern matrix must be the
        // identity.
        return PsNumbers({1, 0, 0, 1, 0, 0});
    }
    if (linear) {
        Put("Coords", PsFloats({1000 * linear->x1, 1000 * linear->y1, 1000 * linear->x2, 1000 * linear->y2}));
    } else if (radial) {
        Put("Coords", PsFloats({1000 * radial->fx, 1000 * radial->fy, 0, 1000 * radial->cx, 1000 * radial->cy,
                              1000 * radial->r}));
    }
    // Here the gradient's coordinates stay fractions of the box, and this matrix stretches the
    // unit square over it, with y downwards. For minX 10000, maxX 60000, maxY 700000 and minY
    // 650000 it is [50 0 0 -50 10 700], taking (0, 1) to (10, 650). Casting before subtracting
    // keeps the differences clear of 32-bit overflow.
    return PsFloats({static_cast<double>(maxX) - minX, 0, 0, static_cast<double>(minY) - maxY,
                   static_cast<double>(minX), static_cast<double>(maxY)});
}

TPSPattern::TPSPattern(TPSDocument* document, const std::string& name, const TDRV_Gradient& gradient)
    : TPSDictionary("Pattern"), name(name), document(document) {
    Put("PatternType", new TPSNumber(2));
    if (const auto* linear = dynamic_cast<const TDRV_LinearGradient*>(&gradient))
        BuildAxial(*linear);
    else if (const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(&gradient))
        BuildRadial(*radial);
}

// Takes ownership of copy and expects at least two stops, which both builders check first.
TPSShading* TPSPattern::NewShading(int32_t type, TDRV_Gradient* copy) {
    auto* made = new TPSShading(document, type);
    made->gradient = copy;
    made->Put("ColorSpace", new TPSName("DeviceRGB"));
    auto* extend = new TPSArray;
    extend->Add(new TPSBool(true));
    extend->Add(new TPSBool(true));
    made->Put("Extend", extend);
    const std::vector<TSVGStop>& stops = copy->stops;
    if (stops.size() == 2) {
        made->Put("Function", PsPairFunction(stops[0], stops[1]));
    } else {
        auto* function = new TPSFunction(3);
        auto* functions = new TPSArray;
        auto* bounds = new TPSArray;
        auto* encode = new TPSArray;
        // Bounds must rise within 0..1: SVG stops may lie anywhere, in any order.
        double previous = 0.0;
        // Each neighbouring pair gets a function with its own 0 to 1 encoding, but only inner
        // stops become bounds: four stops make three functions, two bounds and three encode pairs.
        for (size_t i = 0; i + 1 < stops.size(); ++i) {
            functions->Add(PsPairFunction(stops[i], stops[i + 1]));
            encode->Add(new TPSNumber(0));
            encode->Add(new TPSNumber(1));
            if (i + 2 < stops.size()) {
                double bound = std::clamp(stops[i + 1].offset, 0.0, 1.0);
                // The negated test also catches a NaN offset, which clamp passes through. Offsets
                // 0, 0.6, 0.4, 1 give the bounds 0.6 and 0.6.
                if (!(bound >= previous)) bound = previous;
                previous = bound;
                bounds->Add(new TPSFloat(bound * 1000.0));
            }
        }
        function->Put("Functions", functions);
        function->Put("Bounds", bounds);
        function->Put("Encode", encode);
        made->Put("Function", function);
    }
    // The dictionary owns the shading from here on; the shading member only borrows it for
    // SetMatrix.
    Put("Shading", made);
    shading = made;
    return made;
}

void TPSPattern::BuildAxial(const TDRV_LinearGradient& gradient) {
    if (gradient.stops.size() < 2) return;
    auto* copy = new TDRV_LinearGradient(gradient);
    copy->x1 = gradient.x1, copy->y1 = gradient.y1, copy->x2 = gradient.x2, copy->y2 = gradient.y2;
    NewShading(2, copy);
}

void TPSPattern::BuildRadial(const TDRV_RadialGradient& gradient) {
    if (gradient.stops.size() < 2) return;
    auto* copy = new TDRV_RadialGradient(gradient);
    copy->cx = gradient.cx, copy->cy = gradient.cy, copy->r = gradient.r;
    copy->fx = gradient.fx, copy->fy = gradient.fy;
    NewShading(3, copy);
}

// Does nothing when the gradient had fewer than two stops, as no shading was built. A later call
// replaces /Coords and /Matrix, and SetEntry frees the old arrays.
void TPSPattern::SetMatrix(int32_t minX, int32_t maxY, int32_t maxX, int32_t minY, int32_t H,
                           const TMatrix& transform) {
    if (!shading) return;
    if (TPSArray* matrix = shading->SetGeometry(minX, maxY, maxX, minY, H, transform)) Put("Matrix", matrix);
}

}  // namespace qvt
