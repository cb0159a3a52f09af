// The page device on a real image: pixel probes of what it draws, fonts, pictures,
// text measuring and the context map it fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>
#include <QPainter>

#include "reports/gvx/gvxcontextmap.h"
#include "reports/gvx/gvxrenderer.h"
#include "reports/ui/gvxgdiplus.h"
#include "ui/tests/qtapp.h"

#include <zlib.h>

namespace qv {
namespace {

using Testing::TempPath;

// A white page at 72 dpi, so one point is one pixel.
struct Page {
    // 72 dpi is 72 / 0.0254 = 2835 dots per metre, rounded. The device takes thousandths of a
    // point, so 10000 is 10 pixels. The map is still null here; a test that wants one sets it and
    // makes a new device.
    explicit Page(int w = 200, int h = 200) : image(w, h, QImage::Format_ARGB32)
    {
        image.fill(Qt::white);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        canvas = CreateCanvasOnDevice(image);
        device = std::make_unique<TGvxGdiplusDriver>(*canvas, map ? map.get() : nullptr);
    }
    // Ends the device and the canvas first, so that the drawing is complete in the image. Nothing
    // can be drawn on the page afterwards; further probes may call this again or read the image
    // directly.
    QColor at(int x, int y)
    {
        device.reset();
        canvas.reset();
        return image.pixelColor(x, y);
    }
    // The order of the members matters: they are destroyed from the last to the first, so the
    // device goes before the canvas it draws on, and the canvas before the image.
    QImage image;
    std::unique_ptr<TSVGContextMap> map;
    IQVCanvasPtr canvas;
    std::unique_ptr<TGvxGdiplusDriver> device;
};

TPathCommand Cmd(TPathOpType t, std::initializer_list<int32_t> args)
{
    TPathCommand c(t);
    for (int32_t a : args)
        c.addArg(TInteger{a});
    return c;
}

// A closed rectangle path in GVX units.
TPathCommandList Rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    using enum TPathOpType;
    return {Cmd(svgMoveTo, {x, y}), Cmd(svgLineTo, {x + w, y}), Cmd(svgLineTo, {x + w, y + h}),
            Cmd(svgLineTo, {x, y + h}), Cmd(svgClosePath, {})};
}

// Compares the three colour channels one by one and ignores alpha. The tolerance leaves room for
// smoothed edges and blended colours.
bool Near(QColor c, QColor want, int tol = 8)
{
    return std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
           std::abs(c.blue() - want.blue()) <= tol;
}

TEST(GvxDevice, GreyFillIsOpaqueGrey)
{
    Page p;
    // One value sets red, green and blue alike.
    p.device->setfillcolor(128);
    p.device->fillrect(10000, 10000, 50000, 50000);
    const QColor c = p.at(30, 30);
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_EQ(c, QColor(128, 128, 128));
}

TEST(GvxDevice, LineHasSquareCaps)
{
    Page p;
    // On row 50 the ink runs from x 15 to 85, so 17 and 83 lie within the caps and 88 lies past
    // them.
    p.device->drawline(20000, 50000, 80000, 50000, 10000);
    // A 10-pt line reaches 5 pt beyond its end points.
    EXPECT_TRUE(Near(p.at(17, 50), Qt::black)) << p.image.pixelColor(17, 50).name().toStdString();
    EXPECT_TRUE(Near(p.image.pixelColor(83, 50), Qt::black));
    EXPECT_TRUE(Near(p.image.pixelColor(88, 50), Qt::white));
}

TEST(GvxDevice, PolygonOfTwelvePointsIsFilled)
{
    Page p;
    std::vector<TQVPoint> pts;
    // Twelve corners, 30 degrees apart, on a circle of 60 pt around (100, 100). The topmost corner
    // is at y 40, so the probe at (100, 45) is filled only if the upper corners are part of the
    // shape.
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        pts.push_back({static_cast<int32_t>(100000 + 60000 * std::cos(a)), static_cast<int32_t>(100000 + 60000 * std::sin(a))});
    }
    p.device->setfillcolor(0, 0, 255);
    p.device->fillpoly(pts);
    EXPECT_EQ(p.at(100, 100), QColor(0, 0, 255));
    EXPECT_EQ(p.image.pixelColor(100, 45), QColor(0, 0, 255));
    EXPECT_EQ(p.image.pixelColor(10, 10), QColor(Qt::white));
}

