// Zoom steps, typed zoom, ruler patterns and units of the room pane.

#include "roomview/panescale.h"

#include "core/inifiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace qv;

namespace {

// Runs the free functions behind the room pane's zoom box, rulers and edge scrolling against
// tables of inputs and expected results, without creating a pane. Zoom lists are parsed into
// entries, and the sorted values feed the step functions. The one piece of shared state is the
// step list behind ZoomSteps(), which the first InitZoomStepsOnce call in the process fixes, so no
// other test in the same program may set it earlier.
const char* kDefaultZoomList = R"("100%"," 80%"," 75%"," 60%"," 50%"," 40%"," 25%")";

// The step functions get their list in ascending order, while the zoom box lists the largest
// first, hence the sort: 25, 40, 50, 60, 75, 80, 100.
std::vector<int32_t> defaultSteps()
{
    std::vector<int32_t> s;
    for (const TZoomEntry& e : ParseZoomList(kDefaultZoomList))
        s.push_back(e.Value);
    std::sort(s.begin(), s.end());
    return s;
}

TEST(PaneZoom, ListEntriesKeepTheirTextAndCarryTheirNumber)
{
    // Four entries go in and three come out: the empty one is dropped, and a text without digits
    // stays in the list with the value 100.
    const std::vector<TZoomEntry> e = ParseZoomList(R"("200%",""," word"," 50%")");
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].Text, "200%");
    EXPECT_EQ(e[0].Value, 200);
    EXPECT_EQ(e[1].Text, " word");
    EXPECT_EQ(e[1].Value, 100);
    EXPECT_EQ(e[2].Text, " 50%");
    EXPECT_EQ(e[2].Value, 50);
    EXPECT_EQ(ParseZoomList(kDefaultZoomList)[1].Text, " 80%");
}

TEST(PaneZoom, ShippedListIsTheDefault)
{
    const char* dir = std::getenv("QV_DATA_DIR");
    ASSERT_NE(dir, nullptr);
    const TUTF8IniFile config(std::string(dir) + "/qvconfig.ini");
    const std::vector<TZoomEntry> shipped = ParseZoomList(config.ReadString("Room Settings", "ZoomFactors", ""));
    const std::vector<TZoomEntry> def = ParseZoomList(kDefaultZoomList);
    ASSERT_EQ(shipped.size(), def.size());
    for (size_t i = 0; i < def.size(); ++i) {
        EXPECT_EQ(shipped[i].Text, def[i].Text);
        EXPECT_EQ(shipped[i].Value, def[i].Value);
    }
}

TEST(PaneZoom, StepsUpAndDown)
{
    const std::vector<int32_t> s = defaultSteps();
    struct Case {
        int32_t zoom, up, down;
    };
    // A zoom between two steps passes the nearest one: 30 goes up past 40 to 50, and 90 goes down
    // past 80 to 75. Where no second step lies that way the zoom stays as it is, as for 30 down
    // and 90 up.
    const Case cases[] = {
        {100, 100, 80}, {80, 100, 75}, {25, 40, 25}, {30, 50, 30}, {90, 90, 75}, {10, 40, 10}, {300, 300, 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextZoomStep(s, c.zoom), c.up) << c.zoom;
        EXPECT_EQ(PreviousZoomStep(s, c.zoom), c.down) << c.zoom;
    }
    EXPECT_EQ(NextZoomStep({}, 70), 70);
    EXPECT_EQ(PreviousZoomStep({}, 70), 70);
}

TEST(PaneZoom, FirstListSetsTheStepsForGood)
{
    // The list is given out of order and comes back sorted; the second call must leave it alone.
    InitZoomStepsOnce(ParseZoomList("50%,200%,100%"));
    InitZoomStepsOnce(ParseZoomList(kDefaultZoomList));
    EXPECT_EQ(ZoomSteps(), (std::vector<int32_t>{50, 100, 200}));
}

TEST(PaneZoom, TypedZoom)
{
    // Digits are gathered and other characters skipped, then the number is held within 10 to 200.
    // Without a digit the second argument, 66, comes back. Numbers too long for 32 bits must end
    // at 200 and not wrap.
    const std::pair<const char*, int32_t> cases[] = {
        {"1a5x0%", 150}, {"5", 10}, {"999", 200}, {"80", 80}, {"abc", 66}, {"", 66}, {"99999999999999", 200},
        // The user's own digits: Arabic, Persian, Bengali.
        {"١٥٠٪", 150}, {"۸۰", 80}, {"১২৫ %", 125}, {"٩٩٩٩٩٩٩٩", 200},
    };
    for (const auto& [text, zoom] : cases)
        EXPECT_EQ(TypedZoom(text, 66), zoom) << text;
    EXPECT_EQ(ZoomText(150), "150%");
    // The blank in front matches the list entries, such as " 80%".
    EXPECT_EQ(ZoomText(80), " 80%");
}

