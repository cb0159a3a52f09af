/*
 * Checks how tables, lists and inline paragraphs stack their children, count lines and split where
 * the room ends. TFixedLine takes the place of text lines with a set height, so heights and line
 * counts can be added up by hand. A tree is built from the root down and ComputeHeight is called
 * on the root, so that the sums are in place before LinesThatFit and SplitAfterLines are asked. A
 * split returns a new root that has to be released along with the old one.
 */
#include "layout/listarea.h"

#include <gtest/gtest.h>

#include <memory>

#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// After Render, drawnAt holds the line's position on the page, the context's vertical position
// plus its own top; -1 means it was not drawn.
class TFixedLine : public TPRTArea {
public:
    TFixedLine(TPRTArea* parent, TLayoutContext* doc, int32_t h) : TPRTArea(parent, doc), fixed(h) {
        kind = kAreaLine;
    }
    void ComputeHeight() override {
        height = fixed;
        lineCount = 1;
    }
    int32_t GetContentHeight() override { return fixed; }
    void Render(TPRTRenderer*) override { drawnAt = Document()->GetVerticalPosition() + top; }
    int32_t fixed;
    int32_t drawnAt = -1;
};

void AddLines(TPRTArea* a, TLayoutContext* doc, int n, int32_t h = 1000) {
    for (int i = 0; i < n; ++i) new TFixedLine(a, doc, h);
}

// Each inner pair is a cell's width and its number of 1000-unit lines. The table comes back
// already measured, and the caller has to release it.
TPRTInlineTableArea* Table(TLayoutContext* doc, const std::vector<std::vector<std::pair<int32_t, int>>>& rows) {
    auto* table = new TPRTInlineTableArea(nullptr, doc);
    for (const auto& cells : rows) {
        auto* row = new TPRTInlineTableRowArea(table, doc);
        for (auto [w, lines] : cells) {
            auto* cell = new TPRTInlineTableCellArea(row, doc);
            cell->width = w;
            AddLines(cell, doc, lines);
        }
    }
    table->ComputeHeight();
    return table;
}

// A row is as tall as its tallest cell, so the rows count two and three lines, five in all, and
// the second starts at 2000. Each column takes the width of its widest cell: 20000 and 30000.
TEST(InlineTableArea, ColumnsTakeTheWidestCell) {
    TFakeContext doc;
    TPRTInlineTableArea* t = Table(&doc, {{{10000, 1}, {30000, 2}}, {{20000, 3}, {5000, 1}}});
    for (TPRTArea* row : t->Children()) {
        const std::vector<TPRTArea*> cells = row->Children();
        EXPECT_EQ(cells[0]->width, 20000);
        EXPECT_EQ(cells[1]->width, 30000);
        EXPECT_EQ(cells[1]->left, 20000);
    }
    EXPECT_EQ(t->width, 50000);
    EXPECT_EQ(t->height, 5000);
    EXPECT_EQ(t->lineCount, 5);
    EXPECT_EQ(t->Children()[1]->top, 2000);
    t->Release();
}

TEST(InlineTableArea, SplitMovesThePartOfTheRowHoldingTheLineAndLaterRows) {
    TFakeContext doc;
    TPRTInlineTableArea* t = Table(&doc, {{{10000, 2}, {10000, 3}}, {{10000, 2}, {10000, 3}}, {{10000, 1}}});
    EXPECT_EQ(t->LinesThatFit(4000), 4);  // the second row runs over: one line of each cell fits
    TPRTArea* rest = t->SplitAfterLines(4);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(t->ChildCount(), 2);
    EXPECT_EQ(t->lineCount, 4);
    ASSERT_EQ(rest->ChildCount(), 2);
    const std::vector<TPRTArea*> moved = rest->Children()[0]->Children();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]->lineCount, 1);
    EXPECT_EQ(moved[1]->lineCount, 2);
    EXPECT_EQ(moved[0]->margins.top, 0);
    EXPECT_EQ(rest->lineCount, 3);
    EXPECT_EQ(t->SplitAfterLines(10), nullptr);
    rest->Release();
    t->Release();
}

