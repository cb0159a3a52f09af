/*
 * Backs matrices, paths and regions with QTransform and QPainterPath. A path pairs the Qt geometry
 * with a NewFigure flag, which decides whether the next line, arc or curve continues the open
 * figure or begins another. Point lists and type bytes are not stored: toGdiPath derives them from
 * the Qt path when asked, and fromGdiPath builds a Qt path back from them, which is how close
 * flags get edited. A region is a path too, unless its Infinite flag overrules it.
 */
#include "ui/gdiplusshared.h"

#include "drawing/graphics.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv {

using namespace gdiplus_detail;

namespace {

class TGDIPlusMatrix : public IQVMatrix, THolder<TQtMatrix> {
public:
    using THolder::THolder;
    void Reset() override { F->Matrix.reset(); }
    // Qt multiplies points from the left, so the new step stands first and acts before what the
    // matrix already holds. Scale(2, 2) followed by Translate(10, 0) sends (0, 0) to (10, 0) and
    // then to (20, 0). Scale, Rotate and Multiply keep the same order.
    void Translate(float dx, float dy) override { F->Matrix = QTransform::fromTranslate(dx, dy) * F->Matrix; }
    void Scale(float sx, float sy) override { F->Matrix = QTransform::fromScale(sx, sy) * F->Matrix; }
    void Rotate(float angle) override { F->Matrix = fromScaleRotation(angle) * F->Matrix; }
    void RotateAt(float angle, const TQVPointF& c) override
    {
        // Read from left to right: c moves to the origin, the turn happens there, c moves back,
        // then the old matrix applies. The point c therefore lands where it did before the call.
        F->Matrix = QTransform::fromTranslate(-c.X, -c.Y) * fromScaleRotation(angle) *
                    QTransform::fromTranslate(c.X, c.Y) * F->Matrix;
    }
    void Multiply(const IQVMatrixPtr& m) override
    {
        F->Matrix = nativeOf<TQtMatrix>(m, &IQVMatrix::GetNativeMatrix, "matrix").Matrix * F->Matrix;
    }
    void Invert() override
    {
        bool ok = false;
        const QTransform inv = F->Matrix.inverted(&ok);
        // A matrix without an inverse, such as one scaled by 0 on one axis, stays as it was and
        // nothing is thrown. Callers that need to know ask IsInvertible first.
        if (ok)
            F->Matrix = inv;
    }
    void TransformPoints(std::span<TQVPointF> points) override
    {
        for (auto& p : points)
            p = TransformPoint(p);
    }
    TQVPointF TransformPoint(const TQVPointF& pt) override
    {
        // The mapping runs in double and is narrowed to float only at the end.
        const QPointF q = F->Matrix.map(QPointF(pt.X, pt.Y));
        return {float(q.x()), float(q.y())};
    }
    bool IsInvertible() override { return F->Matrix.isInvertible(); }
    bool IsIdentity() override { return F->Matrix.isIdentity(); }
    float OffsetX() override { return float(F->Matrix.dx()); }
    float OffsetY() override { return float(F->Matrix.dy()); }
    IQVMatrixPtr Clone() override
    {
        return std::make_shared<TGDIPlusMatrix>(std::make_unique<TQtMatrix>(F->Matrix));
    }
    TQVNativeObject* GetNativeMatrix() override { return F; }
};

// Additions fall into two groups. Lines, arcs, beziers and curves may join the open figure and
// leave it open; ellipses, rectangles, polygons, pies and text stand alone and set NewFigure, so
// that the next line does not hang on to them.
class TGDIPlusPath : public IQVPath, THolder<TQtPath> {
public:
    using THolder::THolder;
    explicit TGDIPlusPath(TQVFillMode mode)
        : THolder(std::make_unique<TQtPath>(mode == TQVFillMode::qvFmWinding ? Qt::WindingFill : Qt::OddEvenFill))
    {
    }
    QPainterPath& P() { return F->Path; }
    void Reset() override
    {
        // Taken before the path is replaced, because a new QPainterPath starts with the odd-even
        // rule.
        const auto rule = P().fillRule();
        P() = QPainterPath();
        P().setFillRule(rule);
        F->NewFigure = true;
    }
    void StartFigure() override { F->NewFigure = true; }
    void CloseFigure() override
    {
        // Qt draws the line back to the start of the figure. Without the flag below the next
        // addition would be joined to that point.
        P().closeSubpath();
        F->NewFigure = true;
    }
    void CloseAllFigures() override
    {
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        // The last point of a figure is the one before a Start or the end of the list, and that is
        // where the close flag belongs. With the types Start, Line, Line, Start, Line the points 2
        // and 4 get it.
        for (size_t i = 0; i < types.size(); ++i)
            if (i + 1 == types.size() || (types[i + 1] & PathPointType::TypeMask) == PathPointType::Start)
                types[i] |= PathPointType::CloseSubpath;
        setFromGdi(pts, types);
        F->NewFigure = true;
    }
    // GDI+ joins an addition to the open figure with a line.
    void joinOrMove(const QPointF& p)
    {
        // The count is tested as well, because lineTo on an empty path would begin at (0, 0). With
        // the figure open, a line ending at (10, 0) and a new one from (10, 10) get a link between
        // those two points.
        if (F->NewFigure || P().elementCount() == 0)
            P().moveTo(p);
        else
            P().lineTo(p);
        F->NewFigure = false;
    }
    void AddLine(float x1, float y1, float x2, float y2) override
    {
        joinOrMove(QPointF(x1, y1));
        P().lineTo(x2, y2);
    }
    void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        AddLine(float(x1), float(y1), float(x2), float(y2));
    }
    void AddLines(std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        // A single point only moves or joins; no line of its own follows.
        joinOrMove(QPointF(points[0].X, points[0].Y));
        for (size_t i = 1; i < points.size(); ++i)
            P().lineTo(points[i].X, points[i].Y);
    }
    void AddArc(float x, float y, float w, float h, float start, float sweep) override
    {
        // A scratch path finds where the arc begins, since arcMoveTo on the real path would start
        // a new figure. Qt counts angles counter-clockwise and the caller clockwise, hence the
        // minus signs: start 90 in a 100 x 100 box at the origin is (50, 100), the bottom.
        QPainterPath probe;
        probe.arcMoveTo(QRectF(x, y, w, h), -start);
        joinOrMove(probe.currentPosition());
        P().arcTo(QRectF(x, y, w, h), -start, -sweep);
    }
    void AddArc(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep) override
    {
        AddArc(float(x), float(y), float(w), float(h), start, sweep);
    }
    void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override
    {
        joinOrMove(QPointF(x1, y1));
        P().cubicTo(x2, y2, x3, y3, x4, y4);
    }
    void AddCurve(std::span<const TQVPointF> points) override { AddCurve(points, 0.5f); }
    void AddCurve(std::span<const TQVPointF> points, float tension) override
    {
        // addCardinal reads the first point without a test, so an empty list must stop here.
        if (points.empty())
            return;
        // The same choice as in joinOrMove, passed on because addCardinal makes the first move
        // itself.
        const bool move = F->NewFigure || P().elementCount() == 0;
        addCardinal(P(), points, tension, move);
        F->NewFigure = false;
    }
    void AddEllipse(float x, float y, float w, float h) override
    {
        P().addEllipse(QRectF(x, y, w, h));
        F->NewFigure = true;
    }
    void AddEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        AddEllipse(float(x), float(y), float(w), float(h));
    }
    void AddRectangle(const TQVRect& r) override
    {
        P().addRect(rectF(r));
        F->NewFigure = true;
    }
    void AddRectangle(const TQVRectF& r) override
    {
        P().addRect(rectF(r));
        F->NewFigure = true;
    }
    void AddPolygon(std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        // A plain moveTo instead of joinOrMove: a polygon is a figure of its own even while
        // another is open.
        P().moveTo(points[0].X, points[0].Y);
        for (size_t i = 1; i < points.size(); ++i)
            P().lineTo(points[i].X, points[i].Y);
        P().closeSubpath();
        F->NewFigure = true;
    }
    void AddPie(float x, float y, float w, float h, float start, float sweep) override
    {
        const QRectF r(x, y, w, h);
        // From the centre, arcTo adds the line to the start of the arc, and closing adds the line
        // back.
        P().moveTo(r.center());
        P().arcTo(r, -start, -sweep);
        P().closeSubpath();
        F->NewFigure = true;
    }
    void AddPie(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep) override
    {
        AddPie(float(x), float(y), float(w), float(h), start, sweep);
    }
    void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                   const TQVPointF& origin, const IQVStringFormatPtr& format) override
    {
        AddString(s, family, style, emSize, TQVRectF::Create(origin.X, origin.Y, 0, 0), format);
    }
    void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                   const TQVRectF& layoutRect, const IQVStringFormatPtr& format) override
    {
        const auto& fam = nativeOf<TQtFontFamily>(family, &IQVFontFamily::GetNativeFamily, "family");
        const TQtFont font(fam.Name, emSize, style, TQVGraphicsUnit::qvGuWorld);
        const auto* fmt = optionalNativeOf<TQtStringFormat>(format, &IQVStringFormat::GetNativeFormat);
        // The text is laid out k times larger and its outline shrunk by 1 / k, so its size and
        // place stay the same. If k is 10, an em size of 0.5 is laid out at 5 in a rectangle with
        // all four numbers times 10. Scaling only the font or only the rectangle would misplace
        // the text.
        const qreal k = TextScale(emSize, 1);
        const QRectF r = rectF(layoutRect);
        QPainterPath text = QTransform::fromScale(1 / k, 1 / k)
                                .map(layoutPath(LayoutText(qstr(s), font.ToQFont(float(emSize * k)),
                                                           QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k),
                                                           fmt)));
        text.setFillRule(P().fillRule());
        P().addPath(text);
        F->NewFigure = true;
    }
    void AddPath(const IQVPathPtr& path, bool connect) override
    {
        const auto& other = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path");
        // connectPath links the two with a line, which makes sense only while a figure is open
        // here; otherwise the other path is added as separate figures.
        if (connect && !F->NewFigure && P().elementCount() > 0)
            P().connectPath(other.Path);
        else
            P().addPath(other.Path);
        // The last figure now comes from the other path, so its state decides whether the next
        // addition joins.
        F->NewFigure = other.NewFigure;
    }
    void Transform(const IQVMatrixPtr& matrix) override
    {
        P() = nativeOf<TQtMatrix>(matrix, &IQVMatrix::GetNativeMatrix, "matrix").Matrix.map(P());
    }
    void Flatten() override { Flatten(nullptr, 0.25f); }
    // Qt flattens curves with its own tolerance; the flatness is not used.
    void Flatten(const IQVMatrixPtr& matrix, float) override
    {
        QTransform m;
        if (matrix)
            m = nativeOf<TQtMatrix>(matrix, &IQVMatrix::GetNativeMatrix, "matrix").Matrix;
        // The types are read before the curves are replaced, as they tell which figures were
        // closed.
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        QPainterPath flat;
        flat.setFillRule(P().fillRule());
        // The matrix is applied before the curves are split, so the result lies in the transformed
        // coordinates.
        for (const QPolygonF& poly : P().toSubpathPolygons(m)) {
            if (poly.isEmpty())
                continue;
            flat.moveTo(poly[0]);
            for (qsizetype i = 1; i < poly.size(); ++i)
                flat.lineTo(poly[i]);
        }
        // Keep the figures' close flags.
        std::vector<QPointF> fpts;
        std::vector<uint8_t> ftypes;
        toGdiPath(flat, fpts, ftypes);
        size_t figure = 0;
        std::vector<bool> closed;
        // One entry per figure, taken from the flag on its last point.
        for (size_t i = 0; i < types.size(); ++i)
            if (i + 1 == types.size() || (types[i + 1] & PathPointType::TypeMask) == PathPointType::Start)
                closed.push_back(types[i] & PathPointType::CloseSubpath);
        for (size_t i = 0; i < ftypes.size(); ++i)
            if (i + 1 == ftypes.size() || (ftypes[i + 1] & PathPointType::TypeMask) == PathPointType::Start) {
                // Figures are paired by position, first with first. A figure beyond the list gets
                // no extra flag, which also keeps the index in range.
                if (figure < closed.size() && closed[figure])
                    ftypes[i] |= PathPointType::CloseSubpath;
                ++figure;
            }
        setFromGdi(fpts, ftypes);
    }
    void Widen(const IQVPenPtr& pen) override
    {
        const auto& p = nativeOf<TQtPen>(pen, &IQVPen::GetNativePen, "pen");
        QPainterPathStroker stroker(p.ToQPen(QTransform()));
        // ToQPen turns widths below 1 into 0, meaning a hairline, so the real width is put back:
        // 0.5 arrives as 0 and becomes 0.5 again. The lower bound matters because the stroker
        // takes a width of 0 as 1.
        stroker.setWidth(std::max(p.Width, 0.0001f));
        // A stroke outline overlaps itself; only the winding rule fills all of it.
        P() = stroker.createStroke(P()).simplified();
        P().setFillRule(Qt::WindingFill);
        F->NewFigure = true;
    }
    // The box of the curves themselves, not of their control points.
    TQVRectF GetBounds() override { return toQV(P().boundingRect()); }
    bool IsVisible(float x, float y) override { return P().contains(QPointF(x, y)); }
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    TQVPointF GetLastPoint() override
    {
        // The closing line of a figure is not in the list, so for a closed square from (0, 0) over
        // (10, 0) and (10, 10) to (0, 10) the last point is (0, 10), not the start. An empty path
        // gives (0, 0) or whatever a default point holds.
        const auto pts = GetPathPointsF();
        return pts.empty() ? TQVPointF{} : pts.back();
    }
    // Counted from the same translation as GetPathTypes, so points and types match one to one; the
    // element count of Qt can be larger.
    int32_t GetPointCount() override { return int32_t(GetPathPointsF().size()); }
    std::vector<TQVPoint> GetPathPoints() override
    {
        std::vector<TQVPoint> r;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        for (const auto& p : GetPathPointsF())
            r.push_back({int32_t(std::lround(p.X)), int32_t(std::lround(p.Y))});
        return r;
    }
    std::vector<TQVPointF> GetPathPointsF() override
    {
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        std::vector<TQVPointF> r;
        r.reserve(pts.size());
        for (const auto& p : pts)
            r.push_back({float(p.x()), float(p.y())});
        return r;
    }
    std::vector<uint8_t> GetPathTypes() override
    {
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        return types;
    }
    void SetFillMode(TQVFillMode mode) override
    {
        P().setFillRule(mode == TQVFillMode::qvFmWinding ? Qt::WindingFill : Qt::OddEvenFill);
    }
    TQVFillMode GetFillMode() override
    {
        return P().fillRule() == Qt::WindingFill ? TQVFillMode::qvFmWinding : TQVFillMode::qvFmAlternate;
    }
    TQVNativeObject* GetNativePath() override { return F; }
    IQVPathPtr Clone() override { return std::make_shared<TGDIPlusPath>(std::make_unique<TQtPath>(*F)); }

