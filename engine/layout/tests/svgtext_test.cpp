// SVG text: chunks and their positions, anchors, offsets and baseline shifts, drawn through
// the real renderer (the default family, Arial) onto a recording driver.
#include "graphics/svgtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "graphics/svgdocument.h"
#include "layout/renderer.h"
#include "recordingdriver.h"
#include "svgtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {


class SvgText : public TSVGDrawingTest {
protected:
    void Chars(const char16_t* text) { doc->Text(text); }
    // The DrawText lines of one rendering.
    std::vector<std::string> Draw() {
        log.clear();
        doc->Render(renderer, 0, 0);
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind("DrawText", 0) == 0) out.push_back(l);
        return out;
    }
    // Width of a text in the default font of a drawing, 10 points.
    int32_t Width(const char16_t* text) {
        renderer.SetFont(u"Arial", 400, false, 10);
        return renderer.GetTextWidth(text);
    }
    static std::string Line(int32_t x, int32_t y, const std::string& text) {
        return "DrawText " + std::to_string(x) + " " + std::to_string(y) + " " + text;
    }

};

TEST_F(SvgText, EveryPositionStartsAChunk) {
    Open(u"text", {{u"x", u"10 20 30"}, {u"y", u"5"}, {u"rotate", u"45"}});
    Chars(u"abcd");
    Close(u"text");
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(10000, 5000, "a"), Line(20000, 5000, "b"),
                                                Line(30000, 5000, "cd")}));
}

TEST_F(SvgText, TspansContinueTheChunk) {
    ASSERT_GT(Width(u"A"), 0);
    Open(u"text", {{u"x", u"10"}, {u"y", u"20"}});
    Open(u"tspan");
    Chars(u"A");
    Close(u"tspan");
    Open(u"tspan", {{u"fill", u"red"}});
    Chars(u"B");
    Close(u"tspan");
    Close(u"text");
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(10000, 20000, "A"), Line(10000 + Width(u"A"), 20000, "B")}));
    // The second run draws in its own colour.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetTextColorRGB 255 0 0"), log.end());
}

TEST_F(SvgText, TextAfterANestedTspanContinuesTheLastChunk) {
    Open(u"text");
    Open(u"tspan");
    Open(u"tspan", {{u"x", u"50"}});
    Chars(u"A");
    Close(u"tspan");
    Close(u"tspan");
    Chars(u"B");
    Close(u"text");
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(50000, 0, "A"), Line(50000 + Width(u"A"), 0, "B")}));
}

TEST_F(SvgText, AnchorsAndOffsets) {
    const int32_t abc = Width(u"abc"), a = Width(u"a"), ab = Width(u"ab");
    Open(u"text", {{u"x", u"100"}, {u"text-anchor", u"middle"}});
    Chars(u"abc");
    Close(u"text");
    Open(u"text", {{u"x", u"100"}, {u"y", u"10"}, {u"text-anchor", u"end"}, {u"dx", u"0 5"}, {u"dy", u"0 -2"}});
    Chars(u"ab");
    Close(u"text");
    const int32_t endStart = 100000 - (ab + 5000);
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(static_cast<int32_t>(std::lround(100000 - abc / 2.0)), 0, "abc"), Line(endStart, 10000, "a"),
                                                Line(endStart + a + 5000, 8000, "b")}));
}

// Shifts that each fit but add up past 32 bits keep adding up: the glyphs leave the page at its
// far edge instead of wrapping back onto it, and shifts back return to where they were.
TEST_F(SvgText, OffsetsAddUpWithoutWrapping) {
    const int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    Open(u"text", {{u"dx", u"1000000 1000000 1000000 1000000"}, {u"dy", u"-1000000 -1000000 -1000000"}});
    Chars(u"abcde");
    Close(u"text");
    Open(u"text", {{u"y", u"50"}, {u"dx", u"3000000 -3000000"}});
    Chars(u"fg");
    Close(u"text");
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(1000000000, -1000000000, "a"),
                                                Line(2000000000 + Width(u"a"), -2000000000, "b"),
                                                Line(kMax, kMin, "c"), Line(kMax, kMin, "de"), Line(kMax, 50000, "f"),
                                                Line(Width(u"f"), 50000, "g")}));
}

TEST_F(SvgText, BaselineShifts) {
    renderer.SetFont(u"Arial", 400, false, 10);
    const double ascent = renderer.FontAscent(), height = renderer.FontHeight();
    ASSERT_GT(ascent, 0);
    const struct {
        const char16_t* shift;
        double dy;
    } cases[] = {{u"super", -0.7 * ascent}, {u"30%", -0.3 * height}, {u"12.5%", 0}, {u"sub", height - ascent}};
    for (const auto& c : cases) {
        doc = std::make_unique<TSVGDocument>(&renderer);
        Open(u"text", {{u"y", u"100"}});
        Open(u"tspan", {{u"baseline-shift", c.shift}});
        Chars(u"x");
        Close(u"tspan");
        Close(u"text");
        const std::vector<std::string> lines = Draw();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], Line(0, static_cast<int32_t>(std::lround(100000 + c.dy)), "x")) << Utf8(uwstring(c.shift));
    }
}

TEST_F(SvgText, PositionsHandedToTspans) {
    Open(u"text", {{u"x", u"5 6 7 8"}});
    Open(u"tspan", {{u"x", u"1 2"}});
    Chars(u"abcd");
    Close(u"tspan");
    Close(u"text");
    auto* text = dynamic_cast<TSVGText*>(doc->Root()->children.at(0).get());
    ASSERT_NE(text, nullptr);
    auto* span = dynamic_cast<TSVGTSpan*>(text->children.at(0).get());
    EXPECT_EQ(span->x, (std::vector<double>{1, 2, 7, 8}));
}

TEST_F(SvgText, BlanksCollapse) {
    Open(u"text", {{u"x", u"1"}});
    Chars(u"\n    Room\tA\r\n   east  ");
    Close(u"text");
    EXPECT_EQ(Draw(), (std::vector<std::string>{Line(1000, 0, "Room A east ")}));
}

}  // namespace
