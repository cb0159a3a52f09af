/*
 * Tests docking from the zone arithmetic up to whole drags with simulated mouse events. The
 * fixture builds a small main window around one manager, which knows the left site and the page
 * control and moves the windows between them. A drag starts on a caption or on the current tab,
 * lives in the manager's drag object with its preview, and ends by a drop, Escape, a lost mouse
 * grab or closing the window. Further tests cover the saved layout text, the shell's hooks and who
 * owns the windows once the sites are gone. The last test joins menus and toolbars to the same
 * window for pictures.
 */
#include "ui/controls/dockform.h"

#include "controlsfixture.h"
#include "ui/controls/menus.h"
#include "ui/controls/qvtoolbar.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qv;
using qv::Testing::SaveScreenshot;

namespace {

// A window size, a point in it, and the side and rectangle expected for that point. The rectangle
// holds left, top, right and bottom edges, not a width and height.
struct TZoneCase {
    int W, H, X, Y;
    TAlign Align;
    TDockRect Rect;
};

TEST(DockZones, FiveZonesOfADockableWindow)
{
    // Values no zone can yield, so a point outside the window shows that the rectangle was not
    // written.
    const TDockRect unchanged{-1, -1, -1, -1};
    // Each side is cut in fifths by integer division. For 100 pixels, x below 20 is the left zone
    // and x from 80 on the right one; between them y = 10 is top, y = 85 bottom and y = 50 the
    // middle. A side zone previews half the window, the middle zone the part inset by a fifth. The
    // far edge, x = 100, is already outside.
    const TZoneCase cases[] = {
        {100, 100, 19, 50, TAlign::alLeft, {0, 0, 50, 100}},
        // x = W/5 is never the left zone.
        {100, 100, 20, 50, TAlign::alClient, {20, 20, 80, 80}},
        {100, 100, 20, 10, TAlign::alTop, {0, 0, 100, 50}},
        {100, 100, 20, 85, TAlign::alBottom, {0, 50, 100, 100}},
        {100, 100, 80, 50, TAlign::alRight, {50, 0, 100, 100}},
        // W/5*4 is (W div 5) * 4: 80 for a width of 104, not 83.
        {104, 100, 80, 50, TAlign::alRight, {52, 0, 104, 100}},
        // Narrower than 5: no left zone, the right zone starts at 0.
        {4, 100, 0, 50, TAlign::alRight, {2, 0, 4, 100}},
        {100, 100, 100, 50, TAlign::alNone, unchanged},
        {100, 100, -1, 50, TAlign::alNone, unchanged},
    };
    for (const auto& c : cases) {
        TDockRect r = unchanged;
        EXPECT_EQ(CalcDockZone(c.W, c.H, c.X, c.Y, r), c.Align) << c.W << "x" << c.H << " at " << c.X << "," << c.Y;
        EXPECT_EQ(r, c.Rect) << c.X << "," << c.Y;
    }
}

TEST(DockZones, LeftSiteHalvesAndEdges)
{
    TDockRect r;
    // Halfway down an even height: the bottom half (the top excludes its bottom edge)...
    EXPECT_EQ(ComputeDockingZone(200, 100, 10, 50, r), TAlign::alBottom);
    EXPECT_EQ(r, (TDockRect{0, 50, 200, 100}));
    // One pixel higher is the top half, so the halves meet at 50 without overlapping.
    EXPECT_EQ(ComputeDockingZone(200, 100, 10, 49, r), TAlign::alTop);
    EXPECT_EQ(r, (TDockRect{0, 0, 200, 50}));
    r = {7, 7, 7, 7};
    // y = 100 equals the height and is outside: no zone, and the rectangle keeps its sevens.
    EXPECT_EQ(ComputeDockingZone(200, 100, 10, 100, r), TAlign::alNone);
    EXPECT_EQ(r, (TDockRect{7, 7, 7, 7}));
    // ... but the top edge for the tie of GetDockEdge.
    EXPECT_EQ(GetDockEdge(50, 100), TAlign::alTop);
    EXPECT_EQ(GetDockEdge(51, 100), TAlign::alBottom);
    // Unlike ComputeDockingZone, GetDockEdge answers for points outside too, with the nearer edge.
    EXPECT_EQ(GetDockEdge(-3, 100), TAlign::alTop);
    EXPECT_EQ(GetDockEdge(100, 100), TAlign::alBottom);
    // A third of the width, rounded down: 1000 gives 333.
    EXPECT_EQ(DockPanelExtent(900), 300);
    EXPECT_EQ(DockPanelExtent(1000), 333);
}

// A refusing window, like the room window.
class TNoDropForm : public TDockableForm {
public:
    using TDockableForm::TDockableForm;
    // Answers no zone and leaves the rectangle alone, which makes the window refuse every drop.
    TAlign CalcDockZoneRect(QRect&, QPoint) override { return TAlign::alNone; }
    // Takes the close button off the caption; close() itself still hides the window, as the test
    // of the close buttons shows.
    bool CanCloseForm() const override { return false; }
};

// A small main window: left site with two windows, a page control with three tabs,
// a floating window, a menu bar, two toolbars.
class DockFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Main = std::make_unique<QWidget>();
        Main->setObjectName("MainWindow");
        Main->setWindowTitle("Quorvel");
        auto* lay = new QVBoxLayout(Main.get());
        lay->setContentsMargins(0, 0, 0, 0);
        auto* bar = new QMenuBar(Main.get());
        for (const char* m : {"&File", "&Edit", "&View", "&Guests", "&Help"})
            bar->addMenu(m);
        lay->addWidget(bar);
        Outer = new QSplitter(Qt::Horizontal, Main.get());
        Site = new TDockSitePanel(Outer);
        Pages = new TQVPageControl(&Manager, Outer);
        Outer->addWidget(Site);
        Outer->addWidget(Pages);
        lay->addWidget(Outer, 1);
        // The manager has to know both places before the windows are docked into them below.
        Manager.SetLeftSite(Site);
        Manager.SetPageControl(Pages);
        Main->setGeometry(100, 100, 900, 600);

