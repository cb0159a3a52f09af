/*
 * Draws GVX page commands in whole twips with a QPainter and keeps the process-wide table of fonts
 * used for it. A font request becomes a record, the record a text key, and a lookup builds a font
 * when the key is new; the device holds plain pointers into that table. Setters store colours and
 * font for the drawing calls that follow, so the order of commands matters. The text calls meet in
 * one routine that places and turns the painter before drawing.
 */
#include "reports/ui/gvxgdi.h"
#include "core/texts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>

#include "reports/gvx/gvxpaths.h"
#include "reports/ui/complextext.h"
#include "reports/ui/gvxbrushes.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/gdiplus.h"

namespace qv {
namespace {

constexpr int32_t kTwip = 50; // GVX units per twip

// The integer division drops the fraction toward zero before the conversion: 149 gives 2 and -149
// gives -2.
double twips(int32_t v) { return static_cast<double>(v / kTwip); }
// Alpha is fixed at 255: 0, 0, 128 gives 0xFF000080.
TQVColor gdiColor(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

std::string lowerKey(std::string s)
{
    return LowerAscii(s);
}

std::u16string toUtf16(const std::string& s)
{
    // The length is passed along, so a null character inside the text does not end it. The result
    // is a copy and does not point into this local string.
    const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    return {reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size())};
}

} // namespace

// ---- fonts ----

TWin32Font::TWin32Font(TWin32FontManager& owner, const TLogFont& fi) : fontinfo(fi)
{
    (void)owner;
    handle = QFont(FamilyForQt(QString::fromStdString(fi.lfFaceName)));
    // The em height in twips; the painter's scale makes device pixels of it.
    handle.setPixelSize(std::max(1, std::abs(fi.lfHeight)));
    // A weight of 0 or less means normal, 400. The clamp keeps the rest in the 1 to 1000 that Qt
    // accepts.
    handle.setWeight(static_cast<QFont::Weight>(std::clamp(fi.lfWeight > 0 ? fi.lfWeight : 400, 1, 1000)));
    handle.setItalic(fi.lfItalic);
    handle.setUnderline(fi.lfUnderline);
    handle.setStrikeOut(fi.lfStrikeOut);
    // Hinting would fit the glyphs to the pixel grid at this size; without it the advances stay in
    // proportion when the painter scales them.
    handle.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(handle);
    // calctextextents subtracts this from the baseline to find the top of the text.
    ascent = static_cast<int32_t>(std::lround(fm.ascent() + fm.leading()));
}

std::string TWin32Font::GetFontID(const TLogFont& fi)
{
    // Records that differ only in width, orientation, strike-out or the sign of the height share a
    // key. Arial at 12 points, weight 400, upright, character set 1 gives Arial_240_0_400_00_1.
    // The height is widened first because the lowest 32-bit value has no positive counterpart.
    return fi.lfFaceName + "_" + std::to_string(std::abs(int64_t(fi.lfHeight))) + "_" + std::to_string(fi.lfEscapement) +
           "_" + std::to_string(fi.lfWeight) + "_" + std::to_string(int(fi.lfItalic)) +
           std::to_string(int(fi.lfUnderline)) + "_" + std::to_string(int(fi.lfCharSet));
}

// The user-interface thread's alone, like the devices that use it.
struct TWin32FontManager::TImpl {
    // The fonts sit behind pointers so their addresses stay the same when the table grows; devices
    // hold on to those addresses.
    std::unordered_map<std::string, std::unique_ptr<TWin32Font>> fontlist; // keys in lower case
};

TWin32FontManager::TWin32FontManager() : d(std::make_unique<TImpl>()) {}
TWin32FontManager::~TWin32FontManager() = default;

TWin32FontManager& TWin32FontManager::Instance()
{
    static TWin32FontManager manager;
    return manager;
}

size_t TWin32FontManager::Count() const { return d->fontlist.size(); }

void TWin32FontManager::AddFont(std::unique_ptr<TWin32Font> font)
{
    // A font already under this key is replaced and destroyed, which ends the life of pointers
    // given out for it. IndexOfFont looks first and so avoids that.
    d->fontlist[lowerKey(TWin32Font::GetFontID(font->fontinfo))] = std::move(font);
}

// Builds a new font without looking for an equal one and returns a pointer that the table owns.
// Callers who want to share fonts go through IndexOfFont.
TWin32Font* TWin32FontManager::GetFontIndirect(const TLogFont& fontinfo)
{
    auto font = std::make_unique<TWin32Font>(*this, fontinfo);
    // Taken before the move below leaves the local pointer empty.
    TWin32Font* made = font.get();
    AddFont(std::move(font));
    return made;
}

TWin32Font* TWin32FontManager::IndexOfFont(const TLogFont& fontinfo)
{
    // The key is lowered here as it is in AddFont, so Arial and ARIAL find the same font.
    if (auto it = d->fontlist.find(lowerKey(TWin32Font::GetFontID(fontinfo))); it != d->fontlist.end())
        return it->second.get();
    return GetFontIndirect(fontinfo);
}

TWin32Font* TWin32FontManager::GetFont(const std::string& fontname, double size, bool italic, int32_t boldweight,
                                       int32_t escapement, uint8_t charset)
{
    // std::clamp lets a NaN through, and converting that to an integer is undefined, so such sizes
    // end here.
    if (!std::isfinite(size))
        return nullptr;
    TLogFont fi;
    // There are 20 twips to a point and the minus marks an em height: 12 points give -240. The
    // limits keep the value well inside 32 bits.
    const double h = std::nearbyint(std::clamp(-size * 20, -1e6, 1e6)); // halves to even
    fi.lfHeight = static_cast<int32_t>(h);
    fi.lfWeight = boldweight;
    fi.lfItalic = italic;
    fi.lfCharSet = charset;
    fi.lfEscapement = fi.lfOrientation = escapement;
    fi.lfFaceName = MapFaceName(fontname).substr(0, 31);
    return IndexOfFont(fi);
}

// ---- device ----

TGvxWin32Driver::TGvxWin32Driver(IQVCanvas& canvas) : Canvas(canvas)
{
    fillcolor = strokecolor = textcolor = 0xFF000000;
    QPainter& p = painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    TWin32FontManager::Instance();
}

TGvxWin32Driver::~TGvxWin32Driver() = default;

// Fetches the painter anew on each call and throws when the canvas is not a Qt one. The
// constructor calls it too, so an unsuitable canvas fails there at the latest.
QPainter& TGvxWin32Driver::painter()
{
    auto* native = dynamic_cast<TQtGraphics*>(Canvas.GetNativeCanvas());
    if (!native || !native->Painter)
        throw std::logic_error("GVX plain device needs a Qt canvas");
    return *native->Painter;
}

void TGvxWin32Driver::setfont(const std::string& fontname, bool italic, int32_t weight, double fontsize,
                              const std::string&)
{
    // The character set goes into the record and its key; the QFont itself is built without it.
    const uint8_t charset = fontname == "SimSun" ? 134 : 1;
    TWin32Font* font = TWin32FontManager::Instance().GetFont(fontname, fontsize, italic, weight, 0, charset);
    // Only a size that is not finite leads here; the earlier font and ascent then stay in force.
    if (!font)
        return;
    fcurrentfont = font;
    fcurrentascent = font->ascent;
}

// Text before any font is set uses the program's sans-serif at 12 points.
const TWin32Font& TGvxWin32Driver::currentFont()
{
    if (!fcurrentfont) {
        fcurrentfont = TWin32FontManager::Instance().GetFont("Liberation Sans", 12, false, 400, 0, 1);
        fcurrentascent = fcurrentfont ? fcurrentfont->ascent : 0;
    }
    // The fallback size is finite, so GetFont has returned a font and the pointer can be followed.
    return *fcurrentfont;
}

// Finds or makes the current font's twin with the angle in its record, in tenths of a degree: 90
// becomes 900. The product is taken in 64 bits and held to 36000 either way. The current font and
// ascent stay as they are.
const TWin32Font& TGvxWin32Driver::rotatedFont(int32_t angle)
{
    TLogFont fi = currentFont().fontinfo;
    fi.lfEscapement = fi.lfOrientation = static_cast<int32_t>(std::clamp<int64_t>(int64_t(angle) * 10, -36000, 36000));
    TWin32FontManager& fonts = TWin32FontManager::Instance();
    return *fonts.IndexOfFont(fi);
}

void TGvxWin32Driver::textout(const TWin32Font& font, int32_t x, int32_t y, int32_t angle, const std::string& txt,
                              bool complex)
{
    QPainter& p = painter();
    p.save();
    // While the variable colour is switched on it takes the place of the text colour, which is
    // kept for later.
    p.setPen(QColor::fromRgba(fusevarcolor ? gdiColor(0, 0, 128) : textcolor));
    p.setFont(font.handle);
    // The origin moves to the start of the baseline before the turn; the other way round, the
    // start would swing about the page origin. Both branches below can then draw at 0, 0.
    p.translate(twips(x), twips(y));
    if (angle != 0)
        p.rotate(-font.fontinfo.lfEscapement / 10.0);
    if (complex) {
        // The run's start and length are counted in UTF-16 units, so the conversion comes before
        // the counting: three Hebrew letters are six bytes of UTF-8 but three units.
        const std::u16string prefix = toUtf16(fComplexTextPrefix), run = toUtf16(txt), suffix = toUtf16(fComplexTextSuffix);
        ComplexTextOut(p, 0, 0, font.handle, prefix + run + suffix, static_cast<int32_t>(prefix.size()),
                       static_cast<int32_t>(run.size()));
    } else {
        p.drawText(QPointF(0, 0), QString::fromUtf8(txt.data(), static_cast<qsizetype>(txt.size())));
    }
    p.restore();
}

void TGvxWin32Driver::drawtext(int32_t x, int32_t y, const std::string& txt)
{
    textout(currentFont(), x, y, 0, txt, false);
}

void TGvxWin32Driver::drawrtext(int32_t x, int32_t y, int32_t angle, const std::string& txt)
{
    textout(rotatedFont(angle), x, y, angle, txt, false);
}

void TGvxWin32Driver::drawcomplextext(int32_t x, int32_t y, int32_t flags, const std::string& txt)
{
    // Only the lowest bit of the flags chooses shaping. The prefix and suffix serve one text and
    // are cleared even when unused, so they cannot join on to the next one.
    textout(currentFont(), x, y, 0, txt, flags & 1);
    fComplexTextPrefix.clear();
    fComplexTextSuffix.clear();
}

void TGvxWin32Driver::drawrcomplextext(int32_t x, int32_t y, int32_t flags, int32_t angle, const std::string& txt)
{
    textout(rotatedFont(angle), x, y, angle, txt, flags & 1);
    fComplexTextPrefix.clear();
    fComplexTextSuffix.clear();
}

void TGvxWin32Driver::drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw)
{
    QPainter& p = painter();
    QPen pen = GvxPen(p, strokecolor, twips(lw));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(twips(x1), twips(y1)), QPointF(twips(x2), twips(y2)));
}

