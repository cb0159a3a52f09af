/*
 * Checks the string grid from its compare functions up to mouse and keyboard handling. The compare
 * tests need no widget, while the sort test fills two grids and compares the resulting row orders.
 * The fixture tests share one small visible grid: they attach an editor to a column, make a cell
 * current, open the edit, let events run, then send keys to the editor's control and read the cell
 * back. Header tests send mouse events to the header's viewport at positions computed from its
 * sections. The last test watches which rectangles a cross grid reports for repainting.
 */
#include "ui/controls/stringgrid.h"

#include "controlsfixture.h"
#include "ui/controls/numericedit.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

using namespace qv;

namespace {

// Every case gives the two row numbers as well, because they settle ties. For the pair "" and "5"
// the number comparison must give 1: reading "" simply as 0 would give -1 and put the empty cell
// first.
TEST(GridCompare, TextsAndNumbersWithEmptyCellsLast)
{
    struct TCase {
        const char *A, *B;
        int RowA, RowB;
        int Text, Number; // sign of each comparison
    };
    const TCase cases[] = {
        {"Anna", "Bert", 0, 1, -1, -1}, // both read as 0 for numbers: row order
        {"", "Bert", 0, 1, 1, -1},      // number: "" and a word are both 0
        {"Bert", "", 0, 1, -1, -1},
        {"", "", 4, 2, 1, 1},           // equal: row order keeps the sort stable
        {"x", "x", 1, 3, -1, -1},
        {"2", "10", 5, 0, 1, -1},       // texts: "1" < "2"; numbers: 2 < 10
        {"", "5", 0, 1, 1, 1},          // an empty cell after any non-zero number
        {"5", "", 0, 1, -1, -1},
        {"", "0", 3, 1, 1, 1},          // against 0 the row order decides
        {"-3", "7", 0, 1, -1, -1},
    };
    // Reduces a result to -1, 0 or 1, so the compare functions stay free to return any magnitude.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(CompareCellTexts(c.A, c.B, c.RowA, c.RowB)), c.Text) << c.A << " / " << c.B;
        EXPECT_EQ(sign(CompareCellNumbers(c.A, c.B, c.RowA, c.RowB)), c.Number) << c.A << " / " << c.B;
    }
}

TEST(GridSort, NumberSortAgreesWithTheGenericPath)
{
    // The grid reads numbers once for CompareCellNumbers; any other procedure compares
    // texts at every step. Both must give the same order, either way round.
    const QStringList values{"", "0", "word", "7", "-2", "7", "", "12", " 3", "0", "x", "12"};
    for (int order : {1, -1}) {
        // New grids for each direction, since a sort moves the rows and ties depend on the order
        // the rows start in.
        TQVStringGrid fast, slow;
        for (TQVStringGrid* g : {&fast, &slow}) {
            g->SetSize(2, int(values.size()));
            for (int r = 0; r < int(values.size()); ++r) {
                // Column 0 keeps the row's original number. Comparing that column after the sort
                // also tells equal values apart, such as the two rows holding "7", which column 1
                // alone could not.
                g->SetCells(0, r, QString::number(r));
                g->SetCells(1, r, values[r]);
            }
        }
        fast.SortRows(1, order, CompareCellNumbers);
        // The wrapper gives the same answers but is not the function CompareCellNumbers itself, so
        // this grid takes the path that compares texts.
        slow.SortRows(1, order, [](const QString& a, const QString& b, int ra, int rb) {
            return CompareCellNumbers(a, b, ra, rb);
        });
        for (int r = 0; r < int(values.size()); ++r)
            EXPECT_EQ(fast.Cells(0, r), slow.Cells(0, r)) << "order " << order << ", row " << r;
    }
}

