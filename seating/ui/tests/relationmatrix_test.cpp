/*
 * Checks the relation matrix window, its cell values and the dialog that picks guests for an axis,
 * against a small event with fake hosts. Edits made by method, key or menu go into the event's
 * relation list, and the cells are read back from there. Guest-list notices cause a rebuild while
 * the window is shown; a hidden window holds no guests. Rows and columns are found through indexes
 * that the matrix keeps in the guests themselves, so tests read them after a rebuild. For events
 * with thousands of guests, counters of reads and probes stand in for time measurements.
 */
#include "seating/ui/relationmatrix.h"

#include "controlsfixture.h"
#include "core/uil.h"
#include "event/guestrelations.h"
#include "seatuifixture.h"
#include "ui/controls/dockform.h"
#include "ui/controls/menus.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::testing;

namespace {

// Row and column entries come in pairs whose ids differ only in ROW and COL, and mirroring the
// axes relies on such pairs. The ALL_PERSONS pair is what an axis falls back to; the SEATED pair
// leaves out guests without a seat.
const char* kMatrixFilters = R"(<?xml version="1.0" encoding="UTF-8"?>
<QV_FILTERS>
  <FILTER id="MATROWFILTER_ALL_PERSONS" type="RELMATRIX_V_FILTER"><sel-condition value="ANY"/></FILTER>
  <FILTER id="MATCOLFILTER_ALL_PERSONS" type="RELMATRIX_H_FILTER"><sel-condition value="ANY"/></FILTER>
  <FILTER id="MATROWFILTER_SEATED" type="RELMATRIX_V_FILTER"><sel-condition value="SEATED"/></FILTER>
  <FILTER id="MATCOLFILTER_SEATED" type="RELMATRIX_H_FILTER"><sel-condition value="SEATED"/></FILTER>
  <SORTER id="MATROWSORT_SURNAME" type="RELMATRIX_V_SORTER" fieldname="SURNAME" order="1"/>
  <SORTER id="MATCOLSORT_SURNAME" type="RELMATRIX_H_SORTER" fieldname="SURNAME" order="1"/>
</QV_FILTERS>)";

// The three guests are added in exactly the reverse of their surname order: Zeller, Brandt, Adler.
// An axis in guest-list order therefore starts with Anna and one sorted by surname with Cora, so
// the two cannot be mistaken for each other.
class RelationMatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Testing::ControlsApplication();
        // Filters are loaded before a form is made, so that its axes find them by id.
        ui.Filters.ReadText(kMatrixFilters);
        pages = std::make_unique<TQVPageControl>(&manager);
        manager.SetPageControl(pages.get());
        anna = w.AddGuest("Anna", "Zeller");
        bert = w.AddGuest("Bert", "Brandt");
        cora = w.AddGuest("Cora", "Adler");
    }

    std::unique_ptr<TFormRelationMatrix> MakeForm()
    {
        // The caller owns the form. As a local of the test it is freed before the fixture's
        // manager, hosts and event, which it uses.
        auto f = std::make_unique<TFormRelationMatrix>(&manager);
        f->resize(500, 400);
        // Hidden, the window keeps no table.
        f->show();
        return f;
    }

    // Position of a guest on an axis.
    static int RowOf(const TQV_Guest* g) { return g->FMatrixRowIndex; }
    // Both indexes live in the guest and not in the form, so they change with each rebuild; a
    // guest left off an axis has -1. Read them before the guest is freed.
    static int ColOf(const TQV_Guest* g) { return g->FMatrixColumnIndex; }

    void Key(TFormRelationMatrix& f, const TQV_Guest* row, const TQV_Guest* col, int key, Qt::KeyboardModifiers mods)
    {
        // Keys act on the current cell, so it is set first. The relation runs from the row's guest
        // to the column's guest.
        f.QVRelGrid->setCurrentIndex(f.QVRelGrid->model()->index(RowOf(row), ColOf(col)));
        QTest::keyClick(f.QVRelGrid, Qt::Key(key), mods);
    }

    Testing::TFakeControlsHost controls;
    FakeSeatingUIHost ui;
    SeatUIWorld w;
    TMyDockManager manager;
    std::unique_ptr<TQVPageControl> pages;
    TQV_Guest *anna = nullptr, *bert = nullptr, *cora = nullptr;
};

