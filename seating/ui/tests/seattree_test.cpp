/*
 * Drives the seat tree frame against an in-memory seating world and checks what its model,
 * selection, settings and guests look like afterwards. The fixture builds one room with two tables
 * and four unseated guests. A test then seats guests or writes settings, makes a frame from that
 * state, acts on it through its methods, named actions or Qt events, and reads the result back
 * from the tree or the world. Order matters: what a frame should start with must be in place
 * before it is made, and later changes to the world reach the tree through a list notice. Some
 * tests bound work counters instead of time, so that costs growing with rows times ranges fail on
 * a machine of any speed.
 */
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"

#include "controlsfixture.h"
#include "core/uil.h"
#include "model/guestdrag.h"
#include "seatuifixture.h"
#include "ui/controls/dockform.h"
#include "ui/controls/qvtoolbar.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace qv;
using namespace qv::testing;

namespace {

// The two conditions are each other's negation, so a seat passes exactly one of them. With one
// guest seated among the fixture's 7 seats, the taken filter keeps 1 and hides 6. The ids matter
// beyond this text: the tests fetch the filters as frame actions under the same names.
const char* kFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS>
  <FILTER id="FLT_SEATS_FREE" type="SEATLIST_FILTER"><sel-condition value="!SEATED"/></FILTER>
  <FILTER id="FLT_SEATS_TAKEN" type="SEATLIST_FILTER"><sel-condition value="SEATED"/></FILTER>
</QV_FILTERS>)";

// The members outlive the locals of a test body, so a frame made there is gone before the world
// and the fake hosts it works on are destroyed. The table and guest pointers are handles into the
// world and are not deleted here.
class SeatTreeTest : public ::testing::Test {
protected:
    // Loads what a frame looks up by id, then fills the world, but makes no frame, which leaves a
    // test free to seat guests, hide seats or write settings first. The application call leads
    // because Qt widgets cannot be created without an application object.
    void SetUp() override
    {
        Testing::ControlsApplication();
        ui.Filters.ReadText(kFilters);
        ui.Menus.LoadFromText(R"(<Menus><ToolBar id="SEATTREE_TOOLBAR"><Item action="FINDGUEST"/>
            <Item action="UNSEATSEATS"/></ToolBar><ContextMenu id="SEATTREE_CONTEXTMENU">
            <Item action="UNSEATSEATS"/><Item action="FINDGUEST"/></ContextMenu></Menus>)");
        // Later expectations count on these sizes: 4 and 3 seats give 7 seats at 2 tables, and 9
        // nodes when both levels are selected. The guests start without a seat, so a test that
        // needs an occupied one calls w.Seat itself.
        hall = w.AddRoom("Hall");
        t1 = w.AddTable(hall, 4, "T1");
        t2 = w.AddTable(hall, 3, "T2");
        anna = w.AddGuest("Anna", "Müller");
        bert = w.AddGuest("Bert", "Brandt");
        cora = w.AddGuest("Cora", "Crane");
        dave = w.AddGuest("Dave", "Dorn");
    }

    // The fixed size gives the view a viewport to lay rows out in. Tests that click, paint or type
    // also call show(), since the frame is returned hidden.
    std::unique_ptr<TSeatTreeviewFrame> MakeFrame()
    {
        auto f = std::make_unique<TSeatTreeviewFrame>();
        f->Create();
        f->resize(700, 500);
        return f;
    }

    // The row is the table's place in the current order. Take a new index after a sort or a refill
    // instead of keeping an old one.
    QModelIndex TableNode(TSeatTreeviewFrame& f, int row) { return f.Model()->index(row, 0); }
    // The seat number is a row under the table and not a position in FSeats. The two agree while
    // nobody sits at the table, but hidden seats have no row and sorting moves guests ahead of
    // empty seats: with FSeats[0] hidden and anna on FSeats[1], row 0 is anna.
    QModelIndex SeatNode(TSeatTreeviewFrame& f, int table, int seat)
    {
        return f.Model()->index(seat, 0, TableNode(f, table));
    }
    // Lists a table line followed by that table's seats, for one table after the other. The nodes
    // come from the model and not from the view, so collapsed tables and filtered rows are
    // included.
    std::vector<std::string> Column0(TSeatTreeviewFrame& f)
    {
        std::vector<std::string> out;
        for (const QModelIndex& i : f.Model()->AllNodes())
            out.push_back(f.Model()->CellText(i).toStdString());
        return out;
    }

    Testing::TFakeControlsHost controls;
    FakeSeatingUIHost ui;
    SeatUIWorld w;
    TQV_Group* hall = nullptr;
    TQV_Table* t1 = nullptr;
    TQV_Table* t2 = nullptr;
    TQV_Guest *anna = nullptr, *bert = nullptr, *cora = nullptr, *dave = nullptr;
};

} // namespace