        Guests = Make("GuestTree", "Guests");
        Seats = Make("SeatTree", "Seats");
        Room = Make("Room1", "Ballroom");
        Report = Make("Report1", "Seating report");
        Budget = Make("Budget", "Budget");
        Relations = Make("RelMatrix", "Relations");
        Main->show();
        // Both go to the bottom in turn, so Guests ends above Seats.
        Manager.DockInto(Guests, Site, TAlign::alBottom);
        Manager.DockInto(Seats, Site, TAlign::alBottom);
        // Budget is docked last and is therefore the current tab, which the tab test relies on.
        for (auto* f : {Room, Report, Budget})
            Manager.DockInto(f, Pages, TAlign::alClient);
        Outer->setSizes({300, 600});
        // The window that most tests drag. Its rectangle appears again in the saved layout text.
        Manager.Float(Relations, QRect(700, 450, 260, 200));
        QCoreApplication::processEvents();
    }

    TDockableForm* Make(const char* id, const char* caption)
    {
        // The id names the window in FindForm() and in the layout text; the caption is only shown.
        auto f = std::make_unique<TDockableForm>(id, caption, &Manager);
        auto* l = new QVBoxLayout(f->ClientArea());
        auto* text = new QTextEdit(f->ClientArea());
        text->setPlainText(QString("%1\n\nMiller, Anna\nMiller, Tom\nOkafor, Chidi\nSato, Ren").arg(caption));
        l->addWidget(text);
        // Moving the unique_ptr does not move the window, so the returned pointer stays valid
        // until Forms is destroyed.
        Forms.push_back(std::move(f));
        return Forms.back().get();
    }

    QPoint CentreOf(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }

    // Press on the caption, then move in global steps (the caption keeps the mouse).
    void DragCaptionTo(TDockableForm* f, QPoint global)
    {
        QWidget* cap = f->CaptionBar();
        QTest::mousePress(cap, Qt::LeftButton, {}, QPoint(30, 8));
        // A short first step, 15 right and 4 down, lets the drag begin near the press before the
        // pointer jumps to its target.
        QTest::mouseMove(cap, QPoint(45, 12));
        // Mouse events take the caption's own coordinates, even for a point far outside it.
        QTest::mouseMove(cap, cap->mapFromGlobal(global));
    }
    void Release(TDockableForm* f, QPoint global)
    {
        QTest::mouseRelease(f->CaptionBar(), Qt::LeftButton, {}, f->CaptionBar()->mapFromGlobal(global));
    }

    // Members are destroyed in reverse order: first the windows in Forms, then the main window
    // with its sites, and the manager last. The windows were constructed with a pointer to the
    // manager, so it has to stay declared before them.
    TMyDockManager Manager;
    std::unique_ptr<QWidget> Main;
    QSplitter* Outer = nullptr;
    TDockSitePanel* Site = nullptr;
    TQVPageControl* Pages = nullptr;
    std::vector<std::unique_ptr<TDockableForm>> Forms;
    TDockableForm *Guests, *Seats, *Room, *Report, *Budget, *Relations;
};

