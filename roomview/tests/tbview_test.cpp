// The table designer's canvas: drawing segments, snapping, zoom limits, keys, the
// modified flag, segment-library drags and grouping, with real mouse, key and drag
// events on a canvas inside a scroll area.

#include "roomview/tbview.h"

#include "drawing/graphics.h"
#include "model/dragobjects.h"
#include "model/helplines.h"
#include "model/objgroups.h"
#include "model/segobjects.h"
#include "model/tegroups.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "core/inifiles.h"
#include "core/paths.h"
#include "platform/xmlparser.h"
#include "tbfakes.h"
#include "ui/tests/qtapp.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>

#include <deque>
#include <optional>
#include <sstream>

#include <filesystem>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Drives one canvas inside a scroll area and checks what its input does to the design tree and to
// the modified flag, both of which belong to the fixture. Mouse input goes in through Press, Move
// and Release. Library and canvas drags take a longer path: Register starts a drag and gets a
// token, MimeOf packs payload and token into mime data, and DragTo and DropAt send that to the
// canvas as Qt events. Tests mostly build their segments straight in the tree with AddSegment and
// then read positions, selection and child count. The scroll area owns the canvas, and TearDown
// deletes it while the tree and the flag it points at still exist.
class DesignCanvas : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!GridPen)
            InitDrawingObjects();
        Area = std::make_unique<QScrollArea>();
        Area->resize(500, 400);
        View = new TQV_TableViewControl;
        // From here the scroll area owns the canvas, so View is a borrowed pointer that ends with
        // Area.
        Area->setWidget(View);
        View->SetDesignTree(&Tree);
        // The canvas gets the address of the fixture's flag and writes through it, so tests read
        // and reset Modified directly.
        View->SetModifiedFlag(&Modified);
        Area->show();
    }
    void TearDown() override
    {
        for (uint64_t t : Tokens)
            EndDrag(t);
        // Deletes the canvas too. This happens before the members are destroyed, so the canvas
        // does not outlive its tree.
        Area.reset();
    }
    // Adds to the tree behind the canvas's back, hence the FitSize call afterwards. The tree owns
    // the segment; the returned pointer is valid until the child is removed.
    TQV_Object* AddSegment(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        TQV_Object* o = Tree.AddChild(TQV_SegmentObject::CreateShape(x, y, w, h, sdtFillRect, 0xFFFFFFFF, 0xFF000000, 1));
        View->FitSize();
        return o;
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(View, Qt::LeftButton, m, p); }
    // Built by hand so that the event can carry a held left button and modifier keys. As in a real
    // move, no button is named as the cause, and the left one is listed as being down.
    void Move(QPoint p, Qt::KeyboardModifiers m = {})
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(View->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton, m);
        QApplication::sendEvent(View, &e);
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseRelease(View, Qt::LeftButton, m, p); }
    // Goes through the midpoint, so the canvas sees a movement in progress and not a single jump
    // to the end.
    void DrawFromTo(QPoint a, QPoint b, Qt::KeyboardModifiers m = {})
    {
        Press(a, m);
        Move((a + b) / 2, m);
        Move(b, m);
        Release(b, m);
    }
    // A token without a registered payload gives empty mime data, which carries no drag for the
    // canvas to recognise.
    std::unique_ptr<QMimeData> MimeOf(uint64_t token)
    {
        auto mime = std::make_unique<QMimeData>();
        if (auto p = FindDragPayload(token))
            mime->setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*p, token)));
        return mime;
    }
    // Qt hands moves and drops only to the widget that accepted the drag's enter.
    bool DragTo(uint64_t token, QPoint p)
    {
        // The enter and the move both hold a pointer to this object, so it has to live until the
        // function returns. The result is the canvas's answer to the move, not to the enter.
        auto mime = MimeOf(token);
        QDragEnterEvent enter(p, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(View, &enter);
        QDragMoveEvent e(p, Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(View, &e);
        return e.isAccepted();
    }
    // Sends the drop alone. Tests call DragTo with the same token first, since it is the drag-over
    // that puts a library object into the design.
    bool DropAt(uint64_t token, QPoint p)
    {
        auto mime = MimeOf(token);
        QDropEvent e(QPointF(p), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QApplication::sendEvent(View, &e);
        return e.isAccepted();
    }
    // Starts the drag in the global registry and remembers its token, so that TearDown can end it.
    uint64_t Register(std::shared_ptr<TQVDragPayload> p)
    {
        Tokens.push_back(StartDrag(std::move(p)));
        return Tokens.back();
    }

    // First in the list and so destroyed last; the tree and the flag likewise stand before Area,
    // whose canvas refers to them.
    tbtest::TFakeDesignerMainForm MainForm;
    TQV_TEGroup Tree;
    bool Modified = false;
    std::unique_ptr<QScrollArea> Area;
    TQV_TableViewControl* View = nullptr;
    std::vector<uint64_t> Tokens;
};

TEST_F(DesignCanvas, StartsAsTheTableDesignerWithGridAndMagnets)
{
    EXPECT_EQ(View->ViewMode(), vmTableDesigner);
    EXPECT_TRUE(View->ShowGrid());
    EXPECT_EQ(View->GridMod(), 6);
    EXPECT_EQ(View->MagnetModes(), (TMagnetModes{mmGridMagnetic, mmHelpLineMagnetic}));
    EXPECT_EQ(View->viewoptions(), (TViewOptions{voSeatNumbers, voGuestLabelsFull, voTableLabels, voGuestRole1}));
    EXPECT_TRUE(View->IsEmpty());
    QPixmap shot = Area->grab();
    // A picture to look at; whether it could be saved is not checked.
    shot.save(QStringLiteral("tbview_canvas.png"));
}

TEST_F(DesignCanvas, ViewOptionsExcludeEachOtherAndLeaveTheRoomViewsStoredOptions)
{
    const std::string ini = GetUserConfigPath("qvuser.ini");
    // The user folder may not exist yet on a fresh machine, and the ini file could then not be
    // written.
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    {
        // The inner scope closes this ini object before the canvas changes its options, so the
        // later read sees what is in the file.
        TUTF8IniFile f(ini);
        f.WriteString("Settings", "RoomViewOptions", "marker");
        f.UpdateFile();
    }
    struct Case {
        TViewOption On;
        TViewOptions After;
    };
    const TViewOptions start{voSeatNumbers, voGuestLabelsFull, voTableLabels, voGuestRole1};
    // The first two options replace a rival: first-name labels push out full labels, and the
    // occupied state pushes out the guest role. The distance circle has no rival and is simply
    // added.
    for (const Case& c : {
             Case{voGuestLabelsFirst, {voSeatNumbers, voGuestLabelsFirst, voTableLabels, voGuestRole1}},
             Case{voSeatOccupied, {voSeatNumbers, voGuestLabelsFull, voTableLabels, voSeatOccupied}},
             Case{voDistanceCircle, {voSeatNumbers, voGuestLabelsFull, voTableLabels, voGuestRole1, voDistanceCircle}},
         }) {
        // Each case begins from the same set, so the exclusions of one do not carry over to the
        // next.
        View->SetViewOptions(start);
        View->SetViewOption(c.On, true);
        EXPECT_EQ(View->viewoptions(), c.After) << ViewOptionName(c.On);
    }
    View->SetViewOption(voSeatNumbers, false);
    EXPECT_FALSE(View->viewoptions().Contains(voSeatNumbers));
    // The designer's display options are its own: the room view's stay as stored.
    EXPECT_EQ(TUTF8IniFile(ini).ReadString("Settings", "RoomViewOptions", ""), "marker");
    // Removed so that other tests do not find the marker among the user's settings.
    std::filesystem::remove(ini);
}

TEST_F(DesignCanvas, ZoomIsClampedAndGridModBelowOneRefused)
{
    // Limits are 10 and 200, and a value outside is moved to the nearer one: 9 becomes 10, 201
    // becomes 200, and 150 passes unchanged.
    for (auto [in, out] : {std::pair{0, 10}, {-5, 10}, {9, 10}, {150, 150}, {201, 200}, {1000, 200}}) {
        View->SetZoom(in);
        EXPECT_EQ(View->zoomfactor(), out) << in;
    }
    EXPECT_FALSE(View->SetGridModChecked(0));
    // A refused value leaves the old grid in place; it is not clamped the way the zoom is.
    EXPECT_EQ(View->GridMod(), 6);
    EXPECT_TRUE(View->SetGridModChecked(3));
    EXPECT_EQ(View->GridMod(), 3);
}

TEST_F(DesignCanvas, GridModSixSnapsToThirtyAndHelpLinesWinUnlessGridHidden)
{
    View->SetZoom(100);
    struct Case {
        TQVPoint in, out;
    };
    // The grid has a line every 30 pixels and the nearer one wins: 44 goes down to 30, while 45,
    // exactly halfway, goes up to 60. The axes are snapped separately, so (45, 16) becomes (60,
    // 30).
    for (const Case& c : {Case{{44, 44}, {30, 30}}, {{45, 16}, {60, 30}}, {{89, 91}, {90, 90}}}) {
        TQVPoint p = c.in;
        EXPECT_TRUE(View->SnapPoint(p));
        EXPECT_EQ(p, c.out) << c.in.X << "," << c.in.Y;
    }
    Tree.AddHelpLine(hlVert, 34);
    // x = 32 is two pixels from both the grid line at 30 and the help line at 34, and the help
    // line takes it. y has no help line near and snaps to the grid.
    TQVPoint p{32, 44};
    View->SnapPoint(p);
    EXPECT_EQ(p, (TQVPoint{34, 30})) << "a help line within 5 pixels wins over the grid";
    View->SetShowGrid(false);
    // x = 20 is 14 pixels from the help line, too far for it to pull, so with the grid hidden
    // nothing is left to snap to.
    p = {20, 44};
    EXPECT_FALSE(View->SnapPoint(p)) << "a hidden grid does not snap";
}

TEST_F(DesignCanvas, DrawnRectangleBecomesASelectedSegmentAndAClickLeavesNothing)
{
    View->SetCurrentEditMode(remRect);
    // Press and release at one point span no rectangle, so no segment, selection or modified mark
    // may result.
    Press({200, 200});
    Release({200, 200});
    EXPECT_TRUE(View->IsEmpty());
    EXPECT_TRUE(View->Selection().empty());
    EXPECT_FALSE(Modified);

    // The start is snapped like any point, so the segment begins at (30, 30) and not at (44, 44).
    DrawFromTo({44, 44}, {200, 130});
    ASSERT_EQ(Tree.GetChildCount(), 1);
    auto* seg = dynamic_cast<TQV_SegmentObject*>(Tree.GetChild(0));
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->FDrawType, sdtFillRect);
    EXPECT_EQ(seg->GetTopLeft(), (TQVPoint{30, 30}));
    EXPECT_EQ(View->Selection(), TQV_ObjectList{seg});

    View->SetCurrentEditMode(remLine);
    DrawFromTo({300, 300}, {350, 330});
    EXPECT_EQ(Tree.GetChildCount(), 1) << "the designer draws no lines";

    View->SetCurrentEditMode(remText);
    DrawFromTo({300, 200}, {400, 260});
    // The text segment is appended after the rectangle, so it is child 1.
    ASSERT_EQ(Tree.GetChildCount(), 2);
    EXPECT_EQ(dynamic_cast<TQV_SegmentObject*>(Tree.GetChild(1))->FDrawType, sdtTableText);
}

TEST_F(DesignCanvas, DragStartsOnlyAtFivePixels)
{
    TQV_Object* s = AddSegment(100, 100, 100, 60);
    View->SelectObject(s, true);
    std::vector<std::shared_ptr<TQVDragPayload>> started;
    View->OnStartDrag = [&](const std::shared_ptr<TQVDragPayload>& p, uint64_t) { started.push_back(p); };
    Press({150, 130});
    // Four pixels right and four up is more than five along the diagonal, yet no drag starts: the
    // threshold is measured per axis.
    Move({154, 126});
    EXPECT_TRUE(started.empty());
    // Five pixels down from the press point, with no sideways movement, is enough.
    Move({150, 135});
    ASSERT_EQ(started.size(), 1u);
    auto* g = dynamic_cast<TGroupDragObject*>(started[0].get());
    ASSERT_NE(g, nullptr);
    // The payload carries the segment of the design itself, not a copy.
    EXPECT_EQ(g->GetDraggedGroup(), s);
    Release({150, 135});
    // No real drag ran behind the hook, so the test itself tells the canvas that the drag is over.
    View->DragFinished();
}

TEST_F(DesignCanvas, TabWrapsAndArrowsMoveByOneOrTenAndMarkModified)
{
    TQV_Object* a = AddSegment(100, 100, 60, 60);
    TQV_Object* b = AddSegment(300, 100, 60, 60);
    // Key events are handled by the canvas as the focused widget.
    View->setFocus();
    QTest::keyClick(View, Qt::Key_Tab);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{a}) << "Tab on nothing selects the first child";
    QTest::keyClick(View, Qt::Key_Tab);
    // The Tab before this one went on to b, so this one has to wrap from the last child to the
    // first.
    QTest::keyClick(View, Qt::Key_Tab);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{a}) << "Tab on the last child wraps";
    // With Ctrl the next child is added to the selection instead of replacing it.
    QTest::keyClick(View, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(View->Selection(), (TQV_ObjectList{a, b}));

    View->SelectObject(a, true);
    // One pixel right, then ten down with Shift: (100, 100) becomes (101, 110). Neither value is
    // on the 30-pixel grid, so arrow keys do not snap.
    QTest::keyClick(View, Qt::Key_Right);
    QTest::keyClick(View, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(a->GetTopLeft(), (TQVPoint{101, 110}));
    EXPECT_TRUE(Modified);

    std::vector<std::string> run;
    // Delete hands a command name to this hook, so the test checks for the request and not for a
    // missing segment.
    View->OnExecute = [&](const std::string& a) { run.push_back(a); };
    QTest::keyClick(View, Qt::Key_Delete);
    EXPECT_EQ(run, std::vector<std::string>{"REMOVEOBJECT"});
}

TEST_F(DesignCanvas, ModifiedFlagIsTheWindowsAndIgnoredWithoutOne)
{
    View->SetEModified(true);
    EXPECT_TRUE(Modified);
    View->SetModifiedFlag(nullptr);
    // Without a flag to point at, the canvas reports an unmodified design, whatever was set
    // before.
    EXPECT_FALSE(View->EModified());
    View->SetEModified(true); // no window: nothing to write, nothing breaks
    EXPECT_FALSE(View->EModified());
}

TEST_F(DesignCanvas, SegmentLibraryObjectIsCopiedAtFirstDragOverAndTheDropMarksModified)
{
    // A library window's object stands alone: the canvas copies it and leaves it be.
    std::unique_ptr<TQV_Object> owned =
        TQV_SegmentObject::CreateShape(0, 0, 40, 40, sdtFillEllipse, 0xFFFF0000, 0xFF000000, 1);
    TQV_Object* src = owned.get();
    // The source type decides whether the canvas takes the object; the same object is refused at
    // the end of this test under two other types.
    auto drag = std::make_shared<TGroupDragObject>(src, dsSegmentLibrary);
    const uint64_t token = Register(drag);
    EXPECT_TRUE(DragTo(token, {100, 100}));
    ASSERT_EQ(Tree.GetChildCount(), 1);
    TQV_Object* copy = Tree.GetChild(0);
    EXPECT_NE(copy, src);
    // The payload is switched to the copy, and that is why later drag-overs move it instead of
    // making another.
    EXPECT_EQ(drag->GetDraggedGroup(), copy);
    // The first drag-over may have set the flag, so it is cleared to show that the drop sets it.
    Modified = false;
    EXPECT_TRUE(DragTo(token, {130, 100}));
    EXPECT_EQ(Tree.GetChildCount(), 1) << "later drag-overs move the copy";
    EXPECT_TRUE(DropAt(token, {160, 100}));
    EXPECT_TRUE(Modified);
    EXPECT_EQ(View->Selection(), TQV_ObjectList{copy});

    // Refusal has to come before copying, as the unchanged child count after this loop shows.
    for (TDragSourceType refused : {dsTableLibrary, dsRoomEditor}) {
        const uint64_t t = Register(std::make_shared<TGroupDragObject>(src, refused));
        EXPECT_FALSE(DragTo(t, {200, 200}));
    }
    EXPECT_EQ(Tree.GetChildCount(), 1);
}

TEST_F(DesignCanvas, GroupMakesADesignerGroupAndDuplicateMarksModified)
{
    TQV_Object* a = AddSegment(100, 100, 60, 60);
    TQV_Object* b = AddSegment(200, 100, 60, 60);
    TQV_Object* g = View->Group(TQV_ObjectList{a, b});
    ASSERT_NE(dynamic_cast<TQV_TEObjectGroup*>(g), nullptr);
    // The group takes the place of its two members in the tree, and they become its children.
    EXPECT_EQ(Tree.GetChildCount(), 1);
    EXPECT_EQ(g->GetChildCount(), 2);
    EXPECT_TRUE(Modified);

    // Cleared so that the last check speaks for the duplicate and not for the grouping.
    Modified = false;
    View->SelectObject(g, true);
    View->DuplicateSelection();
    EXPECT_EQ(Tree.GetChildCount(), 2);
    EXPECT_TRUE(Modified);
}

TEST_F(DesignCanvas, ZoomComputationsStayWithinTheirLimits)
{
    View->SetZoom(100);
    TQVRect target;
    // A tiny object would need far more than 200 %, a huge one far less than 10 %.
    TQV_Object* tiny = AddSegment(10, 10, 2, 2);
    // The target is in zoomed pixels: at 200 % the object at (10, 10) of size 2x2 lies at (20, 20)
    // and measures 4x4.
    EXPECT_EQ(View->ZoomToFit(tiny, target), 200);
    EXPECT_EQ(target, (TQVRect{20, 20, 4, 4}));
    TQV_Object* huge = AddSegment(0, 0, 100000, 100000);
    EXPECT_EQ(View->ZoomToFit(huge, target), 10);
    // A band zoom: a band without height is a click (the next step); a band of a few pixels zooms to the limits.
    View->SetZoomSteps({10, 25, 50, 75, 100, 150, 200});
    // The step after 100 is 150. The two ZoomToFit calls above returned 200 and 10, yet the step
    // still starts from 100, so they compute a zoom without applying it.
    EXPECT_EQ(View->ZoomRectangle(TQVRect{50, 50, 200, 0}, zmZoomIn, target), 150);
    // Zooming out with a tiny band ends at the lower limit, and zooming in with one at the upper.
    EXPECT_EQ(View->ZoomRectangle(TQVRect{0, 0, 4, 4}, zmZoomOut, target), 10);
    EXPECT_EQ(View->ZoomRectangle(TQVRect{0, 0, 2, 2}, zmZoomIn, target), 200);
}

TEST_F(DesignCanvas, TableDroppedNoticeUntilDoNotShowIsTicked)
{
    std::unique_ptr<TQV_Table> table = TableFactory().CreateRoundTable(4, 0, "rctable2", false);
    // One answer for each notice expected. The third drop must not ask, for the queue is empty by
    // then and front() on an empty deque is undefined.
    std::deque<int> answers{mrOk, mrDontShowAgain};
    // No call installs this form, yet the drops below are answered by it and not by the fixture's
    // MainForm: constructing the fake makes it the current one.
    struct TAsking : tbtest::TFakeDesignerMainForm {
        std::deque<int>* Answers = nullptr;
        std::vector<std::string> Shown;
        int InfoDontShow(const std::string& id) override
        {
            Shown.push_back(id);
            const int a = Answers->front();
            Answers->pop_front();
            return a;
        }
    } asking;
    asking.Answers = &answers;
    for (int i = 0; i < 3; ++i) {
        // The table stays with the test throughout. Each round starts a new drag of it, and the
        // canvas adds its own copy, which makes three children in the end.
        const uint64_t t = Register(std::make_shared<TGroupDragObject>(table.get(), dsSegmentLibrary));
        ASSERT_TRUE(DragTo(t, {80 + 100 * i, 80}));
        ASSERT_TRUE(DropAt(t, {80 + 100 * i, 80}));
    }
    EXPECT_EQ(Tree.GetChildCount(), 3);
    EXPECT_EQ(asking.Shown, (std::vector<std::string>{"TE_TABLE_DROPPED", "TE_TABLE_DROPPED"}));
    // The tick is kept as a setting, and that is what silences the third drop.
    EXPECT_EQ(asking.Settings["TE_SHOW_TABLE_DROPPED_MESSAGE"], "0");

    // The designer's own parts dropped after a drag, removed and a fresh design: nothing dangles.
    View->SelectObject(Tree.GetChild(0), true);
    // The canvas lets go of the object before it is destroyed. RemoveChild hands over ownership,
    // and reset() on its result deletes the child at once.
    View->ClearEditObject();
    Tree.RemoveChild(Tree.GetChild(0)).reset();
    // A canvas without a tree is allowed and must report an empty selection.
    View->SetDesignTree(nullptr);
    EXPECT_EQ(View->SelectionCount(), 0);
}

TEST_F(DesignCanvas, PickedPictureIsCopiedToTheUserFolderAndKeptByItsBareName)
{
    const std::string dir = qv::Testing::TempPath("pictures");
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/tb_picked.png";
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(file)));
    // Stands in for the file dialog: it hands back the prepared path and reports that the user
    // accepted.
    struct TPicker : TQVDefaultRoomViewMainForm {
        std::string File;
        bool SelectImagePath(std::string& f) override
        {
            f = File;
            return true;
        }
    } picker;
    picker.File = file;
    // Unlike the fake, this form has to be installed by hand. It is a local object, so it is taken
    // out again right after the click and before it goes out of scope.
    SetRoomViewMainForm(&picker);
    View->SetCurrentEditMode(remImage);
    // In image mode a plain click is enough, whereas a rectangle needs a drawn area: the size of
    // 40x30 comes from the picture.
    Press({100, 100});
    Release({100, 100});
    SetRoomViewMainForm(nullptr);
    ASSERT_EQ(Tree.GetChildCount(), 1);
    auto* seg = dynamic_cast<TQV_SegmentObject*>(Tree.GetChild(0));
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->FCustomImageName, "tb_picked.png");
    EXPECT_EQ(seg->FRect.Width, 40);
    EXPECT_EQ(seg->FRect.Height, 30);
    // The copy in the user folder is what the bare name stands for once the picked file is gone.
    EXPECT_TRUE(std::filesystem::exists(GetUserImagePath("tb_picked.png")));

    // Written and read back, the segment keeps the bare name and still finds the copy,
    // as a segment and as the table segment a library save makes of it.
    std::ostringstream xml;
    seg->WriteXML(xml);
    EXPECT_NE(xml.str().find("filename=\"tb_picked.png\""), std::string::npos) << xml.str();
    // A named string, because the attribute list below takes its c_str() and the characters have
    // to stay alive until they are added.
    const std::string drawtype = std::to_string(int(sdtCustomImage));
    TXmlAttributes a;
    for (auto [k, v] : {std::pair{"left", "0"}, {"top", "0"}, {"width", "40"}, {"height", "30"},
                        {"drawtype", drawtype.c_str()}, {"filename", "tb_picked.png"}})
        a.Add(k, v);
    auto back = TQV_SegmentObject::CreateFromXML(a);
    EXPECT_EQ(back->FCustomImageName, "tb_picked.png");
    EXPECT_FALSE(back->FImageRefused);
    // The stored name has no folder, so the lookup has to end up at the copy in the user folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(GetImagePathOrUserCopy(back->FCustomImageName, "")));
    auto tableSeg = TTableSegment::CreateFromTableXML(a);
    EXPECT_EQ(tableSeg->FCustomImageName, "tb_picked.png");
    // Reading the XML gives the table segment its file name; the picture is loaded by this
    // separate call.
    tableSeg->LoadImage();
    ASSERT_NE(tableSeg->FCustomImage, nullptr);
    EXPECT_EQ(tableSeg->FCustomImage->GetWidth(), 40u);
    std::filesystem::remove_all(dir);
    // The copy was made in the user's own picture folder and not in the temporary one, so it is
    // removed by itself.
    std::filesystem::remove(GetUserImagePath("tb_picked.png"));
}

