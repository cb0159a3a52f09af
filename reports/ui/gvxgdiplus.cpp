/*
 * Draws GVX page commands in points on a Qt canvas, keeps process-wide caches of fonts and decoded
 * pictures, and registers the makers of both page devices. Setters store colours, font, matrix and
 * meta information for the drawing calls that follow, so commands must arrive in page order. With
 * a context map, groups are pushed and popped on it, and a painted path is handed over with the
 * meta information gathered before it. Pictures come from a cache that is bounded in bytes and
 * drops the least recently used. Text regions are reported in twips although drawing is in points.
 */
#include "reports/ui/gvxgdiplus.h"
#include "core/texts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "core/logger.h"
#include "app/roomrender.h"
#include "core/paths.h"
#include "reports/gvx/gvxcontextmap.h"
#include "reports/gvx/gvxview.h"
#include "reports/layoutdll.h"
#include "reports/ui/gvxbrushes.h"
#include "reports/ui/gvxgdi.h"
#include "ui/gdiplus.h"
#include "ui/picturereader.h"

namespace qv {
namespace {

constexpr double kUnit = 1000.0; // GVX units per point

QColor argbColor(TQVColor c) { return QColor::fromRgba(c); }
TQVColor opaque(uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

// Built at first use, so it can be set from start-up code in any order. It is empty until
// SetGvxExternalObjectRenderer fills it.
TGvxExternalObjectRenderer& ExternalRenderer()
{
    static TGvxExternalObjectRenderer r;
    return r;
}

// Fonts once per process, found again by family, size and style.
struct TFontCache {
    // Devices keep pointers to these fonts. An unordered_map leaves its elements in place when it
    // grows, but erasing one would leave such a pointer dangling.
    std::unordered_map<std::string, QFont> fonts;
};
TFontCache& Fonts()
{
    static TFontCache cache;
    return cache;
}

const QFont& GetFont(const std::string& fontname, float size, bool italic, int32_t boldweight)
{
    // Weights fall into two classes, split at 700, so 400 and 600 share one font.
    const int32_t style = (italic ? FontStyle::Italic : 0) | (boldweight >= 700 ? FontStyle::Bold : 0);
    // The key holds the name as asked for, before it is mapped, so Helvetica and Arial each get an
    // entry for the same face. Sizes count to six decimals.
    std::string key = QString::fromStdString(fontname).toLower().toStdString() + "_" + std::to_string(size) + "_" +
                      std::to_string(style);
    auto& fonts = Fonts().fonts;
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        const TQtFont f(QString::fromStdString(MapFaceName(fontname)), size, style, TQVGraphicsUnit::qvGuPoint);
        it = fonts.emplace(std::move(key), f.ToQFont(size)).first;
    }
    return it->second;
}

const TQtStringFormat& TypographicFormat()
{
    static const TQtStringFormat format;
    return format;
}

IQVPathPtr wrapPath(const QPainterPath& path)
{
    // The native path gets its own copy, so the context map does not depend on the caller's local
    // path.
    auto* native = new TQtPath(path.fillRule());
    native->Path = path;
    return GetGraphicsFactory()->WrapNativePath(native, true);
}

} // namespace

void SetGvxExternalObjectRenderer(TGvxExternalObjectRenderer renderer) { ExternalRenderer() = std::move(renderer); }

// Replaces the PostScript families by prefix, ignoring ASCII case: Helvetica-Bold becomes Arial,
// and the style part of the name is dropped. Other names pass through unchanged.
std::string MapFaceName(const std::string& fontname)
{
    auto starts = [&](std::string_view prefix) {
        return fontname.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), fontname.begin(),
                          [](char a, char b) { return LowerAsciiChar(a) == LowerAsciiChar(b); });
    };
    if (starts("Helvetica"))
        return "Arial";
    if (starts("Courier"))
        return "Courier New";
    if (starts("Times"))
        return "Times New Roman";
    return fontname;
}

// ---- picture cache ----