TEST_F(DockFixture, DragIntoTheLeftSiteShowsTheHalfAndDocksThere)
{
    // A point 20 pixels below the top, well inside the upper half of the site.
    const QPoint target = Site->mapToGlobal(QPoint(40, 20));
    DragCaptionTo(Relations, target);
    ASSERT_NE(Manager.DragObject(), nullptr);
    TAlphaBlendForm* preview = Manager.DragObject()->Preview();
    ASSERT_TRUE(preview->isVisible());
    const QRect top(Site->mapToGlobal(QPoint(0, 0)), QSize(Site->width(), Site->height() / 2));
    EXPECT_EQ(preview->geometry(), top);
    EXPECT_EQ(preview->palette().color(QPalette::Window), QColor(96, 111, 151));
    // 100 of 255 is about 0.392; the tolerance allows for rounding of the stored opacity.
    EXPECT_NEAR(preview->windowOpacity(), 100 / 255.0, 0.01);
    // Without this flag the preview would lie between the pointer and the windows below it.
    EXPECT_TRUE(preview->windowFlags() & Qt::WindowTransparentForInput);
    Release(Relations, target);
    EXPECT_EQ(Manager.DragObject(), nullptr);
    EXPECT_FALSE(Relations->IsFloating());
    // Dropped on the upper half, the window goes before the two already there.
    EXPECT_EQ(Site->DockClients().front(), Relations);
    EXPECT_EQ(Site->DockClients().size(), 3u);
}

TEST_F(DockFixture, DropIntoTheBottomHalfAppends)
{
    const QPoint target = Site->mapToGlobal(QPoint(40, Site->height() - 5));
    DragCaptionTo(Relations, target);
    ASSERT_NE(Manager.DragObject(), nullptr);
    // With an odd height the bottom half gets the extra pixel: 575 would split into 287 and 288.
    const int half = Site->height() / 2;
    const QRect bottom(Site->mapToGlobal(QPoint(0, half)), QSize(Site->width(), Site->height() - half));
    EXPECT_EQ(Manager.DragObject()->Preview()->geometry(), bottom);
    Release(Relations, target);
    EXPECT_EQ(Site->DockClients().back(), Relations);
}

TEST_F(DockFixture, DropOntoAFloatingWindowLeavesBothFloatingAtThePreview)
{
    // Takes Budget out of the page control so that there is a floating window to drop onto.
    Manager.Float(Budget, QRect(150, 160, 300, 240));
    QCoreApplication::processEvents();
    const QPoint target = CentreOf(Budget);
    DragCaptionTo(Relations, target);
    ASSERT_NE(Manager.DragObject(), nullptr);
    const QRect previewed = Manager.DragObject()->Preview()->geometry();
    QRect zone;
    // The point goes in as the window's own coordinates, but the rectangle comes back in screen
    // coordinates, which is why it can be compared with the preview.
    EXPECT_EQ(Budget->CalcDockZoneRect(zone, Budget->mapFromGlobal(target)), TAlign::alClient);
    EXPECT_EQ(previewed, zone);
    Release(Relations, target);
    EXPECT_TRUE(Relations->IsFloating());
    EXPECT_TRUE(Budget->IsFloating());
    // Nothing is docked here; the dragged window only takes over the place and size that the
    // preview showed.
    EXPECT_EQ(Relations->geometry(), previewed);
}

