/*
 * Drives the guest tree frames as a planner would, through actions, drops, notices and selections,
 * then compares nodes, guests, settings and a faked main window with what they should be. Except
 * for one test of the bare model, the cases share a fixture with four guests and two groups, and
 * each test makes its frame only after preparing guests and settings. Small cases state exact
 * results, large ones bound the work by counters of the model, and random ones compare the tree
 * with a plain walk or with a refill. Several hooks are global (tree host, frame host, REST
 * module, the two docked windows), so a test that sets one to a local object has to take it back
 * before that object goes.
 */
#include "app/guesttree.h"
#include "app/guesttreeframe.h"

#include "controlsfixture.h"
#include "core/restmodule.h"
#include "core/uil.h"
#include "event/guestdata.h"
#include "guesttreefixture.h"
#include "model/dragobjects.h"
#include "ui/imagelist.h"
#include "model/guestdrag.h"
#include "event/roledata.h"
#include "event/roledrag.h"
#include <QMenu>
#include "seaterfixture.h"
#include "ui/controls/dockform.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <unordered_set>

using namespace qv;
using namespace qv::testing;

namespace {

// The one filter lets through confirmed guests. Tests reach it by its id, either as
// main.GetFilter("FLT_CONFIRMED") handed to ApplyFilter or as the frame action of the same name,
// which needs a frame host set before the frame is made.
const char* kFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS>
  <FILTER id="FLT_CONFIRMED" type="PERSONLIST_FILTER"><sel-condition value="CONFIRMED"/></FILTER>
</QV_FILTERS>)";

// Both guest tree windows made into a dock manager with a left site and a page control.
struct TDockedTreeWindows {
    // The windows are created last, when the manager already has its left site and its pages,
    // because the first window is expected to sit in the left site straight away. The windows are
    // reached through global functions, so a test calls FreeGuestTreeWindows while this object is
    // still alive.
    explicit TDockedTreeWindows(IQVGuestTreeMainForm& main)
    {
        manager.SetLeftSite(&left);
        manager.SetPageControl(&pages);
        CreateGuestTreeWindows(&manager, &main);
    }
    // The manager has to stay the first member: the page control is built with its address, and
    // members are destroyed in reverse order, so the manager also outlives the two containers.
    TMyDockManager manager;
    TDockSitePanel left;
    TQVPageControl pages{&manager};
};

// GoogleTest builds a new fixture object for each test, so deleted guests, changed states and
// saved settings do not carry over to the next test. Only the global hooks outlive a test.
class GuestTreeTest : public ::testing::Test {
protected:
    // Filters and menus are put into the main form before any test can make a frame. The seating
    // submenu in the XML has two fixed entries, an action and a separator; the test of the rooms
    // list counts on these two when it expects four entries for two rooms.
    void SetUp() override
    {
        Testing::ControlsApplication();
        main.Filters.ReadText(kFilters);
        main.Menus.LoadFromText(R"(<Menus><ToolBar id="GUESTTREE_TOOLBAR"><Item action="ADDPERSON"/>
            <Item action="FINDGUEST"/></ToolBar><ContextMenu id="GUESTTREE_CONTEXTMENU"><Item action="ADDPERSON"/>
            <Item action="SEATGUEST_SEL"><Item action="SEATGUEST_AUTOROOM"/><Item type="Separator"/></Item>
            </ContextMenu></Menus>)");
        // The order of these calls is the order of the guest list: Anna 0, Bert 1, Cora 2, Dave 3.
        // Tests rely on it for the unsorted rows and for finding an added guest at position 4.
        // Dave is the only guest without a group, so he stands among the root rows.
        family = w.Group("Family");
        friends = w.Group("Friends");
        anna = w.AddMember("Anna", "Müller", family);
        bert = w.AddMember("Bert", "Brandt", family);
        cora = w.AddMember("Cora", "Crane", friends);
        dave = w.AddGuest("Dave", "Dorn");
    }

    // The frame is created but not shown; tests that look at layout, painting or scrolling call
    // show() themselves. The caller owns the frame, and as a local of the test body it is
    // destroyed before the fixture's main form and event.
    std::unique_ptr<TGuestTreeviewFrame> MakeFrame()
    {
        auto f = std::make_unique<TGuestTreeviewFrame>();
        f->Create();
        f->resize(700, 400);
        return f;
    }
    // Column 0 of every node, depth first; children indented by two blanks.
    static std::vector<std::string> Rows(TGuestTreeviewFrame& f)
    {
        std::vector<std::string> out;
        // Testing for a parent is enough for the indent, because the tree has just two levels:
        // groups and ungrouped guests at the root, members below their group. In the flat list no
        // node has a parent and nothing is indented.
        for (TGuestTreeNode* n : f.Model()->AllNodes())
            out.push_back((n->Parent ? "  " : "") + f.Model()->CellText(n, 0).toStdString());
        return out;
    }
    // The index is looked up anew from the GUID at each use. A plain QModelIndex is valid only
    // until the rows change, and a refill resets the model, so tests keep GUIDs across changes
    // rather than indexes or node pointers.
    static QModelIndex Node(TGuestTreeviewFrame& f, const TGUID& guid) { return f.Model()->IndexOf(f.Model()->FindNode(guid)); }
    // Clears the selection and adds each object's row as a range of its own, in the order given.
    // That order matters to callers: the frame reads its guests in selection order, so {bert,
    // family} gives Bert before Anna. Each object must have a node in the frame's tree.
    static void Select(TGuestTreeviewFrame& f, std::initializer_list<TQV_GuestBase*> objects)
    {
        f.TreeView()->selectionModel()->clearSelection();
        for (TQV_GuestBase* o : objects)
            f.TreeView()->selectionModel()->select(Node(f, o->GetGUID()),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    FakeGuestTreeMainForm main;
    GuestTreeWorld w;
    TQV_GuestGroup *family = nullptr, *friends = nullptr;
    // The event owns the guests and groups; these are plain pointers to them. Once a test deletes
    // a guest its pointer here dangles, so tests that remove guests take the GUIDs beforehand and
    // do all later lookups with those.
    TQV_Guest *anna = nullptr, *bert = nullptr, *cora = nullptr, *dave = nullptr;
};

} // namespace

// With groups shown, column 0 of a group combines its name and the number of its members, and Dave
// follows the groups as a root row. The flat list drops the group nodes and keeps the four guests
// in order. AddGroupNode then returns null, since a group has no row in the flat list.
TEST_F(GuestTreeTest, GroupsHoldTheirMembersAndTheFlatListHoldsEveryone)
{
    auto f = MakeFrame();
    f->HeaderClick(0);  // sorted by NAME first: back to fill order
    f->HeaderClick(0);
    f->HeaderClick(0);
    EXPECT_EQ(Rows(*f), (std::vector<std::string>{"Group 'Family' (2 Members)", "  Anna Müller", "  Bert Brandt",
                                                  "Group 'Friends' (1 Members)", "  Cora Crane", "Dave Dorn"}));
    const QModelIndex g = Node(*f, family->GetGUID());
    EXPECT_TRUE(f->Model()->data(g, Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(f->Model()->data(g, Qt::SizeHintRole).toSize().height(), 32);
    EXPECT_EQ(f->Model()->data(Node(*f, dave->GetGUID()), Qt::SizeHintRole).toSize().height(), 21);

    f->FindFrameAction("SHOWGROUPTREE")->trigger();
    EXPECT_EQ(f->ViewMode(), TTreeViewMode::tvmHideGroups);
    EXPECT_EQ(Rows(*f), (std::vector<std::string>{"Anna Müller", "Bert Brandt", "Cora Crane", "Dave Dorn"}));
    // Enabled and checked states are brought up to date by UpdateActions, so it runs before they
    // are read.
    f->UpdateActions();
    EXPECT_FALSE(f->FindFrameAction("TREE_EXPANDALL")->isEnabled());
    EXPECT_FALSE(f->FindFrameAction("SHOWGROUPTREE")->isChecked());
    EXPECT_EQ(f->AddGroupNode(w.Group("Later")), nullptr);
}

// A refill resets the model, so open, selected and current rows have to be carried over by the
// frame. A closed group without a selected member stays closed, as Family does here, while a
// closed group holding a selected guest opens, as Friends does for Cora further down.
TEST_F(GuestTreeTest, RefillsKeepExpandedSelectedAndTopNodes)
{
    auto f = MakeFrame();
    f->show();
    f->TreeView()->collapse(Node(*f, family->GetGUID()));
    Select(*f, {cora});
    w.NotifyGuests();
    EXPECT_FALSE(f->TreeView()->isExpanded(Node(*f, family->GetGUID())));
    EXPECT_TRUE(f->TreeView()->isExpanded(Node(*f, friends->GetGUID())));
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{cora});

    // A selected guest in a collapsed group shows his group opened after the refill.
    f->TreeView()->collapse(Node(*f, friends->GetGUID()));
    f->FillGroupTree();
    EXPECT_TRUE(f->TreeView()->isExpanded(Node(*f, friends->GetGUID())));
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{cora});
    Testing::SaveScreenshot(f.get(), "guesttree_frame");

    // The flat list keeps its selection over refills too.
    f->SetViewMode(TTreeViewMode::tvmHideGroups);
    // Cora's row moves from below Friends to the root when the groups are hidden, so the selection
    // has to follow the guest and not the row number or the parent.
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{cora});
    w.NotifyGuests();
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{cora});
}

// UpdateGuestNode is told only which guest changed and has to work out the move from his present
// group. The three steps cover a group with a node (Friends), a group made just now (Club) and no
// group at all, where the empty GUID sends Bert back to the root rows.
TEST_F(GuestTreeTest, AGuestChangingGroupMovesHisNode)
{
    auto f = MakeFrame();
    const auto parentOf = [&](TQV_Guest* g) { return f->Model()->FindNode(g->GetGUID())->Parent; };
    // Two clicks on the name column go from ascending over descending to unsorted. Under a sort by
    // name, Club would come ahead of Family, and the row checked below could not show that a new
    // group goes after the last group.
    f->HeaderClick(0);  // unsorted
    f->HeaderClick(0);
    dave->SetGroupByGUID(friends->GetGUID());
    f->UpdateGuestNode(dave);
    ASSERT_NE(parentOf(dave), nullptr);
    EXPECT_EQ(parentOf(dave)->Guid, friends->GetGUID());

    TQV_GuestGroup* club = w.Group("Club");
    anna->SetGroupByGUID(club->GetGUID());
    f->UpdateGuestNode(anna);
    EXPECT_EQ(parentOf(anna)->Guid, club->GetGUID());
    // The new group node comes after the last group node.
    EXPECT_EQ(f->Model()->RowOf(parentOf(anna)), 2);

    bert->SetGroupByGUID(TGUID{});
    f->UpdateGuestNode(bert);
    EXPECT_EQ(parentOf(bert), nullptr);
}

// Only Cora passes the filter. Family is hidden because neither Anna nor Bert passes, Friends
// stays because Cora does, and Dave is judged on his own as a root row. Applying a null filter
// takes the filter off and shows all of them again.
TEST_F(GuestTreeTest, AFilterHidesGroupsWithoutVisibleMembers)
{
    cora->SetGuestState(csConfirmed);
    auto f = MakeFrame();
    f->ApplyFilter(main.GetFilter("FLT_CONFIRMED"));
    const auto hidden = [&](TQV_GuestBase* o) { return f->Model()->FindNode(o->GetGUID())->Hidden; };
    EXPECT_TRUE(hidden(family));
    EXPECT_TRUE(hidden(anna));
    EXPECT_FALSE(hidden(friends));
    EXPECT_FALSE(hidden(cora));
    EXPECT_TRUE(hidden(dave));
    // Family is selected although its row is hidden. Its two members do not count, because a
    // selected group stands for its visible members only, so the count is Cora's 1.
    Select(*f, {friends, family});
    EXPECT_EQ(f->GetSelCount(), 1);  // only visible members count
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    EXPECT_EQ(f->SelectedNodes().size(), 2u);  // Friends and Cora: the shown nodes
    f->ApplyFilter(nullptr);
    EXPECT_FALSE(hidden(family));
    EXPECT_FALSE(hidden(dave));
}

// Thousands of guests: Select All and a filter make the selection from runs of rows,
// not a range per row, and find every row without walking its siblings per node.
TEST_F(GuestTreeTest, SelectAllAndAFilterWorkInRunsOverThousandsOfGuests)
{
    std::vector<TQV_Guest*> many;
    // Even numbers go into Friends and odd ones to the root, 1000 each. Every third guest is
    // confirmed, 667 of the 2000, so the filter leaves gaps among the root rows as well as among
    // the members, and the selection has to break into many runs.
    for (int i = 0; i < 2000; ++i) {
        many.push_back(i % 2 ? w.AddGuest("Guest" + std::to_string(i), "Even") : w.AddMember("Guest" + std::to_string(i), "Odd", friends));
        if (i % 3 == 0)
            many.back()->SetGuestState(csConfirmed);
    }
    auto f = MakeFrame();
    // The model counts its renumberings and index requests from its creation on, so tests take the
    // difference around a step. Counting work rather than time keeps the limits independent of the
    // machine's speed.
    const int64_t walksBefore = f->Model()->RowRenumbers();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    QItemSelectionModel* sm = f->TreeView()->selectionModel();
    // The 2000 guests made here and the four of the fixture.
    EXPECT_EQ(f->GetSelCount(), 2004);
    // A selection range in Qt covers neighbouring rows under one parent. With everything selected
    // that makes three ranges: the root rows, Family's members and Friends' members. One range per
    // row would be about 2000.
    EXPECT_LE(sm->selection().size(), 4) << "one range per run of rows: roots, each group's members";
    const size_t selectedBefore = f->SelectedNodes().size();
    const int64_t indexesBefore = f->Model()->IndexCalls();
    f->ApplyFilter(main.GetFilter("FLT_CONFIRMED"));
    // The difference is taken before the lines below read all nodes and the selected nodes, since
    // those readings may ask the model for indexes themselves and would be counted as the filter's
    // work.
    const int64_t asked = f->Model()->IndexCalls() - indexesBefore;
    // Rows asked of the model by the pass: each row once to show or hide it, each
    // selected row once, each row left selected once and the two ends of each run;
    // the selection is not read again for the status line.
    const size_t rows = f->Model()->AllNodes().size();
    // Of the 2006 nodes (2004 guests and two groups), all selected before, 668 stay: the 667
    // confirmed guests and Friends. Family has no confirmed member and leaves with the rest.
    const size_t kept = f->SelectedNodes().size();
    EXPECT_LE(asked, int64_t(rows + selectedBefore + kept + 2 * size_t(sm->selection().size()) + 100));
    EXPECT_LE(sm->selection().size(), 2000) << "runs of shown rows";
    for (TGuestTreeNode* n : f->Model()->AllNodes()) {
        // A member's own flag can be false while his group is hidden, and then he is not shown
        // either. The walk up the parents therefore decides whether a node should still be
        // selected.
        bool hidden = n->Hidden;
        for (const TGuestTreeNode* p = n->Parent; p && !hidden; p = p->Parent)
            hidden = p->Hidden;
        EXPECT_EQ(sm->isSelected(f->Model()->IndexOf(n)), !hidden) << f->Model()->CellText(n, 0).toStdString();
    }
    // Rows were found without a walk over the siblings per node.
    EXPECT_LT(f->Model()->RowRenumbers() - walksBefore, 100);
    // A guest added after Select All under a filter: found, filtered, selection kept.
    const size_t selected = f->SelectedNodes().size();
    TQV_Guest* late = w.AddGuest("Late", "Comer");
    late->SetGuestState(csConfirmed);
    // The tree gets one more shown row, but the newcomer was not part of Select All, so the number
    // of selected nodes has to stay as it was.
    f->UpdateGuestNode(late);
    ASSERT_NE(f->Model()->FindNode(late->GetGUID()), nullptr);
    EXPECT_EQ(f->SelectedNodes().size(), selected);
}

// GuestMatches is static and needs no tree, so the rules of the search text are tested alone. A
// star stands for any run of characters and a question mark for a single one: "a?na*" fits "Anna"
// as a, n, na. "mu*er" finds Müller only through the spelling Mueller, because the plain surname
// has no u after the m.
TEST_F(GuestTreeTest, SearchTable)
{
    // The name carries characters that have a meaning in regular expressions. "*+(b*" has to find
    // it literally, whereas "*a+(b*" must fail: the character before the plus is an n, and reading
    // "a+" as a repetition is not what the planner typed.
    TQV_Guest* odd = w.AddGuest("Ann+(Bo)", "Zed");
    struct Case {
        TQV_Guest* Guest;
        const char* Text;
        bool MatchCase, Found;
    } cases[] = {
        {anna, "mu*er", false, true},    // through the transliterated surname
        {anna, "MÜLLER", false, true},   // no wildcard: case does not matter
        {anna, "müller", true, false},   // with match case it does
        {anna, "Müller", true, true},
        {anna, "Müller, Anna", true, true},  // the surname-first form
        {odd, "*+(b*", false, true},     // "+" and "(" are literal
        {anna, "*a+(b*", false, false},
        {anna, "a?na*", false, true},
        {anna, "  anna ", false, true},  // blanks around the text do not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(TGuestTreeviewFrame::GuestMatches(c.Guest, c.Text, c.MatchCase), c.Found) << c.Text;
}

TEST_F(GuestTreeTest, SearchWrapsOnceAndSelectsTheHit)
{
    auto f = MakeFrame();
    f->show();
    // The last argument allows the search to go on from the other end once. A text that fits
    // nobody has to end there with no hit instead of going round again.
    EXPECT_FALSE(f->FindGuestByName("nobody", TSearchDirection::sdBelow, false, true));
    ASSERT_TRUE(f->SelectGuestByName("crane", TSearchDirection::sdBelow, false, true));
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{cora});
    // From Cora downwards the only other hit lies above: found by wrapping, not without.
    EXPECT_TRUE(f->FindGuestByName("müller", TSearchDirection::sdBelow, false, true));
    EXPECT_FALSE(f->FindGuestByName("müller", TSearchDirection::sdBelow, false, false));
    // The find bar turns red for text matching nobody.
    f->FINDGUESTExecute();
    // Setting the text is all the test does before it reads the colour, so the search has to run
    // on the change of the text itself, without the Return key or a command.
    f->FindEdit->setText("zzz");
    EXPECT_EQ(f->FindEdit->palette().color(QPalette::Base), QColor(Qt::red));
    f->FindEdit->setText("Dorn");
    EXPECT_TRUE(f->HasNextResult());
}

