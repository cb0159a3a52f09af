#include "ui/gdiplus.h"

#include "drawing/graphics.h"

#include <QBuffer>
#include <QSaveFile>
#include <QColorSpace>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

namespace qv {

namespace {

constexpr float kUnboundedRegionExtent = 4194304.f;

QColor argb(TQVColor c)
{
    return QColor::fromRgba(c);
}

QString qstr(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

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

QTransform fromScaleRotation(float angle)
{
    QTransform t;
    t.rotate(angle);
    return t;
}

// Cardinal spline through the points as cubic Bezier segments, GDI+ style tension.
void addCardinal(QPainterPath& path, std::span<const TQVPointF> pts, float tension, bool moveFirst)
{
    if (moveFirst)
        path.moveTo(pts[0].X, pts[0].Y);
    else
        path.lineTo(pts[0].X, pts[0].Y);
    const float k = tension / 3.f;
    const size_t n = pts.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const TQVPointF p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1], p3 = pts[std::min(i + 2, n - 1)];
        path.cubicTo(p1.X + k * (p2.X - p0.X), p1.Y + k * (p2.Y - p0.Y), p2.X - k * (p3.X - p1.X),
                     p2.Y - k * (p3.Y - p1.Y), p2.X, p2.Y);
    }
}

// QPainterPath to GDI+ points and types. A closed figure is one that ends on its
// start point: a closing line is dropped and the close flag set on the last point.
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
            endFigure();
            figureStart = pts.size();
            pts.push_back(e);
            types.push_back(PathPointType::Start);
            break;
        case QPainterPath::LineToElement:
            pts.push_back(e);
            types.push_back(PathPointType::Line);
            break;
        case QPainterPath::CurveToElement:
        case QPainterPath::CurveToDataElement:
            pts.push_back(e);
            types.push_back(PathPointType::Bezier);
            break;
        }
    }
    endFigure();
}

QPainterPath fromGdiPath(std::span<const TQVPointF> pts, std::span<const uint8_t> types)
{
    QPainterPath path;
    bool open = false;
    for (size_t i = 0; i < pts.size(); ++i) {
        const uint8_t kind = types[i] & PathPointType::TypeMask;
        const QPointF p(pts[i].X, pts[i].Y);
        size_t last = i;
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

// The factor that brings an em size in world units to a size font engines lay out
// well: the page's device pixels per unit, and no less than 8 pixels to the em.
qreal TextScale(qreal emWorld, qreal page)
{
    qreal k = std::max(page, 1e-6);
    if (emWorld > 0 && emWorld * k < 8)
        k = 8 / emWorld;
    return k;
}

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
    case 8: case 9: return Qt::Dense5Pattern;
    case 10: case 11: case 12: return Qt::Dense4Pattern;
    case 13: case 14: return Qt::Dense3Pattern;
    case 15: case 16: return Qt::Dense2Pattern;
    case 17: return Qt::Dense1Pattern; // 90 percent
    default: return Qt::DiagCrossPattern;
    }
}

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

QString sizeText(qint64 w, qint64 h)
{
    return QString::number(w) + " x " + QString::number(h);
}

// Checked from the header before decoding, so a huge picture costs nothing.
void checkImageSize(const QSize& s, const QString& what)
{
    if (!s.isValid())
        return;
    const qint64 px = qint64(s.width()) * s.height();
    if (px > MaxImagePixels || s.width() > MaxImageSide || s.height() > MaxImageSide)
        throw EImageTooLarge(("The picture " + what + " has " + sizeText(s.width(), s.height()) +
                              " pixels; pictures above " + QString::number(MaxImagePixels) +
                              " pixels or " + QString::number(MaxImageSide) + " pixels a side are not loaded")
                                 .toStdString());
}

QImage readImage(QImageReader& reader, const QString& what)
{
    reader.setAutoTransform(false);
    checkImageSize(reader.size(), what);
    QImage img = reader.read();
    if (!img.isNull())
        img.setColorSpace(QColorSpace()); // no embedded colour management
    return img;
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
    if (format == TQVImageFormat::qvifJpeg)
        writer.setQuality(std::clamp(quality, 0, 100));
    if (format == TQVImageFormat::qvifPng && pngDepth32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    if (img.format() == QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_ARGB32);
    return writer.write(img);
}

// An arrow head as GDI+ adjustable arrow caps draw it: height along the line and
// width across it, both in pen widths, the tip on the end point.
void drawArrow(QPainter& p, const QPointF& from, const QPointF& tip, const TQtPen::Arrow& a, float penWidth,
               const QColor& color)
{
    const QPointF d = tip - from;
    const qreal len = std::hypot(d.x(), d.y());
    if (len <= 0)
        return;
    const QPointF u = d / len, n(-u.y(), u.x());
    const qreal w = std::max(penWidth, 1.f);
    const QPointF base = tip - u * (a.Height * w);
    QPolygonF head;
    head << tip << base + n * (a.Width * w / 2) << base - n * (a.Width * w / 2);
    p.save();
    if (a.Filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
    } else {
        p.setBrush(Qt::NoBrush);
    }
    p.drawPolygon(head);
    p.restore();
}

} // namespace

// --- native holders

TQtGraphics::TQtGraphics(QPaintDevice* device) : FOwnedPainter(std::make_unique<QPainter>())
{
    Painter = FOwnedPainter.get();
    if (!device || !Painter->begin(device))
        throw std::runtime_error("cannot draw on this device");
    ApplyHints();
}

TQtGraphics::TQtGraphics(QPainter* painter) : Painter(painter)
{
    if (!painter || !painter->isActive())
        throw std::invalid_argument("a canvas needs an active painter");
    Base = painter->worldTransform();
    // The window's painter gets its own state back when the canvas goes.
    painter->save();
}

TQtGraphics::~TQtGraphics()
{
    if (FOwnedPainter) {
        if (FOwnedPainter->isActive())
            FOwnedPainter->end();
        return;
    }
    if (Painter->isActive())
        for (size_t n = Saved.size() + 1; n > 0; --n)
            Painter->restore();
}

float TQtGraphics::DpiX() const
{
    return float(Painter->device()->logicalDpiX());
}

float TQtGraphics::DpiY() const
{
    return float(Painter->device()->logicalDpiY());
}

QTransform TQtGraphics::PageTransform() const
{
    const bool printer = Painter->device()->devType() == QInternal::Printer;
    return QTransform::fromScale(unitFactor(PageUnit, DpiX(), printer) * PageScale,
                                 unitFactor(PageUnit, DpiY(), printer) * PageScale);
}

void TQtGraphics::ApplyTransform()
{
    Painter->setWorldTransform(World * PageTransform() * Base);
}

void TQtGraphics::ApplyHints()
{
    const bool aa = SmoothingMode == 2 || SmoothingMode == 4 || SmoothingMode == 5 || SmoothingMode == 6;
    Painter->setRenderHint(QPainter::Antialiasing, aa);
    Painter->setRenderHint(QPainter::SmoothPixmapTransform, InterpolationMode != 5);
    Painter->setRenderHint(QPainter::TextAntialiasing, TextRenderingHint != 1 && TextRenderingHint != 2);
    Painter->setCompositionMode(CompositingMode == 1 ? QPainter::CompositionMode_Source
                                                     : QPainter::CompositionMode_SourceOver);
}

QPen TQtPen::ToQPen(const QTransform& deviceTransform) const
{
    QPen pen(argb(Color));
    const qreal scale = std::sqrt(std::fabs(deviceTransform.determinant()));
    if (Width * scale < 1.0)
        pen.setWidthF(0); // cosmetic: one device pixel
    else
        pen.setWidthF(Width);
    switch (StartCap) {
    case LineCap::Square: case LineCap::SquareAnchor: pen.setCapStyle(Qt::SquareCap); break;
    case LineCap::Round: case LineCap::RoundAnchor: pen.setCapStyle(Qt::RoundCap); break;
    default: pen.setCapStyle(Qt::FlatCap); break;
    }
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    QList<qreal> pattern;
    switch (DashStyle) {
    case TQVDashStyle::qvDsDash: pattern = {3, 1}; break;
    case TQVDashStyle::qvDsDot: pattern = {1, 1}; break;
    case TQVDashStyle::qvDsDashDot: pattern = {3, 1, 1, 1}; break;
    case TQVDashStyle::qvDsDashDotDot: pattern = {3, 1, 1, 1, 1, 1}; break;
    case TQVDashStyle::qvDsCustom:
        for (float f : DashPattern)
            pattern << std::max(0.01, qreal(f));
        if (pattern.size() % 2)
            pattern << pattern; // Qt needs dash and gap pairs
        break;
    default: break;
    }
    if (!pattern.isEmpty())
        pen.setDashPattern(pattern);
    return pen;
}

