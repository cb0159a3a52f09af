// SVG drawings read element by element and drawn through the real renderer onto a recording
// driver. A small shape registered through the element factory makes nodes visible in the
// log: it writes its paint and transformation and adds one segment to clip paths.
#include "graphics/svgdocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "api/exceptions.h"
#include "api/qvtypeset.h"
#include "fonts/fontinfo.h"
#include "graphics/cssparser.h"
#include "graphics/svggradient.h"
#include "graphics/svgshapes.h"
#include "graphics/svgstructure.h"
#include "layout/renderer.h"
#include "recordingdriver.h"
#include "svgtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The factory hands a new shape its parent and nothing else, so shapes reach the log through this
// global. It points at the running test's log between SetUp and TearDown and is null otherwise.
std::vector<std::string>* g_log = nullptr;

// Keeps the first byte as a letter and writes the others as two hex digits each, so 'R', 0xff, 0,
// 0 reads "Rff0000". An empty code gives "-", which tells a paint without a colour from "none".
std::string Code(const std::string& code) {
    if (code.empty()) return "-";
    std::string out(1, code[0]);
    char buf[4];
    for (size_t i = 1; i < code.size(); ++i) {
        // Without the cast a byte above 0x7f could be sign-extended and print as ffffff.., of
        // which the four-byte buffer would keep only the leading digits.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(code[i]));
        out += buf;
    }
    return out;
}

// Values nearer to zero than 1e-9 print as 0, so the 6e-17 that a cosine of 90° leaves, or a
// negative zero, does not upset a text comparison. The rest is rounded to six significant digits
// by %g.
std::string Num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return buf;
}

// Writes a b c d tx ty, the order of the SVG matrix() arguments; the expected strings in the tests
// are read in that order.
std::string Matrix(const TMatrix& m) {
    return Num(m.a) + " " + Num(m.b) + " " + Num(m.c) + " " + Num(m.d) + " " + Num(m.tx) + " " + Num(m.ty);
}

class TTestShape : public TSVGNode {
public:
    explicit TTestShape(TSVGNode* parent) : TSVGNode(parent) {}
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TTestShape>(*this); }
    // The transformation is brought up to date before the clip and the log line use it.
    // RestoreClip follows only when ApplyClipPath reported a clip, which keeps the driver's clip
    // calls in pairs.
    void Render(ISVGRenderer& renderer) override {
        UpdateCTM();
        const bool clipped = ApplyClipPath(renderer);
        if (g_log)
            g_log->push_back("shape " + Utf8(id) + " fill " + (style.fill ? Code(style.fillColor) : "none") + " stroke " +
                             (style.stroke ? Code(style.strokeColor) : "none") + " at " + Matrix(style.matrix));
        if (clipped) renderer.GetDriver()->RestoreClip();
    }
    // One default command is enough to make the contribution visible: the driver logs a
    // ClipPathSegments line for each shape that reaches this method.
    void ApplyAsClip(ISVGRenderer& renderer, TSVGNode*) override {
        UpdateCTM();
        TPathCommand move;
        TPathCommands path{&move};
        renderer.GetDriver()->ClipPathSegments(path, style);
    }
};

// The variable exists so that the lambda runs during static initialization, before main starts any
// test. The element name "testshape" is therefore known to the reader in every test of the
// program.
const bool g_registered = [] {
    SVGElementFactory().Register(u"testshape", kSVGRect, [](TSVGNode* p) { return std::make_unique<TTestShape>(p); });
    return true;
}();


// to_string yields only ASCII characters, so widening them one by one gives correct UTF-16.
std::u16string U16(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// The first word of each line.
std::vector<std::string> Names(const std::vector<std::string>& log) {
    std::vector<std::string> names;
    // For a line without a blank, find returns npos and substr keeps the whole line, as with
    // "EndSVGGroup".
    for (const std::string& line : log) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// Turns messages into std::string so that gtest can compare whole lists and print them readably
// when they differ.
std::vector<std::string> Utf8s(const std::vector<uwstring>& texts) {
    std::vector<std::string> out;
    for (const uwstring& t : texts) out.push_back(Utf8(t));
    return out;
}

// Adds to the base fixture the link between the shapes and the log, and short ways to draw and
// look things up. Tests may replace doc at will, since the renderer and the log stay the same for
// the whole test.
class Svg : public TSVGDrawingTest {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
    std::vector<std::string> Draw(double x = 0, double y = 0) {
        // The log is emptied first, so the result holds the calls of one drawing. It is returned
        // as a copy, which lets a test keep it and compare it with a later drawing.
        log.clear();
        doc->Render(renderer, x, y);
        return log;
    }
    TSVGNode* Node(const char16_t* id) { return doc->FindById(id); }
    // Drops the driver's own lines, for tests that care about paint, position or the number of
    // shapes and not about the calls around them.
    std::vector<std::string> Shapes(const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind("shape", 0) == 0) out.push_back(l);
        return out;
    }

};

// --- reader ----------------------------------------------------------------------------------

TEST_F(Svg, ReaderBuildsTheTree) {
    Open(u"G", {{u"ID", u"g"}});  // names in any case
    Open(u"unknown");
    Leaf(u"Circle", {{u"id", u"c"}});  // a child of the group, not of the unknown element
    Close(u"unknown");
    Open(u"title");
    doc->Text(u"Room ");
    doc->Text(u"A");
    Close(u"title");
    Open(u"desc");
    doc->Text(u"east wing");
    Close(u"desc");
    Open(u"path", {{u"id", u"outer"}});
    Open(u"path", {{u"id", u"inner"}});  // refused: no node
    Close(u"path");                       // ends the outer path
    Close(u"path");                       // changes nothing
    Leaf(u"testshape", {{u"id", u"c"}});  // a repeated id: the later node
    Close(u"G");
    Leaf(u"clipPath", {{u"id", u"k"}});

    TSVGNode* g = Node(u"g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, kSVGGroup);
    EXPECT_EQ(g->Parent(), doc->Root());
    // The two Text calls within the title are joined: "Room " and "A".
    EXPECT_EQ(Utf8(g->title), "Room A");
    EXPECT_EQ(Utf8(g->description), "east wing");
    // The circle, the outer path and the test shape. The unknown element, the title, the
    // description and the refused path add no child.
    ASSERT_EQ(g->children.size(), 3u);
    EXPECT_EQ(g->children[0]->kind, kSVGCircle);
    EXPECT_EQ(g->children[1]->kind, kSVGPath);
    EXPECT_TRUE(g->children[1]->children.empty());
    EXPECT_EQ(Node(u"inner"), nullptr);
    // Looking up "C" finds the node with id "c", so ids ignore case; of the two nodes with that id
    // the later one, the third child, is found.
    EXPECT_EQ(Node(u"C"), g->children[2].get());
    EXPECT_EQ(Node(u"k")->kind, kSVGClipPath);
    EXPECT_EQ(Node(u"k")->Parent(), doc->Root());
    // Each Close has been matched or ignored, so reading ends at the root. An unbalanced count
    // would leave later elements under the wrong parent.
    EXPECT_EQ(doc->CurrentNode(), doc->Root());
    EXPECT_EQ(Utf8s(doc->errors), (std::vector<std::string>{"SVG error: start_element: Nested path"}));
}

TEST_F(Svg, NestingBeyondTheLimitIsLeftOutOnce) {
    // 300 groups exceed the limit of 256, so the innermost ones get no node. Their end tags must
    // still be counted: otherwise the closing loop would end too many levels and "after" would not
    // be placed by matching tags.
    for (int i = 0; i < 300; ++i) Open(u"g");
    Leaf(u"testshape", {{u"id", u"deep"}});
    for (int i = 0; i < 300; ++i) Close(u"g");
    Leaf(u"testshape", {{u"id", u"after"}});
    EXPECT_EQ(Node(u"deep"), nullptr);
    ASSERT_NE(Node(u"after"), nullptr);
    EXPECT_EQ(Node(u"after")->Parent(), doc->Root());
    // Dozens of elements are left out here, yet the message appears once.
    EXPECT_EQ(Utf8s(doc->errors), (std::vector<std::string>{"SVG error: elements nested deeper than 256 levels are left out"}));
    EXPECT_EQ(Shapes(Draw()).size(), 1u);
    doc.reset();  // destroying the deepest tree allowed stays within the stack
}

// --- path tokenizer --------------------------------------------------------------------------

TEST_F(Svg, TokenizerReadsCommandsAndNumbers) {
    // The tokenizer belongs to the document and is handed out by reference; SetText starts it on
    // new data. next() moves to the next number or bare command and returns false at the end,
    // while next(command) fetches a further argument of that command.
    TSVGPathTokenizer& t = doc->PathTokenizer();
    t.SetText(u"M10,20L30 40z");
    // In "M10,20" the first call takes both the command M and its first number 10; the second
    // number comes from next(u'M').
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.command, u'M');
    EXPECT_EQ(t.value, 10);
    EXPECT_EQ(t.next(u'M'), 20);
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.command, u'L');
    EXPECT_EQ(t.value, 30);
    EXPECT_EQ(t.next(u'L'), 40);
    // z has no number, and still counts as a step of its own.
    EXPECT_TRUE(t.next());
    EXPECT_EQ(t.command, u'z');
    EXPECT_FALSE(t.next());
    // The inner handler checks the message and throws again, so that EXPECT_THROW can check the
    // type. The text is compared letter by letter, spelling included.
    EXPECT_THROW(
        {
            try {
                t.next(u'L');
            } catch (const parse_error& e) {
                EXPECT_EQ(Utf8(e.GetMessage()), "TSVGPathTokenizer::nect() - Unexpected end of path");
                throw;
            }
        },
        parse_error);
}

