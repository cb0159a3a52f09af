// Tools, mouse operations, zooming, panning, snapping and keys of the room view,
// driven by mouse, wheel and key events.

#include "viewfixture.h"

#include "core/longjob.h"
#include "model/helplines.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tablefactory.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace qv;
using namespace qv::testing;

namespace {

// Fixture for the tests below. FindRegion asks the view itself where a handle lies, so the tests
// press real handle pixels instead of fixed positions, and AddRectTable puts a table with its
// seats into the room.
class ViewOps : public RoomViewTest {
protected:
    // The first pixel in the area where the handle test answers region.
    QPoint FindRegion(THitTestRegion region, QRect area)
    {
        // Scans row by row, so the answer is the topmost pixel of the region and the leftmost one
        // in that row. QRect's bottom() and right() are the last row and column inside the
        // rectangle, hence <=.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (View->HitTestHandles(TQVPoint{x, y}).Region == region)
                    return {x, y};
        // No pixel matched. Both coordinates are negative, so callers test x before they press
        // anywhere.
        return {-1, -1};
    }
    // Builds a table, places it at (x, y) and hands it to the room, which owns it from then on;
    // the returned pointer is only borrowed. With lengthH 4 the table has eight seats, as the
    // sizing test below asserts.
    TQV_Table* AddRectTable(int32_t lengthH, int32_t x, int32_t y)
    {
        std::unique_ptr<TQV_Table> t =
            TableFactory().CreateRectTable(1, lengthH, 0, lengthH, 0, lengthH, "rctable2", 0, 0, false);
        t->MoveAbsolute(x, y);
        // The unique_ptr is empty after the move, so the pointer for the steps below has to come
        // from AddChild's result.
        auto* raw = static_cast<TQV_Table*>(W.room->AddChild(std::move(t)));
        W.seating->AddSeatList(std::vector<TQV_Seat*>(raw->FSeats.begin(), raw->FSeats.end()));
        View->FitSize();
        return raw;
    }
};

TEST_F(ViewOps, SnapsToHalfTheGridAndToHelpLinesWithinFivePixels)
{
    View->SetShowGrid(true);
    struct Case {
        TQVPoint in, out;
        bool snapped;
    };
    // The snap step is 30, and each coordinate goes to its nearest multiple: 44 / 30 = 1.47 gives
    // 30, while 45 / 30 = 1.5 is a tie and goes up to 60. Below zero, -44 goes to -30. In the
    // third case only Y has to move, and the call still answers true.
    for (const Case& c : {Case{{44, 44}, {30, 30}, true}, {{45, 45}, {60, 60}, true}, {{60, 89}, {60, 90}, true},
                          {{-44, 16}, {-30, 30}, true}})
    {
        // SnapPoint writes its result into its argument, so it works on a copy and c.in stays
        // intact for the failure messages.
        TQVPoint p = c.in;
        EXPECT_EQ(View->SnapPoint(p), c.snapped) << c.in.X;
        EXPECT_EQ(p, c.out) << c.in.X << "," << c.in.Y;
    }
    View->SetShowGrid(false);
    // The same point snapped in the first case above, so the hidden grid is the only difference.
    TQVPoint p{44, 44};
    EXPECT_FALSE(View->SnapPoint(p)) << "no grid shown, no grid snapping";

    // Help lines reach 5 pixels: 20 units at 25 %, 2.5 at 200 %.
    W.room->AddHelpLine(hlVert, 100);
    // The line is at 100, so 119 is 19 units off and within the 20 allowed at 25 %, and 121 is 21
    // off. At 200 % the distance 2 is within 2.5 and 3 is not.
    for (auto [zoom, x, snaps] : {std::tuple{25, 119, true}, {25, 121, false}, {200, 102, true}, {200, 103, false}}) {
        View->SetZoomFactor(zoom);
        TQVPoint q{x, 500};
        EXPECT_EQ(View->SnapPoint(q), snaps) << zoom << " " << x;
        // With the grid off only the help line can change X; a point that does not snap must come
        // back as it was.
        EXPECT_EQ(q.X, snaps ? 100 : x);
    }
}

TEST_F(ViewOps, ShapesDrawnWithTheMouseSnapUnlessShiftIsHeldAndClicksMakeOnlyLines)
{
    View->SetShowGrid(true);
    View->SetCurrentEditMode(remRect);
    Drag({44, 44}, {200, 130});
    ASSERT_EQ(W.room->GetChildCount(), 1);
    TQV_Object* r = W.room->GetChild(0);
    EXPECT_EQ(r->GetTopLeft(), (TQVPoint{30, 30}));
    // Both ends of the drag snap: 44 goes to 30 and 200 goes to 210 (200 / 30 = 6.67), so the
    // width is 210 - 30 = 180, not the 156 the mouse travelled.
    EXPECT_EQ(r->FRect.Width, 180);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{r}) << "a drawn shape becomes the selection";
    EXPECT_FALSE(W.host.FModifiedCalls.empty());

