#include "ui/picturereader.h"

#include "core/logger.h"
#include "drawing/canvas.h"

#include <QBuffer>
#include <QtEndian>
#include <QColorSpace>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include <zlib.h>

namespace qv {

namespace {

// Deeper nesting is no drawing a user makes; the renderer recurses on it.
constexpr int kMaxSvgDepth = 256;

std::string megabytes(qint64 bytes) { return std::to_string(bytes >> 20) + " MB"; }

bool isGzip(const QByteArray& head) { return head.startsWith("\x1f\x8b"); }

std::string tooLarge(const QSize& s)
{
    return "it has " + std::to_string(s.width()) + " x " + std::to_string(s.height()) + " pixels; pictures above " +
           std::to_string(MaxImagePixels) + " pixels or " + std::to_string(MaxImageSide) +
           " pixels a side are not loaded";
}

bool sizeAllowed(const QSize& s)
{
    return qint64(s.width()) * s.height() <= MaxImagePixels && s.width() <= MaxImageSide && s.height() <= MaxImageSide;
}

// The inflated text; empty with why set when it is broken, too large or compressed twice.
QByteArray inflateSvg(const QByteArray& packed, std::string& why)
{
    // The size the trailer states (modulo 4 GB) refuses an honest bomb at once; what the
    // inflating finds holds for the rest.
    const auto stated = packed.size() >= 18 ? qFromLittleEndian<quint32>(packed.constData() + packed.size() - 4) : 0u;
    if (qint64(stated) > kMaxSvgTextBytes) {
        why = "its compressed drawing is larger than " + megabytes(kMaxSvgTextBytes);
        return {};
    }
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    zs.avail_in = uInt(packed.size());
    // Inflated in place into a buffer that grows to one byte past the bound at most.
    QByteArray out(std::max<qsizetype>(qsizetype(stated) + 1, 1 << 16), Qt::Uninitialized);
    qsizetype used = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (used == out.size()) {
            if (used > kMaxSvgTextBytes) {
                why = "its compressed drawing is larger than " + megabytes(kMaxSvgTextBytes);
                break;
            }
            out.resize(std::min<qsizetype>(out.size() * 2, kMaxSvgTextBytes + 1));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = uInt(out.size() - used);
        rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - qsizetype(zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_out > 0)
            break; // truncated
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    inflateEnd(&zs);
    if (rc == Z_STREAM_END && used > kMaxSvgTextBytes)
        why = "its compressed drawing is larger than " + megabytes(kMaxSvgTextBytes);
    if (rc != Z_STREAM_END || used > kMaxSvgTextBytes)
        return {};
    out.truncate(used);
    if (isGzip(out)) {
        why = "its drawing is compressed twice";
        return {};
    }
    return out;
}

struct TRaster {
    QImage Image;
    QByteArray Format;
    std::string Refusal;
    bool IsSvg = false;
};

// A raster picture from the device, its size checked from the header before decoding.
// A drawing is only recognised here, never decoded.
TRaster readRaster(QIODevice& device, bool autoTransform)
{
    TRaster r;
    QImageReader reader(&device);
    reader.setAutoTransform(autoTransform);
    r.Format = reader.format();
    if (r.Format.isEmpty())
        return r;
    if (r.Format.startsWith("svg")) {
        r.IsSvg = true;
        return r;
    }
    if (const QSize s = reader.size(); s.isValid() && !sizeAllowed(s)) {
        r.Refusal = tooLarge(s);
        return r;
    }
    r.Image = reader.read();
    if (r.Image.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError && reader.errorString().contains("limit"))
            r.Refusal = "it is larger than the program loads";
        return r;
    }
    if (!sizeAllowed(r.Image.size())) {
        r.Refusal = tooLarge(r.Image.size());
        r.Image = QImage();
        return r;
    }
    r.Image.setColorSpace(QColorSpace()); // no embedded colour management
    return r;
}

// What an <image> of a drawing may show: a raster picture carried in a base64 data: URL,
// written back as the very bytes checked. Empty when it names or carries anything else.
QByteArray checkedImageHref(const QString& href, qint64& pixelsLeft, std::string& what)
{
    const QString h = href.trimmed();
    if (!h.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        what = "names a file";
        return {};
    }
    const qsizetype comma = h.indexOf(u',');
    if (comma < 0 || !h.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        what = "carries no base64 picture";
        return {};
    }
    const QByteArray bytes = QByteArray::fromBase64(h.mid(comma + 1).toLatin1());
    if (isGzip(bytes)) {
        what = "carries compressed data";
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const TRaster r = readRaster(buffer, false);
    if (r.IsSvg) {
        what = "carries a drawing";
        return {};
    }
    if (r.Image.isNull()) {
        what = r.Refusal.empty() ? std::string("carries no readable picture") : "carries a picture: " + r.Refusal;
        return {};
    }
    const qint64 pixels = qint64(r.Image.width()) * r.Image.height();
    if (pixels > pixelsLeft) {
        what = "carries more pixels than a drawing may hold";
        return {};
    }
    pixelsLeft -= pixels;
    return "data:image/" + r.Format + ";base64," + bytes.toBase64();
}

// What the references to the document's own entities add to the text when the reader
// expands them: each adds its entity's text, or the reader's limit when that text holds
// references itself. One pass over the text.
qint64 expandedEntityBytes(const QByteArray& text, const QXmlStreamEntityDeclarations& entities, int limit)
{
    QHash<QByteArray, qint64> added;
    for (const QXmlStreamEntityDeclaration& e : entities) {
        if (!e.systemId().isEmpty())
            continue; // never read
        const QByteArray value = e.value().toUtf8();
        added.insert(e.name().toUtf8(), value.contains('&') ? limit : value.size());
    }
    if (added.isEmpty())
        return 0;
    qint64 total = 0;
    for (qsizetype at = text.indexOf('&'); at >= 0; at = text.indexOf('&', at + 1)) {
        const qsizetype end = text.indexOf(';', at + 1);
        if (end < 0)
            break;
        if (const auto it = added.constFind(text.mid(at + 1, end - at - 1)); it != added.constEnd())
            total += *it;
    }
    return total;
}

} // namespace

QByteArray CheckedSvgText(const QByteArray& text, std::string& why)
{
    if (text.size() > kMaxSvgTextBytes) {
        why = "its drawing is larger than " + megabytes(kMaxSvgTextBytes);
        return {};
    }
    QXmlStreamReader in(text);
    QByteArray out;
    out.reserve(text.size());
    QXmlStreamWriter w(&out);
    qint64 pixelsLeft = MaxImagePixels;
    int depth = 0;
    bool root = false;
    const auto tooLargeText = [&why] { why = "its drawing is larger than " + megabytes(kMaxSvgTextBytes); };
    while (!in.atEnd()) {
        // Escaping on writing can grow the text too.
        if (out.size() > kMaxSvgTextBytes) {
            tooLargeText();
            return {};
        }
        switch (in.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities are the one way the text grows while it is read: a few bytes of
            // references can stand for gigabytes.
            if (expandedEntityBytes(text, in.entityDeclarations(), in.entityExpansionLimit()) >
                kMaxSvgTextBytes - text.size()) {
                tooLargeText();
                return {};
            }
            break;
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxSvgDepth) {
                why = "its drawing is nested deeper than " + std::to_string(kMaxSvgDepth) + " levels";
                return {};
            }
            root = true;
            const bool image = in.name().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
            QByteArray href;
            if (image) {
                std::string what = "names no picture";
                for (const QXmlStreamAttribute& a : in.attributes())
                    if (a.name() == QLatin1String("href")) {
                        href = checkedImageHref(a.value().toString(), pixelsLeft, what);
                        if (href.isEmpty())
                            break;
                    }
                if (href.isEmpty()) {
                    TQVLogger::Log("A picture inside a drawing is left out: it " + what);
                    in.skipCurrentElement();
                    --depth;
                    continue;
                }
            }
            w.writeStartElement(in.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration& ns : in.namespaceDeclarations()) {
                if (image && ns.prefix() == QLatin1String("xlink"))
                    continue;
                w.writeAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns") : "xmlns:" + ns.prefix().toString(),
                                 ns.namespaceUri().toString());
            }
            for (const QXmlStreamAttribute& a : in.attributes())
                if (!(image && a.name() == QLatin1String("href")))
                    w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            if (image) {
                w.writeAttribute(QStringLiteral("xmlns:xlink"), QStringLiteral("http://www.w3.org/1999/xlink"));
                w.writeAttribute(QStringLiteral("xlink:href"), QString::fromLatin1(href));
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            w.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (in.isCDATA())
                w.writeCDATA(in.text().toString());
            else if (depth > 0)
                w.writeCharacters(in.text().toString());
            break;
        default:
            // The document type, processing instructions (a style sheet they name would be
            // loaded), comments and unresolved entities are left out.
            break;
        }
    }
    if (in.hasError() || !root)
        return {}; // no drawing: unreadable, as a broken photograph
    if (out.size() > kMaxSvgTextBytes) {
        tooLargeText();
        return {};
    }

