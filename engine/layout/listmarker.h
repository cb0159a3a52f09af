// List item markers: numbers, letters, roman numerals and bullets, and the areas that put
// the marker right-aligned in a box at the item's left edge with the content beside it.
#pragma once

#include <cstdint>

#include "api/uwstring.h"
#include "fonts/paragraphruns.h"
#include "layout/listarea.h"

namespace qvt {

enum TPRTListType : int32_t {
    kListDecimal = 0,
    kListLowerLetter = 1,
    kListUpperLetter = 2,
    kListLowerRoman = 3,
    kListUpperRoman = 4,
    kListCircle = 5,
    kListDisc = 6,
    kListSquare = 7,
};

constexpr int32_t kListMarkerWidth = 18000;
constexpr int32_t kListContentOffset = 20000;

// Letters run on past "z" into the characters after it; roman numerals stop at 3999 (the
// full stop alone); a type outside 0-7 has no marker.
uwstring ListMarkerText(int32_t type, int32_t number);
// The list type a "type" attribute names; `current` when it names none.
int32_t ParseListType(const uwstring& value, int32_t current);

// Creates the item's content paragraph (returned) and its marker under `item`.
TPRTListItemParaArea* CreateListItemAreas(TPRTListItemArea* item, int32_t type, int32_t number,
                                          TPRTRenderer* renderer, const TFontAttributes& font);

}  // namespace qvt