TEST_F(Svg, TokenizerRefusesWhatItCannotRead) {
    // Each message quotes the data from the refused character to the end, so "M 10 # 5" reports '#
    // 5' and not the whole path. A sign, a point or an exponent without digits is refused just
    // like a foreign character.
    const struct {
        const char16_t* data;
        const char* message;
    } cases[] = {{u"M 10 # 5", "TSVGPathTokenizer::next() - Invalid Character '# 5'"},
                 {u"M 10 - 5", "TSVGPathTokenizer::next() - Invalid Character '- 5'"},
                 {u"M . 5", "TSVGPathTokenizer::next() - Invalid Character '. 5'"},
                 {u"M 10 e", "TSVGPathTokenizer::next() - Invalid Character 'e'"},
                 // Code units whose low byte is a digit, point, exponent or command letter.
                 {u"\u0130", "TSVGPathTokenizer::next() - Invalid Character '\u0130'"},
                 {u"M 10 10 L 20 \u0130", "TSVGPathTokenizer::next() - Invalid Character '\u0130'"},
                 {u"M\u0139", "TSVGPathTokenizer::next() - Invalid Character '\u0139'"},
                 {u"\u4E30 5", "TSVGPathTokenizer::next() - Invalid Character '\u4E30 5'"},
                 {u"M 1 2 \u014C 3 4", "TSVGPathTokenizer::next() - Invalid Character '\u014C 3 4'"},
                 {u"M 1 2 \u0165", "TSVGPathTokenizer::next() - Invalid Character '\u0165'"}};
    // The same tokenizer serves each row, so a failure in one row must leave nothing behind that
    // survives the next SetText.
    for (const auto& c : cases) {
        TSVGPathTokenizer& t = doc->PathTokenizer();
        t.SetText(c.data);
        std::string message;
        // Every call either moves on or fails: none reads the same character for ever.
        for (int i = 0; i < 10 && message.empty(); ++i) {
            try {
                // If the data ends without an error, message stays empty and the comparison below
                // fails for that row.
                if (!t.next()) break;
            } catch (const parse_error& e) {
                message = Utf8(e.GetMessage());
            }
        }
        EXPECT_EQ(message, c.message) << Utf8(c.data);
    }
    TSVGPathTokenizer& t = doc->PathTokenizer();
    // 1e400 is beyond the range of a double. The test asks only for a finite value, since an
    // infinity would spread through the coordinates computed from it.
    t.SetText(u"M1e400 2");
    ASSERT_TRUE(t.next());
    EXPECT_TRUE(std::isfinite(t.value));
}

// --- root viewport ---------------------------------------------------------------------------

TEST_F(Svg, ViewBoxAndAspectRatioWords) {
    // third is viewBox[2], the width of the box, and is checked even where the box is refused. The
    // aspect words are matched by case: XMIDYMID gives align 0, where the default gives 6.
    const struct {
        const char16_t* viewBox;
        const char16_t* aspect;
        bool has;
        double third;
        int32_t align, slice;
    } cases[] = {{u"0 0 100 50", nullptr, true, 100, 6, 0},
                 {u"0,0, 100,50", u"defer xMaxYMax slice", true, 100, 10, 1},
                 {u"0 0 100", u"XMIDYMID", false, 100, 0, 0},  // three numbers stored, no viewBox
                 {u"0 0 100 50", u"xMinYMid", true, 100, 5, 0},
                 {u"0 0 100 50", u"", true, 100, 0, 0}};
    for (const auto& c : cases) {
        TSVGDocument d(&renderer);
        TUWArgStringList list = List({{u"viewBox", c.viewBox}});
        // A null aspect leaves the attribute out, which differs from an empty one: absent gives
        // the default align 6, empty gives 0.
        if (c.aspect) list.Add(uwstring(u"preserveAspectRatio"), uwstring(c.aspect));
        d.SetAttributes(list);
        EXPECT_EQ(d.hasViewBox, c.has) << Utf8(c.viewBox);
        EXPECT_EQ(d.viewBox[2], c.third);
        EXPECT_EQ(d.align, c.align) << Utf8(c.aspect ? c.aspect : u"");
        EXPECT_EQ(d.slice, c.slice);
    }
}