TQtFont::TQtFont(QString family, float size, int32_t style, TQVGraphicsUnit unit)
    : Family(std::move(family)), Size(size), Style(style), Unit(unit)
{
}

float TQtFont::EmPixels(float dpi) const
{
    return Size * unitFactor(Unit, dpi, false);
}

QFont TQtFont::ToQFont(float emWorld) const
{
    QFont f(FamilyForQt(Family));
    // Point size on the 96-dpi measuring device: em pixels x 72 / 96.
    f.setPointSizeF(std::max(0.01, qreal(emWorld) * 0.75));
    f.setBold(Style & FontStyle::Bold);
    f.setItalic(Style & FontStyle::Italic);
    f.setUnderline(Style & FontStyle::Underline);
    f.setStrikeOut(Style & FontStyle::Strikeout);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

int32_t TQtImage::PixelFormat() const
{
    switch (Image.format()) {
    case QImage::Format_RGB32: return PixelFormat32bppRGB;
    case QImage::Format_RGB888: return PixelFormat24bppRGB;
    case QImage::Format_RGB16: return 0x21005;
    case QImage::Format_Indexed8: return 0x30803;
    case QImage::Format_Mono: case QImage::Format_MonoLSB: return 0x30101;
    case QImage::Format_Invalid: return 0;
    default: return PixelFormat32bppARGB;
    }
}

QImage TQtImageAttributes::Apply(const QImage& source) const
{
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    std::unordered_map<TQVColor, TQVColor> remap;
    for (const auto& m : Remap)
        remap.emplace(m.OldColor, m.NewColor);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            QRgb c = line[x];
            if (!remap.empty()) {
                const auto it = remap.find(c);
                if (it != remap.end())
                    c = it->second;
            }
            if (HasMatrix) {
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

QString FamilyForQt(const QString& family)
{
    static const std::pair<const char*, const char*> map[] = {
        {"arial", "Liberation Sans"},         {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},   {"courier", "Liberation Mono"},
        {"tahoma", "DejaVu Sans"},            {"verdana", "DejaVu Sans"},
        {"segoe ui", "DejaVu Sans"},          {"ms sans serif", "DejaVu Sans"},
        {"microsoft sans serif", "DejaVu Sans"}, {"wingdings", "DejaVu Sans"},
    };
    const QString key = family.trimmed().toLower();
    for (const auto& [from, to] : map)
        if (key == QLatin1String(from))
            return QString::fromLatin1(to);
    if (!key.isEmpty() && QFontDatabase::hasFamily(family))
        return family;
    return QStringLiteral("DejaVu Sans");
}

QPaintDevice& MeasureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(3780); // 96 dpi
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return device;
}

TQtTextLayout LayoutText(const QString& text, const QFont& font, const QRectF& rect, const TQtStringFormat* format)
{
    TQtTextLayout result;
    result.Font = font;
    const int flags = format ? format->Flags : 0;
    const auto align = format ? format->Alignment : TQVStringAlignment::qvSaNear;
    const auto lineAlign = format ? format->LineAlignment : TQVStringAlignment::qvSaNear;
    const bool wrap = rect.width() > 0 && !(flags & StringFormatFlags::NoWrap);
    const bool ellipsis = format && (format->Trimming == TQVStringTrimming::qvStEllipsisCharacter ||
                                     format->Trimming == TQVStringTrimming::qvStEllipsisWord ||
                                     format->Trimming == TQVStringTrimming::qvStEllipsisPath);
    const QFontMetricsF fm(font, &MeasureDevice());
    QString s = text;
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    if (rect.width() > 0 && !wrap && ellipsis) {
        QStringList parts = s.split(QChar::LineSeparator);
        const auto mode = format->Trimming == TQVStringTrimming::qvStEllipsisPath ? Qt::ElideMiddle : Qt::ElideRight;
        for (auto& part : parts)
            part = fm.elidedText(part, mode, rect.width());
        s = parts.join(QChar::LineSeparator);
    }

    QTextLayout layout(s, font, &MeasureDevice());
    QTextOption opt;
    opt.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal y = 0;
    std::vector<QTextLine> lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (wrap)
            line.setLineWidth(rect.width());
        else
            line.setNumColumns(s.size() + 1);
        line.setPosition(QPointF(0, y));
        y += fm.lineSpacing();
        lines.push_back(line);
    }
    layout.endLayout();

    const qreal total = s.isEmpty() ? 0 : qreal(lines.size()) * fm.lineSpacing();
    qreal top = rect.y();
    if (lineAlign == TQVStringAlignment::qvSaCenter)
        top += (rect.height() - total) / 2;
    else if (lineAlign == TQVStringAlignment::qvSaFar)
        top += rect.height() - total;
    qreal minX = 0, maxX = 0;
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        const QString lineText = s.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        // Trailing blanks count only when the format asks for them.
        QString measured = lineText;
        if (!(flags & StringFormatFlags::MeasureTrailingSpaces))
            while (!measured.isEmpty() && measured.back().isSpace())
                measured.chop(1);
        const qreal w = fm.horizontalAdvance(measured);
        qreal x = rect.x();
        if (align == TQVStringAlignment::qvSaCenter)
            x += (rect.width() - w) / 2;
        else if (align == TQVStringAlignment::qvSaFar)
            x += rect.width() - w;
        const qreal lineTop = top + qreal(i) * fm.lineSpacing();
        result.Lines.push_back({lineText, QPointF(x, lineTop + fm.ascent()), w});
        if (first || x < minX)
            minX = x;
        if (first || x + w > maxX)
            maxX = x + w;
        first = false;
    }
    if (s.isEmpty())
        result.Box = QRectF(rect.x(), rect.y(), 0, 0);
    else
        result.Box = QRectF(minX, top, maxX - minX, total);
    return result;
}