// The pixel of the first point where the selected object offers the region.
std::optional<QPoint> findHandle(TQV_TableViewControl& view, THitTestRegion region)
{
    // Tries each pixel from the top row down, so the result is the highest and then the leftmost
    // point of the region. An object must be selected first, and a region beyond 400 pixels is not
    // found and gives nullopt.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (view.HitTestHandles(TQVPoint{x, y}).Region == region)
                return QPoint(x, y);
    return std::nullopt;
}

TEST_F(DesignCanvas, SizingATurnedSegmentWithShiftKeepsItsProportionsAndAltItsCentre)
{
    struct Case {
        Qt::KeyboardModifiers Mods;
        bool Aspect, Centred;
    };
    for (const Case& c : {Case{Qt::ShiftModifier, true, false}, Case{Qt::AltModifier, false, true}}) {
        View->SetZoom(100);
        // The selection is emptied before the old segments are deleted, so that the canvas keeps
        // no pointer to one of them.
        View->SelectObject(nullptr, true);
        while (Tree.GetChildCount() > 0)
            Tree.RemoveChild(Tree.GetChild(0)).reset();
        TQV_Object* s = AddSegment(120, 120, 120, 60);
        s->SetAngle(90);
        s->UpdateObject();
        View->SelectObject(s, true);
        const TQVRect before = s->FRect;
        // The turn moves the handles away from the corners of FRect, so the handle is searched for
        // instead of computed.
        const auto handle = findHandle(*View, htRBHandle);
        ASSERT_TRUE(handle.has_value());
        // Building and turning the segment is setup, so the flag is cleared to show what the
        // sizing does.
        Modified = false;
        Press(*handle, c.Mods);
        // A small step first and then the full way, as a hand would move the mouse.
        Move(*handle + QPoint(3, 3), c.Mods);
        Move(*handle + QPoint(40, 40), c.Mods);
        Release(*handle + QPoint(40, 40), c.Mods);
        EXPECT_TRUE(Modified);
        EXPECT_NE(s->FRect, before);
        EXPECT_EQ(s->GetAngle(), 90);
        if (c.Aspect) {
            // FRect is the rectangle before the turn, so 120x60 has to stay near 2 to 1 even
            // though the segment stands upright on the canvas.
            EXPECT_NEAR(double(s->FRect.Width) / s->FRect.Height, 2.0, 0.1) << s->FRect.Width << "x" << s->FRect.Height;
        }
        if (c.Centred) {
            // The centre starts at (180, 150) and may shift by one pixel at most, which leaves
            // room for rounding to whole pixels.
            EXPECT_NEAR(s->FRect.X + s->FRect.Width / 2.0, before.X + before.Width / 2.0, 1.0);
            EXPECT_NEAR(s->FRect.Y + s->FRect.Height / 2.0, before.Y + before.Height / 2.0, 1.0);
        }
    }
}

