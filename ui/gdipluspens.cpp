/*
 * Backs pens, brushes and line caps with small native records. The pen setters only store values,
 * and ToQPen later turns them into a QPen once the device transform is known. A custom cap is kept
 * in the pen as arrow measures, since a QPen has no such cap, and drawArrow paints a head from
 * those measures. A brush needs no such step, because its record already holds a Qt brush.
 */
#include "ui/gdiplusshared.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace qv {

using namespace gdiplus_detail;

namespace {

class TGDIPlusCustomLineCap : public IQVCustomLineCap, THolder<TQtLineCap> {
public:
    using THolder::THolder;
    TQVNativeObject* GetNativeCap() override { return F; }
};

class TGDIPlusPen : public IQVPen, THolder<TQtPen> {
public:
    using THolder::THolder;
    TGDIPlusPen(TQVColor color, float width) : THolder(std::make_unique<TQtPen>(color, width)) {}
    TQVColor GetColor() override { return F->Color; }
    void SetColor(TQVColor value) override { F->Color = value; }
    float GetWidth() override { return F->Width; }
    void SetWidth(float value) override { F->Width = value; }
    void SetAlignment(TQVPenAlignment value) override { F->Alignment = value; }
    void SetDashStyle(TQVDashStyle value) override
    {
        // A value outside the enumeration is ignored and the old style stays.
        if (int(value) >= 0 && int(value) <= int(TQVDashStyle::qvDsCustom))
            F->DashStyle = value;
    }
    void SetDashPattern(std::span<const float> pattern) override
    {
        if (pattern.empty())
            return;
        F->DashPattern.assign(pattern.begin(), pattern.end());
        // ToQPen reads the pattern only under this style, so setting a pattern has to select it.
        F->DashStyle = TQVDashStyle::qvDsCustom;
    }
    void SetStartCap(int32_t c) override { F->StartCap = c; }
    void SetEndCap(int32_t c) override { F->EndCap = c; }
    void SetLineCap(int32_t s, int32_t e, int32_t d) override
    {
        F->StartCap = s;
        F->EndCap = e;
        F->DashCap = d;
    }
    // The cap is copied into the pen; it may be released afterwards.
    void SetCustomEndCap(const IQVCustomLineCapPtr& cap) override
    {
        const auto& c = nativeOf<TQtLineCap>(cap, &IQVCustomLineCap::GetNativeCap, "cap");
        F->CustomEndCap = TQtPen::Arrow{c.Height, c.Width, c.Filled};
        // The arrow and the cap code are separate fields. A later SetEndCap changes the code and
        // leaves the arrow stored.
        F->EndCap = LineCap::Custom;
    }
    void SetCustomStartCap(const IQVCustomLineCapPtr& cap) override
    {
        const auto& c = nativeOf<TQtLineCap>(cap, &IQVCustomLineCap::GetNativeCap, "cap");
        F->CustomStartCap = TQtPen::Arrow{c.Height, c.Width, c.Filled};
        F->StartCap = LineCap::Custom;
    }
    IQVPenPtr Clone() override { return std::make_shared<TGDIPlusPen>(std::make_unique<TQtPen>(*F)); }
    TQVNativeObject* GetNativePen() override { return F; }
};

class TGDIPlusBrush : public IQVBrush, THolder<TQtBrush> {
public:
    using THolder::THolder;
    // Hatches and other brushes that are not solid report 0, whereas setting their colour throws.
    TQVColor GetColor() override { return F->BrushKind == TQtBrush::Kind::Solid ? F->Brush.color().rgba() : 0; }
    void SetColor(TQVColor value) override
    {
        if (F->BrushKind != TQtBrush::Kind::Solid)
            throw std::logic_error("SetColor only supported on solid brushes");
        F->Brush.setColor(argb(value));
    }
    TQVNativeObject* GetNativeBrush() override { return F; }
};

} // namespace

