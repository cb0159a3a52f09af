/*
 * Places the items of a form page by moving a pen (x, y) over them once, and derives frame sizes
 * and bevel rectangles. LayoutPage writes each item's pos, measures texts through metrics and lets
 * fieldSize size the fields. The page sizes it answers are the input of FitFrameSize, and
 * BevelFrame reads the pos set by the pass, so both come after it. Sums that can grow large are
 * made in 64 bits and clamped before they become int.
 */
#include "forms/pagelayout.h"

#include "core/numbers.h"

#include <algorithm>
#include <cstdint>

namespace qv {

int ClampLayout(long long value) { return int(std::clamp<long long>(value, -kLayoutLimit, kLayoutLimit)); }

int LayoutNumber(std::string_view text, int fallback) { return ClampLayout(TextToIntDef(text, fallback)); }

int LayoutFontSize(std::string_view text, int fallback)
{
    // A number out of range is clamped, not replaced: "0" gives 1 and "5000" gives 1000. The
    // fallback is answered as it is, without clamping.
    int32_t v = 0;
    return TryTextToInt(text, v) ? std::clamp(v, 1, kLayoutFontLimit) : fallback;
}

TLayoutSize LayoutPage(std::vector<TLayoutItem>& items, TLayoutMargins& m, TLayoutSize background,
                       ITextMetrics& metrics, const TLayoutFieldSizer& fieldSize, TLayoutPass pass)
{
    // Wide sums, clamped where they are handed on: no run of items can overflow them.
    const bool page = pass == TLayoutPass::Page;
    // The least height of a line: an empty one still moves y by 10 + 3 on a page and 10 + 4 in the
    // form-level pass.
    int64_t lineHeight = 10;
    int64_t x = m.left, y = m.top;
    int64_t maxX = background.cx, maxY = background.cy;
    TLayoutSize cell;
    // Moves the pen past an item. cell.cx keeps the furthest reach from the left margin, which the
    // next CellStart adds to that margin.
    auto advance = [&](TLayoutSize s) {
        x = ClampLayout(x + s.cx);
        lineHeight = std::max<int64_t>(lineHeight, s.cy);
        cell.cx = std::max(cell.cx, ClampLayout(x - m.left));
        cell.cy = std::max(cell.cy, ClampLayout(y - m.top));
    };
    auto here = [&] { return TLayoutPoint{ClampLayout(x), ClampLayout(y)}; };
    for (TLayoutItem& item : items) {
        switch (item.kind) {
        case TLayoutKind::Text:
            if (item.IsLineBreak()) {
                x = m.left;
                y = ClampLayout(y + lineHeight + (page ? 3 : 4));
                lineHeight = 10;
            } else {
                item.pos = here();
                const TLayoutSize s = metrics.Measure(item.text, item.font);
                advance(s);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y + s.cy);
            }
            break;
        case TLayoutKind::Bevel:
            item.pos = here();
            // Items after a bevel start 4 pixels lower; x and lineHeight stay.
            y = ClampLayout(y + 4);
            break;
        case TLayoutKind::Image:
            item.pos = here();
            advance(item.size);
            break;
        case TLayoutKind::Field: {
            item.pos = here();
            // pos must be set before this call, since the sizer creates the controls there.
            // Without a sizer a field takes no room.
            item.size = fieldSize ? fieldSize(item) : TLayoutSize{};
            advance(item.size);
            maxX = std::max(maxX, x);
            maxY = std::max<int64_t>(maxY, y + item.size.cy);
            break;
        }
        case TLayoutKind::Space:
            x = ClampLayout(x + item.size.cx);
            y = ClampLayout(y + item.size.cy);
            break;
        case TLayoutKind::Position:
            if (item.target.x != -1)
                x = ClampLayout(item.target.x);
            if (item.target.y != -1)
                y = ClampLayout(item.target.y);
            break;
        case TLayoutKind::RowStart:
            x = m.left;
            y = ClampLayout(y + lineHeight);
            cell = {};
            break;
        case TLayoutKind::CellStart:
            // The width of the cell before moves the margin: from 10, a cell 80 wide puts it at
            // 90, and line breaks in the new cell return there. The first cell of a row adds 0.
            m.left = ClampLayout(int64_t(m.left) + cell.cx);
            if (!page)
                y = m.top;  // cells of a row are columns that each start at the top
            cell = {};
            break;
        case TLayoutKind::CellEnd:
            // A RowEnd or RowStart directly after the cell then adds nothing to y.
            lineHeight = 0;
            break;
        case TLayoutKind::RowEnd:
            cell = {};
            if (!page)
                break;  // the frame keeps the moved left margin after the row
            x = m.left;
            y = ClampLayout(y + lineHeight);
            m.left = 10;
            break;
        }
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    // With margins of 10, no background and one text of 50 by 12, maxX is 60 and maxY 22, so the
    // page is 80 by 42.
    return {ClampLayout(maxX + m.left + m.right), ClampLayout(maxY + m.top + m.bottom)};
}

TFrameFit FitFrameSize(const std::vector<TLayoutSize>& pages, int tabHeight, int tabRows, int bottomPanelHeight)
{
    int w = 0, h = 0;
    for (const TLayoutSize& p : pages) {
        w = std::max(w, p.cx);
        h = std::max(h, p.cy);
    }
    // Pages of 300 by 200 and 250 by 260, two tab rows of 20 and a panel of 30 give a height of
    // 260 + 30 + 40 + 9 = 339 and widths of 300 and 304.
    const int t = ClampLayout(int64_t(tabHeight) * std::max(tabRows, 1));
    h = ClampLayout(int64_t(h) + bottomPanelHeight + t + 9);
    return {{w, h}, {ClampLayout(int64_t(w) + 4), h}};
}

TLayoutRect BevelFrame(const TLayoutItem& bevel)
{
    // A bevel at (20, 30) of size 100 by 50 gives {15, 37, 115, 87}.
    const int left = bevel.pos.x - 5, top = bevel.pos.y + 7;
    return {left, top, ClampLayout(int64_t(left) + bevel.size.cx), ClampLayout(int64_t(top) + bevel.size.cy)};
}

}  // namespace qv