TEST(RelationCellValues, ValuesAndGlyphs)
{
    struct Case {
        int value;
        int glyph;
        bool escort;
        int strength;
    };
    // An escort is coded by moving the strength 10 away from zero: 13 is an escort of strength 3,
    // -13 one of -3, and 10 one of strength 0. The glyph follows the value: 9 + n for plain n
    // above 0, 15 + n for an escort, 3 + n for -n whether escort or not. So 3 gives 12, 13 gives
    // 18, and both -3 and -13 give 6. 0, 10 and -10 have no glyph.
    const Case cases[] = {{0, -1, false, 0},  {10, -1, true, 0},  {-10, -1, false, -10}, {3, 12, false, 3},
                          {-3, 6, false, -3}, {13, 18, true, 3},  {-13, 6, true, -3},    {16, 21, true, 6},
                          {1, 10, false, 1},  {-6, 9, false, -6}, {11, 16, true, 1},     {6, 15, false, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(RelationImageIndex(c.value), c.glyph) << c.value;
        EXPECT_EQ(IsEscortValue(c.value), c.escort) << c.value;
        // -10 is not an escort, since a strength of 0 has no negative form; its strength is left
        // unchecked.
        if (c.value != -10) {
            EXPECT_EQ(EscortValueStrength(c.value), c.strength) << c.value;
        }
    }
    EXPECT_EQ(RelationCellValue(3, true), 13);
    EXPECT_EQ(RelationCellValue(-3, true), -13);
    // An escort without a strength must stay apart from an empty cell, so 0 becomes 10.
    EXPECT_EQ(RelationCellValue(0, true), 10);
    EXPECT_EQ(RelationCellValue(-4, false), -4);
}

TEST_F(RelationMatrixTest, CellsReadTheRelationListAndEditsGoBackIntoIt)
{
    w.ev->GetGuestRelationList().SetRelation(anna->GetGUID(), bert->GetGUID(), "LINK0", 4, false);
    auto f = MakeForm();
    TRelationMatrix& m = f->Matrix();
    ASSERT_EQ(m.RowCount(), 3);
    EXPECT_EQ(m.GetRelationFromMatrix(RowOf(anna), ColOf(bert)), 4);
    // The inverse reading asks for the relation from the column's guest to the row's guest, so
    // with the indexes swapped it finds the same entry.
    EXPECT_EQ(m.GetInverseRelationFromMatrix(RowOf(bert), ColOf(anna)), 4);
    EXPECT_EQ(m.GetRelationFromMatrix(RowOf(bert), ColOf(anna)), 0);
    // A row outside the three guests reads as no relation and does not reach past the axis.
    EXPECT_EQ(m.GetRelationFromMatrix(7, 0), 0);

    m.SetCellValue(RowOf(bert), ColOf(cora), -2);
    TGuestRelation* r = w.ev->GetGuestRelationList().Find(bert->GetGUID(), cora->GetGUID());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->relpref(), -2);
    EXPECT_EQ(m.GetRelationFromMatrix(RowOf(cora), ColOf(bert)), 0); // one direction only

    // 13 stands for an escort of strength 3.
    m.SetCellValue(RowOf(anna), ColOf(cora), 13);
    EXPECT_EQ(m.GetRelationFromMatrix(RowOf(anna), ColOf(cora)), 13);
    EXPECT_EQ(m.GetRelationFromMatrix(RowOf(cora), ColOf(anna)), 13); // an escort goes both ways

    // Writing 0 removes the entry from the list and does not store a relation of strength 0.
    m.SetCellValue(RowOf(bert), ColOf(cora), 0);
    EXPECT_EQ(w.ev->GetGuestRelationList().Find(bert->GetGUID(), cora->GetGUID()), nullptr);
    m.SetCellValue(RowOf(anna), ColOf(anna), 3); // never to oneself
    EXPECT_EQ(w.ev->GetGuestRelationList().Find(anna->GetGUID(), anna->GetGUID()), nullptr);
}

TEST_F(RelationMatrixTest, KeysSetStrengthsEscortsAndEnemies)
{
    auto f = MakeForm();
    f->show();
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int value;
    };
    // The cases run in order on one cell, and each starts from the value the one before left: 7 is
    // no strength and keeps the 4. Shift makes an escort, 3 becoming 13. Control makes the value
    // negative and wins over Shift, so 2 with both gives -2 and not -12.
    const Case cases[] = {{Qt::Key_4, Qt::NoModifier, 4},
                          {Qt::Key_7, Qt::NoModifier, 4}, // nothing changes
                          {Qt::Key_3, Qt::ShiftModifier, 13},
                          {Qt::Key_2, Qt::ShiftModifier | Qt::ControlModifier, -2},
                          {Qt::Key_Delete, Qt::NoModifier, 0}};
    for (const Case& c : cases) {
        Key(*f, anna, bert, c.key, c.mods);
        EXPECT_EQ(f->Matrix().GetRelationFromMatrix(RowOf(anna), ColOf(bert)), c.value) << c.key;
    }
    // The diagonal takes no edit, whichever key is pressed.
    Key(*f, anna, anna, Qt::Key_5, Qt::NoModifier);
    EXPECT_EQ(f->Matrix().GetRelationFromMatrix(RowOf(anna), ColOf(anna)), 0);
}