TEST_F(Svg, RootViewBoxPlacesTheDrawing) {
    // For 200 × 200 and a box of 100 × 50 the factors are 2 and 4. meet takes 2, so the drawing is
    // 100 high and moves down by (200 - 100) / 2 = 50. slice takes 4, so it is 400 wide and moves
    // by (200 - 400) / 2 = -100. The origin (10, 20) passed to Draw is then added: 50 + 20 = 70
    // and -100 + 10 = -90.
    const struct {
        const char16_t* aspect;
        double width, height;
        const char* expected;  // the shape's transformation
        double heightAfter;
    } cases[] = {
        // viewBox 0 0 100 50, 200 wide, no height: 100 high, (50, 25) lands at +(100, 50).
        {u"xMidYMid", 200, 0, "2 0 0 2 10 20", 100},
        // viewBox 0 0 100 50 on 200 × 200: the width decides, centred vertically.
        {u"xMidYMid meet", 200, 200, "2 0 0 2 10 70", 200},
        {u"xMidYMid slice", 200, 200, "4 0 0 4 -90 20", 200},
        {u"none", 200, 200, "2 0 0 4 10 20", 200},
        {u"XMIDYMID", 200, 200, "1 0 0 1 10 20", 200},  // align 0: no mapping
    };
    for (const auto& c : cases) {
        // A new document for each row, because the shape added to the root and the derived height
        // stay with the document.
        doc = std::make_unique<TSVGDocument>(&renderer);
        doc->width = c.width;
        doc->height = c.height;
        doc->SetAttributes(List({{u"viewBox", u"0 0 100 50"}, {u"preserveAspectRatio", c.aspect}}));
        Leaf(u"testshape");
        // The shape has no id, hence the two blanks after "shape"; R000000 is the fill when
        // nothing sets one.
        EXPECT_EQ(Shapes(Draw(10, 20)), (std::vector<std::string>{std::string("shape  fill R000000 stroke none at ") + c.expected}))
            << Utf8(c.aspect);
        // In the first row the height of 0 is replaced by 50 · 2 = 100; a height that was given
        // stays as it is.
        EXPECT_EQ(doc->height, c.heightAfter);
    }
    // The Part's centring example: viewBox 0 0 100 100 on 200 × 100.
    doc = std::make_unique<TSVGDocument>(&renderer);
    doc->width = 200;
    doc->height = 100;
    doc->SetAttributes(List({{u"viewBox", u"0 0 100 100"}}));
    Leaf(u"testshape");
    // The factors are 2 and 1, the smaller one holds, and (200 - 100) / 2 = 50 centres the drawing
    // horizontally.
    EXPECT_EQ(Shapes(Draw()), (std::vector<std::string>{"shape  fill R000000 stroke none at 1 0 0 1 50 0"}));
}

TEST_F(Svg, ViewBoxWithoutAreaDrawsNothing) {
    // A side of zero or less leaves no scale to compute. Here the whole log must be empty, not
    // just free of shapes.
    for (const char16_t* box : {u"0 0 0 50", u"0 0 100 0", u"0 0 -100 50", u"0 0 100 -5", u"0 0 1e400 5"}) {
        doc = std::make_unique<TSVGDocument>(&renderer);
        doc->width = 200;
        doc->SetAttributes(List({{u"viewBox", box}}));
        Leaf(u"testshape");
        const std::vector<std::string> drawn = Draw();
        // 1e400 cannot be read and counts as 0. For this box only the absence of shapes is
        // asserted.
        if (std::u16string(box) == u"0 0 1e400 5") {
            EXPECT_EQ(Shapes(drawn).size(), 0u) << "an unreadable width is 0";
        } else {
            EXPECT_TRUE(drawn.empty()) << Utf8(box);
        }
    }
}

// --- class rules, precedence and inheritance -------------------------------------------------

TEST_F(Svg, ClassStyleSheet) {
    // The sheets show how little of CSS the reader takes: selectors are compared as plain text
    // with the class attribute, ignoring case, and a second rule for a selector replaces the first
    // whole instead of being merged with it.
    const struct {
        const char16_t* css;
        const char16_t* cls;
        const char* fill;  // of a shape with that class
    } cases[] = {
        {u".red { fill: red; stroke : blue }", u"red", "Rff0000"},
        {u".red{fill:red}", u"Red", "Rff0000"},  // selector without blank; class ignoring case
        {u".a { fill: red; stroke: blue } .a { stroke: lime }", u"a", "R000000"},  // the second replaces the first
        {u".a {} .b { fill: red }", u"b", "R000000"},                               // an empty block stops
        {u"rect { fill: red }", u"rect", "R000000"},
        {u".a, .b { fill: red }", u"a", "R000000"},
        {u".a { fill: red; bogus; stroke: blue }", u"a", "Rff0000"},
        {u".a .b { fill: red }", u"a .b", "Rff0000"},  // two names match only the same text
        {u"/* c */ .a { fill: red }", u"a", "R000000"},   // no comments: the selector holds it
        {u"@import url(other.css); .a { fill: red }", u"a", "R000000"},
    };
    for (const auto& c : cases) {
        // The sheet is read before the shape that names the class, and in one piece of text.
        doc = std::make_unique<TSVGDocument>(&renderer);
        Open(u"style");
        doc->Text(c.css);
        Close(u"style");
        Leaf(u"testshape", {{u"class", c.cls}});
        const std::vector<std::string> shapes = Shapes(Draw());
        ASSERT_EQ(shapes.size(), 1u);
        // The part after " at " is the transformation, which is not of interest here. The expected
        // stroke is worked out from the sheet: lime wherever that word occurs, blue for two sheets
        // compared in full, else none. Whoever edits either of those two sheets has to edit the
        // comparison too.
        EXPECT_EQ(shapes[0].substr(0, shapes[0].find(" at ")),
                  std::string("shape  fill ") + c.fill + " stroke " +
                      (std::u16string(c.css).find(u"lime") != std::u16string::npos ? "R00ff00" :
                       std::u16string(c.css) == u".red { fill: red; stroke : blue }" ||
                               std::u16string(c.css) == u".a { fill: red; bogus; stroke: blue }"
                           ? "R0000ff"
                           : "none"))
            << Utf8(c.css);
    }
    // The parser itself: the later rule replaced the earlier one whole.
    doc = std::make_unique<TSVGDocument>(&renderer);
    // The block of w holds the single character "a". That ends the parse, so the rule for v after
    // it is never stored, while those before it remain.
    TCSSParser().Parse(*doc, u".a { fill: red; stroke: blue } .a { stroke: lime } x{ y:z } w{a} v{ p:q }");
    ASSERT_NE(doc->FindStyleRule(u".A"), nullptr);
    // The fill of the first .a rule is gone, which shows replacement and not merging.
    EXPECT_FALSE(doc->FindStyleRule(u".a")->Contains(u"fill"));
    ASSERT_NE(doc->FindStyleRule(u"x"), nullptr);
    // Property names ignore case as selectors do: "Y" finds y, and the blanks around the value are
    // gone.
    EXPECT_EQ(Utf8(doc->FindStyleRule(u"x")->Get(u"Y", uwstring())), "z");
    EXPECT_EQ(doc->FindStyleRule(u"v"), nullptr) << "a block of fewer than two characters ends the parse";
}

