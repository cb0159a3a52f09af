// The plain page device and complex-script text: glyphs against HarfBuzz's own
// hb-shape on the same font file, pixel probes on an image, a grabbed widget and a
// printed PDF read back by poppler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QWidget>

#include "reports/gvx/gvxpaths.h"
#include "reports/gvx/gvxrenderer.h"
#include "reports/gvx/gvxview.h"
#include "reports/ui/complextext.h"
#include "reports/ui/gvxgdi.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/tests/qtapp.h"

namespace qv {
namespace {

using Testing::RunCommand;

// The shaping tests compare glyph ids, which mean something only within one font file. hb-shape
// and QRawFont open this path, while ArabicFont() finds the face by family name, so the installed
// "Noto Sans Arabic" must be this same file.
const char* const kArabicFont = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";

std::string Home() { return std::getenv("HOME"); }

// One glyph as hb-shape prints it: id or name, cluster and advance (font units).
struct THbGlyph {
    // Kept as text because it holds either a decimal id or a glyph name, depending on how
    // HbShape() was asked.
    std::string glyph;
    // hb-shape counts characters here and TShapedText counts UTF-16 units. The two agree as long
    // as the test letters each take one unit, which the Arabic ones do.
    uint32_t cluster = 0;
    int advance = 0;
};

// Runs the command line tool and picks the glyphs out of its one-line output, left to right as
// they stand on the page. The text goes between single quotes in a shell command, so it must not
// contain one itself.
std::vector<THbGlyph> HbShape(const std::string& text, bool names)
{
    const std::string out = RunCommand(std::string("hb-shape ") + (names ? "" : "--no-glyph-names ") + "'" +
                                       kArabicFont + "' '" + text + "'");
    std::vector<THbGlyph> glyphs;
    // Matches items such as "uniFE90=1+892": name up to the "=", cluster, signed advance. An item
    // with an offset ("@x,y" before the "+") does not match and is left out, so the texts should
    // be ones that shape without offsets.
    static const std::regex item(R"(([^\[\]|=]+)=(\d+)\+(-?\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), item); it != std::sregex_iterator(); ++it)
        glyphs.push_back({(*it)[1], uint32_t(std::stoul((*it)[2])), std::stoi((*it)[3])});
    // Empty when the tool printed no glyphs. Callers compare this size with the shaped text before
    // they index, so a failed run shows up as a size mismatch.
    return glyphs;
}

QFont ArabicFont(int pixels)
{
    // Size in pixels, not points, so that an advance is font units * pixels / unitsPerEm whatever
    // the screen's dpi is.
    QFont f("Noto Sans Arabic");
    f.setPixelSize(pixels);
    return f;
}

std::u16string U16(const char* utf8)
{
    const QString q = QString::fromUtf8(utf8);
    // Copies the units, since the pointer from utf16() is good only while q lives.
    return {reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size())};
}

// Bounding box of the non-white pixels.
QRect Ink(const QImage& img)
{
    // Starts null, and a blank image returns it that way, so isEmpty() means "nothing drawn".
    // Pixels of grey 160 and lighter do not count, which leaves out faint antialiased edges.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 160)
                box |= QRect(x, y, 1, 1);
    return box;
}

const char* const kBeh3 = "\u0628\u0628\u0628"; // three behs: initial, medial, final when joined
const char* const kBeh2 = "\u0628\u0628";

TEST(ComplexText, GlyphsAreThoseOfHbShapeOnTheSameFont)
{
    // Qt quietly substitutes another face when a family is missing. Stop here in that case,
    // because every id below would differ for a reason that has nothing to do with shaping.
    ASSERT_EQ(QRawFont::fromFont(ArabicFont(100)).familyName(), "Noto Sans Arabic");
    for (const char* text : {kBeh3, "\u0633\u0644\u0627\u0645", "\u0645\u0631\u062d\u0628\u0627"}) {
        TShapedText shaped;
        ASSERT_TRUE(ShapeComplexText(ArabicFont(100), U16(text), shaped)) << text;
        // Ids rather than names, so that they compare with std::to_string of the shaped glyph.
        const std::vector<THbGlyph> want = HbShape(text, false);
        ASSERT_EQ(shaped.glyphs.size(), want.size()) << text;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(std::to_string(shaped.glyphs[i]), want[i].glyph) << text << " glyph " << i;
            EXPECT_EQ(shaped.clusters[i], want[i].cluster) << text << " glyph " << i;
            // hb-shape reports font units, the shaped text pixels at size 100: with 1000 units to
            // the em, 600 units must come out as 60. The tight tolerance rules out advances
            // rounded to whole pixels.
            EXPECT_NEAR(shaped.advances[i], want[i].advance * 100.0 / shaped.font.unitsPerEm(), 0.01);
        }
    }
}

// The run's letters take the forms the prefix gives them: hb-shape names the glyphs
// (the font's own glyph names) of the same letters with and without context.
TEST(ComplexText, PrefixShapesTheJoinsOfTheRun)
{
    struct Case {
        const char* prefix;
        const char* text;
        std::vector<std::string> names; // visual order, of the text's letters only
    };
    // The remarks at the rows give the forms in reading order, the names are in visual order, left
    // to right. That is why the final form uniFE90 comes first in both two-letter rows.
    const Case cases[] = {
        {"\u0628", kBeh2, {"uniFE90", "uniFE92"}}, // medial then final
        {"", kBeh2, {"uniFE90", "uniFE91"}},       // initial then final
        {"\u0628", "\u0628", {"uniFE90"}},          // final
        {"", "\u0628", {"uni0628"}},                // isolated: the letter's own glyph
    };
    for (const Case& c : cases) {
        const std::u16string prefix = U16(c.prefix), text = U16(c.text);
        TShapedText shaped;
        // Prefix and text are shaped as one string, since letters join only within the string
        // being shaped; the prefix's glyphs are dropped afterwards.
        ASSERT_TRUE(ShapeComplexText(ArabicFont(100), prefix + text, shaped));
        // Both bounds are inclusive character positions. Prefix of 1 and text of 2 letters: 1 to
        // 2; the clusters run 2, 1, 0 from the left, so the first two glyphs are taken. Without a
        // prefix the bounds are 0 to 1.
        const auto range = GetRunGlyphRange(shaped.clusters, int32_t(prefix.size()),
                                            int32_t(prefix.size() + text.size() - 1));
        const std::vector<THbGlyph> oracle = HbShape(std::string(c.prefix) + c.text, true);
        // The range was computed from the shaped clusters but indexes the oracle, which is sound
        // only if both lists have the same length.
        ASSERT_EQ(oracle.size(), shaped.glyphs.size());
        std::vector<std::string> names;
        for (size_t i : range)
            names.push_back(oracle[i].glyph);
        EXPECT_EQ(names, c.names) << c.prefix << "|" << c.text;
    }
}

// Drawing a run with a one-letter prefix puts exactly hb-shape's glyphs of the two run
// letters on the page, side by side from the pen position.
TEST(ComplexText, DrawsOnlyTheRunsGlyphs)
{
    // Same size, format and background for the three images, so that they can be compared pixel by
    // pixel.
    auto blank = [] {
        QImage img(300, 120, QImage::Format_ARGB32);
        img.fill(Qt::white);
        return img;
    };
    QImage drawn = blank();
    {
        QPainter p(&drawn);
        p.setPen(Qt::black);
        // The last two arguments are first letter and length: letters 1 and 2 of the three, with
        // letter 0 as the context that joins to them.
        EXPECT_TRUE(ComplexTextOut(p, 20, 80, ArabicFont(60), U16(kBeh3), 1, 2));
    }
    QImage expected = blank();
    {
        // Loaded straight from the file, so the expected picture does not depend on Qt's family
        // lookup.
        QRawFont raw(QString::fromLatin1(kArabicFont), 60);
        QList<quint32> ids;
        QList<QPointF> pos;
        double pen = 0;
        for (const THbGlyph& g : HbShape(kBeh3, false)) {
            // Cluster 0 is the prefix letter. It is skipped before the pen moves, so it leaves no
            // gap in the expected picture.
            if (g.cluster < 1)
                continue;
            ids.push_back(quint32(std::stoul(g.glyph)));
            pos.push_back({pen, 0});
            pen += g.advance * 60.0 / raw.unitsPerEm();
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(ids);
        run.setPositions(pos);
        QPainter p(&expected);
        p.setPen(Qt::black);
        p.drawGlyphRun(QPointF(20, 80), run);
    }
    QImage whole = blank();
    {
        QPainter p(&whole);
        p.setPen(Qt::black);
        ComplexTextOut(p, 20, 80, ArabicFont(60), U16(kBeh3), 0, 3);
    }
    drawn.save(QString::fromStdString(Home() + "/complex_run.png"));
    ASSERT_FALSE(Ink(drawn).isEmpty());
    EXPECT_EQ(drawn, expected);
    // Guards against a drawing that ignores the range: the two-letter run must be narrower than
    // the whole word.
    EXPECT_LT(Ink(drawn).width(), Ink(whole).width());
}

// Hebrew, digits and Latin inside the right-to-left paragraph are drawn too; a face
// without the letters gives way to one that has them.
TEST(ComplexText, LeftToRightRunsHebrewAndFallbackDraw)
{
    QFont sans("Liberation Sans");
    sans.setPixelSize(40);
    for (const char* text : {"123", "abc", "\u05e9\u05dc\u05d5\u05dd", "\u05e9\u05dc\u05d5\u05dd 42", "\u0628\u0628"}) {
        QImage img(400, 80, QImage::Format_ARGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.setPen(Qt::black);
            EXPECT_TRUE(ComplexTextOut(p, 10, 60, sans, U16(text), 0, int32_t(U16(text).size()))) << text;
        }
        EXPECT_GT(Ink(img).width(), 15) << text;
        TShapedText shaped;
        ShapeComplexText(sans, U16(text), shaped);
        for (uint32_t g : shaped.glyphs)
            EXPECT_NE(g, 0u) << text << ": no letter may fall back to the missing-glyph box";
    }
    TShapedText shaped;
    // Positions in the text: letters 0 and 1, space 2, digits 3 and 4. Glyphs are stored left to
    // right, so the first one must be the digit at position 3.
    ASSERT_TRUE(ShapeComplexText(sans, U16("\u05e9\u05dc 12"), shaped));
    // Right-to-left paragraph: the digits stand left of the Hebrew word.
    EXPECT_EQ(shaped.clusters.front(), 3u);
    EXPECT_FALSE(ShapeComplexText(sans, u"", shaped));
}

// ---- the plain device ----

// A white image at 72 dpi with the canvas in twips: 1000 GVX units are one pixel.
struct Page {
    explicit Page(int w = 200, int h = 200) : image(w, h, QImage::Format_ARGB32)
    {
        image.fill(Qt::white);
        canvas = CreateCanvasOnDevice(image);
        // Coordinates in the tests divide by 1000 to give pixels: 20000 units are 400 twips, and
        // 400 / 20 is pixel 20.
        canvas->ScaleTransform(1.0f / 20, 1.0f / 20);
        device = std::make_unique<TGvxWin32Driver>(*canvas);
    }
    // Ends the drawing and hands out the image for probing. The device goes first because it was
    // built on the canvas, then the canvas lets go of the image. Nothing can be drawn afterwards,
    // and the reference is valid only while the Page lives.
    QImage& done()
    {
        device.reset();
        canvas.reset();
        return image;
    }
    // Declaration order matters: members are destroyed in reverse, so the device goes before the
    // canvas and the canvas before the image even if done() was not called.
    QImage image;
    IQVCanvasPtr canvas;
    std::unique_ptr<TGvxWin32Driver> device;
};

TEST(GvxPlainDevice, FontKeysAndCache)
{
    QImage img(10, 10, QImage::Format_ARGB32);
    IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
    TGvxWin32Driver device(*canvas);
    TWin32FontManager& fonts = TWin32FontManager::Instance();
    device.setfont("Helvetica-Bold", false, 700, 12, "Cp1252");
    const TWin32Font* bold = device.CurrentFont();
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->fontinfo.lfFaceName, "Arial");
    // 12 points * 20 twips; the minus sign marks a character height, as in a Windows LOGFONT.
    // Below, 10.5 points give -210, so half points are kept.
    EXPECT_EQ(bold->fontinfo.lfHeight, -240);
    EXPECT_EQ(bold->fontinfo.lfWeight, 700);
    EXPECT_EQ(bold->handle.family(), "Liberation Sans");
    EXPECT_EQ(TWin32Font::GetFontID(bold->fontinfo), "Arial_240_0_700_00_1");
    const size_t count = fonts.Count();
    // Differs from the first call in the encoding alone and must find the same cached object, so
    // the pointer is compared as well as the count.
    device.setfont("Helvetica-Bold", false, 700, 12, "");
    EXPECT_EQ(device.CurrentFont(), bold);
    EXPECT_EQ(fonts.Count(), count);
    EXPECT_GT(device.ECurrentFontAscent(), 180);
    EXPECT_LT(device.ECurrentFontAscent(), 260);

    // The charset is chosen by the exact spelling of the face name: "SimSun" gets 134, "simsun"
    // stays at the default 1.
    device.setfont("SimSun", false, 400, 10, "");
    EXPECT_EQ(device.CurrentFont()->fontinfo.lfCharSet, 134);
    device.setfont("simsun", false, 400, 10, "");
    EXPECT_EQ(device.CurrentFont()->fontinfo.lfCharSet, 1);
    device.setfont("Times-Roman", true, 400, 10.5, "");
    EXPECT_EQ(device.CurrentFont()->fontinfo.lfFaceName, "Times New Roman");
    EXPECT_EQ(device.CurrentFont()->fontinfo.lfHeight, -210);
    EXPECT_EQ(device.CurrentFont()->handle.family(), "Liberation Serif");

    device.drawrtext(1000, 1000, 90, "up");
    TLogFont turned = device.CurrentFont()->fontinfo;
    // Escapement is in tenths of a degree, so the 90 passed to drawrtext becomes 900. The current
    // font itself is still the unturned one, hence the edit on a copy.
    turned.lfEscapement = turned.lfOrientation = 900;
    // Taken after drawrtext and before the lookup: an unchanged count shows that the lookup found
    // an entry instead of adding one.
    const size_t before = fonts.Count();
    EXPECT_EQ(fonts.IndexOfFont(turned)->fontinfo.lfEscapement, 900);
    EXPECT_EQ(fonts.Count(), before) << "the turned font was made by drawrtext";
}

TEST(GvxPlainDevice, ShapesLinesAndClips)
{
    {
        // Three points: two segments, no closing one.
        Page p;
        p.device->setstrokecolor(0);
        // A closing segment would run from (180, 180) back to (20, 20) and cross pixel (100, 100),
        // which is why that pixel is probed below.
        const TQVPoint pts[] = {{20000, 20000}, {180000, 20000}, {180000, 180000}};
        p.device->drawpoly(pts, 4000);
        QImage& img = p.done();
        EXPECT_LT(qGray(img.pixel(100, 20)), 60);
        EXPECT_LT(qGray(img.pixel(180, 100)), 60);
        EXPECT_EQ(qGray(img.pixel(100, 100)), 255) << "the polyline is not closed";
    }
    {
        // Polygons of any size, filled in grey, and a clip rectangle that h = 0 removes.
        Page p;
        std::vector<TQVPoint> star;
        for (int i = 0; i < 24; ++i) {
            // 24 corners 15 degrees apart, alternately 80 and 40 pixels from the centre (100,
            // 100). Points within the inner radius are inside whatever the angle, so the probes
            // stay 10 pixels from the centre, one on either side of the clip edge.
            const double a = i * M_PI / 12, r = (i % 2) ? 40000 : 80000;
            star.push_back({int32_t(100000 + r * std::cos(a)), int32_t(100000 + r * std::sin(a))});
        }
        p.device->setfillcolor(128);
        p.device->cliprect(0, 0, 100000, 200000);
        p.device->fillpoly(star);
        p.device->cliprect(0, 0, 100000, 0);
        // Lies at x 150 to 160, outside the former clip of 0 to 100, so it shows only if the clip
        // is really gone.
        p.device->fillrect(150000, 190000, 10000, 10000);
        QImage& img = p.done();
        EXPECT_EQ(QColor(img.pixel(90, 100)), QColor(128, 128, 128));
        EXPECT_EQ(qGray(img.pixel(110, 100)), 255) << "clipped away";
        EXPECT_EQ(QColor(img.pixel(155, 195)), QColor(128, 128, 128)) << "clip removed";
    }
}

TEST(GvxPlainDevice, TextNavyVariablesAndFontBeforeSetfont)
{
    Page p;
    p.device->drawtext(10000, 40000, "HHH"); // no setfont: 12-point sans
    p.device->setvarcolor(true);
    p.device->setfont("Helvetica", false, 400, 30, "");
    p.device->drawtext(10000, 120000, "HHH");
    QImage& img = p.done();
    img.save(QString::fromStdString(Home() + "/plain_text.png"));
    const QRect small = Ink(img.copy(0, 0, 200, 50));
    EXPECT_NEAR(small.height(), 9, 2) << "cap height of 12 pt";
    // The bottom ink row is 39 since the letters stand on the line between rows 39 and 40, and "H"
    // has no descender.
    EXPECT_EQ(small.bottom(), 39) << "baseline at y 40";
    // Row 110 cuts through the stems of the large letters. The darkest pixel there is the one most
    // covered by ink; the edges are blended with white and would spoil the colour test.
    QColor darkest = Qt::white;
    for (int x = 10; x < 80; ++x)
        if (qGray(img.pixel(x, 110)) < qGray(darkest.rgb()))
            darkest = img.pixelColor(x, 110);
    EXPECT_LT(darkest.red(), 40);
    EXPECT_GT(darkest.blue(), 100) << "navy";
}

TEST(GvxPlainDevice, TextExtentsRunInTwips)
{
    Page p;
    p.device->setfont("Helvetica", false, 400, 12, "");
    TGvxRenderer renderer;
    // Set before the region is built, because the region measures its text with the renderer's
    // device and current font.
    renderer.setOutputDevice(p.device.get());
    TGvxTextRegion region(renderer, 10000, 50000, "Wi", 0, 0);
    ASSERT_EQ(region.FCharWidths.size(), 2u);
    QFont f("Liberation Sans");
    // 12 points are 240 twips, so a 240-pixel font gives metrics that read directly as twips.
    f.setPixelSize(240);
    const QFontMetricsF fm(f);
    EXPECT_NEAR(region.FCharWidths[0], fm.horizontalAdvance("W"), 1);
    // The widths are running totals: the second entry is the width of "Wi", not of "i".
    EXPECT_NEAR(region.FCharWidths[1], fm.horizontalAdvance("Wi"), 1);
    EXPECT_FLOAT_EQ(region.FRect.Width, float(fm.horizontalAdvance("Wi")));
    EXPECT_FLOAT_EQ(region.FRect.X, 200);
    EXPECT_FLOAT_EQ(region.FRect.Y, 1000.0f - float(p.device->ECurrentFontAscent()));
    // Hit tests in twips: the first letter, the second, right of the text.
    EXPECT_EQ(region.TextHitTest({10500, 45000}), 0);
    // The points passed in are GVX units, 50 to a twip. This one lies 200 units, or 4 twips, left
    // of the text's end and so still on the "i".
    EXPECT_EQ(region.TextHitTest({10000 + int32_t(fm.horizontalAdvance("Wi") * 50) - 200, 45000}), 1);
    EXPECT_EQ(region.TextHitTest({200000, 45000}), -4);
    renderer.setOutputDevice(nullptr);
}

TEST(GvxPlainDevice, ComplexTextDrawsTheRunWithoutContext)
{
    Page p(300, 100);
    p.device->setfont("Noto Sans Arabic", false, 400, 40, "UnicodeBig");
    p.device->setcomplextextcontext(false, "\u0628");
    p.device->drawcomplextext(20000, 70000, 1, kBeh2);
    // A context serves one run: drawing uses it up, so the digits that follow are shaped without
    // it.
    EXPECT_TRUE(p.device->fComplexTextPrefix.empty());
    p.device->drawcomplextext(150000, 70000, 1, "123"); // left-to-right run: drawn
    p.device->drawrcomplextext(280000, 90000, 0, 90, "abc");
    QImage& img = p.done();
    img.save(QString::fromStdString(Home() + "/plain_complex.png"));
    EXPECT_FALSE(Ink(img.copy(0, 0, 140, 100)).isEmpty());
    EXPECT_FALSE(Ink(img.copy(140, 0, 100, 100)).isEmpty());
    const QRect turned = Ink(img.copy(260, 0, 40, 100));
    EXPECT_GT(turned.height(), turned.width()) << "turned text runs upwards";
}

// The context comes from the GVX text's "CTC" line: the replayed page draws what the
// device draws when told directly, and differs from the run without context.
TEST(GvxPlainDevice, ReplayedContextShapesTheRun)
{
    // Returns the image by value, so it outlives the Page it was drawn on.
    auto direct = [](const char* prefix) {
        Page p(200, 100);
        p.device->setfont("Noto Sans Arabic", false, 400, 40, "");
        p.device->setcomplextextcontext(false, prefix);
        p.device->drawcomplextext(20000, 70000, 1, kBeh2);
        return p.done();
    };
    TGvxView view;
    view.SetGvxText(std::string("NP\nF \"Noto Sans Arabic\" 0 400 40 UnicodeBig\nCTC 0 \u0628\nCT 20000 70000 1 ") +
                    kBeh2 + "\nEP\n");
    Page p(200, 100);
    view.Renderer().setOutputDevice(p.device.get());
    view.Renderer().renderPage(0);
    view.Renderer().setOutputDevice(nullptr);
    const QImage replayed = p.done();
    EXPECT_EQ(replayed, direct("\u0628"));
    // Without this check the equality above would also hold if both sides ignored the context.
    EXPECT_NE(replayed, direct(""));
}

TEST(GvxPlainDevice, PathsWithGradients)
{
    Page p;
    TPathCommandList rect;
    auto cmd = [](TPathOpType t, std::initializer_list<int32_t> args) {
        TPathCommand c(t);
        for (int32_t a : args)
            c.addArg(TInteger{a});
        return c;
    };
    using enum TPathOpType;
    rect = {cmd(svgMoveTo, {0, 0}), cmd(svgLineTo, {200000, 0}), cmd(svgLineTo, {200000, 100000}),
            cmd(svgLineTo, {0, 100000}), cmd(svgClosePath, {})};
    TSVGGradientFill g;
    g.typ = TGradientType::gt_linear;
    g.units = TGradientUnits::gu_boundingbox;
    // In bounding box units 1000 is the full width of the shape, so the stops fall at pixels 0,
    // 100 and 200; the probes sit at or near them.
    g.x2 = 1000;
    g.stops = {{0, 0xFFFF0000}, {0.5, 0xFF00FF00}, {1, 0xFF0000FF}};
    TPathAttributes fill;
    fill.fill_flag = true;
    p.device->drawpath(rect, fill, g);
    TPathAttributes stroke;
    stroke.stroke_flag = true;
    stroke.strokewidth = 10000; // 10 px
    stroke.line_cap = 7;                   // out of the table: butt
    p.device->setstrokecolor(0);
    // Begins at pixel 40 with a width of 10. A square or round cap would reach back to 35 and
    // blacken pixel 36, a butt cap leaves it white.
    TPathCommandList line = {cmd(svgMoveTo, {40000, 150000}), cmd(svgLineTo, {160000, 150000})};
    p.device->drawpath(line, stroke, TSVGGradientFill{});
    QImage& img = p.done();
    EXPECT_GT(QColor(img.pixel(5, 50)).red(), 200);
    EXPECT_GT(QColor(img.pixel(100, 50)).green(), 200);
    EXPECT_GT(QColor(img.pixel(195, 50)).blue(), 200);
    EXPECT_LT(qGray(img.pixel(100, 150)), 60);
    EXPECT_EQ(qGray(img.pixel(36, 150)), 255) << "butt cap";
}

// The view's selection goes through the plain device: the selected areas (twips) are
// inverted where the page lies on the canvas.
TEST(GvxPlainDevice, ViewDrawsTheSelectionInverted)
{
    RegisterGvxPageDevice();
    TGvxView view;
    view.SetGvxText("NP\nEP\n");
    // Left, top, width and height in twips: 10 to 30 pixels across and 10 to 20 down. With the
    // page's corner at (5, 5) that is 15 to 35 by 15 to 25, so (12, 17) is left of it and (20, 28)
    // below.
    view.Renderer().Page(0)->fselregion = std::make_unique<TGvxRegion>(TGvxRegion{{200, 200, 400, 200}});
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // 72 dpi at 100 %: 20 twips a pixel, the page's corner at (5, 5).
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    {
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        view.OutputSelection(*canvas, 1, {5, 5, 0, 0}, 100, false);
    }
    EXPECT_EQ(qGray(img.pixel(20, 17)), 0) << "inside: 5 + 200/20 .. 5 + 600/20";
    EXPECT_EQ(qGray(img.pixel(12, 17)), 255);
    EXPECT_EQ(qGray(img.pixel(20, 28)), 255);
    // The registration is global; clear it so that later tests do not inherit the page device.
    RegisterGvxDevices(nullptr, nullptr);
}

// One page through both devices: the page device in points and the plain one in twips
// agree but for a few edge pixels (whole twips, round line ends).
TEST(GvxPlainDevice, AgreesWithThePageDevice)
{
    const std::string page = "PF 300000 200000\nNP\nF \"Helvetica\" 0 700 18 Cp1252\nT 20000 40000 Table 12 Berger\n"
                             "FCg 128\nFR 20000 60000 120000 40000\nLCr 0 0 255\nDL 20000 150000 280000 150000 3000\n"
                             "FCr 200 30 30\nFR 180000 60000 90000 70000\nEP\n";
    TGvxView view;
    view.SetGvxText(page);
    auto draw = [&](bool plain) {
        QImage img(300, 200, QImage::Format_ARGB32);
        img.fill(Qt::white);
        // 2835 dots per metre are 72 dpi, which makes a point one pixel for the page device and
        // lets both pictures line up.
        img.setDotsPerMeterX(2835);
        img.setDotsPerMeterY(2835);
        IQVCanvasPtr canvas = CreateCanvasOnDevice(img);
        std::unique_ptr<TGVXDriver> device;
        if (plain) {
            canvas->ScaleTransform(1.0f / 20, 1.0f / 20);
            device = std::make_unique<TGvxWin32Driver>(*canvas);
        } else {
            device = std::make_unique<TGvxGdiplusDriver>(*canvas, nullptr);
        }
        view.Renderer().setOutputDevice(device.get());
        view.Renderer().renderPage(0);
        view.Renderer().setOutputDevice(nullptr);
        // Device, then canvas, then the image: the painting must have ended before the pixels are
        // handed back.
        device.reset();
        canvas.reset();
        return img;
    };
    const QImage a = draw(false), b = draw(true);
    a.save(QString::fromStdString(Home() + "/agree_pagedevice.png"));
    b.save(QString::fromStdString(Home() + "/agree_plaindevice.png"));
    ASSERT_FALSE(Ink(a).isEmpty());
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 96;
    // One percent of 300 x 200 is 600 pixels, counting those whose grey differs by more than 96.
    // Softer differences along the edges are not counted.
    EXPECT_LT(differ, a.width() * a.height() / 100) << "pixels that differ";
    EXPECT_EQ(QColor(b.pixel(60, 80)), QColor(128, 128, 128));
    EXPECT_EQ(QColor(b.pixel(220, 90)), QColor(200, 30, 30));
}

// What a user sees: the same drawing on a window (grabbed) and printed to PDF.
void DrawProof(TGVXDriver& d)
{
    // The probes in ScreenAndPrinterProofs rely on these positions: baselines at 30 and 70, and
    // the green rectangle from (200, 50) to (260, 80) with (230, 65) at its centre. Change them
    // together.
    d.setfont("Helvetica", false, 400, 14, "");
    d.drawtext(20000, 30000, "Quorvel plain proof");
    d.setfont("Noto Sans Arabic", false, 400, 20, "");
    d.setcomplextextcontext(true, "\u0645");
    d.drawcomplextext(20000, 70000, 1, "\u0633\u0644\u0627");
    d.setfillcolor(0, 128, 0);
    d.fillrect(200000, 50000, 60000, 30000);
}

class TProofWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // Declared first so that it is destroyed last, after the canvas and the device that draw
        // through it.
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        IQVCanvasPtr canvas = CreateCanvasOnPainter(p);
        canvas->ScaleTransform(1.0f / 20, 1.0f / 20);
        TGvxWin32Driver d(*canvas);
        DrawProof(d);
    }
};

