#include "forms/listmoves.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ListMoves, DroppedOwnItems)
{
    struct Case {
        std::vector<int> dragged;
        int target;
        std::vector<std::string> result;
        int current;
    } cases[] = {
        {{3, 4}, 1, {"A", "D", "E", "B", "C", "F"}, 2},
        {{1, 3}, 5, {"A", "C", "E", "F", "B", "D"}, 5},
        {{0}, -1, {"B", "C", "D", "E", "F", "A"}, 5},  // below the last item: to the end
        {{}, 2, {"A", "B", "C", "D", "E", "F"}, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> items = {"A", "B", "C", "D", "E", "F"};
        EXPECT_EQ(MoveDroppedItems(items, c.dragged, c.target), c.current);
        EXPECT_EQ(items, c.result);
    }
}

TEST(ListMoves, TypeAheadWrapsFromTheCurrentItem)
{
    const std::vector<std::string> items = {"beta", "Alpha", "Bravo", "charlie"};
    EXPECT_EQ(FindTypeAhead(items, 3, "b"), 0);  // from the last item round to the top
    EXPECT_EQ(FindTypeAhead(items, 0, "B"), 2);
    EXPECT_EQ(FindTypeAhead(items, 2, "br"), 2);  // the current item itself comes last
    EXPECT_EQ(FindTypeAhead(items, 1, ""), 2);
    EXPECT_EQ(FindTypeAhead(items, 1, "x"), -1);
}

}  // namespace
}  // namespace qv