TEST_F(RelationMatrixTest, MenuChecksTheCellValueAndItsEditsMarkTheEvent)
{
    auto f = MakeForm();
    f->show();
    f->Matrix().SetCellValue(RowOf(bert), ColOf(cora), 12);
    // A guest has no relation to itself, so no menu opens on the diagonal.
    EXPECT_FALSE(f->OpenRelationMenu(RowOf(bert), ColOf(bert)));
    ASSERT_TRUE(f->OpenRelationMenu(RowOf(bert), ColOf(cora)));
    EXPECT_TRUE(f->FindMatrixAction("RELATION_ESCORT_2")->isChecked());
    // 12 is an escort of strength 2: both the entry and the submenu holding it are checked, while
    // the plain entry of the same strength is not.
    EXPECT_TRUE(f->FindMatrixAction("RELATION_ESCORT_SUBMENU")->isChecked());
    EXPECT_FALSE(f->FindMatrixAction("RELATION_POSITIVE_2")->isChecked());
    f->RelationMenu->hide();
    // The status line names both guests and the escort.
    EXPECT_EQ(f->StatusBar->text().toStdString(), "Bert Brandt \u00BB Cora Adler (Escort)");
    // The menu marks the event modified once more than the same edit by key.
    const size_t k0 = w.host.FModifiedCalls.size();
    // No cell is selected here: the key goes to the cell the menu was opened on, which has become
    // the current one.
    QTest::keyClick(f->QVRelGrid, Qt::Key_3, Qt::ControlModifier);
    const size_t byKey = w.host.FModifiedCalls.size() - k0;
    // The key left -3 in the cell. It is emptied so that the menu's -3 is a change again, and
    // before m0 is taken so that this edit is not counted.
    f->Matrix().SetCellValue(RowOf(bert), ColOf(cora), 0);
    const size_t m0 = w.host.FModifiedCalls.size();
    // The menu is hidden by now; the action still applies to the cell it was opened for.
    f->FindMatrixAction("RELATION_NEGATIVE_3")->trigger();
    EXPECT_EQ(f->Matrix().GetRelationFromMatrix(RowOf(bert), ColOf(cora)), -3);
    EXPECT_EQ(w.host.FModifiedCalls.size() - m0, byKey + 1);
    // The guest selected in the tree is the one of the row, not of the column.
    EXPECT_EQ(ui.TreeSelections.back(), bert);
    EXPECT_TRUE(ui.FlagDuringSelect);
}

