// The Qt implementation of the drawing interfaces, checked by rendering into
// bitmaps and probing pixels, and by decoding its files with an outside decoder.
#include "qtapp.h"
#include "ui/picturereader.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

using namespace qv;
using namespace qv::Testing;

namespace {

IQVGraphicsFactoryPtr F() { return GetGraphicsFactory(); }

// Partly covered edge pixels count as painted, since one step of alpha is enough.
bool painted(const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) != 0; }

} // namespace

// A 5 x 5 square is doubled to 10 x 10 and then moved by 50, so it covers columns 50 to 59. With
// the steps the other way round the move would be doubled as well and the square would start at
// column 100, outside the bitmap.
TEST(GDIPlusCanvas, TransformsArePrependedInCallOrder)
{
    auto bmp = NewBitmap(100, 100);
    auto cvs = bmp->GetGraphics();
    cvs->TranslateTransform(50.f, 0.f);
    cvs->ScaleTransform(2.f, 2.f); // acts first: the square is scaled, then moved
    cvs->FillRectangle(F()->CreateSolidBrush(0xFFFF0000), 0, 0, 5, 5);
    cvs.reset();
    const QImage img = Pixels(bmp);
    EXPECT_EQ(img.pixel(50, 0), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(59, 9), 0xFFFF0000u);
    EXPECT_FALSE(painted(img, 60, 5));
    EXPECT_FALSE(painted(img, 49, 5));
}

TEST(GDIPlusCanvas, RotationIsClockwiseOnScreenAndMatrixOpsPrepend)
{
    auto m = F()->CreateMatrix();
    m->Translate(10, 0);
    m->Rotate(90); // prepended: rotate first, then move
    // With y running down, a quarter turn clockwise takes (1, 0) to (0, 1), and the move then
    // gives (10, 1).
    const TQVPointF p = m->TransformPoint({1, 0});
    EXPECT_NEAR(p.X, 10, 1e-5);
    EXPECT_NEAR(p.Y, 1, 1e-5);

    auto r = F()->CreateMatrix();
    r->RotateAt(90, {5, 5});
    // The point lies 5 to the right of the centre (5, 5), so the turn puts it 5 below the centre,
    // at (5, 10).
    const TQVPointF q = r->TransformPoint({10, 5});
    EXPECT_NEAR(q.X, 5, 1e-4);
    EXPECT_NEAR(q.Y, 10, 1e-4);
    EXPECT_TRUE(r->IsInvertible());
    // The matrix is inverted in place; the same object now takes the turned point back to x = 10.
    r->Invert();
    EXPECT_NEAR(r->TransformPoint(q).X, 10, 1e-4);
}

TEST(GDIPlusCanvas, OneCanvasPerBitmapAtATime)
{
    auto bmp = NewBitmap(4, 4);
    auto first = bmp->GetGraphics();
    EXPECT_THROW(bmp->GetGraphics(), std::logic_error);
    first.reset();
    // The canvas returned here is dropped at the end of the statement, so the bitmap is free again
    // afterwards.
    EXPECT_NO_THROW(bmp->GetGraphics());
}

TEST(GDIPlusCanvas, GetTransformIsAnIndependentCopy)
{
    // The bitmap's own handle is gone after this statement, so the canvas has to stay usable
    // without the caller holding the bitmap.
    auto cvs = NewBitmap(10, 10)->GetGraphics();
    cvs->TranslateTransform(3.f, 4.f);
    auto m = cvs->GetTransform();
    cvs->TranslateTransform(100.f, 100.f);
    EXPECT_FLOAT_EQ(m->OffsetX(), 3);
    EXPECT_FLOAT_EQ(m->OffsetY(), 4);
    // Moving the copy must not reach the canvas: its offset stays 3 + 100 = 103 and does not
    // become 110.
    m->Translate(7, 7);
    EXPECT_FLOAT_EQ(cvs->GetTransform()->OffsetX(), 103);
}

TEST(GDIPlusCanvas, SmoothingModeKeepsValidValuesOnly)
{
    auto cvs = NewBitmap(10, 10)->GetGraphics();
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    // A value outside the accepted modes is ignored by the setter, which keeps the mode set before
    // instead of falling back to the default.
    cvs->SetSmoothingMode(TQVSmoothingMode(5));
    EXPECT_EQ(cvs->GetSmoothingMode(), TQVSmoothingMode::qvSmAntiAlias);
    // The 8x4 and 8x8 modes, set on the native object, read as default.
    for (int raw : {5, 6, -1}) {
        // The native field is written directly, past the setter that has just been seen to ignore
        // 5, so the getter's own treatment of such values is what gets checked.
        dynamic_cast<TQtGraphics*>(cvs->GetNativeCanvas())->SmoothingMode = raw;
        EXPECT_EQ(cvs->GetSmoothingMode(), TQVSmoothingMode::qvSmDefault) << raw;
    }
}

TEST(GDIPlusCanvas, SaveAndRestoreByToken)
{
    auto cvs = NewBitmap(10, 10)->GetGraphics();
    // The token stands for the state before the move, which is the identity; going back to it must
    // undo both the move and the scale in one step.
    const uint32_t outer = cvs->Save();
    cvs->TranslateTransform(5.f, 0.f);
    // The token of the inner state is not kept, because restoring the outer one has to discard it.
    cvs->Save();
    cvs->ScaleTransform(3.f, 3.f);
    cvs->Restore(outer); // also drops the inner state
    EXPECT_TRUE(cvs->GetTransform()->IsIdentity());
    cvs->Restore(outer); // unknown by now: nothing happens
    EXPECT_TRUE(cvs->GetTransform()->IsIdentity());
}

// Each call gets an empty span and must return without an error. The pens and brushes are opaque
// black, so a stray mark of theirs would show in the pixel scan.
TEST(GDIPlusCanvas, EmptyPointArraysDrawNothing)
{
    auto bmp = NewBitmap(10, 10);
    auto cvs = bmp->GetGraphics();
    auto pen = F()->CreatePen(0xFF000000, 1);
    cvs->DrawLines(pen, {});
    cvs->DrawPolygon(pen, {});
    cvs->FillPolygon(F()->CreateSolidBrush(0xFF000000), {}, TQVFillMode::qvFmAlternate);
    cvs->DrawCurve(pen, {});
    cvs->TransformPoints(TQVCoordinateSpace::qvCsDevice, TQVCoordinateSpace::qvCsWorld, {});
    cvs.reset();
    const QImage img = Pixels(bmp);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_FALSE(painted(img, x, y));
}

TEST(GDIPlusCanvas, PageUnitScalesToTheDevice)
{
    auto bmp = NewBitmap(200, 50);
    auto cvs = bmp->GetGraphics();
    // The pixel numbers below hold at 96 dots per inch, so the test stops here if the bitmap
    // reports another resolution.
    ASSERT_FLOAT_EQ(cvs->GetDpiX(), 96);
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuInch);
    // In inches the rectangle runs from 1 to 1.5 across and 0 to 0.25 down. At 96 dots per inch
    // that is columns 96 to 143 and rows 0 to 23, which is why (143, 23) is painted and column 144
    // is not.
    cvs->FillRectangle(F()->CreateSolidBrush(0xFF0000FF), 1.f, 0.f, 0.5f, 0.25f);
    TQVPointF pts[] = {{1, 0}};
    // The target space comes first and the source space second; the points are changed in place,
    // so world x = 1 comes back as device x = 96.
    cvs->TransformPoints(TQVCoordinateSpace::qvCsDevice, TQVCoordinateSpace::qvCsWorld, pts);
    EXPECT_FLOAT_EQ(pts[0].X, 96);
    cvs.reset();
    const QImage img = Pixels(bmp);
    EXPECT_TRUE(painted(img, 96, 0));
    EXPECT_TRUE(painted(img, 143, 23));
    EXPECT_FALSE(painted(img, 144, 10));
    EXPECT_FALSE(painted(img, 95, 10));
}