TEST_F(DockFixture, RefusalsAndEndsOfADrag)
{
    QWidget plain;
    QRect r(1, 2, 3, 4);
    // A widget that is no dockable window is refused, and the rectangle passed in stays as it was.
    EXPECT_FALSE(Guests->FormDockOver(&plain, CentreOf(Guests), r));
    EXPECT_EQ(r, QRect(1, 2, 3, 4));
    EXPECT_TRUE(Guests->FormDockOver(Relations, CentreOf(Guests), r));

    // A window that refuses every drop shows no preview over itself.
    TNoDropForm room("Room2", "Terrace", &Manager);
    Manager.Float(&room, QRect(120, 420, 200, 150));
    QCoreApplication::processEvents();
    DragCaptionTo(Relations, CentreOf(&room));
    ASSERT_NE(Manager.DragObject(), nullptr);
    // The drag itself goes on over a refusing window; only its preview is hidden.
    EXPECT_FALSE(Manager.DragObject()->Preview()->isVisible());

    // Escape ends the drag and the preview with it.
    DragCaptionTo(Relations, Site->mapToGlobal(QPoint(30, 30)));
    ASSERT_NE(Manager.DragObject(), nullptr);
    QTest::keyClick(Relations->CaptionBar(), Qt::Key_Escape);
    EXPECT_EQ(Manager.DragObject(), nullptr);
    // The button comes up after the drag has already ended. This release must not dock the window,
    // although the pointer was last over the site.
    QTest::mouseRelease(Relations->CaptionBar(), Qt::LeftButton);
    EXPECT_TRUE(Relations->IsFloating());

    // Losing the mouse grab ends it too.
    DragCaptionTo(Relations, Site->mapToGlobal(QPoint(30, 30)));
    ASSERT_NE(Manager.DragObject(), nullptr);
    // Sent by hand, in place of the event Qt delivers when a widget loses the mouse.
    QEvent ungrab(QEvent::UngrabMouse);
    QCoreApplication::sendEvent(Relations->CaptionBar(), &ungrab);
    EXPECT_EQ(Manager.DragObject(), nullptr);
    QTest::mouseRelease(Relations->CaptionBar(), Qt::LeftButton);
    EXPECT_TRUE(Relations->IsFloating());

    // Closing the dragged window ends it too; closing only hides.
    DragCaptionTo(Relations, Site->mapToGlobal(QPoint(30, 30)));
    ASSERT_NE(Manager.DragObject(), nullptr);
    Relations->close();
    EXPECT_EQ(Manager.DragObject(), nullptr);
    EXPECT_FALSE(Relations->isVisible());
    // The manager still finds the closed window by its id, so it can be shown again.
    EXPECT_NE(Manager.FindForm("RelMatrix"), nullptr);
    QTest::mouseRelease(Relations->CaptionBar(), Qt::LeftButton);
}

TEST_F(DockFixture, CloseButtonsAndHidingTheSite)
{
    TNoDropForm fixed("Fixed", "Fixed", &Manager);
    Manager.DockInto(&fixed, Site, TAlign::alBottom);
    EXPECT_FALSE(fixed.CaptionBar()->CloseButton()->isVisibleTo(&fixed));
    EXPECT_TRUE(Guests->CaptionBar()->CloseButton()->isVisibleTo(Guests));
    // Page windows carry no caption of their own: the tab is their grabber.
    EXPECT_FALSE(Room->CaptionBar()->isVisibleTo(Room));

    // Closing works although the caption offers no button: if this window stayed visible, the site
    // could not hide after Seats is closed below.
    fixed.close();
    Guests->close();
    EXPECT_TRUE(Site->isVisibleTo(Main.get())); // one window still shows
    Seats->close();
    EXPECT_FALSE(Site->isVisibleTo(Main.get()));
    // Brings back the site together with the window named; Guests was closed as well and is not
    // asked for.
    Manager.ShowDockPanel(Site, true, Seats);
    EXPECT_TRUE(Site->isVisibleTo(Main.get()));
    EXPECT_TRUE(Seats->isVisibleTo(Main.get()));
}

