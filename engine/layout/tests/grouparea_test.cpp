/*
 * Checks how group areas count, fit and split lines, and how image areas are placed and drawn.
 * Lines of a fixed height of 1000 take the place of real text, so heights and line counts can be
 * worked out by hand. The group tests run ComputeHeight first and then ask about lines. The part a
 * split returns is a separate area that the test releases on its own.
 */
#include "layout/grouparea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

class TFixedLine : public TPRTArea {
public:
    TFixedLine(TPRTArea* parent, TLayoutContext* doc, int32_t h) : TPRTArea(parent, doc), fixed(h) {
        kind = kAreaLine;
    }
    // The height is filled in only here, so a tree built from these lines has its totals only
    // after ComputeHeight has gone down through it.
    void ComputeHeight() override {
        height = fixed;
        lineCount = 1;
    }
    void Render(TPRTRenderer*) override {}
    int32_t fixed;
};

TPRTParagraphArea* Para(TPRTArea* parent, TLayoutContext* doc, int lines) {
    auto* p = new TPRTParagraphArea(parent, doc);
    for (int i = 0; i < lines; ++i) new TFixedLine(p, doc, 1000);
    return p;
}

TEST(GroupArea, SumsLinesAndSplitsAcrossChildren) {
    TFakeContext doc;
    auto* g = new TPRTGroupArea(nullptr, &doc);
    Para(g, &doc, 3);
    Para(g, &doc, 4);
    g->ComputeHeight();
    EXPECT_EQ(g->height, 7000);
    EXPECT_EQ(g->lineCount, 7);
    // 5500 holds five whole lines of 1000. The split therefore falls inside the second paragraph:
    // three lines and two stay, and its last two move to the new group.
    EXPECT_EQ(g->LinesThatFit(5500), 5);
    TPRTArea* rest = g->SplitAfterLines(5);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->kind, kAreaGroup);
    EXPECT_EQ(g->lineCount, 5);
    EXPECT_EQ(rest->lineCount, 2);
    // Only five lines are left, so nothing lies beyond the fifth and no new area is made.
    EXPECT_EQ(g->SplitAfterLines(5), nullptr);
    TPRTArea* all = g->SplitAfterLines(0);  // everything moves
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->lineCount, 5);
    EXPECT_EQ(g->ChildCount(), 0);
    all->Release();
    rest->Release();
    g->Release();
}

TEST(GroupArea, RowLimitsKeepTableOrphansAndWidows) {
    const struct {
        double version;
        int32_t n, kept;
    } cases[] = {{3.0, 4, 2}, {3.0, 9, 8}, {3.0, 2, 2}, {2.0, 4, 4}, {2.0, 9, 9}};
    for (const auto& c : cases) {
        TFakeContext doc;
        doc.layoutVersion = c.version;
        auto* g = new TPRTGroupArea(nullptr, &doc);
        Para(g, &doc, 2);
        auto* row = new TPRTTableRowArea(g, &doc);
        row->tableOrphans = 5;
        row->tableWidows = 2;
        auto* a = new TPRTTableCellArea(row, &doc);
        for (int i = 0; i < 8; ++i) new TFixedLine(a, &doc, 1000);
        auto* b = new TPRTTableCellArea(row, &doc);
        for (int i = 0; i < 3; ++i) new TFixedLine(b, &doc, 1000);
        g->ComputeHeight();
        // room 4 of the row's 8 lines: fewer than 5 orphans, the row moves whole; room 7: 2 widows leave 6.
        EXPECT_EQ(g->LimitLinesForRows(c.n), c.kept) << c.version << " " << c.n;
        if (c.version >= 3 && c.n == 9) {
            // The limit is recorded per cell: six of the first cell's eight lines, and all three
            // of the second's.
            EXPECT_EQ(row->cellLines, (std::vector<int32_t>{6, 3}));
        }
        g->Release();
    }
}

TEST(ImageArea, AlignedInItsParent) {
    const struct {
        int32_t alignment;
        uint8_t rtl;
        int32_t left;
    } cases[] = {{1, 0, 68000}, {0, 0, 1000}, {2, 0, 34500}, {3, 0, 0}, {5, 1, 68000}, {6, 1, 1000}};
    for (const auto& c : cases) {
        TFakeContext doc;
        auto* p = new TPRTParagraphArea(nullptr, &doc);
        p->width = 100000;
        p->margins = {1000, 0, 2000, 0};
        auto* img = new TPRTImageArea(p, &doc);
        img->width = 30000;
        img->alignment = c.alignment;
        img->direction = c.rtl;
        img->ComputeHeight();
        // Right is 100000 - 2000 - 30000 = 68000. Centred is 1000 + (97000 - 30000) / 2 = 34500.
        // Alignment 3 ignores the left margin and starts at 0.
        EXPECT_EQ(img->left, c.left) << c.alignment;
        EXPECT_EQ(img->lineCount, 0);
        p->Release();
    }
}

TEST(ImageArea, RenderDrawsAndRecordsTheImage) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    auto* img = new TPRTImageArea(nullptr, &doc);
    img->imageName = u"logo";
    img->left = 500, img->top = 100, img->width = 2000, img->height = 1000;
    doc.verticalPosition = 9000;
    // Drops whatever setting up wrote, so the first entry is the one Render makes.
    log.clear();
    img->Render(&renderer);
    ASSERT_FALSE(log.empty());
    // The top is the page position plus the image's own offset, 9000 + 100 = 9100. Render leaves
    // the page position as it was.
    EXPECT_EQ(log.front().rfind("DrawImage 500 9100 2000 1000 system", 0), 0u) << log.front();
    EXPECT_EQ(doc.imageReferences.size(), 1u);
    EXPECT_EQ(doc.verticalPosition, 9000);
    img->Release();
}

}  // namespace
