#pragma once
// Zoom steps, typed zoom, ruler tick patterns and length units of the room pane.

#include "drawing/graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct TZoomEntry {
    std::string Text;  // as configured
    int32_t Value = 100;
};

// Entries of a comma list such as "100%", " 80%": empty entries are dropped, an
// entry that is no number counts 100.
std::vector<TZoomEntry> ParseZoomList(const std::string& commaText);

// The process-wide steps, sorted ascending; set by the first caller only.
const std::vector<int32_t>& ZoomSteps();
void InitZoomStepsOnce(const std::vector<TZoomEntry>& entries);

// The step beyond the first one at or above (below) zoom, so a zoom between steps
// moves one step further; the zoom unchanged at either end or without steps.
int32_t NextZoomStep(const std::vector<int32_t>& steps, int32_t zoom);
int32_t PreviousZoomStep(const std::vector<int32_t>& steps, int32_t zoom);

constexpr int32_t kMinZoom = 10, kMaxZoom = 200;
// The digits of a typed zoom, limited to 10 .. 200; current when there are none.
int32_t TypedZoom(const std::string& text, int32_t current);
// "%3d%": " 80%", "150%".
std::string ZoomText(int32_t zoom);

struct TRulerPattern {
    int32_t Every = 1;     // draw every n-th tick
    int32_t Extra5 = 4;    // extra length at multiples of 5
    int32_t ExtraM = 4;    // extra length at multiples of Major
    int32_t Major = 10;
    int32_t LabelEvery = 10;
};
TRulerPattern RulerPattern(double z);
// Ticks 0 .. N cover the scrolled ruler; t world units per tick, z the zoom (1 = 100 %).
int32_t RulerTickCount(int32_t scroll, int32_t length, double t, double z);

// World units per tick (a tenth of the unit); sf is world units per centimetre.
// Units the unit box never offers draw as metres.
double WorldUnitsPerTick(TQVUnit unit, double sf);
// seat -> metre -> foot -> yard -> seat; any other unit -> metre.
TQVUnit NextRulerUnit(TQVUnit unit);
// A point or size in the unit, as the status bar shows it.
std::string StatusUnitText(TQVUnit unit, double sf, int32_t a, int32_t b);

// Edge auto-scroll while dragging over the room; positions relative to the visible
// area of width x height.
enum class TScrollEdge { None, Left, Top, Right, Bottom };
struct TScrollBarState {
    bool Visible = false;
    int32_t Position = 0;
    int32_t Maximum = 0;
};
// The edge zone the point lies in, on a bar that can still scroll that way; with
// two matches the vertical bar's wins.
TScrollEdge AutoScrollEdge(int32_t x, int32_t y, int32_t width, int32_t height, const TScrollBarState& horz,
                           const TScrollBarState& vert);
// Whether the point still lies in the zone of edge.
bool InAutoScrollZone(TScrollEdge edge, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace qv