private:
    void setFromGdi(const std::vector<QPointF>& pts, const std::vector<uint8_t>& types)
    {
        std::vector<TQVPointF> p;
        for (const auto& q : pts)
            p.push_back({float(q.x()), float(q.y())});
        // fromGdiPath returns a path with the default rule, so the old one is carried over.
        // NewFigure is left alone; a caller that ends the figure sets it.
        const auto rule = P().fillRule();
        P() = fromGdiPath(p, types);
        P().setFillRule(rule);
    }
};

// Infinite comes first in each question about the area: while it is set, Path is not consulted and
// a transform leaves it unchanged.
class TGDIPlusRegion : public IQVRegion, THolder<TQtRegion> {
public:
    using THolder::THolder;
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    bool IsVisible(float x, float y) override { return F->Infinite || F->Path.contains(QPointF(x, y)); }
    bool IsVisible(const TQVRect& r) override { return IsVisible(TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height))); }
    bool IsVisible(const TQVRectF& r) override
    {
        // Any overlap is enough; the rectangle need not lie wholly inside.
        return F->Infinite || F->Path.intersects(rectF(r)) || F->Path.contains(rectF(r));
    }
    void Transform(const IQVMatrixPtr& matrix) override
    {
        const auto& m = nativeOf<TQtMatrix>(matrix, &IQVMatrix::GetNativeMatrix, "matrix");
        if (!F->Infinite)
            F->Path = m.Matrix.map(F->Path);
    }
    TQVRectF GetBounds(const IQVCanvasPtr& canvas) override
    {
        // The canvas has to be given, but its transform does not enter the result.
        required(canvas, "canvas");
        // An unbounded region answers with a finite square centred on the origin, whose side is
        // twice the extent.
        if (F->Infinite)
            return TQVRectF::Create(-kUnboundedRegionExtent, -kUnboundedRegionExtent, 2 * kUnboundedRegionExtent,
                                    2 * kUnboundedRegionExtent);
        return toQV(F->Path.boundingRect());
    }
    IQVRegionPtr Clone() override { return std::make_shared<TGDIPlusRegion>(std::make_unique<TQtRegion>(*F)); }
    TQVNativeObject* GetNativeRegion() override { return F; }
};

} // namespace