    // The tool is not chosen again: the rectangle tool stays active after a shape has been drawn.
    Drag({44, 300}, {100, 340}, Qt::ShiftModifier);
    ASSERT_EQ(W.room->GetChildCount(), 2);
    EXPECT_EQ(W.room->GetChild(1)->GetTopLeft(), (TQVPoint{44, 300})) << "Shift switches snapping off";

    // A click without moving: the rectangle is dropped, a line stays.
    Press({400, 400});
    Release({400, 400});
    EXPECT_EQ(W.room->GetChildCount(), 2);
    View->SetCurrentEditMode(remLine);
    Press({400, 400});
    Release({400, 400});
    ASSERT_EQ(W.room->GetChildCount(), 3);
    EXPECT_NE(dynamic_cast<TQV_LineObject*>(W.room->GetChild(2)), nullptr);
    EXPECT_EQ(View->CursorNumber(), 4);
}

TEST_F(ViewOps, DragStartsAtFivePixelsNotFour)
{
    TQV_Object* r = AddRect(100, 100, 100, 60);
    std::vector<std::shared_ptr<TQVDragPayload>> started;
    // The shared pointers are kept so that the payload can still be examined after the handler has
    // returned.
    View->OnStartDrag = [&](const std::shared_ptr<TQVDragPayload>& p, uint64_t) { started.push_back(p); };
    Press({150, 130});
    // Both moves end four pixels from the press point (150, 130), one to the right and one upward.
    // The later move to y = 135 is five pixels from it and starts the drag.
    Move({154, 130});
    Move({150, 126});
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(View->CurrentOp(), opStartDrag);
    Move({150, 135});
    ASSERT_EQ(started.size(), 1u);
    auto* g = dynamic_cast<TGroupDragObject*>(started[0].get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetDraggedGroup(), r);
    EXPECT_EQ(g->GetSourceType(), dsRoomEditor);
    // The payload remembers where the object was grabbed: pointer x 150 minus the object's left
    // edge 100.
    EXPECT_EQ(g->FX, 50);
    EXPECT_EQ(View->CurrentOp(), opDragging);
    // The operation is still opDragging after the handler returns, so the test calls DragFinished
    // itself to close the drag.
    Release({150, 135});
    View->DragFinished();
}