TEST(GvxPlainDevice, ScreenAndPrinterProofs)
{
    TProofWidget w;
    w.resize(300, 100);
    w.show();
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    shot.save(QString::fromStdString(Home() + "/plain_proof_screen.png"));
    EXPECT_FALSE(Ink(shot.copy(15, 10, 180, 25)).isEmpty()) << "Latin line";
    EXPECT_FALSE(Ink(shot.copy(15, 45, 100, 35)).isEmpty()) << "Arabic line";
    EXPECT_EQ(QColor(shot.pixel(230, 65)), QColor(0, 128, 0));

    const std::string pdf = Home() + "/plain_proof.pdf";
    {
        // The block's end matters: device, canvas, painter and printer go in that order, and only
        // then is the PDF complete for the tools below to read.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        QPainter painter(&printer);
        IQVCanvasPtr canvas = CreateCanvasOnPainter(painter);
        // Twips: a twentieth of the canvas's points.
        canvas->SetPageUnit(TQVGraphicsUnit::qvGuPoint);
        canvas->ScaleTransform(1.0f / 20, 1.0f / 20);
        TGvxWin32Driver d(*canvas);
        d.SetPrinting(true);
        DrawProof(d);
    }
    // Finding the words shows that the Latin line went into the PDF as text, not as mere outlines
    // or a picture.
    EXPECT_NE(RunCommand("pdftotext '" + pdf + "' -").find("Quorvel plain proof"), std::string::npos);
    const std::string png = Home() + "/plain_proof_pdf";
    // At 72 dpi a pixel is a point, so the probes of the screen grab can be reused. With
    // -singlefile the tool adds ".png" and no page number to the name.
    RunCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "'");
    QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(Ink(page.copy(15, 45, 100, 35)).isEmpty()) << "Arabic line on paper";
    // Looser than the exact colour test on the grab, because this page has been rendered by
    // another program; the green drawn is 128.
    EXPECT_TRUE(QColor(page.pixel(230, 65)).green() > 100 && QColor(page.pixel(230, 65)).red() < 40);
}

} // namespace
} // namespace qv
