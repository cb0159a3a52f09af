// The card designer's surface with real mouse and key events on a control inside a
// scroll area, offscreen at 96 dpi.

#include "cards/ui/cardview.h"

#include "core/paths.h"
#include "drawing/graphics.h"
#include "ui/picturereader.h"
#include "ui/tests/qtapp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPrinter>
#include <QScrollArea>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <zlib.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

// Stands in for the designer window and counts the notices of a change, whatever value they carry.
struct Designer : ICardDesigner {
    int Count = 0;
    void SetEModified(bool) override { ++Count; }
};

// Puts the control in a shown scroll area with an empty 90 x 55 mm card and sends it mouse and key
// events directly. Tests name places in millimetres, turn them into pixels with Px, act through
// Press, Drag, Release and Key, and then read the card, the selection or the help lines. The card
// and the lines belong to the fixture and outlive the control.
class CardView : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GridPen)
            InitDrawingObjects();
        SetCardDesigner(&Modified);
        Area = std::make_unique<QScrollArea>();
        Area->resize(700, 500);
        // setWidget makes the scroll area the owner, so View is a bare pointer that must not be
        // deleted here.
        View = new TQV_CardViewControl;
        Area->setWidget(View);
        View->SetObjTree(&Card);
        View->SetHelpLines(&Lines);
        View->SetZoomFactor(100);
        Area->show();
        View->grab(); // the first paint tells the control the resolution
    }
    void TearDown() override
    {
        // Deletes the control while the card, the lines and Modified are still alive. The designer
        // is then unset, because Modified goes away with the fixture.
        Area.reset();
        SetCardDesigner(nullptr);
    }
    // Adds to the card directly, past the control's tools, so the new box is not selected. The
    // card owns it; the pointer returned is for looking at and selecting it.
    TQV_CardObject* AddBox(float x, float y, float w, float h)
    {
        auto t = std::make_unique<TQV_CardTextObject>(qvCardText, &Card, TQVRectF{x, y, w, h});
        t->FText = t->FDispText = "Box";
        return Card.AddChild(std::move(t));
    }
    QPoint Px(float xmm, float ymm) const
    {
        // Rounds to the nearest pixel. At 100 % and 96 dpi a pixel is 25.4 / 96 = 0.26 mm, which
        // is why positions reached with the mouse are compared with a tolerance of 0.2 to 0.3 mm.
        const QPointF p = View->CardToPixel({xmm, ymm});
        return {int(std::lround(p.x())), int(std::lround(p.y()))};
    }
    // held is the state of the buttons after the event, as Qt defines it: left for a press or a
    // drag, none for a release. A move is not caused by a button, so it names none.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {})
    {
        QMouseEvent e(type, QPointF(at), View->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
        QApplication::sendEvent(View, &e);
    }
    void Press(QPoint at, Qt::KeyboardModifiers mods = {}) { Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, mods); }
    void Drag(QPoint to, Qt::KeyboardModifiers mods = {}) { Mouse(QEvent::MouseMove, to, Qt::LeftButton, mods); }
    void Release(QPoint at, Qt::KeyboardModifiers mods = {}) { Mouse(QEvent::MouseButtonRelease, at, {}, mods); }
    void Key(int key, Qt::KeyboardModifiers mods = {})
    {
        // Sent straight to the control, so the key arrives whichever widget has the focus.
        QKeyEvent down(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(View, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(View, &up);
    }

    Designer Modified;
    TQV_CardCanvas Card{nullptr, {0, 0, 90, 55}};
    THelpLines Lines;
    std::unique_ptr<QScrollArea> Area;
    TQV_CardViewControl* View = nullptr;
};

// Bounding box of the dark pixels of an image inside an area.
QRect InkBox(const QImage& img, const QRect& area)
{
    // A default QRect is empty and uniting it with a pixel gives that pixel, so the result stays
    // empty when nothing in the area is darker than mid grey.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.valid(x, y) && qGray(img.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(CardView, PixelsToMillimetresAtTheZoom)
{
    TQV_CardViewControl fresh;
    EXPECT_EQ(fresh.GetPoint({50, 50}), (TQVPointF{0, 0})) << "no resolution before the first paint";
    View->SetZoomFactor(200);
    const TQVPointF p = View->GetPoint({20, 0});
    // 20 px / 96 dpi x 25.4 = 5.29 mm on screen, and half of that on the card at 200 %.
    EXPECT_NEAR(p.X, 2.6458, 1e-4);
    EXPECT_EQ(p.Y, 0);
}

TEST_F(CardView, NewObjectsSitUnderThePointerAtAnyZoom)
{
    // The same pixel is pressed at each zoom. At 10 % it lies 37 / 96 x 25.4 / 0.1 = 97.9 mm
    // across, past the 90 mm card, and the object must still sit there.
    for (int zoom : {10, 75, 150, 200}) {
        SCOPED_TRACE(zoom);
        View->SetZoomFactor(zoom);
        View->SetCurrentEditMode(TCardEditMode::remBarcode);
        const QPoint at(37, 23);
        Press(at);
        Release(at);
        ASSERT_EQ(View->SelectionCount(), 1);
        const TQV_CardObject* o = View->Selection()[0];
        EXPECT_EQ(o->FObjType, qvCardBarcode);
        EXPECT_EQ(o->GetETopLeft(), View->GetPoint(at));
        // The tool falls back to selecting after one object, so the loop has to choose the barcode
        // tool again on each pass.
        EXPECT_EQ(View->CurrentEditMode(), TCardEditMode::remSelect);
    }
    TCardTextValues asked;
    // Takes the place of the text dialog: what it leaves in v becomes the new object, and true
    // means OK.
    View->EditNewText = [&](TCardTextValues& v) {
        asked = v;
        v.Text = "Hello";
        return true;
    };
    View->SetZoomFactor(150);
    View->SetCurrentEditMode(TCardEditMode::remText);
    Press({60, 40});
    Release({60, 40});
    ASSERT_EQ(View->SelectionCount(), 1);
    EXPECT_EQ(static_cast<TQV_CardTextObject*>(View->Selection()[0])->FText, "Hello");
    EXPECT_EQ(View->Selection()[0]->GetETopLeft(), View->GetPoint({60, 40}));
}

TEST_F(CardView, CancelledTextCreatesNothingAndKeepsTheTool)
{
    // False stands for Cancel.
    View->EditNewText = [](TCardTextValues&) { return false; };
    View->SetCurrentEditMode(TCardEditMode::remText);
    Press({60, 40});
    Release({60, 40});
    EXPECT_EQ(Card.ChildCount(), 0);
    EXPECT_EQ(View->CurrentEditMode(), TCardEditMode::remText);
}

TEST_F(CardView, MovesStopAtTheTopAndLeftEdges)
{
    TQV_CardObject* a = AddBox(3, 0.4f, 10, 5);
    TQV_CardObject* b = AddBox(20, 10, 10, 5);
    View->SelectObject(a, true);
    View->SelectObject(b, false);
    View->setFocus();
    Key(Qt::Key_Up);
    EXPECT_FLOAT_EQ(a->FRect.Y, 0);
    EXPECT_FLOAT_EQ(b->FRect.Y, 9.6f) << "the whole selection moves by the 0.4 mm left";
    // Shift makes the step 10 mm instead of 1, but a has only 3 mm left, so both boxes move 3 and
    // b goes from 20 to 17. The way back right is a full 10.
    Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(a->FRect.X, 0);
    EXPECT_FLOAT_EQ(b->FRect.X, 17);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    Key(Qt::Key_Down);
    EXPECT_FLOAT_EQ(a->FRect.X, 10);
    EXPECT_FLOAT_EQ(a->FRect.Y, 1);

    // A drag far past the corner stops there too.
    View->ClearSelection();
    // After the keys b covers 27 to 37 mm across and 10.6 to 15.6 mm down, so this point is on it.
    Press(Px(30, 12));
    Drag(Px(29, 11));
    // The first move only started the drag; this one carries it to a pixel far outside the
    // control.
    Drag(QPoint(-300, -300));
    Release(QPoint(-300, -300));
    EXPECT_GE(b->FRect.X, 0);
    EXPECT_FLOAT_EQ(b->FRect.Y, 0);
    EXPECT_GT(Modified.Count, 0);
}

TEST_F(CardView, ShiftAddsCtrlRemovesAndAPressKeepsAMultipleSelection)
{
    TQV_CardObject* a = AddBox(5, 5, 10, 10);
    TQV_CardObject* b = AddBox(30, 5, 10, 10);
    Press(Px(10, 10));
    Release(Px(10, 10));
    Press(Px(35, 10), Qt::ShiftModifier);
    Release(Px(35, 10), Qt::ShiftModifier);
    EXPECT_EQ(View->SelectionCount(), 2);
    Press(Px(10, 10));
    Drag(Px(11, 11)); // the first move only starts the drag
    Drag(Px(12, 13));
    Release(Px(12, 13));
    EXPECT_EQ(View->SelectionCount(), 2) << "a press on a selected object keeps the others";
    // The distance counts from the press at (10, 10), not from the move that started the drag: 2
    // and 3 mm take b from (30, 5) to (32, 8).
    EXPECT_NEAR(b->FRect.X, 32, 0.3);
    EXPECT_NEAR(b->FRect.Y, 8, 0.3);
    // The drag took a to (7, 8), so this point is still on it.
    Press(Px(8, 9), Qt::ControlModifier);
    Release(Px(8, 9), Qt::ControlModifier);
    EXPECT_EQ(View->SelectionCount(), 1);
    EXPECT_FALSE(a->Selected());
    Press(Px(80, 50));
    Release(Px(80, 50));
    EXPECT_EQ(View->SelectionCount(), 0) << "a press on the empty card clears";
}

TEST_F(CardView, RubberBandIsRoundedToWholeMillimetres)
{
    View->SetZoomFactor(200);
    View->grab();
    // Fits the 10 x 4 band, not 10.4 x 3.5; the wider one fits neither.
    TQV_CardObject* inside = AddBox(20.3f, 20.3f, 9.5f, 3.6f);
    // Ends at 30.3 mm: inside the raw band, which reaches 30.4, but outside the rounded one, which
    // ends at 30. The other box ends at 23.9 mm down, past the raw 23.5 but within the rounded 24.
    TQV_CardObject* wider = AddBox(20.3f, 20.3f, 10.0f, 2);
    Press(Px(20, 20));
    const QPointF end = View->CardToPixel({30.4f, 23.5f});
    Drag(end.toPoint());
    Release(end.toPoint());
    const TQVPointF got = View->GetPoint(end.toPoint());
    // Makes sure that rounding the end to a pixel has not brought it to 30.5 mm, where the band
    // would round to 11 instead of 10.
    ASSERT_NEAR(got.X, 30.4, 0.1);
    EXPECT_TRUE(inside->Selected());
    EXPECT_FALSE(wider->Selected());
}

TEST_F(CardView, HelpLinesArePickedDraggedAndDroppedOffTheCard)
{
    Lines.AddHelpLine(hlHorz, 30);
    Lines.AddHelpLine(hlVert, 60);
    // The line is at 30 mm, so a press 1.5 mm beside it still picks it up.
    Press(Px(10, 31.5f));
    EXPECT_EQ(View->CurrentOp(), TCardOperationType::opHelpLineDrag);
    Drag(Px(10, 40));
    Release(Px(10, 40));
    // The line goes to the pointer itself; had it kept the 1.5 mm between them, it would stand at
    // 38.5.
    EXPECT_NEAR(Lines.GetItem(0).Position, 40, 0.2);
    Press(Px(61, 5));
    // Pixel -20 is left of the card, at an unchanged height, so the vertical line is dropped off
    // its edge.
    Drag(QPoint(-20, Px(0, 5).y()));
    Release(QPoint(-20, Px(0, 5).y()));
    ASSERT_EQ(Lines.Count(), 1u) << "a line dragged off the left edge goes";
    EXPECT_EQ(Lines.GetItem(0).HelpLineType, hlHorz);

    // A selected object hit at the same point wins over the line.
    TQV_CardObject* o = AddBox(5, 35, 20, 10);
    View->SelectObject(o, true);
    Press(Px(10, 40));
    EXPECT_EQ(View->CurrentOp(), TCardOperationType::opStartDrag);
    Release(Px(10, 40));
}

// Checks the arithmetic alone, without a control. With shift the sides keep their 2 : 1 ratio. In
// the first case the width would grow to 50 (1.25 times) and the height to 22 (1.1 times); the
// smaller factor gives 44 x 22, and the corner at (40, 20) stays, so the left edge is at -4.
TEST(CardSizing, HandlesAspectAndFlips)
{
    const TQVRectF r{0, 0, 40, 20};
    struct Case {
        // The edge or corner that is dragged; the opposite one holds still. With shift, a side
        // handle also changes the other dimension: 2 mm more height at the top gives 4 mm more
        // width, added on the right.
        THitTestRegion handle;
        float dx, dy;
        bool shift;
        // Width and height stay positive after a flip: the left edge dragged from 0 to 50 passes
        // the right one at 40, which gives X 40 and width 10.
        TQVRectF want;
    } cases[] = {
        {htLTHandle, -10, -2, true, {-4, -2, 44, 22}},
        {htLTHandle, -10, -2, false, {-10, -2, 50, 22}},
        {htRBHandle, 5, 3, false, {0, 0, 45, 23}},
        {htTHandle, 0, -2, true, {0, -2, 44, 22}},
        {htRHandle, 4, 0, true, {0, 0, 44, 22}},
        {htLTHandle, 50, 30, false, {40, 20, 10, 10}}, // past the opposite corner: flipped
        {htBHandle, 0, -25, false, {0, -5, 40, 5}},
    };
    for (const Case& c : cases) {
        const TQVRectF got = CalcCardSizingRect(r, c.handle, c.dx, c.dy, c.shift);
        EXPECT_EQ(got, c.want) << int(c.handle) << " by " << c.dx << "," << c.dy;
    }
}

TEST_F(CardView, ResizesAnObjectFromItsHandleWithShift)
{
    TQV_CardObject* o = AddBox(20, 20, 40, 20);
    View->SelectObject(o, true);
    // The box's top left corner, where its handle takes the press.
    Press(Px(20, 20));
    EXPECT_EQ(View->CurrentOp(), TCardOperationType::opSizing);
    Drag(Px(10, 18), Qt::ShiftModifier);
    Release(Px(10, 18), Qt::ShiftModifier);
    // Same sums as the first case of the sizing table: 44 x 22 with the right edge kept at 60 mm,
    // so the left one comes to 16.
    EXPECT_NEAR(o->FRect.Width, 44, 0.3);
    EXPECT_NEAR(o->FRect.Height, 22, 0.2);
    EXPECT_NEAR(o->FRect.X, 16, 0.3);
}

TEST_F(CardView, SelectedTextHasItsEightHandlesAroundTheDrawnTextAtEachZoom)
{
    TQV_CardObject* text = Card.AddChild(
        TQV_CardTextObject::CreateText(10, 10, "Hello World", "Arial", 18, 0, 0xFF000000, taLeftJustify));
    // Copied in millimetres, so one box serves both zooms and Px does the scaling.
    const TQVRectF r = text->FRect;
    int widthAt100 = 0;
    for (int zoom : {100, 200}) {
        SCOPED_TRACE(zoom);
        View->SetZoomFactor(zoom);
        View->ClearSelection();
        // Taken before the text is selected, so it shows the glyphs without handles; shot, below,
        // differs from it by the selection.
        const QImage plain = View->grab().toImage();
        View->SelectObject(text, true);
        const QImage shot = View->grab().toImage();
        if (zoom == 200)
            shot.save(QString::fromStdString(std::string(std::getenv("QV_BINARY_DIR")) + "/cards_ui_selectedtext.png"));
        // The text as drawn, looked for well beyond its box but clear of the card's frame.
        const QRect ink = InkBox(plain, QRectF(View->CardToPixel({r.X - 5, r.Y - 5}),
                                               View->CardToPixel({r.X + r.Width + 30, r.Y + r.Height + 5}))
                                            .toRect());
        ASSERT_FALSE(ink.isEmpty());
        // 96 / 25.4 = 3.78 pixels to the millimetre at 100 %, twice that at 200 %.
        const double pxPerMM = zoom / 100.0 * View->logicalDpiX() / 25.4;
        struct Handle {
            float fx, fy; // place on the box: 0 left or top, 0.5 middle, 1 right or bottom
        };
        for (const Handle h : {Handle{0, 0}, Handle{0.5f, 0}, Handle{1, 0}, Handle{1, 0.5f}, Handle{1, 1},
                               Handle{0.5f, 1}, Handle{0, 1}, Handle{0, 0.5f}}) {
            SCOPED_TRACE(testing::Message() << h.fx << "," << h.fy);
            const QPoint c = Px(r.X + h.fx * r.Width, r.Y + h.fy * r.Height);
            int inHandle = 0, inPlain = 0;
            // Looks at the 5 x 5 pixels around the handle's centre, 25 in all, in both pictures.
            for (int y = c.y() - 2; y <= c.y() + 2; ++y)
                for (int x = c.x() - 2; x <= c.x() + 2; ++x) {
                    inHandle += shot.valid(x, y) && qGray(shot.pixel(x, y)) < 64;
                    inPlain += plain.valid(x, y) && qGray(plain.pixel(x, y)) < 64;
                }
            EXPECT_EQ(inHandle, 25) << "a handle is drawn there";
            // The text alone must not already fill the square, or the count above would prove
            // nothing about the handle.
            EXPECT_LT(inPlain, 25);
            // The handles on the box's edges must lie outside the drawn glyphs, give or take a
            // pixel of smoothing.
            if (h.fx == 0)
                EXPECT_LE(c.x(), ink.left() + 1);
            if (h.fx == 1) {
                EXPECT_GE(c.x(), ink.right() - 1);
                // The stored width is the measured one to the whole millimetre plus 1, and
                // the last glyph's side bearing is blank: at most 2.5 mm in all.
                EXPECT_LE(c.x() - ink.right(), 2.5 * pxPerMM);
            }
            if (h.fy == 0)
                EXPECT_LE(c.y(), ink.top() + 1);
            if (h.fy == 1)
                EXPECT_GE(c.y(), ink.bottom() - 1);
        }
        // The 100 % pass has to come first, as the 200 % pass compares its ink with the width
        // stored here.
        if (zoom == 100)
            widthAt100 = ink.width();
        else
            EXPECT_NEAR(ink.width(), 2 * widthAt100, 3) << "the text grows with the zoom";
    }

    // A white picture stacked over the text's right end leaves its handles in sight.
    const std::string white = TempPath("white.png");
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(QString::fromStdString(white)));
    // Added last, so it lies on top, from 5 mm left of the text's right edge to 5 mm right of it
    // and 3 mm beyond it above and below. The text is still selected and the zoom still 200, so
    // the three handles on that edge must be drawn after the objects.
    Card.AddChild(std::make_unique<TQV_CardImageObject>(r.X + r.Width - 5, r.Y - 3, 10, r.Height + 6,
                                                        CardImageNameForFile(white)));
    const QImage covered = View->grab().toImage();
    for (const float fy : {0.0f, 0.5f, 1.0f}) {
        const QPoint c = Px(r.X + r.Width, r.Y + fy * r.Height);
        int dark = 0;
        for (int y = c.y() - 2; y <= c.y() + 2; ++y)
            for (int x = c.x() - 2; x <= c.x() + 2; ++x)
                dark += qGray(covered.pixel(x, y)) < 64;
        EXPECT_EQ(dark, 25) << fy;
    }
}

TEST_F(CardView, TabArrowsAndDelete)
{
    TQV_CardObject* a = AddBox(5, 5, 10, 10);
    TQV_CardObject* b = AddBox(30, 5, 10, 10);
    int removed = 0;
    View->OnRemoveRequested = [&] { ++removed; };
    View->setFocus();
    Key(Qt::Key_Tab);
    // Tab follows the order in which the boxes were added. The lists are compared in order as
    // well, so the Ctrl case below expects a behind b.
    EXPECT_EQ(View->Selection(), TQV_CardObjectList{a});
    Key(Qt::Key_Tab);
    EXPECT_EQ(View->Selection(), TQV_CardObjectList{b});
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(View->Selection(), (TQV_CardObjectList{b, a})) << "Ctrl adds and wraps to the first";
    View->ClearSelection();
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, so that is what has to be sent.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(View->Selection(), TQV_CardObjectList{b}) << "Shift+Tab from nothing takes the last";
    Key(Qt::Key_Delete);
    EXPECT_EQ(removed, 1);
}

TEST_F(CardView, CopyPasteLandsOverTheCopyAndDuplicateIsOffset)
{
    TQV_CardObject* a = AddBox(5, 6, 10, 10);
    View->SelectObject(a, true);
    View->CopySelectionToClipboard();
    // Copying drops the selection both in the control's list and in the object's own flag.
    EXPECT_EQ(View->SelectionCount(), 0);
    EXPECT_FALSE(a->Selected());
    ASSERT_TRUE(TQV_CardViewControl::CanPaste());
    EXPECT_NE(QGuiApplication::clipboard()->text().indexOf("<card-objects>"), -1) << "also as plain text";
    ASSERT_TRUE(View->PasteFromClipboard());
    ASSERT_EQ(Card.ChildCount(), 2);
    const TQVRectF& pasted = Card.GetChild(1)->FRect;
    // The object has been written to text and read back, so its numbers are compared with a small
    // tolerance.
    EXPECT_NEAR(pasted.X, a->FRect.X, 1e-4);
    EXPECT_NEAR(pasted.Y, a->FRect.Y, 1e-4);
    EXPECT_NEAR(pasted.Width, a->FRect.Width, 1e-4);
    EXPECT_EQ(View->SelectionCount(), 0);

    View->SelectObject(a, true);
    View->DuplicateSelection();
    ASSERT_EQ(Card.ChildCount(), 3);
    TQV_CardObject* dup = Card.GetChild(2);
    // Unlike pasting, duplicating selects the new object in place of the old one, and sets it 5 mm
    // to the right and down: (5, 6) becomes (10, 11).
    EXPECT_EQ(View->Selection(), TQV_CardObjectList{dup});
    EXPECT_FALSE(a->Selected());
    EXPECT_FLOAT_EQ(dup->FRect.X, 10);
    EXPECT_FLOAT_EQ(dup->FRect.Y, 11);
}

TEST_F(CardView, RefusedClipboardTextPastesNothingAndSaysSoOnce)
{
    std::vector<std::string> said;
    View->ShowMessage = [&](const std::string& m) { said.push_back(m); };
    const std::string texts[] = {
        "not xml at all",
        "<card-objects><text-block left=\"1mm\"", // cut off
        "<card-objects>" + std::string(200, '<') + "</card-objects>",
    };
    for (const std::string& t : texts) {
        // Emptied on each pass, so the size below counts the messages for one text.
        said.clear();
        // setMimeData takes ownership, so each pass needs a new object and none is deleted here.
        auto* m = new QMimeData;
        m->setData(kCardObjectMime, QByteArray::fromStdString(t));
        QGuiApplication::clipboard()->setMimeData(m);
        EXPECT_FALSE(View->PasteFromClipboard()) << t;
        EXPECT_EQ(Card.ChildCount(), 0);
        EXPECT_EQ(said.size(), 1u);
    }
    // Ordinary text without the card format does not count as something to paste.
    QGuiApplication::clipboard()->setText("plain");
    EXPECT_FALSE(TQV_CardViewControl::CanPaste());
}

TEST_F(CardView, GroupReplacesTheObjects)
{
    TQV_CardObject* a = AddBox(5, 5, 10, 10);
    TQV_CardObject* b = AddBox(30, 5, 10, 10);
    View->SelectObject(a, true);
    View->SelectObject(b, false);
    // Both boxes move into the new object, so the card is left with one child that has two of its
    // own. An empty list makes no group and gives null.
    TQV_CardObject* g = View->Group(View->SelectedObjects());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Card.ChildCount(), 1);
    EXPECT_EQ(g->ChildCount(), 2);
    EXPECT_EQ(View->SelectionCount(), 0);
    EXPECT_EQ(View->Group({}), nullptr);
}

