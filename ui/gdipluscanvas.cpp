/*
 * Draws shapes, pictures and text through a QPainter while keeping GDI+ style state beside it. A
 * canvas call unpacks its pen, brush, path or image, then goes through stroke, fill, drawText or a
 * DrawImage overload to the painter. World, page unit, page scale and mode values live in
 * TQtGraphics, and ApplyTransform and ApplyHints carry them over to the painter, so they must
 * follow a change of that state. Two caches, one set per thread, spare repeated work: laid-out
 * texts and scaled pictures. At the end stand the ways to make a canvas and the set-up and
 * clean-up of its painter.
 */
#include "ui/gdiplusshared.h"

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace qv {

using namespace gdiplus_detail;

namespace {

// A laid-out text of one font, wrap width and format, kept with its glyphs, the
// place of each line relative to the rectangle it goes into. Drawing and measuring
// place it in a rectangle the same way a fresh layout would, to the last bit.
struct TCachedText {
    struct TLine {
        qreal Dx = 0;    // from the rectangle's left edge, by the alignment
        qreal Width = 0;
        QList<QGlyphRun> Runs; // on a baseline at 0, 0
    };
    std::vector<TLine> Lines;
    // Box and Draw take 0 as the sign that there is nothing to place.
    qreal Total = 0; // height of all lines; 0 for no text
    qreal Ascent = 0, LineSpacing = 0;
    TQVStringAlignment LineAlign = TQVStringAlignment::qvSaNear;
    bool Underline = false, StrikeOut = false;
    qreal UnderlinePos = 0, StrikeOutPos = 0, DecorationWidth = 1;
    QRectF Ink; // what the glyphs cover, from the rectangle's left and the text's top

    qreal top(const QRectF& r) const
    {
        // The vertical alignment is worked out here and not in the kept layout, so one entry
        // serves rectangles of any height. With a height of 100 and a Total of 40, centred text
        // starts 30 below r.y() and far text 60 below. With height 0 centred text starts 20 above,
        // that is, it is centred on y.
        qreal t = r.y();
        if (LineAlign == TQVStringAlignment::qvSaCenter)
            t += (r.height() - Total) / 2;
        else if (LineAlign == TQVStringAlignment::qvSaFar)
            t += r.height() - Total;
        return t;
    }
    QRectF Box(const QRectF& r) const
    {
        if (Total == 0)
            return QRectF(r.x(), r.y(), 0, 0);
        // The box spans the lines' own extents and not the rectangle. Lines at Dx 10 with width 80
        // and at Dx 30 with width 40 give 10 to 90 from the rectangle's left. The first line sets
        // both bounds whatever its values, as Dx may be negative.
        qreal minX = 0, maxX = 0;
        bool first = true;
        for (const TLine& line : Lines) {
            const qreal x = r.x() + line.Dx;
            if (first || x < minX)
                minX = x;
            if (first || x + line.Width > maxX)
                maxX = x + line.Width;
            first = false;
        }
        return QRectF(minX, top(r), maxX - minX, Total);
    }
    // The text in r covers nothing closer than margin to r's edges.
    bool InkWithin(const QRectF& r, qreal margin) const
    {
        // The painter draws its own lines under glyph runs as well, by its own measure.
        if (Underline || StrikeOut || !std::isfinite(margin))
            return false;
        // Text without visible glyphs, such as blanks, cannot be changed by a clip.
        if (Ink.isNull())
            return true;
        return r.adjusted(margin, margin, -margin, -margin).contains(Ink.translated(r.x(), top(r)));
    }
    // The painter's pen is the brush's, of width 0.
    void Draw(QPainter& p, const QRectF& r, const QBrush& brush) const
    {
        if (Total == 0)
            return;
        const qreal t = top(r);
        for (size_t i = 0; i < Lines.size(); ++i) {
            const TLine& line = Lines[i];
            const qreal x = r.x() + line.Dx;
            // Lines are a fixed LineSpacing apart, counted from the top of the text. With a
            // spacing of 20 and an ascent of 15, the third line's baseline is 55 below the top.
            const qreal baseline = t + qreal(i) * LineSpacing + Ascent;
            // The painter adds the position to each glyph's as a shift of the run would.
            const QPointF shift(x, baseline - Ascent);
            for (const QGlyphRun& run : line.Runs)
                p.drawGlyphRun(shift, run);
            // Glyph runs carry no decorations.
            if (Underline)
                p.fillRect(QRectF(x, baseline + UnderlinePos, line.Width, DecorationWidth), brush);
            if (StrikeOut)
                p.fillRect(QRectF(x, baseline - StrikeOutPos, line.Width, DecorationWidth), brush);
        }
    }
};

// Holds everything the kept layout depends on. An input added to the layout has to be added here,
// in TTextKeyRef, in the comparison and in CachedText, or texts that differ in it would share an
// entry. The rectangle's position and height are absent on purpose, since they are applied when
// the text is placed.
struct TTextKey {
    std::string Text;
    QString Family;
    int32_t Style = 0;
    float Em = 0;
    qreal Width = 0;
    int32_t Flags = 0;
    TQVStringAlignment Align{}, LineAlign{};
    TQVStringTrimming Trimming{};
    bool operator==(const TTextKey&) const = default;
};

// A key looked up without copying its text and family.
struct TTextKeyRef {
    // This view and the family reference below point into the caller's data, so a reference key is
    // good for one lookup and must not be stored.
    std::string_view Text;
    const QString& Family;
    int32_t Style = 0;
    float Em = 0;
    qreal Width = 0;
    int32_t Flags = 0;
    TQVStringAlignment Align{}, LineAlign{};
    TQVStringTrimming Trimming{};
};

// Both key types go through the same template, since the map finds an entry by a reference key
// only if that hashes exactly like the stored key. The is_transparent marks here and in
// TTextKeyEqual are what lets find take the other type.
struct TTextKeyHash {
    using is_transparent = void;
    template <class K>
    size_t operator()(const K& k) const
    {
        size_t h = std::hash<std::string_view>()(k.Text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(qHash(k.Family));
        mix(std::hash<float>()(k.Em));
        mix(std::hash<qreal>()(k.Width));
        // The small fields are packed side by side in one word: style from bit 0, flags from bit
        // 8, the alignments from bits 40 and 48, trimming from bit 56. Values that spill into a
        // neighbour cost at most a collision, because the comparison checks each field.
        mix(size_t(k.Style) | size_t(k.Flags) << 8 | size_t(k.Align) << 40 | size_t(k.LineAlign) << 48 |
            size_t(k.Trimming) << 56);
        return h;
    }
};

struct TTextKeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        // The numbers are compared before the two strings, so that most unequal keys are told
        // apart cheaply.
        return a.Em == b.Em && a.Width == b.Width && a.Style == b.Style && a.Flags == b.Flags && a.Align == b.Align &&
               a.LineAlign == b.LineAlign && a.Trimming == b.Trimming && std::string_view(a.Text) == std::string_view(b.Text) &&
               a.Family == b.Family;
    }
};

// Every label of a room is drawn again on each repaint; shaping is the dear part.
const TCachedText& CachedText(const std::string& text, const TQtFont& font, float em, qreal width,
                              const TQtStringFormat* format)
{
    // When this many texts are kept, the next new one empties the whole cache. A returned
    // reference is therefore good only until the next call of CachedText on the same thread; mere
    // growth of the map does not move its entries.
    static constexpr size_t kMaxCachedTexts = 32768;
    thread_local std::unordered_map<TTextKey, TCachedText, TTextKeyHash, TTextKeyEqual> cache;
    // Stands in for a missing format, so that a null format and one with default values share the
    // same entries.
    const TQtStringFormat plain;
    const TQtStringFormat& f = format ? *format : plain;
    const TTextKeyRef ref{text, font.Family, font.Style, em, width, f.Flags, f.Alignment, f.LineAlignment, f.Trimming};
    if (auto it = cache.find(ref); it != cache.end())
        return it->second;
    TTextKey key{text, font.Family, font.Style, em, width, f.Flags, f.Alignment, f.LineAlignment, f.Trimming};
    if (cache.size() >= kMaxCachedTexts)
        cache.clear();

    const QFont qf = font.ToQFont(em);
    // Laid out at 0, 0 with height 0, which leaves the height open. Only each line's x position
    // and width and the total height are taken from the result; the vertical place comes from
    // top() later.
    const TQtTextLayout layout = LayoutText(qstr(text), qf, QRectF(0, 0, width, 0), format);
    const QFontMetricsF fm(qf, &MeasureDevice());
    TCachedText c;
    c.Total = layout.Box.height();
    c.Ascent = fm.ascent();
    c.LineSpacing = fm.lineSpacing();
    c.LineAlign = f.LineAlignment;
    c.Underline = qf.underline();
    c.StrikeOut = qf.strikeOut();
    c.UnderlinePos = fm.underlinePos();
    c.StrikeOutPos = fm.strikeOutPos();
    // A thin font would otherwise give an underline of less than one unit.
    c.DecorationWidth = std::max(1.0, fm.lineWidth());
    for (size_t i = 0; i < layout.Lines.size(); ++i) {
        const TQtTextLine& l = layout.Lines[i];
        // The run gets its baseline at y = Ascent and its left end at 0, so its positions count
        // from the line's top left corner. Dx is kept apart and added when drawing.
        TCachedText::TLine line{l.Baseline.x(), l.Width, glyphRuns(TQtTextLine{l.Text, QPointF(0, c.Ascent), l.Width}, qf)};
        // Moves the line's glyph boxes to where Draw will put them relative to the text's top
        // left, so that Ink covers all lines in one frame of reference.
        const QPointF at(line.Dx, qreal(i) * c.LineSpacing);
        for (const QGlyphRun& run : line.Runs) {
            const QRawFont raw = run.rawFont();
            const auto idx = run.glyphIndexes();
            const auto pos = run.positions();
            for (qsizetype g = 0; g < idx.size() && g < pos.size(); ++g) {
                const QRectF b = raw.boundingRect(idx[g]);
                // Glyphs without an outline, such as a space, have an empty box and must not
                // stretch the ink.
                if (!b.isEmpty())
                    c.Ink |= b.translated(pos[g] + at);
            }
        }
        c.Lines.push_back(std::move(line));
    }
    return cache.emplace(std::move(key), std::move(c)).first->second;
}

// Device pixels per unit, the least in any direction.
qreal DeviceScale(const QTransform& t)
{
    // The smaller singular value of the matrix's 2 x 2 part; the inner max calls keep rounding
    // from giving the root of a negative number. For a scale of 2 by 3, a is 13 and det is 6, so
    // the result is the root of (13 - 5) / 2, which is 2. A matrix that flattens the plane gives
    // 0.
    const qreal a = t.m11() * t.m11() + t.m12() * t.m12() + t.m21() * t.m21() + t.m22() * t.m22();
    const qreal det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::sqrt(std::max(0.0, (a - std::sqrt(std::max(0.0, a * a - 4 * det * det))) / 2));
}

// A picture drawn at one scale again and again (the tables of a room at a zoom)
// is scaled once. The copy holds what the painter blends: the picture as the
// same device transform maps it, moved by whole device pixels onto a transparent
// ground, so blending the copy unscaled gives the same pixels. A copy is made the
// second time a picture is drawn the same way; a picture changes its key when
// painted on, and one being painted on is never kept.
struct TScaledKey {
    qint64 Image = 0;
    qreal M11 = 0, M22 = 0, Dx = 0, Dy = 0; // the copy's transform
    qreal X = 0, Y = 0, W = 0, H = 0;       // where the picture goes
    int Hints = 0;
    bool operator==(const TScaledKey&) const = default;
};

struct TScaledKeyHash {
    size_t operator()(const TScaledKey& k) const
    {
        size_t h = std::hash<qint64>()(k.Image);
        for (qreal v : {k.M11, k.M22, k.Dx, k.Dy, k.X, k.Y, k.W, k.H})
            h ^= std::hash<qreal>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        // The hints are part of the key because the same picture comes out with other pixels when
        // it is smoothed in another way.
        return h ^ size_t(k.Hints);
    }
};

struct TScaledCopies {
    // 64 MiB, counted over the finished copies; the null marks of pictures seen once add nothing
    // to Bytes.
    static constexpr qsizetype kMaxBytes = qsizetype(64) << 20;
    std::unordered_map<TScaledKey, QImage, TScaledKeyHash> Copies; // a null image: seen once
    qsizetype Bytes = 0;
};

TScaledCopies& ScaledCopies()
{
    // One store per thread, so no lock is needed and Bytes matches the Copies beside it.
    thread_local TScaledCopies copies;
    return copies;
}

// F, from THolder, is the state and P() its painter. The painter's world transform and hints are
// derived from F, so a method that changes World or the page must call ApplyTransform, and one
// that changes a mode ApplyHints uses must call that.
class TGDIPlusCanvas : public IQVCanvas, THolder<TQtGraphics> {
public:
    using THolder::THolder;

    QPainter& P() { return *F->Painter; }

    uint32_t Save() override
    {
        // The painter's stack and F->Saved grow together, one entry each. Restore and the
        // destructor count on that to know how many painter states to pop.
        P().save();
        F->Saved.push_back({F->NextToken, F->World, F->PageUnit, F->PageScale,
                          {F->SmoothingMode, F->InterpolationMode, F->PixelOffsetMode, F->TextRenderingHint,
                           F->CompositingMode, F->CompositingQuality}});
        return F->NextToken++;
    }
    // Goes back to the state with this token and drops the ones saved after it. With tokens 1, 2
    // and 3 saved, Restore(1) pops the painter three times, and 2 and 3 are no longer valid. An
    // unknown or used token does nothing.
    void Restore(uint32_t state) override
    {
        auto& saved = F->Saved;
        auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& s) { return s.Token == state; });
        if (it == saved.end())
            return;
        // A copy, because the erase below destroys the entry.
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
        // The painter already has its old transform back; setting it and the hints again from F
        // makes sure that the two agree.
        F->ApplyTransform();
        F->ApplyHints();
    }
    // The new step goes before the ones already there, so it acts on the coordinates first. After
    // TranslateTransform(10, 0) and ScaleTransform(2, 2), x = 5 is scaled to 10 and then moved to
    // 20.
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
        // Only World is reset; the page scaling and the painter's original transform stay in
        // force.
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
        // The caller gets a copy of World, without the page part; changing that matrix does not
        // change the canvas.
        return NewMatrix(std::make_unique<TQtMatrix>(F->World));
    }
    void SetSmoothingMode(TQVSmoothingMode mode) override
    {
        // Values outside the enumeration are dropped and the mode set before stays.
        if (int(mode) < 0 || int(mode) > int(TQVSmoothingMode::qvSmAntiAlias))
            return;
        F->SmoothingMode = int(mode);
        F->ApplyHints();
    }
    TQVSmoothingMode GetSmoothingMode() override
    {
        // The state may hold 5 or 6, which the enumeration cannot express; these and 0 are
        // reported as the default.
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
    // This value and the pixel offset mode are only remembered and restored, as ApplyHints does
    // not read them. That is why neither setter calls it.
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
        // The rectangle below is in device pixels, so the transform has to go first. The clip
        // stays as it is and limits what is cleared.
        P().resetTransform();
        // Source writes the colour as it is, alpha included. Blending would leave the old picture
        // visible under a transparent colour.
        P().setCompositionMode(QPainter::CompositionMode_Source);
        P().fillRect(QRect(0, 0, P().device()->width(), P().device()->height()), argb(color));
        P().restore();
    }

    // The raster engine hands a batch of 96 or more spans to its pool of threads;
    // waking them costs more than a shape or picture of a few hundred rows takes
    // to draw, so a tall one goes in bands of whole device rows, the same pixels
    // each. pad: device pixels the drawing may reach past the bounds; spans: how
    // many a row of it may take (an anti-aliased edge takes one of its own).
    template <class DrawFn>
    void inRowBands(const QRectF& bounds, int pad, int spans, DrawFn draw)
    {
        const QPaintEngine* engine = P().paintEngine();
        const QTransform world = P().worldTransform();
        // The padding is added after mapping, in device pixels, so it stays the same at any zoom.
        const QRect dev = world.mapRect(bounds).toAlignedRect().adjusted(-pad, -pad, pad, pad);
        // The most rows whose spans stay below 96: 23 rows at 4 spans a row make 92, 47 rows at 2
        // make 94, and 95 rows at 1 make 95.
        const int rows = 95 / spans;
        // Drawn in one go when the engine is not the raster one, when the shape has too few spans
        // to wake the threads, or when it is so tall (over 65536 rows) that there would be
        // thousands of bands. A shape 30 rows high at 2 spans a row has 60 and is not split; at 4
        // it has 120 and is.
        if (!engine || engine->type() != QPaintEngine::Raster || P().viewTransformEnabled() ||
            dev.height() * spans < 96 || dev.height() > 1 << 16) {
            draw();
            return;
        }
        // Each device row lies in exactly one band, so a translucent shape is blended once per
        // pixel although draw runs several times. The callback must therefore draw the same thing
        // at each call.
        for (int y = dev.top(); y <= dev.bottom(); y += rows) {
            P().save();
            // The clip rectangle is in device pixels, so it is set under an identity transform;
            // the world transform comes back before the drawing.
            P().setWorldTransform(QTransform());
            P().setClipRect(QRect(dev.left(), y, dev.width(), rows), Qt::IntersectClip);
            P().setWorldTransform(world);
            draw();
            P().restore();
        }
    }
    // Spans per row of a filled shape: a run inside and the edges on both sides.
    int fillSpans() const { return F->Painter->testRenderHint(QPainter::Antialiasing) ? 4 : 2; }

    // Strokes a shape; a closed shape with an inset pen is drawn with twice the
    // width, clipped to its inside, which is the stroke of the shrunk outline.
    template <class DrawFn>
    void stroke(const IQVPenPtr& pen, const QPainterPath* closedShape, DrawFn draw)
    {
        const auto& tp = nativeOf<TQtPen>(pen, &IQVPen::GetNativePen, "pen");
        // The pen depends on the transform in force, since its least width is one device pixel. It
        // is therefore made anew for each stroke.
        QPen qp = tp.ToQPen(P().worldTransform());
        // The painter's shape calls also fill with the current brush; without this, an outline
        // would be filled with whatever the last call left there.
        P().setBrush(Qt::NoBrush);
        // A pen of width 4 is drawn 8 wide, with 4 on either side of the outline; the clip removes
        // the outer 4. Open shapes pass no path and are stroked centred.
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
    // bounds: where a rectangle fills, which the engine's rectangle scanner could
    // hand to its threads; other shapes go through a scanner that hands over
    // few spans at a time.
    template <class DrawFn>
    void fill(const IQVBrushPtr& brush, const QRectF* bounds, DrawFn draw)
    {
        const auto& b = nativeOf<TQtBrush>(brush, &IQVBrush::GetNativeBrush, "brush");
        // Without this the outline would be stroked with the pen of an earlier call.
        P().setPen(Qt::NoPen);
        // Back colour and pattern go together into one callback, so that within each band the
        // pattern comes after its background. A hatch with a fully transparent back colour leaves
        // the gaps untouched.
        auto both = [&] {
            if (b.BrushKind == TQtBrush::Kind::Hatch && qAlpha(b.BackColor) != 0) {
                P().setBrush(argb(b.BackColor));
                draw();
            }
            P().setBrush(b.Brush);
            draw();
        };
        if (bounds)
            inRowBands(*bounds, 2, fillSpans(), both);
        else
            both();
    }
    // p0 is the start and p1 the point after it, q1 the end and q0 the point before it; they give
    // the directions in which the arrows point outwards. Both caps are separate drawings on top of
    // the line, and a pen without custom caps draws nothing here.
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
        // A straight line has the same two points at both ends, so they are passed twice.
        arrowCaps(pen, a, b, a, b);
    }
    void DrawLine(const IQVPenPtr& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override
    {
        // The overloads with whole numbers go through float, which holds whole numbers exactly up
        // to 16777216.
        DrawLine(pen, float(x1), float(y1), float(x2), float(y2));
    }
    void DrawLines(const IQVPenPtr& pen, std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        stroke(pen, nullptr, [&] { P().drawPolyline(poly); });
        // A single point has no direction to aim an arrow along.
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
        // The path is there for an inset pen, which is clipped to it; the drawing itself uses the
        // plain rectangle call.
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
        // A negative width or height is turned round for the band bounds, while the shape is drawn
        // as given.
        const QRectF bounds = r.normalized();
        fill(brush, &bounds, [&] { P().drawRect(r); });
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
        fill(brush, nullptr, [&] { P().drawEllipse(r); });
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
        fill(brush, nullptr, [&] { P().drawPath(p.Path); });
    }
    void DrawPolygon(const IQVPenPtr& pen, std::span<const TQVPointF> points) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        QPainterPath shape;
        shape.addPolygon(poly);
        // Closes the outline from the last point to the first, as drawPolygon does, so that the
        // inset clip matches what is drawn.
        shape.closeSubpath();
        stroke(pen, &shape, [&] { P().drawPolygon(poly); });
    }
    void FillPolygon(const IQVBrushPtr& brush, std::span<const TQVPointF> points, TQVFillMode mode) override
    {
        if (points.empty())
            return;
        const QPolygonF poly = polygon(points);
        const auto rule = mode == TQVFillMode::qvFmWinding ? Qt::WindingFill : Qt::OddEvenFill;
        fill(brush, nullptr, [&] { P().drawPolygon(poly, rule); });
    }
    void DrawArc(const IQVPenPtr& pen, float x, float y, float w, float h, float s, float sw) override
    {
        QPainterPath arc;
        // Without the move, arcTo would join the arc to the path's origin with a line. The angles
        // are negated because the interface counts them clockwise and Qt counter-clockwise: a
        // start of 0 and a sweep of 90 run from three o'clock down to six.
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
        // The control points next to the ends give the curve's direction there, so the arrows
        // follow the curve and not the straight line between its ends.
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
        // The path starts at the centre; arcTo adds the line out to the arc's start and
        // closeSubpath the line back.
        QPainterPath pie(r.center());
        pie.arcTo(r, -s, -sw);
        pie.closeSubpath();
        fill(brush, nullptr, [&] { P().drawPath(pie); });
    }

    // A picture takes one span a row, unless its edges are smoothed: the
    // engine smooths them whenever it smooths the picture.
    int imageSpans() const
    {
        const QPainter& p = *F->Painter;
        return p.testRenderHint(QPainter::Antialiasing) || p.testRenderHint(QPainter::SmoothPixmapTransform) ? 4 : 1;
    }

    const QImage& imageOf(const IQVImagePtr& image)
    {
        return nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image").Image;
    }
    void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y) override { DrawImage(image, float(x), float(y)); }
    void DrawImage(const IQVImagePtr& image, float x, float y) override
    {
        const QImage& img = imageOf(image);
        // The picture's size takes its device pixel ratio into account, which matches the area
        // that drawImage covers when given just a point.
        if (!img.isNull())
            inRowBands(QRectF(QPointF(x, y), img.deviceIndependentSize()), 1, imageSpans(), [&] { P().drawImage(QPointF(x, y), img); });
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
        // Tries the kept copy first; whenever that declines, the picture is scaled by the painter
        // as usual, so a false from it is no failure.
        if (!img.isNull() && !drawScaledCopy(img, QRectF(x, y, w, h)))
            inRowBands(QRectF(x, y, w, h), 1, imageSpans(), [&] { P().drawImage(QRectF(x, y, w, h), img); });
    }
    // Draws img into r from its kept scaled copy; false where none is kept (yet)
    // or the painter would not blend it the same way.
    bool drawScaledCopy(const QImage& img, const QRectF& r)
    {
        QPainter& p = P();
        const QPaintEngine* engine = p.paintEngine();
        // The copy is opaque to later settings: opacity, another composition mode or unsmoothed
        // drawing would give other pixels than those it was made with. A picture being painted on
        // may change between two calls.
        if (!engine || engine->type() != QPaintEngine::Raster || p.viewTransformEnabled() || p.opacity() != 1 ||
            p.compositionMode() != QPainter::CompositionMode_SourceOver ||
            !p.testRenderHint(QPainter::SmoothPixmapTransform) || img.paintingActive() || r.width() <= 0 ||
            r.height() <= 0)
            return false;
        const QPaintDevice* dev = engine->paintDevice();
        // Also what makes the cast to QImage below valid.
        if (!dev || dev->devType() != QInternal::Image)
            return false;
        const QImage::Format target = static_cast<const QImage*>(dev)->format();
        if (target != QImage::Format_ARGB32_Premultiplied && target != QImage::Format_RGB32)
            return false;
        // Scaled without a turn, not 1:1, the engine's transform the world's moved by whole pixels.
        const QTransform world = p.worldTransform(), device = p.deviceTransform();
        // A plain shift, a turn, a shear or a mirrored axis is declined here; what remains is a
        // positive scale with a shift.
        if (device.type() != QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 ||
            device.m11() != world.m11() || device.m22() != world.m22() || world.type() > QTransform::TxScale)
            return false;
        // How far the engine's transform is moved from the world transform. It has to be whole
        // pixels, since the copy is placed through the world transform and must land exactly on
        // the pixel grid.
        const qreal ex = device.dx() - world.dx(), ey = device.dy() - world.dy();
        if (ex != std::floor(ex) || ey != std::floor(ey))
            return false;
        const QRectF d = device.mapRect(r);
        // The engine fetches far pictures another way (its inverse moves by 1e4 or more).
        if (std::abs(d.x() / device.m11()) > 5e3 || std::abs(d.y() / device.m22()) > 5e3 || d.width() > 4096 ||
            d.height() > 4096)
            return false;
        // The engine starts each row of the picture where the clip lets it, and a
        // row started elsewhere can round its samples apart: a picture is kept only
        // where every row the clips leave starts at its left edge.
        const QRect whole = d.toAlignedRect().adjusted(-3, 0, 3, 0);
        // True when every rectangle of the clip that touches the picture begins at the picture's
        // left edge. Cuts at the top, right or bottom do no harm, and an empty intersection passes
        // too.
        auto leftUncut = [&whole](const QRegion& clip) {
            for (const QRect& c : clip.intersected(whole))
                if (c.left() != whole.left())
                    return false;
            return true;
        };
        // The three checks cover the image's own bounds, the engine's system clip and the
        // painter's clip, the last one mapped to device pixels first.
        if (!leftUncut(QRegion(0, 0, dev->width(), dev->height())))
            return false;
        if (const QRegion system = engine->systemClip(); !system.isEmpty() && !leftUncut(system))
            return false;
        if (p.hasClipping() && !leftUncut(device.map(p.clipRegion())))
            return false;
        // The copy's top left corner in device pixels, two whole pixels outside the picture. For a
        // picture from 10.5 to 20.5, ox is 8.
        const qreal ox = std::floor(d.x()) - 2, oy = std::floor(d.y()) - 2;
        // Takes whole pixels off the shift and leaves its fraction. Scrolling by whole pixels thus
        // gives the same key and finds the same copy, while a shift of half a pixel needs another.
        const QTransform copyTransform = device * QTransform::fromTranslate(-ox, -oy);
        const int hints = int(p.renderHints() & (QPainter::Antialiasing | QPainter::SmoothPixmapTransform));
        const TScaledKey key{img.cacheKey(), copyTransform.m11(), copyTransform.m22(), copyTransform.dx(),
                             copyTransform.dy(), r.x(), r.y(), r.width(), r.height(), hints};
        TScaledCopies& kept = ScaledCopies();
        auto it = kept.Copies.find(key);
        if (it == kept.Copies.end()) {
            // Pictures seen once count here as well, so marks that are never used again cannot
            // pile up without end.
            if (kept.Copies.size() >= 16384)
                kept.Copies.clear(), kept.Bytes = 0;
            // The null image marks the first sight; this time the caller draws the picture itself.
            kept.Copies.emplace(key, QImage());
            return false;
        }
        if (it->second.isNull()) {
            // Large enough for the right and bottom edges plus two pixels. With ox at 8 and a
            // right edge of 20.5, the width is 13 + 2 = 15, which covers device pixels 8 to 22.
            QImage copy(int(std::ceil(d.right() - ox)) + 2, int(std::ceil(d.bottom() - oy)) + 2,
                        QImage::Format_ARGB32_Premultiplied);
            if (copy.isNull())
                return false;
            // A copy that would go over the budget empties the store, and this call draws
            // directly. The marks are gone too, so pictures must be seen twice again before they
            // are kept.
            if (kept.Bytes + copy.sizeInBytes() > TScaledCopies::kMaxBytes) {
                kept.Copies.clear();
                kept.Bytes = 0;
                return false;
            }
            copy.fill(Qt::transparent);
            QPainter cp(&copy);
            // The same hints as the real painter has, otherwise the copy's edges and samples would
            // differ from a direct drawing.
            cp.setRenderHints(QPainter::RenderHints(hints));
            cp.setWorldTransform(copyTransform);
            cp.drawImage(r, img);
            cp.end();
            // Counted only once the copy is complete, just before it takes the place of the mark.
            kept.Bytes += copy.sizeInBytes();
            it->second = std::move(copy);
        }
        const QImage& copy = it->second;
        p.save();
        // The engine adds ex and ey to the world transform, so they are taken off here and the
        // copy lands at ox, oy.
        p.setWorldTransform(QTransform::fromTranslate(ox - ex, oy - ey));
        // The copy is drawn unscaled and takes one span a row; its transparent border is already
        // part of it, so no padding is needed.
        inRowBands(QRectF(copy.rect()), 0, 1, [&] { p.drawImage(QPointF(0, 0), copy); });
        p.restore();
        return true;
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
        // Scales are taken from the full source, not the cut one, so the visible part keeps its
        // place and size. With a picture 100 wide, a source from -50 with width 100 and a target
        // 200 wide at 0, the scale is 2 and the pixels 0 to 50 go to 100 to 200.
        const qreal kx = d.Width / src.width(), ky = d.Height / src.height();
        const QRectF dest(d.X + (clipped.x() - src.x()) * kx, d.Y + (clipped.y() - src.y()) * ky,
                          clipped.width() * kx, clipped.height() * ky);
        const auto* a = optionalNativeOf<TQtImageAttributes>(attrs, &IQVImageAttributes::GetNativeAttributes);
        // Attributes of another factory raise an error instead of being ignored, which would draw
        // the picture in the wrong colours without notice.
        if (attrs && !a)
            throw std::invalid_argument("image attributes were not made by the Qt graphics factory");
        if (a && (a->HasMatrix || !a->Remap.empty())) {
            // Only the part needed is recoloured. It is rounded out to whole pixels, so a source
            // edge inside a pixel keeps that pixel, and the source rectangle is then moved to
            // count from the part's corner.
            const QRect whole = clipped.toAlignedRect().intersected(img.rect());
            const QImage part = a->Apply(img.copy(whole));
            inRowBands(dest, 1, imageSpans(), [&] { P().drawImage(dest, part, clipped.translated(-whole.topLeft())); });
        } else {
            inRowBands(dest, 1, imageSpans(), [&] { P().drawImage(dest, img, clipped); });
        }
    }

    // The font laid out at k times its world size, k bringing it to device size:
    // font engines cannot lay out the tiny em sizes that inch or millimetre page
    // units give, so text is laid out at device size and drawn scaled by 1 / k.
    struct TScaledFont {
        const TQtFont* Font = nullptr;
        float Em = 0; // the em size laid out
        qreal K = 1;
    };
    TScaledFont fontFor(const IQVFontPtr& font)
    {
        const auto& f = nativeOf<TQtFont>(font, &IQVFont::GetNativeFont, "font");
        const bool printer = P().device()->devType() == QInternal::Printer;
        // Device pixels per world unit as far as the page goes. The World transform is left out,
        // so zooming through it changes neither the layout nor the cache key.
        const qreal page = unitFactor(F->PageUnit, F->DpiY(), printer) * F->PageScale;
        // Font units are device units, brought back to world units through the page.
        const qreal em = f.Unit == TQVGraphicsUnit::qvGuWorld ? f.Size : f.EmPixels(F->DpiY()) / page;
        const qreal k = TextScale(em, page);
        return {&f, float(em * k), k};
    }
    static QRectF scaled(const QRectF& r, qreal k) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); }
    const TCachedText& layoutFor(const std::string& s, const TScaledFont& font, qreal width,
                                 const IQVStringFormatPtr& format)
    {
        return CachedText(s, *font.Font, font.Em, width,
                          optionalNativeOf<TQtStringFormat>(format, &IQVStringFormat::GetNativeFormat));
    }
    TQVRectF measure(const std::string& s, const IQVFontPtr& font, const QRectF& rect, const IQVStringFormatPtr& format)
    {
        const TScaledFont sf = fontFor(font);
        // The rectangle is brought to the layout's scale and the resulting box back by 1 / K, so
        // the caller sees world units on both sides.
        const QRectF r = scaled(rect, sf.K);
        return toQV(scaled(layoutFor(s, sf, r.width(), format).Box(r), 1 / sf.K));
    }
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVBrushPtr& brush) override
    {
        DrawString(s, font, origin, nullptr, brush);
    }
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVStringFormatPtr& format, const IQVBrushPtr& brush) override
    {
        // A point is a rectangle without size: nothing wraps or clips, and the alignment works
        // around the point itself.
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
        const QTransform world = P().worldTransform();
        QTransform t = world;
        QRectF r = rect;
        if (flags & StringFormatFlags::DirectionVertical) {
            // Vertical text runs down the page, its glyphs turned a quarter clockwise.
            t = QTransform().translate(r.x() + r.width(), r.y()).rotate(90) * t;
            r = QRectF(0, 0, r.height(), r.width());
        }
        const QRectF sr = scaled(r, sf.K);
        // The reference points into the text cache. It stays good here because no other text is
        // looked up before Draw is done with it.
        const TCachedText& text = layoutFor(s, sf, sr.width(), format);
        // A clip that the glyphs stay well inside of changes no pixel and costs a
        // clip region per string; without one the painter's state needs no copy.
        const bool clip = r.width() > 0 && r.height() > 0 && !(flags & StringFormatFlags::NoClip) &&
                          !text.InkWithin(sr, 2 / (DeviceScale(t) / sf.K));
        if (clip) {
            P().save();
            // The clip is set in unscaled world units with the unscaled rectangle, before the
            // layout's own scaling goes on below.
            P().setWorldTransform(t);
            P().setClipRect(r, Qt::IntersectClip);
        }
        // Needed on the way without a clip, where there is no saved painter state and the pen is
        // put back by hand.
        const QPen pen = P().pen();
        // Most text is laid out at its world size, upright: it needs no transform of its own.
        const bool own = sf.K != 1 || (flags & StringFormatFlags::DirectionVertical);
        if (own)
            P().setWorldTransform(QTransform::fromScale(1 / sf.K, 1 / sf.K) * t);
        P().setPen(textPen(b.Brush));
        text.Draw(P(), sr, b.Brush);
        if (clip) {
            P().restore();
        } else {
            if (own)
                P().setWorldTransform(world);
            P().setPen(pen);
        }
    }
    // The pen glyphs are drawn with, kept while the brushes are alike.
    const QPen& textPen(const QBrush& brush)
    {
        // Comparing brushes is enough to know whether the pen is still right, as nothing else goes
        // into it. The empty optional makes the first call build it.
        if (!FTextPenBrush || !(*FTextPenBrush == brush)) {
            FTextPenBrush = brush;
            FTextPen = QPen(brush, 0);
        }
        return FTextPen;
    }
    std::optional<QBrush> FTextPenBrush;
    QPen FTextPen;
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
        // An infinite region clips nothing, so clipping is turned off instead of using its empty
        // path, which would hide everything.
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
        // With clipping off, the new area becomes the whole clip, so a clip that was switched off
        // earlier has no part in it.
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
            // With no clip there is nothing to subtract from, so the start is the whole device, a
            // pixel larger on each side and brought back to world units, in which the hole is
            // given.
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
        // A scale of 0 would flatten everything to a point and leave a transform without an
        // inverse; such values are ignored.
        if (scale <= 0)
            return;
        F->PageScale = scale;
        F->ApplyTransform();
    }
    float GetPageScale() override { return F->PageScale; }
    // Qt applies the factors from left to right: World first, then the page, then the painter's
    // original transform. Device coordinates need no transform.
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
        // Points go from the source space to the device and from there back to the target space.
        // When the target's transform has no inverse, they are left unchanged.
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
            // The device area is mapped back through the inverse, so that the painter's transform
            // brings it out over the whole device. The fill still obeys the clip.
            const QRectF world = P().worldTransform().inverted().mapRect(device);
            fill(brush, nullptr, [&] { P().drawRect(world); });
        } else {
            fill(brush, nullptr, [&] { P().drawPath(rg.Path); });
        }
    }
    TQVNativeObject* GetNativeCanvas() override { return F; }

