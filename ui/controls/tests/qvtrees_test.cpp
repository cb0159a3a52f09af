/*
 * Tests a tree view against a small guest model: saving and restoring its state, selection, copy
 * and delete actions, check boxes, cell editing and drag scrolling. The fixture fills three groups
 * of four guests and gives the rows ids 1 to 15, which GuidOf turns into the GUIDs that SaveState
 * and RestoreState use to recognise rows. Tests name rows by position through Row and compare them
 * by id, so they can rebuild or reorder the model in between. The last two tests use larger models
 * of their own and subclasses that open protected methods or count calls.
 */
#include "ui/controls/qvtrees.h"

#include "controlsfixture.h"
#include "ui/controls/treeviewstate.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

using namespace qv;

namespace {

// Only D1 varies with n, so different ids give different GUIDs and the same id gives the same GUID
// after a rebuild.
TGUID Guid(uint32_t n)
{
    TGUID g;
    g.D1 = n;
    g.D4[7] = 0x5A;
    return g;
}

// A guest tree: groups with guests, each row carrying its GUID.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Model.setHorizontalHeaderLabels({"Name", "Seat", "Notes"});
        Fill();
        Tree.setModel(&Model);
        Tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
        Tree.resize(420, 160);
        Tree.show();
        QCoreApplication::processEvents();
    }
    // The same rows, as new items.
    void Fill()
    {
        // Removing the rows drops the view's selection and expansion with them. The ids start
        // again at 1, so a refilled row has its old id under a new index. Group g has id 5g + 1
        // and its guest r has 5g + 2 + r: guest 2 of group 1 is 9.
        Model.removeRows(0, Model.rowCount());
        uint32_t id = 1;
        for (const char* group : {"Family", "Friends", "Colleagues"}) {
            auto* g = new QStandardItem(group);
            g->setData(id++, Qt::UserRole);
            for (int i = 0; i < 4; ++i) {
                auto* guest = new QStandardItem(QString("%1 guest %2").arg(group).arg(i + 1));
                guest->setData(id++, Qt::UserRole);
                auto* seat = new QStandardItem(QString::number(10 + i));
                seat->setData(int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
                g->appendRow({guest, seat, new QStandardItem});
            }
            Model.appendRow({g, new QStandardItem, new QStandardItem});
        }
    }
    TGUID GuidOf(const QModelIndex& i) const { return Guid(i.data(Qt::UserRole).toUInt()); }
    // A guest below 0 stands for the group row itself. The index is looked up at each call and
    // must not be kept over Fill, which replaces the items.
    QModelIndex Row(int group, int guest = -1) const
    {
        const QModelIndex g = Model.index(group, 0);
        return guest < 0 ? g : Model.index(guest, 0, g);
    }
    // Model is declared before Tree, so the view is destroyed before the model it shows.
    QStandardItemModel Model;
    TQVVirtualStringTree Tree;
};

