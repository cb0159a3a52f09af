/*
 * Pins down the edge rules of the rectangle records: which border points count as inside, when a
 * rectangle is empty, and how an edge beyond the int range is reported.
 */
#include "drawing/canvas.h"

#include <gtest/gtest.h>

#include <climits>

using qv::TQVRect;
using qv::TQVRectF;

TEST(GeometryRecords, RectContainsIsHalfOpen)
{
    const TQVRect r = TQVRect::Create(10, 20, 5, 4);
    struct Case { int x, y; bool in; };
    for (const Case c : {Case{10, 20, true}, Case{14, 23, true}, Case{15, 20, false},
                         Case{10, 24, false}, Case{9, 21, false}}) {
        EXPECT_EQ(r.Contains(c.x, c.y), c.in) << c.x << "," << c.y;
    }
    EXPECT_EQ(r.Right(), 15);
    EXPECT_EQ(r.Bottom(), 24);
}

TEST(GeometryRecords, EmptinessDiffersBetweenIntAndFloat)
{
    EXPECT_TRUE(TQVRect::Create(0, 0, 0, 5).IsEmpty());
    EXPECT_FALSE(TQVRect::Create(0, 0, 1, 1).IsEmpty());
    EXPECT_FALSE(TQVRectF::Create(0, 0, 0.5f, 0.5f).IsEmpty());
    EXPECT_TRUE(TQVRectF::Create(0, 0, 0.f, 1.f).IsEmpty());
    EXPECT_EQ(TQVRect::Empty(), TQVRect::Create(0, 0, 0, 0));
}

TEST(GeometryRecords, EdgePastIntRangeIsAnError)
{
    // The right edge would be INT_MAX - 1 + 2, one past the range, so Right() throws; Contains
    // must still accept INT_MAX, the last column inside.
    const TQVRect r = TQVRect::Create(INT_MAX - 1, 0, 2, 1);
    EXPECT_THROW((void)r.Right(), std::overflow_error);
    EXPECT_TRUE(r.Contains(INT_MAX, 0));
}
