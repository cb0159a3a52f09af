/*
 * Converts zoom text to numbers and back, formats pairs of tenths for display, and decides when a
 * drag near an edge scrolls. The text functions keep no state. TCardAutoScroll does: DragOver
 * picks the edge as the pointer moves, and Tick then counts down any pause before it answers that
 * the view may scroll.
 */
#include "cards/ui/cardzoom.h"

#include "core/numbers.h"
#include "core/texts.h"
#include "roomview/panescale.h"

#include <algorithm>
#include <cstdio>

namespace qv {

namespace {

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

std::vector<std::pair<std::string, int32_t>> FillCardZoomList(const std::string& commaText)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (const std::string& item : CommaTextToList(commaText)) {
        std::string t = trimmed(item);
        if (t.empty())
            continue;
        if (t.back() == '%')
            t.pop_back();
        int32_t v = 0;
        if (!TryTextToInt(trimmed(t), v))
            v = 100;
        // The value comes from the trimmed copy while the item keeps its padding, so " 80%" is
        // stored as it stands with 80.
        out.emplace_back(item, v);
    }
    return out;
}

int32_t CardZoomFromText(const std::string& text, int32_t current) { return TypedZoom(text, current); }

std::string CardZoomText(int32_t zoom)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3d%%", zoom);
    return buf;
}

std::string CardStatusText(int32_t a, int32_t b, const std::string& sep)
{
    auto fmt = [&](int32_t v) {
        std::string s = NumberToFixedText(v / 10.0, 2);
        if (const size_t dot = s.find('.'); dot != std::string::npos)
            s.replace(dot, 1, sep);
        return s;
    };
    return "(" + fmt(a) + "; " + fmt(b) + ")";
}

bool TCardAutoScroll::DragOver(int32_t x, int32_t y, int32_t w, int32_t h, const TBars& bars)
{
    // The edge is chosen afresh on each move and later tests win, so in a corner bottom or top
    // replaces right or left. With w = 400 the right band is x 369 to 399 and the left one 1 to
    // 15.
    FKind = ebNone;
    if (bars.HorzVisible) {
        if (bars.HorzPos < bars.HorzMax && w - 32 < x && x < w)
            FKind = ebRight;
        if (bars.HorzPos > 0 && 0 < x && x < 16)
            FKind = ebLeft;
    }
    if (bars.VertVisible) {
        if (bars.VertPos < bars.VertMax && h - 32 < y && y < h)
            FKind = ebBottom;
        if (bars.VertPos > 0 && 0 < y && y < 16)
            FKind = ebTop;
    }
    FRunning = FKind != ebNone;
    return FRunning;
}

bool TCardAutoScroll::InBand(int32_t x, int32_t y, int32_t w, int32_t h) const
{
    switch (FKind) {
    case ebRight: return w - 32 < x && x < w;
    case ebLeft: return 0 < x && x < 16;
    case ebBottom: return h - 32 < y && y < h;
    case ebTop: return 0 < y && y < 16;
    default: return false;
    }
}

TCardAutoScroll::TTick TCardAutoScroll::Tick(bool dragging, bool inBand)
{
    if (!dragging) {
        FRunning = false;
        FCountdown = 10;
        return tkStopped;
    }
    // After a stop, ten dragging ticks answer tkWaiting and the eleventh can scroll; a new object
    // starts at 0 and does not wait.
    if (FCountdown > 0) {
        --FCountdown;
        return tkWaiting;
    }
    if (inBand)
        return tkScroll;
    FRunning = false;
    FCountdown = 5;
    return tkLeft;
}

} // namespace qv