TEST_F(CardView, GridIsRebuiltOnlyWhenItsKeyChanges)
{
    View->SetShowGrid(true);
    View->grab();
    // Later counts are compared with this one, since it may include grids built before the test's
    // own changes.
    const int first = View->GridBuildCount();
    View->grab();
    EXPECT_EQ(View->GridBuildCount(), first);
    View->SetZoomFactor(150);
    View->grab();
    EXPECT_EQ(View->GridBuildCount(), first + 1);
    // Two settings change before one paint and cost one rebuild, so the work is done when painting
    // and not in the setters.
    View->SetGridUnit(TQVUnit::qvUnitInch);
    View->SetGridMod(5);
    View->grab();
    EXPECT_EQ(View->GridBuildCount(), first + 2);
}

TEST(CardPrint, ScaleFillsThePageLessThirtyMillimetres)
{
    // (200 - 30) / 90 = 1.889 across and (287 - 30) / 55 = 4.67 down; the smaller one fits both
    // ways. A card without a width gives 1 instead of a division by zero.
    EXPECT_NEAR(CardPrintScale(200, 287, 90, 55), 1.889, 1e-3);
    EXPECT_EQ(CardPrintScale(200, 287, 0, 55), 1.0f);
}

TEST_F(CardView, PrintsOneCardOnOnePage)
{
    const std::string pdf = TempPath("card.pdf");
    // Takes the place of the print dialog: it sends the output to a PDF with no margins, so places
    // on the page can be worked out from the paper's edge.
    View->PrintDialog = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        p.setPageLayout(QPageLayout(QPageSize(QSizeF(200, 287), QPageSize::Millimeter), QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0)));
        return true;
    };
    AddBox(10, 10, 30, 10);
    ASSERT_TRUE(View->Print());
    const std::string info = RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    // In points, 200 mm is 566.9 and 287 mm is 813.5; the text stops at "81" to leave the last
    // digit open.
    EXPECT_NE(info.find("567 x 81"), std::string::npos) << info; // 200 x 287 mm
    // The card's frame (90.5 mm and a 1 mm pen, scaled by 1.889) starts 15 mm in.
    const std::string png = TempPath("card");
    RunCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "'");
    QImage page(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(page.isNull());
    // A row 40 mm down the page crosses the card, which covers 15 to 119 mm, so the first and last
    // dark pixels on it are the frame's left and right sides.
    const int y = int(40 / 25.4 * 72);
    int first = -1, last = -1;
    for (int x = 0; x < page.width(); ++x)
        if (qGray(page.pixel(x, y)) < 60) {
            if (first < 0)
                first = x;
            last = x;
        }
    const double scale = 170.0 / 90;
    // Half the scaled pen lies outside the 15 mm: 14.06 mm, or 39.8 pixels at 72 dpi.
    EXPECT_NEAR(first, (15 - scale / 2) / 25.4 * 72, 1.5);
    // 90.5 mm of frame and 1 mm of pen, times 1.889, is 172.8 mm or about 490 pixels.
    EXPECT_NEAR(last - first, 91.5 * scale / 25.4 * 72, 2);
    // A text prints as large as its box: both grow by the print scale.
    const TQVRectF t = Card.AddChild(TQV_CardTextObject::CreateText(10, 30, "Hello World", "Arial", 18, 0,
                                                                    0xFF000000, taLeftJustify))
                           ->FRect;
    ASSERT_TRUE(View->Print());
    RunCommand("pdftoppm -r 72 -png -singlefile '" + pdf + "' '" + png + "'");
    page.load(QString::fromStdString(png + ".png"));
    // From millimetres on the card to pixels on the page: 10 mm becomes 15 + 18.9 = 33.9 mm, or 96
    // pixels.
    auto pagePx = [&](float cardMM) { return (15 + cardMM * scale) / 25.4 * 72; };
    // Searches from 5 to 85 mm to keep the frame's sides out of the box.
    const QRect ink = InkBox(page, QRect(QPoint(int(pagePx(5)), int(pagePx(t.Y))),
                                         QPoint(int(pagePx(85)), int(pagePx(t.Y + t.Height)))));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), pagePx(t.X) - 1);
    EXPECT_LE(ink.left(), pagePx(t.X + 1));
    EXPECT_LE(ink.right(), pagePx(t.X + t.Width) + 1);
    // Allows the same 2.5 mm of blank at the right end as on screen; text printed without the
    // scale would end far short of it.
    EXPECT_GE(ink.right(), pagePx(t.X + t.Width - 2.5f));
    View->PrintDialog = [](QPrinter&) { return false; };
    EXPECT_FALSE(View->Print());
}