// Each column shows its value by the type of its field: a check mark, a formatted time, a
// translated key or plain text. The columns follow the configured list, so NAME is 0, INVITED 1,
// ARRIVAL 2 and MENU 3, and the checks address them by these numbers.
TEST_F(GuestTreeTest, CellsByTypeCode)
{
    main.Program->WriteString("GuestTree Config", "ColumnFields", "NAME:1,INVITED:1,ARRIVAL:1,MENU:1");
    auto f = MakeFrame();
    f->ColumnFields()->GetByName("INVITED")->SetDatatype(TQVDatatype::qvBoolean);
    f->ColumnFields()->GetByName("ARRIVAL")->SetDatatype(TQVDatatype::qvDateTime);
    f->ColumnFields()->GetByName("MENU")->SetDatatype(TQVDatatype::qvStringTranslate);
    // The types are set after the frame was created with its columns. Making the columns again
    // lets them follow the new types.
    f->CreateColumns();
    anna->SetInvited(true);
    anna->GetDataset()->SetField("ARRIVAL", "2026-06-01T18:30:00");
    bert->GetDataset()->SetField("ARRIVAL", "after dinner");
    anna->GetDataset()->SetField("MENU", "FILTER_NONE");
    const QModelIndex a = Node(*f, anna->GetGUID());
    // Row and parent are taken from the guest's index in column 0. The parent is needed because
    // Anna and Bert are members: their row numbers count within Family, not from the root.
    const auto cell = [&](const QModelIndex& row, int col) { return f->Model()->index(row.row(), col, row.parent()); };
    EXPECT_TRUE(cell(a, 1).data(TGuestTreeModel::kCheckRole).toBool());
    EXPECT_TRUE(cell(a, 1).data().toString().trimmed().isEmpty());
    EXPECT_FALSE(cell(a, 1).data().toString().isEmpty());  // never empty: no text runs over the check
    EXPECT_FALSE(cell(Node(*f, bert->GetGUID()), 1).data(TGuestTreeModel::kCheckRole).toBool());
    EXPECT_EQ(cell(a, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // Only the minutes of 18:30 are looked for, since the order of day, month and hour depends on
    // the format used. Bert's "after dinner" is no date and has to appear unchanged rather than as
    // an empty cell.
    EXPECT_TRUE(cell(a, 2).data().toString().contains("30"));
    EXPECT_EQ(cell(Node(*f, bert->GetGUID()), 2).data().toString(), "after dinner");
    // The translated cell is compared with the text lookup itself, which falls back to the key, so
    // the check does not depend on the language the program runs in.
    EXPECT_EQ(cell(a, 3).data().toString().toStdString(), GetUILText("DATA_TEXT", "FILTER_NONE", "FILTER_NONE"));
}

TEST_F(GuestTreeTest, HeaderCycleSortsAndRestoresTheFillOrderAndIsSaved)
{
    // G0 to G8 join the root rows after Dave. Descending by name puts G8 first. Unsorted, Dave
    // comes first again because he entered the list before them, and G8, the last one added, is at
    // the end.
    for (int i = 0; i < 9; ++i)
        w.AddGuest("G" + std::to_string(i), "Zz");
    auto f = MakeFrame();
    f->HeaderClick(0);  // NAME was the sort column: descending
    const auto roots = [&] {
        std::vector<std::string> out;
        // Groups are left out, so the first and last entries are guests whichever way the groups
        // are sorted.
        for (const auto& n : f->Model()->RootNodes())
            if (!n->IsGroup)
                out.push_back(f->Model()->CellText(n.get(), 0).toStdString());
        return out;
    };
    EXPECT_EQ(roots().front(), "G8 Zz");
    f->HeaderClick(0);  // unsorted: the guest list's order, numerically
    EXPECT_EQ(roots().front(), "Dave Dorn");
    EXPECT_EQ(roots().back(), "G8 Zz");
    // Column -1 is how the unsorted state is saved. The default of 99 tells a saved -1 apart from
    // a value that was never written.
    EXPECT_EQ(main.Settings->ReadInteger("GuestTree Config", "SortColumn", 99), -1);
}

// The configured list puts NAME second and hidden, yet the frame shows it first: NAME, CITY,
// EMAIL. Hiding it later has no effect either. COMPANY comes only from the choice of columns, so
// it can be offered to the planner but starts hidden.
TEST_F(GuestTreeTest, NameIsAlwaysTheFirstShownColumnAndLayoutsAreSaved)
{
    main.Program->WriteString("GuestTree Config", "ColumnFields", "CITY:1,NAME:0,EMAIL:1");
    main.Program->WriteString("Value Sets", "GUESTLISTCOLUMNS_CHOICE", "COMPANY,CITY");
    auto f = MakeFrame();
    ASSERT_EQ(f->ShownColumns().size(), 3u);
    EXPECT_EQ(f->ShownColumns()[0].first, "NAME");
    EXPECT_FALSE(f->GetColumnVisible("COMPANY"));  // offered, hidden
    f->SetColumnVisible("NAME", false);
    EXPECT_TRUE(f->GetColumnVisible("NAME"));
    f->SetColumnVisible("EMAIL", false);
    const std::string saved = main.Settings->ReadString("GuestTree Config", "ColumnFields", "");
    // rfind with position 0 can match only at the start, so this asks whether the saved list
    // begins with NAME:1. EMAIL stays in the list as EMAIL:0, so a hidden column is remembered and
    // not dropped.
    EXPECT_EQ(saved.rfind("NAME:1", 0), 0u) << saved;
    EXPECT_NE(saved.find("EMAIL:0"), std::string::npos) << saved;
}

// A selected group stands for its members: with Family selected, Confirm changes Anna and Bert and
// leaves Cora alone. The three state actions are checked by the states of the selection and none
// is checked when these differ, as after Bert alone is cancelled.
TEST_F(GuestTreeTest, StateCommandsChangeVisibleMembersAndFollowTheFirstNode)
{
    auto f = MakeFrame();
    Select(*f, {family});
    // trigger() does nothing on a disabled QAction, so the actions are first brought in line with
    // the new selection.
    f->UpdateActions();
    f->FindFrameAction("CONFIRMGUEST")->trigger();
    EXPECT_EQ(anna->GetGuestState(), csConfirmed);
    EXPECT_EQ(bert->GetGuestState(), csConfirmed);
    EXPECT_EQ(cora->GetGuestState(), csUnconfirmed);
    f->UpdateActions();
    EXPECT_TRUE(f->FindFrameAction("CONFIRMGUEST")->isChecked());
    bert->SetGuestState(csCancelled);
    f->UpdateActions();  // mixed: none checked
    for (const char* a : {"CONFIRMGUEST", "UNCONFIRMGUEST", "CANCELGUEST"})
        EXPECT_FALSE(f->FindFrameAction(a)->isChecked()) << a;

    // The editor's cancelled apply question stops the command before anything changed.
    main.Editing = anna;
    // Anna is open in the editor with unsaved edits, and the answer to the question whether to
    // apply them is Cancel. The whole command has to stop there, so Anna keeps her confirmed
    // state. Without the cancel, the next command goes through and the editor is asked to show her
    // again.
    main.EditorEditing = true;
    main.CancelApply = true;
    f->FindFrameAction("UNCONFIRMGUEST")->trigger();
    EXPECT_EQ(anna->GetGuestState(), csConfirmed);
    main.CancelApply = false;
    f->InviteSelectedGuests();
    EXPECT_TRUE(anna->GetInvited());
    EXPECT_EQ(main.EditorCalls.back(), std::make_pair(anna, false));  // shown again, read-only
}

// One command asks one question, whatever the number of guests: a single guest is named in it,
// several are given as a number. AskYesNo is replaced so that no dialog opens and the question and
// its argument can be read back.
TEST_F(GuestTreeTest, RemovingPersonsAsksOnceWithNameOrCount)
{
    auto f = MakeFrame();
    std::vector<std::pair<std::string, std::string>> asked;
    bool answer = false;
    f->AskYesNo = [&](const std::string& id, const std::string& arg) {
        asked.emplace_back(id, arg);
        return answer;
    };
    Select(*f, {bert});
    f->REMOVEPERSONExecute();
    EXPECT_EQ(asked.back(), std::make_pair(std::string("CONFIRM_PERSON_DELETE_SINGLE"), std::string("Bert Brandt")));
    // The first answer is no, so all four guests are still there. The selection is made again
    // below, before the command runs with yes.
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 4);
    answer = true;
    // The GUIDs are taken while the guests still exist. After the command Bert and Dave are
    // deleted, and only their ids can be used to ask the tree about them.
    const TGUID bertId = bert->GetGUID(), daveId = dave->GetGUID();
    Select(*f, {bert, dave});
    f->REMOVEPERSONExecute();
    EXPECT_EQ(asked.back(), std::make_pair(std::string("CONFIRM_PERSON_DELETE_MULTI"), std::string("2")));
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 2);
    EXPECT_EQ(f->Model()->FindNode(bertId), nullptr);
    EXPECT_EQ(f->Model()->FindNode(daveId), nullptr);
    // The quick entry is filled once for the two guests removed, and the refused command before
    // added no filling of its own.
    EXPECT_EQ(main.QuickFills, 1);

    // The editor holds Anna with edits: Cancel on its apply question keeps her.
    main.Editing = anna;
    main.EditorEditing = true;
    main.CancelApply = true;
    Select(*f, {anna});
    f->REMOVEPERSONExecute();
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 2);
    EXPECT_EQ(main.Editing, anna);
    main.CancelApply = false;

    // A logged-in user without the right removes nobody, whatever the action's state.
    main.LoggedIn = true;
    main.Denied.insert("Auth_guest_modify");
    Select(*f, {anna});
    // The command is called directly and not through its action, so a disabled action cannot be
    // what stops it. The right has to be checked inside the command.
    f->REMOVEPERSONExecute();
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 2);
}

// The online service refuses one of two removals (another planner changed him): he
// stays in the event and so in the tree; the other goes from both.
TEST_F(GuestTreeTest, ARemovalTheServiceRefusedLeavesTheGuestInTheTree)
{
    // Deleting answers 412 (precondition failed) for the one refused guest and 204 (done, no
    // content) for any other. The remaining methods do nothing or report 0, because the test only
    // needs removals to reach a service that counts as online.
    struct TRefusingREST : IQVRESTModule {
        const TQV_Guest* Refused = nullptr;
        bool GetERESTOnline() const override { return true; }
        void SetERESTOnline(bool) override {}
        int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
        int UpdateRESTObject(IQV_RESTObject*) override { return 0; }
        int DeleteRESTObject(IQV_RESTObject* o) override { return o == Refused ? 412 : 204; }
        int DeleteRESTObjectForce(IQV_RESTObject*) override { return 204; }
        void MarkModified(IQV_RESTObject*) override {}
        void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    } rest;
    rest.Refused = dave;
    // The module is global, so the one in place is kept and put back. That happens right after the
    // command and before the checks, because a failing ASSERT leaves the test early and would
    // otherwise leave the global pointing at a local object.
    IQVRESTModule* const before = GetRESTModule();
    SetRESTModule(&rest);
    auto f = MakeFrame();
    f->AskYesNo = [](const std::string&, const std::string&) { return true; };
    const TGUID bertId = bert->GetGUID(), daveId = dave->GetGUID();
    Select(*f, {bert, dave});
    f->REMOVEPERSONExecute();
    SetRESTModule(before);
    EXPECT_EQ(w.ev->GetGuestList().GuestFromGUID(bertId), nullptr);
    EXPECT_EQ(f->Model()->FindNode(bertId), nullptr);
    // The service refused Dave, so the event keeps him, and the tree must not run ahead of the
    // event by dropping his node.
    ASSERT_NE(w.ev->GetGuestList().GuestFromGUID(daveId), nullptr);
    EXPECT_NE(f->Model()->FindNode(daveId), nullptr);
}

// Guests added one by one after Select All: the selection is read by its runs of rows,
// not as a list of every selected row per guest; a selected member's group closed by the
// planner opens again, as after a refill.
TEST_F(GuestTreeTest, GuestsAddedAfterSelectAllReadTheSelectionByItsRuns)
{
    constexpr int kGuests = 2000, kAdded = 200;
    TQV_GuestGroup* table = w.Group("Table");
    // Every fourth guest is a member of Table, which makes 500 members and 1500 root rows. Select
    // All then gives a few long runs, the case in which reading the selection row by row costs far
    // more than reading its runs.
    for (int i = 0; i < kGuests; ++i)
        if (i % 4 == 0)
            w.AddMember("M", std::to_string(i), table);
        else
            w.AddGuest("L", std::to_string(i));
    auto f = MakeFrame();
    f->show();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    const QModelIndex group = Node(*f, table->GetGUID());
    f->TreeView()->collapse(group);
    ASSERT_FALSE(f->TreeView()->isExpanded(group));
    const int64_t before = f->Model()->IndexCalls();
    // Between the two calls the guest list's notices do not refill the tree, provided the tree is
    // told of each guest by UpdateGuestNode. A refill per guest would hide the cost this test
    // measures.
    f->BeginGuestListEdit();
    for (int i = 0; i < kAdded; ++i)
        ASSERT_NE(f->UpdateGuestNode(w.AddGuest("N", std::to_string(i))), nullptr);
    f->EndGuestListEdit();
    // The view can put work off to the event loop. Handling the events before reading the counter
    // makes that work count too.
    QCoreApplication::processEvents();
    // The limit is 20 × 2200 = 44,000 index requests. Reading all of the roughly 2000 selected
    // rows for each of the 200 guests would take about 400,000.
    EXPECT_LE(f->Model()->IndexCalls() - before, 20 * (kGuests + kAdded)) << "the selection read whole per guest";
    EXPECT_TRUE(f->TreeView()->isExpanded(Node(*f, table->GetGUID())));
    // The new guests are shown but not selected, so the count stays at the 2004 guests Select All
    // found.
    EXPECT_EQ(f->GetSelCount(), w.ev->GetGuestList().GetCount() - kAdded);
}

// Guests added one by one to a long list while the tree is told of each (quick entry)
// each insert a row; the view must not lay out every row it shows again per guest.
TEST_F(GuestTreeTest, GuestsAddedOneByOneToALongListDoNotLayOutEveryRowEachTime)
{
    constexpr int kGuests = 2000, kAdded = 200;
    for (int i = 0; i < kGuests; ++i)
        w.AddGuest("L", std::to_string(i));
    auto f = MakeFrame();
    // The frame is shown so that the view does its layout work for real and the requests it makes
    // are part of the count.
    f->show();
    const int64_t before = f->Model()->IndexCalls();
    std::vector<TQV_Guest*> added;
    f->BeginGuestListEdit();
    for (int i = 0; i < kAdded; ++i) {
        added.push_back(w.AddGuest("N", std::to_string(i)));
        ASSERT_NE(f->UpdateGuestNode(added.back()), nullptr);
    }
    f->EndGuestListEdit();
    QCoreApplication::processEvents();
    EXPECT_LE(f->Model()->IndexCalls() - before, 20 * (kGuests + kAdded)) << "a layout of the whole tree per guest";
    // The root rows are the 2000 guests made first, the 200 added, the two groups and Dave. Nobody
    // here has a group apart from the fixture's three members.
    EXPECT_EQ(int(f->Model()->RootNodes().size()), kGuests + kAdded + 2 + 1);
    for (TQV_Guest* g : added) {
        const QModelIndex i = Node(*f, g->GetGUID());
        ASSERT_TRUE(i.isValid());
        // An inserted row must also be visible in the view. Without a filter no new guest may end
        // up hidden.
        EXPECT_FALSE(f->TreeView()->isRowHidden(i.row(), i.parent()));
    }
}

// Scattered selected guests deleted together go in one change of the tree's rows, not one
// removal per run (each mends every kept index and closes up the rows after it); the
// rest keep their order and open groups stay open.
TEST_F(GuestTreeTest, DeletingScatteredGuestsRemovesTheirRowsInOneStep)
{
    constexpr int kGuests = 400;
    std::vector<TQV_Guest*> added;
    for (int i = 0; i < kGuests; ++i)
        added.push_back(w.AddGuest("S", std::to_string(i)));
    auto f = MakeFrame();
    f->AskYesNo = [](const std::string&, const std::string&) { return true; };
    f->TreeView()->expand(Node(*f, family->GetGUID()));
    QItemSelection picked;
    std::vector<TGUID> gone, kept;
    // Every second guest is picked, so no two picked rows are neighbours in the list and the 200
    // guests form as many runs. The ranges are collected first and set in one call further down,
    // which changes the selection once instead of 200 times.
    for (int i = 0; i < kGuests; ++i) {
        const QModelIndex n = Node(*f, added[size_t(i)]->GetGUID());
        if (i % 2 == 0) {
            picked.select(n, n);
            gone.push_back(added[size_t(i)]->GetGUID());
        } else {
            kept.push_back(added[size_t(i)]->GetGUID());
        }
    }
    f->TreeView()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The rows left keep the order they had.
    std::vector<TGUID> want;
    // The expected order is read from the tree just before the command, minus the guests that go.
    // It therefore holds whatever sort the frame started with.
    for (const auto& n : f->Model()->RootNodes())
        if (std::find(gone.begin(), gone.end(), n->Guid) == gone.end())
            want.push_back(n->Guid);
    int removals = 0;
    QObject::connect(f->Model(), &QAbstractItemModel::rowsAboutToBeRemoved, [&] { ++removals; });
    f->REMOVEPERSONExecute();
    // A removal run by run would send about 200 of these signals. None at all is accepted too,
    // because a change announced as a new layout removes many rows without sending
    // rowsAboutToBeRemoved.
    EXPECT_LE(removals, 1);
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 4 + kGuests / 2);
    for (const TGUID& id : gone)
        EXPECT_EQ(f->Model()->FindNode(id), nullptr);
    std::vector<TGUID> rest;
    for (const auto& n : f->Model()->RootNodes()) {
        // The row in the index and the row the model finds for a node must agree after the gaps
        // are closed, otherwise the view would ask for the wrong siblings.
        EXPECT_EQ(f->Model()->IndexOf(n.get()).row(), f->Model()->RowOf(n.get()));
        rest.push_back(n->Guid);
    }
    EXPECT_TRUE(rest == want);
    for (const TGUID& id : kept)
        EXPECT_NE(f->Model()->FindNode(id), nullptr);
    // Two groups, Dave and the 200 guests kept, 203 root rows in all.
    EXPECT_EQ(f->Model()->rowCount(), 2 + 1 + kGuests / 2);
    EXPECT_EQ(f->GetSelCount(), 0);
    EXPECT_TRUE(f->TreeView()->isExpanded(Node(*f, family->GetGUID())));
}

