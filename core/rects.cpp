/*
 * Turns name=value lines and comma text into rectangles and does the arithmetic on them. The list
 * readers find each name by a linear search, convert its text to a number and pass the numbers on
 * as position and size. The geometry works with two forms, position with size and four edges, and
 * intersection goes through the edge form and back. No state is kept between calls, so the
 * functions can be called in any order.
 */
#include "core/rects.h"

#include "core/hashmap.h"
#include "core/numbers.h"
#include "core/texts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

// The first matching line wins and the rest are not looked at. Only the first '=' splits, so
// "left=5=6" gives "5=6" for "left". An absent name and a line "left=" both give an empty string.
std::string ValueFromList(const std::vector<std::string>& values, std::string_view name)
{
    for (const auto& line : values) {
        size_t eq = line.find('=');
        // Comparing lengths first keeps name[i] within bounds below and stops "left" from matching
        // "leftmost=1".
        if (eq == std::string::npos || eq != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < eq && same; ++i)
            same = hashmap_detail::UpperAZ(line[i]) == hashmap_detail::UpperAZ(name[i]);
        if (same)
            return line.substr(eq + 1);
    }
    return {};
}

TQVRect RectFromValues(const std::vector<std::string>& values)
{
    return TQVRect::Create(TextToInt(ValueFromList(values, "left")), TextToInt(ValueFromList(values, "top")),
                           TextToInt(ValueFromList(values, "width")), TextToInt(ValueFromList(values, "height")));
}

TQVBounds BoundsFromValues(const std::vector<std::string>& values)
{
    TQVRect r = RectFromValues(values);
    return {r.X, r.Y, r.Width, r.Height};
}

TQVRectF RectFFromValues(const std::vector<std::string>& values)
{
    return TQVRectF::Create(LengthTextToMM(ValueFromList(values, "left")), LengthTextToMM(ValueFromList(values, "top")),
                            LengthTextToMM(ValueFromList(values, "width")),
                            LengthTextToMM(ValueFromList(values, "height")));
}

// The size is the signed way from the first point to the second: 10,20 to 4,50 passes width -6 and
// height 30, so the line's direction survives until something normalises it.
TQVRect LineFromValues(const std::vector<std::string>& values)
{
    int32_t x1 = TextToInt(ValueFromList(values, "x1")), y1 = TextToInt(ValueFromList(values, "y1"));
    int32_t x2 = TextToInt(ValueFromList(values, "x2")), y2 = TextToInt(ValueFromList(values, "y2"));
    return TQVRect::Create(x1, y1, int32_t(int64_t(x2) - x1), int32_t(int64_t(y2) - y1));
}

// Takes left, top, width, height and answers edges: "10,20,30,40" gives 10, 20, 40, 60. Missing
// items count as 0, so "10,20" gives an empty rectangle at that point; items past the fourth are
// ignored.
TRect CommaTextToBounds(std::string_view text)
{
    std::vector<std::string> items = CommaTextToList(text);
    int32_t v[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < items.size(); ++i)
        v[i] = TextToInt(TrimView(items[i]));
    return {v[0], v[1], int32_t(int64_t(v[0]) + v[2]), int32_t(int64_t(v[1]) + v[3])};
}

// ---- Geometry ---------------------------------------------------------------------

TQVPointF MakeQVPointF(int32_t x, int32_t y) { return TQVPointF::Create(float(x), float(y)); }
TQVPointF QVRectTopLeft(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y)); }
// Both terms become float before the sum, so a far edge beyond the 32-bit range does not overflow.
TQVPointF QVRectTopRight(const TQVRect& r) { return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y)); }
TQVPointF QVRectBottomLeft(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y) + float(r.Height)); }
TQVPointF QVRectBottomRight(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y) + float(r.Height));
}
// Halving happens in float, so a height of 5 puts the centre 2.5 below the top.
TQVPointF QVRectLeftCenter(const TQVRect& r) { return TQVPointF::Create(float(r.X), float(r.Y) + float(r.Height) / 2); }
TQVPointF QVRectRightCenter(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width), float(r.Y) + float(r.Height) / 2);
}
TQVPointF QVRectTopCenter(const TQVRect& r) { return TQVPointF::Create(float(r.X) + float(r.Width) / 2, float(r.Y)); }
TQVPointF QVRectBottomCenter(const TQVRect& r)
{
    return TQVPointF::Create(float(r.X) + float(r.Width) / 2, float(r.Y) + float(r.Height));
}

