/*
 * Divides a row among its cells, shrinks overflowing columns and lifts columns to minimums, each
 * in place on the caller's vector. Sums run in 64 bits and are saturated when stored. Shrinking
 * rounds a running total and gives each column the difference from the previous one, so rounding
 * losses do not add up.
 */
#include "layout/tablewidths.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace qvt {

namespace {

int32_t SaturateWidths(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t ShareRowWidth(std::vector<TCellWidth>& cells, int32_t rowWidth, int32_t referenceWidth, bool rightToLeft) {
    int64_t W = rowWidth;
    int64_t free = static_cast<int64_t>(cells.size());
    int64_t stars = 0;
    const size_t n = cells.size();
    auto at = [&](size_t i) -> TCellWidth& { return cells[rightToLeft ? n - 1 - i : i]; };
    // Settles fixed and percent widths and adds up the stars; missing cells are skipped before the
    // decrement, so they stay counted in free.
    for (size_t i = 0; i < n; ++i) {
        TCellWidth& c = at(i);
        if (!c.present) continue;
        if (c.width == 0 && c.share > 0 && c.widthKind == kWidthPercent)
            c.width = SaturateWidths(int64_t{referenceWidth} * c.share / 100);
        if (c.width != 0) {
            W -= c.width;
            --free;
        } else if (c.share != 0) {
            stars += c.share;
            --free;
        }
    }
    if (stars > 0) {
        int64_t given = 0;
        for (TCellWidth& c : cells) {
            if (!c.present || c.width != 0 || c.share == 0) continue;
            c.width = SaturateWidths(W * c.share / stars);
            given += c.width;
        }
        W -= given;
    }
    // A missing cell uses up a part without receiving it: 9000 over three unset cells, one
    // missing, gives two of 3000 and returns 6000.
    if (free > 0)
        for (TCellWidth& c : cells)
            if (c.present && c.width == 0) c.width = SaturateWidths(W / free);
    int64_t x = 0;
    for (size_t i = 0; i < n; ++i) {
        TCellWidth& c = at(i);
        if (!c.present) continue;
        c.left = SaturateWidths(x);
        x += c.width;
    }
    return SaturateWidths(x);
}

void ShrinkColumns(std::vector<int32_t>& widths, int32_t available) {
    const int64_t S = std::accumulate(widths.begin(), widths.end(), int64_t{0});
    const int64_t A = available;
    if (S <= A) return;
    std::vector<size_t> order(widths.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return widths[a] < widths[b]; });
    int64_t k = 0;
    size_t first = 0;
    while (first < order.size() && k + widths[order[first]] <= A / 2) k += widths[order[first++]];
    if (S - k <= 0) return;  // no column to absorb the overflow
    int64_t f = 0, previous = 0;
    // Widths 1000, 4000, 5000 into 8000: the first is kept (k = 1000), h runs -888, then -2000,
    // and the others become 3112 and 3888, together exactly 8000.
    for (size_t i = first; i < order.size(); ++i) {
        f += widths[order[i]];
        const int64_t h = f * (A - S) / (S - k);
        widths[order[i]] = SaturateWidths(widths[order[i]] + (h - previous));
        previous = h;
    }
}

bool KeepColumnMinimums(std::vector<int32_t>& widths, const std::vector<int32_t>& minimums, int32_t available) {
    int64_t need = 0, spare = 0;
    const int64_t left = int64_t{available} - std::accumulate(widths.begin(), widths.end(), int64_t{0});
    for (size_t j = 0; j < widths.size(); ++j) {
        const int64_t m = j < minimums.size() ? minimums[j] : 0;
        if (widths[j] < m)
            need += m - widths[j];
        else
            spare += widths[j] - m;
    }
    if (need == 0) return true;
    if (left > 0) need = std::max<int64_t>(0, need - left);
    // Nothing has been written yet, so a refusal leaves the widths intact.
    if (spare < need) return false;
    int64_t f = 0, previous = 0;
    for (size_t j = 0; j < widths.size(); ++j) {
        const int64_t m = j < minimums.size() ? minimums[j] : 0;
        if (widths[j] < m) {
            widths[j] = SaturateWidths(m);
            continue;
        }
        f += widths[j] - m;
        // Widths 2000, 5000, 4000 with minimums of 3000 and no room left: need is 1000, spare
        // 3000, h runs 666, then 1000, giving 3000, 4334, 3666. Spare is zero here only when the
        // free room covered the whole need.
        const int64_t h = spare > 0 ? f * need / spare : 0;
        widths[j] = SaturateWidths(widths[j] - (h - previous));
        previous = h;
    }
    return true;
}

}  // namespace qvt
