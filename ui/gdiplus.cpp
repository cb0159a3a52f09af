/*
 * Makes the drawing objects of the program on top of Qt. A creating method converts its arguments
 * to Qt types, fills a native holder (TQtBrush, TQtPath, TQtImage and so on) and passes it to a
 * New... function, which returns the interface pointer; the WrapNative... methods start from a
 * holder that exists already. Arguments that are themselves interface pointers are unpacked with
 * nativeOf, which names the argument. The factory keeps no state of its own. InitGraphicsFactory
 * has to run before code that relies on the installed factory or picture reader.
 */
#include "ui/gdiplus.h"

#include "core/logger.h"
#include "drawing/graphics.h"
#include "ui/gdiplusshared.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <istream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace qv {

using namespace gdiplus_detail;

namespace {

class TGDIPlusFactory : public IQVGraphicsFactory {
public:
    IQVCanvasPtr CreateCanvasFromImage(const IQVImagePtr& image) override { return canvasOnImage(image); }
    // Shared by the brushes that need no more than a kind and a QBrush. The hatch brush does
    // without it, because its BackColor has to be set on the holder before that is handed over.
    IQVBrushPtr brush(TQtBrush::Kind k, QBrush b)
    {
        return NewBrush(std::make_unique<TQtBrush>(k, std::move(b)));
    }
    IQVBrushPtr CreateSolidBrush(TQVColor color) override { return brush(TQtBrush::Kind::Solid, QBrush(argb(color))); }
    IQVBrushPtr CreateLinearGradientBrush(const TQVRectF& rect, TQVColor c1, TQVColor c2, float angle) override
    {
        const QRectF r = rectF(rect);
        const qreal a = qDegreesToRadians(qreal(angle));
        const QPointF d(std::cos(a), std::sin(a));
        // Half the length of the rectangle projected on the gradient's direction, so that the
        // colour line just spans the rectangle from corner to corner. For 100 x 50 at angle 0 it
        // is 50, which puts c1 on the left edge and c2 on the right; at 45 degrees it is about 53.
        const qreal half = (std::fabs(r.width() * d.x()) + std::fabs(r.height() * d.y())) / 2;
        QLinearGradient g(r.center() - d * half, r.center() + d * half);
        g.setColorAt(0, argb(c1));
        g.setColorAt(1, argb(c2));
        // Beyond the ends of the colour line the gradient starts over from c1 instead of going on
        // in the end colour.
        g.setSpread(QGradient::RepeatSpread);
        return brush(TQtBrush::Kind::LinearGradient, QBrush(g));
    }
    IQVBrushPtr CreateLinearGradientBrush(const TQVPointF& p1, const TQVPointF& p2, TQVColor c1, TQVColor c2) override
    {
        QLinearGradient g(QPointF(p1.X, p1.Y), QPointF(p2.X, p2.Y));
        g.setColorAt(0, argb(c1));
        g.setColorAt(1, argb(c2));
        g.setSpread(QGradient::RepeatSpread);
        return brush(TQtBrush::Kind::LinearGradient, QBrush(g));
    }
    IQVBrushPtr CreateHatchBrush(int32_t style, TQVColor fore, TQVColor back) override
    {
        auto b = std::make_unique<TQtBrush>(TQtBrush::Kind::Hatch, QBrush(argb(fore), hatchPattern(style)));
        // The QBrush holds just the foreground pattern; the back colour travels beside it and is
        // painted in a pass of its own when a shape is filled.
        b->BackColor = back;
        return NewBrush(std::move(b));
    }
    IQVBrushPtr CreateTextureBrush(const IQVImagePtr& image, TQVWrapMode mode) override
    {
        // A QImage copy shares its pixels until one side changes, so tile can be replaced below
        // without touching the caller's picture.
        QImage tile = nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image").Image;
        if (!tile.isNull() && mode != TQVWrapMode::qvWmTile && mode != TQVWrapMode::qvWmClamp) {
            // Flipping modes tile the picture with its mirror images.
            const bool fx = mode == TQVWrapMode::qvWmTileFlipX || mode == TQVWrapMode::qvWmTileFlipXY;
            const bool fy = mode == TQVWrapMode::qvWmTileFlipY || mode == TQVWrapMode::qvWmTileFlipXY;
            // Only the flipped directions are doubled: a 16 x 8 picture becomes 32 x 8 for FlipX
            // and 32 x 16 for FlipXY. Repeating the larger tile then gives the alternation of
            // picture and mirror image.
            QImage big(tile.width() * (fx ? 2 : 1), tile.height() * (fy ? 2 : 1), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels and drawing blends over them, so they are made
            // transparent first.
            big.fill(0);
            QPainter p(&big);
            p.drawImage(0, 0, tile);
            if (fx)
                p.drawImage(tile.width(), 0, tile.mirrored(true, false));
            if (fy)
                p.drawImage(0, tile.height(), tile.mirrored(false, true));
            if (fx && fy)
                p.drawImage(tile.width(), tile.height(), tile.mirrored(true, true));
            // Ended before the assignment, since copying a QImage that is still being painted on
            // makes a deep copy.
            p.end();
            tile = big;
        }
        return brush(TQtBrush::Kind::Texture, tile.isNull() ? QBrush(Qt::NoBrush) : QBrush(tile));
    }
    // Without surround and centre colours (the interface sets none) a path gradient
    // is white from the centre to the edge, as the platform's default is.
    IQVBrushPtr CreatePathGradientBrush(const IQVPathPtr& path) override
    {
        const QRectF b = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path").Path.boundingRect();
        // The radius is half the longer side of the bounds, measured from their centre.
        QRadialGradient g(b.center(), std::max(b.width(), b.height()) / 2);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, Qt::white);
        return brush(TQtBrush::Kind::PathGradient, QBrush(g));
    }
    IQVPenPtr CreatePen(TQVColor color, float width) override { return NewPen(color, width); }
    IQVPathPtr CreatePath(TQVFillMode mode) override { return NewPath(mode); }
    IQVPathPtr CreatePathFromData(std::span<const TQVPointF> points, std::span<const uint8_t> types) override
    {
        if (points.size() != types.size())
            throw std::invalid_argument("CreatePathFromData needs one type per point");
        auto p = std::make_unique<TQtPath>(Qt::OddEvenFill);
        // The assignment replaces the whole path together with the fill rule the constructor set,
        // hence the rule is set again on the next line.
        p->Path = fromGdiPath(points, types);
        p->Path.setFillRule(Qt::OddEvenFill);
        // An open last figure goes on with the next Add... call. With no points, or with the close
        // flag on the last point, the next call starts a new figure.
        p->NewFigure = types.empty() || (types.back() & PathPointType::CloseSubpath);
        return NewPath(std::move(p));
    }
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit) override
    {
        return NewFont(std::make_unique<TQtFont>(qstr(family), emSize, style, unit));
    }
    // The collection goes through required and has no part in the choice of the font, which is
    // made from the family name alone.
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit,
                          const IQVFontCollectionPtr& collection) override
    {
        required(collection, "collection");
        return CreateFont(family, emSize, style, unit);
    }
    IQVFontFamilyPtr CreateFontFamily(const std::string& name) override
    {
        return NewFontFamily(std::make_unique<TQtFontFamily>(qstr(name)));
    }
    IQVFontFamilyPtr CreateFontFamily(const std::string& name, const IQVFontCollectionPtr& collection) override
    {
        required(collection, "collection");
        return CreateFontFamily(name);
    }
    IQVStringFormatPtr CreateStringFormat(int32_t flags) override
    {
        auto f = std::make_unique<TQtStringFormat>();
        f->Flags = flags;
        return NewStringFormat(std::move(f));
    }
    IQVStringFormatPtr CreateGenericTypographicFormat() override
    {
        auto f = std::make_unique<TQtStringFormat>();
        // These flags and the missing trimming are what sets this format apart from
        // CreateStringFormat(0), which keeps the holder's character trimming.
        f->Flags = StringFormatFlags::NoFitBlackBox | StringFormatFlags::LineLimit | StringFormatFlags::NoClip;
        f->Trimming = TQVStringTrimming::qvStNone;
        return NewStringFormat(std::move(f));
    }
    IQVImagePtr LoadImage(const std::string& filename) override
    {
        return NewImage(std::make_unique<TQtImage>(readImage(ReadPicture(filename), filename), false));
    }
    IQVImagePtr LoadImageFromStream(std::istream& stream) override
    {
        // One byte past the bound is enough to refuse.
        QByteArray data(qsizetype(std::min<qint64>(kMaxPictureFileBytes + 1, 1 << 16)), Qt::Uninitialized);
        qsizetype used = 0;
        // Reads until the stream ends or fails, or the bound is passed. The buffer doubles when
        // full, from 65536 bytes to 131072 and so on, but never beyond the bound plus one byte. A
        // short last read puts the stream in a failed state, yet gcount still reports its bytes,
        // so they are counted.
        while (stream && used <= kMaxPictureFileBytes) {
            if (used == data.size())
                data.resize(std::min<qsizetype>(data.size() * 2, kMaxPictureFileBytes + 1));
            stream.read(data.data() + used, std::streamsize(data.size() - used));
            used += qsizetype(stream.gcount());
        }
        // Cuts off the unused, uninitialised tail of the buffer before the data is decoded.
        data.truncate(used);
        // Bytes have no name to tell the user: the caller that knows one tells it.
        TPictureRead read = ReadPictureData(data);
        // A refusal raises nothing: it is logged, and the caller gets an image object all the
        // same.
        if (!read.Refusal.empty())
            TQVLogger::Log("A picture read from memory is not loaded: " + read.Refusal);
        return NewImage(std::make_unique<TQtImage>(std::move(read.Image), false));
    }
    IQVBitmapPtr LoadBitmap(const std::string& filename) override
    {
        return NewBitmap(std::make_unique<TQtImage>(readImage(ReadPicture(filename), filename)));
    }
    IQVBitmapPtr CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat) override
    {
        // Any pixel format other than the two tested below, those with alpha included, gets
        // premultiplied ARGB.
        QImage::Format f = QImage::Format_ARGB32_Premultiplied;
        if (pixelFormat == PixelFormat24bppRGB)
            f = QImage::Format_RGB888;
        else if (pixelFormat == PixelFormat32bppRGB)
            f = QImage::Format_RGB32;
        return NewBitmap(std::make_unique<TQtImage>(newImage(width, height, f)));
    }
    IQVMatrixPtr CreateMatrix() override { return NewMatrix(std::make_unique<TQtMatrix>()); }
    IQVMatrixPtr CreateMatrix(float m11, float m12, float m21, float m22, float dx, float dy) override
    {
        return NewMatrix(std::make_unique<TQtMatrix>(QTransform(m11, m12, m21, m22, dx, dy)));
    }
    IQVRegionPtr CreateRegion() override { return NewRegion(std::make_unique<TQtRegion>()); }
    IQVRegionPtr CreateRegionFromPath(const IQVPathPtr& path) override
    {
        auto r = std::make_unique<TQtRegion>();
        r->Path = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path").Path;
        // A new region is infinite, and an infinite region's path is not looked at, so the flag
        // has to be cleared whenever a path is set.
        r->Infinite = false;
        return NewRegion(std::move(r));
    }
    IQVRegionPtr CreateRegionFromRect(const TQVRectF& rect) override
    {
        auto r = std::make_unique<TQtRegion>();
        r->Path.addRect(rectF(rect));
        r->Infinite = false;
        return NewRegion(std::move(r));
    }
    IQVRegionPtr CreateRegionFromRect(const TQVRect& rect) override
    {
        // Whole numbers go through the float overload, so both kinds of rectangle give the same
        // sort of path region.
        return CreateRegionFromRect(TQVRectF::Create(float(rect.X), float(rect.Y), float(rect.Width), float(rect.Height)));
    }
    IQVImageAttributesPtr CreateImageAttributes() override
    {
        return NewImageAttributes(std::make_unique<TQtImageAttributes>());
    }
    IQVCustomLineCapPtr CreateAdjustableArrowCap(float height, float width, bool isFilled) override
    {
        auto c = std::make_unique<TQtLineCap>();
        c->Height = height;
        c->Width = width;
        c->Filled = isFilled;
        return NewCustomLineCap(std::move(c));
    }
    IQVFontCollectionPtr CreatePrivateFontCollection() override
    {
        return NewFontCollection(std::make_unique<TQtFontCollection>());
    }

    // The WrapNative... methods cast the object to this backend's holder type, with a text for the
    // case that it is another type, and pass owns on unchanged: the caller decides whether the
    // wrapper takes over the object.
    IQVImagePtr WrapNativeImage(TQVNativeObject* n, bool owns) override
    {
        return WrapImage(nativeCast<TQtImage>(n, "WrapNativeImage expects a TGPImage"), owns);
    }
    IQVCanvasPtr WrapNativeCanvas(TQVNativeObject* n, bool owns) override
    {
        return WrapCanvas(nativeCast<TQtGraphics>(n, "WrapNativeCanvas expects a TGPGraphics"), owns);
    }
    IQVPenPtr WrapNativePen(TQVNativeObject* n, bool owns) override
    {
        return WrapPen(nativeCast<TQtPen>(n, "WrapNativePen expects a TGPPen"), owns);
    }
    IQVBrushPtr WrapNativeBrush(TQVNativeObject* n, bool owns) override
    {
        return WrapBrush(nativeCast<TQtBrush>(n, "WrapNativeBrush expects a TGPBrush"), owns);
    }
    IQVFontPtr WrapNativeFont(TQVNativeObject* n, bool owns) override
    {
        return WrapFont(nativeCast<TQtFont>(n, "WrapNativeFont expects a TGPFont"), owns);
    }
    IQVStringFormatPtr WrapNativeStringFormat(TQVNativeObject* n, bool owns) override
    {
        return WrapStringFormat(nativeCast<TQtStringFormat>(n, "WrapNativeStringFormat expects a TGPStringFormat"), owns);
    }
    IQVPathPtr WrapNativePath(TQVNativeObject* n, bool owns) override
    {
        return WrapPath(nativeCast<TQtPath>(n, "WrapNativePath expects a TGPGraphicsPath"), owns);
    }
    IQVMatrixPtr WrapNativeMatrix(TQVNativeObject* n, bool owns) override
    {
        return WrapMatrix(nativeCast<TQtMatrix>(n, "WrapNativeMatrix expects a TGPMatrix"), owns);
    }
};

} // namespace

namespace gdiplus_detail {

bool IsQtGraphicsFactory(const IQVGraphicsFactory* factory)
{
    // The factory class has no name outside this source file, so other code has to ask here. A
    // null pointer gives false.
    return dynamic_cast<const TGDIPlusFactory*>(factory) != nullptr;
}

} // namespace gdiplus_detail

IQVGraphicsFactoryPtr CreateQtGraphicsFactory()
{
    // Our own limit (MaxImagePixels) is checked first; Qt's lower default would
    // refuse pictures that limit allows.
    QImageReader::setAllocationLimit(int(MaxImagePixels * 4 / (1024 * 1024)) + 16);
    return std::make_shared<TGDIPlusFactory>();
}

void InitGraphicsFactory()
{
    SetGraphicsFactory(CreateQtGraphicsFactory());
    SetImageFileReader(ReadImageFile);
}

} // namespace qv
