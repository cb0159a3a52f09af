/*
 * Exercises a collection of named print areas: finding one by name, moving its edges by handles,
 * and storing the areas as XML lines. A drag may turn an area inside out, and its negative size
 * stays until Normalize turns it round. WriteXML writes a line per area, and readBack sends such
 * lines through the parser into AddPrintAreaFromXML. Reading also turns inside-out areas round and
 * cuts them at the world's edge.
 */
#include "model/printareas.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace qv;

namespace {

// Reads the "printarea" lines of a text back into a collection.
void readBack(const std::string& xml, TPrintAreas& into)
{
    TXmlParser p;
    p.OnStartElement = [&](const std::string& n, const TXmlAttributes& a) {
        if (XmlSameName(n, "printarea"))
            into.AddPrintAreaFromXML(a);
    };
    // The lines need a common root element to form a valid document. A failed ASSERT leaves this
    // helper but not the calling test, so callers check the count before they index.
    ASSERT_TRUE(p.Parse("<room>" + xml + "</room>")) << p.LastError();
}

} // namespace

TEST(PrintAreas, GetByNameFirstIgnoringCase)
{
    // Names that differ only in case may coexist, and the search returns the one added first. With
    // two areas the valid indexes are 0 and 1.
    TPrintAreas pa;
    pa.AddPrintArea("Stage", TQVRect::Create(0, 0, 10, 10));
    pa.AddPrintArea("stage", TQVRect::Create(5, 5, 10, 10));
    ASSERT_NE(pa.GetByName("STAGE"), nullptr);
    EXPECT_EQ(pa.GetByName("STAGE"), &pa.GetItems(0));
    EXPECT_EQ(pa.GetByName("Bar"), nullptr);
    EXPECT_THROW(pa.GetItems(2), std::out_of_range);
}

TEST(PrintAreas, SetPrintAreaPosGrips)
{
    // Every case starts from left 100, top 100, width 200, height 100. Moving the left or top edge
    // keeps the opposite edge in place: left at 152 gives 300 - 152 = 148. The right edge at 50
    // gives 50 - 100 = -50. The icon moves the whole area and keeps its size.
    struct Case {
        TPrintAreaHandle pah;
        TQVPointF pt;
        TQVRect want;
    } cases[] = {
        {pahLeft, {150.5f, 0}, {150, 100, 150, 100}},  // 150.5 rounds half to even
        {pahLeft, {151.5f, 0}, {152, 100, 148, 100}},
        {pahTop, {0, 120}, {100, 120, 200, 80}},
        {pahRight, {50, 0}, {100, 100, -50, 100}},      // negative width is kept
        {pahBottom, {0, 300}, {100, 100, 200, 200}},
        {pahIcon, {10.4f, 20.6f}, {10, 21, 200, 100}},
    };
    for (const auto& c : cases) {
        TPrintAreaItem it("A", TQVRect::Create(100, 100, 200, 100));
        it.SetPrintAreaPos(c.pah, c.pt);
        EXPECT_EQ(it.FAreaRect, c.want) << int(c.pah);
    }
    // Two different limits: 3e10 does not fit a 32-bit integer at all, while 2000000000 fits but
    // the width from -2000000000 would be 4000000000.
    TPrintAreaItem far("F", TQVRect::Create(0, 0, 10, 10));
    EXPECT_THROW(far.SetPrintAreaPos(pahIcon, {3e10f, 0}), std::range_error);
    TPrintAreaItem wide("W", TQVRect::Create(-2000000000, 0, 10, 10));
    EXPECT_THROW(wide.SetPrintAreaPos(pahRight, {2000000000.0f, 0}), std::overflow_error);
}