struct TGdiPlusImageManager::TImpl {
    // One decoded picture. The key is stored here as well as in the index, so that trim can find
    // the index entry from the list's end.
    struct TEntry {
        std::string key;
        QImage image;
        size_t bytes = 0;
    };
    std::list<TEntry> lru; // most recently used first
    // Points into the list. List iterators stay valid when entries are moved about, so reordering
    // needs no change here; an entry must leave both containers together.
    std::unordered_map<std::string, std::list<TEntry>::iterator> index;
    std::vector<std::filesystem::path> allowed;
    // Names whose refusal is already in the log.
    std::set<std::string> refusedLogged;
    // Sum of the entries' bytes; it has to change with each insertion and removal, as trim relies
    // on it.
    size_t bytes = 0;
    // 256 MiB, or 268435456 bytes.
    size_t limit = size_t(256) << 20;

    void trim()
    {
        // One entry stays even if it alone is over the limit, so the picture just read at the
        // front survives for the caller. The index entry goes first, because its key is read from
        // the list entry.
        while (bytes > limit && lru.size() > 1) {
            bytes -= lru.back().bytes;
            index.erase(lru.back().key);
            lru.pop_back();
        }
    }
};

TGdiPlusImageManager::TGdiPlusImageManager() : d(std::make_unique<TImpl>()) {}

TGdiPlusImageManager& TGdiPlusImageManager::Instance()
{
    static TGdiPlusImageManager manager;
    return manager;
}

void TGdiPlusImageManager::AllowFolder(const std::string& folder)
{
    std::error_code ec;
    // Stored in resolved form because GetImage compares resolved paths. A folder that cannot be
    // resolved is not added.
    const auto canon = std::filesystem::weakly_canonical(folder, ec);
    if (!ec)
        d->allowed.push_back(canon);
}

void TGdiPlusImageManager::SetLimit(size_t bytes)
{
    d->limit = bytes;
    // A lower limit takes effect at once, which ends the life of pointers to the pictures dropped.
    d->trim();
}

// Pointers from GetImage are invalid after this. The allowed folders and the list of logged names
// stay.
void TGdiPlusImageManager::Clear()
{
    d->lru.clear();
    d->index.clear();
    d->bytes = 0;
}

size_t TGdiPlusImageManager::Count() const { return d->lru.size(); }

// Returns a picture owned by the cache, or nullptr when there is none to draw. The pointer lasts
// until its entry is evicted or cleared, so use it before asking for another picture.
const QImage* TGdiPlusImageManager::GetImage(const std::string& partname, const std::string& imgname)
{
    namespace fs = std::filesystem;
    // EXT:logo is looked up as logo; the cache key further down keeps the name as given.
    const std::string name = imgname.rfind("EXT:", 0) == 0 ? imgname.substr(4) : imgname;
    if (name.empty())
        return nullptr;
    // The engine keeps a picture file's name without its extension.
    std::string path = FindPictureFile(GetImagePath(name, partname));
    std::error_code ec;
    // Links and parent steps are resolved first, so the folder test below judges where the path
    // really leads.
    const fs::path canon = fs::weakly_canonical(path, ec);
    if (ec)
        return nullptr;
    // A name that is itself a full path must lie in one of the permitted folders; other names take
    // their path from GetImagePath.
    if (IsFullPath(name)) {
        std::vector<fs::path> folders = d->allowed;
        folders.push_back(fs::weakly_canonical(GetInstallFolder() + "images", ec));
        // The user's own copies of card pictures.
        folders.push_back(fs::weakly_canonical(GetUserAppDataFolder() + "/images", ec));
        const bool inside = std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
            // Inside the folder the relative path starts with a name, outside it with a parent
            // step, and on another root it is empty. A sibling such as images2 is thus told apart
            // from images, which a comparison of leading text would not do.
            auto rel = canon.lexically_relative(f);
            return !rel.empty() && *rel.begin() != "..";
        });
        if (!inside) {
            // The insertion succeeds once per name, so redrawing a page does not repeat the
            // message.
            if (d->refusedLogged.insert(name).second)
                TQVLogger::Log("GVX picture outside the picture folders not drawn: " + name);
            return nullptr;
        }
    }
    const auto mtime = fs::last_write_time(canon, ec);
    if (ec) {
        // Missing: looked for again next time, and named to the user after the run.
        NotePicture(partname, name, false);
        return nullptr;
    }
    // With the modification time in the key, a changed file misses the cache and is read again;
    // the old entry drops out by age.
    const std::string key = partname + "_" + imgname + "_" +
                            std::to_string(mtime.time_since_epoch().count());
    if (auto it = d->index.find(key); it != d->index.end()) {
        // Moves the entry to the front without copying the image, so its address and the stored
        // iterator still hold.
        d->lru.splice(d->lru.begin(), d->lru, it->second);
        return &it->second->image;
    }
    TPictureRead read = ReadPicture(canon.string(), true);
    if (!read.Refusal.empty()) {
        NotePicture(partname, name, false);
        NotePictureRefused(canon.string(), read.Refusal);
    }
    QImage img = std::move(read.Image);
    // Failures are not cached, so the next drawing tries the file again.
    if (img.isNull())
        return nullptr;
    // The size is read before the image is moved into the list and left empty.
    const auto bytes = static_cast<size_t>(img.sizeInBytes());
    d->lru.push_front({key, std::move(img), bytes});
    d->index[key] = d->lru.begin();
    d->bytes += bytes;
    d->trim();
    // Looked up again because trim may have removed entries since.
    auto it = d->index.find(key);
    return it == d->index.end() ? nullptr : &it->second->image;
}

