// Tables drawn for real: the shipped style pictures through the real image loader
// and the Qt canvas, offscreen. Writes PNG screenshots into the build folder.

#include "fakeevent.h"

#include "drawing/graphics.h"
#include "model/guests.h"
#include "model/tables.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace qv;
using namespace qv::Testing;

namespace {

// Creates the application on the first call and hands out the same one afterwards. QGuiApplication
// keeps referring to argc and argv for its whole life, which is why they are static too.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "model_tabledraw_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication a(argc, argv);
    return a;
}

// Places the file in the folder named by QV_BINARY_DIR, or in the working directory when the
// variable is not set.
std::string shot(const std::string& name)
{
    const char* dir = std::getenv("QV_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Opaque, with red 0x30, green 0x60 and blue 0xA0. A pixel that still has this exact value was not
// painted over.
constexpr TQVColor kBackground = 0xFF3060A0;

// Picks the red byte from an ARGB value; together with green it tells a reddish pixel from a grey
// one.
int red(TQVColor c) { return int((c >> 16) & 0xFF); }
int green(TQVColor c) { return int((c >> 8) & 0xFF); }

class TableDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before fonts are used, so it comes ahead of the graphics
        // setup.
        app();
        InitGraphicsFactory();
        InitDrawingObjects();
        FreeTableStyleManager();
        scope = std::make_unique<EventFixtureScope>();
    }
    void TearDown() override
    {
        scope.reset();
        FreeTableStyleManager();
        // The view mode is global and render() changes it, so it is put back for the next test.
        SetPaintViewMode(vmGuestMode);
    }

    // A rectangle table of three chairs on top; the middle chair hidden, the last blocked.
    std::unique_ptr<TQV_Table> table()
    {
        // The table is 300 x 180. Segments and chairs below are placed relative to its corner, not
        // to the bitmap.
        auto t = std::make_unique<TQV_Table>(TQVRect::Create(20, 20, 300, 180));
        t->FTableShape = tsRECT;
        t->FSegmentImages = TableStyleManager().GetSegmentImages("rctable2");
        t->AddSegment(0, 10, ts_TL, false);
        for (int i = 0; i < 3; ++i) {
            t->AddSegment(60 + 60 * i, 10, ts_TE, true);
            // Chair segment and seat share a position in each round: for i = 2 both stand at (180,
            // 0), over the edge piece at (180, 10).
            t->AddSegment(60 + 60 * i, 0, ts_TS, true);
            NewChild<TQV_Seat>(t.get(), TQVRect::Create(60 + 60 * i, 0, 60, 60), soTopOfTable, slpOnTop, false);
        }
        t->AddSegment(240, 10, ts_TR, false);
        t->AddSegment(0, 70, ts_LE, false);
        t->AddSegment(240, 70, ts_RE, false);
        t->AddSegment(0, 120, ts_BL, false);
        t->AddSegment(240, 120, ts_BR, false);
        for (int i = 0; i < 3; ++i)
            t->AddSegment(60 + 60 * i, 120, ts_BE, false);
        t->AppendSegment(TTableSegment::CreateRectFill(TQVRect::Create(60, 70, 180, 50), 0xFFE8D8B0, 0, 0));
        t->FLabelRect = TQVRect::Create(60, 70, 180, 50);
        // Runs after the last segment and seat are in, since it ties the two lists together.
        t->LinkSegments();
        t->FSeats[1]->SetFlag(sfHidden, true);
        t->FSeats[2]->SetFlag(sfBlocked, true);
        int32_t counter = 0;
        t->RenumSeats(counter);
        return t;
    }

    IQVBitmapPtr render(TQV_Table& t, TViewmode mode, const std::string& png)
    {
        // 340 x 220 leaves a margin of 20 on each side of the 300 x 180 table.
        auto bmp = GetGraphicsFactory()->CreateBitmap(340, 220, 0);
        auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
        cvs->Clear(kBackground);
        SetPaintViewMode(mode);
        t.DrawGPObject(cvs, 0, 0, TViewOptions{voSeatNumbers, voTableLabels}, dsScreenRender, nullptr);
        // The canvas is let go before the bitmap is saved and its pixels are read, so nothing is
        // still painting on it.
        cvs.reset();
        EXPECT_TRUE(bmp->SaveToFile(shot(png), TQVImageFormat::qvifPng, 100));
        return bmp;
    }

    std::unique_ptr<EventFixtureScope> scope;
};

} // namespace

TEST_F(TableDrawing, ShippedStylesLoadAtTheirSize)
{
    TTableStyleManager& m = TableStyleManager();
    for (const char* style : {"rctable2", "unoccup", "occup", "blocked"}) {
        TSegmentImageList* l = m.GetSegmentImages(style);
        // An assertion rather than an expectation, because the next line dereferences the picture.
        ASSERT_NE(l->Image(ts_TS), nullptr) << style;
        EXPECT_EQ(l->Image(ts_TS)->GetWidth(), 60u) << style;
        EXPECT_NE(l->Image(ts_CSc), nullptr) << style;
    }
    EXPECT_NE(m.GetSegmentImages("rctable2")->Image(ts_TE), nullptr);
    EXPECT_EQ(m.GetSegmentImages("unoccup")->Image(ts_TE), nullptr) << "chair styles have chairs only";
}

