/*
 * Converts GVX drawing records into the Qt objects a painter takes: cap and join codes become pen
 * styles, path commands a painter path, a gradient record a brush. A device builds the path first,
 * because its bounding rectangle places a gradient given in bounding-box units. The fill function
 * may also hand back a second brush, which the device paints over the same path before the main
 * one. No state is kept between calls.
 */
#include "reports/ui/gvxbrushes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ui/gdiplus.h"

namespace qv {

Qt::PenCapStyle GvxCapStyle(int32_t code)
{
    switch (code) {
        case 1: return Qt::RoundCap;
        case 2:
        case 3: return Qt::SquareCap;
        default: return Qt::FlatCap;
    }
}

Qt::PenJoinStyle GvxJoinStyle(int32_t code)
{
    switch (code) {
        case 1: return Qt::RoundJoin;
        case 2: return Qt::BevelJoin;
        default: return Qt::MiterJoin;
    }
}

QPen GvxPen(QPainter& p, TQVColor color, double width)
{
    // The transform is read at the time of the call, so make the pen after the painter has been
    // scaled or rotated.
    return TQtPen(color, static_cast<float>(width)).ToQPen(p.deviceTransform());
}

QPainterPath GvxPath(const TPathCommandList& cmds, bool evenOdd, double div, bool whole)
{
    QPainterPath path;
    path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    auto at = [&](const TPathCommand& c, int i) {
        // A missing argument counts as 0, so a short command still gives a point.
        if (!c.hasArg(i))
            return 0.0;
        const double v = static_cast<double>(c.getIntArg(i)) / div;
        // Truncation goes toward zero: 1270 / 50 = 25.4 becomes 25 and -25.4 becomes -25.
        return whole ? std::trunc(v) : v;
    };
    for (const TPathCommand& c : cmds) {
        switch (c.cmdtype()) {
            case TPathOpType::svgMoveTo: path.moveTo(at(c, 0), at(c, 1)); break;
            case TPathOpType::svgLineTo: path.lineTo(at(c, 0), at(c, 1)); break;
            case TPathOpType::svgCurveTo:
                path.cubicTo(at(c, 0), at(c, 1), at(c, 2), at(c, 3), at(c, 4), at(c, 5));
                break;
            case TPathOpType::svgClosePath: path.closeSubpath(); break;
            default: break;
        }
    }
    return path;
}

QBrush GvxFillBrush(const TSVGGradientFill& g, TQVColor fillcolor, const QRectF& bounds, QBrush& underlay,
                    double userDiv)
{
    const auto& stops = g.stops;
    const bool gradient = g.typ == TGradientType::gt_linear || g.typ == TGradientType::gt_radial;
    if (!gradient)
        return QBrush(QColor::fromRgba(fillcolor));
    // A single stop is a flat colour; no stops at all give a transparent brush.
    if (stops.size() <= 1)
        return QBrush(stops.empty() ? QColor(Qt::transparent) : QColor::fromRgba(stops.front().argb));
    QGradientStops qs;
    // The first and last colours are pinned to 0 and 1. With two stops their own offsets are not
    // used: 0.2 and 0.8 still run from 0 to 1.
    qs.push_back({0.0, QColor::fromRgba(stops.front().argb)});
    if (stops.size() >= 3)
        for (const TGradientStops& s : stops)
            qs.push_back({std::clamp(s.offset, 0.0, 1.0), QColor::fromRgba(s.argb)});
    qs.push_back({1.0, QColor::fromRgba(stops.back().argb)});
    // Equal offsets must keep their order, so that the pinned first colour stays ahead of a stop
    // at 0 and the pinned last one behind a stop at 1.
    std::stable_sort(qs.begin(), qs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unique_ptr<QGradient> grad;
    // In bounding-box units 1000 stands for the path's width or height.
    const double div = g.units == TGradientUnits::gu_boundingbox ? 1000.0 : userDiv;
    const QPointF p1 = QPointF(g.x1, g.y1) / div, p2 = QPointF(g.x2, g.y2) / div;
    if (g.typ == TGradientType::gt_linear)
        grad = std::make_unique<QLinearGradient>(p1, p2);
    else // centre x1, y1 and radius r; the focus (x2, y2) is where the first colour lies
        grad = std::make_unique<QRadialGradient>(p1, g.r / div, p2);
    grad->setStops(qs);
    // A linear gradient of two stops repeats whatever its spread method says, and so gets no
    // underlay.
    if (stops.size() == 2 && g.typ == TGradientType::gt_linear) {
        grad->setSpread(QGradient::RepeatSpread);
    } else if (g.spreadmethod == TSpreadMethod::sm_pad) {
        grad->setSpread(QGradient::PadSpread);
        underlay = QBrush(g.typ == TGradientType::gt_linear ? qs.front().second : qs.back().second);
    } else {
        grad->setSpread(g.spreadmethod == TSpreadMethod::sm_reflect ? QGradient::ReflectSpread
                                                                    : QGradient::RepeatSpread);
    }
    QBrush brush(*grad);
    if (g.units == TGradientUnits::gu_boundingbox) {
        // Maps the unit square onto the bounds: with x 10 and width 200, a coordinate of 500 is
        // 0.5 and lands at 110.
        QTransform t;
        t.translate(bounds.x(), bounds.y());
        t.scale(bounds.width(), bounds.height());
        brush.setTransform(t);
    }
    return brush;
}

} // namespace qv
