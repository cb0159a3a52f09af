/*
 * Builds small table trees by hand, lays them out with CreateAreas and compares the cells'
 * positions and widths with numbers worked out beforehand. Rows and cells attach themselves to the
 * parent passed to their constructor, and attributes are then applied as text, as a reader would
 * supply them. Widths are in thousandths of a point, so "100pt" becomes 100000. Other tests
 * complete rows from a row format and read back margins, borders and keep rules. Areas created
 * without a parent belong to the test, which releases them once it has read the results.
 */
#include "layout/fotable.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "layout/foparagraph.h"
#include "layout/listarea.h"
#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The order of the members matters. The driver inside the renderer holds a pointer to the log, so
// the log is declared first and is destroyed after the renderer. A test declares its Rig before
// the table for the same reason, since the table points at the context.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    Rig() { doc.renderer = &renderer; }
};

TUWArgStringList Attrs(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    TUWArgStringList list;
    for (const auto& [n, v] : pairs) list.Add(uwstring(n), uwstring(v));
    return list;
}

// A report row under a table of the given width, one cell per width text (null: none).
TPRTFOTableRow* Row(TFakeContext& doc, TPRTFOObj& table, std::initializer_list<const char16_t*> widths) {
    auto* row = new TPRTFOTableRow(&table);
    for (const char16_t* w : widths) {
        auto* cell = new TPRTFOTableCell(row, nullptr);
        if (w) cell->ApplyAttributes(Attrs({{u"width", w}}));
    }
    (void)doc;
    return row;
}

struct Placed {
    int32_t left, width;
};

// Lists the cell areas in the order CreateAreas made them, which for a right-to-left row is not
// the order of the cells in the tree.
std::vector<Placed> Cells(TPRTArea* row) {
    std::vector<Placed> out;
    for (TPRTArea* c : row->Children()) out.push_back({c->left, c->width});
    return out;
}

TEST(TableRow, SharesFixedStarAndEqualWidths) {
    // Fixed widths come off first and the rest is divided by weight. In the first case 300000 -
    // 100000 leaves 200000 for three shares, cut down to 66666 and 133333, so the row ends at
    // 299999. In the last case 300000 - 400000 leaves -100000, or -50000 for each of the two free
    // cells, which brings the sum back to 300000.
    const struct {
        std::vector<const char16_t*> widths;
        bool rtl;
        std::vector<Placed> cells;
        int32_t rowWidth;
    } cases[] = {
        {{u"100pt", u"1*", u"2*"}, false, {{0, 100000}, {100000, 66666}, {166666, 133333}}, 299999},
        {{nullptr, nullptr, nullptr}, false, {{0, 100000}, {100000, 100000}, {200000, 100000}}, 300000},
        // Right to left: the first cell is placed last, at the right edge.
        {{u"50pt", nullptr, nullptr}, true, {{250000, 50000}, {125000, 125000}, {0, 125000}}, 300000},
        // Fixed widths beyond the row leave the others negative equal shares.
        {{u"250pt", u"150pt", nullptr, nullptr}, false, {{0, 250000}, {250000, 150000}, {400000, -50000}, {350000, -50000}}, 300000},
    };
    for (const auto& c : cases) {
        Rig rig;
        TPRTFOObj table(nullptr, &rig.doc);
        table.width = 300000;
        TPRTFOTableRow* row = new TPRTFOTableRow(&table);
        for (const char16_t* w : c.widths) {
            auto* cell = new TPRTFOTableCell(row, nullptr);
            if (w) cell->ApplyAttributes(Attrs({{u"width", w}}));
        }
        // The direction arrives after the cells have been added, so their order in the tree is
        // already settled and right to left has to be worked out from there.
        if (c.rtl) row->ApplyAttributes(Attrs({{u"dir", u"rtl"}}));
        auto* area = new TPRTTableRowArea(nullptr, &rig.doc);
        row->CreateAreas(area);
        const std::vector<Placed> got = Cells(area);
        // This has to stop the test on a mismatch, because the loop below indexes the expected
        // cells by the number of areas received.
        ASSERT_EQ(got.size(), c.cells.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Areas are made in visiting order: reversed for right to left.
            const Placed& want = c.cells[c.rtl ? got.size() - 1 - i : i];
            EXPECT_EQ(got[i].left, want.left) << i;
            EXPECT_EQ(got[i].width, want.width) << i;
        }
        // The width of the area is the sum of its cells, including what rounding lost: 100000 +
        // 66666 + 133333 = 299999.
        EXPECT_EQ(area->width, c.rowWidth);
        area->Release();
    }
}