private:
};

} // namespace

namespace gdiplus_detail {

IQVCanvasPtr canvasOnImage(const IQVImagePtr& image)
{
    auto& img = nativeOf<TQtImage>(image, &IQVImage::GetNativeImage, "image");
    if (img.Image.isNull()) {
        // Nothing to draw into: the canvas draws into a scratch pixel instead.
        auto scratch = NewBitmap(
            std::make_unique<TQtImage>(QImage(1, 1, QImage::Format_ARGB32_Premultiplied)));
        // The second call finds an image of one pixel, so it goes no deeper. The caller gets a
        // working canvas whose drawing is not seen.
        return canvasOnImage(scratch);
    }
    if (img.Image.paintingActive())
        throw std::logic_error("a bitmap takes one canvas at a time; release the other canvas first");
    // Has to happen before the painter is made, since the painter is bound to this QImage object.
    // The conversion changes the caller's image itself, not a copy.
    if (!paintable(img.Image))
        img.Image = img.Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto g = std::make_unique<TQtGraphics>(&img.Image);
    // The painter holds a plain pointer into the image's holder, so the canvas shares ownership of
    // the image for as long as it lives.
    g->KeepAlive = image;
    g->ApplyTransform();
    return std::make_shared<TGDIPlusCanvas>(std::move(g));
}

IQVCanvasPtr NewCanvas(std::unique_ptr<TQtGraphics> native)
{
    return std::make_shared<TGDIPlusCanvas>(std::move(native));
}

IQVCanvasPtr WrapCanvas(TQtGraphics* native, bool owns)
{
    return std::make_shared<TGDIPlusCanvas>(native, owns);
}

} // namespace gdiplus_detail

