#pragma once
// The parts of the Qt drawing implementation shared between its files: conversions,
// path and text helpers, and the constructors of the interface wrappers (each defined
// beside its native object). Not for use outside ui/gdiplus*.cpp.

#include "ui/gdiplus.h"
#include "ui/picturereader.h"

#include <QGlyphRun>
#include <QList>
#include <QPolygonF>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>


namespace qv::gdiplus_detail {

inline constexpr float kUnboundedRegionExtent = 4194304.f;

template <class T>
const std::shared_ptr<T>& required(const std::shared_ptr<T>& p, const char* what)
{
    if (!p)
        throw std::invalid_argument(std::string(what) + " must not be empty");
    return p;
}

// The native holder behind an interface of this implementation.
template <class Native, class Iface, class Getter>
Native& nativeOf(const std::shared_ptr<Iface>& obj, Getter getter, const char* what)
{
    required(obj, what);
    auto* n = dynamic_cast<Native*>(((*obj).*getter)());
    if (!n)
        throw std::invalid_argument(std::string(what) + " was not made by the Qt graphics factory");
    return *n;
}

template <class Native, class Iface, class Getter>
Native* optionalNativeOf(const std::shared_ptr<Iface>& obj, Getter getter)
{
    return obj ? dynamic_cast<Native*>(((*obj).*getter)()) : nullptr;
}

// Holds a native object, owning it or not.
template <class Native>
class THolder {
public:
    THolder(std::unique_ptr<Native> owned) : F(owned.get()), FOwned(std::move(owned)) {}
    THolder(Native* n, bool owns) : F(n), FOwned(owns ? n : nullptr) {}

protected:
    Native* F;

private:
    std::unique_ptr<Native> FOwned;
};

// A native object given to a Wrap... call of the factory, of the type it expects.
template <class Native>
Native* nativeCast(TQVNativeObject* obj, const char* message)
{
    auto* n = dynamic_cast<Native*>(obj);
    if (!n)
        throw std::invalid_argument(message);
    return n;
}

// ---- Conversions ------------------------------------------------------------
QColor argb(TQVColor c);
QString qstr(const std::string& s);
QRectF rectF(const TQVRect& r);
QRectF rectF(const TQVRectF& r);
TQVRectF toQV(const QRectF& r);
QPolygonF polygon(std::span<const TQVPointF> pts);
QTransform fromScaleRotation(float angle);
float unitFactor(TQVGraphicsUnit unit, float dpi, bool printer);

// ---- Matrices, paths and regions (gdipluspaths.cpp) -------------------------
// Cardinal spline through the points as cubic Bezier segments, GDI+ style tension.
void addCardinal(QPainterPath& path, std::span<const TQVPointF> pts, float tension, bool moveFirst);
// QPainterPath to GDI+ points and types. A closed figure is one that ends on its
// start point: a closing line is dropped and the close flag set on the last point.
void toGdiPath(const QPainterPath& path, std::vector<QPointF>& pts, std::vector<uint8_t>& types);
QPainterPath fromGdiPath(std::span<const TQVPointF> pts, std::span<const uint8_t> types);
IQVMatrixPtr NewMatrix(std::unique_ptr<TQtMatrix> native);
IQVMatrixPtr WrapMatrix(TQtMatrix* native, bool owns);
IQVPathPtr NewPath(TQVFillMode mode);
IQVPathPtr NewPath(std::unique_ptr<TQtPath> native);
IQVPathPtr WrapPath(TQtPath* native, bool owns);
IQVRegionPtr NewRegion(std::unique_ptr<TQtRegion> native);

// ---- Pens and brushes (gdipluspens.cpp) -------------------------------------
Qt::BrushStyle hatchPattern(int32_t style);
// An arrow head as GDI+ adjustable arrow caps draw it: height along the line and
// width across it, both in pen widths, the tip on the end point.
void drawArrow(QPainter& p, const QPointF& from, const QPointF& tip, const TQtPen::Arrow& a, float penWidth,
               const QColor& color);
IQVPenPtr NewPen(TQVColor color, float width);
IQVPenPtr WrapPen(TQtPen* native, bool owns);
IQVBrushPtr NewBrush(std::unique_ptr<TQtBrush> native);
IQVBrushPtr WrapBrush(TQtBrush* native, bool owns);
IQVCustomLineCapPtr NewCustomLineCap(std::unique_ptr<TQtLineCap> native);

// ---- Images (gdiplusimages.cpp) ---------------------------------------------
bool paintable(const QImage& img);
// The picture read, a refusal named to the user (through the picture reader's hook) and
// answered as a null image.
QImage readImage(const TPictureRead& read, const std::string& what);
QImage newImage(int32_t w, int32_t h, QImage::Format format);
IQVImageAttributesPtr NewImageAttributes(std::unique_ptr<TQtImageAttributes> native);
IQVImagePtr NewImage(std::unique_ptr<TQtImage> native);
IQVImagePtr WrapImage(TQtImage* native, bool owns);
IQVBitmapPtr NewBitmap(std::unique_ptr<TQtImage> native);

// ---- Fonts and text (gdiplustext.cpp) ---------------------------------------
// The factor that brings an em size in world units to a size font engines lay out
// well: the page's device pixels per unit, and no less than 8 pixels to the em.
qreal TextScale(qreal emWorld, qreal page);
// Glyph runs of one laid-out line, positioned on its baseline.
QList<QGlyphRun> glyphRuns(const TQtTextLine& line, const QFont& font);
void drawLayout(QPainter& p, const TQtTextLayout& layout, const QBrush& brush);
QPainterPath layoutPath(const TQtTextLayout& layout);
IQVFontPtr NewFont(std::unique_ptr<TQtFont> native);
IQVFontPtr WrapFont(TQtFont* native, bool owns);
IQVFontFamilyPtr NewFontFamily(std::unique_ptr<TQtFontFamily> native);
IQVStringFormatPtr NewStringFormat(std::unique_ptr<TQtStringFormat> native);
IQVStringFormatPtr WrapStringFormat(TQtStringFormat* native, bool owns);
IQVFontCollectionPtr NewFontCollection(std::unique_ptr<TQtFontCollection> native);

// ---- Canvases (gdipluscanvas.cpp) -------------------------------------------
IQVCanvasPtr canvasOnImage(const IQVImagePtr& image);
IQVCanvasPtr NewCanvas(std::unique_ptr<TQtGraphics> native);
IQVCanvasPtr WrapCanvas(TQtGraphics* native, bool owns);

// ---- The factory (gdiplus.cpp) ----------------------------------------------
bool IsQtGraphicsFactory(const IQVGraphicsFactory* factory);

} // namespace qv::gdiplus_detail
