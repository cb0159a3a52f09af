// Images, image lists, the shared drawing objects, rulers and colour routines.
#include "qtapp.h"
#include "recordingcanvas.h"

#include "drawing/graphics.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include <zlib.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Asks for the current factory at each call instead of keeping one, so the helpers below follow a
// test that has swapped in the recording factory.
IQVGraphicsFactoryPtr F() { return GetGraphicsFactory(); }

// The Qt factory and its drawing objects for each test; a test may swap in the fake.
class Drawing : public ::testing::Test {
protected:
    // The factory comes first because the shared pens, brushes and fonts are built through
    // whichever factory is current.
    void SetUp() override
    {
        InitGraphicsFactory();
        InitDrawingObjects();
    }
    void TearDown() override
    {
        // This is a global setting, and NameLabelFontFollowsTheSetting leaves it at 13. It goes
        // back to 11 before the drawing objects are rebuilt, so the next test finds NameLabelFont
        // at its usual size.
        NameLabelFontSize = 11;
        InitGraphicsFactory();
        InitDrawingObjects();
    }
    // Replaces the Qt factory for the rest of the test; TearDown puts the Qt one back. The fake is
    // returned so that a test can register images on it.
    std::shared_ptr<TRecordingFactory> UseRecordingFactory()
    {
        auto f = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(f);
        // Without this rebuild the shared pens and fonts would still be the ones made by the Qt
        // factory, and a recording canvas would be handed objects from another factory.
        InitDrawingObjects();
        return f;
    }
};

// Paints through a temporary canvas that is gone at the end of its statement, so nothing still
// draws on the bitmap when the caller gets it.
IQVBitmapPtr solid(int w, int h, TQVColor c)
{
    auto b = F()->CreateBitmap(w, h, 0);
    F()->CreateCanvasFromImage(b)->Clear(c);
    return b;
}

// Reports whether some pixel in the area has an alpha above 100, which leaves out the faint fringe
// of antialiased strokes. QRect::bottom() is top + height - 1, so the closed loops cover exactly
// the rectangle: a top of 12 and a height of 12 scan rows 12 to 23. The area must lie inside the
// image.
bool inked(const QImage& img, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(img.pixel(x, y)) > 100)
                return true;
    return false;
}

} // namespace

// ---- units and colour routines

TEST(Units, TextsBothWays)
{
    // The middle field is the fallback for text that names no unit. "cms" is not cut down to "cm"
    // but yields the fallback, while "Seat" and "CM" show that case does not matter.
    struct Case { const char* text; TQVUnit def; TQVUnit expected; };
    for (const Case c : {Case{"CM", TQVUnit::qvUnitPixel, TQVUnit::qvUnitCentimeter},
                         Case{"", TQVUnit::qvUnitMillimeter, TQVUnit::qvUnitMillimeter},
                         Case{"cms", TQVUnit::qvUnitPixel, TQVUnit::qvUnitPixel},
                         Case{"Seat", TQVUnit::qvUnitNone, TQVUnit::qvUnitSeat},
                         Case{"m", TQVUnit::qvUnitNone, TQVUnit::qvUnitMeter}})
        EXPECT_EQ(StrToUnit(c.text, c.def), c.expected) << c.text;
    EXPECT_EQ(UnitToStr(TQVUnit::qvUnitSeat), "seat");
    EXPECT_EQ(UnitToStr(TQVUnit::qvUnitNone), "");
    EXPECT_EQ(UnitToStr(TQVUnit::qvUnitInch), "in");
}

