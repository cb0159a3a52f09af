// SVG shapes: the commands each one builds (path data, points, rectangles, ellipses and
// lines), and how they draw through the real renderer onto a recording driver.
#include "graphics/svgshapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "graphics/svgdocument.h"
#include "layout/renderer.h"
#include "recordingdriver.h"
#include "svgtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {


// "M 10 10|L 20 20|C ...|Z", numbers as %g.
std::string Dump(const TSVGPath& shape) {
    std::string out;
    for (const auto& command : shape.path) {
        if (!out.empty()) out += "|";
        out += "MLZC"[command->kind];
        for (size_t i = 0; i < command->args.size(); ++i) {
            char buf[32];
            const double v = command->Arg(i);
            std::snprintf(buf, sizeof buf, " %g", std::fabs(v) < 1e-9 ? 0.0 : v);
            out += buf;
        }
    }
    return out;
}

class SvgShapes : public TSVGDrawingTest {
protected:
    TSVGPath* Shape(const char16_t* name, Attrs attrs) {
        doc->StartElement(name, List(attrs));
        TSVGNode* node = doc->CurrentNode();
        doc->EndElement(name);
        return dynamic_cast<TSVGPath*>(node);
    }
    std::vector<std::string> Draw() {
        log.clear();
        doc->Render(renderer, 0, 0);
        return log;
    }
    int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
        return n;
    }

};

TEST_F(SvgShapes, PathData) {
    const struct {
        const char16_t* d;
        const char* commands;
    } cases[] = {
        {u"M 10 10 20 20 30 30", "M 10 10|L 20 20|L 30 30"},  // numbers after a move are lines
        {u"m 10 10 20 20", "M 10 10|L 30 30"},
        {u"M0,0 H 10 V 5 h -10 z l 1 1", "M 0 0|L 10 0|L 10 5|L 0 5|Z|L 1 1"},
        {u"M 0 0 L 10 0 S 20 10 30 0", "M 0 0|L 10 0|C 20 0 20 10 30 0"},  // reflects (0, 0)
        {u"M 0 0 c 1 2 3 4 5 6 s 1 1 2 2", "M 0 0|C 1 2 3 4 5 6|C 7 8 6 7 7 8"},
        {u"M 0 0 Q 10 10 20 0", "M 0 0|C 6.66667 6.66667 13.3333 6.66667 20 0"},
        {u"M 0 0 Q 10 10 20 0 T 40 0", "M 0 0|C 6.66667 6.66667 13.3333 6.66667 20 0|C 26.6667 -6.66667 33.3333 -6.66667 40 0"},
        {u"L 5 5", "L 5 5"},                                  // starts from the origin
        {u"M 0 0 F 1 2 p 3 L 5 5", "M 0 0|L 5 5"},            // F and P draw nothing
        {u"M 0 0 A 0 10 0 0 1 10 10", "M 0 0|L 10 10"},       // a zero radius draws a line
        {u"M 0 0 A 10 10 0 0 1 0.00005 0", "M 0 0"},          // an end on the start: nothing
        {u"M 0 0 L 10 x 20", "M 0 0"},                        // an error keeps what came before
        {u"M 1e400 5 L 1 1", "M 0 5|L 1 1"},                  // beyond double reads as 0
    };
    for (const auto& c : cases) {
        TSVGPath* path = Shape(u"path", {{u"d", c.d}});
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(Dump(*path), c.commands) << Utf8(uwstring(c.d));
    }
    ASSERT_EQ(doc->errors.size(), 1u);
    EXPECT_EQ(Utf8(doc->errors[0]), "SVG error: TSVGPathTokenizer::next() - Invalid Character 'x 20'");
}

// A million numbers in one path: read in one pass, each pair a line.
TEST_F(SvgShapes, HugePathData) {
    std::u16string d = u"M 0 0";
    d.reserve(4 * 1000000);
    for (int i = 0; i < 499999; ++i) d += (i % 2) ? u" 1 2" : u" 3,4";
    TSVGPath* path = Shape(u"path", {{u"d", d.c_str()}});
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->path.size(), 500000u);
    EXPECT_EQ(path->currentX, 3);  // the last pair
    EXPECT_TRUE(doc->errors.empty());
}

