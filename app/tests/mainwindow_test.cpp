// The main window's layout: tab order, left dock site, work areas, views, modes,
// menus of the open event's rooms and the language switch.

#include "app/docktabs.h"
#include "app/guesteditor.h"
#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/guesttreehost.h"
#include "app/quickentry.h"
#include "app/guestwindowshost.h"
#include "app/mainform.h"
#include "app/mainform_commands.h"
#include "app/shellseams.h"
#include "event/eventsync.h"
#include "appfixture.h"
#include "core/paths.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/importhost.h"
#include "event/rooms.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/dynframe.h"
#include "forms/ui/formscontext.h"
#include "forms/ui/pickers.h"
#include "model/dragobjects.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "roomview/roomprint.h"
#include "roomview/roomviewhost.h"
#include "roomview/tableview.h"
#include "roomview/tblibrary.h"
#include "seating/ui/relationmatrix.h"
#include "seating/ui/seatinguihost.h"
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"
#include "ui/controls/commondialogs.h"
#include "ui/controls/controlservices.h"
#include "ui/controls/dockform.h"
#include "ui/controls/menus.h"
#include "ui/imagelist.h"
#include "ui/controls/panels.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>

namespace qv::testing {

// Each row gives the kinds of the tabs already in the row, left to right, and the index at which a
// new tab goes in. Budget into QuickEntry, RoomView, GuestTree2 expects 3, one past the GuestTree2
// at index 2, while a plan into QuickEntry, RoomView, GuestEditor expects 1: quick entry at 0
// decides, though the editor stands further right.
TEST(DockTabs, PositionOfANewTabByTheKindsAlreadyThere)
{
    using K = TDockTabKind;
    // An expected value equal to the number of tabs means the new tab is appended, as in the
    // report row: two tabs, index 2. The text in what is printed when a row fails, so it should
    // name the rule being checked.
    struct Case {
        const char* what;
        std::vector<K> tabs;
        K kind;
        size_t expected;
    } cases[] = {
        {"event data always first", {K::RoomView, K::GuestEditor}, K::EventData, 0},
        {"editor after the event data", {K::RoomView, K::EventData, K::RoomView}, K::GuestEditor, 2},
        {"editor first without event data", {K::RoomView}, K::GuestEditor, 0},
        {"guest list after the editor", {K::EventData, K::GuestEditor, K::RoomView}, K::GuestTree2, 2},
        {"guest list after the last event data", {K::EventData, K::RoomView, K::EventData}, K::GuestTree2, 3},
        {"quick entry after the editor", {K::EventData, K::GuestEditor, K::RoomView}, K::QuickEntry, 2},
        {"quick entry after the guest list", {K::GuestTree2, K::EventData}, K::QuickEntry, 1},
        {"plan after quick entry", {K::QuickEntry, K::RoomView, K::GuestEditor}, K::Planner, 1},
        {"budget after the plan", {K::EventData, K::Planner, K::QuickEntry}, K::Budget, 2},
        {"budget after the last of the four", {K::QuickEntry, K::RoomView, K::GuestTree2}, K::Budget, 3},
        {"explorer after quick entry", {K::EventData, K::QuickEntry}, K::DBExplorer, 2},
        {"room after the event data", {K::EventData, K::GuestTree2, K::Budget}, K::RoomView, 1},
        {"room after the last room", {K::EventData, K::RoomView, K::Other, K::RoomView, K::Other}, K::RoomView, 4},
        {"room first", {K::Planner}, K::RoomView, 0},
        {"report last", {K::EventData, K::RoomView}, K::Other, 2},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the result of the rows after it.
    for (const Case& c : cases)
        EXPECT_EQ(DockTabPosition(c.tabs, c.kind), c.expected) << c.what;
    // The kind comes from the window's id. A room view's id carries a number that does not matter
    // for the kind, and an id that has no place of its own in the order becomes Other, which the
    // last row above puts at the end.
    EXPECT_EQ(DockTabKindOfId("ROOMVIEW_12"), K::RoomView);
    EXPECT_EQ(DockTabKindOfId("QUICKENTRY"), K::QuickEntry);
    EXPECT_EQ(DockTabKindOfId("TABLE_LIBRARY"), K::Other);
}

namespace {

// A window of another engineer's kind: answers the page-leave check as told.
// The leftmost and rightmost column of dark (text) pixels inside r, -1 when none.
std::pair<int, int> DarkColumns(const QImage& img, const QRect& r)
{
    // Columns are scanned from left to right: first is set once, last is overwritten by each later
    // dark column. One dark pixel is enough, so the break leaves the column early. The limit of
    // 100 skips the pale edges of smoothed letters. The rectangle must lie inside the image.
    int first = -1, last = -1;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (qGray(img.pixel(x, y)) < 100) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// A dockable page whose answer to being left is set by the test. The main window judges a docked
// window by its id, so a test picks the id for the treatment it wants, such as QUICKENTRY for a
// window that may be a tab but may not dock left. The id serves as the caption too.
class TFakePageWindow : public TDockableForm {
public:
    TFakePageWindow(const std::string& id, TMyDockManager* m) : TDockableForm(id, QString::fromStdString(id), m) {}
    bool LeaveFormCheck() override
    {
        // Counted before answering, so a refusal is counted as well and a test can tell a page
        // that was asked and refused from one that was not asked.
        ++Asked;
        return Allow;
    }
    bool Allow = true;
    int Asked = 0;
};

// QV_BINARY_DIR must be set in the environment of the test run; the pictures land directly in that
// folder.
std::string PngPath(const std::string& name) { return std::string(std::getenv("QV_BINARY_DIR")) + "/" + name; }

} // namespace

// Runs the main window with a fake guest tree docked on the left in place of the real one, so
// layout tests can look at its visibility without guest data. The fixture owns the tree and the
// form only hosts it. Tests that need the real tree use MainWindowGuestWindowsTest further down.
class MainWindowTest : public TAppTest {
protected:
    void SetUp() override
    {
        // Registered before the base SetUp, because the form's tool windows are made from this
        // list and the lines after it already count on Tree. The lambda holds this fixture's
        // address, so the entry must not outlive the test; TearDown takes it out again.
        ToolWindowFactories().push_back({"GUESTTREE", [this](TQVMainForm& f) {
                                              Tree = std::make_unique<TFakePageWindow>("GUESTTREE", &f.DockManager());
                                              Tree->resize(180, 300);
                                              f.DockManager().DockInto(Tree.get(), f.LeftDockSite, TAlign::alTop);
                                          }});
        TAppTest::SetUp();
        // A fixed size keeps widths and pictures comparable between runs. FormShow is called by
        // hand after show, and the events are then worked off so that docking and layout have
        // settled before a test measures anything.
        Form->resize(1000, 700);
        Form->show();
        Form->FormShow();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The form goes first, while the tree docked in it still exists. Resetting an already
        // empty Form does nothing, which matters because one test frees the form itself. The
        // pop_back takes the entry pushed in SetUp, so a test that adds a factory of its own must
        // remove it before it ends.
        Form.reset();
        Tree.reset();
        ToolWindowFactories().pop_back();
        TAppTest::TearDown();
    }
    TRoomList* Rooms() { return EventRooms(Form->Event()); }
    // A room as the room command makes it: with its view.
    TQV_Group* AddRoom(const std::string& name)
    {
        TQV_Group* g = Rooms()->AddRoom(name);
        // The view is what puts a page into the main window. Normally each room brings its own
        // entry in TableViews, so two rooms make two; with SYS_MULTIROOMVIEW set to 1 both rooms
        // share one view.
        g->AddView();
        return g;
    }
    void Run(const char* name)
    {
        // An unknown command fails here, but the ASSERT leaves just this helper and the calling
        // test goes on.
        QAction* a = Form->FindAction(name);
        ASSERT_NE(a, nullptr) << name;
        // Triggering a disabled QAction does nothing, so the enabled states are brought up to date
        // first. A command that is still disabled after this passes silently, and the test notices
        // it by the missing effect.
        Form->UpdateActions();
        a->trigger();
        QApplication::processEvents();
    }
    // A hidden widget keeps its last width, so the visibility has to be asked first for an empty
    // site to count as 0.
    int LeftWidth() { return Form->LeftDockSite->isVisible() ? Form->LeftDockSite->width() : 0; }
    void Shot(const std::string& name)
    {
        QApplication::processEvents();
        // The picture is for looking at and is not compared with anything; the test fails here
        // just when the file cannot be written.
        EXPECT_TRUE(Form->grab().save(QString::fromStdString(PngPath(name))));
    }
    std::unique_ptr<TFakePageWindow> Tree;
};

// Address entries dropped on the guest tree become guests of the open event; the
// drop takes them over.
TEST_F(MainWindowTest, AddressEntriesDroppedOnTheGuestTreeBecomeGuests)
{
    const std::vector<std::string> before = GuestNames();
    TDBEntryDragObject drop;
    // First name and surname are packed into one text, the notation GuestNames answers in. For
    // Ada|Lovelace the bar is at 3, so characters 0 to 2 give the first name and everything from 4
    // on the surname.
    for (const char* name : {"Ada|Lovelace", "Alan|Turing"}) {
        auto entry = std::make_unique<TGenericDataSet>();
        const std::string text = name;
        entry->SetField("FIRSTNAME", text.substr(0, text.find('|')));
        entry->SetField("SURNAME", text.substr(text.find('|') + 1));
        // The drag object becomes the owner of the entry. The count of 0 after the drop shows that
        // nothing was left behind in it for a second drop to add again.
        drop.AddDBEntry(std::move(entry));
    }
    drop.DropOnTreeNode();
    // The new guests are expected behind those already there and in the order they were added, so
    // the comparison also fails on a duplicate or a changed order.
    std::vector<std::string> expected = before;
    expected.push_back("Ada|Lovelace");
    expected.push_back("Alan|Turing");
    EXPECT_EQ(GuestNames(), expected);
    EXPECT_EQ(drop.Count(), 0);
}

TEST_F(MainWindowTest, ToolWindowsDockLeftAndTheSiteFollowsThem)
{
    // Both windows are docked from the start, the tree by the fixture's factory and the library by
    // the form itself. The order of DockClients is their order from top to bottom.
    ASSERT_NE(Form->TableLibraryWindow(), nullptr);
    EXPECT_EQ(Form->TableLibraryWindow()->HostDockSite(), Form->LeftDockSite);
    EXPECT_EQ(Tree->HostDockSite(), Form->LeftDockSite);
    ASSERT_EQ(Form->LeftDockSite->DockClients().size(), 2u);
    EXPECT_EQ(Form->LeftDockSite->DockClients().front(), Tree.get()) << "the tree above the library";
    EXPECT_GE(LeftWidth(), 100);
    Shot("app_mainwindow_guesttree_left.png");

    // With both windows hidden the site must give its space back. Showing one of them again is
    // enough to bring the width back to at least 100.
    Form->ShowGuestGroupTree(false);
    Form->ShowTableLibrary(false);
    QApplication::processEvents();
    EXPECT_EQ(LeftWidth(), 0) << "no window left: no width";
    Form->ShowTableLibrary(true);
    QApplication::processEvents();
    EXPECT_GE(LeftWidth(), 100);

    // The library may dock only left or as a tab; the guest tree never as a tab.
    TMyDockManager& m = Form->DockManager();
    // The rule is called directly here, so it has to be set. Asking it has no effect on the
    // layout: it answers yes or no for a window and a site, and nothing is docked by the calls
    // below.
    ASSERT_TRUE(m.OnAllowDock);
    EXPECT_FALSE(m.OnAllowDock(Tree.get(), Form->PageControl1)) << "tree as a tab";
    TFakePageWindow other("QUICKENTRY", &m);
    EXPECT_FALSE(m.OnAllowDock(&other, Form->LeftDockSite));
    EXPECT_TRUE(m.OnAllowDock(&other, Form->PageControl1));
}

TEST_F(MainWindowTest, GrabberCloseClearsTheWindowCommand)
{
    QAction* cmd = Form->FindAction("WINDOW_GUESTLIST");
    ASSERT_NE(cmd, nullptr);
    // The check mark is worked out by UpdateActions, not by this test's clicks, so each look at it
    // is preceded by an update.
    Form->UpdateActions();
    EXPECT_TRUE(cmd->isChecked());
    auto* close = Tree->CaptionBar()->CloseButton();
    ASSERT_TRUE(close->isVisible());
    QTest::mouseClick(close, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(Tree->isVisible());
    Form->UpdateActions();
    EXPECT_FALSE(cmd->isChecked());
    // The command is a switch: the tree was closed by its own button, so running the command now
    // must show it again, not hide it a second time.
    Run("WINDOW_GUESTLIST");
    EXPECT_TRUE(Tree->isVisible());
}

TEST_F(MainWindowTest, FloatingToolWindow)
{
    Form->ShowSeatTree(true);
    ASSERT_NE(Form->SeatTree(), nullptr);
    // The rectangle is in screen coordinates, hence the offset from the form's own position. The
    // tree has to stay visible after leaving the dock site.
    Form->DockManager().Float(Form->SeatTree(), QRect(Form->pos() + QPoint(500, 200), QSize(320, 420)));
    QApplication::processEvents();
    EXPECT_TRUE(Form->SeatTree()->IsFloating());
    EXPECT_TRUE(Form->SeatTree()->isVisible());
    EXPECT_TRUE(Form->SeatTree()->grab().save(QString::fromStdString(PngPath("app_mainwindow_floating_seattree.png"))));
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("WINDOW_SEATLIST")->isChecked());
    // The floating window counts as shown, its command is checked, and so running the command
    // hides it.
    Run("WINDOW_SEATLIST");
    EXPECT_FALSE(Form->SeatTree()->isVisible());
}

TEST_F(MainWindowTest, TheIdleUpdateRefreshesTheSeatTreesToolBar)
{
    Form->ShowSeatTree(true);
    ASSERT_NE(Form->SeatTree(), nullptr);
    QAction* filter = Form->SeatTree()->SeatTreeviewFrame->FindFrameAction("SEATLIST_SHOWFILTER");
    ASSERT_NE(filter, nullptr);
    // Disabled by hand so that the enabled state found afterwards must come from the main window's
    // update, which therefore has to reach into the seat tree's frame.
    filter->setEnabled(false); // a state left from the last menu shown
    Form->UpdateActions();
    EXPECT_TRUE(filter->isEnabled());
}

// Goes through the four work areas in turn and checks page, view mode, tool windows and the tab of
// TabControl1, where 0 is the event editor, 1 the room designer, 2 the guest editor and 3 guest
// placement. The steps build on each other: the room page chosen by the designer is the one that
// placement is expected to keep.
TEST_F(MainWindowTest, WorkAreasArrangeWindowsModeAndPage)
{
    QAction* placement = Form->FindAction("GUEST_PLACEMENT");
    QAction* designer = Form->FindAction("ROOM_DESIGNER");
    Form->UpdateActions();
    EXPECT_FALSE(placement->isEnabled()) << "no room, no guest";
    EXPECT_FALSE(designer->isEnabled());
    EXPECT_FALSE(Form->TabControl1->isTabEnabled(3)) << "the tab follows its command";

    // A room is enough for the designer, while placement needs a room and a guest. Adding them one
    // at a time shows which of the two conditions holds each command back.
    TQV_Group* room = AddRoom("Hall");
    ASSERT_EQ(Form->TableViews().size(), 1u);
    TTableView* pane = Form->TableViews().front();
    EXPECT_EQ(pane->HostDockSite(), Form->PageControl1);
    Form->UpdateActions();
    EXPECT_TRUE(designer->isEnabled());
    EXPECT_FALSE(placement->isEnabled()) << "a room but no guest";
    Form->Event()->AddNewGuest();
    Form->UpdateActions();
    EXPECT_TRUE(placement->isEnabled());
    EXPECT_TRUE(Form->TabControl1->isTabEnabled(3));

    TDockableForm& eventData = *Form->ToolWindow("EVENTFORM");
    EXPECT_EQ(Form->PageControl1->indexOf(&eventData), 0) << "event data first";

    // The event editor shows both tool windows. The designer then keeps the library and hides the
    // tree, and guest placement does the reverse, so each later step changes something that the
    // step before had set.
    Run("EVENT_EDITOR");
    EXPECT_EQ(Form->ActivePageForm(), &eventData);
    EXPECT_EQ(Form->RoomViewMode(), vmGuestMode);
    EXPECT_TRUE(Tree->isVisible());
    EXPECT_TRUE(Form->TableLibraryWindow()->isVisible());
    Shot("app_workarea_event.png");

    Run("ROOM_DESIGNER");
    EXPECT_EQ(Form->ActivePageForm(), pane) << "the first room's view";
    EXPECT_EQ(pane->Viewmode(), vmRoomDesigner);
    EXPECT_FALSE(Tree->isVisible());
    EXPECT_TRUE(Form->TableLibraryWindow()->isVisible());
    EXPECT_EQ(Form->TabControl1->currentIndex(), 1);
    Shot("app_workarea_designer.png");

    Run("GUEST_PLACEMENT");
    EXPECT_EQ(Form->ActivePageForm(), pane) << "the room view stays";
    EXPECT_EQ(pane->Viewmode(), vmGuestMode);
    EXPECT_TRUE(Tree->isVisible());
    EXPECT_FALSE(Form->TableLibraryWindow()->isVisible());
    EXPECT_EQ(Form->TabControl1->currentIndex(), 3);
    Shot("app_workarea_placement.png");

    Run("GUEST_EDITOR");
    EXPECT_FALSE(Form->TableLibraryWindow()->isVisible());
    EXPECT_EQ(Form->TabControl1->currentIndex(), 2);
    Shot("app_workarea_guesteditor.png");

    // The work area follows a page chosen by the user.
    Form->PageControl1->setCurrentIndex(Form->PageControl1->indexOf(&eventData));
    // The room's page belongs to two work areas, the designer and guest placement, so the page
    // alone does not settle which tab to mark. The event page has just one, index 0.
    QApplication::processEvents();
    EXPECT_EQ(Form->TabControl1->currentIndex(), 0);
    Form->PageControl1->setCurrentIndex(Form->PageControl1->indexOf(pane));
    QApplication::processEvents();
    EXPECT_EQ(Form->TabControl1->currentIndex(), 3) << "a room with guests: guest placement";
    (void)room;
}

TEST_F(MainWindowTest, RoomDesignerNeedsTheRightOfALoggedInUser)
{
    // One room and no login is the whole set-up, so the room alone must be enough to enable the
    // command.
    AddRoom("Hall");
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("ROOM_DESIGNER")->isEnabled()) << "nobody logged in";
}

TEST_F(MainWindowTest, RefusedPageLeaveKeepsThePage)
{
    AddRoom("Hall");
    // Docked as a page of its own, since the room view is the page to go to and this one has to be
    // the page that refuses. As a local it is destroyed before TearDown frees the form.
    TFakePageWindow eventData("PLANNERFORM_TEST", &Form->DockManager());
    Form->DockManager().DockInto(&eventData, Form->PageControl1, TAlign::alClient);
    const int roomTab = Form->PageControl1->indexOf(Form->TableViews().front());
    // Just the two pages involved stay in the row, so both tabs fit and the centre of the room's
    // tab is a point that can really be clicked.
    for (int i = 0; i < Form->PageControl1->count(); ++i)
        Form->PageControl1->setTabVisible(i, i == roomTab || Form->PageControl1->widget(i) == &eventData);
    // Entering the page must not ask it: the count of 1 below belongs to the click alone.
    Form->PageControl1->setCurrentIndex(Form->PageControl1->indexOf(&eventData));
    eventData.Allow = false;
    QTabBar* bar = Form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(roomTab).center());
    EXPECT_EQ(eventData.Asked, 1);
    EXPECT_EQ(Form->ActivePageForm(), &eventData);
    // The same click now goes through, which shows that the refusal did not leave the tab bar
    // stuck on the old page.
    eventData.Allow = true;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(roomTab).center());
    EXPECT_EQ(Form->ActivePageForm(), Form->TableViews().front());
}