// Three fills in three colours show which clip was in force at each step: red is held to the 50-pt
// square, while green and blue are drawn far outside it.
TEST(GvxDevice, ClipRectZeroWidthResetsAndClipPathRemovalKeepsRect)
{
    Page p;
    p.device->setfillcolor(255, 0, 0);
    p.device->cliprect(0, 0, 50000, 50000);
    p.device->removeclippath(); // no clip path: the rectangle stays
    p.device->fillrect(0, 0, 200000, 200000);
    // A width of zero lifts the rectangle even though the height is 50 pt; otherwise the green
    // fill at 100 pt would be cut away.
    p.device->cliprect(0, 0, 0, 50000);
    p.device->setfillcolor(0, 255, 0);
    p.device->fillrect(100000, 100000, 50000, 50000);
    // The path lies away from the blue square, so blue appears only if the removal really ends the
    // clip.
    p.device->makeclippath(Rect(0, 150000, 20000, 20000), false);
    p.device->removeclippath();
    p.device->setfillcolor(0, 0, 255);
    p.device->fillrect(160000, 160000, 20000, 20000);
    EXPECT_EQ(p.at(20, 20), QColor(255, 0, 0));
    EXPECT_EQ(p.image.pixelColor(70, 70), QColor(Qt::white));
    EXPECT_EQ(p.image.pixelColor(120, 120), QColor(0, 255, 0));
    EXPECT_EQ(p.image.pixelColor(170, 170), QColor(0, 0, 255));
}

TEST(GvxDevice, ClipPathLimitsDrawing)
{
    Page p;
    // The path covers the left half of the page, x 0 to 100, while the fill covers all of it: 50
    // is black and 150 stays white.
    p.device->makeclippath(Rect(0, 0, 100000, 200000), true);
    p.device->setfillcolor(0, 0, 0);
    p.device->fillrect(0, 0, 200000, 200000);
    EXPECT_EQ(p.at(50, 50), QColor(Qt::black));
    EXPECT_EQ(p.image.pixelColor(150, 50), QColor(Qt::white));
}