namespace {

// Glyph runs of one laid-out line, positioned on its baseline.
QList<QGlyphRun> glyphRuns(const TQtTextLine& line, const QFont& font)
{
    QTextLayout layout(line.Text, font, &MeasureDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    if (l.isValid()) {
        l.setNumColumns(line.Text.size() + 1);
        l.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    const QFontMetricsF fm(font, &MeasureDevice());
    for (auto& run : runs) {
        QList<QPointF> pos = run.positions();
        for (auto& p : pos)
            p += QPointF(line.Baseline.x(), line.Baseline.y() - fm.ascent());
        run.setPositions(pos);
    }
    return runs;
}

void drawLayout(QPainter& p, const TQtTextLayout& layout, const QBrush& brush)
{
    p.save();
    p.setPen(QPen(brush, 0));
    const QFontMetricsF fm(layout.Font, &MeasureDevice());
    for (const auto& line : layout.Lines) {
        for (const auto& run : glyphRuns(line, layout.Font))
            p.drawGlyphRun(QPointF(0, 0), run);
        // Glyph runs carry no decorations.
        if (layout.Font.underline() || layout.Font.strikeOut()) {
            const qreal t = std::max(1.0, fm.lineWidth());
            if (layout.Font.underline())
                p.fillRect(QRectF(line.Baseline.x(), line.Baseline.y() + fm.underlinePos(), line.Width, t), brush);
            if (layout.Font.strikeOut())
                p.fillRect(QRectF(line.Baseline.x(), line.Baseline.y() - fm.strikeOutPos(), line.Width, t), brush);
        }
    }
    p.restore();
}

QPainterPath layoutPath(const TQtTextLayout& layout)
{
    QPainterPath path;
    for (const auto& line : layout.Lines)
        for (const auto& run : glyphRuns(line, layout.Font)) {
            const QRawFont raw = run.rawFont();
            const auto idx = run.glyphIndexes();
            const auto pos = run.positions();
            for (qsizetype i = 0; i < idx.size(); ++i)
                path.addPath(raw.pathForGlyph(idx[i]).translated(pos[i]));
        }
    return path;
}

} // namespace

void DrawStringBaseline(QPainter& graphics, const QPointF& origin, const QString& text, const QFont& font,
                        const TQtStringFormat* format, const QBrush& brush)
{
    const QFontMetricsF fm(font, &MeasureDevice());
    drawLayout(graphics, LayoutText(text, font, QRectF(origin.x(), origin.y() - fm.ascent(), 0, 0), format), brush);
}

void MeasureStringBaseline(QPainter&, const QPointF& origin, const QString& text, const QFont& font,
                           const TQtStringFormat* format, QRectF& box)
{
    const QFontMetricsF fm(font, &MeasureDevice());
    box = LayoutText(text, font, QRectF(origin.x(), origin.y() - fm.ascent(), 0, 0), format).Box;
}

bool PtInGPRectF(const QRectF& rect, const QPointF& pt)
{
    return rect.x() <= pt.x() && pt.x() <= rect.x() + rect.width() && rect.y() <= pt.y() &&
           pt.y() <= rect.y() + rect.height();
}

// --- wrappers

namespace {

class TGDIPlusMatrix : public IQVMatrix, THolder<TQtMatrix> {
public:
    using THolder::THolder;
    void Reset() override { F->Matrix.reset(); }
    void Translate(float dx, float dy) override { F->Matrix = QTransform::fromTranslate(dx, dy) * F->Matrix; }
    void Scale(float sx, float sy) override { F->Matrix = QTransform::fromScale(sx, sy) * F->Matrix; }
    void Rotate(float angle) override { F->Matrix = fromScaleRotation(angle) * F->Matrix; }
    void RotateAt(float angle, const TQVPointF& c) override
    {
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
        if (int(value) >= 0 && int(value) <= int(TQVDashStyle::qvDsCustom))
            F->DashStyle = value;
    }
    void SetDashPattern(std::span<const float> pattern) override
    {
        if (pattern.empty())
            return;
        F->DashPattern.assign(pattern.begin(), pattern.end());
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
    TQVColor GetColor() override { return F->BrushKind == TQtBrush::Kind::Solid ? F->Brush.color().rgba() : 0; }
    void SetColor(TQVColor value) override
    {
        if (F->BrushKind != TQtBrush::Kind::Solid)
            throw std::logic_error("SetColor only supported on solid brushes");
        F->Brush.setColor(argb(value));
    }
    TQVNativeObject* GetNativeBrush() override { return F; }
};

class TGDIPlusFontFamily : public IQVFontFamily, THolder<TQtFontFamily> {
public:
    using THolder::THolder;
    std::string GetName() override { return F->Name.toStdString(); }
    bool IsStyleAvailable(int32_t style) override
    {
        const QString fam = FamilyForQt(F->Name);
        const bool bold = style & FontStyle::Bold, italic = style & FontStyle::Italic;
        if (!bold && !italic)
            return QFontDatabase::hasFamily(fam);
        for (const QString& s : QFontDatabase::styles(fam))
            if (QFontDatabase::bold(fam, s) == bold && QFontDatabase::italic(fam, s) == italic)
                return true;
        return false;
    }
    TQVNativeObject* GetNativeFamily() override { return F; }
};

class TGDIPlusFont : public IQVFont, THolder<TQtFont> {
public:
    using THolder::THolder;
    float GetSize() override { return F->Size; }
    int32_t GetStyle() override { return F->Style; }
    TQVGraphicsUnit GetUnit() override { return F->Unit; }
    float GetHeight(float dpi) override
    {
        if (dpi <= 0)
            dpi = 96;
        return float(QFontMetricsF(F->ToQFont(F->EmPixels(dpi)), &MeasureDevice()).lineSpacing());
    }
    IQVFontPtr Clone() override { return std::make_shared<TGDIPlusFont>(std::make_unique<TQtFont>(*F)); }
    TQVNativeObject* GetNativeFont() override { return F; }
};

class TGDIPlusStringFormat : public IQVStringFormat, THolder<TQtStringFormat> {
public:
    using THolder::THolder;
    void SetAlignment(TQVStringAlignment v) override { F->Alignment = v; }
    void SetLineAlignment(TQVStringAlignment v) override { F->LineAlignment = v; }
    void SetTrimming(TQVStringTrimming v) override { F->Trimming = v; }
    void SetFormatFlags(int32_t v) override { F->Flags = v; }
    TQVStringAlignment GetAlignment() override { return F->Alignment; }
    TQVStringAlignment GetLineAlignment() override { return F->LineAlignment; }
    int32_t GetFormatFlags() override { return F->Flags; }
    IQVStringFormatPtr Clone() override
    {
        return std::make_shared<TGDIPlusStringFormat>(std::make_unique<TQtStringFormat>(*F));
    }
    TQVNativeObject* GetNativeFormat() override { return F; }
};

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
        const auto rule = P().fillRule();
        P() = QPainterPath();
        P().setFillRule(rule);
        F->NewFigure = true;
    }
    void StartFigure() override { F->NewFigure = true; }
    void CloseFigure() override
    {
        P().closeSubpath();
        F->NewFigure = true;
    }
    void CloseAllFigures() override
    {
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        for (size_t i = 0; i < types.size(); ++i)
            if (i + 1 == types.size() || (types[i + 1] & PathPointType::TypeMask) == PathPointType::Start)
                types[i] |= PathPointType::CloseSubpath;
        setFromGdi(pts, types);
        F->NewFigure = true;
    }
    // GDI+ joins an addition to the open figure with a line.
    void joinOrMove(const QPointF& p)
    {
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
        joinOrMove(QPointF(points[0].X, points[0].Y));
        for (size_t i = 1; i < points.size(); ++i)
            P().lineTo(points[i].X, points[i].Y);
    }
    void AddArc(float x, float y, float w, float h, float start, float sweep) override
    {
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
        if (points.empty())
            return;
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
        P().moveTo(points[0].X, points[0].Y);
        for (size_t i = 1; i < points.size(); ++i)
            P().lineTo(points[i].X, points[i].Y);
        P().closeSubpath();
        F->NewFigure = true;
    }
    void AddPie(float x, float y, float w, float h, float start, float sweep) override
    {
        const QRectF r(x, y, w, h);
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
        if (connect && !F->NewFigure && P().elementCount() > 0)
            P().connectPath(other.Path);
        else
            P().addPath(other.Path);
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
        std::vector<QPointF> pts;
        std::vector<uint8_t> types;
        toGdiPath(P(), pts, types);
        QPainterPath flat;
        flat.setFillRule(P().fillRule());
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
        for (size_t i = 0; i < types.size(); ++i)
            if (i + 1 == types.size() || (types[i + 1] & PathPointType::TypeMask) == PathPointType::Start)
                closed.push_back(types[i] & PathPointType::CloseSubpath);
        for (size_t i = 0; i < ftypes.size(); ++i)
            if (i + 1 == ftypes.size() || (ftypes[i + 1] & PathPointType::TypeMask) == PathPointType::Start) {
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
        stroker.setWidth(std::max(p.Width, 0.0001f));
        // A stroke outline overlaps itself; only the winding rule fills all of it.
        P() = stroker.createStroke(P()).simplified();
        P().setFillRule(Qt::WindingFill);
        F->NewFigure = true;
    }
    TQVRectF GetBounds() override { return toQV(P().boundingRect()); }
    bool IsVisible(float x, float y) override { return P().contains(QPointF(x, y)); }
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    TQVPointF GetLastPoint() override
    {
        const auto pts = GetPathPointsF();
        return pts.empty() ? TQVPointF{} : pts.back();
    }
    int32_t GetPointCount() override { return int32_t(GetPathPointsF().size()); }
    std::vector<TQVPoint> GetPathPoints() override
    {
        std::vector<TQVPoint> r;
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
        const auto rule = P().fillRule();
        P() = fromGdiPath(p, types);
        P().setFillRule(rule);
    }
};

class TGDIPlusRegion : public IQVRegion, THolder<TQtRegion> {
public:
    using THolder::THolder;
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    bool IsVisible(float x, float y) override { return F->Infinite || F->Path.contains(QPointF(x, y)); }
    bool IsVisible(const TQVRect& r) override { return IsVisible(TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height))); }
    bool IsVisible(const TQVRectF& r) override
    {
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
        required(canvas, "canvas");
        if (F->Infinite)
            return TQVRectF::Create(-kUnboundedRegionExtent, -kUnboundedRegionExtent, 2 * kUnboundedRegionExtent,
                                    2 * kUnboundedRegionExtent);
        return toQV(F->Path.boundingRect());
    }
    IQVRegionPtr Clone() override { return std::make_shared<TGDIPlusRegion>(std::make_unique<TQtRegion>(*F)); }
    TQVNativeObject* GetNativeRegion() override { return F; }
};

class TGDIPlusImageAttributes : public IQVImageAttributes, THolder<TQtImageAttributes> {
public:
    using THolder::THolder;
    void SetColorMatrix(const TQVColorMatrix& m) override
    {
        F->Matrix = m;
        F->HasMatrix = true;
    }
    void ClearColorMatrix() override { F->HasMatrix = false; }
    void SetRemapTable(std::span<const TQVColorMap> map) override
    {
        if (!map.empty())
            F->Remap.assign(map.begin(), map.end());
    }
    IQVImageAttributesPtr Clone() override
    {
        return std::make_shared<TGDIPlusImageAttributes>(std::make_unique<TQtImageAttributes>(*F));
    }
    TQVNativeObject* GetNativeAttributes() override { return F; }
};

class TGDIPlusFontCollection : public IQVFontCollection, THolder<TQtFontCollection> {
public:
    using THolder::THolder;
    bool AddFontFile(const std::string& filename) override
    {
        const int id = QFontDatabase::addApplicationFont(qstr(filename));
        if (id < 0)
            return false;
        F->Families << QFontDatabase::applicationFontFamilies(id);
        return true;
    }
    int32_t GetFamilyCount() override { return int32_t(F->Families.size()); }
    IQVFontFamilyPtr GetFamily(int32_t index) override
    {
        if (index < 0 || index >= GetFamilyCount())
            return nullptr;
        return std::make_shared<TGDIPlusFontFamily>(std::make_unique<TQtFontFamily>(F->Families[index]));
    }
    TQVNativeObject* GetNativeCollection() override { return F; }
};

// The image operations, shared by images and bitmaps.
template <class Iface>
class TImageOps : public Iface, protected THolder<TQtImage> {
public:
    using THolder::THolder;
    uint32_t GetWidth() override { return uint32_t(F->Image.width()); }
    uint32_t GetHeight() override { return uint32_t(F->Image.height()); }
    float GetHorizontalResolution() override { return F->Image.isNull() ? 0 : float(F->Image.dotsPerMeterX() * 0.0254); }
    float GetVerticalResolution() override { return F->Image.isNull() ? 0 : float(F->Image.dotsPerMeterY() * 0.0254); }
    int32_t GetPixelFormat() override { return F->PixelFormat(); }
    TQVNativeObject* GetNativeImage() override { return F; }
    bool SaveToStream(std::ostream& stream, TQVImageFormat format, int32_t quality) override
    {
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        if (!encodeImage(F->Image, buf, format, quality, true))
            return false;
        stream.write(bytes.constData(), std::streamsize(bytes.size()));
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
        return file.commit();
    }
};

class TGDIPlusImage : public TImageOps<IQVImage> {
public:
    using TImageOps::TImageOps;
    IQVImagePtr Clone() override
    {
        return std::make_shared<TGDIPlusImage>(std::make_unique<TQtImage>(F->Image.copy(), false));
    }
};

IQVCanvasPtr canvasOnImage(const IQVImagePtr& image);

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
        if (!F->Image.valid(x, y))
            return 0;
        return F->Image.pixelColor(x, y).rgba();
    }
    void SetPixel(int32_t x, int32_t y, TQVColor color) override
    {
        if (F->Image.valid(x, y))
            F->Image.setPixelColor(x, y, argb(color));
    }
    IQVCanvasPtr GetGraphics() override { return canvasOnImage(shared_from_this()); }
};