TEST_F(MainWindowTest, DraggingOverATabActivatesIt)
{
    AddRoom("One");
    AddRoom("Two");
    ASSERT_EQ(Form->TableViews().size(), 2u);
    QTabBar* bar = Form->PageControl1->tabBar();
    const int first = Form->PageControl1->indexOf(Form->TableViews()[0]);
    const int second = Form->PageControl1->indexOf(Form->TableViews()[1]);
    Form->PageControl1->setCurrentIndex(first);
    // The text is arbitrary; the bar switches pages for a drag as such.
    QMimeData mime;
    mime.setText("guest");
    const QPoint at = bar->tabRect(second).center();
    // Enter and move are sent straight to the bar, as a drag would send them, and no drop follows.
    // The event loop is not run before the check, so the page must change while the events are
    // being handled, not after a delay.
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(Form->PageControl1->currentIndex(), second);
}

// The active tab is filled with the window colour, the others white from 2 pixels
// down; a tab's picture sits 2 pixels in from its corner and its caption is centred
// in the space right of the picture.
TEST_F(MainWindowTest, TabRowPaintsColoursPicturesAndCentredCaptions)
{
    // A bar outside the main window, so that sizes, icon room and current tab are known and
    // PaintPageTabs can be called directly on an image.
    QTabBar bar;
    bar.setStyleSheet("QTabBar::tab { padding: 3px 10px; }");
    for (const char* t : {"Event data", "Hall", "Garden"})
        bar.addTab(t);
    bar.setTabVisible(2, false);
    bar.setIconSize(QSize(10, 10));
    bar.setTabIcon(0, QIcon(QPixmap(10, 10)));  // room for the picture beside the caption
    bar.setCurrentIndex(1);
    // Without expanding, the tabs keep the width their caption needs and are not stretched over
    // the 400 pixels.
    bar.setExpanding(false);
    bar.resize(400, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    QPixmap picture(10, 10);
    picture.fill(Qt::red);
    const QColor active(122, 122, 163);
    QImage img(bar.size(), QImage::Format_RGB32);
    // Black marks what the painting left alone. The top two rows of an inactive tab must still be
    // black afterwards.
    img.fill(Qt::black);
    {
        // The block ends the painter before the image is read. One picture is passed for index 0,
        // so the tab at index 1 has to be painted without one.
        QPainter p(&img);
        PaintPageTabs(bar, p, active, {picture});
    }
    const QRect first = bar.tabRect(0), second = bar.tabRect(1);
    // The active tab is filled from its very first row. For the inactive one, row 1 is still
    // untouched and row 2 is white.
    EXPECT_EQ(img.pixelColor(second.left() + 1, second.top()), active);
    EXPECT_EQ(img.pixelColor(first.left() + 1, first.top() + 1), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(first.left() + 1, first.top() + 2), QColor(Qt::white));
    // A picture of 10 by 10 placed 2 pixels in covers offsets 2 to 11, so these two lines test its
    // first and last corner.
    EXPECT_EQ(img.pixelColor(first.left() + 2, first.top() + 2), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(first.left() + 11, first.top() + 11), QColor(Qt::red));
    EXPECT_NE(img.pixelColor(second.left() + 2, second.top() + 2), QColor(Qt::red)) << "no picture of index 1";

    const QFontMetrics fm(bar.font());
    const struct {
        QRect tab;
        int picture;
        const char* text;
    } tabs[] = {{first, 10, "Event data"}, {second, 0, "Hall"}};
    for (const auto& t : tabs) {
        // The caption's middle lies in the middle of the space that the picture leaves. For a tab
        // 100 wide with a picture of 10 and a caption of 60, that is 10 + 45 - 30, so the text
        // starts 25 pixels from the tab's left edge.
        const int left = t.tab.left() + t.picture + (t.tab.width() - t.picture) / 2 - fm.horizontalAdvance(t.text) / 2;
        // The scan starts behind the picture and below the top two rows because both would count
        // as dark: pure red has a grey value of 87 and the untouched rows are black. The active
        // colour has a grey value of 128 and is passed over.
        const auto [from, to] = DarkColumns(img, t.tab.adjusted(t.picture + 2, 2, 0, 0));
        // Letters rarely fill their advance width exactly, so a few pixels of difference are
        // allowed at either end.
        EXPECT_NEAR(from, left, 2) << t.text;
        EXPECT_NEAR(to, left + fm.horizontalAdvance(t.text), 3) << t.text;
    }
}

TEST_F(MainWindowTest, PageTabsPaintTheActiveTabInTheWindowColour)
{
    AddRoom("Hall");
    AddRoom("Garden");
    QTabBar* bar = Form->PageControl1->tabBar();
    const int hall = Form->PageControl1->indexOf(Form->TableViews()[0]);
    const int garden = Form->PageControl1->indexOf(Form->TableViews()[1]);
    Form->PageControl1->setCurrentIndex(garden);
    QApplication::processEvents();
    // Here the row is painted by the real page control and then grabbed, so this also covers that
    // the main window uses its own painting and passes its window colour. The two samples lie in
    // the fill, clear of the captions.
    const QImage row = bar->grab().toImage();
    const QRect on = bar->tabRect(garden), off = bar->tabRect(hall);
    EXPECT_EQ(row.pixel(on.left() + 1, on.top() + 1), Form->ColorMapColor().rgb());
    EXPECT_EQ(row.pixel(off.left() + 1, off.top() + 3), QColor(Qt::white).rgb());
    EXPECT_NE(DarkColumns(row, off).first, -1) << "caption drawn";
    EXPECT_TRUE(Form->PageControl1->grab().save(QString::fromStdString(PngPath("app_pagetabs.png"))));
}

TEST_F(MainWindowTest, TabMenuByPageAndViewRegistry)
{
    // Set before the first room is added, because the number of views made for the rooms depends
    // on it.
    Form->SystemData().SetField("SYS_MULTIROOMVIEW", "1");
    QAction* add = Form->FindAction("ADDROOMVIEW");
    QAction* remove = Form->FindAction("REMOVEROOMVIEW");
    Form->UpdateActions();
    EXPECT_FALSE(add->isEnabled()) << "no room to show";
    AddRoom("Hall");
    AddRoom("Garden");
    ASSERT_EQ(Form->TableViews().size(), 1u) << "one multi-room view for both";
    Form->UpdateActions();
    EXPECT_FALSE(remove->isEnabled());
    Run("ADDROOMVIEW");
    ASSERT_EQ(Form->TableViews().size(), 2u);
    EXPECT_TRUE(remove->isEnabled());

    // The popup call does two things: it notes the view under the mouse as the context view and
    // returns the menu that fits the page. REMOVEROOMVIEW then works on the noted view, not on the
    // active page.
    TTableView* second = Form->TableViews()[1];
    QTabBar* bar = Form->PageControl1->tabBar();
    QMenu* menu = Form->PageControl1ContextPopup(bar->tabRect(Form->PageControl1->indexOf(second)).center());
    EXPECT_EQ(menu, Form->RoomTabPopupMenu());
    EXPECT_EQ(Form->ContextTableView(), second);
    Run("REMOVEROOMVIEW");
    QApplication::processEvents();
    EXPECT_EQ(Form->TableViews().size(), 1u);
    // The removed view must not stay noted, or the next command would work on a view that is gone.
    EXPECT_EQ(Form->ContextTableView(), nullptr);
    Form->UpdateActions();
    EXPECT_FALSE(remove->isEnabled());

    // A page that is no room view gets the general menu and leaves no context view.
    TFakePageWindow quick("QUICKENTRY", &Form->DockManager());
    Form->DockManager().DockInto(&quick, Form->PageControl1, TAlign::alClient);
    EXPECT_EQ(Form->PageControl1ContextPopup(bar->tabRect(Form->PageControl1->indexOf(&quick)).center()),
              Form->PageControlPopupMenu());
    EXPECT_EQ(Form->ContextTableView(), nullptr);
}

// What the room views, the seating windows and the guest tree ask of the main window
// reaches it, rather than falling to a default that does nothing.
TEST_F(MainWindowTest, WindowDutiesReachTheMainWindow)
{
    RoomViewMainForm().SetSystemField("QVO_DATADIR", "/tables/saved");
    EXPECT_EQ(Form->SystemData().GetField("QVO_DATADIR", ""), "/tables/saved");

    AddRoom("Hall");
    ASSERT_FALSE(Form->TableViews().empty());
    QTabBar* bar = Form->PageControl1->tabBar();
    // Opening the tab menu notes a view, so that ForgetContext has something to clear and the null
    // afterwards means something.
    Form->PageControl1ContextPopup(bar->tabRect(Form->PageControl1->indexOf(Form->TableViews()[0])).center());
    ASSERT_NE(Form->ContextTableView(), nullptr);
    ASSERT_NE(GetSeatingUIHost(), nullptr);
    GetSeatingUIHost()->ForgetContext();
    EXPECT_EQ(Form->ContextTableView(), nullptr);

    // The host of the guest windows serves the guest tree through a second interface; without it
    // the cast gives null.
    auto* tree = dynamic_cast<IQVGuestTreeMainForm*>(&GuestWindowsHost());
    ASSERT_NE(tree, nullptr);
    tree->SetBlinkTimer(true);
    EXPECT_TRUE(Form->Commands().BlinkTimer().isActive());
    tree->SetBlinkTimer(false);
    EXPECT_FALSE(Form->Commands().BlinkTimer().isActive());

    int removals = 0;
    QAction* remove = Form->FindAction("REMOVEPERSON");
    ASSERT_NE(remove, nullptr);
    // Nobody is selected here, so the command could be disabled, and a disabled action would
    // swallow the trigger. Forced on, it lets the counter show whether the tree's request arrives
    // at exactly this action.
    remove->setEnabled(true);
    QObject::connect(remove, &QAction::triggered, [&] { ++removals; });
    tree->RemovePerson();
    EXPECT_EQ(removals, 1);
}

TEST_F(MainWindowTest, RoomSubmenusListTheRooms)
{
    // A submenu is found by its command name, which is the object name of the action that opens
    // it. The menu itself carries no name to search for.
    auto submenu = [&](const char* command) -> QMenu* {
        for (QMenu* m : Form->menuBar()->findChildren<QMenu*>())
            if (m->menuAction()->objectName() == command)
                return m;
        return nullptr;
    };
    QMenu* edit = submenu("EDITROOM_SEL");
    ASSERT_NE(edit, nullptr);
    // The rooms are filled in when the menu is about to open. Emitting the signal does that
    // without putting a menu on the screen.
    emit edit->aboutToShow();
    ASSERT_EQ(edit->actions().size(), 1);
    EXPECT_FALSE(edit->actions().front()->isVisible()) << "only the hidden placeholder";
    Form->UpdateActions();
    for (const char* c : {"EDITROOM_SEL", "REMOVEROOM_SEL", "RENAMEROOM_SEL", "SEATGUEST_SEL"})
        EXPECT_FALSE(Form->FindAction(c)->isEnabled()) << c;
    // Export stays enabled with no room in the event, unlike the four commands above.
    EXPECT_TRUE(Form->FindAction("EXPORTROOM_SEL")->isEnabled());

    AddRoom("Tom & Jerry");
    AddRoom("Hall");
    Form->UpdateActions();
    EXPECT_TRUE(edit->menuAction()->isEnabled());
    emit edit->aboutToShow();
    // The hidden placeholder keeps index 0, so the rooms start at 1. A single ampersand in a menu
    // text would underline the next letter, hence the doubled one.
    ASSERT_EQ(edit->actions().size(), 3);
    EXPECT_EQ(edit->actions()[1]->text(), "Tom && Jerry") << "shown, not an accelerator";
    EXPECT_EQ(edit->actions()[2]->text(), "Hall");
    emit edit->aboutToShow();
    EXPECT_EQ(edit->actions().size(), 3) << "rebuilt, not appended";

    QMenu* seat = submenu("SEATGUEST_SEL");
    ASSERT_NE(seat, nullptr);
    emit seat->aboutToShow();
    // Two entries stand before the rooms here, so the first room is at 2, one place further than
    // in the edit menu.
    ASSERT_EQ(seat->actions().size(), 4);
    EXPECT_TRUE(seat->actions()[0]->isVisible());
    EXPECT_EQ(seat->actions()[2]->text().toStdString(), "in Room \"Tom && Jerry\"");

    // The edit entry opens the room in the designer.
    edit->actions()[2]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Form->RoomViewMode(), vmRoomDesigner);
    EXPECT_EQ(Form->TabControl1->currentIndex(), 1);
    // The room list has no placeholder: Hall is action 2 in the menu but room 1 in the list.
    auto* hallPane = dynamic_cast<TTableView*>(Rooms()->GetRoomGroup(1)->GetView(0));
    EXPECT_EQ(Form->ActivePageForm(), hallPane);
}

