// How a table row shares its width among its cells, and how an inline table shrinks its
// natural column widths into the room it has.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/area.h"

namespace qvt {

struct TCellWidth {
    bool present = true;  // a missing cell still counts as a free cell
    int32_t width = 0;    // 0: not set
    int32_t share = 0;    // star share, or percent with kWidthPercent
    int32_t widthKind = kWidthAbsolute;
    int32_t left = 0;     // result: offset from the row's left
};

// Fixed widths first, then percentages of `referenceWidth`, stars in proportion to what is
// left, the rest in equal parts (negative when fixed widths exceed the row). Right-to-left
// rows lay the cells out from the last. Returns the total width laid out.
int32_t ShareRowWidth(std::vector<TCellWidth>& cells, int32_t rowWidth, int32_t referenceWidth, bool rightToLeft);

// The narrowest columns keep their width while together at most half the room; the others
// absorb the overflow in proportion to their widths, so that the sum is exactly `available`.
// Nothing shrinks when no column can absorb.
void ShrinkColumns(std::vector<int32_t>& widths, int32_t available);

// Widens each column narrower than its minimum (its longest word) to it, from the room left
// under `available` first, then from the columns above their minimums in proportion to what
// they have above it. False, with the widths left as they were, when the minimums together
// exceed the room.
bool KeepColumnMinimums(std::vector<int32_t>& widths, const std::vector<int32_t>& minimums, int32_t available);

}  // namespace qvt
