/*
 * Checks the page layout against coordinates that can be worked out by hand, since text has a
 * fixed size per character and fields a fixed size per test. Small builders make the items,
 * LayoutPage writes a position into each and returns the page size, and the tests compare both.
 * Margins go in by reference because table rows can move the left one, so a test that reuses them
 * starts from what the last run left. The last tests fit a frame around finished pages and push
 * sizes to the limit.
 */
#include "forms/pagelayout.h"

#include <climits>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Every character 6 pixels wide, every line 13 high.
struct FixedMetrics : ITextMetrics {
    // The font plays no part and bytes are counted, so "AB" is 12 wide whatever the item asks for.
    TLayoutSize Measure(const std::string& text, const TLayoutFont&) override { return {int(text.size()) * 6, 13}; }
};

TLayoutItem Mark(TLayoutKind k)
{
    TLayoutItem i;
    i.kind = k;
    return i;
}
TLayoutItem Text(const std::string& t)
{
    TLayoutItem i = Mark(TLayoutKind::Text);
    i.text = t;
    return i;
}
// A break is no kind of its own but a text item that holds just a newline.
TLayoutItem Break() { return Text("\n"); }
TLayoutItem Field() { return Mark(TLayoutKind::Field); }
TLayoutItem Position(int x, int y)
{
    TLayoutItem i = Mark(TLayoutKind::Position);
    i.target = {x, y};
    return i;
}
TLayoutItem Bevel(int w, int h)
{
    TLayoutItem i = Mark(TLayoutKind::Bevel);
    i.size = {w, h};
    return i;
}

// Runs the default pass, where each field is 280 by 21. The caller's margins are passed on, so
// changes made by the pass show after the call.
TLayoutSize Layout(std::vector<TLayoutItem>& items, TLayoutMargins& m)
{
    FixedMetrics metrics;
    return LayoutPage(items, m, {}, metrics, [](TLayoutItem&) { return TLayoutSize{80 + 200, 21}; });
}

TEST(PageLayout, TextFieldLineBreak)
{
    std::vector<TLayoutItem> items = {Text("Name"), Field(), Break(), Text("City")};
    TLayoutMargins m{10, 10, 10, 10};
    const TLayoutSize size = Layout(items, m);
    EXPECT_EQ(items[0].pos, (TLayoutPoint{10, 10}));
    EXPECT_EQ(items[1].pos, (TLayoutPoint{10 + 24, 10}));
    EXPECT_EQ(items[3].pos, (TLayoutPoint{10, 10 + 21 + 3}));  // line height: the field's 21
    // The right edge 34 + 280 and the bottom edge 34 + 13 already contain the left and top
    // margins; both margins of each direction are then added, which gives 334 by 67.
    EXPECT_EQ(size, (TLayoutSize{34 + 280 + 20, 34 + 13 + 20}));
}

TEST(PageLayout, BreaksPositionsAndBevels)
{
    std::vector<TLayoutItem> items = {Break(), Break(), Text("A")};
    TLayoutMargins m{10, 10, 10, 10};
    Layout(items, m);
    // A break on an empty line moves down by 13 alone, without the 3 pixels that follow a filled
    // line.
    EXPECT_EQ(items[2].pos, (TLayoutPoint{10, 10 + 13 + 13}));

    // An x of -1 keeps the current x, here 10 + 12 after "AB", while y jumps to 50.
    items = {Text("AB"), Position(-1, 50), Text("C")};
    Layout(items, m);
    EXPECT_EQ(items[2].pos, (TLayoutPoint{22, 50}));

    items = {Position(10, 20), Bevel(300, 50), Text("X")};
    Layout(items, m);
    // The frame starts 5 left of and 7 below the position (10, 20); its size of 300 by 50 then
    // gives the right edge 305 and the bottom 77.
    EXPECT_EQ(BevelFrame(items[1]), (TLayoutRect{5, 27, 305, 77}));
    // The item after a bevel keeps x and moves down by 4, not by the bevel's height.
    EXPECT_EQ(items[2].pos, (TLayoutPoint{10, 24}));
}

TEST(PageLayout, TableCells)
{
    std::vector<TLayoutItem> items = {Mark(TLayoutKind::RowStart), Mark(TLayoutKind::CellStart), Text("AB"),
                                      Mark(TLayoutKind::CellEnd),  Mark(TLayoutKind::CellStart), Text("ABCD"),
                                      Mark(TLayoutKind::CellEnd),  Mark(TLayoutKind::RowEnd),    Text("Z")};
    TLayoutMargins m{20, 10, 10, 10};
    Layout(items, m);
    EXPECT_EQ(items[2].pos, (TLayoutPoint{20, 20}));
    EXPECT_EQ(items[5].pos, (TLayoutPoint{20 + 12, 20}));  // second cell starts after the first's width
    EXPECT_EQ(items[8].pos, (TLayoutPoint{32, 20}));  // the cell end left the line height at 0
    EXPECT_EQ(m.left, 10);  // a row end always resets the left margin to 10
}