TEST(ColourRoutines, FormulaTables)
{
    // Colours here hold red in the lowest byte, so hue 240 (blue) is 0x00FF0000. For {300, 0.5, 1}
    // the low level is 1 x (1 - 0.5) = 0.5, which rounds from 127.5 to 0x80 for green, while red
    // and blue stay at 0xFF.
    struct Hsv { double h, s, v; uint32_t expected; };
    for (const Hsv c : {Hsv{0, 0, 1, 0x00FFFFFF}, Hsv{120, 1, 1, 0x0000FF00}, Hsv{0, 1, 1, 0x000000FF},
                        Hsv{240, 1, 1, 0x00FF0000}, Hsv{60, 1, 0.5, 0x00008080}, Hsv{300, 0.5, 1, 0x00FF80FF},
                        Hsv{0, 0, 0.5, 0x00808080}})
        EXPECT_EQ(HSVToColor(c.h, c.s, c.v), c.expected) << c.h << " " << c.s << " " << c.v;
    // A value of 2 would need a channel of 510, which does not fit in a byte, so the routine has
    // to throw instead of spilling into the neighbouring channel.
    EXPECT_THROW(HSVToColor(0, 0, 2), std::range_error);
    // Hues outside 0..360 take the last sector's formula (here with f = 0: red and
    // blue) instead of an undefined conversion.
    EXPECT_EQ(HSVToColor(1e300, 1, 1), 0x00FF00FFu);
    EXPECT_EQ(HSVToColor(-60, 1, 1), 0x00FF00FFu);

    // Scores are held to -100..100 and lift one channel from 30 towards 190, red for negative and
    // green for positive: 50 gives 30 + 80 = 110, or 0x6E. The 2.5 row fixes the order of steps:
    // brought to the whole number 2 first, it adds 3 and gives 0x21, whereas 2.5 x 1.6 = 4 would
    // give 0x22. NaN counts as neutral.
    struct Harmony { float score; TQVColor expected; };
    for (const Harmony c : {Harmony{-100, 0xC8BE1E1E}, Harmony{-250, 0xC8BE1E1E}, Harmony{0, 0xC81E1E1E},
                            Harmony{250, 0xC81EBE1E}, Harmony{-0.4f, 0xC81E1E1E}, Harmony{50, 0xC81E6E1E},
                            Harmony{2.5f, 0xC81E211E}, Harmony{1e30f, 0xC81EBE1E}, Harmony{-1e30f, 0xC8BE1E1E},
                            Harmony{std::nanf(""), 0xC81E1E1E}})
        EXPECT_EQ(GuestHarmonyColor(c.score), c.expected) << c.score;

    // Each channel rises by 10 and stops at 255, so 250 becomes 255 and 240 becomes 250. The top
    // byte, 0x12 here, is cleared.
    EXPECT_EQ(LightenColor(0x12F5F0FA), 0x00FFFAFFu); // 250, 240, 245 low byte first
    EXPECT_EQ(LightenColor(0x00000000), 0x000A0A0Au);
    EXPECT_EQ(GPColorToHexStr(0x80FF0A00), "#80FF0A00");
    // Unlike GPColorToHexStr, this one drops the top byte and prints the remaining six digits in
    // the order they have in the number.
    EXPECT_EQ(ColorToHexStr(0xFF0000FF), "#0000FF");
}

TEST(GeometryRoutines, AnglesAndClosedRectangles)
{
    // Angles grow from the positive x axis towards positive y and stay within 0..360, so (0, -1)
    // gives 270 and not -90. Two equal points have no direction; they are pinned to 270.
    struct Case { TQVPointF a, b; float deg; };
    for (const Case c : {Case{{0, 0}, {1, 1}, 45}, Case{{0, 0}, {0, -1}, 270}, Case{{0, 0}, {-1, 0}, 180},
                         Case{{0, 0}, {0, 5}, 90}, Case{{3, 3}, {3, 3}, 270}, Case{{0, 0}, {1, -1}, 315}})
        EXPECT_NEAR(AngleBetweenPoints(c.a, c.b), c.deg, 1e-4) << c.b.X << "," << c.b.Y;
    // The right and bottom edges belong to the rectangle: (10, 10) is a hit and 10.01 is not. Both
    // hit tests must agree on this, whichever rectangle type they take.
    const TQVRectF r = TQVRectF::Create(0, 0, 10, 10);
    EXPECT_TRUE(PtInRectF(r, {10, 10}));
    EXPECT_TRUE(PtInRectF(r, {0, 0}));
    EXPECT_FALSE(PtInRectF(r, {10.01f, 5}));
    EXPECT_TRUE(PtInGPRectF(QRectF(0, 0, 10, 10), QPointF(10, 10)));
}

TEST_F(Drawing, RoundRectangleIsFourArcsJoinedAndClosed)
{
    auto path = F()->CreatePath(TQVFillMode::qvFmAlternate);
    AddRoundRectToPath(path, TQVRect::Create(0, 0, 100, 50), 10);
    const TQVRectF b = path->GetBounds();
    EXPECT_NEAR(b.X, 0, 0.01);
    EXPECT_NEAR(b.Width, 100, 0.01);
    EXPECT_NEAR(b.Height, 50, 0.01);
    EXPECT_TRUE(path->IsVisible(50.f, 1.f));  // straight top edge
    EXPECT_FALSE(path->IsVisible(1.f, 1.f));  // rounded corner cut away
    EXPECT_TRUE(path->IsVisible(5.f, 5.f));
    // A path type byte combines the kind of point with flags, so the close flag is masked out
    // before the comparison. An unclosed figure would leave a gap in its outline when stroked.
    EXPECT_EQ(path->GetPathTypes().back() & PathPointType::CloseSubpath, PathPointType::CloseSubpath);
}