TEST_F(DesignCanvas, RotatingByACornerTurnsTheSegment)
{
    TQV_Object* s = AddSegment(120, 120, 120, 60);
    View->SelectObject(s, true);
    std::optional<QPoint> corner;
    // Takes the first of these regions that the selected object offers, in this order, so the test
    // does not depend on one certain handle.
    for (THitTestRegion r : {htRB, htRBRotHandle, htRT, htLB, htLT, htBRotHandle, htRRotHandle})
        if (!corner)
            corner = findHandle(*View, r);
    ASSERT_TRUE(corner.has_value());
    // The centre of a segment at (120, 120) that measures 120x60.
    const QPoint centre(180, 150);
    Press(*corner);
    // A quarter turn around the centre.
    const QPoint d = *corner - centre;
    // Turns the offset (x, y) into (-y, x), a clockwise quarter turn on a screen whose y points
    // down. An offset of (60, 30) becomes (-30, 60), so the pointer goes from (240, 180) to (150,
    // 210).
    const QPoint turned = centre + QPoint(-d.y(), d.x());
    Move(*corner + QPoint(1, 6));
    Move(turned);
    Release(turned);
    // Two degrees of slack, as pointer positions are whole pixels.
    EXPECT_NEAR(s->GetAngle(), 90, 2);
    EXPECT_TRUE(Modified);
}