// ---- device ----

TGvxGdiplusDriver::TGvxGdiplusDriver(IQVCanvas& g, TSVGContextMap* contextmap) : FGraphics(g)
{
    FContextMap = contextmap;
    // With points as the unit and a scale of 1, a GVX number divided by 1000 can be drawn as it
    // is.
    FGraphics.SetPageUnit(TQVGraphicsUnit::qvGuPoint);
    FGraphics.SetPageScale(1.0f);
    fillcolor = strokecolor = textcolor = 0xFF000000;
    QPainter& p = painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Printing is recognised from the paint device, so the caller need not announce it.
    fprinting = p.device() && p.device()->devType() == QInternal::Printer;
}

TGvxGdiplusDriver::~TGvxGdiplusDriver() = default;

// Throws when the canvas has no Qt painter. The constructor already calls it, so that shows when
// the device is made.
QPainter& TGvxGdiplusDriver::painter()
{
    auto* native = dynamic_cast<TQtGraphics*>(FGraphics.GetNativeCanvas());
    if (!native || !native->Painter)
        throw std::logic_error("GVX page device needs a Qt canvas");
    return *native->Painter;
}

int32_t TGvxGdiplusDriver::FontCount() const { return static_cast<int32_t>(Fonts().fonts.size()); }

void TGvxGdiplusDriver::setfont(const std::string& fontname, bool italic, int32_t weight, double fontsize,
                                const std::string&)
{
    // Points into the font cache, which owns the font.
    fcurrentfont = &GetFont(fontname, static_cast<float>(fontsize), italic, weight);
}

const QFont& TGvxGdiplusDriver::currentFont()
{
    if (!fcurrentfont)
        fcurrentfont = &GetFont("Liberation Sans", 12.0f, false, 400);
    return *fcurrentfont;
}

void TGvxGdiplusDriver::textout(double x, double y, const std::string& txt)
{
    // The variable colour overrides the text colour without changing it.
    const QColor color = fusevarcolor ? QColor(0, 0, 128) : argbColor(textcolor);
    DrawStringBaseline(painter(), QPointF(x, y), QString::fromUtf8(txt.data(), static_cast<qsizetype>(txt.size())),
                       currentFont(), &TypographicFormat(), QBrush(color));
}

void TGvxGdiplusDriver::drawtext(int32_t x, int32_t y, const std::string& txt) { textout(x / kUnit, y / kUnit, txt); }

void TGvxGdiplusDriver::drawrtext(int32_t x, int32_t y, int32_t angle, const std::string& txt)
{
    // The origin moves to the text's start and is then turned, so the text is drawn at 0, 0.
    // Restoring the state gives the next command the page's own transform back.
    const uint32_t state = FGraphics.Save();
    FGraphics.TranslateTransform(static_cast<float>(x / kUnit), static_cast<float>(y / kUnit));
    FGraphics.RotateTransform(static_cast<float>(-angle));
    textout(0, 0, txt);
    FGraphics.Restore(state);
}

// The flags are not used; complex text takes the same way as plain text here.
void TGvxGdiplusDriver::drawcomplextext(int32_t x, int32_t y, int32_t, const std::string& txt) { drawtext(x, y, txt); }

void TGvxGdiplusDriver::drawrcomplextext(int32_t x, int32_t y, int32_t, int32_t angle, const std::string& txt)
{
    drawrtext(x, y, angle, txt);
}