void TGvxWin32Driver::drawrect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw)
{
    // Far edges kept within 32 bits.
    constexpr int64_t hi = std::numeric_limits<int32_t>::max(), lo = std::numeric_limits<int32_t>::min();
    // The sum is taken in 64 bits, since x + w can pass the 32-bit range before it is clamped.
    const int32_t x2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(x) + w, lo, hi));
    const int32_t y2 = static_cast<int32_t>(std::clamp<int64_t>(int64_t(y) + h, lo, hi));
    // The outline is four separate lines; the round caps from drawline fill the corners where they
    // meet.
    drawline(x, y, x2, y, lw);
    drawline(x2, y, x2, y2, lw);
    drawline(x2, y2, x, y2, lw);
    drawline(x, y2, x, y, lw);
}

void TGvxWin32Driver::fillrect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The far edge is rounded from x + w, not from w alone, so neighbouring rectangles meet: x 30
    // and w 40 run from 0 to 1 twip, while w alone would come to 0.
    const double x2 = static_cast<double>((int64_t(x) + w) / kTwip), y2 = static_cast<double>((int64_t(y) + h) / kTwip);
    painter().fillRect(QRectF(QPointF(twips(x), twips(y)), QPointF(x2, y2)), QColor::fromRgba(fillcolor));
}