TEST_F(SvgShapes, ArcsBecomeCurvesOnTheEllipse) {
    // Radii too small for the chord grow until the centre is its midpoint: a half circle of
    // radius 50, in three segments.
    TSVGPath* half = Shape(u"path", {{u"d", u"M 0 0 A 10 10 0 0 1 100 0"}});
    ASSERT_EQ(half->path.size(), 4u);
    for (size_t i = 1; i < half->path.size(); ++i) {
        const TPathCommand& c = *half->path[i];
        ASSERT_EQ(c.kind, TPathCommand::CurveTo);
        EXPECT_NEAR(std::hypot(c.Arg(4) - 50, c.Arg(5)), 50, 1e-6);
        EXPECT_LE(c.Arg(5), 1e-9);  // sweep 1 from the left: over the top of the page
    }
    EXPECT_NEAR(half->path.back()->Arg(4), 100, 1e-6);
    EXPECT_NEAR(half->currentX, 100, 1e-6);

    // Non-finite radii or ends append nothing and leave the pen where it was.
    TSVGPath* path = Shape(u"path", {{u"d", u"M 3 4"}});
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    path->ArcTo(false, true, 10, 10, inf, 5, 0);
    path->ArcTo(false, true, nan, 10, 5, 5, 0);
    path->ArcTo(false, true, 10, 10, 5, 5, inf);
    EXPECT_EQ(Dump(*path), "M 3 4");
    EXPECT_EQ(path->currentX, 3);
}

TEST_F(SvgShapes, ShapesFromTheirFields) {
    const struct {
        const char16_t* element;
        Attrs attrs;
        const char* commands;  // empty: compare only the count
        size_t count;
    } cases[] = {
        {u"rect", {{u"x", u"1"}, {u"y", u"2"}, {u"width", u"10"}, {u"height", u"5"}, {u"rx", u"3"}},
         "M 1 2|L 11 2|L 11 7|L 1 7|Z", 5},  // rx alone: square corners
        {u"rect", {{u"width", u"-4"}, {u"height", u"2"}}, "M 0 0|L -4 0|L -4 2|L 0 2|Z", 5},
        {u"line", {{u"x1", u"1"}, {u"y1", u"2"}, {u"x2", u"3"}, {u"y2", u"4"}}, "M 1 2|L 3 4", 2},
        {u"polyline", {{u"points", u"0,0 10,0 10,10 5"}}, "M 0 0|L 10 0|L 10 10", 3},  // the odd 5 is ignored
        {u"polygon", {{u"points", u"0 0,10 0 10 10"}}, "M 0 0|L 10 0|L 10 10|Z", 4},
        {u"polygon", {{u"points", u"7"}}, "", 0},
        // From the leftmost point; the first quarter takes two segments, the others one.
        {u"circle", {{u"r", u"10"}}, "", 7},
    };
    for (const auto& c : cases) {
        TSVGPath* shape = Shape(c.element, c.attrs);
        ASSERT_NE(shape, nullptr);
        shape->BuildPath();
        if (*c.commands) EXPECT_EQ(Dump(*shape), c.commands) << Utf8(uwstring(c.element));
        EXPECT_EQ(shape->path.size(), c.count) << Utf8(uwstring(c.element));
    }
    TSVGPath* circle = Shape(u"circle", {{u"r", u"10"}});
    circle->BuildPath();
    EXPECT_EQ(circle->path[0]->Arg(0), -10);
    EXPECT_NEAR(circle->path[2]->Arg(4), 0, 1e-6);  // the top after two segments
    EXPECT_NEAR(circle->path[2]->Arg(5), -10, 1e-6);

    // An ellipse runs from its leftmost point on the ellipse and closes.
    TSVGPath* ellipse = Shape(u"ellipse", {{u"cx", u"5"}, {u"rx", u"4"}, {u"ry", u"2"}});
    ellipse->BuildPath();
    EXPECT_EQ(Dump(*ellipse).substr(0, 6), "M 1 0|");
    EXPECT_EQ(ellipse->path.back()->kind, TPathCommand::Close);
    for (const auto& cmd : ellipse->path)
        if (cmd->kind == TPathCommand::CurveTo)
            EXPECT_NEAR(std::hypot((cmd->Arg(4) - 5) / 4, cmd->Arg(5) / 2), 1, 1e-9);

    // Rounded corners: a line and curves for each corner; a negative radius is made positive.
    auto* rect = dynamic_cast<TSVGRect*>(
        Shape(u"rect", {{u"width", u"20"}, {u"height", u"10"}, {u"rx", u"-5"}, {u"ry", u"2"}}));
    rect->BuildPath();
    EXPECT_EQ(rect->rx, 5);
    EXPECT_EQ(Dump(*rect).substr(0, 6), "M 5 0|");
    EXPECT_EQ(rect->path.back()->kind, TPathCommand::Close);
    size_t lines = 0, curves = 0;
    for (const auto& cmd : rect->path) {
        lines += cmd->kind == TPathCommand::LineTo;
        curves += cmd->kind == TPathCommand::CurveTo;
    }
    EXPECT_EQ(lines, 4u);
    EXPECT_GE(curves, 4u);
}