TEST_F(RelationMatrixTest, TheReverseRelationShowsFadedOnlyWhileTheCellIsEmpty)
{
    w.ev->GetGuestRelationList().SetRelation(bert->GetGUID(), anna->GetGUID(), "LINK0", 5, false);
    auto f = MakeForm();
    // Paints one cell into a white picture of its own, so the pixels compared do not depend on
    // scrolling, selection or grid lines.
    const auto render = [&](int row, int col) {
        QImage img(20, 20, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        f->PaintCell(p, QRect(0, 0, 20, 20), row, col);
        return img;
    };
    const QImage own = render(RowOf(bert), ColOf(anna));
    const QImage reverse = render(RowOf(anna), ColOf(bert));
    // Both cells show the glyph of the same value, 5, so a lighter pixel at the same spot can come
    // only from the fading. It must not be white either, which would mean that nothing was drawn
    // there.
    const QColor full = own.pixelColor(9, 9), faded = reverse.pixelColor(9, 9);
    EXPECT_NE(full, QColor(Qt::white));
    EXPECT_GT(faded.lightness(), full.lightness());
    EXPECT_NE(faded, QColor(Qt::white));
    // Its own relation hides the reverse one.
    f->Matrix().SetCellValue(RowOf(anna), ColOf(bert), -1);
    // The picture to compare with is built from the form's own glyph, unfaded and 2 pixels in from
    // the cell's corner, so no colour has to be written into the test.
    QImage expected(20, 20, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        p.drawPixmap(2, 2, f->Glyph(RelationImageIndex(-1), false));
    }
    EXPECT_EQ(render(RowOf(anna), ColOf(bert)).pixelColor(9, 9), expected.pixelColor(9, 9));
    // A guest with itself is cross-hatched with a black frame.
    EXPECT_EQ(render(RowOf(anna), ColOf(anna)).pixelColor(0, 0), QColor(Qt::black));
}

// Each axis's filters and sorters, as the shipped menus list them, can be read whole and
// picked at the window's default size, in each language the program starts in.
TEST_F(RelationMatrixTest, EveryAxisChoiceCanBeReadAndPicked)
{
    // The menus are read from the data directory named by the environment; without it there is
    // nothing to compare with, so the test stops here.
    const char* data = std::getenv("QV_DATA_DIR");
    ASSERT_NE(data, nullptr);
    std::ifstream in(std::string(data) + "/menus.xml");
    std::stringstream menus;
    menus << in.rdbuf();
    // Loaded before the forms are made, as their axis buttons get their entries from these
    // definitions.
    ui.Menus.LoadFromText(menus.str());
    struct Axis {
        const char* bar;
        const char* sorter;
    };
    for (const char* language : {"EN", "DE"}) {
        SCOPED_TRACE(language);
        // The language comes before the form, whose captions are then made in it. Each language
        // gets a fresh form.
        SetUILanguage(language);
        auto f = MakeForm();
        for (const Axis& axis : {Axis{"RELMATRIX_H_TOOLBAR", "MATCOLSORT_SURNAME"}, Axis{"RELMATRIX_V_TOOLBAR", "MATROWSORT_SURNAME"}}) {
            SCOPED_TRACE(axis.bar);
            auto* button = f->Corner->findChild<QToolButton*>(axis.bar);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(f->Corner->rect().contains(button->geometry()));
            // A button narrower than its size hint cannot show its whole text, so comparing the
            // widths finds a cut caption in either language.
            EXPECT_GE(button->width(), button->sizeHint().width()) << "the axis name is cut";
            ASSERT_NE(button->menu(), nullptr);
            // Every shipped choice, under its whole caption.
            std::vector<std::string> shown, shipped;
            for (QAction* a : button->menu()->actions())
                shown.push_back(a->text().toStdString());
            // The caption falls back to the action's id on both sides of the comparison. Comparing
            // whole lists also catches a missing, extra or reordered entry.
            for (const auto& item : ui.Menus.GetItemById(axis.bar)->FSubItems)
                shipped.push_back(GetUILText("ACTION_CAPTIONS", item->FAction, item->FAction));
            EXPECT_EQ(shown, shipped);
            // What the planner sees with the choices open.
            QMenu* menu = button->menu();
            // popup returns at once, unlike exec, which would wait for the user; the events are
            // then processed so that the menu is laid out before it is measured.
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
            QApplication::processEvents();
            EXPECT_GE(menu->width(), menu->sizeHint().width()) << "a choice is cut";
            QImage shot = f->grab().toImage();
            // The menu is a window of its own and missing from the form's grab, so it is painted
            // in at the place where it stands on the screen.
            QPainter(&shot).drawImage(f->mapFromGlobal(menu->pos()), menu->grab().toImage());
            if (const char* dir = std::getenv("QV_BINARY_DIR"))
                EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/relationmatrix_" + axis.bar + "_" +
                                                             language + ".png")));
            // Picking the sort by surname sorts that axis.
            for (QAction* a : menu->actions())
                if (a->text().toStdString() == GetUILText("ACTION_CAPTIONS", axis.sorter, axis.sorter))
                    a->trigger();
            menu->hide();
        }
        // Checked after both axes were picked, so a sort chosen for the rows that replaced the one
        // of the columns would show here.
        EXPECT_EQ(f->GetCurrentColumnSorter() ? f->GetCurrentColumnSorter()->SorterID() : "", "MATCOLSORT_SURNAME");
        EXPECT_EQ(f->GetCurrentRowSorter() ? f->GetCurrentRowSorter()->SorterID() : "", "MATROWSORT_SURNAME");
    }
    // The language is not part of the form or the fixture, so it is set back for the tests that
    // follow.
    SetUILanguage("EN");
}

