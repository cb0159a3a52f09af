/*
 * Holds the number and style rules the output drivers share: rounding to layout units, gradient
 * stops as text, line styles kept within range, and the cases where a gradient is one flat colour.
 * The functions keep no state and accept unset or non-finite values.
 */
#include "output/svgstyle.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/numbers.h"

namespace qvt {

int32_t RoundToLayout(double value) {
    // Infinities also give 0; only finite values saturate.
    if (!std::isfinite(value)) return 0;
    // -2.5 becomes ceil(-3.0), which is -3.
    const double r = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    // Checked before the cast, which is undefined for a value outside the range.
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

namespace {

uint8_t Channel(const std::string& color, size_t index) {
    // A colour string that is too short reads as 0 in the bytes it lacks.
    return index < color.size() ? static_cast<uint8_t>(color[index]) : 0;
}

}  // namespace

// One gray stop of byte 128 at offset 0.5 with unset opacity gives count 1, offset 50 and the hex
// bytes FF 80 80 80.
std::string TDRV_Gradient::FormatStops() const {
    std::string out = IntToStr(static_cast<int32_t>(stops.size()));
    for (const TSVGStop& stop : stops) {
        // An unset opacity (negative or not a number) is opaque, never invisible.
        const double opacity = stop.opacity >= 0.0 ? stop.opacity : 1.0;
        int32_t alpha = RoundToLayout(opacity * 255.0);
        alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
        uint8_t r = 0, g = 0, b = 0;
        if (!stop.color.empty() && stop.color[0] == 'R') {
            r = Channel(stop.color, 1);
            g = Channel(stop.color, 2);
            b = Channel(stop.color, 3);
        } else if (!stop.color.empty() && stop.color[0] == 'G') {
            r = g = b = Channel(stop.color, 1);
        }
        out += ' ';
        out += IntToStr(RoundToLayout(stop.offset * 100.0));
        out += ' ';
        out += ByteToHex2(static_cast<uint32_t>(alpha)) + ByteToHex2(r) + ByteToHex2(g) + ByteToHex2(b);
    }
    return out;
}

bool LineStyleInRange(const TSVGStyle& style) {
    return style.lineCap >= 0 && style.lineCap <= 2 && style.lineJoin >= 0 && style.lineJoin <= 2 &&
           style.miterLimit >= 1.0 && std::isfinite(style.miterLimit);
}

void ClampLineStyle(TSVGStyle& style) {
    style.lineCap = std::clamp(style.lineCap, 0, 2);
    style.lineJoin = std::clamp(style.lineJoin, 0, 2);
    // The negated test also catches NaN, so only positive infinity is left for the next line.
    if (!(style.miterLimit >= 1.0)) style.miterLimit = 1.0;
    if (!std::isfinite(style.miterLimit)) style.miterLimit = 4.0;
}

std::string SolidGradientColor(const TDRV_Gradient& gradient) {
    if (gradient.stops.empty()) return {};
    if (gradient.stops.size() == 1) return gradient.stops[0].color;
    // Written as a negation so that a NaN radius counts as not positive.
    if (const auto* radial = dynamic_cast<const TDRV_RadialGradient*>(&gradient); radial && !(radial->r > 0.0))
        return gradient.stops.back().color;
    return {};
}

// A negative size passes; only zero and non-finite sizes are refused.
bool IsDrawableFontSize(double size) { return size != 0.0 && std::isfinite(size); }

}  // namespace qvt
