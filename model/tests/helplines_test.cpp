/*
 * Checks how help lines are added, written as XML and read back in two forms. The room form writes
 * a plain number, the card form a length in millimetres that may be read in other units. Most
 * tests fill a THelpLines, compare the exact text from a string stream, then parse it into a
 * second list through readBack. The others feed hand-written elements straight to the reader to
 * pin down which are dropped and which become a line with a default.
 */
#include "model/helplines.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <sstream>

using namespace qv;

namespace {

// Wraps the fragment in a root element, because several sibling elements alone are not a
// well-formed document, and hands the attributes of each help-line to the reader of the chosen
// form. A failed ASSERT here leaves only this helper, so callers check the count themselves.
void readBack(const std::string& xml, THelpLines& into, bool roomForm)
{
    TXmlParser p;
    p.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) {
        if (!XmlSameName(n, "help-line"))
            return;
        if (roomForm)
            into.AddHelpLineFromRoomXML(a);
        else
            into.AddHelpLineFromXML(a);
    };
    ASSERT_TRUE(p.Parse("<room>" + xml + "</room>")) << p.LastError();
}

} // namespace

TEST(HelpLines, RoomFormExactTextAndRoundTrip)
{
    THelpLines hl;
    hl.AddHelpLine(hlHorz, 123.4f);
    hl.AddHelpLine(hlVert, 100.5f);
    hl.AddHelpLine(hlVert, 0);
    // Negative, infinite and NaN positions are refused with a null result and add nothing, which
    // is why three lines, not six, are written below. Zero is the lowest position accepted.
    EXPECT_EQ(hl.AddHelpLine(hlHorz, -0.5f), nullptr);
    EXPECT_EQ(hl.AddHelpLine(hlHorz, std::numeric_limits<float>::infinity()), nullptr);
    EXPECT_EQ(hl.AddHelpLine(hlHorz, std::numeric_limits<float>::quiet_NaN()), nullptr);
    std::ostringstream out;
    hl.WriteRoomXML(out);
    // 123.4 has no exact float value; widened to double and written with 15 significant digits, it
    // shows as 123.400001525879. Reading that back gives the same float again, so the comparisons
    // below can be exact.
    EXPECT_EQ(out.str(), "<help-line type=\"horizontal\" position=\"123.400001525879\" />\n"
                         "<help-line type=\"vertical\" position=\"100.5\" />\n"
                         "<help-line type=\"vertical\" position=\"0\" />\n");
    THelpLines back;
    readBack(out.str(), back, true);
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(back.GetItem(0).Position, 123.4f);
    EXPECT_EQ(back.GetItem(0).HelpLineType, hlHorz);
    EXPECT_EQ(back.GetItem(1).Position, 100.5f);
    EXPECT_EQ(back.GetItem(1).HelpLineType, hlVert);
}

