/*
 * Checks how paragraph, list item, cell and row areas measure themselves, split at a page end and
 * render, using lines of known height so that each expected number can be worked out by hand. An
 * area gets its children by their naming it as parent when they are built, then ComputeHeight
 * places them, and only after that do splitting and rendering have measures to work from. Splits
 * answer with the area that goes to the next page, which may be the same area, so the tests
 * compare pointers before they release anything. Render tests read back the recorded driver calls
 * and the context's vertical position.
 */
#include "layout/paraarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// A line of a given height that records where it was drawn.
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
    // The parent must have set top, and the context's position must stand at the parent's top, by
    // the time this runs. A second line of 1000 in a paragraph drawn at 20000 records 21000.
    void Render(TPRTRenderer*) override { drawnAt = Document()->GetVerticalPosition() + top; }
    int32_t fixed;
    int32_t drawnAt = -1;
};

// Builds an area and measures it once. The lines are not kept here because the parent holds them:
// releasing the area, or the parent it was given, is all the cleanup needed. Tests that change
// margins or fixed heights afterwards have to call ComputeHeight again.
template <class A>
A* Filled(TPRTArea* parent, TLayoutContext* doc, int lines, int32_t lineHeight) {
    auto* a = new A(parent, doc);
    for (int i = 0; i < lines; ++i) new TFixedLine(a, doc, lineHeight);
    a->ComputeHeight();
    return a;
}

// The driver writes to log through a pointer, so log is declared before renderer: it is built
// first and destroyed last. The constructor empties it so that entries made while setting up can't
// satisfy a later check.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext context;
    Rig() {
        context.renderer = &renderer;
        log.clear();
    }
    bool Logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
};