TEST(PaneRuler, TickPatternByZoom)
{
    struct Case {
        double z;
        int32_t every, labelEvery, major;
    };
    const Case cases[] = {{0.25, 10, 100, 50}, {0.5, 5, 50, 10}, {0.8, 1, 20, 10}, {1.0, 1, 10, 10}, {2.0, 1, 10, 10}};
    for (const Case& c : cases) {
        const TRulerPattern p = RulerPattern(c.z);
        EXPECT_EQ(p.Every, c.every) << c.z;
        EXPECT_EQ(p.LabelEvery, c.labelEvery) << c.z;
        EXPECT_EQ(p.Major, c.major) << c.z;
    }
    // 600 px at 50 % with a seat tick of 6 world units: 200 ticks; halves go to even.
    EXPECT_EQ(RulerTickCount(0, 600, 6, 0.5), 200);
    // 15 / 6 is 2.5, which goes to the even 2. A tick width of zero gives no ticks instead of a
    // division by zero.
    EXPECT_EQ(RulerTickCount(0, 15, 6, 1.0), 2);
    EXPECT_EQ(RulerTickCount(0, 600, 0, 1.0), 0);
}

TEST(PaneRuler, UnitsTicksAndStatusText)
{
    // World units are centimetres times 1.2, so 120 units are 100 cm: 1.0 m, 3.3 ft or 1.1 yd. A
    // ruler tick is a tenth of the unit, for example 10 cm * 1.2 = 12 units for metres.
    const double sf = 1.2;  // a 50 cm seat
    struct Case {
        TQVUnit unit;
        double perTick;
        const char* status;
        TQVUnit next;
    };
    const Case cases[] = {
        {TQVUnit::qvUnitSeat, 6, "(120; 240) [px]", TQVUnit::qvUnitMeter},
        {TQVUnit::qvUnitMeter, 12, "(1.0; 2.0) [m]", TQVUnit::qvUnitFoot},
        {TQVUnit::qvUnitFoot, 3.048 * sf, "(3.3; 6.6) [ft]", TQVUnit::qvUnitYard},
        {TQVUnit::qvUnitYard, 9.144 * sf, "(1.1; 2.2) [yd]", TQVUnit::qvUnitSeat},
        // Units the unit box does not offer: metre rulers, plain status.
        {TQVUnit::qvUnitCentimeter, 12, "(120; 240)", TQVUnit::qvUnitMeter},
        {TQVUnit::qvUnitNone, 12, "(120; 240)", TQVUnit::qvUnitMeter},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(WorldUnitsPerTick(c.unit, sf), c.perTick) << int(c.unit);
        EXPECT_EQ(StatusUnitText(c.unit, sf, 120, 240), c.status);
        EXPECT_EQ(NextRulerUnit(c.unit), c.next) << int(c.unit);
    }
}

TEST(PaneAutoScroll, EdgeZones)
{
    // The numbers are the position and the end of the scroll range; a bar that is hidden or
    // already at the end in question gives no scrolling.
    const TScrollBarState mid{true, 50, 100}, atStart{true, 0, 100}, atEnd{true, 100, 100}, hidden{};
    struct Case {
        int32_t x, y;
        TScrollBarState h, v;
        TScrollEdge edge;
    };
    // A 400 x 300 visible area: 32 px zones at the right and bottom, 16 px at the left and top.
    const Case cases[] = {
        {390, 150, mid, mid, TScrollEdge::Right},   {369, 150, mid, mid, TScrollEdge::Right},
        {368, 150, mid, mid, TScrollEdge::None},    {400, 150, mid, mid, TScrollEdge::None},
        {390, 150, atEnd, mid, TScrollEdge::None},  {8, 150, mid, mid, TScrollEdge::Left},
        {16, 150, mid, mid, TScrollEdge::None},     {0, 150, mid, mid, TScrollEdge::None},
        {8, 150, atStart, mid, TScrollEdge::None},  {200, 290, mid, mid, TScrollEdge::Bottom},
        {200, 8, mid, atStart, TScrollEdge::None},  {200, 8, mid, mid, TScrollEdge::Top},
        {390, 290, mid, mid, TScrollEdge::Bottom},  {390, 150, hidden, mid, TScrollEdge::None},
        {200, 290, mid, hidden, TScrollEdge::None}, {200, 150, mid, mid, TScrollEdge::None},
    };
    // Zone borders are exclusive: with 400 - 32 = 368, x 369 scrolls while 368 and 400 do not. In
    // the corner (390, 290) the bottom edge wins over the right one.
    for (const Case& c : cases)
        EXPECT_EQ(AutoScrollEdge(c.x, c.y, 400, 300, c.h, c.v), c.edge) << c.x << "," << c.y;
    EXPECT_TRUE(InAutoScrollZone(TScrollEdge::Top, 200, 5, 400, 300));
    EXPECT_FALSE(InAutoScrollZone(TScrollEdge::Top, 200, 20, 400, 300));
    EXPECT_FALSE(InAutoScrollZone(TScrollEdge::None, 200, 5, 400, 300));
}

} // namespace