// A pen 4 wide on the edge at x = 10 covers columns 10 to 13 when inset and 8 to 11 when centred.
// Pixels 9 and 14 therefore tell the inset pen from a centred one and from a wider one.
TEST(GDIPlusCanvas, InsetPenStaysInsideTheShape)
{
    auto bmp = NewBitmap(40, 40);
    auto cvs = bmp->GetGraphics();
    auto centre = F()->CreatePen(0xFF000000, 4);
    auto inset = centre->Clone();
    inset->SetAlignment(TQVPenAlignment::qvPaInset);
    cvs->DrawRectangle(inset, 10, 10, 20, 20);
    cvs.reset();
    QImage img = Pixels(bmp);
    EXPECT_TRUE(painted(img, 10, 20));
    EXPECT_TRUE(painted(img, 13, 20));
    EXPECT_FALSE(painted(img, 14, 20));
    EXPECT_FALSE(painted(img, 9, 20)); // a centred pen would reach x = 8

    auto bmp2 = NewBitmap(40, 40);
    auto cvs2 = bmp2->GetGraphics();
    // The original pen is used here after its clone was made inset, so this also shows that the
    // clone's alignment did not pass back to it.
    cvs2->DrawRectangle(centre, 10, 10, 20, 20);
    cvs2.reset();
    EXPECT_TRUE(painted(Pixels(bmp2), 8, 20));
}

TEST(GDIPlusCanvas, ClipReplacesIntersectsAndExcludes)
{
    auto bmp = NewBitmap(30, 10);
    auto cvs = bmp->GetGraphics();
    auto brush = F()->CreateSolidBrush(0xFF00FF00);
    // The clip starts as columns 0 to 19, the intersection leaves 5 to 19, and the exclusion takes
    // out 10 and 11. The table below probes both sides of each border this leaves.
    cvs->SetClip(TQVRectF::Create(0, 0, 20, 10));
    cvs->IntersectClip(TQVRectF::Create(5, 0, 30, 10));
    cvs->ExcludeClip(TQVRectF::Create(10, 0, 2, 10));
    cvs->FillRectangle(brush, 0, 0, 30, 10);
    cvs.reset();
    const QImage img = Pixels(bmp);
    struct Case { int x; bool in; };
    for (const Case c : {Case{4, false}, Case{5, true}, Case{9, true}, Case{10, false}, Case{11, false},
                         Case{12, true}, Case{19, true}, Case{20, false}})
        EXPECT_EQ(painted(img, c.x, 5), c.in) << c.x;
}

TEST(GDIPlusCanvas, ImageAttributesRemapAndColourMatrix)
{
    auto src = NewBitmap(3, 1);
    src->SetPixel(0, 0, 0xFF7F7F7F);
    src->SetPixel(1, 0, 0xFFF0F0F0);
    src->SetPixel(2, 0, 0xFF102030);
    auto attrs = F()->CreateImageAttributes();
    // The map replaces one exact colour: the mid grey turns black while the lighter grey beside it
    // has to come through unchanged.
    const TQVColorMap map[] = {{0xFF7F7F7F, 0xFF000000}};
    attrs->SetRemapTable(map);
    attrs->SetRemapTable({}); // empty: the table stays
    auto dst = NewBitmap(3, 1);
    auto cvs = dst->GetGraphics();
    cvs->DrawImage(src, TQVRect::Create(0, 0, 3, 1), 0, 0, 3, 1, TQVGraphicsUnit::qvGuPixel, attrs);
    EXPECT_EQ(dst->GetPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(dst->GetPixel(1, 0), 0xFFF0F0F0u);

    TQVColorMatrix half = TQVColorMatrix::Identity();
    // The last diagonal entry but one scales alpha, so an opaque pixel should come out with 255 *
    // 0.5, about 128, and its colours as they were.
    half.M[3][3] = 0.5f;
    auto faded = F()->CreateImageAttributes();
    faded->SetColorMatrix(half);
    // The target already holds the opaque pixels of the first drawing. Blending over them would
    // leave alpha at 255, so the faded pixels have to replace them for their own alpha to be read
    // back.
    cvs->SetCompositingMode(TQVCompositingMode::qvCmSourceCopy);
    cvs->DrawImage(src, TQVRectF::Create(0, 0, 3, 1), 0.f, 0.f, 3.f, 1.f, TQVGraphicsUnit::qvGuPixel, faded);
    cvs.reset();
    const TQVColor c = dst->GetPixel(2, 0);
    EXPECT_NEAR(int(c >> 24), 128, 1);
    EXPECT_NEAR(int((c >> 16) & 0xFF), 0x10, 2);
    EXPECT_NEAR(int(c & 0xFF), 0x30, 2);
}

TEST(GDIPlusCanvas, SourceRectangleOutsideTheImageDrawsNothing)
{
    auto strip = NewBitmap(32, 16);
    // The canvas made here is dropped with the statement, which leaves the strip free to be used
    // as a source.
    strip->GetGraphics()->Clear(0xFF0000FF);
    auto dst = NewBitmap(16, 16);
    auto cvs = dst->GetGraphics();
    // The source starts at x = 32, just past the right edge of the 32 pixel strip, as for a third
    // sub-image of 16 when there are two. Nothing may be drawn, not even a stretched edge column;
    // x = 16, the second sub-image, then draws normally.
    cvs->DrawImage(strip, TQVRect::Create(0, 0, 16, 16), 32, 0, 16, 16, TQVGraphicsUnit::qvGuPixel);
    EXPECT_EQ(dst->GetPixel(8, 8), 0u);
    cvs->DrawImage(strip, TQVRect::Create(0, 0, 16, 16), 16, 0, 16, 16, TQVGraphicsUnit::qvGuPixel);
    EXPECT_EQ(dst->GetPixel(8, 8), 0xFF0000FFu);
}

// The figures rest on the substitute fonts, Liberation Sans for Arial and DejaVu Sans for Tahoma,
// so the family names are checked before anything is measured.
TEST(GDIPlusCanvas, TextIsMeasuredAt96DpiWithTheSubstituteFont)
{
    auto font = F()->CreateFont("Arial", 20, FontStyle::Regular, TQVGraphicsUnit::qvGuPixel);
    const auto& native = dynamic_cast<TQtFont&>(*font->GetNativeFont());
    EXPECT_EQ(QFontInfo(native.ToQFont(20)).family(), "Liberation Sans");
    EXPECT_EQ(FamilyForQt("Tahoma"), "DejaVu Sans");

    auto cvs = NewBitmap(300, 60)->GetGraphics();
    const TQVRectF box = cvs->MeasureString("Table 12", font, TQVPointF{10, 5}, nullptr);
    EXPECT_FLOAT_EQ(box.X, 10);
    EXPECT_FLOAT_EQ(box.Y, 5);
    EXPECT_GT(box.Width, 60);
    EXPECT_LT(box.Width, 90);
    EXPECT_NEAR(box.Height, 23, 1.5); // Liberation Sans line spacing is 1.149 em

    // Point fonts grow with the resolution of the canvas, pixel fonts do not.
    auto pt = F()->CreateFont("Arial", 12, 0, TQVGraphicsUnit::qvGuPoint);
    // Twelve points at 96 dots per inch are 12 * 96 / 72 = 16 pixels, and the line spacing of
    // 1.149 em makes about 18.4 of them.
    EXPECT_NEAR(pt->GetHeight(96), 16 * 1.149, 0.5);
    // A resolution of 0 is taken as 96, so both calls give one height.
    EXPECT_FLOAT_EQ(pt->GetHeight(0), pt->GetHeight(96));
    EXPECT_NEAR(pt->GetHeight(192), 2 * pt->GetHeight(96), 0.5);
}

// Far alignment makes the origin the right end of the text and centred line alignment makes it the
// middle of its height, so the measured box ends at x = 100 and is centred on y = 30. The drawn
// ink must then agree with the measured box.
TEST(GDIPlusCanvas, StringFormatPlacesTextAroundTheOrigin)
{
    auto font = F()->CreateFont("Arial", 20, 0, TQVGraphicsUnit::qvGuPixel);
    auto far = F()->CreateStringFormat(0);
    far->SetAlignment(TQVStringAlignment::qvSaFar);
    far->SetLineAlignment(TQVStringAlignment::qvSaCenter);
    auto bmp = NewBitmap(200, 60);
    auto cvs = bmp->GetGraphics();
    const TQVRectF box = cvs->MeasureString("WWW", font, TQVPointF{100, 30}, far);
    EXPECT_NEAR(box.Right(), 100, 0.01);
    EXPECT_NEAR(box.Y + box.Height / 2, 30, 0.01);
    cvs->DrawString("WWW", font, TQVPointF{100, 30}, far, F()->CreateSolidBrush(0xFF000000));
    cvs.reset();
    const QImage img = Pixels(bmp);
    // The extremes start reversed, so a drawing without ink leaves maxX at -1 and fails the lower
    // bound of 95 below.
    int minX = 200, maxX = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (painted(img, x, y)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_LE(maxX, 100);
    EXPECT_GE(maxX, 95);
    EXPECT_NEAR(minX, 100 - box.Width, 3);
}

// Texts are laid out once and kept: each drawing still goes to its own rectangle,
// wraps at its own width and is cut at the rectangle's edges.
TEST(GDIPlusText, KeptLayoutsFollowTheirRectangle)
{
    auto font = F()->CreateFont("Arial", 14, 0, TQVGraphicsUnit::qvGuPixel);
    auto centre = F()->CreateStringFormat(0);
    centre->SetAlignment(TQVStringAlignment::qvSaCenter);
    centre->SetLineAlignment(TQVStringAlignment::qvSaCenter);
    auto black = F()->CreateSolidBrush(0xFF000000);
    auto bmp = NewBitmap(240, 120);
    auto cvs = bmp->GetGraphics();
    cvs->DrawString("Table 7", font, TQVRectF::Create(10, 10, 80, 30), centre, black);
    // The second rectangle lies exactly 120 right of and 60 below the first. The shift is in whole
    // pixels, so the two texts must match pixel for pixel, even along their soft edges.
    cvs->DrawString("Table 7", font, TQVRectF::Create(130, 70, 80, 30), centre, black);
    cvs.reset();
    const QImage img = Pixels(bmp);
    int inked = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 90; ++x) {
            ASSERT_EQ(img.pixel(x, y), img.pixel(x + 120, y + 60)) << x << "," << y;
            // Two blank rectangles would match as well, so the ink is counted to prove that text
            // was drawn at all.
            inked += painted(img, x, y);
        }
    EXPECT_GT(inked, 40);

    auto measure = NewBitmap(10, 10)->GetGraphics();
    const std::string name = "Guest with a rather long name";
    const float oneLine = measure->MeasureString(name, font, TQVRectF::Create(0, 0, 400, 100), centre).Height;
    // At 60 pixels the name has to wrap to three lines or more to pass 2.5 line heights. Measuring
    // at 400 again afterwards must give the very first height, so the narrow layout may not be
    // reused for the wide rectangle.
    EXPECT_GT(measure->MeasureString(name, font, TQVRectF::Create(0, 0, 60, 100), centre).Height, 2.5f * oneLine);
    EXPECT_EQ(measure->MeasureString(name, font, TQVRectF::Create(0, 0, 400, 100), centre).Height, oneLine);
    auto bold = F()->CreateFont("Arial", 14, FontStyle::Bold, TQVGraphicsUnit::qvGuPixel);
    // The same text in another style needs a layout of its own; reusing the regular one would make
    // both widths equal.
    EXPECT_GT(measure->MeasureString(name, bold, TQVPointF{0, 0}, nullptr).Width,
              measure->MeasureString(name, font, TQVPointF{0, 0}, nullptr).Width);
}

TEST(GDIPlusText, TextWiderThanItsRectangleIsCutStraightOrTurned)
{
    auto font = F()->CreateFont("Arial", 20, 0, TQVGraphicsUnit::qvGuPixel);
    auto noWrap = F()->CreateStringFormat(StringFormatFlags::NoWrap);
    // At 30 degrees the cut edges run aslant across the pixels, so cutting to an upright device
    // rectangle would let ink out at the corners.
    for (const float angle : {0.f, 30.f}) {
        auto bmp = NewBitmap(200, 200);
        auto cvs = bmp->GetGraphics();
        cvs->TranslateTransform(100, 100);
        cvs->RotateTransform(angle);
        const QTransform toDevice = QTransform().translate(100, 100).rotate(angle);
        // Drawing twice over the same place sends the second pass through the kept layout, which
        // must be cut just as the first was.
        for (int pass = 0; pass < 2; ++pass) // the second from the kept layout
            cvs->DrawString("WWWWWWWWWW", font, TQVRectF::Create(-40, -15, 80, 30), noWrap,
                            F()->CreateSolidBrush(0xFF000000));
        cvs.reset();
        const QImage img = Pixels(bmp);
        // The rectangle of 80 x 30 is widened by 1.5 on each side, which leaves room for soft edge
        // pixels while a letter running on past the edge is still caught.
        const QPolygonF inside = toDevice.map(QPolygonF(QRectF(-41.5, -16.5, 83, 33)));
        int inked = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (painted(img, x, y)) {
                    ++inked;
                    // The pixel's centre is tested, hence the added half, because whole
                    // coordinates name the pixel's corner.
                    ASSERT_TRUE(inside.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill))
                        << angle << " degrees: " << x << "," << y;
                }
        EXPECT_GT(inked, 400) << angle;
    }
}

