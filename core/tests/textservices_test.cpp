/*
 * Checks the escaping of control characters, splitting at a character, transliteration to ASCII,
 * and wildcard and regular expression matching, mostly with tables of inputs and expected results.
 * Some calls work in pairs: UnescapeControlChars reads what EscapeControlChars writes, and
 * WildcardToRegex makes the pattern that CreateRegex turns into a handle for MatchRegex. The
 * caller owns the handle and gives it back with FreeRegex.
 */
#include "core/textservices.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(TextServices, EscapeControlChars)
{
    // The first input needs its length, 11, because it holds a NUL at which a plain literal would
    // end. The literal is split after \x06, since the following "e" would otherwise be read as
    // another hexadecimal digit.
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("a\nb\tc\0d\x06" "e\\f", 11), "a\\nb\\tc\\zd\\ie\\\\f"},
        {"line one\r\nline two", "line one\\r\\nline two"},
        {"\xF0\x9F\x8E\x89 caf\xC3\xA9", "\xF0\x9F\x8E\x89 caf\xC3\xA9"}, // non-BMP and accented copied
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControlChars(c.in), c.out);
}

TEST(TextServices, UnescapeControlChars)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\\nb\\tc\\zd\\ie\\\\f", "a\nb\tcd\x06" "e\\f"}, // the NUL does not come back
        {"\\s", "\""},                                        // the substitute
        {"\\q", "q"},
        {"\\r\\n", "\r\n"},
        {"end\\", "end"}, // a lone backslash at the end is dropped
        {"caf\xC3\xA9 \xF0\x9F\x8E\x89\\n", "caf\xC3\xA9 \xF0\x9F\x8E\x89\n"},
    };
    // The second argument is the character that \s turns into. An unknown escape such as \q loses
    // just its backslash.
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeControlChars(c.in, '"'), c.out) << c.in;
    // The round trip works here because the text holds no NUL, which unescaping would drop.
    const std::string raw("x\n\t\x06\\y", 6);
    EXPECT_EQ(UnescapeControlChars(EscapeControlChars(raw), '"'), raw);
}

TEST(TextServices, SplitByChar)
{
    struct Case {
        std::string in;
        std::vector<std::string> out;
    } cases[] = {
        {"", {""}},
        {"a:b", {"a", "b"}},
        {"a::b:", {"a", "", "b", ""}},
        {":", {"", ""}},
        {"NAME:1:120:1", {"NAME", "1", "120", "1"}},
    };
    // One list serves all the cases, so anything left over from "stale" or from an earlier case
    // would show.
    std::vector<std::string> list{"stale"};
    for (const auto& c : cases) {
        SplitByChar(c.in, ':', list);
        EXPECT_EQ(list, c.out) << c.in;
    }
}

TEST(TextServices, TransliterateToASCII)
{
    // One letter can become two, as Æ gives AE and ß gives ss, so the result may have more letters
    // than the input.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"M\xC3\xBCller", "Muller"},
        {"\xC3\x86sir \xC3\x98stergaard", "AEsir Ostergaard"},
        {"Fran\xC3\xA7ois \xC5\x81\xC3\xB3\xC5\xBA", "Francois Loz"},
        {"stra\xC3\x9F" "e", "strasse"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransliterateToASCII(c.in), c.out) << c.in;
    // Other scripts are not Latin: they pass unchanged.
    EXPECT_EQ(TransliterateToASCII("\xE5\xBC\xA0"), "\xE5\xBC\xA0");
}

TEST(TextServices, WildcardToRegex)
{
    struct Case {
        std::string pattern, text;
        bool matches;
    } cases[] = {
        {"S*h", "Smith", true},
        {"S*h", "Smithers", false}, // anchored at the end
        {"S*h", "aSmith", false},   // and at the start
        {"Sm?th", "Smyth", true},
        {"Sm?th", "Smth", false},
        {"a.b", "a.b", true},
        {"a.b", "axb", false}, // "." is literal
        {"(x)+[y]{2}|z^$\\", "(x)+[y]{2}|z^$\\", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"M\xC3\xBC*", "M\xC3\xBCller", true},
    };
    for (const auto& c : cases) {
        std::string re = WildcardToRegex(c.pattern);
        TRegexHandle h = CreateRegex(re, 0);
        // Stops at a pattern that does not compile: a null handle matches nothing, so the cases
        // that expect false would otherwise pass unnoticed.
        ASSERT_NE(h, nullptr) << re;
        EXPECT_EQ(MatchRegex(h, c.text), c.matches) << c.pattern << " on " << c.text;
        FreeRegex(h);
    }
    EXPECT_EQ(WildcardToRegex("a*b?"), "^a.*b.$");
}

TEST(TextServices, RegexHandles)
{
    // Unanchored patterns find a match anywhere; flags are ICU's.
    TRegexHandle h = CreateRegex("mit", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(MatchRegex(h, "Smith"));
    EXPECT_FALSE(MatchRegex(h, "SMITH"));
    EXPECT_TRUE(MatchRegex(h, "Schmitt")); // the handle is reusable
    FreeRegex(h);
    h = CreateRegex("mit", 2 /* UREGEX_CASE_INSENSITIVE */);
    EXPECT_TRUE(MatchRegex(h, "SMITH"));
    FreeRegex(h);

    // Bad patterns and invalid UTF-8 give no handle; a null handle matches nothing.
    EXPECT_EQ(CreateRegex("a(b", 0), nullptr);
    EXPECT_EQ(CreateRegex("[", 0), nullptr);
    // \xC3 opens a two-byte character whose second byte is not there.
    EXPECT_EQ(CreateRegex("a\xC3", 0), nullptr);
    EXPECT_FALSE(MatchRegex(nullptr, "x"));
    FreeRegex(nullptr);
}
