#include "forms/pagelayout.h"

#include <algorithm>

namespace qv {

TLayoutSize LayoutPage(std::vector<TLayoutItem>& items, TLayoutMargins& m, TLayoutSize background,
                       ITextMetrics& metrics, const TLayoutFieldSizer& fieldSize)
{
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
                y += lineHeight + 3;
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
            cell = {};
            break;
        case TLayoutKind::CellEnd:
            lineHeight = 0;
            break;
        case TLayoutKind::RowEnd:
            cell = {};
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

TLayoutRect BevelFrame(const TLayoutItem& bevel)
{
    const int left = bevel.pos.x - 5, top = bevel.pos.y + 7;
    return {left, top, left + bevel.size.cx, top + bevel.size.cy};
}

}  // namespace qv
