#include "core/textservices.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(TextServices, EscapeControlChars)
{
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
    std::vector<std::string> list{"stale"};
    for (const auto& c : cases) {
        SplitByChar(c.in, ':', list);
        EXPECT_EQ(list, c.out) << c.in;
    }
}

TEST(TextServices, TransliterateToASCII)
{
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
