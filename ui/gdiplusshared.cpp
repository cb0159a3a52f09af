/*
 * Stateless conversions between the TQV value types and their Qt counterparts, used where the
 * drawing code crosses from one to the other.
 */
#include "ui/gdiplusshared.h"

#include <string>

namespace qv {

namespace gdiplus_detail {

QColor argb(TQVColor c)
{
    return QColor::fromRgba(c);
}

QString qstr(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QRectF rectF(const TQVRect& r)
{
    return QRectF(r.X, r.Y, r.Width, r.Height);
}

QRectF rectF(const TQVRectF& r)
{
    return QRectF(r.X, r.Y, r.Width, r.Height);
}

TQVRectF toQV(const QRectF& r)
{
    return TQVRectF::Create(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
}

QPolygonF polygon(std::span<const TQVPointF> pts)
{
    QPolygonF poly;
    poly.reserve(qsizetype(pts.size()));
    for (const auto& p : pts)
        poly << QPointF(p.X, p.Y);
    return poly;
}

// Rotation only, in degrees and about the origin; the scale stays 1.
QTransform fromScaleRotation(float angle)
{
    QTransform t;
    t.rotate(angle);
    return t;
}

// Pixels in one unit, for callers to multiply by: 12 points at 96 dpi give 12 x 96 / 72 = 16.
// Units without a case, pixels among them, count as one pixel.
float unitFactor(TQVGraphicsUnit unit, float dpi, bool printer)
{
    switch (unit) {
    case TQVGraphicsUnit::qvGuDisplay: return printer ? dpi / 100.f : 1.f;
    case TQVGraphicsUnit::qvGuPoint: return dpi / 72.f;
    case TQVGraphicsUnit::qvGuInch: return dpi;
    case TQVGraphicsUnit::qvGuDocument: return dpi / 300.f;
    case TQVGraphicsUnit::qvGuMillimeter: return dpi / 25.4f;
    default: return 1.f;
    }
}

} // namespace gdiplus_detail

} // namespace qv