// Gives each test a visible grid of 4 columns and 5 rows. The data holds the cases sorting has to
// settle: "Miller" occurs twice, and columns 1, 2 and 3 have one empty cell each.
class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Grid.SetSize(4, 5);
        const char* rows[][4] = {{"1", "Miller", "Anna", "12"},
                                 {"2", "Okafor", "", "3"},
                                 {"3", "Miller", "Tom", ""},
                                 {"4", "", "Ren", "0"},
                                 {"5", "Adams", "Chidi", "7"}};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) {
                Grid.SetCells(c, r, rows[r][c]);
                // The name holds the starting row first and then the column, so "obj42" is the
                // object that began in row 4, column 2. It shows later whether objects travel with
                // their cells.
                Grid.SetObjects(c, r, QString("obj%1%2").arg(r).arg(c));
            }
        for (int c = 0; c < 4; ++c)
            Grid.SetHeader(c, QStringList{"#", "Last name", "First name", "Age"}[c]);
        Grid.resize(520, 220);
        Grid.show();
        // The tests take section positions and cell rectangles from the live widget, so the show
        // and layout events must have been handled first.
        QCoreApplication::processEvents();
    }
    QStringList Column(int c) const
    {
        QStringList out;
        for (int r = 0; r < Grid.RowCount(); ++r)
            out << Grid.Cells(c, r);
        return out;
    }
    // Clicks the middle of the section in viewport coordinates. A press close to a section's edge
    // would start column sizing instead of a sort.
    void ClickHeader(int col)
    {
        QHeaderView* h = Grid.horizontalHeader();
        const QPoint p(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    }
    TQVStringGrid Grid;
};

TEST_F(GridFixture, HeaderClickSortsStablyInTheGivenOrder)
{
    int order = 1;
    // The handler holds the local variable by reference, so assigning to order below changes the
    // direction of the next click without a new handler.
    Grid.OnGetSortOrder = [&](TQVStringGrid*, int, int& o) { o = order; };
    ClickHeader(0); // the fixed column never sorts
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3", "4", "5"}));

    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"Adams", "Miller", "Miller", "Okafor", ""}));
    EXPECT_EQ(Column(2), (QStringList{"Chidi", "Anna", "Tom", "", "Ren"})); // Miller rows keep their order
    // Adams came from row 4 and now stands in row 0, so its object in column 2 must be the one
    // named for row 4.
    EXPECT_EQ(Grid.Objects(2, 0).toString(), "obj42");                  // whole rows move

    // Descending is not the ascending result read backwards: that would put Tom before Anna. The
    // two Miller rows keep their order in this direction too, while the empty cell moves to the
    // front.
    order = -1;
    ClickHeader(1);
    EXPECT_EQ(Column(1), (QStringList{"", "Okafor", "Miller", "Miller", "Adams"}));
    EXPECT_EQ(Column(2), (QStringList{"Ren", "", "Anna", "Tom", "Chidi"}));

    order = 1;
    // Only column 3 is switched to numbers; for the others p keeps the value the grid passed in.
    // Compared as texts, "12" would come before "3".
    Grid.OnGetCompareProc = [](int col, TCompareProc& p) {
        if (col == 3)
            p = CompareCellNumbers;
    };
    ClickHeader(3);
    EXPECT_EQ(Column(3), (QStringList{"0", "3", "7", "12", ""}));

    // Order 0 restores the natural order: by the first column's numbers, or the handler.
    order = 0;
    // With order 0 the clicked column does not matter: the click lands on column 2, yet the rows
    // return to the order of column 0.
    ClickHeader(2);
    EXPECT_EQ(Column(0), (QStringList{"1", "2", "3", "4", "5"}));
    int restored = 0;
    Grid.OnRestoreNaturalOrder = [&](TQVStringGrid*) { ++restored; };
    ClickHeader(2);
    EXPECT_EQ(restored, 1);
}

