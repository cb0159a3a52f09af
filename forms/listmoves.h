#pragma once
// The item moves of a list field, without the list control: a drop of some of
// its own items on a position, and type-ahead search.

#include <functional>
#include <string>
#include <vector>

namespace qv {

// Moves the items at indices (ascending) one after the other: the first to
// target (-1: the end), each further one after the previous. Answers the last
// position used.
int MoveDroppedItems(std::vector<std::string>& items, const std::vector<int>& indices, int target);

// The first item after current, wrapping round to current itself, whose display
// text begins with typed (ignoring case); -1 when none.
int FindTypeAhead(const std::vector<std::string>& displayTexts, int current, const std::string& typed);

}  // namespace qv
