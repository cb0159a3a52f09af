/*
 * Reorders a list in place when several of its items are dropped on a position, and finds the next
 * text that begins with what was typed.
 */
#include "forms/listmoves.h"

#include <algorithm>
#include <cctype>

namespace qv {

int MoveDroppedItems(std::vector<std::string>& items, const std::vector<int>& indices, int target)
{
    // Follow each dragged item by identity, so earlier moves do not change which items move.
    std::vector<size_t> ids(items.size());
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = i;
    int last = -1;
    int pos = target;
    // With A B C D, indices {2, 3} and target 0, C goes to 0 and D to 1: C D A B, answer 1.
    for (size_t k = 0; k < indices.size(); ++k) {
        const int idx = indices[k];
        if (idx < 0 || size_t(idx) >= items.size())
            continue;
        // Always found, as ids holds each valid index once; the erase and insert below must stay
        // the same for both vectors.
        const size_t from = size_t(std::find(ids.begin(), ids.end(), size_t(idx)) - ids.begin());
        const int count = int(items.size());
        int to = k == 0 ? pos : last + 1;
        // After the erase count - 1 items remain, so inserting at count - 1 appends.
        if (to < 0 || to >= count)
            to = count - 1;
        std::string item = items[from];
        const size_t id = ids[from];
        items.erase(items.begin() + std::ptrdiff_t(from));
        ids.erase(ids.begin() + std::ptrdiff_t(from));
        items.insert(items.begin() + to, item);
        ids.insert(ids.begin() + to, id);
        last = to;
    }
    return last;
}

int FindTypeAhead(const std::vector<std::string>& displayTexts, int current, const std::string& typed)
{
    const int n = int(displayTexts.size());
    if (n == 0)
        return -1;
    auto upper = [](std::string s) {
        for (char& c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string want = upper(typed);
    for (int step = 1; step <= n; ++step) {
        // A negative current starts at the top. With 3 items and current 2 the order is 0, 1, 2.
        const int i = ((current < 0 ? -1 : current) + step) % n;
        // rfind with position 0 tests the beginning alone; an empty typed text matches the next
        // item.
        if (upper(displayTexts[size_t(i)]).rfind(want, 0) == 0)
            return i;
    }
    return -1;
}

}  // namespace qv