// The groups go; their members, selected with them or seated, stay as guests on their seats.
TEST_F(GuestTreeTest, DeletingSelectedGroupsKeepsTheirSelectedAndSeatedMembers)
{
    // Anna and Cora are seated and belong to the groups that go. Deleting a group touches neither
    // a guest nor his seat: only his membership ends, so both have to be found on the same seats
    // afterwards.
    TQV_Table* t = w.AddTable(w.AddRoom("Hall"), 4, "T1");
    w.Seat(anna, t->FSeats[0]);
    w.Seat(cora, t->FSeats[2]);
    TQV_GuestGroup* kept = w.Group("Kept");
    TQV_Guest* eve = w.AddMember("Eve", "Ebert", kept);
    auto f = MakeFrame();
    std::vector<std::pair<std::string, std::string>> asked;
    f->AskYesNo = [&](const std::string& id, const std::string& arg) {
        asked.emplace_back(id, arg);
        return true;
    };
    // The group is deleted by the command, so its GUID has to be read before.
    const TGUID familyId = family->GetGUID();
    Select(*f, {family, anna, bert, friends, cora});
    f->REMOVEGROUPExecute();
    // The question counts the two groups only, although three of their members are selected along
    // with them. Those members are not deleted and so do not appear in the number.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"CONFIRM_GROUP_DELETE_MULTI", "2"}}));
    ASSERT_EQ(w.ev->GetGuestList().GetCount(), 5);
    ASSERT_EQ(w.ev->GetGuestGroupList().GetCount(), 1);
    EXPECT_EQ(w.ev->GetGuestGroupList().GetGroup(0), kept);
    for (TQV_Guest* g : {anna, bert, cora}) {
        EXPECT_EQ(g->GetGroup(), nullptr) << g->GetGuestName();
        // Leaving a group has two sides, the link to the group object and the GROUPID field of the
        // guest's record. Both are checked, since a field left filled would still name a group
        // that no longer exists.
        EXPECT_EQ(g->GetFieldValue("GROUPID"), "") << g->GetGuestName();
        ASSERT_NE(f->Model()->FindNode(g->GetGUID()), nullptr) << g->GetGuestName();
        EXPECT_EQ(f->Model()->FindNode(g->GetGUID())->Parent, nullptr) << g->GetGuestName();
    }
    EXPECT_EQ(anna->GetSeat(), t->FSeats[0]);
    EXPECT_EQ(cora->GetSeat(), t->FSeats[2]);
    EXPECT_EQ(eve->GetGroup(), kept);
    EXPECT_EQ(f->Model()->FindNode(familyId), nullptr);
}

// A selected guest decides the group as well as a selected group does: Bert is a member of Family,
// so the new guest joins Family. He is appended as number 4 after the fixture's four, becomes the
// only selected guest and opens in the editor for editing, which is the true in the pair.
TEST_F(GuestTreeTest, AddNewGuestJoinsTheSelectedGroupAndOpensHim)
{
    auto f = MakeFrame();
    Select(*f, {bert});
    f->FindFrameAction("ADDPERSON")->trigger();
    ASSERT_EQ(w.ev->GetGuestList().GetCount(), 5);
    TQV_Guest* made = w.ev->GetGuestList().GetGuest(4);
    EXPECT_EQ(made->GetGroup(), family);
    EXPECT_EQ(f->Model()->FindNode(made->GetGUID())->Parent->Guid, family->GetGUID());
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{made});
    // Calling back() on an empty vector is undefined behaviour, so the test stops here if the
    // editor was not called.
    ASSERT_FALSE(main.EditorCalls.empty());
    EXPECT_EQ(main.EditorCalls.back(), std::make_pair(made, true));
}

TEST_F(GuestTreeTest, SelectionMarksSeatsAndReachesTheOtherWindows)
{
    TQV_Group* hall = w.AddRoom("Hall");
    TQV_Table* t = w.AddTable(hall, 4, "T1");
    w.Seat(anna, t->FSeats[0]);
    anna->AddFriend(bert);
    w.Seat(bert, t->FSeats[1]);
    main.EditorVisible = true;
    main.QuickVisible = true;
    auto f = MakeFrame();
    // Setting the current index with ClearAndSelect does what a plain click does: it moves the
    // current row and makes it the whole selection. The fixture's Select only adds rows and does
    // not set the current one.
    f->TreeView()->selectionModel()->setCurrentIndex(Node(*f, anna->GetGUID()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // One click has to reach all parties: the guest's seat mark, the blinking, the search for his
    // place, the editor in its read-only form, the quick entry's row and the status line. Clearing
    // the selection takes back the mark and the blinking.
    EXPECT_TRUE(anna->FObjStates.Contains(osSelected));
    EXPECT_TRUE(main.Blinking);
    EXPECT_EQ(main.Located.back(), anna);
    EXPECT_EQ(main.EditorCalls.back(), std::make_pair(anna, false));
    EXPECT_EQ(main.QuickRows.back(), anna);
    EXPECT_FALSE(main.SelectFlag);
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "1 of 4 persons in 2 groups selected");
    f->TreeView()->selectionModel()->clearSelection();
    EXPECT_FALSE(anna->FObjStates.Contains(osSelected));
    EXPECT_FALSE(main.Blinking);
}

// Each change of the selection clears the marks the last one set on seated guests:
// over thousands of guests it looks at the few it marked, not at every guest.
TEST_F(GuestTreeTest, AChangeOfTheSelectionClearsTheMarksOfTheGuestsItMarkedOnly)
{
    TQV_Group* hall = w.AddRoom("Hall");
    TQV_Table* t = w.AddTable(hall, 4, "T1");
    w.Seat(anna, t->FSeats[0]);
    anna->AddFriend(bert);
    w.Seat(bert, t->FSeats[1]);
    for (int i = 0; i < 2000; ++i)
        w.AddGuest("M", std::to_string(i));
    auto f = MakeFrame();
    TGuestList& list = w.ev->GetGuestList();
    // The visits are counted from here, so the setup above is left out. Three changes of the
    // selection follow; looking at all of the more than 2000 guests even once would already break
    // the limit of 100 at the end.
    const size_t before = list.StateResetVisits();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    EXPECT_TRUE(anna->FObjStates.Contains(osSelected));
    EXPECT_TRUE(bert->FObjStates.Contains(osSelected));
    f->TreeView()->selectionModel()->setCurrentIndex(Node(*f, anna->GetGUID()),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(anna->FObjStates.Contains(osSelected));
    EXPECT_FALSE(bert->FObjStates.Contains(osSelected));
    // Bert is no longer selected but is Anna's friend, so her selection marks him as linked. The
    // test accepts either of the two marks he may carry at that moment.
    EXPECT_TRUE(bert->FObjStates.Contains(osLinked) || bert->FObjStates.Contains(osBlinking));
    f->TreeView()->selectionModel()->clearSelection();
    EXPECT_TRUE(anna->FObjStates.Contains(osSelected) == false && bert->FObjStates.Contains(osLinked) == false &&
                bert->FObjStates.Contains(osBlinking) == false);
    EXPECT_LT(list.StateResetVisits() - before, 100u) << "guests looked at by the resets";
}

TEST_F(GuestTreeTest, SeatingRunsTheSeaterForTheSelectionWithSelectionReactionsHeld)
{
    TQV_Group* hall = w.AddRoom("Hall");
    w.AddTable(hall, 4, "T1");
    w.host.FSystemData.SetField("SYS_USE_GA_SEATING", "0");
    FakeProgress progress;
    main.Progress = &progress;
    auto f = MakeFrame();
    bool heldDuringRun = false;
    // The progress window's pump is called in the middle of the run, the only point where the test
    // can look in. The flag is combined by "or", so one sighting is enough however often the pump
    // is called.
    progress.OnPump = [&](FakeProgress&) { heldDuringRun = heldDuringRun || f->SeatingInProgress(); };
    Select(*f, {family, cora});
    f->UpdateActions();
    ASSERT_TRUE(f->FindFrameAction("SEATGUEST")->isEnabled());
    f->FindFrameAction("SEATGUEST")->trigger();
    // The table has four seats for the three guests selected. Dave stays without one although a
    // seat is free, which shows that only the selection is seated.
    EXPECT_TRUE(anna->GetSeat() && bert->GetSeat() && cora->GetSeat());
    EXPECT_EQ(dave->GetSeat(), nullptr);
    EXPECT_TRUE(heldDuringRun);
    EXPECT_FALSE(f->SeatingInProgress());
    EXPECT_GE(progress.FShown, 1);
    f->UpdateActions();
    EXPECT_TRUE(f->FindFrameAction("UNSEATGUESTS")->isEnabled());
    // The selection was kept through the seating, so the same guests can be unseated at once
    // without selecting them again.
    f->UnseatSelectedGuests();
    EXPECT_EQ(anna->GetSeat(), nullptr);
}

// With a room filter chosen, seating or unseating many selected guests runs the filter
// over the guest list once, not once per guest.
TEST_F(GuestTreeTest, SeatingAndUnseatingManyGuestsRunsTheRoomFilterOverTheListOnce)
{
    TQV_Group* hall = w.AddRoom("Hall");
    // The hall has 30 × 10 = 300 seats, enough to seat nearly all of the 304 guests that Select
    // All picks. Running the filter over the list for each guest would take about 300 × 304 calls;
    // the limit allows three passes, 912.
    for (int t = 0; t < 30; ++t)
        w.AddTable(hall, 10, "T" + std::to_string(t));
    std::vector<TQV_Guest*> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(w.AddGuest("G" + std::to_string(i), "Many"));
    w.host.FSystemData.SetField("SYS_USE_GA_SEATING", "0");
    FakeProgress progress;
    main.Progress = &progress;
    FakeFilter filter;
    w.host.FRoomFilter = &filter;
    auto f = MakeFrame();
    const int listed = w.ev->GetGuestList().GetCount();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    // The order counts: the second command frees the seats that the first one filled, so unseating
    // has real work to do. The counter is set back before each, and so the check after the loop
    // speaks of the unseating alone.
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"seat", [&] { f->FindFrameAction("SEATGUEST")->trigger(); }},
        {"unseat", [&] { f->UnseatSelectedGuests(); }},
    };
    for (const auto& [name, run] : commands) {
        SCOPED_TRACE(name);
        filter.FCalls = 0;
        run();
        EXPECT_LE(filter.FCalls, 3 * listed);
    }
    EXPECT_GT(filter.FCalls, 0) << "the room views follow the freed seats";
    EXPECT_TRUE(std::none_of(many.begin(), many.end(), [](TQV_Guest* g) { return g->GetSeat(); }));
    // The filter is a local object, while the host that points to it lives as long as the fixture.
    w.host.FRoomFilter = nullptr;
}

TEST_F(GuestTreeTest, SixHundredGuestsSelectedOneByOneGiveTheRightStatesAndFollowTheSelection)
{
    TQV_Group* hall = w.AddRoom("Hall");
    TQV_Table* t = w.AddTable(hall, 4, "T1");
    std::vector<TQV_Guest*> many;
    // The 600 guests are selected in 600 separate ranges below, the hardest form of selection to
    // read for the action states. The status line counts 604 persons because the fixture's four
    // belong to the event too.
    for (int i = 0; i < 600; ++i)
        many.push_back(w.AddGuest("G" + std::to_string(i), "Many"));
    auto f = MakeFrame();
    QItemSelectionModel* sm = f->TreeView()->selectionModel();
    // One selection range per guest, as clicks with Ctrl give.
    for (TQV_Guest* g : many)
        sm->select(Node(*f, g->GetGUID()), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto enabled = [&](const char* name) { return f->FindFrameAction(name)->isEnabled(); };
    f->UpdateActions();
    EXPECT_EQ(f->GetSelCount(), 600);
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "600 of 604 persons in 2 groups selected");
    EXPECT_TRUE(enabled("SEATGUEST") && enabled("INVITEGUEST") && enabled("REMOVEPERSON"));
    // These actions need something this selection does not offer: editing and finding a seat are
    // for a single guest, and unseating needs at least one guest with a seat.
    EXPECT_FALSE(enabled("MODIFYGUEST") || enabled("FINDGUESTSEAT") || enabled("UNSEATGUESTS"));

    // A seat given outside the tree shows in the next idle update, without a selection change.
    w.Seat(many[5], t->FSeats[0]);
    f->UpdateActions();
    EXPECT_TRUE(enabled("UNSEATGUESTS"));

    // Deselected one by one down to two, then the other of the two leaves the event.
    for (int i = 0; i < 600; ++i)
        if (i != 5 && i != 599)
            sm->select(Node(*f, many[i]->GetGUID()), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    f->UpdateActions();
    EXPECT_EQ(f->GetSelCount(), 2);
    EXPECT_FALSE(enabled("MODIFYGUEST"));
    const TGUID gone = many[599]->GetGUID();
    // RemoveGuest hands the guest over to the test, so he is out of the event but still exists
    // while his node is dropped. He is freed only after that, and the following update has to
    // manage without him.
    std::unique_ptr<TQV_Guest> removed = w.ev->GetGuestList().RemoveGuest(many[599]);
    f->RemoveGuestNode(gone);
    removed.reset();
    f->UpdateActions();
    EXPECT_EQ(f->GetSelCount(), 1);
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{many[5]});
    EXPECT_TRUE(enabled("MODIFYGUEST") && enabled("FINDGUESTSEAT") && enabled("UNSEATGUESTS"));

    // A selected group counts its visible members.
    Select(*f, {family});
    f->UpdateActions();
    EXPECT_EQ(f->GetSelCount(), 2);
    EXPECT_TRUE(enabled("MODIFYGROUP"));
    EXPECT_FALSE(enabled("UNSEATGUESTS"));
}

TEST_F(GuestTreeTest, AuthorisationCategoriesNeedALoggedInUserWithTheRights)
{
    auto f = MakeFrame();
    Select(*f, {anna, bert});
    QAction* b = f->FindFrameAction("TOGGLE_USERAUTH_B");
    // The action is triggered with nobody logged in and must leave the guests in the default
    // category.
    b->trigger();  // nobody logged in: nothing
    EXPECT_EQ(anna->GetEGuestAuth(), sa_UserDefault);
    // Main form and event host each keep a login of their own, and the test sets both before it
    // expects the action to be enabled.
    main.LoggedIn = true;
    w.host.LoggedIn = true;
    f->UpdateActions();
    EXPECT_TRUE(b->isEnabled());
    EXPECT_TRUE(f->FindFrameAction("TOGGLE_USERAUTH_ALL")->isChecked());
    b->trigger();
    EXPECT_EQ(anna->GetEGuestAuth(), sa_userB);
    EXPECT_EQ(bert->GetEGuestAuth(), sa_userB);
    f->UpdateActions();
    EXPECT_TRUE(b->isChecked());
    // Without the category the command refuses, whatever its stale state.
    main.Categories.erase(3);
    // UpdateActions is not called after the category is taken away, so the refusal has to come
    // from the command and not from a disabled action.
    f->FindFrameAction("TOGGLE_USERAUTH_C")->trigger();
    EXPECT_EQ(anna->GetEGuestAuth(), sa_userB);
}

TEST_F(GuestTreeTest, DragsCarryOnlyGuestsTheUserMayHandle)
{
    // Cora is put in a category the user does not have, while Anna and Bert stay in the default
    // one. A drag from Friends would have nobody in it, and then there is no drag object at all
    // rather than an empty one. A drag from Family carries both members in their order.
    cora->SetEGuestAuth(sa_userA);
    w.host.LoggedIn = true;
    w.host.User.Categories = {0};
    auto f = MakeFrame();
    Select(*f, {friends});
    EXPECT_EQ(f->MakeDragObject(), nullptr);  // only Cora, in category A
    Select(*f, {family});
    std::shared_ptr<TGuestDragObject> drag = f->MakeDragObject();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->Guests(), (std::vector<TQV_Guest*>{anna, bert}));
}