TEST(GDIPlusObjects, BrushColourOnlyForSolidBrushes)
{
    auto solid = F()->CreateSolidBrush(0x80112233);
    EXPECT_EQ(solid->GetColor(), 0x80112233u);
    solid->SetColor(0xFF445566);
    EXPECT_EQ(solid->GetColor(), 0xFF445566u);
    // One brush of each non-solid kind made here, with the gradient built both from a rectangle
    // with an angle and from two points; they must all answer colour 0 and refuse a new one.
    for (const auto& b : {F()->CreateHatchBrush(HatchStyle::ForwardDiagonal, 0x80000000, 0x00FFFFFF),
                          F()->CreateLinearGradientBrush(TQVRectF::Create(0, 0, 10, 10), 0xFF000000, 0xFFFFFFFF, 45),
                          F()->CreateLinearGradientBrush(TQVPointF{0, 0}, TQVPointF{1, 1}, 0xFF000000, 0xFFFFFFFF)}) {
        EXPECT_EQ(b->GetColor(), 0u);
        try {
            b->SetColor(0xFF000000);
            // Recorded without leaving the loop, so the remaining brushes are still tried.
            ADD_FAILURE() << "SetColor on a non-solid brush did not fail";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "SetColor only supported on solid brushes");
        }
    }
}

TEST(GDIPlusObjects, HatchBrushPaintsPatternOverBackColour)
{
    auto bmp = NewBitmap(16, 16);
    auto cvs = bmp->GetGraphics();
    cvs->FillRectangle(F()->CreateHatchBrush(HatchStyle::Cross, 0xFF000000, 0xFFFFFFFF), 0, 0, 16, 16);
    cvs.reset();
    const QImage img = Pixels(bmp);
    // A pixel is counted just when it is pure black or pure white; a blended one adds 0 to the
    // white count. The lines of the cross must be there, yet cover less than the ground between
    // them.
    int black = 0, white = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            (img.pixel(x, y) == 0xFF000000u ? black : white) += img.pixel(x, y) == 0xFFFFFFFFu || img.pixel(x, y) == 0xFF000000u;
    EXPECT_GT(black, 0);
    EXPECT_GT(white, black);
}

