/*
 * Checks the shared text helpers against fixed values: the defaults of a font style, the order and
 * padding of hex bytes, and the splitting of lists. Cases run through a table and report the text
 * that failed.
 */
#include "output/textshared.h"

#include <gtest/gtest.h>

using namespace qvt;

TEST(TextShared, FontInfoDefaults) {
    const TSVGFontInfo info;
    EXPECT_EQ(info.family, uwstring(u"Arial"));
    EXPECT_EQ(info.size, 10.0);
    EXPECT_EQ(info.weight, 400);
    EXPECT_EQ(info.style, 0);
    EXPECT_EQ(info.extra, 0);
}

TEST(TextShared, FormatHexBytes4) {
    EXPECT_EQ(FormatHexBytes4(255, 0, 128, 10), "FF00800A");
    EXPECT_EQ(FormatHexBytes4(0, 0, 0, 0), "00000000");
}

TEST(TextShared, SplitString) {
    const struct {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<uwstring> tokens;
    } cases[] = {
        {u"Arial, Helvetica ,serif", u",", {u"Arial", u"Helvetica", u"serif"}},
        {u"", u",", {}},
        {u",,,", u",", {}},
        {u"a,,b", u",", {u"a", u"b"}},
        {u"0 0, 100\t50", u" ,", {u"0", u"0", u"100\t50"}},
        {u"a,  ,b", u",", {u"a", u"", u"b"}},  // blanks alone trim to an empty token
    };
    for (const auto& c : cases) {
        // The stale token must be gone afterwards: SplitString replaces the list and does not
        // append to it.
        std::vector<uwstring> tokens{u"stale"};
        SplitString(c.text, c.delimiters, tokens);
        EXPECT_EQ(tokens, c.tokens) << uwstring(c.text).ToUTF8();
    }
}