TEST_F(RelationMatrixTest, MirrorSwapsAxesAndRenamesFiltersAndSorters)
{
    // Bert is the one seated guest, so the SEATED filter leaves exactly one row, and after
    // mirroring one column.
    w.Seat(bert, w.AddTable(w.AddRoom("Hall"), 2, "T1")->FSeats[0]);
    auto f = MakeForm();
    f->SetCurrentRowFilter(ui.Filters.GetFilter("MATROWFILTER_SEATED"));
    f->SetCurrentColumnSorter(ui.Filters.GetSorter("MATCOLSORT_SURNAME"));
    f->UpdateRelationMatrix();
    EXPECT_EQ(f->Matrix().RowCount(), 1);
    f->FindMatrixAction("RELMAT_MIRROR")->trigger();
    // The columns had no filter set by hand, so the rows receive the one for all persons, under
    // its row id.
    EXPECT_EQ(f->GetCurrentRowFilter()->FilterID(), "MATROWFILTER_ALL_PERSONS");
    EXPECT_EQ(f->GetCurrentColumnFilter()->FilterID(), "MATCOLFILTER_SEATED");
    EXPECT_EQ(f->GetCurrentRowSorter()->SorterID(), "MATROWSORT_SURNAME");
    // The rows had no sorter, so after the swap the columns have none.
    EXPECT_EQ(f->GetCurrentColumnSorter(), nullptr);
    EXPECT_EQ(f->Matrix().ColCount(), 1);
    // Rows sorted by surname: Adler, Brandt, Zeller.
    EXPECT_EQ(f->Matrix().GetRowGuest(0), cora);
    EXPECT_EQ(f->Matrix().GetRowGuest(2), anna);
}

TEST_F(RelationMatrixTest, HandPickedAxesAndAnEmptyPickGivingAllPersonsBack)
{
    auto f = MakeForm();
    const TGuestSelection* offered = nullptr;
    std::unique_ptr<TGuestSelection> answer;
    // The callback replaces the dialog. It notes the earlier pick it is offered and moves the
    // answer out, so the next call returns null unless the test supplies a new answer.
    f->OnShowGuestSelection = [&](const TGuestSelection* previous) {
        offered = previous;
        return std::move(answer);
    };
    // Picked in the opposite of guest-list order, to show that the axis does not follow the order
    // of picking.
    answer = std::make_unique<TGuestSelection>(TGuestSelection{cora, anna});
    f->ApplyRowSelectionFilter();
    EXPECT_TRUE(f->IsRowSelectionFilter());
    EXPECT_EQ(f->GetCurrentRowFilter(), nullptr);
    ASSERT_EQ(f->Matrix().RowCount(), 2);
    EXPECT_EQ(f->Matrix().GetRowGuest(0), anna); // guest-list order

    f->ApplyRowSelectionFilter(); // cancelled
    ASSERT_NE(offered, nullptr);
    // The earlier pick is offered in its own order, not in that of the axis. Reading it here also
    // relies on a cancelled dialog leaving that pick in place.
    EXPECT_EQ(*offered, (TGuestSelection{cora, anna}));
    EXPECT_EQ(f->Matrix().RowCount(), 2);

    // An empty pick differs from null: null means cancelled and keeps the axis, an empty list
    // gives up the pick.
    answer = std::make_unique<TGuestSelection>();
    f->ApplyRowSelectionFilter();
    EXPECT_FALSE(f->IsRowSelectionFilter());
    EXPECT_EQ(f->GetCurrentRowFilter()->FilterID(), "MATROWFILTER_ALL_PERSONS");
    EXPECT_EQ(f->Matrix().RowCount(), 3);
}

TEST_F(RelationMatrixTest, AnEmptyEventShowsOneCrossHatchedCell)
{
    // Declared before the form, so the form is freed first and never outlives the event it shows.
    SeatUIWorld empty; // the open event now has no guests
    auto f = MakeForm();
    // The grid's model reports one cell although the matrix has no guest, so painting and opening
    // the menu must cope with a cell that has nobody behind it.
    EXPECT_EQ(f->QVRelGrid->model()->rowCount(), 1);
    EXPECT_EQ(f->QVRelGrid->model()->columnCount(), 1);
    EXPECT_FALSE(f->OpenRelationMenu(0, 0));
    QImage img(20, 20, QImage::Format_ARGB32);
    QPainter p(&img);
    f->PaintCell(p, QRect(0, 0, 20, 20), 0, 0);
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
}

TEST_F(RelationMatrixTest, FreedGuestsAreSkippedUntilTheNextRebuild)
{
    auto f = MakeForm();
    // Taken before the deletion, since the indexes are read from the guest and must not be read
    // once it is freed.
    const int row = RowOf(bert), col = ColOf(anna);
    // While notices are held the matrix is not rebuilt: the freed guest is still listed.
    w.host.Listeners().BeginListUpdate();
    bert->Delete();
    // The row is still there but gives null for its guest; the key, the menu and the painting
    // below each have to accept that.
    EXPECT_EQ(f->Matrix().GetRowGuest(row), nullptr);
    f->QVRelGrid->setCurrentIndex(f->QVRelGrid->model()->index(row, col));
    QTest::keyClick(f->QVRelGrid, Qt::Key_4);
    EXPECT_EQ(f->Matrix().GetRelationFromMatrix(row, col), 0);
    EXPECT_FALSE(f->OpenRelationMenu(row, col));
    EXPECT_FALSE(f->grab().isNull());
    w.host.Listeners().EndListUpdate();
    // Ending the update delivers the held notices, and the rebuild leaves the two remaining
    // guests.
    EXPECT_EQ(f->Matrix().RowCount(), 2);
}

