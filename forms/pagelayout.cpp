#include "forms/pagelayout.h"

#include <algorithm>

namespace qv {

TLayoutSize LayoutPage(std::vector<TLayoutItem>& items, TLayoutMargins& m, TLayoutSize background,
                       ITextMetrics& metrics, const TLayoutFieldSizer& fieldSize, TLayoutPass pass)
{
    const bool page = pass == TLayoutPass::Page;
    int lineHeight = 10;
    int x = m.left, y = m.top;
    int maxX = background.cx, maxY = background.cy;
    TLayoutSize cell;
    auto advance = [&](TLayoutSize s) {
        x += s.cx;
        lineHeight = std::max(lineHeight, s.cy);
        cell.cx = std::max(cell.cx, x - m.left);
        cell.cy = std::max(cell.cy, y - m.top);
    };
    for (TLayoutItem& item : items) {
        switch (item.kind) {
        case TLayoutKind::Text:
            if (item.IsLineBreak()) {
                x = m.left;
                y += lineHeight + (page ? 3 : 4);
                lineHeight = 10;
            } else {
                item.pos = {x, y};
                const TLayoutSize s = metrics.Measure(item.text, item.font);
                advance(s);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y + s.cy);
            }
            break;
        case TLayoutKind::Bevel:
            item.pos = {x, y};
            y += 4;
            break;
        case TLayoutKind::Image:
            item.pos = {x, y};
            advance(item.size);
            break;
        case TLayoutKind::Field: {
            item.pos = {x, y};
            item.size = fieldSize ? fieldSize(item) : TLayoutSize{};
            advance(item.size);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y + item.size.cy);
            break;
        }
        case TLayoutKind::Space:
            x += item.size.cx;
            y += item.size.cy;
            break;
        case TLayoutKind::Position:
            if (item.target.x != -1)
                x = item.target.x;
            if (item.target.y != -1)
                y = item.target.y;
            break;
        case TLayoutKind::RowStart:
            x = m.left;
            y += lineHeight;
            cell = {};
            break;
        case TLayoutKind::CellStart:
            m.left += cell.cx;
            if (!page)
                y = m.top;  // cells of a row are columns that each start at the top
            cell = {};
            break;
        case TLayoutKind::CellEnd:
            lineHeight = 0;
            break;
        case TLayoutKind::RowEnd:
            cell = {};
            if (!page)
                break;  // the frame keeps the moved left margin after the row
            x = m.left;
            y += lineHeight;
            m.left = 10;
            break;
        }
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    return {maxX + m.left + m.right, maxY + m.top + m.bottom};
}

TFrameFit FitFrameSize(const std::vector<TLayoutSize>& pages, int tabHeight, int tabRows, int bottomPanelHeight)
{
    int w = 0, h = 0;
    for (const TLayoutSize& p : pages) {
        w = std::max(w, p.cx);
        h = std::max(h, p.cy);
    }
    const int t = tabHeight * std::max(tabRows, 1);
    h += bottomPanelHeight;
    return {{w, h + t + 9}, {w + 4, h + t + 9}};
}

TLayoutRect BevelFrame(const TLayoutItem& bevel)
{
    const int left = bevel.pos.x - 5, top = bevel.pos.y + 7;
    return {left, top, left + bevel.size.cx, top + bevel.size.cy};
}

}  // namespace qv