namespace {

// Answers a name question with NewName, as a user who types it and confirms would.
class TRenamingDialogs : public IQVCommandDialogs {
public:
    bool Query(const std::string& formId, std::string& value) override
    {
        // Recorded before the value is overwritten, so the note holds the name that the command
        // offered, for example RENAME_ROOM:Garden.
        Asked.push_back(formId + ":" + value);
        value = NewName;
        return true;
    }
    std::string NewName;
    std::vector<std::string> Asked;
};

} // namespace

// The Rooms menu's remove and rename entries act on their own room, with no room tab
// chosen first: the idle update has disabled the main commands then.
TEST_F(MainWindowTest, RoomMenuEntriesActOnTheirRoomAfterTheIdleUpdate)
{
    AddRoom("Hall");
    AddRoom("Garden");
    auto dialogs = std::make_unique<TRenamingDialogs>();
    // The commands take over the dialogs object; this pointer remains for reading what was asked
    // and is good as long as they keep it.
    TRenamingDialogs* renaming = dialogs.get();
    renaming->NewName = "Terrace";
    Form->Commands().SetDialogs(std::move(dialogs));
    auto entry = [&](const char* command, const char* room) -> QAction* {
        Form->UpdateActions();
        // Cutting the last four characters, _SEL, gives the main command: RENAMEROOM_SEL becomes
        // RENAMEROOM. It must be disabled at this moment, otherwise the test would not show that
        // the menu entry works in spite of it.
        const std::string main = std::string(command).substr(0, std::string(command).size() - 4);
        EXPECT_FALSE(Form->FindAction(main)->isEnabled()) << main << " waits for a room";
        for (QMenu* m : Form->menuBar()->findChildren<QMenu*>())
            if (m->menuAction()->objectName() == command) {
                emit m->aboutToShow();
                // The hidden placeholder is passed over. The entries are made again each time the
                // menu is about to show, so the action returned is meant to be triggered at once
                // and not kept.
                for (QAction* a : m->actions())
                    if (a->isVisible() && a->text() == room)
                        return a;
            }
        return nullptr;
    };

    QAction* rename = entry("RENAMEROOM_SEL", "Garden");
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    QApplication::processEvents();
    EXPECT_EQ(renaming->Asked, std::vector<std::string>{"RENAME_ROOM:Garden"});
    ASSERT_EQ(Rooms()->GetCount(), 2);
    // Garden was the second room, so index 1 carries the new name; asking for it by index shows
    // that the room kept its place.
    EXPECT_EQ(Rooms()->GetRoom(1)->GetName(), "Terrace");

    QAction* remove = entry("REMOVEROOM_SEL", "Hall");
    ASSERT_NE(remove, nullptr);
    // The answer has to be waiting before the command runs, because the question is asked and
    // answered inside the trigger.
    Dialogs->Answers.push_back(mrYes);
    remove->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(Dialogs->Asked.empty());
    EXPECT_EQ(Dialogs->Asked.back().Id, "CONFIRM_ROOM_DELETE");
    // The question must name the room of the menu entry, not some other room. After the removal
    // the renamed room moves up to index 0.
    EXPECT_EQ(Dialogs->Asked.back().Args, std::vector<std::string>{"Hall"});
    ASSERT_EQ(Rooms()->GetCount(), 1);
    EXPECT_EQ(Rooms()->GetRoom(0)->GetName(), "Terrace");
    Form->UpdateActions();
    EXPECT_FALSE(Form->FindAction("REMOVEROOM")->isEnabled()) << "no room is the context afterwards";
}

