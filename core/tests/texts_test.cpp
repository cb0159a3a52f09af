// Text helpers: tokens, comma and delimited lists, hexadecimal, sorting and list cleanup.
#include "core/texts.h"

#include "core_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qv;
using qv::testing::TCounted;

TEST(Texts, TextHelpers)
{
    // Everything after the last digit goes, here the blank and the unit. A text without a digit
    // stays whole instead of becoming empty.
    std::string s = "12,5 kg";
    StripAfterLastDigit(s);
    EXPECT_EQ(s, "12,5");
    s = "kg";
    StripAfterLastDigit(s);
    EXPECT_EQ(s, "kg");
    // Backslash and n become a line feed, but the doubled backslash stays doubled: only line
    // breaks are decoded, not every escape.
    EXPECT_EQ(DecodeLineBreaks("a\\nb\\\\c"), "a\nb\\\\c");
    EXPECT_EQ(CreatePipeList(""), nullptr);
    EXPECT_EQ(*CreatePipeList("a|b c|\"d e\""), (std::vector<std::string>{"a", "b", "c", "d e"}));

    EXPECT_TRUE(EndsWithStr("TABLE_COST", "_COST"));
    EXPECT_FALSE(EndsWithStr("A_COST_X", "_COST"));
    EXPECT_FALSE(EndsWithStr("X", ""));

    std::string text = "a,b", token;
    // With both flags set, the token and its separator are taken off the front of the text, which
    // leaves "b".
    FetchToken(text, ",", true, true, token);
    EXPECT_EQ(token, "a");
    EXPECT_EQ(text, "b");
    text = "keyANDvalue";
    // With both flags off the text keeps its content, and "and" finds "AND", so the search ignores
    // case.
    FetchToken(text, "and", false, false, token);
    EXPECT_EQ(token, "key");
    EXPECT_EQ(text, "keyANDvalue");
    // A separator that does not occur makes the whole text the token and leaves nothing behind.
    FetchToken(text, "|", true, true, token);
    EXPECT_EQ(token, "keyANDvalue");
    EXPECT_EQ(text, "");
}

TEST(Texts, CommaText)
{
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
    // From items to text and back. The text may differ from the case's own, as "a b" is one way to
    // write the items a and b, but the items must come back the same.
    for (const auto& c : cases)
        EXPECT_EQ(CommaTextToList(ListToCommaText(c.items)), c.items) << c.text;
    EXPECT_EQ(ListToCommaText({"x", "y z", "q\"r", ""}), "x,\"y z\",\"q\"\"r\",");
}

TEST(Texts, DelimitedLines)
{
    std::vector<std::string> list{"stale"};
    // The trailing ';' opens one more item, an empty one, so the list has four. "stale" must be
    // gone, as the call replaces the content.
    SplitDelimitedText("a;\"b;c\";\"d\"\"e\";", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b;c", "d\"e", ""}));
    SplitDelimitedText("", list, '"', ';');
    EXPECT_TRUE(list.empty());
    // A quote that is never closed runs to the end of the text and takes the separator with it.
    SplitDelimitedText("\"open;x", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"open;x"}));
    SplitDelimitedText("\"a\"b;c", list, '"', ';');
    EXPECT_EQ(list, (std::vector<std::string>{"a\"b;c"})); // a lone quote is a character

    std::vector<std::string> items{"x", "y;z", "q\"r"};
    std::string joined = JoinDelimitedText(items, '"', ';');
    EXPECT_EQ(joined, "x;\"y;z\";\"q\"\"r\"");
    SplitDelimitedText(joined, list, '"', ';');
    EXPECT_EQ(list, items);
}

TEST(Texts, Hexadecimal)
{
    // The digits are code points, not UTF-8 bytes: U+00E4 gives E4 and U+20AC gives 20AC, so the
    // number of digits per character varies.
    EXPECT_EQ(StringToHex("A\xC3\xA4\xE2\x82\xAC"), "41E420AC"); // A, ä, €
    EXPECT_EQ(HexToString("41e4"), "A\xC3\xA4");
    // An odd last digit counts as the high half of its byte, whereas HexToBytes below throws on an
    // odd number of digits.
    EXPECT_EQ(HexToString("4"), "@"); // 0x40
    EXPECT_THROW(HexToString("4G"), EConvertError);
    const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(BytesToHex(bytes, 3), "00AB7F");

    uint8_t buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(HexToBytes("00ab7f", buf, sizeof buf), 3u);
    EXPECT_EQ(buf[1], 0xAB);
    // Bytes past the returned count keep their old value.
    EXPECT_EQ(buf[3], 9);
    uint8_t small[2] = {0, 0};
    EXPECT_EQ(HexToBytes("0102030405", small, sizeof small), 2u); // stops at the buffer's end
    EXPECT_EQ(small[1], 2);
    EXPECT_THROW(HexToBytes("abc", buf, sizeof buf), EConvertError);
    EXPECT_THROW(HexToBytes("zz", buf, sizeof buf), EConvertError);
    EXPECT_EQ(HexToBytes("", buf, sizeof buf), 0u);
}

TEST(Texts, InsertionSortIsStable)
{
    std::vector<std::pair<int, char>> v{{3, 'a'}, {1, 'b'}, {3, 'c'}, {2, 'd'}, {1, 'e'}};
    // The comparer sees only the numbers; the letters show the former order of equal ones, so 'b'
    // must stay before 'e' and 'a' before 'c'.
    InsertionSortList(v, [](const auto& a, const auto& b) { return a.first - b.first; });
    EXPECT_EQ(v, (std::vector<std::pair<int, char>>{{1, 'b'}, {1, 'e'}, {2, 'd'}, {3, 'a'}, {3, 'c'}}));
}

TEST(Texts, FreeListObjectsEmptiesSlotsAndKeepsCount)
{
    int deaths = 0;
    std::vector<TCounted*> list{new TCounted(&deaths), nullptr, new TCounted(&deaths)};
    // Slots are set to null rather than erased, so indexes stay valid and no pointer to a deleted
    // object remains. The slot that is null already is passed over.
    FreeListObjects(&list);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list, (std::vector<TCounted*>{nullptr, nullptr, nullptr}));
    FreeListObjects<TCounted>(nullptr);

    std::vector<std::pair<std::string, TCounted*>> lines{{"a", new TCounted(&deaths)}, {"b", nullptr}};
    // The strings stay and only the objects go. One line holds an object, so deaths rises from 2
    // to 3.
    FreeStringListObjects(&lines);
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(lines[0].first, "a");
    EXPECT_EQ(lines[0].second, nullptr);
}