TEST_F(ViewOps, RotationMovesInWholeDegreesAndRepaintsOnlyOnChange)
{
    TQV_Object* r = AddRect(200, 200, 200, 100);
    Press({300, 250});
    Release({300, 250});
    ASSERT_TRUE(r->GetSelected());
    QPoint corner(-1, -1);
    // Tries the three regions in turn and keeps the first one found; the check on corner.x() stops
    // later regions from overwriting it. The area spans 185 to 204 both ways, around the corner at
    // (200, 200).
    for (THitTestRegion z : {htLT, htLTRotHandle, htObjPoint})
        if (corner.x() < 0)
            corner = FindRegion(z, QRect(185, 185, 20, 20));
    ASSERT_NE(corner.x(), -1) << "a rotation zone at the top-left corner";
    Press(corner);
    EXPECT_EQ(View->CurrentOp(), opRotating);
    // Round the centre (300, 250): a quarter turn of the pointer.
    const QPoint c(300, 250);
    // The grabbed pixel relative to the centre. Turning this vector keeps the pointer on a circle,
    // and as y grows downward, a positive angle is clockwise on the screen. Grabbed at exactly
    // (200, 200), the vector is (-100, -50) and after 90 degrees (50, -100), which is the pixel
    // (350, 150).
    const QPoint from = corner - c;
    std::vector<int> angles;
    for (int i = 1; i <= 9; ++i) {
        const double a = i * 10 * M_PI / 180;
        const QPoint p = c + QPoint(int(std::lround(from.x() * std::cos(a) - from.y() * std::sin(a))),
                                    int(std::lround(from.x() * std::sin(a) + from.y() * std::cos(a))));
        Move(p);
        angles.push_back(r->GetAngle());
    }
    // The exact quarter turn of the vector, the same pixel as the last move, so the release adds
    // no further rotation.
    Release(c + QPoint(-from.y(), from.x()));
    // The pointer positions are rounded to whole pixels and so lie slightly off the circle, hence
    // the tolerance of two degrees.
    EXPECT_NEAR(angles.back(), 90, 2);
    for (size_t i = 1; i < angles.size(); ++i)
        EXPECT_GT(angles[i], angles[i - 1]) << "turns on by whole degrees";
    EXPECT_FLOAT_EQ(r->FRotationAngle, float(r->GetAngle()));
    EXPECT_EQ(View->CurrentOp(), opNone);
}

TEST_F(ViewOps, EveryHandleOfATurnedShapeSizesWithShiftAndAltFlags)
{
    TQV_Object* r = AddRect(300, 200, 200, 100);
    // Turned by 90 degrees about its centre (400, 250), the 200 x 100 shape covers x 350 to 450
    // and y 150 to 350. The search area used below takes in this outline with room for the
    // handles.
    r->SetAngle(90);
    View->SelectObject(r, true);
    int sized = 0;
    for (THitTestRegion h : {htLTHandle, htRTHandle, htRBHandle, htLBHandle, htLHandle, htRHandle, htTHandle,
                             htBHandle})
    {
        // Searched anew on each pass, because the previous pass has changed the shape and with it
        // the handle positions.
        const QPoint p = FindRegion(h, QRect(300, 100, 260, 300));
        // A handle that is not found is skipped rather than pressed at (-1, -1); the count after
        // the loop then reports it.
        if (p.x() < 0)
            continue;
        ++sized;
        const TQVRect before = r->FRect;
        // Odd passes hold Shift and even ones Alt, so each pass also checks that the other flag is
        // not set.
        const Qt::KeyboardModifiers mods = sized % 2 ? Qt::ShiftModifier : Qt::AltModifier;
        Press(p);
        ASSERT_EQ(View->CurrentOp(), opSizing) << int(h);
        // Moves 20 pixels away from the centre on both axes, so that the same step has an effect
        // on corner and side handles alike.
        const QPoint out = p + QPoint(p.x() < 400 ? -20 : 20, p.y() < 250 ? -20 : 20);
        Move(out, mods);
        EXPECT_EQ(r->FTransformFlags.Contains(tfSizeAspect), bool(mods & Qt::ShiftModifier)) << int(h);
        EXPECT_EQ(r->FTransformFlags.Contains(tfSizeSymmetric), bool(mods & Qt::AltModifier)) << int(h);
        Release(out, mods);
        EXPECT_NE(r->FRect, before) << int(h);
        EXPECT_EQ(View->CurrentOp(), opNone);
        View->SelectObject(r, true);
    }
    EXPECT_EQ(sized, 8) << "every handle found";
}