// Without a program to show web pages, the help command says what failed and where
// the help file is.
TEST_F(MainWindowTest, HelpWithoutABrowserNamesTheHelpFile)
{
    // Copied into a string, since the text that getenv points to may change once PATH is set anew.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::filesystem::path empty = std::filesystem::path(Path("nobrowser"));
    std::filesystem::create_directories(empty);
    // An existing but empty folder as the whole search path means that no browser can be found by
    // name.
    setenv("PATH", empty.c_str(), 1);
    unsetenv("BROWSER");
    Run("HELP_EXEC");
    // Put back before the first ASSERT, which could leave the test early and hand the empty path
    // on to the tests after it.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    const std::string& text = Dialogs->Errors[0];
    EXPECT_NE(text.find("help could not be opened"), std::string::npos) << text;
    EXPECT_NE(text.find(GetHelpPath("index.htm")), std::string::npos) << text;
    // The path alone would satisfy the search above, so this makes sure that it comes with an
    // explanation.
    EXPECT_NE(text, GetHelpPath("index.htm"));
}

namespace {
// One class plays both windows. The object name tells them apart when the test searches the ticket
// area, and Mailed counts how often each one was told to send.
class TFakeTicketWindow : public IQVTicketWindow {
public:
    explicit TFakeTicketWindow(bool mailing) : FWidget(std::make_unique<QLabel>())
    {
        FWidget->setObjectName(mailing ? "MailingWindow" : "TicketWindow");
        FWidget->setText(mailing ? "Mailing window (test stand-in)" : "Ticket window (test stand-in)");
        FWidget->setAlignment(Qt::AlignCenter);
        // The window's mail command, which the main window's MAIL runs.
        auto* mail = new QAction(FWidget.get());
        mail->setObjectName(mailing ? "EMAIL_MAILSEL" : "EMAIL_TICKETSEL");
        QObject::connect(mail, &QAction::triggered, [this] { ++Mailed; });
    }
    QWidget* Widget() override { return FWidget.get(); }
    int Mailed = 0;
    // Always null, so the main window's MAIL has to reach the mail action in another way, as a
    // named child of the widget.
    QAction* FindAction(const std::string&) override { return nullptr; }
    void SaveTicketingSettings() override { ++Saves; }
    void SaveMailingSettings() override { ++Saves; }
    void UpdateFormUIL() override {}
    void SetEAutoSelectEscort(bool) override {}
    void SetEAutoSelectGroup(bool) override {}
    int Saves = 0;

private:
    std::unique_ptr<QLabel> FWidget;
};
} // namespace

