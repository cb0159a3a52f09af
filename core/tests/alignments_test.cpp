// Alignments, anchors and bevel shapes read from texts.
#include "core/alignments.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Alignments, AlignmentsAnchorsAndBevels)
{
    EXPECT_EQ(TextToAlignment("CENTER", 0), 2);
    EXPECT_EQ(TextToAlignment("right", 0), 1);
    EXPECT_EQ(TextToAlignment("middle", 5), 5);
    // Anchors add up as bits: 9 is 1 + 8 and 3 is 1 + 2, so left is the shared 1.
    EXPECT_EQ(TextToAnchors("Left|Bottom", 0), 9);
    EXPECT_EQ(TextToAnchors("topleft", 0), 3);
    EXPECT_EQ(TextToAnchors("", 15), 15);
    // Unlike an empty text, "none" overrides the default.
    EXPECT_EQ(TextToAnchors("none", 15), 0);
    EXPECT_EQ(TextToBevelShape("box", 4), 4);
}