TEST_F(GridFixture, ComboEditorByKeyEnterAndTab)
{
    auto* combo = new TQVComboCellEditor(&Grid);
    combo->SetItems({"Alpha", "Beta", "Gamma"});
    Grid.SetColumnEditor(2, combo);
    // The model's index takes the row first, while Cells, SetCells and Objects take the column
    // first. This is row 0, column 2.
    Grid.setCurrentIndex(Grid.Model()->index(0, 2));
    Grid.setFocus();

    // A lower-case letter starts the edit and reaches the list as its upper-case key.
    QTest::keyClick(&Grid, 'b');
    // The editor's control is looked up only after pending events have run, here and after each
    // later edit.
    QCoreApplication::processEvents();
    ASSERT_NE(combo->InplaceControl(), nullptr);
    EXPECT_EQ(combo->InplaceControl()->currentText(), "Beta");
    qv::Testing::SaveScreenshot(&Grid, "controls_grid_combo_edit");

    // Tab without goTabs does not end it; Enter ends it, writes the cell, moves down.
    QTest::keyClick(combo->InplaceControl(), Qt::Key_Tab);
    EXPECT_TRUE(Grid.IsEditing());
    QTest::keyClick(combo->InplaceControl(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.Cells(2, 0), "Beta");
    EXPECT_EQ(Grid.currentIndex().row(), 1);

    // With goTabs, Tab ends the edit and moves right.
    Grid.GoTabs = true;
    Grid.edit(Grid.currentIndex());
    QCoreApplication::processEvents();
    ASSERT_NE(combo->InplaceControl(), nullptr);
    EXPECT_EQ(combo->InplaceControl()->currentText(), ""); // empty cell, no default text
    // Index 2 is "Gamma". Choosing it changes the combo box alone; the cell is written when Tab
    // ends the edit.
    combo->InplaceControl()->setCurrentIndex(2);
    QTest::keyClick(combo->InplaceControl(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.Cells(2, 1), "Gamma");
    EXPECT_EQ(Grid.currentIndex().column(), 3);
}

TEST_F(GridFixture, NumericEditorTakesStoredValuesAtItsFirstEdit)
{
    auto* num = new TQVNumericCellEditor(&Grid);
    num->SetShowSpinEdit(true);
    // No control exists yet, so the editor has to keep these limits itself, answer MinValue from
    // them and hand them over when the first edit creates the control.
    num->SetMinValue(10);
    num->SetMaxValue(99);
    num->SetMaxDigits(2);
    EXPECT_EQ(num->MinValue(), 10);
    EXPECT_EQ(num->InplaceControl(), nullptr);
    Grid.SetColumnEditor(3, num);
    Grid.setCurrentIndex(Grid.Model()->index(0, 3));
    Grid.setFocus();
    // The typed character both opens the edit and replaces the old cell text "12", leaving "4" in
    // the control.
    QTest::keyClick(&Grid, '4');
    QCoreApplication::processEvents();
    TNumericStaticEdit* edit = num->InplaceControl();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->SpinEdit(), nullptr);
    EXPECT_EQ(edit->SpinEdit()->Min(), 10);
    EXPECT_EQ(edit->SpinEdit()->Max(), 99);
    EXPECT_EQ(edit->maxLength(), 2);
    EXPECT_EQ(edit->text(), "4");
    EXPECT_EQ(edit->cursorPosition(), 1);
    // With the caret behind the 4 and nothing selected, the next digit is appended: "4" and then
    // "2" give "42". A selection would let the 2 replace the 4.
    EXPECT_EQ(edit->selectedText(), "");
    // Forwarded now that the control exists.
    num->SetMinValue(20);
    EXPECT_EQ(edit->SpinEdit()->Min(), 20);
    QTest::keyClick(edit, '2');
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.Cells(3, 0), "42");
    EXPECT_EQ(Grid.currentIndex().row(), 1);

    // Without a typed character the cell text is selected and the spin position read.
    Grid.edit(Grid.currentIndex());
    QCoreApplication::processEvents();
    // Return moved down to row 1, whose age is "3". That value lies below the minimum of 20 set
    // above, yet it is shown and read as it stands.
    EXPECT_EQ(num->InplaceControl()->selectedText(), "3");
    EXPECT_EQ(num->InplaceControl()->SpinEdit()->Position(), 3);
}