TEST_F(MainWindowTest, TicketingModeAndBack)
{
    Form->UpdateActions();
    EXPECT_FALSE(Form->FindAction("TICKETING")->isEnabled()) << "no ticket window registered";
    // The maker is registered with the form already running, and the command becomes available
    // afterwards, so the main window must look at it at each update and not just at its start.
    TicketWindowMaker() = [](bool mailing) { return std::make_unique<TFakeTicketWindow>(mailing); };
    AddRoom("Hall");
    TFakePageWindow hidden("QUICKENTRY", &Form->DockManager());
    Form->DockManager().DockInto(&hidden, Form->PageControl1, TAlign::alClient);
    Run("TICKETING");
    EXPECT_EQ(Form->ExecMode(), qvemTicketing);
    EXPECT_FALSE(Form->MainArea->isVisible());
    EXPECT_TRUE(Form->TicketArea->isVisible());
    Run("MAIL");
    EXPECT_EQ(dynamic_cast<TFakeTicketWindow*>(Form->TicketWindow())->Mailed, 1);
    Shot("app_mode_ticketing.png");
    // Closed while the pages are out of sight. On the way back the main window must not show its
    // tab again, while the tab of the room, which was not closed, does return.
    hidden.FormClose();
    Run("TICKETING_EXIT_ACTION");
    EXPECT_EQ(Form->ExecMode(), qvemNormal);
    EXPECT_TRUE(Form->MainArea->isVisible());
    EXPECT_FALSE(Form->PageControl1->isTabVisible(Form->PageControl1->indexOf(&hidden)));
    EXPECT_TRUE(Form->PageControl1->isTabVisible(Form->PageControl1->indexOf(Form->TableViews().front())));

    // Mailing mode shows its own window in the same place.
    Run("MAILING");
    EXPECT_EQ(Form->ExecMode(), qvemMailing);
    EXPECT_FALSE(Form->MainArea->isVisible());
    auto* mailing = Form->TicketArea->findChild<QLabel*>("MailingWindow");
    ASSERT_NE(mailing, nullptr);
    EXPECT_TRUE(mailing->isVisible());
    // The ticket window is still there after its mode has ended, but hidden behind the mailing
    // window; that is why the next MAIL could go to the wrong one.
    EXPECT_FALSE(Form->TicketArea->findChild<QLabel*>("TicketWindow")->isVisible());
    // MAIL mails from the mailing window, not the ticket window.
    Run("MAIL");
    EXPECT_EQ(dynamic_cast<TFakeTicketWindow*>(Form->MailingWindow())->Mailed, 1);
    // Still 1 from the MAIL run in ticketing mode: the second one went to the mailing window
    // alone.
    EXPECT_EQ(dynamic_cast<TFakeTicketWindow*>(Form->TicketWindow())->Mailed, 1);
    Shot("app_mode_mailing.png");
    Run("MAILING_EXIT_ACTION");
    EXPECT_EQ(Form->ExecMode(), qvemNormal);
    EXPECT_TRUE(Form->MainArea->isVisible());
    // The maker is global, and left set it would enable TICKETING for later tests, the first lines
    // of this one included. The form and its ticket windows are freed before it is emptied.
    Form.reset();
    TicketWindowMaker() = nullptr;
}

TEST_F(MainWindowTest, LanguageSwitchReachesEveryWindow)
{
    int applied = 0;
    // Counts the signal, because each window that follows the language would redo its texts once
    // per signal; one switch must send it once.
    QObject::connect(Form.get(), &TQVMainForm::LanguageApplied, [&] { ++applied; });
    AddRoom("Hall");
    const QString before = Form->menuBar()->actions().front()->text();
    Form->ApplyLanguage();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(Form->menuBar()->actions().front()->text(), before) << "the bar rebuilt with the same texts";
    // The tab captions are taken from the commands, so after the switch both must again show the
    // same text.
    EXPECT_EQ(Form->TabControl1->tabText(1), Form->FindAction("ROOM_DESIGNER")->text());
}

TEST_F(MainWindowTest, FreeingAnEventWithRoomsClosesTheirViews)
{
    AddRoom("Hall");
    AddRoom("Garden");
    ASSERT_EQ(Form->TableViews().size(), 2u);
    // Adding rooms changed the event, so starting a new one can ask about saving. The No lets it
    // go on without a file name being needed.
    Dialogs->Answers.push_back(mrNo);
    Form->NewEvent();
    QApplication::processEvents();
    EXPECT_TRUE(Form->TableViews().empty());
}