TEST(TableRow, PercentOfAFormatWithoutWidthIsResolvedAtLayout) {
    Rig rig;
    TPRTFOObj table(nullptr, &rig.doc);  // width 0
    TPRTFOTableRow* row = Row(rig.doc, table, {u"50%", nullptr});
    // Half of a table width of 0 is 0 when the attribute is read, so the percentage itself has to
    // be kept until a real width is known.
    EXPECT_EQ(row->Children()[0]->width, 0);
    auto* area = new TPRTTableRowArea(nullptr, &rig.doc);
    // The width must be on the area before CreateAreas runs. Half of 300000 goes to the first
    // cell, and the cell without a width takes the remaining 150000.
    area->width = 300000;
    row->CreateAreas(area);
    const std::vector<Placed> got = Cells(area);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].width, 150000);
    EXPECT_EQ(got[1].width, 150000);
    area->Release();
}

TEST(TableRow, ShortRowIsCompletedFromItsFormat) {
    Rig rig;
    TPRTFOObj table(nullptr, &rig.doc);
    table.width = 400000;
    auto* format = new TPRTFORowFormat(&table);
    // The columns add up to 350000 while the table is 400000 wide, so the row width checked below
    // can be told apart from a sum of columns.
    for (int32_t w : {100000, 120000, 130000}) {
        auto* column = new TPRTFOColumnDef(format);
        column->margins = format->margins;
        column->borderWidths = format->borderWidths;
        column->width = w;
    }
    format->Children()[2]->alignment = 2;
    auto* row = new TPRTFOTableRow(&table);
    // Cleared so that the 400000 expected later must come from ApplyRowFormat.
    row->width = 0;
    new TPRTFOTableCell(row, format);
    auto* second = new TPRTFOTableCell(row, format);
    second->width = 50000;  // set on the row: kept
    // The row has two cells and the format three columns. The first cell takes its column's
    // 100000, the second keeps its own 50000 instead of 120000, and a third is added with the
    // width, alignment and box of the last column.
    EXPECT_EQ(row->ApplyRowFormat(format), 3);
    ASSERT_EQ(row->Children().size(), 3u);
    EXPECT_EQ(row->width, 400000);
    const std::vector<TPRTFOObj*> cells = row->Children();
    EXPECT_EQ(cells[0]->width, 100000);
    EXPECT_EQ(cells[1]->width, 50000);
    EXPECT_EQ(cells[2]->width, 130000);
    EXPECT_EQ(cells[2]->alignment, 2);
    EXPECT_EQ(cells[2]->margins.left, 2000);
    EXPECT_EQ(cells[2]->borderWidths.left, 500);
}

TEST(TableCell, BordersBringMarginsOf4000) {
    Rig rig;
    TPRTFOObj table(nullptr, &rig.doc);
    auto* row = new TPRTFOTableRow(&table);
    // The cell is never given a context directly, so the "ctx" read from it at the end must have
    // come from its row.
    row->context = u"ctx";
    auto* cell = new TPRTFOTableCell(row, nullptr);
    cell->ApplyAttributes(Attrs({{u"border-width-left", u"1pt"}}));
    // Only the side that was given a border gets the wider margin. The right and top margins stay
    // at 2000, and the right border stays at -1, the value of a side on which none was set.
    EXPECT_EQ(cell->margins.left, 4000);
    EXPECT_EQ(cell->margins.right, 2000);
    EXPECT_EQ(cell->margins.top, 2000);
    EXPECT_EQ(cell->borderWidths.right, -1);
    EXPECT_EQ(cell->context.ToUTF8(), "ctx");
}

TEST(TableRow, RowsReadKeepRulesFromVersion3Only) {
    for (const double version : {3.0, 2.0}) {
        Rig rig;
        rig.doc.layoutVersion = version;
        TPRTFOObj table(nullptr, &rig.doc);
        auto* row = new TPRTFOTableRow(&table);
        row->ApplyAttributes(Attrs({{u"table-orphans", u"4"}, {u"table-widows", u"2"}, {u"widows", u"5"}}));
        // The slots are not in the order of the attributes: table-orphans goes to 2, table-widows
        // to 3 and plain widows to 1. At version 2 the same attributes are ignored and the slots
        // stay 0.
        EXPECT_EQ(row->breakControl.values[2], version >= 3 ? 4 : 0);
        EXPECT_EQ(row->breakControl.values[3], version >= 3 ? 2 : 0);
        EXPECT_EQ(row->breakControl.values[1], version >= 3 ? 5 : 0);
    }
}

