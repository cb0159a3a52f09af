/*
 * Backs the image, bitmap and image attribute interfaces with QImage. Pictures come in from files,
 * from a size or from an existing QImage, are held to the same pixel limits where they are made or
 * taken over here, and end up inside a shared image or bitmap wrapper. Saving runs through one
 * encoder for both streams and files. Colour changes are only recorded in the attributes and take
 * effect when Apply runs over a copy of the pixels. When the graphics factory in use is not the Qt
 * one, only drawings are loaded here.
 */
#include "ui/gdiplusshared.h"

#include "drawing/graphics.h"
#include "ui/picturereader.h"

#include <QBuffer>
#include <QSaveFile>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>

namespace qv {

using namespace gdiplus_detail;

namespace {

QString sizeText(qint64 w, qint64 h)
{
    return QString::number(w) + " x " + QString::number(h);
}

// Checked from the header before decoding, so a huge picture costs nothing.
void checkImageSize(const QSize& s, const QString& what)
{
    // An invalid size has a negative side, so there is nothing to measure and it passes.
    if (!s.isValid())
        return;
    // The product is taken in 64 bits: 70000 x 70000 is 4900000000, which would overflow an int
    // and could slip under the limit.
    const qint64 px = qint64(s.width()) * s.height();
    if (px > MaxImagePixels || s.width() > MaxImageSide || s.height() > MaxImageSide)
        throw EImageTooLarge(("The picture " + what + " has " + sizeText(s.width(), s.height()) +
                              " pixels; pictures above " + QString::number(MaxImagePixels) +
                              " pixels or " + QString::number(MaxImageSide) + " pixels a side are not loaded")
                                 .toStdString());
}

QByteArray encoderName(TQVImageFormat format)
{
    switch (format) {
    case TQVImageFormat::qvifBmp: return "bmp";
    case TQVImageFormat::qvifJpeg: return "jpeg";
    case TQVImageFormat::qvifPng: return "png";
    case TQVImageFormat::qvifGif: return "gif";
    case TQVImageFormat::qvifTiff: return "tiff";
    }
    // A format without a case gives an empty name, which encodeImage turns into false.
    return {};
}

// Encodes; false when there is no encoder for the format or nothing to encode.
bool encodeImage(const QImage& image, QIODevice& out, TQVImageFormat format, int32_t quality, bool pngDepth32)
{
    const QByteArray name = encoderName(format);
    if (image.isNull() || name.isEmpty() || !QImageWriter::supportedImageFormats().contains(name))
        return false;
    QImageWriter writer(&out, name);
    QImage img = image;
    // Quality reaches the JPEG writer only, held to 0..100: 150 becomes 100 and -5 becomes 0.
    if (format == TQVImageFormat::qvifJpeg)
        writer.setQuality(std::clamp(quality, 0, 100));
    // Streams ask for this and files do not: a PNG written to a stream gets 32 bits with alpha,
    // while one written to a file keeps the depth of the image.
    if (format == TQVImageFormat::qvifPng && pngDepth32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    // Undoes the multiplication by alpha: a half transparent red held as (128, 0, 0, 128) goes out
    // as (255, 0, 0, 128).
    if (img.format() == QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_ARGB32);
    return writer.write(img);
}

// Edits the record that TQtImageAttributes::Apply reads later; no pixel is touched by the setters.
class TGDIPlusImageAttributes : public IQVImageAttributes, THolder<TQtImageAttributes> {
public:
    using THolder::THolder;
    void SetColorMatrix(const TQVColorMatrix& m) override
    {
        F->Matrix = m;
        F->HasMatrix = true;
    }
    // Only the flag is dropped. The old numbers stay in Matrix, and Apply does not look at them
    // until SetColorMatrix raises the flag again.
    void ClearColorMatrix() override { F->HasMatrix = false; }
    void SetRemapTable(std::span<const TQVColorMap> map) override
    {
        // An empty table is ignored, so entries set earlier stay in force.
        if (!map.empty())
            F->Remap.assign(map.begin(), map.end());
    }
    IQVImageAttributesPtr Clone() override
    {
        return std::make_shared<TGDIPlusImageAttributes>(std::make_unique<TQtImageAttributes>(*F));
    }
    TQVNativeObject* GetNativeAttributes() override { return F; }
};

// The image operations, shared by images and bitmaps.
template <class Iface>
class TImageOps : public Iface, protected THolder<TQtImage> {
public:
    using THolder::THolder;
    uint32_t GetWidth() override { return uint32_t(F->Image.width()); }
    uint32_t GetHeight() override { return uint32_t(F->Image.height()); }
    // Qt counts dots per metre and an inch is 0.0254 m, so 3780 reads back as 96.012 dpi. A null
    // image reports 0.
    float GetHorizontalResolution() override { return F->Image.isNull() ? 0 : float(F->Image.dotsPerMeterX() * 0.0254); }
    float GetVerticalResolution() override { return F->Image.isNull() ? 0 : float(F->Image.dotsPerMeterY() * 0.0254); }
    int32_t GetPixelFormat() override { return F->PixelFormat(); }
    TQVNativeObject* GetNativeImage() override { return F; }
    bool SaveToStream(std::ostream& stream, TQVImageFormat format, int32_t quality) override
    {
        // Encoding goes to memory first, so a format that cannot be encoded leaves the stream
        // without a stray byte.
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (!encodeImage(F->Image, buf, format, quality, true))
            return false;
        stream.write(bytes.constData(), std::streamsize(bytes.size()));
        // The stream state tells whether the bytes were taken; a stream that had already failed
        // gives false too.
        return bool(stream);
    }
    // Written beside the target and renamed over it: a failed save leaves the old file.
    bool SaveToFile(const std::string& filename, TQVImageFormat format, int32_t quality) override
    {
        QSaveFile file(qstr(filename));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        if (!encodeImage(F->Image, file, format, quality, false)) {
            file.cancelWriting();
            return false;
        }
        // The rename happens here. An error in an earlier write also surfaces here as false, so
        // this result must reach the caller.
        return file.commit();
    }
};

class TGDIPlusImage : public TImageOps<IQVImage> {
public:
    using TImageOps::TImageOps;
    IQVImagePtr Clone() override
    {
        // copy() duplicates the pixels at once and keeps their format, unlike the clone of a
        // bitmap, which converts.
        return std::make_shared<TGDIPlusImage>(std::make_unique<TQtImage>(F->Image.copy(), false));
    }
};

// GetGraphics hands the canvas a shared pointer to this bitmap, so the object must itself be held
// by a shared_ptr; shared_from_this throws otherwise.
class TGDIPlusBitmap : public TImageOps<IQVBitmap>, public std::enable_shared_from_this<TGDIPlusBitmap> {
public:
    using TImageOps::TImageOps;
    // A copy with 32 bits per pixel and alpha, whatever the source format.
    IQVImagePtr Clone() override
    {
        return std::make_shared<TGDIPlusBitmap>(
            std::make_unique<TQtImage>(F->Image.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    }
    TQVColor GetPixel(int32_t x, int32_t y) override
    {
        // Outside the picture the answer is 0, transparent black, and SetPixel likewise ignores
        // such a position.
        if (!F->Image.valid(x, y))
            return 0;
        return F->Image.pixelColor(x, y).rgba();
    }
    void SetPixel(int32_t x, int32_t y, TQVColor color) override
    {
        // In a premultiplied image low alpha loses colour: 0x00FF0000 is stored as 0 and reads
        // back as 0.
        if (F->Image.valid(x, y))
            F->Image.setPixelColor(x, y, argb(color));
    }
    IQVCanvasPtr GetGraphics() override { return canvasOnImage(shared_from_this()); }
};

} // namespace

namespace gdiplus_detail {

// False for a null image and for formats whose pixels hold no colour of their own, only a palette
// index, a grey level or alpha.
bool paintable(const QImage& img)
{
    switch (img.format()) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return false;
    default:
        return true;
    }
}

QImage readImage(const TPictureRead& read, const std::string& what)
{
    // A refusal is reported but not thrown; the caller has to test the returned image for null.
    if (!read.Refusal.empty())
        NotePictureRefused(what, read.Refusal);
    return read.Image;
}

QImage newImage(int32_t w, int32_t h, QImage::Format format)
{
    // An empty or negative size gives a null image, while a size above the limits throws before
    // any memory is asked for.
    if (w <= 0 || h <= 0)
        return {};
    checkImageSize(QSize(w, h), "to be made");
    QImage img(w, h, format);
    // The size is known to be good by now, so a null image means the memory could not be had.
    if (img.isNull())
        throw std::bad_alloc();
    // QImage leaves new pixels uninitialised, so without this the picture would show whatever was
    // in memory.
    img.fill(0);
    // 96 dpi is 96 / 0.0254 = 3779.5 dots per metre, rounded up.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
}

IQVImageAttributesPtr NewImageAttributes(std::unique_ptr<TQtImageAttributes> native)
{
    return std::make_shared<TGDIPlusImageAttributes>(std::move(native));
}

IQVImagePtr NewImage(std::unique_ptr<TQtImage> native)
{
    return std::make_shared<TGDIPlusImage>(std::move(native));
}

IQVImagePtr WrapImage(TQtImage* native, bool owns)
{
    return std::make_shared<TGDIPlusImage>(native, owns);
}

IQVBitmapPtr NewBitmap(std::unique_ptr<TQtImage> native)
{
    return std::make_shared<TGDIPlusBitmap>(std::move(native));
}

} // namespace gdiplus_detail

int32_t TQtImage::PixelFormat() const
{
    switch (Image.format()) {
    case QImage::Format_RGB32: return PixelFormat32bppRGB;
    case QImage::Format_RGB888: return PixelFormat24bppRGB;
    case QImage::Format_RGB16: return 0x21005;
    case QImage::Format_Indexed8: return 0x30803;
    case QImage::Format_Mono: case QImage::Format_MonoLSB: return 0x30101;
    case QImage::Format_Invalid: return 0;
    // Premultiplied ARGB lands here, so the bitmaps made in this unit report 32 bit ARGB.
    default: return PixelFormat32bppARGB;
    }
}

QImage TQtImageAttributes::Apply(const QImage& source) const
{
    // Straight 32 bit pixels are needed twice: the scan lines are read as QRgb, and the table and
    // matrix work on colours not multiplied by alpha. The source stays unchanged.
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    std::unordered_map<TQVColor, TQVColor> remap;
    // emplace keeps the first entry when an old colour is listed twice.
    for (const auto& m : Remap)
        remap.emplace(m.OldColor, m.NewColor);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = line[x];
            if (!remap.empty()) {
                // The match is exact and includes alpha, so an entry for opaque red misses a half
                // transparent red. The matrix then works on the replaced colour.
                const auto it = remap.find(c);
                if (it != remap.end())
                    c = it->second;
            }
            if (HasMatrix) {
                // The colour is a row of five multiplied by the matrix; the constant 1 makes row 4
                // an offset. Red 100 is 0.392, and with M[0][0] = 1 and M[4][0] = 0.2 it becomes
                // 0.592, stored as 151.
                const float in[5] = {qRed(c) / 255.f, qGreen(c) / 255.f, qBlue(c) / 255.f, qAlpha(c) / 255.f, 1.f};
                int out[4];
                for (int j = 0; j < 4; ++j) {
                    float v = 0;
                    for (int i = 0; i < 5; ++i)
                        v += in[i] * Matrix.M[i][j];
                    out[j] = int(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
                }
                c = qRgba(out[0], out[1], out[2], out[3]);
            }
            line[x] = c;
        }
    }
    return img;
}

IQVImagePtr LoadSvgFile(const std::string& filename)
{
    TPictureRead read = ReadPicture(filename);
    // A file that is no drawing gives null without a report; a drawing that yields no picture is
    // reported first.
    if (!read.Svg)
        return nullptr;
    if (read.Image.isNull()) {
        readImage(read, filename);
        return nullptr;
    }
    const auto factory = GetGraphicsFactory();
    if (IsQtGraphicsFactory(factory.get()))
        return std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(std::move(read.Image)));
    // Another factory's bitmap: the pixels copied over.
    auto bmp = factory->CreateBitmap(kSvgPictureSide, kSvgPictureSide, 0);
    // Reads a full square of kSvgPictureSide, so the picture must be at least that large on both
    // sides.
    for (int y = 0; y < kSvgPictureSide; ++y)
        for (int x = 0; x < kSvgPictureSide; ++x)
            bmp->SetPixel(x, y, read.Image.pixel(x, y));
    return bmp;
}

// True means the file was dealt with here, not that a picture was found: the result can then be
// null or an empty bitmap. False leaves the result untouched.
bool ReadImageFile(const std::string& filename, IQVImagePtr& result)
{
    if (!IsQtGraphicsFactory(GetGraphicsFactory().get())) {
        // Drawings only; the other factory reads the rest its own way.
        const QString name = qstr(filename);
        if (!name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) &&
            !name.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive))
            return false;
        result = LoadSvgFile(filename);
        return true;
    }
    // Read whatever the name says: the content decides, and a refused picture is missing.
    QImage img = readImage(ReadPicture(filename), filename);
    if (!img.isNull()) {
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(3780); // a new bitmap's 96 dpi, not the file's
        img.setDotsPerMeterY(3780);
    }
    // A picture that could not be read still gives a bitmap, one of size 0 x 0.
    result = std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(std::move(img)));
    return true;
}

IQVBitmapPtr BitmapFromQImage(const QImage& image)
{
    // A null image becomes an empty bitmap; one above the limits throws.
    QImage img = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!img.isNull())
        checkImageSize(img.size(), "to be taken over");
    return std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(img));
}

QImage ToQImage(const IQVImagePtr& image)
{
    if (!image)
        return {};
    // An image of another factory has a different native object, so the cast fails and a null
    // image comes back. Otherwise the copy shares its pixels until one side writes.
    auto* n = dynamic_cast<TQtImage*>(image->GetNativeImage());
    return n ? n->Image : QImage();
}


} // namespace qv