TEST_F(ViewOps, RubberBandSelectsWhatLiesInsideAndShiftAdds)
{
    TQV_Object* a = AddRect(100, 100, 50, 50);
    TQV_Object* b = AddRect(200, 100, 50, 50);
    TQV_Object* c = AddRect(400, 100, 50, 50);
    // Dragged from bottom right to top left, so the band must be turned round before it is
    // compared. It spans x 90 to 260 and holds a (100 to 150) and b (200 to 250), while c starts
    // at 400.
    Drag({260, 300}, {90, 90});
    EXPECT_TRUE(a->GetSelected() && b->GetSelected());
    EXPECT_FALSE(c->GetSelected());
    Drag({390, 90}, {460, 160}, Qt::ShiftModifier);
    EXPECT_TRUE(a->GetSelected() && b->GetSelected() && c->GetSelected());
    // The same band around c as before, now without Shift: the selection is replaced instead of
    // extended.
    Drag({390, 90}, {460, 160});
    EXPECT_FALSE(a->GetSelected());
    EXPECT_EQ(View->SelectionCount(), 1);
}

TEST_F(ViewOps, HelpLineMovedIsAChangeAndDraggedAboveTheTopIsRemoved)
{
    AddRect(0, 0, 600, 400);
    W.room->AddHelpLine(hlHorz, 200);
    W.room->AddHelpLine(hlVert, 300);
    View->SelectObject(nullptr, true);
    // This point is also inside the 600 x 400 rectangle; the help line takes precedence over the
    // object beneath it.
    Press({100, 200});
    EXPECT_EQ(View->CurrentOp(), opHelpLineDrag);
    EXPECT_EQ(View->CursorNumber(), 23);
    Move({100, 150});
    EXPECT_FLOAT_EQ(W.room->GetHelpLines()->GetItem(0).Position, 150);
    // Cleared after the move, so that the call found below can only come from the release.
    W.host.FModifiedCalls.clear();
    Release({100, 150});
    EXPECT_FALSE(W.host.FModifiedCalls.empty()) << "a moved help line is a change";
    W.host.FModifiedCalls.clear();
    Press({100, 150});
    Release({100, 150});
    EXPECT_TRUE(W.host.FModifiedCalls.empty()) << "a click is none";
    // The vertical line must survive: the horizontal one was added first and is item 0, so a
    // vertical item 0 afterwards proves that the right line went.
    Press({100, 150});
    Move({100, -10});
    Release({100, -10});
    ASSERT_EQ(W.room->GetHelpLines()->Count(), 1u);
    EXPECT_EQ(W.room->GetHelpLines()->GetItem(0).HelpLineType, hlVert);
}

TEST_F(ViewOps, ZoomToolZoomsByRectangleOrStepCtrlZoomsOutAndEscapeCancels)
{
    AddRect(0, 0, 3000, 2000);
    View->SetCurrentEditMode(remZoomRect);
    EXPECT_EQ(View->CursorNumber(), 13);
    Drag({100, 100}, {300, 200});
    ASSERT_EQ(Pane->Zooms.size(), 1u);
    EXPECT_EQ(Pane->Zooms[0].Zoom, 200) << "zooming in stops at 200";

    // Each step sets the zoom to 100 first, so its expected result does not depend on the zoom
    // before it.
    View->SetZoomFactor(100);
    // Ctrl held at the press turns the tool to zooming out, visible at once in the cursor number,
    // which was 13 before.
    Press({100, 100}, Qt::ControlModifier);
    EXPECT_EQ(View->CursorNumber(), 12);
    Move({700, 500}, Qt::ControlModifier);
    EXPECT_EQ(View->ZoomMode(), zmZoomOut);
    Release({700, 500}, Qt::ControlModifier);
    ASSERT_EQ(Pane->Zooms.size(), 2u);
    // The exact factor depends on the pane's size, so only the limits are checked: not above the
    // starting zoom and not below 10.
    EXPECT_LE(Pane->Zooms[1].Zoom, 100);
    EXPECT_GE(Pane->Zooms[1].Zoom, 10);

    // A click goes one step of the pane's list, centred on the click.
    View->SetZoomFactor(100);
    Press({400, 300});
    Release({400, 300});
    ASSERT_EQ(Pane->Zooms.size(), 3u);
    EXPECT_EQ(Pane->Zooms[2].Zoom, 125);
    const TQVRect rc = Pane->Zooms[2].Rect;
    EXPECT_NEAR(rc.X + rc.Width / 2, 500, 2) << "the clicked point (400 units) at 125 %";

    Press({100, 100});
    Move({300, 300});
    Key(Qt::Key_Escape);
    EXPECT_EQ(View->CurrentOp(), opNone);
    // The button is still down when Escape ends the operation, so its release arrives afterwards
    // and must not trigger a zoom.
    Release({300, 300});
    EXPECT_EQ(Pane->Zooms.size(), 3u) << "cancelled";
}

