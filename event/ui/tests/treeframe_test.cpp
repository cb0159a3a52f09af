/*
 * Exercises the tree frame base class through small subclasses that replace loading, saving and
 * searching with counters and fixed lists. Each subclass sets its model or names first and then
 * calls Create, which runs the virtual setup steps. Hosts for colours, translation and menu
 * definitions are either set globally or returned by the frame itself, and the tests check which
 * one wins. Header, find bar and drag behaviour is driven by direct calls or synthetic events, and
 * results are read from palettes, action states, the field list and the counters.
 */
#include "event/ui/treeframe.h"

#include "controlsfixture.h"
#include "eventfakes.h"
#include "ui/controls/menus.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;

namespace {

// A frame over a list of names; searches count as found when the name contains the text.
class TListFrame : public TBaseTreeviewFrame {
public:
    // The caption id, action prefix and model are set before Create, which reads the names and
    // calls the overrides below. The base constructor could not do this, as virtual calls there do
    // not reach a subclass.
    TListFrame()
    {
        FCaptionID = "TESTTREE";
        FColumnActionPrefix = "TCOL";
        auto* m = new QStandardItemModel(this);
        for (const char* n : {"Anna", "Bert", "Cora"})
            m->appendRow(new QStandardItem(n));
        GuestListTreeView->setModel(m);
        Create();
    }
    // Four fields are shown and PHONE is hidden, so EMAIL is the fourth shown column but the fifth
    // entry of the list. The drag test relies on that difference.
    void LoadColumnConfig() override { FcolumnFields->AddFields("NAME:1,NAME2:1,CITY:1,PHONE:0,EMAIL:1"); }
    void CreateColumns() override { RebuildColumnList(); }
    // Counts saves instead of writing a file, so a test can tell a refused change from a stored
    // one.
    void WriteColumnConfig() override { ++Writes; }
    bool FindGuestByName(const std::string& text, TSearchDirection, bool, bool) override
    {
        // Direction and case flag are ignored: "or" is found in Cora both ways, "zz" nowhere.
        for (const char* n : {"Anna", "Bert", "Cora"})
            if (std::string(n).find(text) != std::string::npos)
                return true;
        return false;
    }
    bool SelectGuestByName(const std::string& text, TSearchDirection d, bool, bool) override
    {
        // Records the direction with the text, so one vector shows both the order and the target
        // of the searches.
        Selects.push_back((d == TSearchDirection::sdBelow ? "down:" : "up:") + text);
        return true;
    }
    void StartTreeDrag() override { ++Drags; }
    QAction* ColumnAction(int i) { return FColumnActions[size_t(i)]; }
    // Stores the field in the action's data, which the frame prefers to the placeholder name given
    // at creation.
    void SetColumnField(int i, const std::string& field)
    {
        ColumnAction(i)->setData(QString::fromStdString(field));
        ColumnAction(i)->setVisible(true);
    }
    int Writes = 0;
    int Drags = 0;
    std::vector<std::string> Selects;
};

// The frames' hosts here keep no context report or view to forget.
class TQuietHost : public IQVTreeFrameHost {
public:
    void ForgetContext() override {}
};

// Window and tool bar colours differ, so a mix-up between the two shows.
class TColourHost : public TQuietHost {
public:
    QColor WindowColor() const override { return QColor(10, 20, 30); }
    QColor ToolbarColor() const override { return QColor(40, 50, 60); }
};

class TreeFrameTest : public ::testing::Test {
protected:
    void SetUp() override { Testing::ControlsApplication(); }
    // Lists hidden fields as well, in list order and not in header order.
    std::vector<std::string> FieldOrder(TListFrame& f)
    {
        std::vector<std::string> out;
        for (int i = 0; i < f.ColumnFields()->Count(); ++i)
            out.push_back(f.ColumnFields()->GetField(i)->FieldID());
        return out;
    }
};

} // namespace