TEST_F(GridFixture, CheckBoxEditorAsksItsOwner)
{
    auto* box = new TCheckBoxCellEditor(&Grid);
    int states = 0, clicks = 0;
    // The editor takes its state from this handler and not from the cell. Here an empty cell in
    // the current row means unchecked, and row 2 has an empty age.
    box->OnSetState = [&](TCheckBoxCellEditor* e) {
        ++states;
        e->SetState(Grid.Cells(3, Grid.currentIndex().row()).isEmpty() ? Qt::Unchecked : Qt::Checked);
    };
    box->OnClick = [&](TCheckBoxCellEditor*) { ++clicks; };
    Grid.SetColumnEditor(3, box);
    Grid.setCurrentIndex(Grid.Model()->index(2, 3));
    Grid.edit(Grid.currentIndex());
    QCoreApplication::processEvents();
    ASSERT_NE(box->InplaceControl(), nullptr);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(box->State(), Qt::Unchecked);
    EXPECT_EQ(box->InplaceControl()->size(), QSize(13, 13));
    QTest::keyClick(box->InplaceControl(), 'x'); // any character fires the click
    EXPECT_EQ(clicks, 1);
    // Without OnSetText the cell stays; arrows end the edit.
    QTest::keyClick(box->InplaceControl(), Qt::Key_Down);
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.Cells(3, 2), "");
    EXPECT_EQ(Grid.currentIndex().row(), 3);

    // The handler supplies the text to store through its reference parameter. Row 3 held "0", so
    // "yes" afterwards proves that the edit wrote the handler's text.
    box->OnSetText = [](TCheckBoxCellEditor*, QString& t) { t = "yes"; };
    Grid.edit(Grid.currentIndex());
    QCoreApplication::processEvents();
    QTest::keyClick(box->InplaceControl(), Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.Cells(3, 3), "yes");
}

TEST_F(GridFixture, HeaderHoverFollowsTheMouse)
{
    QHeaderView* h = Grid.horizontalHeader();
    auto centre = [h](int col) {
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    };
    // Entering a column that can be hovered sets the hover column and starts the timer; moving on
    // to the fixed column must undo both, with -1 standing for no column.
    QTest::mouseMove(h->viewport(), centre(2));
    EXPECT_EQ(Grid.HeaderHoverColumn(), 2);
    EXPECT_TRUE(Grid.HeaderTimerActive());
    QTest::mouseMove(h->viewport(), centre(0)); // the fixed column is no hover target
    EXPECT_EQ(Grid.HeaderHoverColumn(), -1);
    EXPECT_FALSE(Grid.HeaderTimerActive());
    QTest::mouseMove(h->viewport(), centre(3));
    EXPECT_EQ(Grid.HeaderHoverColumn(), 3);
    // The pointer is still over column 3, so it is the press itself that ends the hover.
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, centre(3));
    EXPECT_EQ(Grid.HeaderHoverColumn(), -1);
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, centre(3));
}

TEST_F(GridFixture, ColumnSizingAsksTheOwner)
{
    QHeaderView* h = Grid.horizontalHeader();
    // The right edge of column 2 is also where column 3 begins. A press exactly there has to pick
    // column 2, which the handler below checks through index.
    const int edge = h->sectionViewportPosition(2) + h->sectionSize(2);
    const int before = h->sectionSize(2);
    std::vector<int> sized;
    Grid.OnColumnSized = [&](TQVStringGrid*, int col) { sized.push_back(col); };
    bool refuse = false;
    // State and index come by reference, so the owner can change the grid's decision: setting
    // gsNormal turns the press into an ordinary one and the drag sizes nothing.
    Grid.OnCalcSizingState = [&](TQVStringGrid*, int, int, TQVStringGrid::TGridState& st, int& index) {
        EXPECT_EQ(st, TQVStringGrid::TGridState::gsColSizing);
        EXPECT_EQ(index, 2);
        if (refuse)
            st = TQVStringGrid::TGridState::gsNormal;
    };
    const int y = h->height() / 2;
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(h->viewport(), QPoint(edge + 30, y));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 30, y));
    EXPECT_EQ(sized, std::vector<int>{2});
    EXPECT_GT(h->sectionSize(2), before);

    refuse = true;
    const int now = h->sectionSize(2);
    // The first drag widened the column, so the edge is measured again; the old position would now
    // lie inside the section.
    const int edge2 = h->sectionViewportPosition(2) + now;
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge2, y));
    QTest::mouseMove(h->viewport(), QPoint(edge2 + 30, y));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge2 + 30, y));
    // Still one entry, the one from the first drag: a refused sizing must not report a sized
    // column.
    EXPECT_EQ(sized.size(), 1u);
    EXPECT_EQ(h->sectionSize(2), now);
}