TEST_F(ViewOps, ZoomToFitStaysWithinItsBounds)
{
    TQV_Object* huge = AddRect(0, 0, 60000, 40000);
    TQV_Object* tiny = AddRect(10, 10, 4, 3);
    TQV_Object* flat = AddRect(0, 0, 100, 0);
    TQVRect rc;
    EXPECT_EQ(View->ZoomToFit(tiny, rc), 200);
    EXPECT_EQ(View->ZoomToFit(huge, rc), 10);
    EXPECT_EQ(View->ZoomToFit(flat, rc), 100) << "no size: the current zoom";
    View->SetCurrentEditMode(remZoomObj);
    // The point lies inside both the huge and the tiny rectangle. A zoom of 200 shows that the
    // tiny one, added later, was hit; the huge one would have given 10.
    Press({11, 11});
    Release({11, 11});
    ASSERT_EQ(Pane->Zooms.size(), 1u);
    EXPECT_EQ(Pane->Zooms[0].Zoom, 200);
}

TEST_F(ViewOps, CtrlWheelZoomsAroundTheMouse)
{
    Pane->resize(1000, 700);
    AddRect(0, 0, 6000, 4000);
    Pane->horizontalScrollBar()->setValue(1000);
    Pane->verticalScrollBar()->setValue(800);
    const QPoint at(1200, 1000); // control pixels; 200 from the view's left edge
    QWheelEvent up(QPointF(at), QPointF(View->mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View, &up);
    EXPECT_EQ(View->zoomfactor(), 125);
    EXPECT_EQ(Pane->horizontalScrollBar()->value(), 1000 - RoundHalfUp((1000 / 2 - 1200) * 125 / 100.0));
    // The example of the tool: 1000 wide, mouse at 200, 100 → 125 % lowers the position by 375.
    EXPECT_EQ(RoundHalfUp((1000 / 2 - 200) * 125 / 100.0), 375);

    QWheelEvent plain(QPointF(at), QPointF(View->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(View, &plain);
    EXPECT_EQ(View->zoomfactor(), 125) << "without Ctrl the scroll box scrolls";
}

TEST_F(ViewOps, ShiftPanningInGuestModeFlipsTheToolsAndGlidesToAStop)
{
    Pane->Mode = vmGuestMode;
    AddRect(0, 0, 4000, 3000);
    // The view reads its time in milliseconds from this variable, captured by reference. With the
    // ticks called by hand, speeds and gliding do not depend on how fast the test runs.
    int64_t now = 0;
    View->SetClock([&] { return now; });
    Press({400, 300}, Qt::ShiftModifier);
    EXPECT_EQ(View->CurrentEditMode(), remPanningTemp);
    // The order counts: the select tool is switched off before the panning tool is switched on.
    EXPECT_EQ(Pane->ToolCalls, (std::vector<std::string>{"TOOL_SELECT=0", "TOOL_PANNING=1"}));
    EXPECT_TRUE(View->TrackingTimerActive());
    // The mouse moves 30 pixels left over the scroll box every 15 ms.
    for (int i = 1; i <= 4; ++i) {
        now += 15;
        // The position is fixed in the viewport and mapped into the view on each pass, because
        // panning shifts the view beneath the pointer. Four steps of 30 pixels scroll by 120.
        Move(View->mapFrom(Pane->viewport(), QPoint(400 - 30 * i, 300)), Qt::ShiftModifier);
        View->TrackingTimerTick();
    }
    EXPECT_EQ(Pane->horizontalScrollBar()->value(), 120);
    // Speed is in pixels per millisecond, 30 / 15 = 2. It is positive although the mouse goes
    // left, as the scroll value grows.
    EXPECT_FLOAT_EQ(View->SpeedX(), 2.0f) << "30 pixels in 15 ms";
    Release(View->mapFrom(Pane->viewport(), QPoint(280, 300)), Qt::ShiftModifier);
    // The tool returns at the release, while the timer goes on gliding.
    EXPECT_EQ(View->CurrentEditMode(), remSelect);
    int ticks = 0;
    int last = Pane->horizontalScrollBar()->value();
    // The limit of 1000 only keeps the loop from running forever if the glide never ends; the
    // check after it demands fewer than 100 ticks, under 1.5 seconds of the test's clock.
    while (View->TrackingTimerActive() && ticks < 1000) {
        now += 15;
        View->TrackingTimerTick();
        EXPECT_GE(Pane->horizontalScrollBar()->value(), last) << "glides on in the same direction";
        last = Pane->horizontalScrollBar()->value();
        ++ticks;
    }
    EXPECT_FALSE(View->TrackingTimerActive());
    EXPECT_LT(std::abs(View->SpeedX()), 0.005f);
    EXPECT_GT(last, 120 + 100) << "it glided";
    EXPECT_LT(ticks, 100);
}

TEST_F(ViewOps, GuestModeSwallowsKeysButShiftAndTheDesignerKeepsTabArrowsAndDelete)
{
    TQV_Object* a = AddRect(100, 100, 50, 50);
    TQV_Object* b = AddRect(300, 100, 50, 50);
    Pane->Mode = vmGuestMode;
    View->SelectObject(a, true);
    Key(Qt::Key_Right);
    EXPECT_EQ(a->FRect.X, 100) << "guest mode: a key other than Shift does nothing";
    // Press and release are sent separately so that the temporary tool can be checked while Shift
    // is down.
    QTest::keyPress(View, Qt::Key_Shift);
    EXPECT_EQ(View->CurrentEditMode(), remPanningTemp);
    QTest::keyRelease(View, Qt::Key_Shift);
    EXPECT_EQ(View->CurrentEditMode(), remSelect);

    Pane->Mode = vmRoomDesigner;
    // A plain arrow moves by 1 and one with Shift by 10, which takes a from (100, 100) to (101,
    // 110).
    Key(Qt::Key_Right);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(a->GetTopLeft(), (TQVPoint{101, 110}));
    Key(Qt::Key_Tab);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{b});
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(View->Selection(), (TQV_ObjectList{b, a})) << "wraps to the first, adding with Ctrl";
    // Qt reports Shift+Tab as Key_Backtab. From a, the first object, it steps back round to b, and
    // without Ctrl it replaces the selection.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{b});
    Key(Qt::Key_Delete);
    EXPECT_EQ(Pane->Actions, std::vector<std::string>{"REMOVEOBJECT"});
    EXPECT_TRUE(View->Selection().empty()) << "the removed object is forgotten";
    EXPECT_EQ(W.room->GetChildCount(), 1);
}

// Moves repaint only where the moved objects were and are: a picture brought up to
// date with just those repaints is the picture of the whole view.
TEST_F(ViewOps, MovesRepaintWhereTheObjectsWereAndAre)
{
    // Gathers the regions of the view's paint events. The filter answers false so that the view
    // still handles the events and really paints.
    struct TPaints : QObject {
        QRegion Region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                Region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    };
    auto whole = [this] {
        QImage img(View->size(), QImage::Format_ARGB32_Premultiplied);
        View->render(&img);
        return img;
    };
    TQV_Table* a = AddRoundTable(6, 100, 100);
    TQV_Table* b = AddRoundTable(6, 450, 120);
    AddRect(150, 500, 120, 60);
    Pane->Mode = vmRoomDesigner;
    View->SelectObject(a, true);
    View->SelectObject(b, false);
    Key(Qt::Key_Right); // lets the scroll area settle: its scroll bar coming repaints the view whole
    const uint64_t token = Register(std::make_shared<TGroupDragObject>(a, dsRoomEditor));
    EnterWith(token, {0, 0});
    // Delivers repaints still waiting from the setup, so that the filter installed below does not
    // count them.
    ProcessEvents();
    QImage kept = whole();
    TPaints paints;
    View->installEventFilter(&paints);
    Key(Qt::Key_Right);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_TRUE(DragMoveTo(token, {30, 20}));
    // Repaints arrive through the event loop, so they have to be delivered before the filter is
    // removed.
    ProcessEvents();
    // Must come before the render calls below: render() also sends paint events to the view, and
    // they would enlarge the region under test.
    View->removeEventFilter(&paints);
    Leave();
    // Two presses of Right and one Shift+Down: 450 + 2 and 120 + 10.
    EXPECT_EQ(b->GetTopLeft(), (TQVPoint{452, 130}));
    EXPECT_GT(a->GetTopLeft().X, 120);
    EXPECT_GT(a->GetTopLeft().Y, 115);
    ASSERT_FALSE(paints.Region.isEmpty());
    EXPECT_FALSE(paints.Region.intersects(QRect(150, 510, 120, 40))) << "the shape below stays";
    {
        QPainter p(&kept);
        // render() places the top-left corner of the region's bounding rectangle at the given
        // offset. Passing that same corner puts the pixels back where they belong in the picture.
        View->render(&p, paints.Region.boundingRect().topLeft(), paints.Region);
    }
    // What the scroll area shows; the rest repaints as it scrolls into view.
    const QRect shown = Pane->viewport()->rect();
    EXPECT_TRUE(kept.copy(shown) == whole().copy(shown));
}

TEST_F(ViewOps, PrintAreaToolNormalisesTheBandAndAddsNothingWhenEmptyOrCancelled)
{
    AddRect(0, 0, 600, 400);
    View->SetCurrentEditMode(remPrintArea);
    Drag({300, 200}, {100, 50}); // leftward and upward
    ASSERT_EQ(W.room->GetPrintAreas()->Count(), 1u);
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaRect, (TQVRect{100, 50, 200, 150}));
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaName, "Area");
    EXPECT_EQ(Main.Queries, std::vector<std::string>{"NAME_PRINTAREA"});
    // Both ends have x = 300, so the band is 60 high but has no width.
    Drag({300, 200}, {300, 260});
    EXPECT_EQ(W.room->GetPrintAreas()->Count(), 1u) << "no width";
    EXPECT_EQ(Main.Queries.size(), 1u) << "not even asked";
    // The name query is now refused, and a band of valid size must still leave the count at one.
    Main.QueryOk = false;
    Drag({10, 10}, {60, 60});
    EXPECT_EQ(W.room->GetPrintAreas()->Count(), 1u);

    // Dragging an edge with the select tool moves it.
    View->SetCurrentEditMode(remSelect);
    // On the left edge of the area, x = 100, at a height between its top 50 and bottom 200.
    Press({100, 120});
    EXPECT_EQ(View->CurrentOp(), opPrintAreaModify);
    Move({80, 120});
    Release({80, 120});
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaRect.X, 80);
    // Past the opposite edge: inside out while dragged, the same rectangle turned round after.
    Press({80, 120});
    // The right edge stays at 300 while the left one goes to 400, so the width is 300 - 400 =
    // -100. The release turns this into x 300 and width 100.
    Move({400, 120});
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaRect.Width, -100);
    Release({400, 120});
    EXPECT_EQ(W.room->GetPrintAreas()->GetItems(0).FAreaRect, (TQVRect{300, 50, 100, 150}));
}