TEST_F(TreeFrameTest, FindBarColoursAndButtonsFollowTheSearch)
{
    TListFrame f;
    f.show();
    f.ShowFindBar();
    // Read afresh at each call, because every search puts a new palette on the edit.
    const auto base = [&] { return f.FindEdit->palette().color(QPalette::Base); };
    EXPECT_EQ(base(), QColor(Qt::white));
    EXPECT_FALSE(f.UpButton->isEnabled());
    EXPECT_FALSE(f.DownButton->isEnabled());
    EXPECT_TRUE(f.FindTextStatic->isVisible());

    // Setting the text fires textChanged, which runs the search at once; no key press is needed.
    f.FindEdit->setText("zz");
    EXPECT_EQ(base(), QColor(Qt::red));
    EXPECT_EQ(f.FindEdit->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(f.DownButton->isEnabled());
    EXPECT_FALSE(f.FindTextStatic->isVisible());

    f.FindEdit->setText("or");
    EXPECT_EQ(base(), QColor(Qt::white));
    EXPECT_TRUE(f.DownButton->isEnabled());
    EXPECT_TRUE(f.UpButton->isEnabled());

    // An empty text is no failed search: the hint returns and the buttons go off, but the edit
    // does not turn red.
    f.FindEdit->clear();
    EXPECT_TRUE(f.FindTextStatic->isVisible());
    EXPECT_FALSE(f.DownButton->isEnabled());
    Testing::SaveScreenshot(&f, "treeframe_findbar");
}

TEST_F(TreeFrameTest, FindEditKeysSearchAndEscapeReturnsToTheTree)
{
    TListFrame f;
    f.show();
    f.ShowFindBar();
    QApplication::setActiveWindow(&f);
    // "nn" matches Anna and so enables both buttons. The arrow keys work by clicking them, and a
    // disabled button would swallow the click.
    f.FindEdit->setText("nn");
    f.FindEdit->setCursorPosition(1);
    QTest::keyClick(f.FindEdit, Qt::Key_Down);
    QTest::keyClick(f.FindEdit, Qt::Key_Up);
    EXPECT_EQ(f.Selects, (std::vector<std::string>{"down:nn", "up:nn"}));
    EXPECT_EQ(f.FindEdit->cursorPosition(), 1);  // the caret stays
    QTest::keyClick(f.FindEdit, Qt::Key_Escape);
    EXPECT_TRUE(f.SearchPanel->isHidden());
}

TEST_F(TreeFrameTest, HeaderClicksCycleAscendingDescendingUnsortedAndAreSaved)
{
    TListFrame f;
    const std::pair<int, Qt::SortOrder> expected[] = {
        {1, Qt::AscendingOrder}, {1, Qt::DescendingOrder}, {-1, Qt::AscendingOrder}, {2, Qt::AscendingOrder}};
    // Three clicks on column 1 give ascending, descending and unsorted (-1). The click on column 2
    // then starts over with ascending.
    const int clicks[] = {1, 1, 1, 2};
    for (size_t i = 0; i < 4; ++i) {
        f.HeaderClick(clicks[i]);
        EXPECT_EQ(f.SortColumn(), expected[i].first) << i;
        EXPECT_EQ(f.SortDirection(), expected[i].second) << i;
    }
    EXPECT_EQ(f.Writes, 4);
}

TEST_F(TreeFrameTest, FirstColumnStaysFirst)
{
    TListFrame f;
    const auto before = FieldOrder(f);
    // Position 0 as source or target is refused: the list stays as it is and nothing is saved.
    f.HeaderDragged(2, 0);  // another column dropped in front of the first
    EXPECT_EQ(FieldOrder(f), before);
    f.HeaderDragged(0, 2);  // the first column dragged away
    EXPECT_EQ(FieldOrder(f), before);
    EXPECT_EQ(f.Writes, 0);
    // Positions count shown columns: 3 is EMAIL at list index 4, and 1 is NAME2 at index 1. EMAIL
    // is taken out and put in at index 1, which leaves the hidden PHONE last.
    f.HeaderDragged(3, 1);  // EMAIL (fourth shown) to the place of NAME2
    EXPECT_EQ(FieldOrder(f), (std::vector<std::string>{"NAME", "EMAIL", "NAME2", "CITY", "PHONE"}));
    EXPECT_EQ(f.Writes, 1);
}

TEST_F(TreeFrameTest, ColumnActionsOfTheNameFieldsStayDisabled)
{
    TListFrame f;
    // The name fields are shown and locked, so they are checked yet disabled. An unknown field is
    // neither.
    struct Case {
        const char* Field;
        bool Enabled, Checked;
    } cases[] = {{"NAME", false, true}, {"NAME2", false, true}, {"CITY", true, true}, {"PHONE", true, false},
                 {"NOSUCHFIELD", false, false}};
    for (int i = 0; i < 5; ++i)
        f.SetColumnField(i, cases[i].Field);
    f.UpdateActions();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.ColumnAction(i)->isEnabled(), cases[i].Enabled) << cases[i].Field;
        EXPECT_EQ(f.ColumnAction(i)->isChecked(), cases[i].Checked) << cases[i].Field;
    }
    // Executing a column action switches its field and saves.
    f.ColumnAction(3)->trigger();
    EXPECT_TRUE(f.GetColumnVisible("PHONE"));
    EXPECT_EQ(f.Writes, 1);
    // The action's own handler, without a frame's, enables every field but NAME.
    TTreeListViewColumnAction bare(nullptr);
    bare.FFieldName = "NAME";
    bare.Update();
    EXPECT_FALSE(bare.isEnabled());
    bare.FFieldName = "CITY";
    bare.Update();
    EXPECT_TRUE(bare.isEnabled());
}