namespace {
// Width and height kept so that the far edges stay within 32 bits.
void limitExtent(int32_t pos, int32_t& extent)
{
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    int64_t e = extent;
    // The room left up to the 32-bit limit bounds the extent: at position 2147483000 a width of
    // 1000 becomes 647. The bounds are worked out in 64 bits so they cannot overflow themselves.
    e = std::clamp<int64_t>(e, lo - std::min<int64_t>(pos, 0) + 1, hi - std::max<int64_t>(pos, 0));
    e = std::clamp<int64_t>(e, -(hi - std::max<int64_t>(pos, 0)), hi);
    extent = static_cast<int32_t>(e);
}
} // namespace

void TGvxGdiplusDriver::drawrect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lw)
{
    limitExtent(x, w);
    limitExtent(y, h);
    QPainter& p = painter();
    p.setPen(GvxPen(p, strokecolor, lw / kUnit));
    // fillpoly leaves its brush on the painter; without this line the rectangle would be filled
    // with it.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(x / kUnit, y / kUnit, w / kUnit, h / kUnit));
}

void TGvxGdiplusDriver::fillrect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    painter().fillRect(QRectF(x / kUnit, y / kUnit, w / kUnit, h / kUnit), argbColor(fillcolor));
}

void TGvxGdiplusDriver::cliprect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Zero in either direction means no clipping, not an empty clip.
    if (w != 0 && h != 0)
        painter().setClipRect(QRectF(x / kUnit, y / kUnit, w / kUnit, h / kUnit), Qt::ReplaceClip);
    else
        painter().setClipping(false);
}

QPolygonF TGvxGdiplusDriver::polygon(std::span<const TQVPoint> pts) const
{
    QPolygonF poly;
    poly.reserve(static_cast<qsizetype>(pts.size()));
    for (const TQVPoint& pt : pts)
        poly << QPointF(pt.X / kUnit, pt.Y / kUnit);
    return poly;
}

void TGvxGdiplusDriver::drawpoly(std::span<const TQVPoint> polypts, int32_t lw)
{
    QPainter& p = painter();
    p.setPen(GvxPen(p, strokecolor, lw / kUnit));
    p.setBrush(Qt::NoBrush);
    // Joins the last point to the first, unlike the polyline of the plain device.
    p.drawPolygon(polygon(polypts));
}

void TGvxGdiplusDriver::fillpoly(std::span<const TQVPoint> polypts)
{
    QPainter& p = painter();
    p.setPen(Qt::NoPen);
    p.setBrush(argbColor(fillcolor));
    // Areas the polygon covers an even number of times stay unfilled.
    p.drawPolygon(polygon(polypts), Qt::OddEvenFill);
}

void TGvxGdiplusDriver::clippoly(std::span<const TQVPoint> polypts)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(polygon(polypts));
    path.closeSubpath();
    painter().setClipPath(path, Qt::ReplaceClip);
}

void TGvxGdiplusDriver::setfillcolor(uint8_t red, uint8_t green, uint8_t blue) { fillcolor = opaque(red, green, blue); }
void TGvxGdiplusDriver::setstrokecolor(uint8_t red, uint8_t green, uint8_t blue)
{
    strokecolor = opaque(red, green, blue);
}
void TGvxGdiplusDriver::setfontcolor(uint8_t red, uint8_t green, uint8_t blue) { textcolor = opaque(red, green, blue); }

void TGvxGdiplusDriver::drawline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lw)
{
    QPainter& p = painter();
    QPen pen = GvxPen(p, strokecolor, lw / kUnit);
    // The line reaches half its width past each end, so lines that meet at a corner leave no
    // notch.
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.drawLine(QPointF(x1 / kUnit, y1 / kUnit), QPointF(x2 / kUnit, y2 / kUnit));
}

void TGvxGdiplusDriver::drawexternalobject(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& objectid)
{
    // Without a renderer the object is skipped. The renderer gets the canvas itself and a
    // rectangle in points.
    if (ExternalRenderer())
        ExternalRenderer()(FGraphics, objectid, static_cast<float>(x / kUnit), static_cast<float>(y / kUnit),
                           static_cast<float>(w / kUnit), static_cast<float>(h / kUnit));
}