TEST_F(ViewOps, SizingCutShortStillHandsTheDisplacedGuestsBack)
{
    TQV_Table* t = AddRectTable(4, 100, 100);
    ASSERT_EQ(t->GetSeatCount(), 8);
    std::vector<TQV_Guest*> seated;
    for (int i = 0; i < 8; ++i) {
        seated.push_back(W.AddGuest("G" + std::to_string(i)));
        t->GetTableSeat(i)->SetGuest(seated.back());
    }
    View->SelectObject(t, true);
    const QPoint right = FindRegion(htRHandle, QRect(440, 100, 40, 200));
    ASSERT_NE(right.x(), -1);
    Press(right);
    ASSERT_EQ(View->CurrentOp(), opSizing);
    // Pulls the right edge 130 pixels inward, so that seats disappear while their guests are still
    // sitting on them.
    Move(right - QPoint(130, 0));
    EXPECT_LT(t->GetSeatCount(), 8) << "the table lost seats";
    // The window hides before the mouse comes up.
    Pane->hide();
    EXPECT_EQ(View->CurrentOp(), opNone);
    int seatedNow = 0;
    // Guests may have changed seats, so only those with a seat are counted. Fewer seats than eight
    // guests means some stay without one, but no seat may stay empty.
    for (TQV_Guest* g : seated)
        seatedNow += g->GetSeat() != nullptr;
    EXPECT_EQ(seatedNow, t->GetSeatCount()) << "every remaining seat taken again";
    EXPECT_FALSE(HasPendingReseatGuests());
}

