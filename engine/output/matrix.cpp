/*
 * Composes a 2-D affine matrix in place with further transforms. Points are row vectors, so an
 * operation other than PreMultiply and SetRotation acts after whatever the matrix already does,
 * and the order of calls matters. The shorter operations write out only the terms of the product
 * that are not trivially 0 or 1.
 */
#include "output/matrix.h"

#include <cmath>

namespace qvt {

namespace {

constexpr double kPi = 3.141592653589793;

// The rotation that maps (x, y) to (x·cos θ + y·sin θ, −x·sin θ + y·cos θ), applied after m.
void ApplyRotation(TMatrix& m, double theta) {
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    auto rotate = [&](double& x, double& y) {
        const double nx = x * cs + y * sn;
        const double ny = -x * sn + y * cs;
        x = nx;
        y = ny;
    };
    rotate(m.a, m.b);
    rotate(m.c, m.d);
    rotate(m.tx, m.ty);
}

}  // namespace

void TMatrix::TransformPoint(double& x, double& y) const {
    const double nx = a * x + c * y + tx;
    const double ny = b * x + d * y + ty;
    x = nx;
    y = ny;
}

void TMatrix::Multiply(const TMatrix& o) {
    // The copy keeps the old coefficients readable while the fields are overwritten one by one.
    const TMatrix m = *this;
    a = m.a * o.a + m.b * o.c;
    b = m.a * o.b + m.b * o.d;
    c = m.c * o.a + m.d * o.c;
    d = m.c * o.b + m.d * o.d;
    tx = m.tx * o.a + m.ty * o.c + o.tx;
    ty = m.tx * o.b + m.ty * o.d + o.ty;
    totalRotation += o.totalRotation;
    scaleFactor *= o.scaleFactor;
}

void TMatrix::PreMultiply(const TMatrix& o) {
    const TMatrix m = *this;
    a = o.a * m.a + o.b * m.c;
    b = o.a * m.b + o.b * m.d;
    c = o.c * m.a + o.d * m.c;
    d = o.c * m.b + o.d * m.d;
    tx = o.tx * m.a + o.ty * m.c + m.tx;
    ty = o.tx * m.b + o.ty * m.d + m.ty;
    totalRotation += o.totalRotation;
    scaleFactor *= o.scaleFactor;
}

void TMatrix::Translate(int32_t dx, int32_t dy) {
    tx += dx;
    ty += dy;
}

void TMatrix::Translate(double dx, double dy) {
    tx += dx;
    ty += dy;
}

void TMatrix::RotateDegrees(int32_t degrees) {
    ApplyRotation(*this, degrees * kPi / 180.0);
    totalRotation += degrees;
}

void TMatrix::Rotate(double radians) { ApplyRotation(*this, radians); }

void TMatrix::SkewX(double radians) {
    const double t = std::tan(radians);
    // The y side (b, d, ty) stays unchanged, so it can be read directly and no temporaries are
    // needed.
    a += b * t;
    c += d * t;
    tx += ty * t;
}

void TMatrix::SkewY(double radians) {
    const double t = std::tan(radians);
    b += a * t;
    d += c * t;
    ty += tx * t;
}

void TMatrix::Scale(double sx, double sy) {
    a *= sx;
    c *= sx;
    tx *= sx;
    b *= sy;
    d *= sy;
    ty *= sy;
    // Only sx counts: Scale(2, 3) doubles the factor and the 3 leaves it alone.
    scaleFactor *= sx;
}

void TMatrix::SetRotation(double radians) {
    a = std::cos(radians);
    // The sense is opposite to Rotate: on an identity matrix this gives b = sin, Rotate gives b =
    // -sin.
    b = std::sin(radians);
    c = -b;
    d = a;
}

}  // namespace qvt