TEST(InlineTable, ColumnsShrinkToTheRoomAndShortRowsAreFilled) {
    Rig rig;
    // Courier 10 pt: 6000 a character, and so a space.
    TPRTFOParagraph para(nullptr, &rig.doc);
    para.font.family = u"Courier";
    para.font.size = 10.0;
    auto* table = new TPRTFOTable(&para);
    auto* wide = new TPRTFOTableRow(table);
    for (const char16_t* text : {u"aaaaa", u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", u"cccccccccccccccccccccccccccccccccccccccccccccccccc"}) {
        auto* cell = new TPRTFOTableCell(wide, nullptr);
        cell->AddText(text);
    }
    auto* shortRow = new TPRTFOTableRow(table);
    (new TPRTFOTableCell(shortRow, nullptr))->AddText(u"x");
    rig.renderer.SetFont(u"Courier", 400, false, 10.0);
    const int32_t pad = 6000;  // a Courier space at 10 pt, whatever the layout version

    auto* area = new TPRTInlineTableArea(nullptr, &rig.doc);
    // This is the room the columns must share, so it is set before CreateAreas measures and
    // shrinks them.
    area->availableWidth = 400000;
    table->CreateAreas(area);
    ASSERT_EQ(area->ChildCount(), 2);
    std::vector<int32_t> natural;
    int32_t row = 0;
    for (TPRTArea* cell : area->Children()[0]->Children()) {
        // The gap to the next column is carried as the cell's right margin. Taking it off leaves
        // the column itself, while the row total keeps the gaps and must come to the full 400000.
        natural.push_back(cell->width - cell->margins.right);
        row += cell->width;
    }
    ASSERT_EQ(natural.size(), 3u);
    // Natural widths (text + 1 + two spaces but in the last column) sum past 400000: the
    // narrowest keeps its width, the others absorb the rest, and the columns with the gaps
    // between them take exactly the room.
    EXPECT_EQ(natural[0], 30001 + 2 * pad);
    // Three columns have two gaps of two spaces each: 2 * 12000 = 24000, which leaves 376000 for
    // the columns.
    EXPECT_EQ(natural[0] + natural[1] + natural[2], 400000 - 2 * 2 * pad);
    EXPECT_EQ(row, 400000);
    EXPECT_EQ(area->Children()[0]->Children()[0]->margins.right, 2 * pad);
    EXPECT_EQ(area->Children()[0]->Children()[2]->margins.right, 0);
    // The short row was given two empty cells with the default box.
    ASSERT_EQ(shortRow->Children().size(), 3u);
    EXPECT_EQ(shortRow->Children()[2]->margins.left, 2000);
    EXPECT_EQ(shortRow->Children()[2]->borderWidths.left, -1);
    EXPECT_EQ(area->Children()[1]->ChildCount(), 3);
    area->Release();
}

TEST(TableRow, ADetachedCellIsSkippedButStillCountsAsFree) {
    Rig rig;
    TPRTFOObj table(nullptr, &rig.doc);
    table.width = 300000;
    TPRTFOTableRow* row = Row(rig.doc, table, {nullptr, nullptr, nullptr});
    // The pointer is fetched before detaching, because afterwards the row no longer leads to this
    // cell.
    TPRTFOObj* middle = row->Children()[1];
    middle->DetachFromParent();  // leaves a null slot
    auto* area = new TPRTTableRowArea(nullptr, &rig.doc);
    row->CreateAreas(area);
    const std::vector<Placed> got = Cells(area);
    ASSERT_EQ(got.size(), 2u);
    // The empty slot still counts in the division, so each share is 300000 / 3 = 100000. No area
    // is made for it and no gap is left: the third cell starts at 100000 and the row ends at
    // 200000.
    EXPECT_EQ(got[0].width, 100000);
    EXPECT_EQ(got[1].left, 100000);
    EXPECT_EQ(area->width, 200000);
    area->Release();
    // Once detached, the cell no longer belongs to the row, so the test has to release it.
    middle->Release();

    // A row format with a detached column completes the row without touching it.
    auto* format = new TPRTFORowFormat(&table);
    new TPRTFOColumnDef(format);
    TPRTFOObj* gone = new TPRTFOColumnDef(format);
    gone->DetachFromParent();
    auto* second = new TPRTFOTableRow(&table);
    // The null slot of the detached column counts like the live one, so the row ends with two
    // slots.
    EXPECT_EQ(second->ApplyRowFormat(format), 2);
    EXPECT_EQ(second->ChildSlots().size(), 2u);
    gone->Release();
}

}  // namespace