// ---- shared drawing objects

TEST_F(Drawing, SharedObjectsHaveTheirValues)
{
    // Negative levels are red and the others green, with the alpha telling the strength: 0x40 at
    // level 0, 0xFF at level 6. A level beyond the table, such as 99, takes the colour of the last
    // one.
    EXPECT_EQ(PreferenceColor(-6), 0xFFFF0000u);
    EXPECT_EQ(PreferenceColor(0), 0x4000C000u);
    EXPECT_EQ(PreferenceColor(6), 0xFF00C000u);
    EXPECT_EQ(PreferenceColor(99), 0xFF00C000u);
    EXPECT_EQ(HalfBlackPen->GetColor(), 0x80000000u);
    EXPECT_FLOAT_EQ(MaroonDashHairPen->GetWidth(), 0.001f);
    EXPECT_FLOAT_EQ(MaroonDashPen->GetWidth(), 1);
    // The cast is to a reference, so a pen that is not a TQtPen throws std::bad_cast and fails the
    // test instead of giving a null pointer to read through.
    EXPECT_EQ(dynamic_cast<TQtPen&>(*MaroonDashHairPen->GetNativePen()).DashStyle, TQVDashStyle::qvDsDash);
    EXPECT_EQ(HatchBrush->GetColor(), 0u); // not a solid brush
    EXPECT_EQ(VerticalTextFormat->GetFormatFlags(), 0x1002);
    EXPECT_EQ(SeatLabelBottomFormat->GetLineAlignment(), TQVStringAlignment::qvSaNear);
    EXPECT_DOUBLE_EQ(MeasureDpiX, 96);
    const auto& rel = dynamic_cast<TQtPen&>(*RelationLinePen->GetNativePen());
    EXPECT_EQ(rel.StartCap, LineCap::Round);
    ASSERT_TRUE(rel.CustomEndCap.has_value());
    EXPECT_FLOAT_EQ(rel.CustomEndCap->Width, 3);
}

TEST_F(Drawing, NameLabelFontFollowsTheSetting)
{
    // Both fonts are 11 pixels high at this point, yet they must be separate objects. If they were
    // shared, changing the label size would also change the text drawn with Arial11PxFont.
    EXPECT_NE(NameLabelFont, Arial11PxFont);
    EXPECT_FLOAT_EQ(NameLabelFont->GetSize(), 11);
    NameLabelFontSize = 13;
    // The size is read when the drawing objects are built, so the new setting needs this call to
    // show up in NameLabelFont.
    InitDrawingObjects();
    EXPECT_FLOAT_EQ(NameLabelFont->GetSize(), 13);
    EXPECT_FLOAT_EQ(Arial11PxFont->GetSize(), 11);
    EXPECT_EQ(NameLabelFont->GetUnit(), TQVGraphicsUnit::qvGuPixel);
}

TEST_F(Drawing, DarkToBlackRemapsGreysAndTheTwoSystemColours)
{
    auto src = F()->CreateBitmap(5, 1, 0);
    // The last entry differs from the first by one step in blue and must come through unchanged,
    // which shows that the remap matches exact colours and not a range of dark ones. 0xFFF0F0F0 is
    // likewise outside the table.
    const TQVColor in[] = {0xFF7F7F7F, 0xFFF0F0F0, 0xFFD4D0C8, 0xFFAAA8A4, 0xFF7F7F7E};
    for (int i = 0; i < 5; ++i)
        src->SetPixel(i, 0, in[i]);
    auto dst = F()->CreateBitmap(5, 1, 0);
    // Source and target are both 5 x 1, so the picture is drawn unscaled and no pixel is mixed
    // with its neighbour before the exact comparison below.
    F()->CreateCanvasFromImage(dst)->DrawImage(src, TQVRect::Create(0, 0, 5, 1), 0, 0, 5, 1,
                                               TQVGraphicsUnit::qvGuPixel, DarkToBlackImageAttributes);
    const TQVColor out[] = {0xFF000000, 0xFFF0F0F0, 0xFF606060, 0xFF000000, 0xFF7F7F7E};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dst->GetPixel(i, 0), out[i]) << i;
}