TEST_F(DockFixture, OnlyTheCurrentTabDragsOut)
{
    QTabBar* bar = Pages->tabBar();
    ASSERT_EQ(Pages->currentWidget(), Budget);
    const QPoint reportTab = bar->tabRect(Pages->indexOf(Report)).center();
    // A press on another tab switches the page control's DockSite() off until the button is
    // released, so the move of 60 pixels that follows starts no drag.
    QTest::mousePress(bar, Qt::LeftButton, {}, reportTab);
    EXPECT_FALSE(Pages->DockSite());
    QTest::mouseMove(bar, reportTab + QPoint(0, 60));
    EXPECT_EQ(Manager.DragObject(), nullptr);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, reportTab + QPoint(0, 60));
    EXPECT_TRUE(Pages->DockSite());
    // Report has to be the current tab before it can be dragged out.
    Pages->setCurrentWidget(Report);

    // A double click does nothing.
    QTest::mouseDClick(bar, Qt::LeftButton, {}, bar->tabRect(Pages->indexOf(Room)).center());
    EXPECT_EQ(Pages->currentWidget(), Report);

    const QPoint cur = bar->tabRect(Pages->currentIndex()).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, cur);
    EXPECT_TRUE(Pages->DockSite());
    const QPoint over = Site->mapToGlobal(QPoint(30, Site->height() - 10));
    // A small move inside the bar comes first, then the jump to the left site, as in
    // DragCaptionTo().
    QTest::mouseMove(bar, cur + QPoint(0, 10));
    QTest::mouseMove(bar, bar->mapFromGlobal(over));
    ASSERT_NE(Manager.DragObject(), nullptr);
    // The drag carries the tab's window, not the page control.
    EXPECT_EQ(Manager.DragObject()->Control(), Report);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(over));
    EXPECT_EQ(Report->HostDockSite(), Site);
    EXPECT_EQ(Pages->count(), 2);
}

TEST_F(DockFixture, LayoutRoundTripsAndADamagedTextIsRefused)
{
    const std::string first = Manager.SaveLayout();
    // The last four fields are width, height, left and top, so the rectangle (700, 450, 260, 200)
    // is written as 260, 200, 700, 450.
    EXPECT_NE(first.find("float\tRelMatrix\t0\t0\t1\t260\t200\t700\t450"), std::string::npos) << first;
    // Restoring the present state has to be harmless: the text saved afterwards is identical.
    ASSERT_TRUE(Manager.RestoreLayout(first));
    QCoreApplication::processEvents();
    EXPECT_EQ(Manager.SaveLayout(), first);

    // Move things around, restore, and the text is the same again.
    Manager.DockInto(Relations, Pages, TAlign::alClient);
    Manager.Float(Guests, QRect(50, 60, 200, 300));
    // Makes sure that the moves changed the text; otherwise the restore below would prove nothing.
    ASSERT_NE(Manager.SaveLayout(), first);
    ASSERT_TRUE(Manager.RestoreLayout(first));
    QCoreApplication::processEvents();
    EXPECT_EQ(Manager.SaveLayout(), first);

    const std::string kept = Manager.SaveLayout();
    // In order: no text at all, a different number in the header, an unknown window, a window
    // named a second time, a letter where a number belongs, too few fields, and an unknown place.
    const std::string damaged[] = {
        "",
        "QVDOCKLAYOUT 2\n",
        first + "left\tNoSuchWindow\t3\t9\t1\t10\t10\t0\t0\n",
        first + "float\tRoom1\t0\t0\t1\t10\t10\t0\t0\n", // twice
        "QVDOCKLAYOUT 1\nleft\tGuestTree\t3\tx\t1\t10\t10\t0\t0\n",
        "QVDOCKLAYOUT 1\nleft\tGuestTree\t3\t0\t1\t10\t10\n",
        "QVDOCKLAYOUT 1\nmoon\tGuestTree\t3\t0\t1\t10\t10\t0\t0\n",
    };
    for (const auto& text : damaged) {
        EXPECT_FALSE(Manager.RestoreLayout(text)) << text;
        // A refused text must change nothing. Two of the texts begin with a complete valid layout
        // and go wrong only in their last line, so the whole text has to be checked before a
        // window is moved.
        EXPECT_EQ(Manager.SaveLayout(), kept);
    }
}

