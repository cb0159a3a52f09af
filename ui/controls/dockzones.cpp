/*
 * Integer arithmetic that maps a point to a docking side and, for the zone functions, to the
 * rectangle offered there. No state is shared, and the rectangle is written only on a hit, so
 * callers test the returned alignment first.
 */
#include "ui/controls/dockzones.h"

namespace qv {

TAlign CalcDockZone(int32_t w, int32_t h, int32_t x, int32_t y, TDockRect& dockRect)
{
    // W/5*4 is (W div 5) * 4, not W * 4 div 5: the right zone starts there.
    const int32_t w5 = w / 5, h5 = h / 5;
    struct Zone {
        TDockRect Area;
        TAlign Align;
        TDockRect Result;
    };
    // The areas do not overlap, so their order is free. With w = 103, w5 is 20 and the right zone
    // spans 80 to 102; below 5 pixels of width, it takes every point inside.
    const Zone zones[] = {
        {{0, 0, w5, h}, TAlign::alLeft, {0, 0, w / 2, h}},
        {{w5, 0, w5 * 4, h5}, TAlign::alTop, {0, 0, w, h / 2}},
        {{w5 * 4, 0, w, h}, TAlign::alRight, {w / 2, 0, w, h}},
        {{w5, h5 * 4, w5 * 4, h}, TAlign::alBottom, {0, h / 2, w, h}},
        {{w5, h5, w5 * 4, h5 * 4}, TAlign::alClient, {w5, h5, w5 * 4, h5 * 4}},
    };
    for (const Zone& z : zones)
        if (z.Area.Contains(x, y)) {
            dockRect = z.Result;
            return z.Align;
        }
    return TAlign::alNone;
}

TAlign ComputeDockingZone(int32_t w, int32_t h, int32_t x, int32_t y, TDockRect& dockRect)
{
    const TDockRect top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
    if (top.Contains(x, y)) {
        dockRect = top;
        return TAlign::alTop;
    }
    if (bottom.Contains(x, y)) {
        dockRect = bottom;
        return TAlign::alBottom;
    }
    return TAlign::alNone;
}

TAlign GetDockEdge(int32_t y, int32_t height)
{
    if (y <= 0)
        return TAlign::alTop;
    if (y >= height)
        return TAlign::alBottom;
    // At height 101, y = 50 gives 50 <= 51, the top; y = 51 gives the bottom.
    return (y <= height - y) ? TAlign::alTop : TAlign::alBottom;
}

int32_t DockPanelExtent(int32_t clientExtent)
{
    return clientExtent / 3;
}

} // namespace qv