void TGvxWin32Driver::cliprect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    QPainter& p = painter();
    // A zero width or height switches clipping off instead of clipping everything away.
    if (w != 0 && h != 0) {
        const double x2 = static_cast<double>((int64_t(x) + w) / kTwip);
        const double y2 = static_cast<double>((int64_t(y) + h) / kTwip);
        // A negative width or height puts the corners in reverse order; normalized swaps them
        // back.
        p.setClipRect(QRectF(QPointF(twips(x), twips(y)), QPointF(x2, y2)).normalized(), Qt::ReplaceClip);
        fhasClipRegion = true;
    } else {
        p.setClipping(false);
        fhasClipRegion = false;
    }
}

QPolygonF TGvxWin32Driver::polygon(std::span<const TQVPoint> pts) const
{
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(pts.size()));
    for (const TQVPoint& pt : pts)
        poly << QPointF(twips(pt.X), twips(pt.Y));
    return poly;
}

void TGvxWin32Driver::drawpoly(std::span<const TQVPoint> polypts, int32_t lw)
{
    QPainter& p = painter();
    QPen pen = GvxPen(p, strokecolor, twips(lw));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(polygon(polypts)); // open: the last point is not joined to the first
}

void TGvxWin32Driver::fillpoly(std::span<const TQVPoint> polypts)
{
    QPainter& p = painter();
    // Without this the pen of an earlier call would outline the shape.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(fillcolor));
    p.drawPolygon(polygon(polypts), Qt::OddEvenFill);
    // The brush is taken off again so that shapes drawn later with this painter are not filled by
    // it.
    p.setBrush(Qt::NoBrush);
}