TEST(PrintAreas, WriteExactLineAndReadBack)
{
    TPrintAreas pa;
    // The name holds the characters that must be escaped inside an attribute. An empty name is
    // still written, as an empty attribute.
    pa.AddPrintArea("Stage & \"Bar\" <1>", TQVRect::Create(10, -20, 300, 400));
    pa.AddPrintArea("", TQVRect::Create(0, 0, 1, 2));
    std::ostringstream out;
    pa.WriteXML(out);
    EXPECT_EQ(out.str(),
              "<printarea name=\"Stage &amp; &quot;Bar&quot; &lt;1&gt;\" left=\"10\" top=\"-20\" width=\"300\" "
              "height=\"400\" />\n"
              "<printarea name=\"\" left=\"0\" top=\"0\" width=\"1\" height=\"2\" />\n");
    TPrintAreas back;
    readBack(out.str(), back);
    ASSERT_EQ(back.Count(), 2u);
    EXPECT_EQ(back.GetItems(0).FAreaName, "Stage & \"Bar\" <1>");
    EXPECT_EQ(back.GetItems(0).FAreaRect, TQVRect::Create(10, -20, 300, 400));
}

TEST(PrintAreas, MissingOrBadNumbersReadAsZero)
{
    // Neither "x" nor "1.5" is a whole number, so both read as 0; the fraction is not cut to 1.
    // The area is added all the same.
    TPrintAreas pa;
    readBack("<printarea name=\"A\" left=\"x\" /><printarea top=\"7\" width=\"1.5\"/>", pa);
    ASSERT_EQ(pa.Count(), 2u);
    EXPECT_EQ(pa.GetItems(0).FAreaName, "A");
    EXPECT_EQ(pa.GetItems(0).FAreaRect, TQVRect::Create(0, 0, 0, 0));
    EXPECT_EQ(pa.GetItems(1).FAreaName, "");
    EXPECT_EQ(pa.GetItems(1).FAreaRect, TQVRect::Create(0, 7, 0, 0));
}

TEST(PrintAreas, AssignCopiesNameAndRect)
{
    TPrintAreaItem a("A", TQVRect::Create(1, 2, 3, 4)), b;
    b.Assign(a);
    EXPECT_EQ(b.FAreaName, "A");
    EXPECT_EQ(b.FAreaRect, a.FAreaRect);
}

// An area dragged inside out covers the same rectangle once the drag ends, and one
// stored inside out (older files) reads back as that rectangle too.
TEST(PrintAreas, InsideOutAreaKeepsItsRectangle)
{
    TPrintAreas pa;
    // The reference points at the item inside the collection, so WriteXML below sees the dragged
    // rectangle.
    TPrintAreaItem& dragged = pa.AddPrintArea("A", TQVRect::Create(100, 100, 200, 100));
    dragged.SetPrintAreaPos(pahRight, TQVPointF{50, 0});
    dragged.SetPrintAreaPos(pahBottom, TQVPointF{0, 40});
    EXPECT_EQ(dragged.FAreaRect, TQVRect::Create(100, 100, -50, -60)) << "inside out while dragged";
    // Left becomes 100 - 50 = 50 and top 100 - 60 = 40, with both sizes made positive.
    dragged.Normalize();
    EXPECT_EQ(dragged.FAreaRect, TQVRect::Create(50, 40, 50, 60));

    std::ostringstream out;
    pa.WriteXML(out);
    TPrintAreas back;
    readBack(out.str(), back);
    ASSERT_EQ(back.Count(), 1u);
    EXPECT_EQ(back.GetItems(0).FAreaRect, TQVRect::Create(50, 40, 50, 60));

    // Area C runs from -10000090 to -9999990 once turned round; cut at -10000000 it keeps a width
    // of 10.
    TPrintAreas stored;
    readBack(R"(<printarea name="B" left="100" top="100" width="-50" height="-60" />)"
             R"(<printarea name="C" left="-9999990" top="0" width="-100" height="10" />)",
             stored);
    ASSERT_EQ(stored.Count(), 2u);
    EXPECT_EQ(stored.GetItems(0).FAreaRect, TQVRect::Create(50, 40, 50, 60));
    EXPECT_EQ(stored.GetItems(1).FAreaRect, TQVRect::Create(-10000000, 0, 10, 10)) << "cut at the world's edge";
}