TEST(GDIPlusObjects, PenSettingsAndEmptyDashPattern)
{
    auto pen = F()->CreatePen(0xFF800000, 1);
    pen->SetDashStyle(TQVDashStyle::qvDsDash);
    pen->SetDashPattern({});
    // A reference to the pen's native object, so the later changes made through the pen are seen
    // here without fetching it again.
    const auto& n = dynamic_cast<TQtPen&>(*pen->GetNativePen());
    // The empty pattern is ignored and the dash style stays; the two-entry pattern below switches
    // the style to custom by itself.
    EXPECT_EQ(n.DashStyle, TQVDashStyle::qvDsDash);
    const float pattern[] = {2, 1};
    pen->SetDashPattern(pattern);
    EXPECT_EQ(n.DashStyle, TQVDashStyle::qvDsCustom);
    auto cap = F()->CreateAdjustableArrowCap(5, 3, true);
    pen->SetCustomEndCap(cap);
    cap.reset(); // the pen keeps its own copy
    ASSERT_TRUE(n.CustomEndCap.has_value());
    EXPECT_FLOAT_EQ(n.CustomEndCap->Height, 5);
    auto clone = pen->Clone();
    // Recolouring the clone must leave the original with its own colour.
    clone->SetColor(0xFF000000);
    EXPECT_EQ(pen->GetColor(), 0xFF800000u);
}

// A width of 0.001 would cover next to nothing if taken literally. The line must still show on its
// row, and the blank pixel two rows above rules out a broad one.
TEST(GDIPlusObjects, HairlinePenDrawsOnePixel)
{
    auto bmp = NewBitmap(20, 20);
    auto cvs = bmp->GetGraphics();
    cvs->DrawLine(F()->CreatePen(0xFF808080, 0.001f), 0, 10, 19, 10);
    cvs.reset();
    const QImage img = Pixels(bmp);
    EXPECT_TRUE(painted(img, 5, 10));
    EXPECT_FALSE(painted(img, 5, 8));
}

// Wrapping checks what it is given: a pen passed as a brush and a null pointer both raise
// invalid_argument, and the first names the kind expected.
TEST(GDIPlusObjects, WrapNativeChecksTheKindOfObject)
{
    auto pen = F()->CreatePen(0xFF000000, 1);
    try {
        F()->WrapNativeBrush(pen->GetNativePen(), false);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "WrapNativeBrush expects a TGPBrush");
    }
    EXPECT_THROW(F()->WrapNativeMatrix(nullptr, false), std::invalid_argument);
    auto wrapped = F()->WrapNativePen(pen->GetNativePen(), false);
    // Set through the wrapper and read through the original: wrapping shares the native object and
    // does not copy it.
    wrapped->SetWidth(3);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 3); // same native pen
    auto bmp = NewBitmap(4, 4);
    auto asImage = F()->WrapNativeImage(bmp->GetNativeImage(), false);
    EXPECT_EQ(asImage->GetWidth(), 4u);
    EXPECT_EQ(std::dynamic_pointer_cast<IQVBitmap>(asImage), nullptr); // a bitmap wraps as an image
}

