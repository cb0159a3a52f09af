#pragma once
// A 2-D affine transform as a value, with the drawing layer's conventions:
// m11 m12 m21 m22 dx dy, points as row vectors (x' = x m11 + y m21 + dx), and
// every composing operation prepends (the operation added last acts first).
// The model computes geometry with it so that hit tests need no graphics factory.

#include "drawing/canvas.h"

#include <array>

namespace qv {

class TQVAffine {
public:
    TQVAffine() = default;
    TQVAffine(double m11, double m12, double m21, double m22, double dx, double dy) : M{m11, m12, m21, m22, dx, dy} {}

    void Reset() { *this = TQVAffine(); }
    void Translate(double dx, double dy) { Prepend(TQVAffine(1, 0, 0, 1, dx, dy)); }
    void Scale(double sx, double sy) { Prepend(TQVAffine(sx, 0, 0, sy, 0, 0)); }
    // Degrees, clockwise on screen (y grows downwards).
    void Rotate(double angle) { Prepend(Rotation(angle)); }
    void RotateAt(double angle, double cx, double cy);
    // M := op * M: op acts on a point before the existing transform.
    void Prepend(const TQVAffine& op);
    bool Invert();
    bool IsInvertible() const;

    void Map(double x, double y, double& ox, double& oy) const
    {
        ox = x * M[0] + y * M[2] + M[4];
        oy = x * M[1] + y * M[3] + M[5];
    }
    TQVPointF Map(const TQVPointF& p) const;

    double m11() const { return M[0]; }
    double m12() const { return M[1]; }
    double m21() const { return M[2]; }
    double m22() const { return M[3]; }
    double dx() const { return M[4]; }
    double dy() const { return M[5]; }

    // The same transform as a drawing-layer matrix (needs the graphics factory).
    IQVMatrixPtr ToMatrix() const;

    static TQVAffine Rotation(double angle);

    std::array<double, 6> M = {1, 0, 0, 1, 0, 0};
};

// Whether p lies in the unit-free rectangle (0, 0, w, h) mapped by m: the point is
// taken back through m and tested half-open (left and top edges included).
bool MappedRectContains(const TQVAffine& m, double x, double y, double w, double h, double px, double py);

} // namespace qv
