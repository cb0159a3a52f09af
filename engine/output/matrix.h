// The engine's 2-D affine matrix: a point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty).
// Beside the coefficients it keeps the whole degrees it was rotated by and the product of
// the x scale factors, which users apply to stroke widths and radii.
#pragma once

#include <cstdint>

namespace qvt {

class TMatrix {
public:
    TMatrix() = default;
    TMatrix(double a, double b, double c, double d, double tx, double ty)
        : a(a), b(b), c(c), d(d), tx(tx), ty(ty) {}

    void TransformPoint(double& x, double& y) const;
    // This matrix followed by other.
    void Multiply(const TMatrix& other);
    // Other followed by this matrix.
    void PreMultiply(const TMatrix& other);
    void Translate(int32_t dx, int32_t dy);
    void Translate(double dx, double dy);
    // Whole degrees, counted in totalRotation.
    void RotateDegrees(int32_t degrees);
    // Radians; totalRotation is left alone.
    void Rotate(double radians);
    void SkewX(double radians);
    void SkewY(double radians);
    void Scale(double sx, double sy);
    // Sets the linear part to a pure rotation; translation, rotation count and scale stay.
    void SetRotation(double radians);

    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    int32_t totalRotation = 0;
    double scaleFactor = 1.0;
};

}  // namespace qvt