TEST_F(TreeFixture, StateRestoresByGuidAfterARebuild)
{
    // The view is made too short for the open group, so there is something to scroll and a top row
    // worth remembering.
    Tree.resize(420, 90);
    Tree.expand(Row(1));
    Tree.selectionModel()->select(Row(1, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection. Selected (9), focused (10)
    // and top row (8) are thus three different guests, and a mix-up between them would show.
    Tree.selectionModel()->setCurrentIndex(Row(1, 3), QItemSelectionModel::NoUpdate);
    Tree.scrollTo(Row(1, 1), QAbstractItemView::PositionAtTop);
    TTreeViewState state;
    auto guid = [this](const QModelIndex& i) { return GuidOf(i); };
    Tree.SaveState(state, guid);
    EXPECT_EQ(state.FExpanded.Count(), 1);
    EXPECT_TRUE(state.FSelected.ContainsKey(Guid(9)));
    EXPECT_EQ(state.FFocused, Guid(10));
    EXPECT_EQ(state.FTopNode, Guid(8));

    // Rebuild in another order: the rows move, the GUIDs stay.
    QList<QStandardItem*> first = Model.takeRow(0);
    Model.appendRow(first);
    Tree.collapseAll();
    Tree.clearSelection();
    Tree.RestoreState(state, guid);
    const QModelIndex friends = Row(0);
    EXPECT_EQ(GuidOf(friends), Guid(6));
    EXPECT_TRUE(Tree.isExpanded(friends));
    EXPECT_FALSE(Tree.isExpanded(Row(1)));
    EXPECT_TRUE(Tree.selectionModel()->isRowSelected(2, friends));
    EXPECT_EQ(Tree.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(GuidOf(Tree.currentIndex()), Guid(10));
    EXPECT_EQ(GuidOf(Tree.indexAt(QPoint(1, 1))), Guid(8));

    // An empty expanded set expands every node.
    TTreeViewState fresh;
    Tree.resize(420, 220);
    Tree.collapseAll();
    Tree.RestoreState(fresh, guid);
    for (int g = 0; g < 3; ++g)
        EXPECT_TRUE(Tree.isExpanded(Row(g)));
    qv::Testing::SaveScreenshot(&Tree, "controls_tree_restored");
}

// Selected rows in runs and alone, at both levels, across groups: exactly those come back.
TEST_F(TreeFixture, StateRestoresEverySelectedRowAndNoOther)
{
    const auto guid = [this](const QModelIndex& i) { return GuidOf(i); };
    // Each pair is a group and a guest, with -1 for the group row. The empty case checks that
    // restoring nothing also clears what is selected.
    const std::vector<std::vector<std::pair<int, int>>> cases = {
        {},
        {{0, -1}, {1, -1}, {2, -1}},
        {{0, 0}, {0, 1}, {0, 3}, {1, 0}, {2, 2}, {2, 3}},
        {{0, -1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, -1}},
        {{1, 3}, {2, -1}, {2, 0}},
    };
    for (const auto& rows : cases) {
        Tree.clearSelection();
        for (const auto& [g, r] : rows)
            Tree.selectionModel()->select(Row(g, r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        TTreeViewState state;
        Tree.SaveState(state, guid);
        // Row(1, 1) is in none of the cases. If RestoreState only added to the selection, its id 8
        // would turn up in got.
        Tree.selectionModel()->select(Row(1, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Tree.RestoreState(state, guid);
        std::set<uint32_t> want, got;
        for (const auto& [g, r] : rows)
            want.insert(Row(g, r).data(Qt::UserRole).toUInt());
        for (const QModelIndex& i : Tree.selectionModel()->selectedRows())
            got.insert(i.data(Qt::UserRole).toUInt());
        EXPECT_EQ(got, want) << rows.size() << " rows";
        for (const auto& [g, r] : rows)
            EXPECT_TRUE(Tree.selectionModel()->isSelected(Row(g, r).siblingAtColumn(2))) << "whole rows";
    }
}

// Clicks and keys as the planner gives them, with the tree rebuilt from its rows between
// the first ones and the last: what is selected is what the same clicks select without
// the rebuild. A range the last shift-click would shrink is not: the rebuild loses Qt's
// anchor and its current part, and the rows selected before stay.
TEST_F(TreeFixture, ClicksAfterARebuildSelectWhatTheySelectWithoutIt)
{
    const auto guid = [this](const QModelIndex& i) { return GuidOf(i); };
    Tree.resize(420, 420);
    using TStep = std::function<void()>;
    const auto click = [this](int g, int r, Qt::KeyboardModifiers mods = {}) {
        // The step looks up its row when it runs, not when the table is built. Fill runs in
        // between and would leave an index taken earlier invalid.
        return TStep([=, this] {
            const QModelIndex i = Row(g, r);
            Tree.scrollTo(i);
            QTest::mouseClick(Tree.viewport(), Qt::LeftButton, mods, Tree.visualRect(i).center());
        });
    };
    const auto key = [this](Qt::Key k, Qt::KeyboardModifiers mods) {
        return TStep([=, this] { QTest::keyClick(&Tree, k, mods); });
    };
    const auto selectAll = [this] { return TStep([this] { Tree.selectAll(); }); };
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    // Before runs on the first tree and After on the same or the rebuilt one. With SameAsWithout
    // false, the rebuilt run need only keep the rows selected before. In "a shift-click shrunk",
    // those are ids 3 to 9, from guest (0, 1) through guest (1, 2).
    struct TCase {
        const char* Name;
        std::vector<TStep> Before, After;
        bool SameAsWithout = true;
    };
    const std::vector<TCase> cases = {
        {"ctrl-clicks, shift-click", {click(0, 1, ctrl), click(1, 0, ctrl), click(1, 2, ctrl)}, {click(1, 3, shift)}},
        {"ctrl-clicks, shift-click upwards", {click(0, 1, ctrl), click(2, 2, ctrl)}, {click(1, 1, shift)}},
        {"ctrl-clicks, shift and arrows", {click(0, 0, ctrl), click(1, 1, ctrl)}, {key(Qt::Key_Down, shift), key(Qt::Key_Down, shift)}},
        {"ctrl-clicks, ctrl-shift-click", {click(0, 0, ctrl), click(1, 1, ctrl)}, {click(2, 0, ctrl | shift)}},
        {"ctrl-clicks, a click", {click(0, 0, ctrl), click(1, 1, ctrl)}, {click(2, 1)}},
        {"ctrl-clicks, one taken back, shift-click", {click(0, 0, ctrl), click(1, 1, ctrl), click(1, 1, ctrl)}, {click(1, 3, shift)}},
        {"groups with members", {click(0, -1), click(1, -1, ctrl), click(0, 2, ctrl)}, {click(2, -1, shift)}},
        {"a click, shift-click", {click(0, 1), click(1, 2, shift)}, {click(2, 0, shift)}},
        {"a shift-click shrunk", {click(0, 1), click(1, 2, shift)}, {click(0, 3, shift)}, false},
        {"select all, ctrl-click", {selectAll()}, {click(1, 1, ctrl)}},
        {"select all, shift-click", {click(0, 1), selectAll()}, {click(1, 1, shift)}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::set<uint32_t> withoutRebuild, beforeRebuild;
        // The run without a rebuild must come first, as it fills withoutRebuild for the second run
        // to compare with.
        for (const bool rebuilt : {false, true}) {
            SCOPED_TRACE(rebuilt ? "rebuilt" : "not rebuilt");
            Fill();
            Tree.expandAll();
            // Clears the current row left by the previous run, so that a shift-click or arrow key
            // does not start from it.
            Tree.setCurrentIndex(QModelIndex());
            for (const TStep& step : c.Before)
                step();
            const auto selectedNow = [this] {
                std::set<uint32_t> rows;
                for (const QModelIndex& i : Tree.selectionModel()->selectedRows())
                    rows.insert(i.data(Qt::UserRole).toUInt());
                return rows;
            };
            if (rebuilt) {
                beforeRebuild = selectedNow();
                TTreeViewState state;
                Tree.SaveState(state, guid);
                Fill();
                // The spy starts after Fill, so it counts only what RestoreState emits and not the
                // loss of the old rows. Listeners must see one change, not a clear followed by a
                // select.
                QSignalSpy changes(Tree.selectionModel(), &QItemSelectionModel::selectionChanged);
                Tree.RestoreState(state, guid);
                ASSERT_EQ(selectedNow(), beforeRebuild);
                EXPECT_EQ(changes.size(), beforeRebuild.empty() ? 0 : 1) << "put back and settled in one change";
            }
            for (const TStep& step : c.After)
                step();
            const std::set<uint32_t> got = selectedNow();
            if (!rebuilt)
                withoutRebuild = got;
            else if (c.SameAsWithout)
                EXPECT_EQ(got, withoutRebuild);
            else
                EXPECT_TRUE(std::includes(got.begin(), got.end(), beforeRebuild.begin(), beforeRebuild.end()));
        }
    }
}

// Selections made by rows, cells and cell ranges, partly taken back: the rows read and
// the rows remembered are exactly those whose every cell is selected.
TEST_F(TreeFixture, SelectedRowsAreThoseWhoseEveryCellIsSelected)
{
    const auto guid = [this](const QModelIndex& i) { return GuidOf(i); };
    // The seed is fixed, so a failing round number can be run again with the same build.
    std::mt19937 rng(115);
    const auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    using SM = QItemSelectionModel;
    for (int round = 0; round < 300; ++round) {
        Tree.clearSelection();
        for (int step = 0, steps = 1 + pick(8); step < steps; ++step) {
            // pick(5) - 1 gives -1 to 3, so group rows are drawn as well as guests.
            const QModelIndex row = Row(pick(3), pick(5) - 1);
            const QModelIndex parent = row.parent();
            // The range stays within columns 0 to 2: with left 1, right is 1 or 2, and with left
            // 2, pick(1) adds 0. The argument is at least 1, so pick does not divide by zero.
            const int left = pick(3), right = left + pick(3 - left);
            const QItemSelection cells(Model.index(row.row(), left, parent), Model.index(row.row(), right, parent));
            // Whole rows are selected or toggled, while cell ranges and single cells leave rows
            // partly selected. Later steps can overlap earlier ones, so one row may be covered by
            // several ranges or have a hole cut into it.
            switch (pick(5)) {
            case 0: Tree.selectionModel()->select(row, SM::Select | SM::Rows); break;
            case 1: Tree.selectionModel()->select(cells, SM::Select); break;
            case 2: Tree.selectionModel()->select(cells, SM::Deselect); break;
            case 3: Tree.selectionModel()->select(row, SM::Toggle | SM::Rows); break;
            default: Tree.selectionModel()->select(row.siblingAtColumn(left), SM::Select); break;
            }
        }
        std::set<uint32_t> want, got, remembered;
        for (int g = 0; g < 3; ++g)
            for (int r = -1; r < 4; ++r) {
                const QModelIndex i = Row(g, r);
                // The expected rows are worked out cell by cell, independently of how SelectedRows
                // and SaveState gather them from ranges.
                if (Tree.selectionModel()->isSelected(i) && Tree.selectionModel()->isSelected(i.siblingAtColumn(1)) &&
                    Tree.selectionModel()->isSelected(i.siblingAtColumn(2)))
                    want.insert(i.data(Qt::UserRole).toUInt());
            }
        for (const QModelIndex& i : Tree.SelectedRows()) {
            EXPECT_EQ(i.column(), 0);
            EXPECT_TRUE(got.insert(i.data(Qt::UserRole).toUInt()).second) << "each row once";
        }
        TTreeViewState state;
        Tree.SaveState(state, guid);
        // Ids 1 to 15 cover the whole model: three groups with four guests each.
        for (uint32_t id = 1; id <= 15; ++id)
            if (state.FSelected.ContainsKey(Guid(id)))
                remembered.insert(id);
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_EQ(remembered, want) << "round " << round;
    }
}

// Ctrl+click takes one guest out of the selection: a guest at the same place in another
// group stays selected over the rebuild.
TEST_F(TreeFixture, UnselectingOneGuestKeepsTheSameRowOfAnotherGroup)
{
    using SM = QItemSelectionModel;
    Tree.selectionModel()->select(Row(1, 0), SM::Select | SM::Rows);
    Tree.selectionModel()->select(Row(2, 0), SM::Select | SM::Rows);
    // The toggle takes back the row selected just above. Both guests are row 0 of their groups and
    // differ only in their parent, so a lookup by row number alone would confuse them.
    Tree.selectionModel()->select(Row(2, 0), SM::Toggle | SM::Rows);
    TTreeViewState state;
    Tree.SaveState(state, [this](const QModelIndex& i) { return GuidOf(i); });
    EXPECT_TRUE(state.IsSelected(GuidOf(Row(1, 0))));
    EXPECT_FALSE(state.IsSelected(GuidOf(Row(2, 0))));
    // Copying takes the same rows.
    Tree.OnExecuteAction = [](TQVVirtualStringTree*, QAction*, bool& handled) { handled = false; };
    QAction copy("Copy");
    copy.setObjectName("EDIT_COPY");
    EXPECT_TRUE(Tree.ExecuteAction(&copy));
    // Cells are joined by tabs. The notes cell is empty, so the text ends in a tab, and a single
    // row adds no line break.
    EXPECT_EQ(QApplication::clipboard()->text(), "Friends guest 1\t10\t");
}

TEST_F(TreeFixture, RightAlignedColumnsDoNotSpill)
{
    // Rows inside a collapsed group have an empty visualRect, so the groups must be open before
    // the cells are measured.
    Tree.expandAll();
    const QModelIndex guest = Row(0, 0);
    const QModelIndex seat = guest.siblingAtColumn(1);
    const QRect nameCell = Tree.visualRect(guest);
    const QRect seatCell = Tree.visualRect(seat);
    // Left-aligned text runs on only into empty neighbours: the seat column is not empty.
    EXPECT_EQ(CellTextRect(&Tree, guest, nameCell), nameCell);
    // A right-aligned seat number stays in its cell although the notes column is empty.
    EXPECT_EQ(CellTextRect(&Tree, seat, seatCell), seatCell);
    // The group row's name runs on over its two empty columns.
    const QRect groupCell = Tree.visualRect(Row(0));
    EXPECT_EQ(CellTextRect(&Tree, Row(0), groupCell).right(),
              groupCell.right() + Tree.header()->sectionSize(1) + Tree.header()->sectionSize(2));
}

TEST_F(TreeFixture, ActionsGoToTheOwnerFirst)
{
    QAction copy("Copy");
    copy.setObjectName("EDIT_COPY");
    QAction del("Delete");
    del.setObjectName("EDIT_DELETE");
    Tree.selectionModel()->select(Row(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A known text makes it visible whether a call wrote to the clipboard.
    QApplication::clipboard()->setText("before");

    // Without a handler nothing is handled and nothing is copied.
    EXPECT_FALSE(Tree.ExecuteAction(&copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    bool handle = true;
    int offered = 0;
    Tree.OnExecuteAction = [&](TQVVirtualStringTree*, QAction*, bool& handled) {
        ++offered;
        handled = handle;
    };
    // The owner reports the action as handled: the call returns true, but the tree does not copy.
    // Below, the owner declines and the tree does the copying itself.
    EXPECT_TRUE(Tree.ExecuteAction(&copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    handle = false;
    EXPECT_TRUE(Tree.ExecuteAction(&copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "Colleagues\t\t");
    Tree.ReadOnly = true;
    EXPECT_FALSE(Tree.ExecuteAction(&del));
    EXPECT_EQ(Model.rowCount(), 3);
    Tree.ReadOnly = false;
    EXPECT_TRUE(Tree.ExecuteAction(&del));
    EXPECT_EQ(Model.rowCount(), 2);
    // Two copies and two deletes were offered. The delete refused for ReadOnly counts too, so the
    // owner is asked even then. The first copy ran without a handler and is not counted.
    EXPECT_EQ(offered, 4);
}

TEST_F(TreeFixture, ACheckClickMarksItsNode)
{
    QStandardItem* item = Model.item(2);
    // Made checkable before the connection below, so that this change does not reach during.
    item->setCheckable(true);
    Tree.setRootIsDecorated(false);
    QModelIndex during;
    // The model emits this in the middle of the click, while the new check state is being stored.
    // CheckNode must name the row at that moment and be invalid again once the click is over.
    QObject::connect(&Model, &QStandardItemModel::itemChanged, [&](QStandardItem*) { during = Tree.CheckNode(); });
    std::vector<Qt::CheckState> clicks;
    Tree.OnCheckClick = [&](TQVVirtualStringTree*, const QModelIndex&, Qt::CheckState s) { clicks.push_back(s); };
    QStyleOptionViewItem opt;
    opt.initFrom(&Tree);
    opt.rect = Tree.visualRect(item->index());
    // The style works out the place of the check box only for an item that has this feature. The
    // result gives a point to click that suits the style in use.
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = Tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &Tree);
    QTest::mouseClick(Tree.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(during, item->index());
    EXPECT_FALSE(Tree.CheckNode().isValid());
    EXPECT_EQ(clicks, std::vector<Qt::CheckState>{Qt::Checked});
}

TEST_F(TreeFixture, FolderCellEditor)
{
    Tree.expandAll();
    const QModelIndex notes = Row(0, 0).siblingAtColumn(2);
    Model.setData(notes, "/nonexistent/old");
    std::string seenInitial;
    std::string answer;
    // Stands in for the folder dialog. It records the folder it was asked to start in and returns
    // what answer holds at the time of the click, so the test can change answer between edits.
    auto browser = [&](const std::string&, const std::string& initial) {
        seenInitial = initial;
        return answer;
    };

    // Cancelled: the edit ends, the cell keeps its text; the browser started at home.
    TStringEditLink* link = Tree.EditFolderCell(notes, browser);
    ASSERT_NE(link->Button(), nullptr);
    EXPECT_TRUE(link->Button()->isVisible());
    EXPECT_EQ(link->Button()->text(), "/nonexistent/old");
    EXPECT_EQ(link->GetBounds().left(), Tree.header()->sectionViewportPosition(2));
    EXPECT_EQ(link->GetBounds().width(), Tree.header()->sectionSize(2));
    QTest::mouseClick(link->Button(), Qt::LeftButton);
    // The folder in the cell does not exist, so browsing starts at the home folder instead.
    EXPECT_EQ(seenInitial, QDir::homePath().toStdString());
    EXPECT_EQ(Model.data(notes).toString(), "/nonexistent/old");
    QCoreApplication::processEvents();

    // Chosen: the cell takes the folder; a next edit starts there.
    const std::string tmp = QDir::tempPath().toStdString();
    answer = tmp;
    link = Tree.EditFolderCell(notes, browser);
    QTest::mouseClick(link->Button(), Qt::LeftButton);
    EXPECT_EQ(Model.data(notes).toString().toStdString(), tmp);
    QCoreApplication::processEvents();
    // The third edit is cancelled again. It only shows that an existing folder in the cell is
    // where browsing starts.
    answer.clear();
    link = Tree.EditFolderCell(notes, browser);
    QTest::mouseClick(link->Button(), Qt::LeftButton);
    EXPECT_EQ(seenInitial, tmp);
    QCoreApplication::processEvents();
}

class TDraggingTree : public TQVVirtualStringTree {
public:
    // Puts the view into the dragging state directly, so the test needs no real mouse drag, which
    // would run its own event loop.
    void Drag(bool on) { setState(on ? DraggingState : NoState); }
    void Scroll(int dx, int dy) { scrollContentsBy(dx, dy); }
};

TEST(QVTree, DragScrollsOnlyVertically)
{
    QStandardItemModel model(60, 6);
    TDraggingTree tree;
    tree.setModel(&model);
    // Six columns of 200 are far wider than the 300 pixel view, so the horizontal bar has room to
    // move.
    tree.header()->setDefaultSectionSize(200);
    tree.resize(300, 200);
    tree.show();
    QCoreApplication::processEvents();
    tree.horizontalScrollBar()->setValue(100);
    const QPoint topLeft = tree.visualRect(model.index(0, 1)).topLeft();
    tree.Drag(true);
    // Asks for a sideways move of 40 pixels, which must leave the cell where it was.
    tree.Scroll(-40, 0);
    EXPECT_EQ(tree.visualRect(model.index(0, 1)).topLeft(), topLeft);
    tree.Drag(false);
}

// Qt compares an old selection with a new one range by range, and finds a row's place
// by walking the rows above it: replacing a selection of thousands of ranges must ask
// the model and the view a number of times that grows with the rows, not their square.
class TCountingModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QModelIndex parent(const QModelIndex& child) const override
    {
        ++Parents;
        return QStandardItemModel::parent(child);
    }
    using QStandardItemModel::parent;
    // Mutable, because the overridden parent is const and still has to count.
    mutable long Parents = 0;
};

class TCountingTree : public TQVVirtualStringTree {
public:
    // The view and the test both reach this through the virtual call, so rectangles the tree asks
    // for itself are counted as well.
    QRect visualRect(const QModelIndex& index) const override
    {
        ++Rects;
        return TQVVirtualStringTree::visualRect(index);
    }
    mutable long Rects = 0;
};

TEST(QVTree, ReplacingASelectionOfManyRangesGrowsWithTheRows)
{
    constexpr int kGroups = 150, kRows = 20;
    TCountingModel model(0, 3);
    for (int g = 0; g < kGroups; ++g) {
        auto* group = new QStandardItem(QString("Group %1").arg(g));
        for (int r = 0; r < kRows; ++r)
            group->appendRow({new QStandardItem(QString("Guest %1").arg(r)), new QStandardItem, new QStandardItem});
        model.appendRow({group, new QStandardItem, new QStandardItem});
    }
    TCountingTree tree;
    tree.setModel(&model);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.resize(400, 300);
    tree.show();
    tree.expandAll();
    QCoreApplication::processEvents();
    // Every other row; then pairs of rows, each overlapping one of the old rows.
    const auto runs = [&](int first, int step, int length) {
        // Builds whole-row ranges in each group. runs(0, 2, 1) gives rows 0, 2 to 18, or 1500
        // ranges. runs(1, 4, 2) gives the pairs 1-2, 5-6 to 17-18, or 750 ranges. Pair 1-2
        // overlaps old row 2.
        QItemSelection s;
        for (int g = 0; g < kGroups; ++g)
            for (int r = first; r + length <= kRows; r += step)
                s.append(QItemSelectionRange(model.index(r, 0, model.index(g, 0)),
                                             model.index(r + length - 1, 2, model.index(g, 0))));
        return s;
    };
    const long all = long(kGroups) * (kRows + 1);
    tree.ReplaceSelection(runs(0, 2, 1));
    // Filling, expanding and the first selection have already made calls, so counting starts
    // afresh for the replacement alone.
    model.Parents = 0;
    tree.Rects = 0;
    tree.ReplaceSelection(runs(1, 4, 2));
    // There are 150 * 21 = 3150 rows, so the limit is 63000 calls. Comparing 1500 old ranges with
    // 750 new ones pair by pair would take 1125000 steps. The limit on rectangles is a constant,
    // since that number must not grow with the rows.
    EXPECT_LT(model.Parents, 20 * all);
    EXPECT_LT(tree.Rects, 100);
    std::set<int> rows;
    for (const QModelIndex& i : tree.SelectedRows())
        rows.insert(i.parent().row() * kRows + i.row());
    std::set<int> want;
    for (int g = 0; g < kGroups; ++g)
        for (int r : {1, 2, 5, 6, 9, 10, 13, 14, 17, 18})
            want.insert(g * kRows + r);
    EXPECT_EQ(rows, want) << "the new rows only";
}

} // namespace