namespace gdiplus_detail {

// Draws a smooth curve through the points, one cubic per pair of neighbours. The list must not be
// empty. A single point makes only the first move or line.
void addCardinal(QPainterPath& path, std::span<const TQVPointF> pts, float tension, bool moveFirst)
{
    if (moveFirst)
        path.moveTo(pts[0].X, pts[0].Y);
    else
        path.lineTo(pts[0].X, pts[0].Y);
    // Control points lie along the line between the neighbours on either side. With tension 0.5, k
    // is 1/6: for (0, 0), (6, 0), (6, 6) the first piece has the controls (1, 0) and (5, -1).
    // Tension 0 puts them on the end points, which gives straight lines.
    const float k = tension / 3.f;
    const size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        // At both ends the missing neighbour is replaced by the end point itself, so no index
        // leaves the list.
        const TQVPointF p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1], p3 = pts[std::min(i + 2, n - 1)];
        path.cubicTo(p1.X + k * (p2.X - p0.X), p1.Y + k * (p2.Y - p0.Y), p2.X - k * (p3.X - p1.X),
                     p2.Y - k * (p3.Y - p1.Y), p2.X, p2.Y);
    }
}

// Translates Qt elements into points with type bytes. Qt keeps no close flag, so a figure counts
// as closed when its last point equals its first.
void toGdiPath(const QPainterPath& path, std::vector<QPointF>& pts, std::vector<uint8_t>& types)
{
    pts.clear();
    types.clear();
    size_t figureStart = 0;
    auto endFigure = [&] {
        if (pts.size() - figureStart < 2)
            return;
        if (pts.back() != pts[figureStart])
            return;
        // A closing line is implied by the flag, so its end point goes: the five elements of a
        // closed square become four points. The end of a curve stays, because a bezier needs all
        // three of its points.
        if ((types.back() & PathPointType::TypeMask) == PathPointType::Line) {
            pts.pop_back();
            types.pop_back();
        }
        types.back() |= PathPointType::CloseSubpath;
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // Has to run before figureStart moves on, as it compares with the start of the figure
            // that just ended.
            endFigure();
            figureStart = pts.size();
            pts.push_back(e);
            types.push_back(PathPointType::Start);
            break;
        case QPainterPath::LineToElement:
            pts.push_back(e);
            types.push_back(PathPointType::Line);
            break;
        // Qt stores a cubic as one CurveTo and two data elements, which gives the three Bezier
        // points that the other form expects.
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            pts.push_back(e);
            types.push_back(PathPointType::Bezier);
            break;
        }
    }
    // No MoveTo follows the last figure, so it is finished here.
    endFigure();
}