TEST_F(GuestTreeTest, GuestDropsMoveNodesInBothTreesAndForeignDragsAreRefused)
{
    auto first = MakeFrame();
    auto second = std::make_unique<TGuestTreeviewFrame2>();
    second->Create();
    // The pair tells the drop which two trees exist, so a drop in one window can move the node in
    // the other as well. It is a local object behind a global pointer, hence the reset to null
    // right after the drop.
    struct Pair : IQVGuestTreeHost {
        IQVGuestTreeView* A;
        IQVGuestTreeView* B;
        IQVGuestTreeView* GetFirstGuestTreeView() override { return A; }
        IQVGuestTreeView* GetSecondGuestTreeView() override { return B; }
    } pair;
    pair.A = first->TreeView();
    pair.B = second->TreeView();
    SetGuestTreeHost(&pair);

    auto drag = std::make_shared<TGuestDragObject>(dave);
    // The drag object stays in this process. StartDrag registers it and returns a token, the drop
    // gets only a text with that token, and EndDrag ends it. The object therefore has to live
    // until the drop is over.
    const uint64_t token = StartDrag(drag);
    const std::string mime = EncodeDragMime(*drag, token);
    const QModelIndex target = Node(*first, friends->GetGUID());
    EXPECT_EQ(first->DragOver(mime, target, true), Qt::MoveAction);
    ASSERT_TRUE(first->DragDrop(mime, target, true, false));
    EndDrag(token);
    SetGuestTreeHost(nullptr);
    EXPECT_EQ(dave->GetGroup(), friends);
    for (TGuestTreeviewFrame* f : {first.get(), static_cast<TGuestTreeviewFrame*>(second.get())})
        EXPECT_EQ(f->Model()->FindNode(dave->GetGUID())->Parent->Guid, friends->GetGUID());

    // A role is refused on a group node and when it has a group of its own; a role
    // picture needs a node.
    TRoleConfig roles;
    TQV_Role* host = roles.AddRole(1500, "Host", false, TGUID{});
    auto role = std::make_shared<TRoleDragObject>(host);
    const uint64_t roleToken = StartDrag(role);
    const std::string roleMime = EncodeDragMime(*role, roleToken);
    // The same drag is offered four times in turn. The group row is refused, Anna's row is
    // accepted as a link, the empty area is refused, and Anna's row is refused as well once the
    // role has a group of its own. The group is cleared again before the drag ends.
    EXPECT_EQ(first->DragOver(roleMime, target, true), Qt::IgnoreAction);
    EXPECT_EQ(first->DragOver(roleMime, Node(*first, anna->GetGUID()), true), Qt::LinkAction);
    EXPECT_EQ(first->DragOver(roleMime, QModelIndex(), false), Qt::IgnoreAction);
    host->SetGuestGroup(family);
    EXPECT_EQ(first->DragOver(roleMime, Node(*first, anna->GetGUID()), true), Qt::IgnoreAction);
    host->SetGuestGroup(nullptr);
    EndDrag(roleToken);

    // Address entries are taken once: a second drop finds none.
    auto entries = std::make_shared<TDBEntryDragObject>();
    // One empty record is enough, because the test looks only at who holds it. The drop on the
    // empty area takes the record out of the drag object, so its count falls to 0.
    entries->AddDBEntry(std::make_unique<TGenericDataSet>());
    const uint64_t dbToken = StartDrag(entries);
    const std::string dbMime = EncodeDragMime(*entries, dbToken);
    EXPECT_EQ(first->DragOver(dbMime, QModelIndex(), false), Qt::CopyAction);
    EXPECT_TRUE(first->DragDrop(dbMime, QModelIndex(), false, false));
    EXPECT_EQ(entries->Count(), 0);
    EndDrag(dbToken);

    // A payload of another process carries nothing.
    const std::string foreign = "guest;" + std::to_string(QCoreApplication::applicationPid() + 1) + ";" + std::to_string(token);
    EXPECT_EQ(first->DragOver(foreign, target, true), Qt::IgnoreAction);
    EXPECT_FALSE(first->DragDrop(foreign, target, true, false));
}

// Guests dropped on a group together: the guest lists hear of it once, not per guest
// (each notice refills both trees and the quick entry).
TEST_F(GuestTreeTest, ManyGuestsDroppedOnAGroupTellTheGuestListsOnce)
{
    std::vector<TQV_Guest*> dropped;
    for (int i = 0; i < 50; ++i)
        dropped.push_back(w.AddGuest("D", std::to_string(i)));
    auto f = MakeFrame();
    auto drag = std::make_shared<TGuestDragObject>();
    for (TQV_Guest* g : dropped)
        drag->AddGuest(g);
    const uint64_t token = StartDrag(drag);
    // Counting starts after the guests were added, so that only the notices of the drop are
    // measured.
    const size_t before = w.host.FGuestListNotices.size();
    ASSERT_TRUE(f->DragDrop(EncodeDragMime(*drag, token), Node(*f, friends->GetGUID()), true, false));
    EndDrag(token);
    EXPECT_EQ(w.host.FGuestListNotices.size() - before, 1u);
    // The drop holds the notices back while it works. This checks that the hold was released, as
    // otherwise later notices would wait forever.
    EXPECT_FALSE(w.host.FListeners.InListUpdate());
    for (TQV_Guest* g : dropped) {
        EXPECT_EQ(g->GetGroup(), friends);
        EXPECT_EQ(f->Model()->FindNode(g->GetGUID())->Parent->Guid, friends->GetGUID());
    }
}