TEST_F(Svg, PrecedenceAndInheritance) {
    Open(u"style");
    doc->Text(u".green { fill: green }");
    Close(u"style");
    // The group's fill and color differ, so the result tells which one a child took: yellow comes
    // from fill, navy from color.
    Open(u"g", {{u"fill", u"yellow"}, {u"color", u"navy"}, {u"stroke", u"red"}});
    Leaf(u"testshape", {{u"id", u"s"}, {u"class", u"green"}, {u"fill", u"red"}, {u"style", u"fill: blue"}});
    Leaf(u"testshape", {{u"id", u"a"}, {u"class", u"green"}, {u"fill", u"red"}});
    Leaf(u"testshape", {{u"id", u"c"}, {u"class", u"green"}});
    Leaf(u"testshape", {{u"id", u"p"}});
    Leaf(u"testshape", {{u"id", u"i"}, {u"fill", u"inherit"}, {u"color", u"white"}});
    Leaf(u"testshape", {{u"id", u"cc"}, {u"fill", u"currentColor"}, {u"color", u"white"}});
    Leaf(u"testshape", {{u"id", u"n"}, {u"fill", u"none"}, {u"stroke", u"none"}});
    Leaf(u"testshape", {{u"id", u"u"}, {u"fill", u"url(#grad)"}});
    Close(u"g");
    std::vector<std::string> shapes = Shapes(Draw());
    // Cuts off the transformation, leaving the id and the two paints.
    for (std::string& s : shapes) s = s.substr(0, s.find(" at "));
    EXPECT_EQ(shapes, (std::vector<std::string>{
                          "shape s fill R0000ff stroke Rff0000",  // style > attribute > class
                          "shape a fill Rff0000 stroke Rff0000",
                          "shape c fill R008000 stroke Rff0000",
                          "shape p fill Rffff00 stroke Rff0000",  // the parent's when nothing is set
                          "shape i fill R000080 stroke Rff0000",  // inherit: the parent's colour, not its fill
                          "shape cc fill Rffffff stroke Rff0000",
                          "shape n fill none stroke none",
                          "shape u fill - stroke Rff0000",
                      }));
    // A reference leaves the shape filled but without a colour, logged as "-". The target is kept
    // without url( ) around it.
    EXPECT_EQ(Utf8(Node(u"u")->style.fillReference), "#grad");
}

TEST_F(Svg, LengthsInUserUnits) {
    // An inch is 90 user units, so a point is 1.25 and the 200 × 100 drawing measures 250 × 125
    // units. Percentages are taken of those figures.
    doc->width = 200;
    doc->height = 100;
    Leaf(u"testshape", {{u"id", u"s"}});
    const TSVGNode* s = Node(u"s");
    // Axis 0 measures percentages against the width, 1 against the height, and 2 against the
    // diagonal divided by √2, about 197.6 here. 2mm is 2 / 25.4 · 90 = 7.0866. A comma is read as
    // a decimal point, so 2,5cm is 2.5 / 2.54 · 90 = 88.58. An unknown unit, an unreadable number
    // and an empty text give 0.
    const struct {
        const char16_t* text;
        int32_t axis;
        double expected;
    } cases[] = {{u"2mm", 2, 7.086614},
                 {u"10%", 2, std::sqrt(250.0 * 250 + 125.0 * 125) / std::sqrt(2.0) * 0.1},
                 {u"10%", 0, 25},
                 {u"10%", 1, 12.5},
                 {u"3em", 2, 30},
                 {u"5", 2, 5},
                 {u"5q", 2, 0},
                 {u"2,5cm", 0, 88.582675},
                 {u"1in", 0, 90},
                 {u"4pt", 0, 5},
                 {u"1e400", 0, 0},
                 {u"", 0, 0}};
    for (const auto& c : cases) EXPECT_NEAR(s->ParseLength(0, c.text, c.axis), c.expected, 1e-4) << Utf8(c.text);
    // A first argument other than 0 is the base of the percentage and replaces the drawing's size:
    // 10% of 50 is 5.
    EXPECT_EQ(s->ParseLength(50, u"10%", 0), 5);
}

