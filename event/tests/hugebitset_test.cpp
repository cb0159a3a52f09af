/*
 * Tests a set of the positions 0 to 2047: membership, emptiness, union and walking the members in
 * rising order. Positions just below 0 are ignored, while those further out raise an error.
 */
#include "event/hugebitset.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace qv;

TEST(HugeBitset, IncludeExcludeAtTheEnds)
{
    THugeBitset s;
    EXPECT_TRUE(s.IsEmpty());
    // Takes both ends and the neighbours 255 and 256. For 2047 the position below is tested
    // instead, since asking for 2048 raises.
    for (int32_t p : {0, 255, 256, 2047}) {
        s.Include(p);
        EXPECT_TRUE(s.Contains(p)) << p;
        EXPECT_FALSE(s.Contains(p + (p == 2047 ? -1 : 1))) << p;
    }
    s.Exclude(255);
    EXPECT_FALSE(s.Contains(255));
    EXPECT_TRUE(s.Contains(256));

    THugeBitset last;
    last.Include(2047);
    EXPECT_FALSE(last.IsEmpty());
    last.Clear();
    EXPECT_TRUE(last.IsEmpty());
}

TEST(HugeBitset, NegativePositionsAreIgnoredAndOutsideRaises)
{
    THugeBitset s;
    s.Include(-1);
    s.Include(-255);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.Contains(-1));
    // -255 is still ignored, as above; -256 is the first negative position that raises.
    EXPECT_THROW(s.Include(-256), std::out_of_range);
    EXPECT_THROW(s.Include(2048), std::out_of_range);
    EXPECT_THROW((void)s.Contains(2048), std::out_of_range);
    EXPECT_THROW(s.Exclude(-256), std::out_of_range);
}

TEST(HugeBitset, UnionInPlaceAndCopiesByValue)
{
    THugeBitset a, b;
    a.Include(3);
    b.Include(1500);
    THugeBitset copy = a;
    a.Union(b);
    EXPECT_TRUE(a.Contains(3));
    EXPECT_TRUE(a.Contains(1500));
    EXPECT_FALSE(copy.Contains(1500));
    EXPECT_FALSE(b.Contains(3));
}

TEST(HugeBitset, NextSetBitWalksAcrossWords)
{
    THugeBitset s;
    EXPECT_EQ(s.NextSetBit(0), -1);
    for (int32_t p : {0, 63, 64, 1000, 2047})
        s.Include(p);
    std::vector<int32_t> seen;
    // Starting below 0 is allowed. After 2047 the loop asks from 2048, which has to give -1 and
    // not raise, or the walk could not end.
    for (int32_t p = s.NextSetBit(-5); p >= 0; p = s.NextSetBit(p + 1))
        seen.push_back(p);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 63, 64, 1000, 2047}));
    EXPECT_EQ(s.NextSetBit(2048), -1);
}