class TGDIPlusCanvas : public IQVCanvas, THolder<TQtGraphics> {
public:
    using THolder::THolder;

    QPainter& P() { return *F->Painter; }

    uint32_t Save() override
    {
        P().save();
        F->Saved.push_back({F->NextToken, F->World, F->PageUnit, F->PageScale,
                          {F->SmoothingMode, F->InterpolationMode, F->PixelOffsetMode, F->TextRenderingHint,
                           F->CompositingMode, F->CompositingQuality}});
        return F->NextToken++;
    }
    void Restore(uint32_t state) override
    {
        auto& saved = F->Saved;
        auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.Token == state; });
        if (it == saved.end())
            return;
        const auto s = *it;
        for (auto n = std::distance(it, saved.end()); n > 0; --n)
            P().restore();
        saved.erase(it, saved.end());
        F->World = s.World;
        F->PageUnit = s.PageUnit;
        F->PageScale = s.PageScale;
        F->SmoothingMode = s.Modes[0];
        F->InterpolationMode = s.Modes[1];
        F->PixelOffsetMode = s.Modes[2];
        F->TextRenderingHint = s.Modes[3];
        F->CompositingMode = s.Modes[4];
        F->CompositingQuality = s.Modes[5];
        F->ApplyTransform();
        F->ApplyHints();
    }
    void prepend(const QTransform& t)
    {
        F->World = t * F->World;
        F->ApplyTransform();
    }
    void TranslateTransform(float dx, float dy) override { prepend(QTransform::fromTranslate(dx, dy)); }
    void ScaleTransform(float sx, float sy) override { prepend(QTransform::fromScale(sx, sy)); }
    void RotateTransform(float angle) override { prepend(fromScaleRotation(angle)); }
    void MultiplyTransform(const IQVMatrixPtr& m) override
    {
        prepend(nativeOf<TQtMatrix>(m, &IQVMatrix::GetNativeMatrix, "matrix").Matrix);
    }
    void ResetTransform() override
    {
        F->World.reset();
        F->ApplyTransform();
    }
    void SetTransform(const IQVMatrixPtr& m) override
    {
        F->World = nativeOf<TQtMatrix>(m, &IQVMatrix::GetNativeMatrix, "matrix").Matrix;
        F->ApplyTransform();
    }
    IQVMatrixPtr GetTransform() override
    {
        return std::make_shared<TGDIPlusMatrix>(std::make_unique<TQtMatrix>(F->World));
    }
    void SetSmoothingMode(TQVSmoothingMode mode) override
    {
        if (int(mode) < 0 || int(mode) > int(TQVSmoothingMode::qvSmAntiAlias))
            return;
        F->SmoothingMode = int(mode);
        F->ApplyHints();
    }
    TQVSmoothingMode GetSmoothingMode() override
    {
        if (F->SmoothingMode >= 1 && F->SmoothingMode <= 4)
            return TQVSmoothingMode(F->SmoothingMode);
        return TQVSmoothingMode::qvSmDefault;
    }
    void SetTextRenderingHint(TQVTextRenderingHint hint) override
    {
        F->TextRenderingHint = int(hint);
        F->ApplyHints();
    }
    void SetInterpolationMode(TQVInterpolationMode mode) override
    {
        if (int(mode) < 0 || int(mode) > int(TQVInterpolationMode::qvImHighQualityBicubic))
            return;
        F->InterpolationMode = int(mode);
        F->ApplyHints();
    }
    void SetCompositingMode(TQVCompositingMode mode) override
    {
        F->CompositingMode = int(mode);
        F->ApplyHints();
    }
    void SetCompositingQuality(TQVCompositingQuality q) override { F->CompositingQuality = int(q); }
    void SetPixelOffsetMode(TQVPixelOffsetMode mode) override
    {
        if (int(mode) >= 0 && int(mode) <= int(TQVPixelOffsetMode::qvPoHalf))
            F->PixelOffsetMode = int(mode);
    }
    float GetDpiX() override { return F->DpiX(); }
    float GetDpiY() override { return F->DpiY(); }
    void Clear(TQVColor color) override
    {
        P().save();
        P().resetTransform();
        P().setCompositionMode(QPainter::CompositionMode_Source);
        P().fillRect(QRect(0, 0, P().device()->width(), P().device()->height()), argb(color));
        P().restore();
    }

    // Strokes a shape; a closed shape with an inset pen is drawn with twice the
    // width, clipped to its inside, which is the stroke of the shrunk outline.
    template <class DrawFn>
    void stroke(const IQVPenPtr& pen, const QPainterPath* closedShape, DrawFn draw)
    {
        const auto& tp = nativeOf<TQtPen>(pen, &IQVPen::GetNativePen, "pen");
        QPen qp = tp.ToQPen(P().worldTransform());
        P().setBrush(Qt::NoBrush);
        if (closedShape && tp.Alignment == TQVPenAlignment::qvPaInset && qp.widthF() > 0) {
            P().save();
            P().setClipPath(*closedShape, Qt::IntersectClip);
            qp.setWidthF(qp.widthF() * 2);
            P().setPen(qp);
            draw();
            P().restore();
            return;
        }
        P().setPen(qp);
        draw();
    }
    template <class DrawFn>
    void fill(const IQVBrushPtr& brush, DrawFn draw)
    {
        const auto& b = nativeOf<TQtBrush>(brush, &IQVBrush::GetNativeBrush, "brush");
        P().setPen(Qt::NoPen);
        if (b.BrushKind == TQtBrush::Kind::Hatch && qAlpha(b.BackColor) != 0) {
            P().setBrush(argb(b.BackColor));
            draw();
        }
        P().setBrush(b.Brush);
        draw();
    }
    void arrowCaps(const IQVPenPtr& pen, const QPointF& p0, const QPointF& p1, const QPointF& q0, const QPointF& q1)
    {
        const auto& tp = nativeOf<TQtPen>(pen, &IQVPen::GetNativePen, "pen");
        if (tp.CustomStartCap)
            drawArrow(P(), p1, p0, *tp.CustomStartCap, tp.Width, argb(tp.Color));
        if (tp.CustomEndCap)
            drawArrow(P(), q0, q1, *tp.CustomEndCap, tp.Width, argb(tp.Color));
    }

    void DrawLine(const IQVPenPtr& pen, float x1, float y1, float x2, float y2) override
    {
        const QPointF a(x1, y1), b(x2, y2);
        stroke(pen, nullptr, [&] { P().drawLine(a, b); });
        arrowCaps(pen, a, b, a, b);
    }
    void DrawLine(const IQVPenPtr& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        DrawLine(pen, float(x1), float(y1), float(x2), float(y2));
    }
    void DrawLines(const IQVPenPtr& pen, std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        stroke(pen, nullptr, [&] { P().drawPolyline(poly); });
        if (poly.size() > 1)
            arrowCaps(pen, poly[0], poly[1], poly[poly.size() - 2], poly.back());
    }
    void DrawRectangle(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        DrawRectangle(pen, float(x), float(y), float(w), float(h));
    }
    void DrawRectangle(const IQVPenPtr& pen, float x, float y, float w, float h) override
    {
        const QRectF r(x, y, w, h);
        QPainterPath shape;
        shape.addRect(r);
        stroke(pen, &shape, [&] { P().drawRect(r); });
    }
    void DrawRectangle(const IQVPenPtr& pen, const TQVRect& r) override { DrawRectangle(pen, r.X, r.Y, r.Width, r.Height); }
    void FillRectangle(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        FillRectangle(brush, float(x), float(y), float(w), float(h));
    }
    void FillRectangle(const IQVBrushPtr& brush, float x, float y, float w, float h) override
    {
        const QRectF r(x, y, w, h);
        fill(brush, [&] { P().drawRect(r); });
    }
    void FillRectangle(const IQVBrushPtr& brush, const TQVRect& r) override { FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    void FillRectangle(const IQVBrushPtr& brush, const TQVRectF& r) override { FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
    void DrawEllipse(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        DrawEllipse(pen, float(x), float(y), float(w), float(h));
    }
    void DrawEllipse(const IQVPenPtr& pen, float x, float y, float w, float h) override
    {
        const QRectF r(x, y, w, h);
        QPainterPath shape;
        shape.addEllipse(r);
        stroke(pen, &shape, [&] { P().drawEllipse(r); });
    }
    void DrawEllipse(const IQVPenPtr& pen, const TQVRect& r) override { DrawEllipse(pen, r.X, r.Y, r.Width, r.Height); }
    void FillEllipse(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        FillEllipse(brush, float(x), float(y), float(w), float(h));
    }
    void FillEllipse(const IQVBrushPtr& brush, float x, float y, float w, float h) override
    {
        const QRectF r(x, y, w, h);
        fill(brush, [&] { P().drawEllipse(r); });
    }
    void FillEllipse(const IQVBrushPtr& brush, const TQVRect& r) override { FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    void FillEllipse(const IQVBrushPtr& brush, const TQVRectF& r) override { FillEllipse(brush, r.X, r.Y, r.Width, r.Height); }
    void DrawPath(const IQVPenPtr& pen, const IQVPathPtr& path) override
    {
        const auto& p = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path");
        stroke(pen, &p.Path, [&] { P().drawPath(p.Path); });
    }
    void FillPath(const IQVBrushPtr& brush, const IQVPathPtr& path) override
    {
        const auto& p = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path");
        fill(brush, [&] { P().drawPath(p.Path); });
    }
    void DrawPolygon(const IQVPenPtr& pen, std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        QPainterPath shape;
        shape.addPolygon(poly);
        shape.closeSubpath();
        stroke(pen, &shape, [&] { P().drawPolygon(poly); });
    }
    void FillPolygon(const IQVBrushPtr& brush, std::span<const TQVPointF> points, TQVFillMode mode) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        const auto rule = mode == TQVFillMode::qvFmWinding ? Qt::WindingFill : Qt::OddEvenFill;
        fill(brush, [&] { P().drawPolygon(poly, rule); });
    }
    void DrawArc(const IQVPenPtr& pen, float x, float y, float w, float h, float s, float sw) override
    {
        QPainterPath arc;
        arc.arcMoveTo(QRectF(x, y, w, h), -s);
        arc.arcTo(QRectF(x, y, w, h), -s, -sw);
        stroke(pen, nullptr, [&] { P().drawPath(arc); });
    }
    void DrawArc(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw) override
    {
        DrawArc(pen, float(x), float(y), float(w), float(h), s, sw);
    }
    void DrawBezier(const IQVPenPtr& pen, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4) override
    {
        QPainterPath b(QPointF(x1, y1));
        b.cubicTo(x2, y2, x3, y3, x4, y4);
        stroke(pen, nullptr, [&] { P().drawPath(b); });
        arrowCaps(pen, QPointF(x1, y1), QPointF(x2, y2), QPointF(x3, y3), QPointF(x4, y4));
    }
    void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points) override { DrawCurve(pen, points, 0.5f); }
    void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points, float tension) override
    {
        if (points.empty())
            return;
        QPainterPath c;
        addCardinal(c, points, tension, true);
        stroke(pen, nullptr, [&] { P().drawPath(c); });
    }
    void FillPie(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw) override
    {
        FillPie(brush, float(x), float(y), float(w), float(h), s, sw);
    }
    void FillPie(const IQVBrushPtr& brush, float x, float y, float w, float h, float s, float sw) override
    {
        const QRectF r(x, y, w, h);
        QPainterPath pie(r.center());
        pie.arcTo(r, -s, -sw);
        pie.closeSubpath();
        fill(brush, [&] { P().drawPath(pie); });
    }

    const QImage& imageOf(const IQVImagePtr& image)
    {
        return nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image").Image;
    }
    void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y) override { DrawImage(image, float(x), float(y)); }
    void DrawImage(const IQVImagePtr& image, float x, float y) override
    {
        const QImage& img = imageOf(image);
        if (!img.isNull())
            P().drawImage(QPointF(x, y), img);
    }
    void DrawImage(const IQVImagePtr& image, const TQVRect& r) override { DrawImage(image, float(r.X), float(r.Y), float(r.Width), float(r.Height)); }
    void DrawImage(const IQVImagePtr& image, const TQVRectF& r) override { DrawImage(image, r.X, r.Y, r.Width, r.Height); }
    void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        DrawImage(image, float(x), float(y), float(w), float(h));
    }
    void DrawImage(const IQVImagePtr& image, float x, float y, float w, float h) override
    {
        const QImage& img = imageOf(image);
        if (!img.isNull())
            P().drawImage(QRectF(x, y, w, h), img);
    }
    void DrawImage(const IQVImagePtr& image, const TQVRect& d, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   TQVGraphicsUnit unit) override
    {
        DrawImage(image, d, sx, sy, sw, sh, unit, nullptr);
    }
    void DrawImage(const IQVImagePtr& image, const TQVRect& d, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   TQVGraphicsUnit unit, const IQVImageAttributesPtr& attrs) override
    {
        DrawImage(image, TQVRectF::Create(float(d.X), float(d.Y), float(d.Width), float(d.Height)), float(sx),
                  float(sy), float(sw), float(sh), unit, attrs);
    }
    void DrawImage(const IQVImagePtr& image, const TQVRectF& d, float sx, float sy, float sw, float sh,
                   TQVGraphicsUnit unit, const IQVImageAttributesPtr& attrs) override
    {
        const QImage& img = imageOf(image);
        if (img.isNull() || sw <= 0 || sh <= 0)
            return;
        // Source units other than pixels go through the image's resolution.
        const float fx = unitFactor(unit, float(img.dotsPerMeterX() * 0.0254), false);
        const float fy = unitFactor(unit, float(img.dotsPerMeterY() * 0.0254), false);
        const QRectF src(sx * fx, sy * fy, sw * fx, sh * fy);
        // Only the part of the source inside the image is drawn, to its share of the target.
        const QRectF clipped = src.intersected(QRectF(img.rect()));
        if (clipped.isEmpty())
            return;
        const qreal kx = d.Width / src.width(), ky = d.Height / src.height();
        const QRectF dest(d.X + (clipped.x() - src.x()) * kx, d.Y + (clipped.y() - src.y()) * ky,
                          clipped.width() * kx, clipped.height() * ky);
        const auto* a = optionalNativeOf<TQtImageAttributes>(attrs, &IQVImageAttributes::GetNativeAttributes);
        if (attrs && !a)
            throw std::invalid_argument("image attributes were not made by the Qt graphics factory");
        if (a && (a->HasMatrix || !a->Remap.empty())) {
            const QRect whole = clipped.toAlignedRect().intersected(img.rect());
            const QImage part = a->Apply(img.copy(whole));
            P().drawImage(dest, part, clipped.translated(-whole.topLeft()));
        } else {
            P().drawImage(dest, img, clipped);
        }
    }

    // The font laid out at k times its world size, k bringing it to device size:
    // font engines cannot lay out the tiny em sizes that inch or millimetre page
    // units give, so text is laid out at device size and drawn scaled by 1 / k.
    struct TScaledFont {
        QFont Font;
        qreal K = 1;
    };
    TScaledFont fontFor(const IQVFontPtr& font)
    {
        const auto& f = nativeOf<TQtFont>(font, &IQVFont::GetNativeFont, "font");
        const bool printer = P().device()->devType() == QInternal::Printer;
        const qreal page = unitFactor(F->PageUnit, F->DpiY(), printer) * F->PageScale;
        // Font units are device units, brought back to world units through the page.
        const qreal em = f.Unit == TQVGraphicsUnit::qvGuWorld ? f.Size : f.EmPixels(F->DpiY()) / page;
        const qreal k = TextScale(em, page);
        return {f.ToQFont(float(em * k)), k};
    }
    static QRectF scaled(const QRectF& r, qreal k) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); }
    TQtTextLayout layoutFor(const std::string& s, const TScaledFont& font, const QRectF& rect,
                            const IQVStringFormatPtr& format)
    {
        const auto* fmt = optionalNativeOf<TQtStringFormat>(format, &IQVStringFormat::GetNativeFormat);
        return LayoutText(qstr(s), font.Font, scaled(rect, font.K), fmt);
    }
    TQVRectF measure(const std::string& s, const IQVFontPtr& font, const QRectF& rect, const IQVStringFormatPtr& format)
    {
        const TScaledFont sf = fontFor(font);
        return toQV(scaled(layoutFor(s, sf, rect, format).Box, 1 / sf.K));
    }
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVBrushPtr& brush) override
    {
        DrawString(s, font, origin, nullptr, brush);
    }
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVStringFormatPtr& format, const IQVBrushPtr& brush) override
    {
        drawText(s, font, QRectF(origin.X, origin.Y, 0, 0), format, brush);
    }
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVRectF& r,
                    const IQVStringFormatPtr& format, const IQVBrushPtr& brush) override
    {
        drawText(s, font, rectF(r), format, brush);
    }
    void drawText(const std::string& s, const IQVFontPtr& font, const QRectF& rect, const IQVStringFormatPtr& format,
                  const IQVBrushPtr& brush)
    {
        const auto& b = nativeOf<TQtBrush>(brush, &IQVBrush::GetNativeBrush, "brush");
        const int flags = format ? format->GetFormatFlags() : 0;
        const TScaledFont sf = fontFor(font); // may raise: before the painter state is saved
        P().save();
        QRectF r = rect;
        if (flags & StringFormatFlags::DirectionVertical) {
            // Vertical text runs down the page, its glyphs turned a quarter clockwise.
            P().translate(r.x() + r.width(), r.y());
            P().rotate(90);
            r = QRectF(0, 0, r.height(), r.width());
        }
        if (r.width() > 0 && r.height() > 0 && !(flags & StringFormatFlags::NoClip))
            P().setClipRect(r, Qt::IntersectClip);
        P().scale(1 / sf.K, 1 / sf.K);
        drawLayout(P(), layoutFor(s, sf, r, format), b.Brush);
        P().restore();
    }
    TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                           const IQVStringFormatPtr& format) override
    {
        return measure(s, font, QRectF(origin.X, origin.Y, 0, 0), format);
    }
    TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVRectF& r,
                           const IQVStringFormatPtr& format) override
    {
        return measure(s, font, rectF(r), format);
    }

    void SetClip(const TQVRectF& r) override { P().setClipRect(rectF(r), Qt::ReplaceClip); }
    void SetClip(const TQVRect& r) override { P().setClipRect(rectF(r), Qt::ReplaceClip); }
    void SetClip(const IQVRegionPtr& region) override
    {
        const auto& rg = nativeOf<TQtRegion>(region, &IQVRegion::GetNativeRegion, "region");
        if (rg.Infinite)
            P().setClipping(false);
        else
            P().setClipPath(rg.Path, Qt::ReplaceClip);
    }
    void SetClip(const IQVPathPtr& path) override
    {
        P().setClipPath(nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path").Path, Qt::ReplaceClip);
    }
    void IntersectClip(const TQVRectF& r) override
    {
        P().setClipRect(rectF(r), P().hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    void IntersectClip(const IQVRegionPtr& region) override
    {
        const auto& rg = nativeOf<TQtRegion>(region, &IQVRegion::GetNativeRegion, "region");
        if (!rg.Infinite)
            P().setClipPath(rg.Path, P().hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    }
    void ExcludeClip(const TQVRectF& r) override
    {
        QPainterPath current;
        if (P().hasClipping()) {
            current = P().clipPath();
        } else {
            const QRectF device(0, 0, P().device()->width(), P().device()->height());
            current.addRect(P().worldTransform().inverted().mapRect(device.adjusted(-1, -1, 1, 1)));
        }
        QPainterPath hole;
        hole.addRect(rectF(r));
        P().setClipPath(current.subtracted(hole), Qt::ReplaceClip);
    }
    void ResetClip() override { P().setClipping(false); }
    void SetPageUnit(TQVGraphicsUnit unit) override
    {
        F->PageUnit = unit;
        F->ApplyTransform();
    }
    TQVGraphicsUnit GetPageUnit() override { return F->PageUnit; }
    void SetPageScale(float scale) override
    {
        if (scale <= 0)
            return;
        F->PageScale = scale;
        F->ApplyTransform();
    }
    float GetPageScale() override { return F->PageScale; }
    QTransform toDevice(TQVCoordinateSpace space) const
    {
        switch (space) {
        case TQVCoordinateSpace::qvCsWorld: return F->World * F->PageTransform() * F->Base;
        case TQVCoordinateSpace::qvCsPage: return F->PageTransform() * F->Base;
        default: return QTransform();
        }
    }
    void TransformPoints(TQVCoordinateSpace dest, TQVCoordinateSpace src, std::span<TQVPointF> points) override
    {
        if (points.empty())
            return;
        bool ok = false;
        const QTransform back = toDevice(dest).inverted(&ok);
        if (!ok)
            return;
        const QTransform m = toDevice(src) * back;
        for (auto& p : points) {
            const QPointF q = m.map(QPointF(p.X, p.Y));
            p = {float(q.x()), float(q.y())};
        }
    }
    void FillRegion(const IQVBrushPtr& brush, const IQVRegionPtr& region) override
    {
        const auto& rg = nativeOf<TQtRegion>(region, &IQVRegion::GetNativeRegion, "region");
        if (rg.Infinite) {
            const QRectF device(0, 0, P().device()->width(), P().device()->height());
            const QRectF world = P().worldTransform().inverted().mapRect(device);
            fill(brush, [&] { P().drawRect(world); });
        } else {
            fill(brush, [&] { P().drawPath(rg.Path); });
        }
    }
    TQVNativeObject* GetNativeCanvas() override { return F; }

private:
};

IQVCanvasPtr canvasOnImage(const IQVImagePtr& image)
{
    auto& img = nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image");
    if (img.Image.isNull()) {
        // Nothing to draw into: the canvas draws into a scratch pixel instead.
        auto scratch = std::make_shared<TGDIPlusBitmap>(
            std::make_unique<TQtImage>(QImage(1, 1, QImage::Format_ARGB32_Premultiplied)));
        return canvasOnImage(scratch);
    }
    if (img.Image.paintingActive())
        throw std::logic_error("a bitmap takes one canvas at a time; release the other canvas first");
    if (!paintable(img.Image))
        img.Image = img.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto g = std::make_unique<TQtGraphics>(&img.Image);
    g->KeepAlive = image;
    g->ApplyTransform();
    return std::make_shared<TGDIPlusCanvas>(std::move(g));
}

QImage newImage(int32_t w, int32_t h, QImage::Format format)
{
    if (w <= 0 || h <= 0)
        return {};
    checkImageSize(QSize(w, h), "to be made");
    QImage img(w, h, format);
    if (img.isNull())
        throw std::bad_alloc();
    img.fill(0);
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    return img;
}

class TGDIPlusFactory : public IQVGraphicsFactory {
public:
    IQVCanvasPtr CreateCanvasFromImage(const IQVImagePtr& image) override { return canvasOnImage(image); }
    IQVBrushPtr brush(TQtBrush::Kind k, QBrush b)
    {
        return std::make_shared<TGDIPlusBrush>(std::make_unique<TQtBrush>(k, std::move(b)));
    }
    IQVBrushPtr CreateSolidBrush(TQVColor color) override { return brush(TQtBrush::Kind::Solid, QBrush(argb(color))); }
    IQVBrushPtr CreateLinearGradientBrush(const TQVRectF& rect, TQVColor c1, TQVColor c2, float angle) override
    {
        const QRectF r = rectF(rect);
        const qreal a = qDegreesToRadians(qreal(angle));
        const QPointF d(std::cos(a), std::sin(a));
        const qreal half = (std::fabs(r.width() * d.x()) + std::fabs(r.height() * d.y())) / 2;
        QLinearGradient g(r.center() - d * half, r.center() + d * half);
        g.setColorAt(0, argb(c1));
        g.setColorAt(1, argb(c2));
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
        b->BackColor = back;
        return std::make_shared<TGDIPlusBrush>(std::move(b));
    }
    IQVBrushPtr CreateTextureBrush(const IQVImagePtr& image, TQVWrapMode mode) override
    {
        QImage tile = nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image").Image;
        if (!tile.isNull() && mode != TQVWrapMode::qvWmTile && mode != TQVWrapMode::qvWmClamp) {
            // Flipping modes tile the picture with its mirror images.
            const bool fx = mode == TQVWrapMode::qvWmTileFlipX || mode == TQVWrapMode::qvWmTileFlipXY;
            const bool fy = mode == TQVWrapMode::qvWmTileFlipY || mode == TQVWrapMode::qvWmTileFlipXY;
            QImage big(tile.width() * (fx ? 2 : 1), tile.height() * (fy ? 2 : 1), QImage::Format_ARGB32_Premultiplied);
            big.fill(0);
            QPainter p(&big);
            p.drawImage(0, 0, tile);
            if (fx)
                p.drawImage(tile.width(), 0, tile.mirrored(true, false));
            if (fy)
                p.drawImage(0, tile.height(), tile.mirrored(false, true));
            if (fx && fy)
                p.drawImage(tile.width(), tile.height(), tile.mirrored(true, true));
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
        QRadialGradient g(b.center(), std::max(b.width(), b.height()) / 2);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, Qt::white);
        return brush(TQtBrush::Kind::PathGradient, QBrush(g));
    }
    IQVPenPtr CreatePen(TQVColor color, float width) override { return std::make_shared<TGDIPlusPen>(color, width); }
    IQVPathPtr CreatePath(TQVFillMode mode) override { return std::make_shared<TGDIPlusPath>(mode); }
    IQVPathPtr CreatePathFromData(std::span<const TQVPointF> points, std::span<const uint8_t> types) override
    {
        if (points.size() != types.size())
            throw std::invalid_argument("CreatePathFromData needs one type per point");
        auto p = std::make_unique<TQtPath>(Qt::OddEvenFill);
        p->Path = fromGdiPath(points, types);
        p->Path.setFillRule(Qt::OddEvenFill);
        p->NewFigure = types.empty() || (types.back() & PathPointType::CloseSubpath);
        return std::make_shared<TGDIPlusPath>(std::move(p));
    }
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit) override
    {
        return std::make_shared<TGDIPlusFont>(std::make_unique<TQtFont>(qstr(family), emSize, style, unit));
    }
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit,
                          const IQVFontCollectionPtr& collection) override
    {
        required(collection, "collection");
        return CreateFont(family, emSize, style, unit);
    }
    IQVFontFamilyPtr CreateFontFamily(const std::string& name) override
    {
        return std::make_shared<TGDIPlusFontFamily>(std::make_unique<TQtFontFamily>(qstr(name)));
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
        return std::make_shared<TGDIPlusStringFormat>(std::move(f));
    }
    IQVStringFormatPtr CreateGenericTypographicFormat() override
    {
        auto f = std::make_unique<TQtStringFormat>();
        f->Flags = StringFormatFlags::NoFitBlackBox | StringFormatFlags::LineLimit | StringFormatFlags::NoClip;
        f->Trimming = TQVStringTrimming::qvStNone;
        return std::make_shared<TGDIPlusStringFormat>(std::move(f));
    }
    IQVImagePtr LoadImage(const std::string& filename) override
    {
        QImageReader reader(qstr(filename));
        return std::make_shared<TGDIPlusImage>(std::make_unique<TQtImage>(readImage(reader, qstr(filename)), false));
    }
    IQVImagePtr LoadImageFromStream(std::istream& stream) override
    {
        const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf);
        QImage img = readImage(reader, QStringLiteral("from the stream"));
        return std::make_shared<TGDIPlusImage>(std::make_unique<TQtImage>(std::move(img), false));
    }
    IQVBitmapPtr LoadBitmap(const std::string& filename) override
    {
        QImageReader reader(qstr(filename));
        return std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(readImage(reader, qstr(filename))));
    }
    IQVBitmapPtr CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat) override
    {
        QImage::Format f = QImage::Format_ARGB32_Premultiplied;
        if (pixelFormat == PixelFormat24bppRGB)
            f = QImage::Format_RGB888;
        else if (pixelFormat == PixelFormat32bppRGB)
            f = QImage::Format_RGB32;
        return std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(newImage(width, height, f)));
    }
    IQVMatrixPtr CreateMatrix() override { return std::make_shared<TGDIPlusMatrix>(std::make_unique<TQtMatrix>()); }
    IQVMatrixPtr CreateMatrix(float m11, float m12, float m21, float m22, float dx, float dy) override
    {
        return std::make_shared<TGDIPlusMatrix>(std::make_unique<TQtMatrix>(QTransform(m11, m12, m21, m22, dx, dy)));
    }
    IQVRegionPtr CreateRegion() override { return std::make_shared<TGDIPlusRegion>(std::make_unique<TQtRegion>()); }
    IQVRegionPtr CreateRegionFromPath(const IQVPathPtr& path) override
    {
        auto r = std::make_unique<TQtRegion>();
        r->Path = nativeOf<TQtPath>(path, &IQVPath::GetNativePath, "path").Path;
        r->Infinite = false;
        return std::make_shared<TGDIPlusRegion>(std::move(r));
    }
    IQVRegionPtr CreateRegionFromRect(const TQVRectF& rect) override
    {
        auto r = std::make_unique<TQtRegion>();
        r->Path.addRect(rectF(rect));
        r->Infinite = false;
        return std::make_shared<TGDIPlusRegion>(std::move(r));
    }
    IQVRegionPtr CreateRegionFromRect(const TQVRect& rect) override
    {
        return CreateRegionFromRect(TQVRectF::Create(float(rect.X), float(rect.Y), float(rect.Width), float(rect.Height)));
    }
    IQVImageAttributesPtr CreateImageAttributes() override
    {
        return std::make_shared<TGDIPlusImageAttributes>(std::make_unique<TQtImageAttributes>());
    }
    IQVCustomLineCapPtr CreateAdjustableArrowCap(float height, float width, bool isFilled) override
    {
        auto c = std::make_unique<TQtLineCap>();
        c->Height = height;
        c->Width = width;
        c->Filled = isFilled;
        return std::make_shared<TGDIPlusCustomLineCap>(std::move(c));
    }
    IQVFontCollectionPtr CreatePrivateFontCollection() override
    {
        return std::make_shared<TGDIPlusFontCollection>(std::make_unique<TQtFontCollection>());
    }

    template <class Wrapper, class Native>
    static std::shared_ptr<Wrapper> wrap(TQVNativeObject* obj, bool owns, const char* message)
    {
        auto* n = dynamic_cast<Native*>(obj);
        if (!n)
            throw std::invalid_argument(message);
        return std::make_shared<Wrapper>(n, owns);
    }
    IQVImagePtr WrapNativeImage(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusImage, TQtImage>(n, owns, "WrapNativeImage expects a TGPImage");
    }
    IQVCanvasPtr WrapNativeCanvas(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusCanvas, TQtGraphics>(n, owns, "WrapNativeCanvas expects a TGPGraphics");
    }
    IQVPenPtr WrapNativePen(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusPen, TQtPen>(n, owns, "WrapNativePen expects a TGPPen");
    }
    IQVBrushPtr WrapNativeBrush(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusBrush, TQtBrush>(n, owns, "WrapNativeBrush expects a TGPBrush");
    }
    IQVFontPtr WrapNativeFont(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusFont, TQtFont>(n, owns, "WrapNativeFont expects a TGPFont");
    }
    IQVStringFormatPtr WrapNativeStringFormat(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusStringFormat, TQtStringFormat>(n, owns, "WrapNativeStringFormat expects a TGPStringFormat");
    }
    IQVPathPtr WrapNativePath(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusPath, TQtPath>(n, owns, "WrapNativePath expects a TGPGraphicsPath");
    }
    IQVMatrixPtr WrapNativeMatrix(TQVNativeObject* n, bool owns) override
    {
        return wrap<TGDIPlusMatrix, TQtMatrix>(n, owns, "WrapNativeMatrix expects a TGPMatrix");
    }
};

} // namespace

