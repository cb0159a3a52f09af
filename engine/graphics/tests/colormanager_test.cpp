/*
 * Checks how colour texts and fractions are parsed and what the colour name table holds. A
 * parameter table feeds texts to the parser and compares both its answer and the components it
 * leaves behind. The last test runs a small Python script with PIL in a child process and compares
 * the name table with its output in both directions, so it needs a shell and that Python.
 */
#include "graphics/colormanager.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <sstream>
#include <string>

#include "tools.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The components are checked even where ok is false, because a failed parse still writes them:
// "rgb(10,20)" fails and leaves 10, 20, 0.
struct ColourCase {
    const char16_t* text;
    bool ok;
    int r, g, b;
};

class ParseColorTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ParseColorTable, GivesComponentsAndAnswer) {
    const ColourCase& c = GetParam();
    // No case expects 9, so a component the parser leaves untouched shows up as a failure.
    uint8_t r = 9, g = 9, b = 9;
    EXPECT_EQ(ParseColor(uwstring(c.text), r, g, b), c.ok);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
}

// Three digits are doubled, so "#f80" reads as ff, 88, 00, which is 255, 136, 0. Two digits are
// one pair, so "#12" is red 0x12 = 18. Half of 255 is 127.5 and rounds to 128.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseColorTable,
    ::testing::Values(ColourCase{u"", false, 0, 0, 0}, ColourCase{u"#f80", true, 255, 136, 0},
                      ColourCase{u"#FF8000", true, 255, 128, 0}, ColourCase{u"#12", true, 18, 0, 0},
                      ColourCase{u"#123", true, 0x11, 0x22, 0x33}, ColourCase{u"#GG0000", true, 0, 0, 0},
                      ColourCase{u"#", true, 0, 0, 0}, ColourCase{u"#0102030405", true, 1, 2, 3},
                      ColourCase{u"rgb(255, 128, 0)", true, 255, 128, 0},
                      ColourCase{u"rgb(50%,100%,0%)", true, 128, 255, 0}, ColourCase{u"rgb(1,,2,3)", true, 1, 2, 3},
                      ColourCase{u"rgb(10,20)", false, 10, 20, 0}, ColourCase{u"rgb(12.5,0,0)", true, 0, 0, 0},
                      ColourCase{u"rgb($ff,x10,0)", true, 255, 16, 0},
                      // out of range saturates rather than wrapping
                      ColourCase{u"rgb(300,-5,0)", true, 255, 0, 0}, ColourCase{u"rgb(200%,-50%,1e9%)", true, 255, 0, 0},
                      ColourCase{u"RGB(1,2,3)", false, 0, 0, 0}, ColourCase{u"rgb", false, 0, 0, 0},
                      ColourCase{u"red", true, 255, 0, 0}, ColourCase{u"Red", true, 255, 0, 0},
                      ColourCase{u" red", false, 0, 0, 0}, ColourCase{u"blanchedalmond", true, 255, 235, 205},
                      ColourCase{u"papayawhip", true, 255, 239, 213}, ColourCase{u"MENU", true, 240, 240, 240},
                      ColourCase{u"%00FF8000", false, 0, 0, 0}, ColourCase{u"nosuchcolour", false, 0, 0, 0}));

TEST(ParseColorComponents, PercentFormOnly) {
    uint8_t a, b, c, d;
    EXPECT_TRUE(ParseColorComponents(u"%00FF8000", a, b, c, d));
    // The first pair lands in the first output, so red is the second component of this form, not
    // the first.
    EXPECT_EQ((std::array<int, 4>{a, b, c, d}), (std::array<int, 4>{0, 255, 128, 0}));
    EXPECT_TRUE(ParseColorComponents(u"%1", a, b, c, d));  // cut short, then missing pairs
    EXPECT_EQ((std::array<int, 4>{a, b, c, d}), (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_FALSE(ParseColorComponents(u"red", a, b, c, d));
    // A text without the percent sign sets all four outputs to 255 besides answering false.
    EXPECT_EQ((std::array<int, 4>{a, b, c, d}), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(ParseColorComponents(u"", a, b, c, d));
}

TEST(StrToFraction, PercentAndPlainNumbers) {
    EXPECT_DOUBLE_EQ(StrToFraction(u"50%"), 0.5);
    // Blanks are ignored and a comma serves as the decimal point: 2.5 / 100 = 0.025.
    EXPECT_DOUBLE_EQ(StrToFraction(u" 2,5 %"), 0.025);
    EXPECT_DOUBLE_EQ(StrToFraction(u"0.25"), 0.25);
    EXPECT_DOUBLE_EQ(StrToFraction(u"abc%"), 0.0);
    // Trailing characters spoil the whole number; it does not stop at 1.5.
    EXPECT_DOUBLE_EQ(StrToFloatStrict(u"1.5x"), 0.0);
}

// The name table against PIL's colour map: every CSS3 keyword with the same values, and
// nothing beyond it but the five system colours.
TEST(ColorTable, MatchesPilColormap) {
    bool ok = false;
    std::string out;
    // Prints one line per name, in capitals as the table stores them, followed by three decimal
    // components.
    const std::string prog = std::string(PythonWithPIL()) +
                             " -c \"from PIL import ImageColor\n"
                             "for n,v in sorted(ImageColor.colormap.items()):\n"
                             "  r,g,b=ImageColor.getrgb(v)[:3]; print(n.upper(),r,g,b)\"";
    ok = RunTool({"sh", "-c", prog}, out) == 0;
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    std::string name;
    int r, g, b, seen = 0;
    std::set<std::u16string> pilNames;
    while (lines >> name >> r >> g >> b) {
        if (name == "REBECCAPURPLE") continue;  // newer than the keyword set the table holds
        // Widening byte by byte is correct because the names are plain ASCII.
        const std::u16string key(name.begin(), name.end());
        pilNames.insert(key);
        const TRGB* rgb = InitColorManager().Find(key);
        ASSERT_NE(rgb, nullptr) << name;
        EXPECT_EQ((std::array<int, 3>{rgb->red, rgb->green, rgb->blue}), (std::array<int, 3>{r, g, b})) << name;
        ++seen;
    }
    // The reading loop also ends on a malformed line; the count keeps a shortened list from
    // passing.
    EXPECT_EQ(seen, 147);
    const std::set<std::u16string> system = {u"BACKGROUND", u"APPWORKSPACE", u"MENU", u"MENUTEXT", u"HIGHLIGHTTEXT"};
    // The other direction: a name in the table must come from PIL or be one of the five system
    // colours.
    for (int32_t i = 0; i < InitColorManager().Count(); ++i) {
        const auto& n = InitColorManager().NameAt(i);
        EXPECT_TRUE(pilNames.count(n) || system.count(n)) << std::string(n.begin(), n.end());
        if (i > 0) {
            EXPECT_LT(InitColorManager().NameAt(i - 1), n);  // sorted, no duplicates
        }
    }
}

}  // namespace