TEST_F(Drawing, GridPenColourIsSeenByLaterDrawing)
{
    SetGridPenColor(0xFF00FF00);
    auto bmp = F()->CreateBitmap(20, 5, 0);
    F()->CreateCanvasFromImage(bmp)->DrawLine(GridPen, 0, 2, 19, 2);
    EXPECT_EQ(bmp->GetPixel(0, 2), 0xFF00FF00u);
    SetNameLabelColor(0xFF123456);
    EXPECT_EQ(NameLabelBrush->GetColor(), 0xFF123456u);
}

// ---- rulers

TEST_F(Drawing, HorizontalCentimetreRulerPlacesTicksAndSplitLabels)
{
    UseRecordingFactory();
    TRecordingCanvas cvs(96);
    // The canvas lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local variable. The pointer is declared after cvs and therefore
    // goes first.
    auto canvas = std::shared_ptr<IQVCanvas>(&cvs, [](IQVCanvas*) {});
    DrawHorizontalRuler(TQVUnit::qvUnitCentimeter, canvas, 500, 0, 100);
    // Pixels per millimetre at 96 dpi: 96 / 25.4 = 3.78.
    const float mm = 96 / 25.4f;
    // The 500 pixels hold 500 / 3.78 = 132.3 millimetres, so 132 steps and the tick at zero make
    // 133 lines.
    const auto lines = cvs.Find("DrawLine");
    ASSERT_FALSE(lines.empty());
    // A tick every millimetre up to the end of the ruler, longer every 5 and 10 mm.
    EXPECT_EQ(int(lines.size()), int(std::nearbyint(500 / mm)) + 1);
    // A recorded line has the arguments x1, y1, x2, y2, so index 3 is how far the tick reaches
    // down: 6 for a plain one, 11 for a fifth and 14 for a tenth.
    EXPECT_FLOAT_EQ(lines[1].Args[3], 6);
    EXPECT_FLOAT_EQ(lines[5].Args[3], 11);
    EXPECT_FLOAT_EQ(lines[10].Args[3], 14);
    EXPECT_NEAR(lines[10].Args[0], 10 * mm, 1e-3);
    // The inset is held in the canvas transform, whose element 4 is the shift in x. That is why
    // the tick above stands at exactly 10 mm in its own coordinates.
    EXPECT_NEAR(lines[0].Transform[4], 0.3 * mm, 1e-4); // 0.3 mm in from the edge

    // The ruler reaches 13.2 cm: "0", nine single digits and two calls each for 10 to 13 come to
    // 18 strings, so the bound of 15 below is a loose one.
    const auto texts = cvs.Find("DrawString");
    // "0", then one digit per centimetre, two around the tick from 10 cm on.
    ASSERT_GE(texts.size(), 15u);
    EXPECT_EQ(texts[0].Text, "0");
    EXPECT_FLOAT_EQ(texts[0].Args[0], 9);
    EXPECT_EQ(texts[0].Alignment, TQVStringAlignment::qvSaFar);
    const TCanvasCall* one = nullptr;
    const TCanvasCall* two = nullptr;
    // The two digits of "12" are drawn at the same x, 120 x 3.78 + 1 = 454.5, and differ in
    // alignment. They are therefore found by position and told apart by their text. The pointers
    // lead into texts, which must stay unchanged while they are in use.
    for (const auto& t : texts)
        if (std::fabs(t.Args[0] - (120 * mm + 1)) < 1e-3)
            (t.Text == "1" ? one : two) = &t;
    ASSERT_TRUE(one && two);
    EXPECT_EQ(two->Text, "2");
    EXPECT_EQ(one->Alignment, TQVStringAlignment::qvSaFar);  // left of the tick
    EXPECT_EQ(two->Alignment, TQVStringAlignment::qvSaNear); // right of it
    EXPECT_FLOAT_EQ(one->Args[1], 18);
}

