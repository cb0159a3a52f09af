/*
 * Checks the affine matrix that places drawings, then the gradient text and the rounding that turn
 * values into output. A matrix also keeps a total rotation and a scale factor beside its six
 * numbers, and only some operations update them. New operations are applied after the ones already
 * in the matrix, except with PreMultiply.
 */
#include "output/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "output/svgstyle.h"

using namespace qvt;

namespace {

void ExpectMatrix(const TMatrix& m, double a, double b, double c, double d, double tx, double ty) {
    EXPECT_NEAR(m.a, a, 1e-9);
    EXPECT_NEAR(m.b, b, 1e-9);
    EXPECT_NEAR(m.c, c, 1e-9);
    EXPECT_NEAR(m.d, d, 1e-9);
    EXPECT_NEAR(m.tx, tx, 1e-9);
    EXPECT_NEAR(m.ty, ty, 1e-9);
}

}  // namespace

TEST(Matrix, RotationInDegreesCountsRadiansDoNot) {
    TMatrix byDegrees;
    byDegrees.RotateDegrees(90);
    ExpectMatrix(byDegrees, 0, -1, 1, 0, 0, 0);
    EXPECT_EQ(byDegrees.totalRotation, 90);

    TMatrix byRadians;
    byRadians.Rotate(M_PI / 2);
    ExpectMatrix(byRadians, 0, -1, 1, 0, 0, 0);
    EXPECT_EQ(byRadians.totalRotation, 0);
}

TEST(Matrix, ScaleCountsOnlyTheXFactor) {
    TMatrix m(1, 0, 0, 1, 10, 20);
    // Scaling acts on the existing translation as well: 10 * 2 = 20 and 20 * 3 = 60.
    m.Scale(2, 3);
    ExpectMatrix(m, 2, 0, 0, 3, 20, 60);
    EXPECT_DOUBLE_EQ(m.scaleFactor, 2.0);
}

TEST(Matrix, MultiplyAppliesThisFirstPreMultiplyOtherFirst) {
    TMatrix translate(1, 0, 0, 1, 5, 0);
    TMatrix scale;
    scale.Scale(2, 2);

    TMatrix m = translate;
    // The point (1, 1) moves to (6, 1) and is then doubled to (12, 2).
    m.Multiply(scale);  // translate, then scale
    double x = 1, y = 1;
    m.TransformPoint(x, y);
    EXPECT_DOUBLE_EQ(x, 12);
    EXPECT_DOUBLE_EQ(y, 2);
    EXPECT_DOUBLE_EQ(m.scaleFactor, 2.0);

    TMatrix p = translate;
    // Here (1, 1) is doubled to (2, 2) first and then moved to (7, 2).
    p.PreMultiply(scale);  // scale, then translate
    x = 1, y = 1;
    p.TransformPoint(x, y);
    EXPECT_DOUBLE_EQ(x, 7);
    EXPECT_DOUBLE_EQ(y, 2);
}

TEST(Matrix, SkewTranslateAndSetRotation) {
    TMatrix m;
    m.SkewX(std::atan(0.5));
    double x = 0, y = 10;
    m.TransformPoint(x, y);
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 10, 1e-9);

    TMatrix s;
    s.SkewY(std::atan(2.0));
    x = 3, y = 0;
    s.TransformPoint(x, y);
    EXPECT_NEAR(y, 6, 1e-9);

    TMatrix t;
    // The casts select the integer overload; the next line uses the one for doubles.
    t.Translate(int32_t{3}, int32_t{4});
    t.Translate(0.5, 0.25);
    // Replaces the rotation part and keeps the translation gathered so far, 3.5 and 4.25.
    t.SetRotation(M_PI);
    ExpectMatrix(t, -1, 0, 0, -1, 3.5, 4.25);
}

TEST(Gradient, StopsAsPercentAndOpacityFirstHex) {
    TDRV_LinearGradient g;
    g.stops.push_back({0.0, "R\xFF\x00\x00", 1.0});
    g.stops.push_back({0.555, "G\x80", 0.5});
    g.stops.push_back({1.0, "", 1.0});
    // 0.555 is rounded to 56 percent, opacity 0.5 gives the leading 80, a grey is repeated for all
    // three colours, and an empty colour becomes black.
    EXPECT_EQ(g.FormatStops(), "3 0 FFFF0000 56 80808080 100 FF000000");

    TDRV_Gradient copy(g);
    EXPECT_EQ(copy.FormatStops(), g.FormatStops());
    EXPECT_EQ(TDRV_Gradient().FormatStops(), "0");

    TDRV_Gradient unset;
    unset.stops.push_back({0.25, "G\x10", -1.0});
    unset.stops.push_back({0.5, "G\x10", std::nan("")});
    // A negative or NaN opacity counts as opaque.
    EXPECT_EQ(unset.FormatStops(), "2 25 FF101010 50 FF101010");
}

TEST(Rounding, HalfAwayFromZero) {
    const struct {
        double in;
        // Values beyond the integer range stop at its limit, and NaN becomes 0.
        int32_t out;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {0.4, 0}, {-0.4, 0}, {1e12, INT32_MAX}, {NAN, 0}};
    for (const auto& c : cases) EXPECT_EQ(RoundToLayout(c.in), c.out) << c.in;
}