// Many guests dropped together move in one change of each tree's rows, not one per guest
// (each would shift the rows after it and carry every selected and kept index along);
// they land where guest by guest, the last first, would put them.
TEST_F(GuestTreeTest, ManyGuestsDroppedMoveInOneStepToTheirPlaceInBothTrees)
{
    constexpr int kGuests = 1000;
    std::vector<TQV_Guest*> dropped;
    for (int i = 0; i < kGuests; ++i)
        dropped.push_back(w.AddGuest("D", std::to_string(i)));
    // Both frames stay alive through all three drops, so each case starts from the order the last
    // one left. The first drop brings the guests from the root into Friends and the other two
    // rearrange them within the group.
    auto first = MakeFrame();
    auto second = std::make_unique<TGuestTreeviewFrame2>();
    second->Create();
    struct Pair : IQVGuestTreeHost {
        IQVGuestTreeView* A;
        IQVGuestTreeView* B;
        IQVGuestTreeView* GetFirstGuestTreeView() override { return A; }
        IQVGuestTreeView* GetSecondGuestTreeView() override { return B; }
    } pair;
    pair.A = first->TreeView();
    pair.B = second->TreeView();
    SetGuestTreeHost(&pair);
    int changes = 0;
    for (TGuestTreeviewFrame* f : {first.get(), static_cast<TGuestTreeviewFrame*>(second.get())}) {
        // A model can announce moved rows in either of two ways, as a move or as a new layout.
        // Both trees add to the same counter, which therefore reaches 2 when each of them changes
        // once.
        QObject::connect(f->Model(), &QAbstractItemModel::rowsMoved, [&] { ++changes; });
        QObject::connect(f->Model(), &QAbstractItemModel::layoutChanged, [&] { ++changes; });
    }
    std::vector<TGUID> ids, reversed;
    for (TQV_Guest* g : dropped)
        ids.push_back(g->GetGUID());
    reversed.assign(ids.rbegin(), ids.rend());

    // The rows follow from moving guest by guest, the last first. Above Cora, D999 lands first and
    // D998 then goes between him and her, which ends as D999 down to D0 and then Cora. Below her,
    // each one pushes the earlier ones down and the order stays D0 to D999.
    struct Case {
        const char* name;
        TQV_GuestBase* target;
        bool above;
        // Friends' rows after the drop: the dropped guests, then Cora or before her.
        bool guestsFirst;
        bool inReverse;
    };
    const Case cases[] = {
        {"on the group", friends, false, true, false},
        {"below Cora", cora, false, false, false},
        {"above Cora", cora, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QItemSelection picked;
        for (TQV_Guest* g : dropped) {
            const QModelIndex i = Node(*first, g->GetGUID());
            picked.select(i, i);
        }
        first->TreeView()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto drag = std::make_shared<TGuestDragObject>();
        for (TQV_Guest* g : dropped)
            drag->AddGuest(g);
        const uint64_t token = StartDrag(drag);
        changes = 0;
        // Taken after the selection and the drag are set up, so the limit of 20 covers the drop
        // alone. One renumbering per guest would be 1000.
        const int64_t renumbers = first->Model()->RowRenumbers();
        ASSERT_TRUE(first->DragDrop(EncodeDragMime(*drag, token), Node(*first, c.target->GetGUID()), true, c.above));
        EndDrag(token);
        EXPECT_LE(changes, 2);
        EXPECT_LE(first->Model()->RowRenumbers() - renumbers, 20);
        // Cora is added to the copied list at the end or at the front, which gives the full
        // expected rows of the group, 1001 in number.
        std::vector<TGUID> want = c.inReverse ? reversed : ids;
        want.insert(c.guestsFirst ? want.end() : want.begin(), cora->GetGUID());
        for (TGuestTreeviewFrame* f : {first.get(), static_cast<TGuestTreeviewFrame*>(second.get())}) {
            const TGuestTreeNode* group = f->Model()->FindNode(friends->GetGUID());
            ASSERT_NE(group, nullptr);
            std::vector<TGUID> rows;
            for (const auto& n : group->Children)
                rows.push_back(n->Guid);
            EXPECT_TRUE(rows == want) << "the group's rows are not in the order of the drop";
            // The order of the children alone does not prove that the model finds their rows. Each
            // child is asked for its row too, since stored numbers could still be those from
            // before the move.
            for (size_t i = 0; i < group->Children.size(); ++i)
                EXPECT_EQ(f->Model()->RowOf(group->Children[i].get()), int(i));
        }
        for (TQV_Guest* g : dropped)
            EXPECT_EQ(g->GetGroup(), friends);
        // The selection stays on the guests moved.
        EXPECT_EQ(first->GetSelectedGuests().size(), size_t(kGuests));
    }
    SetGuestTreeHost(nullptr);
}

// A selection of hundreds of scattered rows keeps its guests through a drop, a sort and
// another window's deletion, and Qt is not left to carry each selected row through the
// change as a kept index (a parent asked of each, many times over, in its merges).
TEST_F(GuestTreeTest, AScatteredSelectionGoesThroughMovesSortsAndRemovalsByNode)
{
    constexpr int kGuests = 1200;
    std::vector<TQV_Guest*> loose;
    // 7919 shares no factor with 1200, so the formula hits each number from 0 to 1199 once, in a
    // scrambled order: 0, 719, 238 and so on. Names are unique, yet the list's order differs from
    // the order by name, and the sort really has to move rows.
    for (int i = 0; i < kGuests; ++i)
        loose.push_back(w.AddGuest("L" + std::to_string((i * 7919) % kGuests), "Loose"));
    std::set<std::string> picked;
    std::vector<TGUID> gone;
    std::shared_ptr<TGuestDragObject> drag;
    struct Case {
        const char* name;
        // Each case has two halves. What prepare does is not watched; act holds the change of the
        // rows whose kept indexes are counted.
        std::function<void(TGuestTreeviewFrame&)> prepare, act;
    };
    const auto nothing = [](TGuestTreeviewFrame&) {};
    const Case cases[] = {
        {"a sort by name", nothing, [](TGuestTreeviewFrame& f) { f.HeaderClick(0); }},
        {"unselected guests deleted in another window",
         [&](TGuestTreeviewFrame&) {
             gone.clear();
             w.host.Listeners().BeginListUpdate();
             // The guest's position is worked out from his address in the vector, and every third
             // one goes unless he is selected. exchange() leaves a null in his place, so that
             // later cases, which use the same vector, skip him. The notices stay on hold until
             // act has dropped the nodes, otherwise a refill would do the work.
             for (TQV_Guest*& g : loose)
                 if (g && (&g - loose.data()) % 3 == 1 && !picked.count(GUIDToString(g->GetGUID()))) {
                     gone.push_back(g->GetGUID());
                     std::exchange(g, nullptr)->Delete();
                 }
         },
         [&](TGuestTreeviewFrame& f) {
             f.RemoveGuestNodes(gone);
             w.host.Listeners().EndListUpdate();
         }},
        {"the selection dropped on a group", [&](TGuestTreeviewFrame& f) { drag = f.MakeDragObject(); },
         [&](TGuestTreeviewFrame& f) {
             ASSERT_TRUE(drag);
             drag->DropOnTreeNode(f.TreeView(), f.Model()->FindNode(friends->GetGUID()), TQVDropMode::dmOnNode);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = MakeFrame();
        picked.clear();
        {
            QItemSelection scattered;
            // Every second root row is picked, groups excepted, so the ranges cannot merge into
            // longer ones. The guests are remembered by GUID, because the rows change in each
            // case.
            for (const auto& n : f->Model()->RootNodes())
                if (!n->IsGroup && f->Model()->RowOf(n.get()) % 2 == 0) {
                    picked.insert(GUIDToString(n->Guid));
                    const QModelIndex i = f->Model()->IndexOf(n.get());
                    scattered.select(i, i);
                }
            f->TreeView()->selectionModel()->select(scattered, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // Guards the test itself: with only a few rows selected, the limit on kept indexes below
        // would hold without proving anything.
        ASSERT_GT(picked.size(), size_t(kGuests / 4));
        c.prepare(*f);
        // What Qt keeps through each change of the rows' layout (its own selection first).
        qsizetype kept = 0;
        // Qt calls slots in the order they were connected. This one was connected last and so sees
        // what the selection model and the view have already stored for the change. It is
        // disconnected right after the command, since it writes to a variable local to this round.
        const QMetaObject::Connection watch =
            QObject::connect(f->Model(), &QAbstractItemModel::layoutAboutToBeChanged,
                             [&] { kept = std::max(kept, f->Model()->HoldIndexes().first.size()); });
        c.act(*f);
        QObject::disconnect(watch);
        EXPECT_LE(kept, 16) << "the selected rows went through the change as Qt's kept indexes";
        std::set<std::string> selected;
        for (const TQV_Guest* g : f->GetSelectedGuests())
            selected.insert(GUIDToString(g->GetGUID()));
        EXPECT_EQ(selected, picked);
        EXPECT_EQ(f->GetSelCount(), int(picked.size()));
        // The view's selection is compared for every node, groups and fixture guests included, so
        // a row selected by mistake is found as well as one that was lost.
        for (const TGuestTreeNode* n : f->Model()->AllNodes())
            EXPECT_EQ(f->TreeView()->selectionModel()->isSelected(f->Model()->IndexOf(n)),
                      picked.count(GUIDToString(n->Guid)) > 0);
    }
}

// Guests ctrl-clicked or selected in one step (as Select All does), a shift-click from the
// last of them, a sort or another window's deletion, then a shift-click: it takes the place
// of what Qt holds as the part the next shift-click replaces, the same however many ranges
// the selection has (Qt's way and the frame's alike).
TEST_F(GuestTreeTest, AShiftClickAfterASortOrARemovalReplacesWhatItReplacesWithoutThem)
{
    std::vector<TQV_Guest*> loose;
    // Two-digit numbers, L10 to L69, make the order by text the same as the order by number.
    for (int i = 0; i < 60; ++i)
        loose.push_back(w.AddGuest("L" + std::to_string(10 + i), "Loose"));
    // Each round with a removal takes the last guest still there. There are eight such rounds, so
    // numbers 59 down to 52 go. The highest number the selections use is 38 + 10 = 48, and no
    // round meets a guest deleted earlier.
    int goneAt = 59;
    for (const bool inOneStep : {false, true})
        for (const bool removal : {false, true})
            for (const bool shiftedBefore : {false, true})
                for (const int picked : {8, 20}) {
                    SCOPED_TRACE(::testing::Message() << "in one step " << inOneStep << ", removal " << removal
                                                      << ", shift-click before " << shiftedBefore << ", picked " << picked);
                    auto f = MakeFrame();
                    QItemSelectionModel* sm = f->TreeView()->selectionModel();
                    const auto at = [&](int i) { return Node(*f, loose[size_t(i)]->GetGUID()); };
                    // As the view asks a shift-click from the anchor.
                    const auto shiftClick = [&](int from, int to) {
                        // SelectCurrent replaces only what the selection model holds as its
                        // current part and leaves settled parts alone. Which rows count as current
                        // after a sort or a removal is exactly what the test is about.
                        sm->select(QItemSelection(at(from), at(to)),
                                   QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
                    };
                    sm->clearSelection();
                    QItemSelection runs;
                    // Rows 0, 2, 4 and so on are picked, so each guest is a range of his own.
                    // Ranges for ReplaceSelection are built up to the last column, because they
                    // are given as they are and not widened by the Rows flag as in the other
                    // branch.
                    for (int i = 0; i < picked; ++i)
                        if (inOneStep)
                            runs.append(QItemSelectionRange(at(2 * i), at(2 * i).siblingAtColumn(f->Model()->columnCount() - 1)));
                        else
                            sm->select(at(2 * i), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
                    if (inOneStep)
                        f->TreeView()->ReplaceSelection(runs);
                    // The anchor is the last guest picked: number 14 for 8 guests, 38 for 20.
                    const int anchor = 2 * (picked - 1);
                    if (shiftedBefore)
                        shiftClick(anchor, anchor + 10);
                    if (removal) {
                        const TGUID gone = loose[size_t(goneAt)]->GetGUID();
                        // The bracket keeps the list's notice from refilling the tree, so that
                        // only RemoveGuestNodes changes the rows.
                        f->BeginGuestListEdit();
                        std::exchange(loose[size_t(goneAt--)], nullptr)->Delete();
                        f->RemoveGuestNodes({gone});
                        f->EndGuestListEdit();
                    } else {
                        f->HeaderClick(0);  // by name: the same order
                    }
                    shiftClick(anchor, anchor + 3);
                    // A shift-click replaces a selection made in one step; Qt fixes what is
                    // selected before rows go, as before a click without shift.
                    std::set<TQV_Guest*> expected;
                    // Traced for 8 guests: ctrl-clicks and a sort leave 0, 2 to 14 and add 14 to
                    // 17. Picked in one step and sorted, only 14 to 17 remain. In one step with a
                    // removal, the eight picked were settled before the row went, so they stay
                    // beside 14 to 17.
                    if (!inOneStep || (removal && !shiftedBefore))
                        for (int i = 0; i < picked; ++i)
                            expected.insert(loose[size_t(2 * i)]);
                    // With an earlier shift-click and a removal, the rows 14 to 24 were settled
                    // before the row went. The later, shorter shift-click cannot take them back,
                    // so the range expected is the long one.
                    for (int i = anchor; i <= anchor + (removal && shiftedBefore ? 10 : 3); ++i)
                        expected.insert(loose[size_t(i)]);
                    const std::vector<TQV_Guest*> selected = f->GetSelectedGuests();
                    EXPECT_EQ(std::set<TQV_Guest*>(selected.begin(), selected.end()), expected);
                    EXPECT_EQ(f->GetSelCount(), int(expected.size()));
                }
}

TEST_F(GuestTreeTest, RoleAndPictureDropsReachTheGuestsAndTellTheEvent)
{
    auto f = MakeFrame();
    TRoleConfig roles;
    TQV_Role* host = roles.AddRole(1500, "Host", false, TGUID{});
    Select(*f, {anna, bert});
    // Take() returns the recorded calls and empties the record. It is called for that effect here,
    // and once more before the second drop, so that each drop is judged by its own calls.
    w.rest.Take();

    // Onto a selected guest: every selected guest takes the role.
    auto role = std::make_shared<TRoleDragObject>(host);
    const uint64_t roleToken = StartDrag(role);
    w.host.FModifiedCalls.clear();
    ASSERT_TRUE(f->DragDrop(EncodeDragMime(*role, roleToken), Node(*f, bert->GetGUID()), true, false));
    EndDrag(roleToken);
    EXPECT_EQ(anna->GetRole(), 1500);
    EXPECT_EQ(bert->GetRole(), 1500);
    EXPECT_NE(cora->GetRole(), 1500);
    // Two guests changed, but the event is told once that it was modified.
    EXPECT_EQ(w.host.FModifiedCalls, std::vector<bool>{true});

    // Onto a guest outside the selection: only he takes the picture, as his own.
    TQV_RoleImage picture(&roles);
    picture.FUniqueID = TGUID::NewGUID();
    auto image = std::make_shared<TRoleImageDragObject>(&picture);
    const uint64_t imageToken = StartDrag(image);
    w.host.FModifiedCalls.clear();
    w.rest.Take();
    ASSERT_TRUE(f->DragDrop(EncodeDragMime(*image, imageToken), Node(*f, dave->GetGUID()), true, false));
    EndDrag(imageToken);
    EXPECT_EQ(dave->GetFieldValue("IMAGE"), GUIDToString(picture.imageguid()));
    EXPECT_EQ(dave->GetFieldValue("OWN_IMAGE"), "1");
    EXPECT_NE(anna->GetFieldValue("IMAGE"), GUIDToString(picture.imageguid()));
    // Each of his fields the picture wrote queues him: he is the one guest queued.
    std::set<std::string> marked;
    // A set is used because the same guest may be queued several times, once for each field
    // written. What counts is that no other guest appears in it.
    for (const std::string& c : w.rest.Take())
        if (c.starts_with("mark TQV_Guest"))
            marked.insert(c);
    EXPECT_EQ(marked, std::set<std::string>{"mark TQV_Guest " + dave->GetRESTURI()});
    ASSERT_FALSE(w.host.FModifiedCalls.empty());
    EXPECT_TRUE(w.host.FModifiedCalls.back());
}

// A root row would normally start further left than a member. The view shifts the first column of
// an ungrouped guest by one indentation, so Dave starts where Anna does while the group keeps its
// place. The second column must not take part in the shift.
TEST_F(GuestTreeTest, UngroupedGuestsLineUpWithGroupMembers)
{
    auto f = MakeFrame();
    f->show();
    QTreeView* tree = f->TreeView();
    tree->expandAll();
    const QRect group = tree->visualRect(Node(*f, family->GetGUID()));
    const QRect member = tree->visualRect(Node(*f, anna->GetGUID()));
    const QRect single = tree->visualRect(Node(*f, dave->GetGUID()));
    EXPECT_EQ(member.left(), group.left() + tree->indentation());
    EXPECT_EQ(single.left(), member.left());
    // Other columns keep their place.
    EXPECT_EQ(tree->visualRect(Node(*f, dave->GetGUID()).siblingAtColumn(1)).left(),
              tree->visualRect(Node(*f, anna->GetGUID()).siblingAtColumn(1)).left());
}

TEST_F(GuestTreeTest, AGuestFreedBetweenNoticesIsNeverRead)
{
    auto f = MakeFrame();
    const TGUID id = bert->GetGUID();
    // Taken out and freed without a notice: the tree still has his node.
    std::unique_ptr<TQV_Guest> gone = w.ev->GetGuestList().RemoveGuest(bert);
    // From here on the tree has a node for a guest whose memory is gone. The node must answer null
    // and an empty text instead of following a pointer it remembers, and it must do so in each
    // place that reads nodes: selection, painting, sorting and search.
    gone.reset();
    bert = nullptr;
    TGuestTreeNode* n = f->Model()->FindNode(id);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(f->Model()->CellText(n, 0).isEmpty());
    EXPECT_EQ(n->GetNodeGuest(), nullptr);
    Select(*f, {family});
    EXPECT_EQ(f->GetSelectedGuests(), std::vector<TQV_Guest*>{anna});
    f->show();
    // repaint() paints at once, not at the next turn of the event loop, so the cells are read
    // while the stale node is still in the tree.
    f->TreeView()->viewport()->repaint();
    f->HeaderClick(1);  // sorting reads every node
    EXPECT_TRUE(f->FindGuestByName("anna", TSearchDirection::sdBelow, false, true));
}

// Two windows share one main form but keep their own sort column and view mode, saved under
// different sections. Sorting by column 1 in one and by 2 in the other shows that neither
// overwrites the other; the default of -5 would betray a value that was not saved.
TEST_F(GuestTreeTest, WindowsDockKeepSeparateLayoutsAndFollowTheLanguage)
{
    TDockedTreeWindows docked(main);
    TFormGuestTree* one = GuestTreeWindow();
    TFormGuestTree2* two = GuestTreeWindow2();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Id(), "GUESTTREE");
    EXPECT_EQ(two->Id(), "GUESTTREE2");
    EXPECT_EQ(one->HostDockSite(), &docked.left);
    EXPECT_EQ(docked.manager.FindForm("GUESTTREE2"), two);
    for (TFormGuestTree* win : {one, static_cast<TFormGuestTree*>(two)})
        EXPECT_EQ(win->GuestTreeviewFrame->TreeView()->font().pixelSize(), 11);

    one->GuestTreeviewFrame->HeaderClick(1);
    two->GuestTreeviewFrame->HeaderClick(2);
    EXPECT_EQ(main.Settings->ReadInteger("GuestTree Config", "SortColumn", -5), 1);
    EXPECT_EQ(main.Settings->ReadInteger("GuestTree2 Config", "SortColumn", -5), 2);
    two->GuestTreeviewFrame->SetViewMode(TTreeViewMode::tvmHideGroups);
    EXPECT_EQ(one->GuestTreeviewFrame->ViewMode(), TTreeViewMode::tvmShowGroups);

    // DATABASE of the second tree only toggles its check mark.
    QAction* db = two->GuestTreeviewFrame->FindFrameAction("DATABASE");
    ASSERT_NE(db, nullptr);
    db->trigger();
    EXPECT_TRUE(db->isChecked());

    // Closing the second window puts it, hidden, into the left dock site.
    two->FormClose();
    EXPECT_EQ(two->HostDockSite(), &docked.left);
    EXPECT_TRUE(two->isHidden());

    docked.left.resize(320, 420);
    docked.left.show();
    one->Execute("FINDGUEST");
    one->GuestTreeviewFrame->FindEdit->setText("an");
    Testing::SaveScreenshot(&docked.left, "guesttree_window");
    EXPECT_EQ(ShowGuestTree2(&docked.manager), two);
    docked.pages.DockForm(two);
    two->show();
    docked.pages.resize(700, 400);
    docked.pages.show();
    Testing::SaveScreenshot(&docked.pages, "guesttree2_window");

    // A title no language has is set first, so the check proves that UpdateFormUIL wrote the
    // caption and did not just leave it.
    one->setWindowTitle("x");
    one->UpdateFormUIL();
    EXPECT_EQ(one->windowTitle().toStdString(), GetUILText("FORM_CAPTIONS", "GUESTTREE", "GUESTTREE"));
    // The windows go while the dock manager and its containers are still alive, and the global
    // function must return null afterwards instead of a freed window.
    FreeGuestTreeWindows();
    EXPECT_EQ(GuestTreeWindow(), nullptr);
}

TEST_F(GuestTreeTest, SeatGuestsSubmenuListsTheRooms)
{
    w.AddRoom("Hall & Garden");
    w.AddRoom("Barn");
    auto f = MakeFrame();
    Select(*f, {anna});
    // The submenu is searched among the entries of the context menu, first one whose action has an
    // object name, then any entry that opens a menu. The test so does not depend on the submenu's
    // position.
    QMenu* rooms = nullptr;
    for (QAction* a : f->PopupMenu1->actions())
        if (a->menu() && a->objectName().isEmpty() == false)
            rooms = a->menu();
    if (!rooms)
        for (QAction* a : f->PopupMenu1->actions())
            if (a->menu())
                rooms = a->menu();
    ASSERT_NE(rooms, nullptr);
    for (int round = 0; round < 2; ++round) {  // rebuilt, not appended, each time
        // The signal is sent by hand, which fills the menu as opening it would without a popup on
        // the screen. Each round expects the two fixed entries and two rooms; appending instead of
        // rebuilding would give six in the second.
        emit rooms->aboutToShow();
        const QList<QAction*> items = rooms->actions();
        ASSERT_EQ(items.size(), 4);
        // Qt takes a single ampersand in a menu text as the mark of a shortcut key, so one in a
        // room's name has to be doubled to be seen.
        EXPECT_EQ(items[2]->text().toStdString(), "in Room \"Hall && Garden\"");
        EXPECT_EQ(items[3]->text().toStdString(), "in Room \"Barn\"");
    }
}

TEST_F(GuestTreeTest, ThePictureShowsStatePictureRolePictureAndCategoryMark)
{
    Testing::TFakeControlsHost controls;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    controls.RoleImages.Add(red);
    // All sixteen state pictures are the same blue, so the test need not know which of them
    // belongs to Anna's state.
    TImageList states(16, 16);
    for (int i = 0; i < 16; ++i)
        states.Add(blue);
    main.States = &states;
    anna->SetImageIndex(0);
    anna->SetEGuestAuth(sa_userA);
    auto f = MakeFrame();
    ASSERT_GT(f->AuthOverlayImages.Count(), 1);
    const QImage pic = f->Model()->data(Node(*f, anna->GetGUID()), Qt::DecorationRole).value<QPixmap>().toImage();
    // The picture is two squares of 16 pixels side by side, the state on the left and the role on
    // the right. Pixel (2, 2) therefore lies in the state picture.
    ASSERT_EQ(pic.size(), QSize(32, 16));
    EXPECT_EQ(QColor(pic.pixel(2, 2)), QColor(Qt::blue));  // the state picture first
    // The picture is asked of the model again at each call, so the two calls below show it before
    // and after the change of category. Both parts are brought to the same pixel format, so that a
    // difference means different pixels.
    const auto roleArea = [&] {
        const QImage p = f->Model()->data(Node(*f, anna->GetGUID()), Qt::DecorationRole).value<QPixmap>().toImage();
        return p.copy(16, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
    };
    const QImage marked = roleArea();
    anna->SetEGuestAuth(sa_UserDefault);
    const QImage unmarked = roleArea();
    EXPECT_NE(marked, unmarked);  // the default category has no mark
    EXPECT_EQ(QColor(unmarked.pixel(8, 8)), QColor(controls.RoleImages.GetImage(0).pixel(8, 8)));
}

namespace {
// What a tree shows, row by row (indent, cells, hidden, open, selected, current), its top
// row and its status line.
std::vector<std::string> Shown(TGuestTreeviewFrame& f)
{
    std::vector<std::string> out;
    TGuestTreeView* t = f.TreeView();
    const QAbstractItemModel* m = t->model();
    // A lambda cannot call itself by name, so the walk goes through a std::function. Each row
    // becomes one line, children indented by two blanks per level, for example two blanks, the
    // cells with a bar after each, then " hidden" or " selected". Hidden rows are written too, so
    // two trees differ even if only a flag does.
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            std::string row(size_t(depth) * 2, ' ');
            for (int c = 0; c < m->columnCount(); ++c)
                row += m->index(r, c, parent).data().toString().toStdString() + "|";
            if (t->isRowHidden(r, parent))
                row += " hidden";
            if (t->isExpanded(i))
                row += " open";
            if (t->selectionModel()->isRowSelected(r, parent))
                row += " selected";
            // The current cell may lie in any column, so it is moved to column 0 before it is
            // compared with the row.
            if (t->currentIndex().isValid() && t->currentIndex().siblingAtColumn(0) == i)
                row += " current";
            out.push_back(row);
            walk(i, depth + 1);
        }
    };
    walk({}, 0);
    // The row at the top left corner of the view stands for the scroll position, which a change
    // should leave as a refill does.
    out.push_back("top: " + t->indexAt(QPoint(1, 1)).data().toString().toStdString());
    out.push_back("status: " + f.StatusBar1->currentMessage().toStdString());
    return out;
}

// Nodes added and dropped one by one show what a refill shows.
class GuestTreeIncrementalTest;
// Prepare brings the frame into a state and may be null; Change adds or drops guests and tells the
// frame by its calls. Both are plain function pointers, so the lambdas in the table cannot capture
// and get the test object as an argument.
struct IncrementalCase {
    const char* Name;
    void (*Prepare)(GuestTreeIncrementalTest&, TGuestTreeviewFrame&);
    void (*Change)(GuestTreeIncrementalTest&, TGuestTreeviewFrame&);
};

// Lets the frames make the filter actions.
class FilterFrameHost : public IQVTreeFrameHost {
public:
    // The frames get the set by pointer and this class does not own it. Set may be null until the
    // test gives it a value.
    const TQV_FilterSet* FilterSet() const override { return Set; }
    void ForgetContext() override {}
    const TQV_FilterSet* Set = nullptr;
};

// The filters made "show the confirmed" and one of no condition, which shows everyone,
// for the frames through host.
void UseConfirmedAndAllFilters(TQV_FilterSet& filters, FilterFrameHost& host)
{
    // Starts from an empty set so that the fixture's filter is replaced and not added to. The host
    // is then installed globally, and the caller has to take it back with
    // SetTreeFrameHost(nullptr) while both arguments still exist.
    filters = TQV_FilterSet();
    filters.ReadText(R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS>
  <FILTER id="FLT_CONFIRMED" type="PERSONLIST_FILTER"><sel-condition value="CONFIRMED"/></FILTER>
  <FILTER id="FLT_ALL" type="PERSONLIST_FILTER"></FILTER>
</QV_FILTERS>)");
    host.Set = &filters;
    SetTreeFrameHost(&host);
}

class GuestTreeIncrementalTest : public GuestTreeTest, public ::testing::WithParamInterface<IncrementalCase> {
protected:
    void SetUp() override
    {
        // The base fills the filters first. The host must be installed before the test makes its
        // frame, because the frame makes its filter actions from it.
        GuestTreeTest::SetUp();
        frameHost.Set = &main.Filters;
        SetTreeFrameHost(&frameHost);
    }
    // The host is a member of this fixture and goes with it, so the global pointer is cleared at
    // the end of each test.
    void TearDown() override { SetTreeFrameHost(nullptr); }
    FilterFrameHost frameHost;

public:
    using GuestTreeTest::anna;
    using GuestTreeTest::bert;
    using GuestTreeTest::cora;
    using GuestTreeTest::family;
    using GuestTreeTest::friends;
    using GuestTreeTest::Node;
    using GuestTreeTest::Select;
    using GuestTreeTest::w;

    // A null group makes a guest without one. The state is set before the tree is told, since an
    // active filter decides at that moment whether the new row and its group are shown.
    void Add(TGuestTreeviewFrame& f, const char* first, const char* last, TQV_GuestGroup* group,
             TGuestState state = csUnconfirmed)
    {
        TQV_Guest* g = w.AddMember(first, last, group);
        g->SetGuestState(state);
        f.UpdateGuestNode(g);
    }
    // The GUID is read first because the guest is gone after Delete(). The event changes before
    // the tree does, the same order in which other windows report a removal.
    static void Remove(TGuestTreeviewFrame& f, TQV_Guest* g)
    {
        const TGUID id = g->GetGUID();
        g->Delete();
        f.RemoveGuestNode(id);
    }
    // Cora becomes the only confirmed guest, so the cases start with Friends and Cora shown and
    // everything else hidden.
    void FilterOn(TGuestTreeviewFrame& f)
    {
        cora->SetGuestState(csConfirmed);
        QAction* a = f.FindFrameAction("FLT_CONFIRMED");
        ASSERT_NE(a, nullptr);
        a->trigger();
    }
};

// GoogleTest uses this to print the parameter. Without it a failing case would be shown as the
// bytes of the structure.
void PrintTo(const IncrementalCase& c, std::ostream* os) { *os << c.Name; }

using T = GuestTreeIncrementalTest;
using F = TGuestTreeviewFrame;
// Each entry picks a situation in which adding a single row can go wrong: its place under a sort
// or without one, a group that has no node yet, groups that an active filter hides or shows,
// closed groups, a kept selection and removals. The comparison with a refill is made once for all
// of them in the test further down.
const IncrementalCase kIncrementalCases[] = {
    {"PlainGuestSortedByName", nullptr, [](T& t, F& f) { t.Add(f, "Bob", "Bloom", nullptr); }},
    {"GuestInAGroup", nullptr, [](T& t, F& f) { t.Add(f, "Ada", "Ames", t.family); }},
    {"GuestInAGroupWithoutNode", nullptr, [](T& t, F& f) { t.Add(f, "Zoe", "Zeller", t.w.Group("Club")); }},
    {"GuestsHiddenAndShownByTheActiveFilter", [](T& t, F& f) { t.FilterOn(f); },
     [](T& t, F& f) {
         // Four guests meet the filter differently: Una is hidden in a group that is shown, Val
         // appears as a root row, Zoe brings a new group that starts hidden, and Abe makes the
         // hidden Family appear because of him.
         t.Add(f, "Una", "Ulm", t.friends);
         t.Add(f, "Val", "Vance", nullptr, csConfirmed);
         t.Add(f, "Zoe", "Zeller", t.w.Group("Club"));      // a group with nobody to show
         t.Add(f, "Abe", "Aster", t.family, csConfirmed);  // his group shows again
     }},
    {"DescendingSort", [](T&, F& f) { f.HeaderClick(0); },
     [](T& t, F& f) {
         t.Add(f, "Bob", "Bloom", nullptr);
         t.Add(f, "Ada", "Ames", t.family);
     }},
    {"UnsortedFillOrder", [](T&, F& f) { f.HeaderClick(0), f.HeaderClick(0); },
     [](T& t, F& f) {
         t.Add(f, "Ada", "Ames", t.family);
         t.Add(f, "Bob", "Bloom", nullptr);
     }},
    {"EqualSortKeysKeepTheFillOrder", [](T&, F& f) { f.HeaderClick(2); },
     [](T& t, F& f) { t.Add(f, "Ada", "Ames", t.family); }},
    {"FlatList", [](T&, F& f) { f.SetViewMode(TTreeViewMode::tvmHideGroups); },
     [](T& t, F& f) {
         t.Add(f, "Ada", "Ames", t.family);
         t.Add(f, "Bob", "Bloom", nullptr);
     }},
    {"ClosedGroupAndSelectionStay",
     [](T& t, F& f) {
         // Family is closed and has no selected member, so adding Ada must not open it. Friends
         // gets a new member beside the selected Cora, whose selection has to survive the inserted
         // row.
         f.TreeView()->collapse(t.Node(f, t.family->GetGUID()));
         t.Select(f, {t.cora});
     },
     [](T& t, F& f) {
         t.Add(f, "Ada", "Ames", t.family);
         t.Add(f, "Cid", "Cole", t.friends);
     }},
    {"EveryGroupClosed",
     [](T& t, F& f) {
         f.TreeView()->collapse(t.Node(f, t.family->GetGUID()));
         f.TreeView()->collapse(t.Node(f, t.friends->GetGUID()));
     },
     [](T& t, F& f) { t.Add(f, "Ada", "Ames", t.family); }},
    {"UnsortedAfterRemovalsAndAdds", nullptr,
     [](T& t, F& f) {
         // Both members of Family go and two guests come, all while sorted by name. Going back to
         // unsorted then needs the guest list's present order, Cora, Dave, Bob, Ada, and not
         // positions remembered from the first filling.
         T::Remove(f, t.anna);
         T::Remove(f, t.bert);
         t.Add(f, "Bob", "Bloom", nullptr);
         t.Add(f, "Ada", "Ames", t.family);
         f.HeaderClick(0);  // descending, then unsorted: the fill order
         f.HeaderClick(0);
     }},
    {"RemovedGuests", [](T& t, F& f) { t.FilterOn(f); },
     [](T& t, F& f) {
         // Without Cora nobody in Friends passes the filter, so the group row has to be hidden
         // too. Bert was hidden already, so his removal changes the counts but no visible row.
         T::Remove(f, t.cora);  // the only one shown of his group
         T::Remove(f, t.bert);
     }},
};

// Guests ctrl-clicked under a filter, one of them then hidden (its guest changed and the
// tree refilled, or the filter put on again): a shift-click from the last one keeps the
// others picked, as it does when none is hidden. After Select All it replaces what stays,
// as it replaces all of it when none is hidden.
TEST_F(GuestTreeTest, AShiftClickAfterAPickedGuestIsHiddenKeepsWhatItKeepsWhenNoneIs)
{
    std::vector<TQV_Guest*> loose;
    for (int i = 0; i < 6; ++i)
        loose.push_back(w.AddGuest("L" + std::to_string(10 + i), "Loose"));
    for (const bool all : {false, true})
        for (const std::string how : {"none hidden", "refill", "filter again"}) {
            SCOPED_TRACE(::testing::Message() << how << (all ? ", select all" : ", ctrl-clicks"));
            // The previous round may have left number 5 unconfirmed, so all six are confirmed
            // again. The fixture's guests are not, hence the filter shows just these six.
            for (TQV_Guest* g : loose)
                g->SetGuestState(csConfirmed);
            FilterFrameHost host;
            host.Set = &main.Filters;
            SetTreeFrameHost(&host);
            auto f = MakeFrame();
            // The host is needed only while the frame is being made, for its filter actions. It is
            // local to this round and is taken back at once.
            SetTreeFrameHost(nullptr);
            QAction* filter = f->FindFrameAction("FLT_CONFIRMED");
            ASSERT_NE(filter, nullptr);
            filter->trigger();
            QItemSelectionModel* sm = f->TreeView()->selectionModel();
            const auto at = [&](int i) { return Node(*f, loose[size_t(i)]->GetGUID()); };
            sm->clearSelection();
            if (all)
                f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
            else
                for (const int i : {1, 5, 3})
                    sm->select(at(i), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
            // The shift-click gives 3 and 4 in each round. After ctrl-clicks number 1 stays as
            // well, and number 5 only where he was not hidden. After Select All nothing else
            // stays, except in the refill round handled below.
            std::set<TQV_Guest*> expected{loose[3], loose[4]};
            if (!all)
                expected.insert(loose[1]);
            if (how == "none hidden") {
                if (!all)
                    expected.insert(loose[5]);
            } else {
                loose[5]->SetGuestState(csUnconfirmed);
                if (how == "refill")
                    f->FillGroupTree();
                else
                    f->ApplyFilter(main.GetFilter("FLT_CONFIRMED"));
            }
            sm->select(QItemSelection(at(3), at(4)), QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
            const std::vector<TQV_Guest*> selected = f->GetSelectedGuests();
            if (all && how == "refill") {
                // The refill settles what it puts back: everything shown stays selected.
                EXPECT_EQ(selected.size(), loose.size() - 1);
                continue;
            }
            EXPECT_EQ(std::set<TQV_Guest*>(selected.begin(), selected.end()), expected);
            EXPECT_EQ(f->GetSelCount(), int(expected.size()));
        }
}

} // namespace

TEST_P(GuestTreeIncrementalTest, ShowsWhatARefillShows)
{
    auto f = MakeFrame();
    f->show();
    if (GetParam().Prepare)
        GetParam().Prepare(*this, *f);
    // No reset during the change proves that the rows were changed one by one. A frame that simply
    // refilled itself would pass the comparison without testing anything.
    int resets = 0;
    QObject::connect(f->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Every notice waits, the group list's too, so only the calls reach the tree.
    w.host.Listeners().BeginListUpdate();
    GetParam().Change(*this, *f);
    // What the frame shows is written down first, then the same frame is filled anew and written
    // down again. The refill is the measure, so the two lists must agree line by line, scroll
    // position and status line included.
    const std::vector<std::string> incremental = Shown(*f);
    EXPECT_EQ(resets, 0);
    f->FillGroupTree();
    EXPECT_EQ(incremental, Shown(*f));
    // The notices are let go only after the comparison, since they would refill the tree as well.
    w.host.Listeners().EndListUpdate();
}

// GoogleTest builds the test names from these strings, so they must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GuestTreeIncrementalTest, ::testing::ValuesIn(kIncrementalCases),
                         [](const ::testing::TestParamInfo<IncrementalCase>& i) { return std::string(i.param.Name); });

TEST_F(GuestTreeTest, AnotherWindowsGuestEditHoldsTheRefillUnlessItTellsOfNoGuest)
{
    auto f = MakeFrame();
    int resets = 0;
    QObject::connect(f->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    f->BeginGuestListEdit();
    TQV_Guest* eve = w.AddGuest("Eve", "Eck");  // the guest list's notice
    f->UpdateGuestNode(eve);
    f->EndGuestListEdit();
    EXPECT_EQ(resets, 0);
    ASSERT_NE(f->Model()->FindNode(eve->GetGUID()), nullptr);

    // Told of nothing, the tree refills at the end, not before.
    f->BeginGuestListEdit();
    // The edits nest: the first end closes only the inner one, and the refill owed for Fay comes
    // with the second. Exactly one reset is expected, however many notices arrived in between.
    f->BeginGuestListEdit();
    TQV_Guest* fay = w.AddGuest("Fay", "Fox");
    f->EndGuestListEdit();
    EXPECT_EQ(resets, 0);
    f->EndGuestListEdit();
    EXPECT_EQ(resets, 1);
    EXPECT_NE(f->Model()->FindNode(fay->GetGUID()), nullptr);

    // A guest outside the event's list gets no node.
    TQV_Guest stranger(w.ev.get(), std::make_unique<TGenericDataSet>());
    stranger.SetGUID(TGUID::NewGUID());
    EXPECT_EQ(f->UpdateGuestNode(&stranger), nullptr);
    EXPECT_EQ(f->Model()->FindNode(stranger.GetGUID()), nullptr);
}

// Thousands of selected guests deleted at once: their nodes go in runs, with no walk of
// the rows after each and no read of the whole selection per guest, and both windows
// then show what a refill shows.
TEST_F(GuestTreeTest, DeletingThousandsOfSelectedGuestsWalksNoRowsPerGuestAndMatchesARefill)
{
    // Every third guest joins Friends, 800 members beside 1600 new root rows, so runs of deleted
    // rows occur on both levels.
    for (int i = 0; i < 2400; ++i)
        if (i % 3)
            w.AddGuest("Guest" + std::to_string(i), "Flat");
        else
            w.AddMember("Guest" + std::to_string(i), "Member", friends);
    TDockedTreeWindows docked(main);
    TGuestTreeviewFrame* one = GuestTreeWindow()->GuestTreeviewFrame;
    TGuestTreeviewFrame* two = GuestTreeWindow2()->GuestTreeviewFrame;
    one->AskYesNo = [](const std::string&, const std::string&) { return true; };
    int statusNotices = 0;
    QObject::connect(one->StatusBar1, &QStatusBar::messageChanged, [&] { ++statusNotices; });
    // A fixed seed repeats the same picks from run to run with the same standard library, so a
    // failure can be looked into again.
    std::mt19937 rng(126);
    // A random half, then most of the rest, then Select All.
    for (const double share : {0.5, 0.9, 1.0}) {
        SCOPED_TRACE(share);
        {
            // Gone before the command: its ranges would keep indexes Qt mends on every change.
            QItemSelection picked;
            std::bernoulli_distribution pick(share);
            for (TGuestTreeNode* n : one->Model()->AllNodes())
                if (!n->IsGroup && pick(rng)) {
                    const QModelIndex i = one->Model()->IndexOf(n);
                    picked.select(i, i);
                }
            one->TreeView()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // In the last round Select All replaces the picked guests, so the groups are selected too
        // and the deletion works on a few long runs.
        if (share == 1.0)
            one->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
        const int64_t walksOne = one->Model()->RowRenumbers(), walksTwo = two->Model()->RowRenumbers();
        const int64_t parentCalls = one->Model()->ParentCalls();
        const int64_t nodes = int64_t(one->Model()->AllNodes().size());
        // Set to 0 right before the command, because selecting has changed the status line
        // already. The whole deletion may write the line twice at most, not once per guest.
        statusNotices = 0;
        one->REMOVEPERSONExecute();
        EXPECT_LE(one->Model()->ParentCalls() - parentCalls, 20 * nodes) << "no walk of the selection per run of rows";
        EXPECT_LE(one->Model()->RowRenumbers() - walksOne, 4);
        EXPECT_LE(two->Model()->RowRenumbers() - walksTwo, 4);
        EXPECT_LE(statusNotices, 2);
        // Each window is compared with its own refill, since sort and view may differ. The refill
        // also lets the next round begin from freshly filled trees.
        for (TGuestTreeviewFrame* f : {one, two}) {
            const std::vector<std::string> shown = Shown(*f);
            f->FillGroupTree();
            EXPECT_EQ(shown, Shown(*f));
            int guestNodes = 0;
            for (TGuestTreeNode* n : f->Model()->AllNodes())
                guestNodes += n->IsGroup ? 0 : 1;
            EXPECT_EQ(guestNodes, w.ev->GetGuestList().GetCount());
        }
    }
    EXPECT_EQ(w.ev->GetGuestList().GetCount(), 0);
    FreeGuestTreeWindows();
}

TEST_F(GuestTreeTest, RemovingPersonsDropsTheirNodesInTheOtherWindowWithoutARefill)
{
    TDockedTreeWindows docked(main);
    TGuestTreeviewFrame* one = GuestTreeWindow()->GuestTreeviewFrame;
    TGuestTreeviewFrame* two = GuestTreeWindow2()->GuestTreeviewFrame;
    one->AskYesNo = [](const std::string&, const std::string&) { return true; };
    int resets = 0;
    // Only the second window's model is watched. The command runs in the first window, and the
    // second has to follow by dropping two rows, without a reset that would rebuild it.
    QObject::connect(two->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    const TGUID bertId = bert->GetGUID(), daveId = dave->GetGUID();
    Select(*one, {bert, dave});
    one->REMOVEPERSONExecute();
    EXPECT_EQ(resets, 0);
    for (TGuestTreeviewFrame* f : {one, two}) {
        EXPECT_EQ(f->Model()->FindNode(bertId), nullptr);
        EXPECT_EQ(f->Model()->FindNode(daveId), nullptr);
    }
    const std::vector<std::string> shown = Shown(*two);
    two->FillGroupTree();
    EXPECT_EQ(shown, Shown(*two));
    FreeGuestTreeWindows();
}

// Commands act on the guests the planner sees: rows a filter hides leave the selection,
// so a command on a selection made before filtering changes only the shown guests.
TEST_F(GuestTreeTest, CommandsOnASelectionPartlyHiddenByAFilterChangeOnlyShownGuests)
{
    TQV_Group* hall = w.AddRoom("Hall");
    w.AddTable(hall, 6, "T1");
    // The cases use the seats 0 to 2 by number, so the test stops here if there are fewer.
    ASSERT_GE(w.seats.size(), 3u);
    w.host.FSystemData.SetField("SYS_USE_GA_SEATING", "0");
    FakeProgress progress;
    main.Progress = &progress;
    struct Case {
        const char* command;
        std::function<void(TGuestTreeviewFrame&)> run;
    } cases[] = {
        {"invite", [](TGuestTreeviewFrame& f) { f.InviteSelectedGuests(); }},
        {"uninvite", [](TGuestTreeviewFrame& f) { f.UninviteSelectedGuests(); }},
        {"confirm", [](TGuestTreeviewFrame& f) { f.FindFrameAction("CONFIRMGUEST")->trigger(); }},
        {"unconfirm", [](TGuestTreeviewFrame& f) { f.FindFrameAction("UNCONFIRMGUEST")->trigger(); }},
        {"cancel", [](TGuestTreeviewFrame& f) { f.FindFrameAction("CANCELGUEST")->trigger(); }},
        {"seat", [](TGuestTreeviewFrame& f) { f.FindFrameAction("SEATGUEST")->trigger(); }},
        {"unseat", [](TGuestTreeviewFrame& f) { f.UnseatSelectedGuests(); }},
        {"remove", [](TGuestTreeviewFrame& f) { f.REMOVEPERSONExecute(); }},
    };
    // All cases share the same guests, so each round sets states, invitations and seats anew. The
    // removal has to stay the last entry, as it deletes Cora, whom the other cases need.
    for (const Case& c : cases) {
        const std::string command = c.command;
        SCOPED_TRACE(command);
        // Cora is the one the filter shows; the hidden three are seated and invited so
        // that every command could change them.
        for (TQV_Guest* g : {anna, bert, dave}) {
            g->SetGuestState(csUnconfirmed);
            // The hidden guests start on the opposite side of the command: not invited for
            // "invite", invited otherwise. A command that reached them would so change the
            // snapshot.
            g->SetInvited(command != "invite");
        }
        w.Seat(anna, w.seats[0]);
        w.Seat(dave, w.seats[1]);
        cora->SetGuestState(csConfirmed);
        cora->SetInvited(command == "uninvite");
        if (command == "unseat")
            w.Seat(cora, w.seats[2]);
        // Records whether the event still lists the guest, his invitation, his state and his seat,
        // which covers what the eight commands can change. Taken before the frame exists and again
        // after the command, the two must be equal.
        auto snapshot = [&](TQV_Guest* g) {
            return std::make_tuple(w.ev->GetGuestList().GuestFromGUID(g->GetGUID()) == g, g->GetInvited(),
                                   int(g->GetGuestState()),
                                   static_cast<void*>(g->GetSeat()));
        };
        const auto before = std::make_tuple(snapshot(anna), snapshot(bert), snapshot(dave));

        auto f = MakeFrame();
        std::vector<std::string> asked;
        f->AskYesNo = [&](const std::string& id, const std::string& arg) {
            asked.push_back(id + " " + arg);
            return true;
        };
        // The order is the point of the test: all four are selected while visible, and only then
        // does the filter hide three of them. The selection drops from 4 to 1 without any further
        // click.
        Select(*f, {anna, bert, cora, dave});
        EXPECT_EQ(f->GetSelCount(), 4);
        f->ApplyFilter(main.GetFilter("FLT_CONFIRMED"));
        EXPECT_EQ(f->GetSelCount(), 1) << "only the shown guest stays selected";
        ASSERT_EQ(f->SelectedNodes().size(), 1u);
        EXPECT_EQ(f->SelectedNodes().front()->Guid, cora->GetGUID());
        f->UpdateActions();
        const TGUID coraId = cora->GetGUID();
        c.run(*f);

        EXPECT_EQ(std::make_tuple(snapshot(anna), snapshot(bert), snapshot(dave)), before) << "hidden guests unchanged";
        if (command == "remove") {
            EXPECT_EQ(asked, std::vector<std::string>{"CONFIRM_PERSON_DELETE_SINGLE Cora Crane"});
            EXPECT_EQ(w.ev->GetGuestList().GuestFromGUID(coraId), nullptr) << "the shown guest goes";
        } else if (command == "invite" || command == "uninvite") {
            EXPECT_EQ(cora->GetInvited(), command == "invite");
        } else if (command == "seat") {
            EXPECT_NE(cora->GetSeat(), nullptr);
        } else if (command == "unseat") {
            EXPECT_EQ(cora->GetSeat(), nullptr);
        } else {
            EXPECT_EQ(cora->GetGuestState(), command == "confirm"     ? csConfirmed
                                             : command == "unconfirm" ? csUnconfirmed
                                                                      : csCancelled);
        }
        // Frees the seats so that the next round can seat Anna and Dave in the same places. After
        // the removal Cora no longer exists, and a null takes her place in the list.
        for (TQV_Guest* g : {anna, dave, command == "remove" ? nullptr : cora})
            if (g)
                w.seating->RemoveGuest(g);
    }
}

TEST_F(GuestTreeTest, SelectionCountsEachGuestOnceWhateverRowsNameHim)
{
    // The fixture: Family (Anna, Bert), Friends (Cora), Dave on his own: four persons.
    struct Case {
        // Guests are listed by their first mention. In {bert, family} Bert comes from his own row,
        // and the group then adds only Anna. A group and its member both name the same guest, who
        // still counts once.
        const char* what;
        std::vector<TQV_GuestBase*> rows;
        int count;
        std::vector<TQV_Guest*> guests;  // in selection order
    };
    const std::vector<Case> cases = {
        {"a group", {family}, 2, {anna, bert}},
        {"a group and one of its members", {family, anna}, 2, {anna, bert}},
        {"a member before his group", {bert, family}, 2, {bert, anna}},
        {"a one-member group and its member", {friends, cora}, 1, {cora}},
        {"two groups, their members and a guest", {family, anna, bert, friends, cora, dave}, 4, {anna, bert, cora, dave}},
        {"a guest, then a group", {dave, friends}, 2, {dave, cora}},
    };
    auto f = MakeFrame();
    for (const Case& c : cases) {
        f->TreeView()->selectionModel()->clearSelection();
        for (TQV_GuestBase* o : c.rows)
            f->TreeView()->selectionModel()->select(Node(*f, o->GetGUID()),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(f->GetSelCount(), c.count) << c.what;
        EXPECT_EQ(f->GetSelectedGuests(), c.guests) << c.what;
    }
    // Select All marks every group and every member row.
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    f->UpdateActions();
    // Six rows are selected, two groups and four guests, yet the count is of persons.
    EXPECT_EQ(f->GetSelCount(), 4);
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "4 of 4 persons in 2 groups selected");
    // A one-member group with its member is one guest: he can be edited.
    Select(*f, {cora});
    f->TreeView()->selectionModel()->select(Node(*f, friends->GetGUID()),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f->UpdateActions();
    EXPECT_TRUE(f->FindFrameAction("MODIFYGUEST")->isEnabled());
}

// Random events, selections, filters, guests added and removed, against what a plain
// walk over the event's guests says must be shown and selected.
TEST_F(GuestTreeTest, AFilterShowsAndKeepsSelectedWhatAWalkOverTheGuestsSays)
{
    FilterFrameHost frameHost;
    UseConfirmedAndAllFilters(main.Filters, frameHost);
    // The numbers of mt19937 are fixed by the C++ standard, and the test takes remainders of them
    // directly. The same rounds therefore come up on every platform, and the round and step in a
    // failure message are enough to find the case again.
    std::mt19937 rng(1260);
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        // Each round has an event of its own, declared before the frame, so the frame is destroyed
        // first.
        GuestTreeWorld world;
        std::vector<TQV_GuestGroup*> groups;
        std::vector<TQV_Guest*> guests;
        int made = 0;
        const auto addGuest = [&] {
            // Draws -1 up to the last group's number, where -1 means no group. With no groups at
            // all the remainder is always 0, so the guest goes to the root.
            const int g = int(rng() % (groups.size() + 1)) - 1;
            const std::string name = "P" + std::to_string(made++);
            TQV_Guest* guest = g < 0 ? world.AddGuest(name, "Flat") : world.AddMember(name, "Member", groups[size_t(g)]);
            guest->SetGuestState(rng() % 2 ? csConfirmed : csUnconfirmed);
            guests.push_back(guest);
            return guest;
        };
        for (int i = int(rng() % 5); i > 0; --i)
            groups.push_back(world.Group("G" + std::to_string(groups.size())));
        for (int i = int(rng() % 14); i > 0; --i)
            addGuest();
        auto f = MakeFrame();
        if (rng() % 5 == 0)
            f->SetViewMode(TTreeViewMode::tvmHideGroups);
        if (rng() % 3 == 0)
            f->HeaderClick(int(rng() % 3));
        const auto filterBy = [&](const char* id) {
            QAction* a = f->FindFrameAction(id);
            ASSERT_NE(a, nullptr) << id;
            a->trigger();
        };
        TGuestTreeModel* m = f->Model();
        QItemSelectionModel* sm = f->TreeView()->selectionModel();
        // Climbs from the node to the root and asks the view about each row on the way, because a
        // member of a hidden group is not visible even if his own row is not hidden. For a root
        // node the parent is null, which stands for the top level.
        const auto shownNow = [&](const TGuestTreeNode* n) {
            for (; n; n = n->Parent)
                if (f->TreeView()->isRowHidden(m->RowOf(n), m->IndexOf(n->Parent)))
                    return false;
            return true;
        };
        bool on = false;      // the filter of the confirmed
        bool active = false;  // a filter at all: a group with nobody shown is hidden
        for (int step = 0; step < 5; ++step) {
            SCOPED_TRACE(step);
            for (TQV_Guest* g : guests)
                if (rng() % 3 == 0)
                    g->SetGuestState(rng() % 2 ? csConfirmed : csUnconfirmed);
            // Some groups closed: their members stay selectable by Select All.
            for (TGuestTreeNode* n : m->AllNodes())
                if (n->IsGroup && rng() % 3 == 0)
                    f->TreeView()->collapse(m->IndexOf(n));
            // A selection of shown rows, or Select All.
            if (rng() % 4 == 0) {
                f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
            } else {
                sm->clearSelection();
                for (TGuestTreeNode* n : m->AllNodes())
                    if (shownNow(n) && rng() % 2)
                        sm->select(m->IndexOf(n), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            // Remembers GUIDs and not nodes, since some of the nodes are deleted before the
            // comparison.
            std::unordered_set<TGUID> before;
            for (TGuestTreeNode* n : m->AllNodes())
                if (sm->isSelected(m->IndexOf(n)))
                    before.insert(n->Guid);
            // Guests leave the event between the selection and the filter; the lists'
            // notices wait, so the tree hears of the changes by its calls first.
            world.host.Listeners().BeginListUpdate();
            // The index moves on only when nobody was erased, because erasing brings the next
            // guest to the same position.
            for (size_t i = 0; i < guests.size();)
                if (rng() % 8 == 0) {
                    const TGUID id = guests[i]->GetGUID();
                    guests[i]->Delete();
                    f->RemoveGuestNode(id);
                    guests.erase(guests.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
            // A group left with nobody shown is hidden at once and leaves the selection.
            for (TGuestTreeNode* n : m->AllNodes())
                if (!shownNow(n))
                    before.erase(n->Guid);
            on = rng() % 3 != 0;
            // From the first round on some filter is active, even if it is the one that shows
            // everyone. That matters for empty groups: they are hidden under any filter, but shown
            // when there is none.
            active = true;
            filterBy(on ? "FLT_CONFIRMED" : "FLT_ALL");
            std::unordered_set<TGUID> added;
            const auto check = [&] {
                // The oracle: a guest is shown when confirmed, a group when a member is.
                const auto guestShown = [&](const TGuestTreeNode* g) {
                    return !on || g->GetNodeGuest()->GetGuestState() == csConfirmed;
                };
                const auto groupShown = [&](const TGuestTreeNode* n) {
                    return !active || std::any_of(n->Children.begin(), n->Children.end(),
                                              [&](const auto& c) { return guestShown(c.get()); });
                };
                const auto shown = [&](const TGuestTreeNode* n) {
                    if (n->IsGroup)
                        return groupShown(n);
                    return guestShown(n) && (!n->Parent || groupShown(n->Parent));
                };
                // A guest can be named by his own row and by his group's row. The set counts him
                // once, which is what the frame's count and status line are held against.
                std::set<const TQV_Guest*> counted;
                size_t nodes = 0;
                for (TGuestTreeNode* n : m->AllNodes()) {
                    ++nodes;
                    const std::string name = m->CellText(n, 0).toStdString() + (on ? " filtered" : " all") +
                                             (added.count(n->Guid) ? " added" : "") + (before.count(n->Guid) ? " selected" : "") +
                                             (n->IsGroup ? "" : n->GetNodeGuest()->GetGuestState() == csConfirmed ? " confirmed" : " unconfirmed");
                    EXPECT_EQ(shownNow(n), shown(n)) << name;
                    // A row should be selected if it was so before the filter, was not added later
                    // and is shown. Groups follow the same rule, so a group whose last confirmed
                    // member is gone leaves the selection.
                    const bool selected = before.count(n->Guid) && !added.count(n->Guid) && shown(n);
                    EXPECT_EQ(sm->isSelected(m->IndexOf(n)), selected) << name;
                    if (selected && !n->IsGroup)
                        counted.insert(n->GetNodeGuest());
                    if (selected && n->IsGroup)
                        for (const auto& c : n->Children)
                            if (guestShown(c.get()))
                                counted.insert(c->GetNodeGuest());
                }
                // The flat list has no group nodes, so there the number of nodes is that of the
                // guests alone.
                EXPECT_EQ(nodes, guests.size() + (f->ViewMode() == TTreeViewMode::tvmShowGroups ? groups.size() : 0));
                EXPECT_EQ(f->GetSelCount(), int(counted.size()));
                EXPECT_EQ(f->GetSelectedGuests().size(), counted.size());
                EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(),
                          std::to_string(counted.size()) + " of " + std::to_string(guests.size()) + " persons in " +
                              std::to_string(groups.size()) + " groups selected");
            };
            check();
            // A group the filter hid left the selection, though a guest shown comes to it.
            for (TGuestTreeNode* n : m->AllNodes())
                if (!shownNow(n))
                    before.erase(n->Guid);
            // Guests come after the filter, shown or hidden by it.
            for (int i = int(rng() % 3); i > 0; --i)
                added.insert(f->UpdateGuestNode(addGuest())->Guid);

            check();
            // The notices, as the main window sends them: a refill shows the same.
            world.host.Listeners().EndListUpdate();
            check();
        }
    }
    SetTreeFrameHost(nullptr);
}

// Deleting guests under a filter leaves many groups with nobody shown: the rows hidden
// leave the selection in one pass after them, not one pass over the selection per group.
TEST_F(GuestTreeTest, GroupsHiddenByADeletionUnderAFilterLeaveTheSelectionTogether)
{
    std::vector<TQV_GuestGroup*> groups;
    std::vector<TGUID> going;
    for (int i = 0; i < 600; ++i) {
        // Each group gets one confirmed member and one hidden one, so deleting the confirmed one
        // leaves a group that exists but has nobody to show. The odd groups lose theirs, 300 of
        // the 600.
        groups.push_back(w.Group("Table" + std::to_string(i)));
        TQV_Guest* shown = w.AddMember("Shown" + std::to_string(i), "Member", groups.back());
        shown->SetGuestState(csConfirmed);
        w.AddMember("Hidden" + std::to_string(i), "Member", groups.back());
        if (i % 2)
            going.push_back(shown->GetGUID());
    }
    FilterFrameHost frameHost;
    frameHost.Set = &main.Filters;
    SetTreeFrameHost(&frameHost);
    auto f = MakeFrame();
    f->FindFrameAction("FLT_CONFIRMED")->trigger();
    f->FindFrameAction("GUESTLIST_SELECTALL")->trigger();
    ASSERT_EQ(f->GetSelCount(), 600);

    // The notices are on hold until the checks are done, so the counter measures RemoveGuestNodes
    // and not a refill. Once they are released, the refill must give the same count of 300.
    w.host.Listeners().BeginListUpdate();
    for (const TGUID& id : going)
        w.ev->GetGuestList().GuestFromGUID(id)->Delete();
    const int64_t indexesBefore = f->Model()->IndexCalls();
    f->RemoveGuestNodes(going);
    const int64_t asked = f->Model()->IndexCalls() - indexesBefore;
    // A few readings of the rows and the selection; one per group hidden is 300 times that.
    EXPECT_LE(asked, int64_t(20 * f->Model()->AllNodes().size())) << asked;
    for (size_t i = 0; i < groups.size(); ++i) {
        TGuestTreeNode* n = f->Model()->FindNode(groups[i]->GetGUID());
        EXPECT_EQ(n->Hidden, i % 2 == 1) << i;
        EXPECT_EQ(f->TreeView()->selectionModel()->isSelected(f->Model()->IndexOf(n)), i % 2 == 0) << i;
    }
    EXPECT_EQ(f->GetSelCount(), 300);
    // From 1200 members and the fixture's four, 300 are deleted, which leaves 904. The groups are
    // the 600 made here and the fixture's two, since groups without shown members still belong to
    // the event.
    EXPECT_EQ(f->StatusBar1->currentMessage().toStdString(), "300 of 904 persons in 602 groups selected");
    w.host.Listeners().EndListUpdate();
    EXPECT_EQ(f->GetSelCount(), 300);
    SetTreeFrameHost(nullptr);
}

// Nodes added, inserted, moved and removed at random against plain lists of GUIDs: rows,
// parents and lookups stay right, places handed back are taken again, and every node
// taken out goes back to the model's store.
TEST(GuestTreeModelTest, RandomAddsMovesAndRemovalsKeepRowsParentsAndLookups)
{
    Testing::ControlsApplication();
    // The model is used alone, without view, event or guests: it is given new GUIDs that name
    // nobody. Only the structure of rows and parents is tested here, so no cell text is asked for.
    TGuestTreeModel m;
    struct TExpected {
        TGUID Guid;
        bool Group;
        std::vector<TGUID> Members;
    };
    std::vector<TExpected> roots;
    std::mt19937 rng(20240611);
    // Returns a number from 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest
    // size_t; the callers check their lists for that before they draw.
    const auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    // Finds a group's member list by GUID at each use. The pointer returned points into roots and
    // holds only until roots is changed, which is why the steps below look it up again after
    // erasing.
    const auto listOf = [&](const TGUID* group) -> std::vector<TGUID>* {
        if (!group)
            return nullptr;
        for (TExpected& r : roots)
            if (r.Guid == *group)
                return &r.Members;
        return nullptr;
    };
    // Every guest node, in rows: (group or none, guest).
    const auto guests = [&] {
        // The group pointers in the result point into roots. They are good for choosing, but
        // anyone who changes roots has to copy the GUID out first.
        std::vector<std::pair<const TGUID*, TGUID>> out;
        for (const TExpected& r : roots) {
            if (!r.Group)
                out.emplace_back(nullptr, r.Guid);
            for (const TGUID& g : r.Members)
                out.emplace_back(&r.Guid, g);
        }
        return out;
    };
    const auto check = [&](int step) {
        size_t total = 0;
        // An ASSERT in a lambda leaves only the lambda, not the test. The loop therefore asks for
        // failures after each check and stops there itself.
        ASSERT_EQ(m.rowCount(), int(roots.size())) << step;
        for (size_t i = 0; i < roots.size(); ++i) {
            const QModelIndex ri = m.index(int(i), 0);
            TGuestTreeNode* rn = m.NodeOf(ri);
            ASSERT_TRUE(rn) << step;
            EXPECT_EQ(rn->Guid, roots[i].Guid) << step;
            EXPECT_EQ(rn->IsGroup, roots[i].Group) << step;
            EXPECT_EQ(rn->Parent, nullptr) << step;
            EXPECT_EQ(m.RowOf(rn), int(i)) << step;
            EXPECT_EQ(m.FindNode(roots[i].Guid), rn) << step;
            EXPECT_FALSE(m.parent(ri).isValid()) << step;
            ASSERT_EQ(m.rowCount(ri), int(roots[i].Members.size())) << step;
            ++total;
            for (size_t k = 0; k < roots[i].Members.size(); ++k) {
                const QModelIndex ci = m.index(int(k), 0, ri);
                TGuestTreeNode* cn = m.NodeOf(ci);
                ASSERT_TRUE(cn) << step;
                EXPECT_EQ(cn->Guid, roots[i].Members[k]) << step;
                EXPECT_EQ(cn->Parent, rn) << step;
                EXPECT_EQ(m.RowOf(cn), int(k)) << step;
                EXPECT_EQ(m.FindNode(cn->Guid), cn) << step;
                // The parent found from the child must be the very index the child was reached by.
                // Together with the row checks this closes the circle in which a view moves
                // through the model.
                EXPECT_EQ(m.parent(ci), ri) << step;
                ++total;
            }
        }
        // The nodes held by the store must be as many as the rows just counted. A node taken out
        // of the tree but not handed back would make the store's number larger.
        EXPECT_EQ(m.StoredNodes(), total) << step;
        EXPECT_EQ(m.AllNodes().size(), total) << step;
    };

    for (int step = 0; step < 600; ++step) {
        const auto all = guests();
        // Clearing everything is number 8 and can come up only in each 150th step, where nine
        // numbers are drawn instead of eight. Otherwise the tree would rarely grow large enough
        // for the scattered removals.
        const int op = int(pick(step % 150 == 149 ? 9 : 8));
        if (op == 0 || roots.empty()) {
            // A group after the last group.
            const TGUID g = TGUID::NewGUID();
            m.InsertGroupNode(g);
            // Finds the place after the last group by walking all roots. With no group it stays 0,
            // so a first group is expected ahead of all guests.
            size_t at = 0;
            for (size_t i = 0; i < roots.size(); ++i)
                if (roots[i].Group)
                    at = i + 1;
            roots.insert(roots.begin() + std::ptrdiff_t(at), TExpected{g, true, {}});
        } else if (op <= 2) {
            // A guest at the end of a group's members or of the root rows.
            const TGUID g = TGUID::NewGUID();
            const TExpected& r = roots[pick(roots.size())];
            if (r.Group && pick(3) > 0) {
                const TGUID group = r.Guid;
                TGuestTreeNode* parent = m.FindNode(group);
                // Both ways of adding have to end at the same place: column -1 means no sort, and
                // then InsertNode puts the guest at the end as AddNode does.
                if (op == 1)
                    m.AddNode(g, false, parent);
                else
                    m.InsertNode(g, false, parent, -1, Qt::AscendingOrder);
                listOf(&group)->push_back(g);
            } else {
                m.AddNode(g, false, nullptr);
                roots.push_back(TExpected{g, false, {}});
            }
        } else if (op == 3 && !all.empty()) {
            // Some guests at once, scattered: now and then more runs than go one by one.
            const size_t n = pick(3) == 0 ? std::min(all.size(), size_t(150)) : 1 + pick(std::min(all.size(), size_t(5)));
            std::vector<TGuestTreeNode*> going;
            std::set<std::string> gone;
            // The same guest may be drawn twice, so the list handed to RemoveNodes can name a node
            // more than once. The set of names folds such doubles for the expected lists.
            for (size_t i = 0; i < n; ++i) {
                const TGUID& g = all[pick(all.size())].second;
                going.push_back(m.FindNode(g));
                gone.insert(GUIDToString(g));
            }
            m.RemoveNodes(going);
            std::erase_if(roots, [&](const TExpected& r) { return !r.Group && gone.count(GUIDToString(r.Guid)); });
            for (TExpected& r : roots)
                std::erase_if(r.Members, [&](const TGUID& g) { return gone.count(GUIDToString(g)) > 0; });
        } else if (op == 4 && !all.empty()) {
            // A guest to a row of another list or of his own.
            // By value: the lists change under pointers into them.
            const auto [fromAt, g] = all[pick(all.size())];
            const std::optional<TGUID> fromGroup = fromAt ? std::optional<TGUID>(*fromAt) : std::nullopt;
            const TExpected& target = roots[pick(roots.size())];
            const std::optional<TGUID> toGroup = target.Group && pick(2) ? std::optional<TGUID>(target.Guid) : std::nullopt;
            const TGUID* from = fromGroup ? &*fromGroup : nullptr;
            const TGUID* to = toGroup ? &*toGroup : nullptr;
            const size_t dstSize = to ? listOf(to)->size() : roots.size();
            // The row is meant as counted before the node leaves its old place. The draw covers
            // -1, each existing row and the one past the last; -1 is taken as the end.
            const int row = int(pick(dstSize + 2)) - 1;  // -1 and one past the end: the end
            TGuestTreeNode* node = m.FindNode(g);
            const int fromRow = m.RowOf(node);
            m.MoveNode(node, to ? m.FindNode(*to) : nullptr, row);
            int dest = row < 0 || row > int(dstSize) ? int(dstSize) : row;
            const bool same = (from == nullptr) == (to == nullptr) && (!from || *from == *to);
            // Putting a guest before himself or right after himself leaves the order as it is, so
            // nothing is expected to change.
            if (same && (dest == fromRow || dest == fromRow + 1))
                continue;
            const TGUID moved = g;
            if (from)
                std::erase(*listOf(from), moved);
            else
                std::erase_if(roots, [&](const TExpected& r) { return r.Guid == moved; });
            // Within one list the rows after the old place move up by one when the guest is taken
            // out. Moving row 1 to row 4 therefore inserts at 3 in the shortened list.
            if (same && dest > fromRow)
                --dest;
            if (to)
                listOf(to)->insert(listOf(to)->begin() + dest, g);
            else
                roots.insert(roots.begin() + dest, TExpected{moved, false, {}});
        } else if (op == 5 && all.size() > 1) {
            // Several guests together into a group, before or after one of its members.
            std::vector<size_t> groups;
            for (size_t i = 0; i < roots.size(); ++i)
                if (roots[i].Group)
                    groups.push_back(i);
            const TGUID target = roots[groups[pick(groups.size())]].Guid;
            std::vector<TGUID> moving;
            std::set<std::string> names;
            for (size_t i = 0, n = 1 + pick(std::min(all.size(), size_t(8))); i < n; ++i) {
                const TGUID g = all[pick(all.size())].second;
                if (names.insert(GUIDToString(g)).second)
                    moving.push_back(g);
            }
            // The member to place the guests beside must not be one of those moving, so it is
            // drawn from those who stay.
            std::vector<TGUID> stay;
            for (const TGUID& g : *listOf(&target))
                if (!names.count(GUIDToString(g)))
                    stay.push_back(g);
            const TGUID* anchor = stay.empty() || pick(4) == 0 ? nullptr : &stay[pick(stay.size())];
            const bool after = pick(2) == 1;
            std::vector<TGuestTreeNode*> nodes;
            for (const TGUID& g : moving)
                nodes.push_back(m.FindNode(g));
            m.MoveNodes(nodes, m.FindNode(target), anchor ? m.FindNode(*anchor) : nullptr, after);
            std::erase_if(roots, [&](const TExpected& r) { return !r.Group && names.count(GUIDToString(r.Guid)); });
            for (TExpected& r : roots)
                std::erase_if(r.Members, [&](const TGUID& g) { return names.count(GUIDToString(g)) > 0; });
            std::vector<TGUID>& dst = *listOf(&target);
            // Without a neighbour to go by, the guests are expected at the front of the group.
            // Otherwise they go as one block directly before or after him, in the order in which
            // they were handed over.
            auto at = dst.begin();
            if (anchor) {
                at = std::find(dst.begin(), dst.end(), *anchor);
                if (after)
                    ++at;
            }
            dst.insert(at, moving.begin(), moving.end());
        } else if (op == 6) {
            // A whole group with its members.
            const size_t i = pick(roots.size());
            if (!roots[i].Group)
                continue;
            // Removing a group takes its members along, so one erase in the expected list is
            // enough, and the count of stored nodes shows whether the members went back too.
            m.RemoveNode(m.FindNode(roots[i].Guid));
            roots.erase(roots.begin() + std::ptrdiff_t(i));
        } else if (op == 8) {
            // Everything goes: the store starts over.
            m.Clear();
            roots.clear();
        }
        check(step);
        if (::testing::Test::HasFailure())
            return;
    }
}

// Random runs of both windows' commands and another window's edits against what the event
// and the selection model say: every node names a live object where the event puts it,
// the store holds exactly the nodes shown, the commands read the selection the view
// shows, and an index kept through a change names its own node or none (a place handed
// back and taken again by another node is no error a sanitizer sees).
TEST_F(GuestTreeTest, RandomEditsAndCommandsOfBothWindowsKeepNodesSelectionAndKeptIndexesRight)
{
    FilterFrameHost frameHost;
    UseConfirmedAndAllFilters(main.Filters, frameHost);
    std::mt19937 rng(126);
    const auto id = [](const TGUID& g) { return GUIDToString(g); };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        GuestTreeWorld world;
        TGuestGroupList& groups = world.ev->GetGuestGroupList();
        int made = 0;
        // The list is read from the event at each call, because the commands delete guests and a
        // list kept over a step would hold dangling pointers.
        const auto allGuests = [&] {
            std::vector<TQV_Guest*> out;
            TGuestList& l = world.ev->GetGuestList();
            for (int i = 0; i < l.GetCount(); ++i)
                if (TQV_Guest* g = l.GetGuest(i))
                    out.push_back(g);
            return out;
        };
        const auto anyGroupGuid = [&] {
            const int i = int(rng() % unsigned(groups.GetCount() + 1)) - 1;
            return i < 0 ? TGUID{} : groups.GetGroup(i)->GetGUID();
        };
        const auto addGuest = [&] {
            TQV_Guest* g = world.AddGuest("P" + std::to_string(made++), "Q");
            g->SetGroupByGUID(anyGroupGuid());
            g->SetGuestState(rng() % 2 ? csConfirmed : csUnconfirmed);
            return g;
        };
        const auto deleteGuest = [&](TQV_Guest* g) {
            // The faked editor holds a plain pointer to the guest it shows. It is cleared before
            // the guest is deleted, so the next command does not ask about a guest who is gone.
            if (main.Editing == g)
                main.Editing = nullptr;
            const TGUID gone = g->GetGUID();
            g->Delete();
            return gone;
        };
        for (int i = int(rng() % 4); i > 0; --i)
            world.Group("G" + std::to_string(i));
        // Every other round long enough for selections of more ranges than Qt is left to
        // carry through a move or a sort.
        for (int i = int(rng() % (round % 2 ? 120 : 30)); i > 0; --i)
            addGuest();
        // The windows are made anew in each round and freed at its end, before the event and the
        // dock containers go.
        TDockedTreeWindows docked(main);
        TGuestTreeviewFrame* const frames[2] = {GuestTreeWindow()->GuestTreeviewFrame,
                                                GuestTreeWindow2()->GuestTreeviewFrame};
        for (TGuestTreeviewFrame* fr : frames) {
            fr->AskYesNo = [](const std::string&, const std::string&) { return true; };
            fr->show();
        }
        std::vector<std::pair<QPersistentModelIndex, TGUID>> kept;
        const auto check = [&](TGuestTreeviewFrame& f, const std::string& what) {
            SCOPED_TRACE(what);
            TGuestTreeModel* m = f.Model();
            QItemSelectionModel* sm = f.TreeView()->selectionModel();
            const bool grouped = f.ViewMode() == TTreeViewMode::tvmShowGroups;
            const std::vector<TGuestTreeNode*> all = m->AllNodes();
            const std::vector<TQV_Guest*> guests = allGuests();
            EXPECT_EQ(all.size(), guests.size() + (grouped ? size_t(groups.GetCount()) : 0));
            EXPECT_EQ(m->StoredNodes(), all.size());
            std::set<std::string> guestsSelected;
            std::set<const TGuestTreeNode*> nodesSelected;
            for (TGuestTreeNode* n : all) {
                const std::string name = m->CellText(n, 0).toStdString();
                const QModelIndex i = m->IndexOf(n);
                EXPECT_EQ(m->FindNode(n->Guid), n) << name;
                // The node's own flag and the view's hidden row are kept in two places, and both
                // have to say the same after every step.
                EXPECT_EQ(f.TreeView()->isRowHidden(i.row(), i.parent()), n->Hidden) << name;
                if (n->IsGroup) {
                    const TQV_GuestGroup* g = n->GetNodeGroup();
                    ASSERT_NE(g, nullptr) << "a group node of no group";
                    EXPECT_EQ(int(n->Children.size()), g->GetGuestCount()) << name;
                } else {
                    const TQV_Guest* g = n->GetNodeGuest();
                    ASSERT_NE(g, nullptr) << "a guest node of no guest";
                    // Only the grouped view has parents to compare: the node's parent must be the
                    // guest's present group, and a guest without a group must have none. In the
                    // flat list this check has no meaning.
                    if (grouped)
                        EXPECT_EQ(n->Parent ? id(n->Parent->Guid) : "", g->GetGroup() ? id(g->GetGroup()->GetGUID()) : "")
                            << name;
                }
                if (!sm->isSelected(i))
                    continue;
                nodesSelected.insert(n);
                if (!n->IsGroup)
                    guestsSelected.insert(id(n->Guid));
                // A selected group adds its shown members, whether or not their own rows are
                // selected. The set built here is what the selection should be read as.
                for (const auto& c : n->Children)
                    if (!c->Hidden)
                        guestsSelected.insert(id(c->Guid));
            }
            const std::vector<TGuestTreeNode*> nodes = f.SelectedNodes();
            EXPECT_EQ(std::set<const TGuestTreeNode*>(nodes.begin(), nodes.end()), nodesSelected);
            std::vector<std::string> read;
            for (const TQV_Guest* g : f.GetSelectedGuests())
                read.push_back(id(g->GetGUID()));
            EXPECT_EQ(std::set<std::string>(read.begin(), read.end()), guestsSelected);
            // The comparison of sets above would not notice a guest returned twice, for example
            // once by his row and once by his group, so the lengths are compared too.
            EXPECT_EQ(read.size(), guestsSelected.size()) << "a guest read twice";
            EXPECT_EQ(f.GetSelCount(), int(guestsSelected.size()));
            // The kept indexes come from the model of the window that acts in this step, so they
            // are skipped when the other window is checked. An index may become invalid when its
            // row goes, but it must not point to a different guest.
            for (const auto& [index, guid] : kept)
                if (index.isValid() && index.model() == m)
                    EXPECT_EQ(id(m->NodeOf(index)->Guid), id(guid)) << "a kept index names another node";
        };

        // Stops at the first step that fails, since later steps would only report the same damage
        // again.
        for (int step = 0; step < 60 && !HasFailure(); ++step) {
            TGuestTreeviewFrame& f = *frames[rng() % 2];
            TGuestTreeModel* m = f.Model();
            kept.clear();
            // About a third of the rows get a persistent index, in column 0 or 1, along with the
            // GUID it should name. Qt has to carry these through whatever the step does to the
            // rows.
            for (TGuestTreeNode* n : m->AllNodes())
                if (rng() % 3 == 0)
                    kept.emplace_back(QPersistentModelIndex(m->IndexOf(n, int(rng() % 2))), n->Guid);
            const std::vector<TQV_Guest*> guests = allGuests();
            TQV_Guest* anyGuest = guests.empty() ? nullptr : guests[rng() % guests.size()];
            const int op = int(rng() % 19);
            switch (op) {
            case 0:  // another window adds guests and tells both trees
                for (TGuestTreeviewFrame* fr : frames)
                    fr->BeginGuestListEdit();
                // Adds one to three guests, as the loop runs down to 0 inclusive.
                for (int i = int(rng() % 3); i >= 0; --i) {
                    TQV_Guest* g = addGuest();
                    for (TGuestTreeviewFrame* fr : frames)
                        fr->UpdateGuestNode(g);
                }
                for (TGuestTreeviewFrame* fr : frames)
                    fr->EndGuestListEdit();
                break;
            case 1: f.REMOVEPERSONExecute(); break;
            case 2: {  // another window deletes guests, the notices held
                std::vector<TGUID> gone;
                world.host.Listeners().BeginListUpdate();
                for (TQV_Guest* g : guests)
                    if (rng() % 5 == 0)
                        gone.push_back(deleteGuest(g));
                for (TGuestTreeviewFrame* fr : frames)
                    fr->RemoveGuestNodes(gone);
                for (TGuestTreeviewFrame* fr : frames)
                    check(*fr, "deleted, before the notices");
                world.host.Listeners().EndListUpdate();
                break;
            }
            case 3:
            case 4:
                if (anyGuest) {
                    if (op == 3)
                        anyGuest->SetGroupByGUID(anyGroupGuid());
                    else
                        anyGuest->SetGuestState(rng() % 2 ? csConfirmed : csUnconfirmed);
                    // Both windows are told of the same change. One call has to cope with a guest
                    // whose group, visibility or sort position may have changed, or nothing at all
                    // if the draw gave the old value.
                    for (TGuestTreeviewFrame* fr : frames)
                        fr->UpdateGuestNode(anyGuest);
                }
                break;
            case 5: world.NotifyGuests(); break;
            case 6: {
                f.HeaderClick(rng() % 3 ? 0 : int(rng() % 3));
                const QHeaderView* h = f.TreeView()->header();
                if (h->isSortIndicatorShown() && h->sortIndicatorSection() == 0) {
                    // Names and group ids are unique: a refill sorts the same.
                    const auto shown = [&] {
                        std::vector<std::string> out;
                        for (TGuestTreeNode* n : m->AllNodes())
                            out.push_back(m->CellText(n, 0).toStdString());
                        return out;
                    };
                    const std::vector<std::string> sorted = shown();
                    // The sorted rows are filled again and must come out in the same order, so
                    // sorting in place and filling under a sort agree.
                    f.FillGroupTree();
                    EXPECT_EQ(shown(), sorted);
                }
                break;
            }
            case 7: f.FindFrameAction(rng() % 2 ? "FLT_CONFIRMED" : "FLT_ALL")->trigger(); break;
            case 8: f.FindFrameAction("GUESTLIST_SELECTALL")->trigger(); break;
            case 9:
                f.TreeView()->selectionModel()->clearSelection();
                for (TGuestTreeNode* n : m->AllNodes())
                    if (rng() % 3 == 0)
                        f.TreeView()->selectionModel()->select(m->IndexOf(n),
                                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
                break;
            case 10: f.REMOVEGROUPExecute(); break;
            case 11:
                f.ClearGroupTree();
                EXPECT_EQ(m->StoredNodes(), 0u);
                // After the clearing, the store must be empty. The notice then fills the trees
                // again, because the check after each step expects a node for every guest of the
                // event.
                world.NotifyGuests();
                break;
            case 12: {  // exactly the guests read as selected are invited
                // All invitations are withdrawn first, so those found after the command can only
                // be its own. They are compared with the selection as read before the command.
                for (TQV_Guest* g : guests)
                    g->SetInvited(false);
                std::set<std::string> selected, invited;
                for (const TQV_Guest* g : f.GetSelectedGuests())
                    selected.insert(id(g->GetGUID()));
                f.InviteSelectedGuests();
                for (const TQV_Guest* g : allGuests())
                    if (g->GetInvited())
                        invited.insert(id(g->GetGUID()));
                EXPECT_EQ(invited, selected);
                break;
            }
            case 13: {
                TQV_GuestGroup* g = world.Group("N" + std::to_string(made++));
                for (TGuestTreeviewFrame* fr : frames)
                    fr->AddGroupNode(g);
                break;
            }
            case 14: {  // the selection dropped on a row or the empty area
                const std::vector<TGuestTreeNode*> nodes = m->AllNodes();
                // There may be no drag object, for instance when nothing is selected, and then the
                // step does nothing. A null node means the empty area below the rows.
                if (auto drag = f.MakeDragObject())
                    drag->DropOnTreeNode(f.TreeView(), nodes.empty() || rng() % 4 == 0 ? nullptr : nodes[rng() % nodes.size()],
                                         rng() % 2 ? TQVDropMode::dmAbove : TQVDropMode::dmOnNode);
                break;
            }
            case 15:
                if (rng() % 3 == 0)
                    f.FindFrameAction("SHOWGROUPTREE")->trigger();
                break;
            case 16: f.UpdateFilter(); break;
            case 17: f.FindFrameAction("ADDPERSON")->trigger(); break;
            case 18: {  // the list cleared in the middle of another window's edit
                for (TGuestTreeviewFrame* fr : frames)
                    fr->BeginGuestListEdit();
                // Here each window is told of a guest of its own, so each tree lacks the other's
                // newcomer until the closing notice brings both up to date.
                for (TGuestTreeviewFrame* fr : frames)
                    fr->UpdateGuestNode(addGuest());
                // The notice that the list was cleared arrives while both windows are still in an
                // edit. The calls that follow have to work on trees that may have just lost their
                // nodes: one guest is added and one is removed.
                world.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListClear);
                TQV_Guest* late = addGuest();
                for (TGuestTreeviewFrame* fr : frames)
                    fr->UpdateGuestNode(late);
                if (anyGuest) {
                    const TGUID gone = deleteGuest(anyGuest);
                    for (TGuestTreeviewFrame* fr : frames)
                        fr->RemoveGuestNode(gone);
                }
                for (TGuestTreeviewFrame* fr : frames)
                    fr->EndGuestListEdit();
                world.NotifyGuests();
                break;
            }
            }
            for (TGuestTreeviewFrame* fr : frames)
                check(*fr, "step " + std::to_string(step) + ", command " + std::to_string(op));
        }
        FreeGuestTreeWindows();
        // The guest being edited belonged to this round's event, which ends here, so the main form
        // must not keep him for the next round.
        main.Editing = nullptr;
    }
    SetTreeFrameHost(nullptr);
}
