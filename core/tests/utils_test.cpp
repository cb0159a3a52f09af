/*
 * Checks the core helpers against fixed inputs and exact results: parsing of numbers, colours,
 * lengths and dates, list texts, rectangles, escaping, hexadecimal, sorting, temporary files and
 * freeing of lists. Most parsers take a fallback, and the tests pick one that the right answer
 * cannot be mistaken for. List formats are also written and read back, so the reader and the
 * writer must agree. Some tests change the C or ICU locale, which the whole process shares, and
 * put it back at their end, as later tests depend on it.
 */
#include "core/alignments.h"
#include "core/colors.h"
#include "core/dates.h"
#include "core/numbers.h"
#include "core/rects.h"
#include "core/shortcuts.h"
#include "core/streamtext.h"
#include "core/tempfiles.h"
#include "core/texts.h"
#include "core/xmlescape.h"

#include "core_fakes.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <sstream>

using namespace qv;

TEST(Utils, IntegersBooleansFloats)
{
    // Hexadecimal is read as a 32-bit pattern, so $FFFFFFFF is -1, while a decimal number has to
    // fit the signed range, so 2147483648 is refused. $1FFFFFFFF needs 33 bits and fails too.
    struct IntCase {
        const char* text;
        bool ok;
        int32_t value;
    } ints[] = {
        {"42", true, 42},          {"-7", true, -7},        {"+3", true, 3},
        {"$1F", true, 31},         {"0x10", true, 16},      {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},  {"$1FFFFFFFF", false, 0}, {"12a", false, 0},
        {"", false, 0},            {"0x", false, 0},        {"1.5", false, 0},
    };
    for (const auto& c : ints) {
        int32_t v = 0;
        EXPECT_EQ(TryTextToInt(c.text, v), c.ok) << c.text;
        // No row has the value -99, so a fallback cannot pass for a parsed number. This line also
        // checks the values, as the one above looks only at success.
        EXPECT_EQ(TextToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
    }
    EXPECT_EQ(TextToInt("nope"), 0);

    // Down to "0.0" the default is the opposite of the expected result, so falling back to it
    // would fail the test.
    EXPECT_TRUE(TextToBool("TRUE", false));
    EXPECT_FALSE(TextToBool("fAlse", true));
    EXPECT_TRUE(TextToBool("-2", false));
    EXPECT_FALSE(TextToBool("0", true));
    EXPECT_TRUE(TextToBool("0.5", false));
    EXPECT_FALSE(TextToBool("0.0", true));
    // "yes" is not a known word: the result follows the default both times.
    EXPECT_TRUE(TextToBool("yes", true));
    EXPECT_FALSE(TextToBool("yes", false));

    EXPECT_FLOAT_EQ(TextToFloat("3,5", 0), 3.5f);
    EXPECT_FLOAT_EQ(TextToFloat("-1.25e2", 0), -125.0f);
    // A unit after the number voids the whole text; the leading 3,5 is not used.
    EXPECT_FLOAT_EQ(TextToFloat("3,5kg", 9), 9.0f);
    EXPECT_FLOAT_EQ(TextToFloat("inf", 9), 9.0f);
    EXPECT_FLOAT_EQ(TextToFloat("1e300", 9), 9.0f); // no float holds it
    double d = 0;
    EXPECT_TRUE(TryTextToFloat(" 1,25 ", d));
    EXPECT_DOUBLE_EQ(d, 1.25);
    EXPECT_FALSE(TryTextToFloat("1,2,3", d));
}

TEST(Utils, ColoursAlignmentsAnchors)
{
    // Six digits leave the top byte zero: FF0000 is 255 * 65536 = 16711680. Eight digits fill the
    // top byte as well.
    EXPECT_EQ(TextToColor("#FF0000", 7), 16711680u);
    EXPECT_EQ(TextToColor("#80FF0000", 7), 0x80FF0000u);
    EXPECT_EQ(TextToColor("255", 7), 255u);
    EXPECT_EQ(TextToColor("", 7), 7u);
    EXPECT_EQ(TextToColor("red", 7), 7u);
    EXPECT_EQ(TextToAlignment("CENTER", 0), 2);
    EXPECT_EQ(TextToAlignment("right", 0), 1);
    EXPECT_EQ(TextToAlignment("middle", 5), 5);
    // Anchors are added up as bits: 9 is 1 + 8 and 3 is 1 + 2, with left as the shared 1. The
    // names may run together without a separator.
    EXPECT_EQ(TextToAnchors("Left|Bottom", 0), 9);
    EXPECT_EQ(TextToAnchors("topleft", 0), 3);
    // An empty text means "not given" and yields the default, whereas "none" is an answer of its
    // own and clears all the bits.
    EXPECT_EQ(TextToAnchors("", 15), 15);
    EXPECT_EQ(TextToAnchors("none", 15), 0);
    EXPECT_EQ(TextToBevelShape("box", 4), 4);
}

TEST(Utils, TextHelpers)
{
    std::string s = "12,5 kg";
    StripAfterLastDigit(s);
    EXPECT_EQ(s, "12,5");
    s = "kg";
    StripAfterLastDigit(s);
    EXPECT_EQ(s, "kg");
    // In the text itself a backslash and an n become one line feed, while the doubled backslash
    // stays doubled.
    EXPECT_EQ(DecodeLineBreaks("a\\nb\\\\c"), "a\nb\\\\c");
    EXPECT_EQ(CreatePipeList(""), nullptr);
    // A blank ends an unquoted item just as the pipe does, so "b c" gives two items and "d e"
    // needs its quotes.
    EXPECT_EQ(*CreatePipeList("a|b c|\"d e\""), (std::vector<std::string>{"a", "b", "c", "d e"}));

    EXPECT_TRUE(EndsWithStr("TABLE_COST", "_COST"));
    EXPECT_FALSE(EndsWithStr("A_COST_X", "_COST"));
    EXPECT_FALSE(EndsWithStr("X", ""));

    std::string text = "a,b", token;
    // The flags are remove, then case-sensitive. With remove on, the token and its delimiter both
    // leave the text.
    FetchToken(text, ",", true, true, token);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(text, "b");
    text = "keyANDvalue";
    // "and" matches "AND" because case is ignored, and the text stays whole because remove is off.
    FetchToken(text, "and", false, false, token);
    EXPECT_EQ(token, "key");
    EXPECT_EQ(text, "keyANDvalue");
    // Without a delimiter the whole rest is the token, and removing it leaves the text empty. A
    // loop that fetches tokens can end on that.
    FetchToken(text, "|", true, true, token);
    EXPECT_EQ(token, "keyANDvalue");
    EXPECT_EQ(text, "");
}

TEST(Utils, CommaText)
{
    // Each row serves twice: its text must parse to the items, and the items must survive being
    // written and parsed again.
    struct Case {
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a b", {"a", "b"}},
        {"\"a b\",\"say \"\"hi\"\"\"", {"a b", "say \"hi\""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
        {"\"\"", {""}},
        // Control characters outside quotes separate like blanks; inside they stay.
        {"a\tb\nc", {"a", "b", "c"}},
        {" a , b ", {"a", "b"}},
        {"\"a\tb\",c", {"a\tb", "c"}},
        {"A,B\r\n", {"A", "B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommaTextToList(c.text), c.items) << c.text;
    // Lists are compared here, not texts, because writing does not keep the spelling: " a , b "
    // comes back as "a,b".
    for (const auto& c : cases)
        EXPECT_EQ(CommaTextToList(ListToCommaText(c.items)), c.items) << c.text;
    // The last item is empty and shows only as the trailing comma, which the reader turns back
    // into an empty item.
    EXPECT_EQ(ListToCommaText({"x", "y z", "q\"r", ""}), "x,\"y z\",\"q\"\"r\",");
}

TEST(Utils, DelimitedLines)
{
    // The old entry shows that the list is emptied first, not added to.
    std::vector<std::string> list{"stale"};
    SplitDelimitedText("a;\"b;c\";\"d\"\"e\";", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b;c", "d\"e", ""}));
    SplitDelimitedText("", list, '"', ';');
    EXPECT_TRUE(list.empty());
    // A quote that is never closed runs to the end of the text and takes the delimiter with it.
    SplitDelimitedText("\"open;x", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"open;x"}));
    // The second quote is followed by b, so it does not close the field. The field is still quoted
    // when the semicolon comes, which is why that stays inside as well.
    SplitDelimitedText("\"a\"b;c", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"a\"b;c"})); // a lone quote is a character

    std::vector<std::string> items{"x", "y;z", "q\"r"};
    std::string joined = JoinDelimitedText(items, '"', ';');
    EXPECT_EQ(joined, "x;\"y;z\";\"q\"\"r\"");
    SplitDelimitedText(joined, list, '"', ';');
    EXPECT_EQ(list, items);
}