TEST_F(ViewOps, ObjectsFreedWhileSizedOrBlinkingAreForgotten)
{
    TQV_Object* r = AddRect(200, 200, 200, 100);
    TQV_Object* other = AddRect(500, 200, 50, 50);
    View->SelectObject(r, true);
    const QPoint handle = FindRegion(htRBHandle, QRect(380, 280, 40, 40));
    ASSERT_NE(handle.x(), -1);
    Press(handle);
    ASSERT_EQ(View->CurrentOp(), opSizing);
    // RemoveChild hands over ownership and reset() destroys the object in the middle of the
    // sizing. From here r dangles, and the move and release below must not reach it through the
    // view.
    W.room->RemoveChild(r).reset();
    EXPECT_EQ(View->EditObject(), nullptr);
    Move(handle + QPoint(20, 20));
    Release(handle + QPoint(20, 20));
    EXPECT_TRUE(View->Selection().empty());

    View->SetBlinkObject(other);
    EXPECT_TRUE(other->GetBlinking());
    W.room->RemoveChild(other).reset();
    EXPECT_EQ(View->GetBlinkObject(), nullptr);
    // This point was inside the destroyed object, so a pointer to it kept by the view would show
    // up here.
    Press({520, 220}); // stops blinking: nothing left to touch
    Release({520, 220});
    EXPECT_EQ(View->LastClickedObj(), nullptr);
}

TEST_F(ViewOps, NothingChangesWhileALongJobRuns)
{
    TQV_Object* a = AddRect(100, 100, 50, 50);
    View->SelectObject(a, true);
    // The job lasts until the end of the test, so it covers all the input below. The object is
    // selected beforehand, as the arrow key would otherwise have nothing to move.
    TLongJobScope job;
    Key(Qt::Key_Right);
    View->SetCurrentEditMode(remRect);
    Drag({300, 300}, {400, 400});
    View->SetCurrentEditMode(remPrintArea);
    Drag({300, 300}, {400, 400});
    EXPECT_EQ(a->FRect.X, 100);
    EXPECT_EQ(W.room->GetChildCount(), 1);
    // The print area tool would ask for a name after a band of this size; no query means that it
    // did not get that far.
    EXPECT_TRUE(Main.Queries.empty());
}

} // namespace