TEST_F(SeatTreeTest, TablesShowTheirShownSeatsAndCountOccupiedOnesWithTheDefaultMask)
{
    // Hiding one of T1's four seats leaves 3 rows, 2 of them occupied. T2's blocked seat loses its
    // row as well, but cora on it stays in the occupied count, so the line reads 2 seats, 1
    // occupied and 2 - 1 = 1 unoccupied above two empty rows.
    t1->FSeats[0]->SetFlag(sfHidden, true);
    w.Seat(anna, t1->FSeats[1]);
    w.Seat(bert, t1->FSeats[2]);
    w.Seat(cora, t2->FSeats[2]);
    t2->FSeats[2]->SetFlag(sfBlocked, true); // still counts as occupied

    auto f = MakeFrame();
    EXPECT_EQ(f->TableCount(), 2);
    EXPECT_EQ(f->SeatCount(), 5);
    const std::vector<std::string> expected = {
        "Table 'T1' (3 Seats, 2 occupied, 1 unoccupied)", "[Anna Müller]", "[Bert Brandt]", "Empty Seat",
        "Table 'T2' (2 Seats, 1 occupied, 1 unoccupied)", "Empty Seat",    "Empty Seat"};
    EXPECT_EQ(Column0(*f), expected);
    // The table line spans the row: its other cells are empty; tables are bold.
    EXPECT_TRUE(f->Model()->index(0, 1).data().toString().isEmpty());
    EXPECT_TRUE(f->Model()->data(TableNode(*f, 0), Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(f->Model()->data(TableNode(*f, 0), Qt::SizeHintRole).toSize().height(), 32);
    EXPECT_EQ(f->Model()->data(SeatNode(*f, 0, 0), Qt::SizeHintRole).toSize().height(), 26);
    // The seat picture is the base of a seat's image.
    const QImage seatImage = f->Model()->data(SeatNode(*f, 0, 2), Qt::DecorationRole).value<QPixmap>().toImage();
    // Row 2 is T1's empty seat, so whatever is opaque near the middle comes from the picture and
    // not from a guest. The size is asserted first because reading a pixel outside an image gives
    // nothing to compare.
    ASSERT_EQ(seatImage.size(), QSize(26, 26));
    EXPECT_GT(qAlpha(seatImage.pixel(13, 10)), 0);
}

TEST_F(SeatTreeTest, ColumnsComeFromTheDefaultListWithTheSeatColumnFirst)
{
    // Must be written before the frame is made, as the columns are put together then. A field
    // named only in this choice joins at the end of the list and starts hidden, while the seat
    // column and NAME keep the first two places.
    ui.Program->WriteString("Value Sets", "SEATLISTCOLUMNS_CHOICE", "SEATNUMBER,TABLEID");
    auto f = MakeFrame();
    const TFieldItems* fields = f->ColumnFields();
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->GetField(0)->FieldID(), "OBJECTNAME");
    EXPECT_EQ(fields->GetField(1)->FieldID(), "NAME");
    EXPECT_EQ(fields->GetField(fields->Count() - 1)->FieldID(), "TABLEID");
    EXPECT_FALSE(f->GetColumnVisible("TABLEID")); // offered, not shown
    EXPECT_EQ(f->ShownColumns().size(), 10u);
    EXPECT_GE(f->SeatListTreeView->columnWidth(0), 200);
}

TEST_F(SeatTreeTest, HeaderClicksSortAscendingDescendingThenNotAtAll)
{
    // Bert, an empty seat and anna in fill order differ from both the ascending and the descending
    // order, so the three sort states cannot be mistaken for one another.
    t1->FSeats[0]->SetFlag(sfHidden, true);
    w.Seat(bert, t1->FSeats[1]);
    w.Seat(anna, t1->FSeats[3]);
    auto f = MakeFrame();
    // Finds T1 by the start of its line instead of assuming it stays first, then takes the three
    // rows below it. With the line at i = 0 that is entries 1 to 3, one for each seat still shown.
    const auto t1Seats = [&] {
        std::vector<std::string> v = Column0(*f);
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].rfind("Table 'T1'", 0) == 0)
                return std::vector<std::string>(v.begin() + long(i) + 1, v.begin() + long(i) + 4);
        return std::vector<std::string>{};
    };
    // The default configuration sorts by the first column, ascending.
    const std::vector<std::string> ascending = {"[Anna Müller]", "[Bert Brandt]", "Empty Seat"};
    EXPECT_EQ(f->SortColumn(), 0);
    EXPECT_EQ(t1Seats(), ascending);

    struct Step {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> seats;
    };
    // The frame starts out ascending, so the first click already gives descending, the second
    // switches sorting off, which is column -1, and the third is back at the start.
    const Step steps[] = {{0, Qt::DescendingOrder, {"Empty Seat", "[Bert Brandt]", "[Anna Müller]"}},
                          {-1, Qt::AscendingOrder, {"[Bert Brandt]", "Empty Seat", "[Anna Müller]"}}, // fill order
                          {0, Qt::AscendingOrder, ascending}};
    for (const Step& s : steps) {
        f->HeaderClick(0);
        EXPECT_EQ(f->SortColumn(), s.column);
        EXPECT_EQ(f->SortDirection(), s.order);
        EXPECT_EQ(t1Seats(), s.seats);
    }
    // Two more clicks go from ascending through descending to unsorted. The fallback of 99 would
    // show up here if nothing had been saved, and so cannot pass for the stored -1.
    f->HeaderClick(0);
    f->HeaderClick(0);
    EXPECT_EQ(ui.Settings->ReadInteger("SeatTree Config", "SortColumn", 99), -1);
}

