// Colours read from texts.
#include "core/colors.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Colors, TextToColorReadsHashHexAndDecimal)
{
    // #FF0000 is 255 * 65536 = 16711680; the default 7 is expected just where a text is refused.
    EXPECT_EQ(TextToColor("#FF0000", 7), 16711680u);
    EXPECT_EQ(TextToColor("#80FF0000", 7), 0x80FF0000u);
    EXPECT_EQ(TextToColor("255", 7), 255u);
    EXPECT_EQ(TextToColor("", 7), 7u);
    EXPECT_EQ(TextToColor("red", 7), 7u);
}