TEST_F(DockFixture, ShellHooksDecideAndOrder)
{
    // The hook can veto a target: over the page control the drag continues, but without a preview.
    Manager.OnAllowDock = [this](TDockableForm*, QWidget* target) { return target != Pages; };
    std::vector<TDockableForm*> docked;
    Manager.OnPageDocked = [&](TDockableForm* f) { docked.push_back(f); };
    DragCaptionTo(Relations, CentreOf(Pages));
    ASSERT_NE(Manager.DragObject(), nullptr);
    EXPECT_FALSE(Manager.DragObject()->Preview()->isVisible());
    QTest::keyClick(Relations->CaptionBar(), Qt::Key_Escape);
    QTest::mouseRelease(Relations->CaptionBar(), Qt::LeftButton);
    Manager.OnAllowDock = nullptr;
    Manager.DockInto(Relations, Pages, TAlign::alClient);
    // Set after the fixture's own dockings, the callback reports just this one, and once.
    EXPECT_EQ(docked, std::vector<TDockableForm*>{Relations});
}

TEST_F(DockFixture, SitesLeaveTheirWindowsToTheirOwners)
{
    Main.reset(); // sites and page control go; the windows stay, floating and hidden
    // Qt deletes child widgets with their parent, and Forms would then delete the same windows
    // again. The sites therefore have to release them first. Relations is left out because it was
    // floating from the start.
    for (auto* f : {Guests, Seats, Room, Report, Budget}) {
        EXPECT_EQ(f->parentWidget(), nullptr);
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(f->HostDockSite(), nullptr);
    }
}