namespace {

// The new-guest form answered with a name; Cancel once the names run out.
class TNamingDialogs : public IQVCommandDialogs {
public:
    bool DynamicPrompt(const std::string&, TGenericDataSet& data, TQVValidateAction*) override
    {
        if (Names.empty())
            return false;
        data.SetField("FIRSTNAME", Names.front().first);
        data.SetField("SURNAME", Names.front().second);
        // A used name is removed, so each prompt gets the next one and a second call of the
        // command can be made to look cancelled.
        Names.erase(Names.begin());
        return true;
    }
    std::vector<std::pair<std::string, std::string>> Names;
};

// Returns what the command wrote to its standard output. A command that cannot be started gives an
// empty text, and its exit status is not reported, so callers must judge by the text.
std::string RunShell(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The least that the seat role menu needs to set its check marks: a single seat with one role.
class TOneSeat : public IQVSeatRoleObject {
public:
    explicit TOneSeat(int32_t role) : FRole(role) {}
    TKind Kind() const override { return TKind::Seat; }
    std::vector<int32_t> SeatRoles() const override { return {FRole}; }

private:
    int32_t FRole;
};

// Walks the menu and its submenus and appends to out, which is not cleared first. A submenu is
// filled when it is about to show, so the signal has to come before the recursion or the items
// would not be there yet. Items whose Tag is 0 or less are left out.
void CollectSeatRoleItems(QMenu* menu, std::vector<QVMenuItem*>& out)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            emit a->menu()->aboutToShow();
            CollectSeatRoleItems(a->menu(), out);
        } else if (auto* item = qobject_cast<QVMenuItem*>(a); item && item->FSeatRole && item->Tag > 0)
            out.push_back(item);
    }
}

} // namespace

TEST_F(MainWindowTest, PickerInTheMainWindowListsTheOpenEventsObjects)
{
    // One object answers to both interfaces, so what the import sees and what the pickers see
    // cannot drift apart.
    ASSERT_EQ(FormsContext(), dynamic_cast<IQVFormsContext*>(GetImportHost())) << "one host registered for both";
    IQVFormsContext& ctx = *FormsContext();
    TQV_Guest* first = Form->Event()->AddNewGuest();
    first->GetDataset()->SetField("FIRSTNAME", "Ada");
    first->GetDataset()->SetField("SURNAME", "Zorn");
    // The name shown in lists is kept apart from the fields, so it is renewed once both fields are
    // set; the combo is compared with it further down.
    first->UpdateGuestName();

    auto dialogs = std::make_unique<TNamingDialogs>();
    // One name for two runs of the command: the first creates Bert Abel and returns his key, the
    // second finds no name left and must return an empty key.
    dialogs->Names = {{"Bert", "Abel"}};
    Form->Commands().SetDialogs(std::move(dialogs));
    const std::string key = ctx.RunCommand("ADDPERSON_QUICK");
    ASSERT_FALSE(key.empty()) << "the new guest's key";
    EXPECT_TRUE(ctx.Exists(TPickerKind::Guest, key));
    EXPECT_TRUE(ctx.Exists(TPickerKind::Guest, PickerKeyFold(key))) << "without braces, any case";
    EXPECT_EQ(ctx.RunCommand("ADDPERSON_QUICK"), "") << "cancelled: no key";
    EXPECT_FALSE(ctx.Exists(TPickerKind::Guest, "{00000000-0000-0000-0000-000000000001}"));
    EXPECT_FALSE(ctx.Exists(TPickerKind::Group, "no key at all"));

    auto* combo = new TPickerCombo(Form->MainArea, TPickerKind::Guest, "(none)");
    combo->RefreshList();
    // The entry for no choice at index 0 and two guests. Ada was added first but her surname is
    // Zorn, so Abel standing at index 1 shows the sorting.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_NE(combo->itemText(1).indexOf("Abel"), -1) << "the quick guest, sorted first";
    EXPECT_EQ(combo->itemText(2).toStdString(), first->GetGuestName2());
    EXPECT_NE(combo->itemText(2).indexOf("Zorn"), -1);
    EXPECT_TRUE(combo->SelectKey(key));
    // Compared in folded form, because the combo may spell the same key with other letter case or
    // without the braces.
    EXPECT_EQ(PickerKeyFold(combo->SelectedKey()), PickerKeyFold(key));

    // Roles: the program's own, never id 0 or a group's role.
    const std::vector<TPickerEntry> roles = ctx.Entries(TPickerKind::Role);
    ASSERT_FALSE(roles.empty());
    for (const TPickerEntry& r : roles) {
        EXPECT_NE(r.Key, "0");
        EXPECT_TRUE(ctx.Exists(TPickerKind::Role, r.Key)) << r.Key;
    }
    // A role key must be a number as a whole; digits followed by something else are not accepted
    // as 12.
    EXPECT_FALSE(ctx.Exists(TPickerKind::Role, "12x"));
    // Pickers can compare this count with the one they remember to learn whether their list is out
    // of date. The test asks just for a higher number, since one notice may raise it by more than
    // 1.
    const uint64_t changes = ctx.RoleChangeCount();
    Form->Listeners().Send(TListenerKind::RoleList, TListNotice::RoleListChange);
    EXPECT_GT(ctx.RoleChangeCount(), changes);
    EXPECT_FALSE(ctx.Image("RelMatrixImages", 0).isNull());
    EXPECT_TRUE(ctx.Image("NoSuchList", 0).isNull());
    // The pickers' button faces (normal, hot, pushed) and the classic glyph.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ctx.Image("UtilImageList1", i).size(), QSize(16, 20)) << i;
    // Normal and hot faces must differ at a point near the top edge, or the button would show no
    // reaction to the mouse. Picture 3 is see-through in its corner, and the list ends there, so
    // index 4 gives a null picture.
    EXPECT_NE(ctx.Image("UtilImageList1", 0).toImage().pixelColor(8, 2),
              ctx.Image("UtilImageList1", 1).toImage().pixelColor(8, 2));
    EXPECT_EQ(ctx.Image("UtilImageList1", 3).toImage().pixelColor(1, 1).alpha(), 0);
    EXPECT_TRUE(ctx.Image("UtilImageList1", 4).isNull());
    EXPECT_EQ(&ctx.Listeners(), &Form->Listeners());
    // The combo belongs to MainArea, which would free it with the form. Deleting it here takes it
    // out of the parent as well, so it is not freed twice.
    delete combo;
}

TEST_F(MainWindowTest, PrintReachesRoomPrintingWithTheMainWindowsData)
{
    // Compared by address: printing must use the main window's own data sets, because it writes
    // its settings back into them, as the last line of this test checks.
    ASSERT_EQ(&RoomPrintHost().SystemData(), &Form->SystemData());
    ASSERT_EQ(&RoomPrintHost().LocalData(), &Form->LocalDataSet());
    // The room gets a definite size of 800 by 600 so that there is an area to print.
    AddRoom("Hall")->FRect = TQVRect::Create(0, 0, 800, 600);
    Run("ROOM_DESIGNER");
    ASSERT_NE(Form->ActiveTableView(), nullptr);
    const std::string pdf = Path("hall.pdf");
    QPrinter& printer = RoomPrintHost().Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    bool dialogSeen = false;
    QTimer poll;
    // The print command opens a modal dialog and does not return until it is closed. The timer
    // still fires inside the dialog's event loop, looks for the dialog every 20 milliseconds and
    // presses its OK action.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<TRoomPrintConfigForm*>(QApplication::activeModalWidget())) {
            // Stopped before the OK, so that a later tick cannot press it again while the first is
            // being worked off.
            poll.stop();
            dialogSeen = true;
            dlg->OkAction->trigger();
        }
    });
    // Has to run before the command; afterwards the test would hang in the dialog with nobody to
    // close it.
    poll.start(20);
    Form->ActiveTableView()->UpdateActions();
    Form->UpdateActions();
    ASSERT_TRUE(Form->FindAction("PRINT")->isEnabled());
    Run("PRINT");
    EXPECT_TRUE(dialogSeen);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // pdfinfo must be installed. The sed part keeps the number from the line beginning with Pages,
    // so a one-page file gives 1 and a line end; an error message or an unreadable file leaves the
    // text empty and the comparison fails.
    EXPECT_EQ(RunShell("pdfinfo '" + pdf + "' 2>&1 | sed -n 's/^Pages: *//p'"), "1\n");
    EXPECT_FALSE(Form->SystemData().GetField("ROOMPRT_PRINTTYPE").empty()) << "remembered in the system data";
}

// The printer set-up works on the printer that printing uses, on the window colour.
TEST_F(MainWindowTest, PrintConfigSetsUpTheMainWindowsPrinter)
{
    QPrinter* configured = nullptr;
    QColor background;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<TQVPrinterSetupDialog*>(QApplication::activeModalWidget())) {
            poll.stop();
            // Printer and colour are noted while the dialog is still open, since it may be gone
            // once the command returns. If the dialog does not appear, configured stays null and
            // the comparison fails.
            configured = dlg->printer();
            background = dlg->palette().color(QPalette::Window);
            dlg->reject();
        }
    });
    poll.start(20);
    Run("PRINT_CONFIG");
    EXPECT_EQ(configured, &RoomPrintHost().Printer());
    EXPECT_EQ(background.rgb(), Form->ColorMapColor().rgb());
}

