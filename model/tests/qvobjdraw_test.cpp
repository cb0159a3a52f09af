/*
 * Checks what objects draw by letting them draw on a recording canvas and reading the calls back
 * by name, with their numbers, colours and transform. It covers selection frames and handles,
 * highlights, cached images, thumbnails, path bounds and image files. Frames and handles take
 * their pens and brushes from program-wide drawing objects, which must exist before anything is
 * drawn with them. Expected rectangles are mostly handles of 7 by 7, placed 3 left of and above
 * their centre point.
 */
#include "model/qvobjs.h"
#include "drawing/graphics.h"

#include "recordingcanvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;
using namespace qv::Testing;

namespace {

class ObjectDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory = std::make_shared<TRecordingFactory>();
        SetGraphicsFactory(factory);
        // The shared pens and brushes are made once the recording factory is in place, and
        // TearDown frees them before the factory is taken away.
        InitDrawingObjects();
        cvs = factory->CreateRecordingCanvas();
    }
    void TearDown() override
    {
        FreeDrawingObjects();
        SetGraphicsFactory(nullptr);
    }

    std::shared_ptr<TRecordingFactory> factory;
    std::shared_ptr<TRecordingCanvas> cvs;
};

// Returns a copy, so the numbers stay usable when the call came from a temporary list.
std::vector<float> args(const TCanvasCall& c) { return c.Args; }

} // namespace

TEST_F(ObjectDrawing, SelectionFrameWithCornerHandles)
{
    // The frame is drawn in the object's own coordinates, so the position 40,40 does not show.
    // Width -100 covers -100 to 0, which puts the first corner handle at -100 - 3 = -103 and 0 - 3
    // = -3.
    TQV_Object o(qvGraphics, TQVRect::Create(40, 40, -100, 50)); // a negative width is drawn normalised
    o.DrawSelectionFrame(cvs);
    auto rects = cvs->Find("DrawRectangle");
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(args(rects[0]), (std::vector<float>{-100, 0, 100, 50}));
    EXPECT_EQ(rects[0].Color, 0x80000000u);
    const std::vector<std::vector<float>> corners = {{-103, -3, 7, 7}, {-3, -3, 7, 7}, {-3, 47, 7, 7}, {-103, 47, 7, 7}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(args(rects[i + 1]), corners[i]) << i;
        EXPECT_EQ(rects[i + 1].Color, 0xFF000000u);
    }
    EXPECT_EQ(cvs->Smoothing, TQVSmoothingMode::qvSmHighQuality);
    // The corner handles are outlines; nothing is filled.
    EXPECT_EQ(cvs->Count("FillRectangle"), 0);
}

TEST_F(ObjectDrawing, SelectionHandlesOutsideTheBounds)
{
    TQV_Object o(qvGraphics, TQVRect::Create(10, 20, 100, 60));
    o.DrawSelectionHandles(cvs, dsSelectionRender);
    auto fills = cvs->Find("FillRectangle");
    ASSERT_EQ(fills.size(), 8u);
    // Centres of the handles, in drawing order. Unlike the frame they use the object's position
    // and stand 8 outside its bounds: 10 - 8 = 2 on the left, 10 + 100 + 8 = 118 on the right, 20
    // + 60 + 8 = 88 at the bottom.
    const float want[8][2] = {{2, 12}, {2, 50}, {60, 12}, {118, 12}, {118, 88}, {60, 88}, {118, 50}, {2, 88}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(args(fills[i]), (std::vector<float>{want[i][0] - 3, want[i][1] - 3, 7, 7})) << i;
        EXPECT_EQ(fills[i].Color, 0xFF000000u);
    }
}