TEST(Utils, LengthsAndMillimetres)
{
    // A number without a unit, a percentage and a value too large for a float all give 0. Points
    // are 1/72 inch, so 10pt is 10 * 25.4 / 72 = 3.52778, and 1440 twips make one inch.
    struct Case {
        const char* text;
        float mm;
    } cases[] = {
        {"1in", 25.4f}, {"10pt", 3.52778f}, {"2,5cm", 25.0f}, {"12mm", 12.0f}, {" 1440TW ", 25.4f},
        {"12", 0.0f},   {"50%", 0.0f},      {"", 0.0f},       {"xxcm", 0.0f},       {"1e300mm", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LengthTextToMM(c.text), c.mm, 1e-3) << c.text;
    EXPECT_EQ(FormatMillimetres(12.5), "12.50mm");

    // Texts we write keep "." whatever the user's number format is.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The copy is needed because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    std::string saved = old ? old : "C";
    // This part runs only where the German locale is installed; elsewhere setlocale returns null
    // and changes nothing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13, and it goes to
        // the even digit.
        EXPECT_EQ(FormatMillimetres(0.125), "0.12mm");
        EXPECT_NEAR(LengthTextToMM("2.5cm"), 25.0f, 1e-3);
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Utils, RecordsFromValueLists)
{
    std::vector<std::string> values{"LEFT=10", "top=20", "width=30", "height=40", "x1=5", "y1=6", "x2=2", "y2=16"};
    EXPECT_EQ(RectFromValues(values), TQVRect::Create(10, 20, 30, 40));
    EXPECT_EQ(BoundsFromValues(values), (TQVBounds{10, 20, 30, 40}));
    // A line keeps its direction in the signs of its size: the width is 2 - 5 = -3 and the height
    // 16 - 6 = 10. Normalizing it would lose which end comes first.
    EXPECT_EQ(LineFromValues(values), TQVRect::Create(5, 6, -3, 10));
    std::vector<std::string> lengths{"left=1in", "top=10mm", "width=1cm", "height=bad"};
    TQVRectF rf = RectFFromValues(lengths);
    EXPECT_NEAR(rf.X, 25.4f, 1e-3);
    EXPECT_NEAR(rf.Y, 10.0f, 1e-3);
    EXPECT_NEAR(rf.Width, 10.0f, 1e-3);
    EXPECT_EQ(rf.Height, 0.0f);
    // A width that cannot be read and a missing height both count as 0, so right equals left and
    // bottom equals top.
    EXPECT_EQ(CommaTextToBounds(" 1, 2 ,x"), (TRect{1, 2, 1, 2}));
    // The last two numbers are a size, while TRect holds edges: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(CommaTextToBounds("10,20,30,40"), (TRect{10, 20, 40, 60}));
}

TEST(Utils, Geometry)
{
    // A negative size is turned round without moving the area: x becomes 10 - 4 = 6 and y becomes
    // 20 - 6 = 14. The next two steps on r build on this result.
    TQVRect r = TQVRect::Create(10, 20, -4, -6);
    NormalizeQVRect(r);
    EXPECT_EQ(r, TQVRect::Create(6, 14, 4, 6));
    TQVRectF rf = TQVRectF::Create(1, 1, -2, 3);
    NormalizeQVRectF(rf);
    EXPECT_EQ(rf, TQVRectF::Create(-1, 1, 2, 3));
    // Inflating moves both sides, so the position drops by 1 and 2 while the size grows by 2 and
    // 4.
    InflateQVRect(r, 1, 2);
    EXPECT_EQ(r, TQVRect::Create(5, 12, 6, 10));
    OffsetQVRect(r, -5, 3);
    EXPECT_EQ(r, TQVRect::Create(0, 15, 6, 10));
    EXPECT_EQ(QVRectBottomCenter(TQVRect::Create(0, 0, 5, 4)), TQVPointF::Create(2.5f, 4));
    EXPECT_EQ(QVRectLeftCenter(TQVRect::Create(0, 0, 5, 5)), TQVPointF::Create(0, 2.5f));
    EXPECT_EQ(QVRectFToRect(TQVRectF::Create(0.5f, 0.5f, 9.9f, 9.9f)), TQVRect::Create(0, 0, 10, 10));
    EXPECT_EQ(FloatsToRect(1.7f, 2.2f, 9.5f, 9.9f), (TRect{1, 2, 10, 10}));
    EXPECT_EQ(RectToQVRect(QVRectToRect(TQVRect::Create(1, 2, 3, 4))), TQVRect::Create(1, 2, 3, 4));
    EXPECT_EQ(QVPointFToPoint(TQVPointF::Create(2.5f, 3.5f)), TQVPoint::Create(2, 4)); // halves to even
    EXPECT_EQ(QVPointFToPoint(TQVPointF::Create(-1.6f, 0.4f)), TQVPoint::Create(-2, 0));
    // Coordinates read from a file may be far beyond the integer range: they stop at its ends.
    EXPECT_EQ(QVRectFToRect(TQVRectF::Create(-1e30f, 3e9f, 1e30f, NAN)), TQVRect::Create(INT32_MIN, INT32_MAX, INT32_MAX, 0));
    // A far edge of 0 comes out as 1, so far edges move on to the next whole number even from an
    // exact one. At INT32_MAX that step must not wrap round.
    EXPECT_EQ(FloatsToRect(-1e30f, 0, 1e30f, 0), (TRect{INT32_MIN, 0, INT32_MAX, 1}));
    EXPECT_EQ(QVPointFToPoint(TQVPointF::Create(NAN, 1e20f)), TQVPoint::Create(0, INT32_MAX));

    // The nines must be overwritten in both outcomes, with the overlap or with the empty
    // rectangle.
    TQVRect c = TQVRect::Create(9, 9, 9, 9);
    EXPECT_TRUE(IntersectQVRect(c, TQVRect::Create(0, 0, 10, 10), TQVRect::Create(5, 5, 10, 10)));
    EXPECT_EQ(c, TQVRect::Create(5, 5, 5, 5));
    // The two rectangles share only the edge at x = 5, and touching is no overlap.
    EXPECT_FALSE(IntersectQVRect(c, TQVRect::Create(0, 0, 5, 5), TQVRect::Create(5, 0, 5, 5)));
    EXPECT_EQ(c, TQVRect::Empty());

    // Results lie from 0 to 359, so -720 must give 0 and not 360. INT32_MIN leaves a remainder of
    // -128, and adding 360 gives 232; it has no positive counterpart in 32 bits, so negating it
    // first would overflow.
    struct Angle {
        int32_t in, out;
    } angles[] = {{-30, 330}, {725, 5}, {360, 0}, {0, 0}, {-720, 0}, {INT32_MIN, 232}};
    for (const auto& a : angles)
        EXPECT_EQ(NormalizeAngle(a.in), a.out) << a.in;
    EXPECT_FLOAT_EQ(NormalizeAngleF(-30.5f), 329.5f);
    EXPECT_FLOAT_EQ(NormalizeAngleF(720.25f), 0.25f);
}

TEST(Utils, XmlEscaping)
{
    // An ampersand is escaped even where it already begins an entity, so escaping a text twice
    // changes it twice.
    EXPECT_EQ(XMLEscape("a&b<c>'d\"&amp;"), "a&amp;b&lt;c&gt;&apos;d&quot;&amp;amp;");
    EXPECT_EQ(XMLEscapeMultiline("a<b\nc"), "a&lt;b<BR/>c");
    std::ostringstream out;
    // Each line is trimmed, CR LF counts as one break, and an empty line still gets its own break.
    // The break stands between lines, so none follows the last.
    WriteXMLTextLines(out, "  first <line>  \r\nsecond\n\n last ");
    EXPECT_EQ(out.str(), "first &lt;line&gt;<br/>second<br/><br/>last");
}

TEST(Utils, Hexadecimal)
{
    // Each UTF-16 unit gets at least two digits but as many as it needs, so the euro sign takes
    // four. HexToString reads pairs, so only units up to FF come back as they were.
    EXPECT_EQ(StringToHex("A\xC3\xA4\xE2\x82\xAC"), "41E420AC"); // A, ä, €
    EXPECT_EQ(HexToString("41e4"), "A\xC3\xA4");
    EXPECT_EQ(HexToString("4"), "@"); // 0x40
    EXPECT_THROW(HexToString("4G"), EConvertError);
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(BytesToHex(bytes, 3), "00AB7F");

    uint8_t buf[4] = {9, 9, 9, 9};
    // The fourth byte was set to 9 beforehand and must still be 9, as only three bytes are
    // written.
    EXPECT_EQ(HexToBytes("00ab7f", buf, sizeof buf), 3u);
    EXPECT_EQ(buf[1], 0xAB);
    EXPECT_EQ(buf[3], 9);
    uint8_t small[2] = {0, 0};
    EXPECT_EQ(HexToBytes("0102030405", small, sizeof small), 2u); // stops at the buffer's end
    EXPECT_EQ(small[1], 2);
    // An odd number of digits is an error here, although HexToString accepts it.
    EXPECT_THROW(HexToBytes("abc", buf, sizeof buf), EConvertError);
    EXPECT_THROW(HexToBytes("zz", buf, sizeof buf), EConvertError);
    EXPECT_EQ(HexToBytes("", buf, sizeof buf), 0u);
}

TEST(Utils, DatesAndTimes)
{
    TDateTime v = EncodeDateTime(2024, 3, 5, 7, 8, 9, 10);
    EXPECT_EQ(DateTimeToISO8601Text(v), "2024-03-05T07:08:09.010");
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    // Values count days from 30 December 1899, which puts the first day of 1970 at 25569.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
    int y, m, d, h, n, s, ms;
    // The hour must come back as 6, not counted backwards from midnight, although the value lies
    // below zero.
    DecodeDateTime(EncodeDateTime(1899, 12, 29, 6), y, m, d, h, n, s, ms); // before day 0
    EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 29, 6}));
    EXPECT_THROW(EncodeDateTime(2023, 2, 29), EConvertError);

    // 08:08 at +01:00 is the same moment as 07:08 UTC, and a text without a zone is read like one
    // with Z. The fraction .01 means 10 milliseconds. Dates that do not exist and unknown layouts
    // give 0 instead of throwing.
    struct Case {
        const char* text;
        TDateTime value;
    } cases[] = {
        {"2024-03-05T07:08:09.010Z", v},
        {"2024-03-05T07:08:09.010", v},
        {"2024-03-05T08:08:09.010+01:00", v},
        {"20240305T070809.01", v},
        {"2024-03-05", EncodeDateTime(2024, 3, 5)},
        {"2024-3-5", EncodeDateTime(2024, 3, 5)},  // the fixed date format
        {"2024-02-30", 0},
        {"05.03.2024", 0},
        {"", 0},
    };
    // The tolerance of 1e-9 days is about 0.09 milliseconds, so an error of a single millisecond
    // still fails.
    for (const auto& c : cases)
        EXPECT_NEAR(TextToDate(c.text), c.value, 1e-9) << c.text;
    EXPECT_NEAR(TextToDateTime("2024-3-5 7:08:09"), EncodeDateTime(2024, 3, 5, 7, 8, 9), 1e-9);
    // Only the fraction of the day is kept: noon is 0.5, whatever the date.
    EXPECT_NEAR(TextToTime("2024-03-05T12:00:00Z"), 0.5, 1e-12);
    EXPECT_NEAR(TextToTime("18:00"), 0.75, 1e-12);
    EXPECT_EQ(TextToTime("2024-3-5 7:00"), 0);
    EXPECT_NEAR(TextToTime("T12:00:00"), 0.5, 1e-12);
    EXPECT_EQ(TextToDate("T12:00:00"), 0); // a time alone has no date
    // A value outside the years 1 to 9999 (a damaged file) shows as day 0, never as garbage.
    EXPECT_EQ(DateTimeToISO8601Text(1e300), "1899-12-30T00:00:00.000");
    EXPECT_EQ(DateTimeToISO8601Text(NAN), "1899-12-30T00:00:00.000");
    // These two are close to the ends of the valid range and must not be caught by the check for
    // damaged values.
    EXPECT_EQ(DateTimeToISO8601Text(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31T23:59:59.999");
    EXPECT_EQ(DateTimeToISO8601Text(EncodeDateTime(1, 1, 1, 12)), "0001-01-01T12:00:00.000");
    EXPECT_FALSE(DateToText(v).empty());
    EXPECT_EQ(DateTimeToText(v), TimeToText(v) + " " + DateToText(v));
}

TEST(Utils, ShortCuts)
{
    // The low byte is the key code and the high bits are the modifiers: 0x2000 Shift, 0x4000 Ctrl,
    // 0x8000 Alt. So 0x4053 is Ctrl with 0x53, the letter S. The names come out in the order
    // Shift, Ctrl, Alt.
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {0x4053, "Ctrl+S"}, {0x2000 | 112, "Shift+F1"}, {0xE000 | 46, "Shift+Ctrl+Alt+Del"},
        {13, "Enter"},      {96 + 5, "5"},               {0x8000 | 135, "Alt+F24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToText(c.code), c.text) << c.code;
    // A key without a name empties the whole text, so no lone "Ctrl+" appears.
    EXPECT_EQ(ShortCutToText(0x4000 | 7), "");
    EXPECT_EQ(TextToShortCut("ctrl+s"), 0x4053);
    EXPECT_EQ(TextToShortCut("^S"), 0x4053);
    // Modifiers are accepted in another order than the one they are written in.
    EXPECT_EQ(TextToShortCut("alt+shift+f1"), 0xA000 | 112);
    EXPECT_EQ(TextToShortCut("5"), 53); // the main key row comes first
    EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
    EXPECT_EQ(TextToShortCut("Ctrl+Nothing"), 0);
}

TEST(Utils, InsertionSortIsStable)
{
    // The letters record the original order. The comparison sees only the numbers, so b before e
    // and a before c can come only from a stable sort.
    std::vector<std::pair<int, char>> v{{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}};
    InsertionSortList(v, [](const auto& a, const auto& b) { return a.first - b.first; });
    EXPECT_EQ(v, (std::vector<std::pair<int, char>>{{1, 'b'}, {1, 'e'}, {2, 'd'}, {3, 'a'}, {3, 'c'}}));
}

TEST(Utils, TempFileIsCreatedEmpty)
{
    std::string name = CreateTempFileName();
    EXPECT_NE(name.find("/qv"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(name), 0u);
    // The first file still exists here, so the second call has to choose another name.
    EXPECT_NE(CreateTempFileName(), name);
    std::filesystem::remove(name);
}

TEST(Utils, StringStreamTextChannel)
{
    // The old content must be gone after Rewrite, which the size check below would show.
    std::string stream = "old";
    TStringStreamText file;
    AssignStringStreamText(file, stream);
    file.SetCodePage(TTextCodePage::UTF16LE);
    file.Rewrite();
    std::string line(200, 'x');
    line += "ä€😀"; // crosses the 128-character buffer with multi-byte characters
    file.Out() << line << "\n";
    file.Close();
    // The units are 200 for the x's, one each for ä and €, two for the emoji as a surrogate pair
    // and one for the line feed: 205 units or 410 bytes, with no byte order mark.
    EXPECT_EQ(stream.size(), (200 + 1 + 1 + 2 + 1) * 2u);
    // Byte 400 is where the 200 x's end. The length is given because the bytes contain a zero,
    // which would otherwise end the string.
    EXPECT_EQ(stream.substr(400, 4), std::string("\xE4\x00\xAC\x20", 4));

    // The text so far ends in a line feed, so the appended word becomes a second line.
    file.Append();
    file.Out() << "end";
    file.Close();
    file.Reset();
    std::string first, second;
    std::getline(file.In(), first);
    std::getline(file.In(), second);
    EXPECT_EQ(first, line);
    EXPECT_EQ(second, "end");

    std::string plain;
    AssignStringStreamText(file, plain);
    file.SetCodePage(TTextCodePage::UTF8);
    file.Rewrite();
    file.Out() << "Grüße";
    file.Close();
    EXPECT_EQ(plain, "Grüße");

    // A channel that was never bound to a string must refuse to open.
    TStringStreamText unbound;
    EXPECT_THROW(unbound.Reset(), std::logic_error);
}

TEST(Utils, CurrencyInTheUsersNumberFormat)
{
    icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // In German the dot groups digits and the comma starts the decimals. Currency keeps four
    // decimals, so .56789 is rounded to .5679.
    EXPECT_DOUBLE_EQ(TextToCurrency("1.234,56789", -1), 1234.5679);
    EXPECT_DOUBLE_EQ(TextToCurrency("12 Euro", -1), -1);
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_DOUBLE_EQ(TextToCurrency("1,234.5", -1), 1234.5);
    EXPECT_DOUBLE_EQ(TextToCurrency("", -1), -1);
    // EXPECT checks do not leave the test when they fail, so this line is reached even then.
    icu::Locale::setDefault(saved, status);
}

using qv::testing::TCounted;

TEST(Utils, FreeListObjectsEmptiesSlotsAndKeepsCount)
{
    int deaths = 0;
    std::vector<TCounted*> list{new TCounted(&deaths), nullptr, new TCounted(&deaths)};
    // Null slots are skipped, freed slots become null and the size stays 3, so indexes into the
    // list remain valid.
    FreeListObjects(&list);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list, (std::vector<TCounted*>{nullptr, nullptr, nullptr}));
    // The type has to be spelled out because nullptr gives the compiler nothing to deduce it from.
    FreeListObjects<TCounted>(nullptr);

    std::vector<std::pair<std::string, TCounted*>> lines{{"a", new TCounted(&deaths)}, {"b", nullptr}};
    // Only the object of each pair goes; its text stays. The count rises from 2 to 3.
    FreeStringListObjects(&lines);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(lines[0].first, "a");
    EXPECT_EQ(lines[0].second, nullptr);
}
