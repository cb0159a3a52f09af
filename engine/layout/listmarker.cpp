#include "layout/listmarker.h"

#include <algorithm>

#include <string>
#include <vector>

#include "fonts/fontbase.h"
#include "layout/linearea.h"
#include "layout/renderer.h"

namespace qvt {

namespace {

uwstring Roman(int32_t n, bool lower) {
    static const struct {
        int32_t value;
        const char16_t* text;
    } table[] = {{1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
                 {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"}};
    uwstring out;
    if (n < 1 || n > 3999) return out;
    for (const auto& r : table)
        while (n >= r.value) {
            out += r.text;
            n -= r.value;
        }
    return lower ? out.ToLower() : out;
}

// Letters as readers count past the last one: Z, AA, AB ... AZ, BA ... ZZ, AAA.
uwstring Letters(int32_t n, char16_t first) {
    if (n < 1) return uwstring(icu::UnicodeString::fromUTF8(std::to_string(n)));
    std::u16string out;
    for (int64_t k = n; k > 0; k = (k - 1) / 26) out.insert(out.begin(), static_cast<char16_t>(first + (k - 1) % 26));
    return uwstring(out.c_str());
}

}  // namespace

uwstring ListMarkerText(int32_t type, int32_t n) {
    uwstring out;
    switch (type) {
        case kListDecimal: out = uwstring(icu::UnicodeString::fromUTF8(std::to_string(n))) + u"."; break;
        case kListLowerLetter:
            out = Letters(n, u'a') + u")";
            break;
        case kListUpperLetter:
            out = Letters(n, u'A') + u".";
            break;
        case kListLowerRoman: out = Roman(n, true) + u"."; break;
        case kListUpperRoman: out = Roman(n, false) + u"."; break;
        case kListCircle: out = u"\u25CB"; break;
        case kListDisc: out = u"\u25CF"; break;
        case kListSquare: out = u"\u25A0"; break;
        default: break;
    }
    return out;
}

int32_t ParseListType(const uwstring& value, int32_t current) {
    const uwstring lower = value.ToLower();
    if (lower == uwstring(u"circle")) return kListCircle;
    if (lower == uwstring(u"disc")) return kListDisc;
    if (lower == uwstring(u"square")) return kListSquare;
    if (value == uwstring(u"A")) return kListUpperLetter;
    if (value == uwstring(u"a")) return kListLowerLetter;
    if (value == uwstring(u"I")) return kListUpperRoman;
    if (value == uwstring(u"i")) return kListLowerRoman;
    return current;
}

namespace {

// A marker the font cannot show would print as "?": the bullet falls back to one it can.
uwstring MarkerTheFontShows(TPRTRenderer* renderer, const TFontAttributes& font, const uwstring& marker) {
    renderer->SetFont(font.family, font.weight, font.italic != 0, font.size);
    TPRT_BaseFont* shown = renderer->GraphicsState().currentFont;
    if (!shown) return marker;
    for (const uwstring& candidate : {marker, uwstring(u"\u2022")}) {
        bool all = true;
        for (int32_t i = 0; i < candidate.length() && all; ++i)
            all = shown->HasGlyph(candidate.charAt(i)) && shown->CanEncode(candidate.charAt(i));
        if (all) return candidate;
    }
    return uwstring(u"-");
}

}  // namespace

TPRTListItemParaArea* CreateListItemAreas(TPRTListItemArea* item, int32_t type, int32_t number,
                                          TPRTRenderer* renderer, const TFontAttributes& font) {
    TLayoutContext* document = item->Document();
    auto* para = new TPRTListItemParaArea(item, document);
    para->left += kListContentOffset;
    para->width -= kListContentOffset;

    auto* marker = new TPRTListItemBulletArea(item, document);
    marker->bulletKind = type;
    marker->number = number;
    marker->bulletText = ListMarkerText(type, number);
    marker->width = kListMarkerWidth;
    auto* line = new TPRTLineArea(marker, document, true);
    line->availableWidth = kListMarkerWidth;
    line->width = 0;
    // A marker wider than its box ("1000.") is drawn whole and reaches out on the start side.
    line->wrapOption = kOverflow;
    if (renderer && (type == kListDisc || type == kListCircle || type == kListSquare))
        marker->bulletText = MarkerTheFontShows(renderer, font, marker->bulletText);
    std::vector<int64_t> advances;
    if (renderer && !marker->bulletText.IsEmpty()) line->AddText(renderer, marker->bulletText, font, advances, true);
    line->alignment = 1;
    // A marker wider than its box ("100.") reaches out past the item's start as far as the
    // page has room there, so the items' content stays in line; only what would fall off the
    // page pushes its item's content along.
    const int64_t outside = int64_t{line->width} - kListMarkerWidth - std::max(0, item->left);
    if (outside > 0) {
        const int32_t extra = static_cast<int32_t>(std::min<int64_t>(outside, std::max(0, para->width)));
        marker->width = kListMarkerWidth + extra;
        line->availableWidth = marker->width;
        para->left += extra;
        para->width -= extra;
    }
    marker->ComputeHeight();
    return para;
}

}  // namespace qvt