void TGvxWin32Driver::clippoly(std::span<const TQVPoint> polypts)
{
    QPainterPath path;
    // Where the polygon overlaps itself an even number of times, the area is outside the clip.
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon(polypts));
    path.closeSubpath();
    painter().setClipPath(path, Qt::ReplaceClip);
    fhasClipRegion = true;
}

void TGvxWin32Driver::setfillcolor(uint8_t red, uint8_t green, uint8_t blue) { fillcolor = gdiColor(red, green, blue); }
void TGvxWin32Driver::setstrokecolor(uint8_t red, uint8_t green, uint8_t blue)
{
    strokecolor = gdiColor(red, green, blue);
}
void TGvxWin32Driver::setfontcolor(uint8_t red, uint8_t green, uint8_t blue) { textcolor = gdiColor(red, green, blue); }

void TGvxWin32Driver::settransform(double a, double b, double c, double d, double tx, double ty)
{
    fcurrenttransform = TGvxMatrix{a, b, c, d, tx, ty};
}

void TGvxWin32Driver::drawpath(const TPathCommandList& pathcmds, const TPathAttributes& attrs,
                               const TSVGGradientFill& gradientfill)
{
    // The points are cut to whole twips, but the stroke widths below keep their fraction: 75 gives
    // 1.5.
    const QPainterPath path = GvxPath(pathcmds, attrs.even_odd, kTwip, true);
    QPainter& p = painter();
    p.save();
    if (attrs.fill_flag) {
        QBrush underlay;
        const QBrush brush = GvxFillBrush(gradientfill, fillcolor, path.boundingRect(), underlay, kTwip);
        // The underlay stays without a style unless the gradient is a padded one. Painted first,
        // it shows through where the gradient's colours are translucent.
        if (underlay.style() != Qt::NoBrush)
            p.fillPath(path, underlay);
        p.fillPath(path, brush);
        if (attrs.stroke_flag) {
            // A plain pen: colour and width only.
            QPen pen = GvxPen(p, strokecolor, attrs.strokewidth / double(kTwip));
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            p.strokePath(path, pen);
        }
    } else if (attrs.stroke_flag) {
        // The cap, join and miter settings of the path count only here, for a path that is stroked
        // but not filled.
        QPen pen = GvxPen(p, strokecolor, attrs.strokewidth / double(kTwip));
        pen.setCapStyle(GvxCapStyle(attrs.line_cap));
        pen.setJoinStyle(GvxJoinStyle(attrs.line_join));
        // A limit of 0 or less leaves Qt's default in place.
        if (attrs.miter_limit > 0)
            pen.setMiterLimit(attrs.miter_limit);
        p.strokePath(path, pen);
    }
    p.restore();
}

