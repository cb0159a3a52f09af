/*
 * Lays out, measures and draws text with Qt, and implements the font, family, string format and
 * collection interfaces over their native objects. LayoutText turns a string into lines with
 * baselines, widths and a bounding box; drawLayout and layoutPath then shape each line again
 * through glyphRuns and paint it or collect its outlines. Measuring goes through the one shared
 * MeasureDevice, so that layout and drawing agree whatever the target painter's resolution is.
 * Family names pass through FamilyForQt before they reach Qt.
 */
#include "ui/gdiplusshared.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qv {

using namespace gdiplus_detail;

namespace {

class TGDIPlusFontFamily : public IQVFontFamily, THolder<TQtFontFamily> {
public:
    using THolder::THolder;
    std::string GetName() override { return F->Name.toStdString(); }
    bool IsStyleAvailable(int32_t style) override
    {
        // Availability is judged on the substitute family, so "Arial" is answered for Liberation
        // Sans.
        const QString fam = FamilyForQt(F->Name);
        const bool bold = style & FontStyle::Bold, italic = style & FontStyle::Italic;
        // A request with neither bold nor italic needs only the family to exist; other bits, such
        // as underline, are not looked at. Bold or italic needs an exact match, so a bold italic
        // face does not answer for plain bold.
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
        // A resolution of zero or less is taken as 96, which keeps the em size from collapsing.
        if (dpi <= 0)
            dpi = 96;
        // The em is first turned into pixels at the given dpi, so the height comes back in those
        // pixels: a 12 point font at 192 dpi is measured with an em of 32.
        return float(QFontMetricsF(F->ToQFont(F->EmPixels(dpi)), &MeasureDevice()).lineSpacing());
    }
    // The native font is copied and the clone owns its copy, so it stays valid when the original
    // goes away.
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

class TGDIPlusFontCollection : public IQVFontCollection, THolder<TQtFontCollection> {
public:
    using THolder::THolder;
    bool AddFontFile(const std::string& filename) override
    {
        // Registration holds for the whole application, which lets FamilyForQt find these families
        // by name later. A negative id means the file was not loaded, and the collection stays as
        // it was.
        const int id = QFontDatabase::addApplicationFont(qstr(filename));
        if (id < 0)
            return false;
        // One file can hold several families, so the count may grow by more than one.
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

} // namespace

namespace gdiplus_detail {

// The result is a scale, not a size. With a page factor of 1, an em of 12 keeps the scale 1, while
// an em of 0.5 would give half a pixel and gets 8 / 0.5 = 16 instead. The lower bound on the page
// factor keeps the scale above zero for callers that divide by it.
qreal TextScale(qreal emWorld, qreal page)
{
    qreal k = std::max(page, 1e-6);
    if (emWorld > 0 && emWorld * k < 8)
        k = 8 / emWorld;
    return k;
}

// The line is shaped afresh on its own from the top left corner, then its glyphs are moved to the
// stored baseline. The font must be the one the layout was made with, or the glyphs no longer
// match the stored width.
QList<QGlyphRun> glyphRuns(const TQtTextLine& line, const QFont& font)
{
    QTextLayout layout(line.Text, font, &MeasureDevice());
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(opt);
    layout.beginLayout();
    QTextLine l = layout.createLine();
    if (l.isValid()) {
        // One column more than the text has keeps it all on this single line.
        l.setNumColumns(line.Text.size() + 1);
        l.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    QList<QGlyphRun> runs = layout.glyphRuns();
    const QFontMetricsF fm(font, &MeasureDevice());
    for (auto& run : runs) {
        QList<QPointF> pos = run.positions();
        // Qt's positions already include the ascent from the line top to the baseline. With an
        // ascent of 12 and a baseline at 100, a glyph at y 12 moves by 88 and lands on 100; adding
        // the full baseline would count the ascent twice.
        for (auto& p : pos)
            p += QPointF(line.Baseline.x(), line.Baseline.y() - fm.ascent());
        run.setPositions(pos);
    }
    return runs;
}

void drawLayout(QPainter& p, const TQtTextLayout& layout, const QBrush& brush)
{
    p.save();
    // Glyph runs are painted with the pen, so the brush has to travel inside it.
    p.setPen(QPen(brush, 0));
    const QFontMetricsF fm(layout.Font, &MeasureDevice());
    for (const auto& line : layout.Lines) {
        for (const auto& run : glyphRuns(line, layout.Font))
            p.drawGlyphRun(QPointF(0, 0), run);
        // Glyph runs carry no decorations.
        if (layout.Font.underline() || layout.Font.strikeOut()) {
            // Thin fonts report a line width below 1, which would fade or vanish when filled. The
            // bars run over the measured width, so trailing blanks are decorated only if the
            // format counts them.
            const qreal t = std::max(1.0, fm.lineWidth());
            if (layout.Font.underline())
                p.fillRect(QRectF(line.Baseline.x(), line.Baseline.y() + fm.underlinePos(), line.Width, t), brush);
            if (layout.Font.strikeOut())
                p.fillRect(QRectF(line.Baseline.x(), line.Baseline.y() - fm.strikeOutPos(), line.Width, t), brush);
        }
    }
    p.restore();
}

// Collects the glyph outlines alone, without underline or strike-out bars. Each outline is
// relative to its glyph's origin and is moved to the position glyphRuns worked out.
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

IQVFontPtr NewFont(std::unique_ptr<TQtFont> native)
{
    return std::make_shared<TGDIPlusFont>(std::move(native));
}

// With owns false the wrapper only borrows the font, and the caller must keep it alive as long as
// the wrapper is used. With owns true the wrapper deletes it.
IQVFontPtr WrapFont(TQtFont* native, bool owns)
{
    return std::make_shared<TGDIPlusFont>(native, owns);
}

IQVFontFamilyPtr NewFontFamily(std::unique_ptr<TQtFontFamily> native)
{
    return std::make_shared<TGDIPlusFontFamily>(std::move(native));
}

IQVStringFormatPtr NewStringFormat(std::unique_ptr<TQtStringFormat> native)
{
    return std::make_shared<TGDIPlusStringFormat>(std::move(native));
}

IQVStringFormatPtr WrapStringFormat(TQtStringFormat* native, bool owns)
{
    return std::make_shared<TGDIPlusStringFormat>(native, owns);
}

IQVFontCollectionPtr NewFontCollection(std::unique_ptr<TQtFontCollection> native)
{
    return std::make_shared<TGDIPlusFontCollection>(std::move(native));
}

} // namespace gdiplus_detail

TQtFont::TQtFont(QString family, float size, int32_t style, TQVGraphicsUnit unit)
    : Family(std::move(family)), Size(size), Style(style), Unit(unit)
{
}

// Display units count as pixels here because the printer flag is off; half an inch at 96 dpi gives
// 48.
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
    // Without hinting, advances grow in proportion to the size, so text laid out at one scale
    // still fits when drawn at another.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The table is tried first, ignoring case and outer blanks, so a listed name is replaced even
// where the real font is installed. Other names are kept if Qt knows them; the rest, and empty
// names, become DejaVu Sans.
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

// A single 1 x 1 image, made on first use and shared by all measuring code. Its resolution fixes
// how points become pixels: 3780 dots per metre x 0.0254 is about 96 per inch. ToQFont's factor of
// 0.75 depends on that value, so the two must change together.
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

// A null format means near alignment, no flags and no trimming. A width of zero or less means
// unbounded: no wrapping and no ellipsis. Lines that run past the height of the rectangle are
// still returned.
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
    // The pair is replaced before the lone line feed, or a stray carriage return would stay in the
    // text. The layout breaks at the separator character even when wrapping is off.
    s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // The ellipsis applies to unwrapped text only, and each line is shortened by itself. Paths
    // lose their middle, which keeps the file name in view; the character and word modes both cut
    // at the right.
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
        // Lines advance by the font's own spacing, the same step used for the total height and the
        // baselines below.
        y += fm.lineSpacing();
        lines.push_back(line);
    }
    layout.endLayout();