IQVGraphicsFactoryPtr CreateQtGraphicsFactory()
{
    // Our own limit (MaxImagePixels) is checked first; Qt's lower default would
    // refuse pictures that limit allows.
    QImageReader::setAllocationLimit(int(MaxImagePixels * 4 / (1024 * 1024)) + 16);
    return std::make_shared<TGDIPlusFactory>();
}

IQVImagePtr LoadSvgFile(const std::string& filename)
{
    constexpr int kSide = 256;
    const auto factory = GetGraphicsFactory();
    auto bmp = factory->CreateBitmap(kSide, kSide, 0);
    auto cvs = factory->CreateCanvasFromImage(bmp);
    cvs->Clear(0x00FFFFFF);
    QSvgRenderer svg(qstr(filename));
    if (!svg.isValid())
        return bmp;
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    if (auto* g = dynamic_cast<TQtGraphics*>(cvs->GetNativeCanvas())) {
        g->Painter->save();
        svg.render(g->Painter, QRectF(0, 0, kSide, kSide));
        g->Painter->restore();
        return bmp;
    }
    // Another factory's bitmap: render aside and copy the pixels over.
    QImage img(kSide, kSide, QImage::Format_ARGB32);
    img.fill(0x00FFFFFF);
    QPainter p(&img);
    svg.render(&p, QRectF(0, 0, kSide, kSide));
    p.end();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            bmp->SetPixel(x, y, img.pixel(x, y));
    return bmp;
}

