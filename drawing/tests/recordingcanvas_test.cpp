// The recording fakes are what later folders test their drawing with, so their
// transform arithmetic and bookkeeping must be right.
#include "recordingcanvas.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

TEST(RecordingCanvas, RecordsCallsWithColourAndPrependedTransform)
{
    auto factory = std::make_shared<TRecordingFactory>();
    // Installed program-wide so that GetGraphicsFactory() below answers with it; the test ends by
    // installing null, which keeps the fake from reaching later tests.
    SetGraphicsFactory(factory);
    auto cvs = factory->CreateRecordingCanvas();
    auto pen = GetGraphicsFactory()->CreatePen(0xFF112233, 2);

    cvs->TranslateTransform(100, 0);
    cvs->ScaleTransform(2, 2); // prepended: scales before the translation
    cvs->DrawLine(pen, 1, 1, 5, 1);
    const auto lines = cvs->Find("DrawLine");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Color, 0xFF112233u);
    EXPECT_EQ(lines[0].PenWidth, 2.f);
    // The scale takes (1,1) to (2,2) and the translation then adds 100, giving (102,2); the other
    // order would give an X of 202.
    const TQVPointF p = cvs->WorldToDevice({1, 1});
    EXPECT_FLOAT_EQ(p.X, 102);
    EXPECT_FLOAT_EQ(p.Y, 2);

    const auto saved = cvs->GetTransform();
    cvs->ResetTransform();
    EXPECT_FLOAT_EQ(saved->OffsetX(), 100); // the copy does not follow the canvas
    SetGraphicsFactory(nullptr);
}

TEST(RecordingCanvas, EmptyPointArraysAndMissingArgumentsAreHandled)
{
    TRecordingCanvas cvs;
    auto pen = std::make_shared<TFakePen>(0xFF000000, 1);
    cvs.DrawLines(pen, {});
    cvs.DrawPolygon(pen, {});
    // Both calls return before recording, so not even an entry without points is left.
    EXPECT_TRUE(cvs.Calls.empty());
    EXPECT_THROW(cvs.DrawLine(nullptr, 0, 0, 1, 1), std::invalid_argument);
}

TEST(RecordingCanvas, SaveRestoreReturnsToTheSavedTransform)
{
    TRecordingCanvas cvs;
    cvs.TranslateTransform(5, 5);
    const uint32_t t = cvs.Save();
    cvs.RotateTransform(90);
    cvs.Restore(t);
    // With only the translation, (1,0) lands on (6,5); had the rotation survived, it would land on
    // (5,6).
    EXPECT_FLOAT_EQ(cvs.WorldToDevice({1, 0}).X, 6);
    EXPECT_FLOAT_EQ(cvs.WorldToDevice({1, 0}).Y, 5);
}

TEST(RecordingFactory, MatrixRotateAtAndInvertRoundTrip)
{
    TFakeMatrix m;
    m.RotateAt(90, {10, 10});
    const TQVPointF p = m.TransformPoint({20, 10});
    EXPECT_NEAR(p.X, 10, 1e-4);
    EXPECT_NEAR(p.Y, 20, 1e-4); // clockwise on screen: east goes south
    m.Invert();
    const TQVPointF q = m.TransformPoint(p);
    EXPECT_NEAR(q.X, 20, 1e-4);
    EXPECT_NEAR(q.Y, 10, 1e-4);
}

TEST(RecordingFactory, PathHitTestAndWidening)
{
    TFakePath path;
    path.AddRectangle(TQVRectF::Create(0, 0, 10, 10));
    EXPECT_TRUE(path.IsVisible(5.f, 5.f));
    EXPECT_FALSE(path.IsVisible(15.f, 5.f));

    TFakePath line;
    line.AddLine(0.f, 0.f, 100.f, 0.f);
    // An open line encloses no area, so before widening even a near point misses.
    EXPECT_FALSE(line.IsVisible(50.f, 2.f));
    // A pen of width 5 reaches 2.5 to each side: distance 2 hits, distance 3 misses.
    line.Widen(std::make_shared<TFakePen>(0, 5));
    EXPECT_TRUE(line.IsVisible(50.f, 2.f));
    EXPECT_FALSE(line.IsVisible(50.f, 3.f));
}

TEST(RecordingFactory, BitmapCanvasFillsPixelsAndBrushRulesHold)
{
    TRecordingFactory f;
    auto bmp = f.CreateBitmap(4, 4, 0);
    EXPECT_EQ(bmp->GetPixelFormat(), PixelFormat32bppARGB);
    auto cvs = f.CreateCanvasFromImage(bmp);
    cvs->Clear(0x00FFFFFF);
    // Columns and rows 1 and 2 are painted, so (1,2) turns green while (0,0) keeps the clear
    // colour.
    cvs->FillRectangle(f.CreateSolidBrush(0xFF00FF00), 1, 1, 2, 2);
    EXPECT_EQ(bmp->GetPixel(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(bmp->GetPixel(1, 2), 0xFF00FF00u);

    auto hatch = f.CreateHatchBrush(HatchStyle::ForwardDiagonal, 0x80000000, 0);
    // A hatch brush reports 0 rather than its fore colour and refuses a new one.
    EXPECT_EQ(hatch->GetColor(), 0u);
    EXPECT_THROW(hatch->SetColor(1), std::logic_error);
    // An unregistered name gives a bitmap of size 0, not null, so the width can be asked at once.
    EXPECT_EQ(f.LoadImage("/nowhere.png")->GetWidth(), 0u);
}
