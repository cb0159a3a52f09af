#include "layout/tablewidths.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace qvt;

namespace {

std::vector<int32_t> Widths(const std::vector<TCellWidth>& cells) {
    std::vector<int32_t> w;
    for (const auto& c : cells) w.push_back(c.width);
    return w;
}

TEST(ShareRowWidth, FixedAndStars) {
    std::vector<TCellWidth> cells{{true, 100000, 0, kWidthAbsolute}, {true, 0, 1, kWidthStar}, {true, 0, 2, kWidthStar}};
    EXPECT_EQ(ShareRowWidth(cells, 300000, 300000, false), 299999);
    EXPECT_EQ(Widths(cells), (std::vector<int32_t>{100000, 66666, 133333}));
    EXPECT_EQ(cells[2].left, 166666);
}

TEST(ShareRowWidth, EqualSharesAndRightToLeft) {
    std::vector<TCellWidth> cells(3);
    EXPECT_EQ(ShareRowWidth(cells, 300000, 300000, true), 300000);
    EXPECT_EQ(Widths(cells), (std::vector<int32_t>{100000, 100000, 100000}));
    EXPECT_EQ(cells[0].left, 200000);  // the first cell sits at the right
    EXPECT_EQ(cells[2].left, 0);
}

TEST(ShareRowWidth, PercentOfTheReferenceAndMissingCells) {
    std::vector<TCellWidth> cells{{true, 0, 50, kWidthPercent}, {false}, {true}};
    ShareRowWidth(cells, 300000, 200000, false);
    EXPECT_EQ(cells[0].width, 100000);
    EXPECT_EQ(cells[2].width, 100000);  // the missing cell took an equal share too
    EXPECT_EQ(cells[2].left, 100000);
}

TEST(ShareRowWidth, FixedWidthsBeyondTheRowLeaveNegativeShares) {
    std::vector<TCellWidth> cells{{true, 250000}, {true}, {true}};
    ShareRowWidth(cells, 200000, 200000, false);
    EXPECT_EQ(Widths(cells), (std::vector<int32_t>{250000, -25000, -25000}));
}

TEST(ShareRowWidth, HugeStarProductsSaturate) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    std::vector<TCellWidth> cells{{true, 0, big, kWidthStar}, {true, 0, 1, kWidthStar}};
    ShareRowWidth(cells, big, big, false);
    EXPECT_GT(cells[0].width, 0);
    EXPECT_GE(cells[1].width, 0);
}

TEST(ShrinkColumns, Cases) {
    const struct {
        std::vector<int32_t> natural;
        int32_t available;
        std::vector<int32_t> expected;
    } cases[] = {
        {{50000, 200000, 350000}, 400000, {50000, 127273, 222727}},
        {{10000, 20000}, 100000, {10000, 20000}},  // fits: unchanged
        {{}, -5, {}},
        {{0, 0}, -100, {0, 0}},  // nothing can absorb
    };
    for (const auto& c : cases) {
        std::vector<int32_t> w = c.natural;
        ShrinkColumns(w, c.available);
        EXPECT_EQ(w, c.expected);
    }
    std::vector<int32_t> w{50000, 200000, 350000};
    ShrinkColumns(w, 400000);
    EXPECT_EQ(std::accumulate(w.begin(), w.end(), 0), 400000);
}

// A column below its longest word gets it, from the room left first, then from the columns
// above theirs in proportion; the minimums together over the room leave the widths as they were.
TEST(KeepColumnMinimums, Cases) {
    const struct {
        std::vector<int32_t> widths, minimums;
        int32_t available;
        bool kept;
        std::vector<int32_t> expected;
    } cases[] = {
        {{100, 100, 100}, {10, 10, 10}, 300, true, {100, 100, 100}},   // all wide enough
        {{150, 110, 40}, {10, 10, 70}, 300, true, {133, 97, 70}},      // 30 taken, 140 and 100 above
        {{100, 40}, {10, 70}, 200, true, {100, 70}},                   // room left under the total
        {{100, 40}, {10, 70}, 150, true, {80, 70}},                    // 10 from the room, 20 taken
        {{100, 100, 100}, {120, 120, 120}, 300, false, {100, 100, 100}},  // too narrow
    };
    for (const auto& c : cases) {
        std::vector<int32_t> w = c.widths;
        EXPECT_EQ(KeepColumnMinimums(w, c.minimums, c.available), c.kept);
        EXPECT_EQ(w, c.expected);
    }
}

}  // namespace