TEST(LineStep, SpacingAndHeightScaleTheStep) {
    // A negative spacing or line height is a percentage, a positive one an absolute measure. 12000
    // at -120 gives 14400; a line height of 15000 replaces the 12000 and gives 18000; -200 and
    // -150 multiply to 12000 * 2 * 1.5 = 36000. The last row would overflow at three times the
    // largest int32_t and must stop at that maximum.
    const struct {
        int32_t h, spacing, lineHeight, step;
    } cases[] = {
        {12000, -120, -100, 14400}, {15000, -100, 15000, 15000}, {12000, -120, 15000, 18000},
        {12000, 20000, -100, 20000}, {12000, -100, -100, 12000}, {12000, -150, -200, 36000},
        {std::numeric_limits<int32_t>::max(), -300, -100, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineStep(c.h, c.spacing, c.lineHeight), c.step) << c.h << " " << c.spacing << " " << c.lineHeight;
}

TEST(ParagraphArea, MarginsMinimumAndFixedHeight) {
    TFakeContext doc;
    std::unique_ptr<TPRTParagraphArea, void (*)(TPRTArea*)> p(Filled<TPRTParagraphArea>(nullptr, &doc, 3, 10000),
                                                              [](TPRTArea* a) { a->Release(); });
    p->margins = {0, 1000, 0, 2000};
    p->ComputeHeight();
    // Top margin 1000, three lines of 10000 and bottom margin 2000. The second line therefore
    // starts at 1000 + 10000 = 11000.
    EXPECT_EQ(p->height, 33000);
    EXPECT_EQ(p->lineCount, 3);
    EXPECT_EQ(p->Children()[1]->top, 11000);
    EXPECT_EQ(p->GetContentHeight(), 33000);
    p->minimumHeight = 50000;
    p->ComputeHeight();
    EXPECT_EQ(p->height, 50000);
    // A fixed height wins over both the 33000 of content and the minimum of 50000 still set.
    p->fixedHeight = 20000;
    p->ComputeHeight();
    EXPECT_EQ(p->height, 20000);

    // Without lines the margins don't count either, so the height is 0 and not 3000.
    TPRTParagraphArea empty(nullptr, &doc);
    empty.margins = {0, 1000, 0, 2000};
    empty.ComputeHeight();
    EXPECT_EQ(empty.height, 0);
}

TEST(ParagraphArea, SplitForRoomKeepsOrphansAndWidows) {
    // With room for 9 lines, one would be left over, so 3 widows pull the cut back to 7. Room for
    // 1 line is below 2 orphans and moves the paragraph whole, as does room for none even with no
    // orphans asked. 5500 keeps 5, since a partly fitting line doesn't count. With room for all
    // 10, the widows still decide: 0 keeps all, 3 keeps 7.
    const struct {
        int32_t room, orphans, widows;
        int kept;  // -1: moves whole; 10: stays whole (an empty paragraph comes back)
    } cases[] = {
        {9000, 2, 3, 7}, {1000, 2, 0, -1}, {10000, 0, 0, 10}, {10000, 0, 3, 7}, {5500, 2, 0, 5}, {0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        TFakeContext doc;
        TPRTParagraphArea* p = Filled<TPRTParagraphArea>(nullptr, &doc, 10, 1000);
        // The answer is p itself when the whole paragraph moves, otherwise a new area the caller
        // owns. That is why rest is released only in the second branch; in the first it would be
        // released twice.
        TPRTArea* rest = p->SplitForRoom(c.room, c.orphans, c.widows);
        ASSERT_NE(rest, nullptr);
        if (c.kept == -1) {
            EXPECT_EQ(rest, p) << c.room;
            EXPECT_EQ(p->lineCount, 10);
        } else {
            EXPECT_NE(rest, p);
            EXPECT_EQ(p->lineCount, c.kept) << c.room;
            EXPECT_EQ(rest->lineCount, 10 - c.kept) << c.room;
            EXPECT_EQ(rest->ChildCount(), 10 - c.kept);
            EXPECT_EQ(rest->kind, kAreaParagraph);
            rest->Release();
        }
        p->Release();
    }
}

TEST(ParagraphArea, FixedHeightShrinksOnlyOnTheKeptPart) {
    TFakeContext doc;
    TPRTParagraphArea* p = Filled<TPRTParagraphArea>(nullptr, &doc, 10, 1000);
    p->fixedHeight = 12000;
    // One line fits and two orphans are asked, so nothing is cut, and the fixed height must stay
    // as it was for the next page.
    EXPECT_EQ(p->SplitForRoom(1000, 2, 0), p);  // moves whole
    EXPECT_EQ(p->fixedHeight, 12000);
    TPRTArea* rest = p->SplitForRoom(6000, 2, 0);
    ASSERT_NE(rest, p);
    EXPECT_EQ(p->fixedHeight, 6000);
    EXPECT_EQ(p->height, 6000);
    // The moved part doesn't inherit a fixed height: its height follows from its four lines of
    // 1000.
    EXPECT_EQ(rest->fixedHeight, -2);
    EXPECT_EQ(rest->height, 4000);
    rest->Release();
    p->Release();
}

TEST(ParagraphArea, SplitCopiesTheBoxAndSkipsDetachedChildren) {
    TFakeContext doc;
    auto* parent = new TPRTParagraphArea(nullptr, &doc);
    TPRTListItemParaArea* p = Filled<TPRTListItemParaArea>(parent, &doc, 4, 1000);
    p->lineSpacing = -200;
    p->backgroundColor = "G\x10";
    p->fieldMark = u"F1";
    // Detached and then released, the line must no longer count: three lines at 200 % spacing make
    // 6000.
    TPRTArea* gone = p->Children()[1];
    gone->Detach();
    gone->Release();
    p->ComputeHeight();
    EXPECT_EQ(p->lineCount, 3);
    EXPECT_EQ(p->height, 6000);
    // The rest joins the same parent, so the parent's Release at the end covers both parts and
    // neither is released by itself.
    TPRTArea* rest = p->SplitAfterLines(1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(dynamic_cast<TPRTListItemParaArea*>(rest) != nullptr, true);
    EXPECT_EQ(rest->Parent(), parent);
    EXPECT_EQ(rest->lineSpacing, -200);
    EXPECT_EQ(rest->backgroundColor, "G\x10");
    EXPECT_EQ(rest->fieldMark, uwstring(u"F1"));
    EXPECT_EQ(rest->lineCount, 2);
    EXPECT_EQ(rest->height, 4000);
    // SplitAfterLines has three answers: a new area with the later lines, nullptr when no line is
    // left to move, and the area itself when no line is to be kept.
    EXPECT_EQ(p->SplitAfterLines(1), nullptr);  // all that is left stays
    EXPECT_EQ(p->SplitAfterLines(0), p);
    parent->Release();
}

// Cutting a long paragraph page by page measures each line a bounded number of times (the
// part moved on keeps its lines' measures), and every part still lays its own lines out
// from its top, as their parent.
TEST(ParagraphArea, PageByPageCutMeasuresEachLineABoundedNumberOfTimes) {
    struct TCountedLine : TFixedLine {
        TCountedLine(TPRTArea* parent, TLayoutContext* doc, int* count) : TFixedLine(parent, doc, 1000), measured(count) {}
        void ComputeHeight() override {
            ++*measured;
            TFixedLine::ComputeHeight();
        }
        int* measured;
    };
    Rig rig;
    int measured = 0;
    const int lines = 3000;
    auto* whole = new TPRTParagraphArea(nullptr, &rig.context);
    whole->margins.top = 200;
    whole->margins.bottom = 300;
    for (int i = 0; i < lines; ++i) new TCountedLine(whole, &rig.context, &measured);
    whole->ComputeHeight();
    // The first measuring of the whole paragraph is not part of the bound; from here on the
    // counter sees only what the cuts cause.
    measured = 0;

    std::vector<TPRTParagraphArea*> parts{whole};
    for (int page = 0; page < lines; ++page) {
        // The room is the top margin plus 60 lines. The bottom margin of 300 isn't in it, yet 60
        // lines are kept, so it may hang over the room at a cut.
        TPRTArea* next = parts.back()->SplitForRoom(60 * 1000 + 200, 2, 0);
        ASSERT_NE(next, parts.back()) << page;
        // An empty rest means that everything left has fitted, which ends the cutting; 3000 lines
        // at 60 a page make 50 parts. The loop's own limit only stops a run that never gets there.
        if (next->lineCount == 0) {
            next->Release();
            break;
        }
        parts.push_back(static_cast<TPRTParagraphArea*>(next));
    }
    ASSERT_EQ(parts.size(), 50u);
    // Measuring the whole rest at every cut would be about lines² / 120 = 75,000 times.
    EXPECT_LE(measured, 3 * lines);

    for (size_t p = 0; p < parts.size(); ++p) {
        SCOPED_TRACE(p);
        TPRTParagraphArea* part = parts[p];
        EXPECT_EQ(part->lineCount, 60);
        EXPECT_EQ(part->height, 200 + 60 * 1000 + 300);
        EXPECT_EQ(part->LinesThatFit(10 * 1000 + 200), 10);
        rig.context.verticalPosition = 5000;
        part->Render(&rig.renderer);
        const std::vector<TPRTArea*> own = part->Children();
        ASSERT_EQ(own.size(), 60u);
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(own[i]->Parent(), part);
            EXPECT_EQ(static_cast<TFixedLine*>(own[i])->drawnAt, 5000 + 200 + static_cast<int32_t>(i) * 1000) << i;
        }
    }
    for (TPRTParagraphArea* part : parts) part->Release();
}

TEST(ParagraphArea, RenderMovesDownAndDrawsTheFillMark) {
    Rig rig;
    rig.context.markFields = true;
    TPRTParagraphArea* p = Filled<TPRTParagraphArea>(nullptr, &rig.context, 2, 1000);
    p->left = 500;
    p->width = 10000;
    p->fixedHeight = 5000;
    p->verticalFill = 8;
    p->fieldMark = u"F";
    p->wrapOption = kTruncate;
    // Measured again because the fixed height was set after Filled had measured the two lines. The
    // paragraph now takes 5000, of which 2000 is content.
    p->ComputeHeight();
    rig.context.verticalPosition = 20000;
    p->Render(&rig.renderer);
    EXPECT_EQ(rig.context.verticalPosition, 25000);
    EXPECT_EQ(static_cast<TFixedLine*>(p->Children()[1])->drawnAt, 21000);
    EXPECT_TRUE(rig.Logged("MarkField F 500 20000 10000 5000"));
    EXPECT_TRUE(rig.Logged("ClipRect 500 20000 10000 5000"));
    EXPECT_TRUE(rig.Logged("ResetClip"));
    // Z over the 3000 units below the 2000 of content.
    EXPECT_TRUE(rig.Logged("DrawLine 500 22000 10500 22000 1000"));

    // Neither type may draw or use up space. The log is emptied first, or the ResetClip of the
    // visible run would still be found.
    for (int32_t type : {kRenderHidden, kRenderSuppress}) {
        rig.log.clear();
        p->renderType = type;
        rig.context.verticalPosition = 20000;
        p->Render(&rig.renderer);
        EXPECT_EQ(rig.context.verticalPosition, 20000);
        EXPECT_FALSE(rig.Logged("ResetClip"));
    }
    p->Release();
}

// Three cells whose lines fit 3 of 6, 5 of 5 and 2 of 4 into 3000.
TPRTTableRowArea* ThreeCellRow(TLayoutContext* doc) {
    auto* row = new TPRTTableRowArea(nullptr, doc);
    row->width = 30000;
    const int32_t lineHeights[] = {1000, 600, 1500};
    const int lines[] = {6, 5, 4};
    for (int i = 0; i < 3; ++i) {
        auto* cell = Filled<TPRTTableCellArea>(row, doc, lines[i], lineHeights[i]);
        // Widths are set before the row is measured, since the row places each cell after the
        // widths of those before it: the third starts at 20000.
        cell->width = 10000;
    }
    row->ComputeHeight();
    return row;
}

TEST(TableRowArea, CellsShareOneHeightAndSitSideBySide) {
    TFakeContext doc;
    TPRTTableRowArea* row = ThreeCellRow(&doc);
    EXPECT_EQ(row->height, 6000);
    EXPECT_EQ(row->lineCount, 6);
    const std::vector<TPRTArea*> cells = row->Children();
    EXPECT_EQ(cells[2]->left, 20000);
    for (TPRTArea* c : cells) EXPECT_EQ(c->height, 6000);
    EXPECT_EQ(row->GetContentHeight(), 6000);
    // A shorter cell makes a shorter row, whatever the cells held before.
    TPRTArea* first = cells[0];
    // Children() is asked again on each pass because releasing a line takes it out of its cell.
    // The first cell drops to 3000, but the third still needs 4 * 1500 = 6000, so the row's height
    // holds until the others shrink too.
    for (int i = 0; i < 3; ++i) first->Children().back()->Release();
    row->ComputeHeight();
    EXPECT_EQ(row->height, 6000);
    for (TPRTArea* c : {cells[1], cells[2]})
        for (int i = 0; i < 2; ++i) c->Children().back()->Release();
    row->ComputeHeight();
    EXPECT_EQ(row->height, 3000);
    EXPECT_EQ(row->lineCount, 3);
    row->Release();
}

TEST(TableRowArea, SplitCutsEachCellAtItsOwnCount) {
    TFakeContext doc;
    TPRTTableRowArea* row = ThreeCellRow(&doc);
    // The row's answer is the smallest count among its cells, while cellLines remembers each
    // cell's own: 3, 5 and 2. The split that follows with this same answer cuts by those counts,
    // so the second cell keeps all five lines instead of two.
    EXPECT_EQ(row->LinesThatFit(3000), 2);
    EXPECT_EQ(row->cellLines, (std::vector<int32_t>{3, 5, 2}));
    TPRTArea* rest = row->SplitAfterLines(2);
    ASSERT_NE(rest, nullptr);
    ASSERT_NE(rest, row);
    const std::vector<TPRTArea*> kept = row->Children(), moved = rest->Children();
    ASSERT_EQ(kept.size(), 3u);
    ASSERT_EQ(moved.size(), 3u);
    const int keptLines[] = {3, 5, 2}, movedLines[] = {3, 0, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i]->lineCount, keptLines[i]) << i;
        EXPECT_EQ(moved[i]->lineCount, movedLines[i]) << i;
        EXPECT_EQ(moved[i]->width, 10000) << i;  // the column stays on the next page
        EXPECT_EQ(moved[i]->kind, kAreaTableCell);
    }
    EXPECT_EQ(row->SplitAfterLines(0), row);
    rest->Release();
    row->Release();
}

