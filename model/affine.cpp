/*
 * Builds, combines and inverts plane transforms. The composing calls go through Prepend, so the
 * call added last is the first to touch a point. Map carries a point forward; MappedRectContains
 * goes the other way, taking a point back through the inverse to compare it with an unturned
 * rectangle.
 */
#include "model/affine.h"

#include <cmath>
#include <numbers>

namespace qv {

TQVAffine TQVAffine::Rotation(double angle)
{
    // Brings the angle into one turn. fmod keeps the sign, so -90 stays -90 here and becomes 270
    // below.
    double a = std::fmod(angle, 360.0);
    if (a < 0)
        a += 360.0;
    double s = 0, c = 1;
    // Quarter turns exactly, so turned rectangles keep whole-number corners.
    if (a == 0) {
        s = 0, c = 1;
    } else if (a == 90) {
        s = 1, c = 0;
    } else if (a == 180) {
        s = 0, c = -1;
    } else if (a == 270) {
        s = -1, c = 0;
    } else {
        double r = a * std::numbers::pi / 180.0;
        s = std::sin(r);
        c = std::cos(r);
    }
    return TQVAffine(c, s, -s, c, 0, 0);
}

void TQVAffine::RotateAt(double angle, double cx, double cy)
{
    // Read from the bottom up: the centre goes to the origin, the turn happens there, then it
    // moves back.
    Translate(cx, cy);
    Rotate(angle);
    Translate(-cx, -cy);
}

void TQVAffine::Prepend(const TQVAffine& op)
{
    const auto& a = op.M;
    const auto& b = M;
    std::array<double, 6> r;
    r[0] = a[0] * b[0] + a[1] * b[2];
    r[1] = a[0] * b[1] + a[1] * b[3];
    r[2] = a[2] * b[0] + a[3] * b[2];
    r[3] = a[2] * b[1] + a[3] * b[3];
    r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
    r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
    M = r;
}

bool TQVAffine::IsInvertible() const
{
    double det = M[0] * M[3] - M[1] * M[2];
    return det != 0 && std::isfinite(det);
}

bool TQVAffine::Invert()
{
    double det = M[0] * M[3] - M[1] * M[2];
    if (det == 0 || !std::isfinite(det))
        return false;
    // The results overwrite M one by one, so they must be computed from a copy.
    const auto m = M;
    M[0] = m[3] / det;
    M[1] = -m[1] / det;
    M[2] = -m[2] / det;
    M[3] = m[0] / det;
    M[4] = (m[2] * m[5] - m[3] * m[4]) / det;
    M[5] = (m[1] * m[4] - m[0] * m[5]) / det;
    return true;
}

TQVPointF TQVAffine::Map(const TQVPointF& p) const
{
    double x, y;
    Map(p.X, p.Y, x, y);
    return TQVPointF{float(x), float(y)};
}

IQVMatrixPtr TQVAffine::ToMatrix() const
{
    return GetGraphicsFactory()->CreateMatrix(float(M[0]), float(M[1]), float(M[2]), float(M[3]), float(M[4]),
                                              float(M[5]));
}

bool MappedRectContains(const TQVAffine& m, double x, double y, double w, double h, double px, double py)
{
    TQVAffine inv = m;
    if (!inv.Invert())
        return false;
    double ox, oy;
    inv.Map(px, py, ox, oy);
    // Tolerate the rounding of the round trip through the inverse.
    constexpr double eps = 1e-9;
    // A negative width or height spans the other way, so the edges are sorted first.
    double x0 = std::min(x, x + w), x1 = std::max(x, x + w);
    double y0 = std::min(y, y + h), y1 = std::max(y, y + h);
    return ox >= x0 - eps && ox < x1 - eps && oy >= y0 - eps && oy < y1 - eps;
}

} // namespace qv
