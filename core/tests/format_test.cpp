/*
 * Pins what Format and FormatArgs return by comparing whole output strings, from argument choice,
 * width and precision to the fallback: a pattern that does not fit its arguments comes back
 * unchanged.
 */
#include "core/format.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Format, PlaceholdersFilledFromArguments)
{
    EXPECT_EQ(Format("Members of Group '%s'", "Family"), "Members of Group 'Family'");
    EXPECT_EQ(Format("%d guests, %s", 12, "Family"), "12 guests, Family");
    EXPECT_EQ(Format("100%% of %s", "Family"), "100% of Family");
    EXPECT_EQ(Format("[%8s|%-8s]", "Family", "Family"), "[  Family|Family  ]");
    // The number before the colon is a zero-based argument index, so %1:s takes "Family" and %0:d
    // takes 12.
    EXPECT_EQ(Format("%1:s %0:d", 12, "Family"), "Family 12"); // translations may reorder
    EXPECT_EQ(Format("%.3s", "Family"), "Fam");
}

TEST(Format, NumberConversions)
{
    EXPECT_EQ(Format("%d|%5d|%-4d|%.3d", -7, 42, 3, 5), "-7|   42|3   |005");
    // Read as 32 unsigned bits, -1 is 2^32 - 1.
    EXPECT_EQ(Format("%x %u", 255, -1), "FF 4294967295");
    EXPECT_EQ(Format("%.2f %f", 3.14159, 2), "3.14 2.00");
    EXPECT_EQ(Format("%n", 1234567.891), "1,234,567.89");
    // The star takes the width 4 from the arguments, ahead of the value.
    EXPECT_EQ(Format("%*d", 4, 7), "   7");
    EXPECT_EQ(Format("%s", 5), "5");
    EXPECT_EQ(Format("%5s", "äöü"), "  äöü"); // width counts characters, not bytes
}

TEST(Format, MismatchGivesRawText)
{
    // A translated text that does not fit its arguments must never read past them.
    const char* bad[] = {"%s and %s", "%d items", "%z", "trailing %", "%5", "%2:s"};
    for (const char* f : bad) {
        bool ok = true;
        std::string out = FormatArgs(f, {TFormatArg("word")}, &ok);
        EXPECT_FALSE(ok) << f;
        EXPECT_EQ(out, f);
    }
    EXPECT_EQ(Format("%d", 1.5), "%d");
}