TEST_F(Drawing, RulerSpacingByZoomAndUnit)
{
    UseRecordingFactory();
    // At 40 percent the ticks stand for 5 mm, so the tenth is at 50 mm and reads "5". At 25
    // percent they stand for 10 mm, and the tenth is at 10 cm, whose split label starts with "1".
    // An inch has eight ticks of 96 / 8 = 12 pixels. The pixel unit is ruled in millimetres too.
    struct Case { TQVUnit unit; int zoom; float tickPx; int labelEvery; std::string secondLabel; };
    const float mm = 96 / 25.4f;
    for (const Case& c : {Case{TQVUnit::qvUnitCentimeter, 40, 5 * mm * 0.4f, 10, "5"},
                         Case{TQVUnit::qvUnitCentimeter, 25, 10 * mm * 0.25f, 10, "1"},
                         Case{TQVUnit::qvUnitInch, 100, 12, 8, "1"},
                         Case{TQVUnit::qvUnitPixel, 300, 3 * mm, 10, "1"}}) {
        TRecordingCanvas cvs(96);
        auto canvas = std::shared_ptr<IQVCanvas>(&cvs, [](IQVCanvas*) {});
        DrawHorizontalRuler(c.unit, canvas, 800, 0, c.zoom);
        const auto lines = cvs.Find("DrawLine");
        ASSERT_GT(lines.size(), 12u);
        EXPECT_NEAR(lines[1].Args[0] - lines[0].Args[0], c.tickPx, 1e-3) << UnitToStr(c.unit) << c.zoom;
        const auto texts = cvs.Texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[1], c.secondLabel) << UnitToStr(c.unit) << c.zoom;
        // The label after "0" stands at the tick labelEvery ticks on.
        EXPECT_NEAR(cvs.Find("DrawString")[1].Args[0], lines[size_t(c.labelEvery)].Args[0] + 1, 1e-3);
        // The number of ticks is rounded to the nearest, so the last one may pass the end of the
        // ruler, though by no more than one step.
        EXPECT_LE(lines.back().Args[0], 800.f + c.tickPx); // ticks end with the ruler
    }
}

TEST_F(Drawing, VerticalRulerAndEmptyRulers)
{
    UseRecordingFactory();
    TRecordingCanvas cvs(96);
    auto canvas = std::shared_ptr<IQVCanvas>(&cvs, [](IQVCanvas*) {});
    DrawVerticalRuler(TQVUnit::qvUnitCentimeter, canvas, 600, 50, 100);
    const float mm = 96 / 25.4f;
    bool found = false;
    // The vertical ruler writes "12" as one string beside its tick, where the horizontal one
    // splits it. The flag is needed because a loop that met no such label would check nothing.
    for (const auto& t : cvs.Find("DrawString"))
        if (t.Text == "12") {
            found = true;
            EXPECT_FLOAT_EQ(t.Args[0], 12);
            EXPECT_NEAR(t.Args[1], 120 * mm + 8, 1e-3);
            // The scroll offset is taken off the inset in the y shift: 0.3 x 3.78 - 50 = -48.87.
            // The label's own coordinates do not change with scrolling.
            EXPECT_NEAR(t.Transform[5], 0.3 * mm - 50, 1e-3);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(cvs.Texts().front(), "0");
    EXPECT_TRUE(cvs.GetTransform()->IsIdentity()); // the canvas state is given back

    // A negative length leaves no room for ticks and a zoom of 0 leaves no space between them.
    // Both must return before the first call on the canvas, not even touching its state.
    for (auto [length, offset, zoom] : {std::tuple{-10, 5, 100}, std::tuple{100, 0, 0}}) {
        TRecordingCanvas empty(96);
        DrawVerticalRuler(TQVUnit::qvUnitCentimeter, std::shared_ptr<IQVCanvas>(&empty, [](IQVCanvas*) {}), length,
                          offset, zoom);
        EXPECT_TRUE(empty.Calls.empty()) << length << " " << zoom;
    }
}

TEST_F(Drawing, RulerLabelsLandBesideTheirTickInPixels)
{
    QImage strip(600, 30, QImage::Format_ARGB32_Premultiplied);
    strip.fill(0);
    {
        // The painter has a block of its own so that it has finished with the strip before the
        // pixels are read.
        QPainter painter(&strip);
        DrawHorizontalRuler(TQVUnit::qvUnitCentimeter, CreateCanvasOnPainter(painter), 600, 0, 100);
    }
    const float mm = 96 / 25.4f;
    // The tick falls at 1.13 + 453.54 = 454.68, which rounds to pixel 455. The digits are then
    // looked for in columns 447 to 453 and 457 to 463.
    const int tick = int(std::lround(0.3 * mm + 120 * mm));
    EXPECT_TRUE(inked(strip, QRect(tick - 1, 0, 3, 14)));         // the 14-pixel tick
    EXPECT_TRUE(inked(strip, QRect(tick - 8, 12, 7, 12)));        // "1" left of it
    EXPECT_TRUE(inked(strip, QRect(tick + 2, 12, 7, 12)));        // "2" right of it
    // Starting at row 16 keeps the 14-pixel ticks out of this area, so ink found here could come
    // from text alone. The next label is centred about 38 pixels on, beyond the area.
    EXPECT_FALSE(inked(strip, QRect(tick + 12, 16, 10, 8)));      // nothing further right below
}

// ---- images

TEST_F(Drawing, LoadImageFileCopiesIntoA32BitBitmap)
{
    const std::string name = TempPath("p.png");
    ASSERT_TRUE(solid(7, 3, 0xFF102030)->SaveToFile(name, TQVImageFormat::qvifPng, 0));
    const IQVImagePtr img = LoadImageFile(name);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->GetWidth(), 7u);
    EXPECT_EQ(img->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(std::dynamic_pointer_cast<IQVBitmap>(img)->GetPixel(6, 2), 0xFF102030u);
    std::remove(name.c_str()); // no reference to the file is kept
    EXPECT_EQ(img->GetHeight(), 3u);

    // A 72-dpi file becomes a bitmap of a new bitmap's 96 dpi.
    QImage lowRes(4, 4, QImage::Format_RGB32);
    lowRes.fill(Qt::red);
    // 2835 dots per metre x 0.0254 = 72 dots per inch.
    lowRes.setDotsPerMeterX(2835);
    lowRes.setDotsPerMeterY(2835);
    ASSERT_TRUE(lowRes.save(QString::fromStdString(name), "PNG"));
    EXPECT_NEAR(LoadImageFile(name)->GetHorizontalResolution(), 96, 0.1);
    std::remove(name.c_str());

    // The two failures look different to a caller: a missing file gives a null pointer, while a
    // file that is there but cannot be read as a picture gives an image of width 0. Code that
    // loads images has to check for both.
    EXPECT_EQ(LoadImageFile(TempPath("missing.png")), nullptr);
    const std::string junk = TempPath("junk.png");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(junk) << "not a picture";
    const IQVImagePtr none = LoadImageFile(junk);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetWidth(), 0u);
    std::remove(junk.c_str());
}