TEST_F(Svg, TransformLists) {
    // The operations apply from right to left. translate(10) scale(2) takes (1, 1) to (2, 2) and
    // then to (12, 2). rotate(90 10 0) turns about (10, 0), so that point stays and (20, 0) goes
    // to (10, 10). After an error the operations read before it remain: the translation by (5, 5)
    // holds although "Rotate" is refused for its capital.
    const struct {
        const char16_t* transform;
        double x, y;  // where (x, y)...
        double tx, ty;  // ...lands
        const char* error;
    } cases[] = {
        {u"translate(10) scale(2)", 1, 1, 12, 2, nullptr},
        {u"rotate(90 10 0)", 10, 0, 10, 0, nullptr},
        {u"rotate(90 10 0)", 20, 0, 10, 10, nullptr},
        {u"matrix(2,0,0,2,1,1)", 1, 1, 3, 3, nullptr},
        {u"skewX(45)", 0, 1, 1, 1, nullptr},
        {u"translate(5,5) Rotate(45)", 0, 0, 5, 5, "invalid transform operation"},
        {u"scale(1 2 3)", 1, 1, 1, 1, "parse_transform_args: Too many arguments"},
        {u"scale()", 1, 1, 1, 1, "parse_scale: Invalid number of arguments"},
        {u"rotate(30 5)", 1, 1, 1, 1, "parse_rotate: Invalid number of arguments"},
        {u"translate(- 4)", 0, 0, 4, 0, nullptr},     // a lone sign is passed over
        {u"translate(. e 4 .)", 0, 0, 4, 0, nullptr},
        {u"translate(1e400 3)", 0, 0, 0, 3, nullptr},  // unreadable: 0
    };
    for (const auto& c : cases) {
        doc = std::make_unique<TSVGDocument>(&renderer);
        Leaf(u"testshape", {{u"id", u"s"}, {u"transform", c.transform}});
        double x = c.x, y = c.y;
        // TransformPoint changes its arguments in place, hence the copies of the row's point.
        Node(u"s")->ownTransform.TransformPoint(x, y);
        EXPECT_NEAR(x, c.tx, 1e-9) << Utf8(c.transform);
        EXPECT_NEAR(y, c.ty, 1e-9) << Utf8(c.transform);
        EXPECT_EQ(Utf8s(doc->errors),
                  c.error ? std::vector<std::string>{std::string("SVG error: ") + c.error} : std::vector<std::string>{})
            << Utf8(c.transform);
    }
    doc = std::make_unique<TSVGDocument>(&renderer);
    Leaf(u"testshape", {{u"id", u"a"}, {u"transform", u"scale(2, 3)"}});
    Leaf(u"testshape", {{u"id", u"b"}, {u"transform", u"matrix(2, 0, 0, 2, 0, 0)"}});
    // scale() records its first factor, here 2 of (2, 3). matrix() leaves scaleFactor at 1 even
    // where it scales evenly by 2.
    EXPECT_EQ(Node(u"a")->ownTransform.scaleFactor, 2);
    EXPECT_EQ(Node(u"b")->ownTransform.scaleFactor, 1);
}

TEST_F(Svg, InteractionAndMarkerProperties) {
    // The markers are set on the group, so the shape shows both outcomes: "none" clears the
    // inherited start marker, and the end marker, which it does not mention, comes through.
    Open(u"g", {{u"marker-start", u"url(#m)"}, {u"marker-end", u"url(#m)"}});
    Leaf(u"testshape", {{u"id", u"s"},
                        {u"onmouseover", u"hi(\"x\")"},
                        {u"onclick", u"go()"},
                        {u"cursor", u"Pointer"},
                        {u"pointer-events", u"none"},
                        {u"marker-start", u"none"}});
    Close(u"g");
    const TSVGNode* s = Node(u"s");
    // The order in the text is not the order of the attributes, as onclick comes first though it
    // was given second. Quotes inside a handler become \s, so they cannot end the quoted value
    // around them.
    EXPECT_EQ(Utf8(s->eventText), "onclick=\"go()\"\nonmouseover=\"hi(\\sx\\s)\"");
    EXPECT_EQ(s->cursor, 4);
    EXPECT_EQ(s->pointerEvents, 9);
    EXPECT_TRUE(s->style.markerStart.isEmpty());
    EXPECT_EQ(Utf8(s->style.markerEnd), "#m");
}

TEST(SvgFonts, FamilyListsMapToRegisteredFonts) {
    // The font registry is shared by the whole process. It is emptied first, so that the fallback
    // is what gets tested, and again at the end, so that Times New Roman is not left behind for
    // other tests.
    ResetFontRegistry();
    EXPECT_EQ(Utf8(MapFontFamily(u"'Foo', serif")), "Helvetica");
    const std::string file = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
    const uwstring config = uwstring::fromUTF8("<fonts><font name=\"Times New Roman\" filename=\"" + file +
                                               "\" weight=\"normal\" italic=\"false\" encoding=\"Identity-H\" "
                                               "embedded=\"true\"/></fonts>");
    // The temporary copy lives until the call has returned, so the buffer taken from it is valid
    // for the length of the call.
    lyt_setfontconfig(uwstring(config).getTerminatedBuffer());
    // Foo is not registered and is passed over; the generic name serif then leads to the
    // registered font. The same list gave Helvetica while the registry was empty.
    EXPECT_EQ(Utf8(MapFontFamily(u"'Foo', serif")), "Times New Roman");
    EXPECT_EQ(Utf8(MapFontFamily(u" \"Times New Roman\" ")), "Times New Roman");
    ResetFontRegistry();
}

// --- groups and viewports --------------------------------------------------------------------

TEST_F(Svg, GroupCallOrder) {
    // A clip path draws nothing where it stands, so the log begins with the next group. Only its
    // direct shape adds a segment, which is why ClipPathSegments occurs once although two shapes
    // lie inside.
    Open(u"clipPath", {{u"id", u"k"}});
    Leaf(u"testshape");
    Open(u"g");  // a group inside a clip path adds nothing
    Leaf(u"testshape");
    Close(u"g");
    Close(u"clipPath");
    // An id is enough to earn a group its brackets, even with no children.
    Open(u"g", {{u"id", u"plain"}, {u"transform", u"translate(1 2)"}});
    Close(u"g");
    Open(u"g", {{u"transform", u"translate(1 2)"}});  // nothing to say: no group brackets
    Leaf(u"testshape", {{u"id", u"one"}});
    Close(u"g");
    Open(u"g", {{u"id", u"grp"}, {u"clip-path", u"url(#k)"}});
    Open(u"title");
    doc->Text(u"T");
    Close(u"title");
    Leaf(u"testshape", {{u"id", u"two"}});
    Close(u"g");
    const std::vector<std::string> first = Draw();
    // The clip goes on before the group begins and comes off after it ends, so the brackets lie
    // wholly inside the clip.
    EXPECT_EQ(Names(first), (std::vector<std::string>{"BeginSVGGroup", "SetMetaInfo", "EndSVGGroup", "shape",
                                                      "BeginClipPath", "ClipPathSegments", "EndClipPath", "BeginSVGGroup",
                                                      "SetMetaInfo", "shape", "EndSVGGroup", "RestoreClip"}));
    // The id, the title and an empty description, joined by blanks; hence the blank at the end.
    EXPECT_EQ(first[8], "SetMetaInfo grp T ");
    // Transformations, clips and the reference checks must not carry over from one drawing to the
    // next.
    EXPECT_EQ(Draw(), first) << "drawing twice gives the same calls";
}

// A missing target and a target that is no clip path are passed over in silence, and the shape is
// drawn unclipped. A clip path that names itself still clips "c" with its own shape; just the
// inner reference is dropped and reported.
TEST_F(Svg, ClipReferencesThatDoNotClip) {
    Leaf(u"testshape", {{u"id", u"notclip"}});
    Open(u"clipPath", {{u"id", u"self"}, {u"clip-path", u"url(#self)"}});
    Leaf(u"testshape");
    Close(u"clipPath");
    Leaf(u"testshape", {{u"id", u"a"}, {u"clip-path", u"url(#nosuch)"}});
    Leaf(u"testshape", {{u"id", u"b"}, {u"clip-path", u"url(#notclip)"}});
    Leaf(u"testshape", {{u"id", u"c"}, {u"clip-path", u"url(#self)"}});
    const std::vector<std::string> drawn = Draw();
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"shape", "shape", "shape", "BeginClipPath", "ClipPathSegments",
                                                      "EndClipPath", "shape", "RestoreClip"}));
    // The loop is found while drawing, so it is reported in renderErrors and not in errors, which
    // holds what reading found.
    EXPECT_EQ(Utf8s(doc->renderErrors), (std::vector<std::string>{"SVG clip path refers to itself: #self"}));
}