TEST_F(RelationMatrixTest, AHiddenWindowKeepsNothingAndRebuildsOnceWhenShown)
{
    w.ev->GetGuestRelationList().SetRelation(anna->GetGUID(), bert->GetGUID(), "", 4, false);
    auto f = std::make_unique<TFormRelationMatrix>(&manager);
    EXPECT_EQ(f->Rebuilds(), 0) << "made hidden";
    for (int i = 0; i < 5; ++i) {
        w.AddGuest("Extra", std::to_string(i));
        w.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    }
    // Even a direct request to rebuild does nothing while the window is hidden.
    f->UpdateRelationMatrix();
    EXPECT_EQ(f->Rebuilds(), 0);
    EXPECT_EQ(f->Matrix().GuestCount(), 0);
    // The relation is in the event's list, but a matrix without guests reads as 0.
    EXPECT_EQ(f->Matrix().GetRelation(anna, bert), 0);
    f->show();
    // The five notices and the direct request sent while hidden are not made up for one by one:
    // showing rebuilds once, with all 3 + 5 guests.
    EXPECT_EQ(f->Rebuilds(), 1);
    EXPECT_EQ(f->Matrix().RowCount(), 8);
    EXPECT_EQ(f->Matrix().GetRelation(anna, bert), 4);
    EXPECT_EQ(f->Matrix().GetRelation(bert, anna), 0) << "one way only";
    // A batch of changes while shown: one rebuild at its end.
    w.host.Listeners().BeginListUpdate();
    for (int i = 0; i < 5; ++i)
        w.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    w.host.Listeners().EndListUpdate();
    EXPECT_EQ(f->Rebuilds(), 2);
    f->hide();
    w.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    EXPECT_EQ(f->Matrix().GuestCount(), 0) << "dropped when hidden";
    // Neither hiding nor the notice sent while hidden counts as a rebuild.
    EXPECT_EQ(f->Rebuilds(), 2);
}

// Shown over thousands of guests and relations, a change of the guest list reads no
// relation again: cells read theirs when drawn, and edits show at once.
TEST_F(RelationMatrixTest, AGuestListChangeWhileShownReadsNoRelationAgain)
{
    TGuestRelationList& rel = w.ev->GetGuestRelationList();
    TQV_Guest* prev = cora;
    for (int i = 0; i < 2000; ++i) {
        TQV_Guest* g = w.AddGuest("Guest" + std::to_string(i), "Many");
        // Each odd guest gets a relation from the one before it, which makes 1,000 relations in
        // separate pairs.
        if (i % 2 == 1)
            rel.SetRelation(prev->GetGUID(), g->GetGUID(), "", 3, false);
        prev = g;
    }
    rel.SetRelation(anna->GetGUID(), bert->GetGUID(), "ESCORT", 2, false);
    auto f = MakeForm();
    // Taken after showing, so reads made by the first build are not counted.
    const size_t before = f->Matrix().RelationReads();
    for (int i = 0; i < 5; ++i)
        w.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    // One rebuild when shown and one for each of the five notices, which here are not held back in
    // a batch.
    EXPECT_EQ(f->Rebuilds(), 6);
    // Reading the 1,001 relations at each change would come to more than 5,000; the limit leaves
    // room for cells that are drawn.
    EXPECT_LT(f->Matrix().RelationReads() - before, 100u) << "relations read over five changes";
    EXPECT_EQ(f->Matrix().GetRelation(anna, bert), RelationCellValue(2, true));
    // This escort was put into the list directly and in one direction. The opposite entry is made
    // by SetCellValue, not by reading, so this way reads 0.
    EXPECT_EQ(f->Matrix().GetRelation(bert, anna), 0);
    rel.SetRelation(bert->GetGUID(), cora->GetGUID(), "", -3, false);
    // The relation went into the list without any notice or rebuild and still shows, because a
    // cell asks the list each time.
    EXPECT_EQ(f->Matrix().GetRelation(bert, cora), -3);
    f->Matrix().SetCellValue(RowOf(bert), ColOf(cora), 0);
    EXPECT_EQ(f->Matrix().GetRelation(bert, cora), 0);
    EXPECT_EQ(rel.Find(bert->GetGUID(), cora->GetGUID()), nullptr);
    EXPECT_FALSE(f->grab().isNull());
}