namespace gdiplus_detail {

Qt::BrushStyle hatchPattern(int32_t style)
{
    switch (style) {
    case HatchStyle::Horizontal: return Qt::HorPattern;
    case HatchStyle::Vertical: return Qt::VerPattern;
    case HatchStyle::ForwardDiagonal: return Qt::FDiagPattern;
    case HatchStyle::BackwardDiagonal: return Qt::BDiagPattern;
    case HatchStyle::Cross: return Qt::CrossPattern;
    case HatchStyle::DiagonalCross: return Qt::DiagCrossPattern;
    case 6: return Qt::Dense7Pattern;  // 5 percent
    case 7: return Qt::Dense6Pattern;  // 10 percent
    // Qt has fewer densities than there are styles here, so neighbours share one. Its numbers run
    // downwards, from the thin Dense7 to the nearly solid Dense1.
    case 8: case 9: return Qt::Dense5Pattern;
    case 10: case 11: case 12: return Qt::Dense4Pattern;
    case 13: case 14: return Qt::Dense3Pattern;
    case 15: case 16: return Qt::Dense2Pattern;
    case 17: return Qt::Dense1Pattern; // 90 percent
    default: return Qt::DiagCrossPattern;
    }
}

void drawArrow(QPainter& p, const QPointF& from, const QPointF& tip, const TQtPen::Arrow& a, float penWidth,
               const QColor& color)
{
    const QPointF d = tip - from;
    const qreal len = std::hypot(d.x(), d.y());
    // Without a length there is no direction, and the division below would be by zero.
    if (len <= 0)
        return;
    // u points along the line and n across it, both of length 1.
    const QPointF u = d / len, n(-u.y(), u.x());
    // The head grows with the pen, but a thin pen counts as 1 so that the head does not vanish.
    const qreal w = std::max(penWidth, 1.f);
    // From (0, 0) to (10, 0) with Height 3, Width 4 and pen width 2, the base is at (4, 0) and the
    // corners are at (4, 4) and (4, -4).
    const QPointF base = tip - u * (a.Height * w);
    QPolygonF head;
    head << tip << base + n * (a.Width * w / 2) << base - n * (a.Width * w / 2);
    p.save();
    if (a.Filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    } else {
        // An open head is outlined with the pen already set on the painter; color is used for
        // filled heads only.
        p.setBrush(Qt::NoBrush);
    }
    p.drawPolygon(head);
    p.restore();
}

IQVPenPtr NewPen(TQVColor color, float width)
{
    return std::make_shared<TGDIPlusPen>(color, width);
}

IQVPenPtr WrapPen(TQtPen* native, bool owns)
{
    return std::make_shared<TGDIPlusPen>(native, owns);
}

IQVBrushPtr NewBrush(std::unique_ptr<TQtBrush> native)
{
    return std::make_shared<TGDIPlusBrush>(std::move(native));
}

IQVBrushPtr WrapBrush(TQtBrush* native, bool owns)
{
    return std::make_shared<TGDIPlusBrush>(native, owns);
}

IQVCustomLineCapPtr NewCustomLineCap(std::unique_ptr<TQtLineCap> native)
{
    return std::make_shared<TGDIPlusCustomLineCap>(std::move(native));
}

} // namespace gdiplus_detail

QPen TQtPen::ToQPen(const QTransform& deviceTransform) const
{
    QPen pen(argb(Color));
    // The mean scale of the transform: 2 across and 8 down give a determinant of 16 and a scale of
    // 4. A width of 0.2 is then 0.8 device pixels and becomes a hairline.
    const qreal scale = std::sqrt(std::fabs(deviceTransform.determinant()));
    if (Width * scale < 1.0)
        pen.setWidthF(0); // cosmetic: one device pixel
    else
        pen.setWidthF(Width);
    // A QPen has a single cap style for both ends, and the start cap decides it. Custom caps fall
    // to flat.
    switch (StartCap) {
    case LineCap::Square: case LineCap::SquareAnchor: pen.setCapStyle(Qt::SquareCap); break;
    case LineCap::Round: case LineCap::RoundAnchor: pen.setCapStyle(Qt::RoundCap); break;
    default: pen.setCapStyle(Qt::FlatCap); break;
    }
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Lengths are in pen widths: 3, 1 with a pen of width 2 draws 6 and skips 2.
    QList<qreal> pattern;
    switch (DashStyle) {
    case TQVDashStyle::qvDsDash: pattern = {3, 1}; break;
    case TQVDashStyle::qvDsDot: pattern = {1, 1}; break;
    case TQVDashStyle::qvDsDashDot: pattern = {3, 1, 1, 1}; break;
    case TQVDashStyle::qvDsDashDotDot: pattern = {3, 1, 1, 1, 1, 1}; break;
    case TQVDashStyle::qvDsCustom:
        for (float f : DashPattern)
            pattern << std::max(0.01, qreal(f));
        // An odd pattern is doubled: 2, 1, 3 becomes 2, 1, 3, 2, 1, 3, so dashes and gaps swap in
        // the second half.
        if (pattern.size() % 2)
            pattern << pattern; // Qt needs dash and gap pairs
        break;
    default: break;
    }
    // Setting a pattern also makes the pen dashed, so a solid style, or a custom one without
    // entries, must skip this.
    if (!pattern.isEmpty())
        pen.setDashPattern(pattern);
    return pen;
}

} // namespace qv