TEST_F(Svg, ViewBoxTransformOfViewportGroups) {
    // For 200 × 100 and a box of 50 × 50 the factors are 4 and 2. meet uses 2 and leaves 200 - 100
    // = 100 across, half of which is the 50 of the second row. slice uses 4 and gives (100 - 200)
    // / 2 = -50 down. none uses both factors and no offset.
    const struct {
        double w, h;
        const char16_t* box;
        const char16_t* aspect;
        const char* expected;
        bool drawable;
    } cases[] = {
        {200, 100, u"0 0 50 50", u"xMinYMid meet", "2 0 0 2 0 0", true},  // the height decides
        {200, 100, u"0 0 50 50", u"xMidYMid meet", "2 0 0 2 50 0", true},
        {200, 100, u"0 0 50 50", u"xMidYMid slice", "4 0 0 4 0 -50", true},
        {200, 100, u"0 0 50 50", u"none", "4 0 0 2 0 0", true},
        {0, 0, u"0 0 100 100", u"xMidYMid", "1 0 0 1 0 -50", true},  // the width decides with s = 1
        {0, 0, u"0 0 100 100", u"none", "0 0 0 0 0 0", true},        // collapses to a point
        {100, 200, u"0 0 0 0", u"xMidYMid", "1 0 0 1 0 100", true},  // factor-1 fallbacks
        {200, 100, u"0 0 50 0", u"xMidYMid", "0 0 0 0 0 0", false},  // the height decides with no height
        {200, 100, u"0 0 50", u"xMidYMid", "1 0 0 1 0 0", true},     // three numbers: no viewBox
    };
    for (const auto& c : cases) {
        // The node names the root as its parent but is not among its children, so it can live on
        // the stack and each row starts afresh.
        TSVGInnerSVG node(doc->Root());
        node.attributes.Put(u"viewBox", c.box);
        node.attributes.Put(u"preserveAspectRatio", c.aspect);
        node.ParseElementAttributes();
        // Set after the attributes are parsed, so that the transformation works with the sizes of
        // the row.
        node.viewportWidth = c.w;
        node.viewportHeight = c.h;
        // Starts as true, so a false afterwards can only have been written by the call.
        bool drawable = true;
        EXPECT_EQ(Matrix(node.ViewBoxTransform(&drawable)), c.expected) << Utf8(c.box) << " " << Utf8(c.aspect);
        EXPECT_EQ(drawable, c.drawable);
    }
}

TEST_F(Svg, NestedSvgClipsToItsViewBox) {
    // No size is given anywhere, so the viewport is 0 × 0. As in the table of the test above, a
    // box of 100 × 100 then gets factor 1 and an offset of (0 - 100) / 2 = -50; the group adds its
    // 10 across.
    Open(u"g", {{u"transform", u"translate(10 0)"}});
    Open(u"svg", {{u"viewBox", u"0 0 100 100"}});
    Leaf(u"testshape");
    Close(u"svg");
    Open(u"svg");  // without viewBox: an empty clip
    Leaf(u"testshape");
    Close(u"svg");
    Close(u"g");
    const std::vector<std::string> drawn = Draw();
    // Both inner drawings clip, each with its own RestoreClip, and the shape is sent to the driver
    // even when the clip around it is empty.
    EXPECT_EQ(Names(drawn), (std::vector<std::string>{"BeginClipPath", "ClipPathSegments", "EndClipPath", "shape",
                                                      "RestoreClip", "BeginClipPath", "ClipPathSegments", "EndClipPath",
                                                      "shape", "RestoreClip"}));
    EXPECT_EQ(drawn[3], "shape  fill R000000 stroke none at 1 0 0 1 10 -50");
    EXPECT_EQ(drawn[2], "EndClipPath 0");
}

// --- use, symbol, defs, image ----------------------------------------------------------------

TEST_F(Svg, UseOfASymbolAndOfPlainElements) {
    // Nothing within defs is drawn where it stands; these elements appear only through the uses
    // below.
    Open(u"defs");
    Open(u"symbol", {{u"id", u"sym"}, {u"viewBox", u"0 0 10 10"}});
    Leaf(u"testshape", {{u"id", u"inside"}});
    Leaf(u"testshape", {{u"id", u"own"}, {u"fill", u"lime"}});
    Close(u"symbol");
    Leaf(u"testshape", {{u"id", u"r"}});
    Open(u"symbol", {{u"id", u"flat"}, {u"viewBox", u"0 0 50 0"}});  // the height decides with no height
    Leaf(u"testshape");
    Close(u"symbol");
    Close(u"defs");
    // A viewport of 200 × 100 with a box of 50 × 0 cannot be drawn, so this use leaves no trace in
    // the log, not even a clip.
    Leaf(u"use", {{u"xlink:href", u"#flat"}, {u"width", u"200"}, {u"height", u"100"}});
    Leaf(u"use", {{u"xlink:href", u"#later"}});  // only earlier elements are found
    // The factors are 100 / 10 and 50 / 10, so s = 5 and the symbol is 50 wide. Centring adds (100
    // - 50) / 2 = 25 to x = 5, which gives the 30. The fill reaches the shape without one of its
    // own, while "own" keeps lime; the stroke is not passed on to either.
    Leaf(u"use", {{u"xlink:href", u"#sym"}, {u"x", u"5"}, {u"y", u"7"}, {u"width", u"100"}, {u"height", u"50"},
                  {u"fill", u"blue"}, {u"stroke", u"red"}});
    Leaf(u"use", {{u"XLINK:HREF", u"#r"}, {u"x", u"1"}, {u"fill", u"blue"}});
    Leaf(u"testshape", {{u"id", u"later"}});
    std::vector<std::string> drawn = Draw();
    EXPECT_EQ(drawn, (std::vector<std::string>{
                         "BeginClipPath", "ClipPathSegments 5", "EndClipPath 0", "BeginSVGGroup 0 ", "SetMetaInfo sym  ",
                         // a 100 × 50 viewport of a 10 × 10 viewBox: s = 5, centred, moved by (5, 7)
                         "shape inside fill R0000ff stroke none at 5 0 0 5 30 7",
                         "shape own fill R00ff00 stroke none at 5 0 0 5 30 7", "EndSVGGroup", "RestoreClip",
                         "shape r fill R0000ff stroke none at 1 0 0 1 1 0", "shape later fill R000000 stroke none at 1 0 0 1 0 0"}));
    // Drawing a use must leave the referenced elements as they were, or a second drawing would
    // move or paint them differently.
    EXPECT_EQ(Draw(), drawn);
}