TEST_F(SvgShapes, StylePropertiesSetGeometryOnly) {
    TSVGPath* circle = Shape(u"circle", {});
    EXPECT_EQ(circle->SetStyleProperty(u"R", u"4"), 0);
    EXPECT_EQ(circle->SetStyleProperty(u"fill", u"red"), 440);
    auto* ellipse = static_cast<TSVGEllipse*>(circle);
    EXPECT_EQ(ellipse->rx, 4);
    EXPECT_EQ(ellipse->ry, 4);
    TSVGPath* path = Shape(u"path", {});
    EXPECT_EQ(path->SetStyleProperty(u"d", u"M 1 1 2 2"), 0);
    EXPECT_EQ(Dump(*path), "M 1 1|L 2 2");
}

TEST_F(SvgShapes, RenderingAgainHoldsEachOutlineOnce) {
    Shape(u"rect", {{u"width", u"10"}, {u"height", u"10"}});
    Shape(u"path", {{u"d", u"M 0 0 L 5 5"}});
    TSVGPath* circle = Shape(u"circle", {{u"r", u"3"}});
    for (int i = 0; i < 3; ++i) {
        Draw();
        std::vector<std::string> paths;
        for (const std::string& line : log)
            if (line.rfind("DrawPath", 0) == 0) paths.push_back(line);
        EXPECT_EQ(paths, (std::vector<std::string>{"DrawPath 5", "DrawPath 2", "DrawPath 7"})) << i;
    }
    // A copy of a drawn shape builds its own outline once, too.
    std::unique_ptr<TSVGNode> copy = circle->Clone();
    static_cast<TSVGPath*>(copy.get())->BuildPath();
    EXPECT_EQ(static_cast<TSVGPath*>(copy.get())->path.size(), 7u);
}

TEST_F(SvgShapes, EmptyShapesDrawNothingButTheirClipIsRestored) {
    doc->StartElement(u"clipPath", List({{u"id", u"k"}}));
    Shape(u"rect", {{u"width", u"4"}, {u"height", u"4"}});
    doc->EndElement(u"clipPath");
    Shape(u"polyline", {{u"points", u"1"}, {u"clip-path", u"url(#k)"}});
    Draw();
    EXPECT_EQ(Count("DrawPath"), 0);
    EXPECT_EQ(Count("ClipPathSegments 5"), 1);  // the clip's rectangle
    EXPECT_EQ(Count("BeginClipPath"), 1);
    EXPECT_EQ(Count("RestoreClip"), 1);
}

}  // namespace