TQtGraphics::TQtGraphics(QPaintDevice* device) : FOwnedPainter(std::make_unique<QPainter>())
{
    Painter = FOwnedPainter.get();
    if (!device || !Painter->begin(device))
        throw std::runtime_error("cannot draw on this device");
    // Only the hints are set here; the functions that make a canvas call ApplyTransform
    // themselves.
    ApplyHints();
}

TQtGraphics::TQtGraphics(QPainter* painter) : Painter(painter)
{
    if (!painter || !painter->isActive())
        throw std::invalid_argument("a canvas needs an active painter");
    // Read before World and the page come into play: the caller's transform stays the last step of
    // every transform this canvas sets. The painter's hints are left alone until a mode setter or
    // Restore calls ApplyHints.
    Base = painter->worldTransform();
    // The window's painter gets its own state back when the canvas goes.
    painter->save();
}

// An own painter is ended here, in the body, while KeepAlive still holds the image it draws into.
// A borrowed painter is not ended but gets back its states, one for each open Save and one for the
// constructor's, so it must outlive the canvas.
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
    // 0 means not asked yet; the first answer is kept for the life of the canvas.
    if (FDpiX <= 0)
        FDpiX = float(Painter->device()->logicalDpiX());
    return FDpiX;
}

float TQtGraphics::DpiY() const
{
    if (FDpiY <= 0)
        FDpiY = float(Painter->device()->logicalDpiY());
    return FDpiY;
}