TEST(GDIPlusObjects, BitmapFormatsAndClone)
{
    // A format of 0 selects 32 bits with alpha.
    EXPECT_EQ(F()->CreateBitmap(60, 60, 0)->GetPixelFormat(), PixelFormat32bppARGB);
    auto rgb = F()->CreateBitmap(3, 2, PixelFormat24bppRGB);
    ASSERT_EQ(rgb->GetPixelFormat(), PixelFormat24bppRGB);
    rgb->SetPixel(2, 1, 0xFF123456);
    // The copy of a 24-bit bitmap comes out with 32 bits, and its pixels are its own: blackening
    // the source afterwards leaves the copied colour alone.
    auto copy = rgb->Clone();
    EXPECT_EQ(copy->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(copy->GetWidth(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<IQVBitmap>(copy)->GetPixel(2, 1), 0xFF123456u);
    rgb->SetPixel(2, 1, 0xFF000000);
    EXPECT_EQ(std::dynamic_pointer_cast<IQVBitmap>(copy)->GetPixel(2, 1), 0xFF123456u);
}

// Loading answers an image of width 0 for a missing file and for one refused as too large, while
// the refusal is also reported through the hook. QV_SOURCE_DIR has to be set, since the data file
// is found through it.
TEST(GDIPlusObjects, UnreadableFilesGiveEmptyImagesAndHugeOnesAreNamed)
{
    EXPECT_EQ(F()->LoadImage("/nonexistent/x.png")->GetWidth(), 0u);
    auto canvas = F()->CreateCanvasFromImage(F()->LoadImage("/nonexistent/x.png"));
    canvas->Clear(0xFF000000); // draws nowhere, does not fail

    // A PNG whose header claims 40000 x 30000 pixels, with hardly any data behind it.
    const std::string name = std::string(std::getenv("QV_SOURCE_DIR")) + "/ui/tests/data/huge_header.png";
    std::string told;
    // The hook is one object for the whole program and captures a local by reference, so it has to
    // be emptied again before this test returns.
    PictureRefusedHook() = [&told](const std::string& file, const std::string& why) { told = file + ": " + why; };
    EXPECT_EQ(F()->LoadBitmap(name)->GetWidth(), 0u);
    EXPECT_EQ(LoadImageFile(name)->GetWidth(), 0u);
    PictureRefusedHook() = nullptr;
    // Only the part that does not depend on the folder is looked for; the stated size proves that
    // the header was read and judged, not merely that loading failed.
    EXPECT_NE(told.find("huge_header.png: it has 40000 x 30000 pixels"), std::string::npos) << told;
    // Making a bitmap of that size by hand raises an error, where the loaders answer an empty
    // image.
    EXPECT_THROW(F()->CreateBitmap(40000, 30000, 0), EImageTooLarge);
}

TEST(GDIPlusObjects, EncodedFilesReadBackWithAnOutsideDecoder)
{
    auto bmp = NewBitmap(40, 20);
    auto cvs = bmp->GetGraphics();
    // The left half is opaque red and the right half blue at alpha 0x80 = 128. The decoder samples
    // one point in each half, (5, 5) and (30, 5), and the PNG files must give those values
    // exactly.
    cvs->FillRectangle(F()->CreateSolidBrush(0xFFFF0000), 0, 0, 20, 20);
    cvs->FillRectangle(F()->CreateSolidBrush(0x800000FF), 20, 0, 20, 20);
    cvs.reset();
    const std::string png = TempPath("a.png"), jpg = TempPath("a.jpg"), spng = TempPath("s.png");
    ASSERT_TRUE(bmp->SaveToFile(png, TQVImageFormat::qvifPng, 90));
    ASSERT_TRUE(bmp->SaveToFile(jpg, TQVImageFormat::qvifJpeg, 90));
    std::stringstream stream;
    // The stream already holds six bytes, so the save has to append behind them; the same six are
    // cut off again before the picture is written to a file.
    stream << "prefix";
    ASSERT_TRUE(bmp->SaveToStream(stream, TQVImageFormat::qvifPng, 10));
    EXPECT_EQ(stream.str().substr(0, 6), "prefix");
    std::ofstream(spng, std::ios::binary) << stream.str().substr(6);
    // TIFF is written only where Qt has the image-format plugin installed.
    const std::string tif = TempPath("a.tif");
    EXPECT_EQ(bmp->SaveToFile(tif, TQVImageFormat::qvifTiff, 90),
              QImageWriter::supportedImageFormats().contains("tiff"));
    std::remove(tif.c_str());

    const std::string py =
        "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
        "for n in sys.argv[1:]:\n"
        "  im = Image.open(n); im.load(); px = im.convert('RGBA').getpixel\n"
        "  q = im.quantization[0][0] if hasattr(im, 'quantization') else -1\n"
        "  print(im.format, im.mode, im.size[0], im.size[1], px((5, 5)), px((30, 5)), q)\" ";
    // One line is printed for each file in the order given. It needs Python with the Pillow
    // library; without them the lines do not match and the printed output is shown with the
    // failure.
    const std::string out = RunCommand(py + png + " " + jpg + " " + spng);
    std::istringstream lines(out);
    std::string l1, l2, l3;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    EXPECT_EQ(l1, "PNG RGBA 40 20 (255, 0, 0, 255) (0, 0, 255, 128) -1") << out;
    // JPEG at quality 90: the standard luminance table's first entry 16 scaled to 3.
    EXPECT_EQ(l2.substr(0, 15), "JPEG RGB 40 20 ") << out;
    // The usual JPEG scaling gives 200 - 2 * 90 = 20 percent at quality 90, and (16 * 20 + 50) /
    // 100 is 3 in whole numbers. The sampled colours of the lossy file are left uncompared, so
    // just the start and the last field are checked.
    EXPECT_EQ(l2.substr(l2.rfind(' ')), " 3") << l2;
    EXPECT_EQ(l3, "PNG RGBA 40 20 (255, 0, 0, 255) (0, 0, 255, 128) -1") << out;
    for (const auto& n : {png, jpg, spng})
        std::remove(n.c_str());
}

// Saving must not touch an existing file until there is something to put in its place. Each
// failing save below is followed by a look at the old contents wherever an old file exists.
TEST(GDIPlusObjects, AFailedSaveLeavesTheOldFile)
{
    const std::string name = TempPath("keep.png");
    std::ofstream(name, std::ios::binary) << "the old picture";
    auto slurp = [&] {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Nothing to encode, and a format without an encoder: both fail, the file stays.
    EXPECT_FALSE(NewBitmap(0, 0)->SaveToFile(name, TQVImageFormat::qvifPng, 90));
    EXPECT_EQ(slurp(), "the old picture");
    EXPECT_FALSE(NewBitmap(4, 4)->SaveToFile(name, TQVImageFormat(42), 90));
    EXPECT_EQ(slurp(), "the old picture");
    // A save into a folder that does not exist fails without creating anything.
    EXPECT_FALSE(NewBitmap(4, 4)->SaveToFile(TempPath("no_such_dir/x.png"), TQVImageFormat::qvifPng, 90));

    EXPECT_TRUE(NewBitmap(4, 4)->SaveToFile(name, TQVImageFormat::qvifPng, 90));
    // A PNG file starts with the byte 0x89 followed by the letters PNG, so the three characters
    // after the first identify it.
    EXPECT_EQ(slurp().substr(1, 3), "PNG");
    std::remove(name.c_str());
}

TEST(GDIPlusObjects, GenericTypographicFormatIsAFreshCopy)
{
    auto first = F()->CreateGenericTypographicFormat();
    EXPECT_EQ(first->GetFormatFlags(), StringFormatFlags::NoFitBlackBox | StringFormatFlags::LineLimit |
                                           StringFormatFlags::NoClip);
    // The first format is altered on purpose: if the factory handed out one shared object, the
    // second call would show flags 0 and far alignment.
    first->SetFormatFlags(0);
    first->SetAlignment(TQVStringAlignment::qvSaFar);
    auto second = F()->CreateGenericTypographicFormat();
    // The same three flags as above, written as the number they add up to.
    EXPECT_EQ(second->GetFormatFlags(), 0x6004);
    EXPECT_EQ(second->GetAlignment(), TQVStringAlignment::qvSaNear);
}

TEST(GDIPlusPath, PointTypesConvertBothWays)
{
    auto path = F()->CreatePath(TQVFillMode::qvFmAlternate);
    path->AddRectangle(TQVRect::Create(0, 0, 10, 5));
    // In these types 0 starts a figure, 1 is a line point, 3 a Bezier point, and the added 0x80
    // closes the figure, so the rectangle's last point reads 0x81.
    const std::vector<uint8_t> rectTypes = {0, 1, 1, 0x81};
    EXPECT_EQ(path->GetPathTypes(), rectTypes);
    EXPECT_EQ(path->GetPointCount(), 4);
    EXPECT_EQ(path->GetPathPoints()[2], (TQVPoint{10, 5}));

    path->AddLine(20.f, 0.f, 30.f, 0.f);
    path->AddLine(30.f, 10.f, 40.f, 10.f); // joins the open figure
    path->AddBezier(41.f, 10.f, 45.f, 0.f, 50.f, 20.f, 55.f, 10.f);
    // Four points come from the closed rectangle. A new figure then starts at 20, and each later
    // piece is joined by a line to its first point: the two lines give 0, 1, 1, 1, and the curve
    // adds 1 for its start and three 3s.
    const std::vector<uint8_t> expected = {0, 1, 1, 0x81, 0, 1, 1, 1, 1, 3, 3, 3};
    ASSERT_EQ(path->GetPathTypes(), expected);

    const auto pts = path->GetPathPointsF();
    const auto types = path->GetPathTypes();
    auto copy = F()->CreatePathFromData(pts, types);
    EXPECT_EQ(copy->GetPathTypes(), types);
    EXPECT_EQ(copy->GetPathPointsF(), pts);
    EXPECT_EQ(copy->GetLastPoint(), (TQVPointF{55, 10}));
    // Twelve points with three types cannot be paired, and the factory refuses them.
    EXPECT_THROW(F()->CreatePathFromData(pts, std::span(types).first(3)), std::invalid_argument);

    auto ellipse = F()->CreatePath(TQVFillMode::qvFmAlternate);
    ellipse->AddEllipse(0, 0, 10, 10);
    const auto et = ellipse->GetPathTypes();
    ASSERT_EQ(et.size(), 13u); // start and four Bezier arcs, closed
    EXPECT_EQ(et.front(), 0);
    EXPECT_EQ(et.back(), 0x83);
}

// A bare line has no area, so a point beside it is not inside. Widening by a pen of 5 turns it
// into an outline reaching 2.5 to each side: 2 is inside, 3 is not, and with flat ends x = 105
// lies outside. The pen's transparent colour plays no part.
TEST(GDIPlusPath, WidenedLineIsHitNearItsCentre)
{
    auto path = F()->CreatePath(TQVFillMode::qvFmAlternate);
    path->AddLine(0.f, 0.f, 100.f, 0.f);
    EXPECT_FALSE(path->IsVisible(50.f, 1.f));
    path->Widen(F()->CreatePen(0x00000000, 5));
    EXPECT_TRUE(path->IsVisible(50.f, 2.f));
    EXPECT_TRUE(path->IsVisible(50, -2));
    EXPECT_FALSE(path->IsVisible(50.f, 3.f));
    EXPECT_FALSE(path->IsVisible(105.f, 0.f));
    const TQVRectF b = path->GetBounds();
    EXPECT_NEAR(b.Height, 5, 0.01);
}

// The point (15, 15) lies in both rectangles. The alternate rule counts two borders crossed on the
// way out and leaves a hole, while the winding rule adds two turns of one direction and fills it.
TEST(GDIPlusPath, FillModeDecidesTheHole)
{
    for (auto mode : {TQVFillMode::qvFmAlternate, TQVFillMode::qvFmWinding}) {
        auto path = F()->CreatePath(mode);
        path->AddRectangle(TQVRectF::Create(0, 0, 30, 30));
        path->AddRectangle(TQVRectF::Create(10, 10, 10, 10));
        EXPECT_EQ(path->IsVisible(15, 15), mode == TQVFillMode::qvFmWinding);
        EXPECT_TRUE(path->IsVisible(5, 5));
        EXPECT_EQ(path->GetFillMode(), mode);
    }
}

TEST(GDIPlusRegion, PathRegionsAndTheUnboundedRegion)
{
    auto tri = F()->CreatePath(TQVFillMode::qvFmAlternate);
    const TQVPointF pts[] = {{0, 0}, {20, 0}, {0, 20}};
    tri->AddPolygon(pts);
    auto region = F()->CreateRegionFromPath(tri);
    EXPECT_TRUE(region->IsVisible(2, 2));
    EXPECT_FALSE(region->IsVisible(15, 15));
    // The slanted edge runs along x + y = 20. This rectangle's corner adds up to 16 and so reaches
    // into the triangle, though most of it lies outside: overlap is enough. The corner of the next
    // one adds up to 24, so it misses.
    EXPECT_TRUE(region->IsVisible(TQVRect::Create(8, 8, 10, 10)));
    EXPECT_FALSE(region->IsVisible(TQVRectF::Create(12, 12, 5, 5)));
    auto m = F()->CreateMatrix();
    m->Translate(100, 0);
    region->Transform(m);
    auto cvs = NewBitmap(1, 1)->GetGraphics();
    EXPECT_FLOAT_EQ(region->GetBounds(cvs).X, 100);
    auto all = F()->CreateRegion();
    EXPECT_TRUE(all->IsVisible(1e6f, -1e6f));
    // A region without bounds reports a very large finite rectangle, whose left edge is -4194304,
    // that is minus 2 to the power 22.
    EXPECT_FLOAT_EQ(all->GetBounds(cvs).X, -4194304);

    auto bmp = NewBitmap(30, 30);
    auto c2 = bmp->GetGraphics();
    // Made afresh from the path, which the move of the first region did not change, so the clip is
    // the triangle at its first place.
    c2->SetClip(F()->CreateRegionFromPath(tri));
    c2->FillRectangle(F()->CreateSolidBrush(0xFF000000), 0, 0, 30, 30);
    c2.reset();
    EXPECT_TRUE(painted(Pixels(bmp), 2, 2));
    EXPECT_FALSE(painted(Pixels(bmp), 15, 15));
}

TEST(GDIPlusFonts, CollectionLookupAndStyles)
{
    auto coll = F()->CreatePrivateFontCollection();
    EXPECT_FALSE(coll->AddFontFile("/nonexistent.ttf"));
    // Needs the DejaVu font at this path; the test stops here if it cannot be added, because the
    // family at index 0 is read next.
    const bool added = coll->AddFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(added);
    ASSERT_EQ(coll->GetFamilyCount(), 1);
    EXPECT_EQ(coll->GetFamily(0)->GetName(), "DejaVu Sans");
    // An index before the first family or after the last answers null and raises no error.
    EXPECT_EQ(coll->GetFamily(-1), nullptr);
    EXPECT_EQ(coll->GetFamily(coll->GetFamilyCount()), nullptr);
    auto arial = F()->CreateFontFamily("Arial");
    EXPECT_TRUE(arial->IsStyleAvailable(FontStyle::Bold | FontStyle::Underline));
    auto font = F()->CreateFont("Arial", 11, FontStyle::Bold, TQVGraphicsUnit::qvGuPixel);
    EXPECT_EQ(font->GetStyle(), FontStyle::Bold);
    EXPECT_EQ(font->Clone()->GetSize(), 11);
}

TEST(GDIPlusCanvas, CanvasOnAWindowPainterKeepsItsTransform)
{
    QImage target(50, 50, QImage::Format_ARGB32_Premultiplied);
    target.fill(0);
    QPainter painter(&target);
    painter.translate(10, 10);
    {
        auto cvs = CreateCanvasOnPainter(painter);
        cvs->FillRectangle(F()->CreateSolidBrush(0xFF000000), 0, 0, 5, 5);
        TQVPointF p[] = {{0, 0}};
        // Device space includes the painter's own move, so the canvas origin maps to x = 10 and
        // not to 0.
        cvs->TransformPoints(TQVCoordinateSpace::qvCsDevice, TQVCoordinateSpace::qvCsWorld, p);
        EXPECT_FLOAT_EQ(p[0].X, 10);
        cvs->Save(); // left unrestored on purpose
        cvs->TranslateTransform(5.f, 5.f);
        cvs->SetClip(TQVRectF::Create(0, 0, 1, 1));
    }
    // The window's painter has its own state back.
    EXPECT_DOUBLE_EQ(painter.worldTransform().dx(), 10);
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    EXPECT_EQ(target.pixel(10, 10), 0xFF000000u);
    EXPECT_EQ(target.pixel(9, 9), 0u);
}

TEST(GDIPlusText, BaselineTextSitsOnTheOriginLine)
{
    TQtFont native("Arial", 40, 0, TQVGraphicsUnit::qvGuPixel);
    const QFont font = native.ToQFont(40);
    QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    {
        QPainter p(&img);
        DrawStringBaseline(p, QPointF(10, 60), "HHH", font, nullptr, QBrush(Qt::black));
        QRectF box;
        MeasureStringBaseline(p, QPointF(10, 60), "HHH", font, nullptr, box);
        const QFontMetricsF fm(font, &MeasureDevice());
        // The origin's y is the baseline, so the measured box starts one ascent above it.
        EXPECT_NEAR(box.y(), 60 - fm.ascent(), 1e-3);
        EXPECT_NEAR(box.x(), 10, 1e-3);
    }
    // Pixels of alpha 128 and below are passed over, which keeps soft edges from shifting the top
    // and bottom by a row.
    int bottom = -1, top = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (qAlpha(img.pixel(x, y)) > 128) {
                bottom = std::max(bottom, y);
                top = std::min(top, y);
            }
    // A letter ending at y = 60 fills the row from 59 to 60, so 59 is the last row with ink.
    EXPECT_NEAR(bottom, 59, 1);          // capitals end on the baseline
    EXPECT_NEAR(60 - top, 0.729 * 40, 2); // cap height of Liberation Sans
}

TEST(GDIPlusText, TrailingBlanksDoNotCountUnlessAskedFor)
{
    auto font = F()->CreateFont("Arial", 20, 0, TQVGraphicsUnit::qvGuPixel);
    auto cvs = NewBitmap(10, 10)->GetGraphics();
    const float bare = cvs->MeasureString("ab", font, TQVPointF{0, 0}, nullptr).Width;
    EXPECT_FLOAT_EQ(cvs->MeasureString("ab   ", font, TQVPointF{0, 0}, nullptr).Width, bare);
    auto fmt = F()->CreateStringFormat(StringFormatFlags::MeasureTrailingSpaces);
    // A blank of this font is about 0.28 em, so three of them at 20 pixels come to about 17,
    // safely more than the 10 asked for.
    EXPECT_GT(cvs->MeasureString("ab   ", font, TQVPointF{0, 0}, fmt).Width, bare + 10);
    // Lines wrap inside a layout rectangle and stack by the line spacing.
    const TQVRectF two = cvs->MeasureString("first second", font, TQVRectF::Create(0, 0, 70, 200), nullptr);
    // The two words do not fit side by side in 70 pixels, so the text breaks at the blank and
    // measures two line spacings, about 46 pixels.
    EXPECT_NEAR(two.Height, 2 * font->GetHeight(96), 0.5);
    EXPECT_LE(two.Width, 70);
}

TEST(GDIPlusText, PixelFontsMeasureAlikeInEveryPageUnit)
{
    auto font = F()->CreateFont("Arial", 11, 0, TQVGraphicsUnit::qvGuPixel);
    auto bmp = NewBitmap(200, 40);
    auto cvs = bmp->GetGraphics();
    const TQVRectF px = cvs->MeasureString("Hello World", font, TQVPointF{0, 0}, nullptr);
    // The factor turns a measured length back into pixels: a point is 96 / 72 pixels, a document
    // unit 96 / 300. A font sized in pixels must come to the same pixel width and height whatever
    // the page unit.
    struct Case { TQVGraphicsUnit unit; float perUnit; };
    for (const Case c : {Case{TQVGraphicsUnit::qvGuInch, 96}, Case{TQVGraphicsUnit::qvGuMillimeter, 96 / 25.4f},
                         Case{TQVGraphicsUnit::qvGuPoint, 96 / 72.f}, Case{TQVGraphicsUnit::qvGuDocument, 96 / 300.f}}) {
        cvs->SetPageUnit(c.unit);
        const TQVRectF r = cvs->MeasureString("Hello World", font, TQVPointF{0, 0}, nullptr);
        EXPECT_NEAR(r.Width * c.perUnit, px.Width, 0.05) << int(c.unit);
        EXPECT_NEAR(r.Height * c.perUnit, px.Height, 0.05) << int(c.unit);
    }
    cvs->SetPageUnit(TQVGraphicsUnit::qvGuInch);
    cvs->DrawString("Hello World", font, TQVPointF{0.1f, 0.1f}, F()->CreateSolidBrush(0xFF000000));
    cvs.reset();
    const QImage img = Pixels(bmp);
    int ink = 0, right = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (qAlpha(img.pixel(x, y)) > 128) {
                ++ink;
                right = std::max(right, x);
            }
    EXPECT_GT(ink, 60);
    // The text starts at 0.1 inch, which is 9.6 pixels, so its last ink should fall near that plus
    // the width measured in pixels.
    EXPECT_NEAR(right, 9.6 + px.Width, 3);
}

TEST(GDIPlusCanvas, AnglesRunClockwiseFromTheXAxis)
{
    auto bmp = NewBitmap(40, 40);
    auto cvs = bmp->GetGraphics();
    // The centre is (20, 20) and the sweep of 90 degrees from the x axis fills the lower right
    // quarter; a sweep the other way would fill the upper right one, which is probed next.
    cvs->FillPie(F()->CreateSolidBrush(0xFF000000), 0, 0, 40, 40, 0.f, 90.f);
    cvs.reset();
    const QImage img = Pixels(bmp);
    EXPECT_TRUE(painted(img, 30, 30));   // from 3 o'clock down to 6 o'clock
    EXPECT_FALSE(painted(img, 30, 10));
    EXPECT_FALSE(painted(img, 10, 30));

    auto path = F()->CreatePath(TQVFillMode::qvFmAlternate);
    // An angle of 270 is the top of the circle, (20, 0), and a further 90 ends at its right, (40,
    // 20).
    path->AddArc(0.f, 0.f, 40.f, 40.f, 270.f, 90.f); // the top right quarter
    const TQVPointF last = path->GetLastPoint();
    EXPECT_NEAR(last.X, 40, 1e-3);
    EXPECT_NEAR(last.Y, 20, 1e-3);
    EXPECT_NEAR(path->GetPathPointsF().front().X, 20, 1e-3);
    EXPECT_NEAR(path->GetPathPointsF().front().Y, 0, 1e-3);
}

// Tall pictures are drawn in bands of rows: the pixels are those of one drawing,
// scaled, turned or clipped.
TEST(GDIPlusCanvas, TallPicturesDrawAsOneDrawingWould)
{
    QImage pic(90, 300, QImage::Format_ARGB32_Premultiplied);
    // Red grows with the column and green with the row, so a row shifted or drawn twice where two
    // bands meet changes the pixels.
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, qRgba(x * 2, y % 256, (x * y) % 256, 255));
    auto image = F()->CreateBitmap(90, 300, 0);
    {
        QPainter p(&dynamic_cast<TQtImage&>(*image->GetNativeImage()).Image);
        p.drawImage(0, 0, pic);
    }
    struct Case {
        float scale, angle;
        bool clip;
    };
    for (const Case c : {Case{1, 0, false}, {0.5f, 0, true}, {1.37f, 0, false}, {0.8f, 30, true}}) {
        QImage banded(400, 460, QImage::Format_ARGB32_Premultiplied), whole = banded;
        banded.fill(Qt::white);
        whole.fill(Qt::white);
        {
            QPainter p(&banded);
            auto cvs = CreateCanvasOnPainter(p);
            // The mode has to scale as smoothly as the hint set on the other painter, or the two
            // images cannot be equal.
            cvs->SetInterpolationMode(TQVInterpolationMode(2));
            cvs->TranslateTransform(120.5f, 10);
            cvs->ScaleTransform(c.scale, c.scale);
            cvs->RotateTransform(c.angle);
            if (c.clip)
                cvs->IntersectClip(TQVRectF::Create(5, 20, 60, 200));
            cvs->DrawImage(image, 3.f, 7.f, 90.f, 300.f);
        }
        {
            QPainter p(&whole);
            // The comparison drawing is one call of the plain painter with the same steps in the
            // same order as on the canvas.
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.translate(120.5, 10);
            p.scale(c.scale, c.scale);
            p.rotate(c.angle);
            if (c.clip)
                p.setClipRect(QRectF(5, 20, 60, 200));
            p.drawImage(QRectF(3, 7, 90, 300), pic);
        }
        EXPECT_TRUE(banded == whole) << c.scale << " " << c.angle;
        // Two white images would be equal too, so the drawn pixels are counted. The smallest case,
        // the clip of 60 x 200 at scale 0.5, still covers about 30 x 100 = 3000 of them.
        int drawn = 0;
        for (int y = 0; y < banded.height(); ++y)
            for (int x = 0; x < banded.width(); ++x)
                drawn += banded.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(drawn, 2000) << c.scale << " " << c.angle;
    }
}

namespace {

// A picture with see-through parts over a ground that is not plain, so that any
// difference in blending shows.
QImage seeThroughPicture()
{
    QImage pic(60, 40, QImage::Format_ARGB32_Premultiplied);
    // Alpha varies along with the colours. The format stores colours already multiplied by alpha
    // and setPixel writes the value as given, so the multiplication is done here.
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, qPremultiply(qRgba(x * 4, y * 6, (x * y) % 256, (x * 7 + y * 3) % 256)));
    return pic;
}

QImage stripedGround()
{
    QImage img(320, 220, QImage::Format_ARGB32_Premultiplied);
    // The ground is opaque, and its green alternates between 128 and 188 from row to row, so a
    // picture shifted by a single row blends differently.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 3) % 256, 128 + (y % 2) * 60, (x + y) % 256));
    return img;
}

std::shared_ptr<IQVBitmap> bitmapOf(const QImage& pic)
{
    auto image = F()->CreateBitmap(pic.width(), pic.height(), 0);
    QPainter p(&dynamic_cast<TQtImage&>(*image->GetNativeImage()).Image);
    // Source mode copies the pixels with their alpha instead of blending them over what the bitmap
    // holds. The painter ends when the function returns, before the caller draws with the bitmap.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, pic);
    return image;
}

} // namespace

// A picture drawn again at one scale comes from a scaled copy after its second
// drawing: every drawing has the pixels the painter gives the picture itself.
TEST(GDIPlusCanvas, PicturesDrawnAgainAtOneScaleKeepTheirPixels)
{
    const QImage pic = seeThroughPicture();
    auto image = bitmapOf(pic);
    struct Case {
        float scale, dx, dy;
        bool smoothEdges, clip;
    };
    std::vector<Case> cases;
    // Eight scales, four offsets and both edge settings make 64 cases; the clip applies to the
    // last offset alone, the one with dx above 100. One image object serves them all, so a copy
    // kept for one scale must not be used for another.
    for (float scale : {0.1f, 0.25f, 0.33f, 0.5f, 0.67f, 0.75f, 1.25f, 2.f})
        for (const auto& [dx, dy] : {std::pair{0.f, 0.f}, {0.3f, 0.7f}, {17.25f, 3.5f}, {123.4f, 77.9f}})
            for (bool aa : {false, true})
                cases.push_back({scale, dx, dy, aa, dx > 100});
    for (const Case& c : cases) {
        QImage expected = stripedGround();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setRenderHint(QPainter::Antialiasing, c.smoothEdges);
            // The clip is set before the move and the scale, here and on the canvas below, so both
            // cut the same device pixels.
            if (c.clip)
                p.setClipRect(QRect(130, 80, 40, 25));
            p.translate(c.dx, c.dy);
            p.scale(c.scale, c.scale);
            p.drawImage(QRectF(5, 3, 60, 40), pic);
        }
        // The three drawings cover the direct way and the kept copy; each goes onto a fresh ground
        // and is held against the same expected image.
        for (int drawing = 1; drawing <= 3; ++drawing) {
            QImage target = stripedGround();
            {
                QPainter p(&target);
                auto cvs = CreateCanvasOnPainter(p);
                cvs->SetSmoothingMode(c.smoothEdges ? TQVSmoothingMode::qvSmAntiAlias : TQVSmoothingMode::qvSmNone);
                cvs->SetInterpolationMode(TQVInterpolationMode::qvImHighQuality);
                if (c.clip)
                    cvs->SetClip(TQVRect::Create(130, 80, 40, 25));
                cvs->TranslateTransform(c.dx, c.dy);
                cvs->ScaleTransform(c.scale, c.scale);
                cvs->DrawImage(image, 5.f, 3.f, 60.f, 40.f);
            }
            ASSERT_TRUE(target == expected) << "scale " << c.scale << " at " << c.dx << "," << c.dy << " smooth edges "
                                            << c.smoothEdges << " drawing " << drawing;
        }
    }
}