TEST_F(Drawing, SvgIsRenderedAt256LikeAnOutsideRenderer)
{
    const std::string svg = TempPath("d.svg"), ref = TempPath("d_ref.png");
    std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
<rect x="10" y="10" width="50" height="30" fill="#0000ff"/>
<circle cx="65" cy="65" r="30" fill="#ff0000" fill-opacity="0.5"/>
<path d="M 5 95 L 50 55 L 95 95 Z" fill="none" stroke="#008000" stroke-width="4"/></svg>)";
    const IQVImagePtr img = LoadImageFile(svg);
    ASSERT_TRUE(img);
    ASSERT_EQ(img->GetWidth(), 256u);
    ASSERT_EQ(img->GetHeight(), 256u);
    // The reference picture comes from the rsvg-convert program, which must be installed. "ok" is
    // printed after a successful exit, so a failed conversion stops the test here and not at a
    // puzzling pixel difference.
    ASSERT_EQ(RunCommand("rsvg-convert -w 256 -h 256 -o " + ref + " " + svg + " && echo ok"), "ok\n");
    const QImage theirs = QImage(QString::fromStdString(ref)).convertToFormat(QImage::Format_ARGB32);
    const QImage ours = Pixels(img);
    ASSERT_EQ(theirs.size(), ours.size());
    double diff = 0;
    int far = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            // The sum of four channel differences, from 0 for equal pixels to 1020. The mean may
            // reach 4, and fewer than 655 of the 65536 pixels may differ by more than 64.
            const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
            diff += d;
            far += d > 64;
        }
    EXPECT_LT(diff / (256.0 * 256.0), 4.0);
    EXPECT_LT(far, 256 * 256 / 100); // edges may differ, areas may not
    std::remove(svg.c_str());
    std::remove(ref.c_str());
}

TEST_F(Drawing, WideSvgIsFittedKeepingItsAspectRatio)
{
    // A 200 x 100 drawing fitted into 256 x 256 becomes 256 x 128 and is centred in rows 64 to
    // 191. Rows 40 and 200 are therefore outside it, and column 1 is inside.
    const std::string svg = TempPath("wide.svg");
    std::ofstream(svg) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<rect width="200" height="100" fill="#00ff00"/></svg>)";
    const QImage px = Pixels(LoadImageFile(svg));
    EXPECT_EQ(qAlpha(px.pixel(128, 40)), 0);   // above the fitted drawing: transparent
    EXPECT_EQ(px.pixel(128, 128), 0xFF00FF00u);
    EXPECT_EQ(px.pixel(1, 100), 0xFF00FF00u);   // full width
    EXPECT_EQ(qAlpha(px.pixel(128, 200)), 0);
    std::remove(svg.c_str());
}