bool ReadImageFile(const std::string& filename, IQVImagePtr& result)
{
    QString name = qstr(filename);
    if (name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        result = LoadSvgFile(filename);
        return true;
    }
    if (!dynamic_cast<TGDIPlusFactory*>(GetGraphicsFactory().get()))
        return false;
    // One picture in memory instead of two: the decoded image becomes the bitmap.
    QImageReader reader(name);
    QImage img = readImage(reader, name);
    if (!img.isNull()) {
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
        img.setDotsPerMeterX(3780); // a new bitmap's 96 dpi, not the file's
        img.setDotsPerMeterY(3780);
    }
    result = std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(std::move(img)));
    return true;
}

void InitGraphicsFactory()
{
    SetGraphicsFactory(CreateQtGraphicsFactory());
    SetImageFileReader(ReadImageFile);
}

IQVCanvasPtr CreateCanvasOnPainter(QPainter& painter)
{
    auto g = std::make_unique<TQtGraphics>(&painter);
    g->ApplyTransform();
    return std::make_shared<TGDIPlusCanvas>(std::move(g));
}

IQVCanvasPtr CreateCanvasOnDevice(QPaintDevice& device)
{
    auto g = std::make_unique<TQtGraphics>(&device);
    g->ApplyTransform();
    return std::make_shared<TGDIPlusCanvas>(std::move(g));
}

IQVBitmapPtr BitmapFromQImage(const QImage& image)
{
    QImage img = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!img.isNull())
        checkImageSize(img.size(), "to be taken over");
    return std::make_shared<TGDIPlusBitmap>(std::make_unique<TQtImage>(img));
}

QImage ToQImage(const IQVImagePtr& image)
{
    if (!image)
        return {};
    auto* n = dynamic_cast<TQtImage*>(image->GetNativeImage());
    return n ? n->Image : QImage();
}

} // namespace qv