void TGvxGdiplusDriver::drawbitmap(int32_t x, int32_t y, int32_t w, int32_t h, const std::string& Partition,
                                   const std::string&, const std::string& Filename, int32_t, int32_t)
{
    // Tested before the cache is asked, so an ignored picture is neither read nor noted as
    // missing.
    if (fignoreoutput)
        return;
    const QImage* image = TGdiPlusImageManager::Instance().GetImage(Partition, Filename);
    if (!image)
        return;
    QPainter& p = painter();
    const QRectF target(x / kUnit, y / kUnit, w / kUnit, h / kUnit);
    if (!fhasTransform) {
        p.drawImage(target, *image);
        return;
    }
    p.save();
    const TGvxMatrix& m = fcurrenttransform;
    // With Qt's row vectors the left matrix acts first: the picture's own matrix, then the
    // transform already on the painter.
    p.setWorldTransform(QTransform(m.a, m.b, m.c, m.d, m.tx, m.ty) * p.worldTransform());
    p.drawImage(target, *image);
    p.restore();
}

void TGvxGdiplusDriver::settransform(double a, double b, double c, double d, double tx, double ty)
{
    // drawbitmap has already divided its rectangle by 1000, so the four factors are multiplied
    // back while the offsets stay. With a at 0.001 and c at 0 the stored factor is 1, and x 2000
    // lands at 2 + tx.
    fcurrenttransform = TGvxMatrix{a * 1000, b * 1000, c * 1000, d * 1000, tx, ty};
    fhasTransform = true;
}

void TGvxGdiplusDriver::setmetainfo(const std::string& id, const std::string& title, const std::string& desc)
{
    FCurrentMetaInfo.FId = id;
    FCurrentMetaInfo.FTitle = title;
    FCurrentMetaInfo.FDesc = desc;
    if (FContextMap)
        FContextMap->ApplyMetaInfo(FCurrentMetaInfo);
    // Cleared after the map has had it, so the next path does not carry the same title and id.
    ClearMetaInfo(FCurrentMetaInfo);
}

// The values wait in FCurrentMetaInfo until drawpath hands them on. Only the low byte counts, and
// 0 or a value past the last known one leaves the field alone: 256 has a low byte of 0 and changes
// nothing.
void TGvxGdiplusDriver::startsvgpath(int32_t cursor, int32_t pointerevents, const std::string&)
{
    if (uint8_t(cursor) != 0 && uint8_t(cursor) <= uint8_t(TSVGCursors::svgcrHelp))
        FCurrentMetaInfo.FCursor = static_cast<TSVGCursors>(uint8_t(cursor));
    if (uint8_t(pointerevents) != 0 && uint8_t(pointerevents) <= uint8_t(TSVGPointerEvents::peNone))
        FCurrentMetaInfo.FPointerEvents = static_cast<TSVGPointerEvents>(uint8_t(pointerevents));
}

void TGvxGdiplusDriver::startsvggroup(int32_t cursor, const std::string& events)
{
    if (uint8_t(cursor) != 0 && uint8_t(cursor) <= uint8_t(TSVGCursors::svgcrHelp))
        FCurrentMetaInfo.FCursor = static_cast<TSVGCursors>(uint8_t(cursor));
    // Groups start from inherited pointer events, before the event text is parsed.
    FCurrentMetaInfo.FPointerEvents = TSVGPointerEvents::peInherited;
    ParseMetaEvents(FCurrentMetaInfo, events);
    if (FContextMap)
        FContextMap->PushGroup(FCurrentMetaInfo);
}

void TGvxGdiplusDriver::endsvgpath() { ClearMetaInfo(FCurrentMetaInfo); }

void TGvxGdiplusDriver::endsvggroup()
{
    // Undoes the push in startsvggroup, so the two calls must come in pairs.
    if (FContextMap)
        FContextMap->PopGroup();
}