// Compressed data that Qt would take for an SVG, read as a stream or a file without an SVG
// name: a small file that inflates without end is no picture.
TEST_F(Drawing, CompressedDataIsNoPictureOutsideTheSvgReader)
{
    const std::string name = TempPath("bomb.bin");
    gzFile f = gzopen(name.c_str(), "wb9");
    ASSERT_NE(f, nullptr);
    gzputs(f, R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)");
    // One megabyte of spaces, written 80 times below. Deflate shrinks such a run about a
    // thousandfold, so the file stays small while its content would unpack to 80 megabytes.
    const std::string spaces(size_t(1) << 20, ' ');
    for (int i = 0; i < 80; ++i)
        gzwrite(f, spaces.data(), unsigned(spaces.size()));
    gzputs(f, "</svg>");
    // Closing writes out what zlib still holds, so it has to come before the three loaders read
    // the file.
    gzclose(f);
    std::ifstream in(name, std::ios::binary);
    const IQVImagePtr streamed = F()->LoadImageFromStream(in);
    EXPECT_TRUE(!streamed || streamed->GetWidth() == 0);
    const IQVImagePtr loaded = F()->LoadImage(name);
    EXPECT_TRUE(!loaded || loaded->GetWidth() == 0);
    const IQVImagePtr read = LoadImageFile(name);
    EXPECT_TRUE(!read || read->GetWidth() == 0);
    std::remove(name.c_str());
}

TEST_F(Drawing, JpegStreamHasWhiteForTransparencyAndPngKeepsAlpha)
{
    auto img = F()->CreateBitmap(32, 16, 0); // transparent
    // The left half becomes opaque blue and the right half stays transparent. The probes at x = 4
    // and x = 24 are well away from the border at 16, where JPEG compression would blur the two.
    F()->CreateCanvasFromImage(img)->FillRectangle(F()->CreateSolidBrush(0xFF0000FF), 0, 0, 16, 16);
    auto jpeg = ImageToJpegStream(img);
    ASSERT_TRUE(jpeg);
    // The stream must come back positioned at its start, since copying its buffer to a file begins
    // at the read position.
    EXPECT_EQ(jpeg->tellg(), 0);
    const std::string jpgName = TempPath("s.jpg");
    std::ofstream(jpgName, std::ios::binary) << jpeg->rdbuf();
    const std::string out = RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + jpgName +
                                "'); print(im.format, im.getpixel((24, 8)), im.getpixel((4, 8)))\"");
    int r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
    // Six matched numbers also prove that the file has three channels; a grey or four-channel
    // picture would print differently and fail here.
    ASSERT_EQ(std::sscanf(out.c_str(), "JPEG (%d, %d, %d) (%d, %d, %d)", &r, &g, &b, &r2, &g2, &b2), 6) << out;
    EXPECT_GE(std::min({r, g, b}), 250);
    EXPECT_LE(r2, 8);
    EXPECT_GE(b2, 245);
    std::remove(jpgName.c_str());

    auto png = ImageToPngStream(img);
    ASSERT_TRUE(png);
    // A PNG file starts with one non-text byte followed by the letters "PNG". Taking a copy with
    // str() does not move the read position, so the stream can still be loaded on the next line.
    EXPECT_EQ(png->str().substr(1, 3), "PNG");
    const IQVImagePtr back = F()->LoadImageFromStream(*png);
    // The white background went into the JPEG alone: the source bitmap is still transparent after
    // the conversion.
    EXPECT_EQ(std::dynamic_pointer_cast<IQVBitmap>(img)->GetPixel(20, 4), 0u);
    EXPECT_EQ(ToQImage(back).pixelColor(20, 4).alpha(), 0);
    EXPECT_EQ(ImageToJpegStream(F()->CreateBitmap(0, 0, 0)), nullptr);

    const std::string name = TempPath("saved.jpg");
    EXPECT_TRUE(SaveImageAsJpeg(img, name));
    EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + name + "').format)\""),
              "JPEG\n");
    std::remove(name.c_str());
}