TEST_F(TreeFrameTest, SelectColumnsNeedsFieldsAndCancelChangesNothing)
{
    TListFrame f;
    QAction* select = f.FindFrameAction("SELECTCOLUMNS");
    f.UpdateActions();
    EXPECT_TRUE(select->isEnabled());
    const auto before = FieldOrder(f);
    // The callback edits a copy of the list's text, so returning false drops "CITY:1" without a
    // trace.
    f.SelectColumns([](std::string& list) {
        list = "CITY:1";
        return false;
    });
    EXPECT_EQ(FieldOrder(f), before);
    EXPECT_EQ(f.Writes, 0);
    // An accepted text replaces the whole list: NAME2, PHONE and EMAIL are gone, not just hidden.
    f.SelectColumns([](std::string& list) {
        list = "NAME:1,CITY:1";
        return true;
    });
    EXPECT_EQ(FieldOrder(f), (std::vector<std::string>{"NAME", "CITY"}));
    EXPECT_EQ(f.Writes, 1);
    f.ColumnFields()->ClearFields();
    // Clearing the fields does not touch the action by itself; its state follows at the next
    // UpdateActions.
    f.UpdateActions();
    EXPECT_FALSE(select->isEnabled());
}

TEST_F(TreeFrameTest, GuestListClearedEmptiesTheTreeAndLeavingUnregisters)
{
    // Declared outside the inner block so that its listener lists exist before the frame registers
    // and still exist after the frame is gone.
    qv::testing::FakeEventHost host;
    {
        TListFrame f;
        EXPECT_TRUE(host.Listeners().Contains(TListenerKind::GuestList, &f));
        EXPECT_TRUE(host.Listeners().Contains(TListenerKind::GroupList, &f));
        // A plain change notice leaves the three rows alone; the base class reacts to the clear
        // notice.
        host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
        EXPECT_EQ(f.GuestListTreeView->model()->rowCount(), 3);
        host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListClear);
        EXPECT_EQ(f.GuestListTreeView->model()->rowCount(), 0);
    }
    // The frame is gone: a notice reaches nothing freed (ASan).
    host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListClear);
}