// A picture painted on after it was drawn shows what was painted, also while a
// canvas stays open on it.
TEST(GDIPlusCanvas, APictureChangedAfterItsScaledCopyWasMadeDrawsItsNewPixels)
{
    auto draw = [](const IQVBitmapPtr& image) {
        QImage target(120, 80, QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::white);
        QPainter p(&target);
        auto cvs = CreateCanvasOnPainter(p);
        cvs->SetInterpolationMode(TQVInterpolationMode::qvImHighQuality);
        cvs->ScaleTransform(0.5f, 0.5f);
        cvs->DrawImage(image, 10.f, 10.f, 60.f, 40.f);
        // The canvas is let go before the painter ends, since it gives the painter its own state
        // back when it goes.
        cvs.reset();
        p.end();
        return target;
    };
    for (bool keepCanvasOpen : {false, true}) {
        auto image = bitmapOf(seeThroughPicture());
        // In one round the canvas is opened before the first drawing and stays open while the
        // picture is painted on and drawn again; in the other it is opened only for the painting.
        IQVCanvasPtr painting = keepCanvasOpen ? image->GetGraphics() : nullptr;
        draw(image);
        // Drawn a second time at the same scale, so that the scaled copy exists before the picture
        // is changed.
        const QImage before = draw(image);
        if (!painting)
            painting = image->GetGraphics();
        painting->FillRectangle(F()->CreateSolidBrush(0xFFFF0000), 0, 0, 60, 40);
        if (!keepCanvasOpen)
            painting.reset();
        const QImage after = draw(image);
        // At scale 0.5 the picture covers columns 5 to 34 and rows 5 to 24, so (20, 15) is near
        // its middle. Red there means that the kept copy was given up after the change.
        EXPECT_NE(before.pixel(20, 15), after.pixel(20, 15)) << keepCanvasOpen;
        EXPECT_EQ(after.pixel(20, 15), qRgb(255, 0, 0)) << keepCanvasOpen;
    }
}