TEST_F(DesignCanvas, CtrlAtTheStartOfADragLeavesACopyOfEachDraggedObject)
{
    TQV_Object* a = AddSegment(100, 100, 60, 60);
    TQV_Object* b = AddSegment(200, 100, 60, 60);
    View->SelectObject(a, true);
    // The second argument false adds to the selection; true, as in the line above, replaces it.
    View->SelectObject(b, false);
    int drags = 0;
    View->OnStartDrag = [&](const std::shared_ptr<TQVDragPayload>&, uint64_t t) {
        ++drags;
        Tokens.push_back(t);
    };
    Press({130, 130}, Qt::ShiftModifier); // Shift keeps the other selected object
    ASSERT_EQ(View->SelectionCount(), 2);
    // The press has merely armed the drag, so the threshold still has to be passed.
    ASSERT_EQ(View->CurrentOp(), opStartDrag);
    Move({132, 131}, Qt::ControlModifier); // within the threshold: nothing yet
    EXPECT_EQ(Tree.GetChildCount(), 2);
    Move({150, 150}, Qt::ControlModifier);
    EXPECT_EQ(drags, 1);
    // Two dragged segments and one copy of each.
    ASSERT_EQ(Tree.GetChildCount(), 4);
    // Counts the children at each starting place. The drag has begun but nothing has been dragged
    // over the canvas, so original and copy still lie on top of each other and each place counts
    // two.
    int atA = 0, atB = 0;
    for (int32_t i = 0; i < Tree.GetChildCount(); ++i) {
        atA += Tree.GetChild(i)->FRect == TQVRect{100, 100, 60, 60};
        atB += Tree.GetChild(i)->FRect == TQVRect{200, 100, 60, 60};
    }
    EXPECT_EQ(atA, 2);
    EXPECT_EQ(atB, 2);
    EXPECT_EQ(View->SelectionCount(), 2); // the dragged ones stay selected, the copies do not
    EXPECT_TRUE(Modified);
}

} // namespace