TEST_F(Svg, ReferencesThatWouldNeverEnd) {
    // The use lies inside the group it names, so following it would draw the group within itself
    // without end. It is refused, and the one shape is drawn once.
    Open(u"g", {{u"id", u"a"}});
    Leaf(u"testshape");
    Leaf(u"use", {{u"xlink:href", u"#a"}});  // an ancestor
    Close(u"g");
    Leaf(u"use", {{u"id", u"self"}, {u"xlink:href", u"#self"}});
    EXPECT_EQ(Shapes(Draw()).size(), 1u);
    EXPECT_EQ(Utf8s(doc->renderErrors), (std::vector<std::string>{"SVG use refers to an element that contains it: #a",
                                                                   "SVG use refers to an element that contains it: #self"}));

    // Ten uses of the level below on each of 40 levels: the budget ends it.
    doc = std::make_unique<TSVGDocument>(&renderer);
    Leaf(u"testshape", {{u"id", u"l0"}});
    // Each level multiplies the shapes by ten. Level 5 alone would need 10^5 of them, so the
    // budget of 100000 drawings runs out long before the nesting limit for uses comes into play,
    // and its message is the only one.
    for (int level = 1; level <= 40; ++level) {
        const std::u16string id = u"l" + U16(level), below = u"#l" + U16(level - 1);
        Open(u"g", {{u"id", id.c_str()}});
        for (int i = 0; i < 10; ++i) Leaf(u"use", {{u"xlink:href", below.c_str()}});
        Close(u"g");
    }
    log.clear();
    doc->Render(renderer, 0, 0);
    // A good part must have been drawn before the stop: an empty log would mean that the drawing
    // was refused outright.
    EXPECT_GT(log.size(), 1000u);
    EXPECT_EQ(Utf8s(doc->renderErrors), (std::vector<std::string>{"SVG drawing stopped after 100000 element drawings"}));
}

TEST_F(Svg, UseDepthIsLimited) {
    Leaf(u"testshape", {{u"id", u"l0"}});
    // Each use names the one before it, so l5 reaches the shape through five nested uses. There is
    // no branching, which keeps the number of drawings small and leaves the depth as the sole
    // limit.
    for (int level = 1; level <= 40; ++level) {
        const std::u16string id = u"l" + U16(level), below = u"#l" + U16(level - 1);
        Leaf(u"use", {{u"id", id.c_str()}, {u"xlink:href", below.c_str()}});
    }
    const std::vector<std::string> shapes = Shapes(Draw());
    // l0 itself, and through l1..l32; deeper chains stop.
    EXPECT_EQ(shapes.size(), 33u);
    EXPECT_EQ(Utf8s(doc->renderErrors), (std::vector<std::string>{"SVG use nested deeper than 32 levels is not drawn"}));
}

TEST_F(Svg, Images) {
    Open(u"g", {{u"transform", u"translate(10 20)"}});
    // The height of 15.5 reaches the driver as the whole number 16. The group's translation is set
    // on the driver for the image alone and put back to the identity after each one.
    Leaf(u"image", {{u"xlink:href", u"logo.png"}, {u"width", u"30"}, {u"height", u"15.5"}});
    Leaf(u"image", {{u"xlink:href", u"logo.png"}, {u"x", u"10"}, {u"width", u"30"}, {u"height", u"15.5"}});
    // A data URI is handed on unchanged as the image's name.
    Leaf(u"image", {{u"xlink:href", u"data:image/png;base64,AAAA"}, {u"width", u"1"}, {u"height", u"1"}});
    // An image that refers to an element by # gives neither a call nor an error.
    Leaf(u"image", {{u"id", u"i"}, {u"xlink:href", u"#i"}, {u"width", u"1"}, {u"height", u"1"}});
    // A name that climbs out of the folder with .. or starts at the root is refused with a message
    // in errors, and no DrawImage call follows.
    Leaf(u"image", {{u"xlink:href", u"../secret.png"}, {u"width", u"1"}, {u"height", u"1"}});
    Leaf(u"image", {{u"xlink:href", u"/etc/x.png"}, {u"width", u"1"}, {u"height", u"1"}});
    Close(u"g");
    const std::vector<std::string> drawn = Draw();
    EXPECT_EQ(drawn, (std::vector<std::string>{
                         "SetTransform 1 0 0 1 10 20", "DrawImage 0 0 30 16 system  logo.png 2 60", "SetTransform 1 0 0 1 0 0",
                         "SetTransform 1 0 0 1 10 20", "DrawImage 0 0 30 16 system  logo.png 2 60", "SetTransform 1 0 0 1 0 0",
                         "SetTransform 1 0 0 1 10 20", "DrawImage 0 0 1 1 system  data:image/png;base64,AAAA 2 60",
                         "SetTransform 1 0 0 1 0 0"}));
    EXPECT_EQ(Utf8s(doc->errors), (std::vector<std::string>{"SVG image name leaves the image folders: ../secret.png",
                                                             "SVG image name leaves the image folders: /etc/x.png"}));
}

TEST_F(Svg, RendererRotationIsComposedIntoTheRoot) {
    Leaf(u"testshape");
    // The centre is given in thousandths, so 100000 is 100 points. The origin (10, 0) lies 90 to
    // the left of it and ends 90 beyond it on the other axis, which gives the translation 100 90.
    renderer.ComposeRotation(90, 100000, 0);
    const std::vector<std::string> drawn = Draw(10, 0);
    renderer.ResetTransform();
    // (0, 0) of the drawing is (10, 0) on the page, turned by 90° about (100, 0).
    EXPECT_EQ(Shapes(drawn), (std::vector<std::string>{"shape  fill R000000 stroke none at 0 -1 1 0 100 90"}));
}

}  // namespace

// --- what reading holds ----------------------------------------------------------------------