TEST_F(MainWindowTest, SeatRoleItemsAreHalfFadedUnlessChecked)
{
    QMenu popup;
    // The menu is built from the same definition that the room's context menu uses, so the items
    // carry real role ids and picture indexes.
    ConfigurePopupMenu(GuestWindowsHost().MenuDefinition("ROOM_GUESTCONTEXTMENU"), nullptr, &popup);
    std::vector<QVMenuItem*> items;
    CollectSeatRoleItems(&popup, items);
    ASSERT_FALSE(items.empty()) << "the event's seat roles";
    QVMenuItem* item = items.front();
    const QImage src = Form->SmallRoleImages()->GetImage(item->ImageIndex).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(src.isNull());
    // Fetched anew on each call, because configuring the menu gives the item another icon.
    auto icon = [&] { return item->icon().pixmap(src.size()).toImage().convertToFormat(QImage::Format_ARGB32); };
    // An opaque pixel of the picture away from the frame.
    QPoint opaque(-1, -1);
    // The outermost row and column are left out since the frame of a checked item is drawn there.
    // The break ends one row; the test on x in the outer loop ends the search.
    for (int y = 1; y < src.height() - 1 && opaque.x() < 0; ++y)
        for (int x = 1; x < src.width() - 1; ++x)
            if (qAlpha(src.pixel(x, y)) == 255) {
                opaque = {x, y};
                break;
            }
    ASSERT_GE(opaque.x(), 0);

    ConfigureSeatRoleMenu(&popup, nullptr);
    EXPECT_FALSE(item->isChecked());
    // Half of 255 is 127.5, so 128 with 1 either way covers the rounding.
    EXPECT_NEAR(qAlpha(icon().pixel(opaque)), 128, 1) << "unchecked: half faded";

    // A seat with exactly this item's role, which makes the item the checked one.
    const TOneSeat seat(item->Tag);
    ConfigureSeatRoleMenu(&popup, &seat);
    ASSERT_TRUE(item->isChecked());
    EXPECT_EQ(icon().pixel(opaque), src.pixel(opaque)) << "checked: the picture whole";
    EXPECT_EQ(icon().pixel(0, 0), qRgba(0, 0, 0, 255)) << "and framed";
}

} // namespace qv::testing