// A table of ten one-line rows in the second cell, between two lines above and two below:
// the room walk goes into it, and the split cuts it between its rows.
TEST(InlineTableArea, NestedTableInACellSplitsBetweenItsRows) {
    TFakeContext doc;
    auto* outer = new TPRTInlineTableArea(nullptr, &doc);
    auto* row = new TPRTInlineTableRowArea(outer, &doc);
    auto* first = new TPRTInlineTableCellArea(row, &doc);
    first->width = 10000;
    AddLines(first, &doc, 3);
    auto* second = new TPRTInlineTableCellArea(row, &doc);
    second->width = 10000;
    AddLines(second, &doc, 2);
    auto* inner = new TPRTInlineTableArea(second, &doc);
    for (int r = 0; r < 10; ++r) {
        auto* cell = new TPRTInlineTableCellArea(new TPRTInlineTableRowArea(inner, &doc), &doc);
        cell->width = 5000;
        AddLines(cell, &doc, 1);
    }
    AddLines(second, &doc, 2);
    outer->ComputeHeight();
    // The row counts as many lines as its longest cell: 2 + 10 + 2 = 14, against 3 in the first.
    ASSERT_EQ(outer->lineCount, 14);
    ASSERT_EQ(outer->height, 14000);
    EXPECT_EQ(outer->LinesThatFit(7500), 7);  // two lines and five rows
    TPRTArea* rest = outer->SplitAfterLines(7);
    ASSERT_NE(rest, nullptr);
    EXPECT_LE(outer->height, 7500);
    EXPECT_EQ(inner->ChildCount(), 5);
    EXPECT_EQ(first->ChildCount(), 3);
    ASSERT_EQ(rest->ChildCount(), 1);
    const std::vector<TPRTArea*> moved = rest->Children()[0]->Children();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0]->ChildCount(), 0);  // the first column goes on empty
    // The rest of the inner table and the two lines below it: 5 + 2 gives the 7 lines of the rest.
    ASSERT_EQ(moved[1]->ChildCount(), 3);
    EXPECT_EQ(moved[1]->Children()[0]->kind, kAreaInlineTable);
    EXPECT_EQ(moved[1]->Children()[0]->ChildCount(), 5);
    EXPECT_EQ(rest->lineCount, 7);
    rest->Release();
    outer->Release();
}

TEST(InlineTableArea, RenderPlacesRowsBelowEachOther) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    TPRTInlineTableArea* t = Table(&doc, {{{10000, 2}}, {{10000, 1}}});
    t->top = 500;
    doc.verticalPosition = 10000;
    t->Render(&renderer);
    EXPECT_EQ(doc.verticalPosition, 10000);
    auto* line = static_cast<TFixedLine*>(t->Children()[1]->Children()[0]->Children()[0]);
    // The vertical position, the table's top and the 2000 of the first row add up to 12500.
    EXPECT_EQ(line->drawnAt, 10000 + 500 + 2000);
    t->Release();
}

TPRTListItemArea* Item(TPRTArea* list, TLayoutContext* doc, int lines) {
    auto* item = new TPRTListItemArea(list, doc);
    auto* bullet = new TPRTListItemBulletArea(item, doc);
    bullet->bulletText = u"1.";
    new TFixedLine(bullet, doc, 1200);
    auto* para = new TPRTListItemParaArea(item, doc);
    AddLines(para, doc, lines);
    return item;
}

// The second item is 100 + 3000 + 200 tall. With 4000 of room it has 1000, less its top margin
// 900, so none of its lines fit; with 5500 it has 2400 after the margin and two fit.
TEST(ListArea, ItemsStackParagraphsBesideTheirBullets) {
    TFakeContext doc;
    auto* list = new TPRTListArea(nullptr, &doc);
    Item(list, &doc, 3);
    TPRTListItemArea* second = Item(list, &doc, 3);
    second->margins = {0, 100, 0, 200};
    list->ComputeHeight();
    EXPECT_EQ(list->height, 3000 + 3300);
    EXPECT_EQ(list->lineCount, 6);
    EXPECT_EQ(second->top, 3000);
    EXPECT_EQ(second->Children()[0]->height, 1200);  // the bullet is measured, not stacked
    EXPECT_EQ(second->Children()[1]->top, 100);
    EXPECT_EQ(list->LinesThatFit(4000), 3);
    EXPECT_EQ(list->LinesThatFit(5500), 5);  // the item that runs over keeps the lines that fit
    EXPECT_EQ(second->LinesThatFit(2150), 2);
    EXPECT_EQ(second->LinesThatFit(2050), 1);  // below its top margin

    TPRTArea* rest = list->SplitAfterLines(4);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->kind, kAreaList);
    EXPECT_EQ(list->lineCount, 4);
    ASSERT_EQ(rest->ChildCount(), 1);
    TPRTArea* movedItem = rest->Children()[0];
    EXPECT_EQ(movedItem->lineCount, 2);
    // The bullet stays with the first part, or the item's number would appear twice.
    for (TPRTArea* c : movedItem->Children()) EXPECT_NE(c->kind, kAreaListItemBullet);
    EXPECT_EQ(second->Children()[0]->kind, kAreaListItemBullet);
    rest->Release();
    list->Release();
}

TEST(InlineParaArea, SplitsItsParagraphChildrenOnly) {
    TFakeContext doc;
    auto* inl = new TPRTInlineParaArea(nullptr, &doc);
    AddLines(new TPRTParagraphArea(inl, &doc), &doc, 2);
    AddLines(new TPRTParagraphArea(inl, &doc), &doc, 3);
    inl->ComputeHeight();
    EXPECT_EQ(inl->lineCount, 5);
    EXPECT_EQ(inl->LinesThatFit(3500), 3);
    // The cut falls between the paragraphs, so the second moves whole with its three lines.
    TPRTArea* rest = inl->SplitAfterLines(2);  // right after the first paragraph
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->kind, kAreaInlinePara);
    EXPECT_EQ(inl->lineCount, 2);
    EXPECT_EQ(rest->lineCount, 3);
    rest->Release();
    inl->Release();
}

}  // namespace