namespace {

TEST_F(DesignCanvas, SeveralSelectedSegmentsAreDraggedTogetherAndSnapAsOne)
{
    TQV_Object* a = AddSegment(100, 100, 60, 60);
    TQV_Object* b = AddSegment(200, 160, 60, 60);
    View->SelectObject(a, true);
    View->SelectObject(b, false);
    std::shared_ptr<TQVDragPayload> started;
    uint64_t token = 0;
    View->OnStartDrag = [&](const std::shared_ptr<TQVDragPayload>& p, uint64_t t) {
        started = p;
        token = t;
        Tokens.push_back(t);
    };
    Press({130, 130}, Qt::ShiftModifier);
    ASSERT_EQ(View->CurrentOp(), opStartDrag);
    Move({150, 140});
    // Several selected objects travel in a list payload, whereas a single one travels in a group
    // payload.
    auto* list = dynamic_cast<TListDragObject*>(started.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->List().Objects().size(), 2u);
    EXPECT_EQ(View->CurrentOp(), opDragging);
    // Cleared after the start of the drag, so that the last check covers the moving and the drop.
    Modified = false;

    // 31 right and 20 down puts the list's corner at (131, 120); the grid (every 30) takes it to (120, 120).
    ASSERT_TRUE(DragTo(token, {161, 150}));
    // Both segments move by (20, 20), so the distance of (100, 60) between them is kept: the snap
    // is worked out once, for the list's corner.
    EXPECT_EQ(a->GetTopLeft(), (TQVPoint{120, 120}));
    EXPECT_EQ(b->GetTopLeft(), (TQVPoint{220, 180}));
    // The snap moved the pointer's reference along: without magnets the drop's 21 pixels
    // beyond the snapped place are all that count.
    View->SetMagnetModes({});
    // The press was at x = 130 and the segments have moved 20, so the reference is now 150 and the
    // drop at 171 moves them 21 further, from 120 to 141. Counted from the last pointer position,
    // 161, it would be 10.
    ASSERT_TRUE(DropAt(token, {171, 150}));
    EXPECT_EQ(a->GetTopLeft(), (TQVPoint{141, 120}));
    EXPECT_EQ(b->GetTopLeft(), (TQVPoint{241, 180}));
    EXPECT_TRUE(Modified);
}

} // namespace