void TGvxGdiplusDriver::drawpath(const TPathCommandList& pathcmds, const TPathAttributes& attrs,
                                 const TSVGGradientFill& gradientfill)
{
    QPainterPath path = GvxPath(pathcmds, attrs.even_odd, kUnit);
    QPainter& p = painter();
    // Reads the painter's transform and the stroke colour when called. A filled path gets round
    // joins; a path that is only stroked gets the join it asks for.
    auto strokePen = [&](bool roundJoin) {
        QPen pen = GvxPen(p, strokecolor, attrs.strokewidth / kUnit);
        pen.setCapStyle(GvxCapStyle(attrs.line_cap));
        pen.setJoinStyle(roundJoin ? Qt::RoundJoin : GvxJoinStyle(attrs.line_join));
        if (attrs.miter_limit > 0)
            pen.setMiterLimit(attrs.miter_limit);
        return pen;
    };
    if (attrs.fill_flag) {
        QBrush underlay;
        const QBrush brush = GvxFillBrush(gradientfill, fillcolor, path.boundingRect(), underlay, kUnit);
        if (underlay.style() != Qt::NoBrush)
            p.fillPath(path, underlay);
        p.fillPath(path, brush);
        // A filled path with a stroke width of 0 gets no outline, while the stroke-only branch
        // does not look at the width.
        if (attrs.stroke_flag && attrs.strokewidth > 0) {
            // The fill is already painted, so the new rule reaches the path given to the context
            // map and not the picture on the page.
            path.setFillRule(Qt::OddEvenFill);
            p.strokePath(path, strokePen(true));
        }
    } else if (attrs.stroke_flag) {
        p.strokePath(path, strokePen(false));
    }
    if (FContextMap && (attrs.fill_flag || attrs.stroke_flag)) {
        // The meta information belongs to one path and is cleared once used. A path neither filled
        // nor stroked is not pushed but uses it up all the same.
        FContextMap->PushPath(wrapPath(path), FCurrentMetaInfo);
        ClearMetaInfo(FCurrentMetaInfo);
    } else if (FContextMap) {
        ClearMetaInfo(FCurrentMetaInfo);
    }
}

void TGvxGdiplusDriver::makeclippath(const TPathCommandList& pathcmds, bool even_odd)
{
    // Takes the place of any rectangle or polygon clip instead of narrowing it.
    painter().setClipPath(GvxPath(pathcmds, even_odd, kUnit), Qt::ReplaceClip);
    fhasClipPath = true;
}

void TGvxGdiplusDriver::removeclippath()
{
    // Leaves a clip set by cliprect or clippoly alone when no clip path was made.
    if (!fhasClipPath)
        return;
    fhasClipPath = false;
    painter().setClipping(false);
}

void TGvxGdiplusDriver::calctextextents(TGvxTextRegion& txtregion)
{
    const QString text = QString::fromStdString(txtregion.FText);
    const QFont& font = currentFont();
    const QPointF origin(txtregion.FPos.X / kUnit, txtregion.FPos.Y / kUnit);
    QRectF box;
    MeasureStringBaseline(painter(), origin, text, font, &TypographicFormat(), box);
    // Twips, as the selection arithmetic counts.
    txtregion.FRect = TQVRectF{static_cast<float>(box.x() * 20), static_cast<float>(box.y() * 20),
                               static_cast<float>(box.width() * 20), static_cast<float>(box.height() * 20)};
    const QFontMetricsF fm(font, &MeasureDevice());
    txtregion.FCharWidths.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLowSurrogate())
            continue;
        const qsizetype end = (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? i + 2 : i + 1;
        // Widths run from the start of the text, one per character, with a surrogate pair as one.
        // Each is scaled to twips and then rounded, so errors do not add up: 5.26 points are 105.2
        // twips and give 105.
        txtregion.FCharWidths.push_back(static_cast<int32_t>(std::lround(fm.horizontalAdvance(text.left(end)) * 20)));
    }
}

void RegisterGvxPageDevice()
{
    // The first maker gives the page device, the second the plain one. Both test the canvas
    // beforehand, so an unsuitable one yields nullptr where the device's constructor would throw.
    RegisterGvxDevices(
        [](IQVCanvas& g, TSVGContextMap* map) -> std::unique_ptr<TGVXDriver> {
            if (!dynamic_cast<TQtGraphics*>(g.GetNativeCanvas()))
                return nullptr;
            return std::make_unique<TGvxGdiplusDriver>(g, map);
        },
        [](IQVCanvas& canvas) -> std::unique_ptr<TGVXDriver> {
            if (!dynamic_cast<TQtGraphics*>(canvas.GetNativeCanvas()))
                return nullptr;
            return std::make_unique<TGvxWin32Driver>(canvas);
        });
}

} // namespace qv