TEST_F(ObjectDrawing, HighlightsOnlyOnScreenPasses)
{
    const TQVRect r = TQVRect::Create(0, 0, 20, 10);
    // Highlights belong to the screen, abstract and selection passes; reports, prints and
    // thumbnails must stay free of them. A new canvas per state starts the counts at zero.
    for (TDrawState ds : {dsScreenRender, dsAbstractRender, dsSelectionRender, dsReportRender, dsPrinting,
                          dsThumbnailRender}) {
        auto c = factory->CreateRecordingCanvas();
        FillHighlightRect(c, r, 0x20FF0000u, ds);
        FillHighlightEllipse(c, r, 0x20FF0000u, ds);
        bool drawn = ds == dsScreenRender || ds == dsAbstractRender || ds == dsSelectionRender;
        EXPECT_EQ(c->Count("FillRectangle"), drawn ? 1 : 0) << int(ds);
        EXPECT_EQ(c->Count("FillEllipse"), drawn ? 1 : 0) << int(ds);
        if (drawn) {
            EXPECT_EQ(c->Find("FillRectangle")[0].Color, 0x20FF0000u);
            // The ellipse starts one unit further out and is one unit larger than the rectangle:
            // 20 by 10 becomes 21 by 11.
            EXPECT_EQ(args(c->Find("FillEllipse")[0]), (std::vector<float>{-1, -1, 21, 11}));
        }
    }
}

TEST_F(ObjectDrawing, CachedImageAndThumbnails)
{
    factory->RegisterImage("cached.png", 8, 8);
    TQV_Object o(qvGraphics, TQVRect::Create(5, 6, 200, 100));
    // The offset 100,10 is added to the object's 5,6, so the image below lands at 105,16.
    o.DrawGPObject(cvs, 100, 10, {}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Count("DrawImage"), 0); // nothing cached yet
    o.FImage = factory->LoadImage("cached.png");
    o.DrawGPObject(cvs, 100, 10, {}, dsScreenRender, nullptr);
    auto imgs = cvs->Find("DrawImage");
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(args(imgs[0]), (std::vector<float>{105, 16, 200, 100}));
    o.FreeImageCache();
    EXPECT_EQ(o.FImage, nullptr);

    int32_t used = 0;
    // 200 by 100 must be halved to fit a width of 100, which leaves a used height of 50. The
    // dotted frame below has that scaled size.
    o.GetObjectThumbnailSize(100, 100, used);
    EXPECT_EQ(used, 50);
    auto thumb = factory->CreateRecordingCanvas();
    o.DrawObjectSegmentThumbnail(thumb, 100, 100, used);
    EXPECT_EQ(used, 50);
    auto frame = thumb->Find("DrawRectangle");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(args(frame[0]), (std::vector<float>{0, 0, 100, 50}));
    EXPECT_EQ(frame[0].Color, 0xFFFF0000u);
    EXPECT_EQ(frame[0].DashStyle, TQVDashStyle::qvDsDot);
    EXPECT_EQ(frame[0].Transform[0], 1.0f); // drawn after the scale was undone

    TQV_Object small(qvGraphics, TQVRect::Create(0, 0, 40, 0));
    // The variable still holds 50 from before, so the 0 shows that it is written even for an
    // object without height.
    small.GetObjectThumbnailSize(100, 100, used);
    EXPECT_EQ(used, 0); // no height: scale 1
}

TEST_F(ObjectDrawing, PathBoundsAndImageFiles)
{
    IQVPathPtr path = factory->CreatePath(TQVFillMode::qvFmAlternate);
    path->AddRectangle(TQVRectF::Create(0.4f, 0.5f, 10.2f, 20.5f));
    // Position and size are rounded separately. Rounding the edges instead would give a right edge
    // of 11 from 0.4 + 10.2 = 10.6, and so a width of 11.
    EXPECT_EQ(GetPathBoundsRect(path, nullptr), TQVRect::Create(0, 0, 10, 20)); // each rounded half to even
    IQVMatrixPtr m = factory->CreateMatrix();
    m->Translate(100, 0);
    EXPECT_EQ(GetPathBoundsRect(path, m), TQVRect::Create(100, 0, 10, 20));
    EXPECT_EQ(path->GetBounds().X, 0.4f); // the path itself is not changed

    // An empty name and a missing file both give null, not an exception.
    EXPECT_EQ(LoadImageIfExists(""), nullptr);
    EXPECT_EQ(LoadImageIfExists("/nonexistent/picture.png"), nullptr);
    // The process id keeps test runs that happen at the same time from sharing a file. The
    // recording factory accepts the content although it is no picture.
    auto file = std::filesystem::temp_directory_path() / ("qvimg_" + std::to_string(::getpid()) + ".png");
    std::ofstream(file) << "x";
    EXPECT_NE(LoadImageIfExists(file.string()), nullptr);
    std::filesystem::remove(file);

    TQV_Object o(qvGraphics, TQVRect::Create(1, 2, 3, 4));
    IQVRegionPtr rgn = o.GetObjectRegion();
    // The left and top edges belong to the region, the right edge does not: 1 + 3 = 4 is already
    // outside.
    EXPECT_TRUE(rgn->IsVisible(1, 2));
    EXPECT_FALSE(rgn->IsVisible(4, 2));
}

