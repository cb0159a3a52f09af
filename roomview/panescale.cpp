/*
 * Holds the arithmetic of the room pane's zoom, rulers, unit texts and edge zones for scrolling
 * during a drag. Apart from the step list, which the first InitZoomStepsOnce call fills for the
 * process, the functions work from their arguments alone. ParseZoomList yields the entries that
 * call takes, and NextZoomStep and PreviousZoomStep need a list sorted ascending.
 */
#include "roomview/panescale.h"

#include "core/numbers.h"
#include "core/texts.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv {

std::vector<TZoomEntry> ParseZoomList(const std::string& commaText)
{
    std::vector<TZoomEntry> entries;
    for (const std::string& raw : CommaTextToList(commaText)) {
        std::string_view t = TrimView(raw);
        if (t.empty())
            continue;
        if (t.back() == '%')
            t.remove_suffix(1);
        int32_t v = 0;
        // The blank before a percent sign is trimmed as well, so "80 %" gives 80 while the entry
        // keeps its text as configured.
        if (!TryTextToInt(TrimView(t), v))
            v = 100;
        entries.push_back({raw, v});
    }
    return entries;
}

namespace {

std::vector<int32_t>& zoomStepList()
{
    static std::vector<int32_t> steps;
    return steps;
}

bool& zoomStepsSet()
{
    static bool set = false;
    return set;
}

} // namespace

const std::vector<int32_t>& ZoomSteps() { return zoomStepList(); }

void InitZoomStepsOnce(const std::vector<TZoomEntry>& entries)
{
    if (zoomStepsSet())
        return;
    // Set even when entries is empty, so a later call cannot supply the steps either.
    zoomStepsSet() = true;
    auto& steps = zoomStepList();
    for (const TZoomEntry& e : entries)
        steps.push_back(e.Value);
    std::sort(steps.begin(), steps.end());
}

int32_t NextZoomStep(const std::vector<int32_t>& steps, int32_t zoom)
{
    // With steps 50, 80, 100, 150 a zoom of 80 gives 100, and 90 stops at 100 and gives 150.
    // Comparing i + 1 also works for an empty list, where size() - 1 would wrap.
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        if (steps[i] >= zoom)
            return steps[i + 1];
    return zoom;
}

int32_t PreviousZoomStep(const std::vector<int32_t>& steps, int32_t zoom)
{
    // Runs from the last index down to 1; with the same steps a zoom of 90 stops at 80 and gives
    // 50.
    for (size_t i = steps.size(); i-- > 1;)
        if (steps[i] <= zoom)
            return steps[i - 1];
    return zoom;
}

int32_t TypedZoom(const std::string& text, int32_t current)
{
    // The user's own digits (Arabic, Persian, Bengali) count as much as ASCII ones.
    std::string digits;
    for (const QChar c : QString::fromStdString(text))
        if (c.isDigit())
            digits += char('0' + c.digitValue());
    if (digits.empty())
        return current;
    // Leading digits beyond the limit need not fit into an integer.
    if (digits.size() > 4)
        return kMaxZoom;
    // One to four digits remain here, so stoi can neither throw nor overflow; "5" becomes 10 and
    // "1000" becomes 200.
    return std::clamp(std::stoi(digits), kMinZoom, kMaxZoom);
}

std::string ZoomText(int32_t zoom)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%3d%%", zoom);
    return buf;
}

TRulerPattern RulerPattern(double z)
{
    TRulerPattern p;
    // This value lasts only for zooms above 0.5; the blocks below replace it with wider spacing.
    p.LabelEvery = z >= 1 ? 10 : 20;
    if (z <= 0.5) {
        p.Every = 5;
        p.Extra5 = 0;
        p.ExtraM = 8;
        p.LabelEvery = 50;
        if (z <= 0.25) {
            p.Every = 10;
            p.LabelEvery = 100;
            p.Major = 50;
        }
    }
    return p;
}

int32_t RulerTickCount(int32_t scroll, int32_t length, double t, double z)
{
    if (t <= 0 || z <= 0)
        return 0;
    // A length of 600 at scroll 0 with t 10 and z 0.5 gives 120 ticks. The sum is a double, so it
    // cannot overflow.
    return int32_t(std::nearbyint((double(scroll) + length) / t / z));
}

double WorldUnitsPerTick(TQVUnit unit, double sf)
{
    switch (unit) {
    case TQVUnit::qvUnitSeat:
        return 6;
    case TQVUnit::qvUnitFoot:
        return 3.048 * sf;
    case TQVUnit::qvUnitYard:
        return 9.144 * sf;
    default:
        return 10 * sf;
    }
}

TQVUnit NextRulerUnit(TQVUnit unit)
{
    switch (unit) {
    case TQVUnit::qvUnitSeat:
        return TQVUnit::qvUnitMeter;
    case TQVUnit::qvUnitMeter:
        return TQVUnit::qvUnitFoot;
    case TQVUnit::qvUnitFoot:
        return TQVUnit::qvUnitYard;
    case TQVUnit::qvUnitYard:
        return TQVUnit::qvUnitSeat;
    default:
        return TQVUnit::qvUnitMeter;
    }
}

std::string StatusUnitText(TQVUnit unit, double sf, int32_t a, int32_t b)
{
    char buf[96];
    auto real = [&](double cmPerUnit, const char* abbr) {
        // With sf 2 a foot is 60.96 world units, so 6096 shows as 100.0.
        const double d = cmPerUnit * sf;
        std::snprintf(buf, sizeof buf, "(%.1f; %.1f) [%s]", a / d, b / d, abbr);
    };
    switch (unit) {
    case TQVUnit::qvUnitSeat:
        std::snprintf(buf, sizeof buf, "(%d; %d) [px]", a, b);
        break;
    case TQVUnit::qvUnitMeter:
        real(100, "m");
        break;
    case TQVUnit::qvUnitFoot:
        real(30.48, "ft");
        break;
    case TQVUnit::qvUnitYard:
        real(91.44, "yd");
        break;
    default:
        std::snprintf(buf, sizeof buf, "(%d; %d)", a, b);
    }
    return buf;
}

bool InAutoScrollZone(TScrollEdge edge, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The bounds are exclusive: at width 400 the right zone is 369 to 399 and the left one 1 to
    // 15.
    constexpr int32_t kFar = 32, kNear = 16;
    switch (edge) {
    case TScrollEdge::Right:
        return x > width - kFar && x < width;
    case TScrollEdge::Left:
        return x > 0 && x < kNear;
    case TScrollEdge::Bottom:
        return y > height - kFar && y < height;
    case TScrollEdge::Top:
        return y > 0 && y < kNear;
    default:
        return false;
    }
}

TScrollEdge AutoScrollEdge(int32_t x, int32_t y, int32_t width, int32_t height, const TScrollBarState& horz,
                           const TScrollBarState& vert)
{
    TScrollEdge edge = TScrollEdge::None;
    // A later match overwrites an earlier one, so the order of the calls below sets the
    // precedence.
    const auto test = [&](TScrollEdge e, bool canScroll) {
        if (canScroll && InAutoScrollZone(e, x, y, width, height))
            edge = e;
    };
    if (horz.Visible) {
        test(TScrollEdge::Right, horz.Position < horz.Maximum);
        test(TScrollEdge::Left, horz.Position > 0);
    }
    if (vert.Visible) {
        test(TScrollEdge::Bottom, vert.Position < vert.Maximum);
        test(TScrollEdge::Top, vert.Position > 0);
    }
    return edge;
}

} // namespace qv