namespace {

// X 10 with width -4 becomes X 6 with width 4: the same area. The position must move before the
// sign is flipped, as it needs the negative size.
template <class R>
void NormalizeRect(R& r)
{
    if (r.Width < 0) {
        r.X += r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y += r.Height;
        r.Height = -r.Height;
    }
}

// One edge of an integer rectangle: the far edge moves to the near side, both within
// 32 bits (a width of -2^31 has no positive counterpart; it ends at the limit).
void NormalizeEdge(int32_t& pos, int32_t& size)
{
    if (size >= 0)
        return;
    // Summed in 64 bits so that the limit can be applied afterwards: position -2147483647 with
    // size -5 stops at -2147483648 and gets size 5.
    const int64_t p = int64_t(pos) + size;
    pos = int32_t(std::max<int64_t>(p, INT32_MIN));
    size = int32_t(std::min<int64_t>(-int64_t(size), INT32_MAX));
}

} // namespace

void NormalizeQVRect(TQVRect& r)
{
    NormalizeEdge(r.X, r.Width);
    NormalizeEdge(r.Y, r.Height);
}
void NormalizeQVRectF(TQVRectF& r) { NormalizeRect(r); }

void OffsetQVRect(TQVRect& r, int32_t dx, int32_t dy)
{
    r.X += dx;
    r.Y += dy;
}

void OffsetQVRectF(TQVRectF& r, int32_t dx, int32_t dy)
{
    r.X += float(dx);
    r.Y += float(dy);
}

void OffsetQVPointF(TQVPointF& p, float dx, float dy)
{
    p.X += dx;
    p.Y += dy;
}

// Grows by dx on the left and right and by dy above and below, hence the doubled size change: X
// 10, width 20, dx 3 gives X 7, width 26. Negative amounts shrink, and nothing stops the size at
// zero.
void InflateQVRect(TQVRect& r, int32_t dx, int32_t dy)
{
    r.X -= dx;
    r.Y -= dy;
    r.Width += 2 * dx;
    r.Height += 2 * dy;
}

TRect QVRectToRect(const TQVRect& r) { return {r.X, r.Y, r.X + r.Width, r.Y + r.Height}; }
TQVRect RectToQVRect(const TRect& rect)
{
    return TQVRect::Create(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

namespace {

// Float coordinates may come from files: beyond the integer range they stop at its
// ends (a plain conversion would be undefined there), and NaN gives 0.
int32_t SaturateToInt32(double v)
{
    // NaN compares false with both limits, so without this test it would reach the cast.
    if (std::isnan(v))
        return 0;
    if (v <= double(INT32_MIN))
        return INT32_MIN;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(v);
}

int32_t TruncToInt32(double v) { return SaturateToInt32(std::trunc(v)); }

} // namespace

// The position is cut toward zero, while one is added to the size before the cut: width 10.5 and
// width 10 both give 11. The addition is done in double because a large float, such as 16777216,
// would absorb the 1.
TQVRect QVRectFToRect(const TQVRectF& r)
{
    return TQVRect::Create(TruncToInt32(r.X), TruncToInt32(r.Y), TruncToInt32(double(r.Width) + 1),
                           TruncToInt32(double(r.Height) + 1));
}

TRect FloatsToRect(float left, float top, float right, float bottom)
{
    return {TruncToInt32(left), TruncToInt32(top), TruncToInt32(double(right) + 1), TruncToInt32(double(bottom) + 1)};
}

TQVPoint QVPointFToPoint(const TQVPointF& p)
{
    // Halves to even, as every float-to-integer conversion of the model.
    return TQVPoint::Create(SaturateToInt32(std::nearbyint(p.X)), SaturateToInt32(std::nearbyint(p.Y)));
}

// Both inputs are copied to edges before c is written, so c may be the same object as a or b.
// Rectangles that only touch, such as 0..10 and 10..20, do not intersect; c is then Empty().
bool IntersectQVRect(TQVRect& c, const TQVRect& a, const TQVRect& b)
{
    TRect ra = QVRectToRect(a), rb = QVRectToRect(b);
    TRect r{std::max(ra.Left, rb.Left), std::max(ra.Top, rb.Top), std::min(ra.Right, rb.Right),
            std::min(ra.Bottom, rb.Bottom)};
    bool emptyA = ra.Left >= ra.Right || ra.Top >= ra.Bottom;
    bool emptyB = rb.Left >= rb.Right || rb.Top >= rb.Bottom;
    if (emptyA || emptyB || r.Left >= r.Right || r.Top >= r.Bottom) {
        c = TQVRect::Empty();
        return false;
    }
    c = RectToQVRect(r);
    return true;
}

int32_t NormalizeAngle(int32_t degrees)
{
    int64_t d = degrees;
    // Adds enough whole turns to get above zero: -30 gains 360 and gives 330; -720 gains 1080, and
    // the remainder below turns 360 into 0.
    if (d < 0)
        d += (-d / 360 + 1) * 360;
    return int32_t(d % 360);
}

float NormalizeAngleF(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    float d = std::fmod(degrees, 360.0f);
    if (d < 0)
        d += 360.0f;
    // A tiny negative angle such as -1e-9 plus 360 rounds to exactly 360 in float; this brings it
    // back to 0, keeping the result below 360.
    if (d >= 360.0f)
        d -= 360.0f;
    return d;
}

} // namespace qv
