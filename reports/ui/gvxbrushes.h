#pragma once
// Pens, paths and gradient brushes both page devices build the same way; they differ
// only in the unit a GVX number is divided into.

#include <cstdint>

#include <QBrush>
#include <QPainterPath>
#include <QPen>

#include "reports/gvx/gvxdriver.h"

class QPainter;

namespace qv {

// Qt's caps and joins for the GVX codes; codes outside the tables read as butt and miter.
Qt::PenCapStyle GvxCapStyle(int32_t code);
Qt::PenJoinStyle GvxJoinStyle(int32_t code);
QPen GvxPen(QPainter& p, TQVColor color, double width);
// Coordinates are value / div; truncated to whole numbers when whole is set.
QPainterPath GvxPath(const TPathCommandList& cmds, bool evenOdd, double div, bool whole = false);
// The fill brush of a path and, for a padded gradient, the brush painted under it.
// User-space gradient coordinates are value / userDiv; bounding-box ones value / 1000.
QBrush GvxFillBrush(const TSVGGradientFill& g, TQVColor fillcolor, const QRectF& bounds, QBrush& underlay,
                    double userDiv);

} // namespace qv