namespace {
// A German-style number format: "," as decimal point, "." grouping thousands.
struct GermanNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // An octal escape: one char of value 3, meaning groups of three digits. 12345.5 would come out
    // as "12.345,5" under this format.
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(HelpLines, RoomFormIgnoresUserLocale)
{
    // Files carry "." whatever the user's number format; "," from older files is read.
    std::locale german(std::locale::classic(), new GermanNumbers);
    // The global locale affects the whole process, so the old one is kept and put back before the
    // checks. The locale object owns the facet made with new and deletes it.
    std::locale old = std::locale::global(german);
    THelpLines hl;
    hl.AddHelpLine(hlVert, 100.5f);
    hl.AddHelpLine(hlHorz, 12345.5f);
    std::ostringstream out;
    // A stream built after the global change already has this locale; imbue states it explicitly,
    // so both routes to a comma are covered.
    out.imbue(german);
    hl.WriteRoomXML(out);
    std::locale::global(old);
    EXPECT_EQ(out.str(), "<help-line type=\"vertical\" position=\"100.5\" />\n"
                         "<help-line type=\"horizontal\" position=\"12345.5\" />\n");
    THelpLines back;
    readBack("<help-line type=\"vertical\" position=\"100,5\" />", back, true);
    ASSERT_EQ(back.Count(), 1u);
    EXPECT_EQ(back.GetItem(0).Position, 100.5f);
}

TEST(HelpLines, RoomFormReadCases)
{
    // Names and type values match in any letter case, and an unknown type such as "diagonal" falls
    // back to horizontal. A missing attribute, or a position that is empty, not a number, negative
    // or too large for a float, adds no line. For count 0 the type and position columns are not
    // compared.
    struct Case {
        const char* xml;
        int count;
        THelpLineType type;
        float pos;
    } cases[] = {
        {"<help-line type=\"Vertical\" position=\"10\"/>", 1, hlVert, 10},
        {"<help-line TYPE=\"diagonal\" Position=\"7.25\"/>", 1, hlHorz, 7.25f},
        {"<help-line type=\"vertical\" position=\"\"/>", 0, hlHorz, 0},
        {"<help-line type=\"vertical\" position=\"abc\"/>", 0, hlHorz, 0},
        {"<help-line type=\"vertical\"/>", 0, hlHorz, 0},
        {"<help-line position=\"5\"/>", 0, hlHorz, 0},
        {"<help-line type=\"vertical\" position=\"-3\"/>", 0, hlHorz, 0},
        {"<help-line type=\"vertical\" position=\"1e300\"/>", 0, hlHorz, 0}, // past the single range
    };
    for (const auto& c : cases) {
        THelpLines hl;
        readBack(c.xml, hl, true);
        ASSERT_EQ(int(hl.Count()), c.count) << c.xml;
        if (c.count) {
            EXPECT_EQ(hl.GetItem(0).HelpLineType, c.type) << c.xml;
            EXPECT_EQ(hl.GetItem(0).Position, c.pos) << c.xml;
        }
    }
}

TEST(HelpLines, CardFormMillimetres)
{
    THelpLines hl;
    hl.AddHelpLine(hlHorz, 12.5f);
    hl.AddHelpLine(hlVert, 3);
    std::ostringstream out;
    hl.WriteXML(out);
    EXPECT_EQ(out.str(), "<help-line type=\"horizontal\" position=\"12.50mm\" />\n"
                         "<help-line type=\"vertical\" position=\"3.00mm\" />\n");
    THelpLines back;
    // Two lines come from the written text and three from here, five in all. Spaces around the
    // value and a decimal comma are accepted: " 1in " gives 25.4 and "2,5cm" gives 25.
    readBack(out.str() + "<help-line type=\"vertical\" position=\" 1in \"/>"
                         "<help-line type=\"vertical\" position=\"2,5cm\"/>"
                         "<help-line type=\"vertical\" position=\"12\"/>",
             back, false);
    ASSERT_EQ(back.Count(), 5u);
    EXPECT_NEAR(back.GetItem(0).Position, 12.5, 1e-4);
    EXPECT_NEAR(back.GetItem(2).Position, 25.4, 1e-4);
    EXPECT_NEAR(back.GetItem(3).Position, 25.0, 1e-4);
    EXPECT_EQ(back.GetItem(4).Position, 0.0f); // no unit: placed at 0
}

// Unlike the room form, a position that cannot be used still adds a line, at 0: "50%" and "xxmm"
// show it. Points are 1/72 inch, so 10pt is 10 * 25.4 / 72 = 3.52778 mm; twips are 1/1440 inch, so
// 283.5TW is about 5.0006 mm.
TEST(HelpLines, CardFormLengthUnits)
{
    struct Case {
        const char* pos;
        float mm;
    } cases[] = {{"10pt", 3.52778f}, {"283.5TW", 5.0006f}, {"1,5CM", 15.0f}, {"50%", 0}, {"xxmm", 0}};
    for (const auto& c : cases) {
        THelpLines hl;
        readBack(std::string("<help-line type='horizontal' position='") + c.pos + "'/>", hl, false);
        ASSERT_EQ(hl.Count(), 1u) << c.pos;
        EXPECT_NEAR(hl.GetItem(0).Position, c.mm, 1e-3) << c.pos;
    }
}