TEST_F(ObjectDrawing, TableFrameHasEdgeHandlesForEdgeResizedKinds)
{
    TQV_Object t(qvTable, TQVRect::Create(0, 0, 200, 100));
    // Every kind gets the frame and four corner outlines, five rectangles in total. Seven kinds
    // also get four filled handles for resizing by an edge; round, custom and unknown tables get
    // none.
    struct Case {
        TTableShape shape;
        int fills;
    } cases[] = {{tsRECT, 4}, {tsLSHAPE, 4}, {tsUSHAPE, 4}, {tsDFLOOR, 4}, {tsSEATROW, 4}, {tsBEERTENT, 4},
                 {tsSEMINAR, 4}, {tsROUND, 0}, {tsCUSTOM, 0}, {tsUnknown, 0}};
    for (const auto& c : cases) {
        auto canvas = factory->CreateRecordingCanvas();
        t.DrawTableSelectionFrame(canvas, c.shape);
        EXPECT_EQ(canvas->Count("DrawRectangle"), 5) << int(c.shape);
        auto fills = canvas->Find("FillRectangle");
        ASSERT_EQ(int(fills.size()), c.fills) << int(c.shape);
        if (c.fills) {
            // The edge handles are centred on the edge itself, here at 0,50, and not 8 outside
            // like the selection handles.
            EXPECT_EQ(args(fills[0]), (std::vector<float>{-3, 47, 7, 7}));  // left middle
            EXPECT_EQ(args(fills[1]), (std::vector<float>{97, 97, 7, 7}));  // bottom middle
            EXPECT_EQ(args(fills[2]), (std::vector<float>{197, 47, 7, 7})); // right middle
            EXPECT_EQ(args(fills[3]), (std::vector<float>{97, -3, 7, 7}));  // top middle
        }
    }
}

TEST_F(ObjectDrawing, FramesUseTheProgramWideDrawingObjects)
{
    // A change to the shared objects shows in every frame drawn afterwards.
    HalfBlackPen->SetColor(0x40102030u);
    BlackPen->SetColor(0xFF0000FFu);
    BlackBrush->SetColor(0xFF00FF00u);
    RedDotPen->SetColor(0xFF123456u);
    TQV_Object o(qvGraphics, TQVRect::Create(0, 0, 40, 20));
    o.DrawSelectionFrame(cvs);
    o.DrawSelectionHandles(cvs, dsScreenRender);
    DrawSmallHandleFrame(cvs, {0, 0});
    DrawSmallHandle(cvs, {0, 0});
    int32_t used = 0;
    o.DrawObjectSegmentThumbnail(cvs, 100, 100, used);
    auto rects = cvs->Find("DrawRectangle");
    // One frame, four corner handles, one small handle frame and one thumbnail frame, in that
    // order. The first uses the half-transparent pen, the next five the black pen, the last the
    // dotted one.
    ASSERT_EQ(rects.size(), 7u);
    EXPECT_EQ(rects[0].Color, 0x40102030u);
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(rects[i].Color, 0xFF0000FFu) << i;
    EXPECT_EQ(rects[6].Color, 0xFF123456u);
    for (const auto& f : cvs->Find("FillRectangle"))
        EXPECT_EQ(f.Color, 0xFF00FF00u);
    // Eight selection handles and one small handle.
    EXPECT_EQ(cvs->Count("FillRectangle"), 9);

    // Drawing before the shared objects exist is a clear error, not a null pen.
    FreeDrawingObjects();
    EXPECT_THROW(o.DrawSelectionFrame(cvs), std::logic_error);
    EXPECT_THROW(DrawHandle(cvs, {0, 0}), std::logic_error);
    // Makes a new set so that TearDown finds the state SetUp left. The colours changed above went
    // with the freed objects.
    InitDrawingObjects();
}