TEST_F(RelationMatrixTest, TheWindowLeavesTheListenerListWhenFreed)
{
    auto f = MakeForm();
    EXPECT_TRUE(w.host.Listeners().Contains(TListenerKind::GuestList, f.get()));
    w.AddGuest("Dora", "Dahl");
    w.host.Listeners().Send(TListenerKind::GuestList, TListNotice::GuestListChange);
    EXPECT_EQ(f->Matrix().RowCount(), 4);
    // Kept as an address to look up in the listener list; the form behind it is gone by then and
    // is not touched.
    TFormRelationMatrix* raw = f.get();
    f.reset();
    EXPECT_FALSE(w.host.Listeners().Contains(TListenerKind::GuestList, raw));
}

TEST_F(RelationMatrixTest, SelectionDialogChecksGroupsTriStateAndTakesCtrlAAndCtrlD)
{
    const TGUID family = TGUID::NewGUID();
    w.ev->AddGuestToGroup(family, anna);
    w.ev->AddGuestToGroup(family, bert);
    // One of the group's two members is picked, so the group has to open half checked.
    TGuestSelection previous{bert};
    TGuestSelectionDlg dlg(nullptr, w.ev.get(), &previous);
    TGuestCheckModel* m = dlg.Model();
    ASSERT_EQ(m->rowCount(), 2); // the group, then Cora without a group
    const QModelIndex group = m->index(0, 0);
    EXPECT_EQ(m->rowCount(group), 2);
    EXPECT_EQ(m->data(group, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // Checking a group checks its members. Unchecking one of them below puts the group back to
    // partly checked, so the state passes both ways between the levels.
    m->setData(group, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(m->data(m->index(0, 0, m->index(0, 0)), Qt::CheckStateRole).toInt(), Qt::Checked);
    m->setData(m->index(1, 0, m->index(0, 0)), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(*m->Checked(), TGuestSelection{anna});

    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_A, Qt::ControlModifier);
    // The result is in guest-list order, with the members of the group and the ungrouped guest
    // together.
    EXPECT_EQ(*m->Checked(), (TGuestSelection{anna, bert, cora}));
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    Testing::SaveScreenshot(&dlg, "relation_matrix_guest_selection");
    QTest::keyClick(&dlg, Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(m->Checked()->empty());
    EXPECT_EQ(dlg.size(), QSize(350, 500));
}

TEST_F(RelationMatrixTest, SixtyGuestsWithTheRelationMenuOpen)
{
    for (int i = 0; i < 57; ++i)
        w.AddGuest("Guest" + std::to_string(i), "Family" + std::to_string(i / 4));
    TGuestRelationList& rel = w.ev->GetGuestRelationList();
    // Steps by two, so each first relation joins a separate pair. Every third pair is an escort,
    // and the strengths are 1, 3 and 5 in turn: i = 4 gives a plain 5.
    for (size_t i = 0; i + 1 < w.guests.size(); i += 2) {
        rel.SetRelation(w.guests[i]->GetGUID(), w.guests[i + 1]->GetGUID(), i % 3 ? "LINK0" : "ESCORT",
                        int(i % 6) + 1, false);
        // The second guest of each pair gets a negative relation, -1 to -5, to a guest further on.
        // The remainder wraps the end of the list: i = 56 joins guest 57 to guest 61 % 60 = 1.
        rel.SetRelation(w.guests[i + 1]->GetGUID(), w.guests[(i + 5) % w.guests.size()]->GetGUID(), "LINK0",
                        -int(i % 5) - 1, false);
    }
    auto f = MakeForm();
    f->resize(900, 700);
    f->show();
    f->QVRelGrid->setCurrentIndex(f->QVRelGrid->model()->index(4, 5));
    ASSERT_EQ(f->Matrix().RowCount(), 60);
    ASSERT_TRUE(f->OpenRelationMenu(4, 5));
    QCoreApplication::processEvents();
    Testing::SaveScreenshot(f.get(), "relation_matrix_60_guests_menu", true);
    EXPECT_TRUE(f->RelationMenu->isVisible());
    f->RelationMenu->hide();
}

} // namespace

// Thousands of guests picked by hand for both axes: each guest of the event is found
// on a picked axis in a step or two, not by reading the whole pick.
TEST_F(RelationMatrixTest, AxesPickedByHandFromThousandsOfGuestsAreFoundInOneStepEach)
{
    TGuestSelection picked{cora, anna};
    for (int i = 0; i < 3000; ++i) {
        TQV_Guest* g = w.AddGuest("Guest" + std::to_string(i), "Many");
        // Leaves out every third guest, so the pick has 2,000 guests plus the two above, and the
        // axis has to tell picked from unpicked ones all along the list.
        if (i % 3 != 1)
            picked.push_back(g);
    }
    auto f = MakeForm();
    std::unique_ptr<TGuestSelection> answer;
    f->OnShowGuestSelection = [&](const TGuestSelection*) { return std::move(answer); };
    answer = std::make_unique<TGuestSelection>(picked);
    f->ApplyRowSelectionFilter();
    answer = std::make_unique<TGuestSelection>(picked);
    f->ApplyColumnSelectionFilter();
    const size_t before = f->Matrix().SelectionProbes();
    f->UpdateRelationMatrix();
    const size_t guests = size_t(f->Matrix().GuestCount());
    // With 3,003 guests the limit is 12,012 probes for both axes. Searching a list of 2,002 picked
    // guests for each guest would take millions.
    EXPECT_LT(f->Matrix().SelectionProbes() - before, 4 * guests);
    EXPECT_EQ(size_t(f->Matrix().RowCount()), picked.size());
    EXPECT_EQ(size_t(f->Matrix().ColCount()), picked.size());
    EXPECT_EQ(f->Matrix().GetRowGuest(0), anna);  // guest-list order
    EXPECT_EQ(f->Matrix().GetColGuest(1), cora);
    // Bert was not picked, so the rebuild has to mark him as absent from the rows and not leave an
    // index from before.
    EXPECT_EQ(RowOf(bert), -1);
}

// The pick dialog over thousands of guests, half of them in groups: opened with a
// previous pick, all checked, a group unchecked and the pick taken, each guest is
// looked up in a step or two, not in a pass over every checked guest.
TEST_F(RelationMatrixTest, ThePickDialogOverThousandsOfGuestsLooksEachGuestUpOnce)
{
    const TGUID big = TGUID::NewGUID();
    TGuestSelection previous;
    for (int i = 0; i < 3000; ++i) {
        TQV_Guest* g = w.AddGuest("Guest" + std::to_string(i), "Many");
        if (i % 2)
            w.ev->AddGuestToGroup(big, g);
        // Every third guest, starting with the first, makes 1,000; as the odd ones are in the
        // group, the pick falls both inside and outside it.
        if (i % 3 == 0)
            previous.push_back(g);
    }
    TGuestSelectionDlg dlg(nullptr, w.ev.get(), &previous);
    TGuestCheckModel* m = dlg.Model();
    // The 3,000 added here and the three of the fixture.
    const size_t guests = 3003;
    EXPECT_EQ(m->Checked()->size(), previous.size());
    m->CheckAll(true);
    const QModelIndex group = m->index(0, 0);
    ASSERT_EQ(m->rowCount(group), 1500);
    EXPECT_EQ(m->data(group, Qt::CheckStateRole).toInt(), Qt::Checked);
    m->setData(group, Qt::Unchecked, Qt::CheckStateRole);
    const std::unique_ptr<TGuestSelection> picked = m->Checked();
    // Unchecking the group takes exactly its 1,500 members away and leaves the other 1,503.
    EXPECT_EQ(picked->size(), guests - 1500);
    EXPECT_EQ(m->data(group, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The counter covers everything since the dialog was made. The limit is 60,060 probes, while
    // comparing each guest with every checked one would take millions.
    EXPECT_LT(m->Probes(), 20 * guests);
}

// Every column is one cell wide, also those a rebuild adds, where the last ends where
// the cells end.
TEST_F(RelationMatrixTest, EveryColumnIsOneCellWideAfterARebuild)
{
    auto f = MakeForm();
    // Built once with three columns, so the 40 added below are new to a header that already
    // exists.
    f->UpdateRelationMatrix();
    for (int i = 0; i < 40; ++i)
        w.AddGuest("Guest" + std::to_string(i), "More");
    f->UpdateRelationMatrix();
    const QHeaderView* h = f->findChild<QTableView*>()->horizontalHeader();
    ASSERT_EQ(h->count(), 43);
    for (int c = 0; c < h->count(); ++c)
        EXPECT_EQ(h->sectionSize(c), TFormRelationMatrix::kCellSize) << c;
    // The total length also shows that no section is hidden or stretched, so the header ends where
    // the cells end.
    EXPECT_EQ(h->length(), 43 * TFormRelationMatrix::kCellSize);
}
