#pragma once
// The one-pass layout of a form page: texts, fields, bevels, images, spaces,
// positions and table marks placed left to right in lines. Text is measured
// through an injected metrics object, so the pass runs without a window system.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Coordinates and sizes of a form stay within this many pixels either way, whatever a
// template says: every number is clamped when read and every sum the pass makes.
constexpr int kLayoutLimit = 100000;
int ClampLayout(long long value);
// A number attribute of a template (fallback when it is none), clamped.
int LayoutNumber(std::string_view text, int fallback = 0);
// A font size of a template in points, from 1 to the largest a form shows; fallback when
// the text is no number.
constexpr int kLayoutFontLimit = 1000;
int LayoutFontSize(std::string_view text, int fallback);

struct TLayoutPoint {
    int x = 0, y = 0;
    bool operator==(const TLayoutPoint&) const = default;
};
struct TLayoutSize {
    int cx = 0, cy = 0;
    bool operator==(const TLayoutSize&) const = default;
};
struct TLayoutMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};
struct TLayoutFont {
    std::string name = "Liberation Sans";
    int size = 8;
    bool bold = false;
};

class ITextMetrics {
public:
    virtual ~ITextMetrics() = default;
    virtual TLayoutSize Measure(const std::string& text, const TLayoutFont& font) = 0;
};

enum class TLayoutKind { Text, Bevel, Image, Field, Space, Position, RowStart, CellStart, CellEnd, RowEnd };

struct TLayoutItem {
    TLayoutKind kind = TLayoutKind::Text;
    std::string text;     // a text item; "\n" alone is a line break
    TLayoutFont font;
    TLayoutSize size;     // bevel, image, space: given; field: measured by the pass
    TLayoutPoint target;  // a position item (-1 keeps that coordinate)
    int field = -1;       // the caller's index of a field item
    TLayoutPoint pos;     // set by the pass

    bool IsLineBreak() const { return kind == TLayoutKind::Text && text == "\n"; }
};

// Places the field at the point given, creates its controls and answers its size.
using TLayoutFieldSizer = std::function<TLayoutSize(TLayoutItem& item)>;

// A page's pass and the frame's own (form-level) pass differ in line spacing and
// in how table cells and rows move.
enum class TLayoutPass { Page, FormLevel };

// Runs the pass over the items in document order and answers the page size.
// margins change as table cells move the left margin.
TLayoutSize LayoutPage(std::vector<TLayoutItem>& items, TLayoutMargins& margins, TLayoutSize background,
                       ITextMetrics& metrics, const TLayoutFieldSizer& fieldSize,
                       TLayoutPass pass = TLayoutPass::Page);

// The size a frame takes from its pages: the largest page, the tab row(s) (tabHeight
// per row, 0 without visible tabs), the bottom panel and a fixed 9 pixels below.
struct TFrameFit {
    TLayoutSize maxSize;  // what hosts size a dialog from
    TLayoutSize frame;    // 4 wider than maxSize
};
TFrameFit FitFrameSize(const std::vector<TLayoutSize>& pages, int tabHeight, int tabRows, int bottomPanelHeight);

// The frame a bevel draws: from (x - 5, y + 7), width by height.
struct TLayoutRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TLayoutRect&) const = default;
};
TLayoutRect BevelFrame(const TLayoutItem& bevel);

}  // namespace qv
