// Rectangles, points and angles, and records read from value lists.
#include "core/rects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace qv;

TEST(Rects, RecordsFromValueLists)
{
    std::vector<std::string> values{"LEFT=10", "top=20", "width=30", "height=40", "x1=5", "y1=6", "x2=2", "y2=16"};
    EXPECT_EQ(RectFromValues(values), TQVRect::Create(10, 20, 30, 40));
    EXPECT_EQ(BoundsFromValues(values), (TQVBounds{10, 20, 30, 40}));
    // A line is its start point plus signed distances to the end, 2 - 5 = -3 and 16 - 6 = 10, so a
    // negative width is valid here.
    EXPECT_EQ(LineFromValues(values), TQVRect::Create(5, 6, -3, 10));
    std::vector<std::string> lengths{"left=1in", "top=10mm", "width=1cm", "height=bad"};
    TQVRectF rf = RectFFromValues(lengths);
    EXPECT_NEAR(rf.X, 25.4f, 1e-3);
    EXPECT_NEAR(rf.Y, 10.0f, 1e-3);
    EXPECT_NEAR(rf.Width, 10.0f, 1e-3);
    EXPECT_EQ(rf.Height, 0.0f);
    // The last two numbers are sizes added to the first two: 10 + 30 = 40 and 20 + 40 = 60. A bad
    // or absent number counts as 0, so right equals left.
    EXPECT_EQ(CommaTextToBounds(" 1, 2 ,x"), (TRect{1, 2, 1, 2}));
    EXPECT_EQ(CommaTextToBounds("10,20,30,40"), (TRect{10, 20, 40, 60}));
}

TEST(Rects, Geometry)
{
    // A negative size moves the origin back and turns positive: 10 - 4 = 6, 20 - 6 = 14. The
    // inflate and offset checks below go on from this r.
    TQVRect r = TQVRect::Create(10, 20, -4, -6);
    NormalizeQVRect(r);
    EXPECT_EQ(r, TQVRect::Create(6, 14, 4, 6));
    // At the ends of 32 bits the edges stay within them.
    TQVRect wide = TQVRect::Create(0, -2, INT32_MIN, INT32_MIN);
    NormalizeQVRect(wide);
    // -2 plus INT32_MIN stops at INT32_MIN, and the size 2147483648 doesn't fit 32 bits, so it
    // stops at INT32_MAX.
    EXPECT_EQ(wide, TQVRect::Create(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
    TQVRectF rf = TQVRectF::Create(1, 1, -2, 3);
    NormalizeQVRectF(rf);
    EXPECT_EQ(rf, TQVRectF::Create(-1, 1, 2, 3));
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
    // Bottom 0 becomes 1, where plain rounding up would leave 0, so this flat area still gets a
    // height of one.
    EXPECT_EQ(FloatsToRect(-1e30f, 0, 1e30f, 0), (TRect{INT32_MIN, 0, INT32_MAX, 1}));
    EXPECT_EQ(QVPointFToPoint(TQVPointF::Create(NAN, 1e20f)), TQVPoint::Create(0, INT32_MAX));

    TQVRect c = TQVRect::Create(9, 9, 9, 9);
    EXPECT_TRUE(IntersectQVRect(c, TQVRect::Create(0, 0, 10, 10), TQVRect::Create(5, 5, 10, 10)));
    EXPECT_EQ(c, TQVRect::Create(5, 5, 5, 5));
    // Rectangles that only touch, here at x = 5, don't overlap, and c is emptied instead of
    // keeping the former result.
    EXPECT_FALSE(IntersectQVRect(c, TQVRect::Create(0, 0, 5, 5), TQVRect::Create(5, 0, 5, 5)));
    EXPECT_EQ(c, TQVRect::Empty());

    // Results run from 0 up to but not including 360. INT32_MIN leaves -128 after whole turns, and
    // -128 + 360 = 232.
    struct Angle {
        int32_t in, out;
    } angles[] = {{-30, 330}, {725, 5}, {360, 0}, {0, 0}, {-720, 0}, {INT32_MIN, 232}};
    for (const auto& a : angles)
        EXPECT_EQ(NormalizeAngle(a.in), a.out) << a.in;
    EXPECT_FLOAT_EQ(NormalizeAngleF(-30.5f), 329.5f);
    EXPECT_FLOAT_EQ(NormalizeAngleF(720.25f), 0.25f);
}
