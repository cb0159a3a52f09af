// The room pane: creation from the settings, zoom box, unit box, rulers and help
// lines, edge auto-scroll, status bar, modes, room selector and context menus.

#include "support/roomcommandsfixture.h"

#include "core/inifiles.h"
#include "core/services.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "event/rooms.h"

#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>

#include <fstream>

namespace qv::testing {
namespace {

// Registered as the event sync module while it lives. Only lists sent to the server are recorded,
// as class name and entry count, such as "TSeatInfoList:0"; the other calls do nothing.
class RecordingSyncModule : public IQVEventSyncModule {
public:
    RecordingSyncModule() { SetEventSyncModule(this); }
    ~RecordingSyncModule() override { SetEventSyncModule(nullptr); }
    int ReadRESTObject(IQV_RESTObject*) override { return 0; }
    int ExistsRESTObject(IQV_RESTObject*) override { return 0; }
    int SyncObjectListFromREST(IQV_RESTObjectList&) override { return 0; }
    int SyncRESTObjectList(IQV_RESTObjectList&) override { return 0; }
    int SyncObjectListToREST(IQV_RESTObjectList& list) override
    {
        Lists.push_back(list.GetObjectClassName() + ":" + std::to_string(list.GetEntryList().size()));
        return 200;
    }
    void StartPollTimer(int, std::function<void()>) override {}
    void StopPollTimer() override {}
    std::vector<std::string> Lists;
};

class TableViewTest : public PaneTest {
protected:
    void TypeZoom(const std::string& text)
    {
        // The old text is selected and deleted first, so an empty argument leaves an empty box
        // when Return is pressed.
        QLineEdit* edit = Pane->ZoomCombo->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // A real mouse move with the button held, in the view control's pixels.
    void RulerMoveTo(TQVPaneRuler* ruler, QPoint inView)
    {
        // During a pull the ruler receives the mouse moves, even those far outside it, so the
        // point is converted from view to ruler pixels by way of the screen.
        const QPoint p = ruler->mapFromGlobal(View->mapToGlobal(inView));
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(ruler->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(ruler, &e);
    }
};

// A pane reads its zoom, unit and ruler settings while it is built, so the fields must be set
// before each new pane.
TEST_F(TableViewTest, NewPaneTakesTheZoomSettingEvenWithTheSharedZoomAction)
{
    W.System().SetField("SYS_ROOMVIEW_ZOOMFACTOR", "80");
    W.System().SetField("SYS_ROOMVIEW_RULERUNIT", "FT");
    W.System().SetField("SYS_ROOMVIEW_SHOWRULER", "1");
    QAction zoom;
    zoom.setData(150);
    // The shared action says 150; the 80 expected below shows that the setting wins over it.
    Main.Zoom = &zoom;
    TTableView second;
    EXPECT_EQ(second.ZoomFactor(), 80);
    // Zoom texts are padded to three digits, hence the leading space.
    EXPECT_EQ(second.ZoomCombo->currentText().toStdString(), " 80%");
    EXPECT_EQ(second.RulerUnit(), TQVUnit::qvUnitFoot);
    EXPECT_TRUE(second.RulersVisible());
    EXPECT_EQ(second.Viewmode(), vmRoomDesigner);
    // The fixture's own pane is the other one.
    EXPECT_EQ(Main.Views.size(), 2u);
    // No room is set in this pane, so no name follows the colon.
    EXPECT_EQ(second.windowTitle().toStdString(), "Room:");
    // Captions, shortcuts and pictures from the language file and the action pictures.
    QAction* remove = second.FindAction("REMOVEOBJECT");
    EXPECT_EQ(remove->text().toStdString(), "Delete");
    EXPECT_EQ(remove->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_FALSE(remove->icon().isNull());

    W.System().SetField("SYS_ROOMVIEW_RULERUNIT", "furlong");
    // An unknown unit name falls back to metres. It takes a third pane to see this, as the second
    // has already read its settings.
    TTableView third;
    EXPECT_EQ(third.RulerUnit(), TQVUnit::qvUnitMeter);
}

// Offers an ini file as the program configuration and nothing else: no field is found and both
// data sets are null. It holds the ini by reference, so the ini must outlive it, and its
// destructor leaves the core without a main form.
class ConfigMainForm : public IQVMainForm {
public:
    explicit ConfigMainForm(const TCustomIniFile& ini) : FIni(ini) { CoreServices().MainForm = this; }
    ~ConfigMainForm() override { CoreServices().MainForm = nullptr; }
    void GetFieldValue(const std::string&, const TGenericDataSet*, std::string&, bool& found) const override
    {
        found = false;
    }
    const TGenericDataSet* ImportData() const override { return nullptr; }
    const TGenericDataSet* LocalData() const override { return nullptr; }
    const TCustomIniFile* ProgramConfig() const override { return &FIni; }

private:
    const TCustomIniFile& FIni;
};

TEST_F(TableViewTest, ConfiguredZoomListShowsItsEntriesButStepsByTheFirstPanes)
{
    const std::string file = std::string(std::getenv("QV_BINARY_DIR")) + "/pane_zoomlist.ini";
    {
        // The inner block closes the stream, so the text is on disk before the ini file is read.
        std::ofstream out(file);
        // Four parts give three entries: the empty one is dropped, "word" has no number and gets
        // 100, and the space before 50% does not matter.
        out << "[Room Settings]\nZoomFactors=200%,,word, 50%\n";
    }
    TUTF8IniFile ini(file);
    // Must exist before the pane is built. Locals go in reverse order, so the pane and this form
    // are gone before the ini they read.
    const ConfigMainForm config(ini);
    TTableView second;
    ASSERT_EQ(second.ZoomCombo->count(), 3);
    EXPECT_EQ(second.ZoomCombo->itemData(0).toInt(), 200);
    EXPECT_EQ(second.ZoomCombo->itemData(1).toInt(), 100);
    EXPECT_EQ(second.ZoomCombo->itemText(1).toStdString(), "word");
    EXPECT_EQ(second.ZoomCombo->itemData(2).toInt(), 50);
    // The steps are still the shipped list of the first pane: 100 is the top step.
    EXPECT_EQ(second.NextZoomStep(100, true), 100);
    // By its own entries the second pane would step from 100 up to 200 and down to 50.
    EXPECT_EQ(second.NextZoomStep(100, false), 80);
}

TEST_F(TableViewTest, TypedZoomKeepsDigitsAndLimits)
{
    // Entry tells whether the text shown is also the selected entry of the list.
    struct Case {
        const char* Typed;
        int32_t Zoom;
        const char* Shown;
        bool Entry;
    };
    // "1a5x0%" keeps the digits 1, 5 and 0 and gives 150; 5 is raised to the lower limit 10, and
    // 999 is cut to 200. The order matters: the empty text keeps the zoom in force, which is the
    // 80 from the case before.
    const Case cases[] = {{"1a5x0%", 150, "150%", false},
                          {"5", 10, " 10%", false},
                          {"999", 200, "200%", false},
                          {"80", 80, " 80%", true},
                          {"", 80, " 80%", true}};
    for (const Case& k : cases) {
        TypeZoom(k.Typed);
        EXPECT_EQ(Pane->ZoomFactor(), k.Zoom) << k.Typed;
        EXPECT_EQ(Pane->ZoomCombo->currentText().toStdString(), k.Shown) << k.Typed;
        // An editable combo box can keep its index while the edit field shows other text, so the
        // index alone proves nothing and the texts are compared too.
        EXPECT_EQ(Pane->ZoomCombo->currentIndex() >= 0 && Pane->ZoomCombo->itemText(Pane->ZoomCombo->currentIndex()) ==
                                                             Pane->ZoomCombo->currentText(),
                  k.Entry)
            << k.Typed;
    }
    // Choosing an entry of the list zooms to it.
    const int i = Pane->ZoomCombo->findData(25);
    // Stops here if 25 is not in the list, before -1 is used as an index.
    ASSERT_GE(i, 0);
    Pane->ZoomCombo->setCurrentIndex(i);
    // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test sends it
    // itself.
    emit Pane->ZoomCombo->activated(i);
    EXPECT_EQ(Pane->ZoomFactor(), 25);
    // The control's own zoom (wheel, zoom tools) shows in the box.
    View->SetZoomFactor(130);
    EXPECT_EQ(Pane->ZoomCombo->currentText().toStdString(), "130%");
}

TEST_F(TableViewTest, UnitBoxCyclesAndStatusBarFollows)
{
    TQV_ShapeObject* s = AddRect(120, 60, 300, 150);
    View->SelectObject(s, true);
    Main.SeatScale = 1.0;
    Pane->SetRulersVisible(true);
    struct Step {
        TQVUnit Unit;
        const char* Pos;
        const char* Size;
    };
    // At seat scale 1 a metre is 100 units: x = 120 reads as 1.2 m, 120 / 30.48 = 3.9 ft or 120 /
    // 91.44 = 1.3 yd. The seat unit shows the plain units as pixels. The fifth step repeats the
    // first and so shows that the cycle of four closes.
    const Step steps[] = {{TQVUnit::qvUnitFoot, "(3.9; 2.0) [ft]", "(9.8; 4.9) [ft]"},
                          {TQVUnit::qvUnitYard, "(1.3; 0.7) [yd]", "(3.3; 1.6) [yd]"},
                          {TQVUnit::qvUnitSeat, "(120; 60) [px]", "(300; 150) [px]"},
                          {TQVUnit::qvUnitMeter, "(1.2; 0.6) [m]", "(3.0; 1.5) [m]"},
                          {TQVUnit::qvUnitFoot, "(3.9; 2.0) [ft]", "(9.8; 4.9) [ft]"}};
    // The steps begin with the unit that follows metres, so the pane has to start in metres.
    ASSERT_EQ(Pane->RulerUnit(), TQVUnit::qvUnitMeter);
    for (const Step& st : steps) {
        QTest::mouseClick(Pane->PaintBox3, Qt::LeftButton);
        EXPECT_EQ(Pane->RulerUnit(), st.Unit);
        Pane->UpdateActions();
        EXPECT_EQ(Pane->StatusText(2), st.Pos);
        EXPECT_EQ(Pane->StatusText(3), st.Size);
    }
    // The rectangle has no seats, so the count is still 0.
    EXPECT_EQ(Pane->StatusText(1), "0");
    View->ClearSelection();
    Pane->UpdateActions();
    // Position and size belong to the selection and go blank without one.
    EXPECT_EQ(Pane->StatusText(2), "");
    // The seat count is recounted after a tree change.
    AddRoundTable(8, 600, 100);
    Pane->UpdateActions();
    EXPECT_EQ(Pane->StatusText(1), "8");
}

TEST_F(TableViewTest, RulerTicksAndLabelsByZoom)
{
    struct Case {
        int32_t Zoom;
        int32_t Every;
        int32_t LabelEvery;
    };
    // Every is the index distance between ticks, LabelEvery that between labels. Ticks lie 10
    // units apart, which is 2.5 pixels at zoom 25, so only every tenth is kept, 25 pixels from the
    // next. At 50 every fifth gives 25 pixels again; at 80 single ticks are already 8 pixels
    // apart.
    const Case cases[] = {{25, 10, 100}, {50, 5, 50}, {80, 1, 20}, {100, 1, 10}};
    for (const Case& k : cases) {
        // One metre is 100 world units (sf 1): ticks every 10 units.
        const auto ticks = ComputeRulerTicks(TQVUnit::qvUnitMeter, 1.0, k.Zoom, 0, 2000, true);
        // The second tick is read next, and with too few ticks the loop below would check almost
        // nothing.
        ASSERT_GT(ticks.size(), 3u) << k.Zoom;
        // The range starts at 0, so the index of the second tick is the distance between ticks.
        EXPECT_EQ(ticks[1].Index, k.Every) << k.Zoom;
        for (const TRulerTick& t : ticks) {
            EXPECT_EQ(t.Index % k.Every, 0);
            EXPECT_EQ(t.Labelled, t.Index % k.LabelEvery == 0) << k.Zoom << " tick " << t.Index;
            EXPECT_DOUBLE_EQ(t.Pos, t.Index * 10.0 * k.Zoom / 100.0);
        }
    }
    // Units the unit box never offers rule as metres.
    EXPECT_EQ(ComputeRulerTicks(TQVUnit::qvUnitInch, 1.0, 100, 0, 500, true).size(),
              ComputeRulerTicks(TQVUnit::qvUnitMeter, 1.0, 100, 0, 500, true).size());

    // The painted ruler: a long tick at every tenth (labelled) tick, short ones between.
    Pane->SetRulersVisible(true);
    Pane->SetEZoomFactor(100);
    // Lets the layout and the zoom change settle before the ruler is grabbed.
    QApplication::processEvents();
    const QImage img = Pane->HorizontalRuler->grab().toImage();
    // The painted scale is shifted by 0.3 mm, turned into pixels with 25.4 mm to the inch: at 96
    // dpi that is about 1.1 pixels.
    const double shift = Pane->HorizontalRuler->logicalDpiX() * 0.3 / 25.4;
    auto darkAt = [&](double x, int y) {
        // Looks one pixel to either side as well, since rounding may move the line. A column
        // outside the picture counts as not dark.
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = int(std::lround(x + shift)) + dx;
            if (px >= 0 && px < img.width() && qGray(img.pixel(px, y)) < 128)
                return true;
        }
        return false;
    };
    // At zoom 100, tick n lies at pixel 10 n. Row 14 is reached by long ticks only, row 5 by short
    // ones too.
    EXPECT_TRUE(darkAt(100, 14));  // tick 10: 8 + 4 + 4 long
    EXPECT_FALSE(darkAt(110, 14)); // tick 11: 8 long
    EXPECT_TRUE(darkAt(110, 5));
    EXPECT_FALSE(darkAt(105, 5)); // between ticks
}

// Help lines are kept in the event file: adding one marks the event modified; the
// preview, dragged or taken back, marks nothing.
TEST_F(TableViewTest, HelpLinePulledFromARuler)
{
    AddRect(800, 600, 50, 50);
    Pane->SetRulersVisible(true);
    QApplication::processEvents();
    // Counts are compared with this value and not with 0, because the set-up above may already
    // have marked the event.
    const size_t modified = W.host.FModifiedCalls.size();
    // Released inside the view: a line at the world position.
    QTest::mousePress(Pane->HorizontalRuler, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    // The horizontal ruler yields a horizontal line, so only the y of 150 counts.
    RulerMoveTo(Pane->HorizontalRuler, QPoint(200, 150));
    EXPECT_EQ(View->HorzHelpLinePos(), 150);
    EXPECT_EQ(W.host.FModifiedCalls.size(), modified);
    QTest::mouseRelease(Pane->HorizontalRuler, Qt::LeftButton);
    ASSERT_NE(View->HelpLines(), nullptr);
    EXPECT_EQ(View->HelpLines()->Count(), 1u);
    // -1 stands for no preview: the release has turned it into a stored line.
    EXPECT_EQ(View->HorzHelpLinePos(), -1);
    EXPECT_FALSE(Pane->TrackingHelpLine());
    EXPECT_GT(W.host.FModifiedCalls.size(), modified);

    // Released outside the view: nothing is added or marked; the vertical preview goes too.
    const size_t added = W.host.FModifiedCalls.size();
    QTest::mousePress(Pane->VerticalRuler, Qt::LeftButton, Qt::NoModifier, QPoint(10, 100));
    RulerMoveTo(Pane->VerticalRuler, QPoint(300, 100));
    EXPECT_EQ(View->VertHelpLinePos(), 300);
    // Left of the view's edge the preview is withdrawn, yet the pull goes on until the release.
    RulerMoveTo(Pane->VerticalRuler, QPoint(-50, 100));
    EXPECT_EQ(View->VertHelpLinePos(), -1);
    QTest::mouseRelease(Pane->VerticalRuler, Qt::LeftButton);
    // Still the one line from the first pull.
    EXPECT_EQ(View->HelpLines()->Count(), 1u);
    EXPECT_EQ(W.host.FModifiedCalls.size(), added);
}

TEST_F(TableViewTest, EdgeAutoScrollWhileDragging)
{
    // Far enough out to make the pane need a horizontal scroll bar, which appears once events are
    // processed.
    AddRect(3000, 3000, 50, 50);
    QApplication::processEvents();
    QScrollBar* h = Pane->ScrollBox1->horizontalScrollBar();
    ASSERT_TRUE(h->isVisible());
    const QSize vp = Pane->ScrollBox1->viewport()->size();
    QMimeData mime;
    auto dragAt = [&](QPoint inViewport) {
        // The edge zones belong to the visible viewport, but a drag event carries control pixels.
        // Mapping anew on each call keeps the point in its zone after the pane has scrolled.
        const QPoint p = View->mapFrom(Pane->ScrollBox1->viewport(), inViewport);
        QDragMoveEvent e(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        return Pane->DragOver(&e);
    };
    bool dragging = true;
    QPoint cursor(vp.width() - 10, vp.height() / 2);
    // Both hooks capture by reference, so changing dragging or cursor below steers the ticks that
    // follow.
    Pane->DragInProgress = [&] { return dragging; };
    Pane->CursorPosInScrollBox = [&] { return cursor; };

    // In the middle the drag is accepted, but no scrolling starts.
    EXPECT_TRUE(dragAt(QPoint(vp.width() / 2, vp.height() / 2)));
    EXPECT_FALSE(Pane->ScrollTimerActive());
    EXPECT_TRUE(dragAt(cursor));
    EXPECT_TRUE(Pane->ScrollTimerActive());
    EXPECT_EQ(Pane->ScrollTimerKind(), TScrollEdge::Right);
    // Ticks are called by hand. No events are processed from here to the end of the test, so the
    // real timer cannot add any.
    Pane->ScrollTimerTick();
    EXPECT_GT(h->value(), 0);
    // Leaving the zone stops the timer with a start delay of five ticks.
    cursor = QPoint(vp.width() / 2, vp.height() / 2);
    Pane->ScrollTimerTick();
    EXPECT_FALSE(Pane->ScrollTimerActive());
    EXPECT_EQ(Pane->ScrollTimerTag(), 5);
    // The left zone, now that the bar can go back.
    cursor = QPoint(8, vp.height() / 2);
    EXPECT_TRUE(dragAt(cursor));
    EXPECT_EQ(Pane->ScrollTimerKind(), TScrollEdge::Left);
    const int before = h->value();
    // The delay of 5 left by the last stop is used up first: five ticks leave the bar where it is,
    // and the sixth moves it.
    for (int i = 0; i < 5; ++i)
        Pane->ScrollTimerTick();
    EXPECT_EQ(h->value(), before);
    Pane->ScrollTimerTick();
    EXPECT_LT(h->value(), before);
    // The drag ended: the timer stops.
    dragging = false;
    Pane->ScrollTimerTick();
    EXPECT_FALSE(Pane->ScrollTimerActive());
    // A finished drag leaves a delay of 10, not the 5 left when the cursor only moves out of the
    // zone.
    EXPECT_EQ(Pane->ScrollTimerTag(), 10);
}

TEST_F(TableViewTest, LeavingTheDesignerSendsSeatInfoOnlyOnline)
{
    // Has to be registered before the mode changes, or there would be nothing to record the list.
    RecordingSyncModule sync;
    auto list = std::make_unique<TRoomList>(*W.ev);
    TRoomList* rooms = list.get();
    W.ev->SetRoomList(std::move(list));
    TQV_Group* hall = rooms->AddRoomInternal(TGUID::NewGUID(), "Hall B");
    hall->SetView(Pane.get());
    ASSERT_EQ(Pane->Room(), hall);
    // Drops the calls recorded during the set-up, so that later ones come from the mode changes
    // alone.
    W.rest.Take();

    W.rest.FOnline = false;
    Pane->SetViewmode(vmGuestMode);
    EXPECT_TRUE(W.rest.Take().empty());
    EXPECT_TRUE(sync.Lists.empty());

    // Only the step from designer to guest mode sends, so the pane goes back to the designer
    // before the online try.
    Pane->SetViewmode(vmRoomDesigner);
    W.rest.FOnline = true;
    Pane->SetViewmode(vmGuestMode);
    const auto calls = W.rest.Take();
    ASSERT_EQ(calls.size(), 1u);
    // rfind from position 0 tests for a prefix; the rest of the call is left open.
    EXPECT_EQ(calls[0].rfind("mark TRoom", 0), 0u) << calls[0];
    // The list goes out even for a hall without seats, with a count of 0.
    EXPECT_EQ(sync.Lists, std::vector<std::string>{"TSeatInfoList:0"});
    // Guest mode to guest mode sends nothing more.
    Pane->SetViewmode(vmGuestMode);
    EXPECT_EQ(sync.Lists.size(), 1u);
    EXPECT_TRUE(Pane->GuestModeToolbar->isVisibleTo(Pane.get()));
    EXPECT_FALSE(Pane->DesignModeToolbar->isVisibleTo(Pane.get()));
    EXPECT_EQ(Pane->CurrentPopup(), Pane->GuestMode_PopupMenu);
    // Undoes the SetView above, so that the pane does not stay tied to a room of this test's list.
    hall->RemoveView(Pane.get());
}

TEST_F(TableViewTest, MultiRoomPaneSelectsRoomsByName)
{
    auto list = std::make_unique<TRoomList>(*W.ev);
    TRoomList* rooms = list.get();
    W.ev->SetRoomList(std::move(list));
    // Added against the alphabet, so finding Ballroom at index 0 shows that the box sorts by name
    // and not by order of creation.
    TQV_Group* b = rooms->AddRoomInternal(TGUID::NewGUID(), "Terrace");
    TQV_Group* a = rooms->AddRoomInternal(TGUID::NewGUID(), "Ballroom");
    Pane->SetEMultiRoomView(true);
    EXPECT_TRUE(Pane->RoomSelBar->isVisibleTo(Pane.get()));
    b->SetView(Pane.get());
    ASSERT_EQ(Pane->RoomSelCombo->count(), 2);
    EXPECT_EQ(Pane->RoomSelCombo->itemText(0).toStdString(), "Ballroom");
    EXPECT_EQ(Pane->RoomSelCombo->currentText().toStdString(), "Terrace");
    EXPECT_EQ(Pane->windowTitle().toStdString(), "Room: Terrace");
    EXPECT_GT(Main.RoomListUpdates, 0);
    // Index 0 is Ballroom in the sorted box, though it was the second room added.
    emit Pane->RoomSelCombo->activated(0);
    EXPECT_EQ(Pane->Room(), a);
    EXPECT_EQ(Pane->GetCurrentRoomName(), "Ballroom");
    // The pane has been shown by both rooms in turn, so it is taken out of both.
    a->RemoveView(Pane.get());
    b->RemoveView(Pane.get());
}

TEST_F(TableViewTest, ContextMenusRebuiltAfterARoleChange)
{
    TQV_Table* t = AddRoundTable(4, 100, 100);
    ContextClick(t);
    QMenu* design = Pane->DesignMode_PopupMenu;
    ASSERT_NE(MenuEntry(design, "TABLE_PROPERTIES"), nullptr);
    // A stale entry survives until the roles change.
    auto* marker = design->addAction("marker");
    // Nothing in the program adds the marker, so it lasts exactly until the menu is emptied and
    // filled again.
    Pane->PreparePopup(design);
    EXPECT_TRUE(design->actions().contains(marker));
    TRoleConfig rc;
    // The menus notice this change although rc is never handed to the pane.
    rc.AddRole(300, "Board", false, TGUID{})->SetRoleName("Board members");
    Pane->PreparePopup(design);
    // The marker is only compared as a pointer here; after the rebuild it may be deleted and must
    // not be used.
    EXPECT_FALSE(design->actions().contains(marker));
    ASSERT_NE(MenuEntry(design, "TABLE_PROPERTIES"), nullptr);
    // The other menu rebuilds on its own next opening.
    QMenu* guest = Pane->GuestMode_PopupMenu;
    auto* marker2 = guest->addAction("marker");
    // The rebuild of the design menu must not use up the role change for this one.
    Pane->PreparePopup(guest);
    EXPECT_FALSE(guest->actions().contains(marker2));
}

TEST_F(TableViewTest, ClosingKeepsThePaneAndNothingDocksIntoIt)
{
    QRect r;
    // alNone means that no docking zone is offered, here for the middle of the pane.
    EXPECT_EQ(Pane->CalcDockZoneRect(r, QPoint(Pane->width() / 2, Pane->height() / 2)), TAlign::alNone);
    Pane->close();
    // Runs whatever the close has queued, so that a delayed removal would show in the checks
    // below.
    QApplication::processEvents();
    EXPECT_EQ(Main.Views.size(), 1u);
    EXPECT_NE(Pane->FQVView, nullptr);
}

TEST_F(TableViewTest, ScreenshotsInBothModes)
{
    TQV_Table* t = AddRoundTable(8, 120, 120);
    AddRoundTable(6, 480, 140);
    AddRect(150, 420, 300, 80);
    // Seated guests give the guest mode picture labels to show.
    W.AddGuests(3);
    for (int i = 0; i < 3; ++i)
        t->GetTableSeat(i)->SetGuest(W.guests[size_t(i)]);
    Pane->SetRulersVisible(true);
    View->SelectObject(t, true);
    Pane->UpdateActions();
    QApplication::processEvents();
    // Loading the file again proves that the picture was really written.
    const QImage design = QImage(QString::fromStdString(Screenshot("roompane_designer.png")));
    ASSERT_FALSE(design.isNull());
    EXPECT_EQ(design.size(), Pane->size());
    // The main window's mode is changed together with the pane's, so that the two agree when the
    // actions are updated.
    Main.Mode = vmGuestMode;
    Pane->SetViewmode(vmGuestMode);
    View->SetViewOption(voGuestLabelsFull, true);
    Pane->UpdateActions();
    QApplication::processEvents();
    EXPECT_FALSE(QImage(QString::fromStdString(Screenshot("roompane_guests.png"))).isNull());
}

} // namespace
} // namespace qv::testing