TEST_F(TreeFrameTest, DragStartsOnlyBeyondTheThreshold)
{
    // The distance is compared on each axis by itself. From (30, 10), the move to (45, 25) is 15
    // both ways and starts nothing, while (30, 31) is 21 down and passes the limit of 20.
    QApplication::setStartDragDistance(20);
    TListFrame f;
    f.resize(300, 200);
    f.show();
    QWidget* vp = f.GuestListTreeView->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(30, 10));
    QMouseEvent near(QEvent::MouseMove, QPointF(45, 25), vp->mapToGlobal(QPointF(45, 25)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(vp, &near);
    EXPECT_EQ(f.Drags, 0);
    QMouseEvent far(QEvent::MouseMove, QPointF(30, 31), vp->mapToGlobal(QPointF(30, 31)), Qt::NoButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(vp, &far);
    EXPECT_EQ(f.Drags, 1);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(30, 31));
    // This move is 60 across and 80 down from the press, but no button is held, so the count stays
    // at 1.
    QMouseEvent free(QEvent::MouseMove, QPointF(90, 90), vp->mapToGlobal(QPointF(90, 90)), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(vp, &free);
    EXPECT_EQ(f.Drags, 1);
}

TEST_F(TreeFrameTest, ColoursComeFromTheMainWindow)
{
    TColourHost host;
    // Set before the frame is built, because the colours are read during Create.
    SetTreeFrameHost(&host);
    TListFrame f;
    EXPECT_EQ(f.StatusBar1->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(f.ToolBar1->palette().color(QPalette::Window), QColor(40, 50, 60));
    // The host is a local variable, so the global pointer must not outlast this test.
    SetTreeFrameHost(nullptr);
}

namespace {

// A host of its own: a window colour and the translated action names.
class TOwnHost : public TQuietHost {
public:
    QColor WindowColor() const override { return QColor(70, 80, 90); }
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        for (QAction* a : actions)
            Translated.push_back(a->objectName().toStdString());
    }
    std::vector<std::string> Translated;
};

// A frame over other objects than guests: a table with its seats.
class TOtherFrame : public TBaseTreeviewFrame {
public:
    // FOwn is filled after the base constructor has run and before Create asks FrameHost for it.
    // The false leaves out the expand and collapse actions, and the name replaces the guest list's
    // select-all.
    explicit TOtherFrame(IQVTreeFrameHost* own) : TBaseTreeviewFrame(nullptr, nullptr, "SEATLIST_SELECTALL", false), FOwn(own)
    {
        auto* m = new QStandardItemModel(this);
        auto* table = new QStandardItem("T1");
        table->appendRow(new QStandardItem("Seat 1"));
        table->appendRow(new QStandardItem("Seat 2"));
        m->appendRow(table);
        GuestListTreeView->setModel(m);
        Create();
    }

protected:
    IQVTreeFrameHost* FrameHost() const override { return FOwn; }
    // Replaces the base class's lists, so this frame hears seat notices and no guest or group
    // notices.
    std::vector<TListenerKind> ListenedLists() const override { return {TListenerKind::SeatList}; }

private:
    IQVTreeFrameHost* FOwn;
};

} // namespace

TEST_F(TreeFrameTest, AFrameOfOtherObjectsHasItsOwnSelectAllHostAndLists)
{
    qv::testing::FakeEventHost events;
    TColourHost mainWindow;
    // The global host has other colours, so finding 70, 80, 90 on the frame proves that its own
    // host was asked.
    SetTreeFrameHost(&mainWindow);
    TOwnHost own;
    {
        TOtherFrame f(&own);
        EXPECT_EQ(f.FindFrameAction("GUESTLIST_SELECTALL"), nullptr);
        EXPECT_EQ(f.FindFrameAction("TREE_EXPANDALL"), nullptr);
        EXPECT_EQ(f.FindFrameAction("TREE_COLLAPSEALL"), nullptr);
        ASSERT_NE(f.FindFrameAction("SEATLIST_SELECTALL"), nullptr);
        f.FindFrameAction("SEATLIST_SELECTALL")->trigger();
        EXPECT_EQ(f.GuestListTreeView->selectionModel()->selectedRows().size(), 3);  // the table and both seats

        EXPECT_EQ(f.palette().color(QPalette::Window), QColor(70, 80, 90));
        // TOwnHost defines no tool bar colour, so the interface's default has to yield the window
        // colour.
        EXPECT_EQ(f.ToolBar1->palette().color(QPalette::Window), QColor(70, 80, 90));
        EXPECT_NE(std::find(own.Translated.begin(), own.Translated.end(), "SEATLIST_SELECTALL"), own.Translated.end());

        EXPECT_TRUE(events.Listeners().Contains(TListenerKind::SeatList, &f));
        EXPECT_FALSE(events.Listeners().Contains(TListenerKind::GuestList, &f));
        EXPECT_FALSE(events.Listeners().Contains(TListenerKind::GroupList, &f));
    }
    // The frame is gone: a seat-list notice reaches nothing freed (ASan).
    events.Listeners().Send(TListenerKind::SeatList, TListNotice::SeatListChange);
    SetTreeFrameHost(nullptr);
}

namespace {

// Menu definitions read from a text; translations counted.
class TMenuHost : public TQuietHost {
public:
    void TranslateActionList(const std::vector<QAction*>&) override { ++Translations; }
    const TQV_MenuItem* MenuDefinition(const std::string& id) const override { return Menus.GetItemById(id); }
    TQV_MenuList Menus;
    int Translations = 0;
};

// A frame whose node menu and tool bar come from the definitions of its caption id.
class TMenuFrame : public TBaseTreeviewFrame {
public:
    // The names come before Create because the menu definitions are looked up under the caption id
    // plus a suffix.
    explicit TMenuFrame(IQVTreeFrameHost* host) : FHost(host)
    {
        SetFrameNames("MENUTREE", "MenuTree", "MCOL");
        Create();
    }
    void InitPopupMenu() override { BuildPopupMenuFromDefinition(); }
    void InitToolbar() override
    {
        TBaseTreeviewFrame::InitToolbar();
        BuildToolbarFromDefinition();
    }
    // The base class first resets the captions; the host's translation then goes over them and the
    // menu is rebuilt.
    void UpdateFormUIL() override
    {
        TBaseTreeviewFrame::UpdateFormUIL();
        TranslateFrameActions();
    }

protected:
    IQVTreeFrameHost* FrameHost() const override { return FHost; }

private:
    IQVTreeFrameHost* FHost;
};

// The frame actions a menu's items stand for, "-" for a separator.
std::vector<std::string> MenuActions(const QMenu* menu)
{
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
        auto* item = qobject_cast<QVMenuItem*>(a);
        // "?" marks an entry that is neither a separator nor tied to a frame action, so a wrong
        // item shows up in the comparison.
        out.push_back(a->isSeparator() ? "-" : item && item->Action() ? item->Action()->objectName().toStdString() : "?");
    }
    return out;
}

std::vector<std::string> ToolbarActions(const QToolBar* bar)
{
    std::vector<std::string> out;
    // The bar holds widgets, so the frame action is read from each tool button's default action.
    // Entries of another kind are left out.
    for (QAction* a : bar->actions())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)); b && b->defaultAction())
            out.push_back(b->defaultAction()->objectName().toStdString());
    return out;
}

} // namespace