namespace {

// Outline commands, gradient stops and attributes the tree holds once read.
int64_t Held(const TSVGNode& node) {
    // Counts one per attribute, outline command and gradient stop, and adds up the whole subtree.
    // The casts find out what a node really is, so other kinds add only their attributes.
    int64_t held = node.attributes.Count();
    if (const auto* path = dynamic_cast<const TSVGPath*>(&node)) held += static_cast<int64_t>(path->path.size());
    if (const auto* gradient = dynamic_cast<const TSVGGradient*>(&node))
        held += static_cast<int64_t>(gradient->Record().stops.size());
    for (const auto& child : node.children) held += Held(*child);
    return held;
}

// Feeds the elements (name, attributes) and counts the characters read.
struct TFeed {
    // The document is held by reference, so a feed serves one document. Its size has to start at 0
    // together with that document, or the bound computed from it would be too generous.
    TSVGDocument& doc;
    int64_t size = 0;
    void Start(const std::u16string& name, const std::vector<std::pair<std::u16string, std::u16string>>& attrs) {
        TUWArgStringList list;
        // Names, attribute keys and values count; brackets, quotes and blanks of real markup do
        // not, so the size is on the low side and the bound is the stricter for it.
        size += static_cast<int64_t>(name.size());
        for (const auto& [key, value] : attrs) {
            list.Add(uwstring(key.c_str()), uwstring(value.c_str()));
            size += static_cast<int64_t>(key.size() + value.size());
        }
        doc.StartElement(uwstring(name.c_str()), list);
    }
    // End tags add nothing to the size.
    void End(const std::u16string& name) { doc.EndElement(uwstring(name.c_str())); }
    void Text(const std::u16string& text) {
        size += static_cast<int64_t>(text.size());
        doc.Text(uwstring(text.c_str()));
    }
};

std::u16string Outline(int segments) {
    // The result has one M and the given number of l commands, so Outline(2000) makes 2001
    // commands; the last check of the test relies on that.
    std::u16string d = u"M0 0";
    for (int i = 0; i < segments; ++i) d += u" l.01 .01";
    return d;
}

std::u16string Points(int count) {
    std::u16string p;
    // x runs through 0 to 199 and y through 0 to 6, so neighbouring points differ.
    for (int i = 0; i < count; ++i) p += U16(i % 200) + u"," + U16(i % 7) + u" ";
    return p;
}

}  // namespace

// An outline or a point list kept in a class, and gradients naming a gradient of many stops:
// whatever they copy while the drawing is read holds no more than a bound proportional to
// what was read, however many elements name them; what is left out is said once.
TEST_F(Svg, CopiesMadeWhileReadingStayWithinTheDrawingsSize) {
    // A class of one declaration named by n elements.
    auto named = [](TFeed& f, int n, const std::u16string& declaration, const std::u16string& element) {
        // The long declaration is read once. After that each path costs 10 characters, "path",
        // "class" and "a", but would copy 2001 commands if nothing limited it.
        f.Start(u"style", {});
        f.Text(u".a{" + declaration + u"}");
        f.End(u"style");
        for (int i = 0; i < n; ++i) {
            f.Start(element, {{u"class", u"a"}});
            f.End(element);
        }
    };
    const struct {
        const char* name;
        std::function<void(TFeed&, int)> feed;
    } amplifiers[] = {
        {"class outline", [&](TFeed& f, int n) { named(f, n, u"d:" + Outline(2000), u"path"); }},
        {"class points", [&](TFeed& f, int n) { named(f, n, u"points:" + Points(2000), u"polygon"); }},
        {"inherited stops",
         [](TFeed& f, int n) {
             // The stops are read once, in g; each later gradient is a short element that takes
             // over all 2000 through its reference.
             f.Start(u"linearGradient", {{u"id", u"g"}});
             for (int i = 0; i < 2000; ++i) {
                 f.Start(u"stop", {{u"offset", U16(i % 100) + u"%"}, {u"stop-color", u"red"}});
                 f.End(u"stop");
             }
             f.End(u"linearGradient");
             for (int i = 0; i < n; ++i) {
                 f.Start(u"linearGradient", {{u"id", u"h" + U16(i)}, {u"xlink:href", u"#g"}});
                 f.End(u"linearGradient");
             }
         }},
        {"text attributes",
         [](TFeed& f, int n) {
             std::vector<std::pair<std::u16string, std::u16string>> many;
             // The names a0 to a1999 are all different, so none of the attributes replaces
             // another. Each tspan then costs five characters of input inside an element with 2000
             // attributes.
             for (int i = 0; i < 2000; ++i) many.push_back({u"a" + U16(i), u"1"});
             f.Start(u"text", many);
             for (int i = 0; i < n; ++i) {
                 f.Start(u"tspan", {});
                 f.End(u"tspan");
             }
             f.End(u"text");
         }},
    };
    for (const auto& amplifier : amplifiers) {
        // The number of elements grows fourfold at each step. At 1600 the copies would come to
        // 1600 · 2000 = 3.2 million entries, far more than the input grows by.
        for (int n : {100, 400, 1600}) {
            SCOPED_TRACE(std::string(amplifier.name) + " " + std::to_string(n));
            // The budget and the errors belong to the document, so each run starts with a new one.
            doc = std::make_unique<TSVGDocument>(&renderer);
            TFeed feed{*doc};
            amplifier.feed(feed, n);
            // A fixed floor plus an amount for each character read. The floor lets small drawings
            // copy freely; the second part keeps the total proportional to the input.
            EXPECT_LE(Held(*doc->Root()),
                      TSVGDocument::kCopyBudgetFloor + TSVGDocument::kCopyBudgetPerInput * feed.size)
                << "read " << feed.size << " characters";
            const auto errors = Utf8s(doc->errors);
            // Looks for a part of the message, so its other words may change without breaking the
            // test.
            const auto refused = std::count_if(errors.begin(), errors.end(), [](const std::string& e) {
                return e.find("copies more than its size allows") != std::string::npos;
            });
            // The smaller runs may stay within the budget or exceed it, so one message is allowed
            // there but not required. At 1600 it has to appear, which proves that the limit was
            // really reached.
            EXPECT_LE(refused, 1);
            if (n == 1600) EXPECT_EQ(refused, 1) << ::testing::PrintToString(errors);
        }
    }
    // A class named a few times, and a gradient named by a few others, are copied whole
    // (beside the gradients' seven attributes).
    doc = std::make_unique<TSVGDocument>(&renderer);
    TFeed feed{*doc};
    // The indexes 0 and 2 stand for the outline and the stops, so the order of the table matters
    // here. Both are fed into the same document and share its budget.
    amplifiers[0].feed(feed, 3);
    amplifiers[2].feed(feed, 3);
    // Three outlines of 2001 commands, and 2000 stops in each of four gradients, the source and
    // its three followers. The 7 are the id of the source plus an id and a reference for each
    // follower: 6003 + 8000 + 7 = 14010. An exact figure shows that nothing was cut short.
    EXPECT_EQ(Held(*doc->Root()), 3 * 2001 + 4 * 2000 + 7);
    EXPECT_TRUE(doc->errors.empty()) << ::testing::PrintToString(Utf8s(doc->errors));
}