TEST(PageLayout, EmptyPageIsItsMargins)
{
    std::vector<TLayoutItem> items;
    // Left 2, top 4, right 2, bottom 5: without items the size is just the sum in each direction.
    TLayoutMargins m{2, 4, 2, 5};
    EXPECT_EQ(Layout(items, m), (TLayoutSize{2 + 2, 4 + 5}));
}

// The frame's own pass: line breaks take 4 more, cells start at the top margin
// and the moved left margin stays after the row.
TEST(PageLayout, FormLevelPass)
{
    FixedMetrics metrics;
    auto run = [&](std::vector<TLayoutItem>& items, TLayoutMargins& m) {
        return LayoutPage(items, m, {}, metrics, [](TLayoutItem&) { return TLayoutSize{100, 21}; },
                          TLayoutPass::FormLevel);
    };
    std::vector<TLayoutItem> items = {Text("A"), Field(), Break(), Break(), Field(), Field()};
    TLayoutMargins m{8, 8, 8, 8};
    run(items, m);
    EXPECT_EQ(items[1].pos, (TLayoutPoint{14, 8}));
    // The first break takes the field's 21 plus 4, the second one, on an empty line, 14.
    EXPECT_EQ(items[4].pos, (TLayoutPoint{8, 8 + 21 + 4 + 14}));
    EXPECT_EQ(items[5].pos, (TLayoutPoint{108, 47}));  // the last field too, to the right of the previous

    items = {Mark(TLayoutKind::RowStart), Mark(TLayoutKind::CellStart), Text("AB"), Break(), Text("C"),
             Mark(TLayoutKind::CellEnd),  Mark(TLayoutKind::CellStart), Text("D"),  Mark(TLayoutKind::CellEnd),
             Mark(TLayoutKind::RowEnd),   Text("Z")};
    m = {20, 10, 10, 10};
    run(items, m);
    EXPECT_EQ(items[4].pos, (TLayoutPoint{20, 10 + 13 + 4}));
    // 26 is where "C", the last line of the first cell, ended: 20 + 6.
    EXPECT_EQ(items[7].pos, (TLayoutPoint{26, 10}));  // back at the top; a cell start keeps x
    EXPECT_EQ(m.left, 20 + 12);                       // moved by the first cell's widest line
    // 32 is the right edge of "D" as well as the moved margin.
    EXPECT_EQ(items[10].pos, (TLayoutPoint{32, 10}));
}

TEST(PageLayout, FrameFitsItsPages)
{
    struct Case {
        std::vector<TLayoutSize> pages;
        int tab, rows, bottom;
        TLayoutSize maxSize, frame;
    } cases[] = {
        {{{300, 200}, {400, 150}}, 20, 1, 0, {400, 229}, {404, 229}},
        {{{300, 200}, {400, 150}}, 20, 2, 0, {400, 249}, {404, 249}},
        {{{300, 200}, {400, 150}}, 20, 1, 100, {400, 329}, {404, 329}},
        {{}, 0, 1, 0, {0, 9}, {4, 9}},  // a missing template
    };
    for (const Case& c : cases) {
        // Width and height are the largest over the pages, each on its own: 400 comes from the
        // second page, 200 from the first. The height then grows by tab times rows, by bottom and
        // by 9, so the first case gives 200 + 20 + 9 = 229. The frame is 4 wider than that and no
        // higher.
        const TFrameFit fit = FitFrameSize(c.pages, c.tab, c.rows, c.bottom);
        EXPECT_EQ(fit.maxSize, c.maxSize);
        EXPECT_EQ(fit.frame, c.frame);
    }
}


TEST(PageLayout, HugeSizesStayWithinTheLimit)
{
    // As read from a template, and as given to the pass unread.
    EXPECT_EQ(LayoutNumber("2000000000"), kLayoutLimit);
    EXPECT_EQ(LayoutNumber("-2147483648"), -kLayoutLimit);
    // Empty text gives the caller's default instead of 0.
    EXPECT_EQ(LayoutNumber("", -1), -1);
    TLayoutItem space = Mark(TLayoutKind::Space);
    // Adding anything positive to INT_MAX overflows a signed int, which is undefined, so these
    // sizes have to be limited before they are summed.
    space.size = {INT_MAX, INT_MAX};
    std::vector<TLayoutItem> items = {space, space, Field(), Bevel(INT_MAX, INT_MAX), Break(), space};
    TLayoutMargins m{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    const TLayoutSize size = Layout(items, m);
    EXPECT_EQ(size, (TLayoutSize{kLayoutLimit, kLayoutLimit}));
    EXPECT_EQ(items[2].pos, (TLayoutPoint{kLayoutLimit, kLayoutLimit}));
    const TFrameFit fit = FitFrameSize({size}, INT_MAX, INT_MAX, INT_MAX);
    EXPECT_EQ(fit.frame, (TLayoutSize{kLayoutLimit, kLayoutLimit}));
}

}  // namespace
}  // namespace qv