// The reverse of toGdiPath. There must be at least one type byte for each point.
QPainterPath fromGdiPath(std::span<const TQVPointF> pts, std::span<const uint8_t> types)
{
    QPainterPath path;
    bool open = false;
    for (size_t i = 0; i < pts.size(); ++i) {
        const uint8_t kind = types[i] & PathPointType::TypeMask;
        const QPointF p(pts[i].X, pts[i].Y);
        // Index of the point whose flag counts; for a bezier that is the third one. With Start,
        // Bezier, Bezier, Bezier the cubic takes points 1 to 3 and the flag is read at 3.
        size_t last = i;
        // After a closed figure the next point starts a new one, even when its type does not say
        // so.
        if (!open || kind == PathPointType::Start) {
            path.moveTo(p);
            open = true;
        } else if (kind == PathPointType::Bezier && i + 2 < pts.size()) {
            path.cubicTo(p, QPointF(pts[i + 1].X, pts[i + 1].Y), QPointF(pts[i + 2].X, pts[i + 2].Y));
            last = i + 2;
            i += 2;
        } else {
            path.lineTo(p);
        }
        if (types[last] & PathPointType::CloseSubpath) {
            path.closeSubpath();
            open = false;
        }
    }
    return path;
}

IQVMatrixPtr NewMatrix(std::unique_ptr<TQtMatrix> native)
{
    return std::make_shared<TGDIPlusMatrix>(std::move(native));
}

IQVMatrixPtr WrapMatrix(TQtMatrix* native, bool owns)
{
    return std::make_shared<TGDIPlusMatrix>(native, owns);
}

IQVPathPtr NewPath(TQVFillMode mode)
{
    return std::make_shared<TGDIPlusPath>(mode);
}

IQVPathPtr NewPath(std::unique_ptr<TQtPath> native)
{
    return std::make_shared<TGDIPlusPath>(std::move(native));
}

IQVPathPtr WrapPath(TQtPath* native, bool owns)
{
    return std::make_shared<TGDIPlusPath>(native, owns);
}

IQVRegionPtr NewRegion(std::unique_ptr<TQtRegion> native)
{
    return std::make_shared<TGDIPlusRegion>(std::move(native));
}

} // namespace gdiplus_detail

bool PtInGPRectF(const QRectF& rect, const QPointF& pt)
{
    // All four edges belong to the rectangle: from 0 with width 10, x = 10 is inside. A rectangle
    // of size 0 still holds its own corner, and one with a negative width or height holds nothing.
    return rect.x() <= pt.x() && pt.x() <= rect.x() + rect.width() && rect.y() <= pt.y() &&
           pt.y() <= rect.y() + rect.height();
}

} // namespace qv