// The demo: menus, toolbars and a context menu from a test "menus.xml", then a window
// dragged from floating into the page control, pictured mid-drag and after the drop.
TEST_F(DockFixture, DemoMainWindow)
{
    // Supplies the actions and roles that the menus refer to by name.
    qv::Testing::TFakeControlsHost host;
    const struct {
        const char* Name;
        const char* Caption;
        QColor Colour;
    } actions[] = {{"FILE_NEW", "New", QColor(90, 160, 90)},       {"FILE_OPEN", "Open", QColor(220, 170, 60)},
                   {"FILE_SAVE", "Save", QColor(60, 110, 200)},     {"EDIT_UNDO", "Undo", QColor(150, 150, 150)},
                   {"EDIT_REDO", "Redo", QColor(120, 120, 120)},    {"ZOOM_IN", "Zoom in", QColor(200, 80, 80)},
                   {"ZOOM_OUT", "Zoom out", QColor(170, 60, 60)},   {"SEATROLESUBMENU", "Seat role", QColor()},
                   {"SEATROLECLEAR", "No role", QColor()},          {"GUEST_EDIT", "Edit guest...", QColor()}};
    for (const auto& a : actions) {
        QAction* action = host.AddAction(a.Name, a.Caption);
        // An action with an invalid colour, such as the role submenu, gets no icon.
        if (a.Colour.isValid()) {
            QPixmap pm(16, 16);
            // A new pixmap has undefined content, so it is cleared before the rounded square is
            // drawn.
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setBrush(a.Colour);
            p.setPen(a.Colour.darker());
            p.drawRoundedRect(1, 1, 14, 14, 3, 3);
            action->setIcon(QIcon(pm));
        }
    }
    auto& root = host.Roles.Add(0, "All", 0);
    auto& vip = host.Roles.Add(1, "VIP", 0);
    auto& press = host.Roles.Add(2, "Press", 1);
    root.Members = {&vip, &press};

    const auto file = std::filesystem::temp_directory_path() / ("qv_demo_menus_" + std::to_string(::getpid()) + ".xml");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xmllint and the menu list read it.
    std::ofstream(file) << R"(<?xml version="1.0" encoding="UTF-8"?>
<Menus>
  <MenuBar id="DEMO_MENUBAR">
    <Menu caption="File"><Item action="FILE_NEW"/><Item action="FILE_OPEN"/><Item action="FILE_SAVE"/></Menu>
    <Menu caption="Edit"><Item action="EDIT_UNDO"/><Item action="EDIT_REDO"/></Menu>
    <Menu caption="View"><Item action="ZOOM_IN"/><Item action="ZOOM_OUT"/></Menu>
  </MenuBar>
  <ToolBar id="DEMO_TOOLBAR"><Item action="FILE_NEW"/><Item action="FILE_OPEN"/><Item action="FILE_SAVE"/>
    <Item type="Separator"/><Item action="EDIT_UNDO"/><Item action="EDIT_REDO"/></ToolBar>
  <ToolBar id="DEMO_ZOOMTOOLBAR"><Item action="ZOOM_IN"/><Item action="ZOOM_OUT"/></ToolBar>
  <ContextMenu id="DEMO_CONTEXTMENU"><Item action="GUEST_EDIT"/><Item type="Separator"/>
    <Item action="SEATROLESUBMENU"/></ContextMenu>
</Menus>)";
    // Confirms that the text is well-formed XML, so a failure further down points to the menu code
    // and not to the test data.
    ASSERT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);
    TQV_MenuList menus(file.string());
    // The list has read everything in its constructor; the lookups below no longer need the file.
    std::filesystem::remove(file);

    auto* bar = Main->findChild<QMenuBar*>();
    // The id is written in small letters here and in capitals in the file: the lookup ignores
    // case. The callback turns each action name into the host's action.
    PopulateMainMenu(menus.GetItemById("demo_menubar"), bar, [&](const std::string& n) { return host.FindAction(n); });
    auto* lay = static_cast<QVBoxLayout*>(Main->layout());
    auto* row = new QWidget(Main.get());
    auto* rowLay = new QHBoxLayout(row);
    rowLay->setContentsMargins(0, 0, 0, 0);
    auto* tb1 = new TQVToolbar(row);
    menus.GetItemById("DEMO_TOOLBAR")->ConfigureToolbar(nullptr, tb1);
    auto* tb2 = new TQVToolbar(row);
    menus.GetItemById("DEMO_ZOOMTOOLBAR")->ConfigureToolbar(nullptr, tb2);
    rowLay->addWidget(tb1);
    rowLay->addWidget(tb2);
    rowLay->addStretch(1);
    // Index 0 is the menu bar, so the toolbars go between it and the splitter.
    lay->insertWidget(1, row);
    // The separator counts as an action as well: five commands and one separator make six.
    EXPECT_EQ(tb1->actions().size(), 6);
    EXPECT_EQ(tb2->actions().size(), 2);
    QCoreApplication::processEvents();

    QMenu context;
    ConfigurePopupMenu(menus.GetItemById("DEMO_CONTEXTMENU"), nullptr, &context);
    // popup() returns at once, where exec() would block until the menu closes; the short wait then
    // lets it paint before the picture is taken.
    context.popup(Guests->mapToGlobal(QPoint(60, 80)));
    QTest::qWait(20);
    SaveScreenshot(Main.get(), "controls_dock_demo_context_menu", true);
    context.hide();

    const QPoint target = CentreOf(Pages);
    DragCaptionTo(Relations, target);
    ASSERT_NE(Manager.DragObject(), nullptr);
    ASSERT_TRUE(Manager.DragObject()->Preview()->isVisible());
    // Over the page control the preview covers the whole control and not a half, since the window
    // will become a tab.
    EXPECT_EQ(Manager.DragObject()->Preview()->geometry(), QRect(Pages->mapToGlobal(QPoint(0, 0)), Pages->size()));
    // Has to be taken before the release, which ends the drag and its preview.
    SaveScreenshot(Main.get(), "controls_dock_demo_middrag", true);
    Release(Relations, target);
    QCoreApplication::processEvents();
    EXPECT_EQ(Relations->HostDockSite(), Pages);
    EXPECT_EQ(Pages->currentWidget(), Relations);
    // The three tabs of the fixture and the window just dropped; Budget leaves again below, to be
    // pictured floating.
    EXPECT_EQ(Pages->count(), 4);
    Manager.Float(Budget, QRect(620, 420, 280, 200));
    QCoreApplication::processEvents();
    SaveScreenshot(Main.get(), "controls_dock_demo_dropped", true);
}

} // namespace