void TGvxWin32Driver::makeclippath(const TPathCommandList& pathcmds, bool even_odd)
{
    // The painter has one clip, so this also displaces a rectangle or polygon set earlier.
    painter().setClipPath(GvxPath(pathcmds, even_odd, kTwip, true), Qt::ReplaceClip);
    fhasClipPath = true;
}

void TGvxWin32Driver::removeclippath()
{
    // Without a clip path made before, a rectangle or polygon clip is left alone.
    if (!fhasClipPath)
        return;
    fhasClipPath = false;
    painter().setClipping(false);
}

void TGvxWin32Driver::calctextextents(TGvxTextRegion& txtregion)
{
    // Must come before the rectangle is worked out: with no font set yet, this call loads the
    // default one and sets fcurrentascent, which is used below.
    const TWin32Font& font = currentFont();
    const QString text = QString::fromStdString(txtregion.FText);
    const QFontMetricsF fm(font.handle);
    txtregion.FCharWidths.clear();
    double width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character and gets one entry, made at its first half.
        if (text.at(i).isLowSurrogate())
            continue;
        const qsizetype end = (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? i + 2 : i + 1;
        // Each entry is the width from the start of the text up to and including that character,
        // not the character's own: three letters of 100 twips give 100, 200, 300. The last one is
        // the width of the whole text.
        width = fm.horizontalAdvance(text.left(end));
        txtregion.FCharWidths.push_back(static_cast<int32_t>(std::lround(width)));
    }
    const double height = text.isEmpty() ? 0.0 : fm.height();
    // The position is a baseline point in GVX units. A Y of 50000 is 1000 twips, and with an
    // ascent of 200 the top lies at 800.
    txtregion.FRect = TQVRectF{static_cast<float>(std::trunc(txtregion.FPos.X / kTwip)),
                               static_cast<float>(std::trunc(txtregion.FPos.Y / kTwip) - fcurrentascent),
                               static_cast<float>(text.isEmpty() ? 0.0 : width), static_cast<float>(height)};
}

void TGvxWin32Driver::DrawSelection(const TGvxRegion& region)
{
    QPainter& p = painter();
    p.save();
    // XOR with white flips the colour bits, so painting the same area again restores it. Paint
    // engines without raster operations get a translucent blue instead.
    const bool raster = p.paintEngine() && p.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    if (raster)
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const TQVRectF& r : region)
        p.fillRect(QRectF(r.X, r.Y, r.Width, r.Height), raster ? QColor(Qt::white) : QColor(0, 0, 128, 96));
    p.restore();
}

} // namespace qv