// A header clicked with many rows selected: the selection stays on the seats it was on,
// and finding where the rows went looks at each row a few times, not at every row for
// each index Qt holds (one per selected cell).
TEST_F(SeatTreeTest, SortingAfterSelectAllKeepsTheSelectionAndGrowsWithTheRows)
{
    // Together with the fixture's two tables this makes 122 tables and 1207 seats, or 1329 rows.
    // Putting the one guest at seat t % 10 varies which seat a sort has to move from table to
    // table.
    constexpr int kTables = 120, kSeats = 10;
    for (int t = 0; t < kTables; ++t) {
        TQV_Table* table = w.AddTable(hall, kSeats, "B" + std::to_string(t));
        w.Seat(w.AddGuest("G" + std::to_string(t), "Z"), table->FSeats[size_t(t % kSeats)]);
    }
    auto f = MakeFrame();
    f->FillSeatTree(w.rooms);
    const int seats = f->Model()->SeatCount();
    const int rows = f->Model()->TableCount() + seats;
    // Compares seats by identity, because rows change with each sort and a list of row numbers
    // could match while the selection had moved to other seats.
    const auto selectedSeats = [&] {
        std::set<TQV_Seat*> out;
        for (const QModelIndex& i : f->SeatListTreeView->SelectedRows())
            out.insert(f->Model()->SeatAt(i));
        return out;
    };

    f->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    ASSERT_EQ(f->GetSelCount(), seats);
    for (int click = 0; click < 3; ++click) {  // descending, room order, ascending
        // The counter keeps running over the frame's life, so only the difference belongs to this
        // click. With 1329 rows the bound is 5316 visits; a scan of the rows for each selected
        // cell would pass a million.
        const size_t before = f->Model()->HeldRowVisits();
        f->HeaderClick(0);
        EXPECT_LE(f->Model()->HeldRowVisits() - before, size_t(4 * rows)) << "click " << click;
        EXPECT_EQ(f->GetSelCount(), seats) << "click " << click;
    }

    // Scattered seats, every third one: each stays selected on its own seat.
    QItemSelection picked;
    // Rows 0, 3, 6 and 9 of a ten-seat table give 4 seats, so 120 tables give 480, and T1 and T2
    // add 2 and 1. The picks never touch each other, which leaves Qt with hundreds of separate
    // ranges instead of a few long ones.
    for (const QModelIndex& i : f->Model()->AllNodes())
        if (f->Model()->IsSeatIndex(i) && i.row() % 3 == 0)
            picked.select(i, i);
    f->SeatListTreeView->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const std::set<TQV_Seat*> scattered = selectedSeats();
    ASSERT_GT(scattered.size(), size_t(kTables));
    // Three clicks are one full round of the sort states, so the tree ends in the order it had
    // before the loop.
    for (int click = 0; click < 3; ++click) {
        f->HeaderClick(0);
        EXPECT_EQ(selectedSeats(), scattered) << "click " << click;
    }
    // Set in one step, it is still all of it that the next shift-click takes the place of.
    QModelIndex one;
    // Runs on without a break and ends with the last seat outside the scattered set. Any such seat
    // would do, since it only has to be told apart from the picked ones.
    for (const QModelIndex& i : f->Model()->AllNodes())
        if (f->Model()->IsSeatIndex(i) && !scattered.count(f->Model()->SeatAt(i)))
            one = i;
    f->SeatListTreeView->selectionModel()->select(one, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    EXPECT_EQ(selectedSeats(), std::set<TQV_Seat*>{f->Model()->SeatAt(one)});

    // A part made with the Current flag (shift and the arrows) stays apart from the rest.
    f->SeatListTreeView->SettleSelection();
    // SettleSelection has made the single seat a finished part, so the Current flag has nothing to
    // replace and adds the 483 picked seats beside it, 484 in all. Without that call the single
    // seat would be replaced, as in the step before.
    f->SeatListTreeView->selectionModel()->select(picked, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    const std::set<TQV_Seat*> current = selectedSeats();
    ASSERT_EQ(current.size(), scattered.size() + 1);
    f->HeaderClick(0);
    EXPECT_EQ(selectedSeats(), current);
    // An empty selection with the Current flag takes away just the part still in progress. Only
    // the settled seat may remain, which shows that the sort did not merge the two parts.
    f->SeatListTreeView->selectionModel()->select(QItemSelection(), QItemSelectionModel::SelectCurrent);
    EXPECT_EQ(selectedSeats(), std::set<TQV_Seat*>{f->Model()->SeatAt(one)});
}

TEST_F(SeatTreeTest, AColumnDraggedFirstGoesBackAndOtherMovesReorderTheSavedFields)
{
    auto f = MakeFrame();
    QHeaderView* header = f->SeatListTreeView->header();
    // The seat column has to stay first, so this move is undone and the sections are back in place
    // before the next one.
    header->moveSection(2, 0);
    EXPECT_EQ(header->visualIndex(2), 2);
    EXPECT_EQ(header->logicalIndex(0), 0);

    // EVENTROLE (position 2) dragged before NAME (position 1).
    header->moveSection(2, 1);
    // The comma and the colon around NAME keep the search from stopping inside OBJECTNAME or at
    // NAME2, which would make the comparison of positions meaningless.
    const std::string saved = ui.Settings->ReadString("SeatTree Config", "ColumnFields", "");
    EXPECT_LT(saved.find("EVENTROLE"), saved.find(",NAME:")) << saved;
    EXPECT_EQ(f->ColumnFields()->GetField(1)->FieldID(), "EVENTROLE");
}

TEST_F(SeatTreeTest, NameColumnsCannotBeHiddenThroughTheHeaderMenu)
{
    // The saved list leaves out the seat column, and the frame puts it in front. The fields are
    // then OBJECTNAME, NAME2, NAME and CITY, so the menu actions below are numbered 1, 2 and 3 for
    // the three saved ones.
    ui.Settings->WriteString("SeatTree Config", "ColumnFields", "NAME2:1,NAME:1,CITY:0");
    auto f = MakeFrame();
    f->HeaderMenuPopup();
    f->UpdateActions();
    const auto action = [&](int i) { return f->FindFrameAction("ST1COLUMN_field" + std::to_string(i)); };
    ASSERT_NE(action(3), nullptr);
    EXPECT_FALSE(action(1)->isEnabled()); // NAME2
    EXPECT_FALSE(action(2)->isEnabled()); // NAME
    EXPECT_TRUE(action(3)->isEnabled());  // CITY
    EXPECT_FALSE(action(3)->isChecked());
    EXPECT_FALSE(action(4)->isVisible()); // only four fields
    // CITY was saved with 0, so the action starts unchecked and triggering it shows the column. It
    // is also the last field, hence its place at the end of the shown columns.
    action(3)->trigger();
    EXPECT_TRUE(f->GetColumnVisible("CITY"));
    EXPECT_EQ(f->ShownColumns().back().first, "CITY");
    // The seat column cannot be hidden at all.
    f->SetColumnVisible("OBJECTNAME", false);
    EXPECT_TRUE(f->GetColumnVisible("OBJECTNAME"));
}

TEST_F(SeatTreeTest, FindBarTurnsRedWithoutMatchWhiteWhenClearedAndEscapeHidesIt)
{
    w.Seat(anna, t1->FSeats[0]);
    auto f = MakeFrame();
    f->show();
    f->ShowFindBar();
    // Reads the palette anew at each call, because the frame changes the edit's colours while text
    // is typed.
    const auto base = [&] { return f->FindEdit->palette().color(QPalette::Base); };
    QTest::keyClicks(f->FindEdit, "zzz");
    EXPECT_EQ(base(), QColor(Qt::red));
    EXPECT_EQ(f->FindEdit->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(f->UpButton->isEnabled());
    EXPECT_FALSE(f->DownButton->isEnabled());
    // isHidden() asks for the widget's own hidden state, whereas isVisible() would also depend on
    // whether its parents are on the screen.
    EXPECT_TRUE(f->FindTextStatic->isHidden());

    f->FindEdit->clear();
    EXPECT_EQ(base(), QColor(Qt::white));
    EXPECT_FALSE(f->FindTextStatic->isHidden());

    QTest::keyClicks(f->FindEdit, "anna");
    EXPECT_TRUE(f->DownButton->isEnabled());
    // The edit keeps the keyboard focus and passes the arrow on as a step to the next match, so
    // the current row of the tree moves although the key went to the text field.
    QTest::keyClick(f->FindEdit, Qt::Key_Down);
    EXPECT_EQ(f->Model()->SeatAt(f->SeatListTreeView->currentIndex()), t1->FSeats[0]);

    QTest::keyClick(f->FindEdit, Qt::Key_Escape);
    EXPECT_TRUE(f->SearchPanel->isHidden());
    EXPECT_EQ(f->FindEdit->text(), "anna");
    f->ShowFindBar(); // the kept text is searched again
    EXPECT_TRUE(f->HasNextResult());
}

TEST_F(SeatTreeTest, ColumnConfigurationRoundTripsThroughTheUserSettings)
{
    {
        auto f = MakeFrame();
        // The first click on a column not sorted before gives ascending, the second descending.
        // That is saved as direction 1, the value of Qt::DescendingOrder, which differs from the
        // fallback of 0 used when reading.
        f->HeaderClick(2);
        f->HeaderClick(2);
        f->SetColumnVisible("CITY", false);
        // Column 1 is NAME in the default list, so the width has to come back on that field when
        // the second frame looks it up by name. The block ends the first frame's life before the
        // second one reads the settings.
        f->ColumnResized(1, 123);
    }
    EXPECT_EQ(ui.Settings->ReadInteger("SeatTree Config", "SortColumn", 0), 2);
    EXPECT_EQ(ui.Settings->ReadInteger("SeatTree Config", "SortDirection", 0), 1);
    auto g = MakeFrame();
    EXPECT_EQ(g->SortColumn(), 2);
    EXPECT_EQ(g->SortDirection(), Qt::DescendingOrder);
    EXPECT_FALSE(g->GetColumnVisible("CITY"));
    EXPECT_EQ(g->ColumnFields()->GetByName("NAME")->Width(), 123u);
    EXPECT_EQ(g->SeatListTreeView->header()->sortIndicatorSection(), 2);
}

TEST_F(SeatTreeTest, DropsOnSeatsExchangeOnlyWhenTheDraggedGuestHadASeat)
{
    struct Case {
        const char* name;
        bool draggedHasSeat;
        bool printedTicket;
        bool oldSeatRefusesBert;
    };
    // With anna dragged onto bert, the first case swaps them and the second leaves bert without a
    // seat, as there is none to give in return. The printed ticket stops the move altogether. In
    // the last case the old seat has a role that only anna is compatible with, so she moves but
    // bert cannot take her place.
    const Case cases[] = {{"with a previous seat", true, false, false},
                          {"without a previous seat", false, false, false},
                          {"refused by a printed ticket", true, true, false},
                          {"from a role seat that refuses the displaced guest", true, false, true}};
    ASSERT_NE(w.ticketing.Last, nullptr);
    w.host.FRoleConfig.Add(1).FCompatible = {anna};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // World, tickets and roles are shared by the cases, so traces of the one before are
        // removed first. Seats are cleared before the role changes and the guests are seated
        // again.
        for (TQV_Seat* s : w.seats)
            s->ClearSeat();
        w.ticketing.Last->FPrinted.clear();
        t1->FSeats[0]->FSeatRole = c.oldSeatRefusesBert ? 1 : -1;
        w.Seat(bert, t2->FSeats[0]);
        if (c.draggedHasSeat)
            w.Seat(anna, t1->FSeats[0]);
        if (c.printedTicket)
            w.ticketing.Last->FPrinted.insert(anna);
        auto f = MakeFrame();
        TGuestDragObject drag(anna);
        // Bert is alone at T2 on its first seat, so he is row 0 in fill order and in sorted order
        // alike.
        const QModelIndex target = SeatNode(*f, 1, 0);
        EXPECT_TRUE(f->DragOver(&drag, target, true));
        EXPECT_FALSE(f->DragOver(&drag, target, false)); // between nodes
        f->DragDrop(&drag, target, true);
        // A refused drop must leave both guests where they were. The checks after this branch
        // describe a move that took place and would not hold here.
        if (c.printedTicket) {
            EXPECT_EQ(w.seating->GetGuest(t2->FSeats[0]), bert);
            EXPECT_EQ(anna->GetSeat(), t1->FSeats[0]);
            continue;
        }
        EXPECT_EQ(w.seating->GetGuest(t2->FSeats[0]), anna);
        EXPECT_EQ(bert->GetSeat(), c.draggedHasSeat && !c.oldSeatRefusesBert ? t1->FSeats[0] : nullptr);
        EXPECT_EQ(w.seating->GetGuest(t1->FSeats[0]), bert->GetSeat() ? bert : nullptr);
        EXPECT_EQ(f->Model()->SeatAt(f->SeatListTreeView->currentIndex()), t2->FSeats[0]);
    }
    // The counter is not reset between the cases, so this is the total of the whole loop.
    EXPECT_EQ(w.host.FScoreUpdates, 4);
}

TEST_F(SeatTreeTest, ThreeGuestsDroppedOnASeatStartThereAndAllSitAtThatTable)
{
    auto f = MakeFrame();
    FakeProgress progress;
    f->SeatingProgress = &progress;
    TGuestDragObject drag;
    for (TQV_Guest* g : {anna, bert, cora})
        drag.AddGuest(g);
    // The drop is on the middle one of T2's three seats. Anna, added first, gets that seat, and
    // the other two can only sit at T2 if the filling also uses the seat before the drop. T1 has
    // four free seats, so guests spilling over would be noticed.
    f->DragDrop(&drag, SeatNode(*f, 1, 1), true);
    EXPECT_EQ(w.seating->GetGuest(t2->FSeats[1]), anna);
    for (TQV_Guest* g : {anna, bert, cora}) {
        ASSERT_NE(g->GetSeat(), nullptr);
        EXPECT_EQ(g->GetSeat()->FTable, t2);
    }
    EXPECT_EQ(dave->GetSeat(), nullptr);
}

TEST_F(SeatTreeTest, GuestSearchByPlainTextAndWildcards)
{
    struct Case {
        const char* text;
        bool matchCase;
        bool found;
    };
    // A search without case also ignores the umlaut, so MULLER finds Müller. One question mark
    // must cover the whole ü, although it is two bytes in UTF-8. Text may match in the middle,
    // across first and last name or with the last name in front, and blanks at its ends are
    // dropped, but a plain letter such as the x still has to be there.
    const Case cases[] = {
        {"müller", false, true},  {"MULLER", false, true}, {"M?ller", false, true}, {"m?LLER", false, true},
        {"*nna*", true, true},    {"nna M", true, true},   {"NNA m", true, false},  {"Mx?ller", false, false},
        {"  Anna  ", false, true}, {"Brandt, Bert", false, false}, {"Müller, Anna", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSeatTreeviewFrame::GuestMatches(anna, c.text, c.matchCase), c.found) << c.text;
}

TEST_F(SeatTreeTest, FindWalkWrapsAndTestsTheStartNodeLast)
{
    w.Seat(anna, t1->FSeats[1]);
    w.Seat(dave, t2->FSeats[2]); // the last node of the tree
    auto f = MakeFrame();
    // Nothing selected, upwards: the last node is tested last, and found.
    EXPECT_TRUE(f->SelectGuestByName("dave", TSearchDirection::sdAbove, false, true));
    EXPECT_EQ(f->Model()->SeatAt(f->SeatListTreeView->currentIndex()), t2->FSeats[2]);
    // The only match is the selected seat: the walk goes round and selects it again.
    f->SeatListTreeView->setCurrentIndex(SeatNode(*f, 0, 1));
    EXPECT_TRUE(f->SelectGuestByName("anna", TSearchDirection::sdBelow, false, true));
    EXPECT_EQ(f->Model()->SeatAt(f->SeatListTreeView->currentIndex()), t1->FSeats[1]);
    // The search stands on anna's seat after the step before. With the last argument false it does
    // not come round to that seat again, so the same name is not found.
    EXPECT_FALSE(f->FindGuestByName("anna", TSearchDirection::sdBelow, false, false));
    EXPECT_FALSE(f->SelectGuestByName("nobody", TSearchDirection::sdBelow, false, true));
    // The find dialog's search walks without wrapping.
    f->SeatListTreeView->selectionModel()->clear();
    EXPECT_TRUE(f->SelectSeatByGuestName("DORN", TSearchDirection::sdBelow));
    EXPECT_FALSE(f->SelectSeatByGuestName("DORN", TSearchDirection::sdBelow));
}

TEST_F(SeatTreeTest, CategoryActionsNeedALoggedInUserWithTheCategoryAndTheRight)
{
    auto f = MakeFrame();
    f->SeatListTreeView->selectionModel()->select(
        SeatNode(*f, 0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f->SeatListTreeView->selectionModel()->select(
        SeatNode(*f, 0, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QAction* b = f->FindFrameAction("TOGGLE_USERAUTH_B");
    struct Case {
        bool loggedIn;
        std::set<int> categories;
        bool denied;
        bool locked;
        bool enabled;
    };
    // Only the second case meets all conditions. The others lack in turn the login, category 2,
    // the right and an unlocked selection. The lock is on just one of the two selected seats,
    // which is enough to disable the action for both.
    const Case cases[] = {{false, {0, 1, 2}, false, false, false}, {true, {0, 1, 2}, false, false, true},
                          {true, {0, 1}, false, false, false},     {true, {2}, true, false, false},
                          {true, {2}, false, true, false}};
    for (const Case& c : cases) {
        w.host.LoggedIn = c.loggedIn;
        w.host.User.Categories = c.categories;
        w.host.Denied = c.denied ? std::set<std::string>{"Auth_room_modify"} : std::set<std::string>{};
        ui.Locked = c.locked ? std::set<TQV_Object*>{t1->FSeats[1]} : std::set<TQV_Object*>{};
        f->UpdateActions();
        EXPECT_EQ(b->isEnabled(), c.enabled);
    }
    f->UpdateActions();
    EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(f->FindFrameAction("TOGGLE_USERAUTH_ALL")->isChecked());
    w.host.LoggedIn = true;
    w.host.User.Categories = {2};
    // The last case left this lock in place. Its denied rights were already empty, so lifting the
    // lock and setting user and category is enough for the action to become enabled at the next
    // update.
    ui.Locked.clear();
    const size_t notices = w.host.FSeatListNotices.size();
    f->UpdateActions();
    b->trigger();
    EXPECT_EQ(t1->FSeats[0]->GetSeatAuth(), sa_userB);
    EXPECT_EQ(t1->FSeats[1]->GetSeatAuth(), sa_userB);
    EXPECT_EQ(t1->FSeats[2]->GetSeatAuth(), sa_UserDefault);
    // Two seats change, but the listeners are told once. The third seat was not selected and keeps
    // its default, so the action works on the selection and not on the table.
    ASSERT_EQ(w.host.FSeatListNotices.size(), notices + 1);
    EXPECT_FALSE(w.host.FSeatListNotices.back());
    f->UpdateActions();
    EXPECT_TRUE(b->isChecked());
}

TEST_F(SeatTreeTest, AFilterStaysRecordedAfterANoticeButShowsAllUntilReapplied)
{
    w.Seat(anna, t1->FSeats[0]);
    auto f = MakeFrame();
    QAction* taken = f->FindFrameAction("FLT_SEATS_TAKEN");
    ASSERT_NE(taken, nullptr);
    taken->trigger();
    // Table rows are visited too, so the expected 6 also proves that no table was hidden: 7 seats
    // less the one anna sits on. The status line still counts all 7, because a filter hides rows
    // without taking seats out of the tree.
    const auto hiddenSeats = [&] {
        int n = 0;
        for (const QModelIndex& i : f->Model()->AllNodes())
            n += f->SeatListTreeView->isRowHidden(i.row(), i.parent()) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(hiddenSeats(), 6);
    EXPECT_EQ(f->StatusBar1->text().toStdString(), "0 of 7 seats at 2 tables selected");
    f->UpdateActions();
    EXPECT_TRUE(taken->isChecked());
    EXPECT_EQ(f->FindFrameAction("SEATLIST_SHOWFILTER")->text(), "FLT_SEATS_TAKEN");

    f->ListNotice(TListNotice::SeatListChange);
    EXPECT_EQ(hiddenSeats(), 0);
    EXPECT_EQ(f->CurrentFilter(), ui.Filters.GetFilter("FLT_SEATS_TAKEN"));
    f->FindFrameAction("SEATLIST_SHOWFILTER")->trigger();
    EXPECT_EQ(hiddenSeats(), 6);
    // A selected table counts its shown seats only.
    f->SeatListTreeView->selectionModel()->select(TableNode(*f, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // T1 has four seats, but the filter leaves only anna's visible, so selecting the table counts
    // 1.
    EXPECT_EQ(f->GetSelCount(), 1);
    // Select all takes every node, the hidden seats too, on both levels.
    f->SeatListTreeView->setCurrentIndex(SeatNode(*f, 0, 0));
    f->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    // Two table rows and seven seat rows. This counts selected rows, whereas GetSelCount() counts
    // seats.
    EXPECT_EQ(f->SeatListTreeView->selectionModel()->selectedRows().size(), 9);
}

TEST_F(SeatTreeTest, RefillsKeepExpandedAndSelectedNodesByGUID)
{
    auto f = MakeFrame();
    f->SeatListTreeView->collapse(TableNode(*f, 1));
    f->SeatListTreeView->selectionModel()->select(SeatNode(*f, 0, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // A new table makes the notice rebuild a tree that really differs, so the expanded and
    // selected state has to be carried over to new nodes.
    w.AddTable(hall, 2, "T3");
    f->ListNotice(TListNotice::SeatListChange);
    EXPECT_EQ(f->TableCount(), 3);
    EXPECT_TRUE(f->SeatListTreeView->isExpanded(TableNode(*f, 0)));
    EXPECT_FALSE(f->SeatListTreeView->isExpanded(TableNode(*f, 1)));
    const QModelIndexList sel = f->SeatListTreeView->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(f->Model()->SeatAt(sel.front()), t1->FSeats[2]);
}

TEST_F(SeatTreeTest, ARoomFreedWhileNoticesAreHeldPaintsNothingOfIt)
{
    w.Seat(anna, t1->FSeats[0]);
    auto f = MakeFrame();
    f->show();
    // While the update is held, removing the room does not refill the tree. This gives the state
    // under test, in which nodes still stand for tables and seats that no longer exist.
    w.host.Listeners().BeginListUpdate();
    w.rooms->RemoveRoom(w.rooms->GetRoom(0));
    // The world's own list still points at the freed seats and is emptied so that nothing walks it
    // later. The fixture's hall, t1 and t2 are dangling from here on as well and must not be used.
    w.seats.clear();
    // The tree still has its nodes but reaches none of the freed objects.
    EXPECT_EQ(f->Model()->TableAt(TableNode(*f, 0)), nullptr);
    EXPECT_EQ(f->Model()->SeatAt(SeatNode(*f, 0, 0)), nullptr);
    EXPECT_TRUE(f->Model()->CellText(SeatNode(*f, 0, 0)).isEmpty());
    // grab() renders the widget at once, so painting runs here while the objects behind the nodes
    // are gone.
    EXPECT_FALSE(f->grab().isNull());
    TGuestDragObject drag(bert);
    f->DragDrop(&drag, SeatNode(*f, 0, 0), true);
    EXPECT_EQ(bert->GetSeat(), nullptr);
    f->ListNotice(TListNotice::SeatListChange);
    w.host.Listeners().EndListUpdate();
    EXPECT_EQ(f->TableCount(), 0);
}

TEST_F(SeatTreeTest, DragsAndUnseatingNeedTheSeatingRightAndForeignDropsAreRefused)
{
    w.Seat(anna, t1->FSeats[0]);
    w.Seat(bert, t1->FSeats[1]);
    w.Seat(cora, t2->FSeats[0]);
    auto f = MakeFrame();
    f->SeatListTreeView->setCurrentIndex(SeatNode(*f, 0, 0));
    f->SeatListTreeView->selectionModel()->select(SeatNode(*f, 0, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto payload = f->MakeDragObject(SeatNode(*f, 0, 0));
    ASSERT_NE(payload, nullptr);
    // Both selected guests travel although the drag began on only one of their rows.
    EXPECT_EQ(payload->Guests(), (std::vector<TQV_Guest*>{anna, bert}));
    EXPECT_EQ(f->MakeDragObject(SeatNode(*f, 0, 2)), nullptr); // an empty seat

    // A denied right is tested with a user logged in. The same drag succeeded above before
    // anything was denied, so the null result comes from the missing right and not from the
    // selection.
    w.host.LoggedIn = true;
    w.host.Denied = {"Auth_seating_modify"};
    EXPECT_EQ(f->MakeDragObject(SeatNode(*f, 0, 0)), nullptr);
    f->UnseatSelected();
    EXPECT_NE(anna->GetSeat(), nullptr);
    w.host.Denied.clear();

    // A selected table unseats all its seats, hidden ones too.
    t2->FSeats[0]->SetFlag(sfHidden, true);
    // These flags move the current row and replace the selection in one call. Anna and bert are no
    // longer selected, which is why anna still has her seat after the second unseating.
    f->SeatListTreeView->selectionModel()->setCurrentIndex(TableNode(*f, 1),
                                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f->UnseatSelected();
    EXPECT_EQ(cora->GetSeat(), nullptr);
    EXPECT_NE(anna->GetSeat(), nullptr);

    // A drag from another process carries no live payload.
    QMimeData foreign;
    foreign.setData(kQuorvelDragMimeType, "guest;1;1");
    const QPoint at = f->SeatListTreeView->visualRect(SeatNode(*f, 0, 2)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->SeatListTreeView->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The drop is sent although the enter event was refused, so the drop handler has to turn the
    // data down by itself. Row 2 of T1 is an empty seat that an accepted drop would have filled.
    QDropEvent drop(QPointF(at), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->SeatListTreeView->viewport(), &drop);
    EXPECT_EQ(w.seating->GetGuest(t1->FSeats[2]), nullptr);
}

TEST_F(SeatTreeTest, ARealDragPayloadDropsThroughTheTreeControl)
{
    w.Seat(anna, t1->FSeats[0]);
    auto f = MakeFrame();
    f->show();
    auto payload = std::make_shared<TGuestDragObject>(anna);
    // The payload itself stays in this process, and the mime data carries only its description and
    // this token. EndDrag waits until after the drop, as the drop still has to get from the token
    // to the live guests.
    const uint64_t token = StartDrag(payload);
    QMimeData mime;
    mime.setData(kQuorvelDragMimeType, QByteArray::fromStdString(EncodeDragMime(*payload, token)));
    // visualRect() gives viewport coordinates, which is why the three events go to the viewport
    // and not to the tree. They follow the order of a real drag: enter, move, drop.
    const QPoint at = f->SeatListTreeView->visualRect(SeatNode(*f, 1, 1)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->SeatListTreeView->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->SeatListTreeView->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f->SeatListTreeView->viewport(), &drop);
    EndDrag(token);
    EXPECT_EQ(anna->GetSeat(), t2->FSeats[1]);
}

TEST_F(SeatTreeTest, WindowWithAFilterAndARedFindBar)
{
    // The manager is declared first so that it outlives both the page control and the form built
    // on it.
    TMyDockManager manager;
    TQVPageControl pages(&manager);
    manager.SetPageControl(&pages);
    w.Seat(anna, t1->FSeats[0]);
    w.Seat(bert, t1->FSeats[2]);
    w.Seat(cora, t2->FSeats[1]);
    TFormSeatTree form(&manager);
    EXPECT_EQ(form.SeatTreeviewFrame->CaptionID(), "SEATTREE");
    pages.resize(760, 520);
    pages.show();
    TSeatTreeviewFrame* f = form.SeatTreeviewFrame;
    f->FindFrameAction("FLT_SEATS_TAKEN")->trigger();
    f->ShowFindBar();
    QTest::keyClicks(f->FindEdit, "Xaver");
    EXPECT_EQ(f->FindEdit->palette().color(QPalette::Base), QColor(Qt::red));
    // The two items of the toolbar menu loaded in SetUp.
    EXPECT_EQ(f->ToolBar1->actions().size(), 2);
    Testing::SaveScreenshot(&pages, "seat_tree_filter_findbar");
    form.close();
    EXPECT_TRUE(form.isHidden());
}

// A table selected beside its seats (Select All takes both levels) counts each seat
// once.
TEST_F(SeatTreeTest, SelectAllCountsEachSeatOnce)
{
    w.Seat(anna, t1->FSeats[0]);
    auto f = MakeFrame();
    f->FillSeatTree(w.rooms);
    f->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    EXPECT_EQ(f->GetSelCount(), 7);
    EXPECT_EQ(f->StatusBar1->text().toStdString(), "7 of 7 seats at 2 tables selected");
}

// Select All takes both levels; a later change with a table current drops every seat
// from the selection. Qt compares each dropped range with each selected one: dropping
// the seats one range each costs the seats times the tables.
TEST_F(SeatTreeTest, LeavingTheSeatLevelAfterSelectAllGrowsWithTheSeats)
{
    constexpr int kTables = 120, kSeats = 10;
    for (int t = 0; t < kTables; ++t)
        w.AddTable(hall, kSeats, "B" + std::to_string(t));
    auto f = MakeFrame();
    f->FillSeatTree(w.rooms);
    const int seats = f->Model()->SeatCount();
    const int rows = f->Model()->TableCount() + seats;
    f->SeatListTreeView->setCurrentIndex(TableNode(*f, 0));
    f->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    ASSERT_EQ(f->GetSelCount(), seats);
    const size_t before = f->Model()->ParentCalls();
    // The current row is a table, so this change takes the seats out of the selection along with
    // the one table. For 1329 rows the bound is 26580 parent calls, while comparing 1207 single
    // seats with 122 tables would take about 147000.
    f->SeatListTreeView->selectionModel()->select(TableNode(*f, 1), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_LT(f->Model()->ParentCalls() - before, size_t(20 * rows));
    // The tables but the one deselected stay, their seats go.
    const QModelIndexList selected = f->SeatListTreeView->SelectedRows();
    EXPECT_EQ(selected.size(), f->Model()->TableCount() - 1);
    for (const QModelIndex& i : selected)
        EXPECT_TRUE(f->Model()->IsTableIndex(i));
    // Selected tables count the seats below them, so only those of the deselected table are
    // missing. Asking the model for that number avoids relying on which table is in row 1.
    EXPECT_EQ(f->GetSelCount(), seats - f->Model()->rowCount(TableNode(*f, 1)));
}

// With a room filter chosen, unseating every seat's guest runs the filter over the guest
// list once, not once per guest.
TEST_F(SeatTreeTest, UnseatingManySeatsRunsTheRoomFilterOverTheListOnce)
{
    std::vector<TQV_Guest*> seated;
    for (int t = 0; t < 30; ++t) {
        TQV_Table* table = w.AddTable(hall, 10, "B" + std::to_string(t));
        for (TQV_Seat* s : table->FSeats) {
            seated.push_back(w.AddGuest("G" + std::to_string(seated.size()), "Seated"));
            w.Seat(seated.back(), s);
        }
    }
    FakeFilter filter;
    w.host.FRoomFilter = &filter;
    auto f = MakeFrame();
    f->FillSeatTree(w.rooms);
    f->FindFrameAction("SEATLIST_SELECTALL")->trigger();
    // Building and filling the frame may already have run the filter, so counting starts right
    // before the unseating. With 300 guests added to the fixture's four the limit is 912 calls,
    // against some 90000 for one pass per guest. The lower bound keeps a filter that never ran
    // from passing.
    filter.FCalls = 0;
    f->UnseatSelected();
    EXPECT_TRUE(std::none_of(seated.begin(), seated.end(), [](TQV_Guest* g) { return g->GetSeat(); }));
    EXPECT_GT(filter.FCalls, 0) << "the room views follow the freed seats";
    EXPECT_LE(filter.FCalls, 3 * w.ev->GetGuestList().GetCount());
    // The host lives longer than the local filter, so the pointer is taken back before the filter
    // goes out of scope.
    w.host.FRoomFilter = nullptr;
}

// Seats ctrl-clicked, the list refilled, then a shift-click (ctrl held or not): the seats
// picked stay beside its range, as without the refill. The list does not keep its focused
// row through a refill, so the range starts at the top row rather than at the last click.
TEST_F(SeatTreeTest, AShiftClickAfterARefillKeepsTheSeatsPickedBefore)
{
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::ShiftModifier | Qt::ControlModifier}) {
        for (const bool refilled : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "ctrl " << bool(mods & Qt::ControlModifier) << ", refilled " << refilled);
            auto f = MakeFrame();
            f->show();
            TQVVirtualStringTree* tree = f->SeatListTreeView;
            tree->expandAll();
            // Works out the index at the time of the click, since a refill replaces the nodes, and
            // scrolls first because a row outside the viewport has no place to click on.
            const auto click = [&](int table, int seat, Qt::KeyboardModifiers m) {
                const QModelIndex i = SeatNode(*f, table, seat);
                tree->scrollTo(i);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, m, tree->visualRect(i).center());
            };
            click(1, 2, Qt::ControlModifier);
            click(0, 2, Qt::ControlModifier);
            if (refilled)
                f->ListNotice(TListNotice::SeatListChange);
            click(0, 3, mods);
            std::set<TQV_Seat*> got;
            for (const QModelIndex& i : tree->selectionModel()->selectedRows())
                got.insert(f->Model()->SeatAt(i));
            // After a refill the range from the top row also takes in rows above these, so the
            // exact count is checked only without one.
            for (TQV_Seat* s : {t2->FSeats[2], t1->FSeats[2], t1->FSeats[3]})
                EXPECT_TRUE(got.count(s));
            if (!refilled)
                EXPECT_EQ(got.size(), 3u);
        }
    }
}

// Clicks and keys on a list of many tables, a header clicked between the first ones and
// the last: what is selected, the current row and what the next click selects are what
// Qt's own carrying of the selection through the sort gives, on a second list sorted by
// the model alone.
TEST_F(SeatTreeTest, AHeaderClickBetweenClicksSelectsWhatQtsOwnSortWould)
{
    constexpr int kTables = 40, kSeats = 4;
    for (int t = 0; t < kTables; ++t) {
        // Names run down from B99 to B60 against the fill order. Seats 0 and 2 get falling
        // initials, Z and X for the first table, so an ascending sort has to swap them and put the
        // empty seats behind.
        TQV_Table* table = w.AddTable(hall, kSeats, "B" + std::to_string(99 - t));
        for (int s = 0; s < kSeats; s += 2)
            w.Seat(w.AddGuest(std::string(1, char('Z' - t % 7 - s)), "G"), table->FSeats[size_t(s)]);
    }
    using TFrame = TSeatTreeviewFrame;
    using TStep = std::function<void(TFrame&)>;
    // Returns a step to be run later, which finds its index in the frame it is given and in that
    // frame's order at that moment. The same step can so be played on both lists. A negative seat
    // means the table's own row.
    const auto click = [this](int table, int seat, Qt::KeyboardModifiers mods = {}) {
        return TStep([=, this](TFrame& f) {
            const QModelIndex i = seat < 0 ? TableNode(f, table) : SeatNode(f, table, seat);
            f.SeatListTreeView->scrollTo(i);
            QTest::mouseClick(f.SeatListTreeView->viewport(), Qt::LeftButton, mods, f.SeatListTreeView->visualRect(i).center());
        });
    };
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers mods) {
        return TStep([=](TFrame& f) { QTest::keyClick(f.SeatListTreeView, k, mods); });
    };
    const TStep selectAll = [](TFrame& f) { f.FindFrameAction("SEATLIST_SELECTALL")->trigger(); };
    const auto collapse = [this](int table) { return TStep([=, this](TFrame& f) { f.SeatListTreeView->collapse(TableNode(f, table)); }); };
    const TStep filterTaken = [](TFrame& f) { f.ChooseSeatFilter("FLT_SEATS_TAKEN"); };
    const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    std::vector<TStep> scattered;  // past the bound of ranges Qt carries itself
    std::vector<TStep> tables = {click(0, -1)};
    // The seat clicks pick one row in each of 20 tables. The table clicks take rows 0, 2, 4 up to
    // 40, leaving one out between neighbours so that they do not join into one range.
    for (int t = 0; t < 20; ++t) {
        scattered.push_back(click(t, t % 3 == 0 ? 1 : 2, ctrl));
        tables.push_back(click(2 * t + 2, -1, ctrl));
    }
    // Takes the steps by value, so adding to them leaves the shared list unchanged for the other
    // cases.
    const auto with = [&](std::vector<TStep> steps, std::initializer_list<TStep> more) {
        steps.insert(steps.end(), more);
        return steps;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Before;
        std::vector<int> Headers;
        std::vector<TStep> After;
    };
    const std::vector<TCase> cases = {
        {"ctrl-clicks, shift-click", scattered, {0}, {click(3, 0, shift)}},
        {"ctrl-clicks, shift-click upwards", scattered, {0}, {click(1, 1, shift)}},
        {"ctrl-clicks, shift and arrows", scattered, {0}, {key(Qt::Key_Down, shift), key(Qt::Key_Down, shift)}},
        {"ctrl-clicks, ctrl-click", scattered, {0}, {click(5, 3, ctrl)}},
        {"ctrl-clicks, ctrl-shift-click", scattered, {0}, {click(6, 0, ctrl | shift)}},
        {"ctrl-clicks, a click", scattered, {0}, {click(6, 0)}},
        {"ctrl-clicks, the last taken back, shift-click", with(scattered, {click(19, 2, ctrl)}), {0}, {click(2, 3, shift)}},
        {"ctrl-clicks, descending then room order", scattered, {0, 0, 0}, {click(3, 0, shift)}},
        {"ctrl-clicks, second column", scattered, {1}, {click(3, 0, shift)}},
        {"ctrl-clicks, a table collapsed", with(scattered, {collapse(4)}), {0}, {click(6, 0, shift)}},
        {"ctrl-clicks, filtered", with(scattered, {filterTaken}), {0}, {click(6, 0, shift)}},
        {"select all, shift-click", {click(0, 1), selectAll}, {0}, {click(4, 1, shift)}},
        {"select all, ctrl-click", {selectAll}, {0}, {click(4, 1, ctrl)}},
        {"select all, one taken back, shift-click", {selectAll, click(2, 1, ctrl)}, {0}, {click(4, 1, shift)}},
        {"select all, one taken back, shift and arrows", {selectAll, click(2, 1, ctrl)}, {0, 0}, {key(Qt::Key_Up, shift)}},
        {"tables ctrl-clicked, shift-click", tables, {0}, {click(7, -1, shift)}},
        {"tables ctrl-clicked, descending, ctrl-click", tables, {0, 0}, {click(9, -1, ctrl)}},
    };
    using TNode = std::pair<TQV_Object*, TQV_Seat*>;
    // Indexes of two models cannot be compared, but both lists show the same world, so a node is
    // named by its table and seat. A table row has a null seat, and an invalid index gives two
    // nulls, so two lists without a current row count as equal.
    const auto nodeOf = [](TFrame& f, const QModelIndex& i) {
        if (!i.isValid())
            return TNode{};
        return f.Model()->IsSeatIndex(i) ? TNode{f.Model()->TableAt(i.parent()), f.Model()->SeatAt(i)} : TNode{f.Model()->TableAt(i), nullptr};
    };
    // As painted: Qt's selectedRows() loses rows beside a part toggled off.
    const auto selected = [&](TFrame& f) {
        std::set<TNode> out;
        const int last = f.Model()->columnCount() - 1;
        for (const QModelIndex& i : f.Model()->AllNodes())
            if (f.SeatListTreeView->selectionModel()->isSelected(i) && f.SeatListTreeView->selectionModel()->isSelected(i.siblingAtColumn(last)))
                out.insert(nodeOf(f, i));
        return out;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both frames are made before a header is clicked, so they start from the same saved sort.
        // HeaderClick saves its result, so a case begins in the order the one before it left, and
        // inserting or moving a case changes the start of those that follow.
        auto ours = MakeFrame(), qts = MakeFrame();
        for (TFrame* f : {ours.get(), qts.get()}) {
            f->show();
            f->SeatListTreeView->expandAll();
            for (const TStep& step : c.Before)
                step(*f);
        }
        // The lists must agree before the sort, or a later difference would say nothing about it.
        // The second check makes sure there are enough ranges for the frame to carry the selection
        // itself; with fewer, both sides would use Qt's way and the comparison would prove
        // nothing.
        ASSERT_EQ(selected(*ours), selected(*qts));
        ASSERT_GT(ours->SeatListTreeView->selectionModel()->selection().size(), kScatteredRanges);
        QSignalSpy ourChanges(ours->SeatListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged);
        QSignalSpy qtChanges(qts->SeatListTreeView->selectionModel(), &QItemSelectionModel::selectionChanged);
        for (int column : c.Headers) {
            ours->HeaderClick(column);
            // Sorts the second list by the column and direction the first one ended up with,
            // through the model alone, so Qt moves the selection. The row hiding that belongs to a
            // filter is then set by hand, because the frame had no part in this sort.
            qts->Model()->sort(ours->SortColumn(), ours->SortDirection());
            for (const QModelIndex& i : qts->Model()->AllNodes())
                if (qts->Model()->IsSeatIndex(i))
                    qts->SeatListTreeView->setRowHidden(i.row(), i.parent(), !qts->Model()->SeatVisible(i));
        }
        // The next steps address rows, so both lists must be in the same order for a click to land
        // on the same seat.
        ASSERT_EQ(Column0(*ours), Column0(*qts));
        EXPECT_EQ(selected(*ours), selected(*qts)) << "after the sort";
        EXPECT_EQ(nodeOf(*ours, ours->SeatListTreeView->currentIndex()), nodeOf(*qts, qts->SeatListTreeView->currentIndex()));
        // The spies were attached after the preparation, so they count only what the sorting
        // reported.
        EXPECT_EQ(ourChanges.size(), qtChanges.size()) << "told of a change";
        for (const TStep& step : c.After) {
            step(*ours);
            step(*qts);
        }
        EXPECT_EQ(selected(*ours), selected(*qts)) << "after the last clicks";
        EXPECT_EQ(nodeOf(*ours, ours->SeatListTreeView->currentIndex()), nodeOf(*qts, qts->SeatListTreeView->currentIndex()));
    }
}