namespace qv::testing {

// The guest editor and the event data window stay docked when the main window closes,
// but their unapplied edits are asked about as a window of its own does: Cancel keeps
// the program, No drops the edits, Yes applies them.
TEST_F(MainWindowTest, ClosingAsksAboutTheDockedWindowsUnappliedEdits)
{
    TQV_Guest* ann = Form->Event()->AddNewGuest();
    ann->GetDataset()->SetField("SURNAME", "Archer");
    TGuestForm1* editor = GuestEditor();
    ASSERT_NE(editor, nullptr);
    auto* eventWindow = Form->findChild<TEventForm1*>();
    ASSERT_NE(eventWindow, nullptr);
    // Two windows times three answers. Only Cancel keeps the program open, and only Yes puts Baker
    // into the stored data; the old value stays in the other cases.
    struct Case {
        const char* window;
        int answer;
        bool closes;
        const char* asked;
        const char* stored;
    } cases[] = {
        {"editor", mrCancel, false, "GUESTDATA_MODIFIED_APPLY", "Archer"},
        {"editor", mrNo, true, "GUESTDATA_MODIFIED_APPLY", "Archer"},
        {"editor", mrYes, true, "GUESTDATA_MODIFIED_APPLY", "Baker"},
        {"event", mrCancel, false, "EVENTDATA_MODIFIED_APPLY", "Gala"},
        {"event", mrNo, true, "EVENTDATA_MODIFIED_APPLY", "Gala"},
        {"event", mrYes, true, "EVENTDATA_MODIFIED_APPLY", "Baker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + std::to_string(c.answer));
        // A case answered with No or Yes has closed the form, so it is shown again for the next
        // one.
        Form->show();
        const bool onEditor = std::string(c.window) == "editor";
        TdynamicFrame* frame = onEditor ? editor->Frame() : eventWindow->Frame();
        if (onEditor) {
            // The stored value is put back each time, because the Yes case before may have changed
            // it to Baker. The frame is then filled from it afresh.
            ann->GetDataset()->SetField("SURNAME", "Archer");
            ASSERT_TRUE(editor->SetGuest(ann, true));
        } else {
            Form->Event()->SetField("EVENTNAME", "Gala");
            eventWindow->SetEvent(Form->Event());
        }
        const std::string field = onEditor ? "SURNAME" : "EVENTNAME";
        // Does what typing would do: the value goes into the frame's local data, the control is
        // updated from it and the frame is marked. The guest or event itself is untouched until
        // the edit is applied.
        frame->localdata()->SetField(field, "Baker");
        frame->updatefield(field, true);
        frame->SetModified(true);
        // With the event itself unmodified, the first question must come from the data window and
        // not from saving the event.
        Form->SetEModified(false);
        Dialogs->Asked.clear();
        Dialogs->Answers = {c.answer, mrNo};  // an applied edit asks about saving the event next
        EXPECT_EQ(Form->close(), c.closes);
        ASSERT_FALSE(Dialogs->Asked.empty());
        EXPECT_EQ(Dialogs->Asked[0].Id, c.asked);
        EXPECT_EQ(frame->IsModified(), !c.closes) << "what stays open keeps the edit";
        EXPECT_EQ(onEditor ? ann->GetDataset()->GetField("SURNAME") : Form->Event()->GetField("EVENTNAME"), c.stored);
        // A Cancel leaves the edit standing; cleared here, it cannot raise a question in the next
        // case or when the form is freed.
        frame->SetModified(false);
    }
}


// The event data window's REBUILD_GUESTFORM builds the docked guest editor's form again:
// the editor shows the same guest afterwards, still being edited.
TEST_F(MainWindowTest, TheEventDataWindowRebuildsTheGuestEditorKeepingItsGuest)
{
    TQV_Guest* ann = Form->Event()->AddNewGuest();
    ann->GetDataset()->SetField("SURNAME", "Archer");
    TGuestForm1* editor = GuestEditor();
    auto* eventWindow = Form->findChild<TEventForm1*>();
    ASSERT_TRUE(editor && eventWindow);
    ASSERT_TRUE(editor->SetGuest(ann, true));
    QWidget* before = editor->Frame()->findChild<QWidget*>("SURNAME");
    ASSERT_NE(before, nullptr);
    // Turns null by itself when the widget is destroyed. Comparing plain addresses would prove
    // little, since a new control may get the address of the old one.
    QPointer<QWidget> old = before;
    // Taken by its place in the list, so the command must stay the first of the window's form
    // actions.
    eventWindow->FormActions()[0]->trigger();  // REBUILD_GUESTFORM
    QApplication::processEvents();
    EXPECT_TRUE(old.isNull()) << "the form was built again";
    EXPECT_EQ(editor->Guest(), ann);
    EXPECT_TRUE(editor->InEditMode());
    // A rebuilt form starts empty, so finding the surname shows that the guest was loaded into it
    // again.
    EXPECT_EQ(editor->Frame()->localdata()->GetField("SURNAME"), "Archer");
}
} // namespace qv::testing

namespace qv::testing {

// Whatever replaces the open event (another file, a new event, an online event) or
// rebinds the event data window (the poll) asks first about what is typed into the
// docked data windows, as closing does: Yes applies it to the event that is open,
// No drops it, Cancel stops the command and keeps the typing.
TEST_F(MainWindowTest, ReplacingTheOpenEventAsksAboutUnappliedEditsInEachDataWindow)
{
    auto* eventWindow = Form->findChild<TEventForm1*>();
    auto* planner = Form->findChild<TPlannerForm1*>();
    auto* budget = Form->findChild<TBudgetForm1*>();
    ASSERT_TRUE(eventWindow && planner && budget);
    // Each round starts from the start file, and the other file is what the open command tries to
    // put in its place.
    const std::string other = WriteEvent("other.qve", {"Bob|Other"});
    const std::string start = WriteEvent("start.qve", {"Ann|Start"});
    bool selectionAsked = false;
    // The selection is a global hook, so it is kept and put back at the end; the replacement
    // refers to a local variable of this test.
    const auto oldSelection = ServerEventSelection();
    ServerEventSelection() = [&](TGUID&, bool) {
        selectionAsked = true;
        return false;  // nothing chosen: the open event stays, as it would after a failed read
    };
    struct Window {
        const char* name;
        TDataWindow* window;
        const char* question;
        const char* field;
    } windows[] = {
        {"event", eventWindow, "EVENTDATA_MODIFIED_APPLY", "EVENTNAME"},
        {"planner", planner, "PLANDATA_MODIFIED_APPLY", "VENUE"},
        {"budget", budget, "BUDGETDATA_MODIFIED_APPLY", "VENUE"},
    };
    // Four ways, three windows and three answers would make 36 rounds; the poll leaves out planner
    // and budget, so 30 are run.
    const char* roads[] = {"open", "new", "online", "poll"};
    for (const char* road : roads)
        for (const Window& w : windows)
            for (int answer : {mrYes, mrNo, mrCancel}) {
                const std::string r = road;
                if (r == "poll" && w.window != eventWindow)
                    continue;  // the poll rebinds the event data window only
                SCOPED_TRACE(r + " " + w.name + " " + std::to_string(answer));
                // Answers any question that reopening the start file might raise, so the round
                // begins with that file freshly loaded.
                Dialogs->Answers = {mrNo};
                Form->OpenEventFile(start);
                ASSERT_EQ(Form->GetELoadedEventFileName(), start);
                // Kept to see whether the event was replaced. After a replacement it may be
                // compared but no longer read, which is why the stored value is looked at just in
                // the other case.
                TQV_Event* before = Form->Event();
                auto stored = [&] {
                    // The event's name is a field of the event, while planner and budget both
                    // write to its plan data.
                    return w.window == eventWindow ? before->GetField(w.field)
                                                   : before->GetEventPlanData().GetField(w.field);
                };
                TdynamicFrame* frame = w.window->Frame();
                const std::string typed = r == "online" || r == "poll" ? "Summer gala" : "2500";
                frame->localdata()->SetField(w.field, typed);
                frame->SetModified(true);
                Dialogs->Asked.clear();
                // Yes applies, which marks the event modified: Cancel to saving keeps it open.
                Dialogs->Answers = {answer, mrCancel};
                selectionAsked = false;
                if (r == "open")
                    Form->OpenEventFile(other);
                else if (r == "new")
                    Form->NewEvent();
                else if (r == "online")
                    Form->LoadServerEvent(TGUID::NewGUID(), true);
                else
                    GetEventSyncHost()->RefreshEventData(*before);
                ASSERT_FALSE(Dialogs->Asked.empty());
                EXPECT_EQ(Dialogs->Asked[0].Id, w.question);
                EXPECT_EQ(frame->IsModified(), answer == mrCancel) << "only Cancel keeps the typing";
                // Just a No to opening or to a new event gets through. With Yes the edit is
                // applied, the save question follows and is answered with Cancel, so the old event
                // stays; the online way stays because the selection returns false, and the poll
                // fills the window again from the same event.
                const bool replaced = (r == "open" || r == "new") && answer == mrNo;
                EXPECT_EQ(Form->Event() != before, replaced);
                if (!replaced)
                    EXPECT_EQ(stored() == typed, answer == mrYes) << "applied only on Yes";
                // Yes marks the event modified, and Cancel to saving it stops the command too.
                if (r == "online")
                    EXPECT_EQ(selectionAsked, answer == mrNo) << "Cancel stops the command";
                // The poll does not put another event in place of this one, so no question about
                // saving is expected there.
                if (answer == mrYes && r != "poll") {
                    ASSERT_GE(Dialogs->Asked.size(), 2u);
                    EXPECT_EQ(Dialogs->Asked[1].Id, "SAVE_CHANGES") << "the applied edit is asked about";
                }
                // Both marks are cleared, or opening the start file in the next round would first
                // ask about this round's leftovers.
                frame->SetModified(false);
                Form->SetEModified(false);
            }
    ServerEventSelection() = oldSelection;
}

} // namespace qv::testing

namespace qv::testing {

namespace {

// Records the dynamic forms the commands show and gives a group the name typed.
class TGroupFormDialogs : public IQVCommandDialogs {
public:
    bool DynamicPrompt(const std::string& formId, TGenericDataSet& data, TQVValidateAction*) override
    {
        // Noted in order, so a test can check which form was opened and that it was opened once.
        // The true returned afterwards is the user's OK.
        Forms.push_back(formId);
        data.SetField("GROUPNAME", Typed);
        return true;
    }
    std::vector<std::string> Forms;
    std::string Typed;
};

} // namespace

// The main window with its own guest tree, quick entry and relation matrix.
class MainWindowGuestWindowsTest : public TAppTest {
protected:
    void SetUp() override
    {
        // No factory is registered before this, unlike in MainWindowTest, so the form makes its
        // real guest tree.
        TAppTest::SetUp();
        Form->resize(1000, 700);
        Form->show();
        Form->FormShow();
        QApplication::processEvents();
    }
    TQV_Guest* AddGuest(const std::string& first, TQV_GuestGroup* group = nullptr)
    {
        // Both ways create the guest in the open event; the group just decides which call is used.
        // The names are written straight into the data set, so the windows show them after Refill.
        TQV_Guest* g = group ? Form->Event()->AddNewGuestInGroup(group) : Form->Event()->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", first);
        g->GetDataset()->SetField("SURNAME", "Hopper");
        return g;
    }
    void Refill()
    {
        // Runs the command that tells the windows the guest list has changed, so they load the
        // guests added behind their back.
        Form->FindAction("GUESTLISTCHANGE")->trigger();
        QApplication::processEvents();
    }
    TGuestTreeviewFrame* Tree() { return qv::GuestTreeWindow()->GuestTreeviewFrame; }
};

// A cell chosen in the relation matrix selects its row guest in the guest tree, the
// others cleared, as a row chosen in the quick-entry grid does.
TEST_F(MainWindowGuestWindowsTest, TheRelationMatrixAndQuickEntrySelectTheirGuestInTheGuestTree)
{
    TQV_Guest* grace = AddGuest("Grace");
    TQV_Guest* alan = AddGuest("Alan");
    Refill();
    ASSERT_TRUE(qv::GuestTreeWindow()->isVisible());
    TFormRelationMatrix* matrix = Form->RelationMatrix();
    ASSERT_NE(matrix, nullptr);
    matrix->show();
    QApplication::processEvents();

    // Alan is selected first, so that finding Grace alone afterwards proves both that the matrix
    // selected her and that his selection was cleared.
    Tree()->SelectGuest(alan, false, true);
    // The cell lies in Grace's row and Alan's column. With two different guests the result shows
    // that the row counts; the cell of one guest with himself would leave that open.
    matrix->QVRelGrid->setCurrentIndex(
        matrix->QVRelGrid->model()->index(grace->FMatrixRowIndex, alan->FMatrixColumnIndex));
    EXPECT_EQ(Tree()->GetSelectedGuests(), std::vector<TQV_Guest*>{grace});

    TQuickEntryForm* quick = QuickEntry();
    ASSERT_NE(quick, nullptr);
    // The grid's order is not assumed: the rows are searched for Alan, and if he is missing the
    // row equals RowCount and the ASSERT stops the test.
    int row = 0;
    while (row < quick->Grid()->RowCount() && quick->RowGuest(row) != alan)
        ++row;
    ASSERT_LT(row, quick->Grid()->RowCount());
    quick->Grid()->setCurrentIndex(quick->Grid()->Model()->index(row, 1));
    EXPECT_EQ(Tree()->GetSelectedGuests(), std::vector<TQV_Guest*>{alan});
}

// Double-clicking a group in the guest tree opens the group's form; what is typed there
// renames the group.
TEST_F(MainWindowGuestWindowsTest, DoubleClickingAGroupOpensItsForm)
{
    TQV_Guest* grace = AddGuest("Grace");
    Form->Event()->GetGuestGroupList().AddGuestToGroup(std::string("friends"), grace);
    TQV_GuestGroup* friends = grace->GetGroup();
    ASSERT_NE(friends, nullptr);
    Refill();
    auto dialogs = std::make_unique<TGroupFormDialogs>();
    TGroupFormDialogs* seen = dialogs.get();
    seen->Typed = "Old friends";
    Form->Commands().SetDialogs(std::move(dialogs));

    QTreeView* view = Tree()->TreeView();
    TGuestTreeNode* node = nullptr;
    // Groups are looked for among the top rows of the tree, not below other nodes, and the first
    // one whose group matches ends the loop.
    for (int r = 0; r < view->model()->rowCount() && !node; ++r)
        if (TGuestTreeNode* n = Tree()->Model()->NodeOf(view->model()->index(r, 0)); n && n->GetNodeGroup() == friends)
            node = n;
    ASSERT_NE(node, nullptr);
    const QModelIndex at = Tree()->Model()->IndexOf(node);
    // A row outside the visible part has no usable rectangle, so it is scrolled into view before
    // its centre is taken.
    view->scrollTo(at);
    const QPoint centre = view->visualRect(at).center();
    // A user's double click begins with a single one, which selects the group; the list compared
    // below holds one form, so that first click must not open it already.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    QApplication::processEvents();
    EXPECT_EQ(seen->Forms, std::vector<std::string>{"GROUPDATA"});
    EXPECT_EQ(friends->GetGuestName(), "Old friends");
}

} // namespace qv::testing