TEST_F(CardView, PictureFromAnyFolderIsKeptAsTheUsersCopy)
{
    const std::string src = TempPath("dot.png");
    QImage img(96, 48, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(src)));
    std::string startedIn;
    // Takes the place of the file dialog: it is handed the folder to start in and gives back the
    // full path chosen.
    View->SelectImage = [&](const std::string& folder, std::string& file) {
        startedIn = folder;
        file = src;
        return true;
    };
    View->SetCurrentEditMode(TCardEditMode::remImage);
    Press(Px(10, 10));
    Release(Px(10, 10));
    EXPECT_NE(startedIn.find("clipart"), std::string::npos);
    ASSERT_EQ(Card.ChildCount(), 1);
    auto* pic = static_cast<TQV_CardImageObject*>(Card.GetChild(0));
    const std::string bare = std::filesystem::path(src).filename().string();
    // The card stores the name without its folder, which is enough because the picture now has a
    // copy among the user's images.
    EXPECT_EQ(pic->FImageName, bare);
    EXPECT_TRUE(std::filesystem::exists(GetUserImagePath(bare)));
    EXPECT_NEAR(pic->FRect.Width, 25.4, 0.01); // 96 px at 96 dpi
    // Written and read back, the picture still loads.
    std::ostringstream xml;
    // The writer is given only the list of objects, so the element around them is added here for
    // the parser.
    xml << "<card-objects>";
    WriteCardObjectListXML({pic}, xml);
    xml << "</card-objects>";
    TQV_CardCanvas again(nullptr, {0, 0, 90, 55});
    ASSERT_TRUE(ParseCardObjects(&again, xml.str()));
    ASSERT_EQ(again.ChildCount(), 1);
    // The new canvas knows nothing but the stored name, so a picture here means the name alone
    // leads to the copy.
    EXPECT_TRUE(static_cast<TQV_CardImageObject*>(again.GetChild(0))->EImage());
}