    return out;
}

namespace {

TPictureRead readSvg(QIODevice& device, qint64 size)
{
    TPictureRead result;
    result.Svg = true;
    if (size > kMaxSvgTextBytes) {
        result.Refusal = "its drawing is larger than " + megabytes(kMaxSvgTextBytes);
        return result;
    }
    device.seek(0);
    QByteArray text = device.read(kMaxSvgTextBytes + 1);
    if (isGzip(text)) {
        text = inflateSvg(text, result.Refusal);
        if (text.isEmpty())
            return result;
    }
    const QByteArray checked = CheckedSvgText(text, result.Refusal);
    if (checked.isEmpty())
        return result;
    QSvgRenderer svg(checked);
    if (!svg.isValid())
        return result; // a file that is no SVG is no picture, not a blank one
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage img(kSvgPictureSide, kSvgPictureSide, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    svg.render(&p, QRectF(0, 0, kSvgPictureSide, kSvgPictureSide));
    p.end();
    result.Image = std::move(img);
    return result;
}

TPictureRead readDevice(QIODevice& device, qint64 size, bool autoTransform)
{
    if (size > kMaxPictureFileBytes) {
        TPictureRead result;
        result.Refusal = "it has " + megabytes(size) + "; pictures above " + megabytes(kMaxPictureFileBytes) +
                         " are not read";
        return result;
    }
    // Only a compressed drawing starts so among the formats read here.
    if (isGzip(device.peek(2)))
        return readSvg(device, size);
    TRaster r = readRaster(device, autoTransform);
    if (r.IsSvg)
        return readSvg(device, size);
    TPictureRead result;
    result.Image = std::move(r.Image);
    result.Refusal = std::move(r.Refusal);
    return result;
}

} // namespace

TPictureRead ReadPicture(const std::string& file, bool autoTransform)
{
    std::error_code ec;
    // Only files: a pipe or device would never end.
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return {};
    // A refused file is refused again at once while it stays as it was: views read their
    // pictures at every paint until one loads.
    struct TKnown {
        std::string File;
        std::uintmax_t Size;
        std::filesystem::file_time_type Time;
        bool operator<(const TKnown& o) const { return std::tie(File, Size, Time) < std::tie(o.File, o.Size, o.Time); }
    };
    static std::mutex guard;
    static std::map<TKnown, std::string> refused;
    const TKnown known{file, std::filesystem::file_size(file, ec), std::filesystem::last_write_time(file, ec)};
    {
        const std::lock_guard lock(guard);
        if (const auto it = refused.find(known); !ec && it != refused.end()) {
            TPictureRead again;
            again.Refusal = it->second;
            return again;
        }
    }
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    TPictureRead read = readDevice(f, f.size(), autoTransform);
    if (!read.Refusal.empty() && !ec) {
        const std::lock_guard lock(guard);
        if (refused.size() >= 1000)
            refused.clear();
        refused.emplace(known, read.Refusal);
    }
    return read;
}

TPictureRead ReadPictureData(const QByteArray& bytes, bool autoTransform)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return readDevice(buffer, buffer.size(), autoTransform);
}

std::function<void(const std::string& file, const std::string& why)>& PictureRefusedHook()
{
    static std::function<void(const std::string&, const std::string&)> hook;
    return hook;
}

void NotePictureRefused(const std::string& file, const std::string& why)
{
    TQVLogger::Log("The picture \"" + file + "\" is not loaded: " + why);
    if (PictureRefusedHook())
        PictureRefusedHook()(file, why);
}

} // namespace qv