TEST(GvxDevice, TransformAppliesToPictures)
{
    const std::filesystem::path dir = TempPath("pics");
    std::filesystem::create_directories(dir);
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const std::string file = (dir / "red.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(file)));
    // The manager is one object shared by all tests and serves files from allowed folders, so the
    // folder is announced before the picture is drawn.
    TGdiPlusImageManager::Instance().AllowFolder(dir.string());
    Page p;
    // Moves the picture by 100 pt to the right.
    p.device->settransform(0.001, 0, 0, 0.001, 100, 0);
    p.device->drawbitmap(0, 0, 20000, 20000, "", "", file, 0, 0);
    EXPECT_EQ(p.at(110, 10), QColor(Qt::red));
    EXPECT_EQ(p.image.pixelColor(10, 10), QColor(Qt::white));
    std::filesystem::remove_all(dir);
}

TEST(GvxDevice, Pictures)
{
    const std::filesystem::path dir = TempPath("allowed");
    const std::filesystem::path other = TempPath("other");
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(other);
    QImage blue(4, 4, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    const std::string inside = (dir / "b.png").string(), outside = (other / "b.png").string();
    ASSERT_TRUE(blue.save(QString::fromStdString(inside)));
    ASSERT_TRUE(blue.save(QString::fromStdString(outside)));
    const std::string missing = (dir / "later.png").string();
    auto& cache = TGdiPlusImageManager::Instance();
    cache.AllowFolder(dir.string());
    // The cases cover a path with and without the "EXT:" prefix, a file in a folder that is not
    // allowed, a path that leaves the allowed folder by "..", and a file that does not exist yet.
    struct Case {
        std::string name;
        bool drawn;
    } cases[] = {{"EXT:" + inside, true}, {inside, true}, {outside, false}, {"EXT:" + outside, false},
                 {(dir / ".." / std::filesystem::path(other).filename() / "b.png").string(), false},
                 {missing, false}};
    for (const Case& c : cases)
        EXPECT_EQ(cache.GetImage("", c.name) != nullptr, c.drawn) << c.name;
    // A missing picture is looked for again.
    ASSERT_TRUE(blue.save(QString::fromStdString(missing)));
    // The earlier failure must not be remembered: the same name now finds the file.
    EXPECT_NE(cache.GetImage("", missing), nullptr);
    // Print-ignore holds on a printer only: here the picture is drawn.
    Page p;
    p.device->setprintignore(true);
    p.device->drawbitmap(0, 0, 10000, 10000, "", "", "EXT:" + inside, 0, 0);
    EXPECT_EQ(p.at(5, 5), QColor(Qt::blue));
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(other);
}

// A compressed drawing is inflated to a bound, whatever its name: past it, not drawn.
TEST(GvxDevice, CompressedDrawingsPastTheBoundAreNoPicture)
{
    const std::filesystem::path dir = TempPath("svgz");
    std::filesystem::create_directories(dir);
    // 65 MiB of blanks between the opening tag and the circle. The drawing itself is well formed
    // and the blanks pack into a small file, so it is the inflated size that counts.
    const std::string svg = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)") +
                            std::string(size_t(65) << 20, ' ') + R"(<circle cx="5" cy="5" r="4"/></svg>)";
    auto& cache = TGdiPlusImageManager::Instance();
    cache.AllowFolder(dir.string());
    // The second file has the same compressed content under a picture's name, so the bound cannot
    // depend on the extension.
    for (const char* name : {"face.svgz", "face.png"}) {
        const std::string file = (dir / name).string();
        gzFile f = gzopen(file.c_str(), "wb9");
        ASSERT_NE(f, nullptr);
        gzwrite(f, svg.data(), unsigned(svg.size()));
        gzclose(f);
        EXPECT_EQ(cache.GetImage("", file), nullptr) << name;
    }
    std::filesystem::remove_all(dir);
}

TEST(GvxDevice, PictureCacheDropsLeastRecentlyUsed)
{
    const std::filesystem::path dir = TempPath("lru");
    std::filesystem::create_directories(dir);
    QImage img(100, 100, QImage::Format_ARGB32); // 40,000 bytes
    img.fill(Qt::green);
    auto& cache = TGdiPlusImageManager::Instance();
    // The cache is shared with the other tests, so pictures they left behind would spoil the
    // count.
    cache.Clear();
    cache.AllowFolder(dir.string());
    // Two pictures take 80,000 bytes and fit; a third would make 120,000. After four loads, two
    // are left.
    cache.SetLimit(100000);
    for (int i = 0; i < 4; ++i) {
        const std::string f = (dir / (std::to_string(i) + ".png")).string();
        ASSERT_TRUE(img.save(QString::fromStdString(f)));
        ASSERT_NE(cache.GetImage("", f), nullptr);
    }
    EXPECT_EQ(cache.Count(), 2u);
    // Raises the limit again, since the tiny one would stay in force for tests that run later.
    cache.SetLimit(size_t(256) << 20);
    cache.Clear();
    std::filesystem::remove_all(dir);
}

// Red is set as the font colour, yet variable fields must come out as (0, 0, 128). No setfont call
// precedes the text, so the device has to bring a font of its own.
TEST(GvxDevice, VariableFieldsAreNavyAndTextHasAFontBeforeSetfont)
{
    Page p;
    p.device->setfontcolor(255, 0, 0);
    p.device->setvarcolor(true);
    p.device->drawtext(10000, 100000, "\u2588\u2588\u2588\u2588"); // full blocks
    // The comma expression ends the device and the canvas before the image is copied.
    QImage img = (p.device.reset(), p.canvas.reset(), p.image);
    int navy = 0;
    for (int y = 80; y < 105; ++y)
        for (int x = 10; x < 40; ++x)
            navy += img.pixelColor(x, y) == QColor(0, 0, 128);
    // Only exact navy counts, which leaves out smoothed edges. Solid block characters give plenty
    // of such pixels in the 30 by 25 window.
    EXPECT_GT(navy, 20);
}

// The ink of "H" sits on the baseline and reaches the cap height at every zoom.
TEST(GvxDevice, BaselineAtZooms)
{
    for (const float zoom : {0.5f, 1.0f, 2.0f}) {
        Page p(400, 400);
        // The first device is dropped and a new one made after the scaling, so that it starts on
        // the zoomed canvas.
        p.device.reset();
        p.canvas->ScaleTransform(zoom, zoom);
        p.device = std::make_unique<TGvxGdiplusDriver>(*p.canvas, nullptr);
        p.device->setfont("Helvetica", false, 400, 40, "");
        p.device->drawtext(20000, 100000, "H");
        p.device.reset();
        p.canvas.reset();
        // The starting values make a blank page fail: bottom + 1 would be 0 and top would be huge.
        int bottom = -1, top = 1 << 30;
        for (int y = 0; y < p.image.height(); ++y)
            for (int x = 0; x < p.image.width(); ++x)
                if (qGray(p.image.pixel(x, y)) < 128) {
                    bottom = std::max(bottom, y);
                    top = std::min(top, y);
                }
        // Liberation Sans cap height: 0.688 em.
        EXPECT_NEAR(bottom + 1, 100 * zoom, 1) << zoom;
        // At zoom 1 the top is expected at 100 - 27.52 = 72.48, at zoom 2 at 144.96.
        EXPECT_NEAR(top, (100 - 40 * 0.688) * zoom, 1.5) << zoom;
    }
}

TEST(GvxDevice, RotatedText)
{
    Page p(200, 200);
    p.device->setfont("Helvetica", false, 400, 40, "");
    p.device->drawrtext(100000, 100000, 90, "\u2588\u2588");
    p.device.reset();
    p.canvas.reset();
    p.image.save(QString::fromStdString(TempPath("rot.png")));
    // Turned a quarter upwards: the ink runs up from the point, left of it but for the descent.
    int minx = 999, maxx = -1, miny = 999, maxy = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (qGray(p.image.pixel(x, y)) < 128) {
                minx = std::min(minx, x), maxx = std::max(maxx, x);
                miny = std::min(miny, y), maxy = std::max(maxy, y);
            }
    // No ink may lie below the starting point, and two blocks of a 40-pt font must reach more than
    // 40 pt above it. The 12 pt allowed on the right are for the descent. On a blank page miny
    // stays 999 and the test fails.
    EXPECT_LE(maxy, 100);
    EXPECT_LT(miny, 100 - 40);
    EXPECT_LE(maxx, 100 + 12);
    EXPECT_LT(minx, 100 - 25);
}

TEST(GvxDevice, WeightsMakeTwoFonts)
{
    Page p;
    // Counts the difference, as the device may already hold fonts. The unusual face name keeps the
    // three weights apart from those.
    const int32_t before = p.device->FontCount();
    for (const int32_t w : {400, 600, 700})
        p.device->setfont("GvxWeightTest", false, w, 11, "");
    // Three weights add two fonts, so two of the weights share one.
    EXPECT_EQ(p.device->FontCount() - before, 2);
}

// Standard PostScript names map to their Windows counterparts, whatever the case and without the
// style suffix. A name with no mapping, such as Tahoma, comes back unchanged.
TEST(GvxDevice, FaceNames)
{
    const std::pair<const char*, const char*> cases[] = {{"Helvetica-Bold", "Arial"}, {"helvetica", "Arial"},
                                                         {"Courier-Oblique", "Courier New"},
                                                         {"Times-Roman", "Times New Roman"}, {"Tahoma", "Tahoma"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MapFaceName(in), out) << in;
}

struct GradientCase {
    const char* name;
    TSVGGradientFill fill;
    std::vector<std::pair<int, QColor>> probes; // x at y = 50, colour
};

// Each case fills a page 200 by 100 pt and probes single pixels on the middle row. The tolerance
// is 12 because a probe beside a stop is already slightly blended.
TEST(GvxDevice, Gradients)
{
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, green = 0xFF00FF00;
    using enum TGradientType;
    using enum TSpreadMethod;
    std::vector<GradientCase> cases;
    // User space from x 50 to 150 over a path 0..200.
    auto linear = [&](TSpreadMethod sm, std::vector<TGradientStops> stops) {
        TSVGGradientFill f;
        f.typ = gt_linear;
        f.units = TGradientUnits::gu_userspace;
        // The ramp is 100 pt long, so a pixel's position on it is (x - 50) / 100; what lies
        // outside 0 to 1 is left to the spread method.
        f.x1 = 50000, f.y1 = 0, f.x2 = 150000, f.y2 = 0;
        f.spreadmethod = sm;
        f.stops = std::move(stops);
        return f;
    };
    cases.push_back({"two stops ignore offsets", linear(sm_pad, {{0.25, red}, {0.75, blue}}),
                     {{51, QColor(Qt::red)}, {149, QColor(Qt::blue)}}});
    // Pad keeps the end colours outside the ramp: x 10 stays red and x 190 stays blue, with green
    // halfway at 100.
    cases.push_back({"three stops pad", linear(sm_pad, {{0.0, red}, {0.5, green}, {1.0, blue}}),
                     {{10, QColor(Qt::red)}, {100, QColor(Qt::green)}, {190, QColor(Qt::blue)}}});
    // Reflect runs the ramp backwards after 150. x 199 is 49 pt past the end, at position 0.51,
    // which is green with 2 percent blue: (0, 250, 5).
    cases.push_back({"three stops reflect", linear(sm_reflect, {{0.0, red}, {0.5, green}, {1.0, blue}}),
                     {{152, QColor(Qt::blue)}, {199, QColor(0, 250, 5)}}});
    // Repeat starts over at 150: x 151 is at 0.01, nearly red, and x 199 at 0.49, nearly green.
    cases.push_back({"three stops repeat", linear(sm_repeat, {{0.0, red}, {0.5, green}, {1.0, blue}}),
                     {{151, QColor(Qt::red)}, {199, QColor(Qt::green)}}});
    TSVGGradientFill box = linear(sm_pad, {{0.0, red}, {0.5, green}, {1.0, blue}});
    // Bounding-box coordinates are thousandths of the path's own box, so 0 to 1000 spans its full
    // 200 pt.
    box.units = TGradientUnits::gu_boundingbox;
    box.x1 = 0, box.x2 = 1000; // across the whole path
    cases.push_back({"bounding box", box, {{1, QColor(Qt::red)}, {100, QColor(Qt::green)}, {198, QColor(Qt::blue)}}});
    TSVGGradientFill radial;
    radial.typ = gt_radial;
    radial.units = TGradientUnits::gu_userspace;
    // The circle is centred on (100, 50) with a radius of 40 pt. x 2 is 98 pt from the centre,
    // beyond the radius, and takes the colour of the last stop.
    radial.x1 = radial.x2 = 100000, radial.y1 = radial.y2 = 50000, radial.r = 40000;
    radial.stops = {{0.0, red}, {1.0, blue}};
    cases.push_back({"radial", radial, {{100, QColor(Qt::red)}, {2, QColor(Qt::blue)}}});
    // With a single stop there is nothing to blend, so the whole path gets its colour.
    TSVGGradientFill one = linear(sm_pad, {{0.5, green}});
    cases.push_back({"one stop", one, {{10, QColor(Qt::green)}, {190, QColor(Qt::green)}}});
    for (const GradientCase& c : cases) {
        Page p(200, 100);
        TPathAttributes a;
        a.fill_flag = true;
        p.device->drawpath(Rect(0, 0, 200000, 100000), a, c.fill);
        p.device.reset();
        p.canvas.reset();
        for (const auto& [x, want] : c.probes)
            EXPECT_TRUE(Near(p.image.pixelColor(x, 50), want, 12))
                << c.name << " x " << x << ": " << p.image.pixelColor(x, 50).name().toStdString();
    }
}

TEST(GvxDevice, StrokeWidthZeroAndCaps)
{
    // A filled path with a stroke width of zero gets no outline. A path that is only stroked, with
    // the width left at its default, still shows a thin line.
    TPathAttributes both;
    both.fill_flag = both.stroke_flag = true;
    both.strokewidth = 0;
    {
        Page p;
        p.device->setfillcolor(0, 255, 0);
        p.device->setstrokecolor(255, 0, 0);
        p.device->drawpath(Rect(50000, 50000, 100000, 100000), both, {});
        // x 50 is the path's left edge, where a red outline would show.
        EXPECT_EQ(p.at(50, 100), QColor(0, 255, 0)); // filled only
    }
    {
        Page p;
        TPathAttributes stroke;
        stroke.stroke_flag = true;
        p.device->setstrokecolor(255, 0, 0);
        p.device->drawpath(Rect(50000, 50000, 100000, 100000), stroke, {});
        int red = 0;
        // Counts the red rows where column 100 crosses the top edge at y 50. White paper is high
        // in red as well, so green has to be low for a pixel to count as ink.
        for (int y = 40; y < 60; ++y)
            red += p.at(100, y).red() > 128 && p.image.pixelColor(100, y).green() < 128;
        EXPECT_GE(red, 1); // a hairline
        EXPECT_LE(red, 2);
    }
    // Open line with caps: butt (and codes out of range), round, square.
    const std::pair<int32_t, int> caps[] = {{0, 20}, {1, 10}, {2, 10}, {9, 20}, {-1, 20}};
    for (const auto& [cap, firstInk] : caps) {
        Page p;
        TPathAttributes a;
        a.stroke_flag = true;
        a.strokewidth = 20000;
        a.line_cap = cap;
        // A join code out of range has to be accepted too.
        a.line_join = 7;
        using enum TPathOpType;
        p.device->drawpath({Cmd(svgMoveTo, {20000, 100000}), Cmd(svgLineTo, {180000, 100000})}, a, {});
        int first = -1;
        // A round cap reaches x 10 only on the line's axis, row 100. The others are probed 8 pt
        // lower, where a round cap would begin near x 14 and so could not pass for a square one.
        for (int x = 0; x < 200 && first < 0; ++x)
            if (qGray(p.at(x, 100 + (cap == 1 ? 0 : 8)).rgb()) < 128)
                first = x;
        EXPECT_NEAR(first, firstInk, 1) << "cap " << cap;
    }
}

// ---- context map ----

IQVPathPtr Square(float x, float y, float s)
{
    IQVPathPtr path = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    path->AddRectangle(TQVRectF{x, y, s, s});
    return path;
}

TSVGMetaInfo Meta(std::string title, TSVGCursors cursor = TSVGCursors::svgcrInherited)
{
    TSVGMetaInfo m;
    m.FTitle = std::move(title);
    m.FCursor = cursor;
    return m;
}

// The squares cover 0 to 20 and 10 to 30, so (15, 15) lies in both and goes to the path added
// last, the one on top. Where nothing is hit, the title is empty and the cursor is the default
// one.
TEST(GvxContextMap, OverlapHitsTheLaterPath)
{
    TSVGContextMap map;
    map.PushPath(Square(0, 0, 20), Meta("first"));
    map.PushPath(Square(10, 10, 20), Meta("second"));
    EXPECT_EQ(map.GetTitleAtPoint({15, 15}), "second");
    EXPECT_EQ(map.GetTitleAtPoint({5, 5}), "first");
    EXPECT_EQ(map.GetTitleAtPoint({50, 50}), "");
    EXPECT_EQ(map.GetCursorAtPoint({50, 50}), crDefault);
}

TEST(GvxContextMap, GroupTitlesAndPoppedGroups)
{
    TSVGContextMap map;
    map.PushGroup({});
    map.ApplyMetaInfo(Meta("group")); // before any drawing: the group's own
    map.PushPath(Square(0, 0, 10), {});
    map.PushPath(Square(20, 0, 10), {});
    map.PopGroup();
    // Neither path has a title of its own, so both answer with the group's.
    EXPECT_EQ(map.GetTitleAtPoint({5, 5}), "group");
    EXPECT_EQ(map.GetTitleAtPoint({25, 5}), "group");
    // The group's area is made up of its paths and not of the box around them: the gap from x 10
    // to 20 hits nothing.
    EXPECT_EQ(map.GetTitleAtPoint({15, 5}), "");
    // A meta command after the popped group describes its last path.
    map.ApplyMetaInfo(Meta("last"));
    EXPECT_EQ(map.GetTitleAtPoint({25, 5}), "last");
    EXPECT_EQ(map.GetTitleAtPoint({5, 5}), "group");

    // A titled group holding only a sub-group with one path: its area is that path.
    TSVGContextMap nested;
    nested.PushGroup(Meta("outer"));
    nested.PushGroup({});
    nested.PushPath(Square(0, 0, 10), {});
    nested.PopGroup();
    nested.PopGroup();
    nested.PopGroup(); // at the root: nothing
    // The path and the inner group have no title, so the search goes two levels up.
    EXPECT_EQ(nested.GetTitleAtPoint({5, 5}), "outer");
    EXPECT_EQ(nested.HitTest({15, 15}), nullptr);
    EXPECT_EQ(nested.GetTitleAtPoint({15, 15}), "");
}

// A path's own values win over the group's, and what it leaves open is filled in from the group.
// The first path brings its own cursor, the second only an id.
TEST(GvxContextMap, CursorsAndMetaInfoInherit)
{
    TSVGContextMap map;
    TSVGMetaInfo group = Meta("", TSVGCursors::svgcrHelp);
    group.FOnClick = "go()";
    group.FId = "g";
    map.PushGroup(group);
    map.PushPath(Square(0, 0, 10), Meta("", TSVGCursors::svgcrPointer));
    TSVGMetaInfo plain;
    plain.FId = "p";
    map.PushPath(Square(20, 0, 10), plain);
    map.PopGroup();
    EXPECT_EQ(map.GetCursorAtPoint({5, 5}), crHandPoint);
    EXPECT_EQ(map.GetCursorAtPoint({25, 5}), crHelp);
    // The result is merged: the id comes from the path, the click action and the cursor from the
    // group.
    const TSVGMetaInfo m = map.GetMetaInfoAtPoint({25, 5});
    EXPECT_EQ(m.FId, "p");
    EXPECT_EQ(m.FOnClick, "go()");
    EXPECT_EQ(m.FCursor, TSVGCursors::svgcrHelp);
    map.Clear();
    EXPECT_EQ(map.HitTest({5, 5}), nullptr);
}

TEST(GvxContextMap, DeviceRecordsPathsWithMeta)
{
    Page p;
    // The page's first device was made without a map, so the map is set first and a device that
    // records into it replaces the old one.
    p.map = std::make_unique<TSVGContextMap>();
    p.device = std::make_unique<TGvxGdiplusDriver>(*p.canvas, p.map.get());
    p.device->startsvggroup(int32_t(TSVGCursors::svgcrPointer), "");
    TPathAttributes a;
    a.fill_flag = true;
    p.device->drawpath(Rect(10000, 10000, 20000, 20000), a, {});
    // Given after the path and inside the group, this describes the path just drawn. Its title is
    // found there, while the pointer cursor still comes from the group.
    p.device->setmetainfo("id1", "Table 4", "");
    p.device->endsvggroup();
    EXPECT_EQ(p.map->GetTitleAtPoint({20, 20}), "Table 4");
    EXPECT_EQ(p.map->GetCursorAtPoint({20, 20}), crHandPoint);
    EXPECT_EQ(p.map->GetTitleAtPoint({50, 50}), "");
}

// ---- text regions ----

TEST(GvxTextRegion, HitTestsAndSpans)
{
    TGvxRenderer renderer;
    TGvxTextRegion r(renderer, 0, 0, "abc", 0, 0);
    // The region is filled in by hand, so no font affects the numbers. A twip is 1/20 pt and the
    // hit points are in 1/1000 pt, hence the factor 50 below.
    r.FRect = TQVRectF{100, 200, 300, 40}; // twips
    // Widths run on from the left edge: the characters end at x 200, 300 and 400.
    r.FCharWidths = {100, 200, 300};
    // A hit gives the character's index; -1 means above, -2 below, -3 left and -4 right of the
    // text. The point (50, 100) is both left and above and gives -1, so the height is decided
    // first. The bottom right corner still belongs to the last character.
    const std::pair<TQVPoint, int32_t> hits[] = {
        {{100 * 50, 210 * 50}, 0},  {{200 * 50, 210 * 50}, 0}, // on a character's right edge: that character
        {{201 * 50, 210 * 50}, 1},  {{400 * 50, 240 * 50}, 2}, {{50 * 50, 100 * 50}, -1},
        {{150 * 50, 250 * 50}, -2}, {{50 * 50, 210 * 50}, -3}, {{450 * 50, 210 * 50}, -4}};
    for (const auto& [pt, want] : hits)
        EXPECT_EQ(r.TextHitTest(pt), want) << pt.X / 50 << "," << pt.Y / 50;
    // The start is included and the end is not: 1 to 2 is the middle character, x 200 and 100
    // wide. An end of -1 means up to the last character, a start of -1 counts as 0, and an end
    // past the text is cut to its length. Empty spans give no rectangle.
    struct Span {
        int32_t start, end;
        std::vector<TQVRectF> twips;
    } spans[] = {{0, -1, {{100, 200, 300, 40}}}, {1, 2, {{200, 200, 100, 40}}}, {-1, 1, {{100, 200, 100, 40}}},
                 {2, 9, {{300, 200, 100, 40}}}, {2, 2, {}}, {3, -1, {}}};
    for (const Span& s : spans) {
        TGvxRegion twips, points;
        r.AddTextSpanRegion(twips, s.start, s.end);
        // The same span in points, so each value is a twentieth of the one in twips.
        r.AddTextSpanGPRegion(points, s.start, s.end);
        ASSERT_EQ(twips.size(), s.twips.size()) << s.start << ".." << s.end;
        for (size_t i = 0; i < twips.size(); ++i) {
            EXPECT_EQ(twips[i].X, s.twips[i].X);
            EXPECT_EQ(twips[i].Width, s.twips[i].Width);
            EXPECT_FLOAT_EQ(points[i].X, s.twips[i].X / 20);
            EXPECT_FLOAT_EQ(points[i].Width, s.twips[i].Width / 20);
        }
    }
    TGvxTextRegion empty(renderer, 0, 0, "", 0, 0);
    empty.FRect = TQVRectF{0, 0, 10, 10};
    // The point lies inside the rectangle, but without characters there is no index to return.
    EXPECT_EQ(empty.TextHitTest({5 * 50, 5 * 50}), -1);
}

TEST(GvxTextRegion, DeviceMeasuresInTwipsWithRunningWidths)
{
    Page p;
    p.device->setfont("Helvetica", false, 400, 12, "");
    TGvxRenderer renderer;
    // The region measures its text while it is constructed, so the device has to be in place
    // before that and can be taken away right after.
    renderer.setOutputDevice(p.device.get());
    TGvxTextRegion r(renderer, 10000, 50000, "Hi\u00e9", 0, 0);
    renderer.setOutputDevice(nullptr);
    // One width for each character, not for each byte: the accented letter takes two bytes in
    // UTF-8.
    ASSERT_EQ(r.FCharWidths.size(), 3u);
    EXPECT_LT(r.FCharWidths[0], r.FCharWidths[1]);
    // The last running width is the width of the whole text, here to within 20 twips, or one
    // point.
    EXPECT_NEAR(r.FCharWidths[2], r.FRect.Width, 20);
    EXPECT_NEAR(r.FRect.X, 200, 1);                  // 10 pt
    EXPECT_LT(r.FRect.Y, 1000);                       // top above the 50-pt baseline
    // The line height is at least about that of the 12-pt font: 12 * 20 * 0.9 = 216 twips.
    EXPECT_GT(r.FRect.Height, 12 * 20 * 0.9);
    // The middle of the first letter hits it.
    EXPECT_EQ(r.TextHitTest({static_cast<int32_t>((r.FRect.X + r.FCharWidths[0] / 2) * 50), 49000}), 0);
}

} // namespace
} // namespace qv