TEST_F(Drawing, ResizeGivesExactlyTheAskedSize)
{
    // A square source and a 64 x 30 target show that the picture is stretched to fit, with no
    // regard for its aspect ratio.
    auto small = solid(10, 10, 0xFF00FF00);
    auto big = ResizeImage(small, 64, 30);
    EXPECT_EQ(big->GetWidth(), 64u);
    EXPECT_EQ(big->GetHeight(), 30u);
    EXPECT_EQ(big->GetPixel(32, 15), 0xFF00FF00u);
}

TEST_F(Drawing, ImageListVariantsAndNames)
{
    TQVImageList list;
    const std::string name = TempPath("A.PNG");
    auto src = F()->CreateBitmap(2, 1, 0);
    src->SetPixel(0, 0, 0xFFFFFFFF);
    src->SetPixel(1, 0, 0xFF000000);
    ASSERT_TRUE(src->SaveToFile(name, TQVImageFormat::qvifPng, 0));
    const int idx = list.AddImage(name);
    ASSERT_EQ(idx, 0);
    std::string lower = name;
    // Swaps the final "A.PNG" for "a.png". This test writes no file of that name, so on a
    // case-sensitive file system the index must come from the list's names and not from loading.
    lower.replace(lower.size() - 5, 5, "a.png");
    EXPECT_EQ(list.AddImage(lower), idx); // same name ignoring case
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.AddImage(TempPath("none.png")), -1);
    EXPECT_EQ(list.AddGPImage("empty", nullptr), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Width(), 2);

    // GlobalImageMap is shared by the whole program, so the entry is cleared again below and does
    // not reach other tests.
    GlobalImageMap.AddImage("A.png", src);
    EXPECT_FALSE(GlobalImageMap.HasImage("a.png")); // the map keeps case apart
    EXPECT_EQ(GlobalImageMap.GetImage("A.png"), src);
    GlobalImageMap.Clear();

    // White greyed has an alpha of 0.2 x 4 = 0.8, or 0xCC. Black has just its own alpha in the
    // sum, 0.2 x 1, or 0x33. Faded gives 0.3 x 255 = 76.5, rounded to 0x4D.
    struct Case { const char* what; int variant; TQVColor white, black; };
    // Greyed: colours x 1.2 clamp, alpha 0.2 (r + g + b + a); faded: alpha x 0.3.
    for (const Case c : {Case{"normal", 0, 0xFFFFFFFF, 0xFF000000}, Case{"greyed", 1, 0xCCFFFFFF, 0x33000000},
                         Case{"faded", 2, 0x4DFFFFFF, 0x4D000000}}) {
        auto dst = F()->CreateBitmap(2, 1, 0);
        auto cvs = F()->CreateCanvasFromImage(dst);
        if (c.variant == 0)
            list.Draw(cvs, idx, 0, 0, 2, 1, TFilterState::fsSelected);
        else if (c.variant == 1)
            list.Draw(cvs, idx, 0, 0, 2, 1, TFilterState::fsUnselected);
        else
            list.DrawTransparent(cvs, idx, 0, 0, 2, 1);
        const TQVColor got[] = {dst->GetPixel(0, 0), dst->GetPixel(1, 0)};
        const TQVColor want[] = {c.white, c.black};
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(int(got[i] >> 24), int(want[i] >> 24), 1) << c.what << i;
            // The lowest byte is enough, because white and black have equal channels. The
            // tolerance allows for rounding when colours are stored multiplied by alpha.
            EXPECT_NEAR(int(got[i] & 0xFF), int(want[i] & 0xFF), 2) << c.what << i;
        }
    }
    auto dst = F()->CreateBitmap(2, 1, 0);
    auto cvs = F()->CreateCanvasFromImage(dst);
    // Count() is the first index past the end and -1 is what a failed AddImage returns; both must
    // draw nothing.
    list.Draw(cvs, list.Count(), 0, 0, 2, 1, TFilterState::fsSelected);
    list.DrawGreyed(cvs, -1, 0, 0, 2, 1);
    EXPECT_EQ(dst->GetPixel(0, 0), 0u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 2); // not reset by Clear
    std::remove(name.c_str());
}

TEST_F(Drawing, LoadingWorksWithTheRecordingFactory)
{
    auto fake = UseRecordingFactory();
    const std::string name = TempPath("any.png");
    std::ofstream(name) << "x";
    // The file holds a single letter and no picture, so the width of 12 below can come from this
    // registration alone.
    fake->RegisterImage(name, 12, 7);
    const IQVImagePtr img = LoadImageFile(name);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->GetWidth(), 12u);
    TQVImageList list;
    EXPECT_EQ(list.AddImage(name), 0);
    std::remove(name.c_str());
}
