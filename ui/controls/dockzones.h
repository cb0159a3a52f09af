#pragma once
// Where a dragged tool window would land: the zone maths of dockable windows and of
// the left dock site, kept free of widgets so that they can be checked by table.

#include <cstdint>

namespace qv {

// Ordinals as the program stores them.
enum class TAlign : int32_t { alNone = 0, alTop = 1, alBottom = 2, alLeft = 3, alRight = 4, alClient = 5 };

// Left <= x < Right and Top <= y < Bottom.
struct TDockRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int32_t x, int32_t y) const { return Left <= x && x < Right && Top <= y && y < Bottom; }
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    friend bool operator==(const TDockRect&, const TDockRect&) = default;
};

// The zone of a dockable window of client size w x h under the client point (x, y),
// and in dockRect the client rectangle a window docked there would take; alNone
// leaves dockRect as it was.
TAlign CalcDockZone(int32_t w, int32_t h, int32_t x, int32_t y, TDockRect& dockRect);

// The halves of the left dock site: alTop or alBottom with that half, else alNone.
TAlign ComputeDockingZone(int32_t w, int32_t h, int32_t x, int32_t y, TDockRect& dockRect);

// The nearer edge of the left dock site for a client y; a tie goes to the top.
TAlign GetDockEdge(int32_t y, int32_t height);

// The width (left site) or height (bottom site) a shown dock site takes of the main
// window's client extent.
int32_t DockPanelExtent(int32_t clientExtent);

} // namespace qv