QTransform TQtGraphics::PageTransform() const
{
    // Printers are told apart because the factor of a unit may depend on the kind of device; the
    // page scale multiplies both directions alike.
    const bool printer = Painter->device()->devType() == QInternal::Printer;
    return QTransform::fromScale(unitFactor(PageUnit, DpiX(), printer) * PageScale,
                                 unitFactor(PageUnit, DpiY(), printer) * PageScale);
}

void TQtGraphics::ApplyTransform()
{
    // Replaces the painter's transform as a whole, so the three parts are multiplied afresh each
    // time and calling it twice changes nothing.
    Painter->setWorldTransform(World * PageTransform() * Base);
}

void TQtGraphics::ApplyHints()
{
    // Modes 2, 4, 5 and 6 smooth the edges of shapes; 0, 1 and 3 leave them hard.
    const bool aa = SmoothingMode == 2 || SmoothingMode == 4 || SmoothingMode == 5 || SmoothingMode == 6;
    Painter->setRenderHint(QPainter::Antialiasing, aa);
    // Of the interpolation modes just 5 turns smoothing off. Text is smoothed unless its hint is 1
    // or 2, and compositing mode 1 overwrites where the others blend.
    Painter->setRenderHint(QPainter::SmoothPixmapTransform, InterpolationMode != 5);
    Painter->setRenderHint(QPainter::TextAntialiasing, TextRenderingHint != 1 && TextRenderingHint != 2);
    Painter->setCompositionMode(CompositingMode == 1 ? QPainter::CompositionMode_Source
                                                     : QPainter::CompositionMode_SourceOver);
}

IQVCanvasPtr CreateCanvasOnPainter(QPainter& painter)
{
    // The painter must be active, or the constructor raises an error. Applying the transform at
    // once puts the default page unit in force before the first drawing.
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

} // namespace qv