// Layouts of two folders each with a photo.png: the second gets a name of its own, the
// first keeps its picture; a picture the program refuses is not added and leaves no copy.
TEST_F(CardView, PicturesOfOneNameFromTwoFoldersKeepBoth)
{
    namespace fs = std::filesystem;
    // Copies go to the user's image folder, which outlives the test. The process number keeps the
    // name from meeting one left there by another run.
    const std::string bare = "photo" + std::to_string(::getpid()) + ".png";
    const fs::path a = TempPath("a"), b = TempPath("b");
    fs::create_directories(a);
    fs::create_directories(b);
    // The different widths, 40 and 50, tell later which picture a copy came from.
    QImage small(40, 40, QImage::Format_RGB32), large(50, 50, QImage::Format_RGB32);
    small.fill(Qt::red);
    large.fill(Qt::blue);
    ASSERT_TRUE(small.save(QString::fromStdString((a / bare).string())));
    ASSERT_TRUE(large.save(QString::fromStdString((b / bare).string())));
    std::string chosen;
    View->SelectImage = [&](const std::string&, std::string& file) {
        file = chosen;
        return true;
    };
    std::vector<std::string> said;
    View->ShowMessage = [&](const std::string& m) { said.push_back(m); };
    const auto add = [&](const fs::path& file, float at) {
        // The tool is chosen anew for every picture, since it falls back to selecting once an
        // object has been placed.
        View->SetCurrentEditMode(TCardEditMode::remImage);
        chosen = file.string();
        Press(Px(at, 10));
        Release(Px(at, 10));
    };
    add(a / bare, 10);
    add(b / bare, 40);
    add(a / bare, 70);
    ASSERT_EQ(Card.ChildCount(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(static_cast<TQV_CardImageObject*>(Card.GetChild(i))->FImageName);
    EXPECT_EQ(names[0], bare);
    EXPECT_NE(names[1], bare);
    EXPECT_EQ(names[2], bare) << "the same picture again takes the copy there";
    EXPECT_EQ(QImage(QString::fromStdString(GetUserImagePath(names[0]))).width(), 40);
    EXPECT_EQ(QImage(QString::fromStdString(GetUserImagePath(names[1]))).width(), 50);
    EXPECT_TRUE(said.empty());

    // A 20,000 x 20,000 picture (its header is enough) is refused, named, and not copied.
    const std::string hugeName = "huge" + std::to_string(::getpid()) + ".png";
    const fs::path huge = a / hugeName;
    {
        // Starts from a valid 1 x 1 PNG and rewrites its header. The block closes the file before
        // it is offered to the card.
        QImage one(1, 1, QImage::Format_RGB32);
        one.fill(Qt::white);
        ASSERT_TRUE(one.save(QString::fromStdString(huge.string())));
        std::fstream f(huge, std::ios::in | std::ios::out | std::ios::binary);
        char ihdr[17]; // the chunk's type and data: width and height first
        // A PNG opens with 8 bytes of signature and 4 of chunk length, so the type begins at 12; 4
        // bytes of type and 13 of data make the 17.
        f.seekg(12);
        f.read(ihdr, 17);
        // Width and height, high byte first: 0x4E20 is 20,000.
        const char size[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
        std::copy(size, size + 8, ihdr + 4);
        // The checksum covers the chunk's type and data but not its length. It has to match the
        // new size, or the file could be refused as damaged instead of as too large.
        const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ihdr), 17));
        const char sum[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        // Back to the start of the type; a stream that has just been read also needs a seek before
        // it is written.
        f.seekp(12);
        f.write(ihdr, 17);
        f.write(sum, 4);
    }
    add(huge, 70);
    EXPECT_EQ(Card.ChildCount(), 3);
    // The list was empty before this picture, so the one message is about it.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(hugeName), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("20000 x 20000"), std::string::npos) << said[0];
    EXPECT_FALSE(fs::exists(GetUserImagePath(hugeName)));
    // Takes the copies out of the user's folder again; names[2] equals names[0], and removing a
    // file already gone does no harm.
    for (const std::string& n : names)
        fs::remove(GetUserImagePath(n));
}

// The user's own picture named as a shipped one ("laurel.svg") is shown, not the shipped one
// the card's name would find first.
TEST_F(CardView, AUsersPictureNamedAsAShippedOneShowsItself)
{
    namespace fs = std::filesystem;
    const fs::path folder = TempPath("own");
    fs::create_directories(folder);
    // Without the shipped picture there would be no clash of names to test.
    ASSERT_TRUE(fs::exists(GetImagePath("laurel.svg", "clipart")));
    const fs::path own = folder / "laurel.svg";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the card reads it.
    std::ofstream(own, std::ios::binary) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                            "<rect width=\"8\" height=\"8\" fill=\"blue\"/></svg>";
    View->SelectImage = [&](const std::string&, std::string& file) {
        file = own.string();
        return true;
    };
    View->SetCurrentEditMode(TCardEditMode::remImage);
    Press(Px(10, 10));
    Release(Px(10, 10));
    ASSERT_EQ(Card.ChildCount(), 1);
    const std::string name = static_cast<TQV_CardImageObject*>(Card.GetChild(0))->FImageName;
    // Looks the stored name up with the shipped folder named, so a bare "laurel.svg" could lead to
    // the wrong picture.
    const std::string shown = GetImagePathOrUserCopy(name, "clipart");
    // Compares the files themselves, not the spelling of their paths.
    EXPECT_TRUE(fs::equivalent(GetUserImagePath(name), shown)) << name << " shows " << shown;
    // The drawing is 8 x 8 and blue all over, yet it is read at (128, 128): ReadPicture has to
    // render it much larger than its stated size.
    EXPECT_EQ(QColor(ReadPicture(shown).Image.pixel(128, 128)), QColor(Qt::blue));
    // A copy left behind would be there for the next run to meet.
    fs::remove(GetUserImagePath(name));
}

} // namespace