TEST(GDIPlusCanvas, GradientAndTextureBrushesFill)
{
    auto bmp = NewBitmap(100, 4);
    auto cvs = bmp->GetGraphics();
    cvs->FillRectangle(F()->CreateLinearGradientBrush(TQVPointF{0, 0}, TQVPointF{100, 0}, 0xFFFF0000, 0xFF0000FF),
                       0, 0, 100, 2);
    cvs->FillRectangle(F()->CreateLinearGradientBrush(TQVRectF::Create(0, 2, 100, 2), 0xFF00FF00, 0xFF000000, 0.f),
                       0, 2, 100, 2);
    cvs.reset();
    const QImage img = Pixels(bmp);
    EXPECT_GT(qRed(img.pixel(1, 0)), 240);
    EXPECT_GT(qBlue(img.pixel(98, 0)), 240);
    // Halfway along, red has fallen to about half of 255.
    EXPECT_NEAR(qRed(img.pixel(50, 0)), 128, 8);
    EXPECT_GT(qGreen(img.pixel(1, 3)), 240);
    EXPECT_LT(qGreen(img.pixel(98, 3)), 15);

    auto tile = NewBitmap(2, 1);
    tile->SetPixel(0, 0, 0xFFFF0000);
    tile->SetPixel(1, 0, 0xFF00FF00);
    auto out = NewBitmap(8, 1);
    auto c2 = out->GetGraphics();
    c2->FillRectangle(F()->CreateTextureBrush(tile, TQVWrapMode::qvWmTileFlipX), 0, 0, 8, 1);
    c2.reset();
    // The tile is red then green, its mirror image green then red, and after that the tile starts
    // over with red.
    const TQVColor want[] = {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(out->GetPixel(x, 0), want[x]) << x; // the mirrored copy follows the tile
}

TEST(GDIPlusCanvas, ArrowEndCapIsDrawnAtTheLineEnd)
{
    auto pen = F()->CreatePen(0xFF00FF00, 1.5f);
    pen->SetLineCap(LineCap::Round, LineCap::Custom, DashCap::Flat);
    // The cap's sizes count in pen widths: at 1.5 the head is 7.5 long and 4.5 wide, running from
    // x = 42.5 to its tip at the line's end, 50.
    pen->SetCustomEndCap(F()->CreateAdjustableArrowCap(5, 3, true));
    auto bmp = NewBitmap(60, 20);
    auto cvs = bmp->GetGraphics();
    cvs->DrawLine(pen, 5.f, 10.f, 50.f, 10.f);
    cvs.reset();
    const QImage img = Pixels(bmp);
    auto columnInk = [&](int x) {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            n += painted(img, x, y);
        return n;
    };
    EXPECT_LE(columnInk(20), 3);  // the shaft
    EXPECT_GE(columnInk(44), 3);  // the head, 4.5 pixels wide near its base
    // The tip stays at the end point and does not go beyond it, so nothing is drawn past x = 50.
    EXPECT_EQ(columnInk(52), 0);
}

TEST(GDIPlusPath, FiguresTransformsAndFlattening)
{
    auto path = F()->CreatePath(TQVFillMode::qvFmAlternate);
    const TQVPointF zig[] = {{0, 0}, {10, 10}, {20, 0}};
    path->AddLines(zig);
    path->CloseAllFigures();
    EXPECT_EQ(path->GetPathTypes().back(), 0x81);
    path->AddCurve(zig, 0.5f);
    path->AddPie(30.f, 0.f, 20.f, 20.f, 0.f, 180.f);
    // The pie's box is centred at (40, 10) and the half turn runs clockwise from the right,
    // through the bottom, so y = 15 is inside and y = 5 is not.
    EXPECT_TRUE(path->IsVisible(40.f, 15.f)); // the lower half of the pie
    EXPECT_FALSE(path->IsVisible(40.f, 5.f));

    auto moved = path->Clone();
    auto m = F()->CreateMatrix();
    m->Translate(100, 0);
    moved->Transform(m);
    // The original's bounds are read after the clone was moved, which shows that the move stayed
    // with the clone.
    EXPECT_NEAR(moved->GetBounds().X, path->GetBounds().X + 100, 1e-3);

    auto round = F()->CreatePath(TQVFillMode::qvFmAlternate);
    round->AddEllipse(0, 0, 100, 100);
    round->Flatten();
    const auto types = round->GetPathTypes();
    // The ellipse had 13 points as Bezier arcs. Flattening puts more, plain line points in their
    // place, and the last one still carries the closing bit; the loop skips the first, which is a
    // start point.
    EXPECT_GT(types.size(), 13u);
    for (size_t i = 1; i < types.size(); ++i)
        ASSERT_EQ(types[i] & PathPointType::TypeMask, PathPointType::Line) << i;
    EXPECT_EQ(types.back() & PathPointType::CloseSubpath, PathPointType::CloseSubpath);
    EXPECT_TRUE(round->IsVisible(50.f, 50.f));

    auto joined = F()->CreatePath(TQVFillMode::qvFmAlternate);
    joined->AddLine(0.f, 0.f, 10.f, 0.f);
    auto tail = F()->CreatePath(TQVFillMode::qvFmAlternate);
    tail->AddLine(20.f, 0.f, 30.f, 0.f);
    // Connecting turns the start point of the added path into a line point, so the two lines
    // become one figure; without it the fifth point below keeps type 0 and starts a figure of its
    // own.
    joined->AddPath(tail, true);
    const std::vector<uint8_t> connected = {0, 1, 1, 1};
    EXPECT_EQ(joined->GetPathTypes(), connected);
    joined->AddPath(tail, false);
    EXPECT_EQ(joined->GetPathTypes()[4], 0);

    auto text = F()->CreatePath(TQVFillMode::qvFmWinding);
    text->AddString("I", F()->CreateFontFamily("Arial"), 0, 100, TQVPointF{0, 0}, nullptr);
    const TQVRectF b = text->GetBounds();
    // Capitals of this font are about 0.73 em high, so a letter at 100 units should measure about
    // 73.
    EXPECT_GT(b.Height, 60);  // a capital of a 100-unit em
    EXPECT_LT(b.Height, 80);
    // The letter is a plain upright stem, so the middle of its bounds has to lie inside it.
    EXPECT_TRUE(text->IsVisible(b.X + b.Width / 2, b.Y + b.Height / 2));
}