TEST_F(TreeFrameTest, MenusAndToolbarComeFromTheCaptionsDefinitions)
{
    TMenuHost host;
    // The ids join the frame's caption id MENUTREE with the suffixes the frame looks for.
    // NO_SUCH_ACTION matches no frame action, so two of the three tool bar items remain.
    host.Menus.LoadFromText(R"(<Menus>
        <ContextMenu id="MENUTREE_CONTEXTMENU"><Item action="SELECTCOLUMNS"/><Item type="Separator"/>
          <Item action="TREE_EXPANDALL"/></ContextMenu>
        <ToolBar id="MENUTREE_TOOLBAR"><Item action="TREE_COLLAPSEALL"/><Item action="NO_SUCH_ACTION"/>
          <Item action="TREE_EXPANDALL"/></ToolBar></Menus>)");
    TMenuFrame f(&host);
    const std::vector<std::string> menu{"SELECTCOLUMNS", "-", "TREE_EXPANDALL"};
    EXPECT_EQ(MenuActions(f.PopupMenu1), menu);
    EXPECT_EQ(ToolbarActions(f.ToolBar1), (std::vector<std::string>{"TREE_COLLAPSEALL", "TREE_EXPANDALL"}));
    // Create translates once itself and again within InitializeFrame, so the test asks for more
    // than zero and not for a fixed number.
    EXPECT_GT(host.Translations, 0);
    f.resize(300, 200);
    f.show();
    Testing::SaveScreenshot(&f, "treeframe_menus");

    // A change of language translates again and builds the menu anew, not twice over.
    const int before = host.Translations;
    f.UpdateFormUIL();
    EXPECT_EQ(host.Translations, before + 1);
    EXPECT_EQ(MenuActions(f.PopupMenu1), menu);
}

TEST_F(TreeFrameTest, NoDefinitionsOrNoHostLeaveMenuAndToolbarEmpty)
{
    TMenuHost empty;
    // The casts give both entries one type for the list. The second pass runs the frame with no
    // host at all, where every use of the host must be skipped.
    for (IQVTreeFrameHost* host : {static_cast<IQVTreeFrameHost*>(&empty), static_cast<IQVTreeFrameHost*>(nullptr)}) {
        TMenuFrame f(host);
        f.UpdateFormUIL();
        EXPECT_TRUE(f.PopupMenu1->actions().isEmpty()) << (host ? "host" : "no host");
        EXPECT_TRUE(ToolbarActions(f.ToolBar1).empty()) << (host ? "host" : "no host");
    }
}