TEST(TableRowArea, SplitWithoutCountsKeepsAtMostTheLinesAsked) {
    TFakeContext doc;
    TPRTTableRowArea* row = ThreeCellRow(&doc);
    // LinesThatFit hasn't run here, so there are no counts per cell and the number asked applies
    // to each: of 6, 5 and 4 lines, 4 stay.
    TPRTArea* rest = row->SplitAfterLines(4);
    const int keptLines[] = {4, 4, 4}, movedLines[] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row->Children()[i]->lineCount, keptLines[i]) << i;
        EXPECT_EQ(rest->Children()[i]->lineCount, movedLines[i]) << i;
    }
    rest->Release();
    row->Release();
}

TEST(TableRowArea, RenderDrawsCellsAtTheRowTop) {
    Rig rig;
    TPRTTableRowArea* row = ThreeCellRow(&rig.context);
    rig.context.verticalPosition = 7000;
    row->Render(&rig.renderer);
    // The position moves by the row's 6000 once, not once for each cell. The line checked is the
    // third of the 600-high ones, 1200 below the row's top.
    EXPECT_EQ(rig.context.verticalPosition, 13000);
    auto* line = static_cast<TFixedLine*>(row->Children()[1]->Children()[2]);
    EXPECT_EQ(line->drawnAt, 7000 + 1200);
    row->Release();
}

}  // namespace