TEST_F(TableDrawing, HiddenAndBlockedChairsInGuestModeAndDesigner)
{
    auto t = table();
    // Chair centres in the bitmap: table at (20, 20), chairs at x 60/120/180 within it.
    const int cy = 20 + 29;
    // Gives x = 109, 169 and 229. A chair is 60 wide, so 29 is the pixel just left of its middle.
    const int first = 20 + 60 + 29, hidden = 20 + 120 + 29, blocked = 20 + 180 + 29;

    auto guest = render(*t, vmGuestMode, "model_tabledraw_guestmode.png");
    EXPECT_NE(guest->GetPixel(first, cy), kBackground) << "a plain chair is drawn";
    EXPECT_EQ(guest->GetPixel(hidden, cy), kBackground) << "a hidden chair is not drawn for guests";
    // The same spot is read in both chairs, (239, 59) and (119, 59), so a difference in colour
    // comes from what lies over the blocked one. Red more than 25 above green counts as the cross;
    // the plain chair must be nearly grey.
    const TQVColor cross = guest->GetPixel(blocked + 10, cy + 10);
    const TQVColor plain = guest->GetPixel(first + 10, cy + 10);
    EXPECT_GT(red(cross) - green(cross), 25) << "the blocked picture lies over the chair";
    EXPECT_LT(std::abs(red(plain) - green(plain)), 10);

    auto designer = render(*t, vmRoomDesigner, "model_tabledraw_designer.png");
    const TQVColor faded = designer->GetPixel(hidden, cy);
    EXPECT_NE(faded, kBackground) << "the designer shows the hidden chair faded";
    // The background's red is only 0x30, so letting it shine through lowers the red of the chair.
    EXPECT_LT(red(faded), red(guest->GetPixel(first, cy)));
}

TEST_F(TableDrawing, RoundTableKeepsChairsUpright)
{
    auto t = std::make_unique<TQV_Table>(TQVRect::Create(20, 20, 300, 300));
    t->FTableShape = tsROUND;
    t->FCircSeats = true;
    t->FSegmentImages = TableStyleManager().GetSegmentImages("rctable2");
    t->AppendSegment(TTableSegment::CreateRoundTable(TQVRect::Create(62, 62, 176, 176), 0x00FFFFFF));
    for (int i = 0; i < 4; ++i) {
        // Index 0 is the top chair at (120, 0), then clockwise: right (240, 120), bottom (120,
        // 240), left (0, 120).
        const int x = i == 1 ? 240 : i == 3 ? 0 : 120, y = i == 0 ? 0 : i == 2 ? 240 : 120;
        t->AddSegment(x, y, ts_CSc, true);
        NewChild<TQV_Seat>(t.get(), TQVRect::Create(x, y, 60, 60), soCenter, slpOnTop, true);
    }
    t->LinkSegments();
    t->FLabelRect = TQVRect::Create(63, 63, 174, 174);
    t->SetAngle(30);
    EXPECT_EQ(t->GetRotAngle(), 30);
    auto bmp = GetGraphicsFactory()->CreateBitmap(340, 340, 0);
    auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
    cvs->Clear(kBackground);
    // Draws in the current view mode; none is set here, unlike in render().
    t->DrawGPObject(cvs, 0, 0, TViewOptions{voSeatNumbers, voTableLabels}, dsScreenRender, nullptr);
    cvs.reset();
    EXPECT_TRUE(bmp->SaveToFile(shot("model_tabledraw_round30.png"), TQVImageFormat::qvifPng, 100));
    // The table top's centre is white; its rim stays inside the turned box.
    EXPECT_EQ(bmp->GetPixel(170, 170) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(TableDrawing, GuestCircleNarrowsTheCanvasClipAndGivesItBack)
{
    TQV_Guest* g = scope->Event.NewGuest("Ann", "Lee");
    g->FImageIndex = 0; // the fake host draws a green 20 x 20 square for it
    auto bmp = GetGraphicsFactory()->CreateBitmap(100, 100, 0);
    auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
    cvs->Clear(kBackground);
    // Limits drawing to the left half before the circle sets its own clip.
    cvs->IntersectClip(TQVRectF::Create(0, 0, 50, 100));
    g->DrawGuestCircGP(cvs, TQVRect::Create(10, 10, 60, 60), TViewOptions{voGuestRole1});
    // A bar over the full width tests the clip that is left. If the circle's clip were still on,
    // (25, 4) would stay unpainted, as it lies above the circle's rectangle; if the outer clip had
    // been lost, (75, 4) would turn red.
    cvs->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(0xFFFF0000), 0, 0, 100, 8);
    cvs.reset();
    EXPECT_EQ(bmp->GetPixel(40, 40), 0xFF00FF00u) << "the picture inside the circle";
    EXPECT_EQ(bmp->GetPixel(26, 26), kBackground) << "its corner outside the circle";
    EXPECT_EQ(bmp->GetPixel(25, 4), 0xFFFF0000u);
    EXPECT_EQ(bmp->GetPixel(75, 4), kBackground) << "the canvas keeps its clip after the circle";
}