TEST_F(GridFixture, GroupComboDrawsItsItems)
{
    auto* groups = new TQVGroupComboCellEditor(&Grid);
    groups->SetItems({"Family", "Friends"});
    groups->SetStyle(TQVComboCellEditor::TComboStyle::csDropDown); // ignored
    EXPECT_EQ(groups->GetStyle(), TQVComboCellEditor::TComboStyle::csOwnerDrawVariable);
    int drawn = 0;
    // Counts the calls and fills the item, so the popup check below can tell that drawing went
    // through the owner.
    groups->OnDrawItem = [&](QPainter& p, const QRect& r, int, bool) {
        ++drawn;
        p.fillRect(r, QColor(200, 230, 200));
    };
    Grid.SetColumnEditor(2, groups);
    Grid.setCurrentIndex(Grid.Model()->index(0, 2));
    Grid.edit(Grid.currentIndex());
    QCoreApplication::processEvents();
    QComboBox* c = groups->InplaceControl();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isEditable());
    QStyleOptionViewItem opt;
    EXPECT_EQ(c->itemDelegate()->sizeHint(opt, c->model()->index(0, 0)).height(), 15);
    // Set after the control was created and still obeyed, so the height is asked for at each size
    // hint and not fixed when the editor opens. Without a handler it is 15.
    groups->OnMeasureItem = [](int, int& h) { h = 22; };
    EXPECT_EQ(c->itemDelegate()->sizeHint(opt, c->model()->index(1, 0)).height(), 22);
    c->showPopup();
    // The popup paints from the event loop, so it gets a moment to do so before the count is read.
    // How often an item is painted is left open.
    QTest::qWait(20);
    EXPECT_GT(drawn, 0);
    c->hidePopup();
}

TEST(CrossGrid, RepaintsACellAndItsMirror)
{
    // A square model, because the mirror of a cell swaps its row and column and has to exist as
    // well. It is declared before the grid and therefore outlives it.
    QStandardItemModel model(6, 6);
    TQVCrossGrid grid;
    grid.setModel(&model);
    grid.resize(500, 400);
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.verticalHeader()->width(), 80);
    EXPECT_EQ(grid.horizontalHeader()->height(), 80);
    std::vector<QRect> rects;
    grid.OnInvalidate = [&](const QRect& r) { rects.push_back(r); };
    // The arguments are column 1 and row 4. The cell itself, index(4, 1), is reported first and
    // its mirror, index(1, 4), second.
    grid.UpdateCell(1, 4);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], grid.visualRect(model.index(4, 1)));
    EXPECT_EQ(rects[1], grid.visualRect(model.index(1, 4)));
    rects.clear();
    grid.InvalidateRow(2);
    ASSERT_EQ(rects.size(), 1u);
    // The rectangle must cover the row's first cell and match its top and height, so it spans
    // exactly one row; its width is not fixed here.
    EXPECT_TRUE(rects[0].contains(grid.visualRect(model.index(2, 0))));
    EXPECT_EQ(rects[0].top(), grid.visualRect(model.index(2, 0)).top());
    EXPECT_EQ(rects[0].height(), grid.visualRect(model.index(2, 0)).height());
    qv::Testing::SaveScreenshot(&grid, "controls_cross_grid");
}

} // namespace