    const qreal total = s.isEmpty() ? 0 : qreal(lines.size()) * fm.lineSpacing();
    qreal top = rect.y();
    // A block 40 high in a rectangle of 100 starts 30 below its top when centred and 60 when far.
    // Taller text gives a negative offset and sticks out above.
    if (lineAlign == TQVStringAlignment::qvSaCenter)
        top += (rect.height() - total) / 2;
    else if (lineAlign == TQVStringAlignment::qvSaFar)
        top += rect.height() - total;
    qreal minX = 0, maxX = 0;
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        // The separator counts as part of the line it ends and must not be drawn or measured.
        const QString lineText = s.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
        // Trailing blanks count only when the format asks for them.
        QString measured = lineText;
        if (!(flags & StringFormatFlags::MeasureTrailingSpaces))
            while (!measured.isEmpty() && measured.back().isSpace())
                measured.chop(1);
        const qreal w = fm.horizontalAdvance(measured);
        qreal x = rect.x();
        // With a width of 0 the same formulas align around the point itself: centred text of width
        // 50 starts 25 to its left, far text ends on it.
        if (align == TQVStringAlignment::qvSaCenter)
            x += (rect.width() - w) / 2;
        else if (align == TQVStringAlignment::qvSaFar)
            x += rect.width() - w;
        const qreal lineTop = top + qreal(i) * fm.lineSpacing();
        result.Lines.push_back({lineText, QPointF(x, lineTop + fm.ascent()), w});
        // The first line sets both bounds outright; starting from 0 would stretch the box to the
        // origin.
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

// The rectangle has no size and starts one ascent above the origin. With the origin at y 100 and
// an ascent of 12 its top is 88, and near line alignment puts the first baseline back on 100.
// Centre and far line alignment shift the block up by half or all of its height.
void DrawStringBaseline(QPainter& graphics, const QPointF& origin, const QString& text, const QFont& font,
                        const TQtStringFormat* format, const QBrush& brush)
{
    const QFontMetricsF fm(font, &MeasureDevice());
    drawLayout(graphics, LayoutText(text, font, QRectF(origin.x(), origin.y() - fm.ascent(), 0, 0), format), brush);
}

// Uses the same rectangle as DrawStringBaseline, so the box matches what that draws. Its y is the
// top of the text, not the baseline.
void MeasureStringBaseline(QPainter&, const QPointF& origin, const QString& text, const QFont& font,
                           const TQtStringFormat* format, QRectF& box)
{
    const QFontMetricsF fm(font, &MeasureDevice());
    box = LayoutText(text, font, QRectF(origin.x(), origin.y() - fm.ascent(), 0, 0), format).Box;
}

} // namespace qv
