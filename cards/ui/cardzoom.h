#pragma once
// The card designer's zoom list, zoom box, status texts and the edge auto-scroll
// while something is dragged, apart from the window so that each can be checked alone.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

inline constexpr const char* kDefaultCardZoomFactors =
    "\"200%\",\"150%\",\"125%\",\"100%\",\" 80%\",\" 75%\",\" 60%\",\" 50%\",\" 40%\",\" 25%\"";

// The zoom box's items (text as it stands, value) from the configured comma text:
// blank items go, an item that is no number carries 100.
std::vector<std::pair<std::string, int32_t>> FillCardZoomList(const std::string& commaText);
// The zoom a typed text gives: its digits, else the current zoom, within 10 .. 200.
int32_t CardZoomFromText(const std::string& text, int32_t current);
// The box's text for a zoom no item carries: "%3d%".
std::string CardZoomText(int32_t zoom);
// "(a; b)" with each value / 10 as "0.00" and the given decimal separator.
std::string CardStatusText(int32_t a, int32_t b, const std::string& decimalSeparator);

enum TEdgeBorder : uint8_t { ebNone, ebLeft, ebTop, ebRight, ebBottom };

// The auto-scroll of the design area: which edge a drag rests at, and the ticks of
// its timer (a countdown of 10 after a drag ended, 5 after the pointer left a band).
class TCardAutoScroll {
public:
    struct TBars {
        bool HorzVisible = false, VertVisible = false;
        int32_t HorzPos = 0, HorzMax = 0, VertPos = 0, VertMax = 0;
    };
    // x, y relative to the visible part; w, h its size. Answers whether the timer runs.
    bool DragOver(int32_t x, int32_t y, int32_t w, int32_t h, const TBars& bars);
    enum TTick { tkStopped, tkWaiting, tkScroll, tkLeft };
    // One timer tick: dragging says whether a drag still runs, inBand whether the
    // pointer is still inside the chosen edge's band.
    TTick Tick(bool dragging, bool inBand);
    bool Running() const { return FRunning; }
    TEdgeBorder Kind() const { return FKind; }
    int32_t Countdown() const { return FCountdown; }
    // Whether (x, y) lies in the band of the chosen edge.
    bool InBand(int32_t x, int32_t y, int32_t w, int32_t h) const;

private:
    bool FRunning = false;
    TEdgeBorder FKind = ebNone;
    int32_t FCountdown = 0;
};

} // namespace qv
