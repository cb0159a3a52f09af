/*
 * Page set-up values are parsed into a record, and the record is turned into the rectangles of a
 * page's regions. SetProperty and ParseAttributes fill the record from keys and from attributes,
 * and ApplyPageSetup derives the geometry from it. Lengths are resolved against the page sides
 * held at that moment, so the sides should be set before the margins. The remaining functions
 * check paper bin names and produce the text of page functions.
 */
#include "layout/pagesetup.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <unicode/uchar.h>

#include "layout/renderer.h"

namespace qvt {

namespace {

bool Same(const uwstring& a, const char16_t* b) { return a.caseCompare(uwstring(b), U_FOLD_CASE_DEFAULT) == 0; }

// Takes 64 bits so that callers can add to or subtract from a 32-bit counter without overflow.
uwstring Decimal(int64_t n) { return uwstring(icu::UnicodeString::fromUTF8(std::to_string(n))); }

}  // namespace

// Both limits are themselves allowed. A length of 2pt is 2000, below 3000, so it is refused: the
// side stays as it was and the message names the key and the value. On success the problem text is
// not touched.
bool SetPageSide(int32_t& side, TPRTRenderer& renderer, const uwstring& key, const uwstring& value,
                 uwstring& problem) {
    const int32_t length = renderer.ParseLength(0, value);
    if (length >= kMinPageSide && length <= kMaxPageSide) {
        side = length;
        return true;
    }
    problem = key;
    problem += u" \"";
    problem += value;
    problem += u"\": a page side must be from 3pt to 14400pt";
    return false;
}

// Returns 0 when the value is stored, 451 for a page side out of range and 440 for an unknown key.
// Keys match in any case.
int32_t TPRTPageSetup::SetProperty(TPRTRenderer& r, const uwstring& key, const uwstring& value) {
    // Each row ties a key to its field and to the page side it is measured against; a new length
    // needs only a row. The background margins have no key here and are set through
    // ParseAttributes.
    const struct {
        const char16_t* key;
        int32_t TPRTPageSetup::*field;
        bool widthReference;
    } lengths[] = {
        {u"BODY_MARGIN_LEFT", &TPRTPageSetup::bodyMarginLeft, true},
        {u"BODY_MARGIN_RIGHT", &TPRTPageSetup::bodyMarginRight, true},
        {u"BODY_MARGIN_BOTTOM", &TPRTPageSetup::bodyMarginBottom, false},
        {u"BODY_MARGIN_TOP", &TPRTPageSetup::bodyMarginTop, false},
        {u"HEADER_MARGIN_LEFT", &TPRTPageSetup::headerMarginLeft, true},
        {u"HEADER_MARGIN_RIGHT", &TPRTPageSetup::headerMarginRight, true},
        {u"HEADER_MARGIN_TOP", &TPRTPageSetup::headerMarginTop, false},
        {u"FOOTER_MARGIN_LEFT", &TPRTPageSetup::footerMarginLeft, true},
        {u"FOOTER_MARGIN_RIGHT", &TPRTPageSetup::footerMarginRight, true},
        {u"FOOTER_HEIGHT", &TPRTPageSetup::footerHeight, false},
    };
    for (const auto& l : lengths)
        if (Same(key, l.key)) {
            // The reference is the side as it stands now; changing the page size later does not
            // recompute this field.
            this->*l.field = r.ParseLength(l.widthReference ? pageWidth : pageHeight, value);
            return 0;
        }
    uwstring problem;
    if (Same(key, u"PAGE_HEIGHT")) {
        if (!SetPageSide(pageHeight, r, key, value, problem)) return 451;
    } else if (Same(key, u"PAGE_WIDTH")) {
        if (!SetPageSide(pageWidth, r, key, value, problem)) return 451;
    } else if (Same(key, u"FONT_NAME")) {
        fontName = value;
    } else if (Same(key, u"FONT_SIZE")) {
        fontSize = r.ParseFontSize(0, value);
    } else {
        return 440;
    }
    return 0;
}

// An attribute that is absent leaves its field alone, so a set-up can be refined by several calls.
// Page sides and font are not read here.
void TPRTPageSetup::ParseAttributes(TPRTRenderer& r, const TUWArgStringList& attributes) {
    const struct {
        const char16_t* name;
        int32_t TPRTPageSetup::*field;
        bool widthReference;
    } lengths[] = {
        {u"body-margin-left", &TPRTPageSetup::bodyMarginLeft, true},
        {u"body-margin-right", &TPRTPageSetup::bodyMarginRight, true},
        {u"body-margin-bottom", &TPRTPageSetup::bodyMarginBottom, false},
        {u"body-margin-top", &TPRTPageSetup::bodyMarginTop, false},
        {u"background-margin-left", &TPRTPageSetup::backgroundMarginLeft, true},
        {u"background-margin-right", &TPRTPageSetup::backgroundMarginRight, true},
        {u"background-margin-bottom", &TPRTPageSetup::backgroundMarginBottom, false},
        {u"background-margin-top", &TPRTPageSetup::backgroundMarginTop, false},
        {u"header-margin-left", &TPRTPageSetup::headerMarginLeft, true},
        {u"header-margin-right", &TPRTPageSetup::headerMarginRight, true},
        {u"header-margin-top", &TPRTPageSetup::headerMarginTop, false},
        {u"footer-margin-left", &TPRTPageSetup::footerMarginLeft, true},
        {u"footer-margin-right", &TPRTPageSetup::footerMarginRight, true},
        {u"footer-height", &TPRTPageSetup::footerHeight, false},
    };
    bool found = false;
    for (const auto& l : lengths) {
        const uwstring v = attributes.GetValue(l.name, found);
        if (found) this->*l.field = r.ParseLength(l.widthReference ? pageWidth : pageHeight, v);
    }
    const uwstring lh = attributes.GetValue(u"line-height", found);
    if (found) {
        lineHeight = r.ParseLength(-100, lh);
        // Zero would make LineStep return 0 and put lines on top of each other, so it falls back
        // to -100, meaning 100 percent.
        if (lineHeight == 0) lineHeight = -100;
    }
    const uwstring bin = attributes.GetValue(u"paperbin", found);
    // The result can be ignored because a malformed name leaves the present bin in place.
    if (found) ParsePaperBin(bin, paperBin);
}

// Margins are insets, while rectangles hold edges in the order left, top, right, bottom. On a page
// 595276 wide, left and right margins of 72000 give edges at 72000 and 523276, a width of 451276.
void TPRTPageGeometry::ApplyPageSetup(const TPRTPageSetup& s) {
    const int32_t w = s.pageWidth, h = s.pageHeight;
    // Differences of document integers: computed wide and clamped.
    auto sub = [](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN, INT32_MAX));
    };
    pageWidth = w;
    pageHeight = h;
    header = {s.headerMarginLeft, s.headerMarginTop, sub(w, s.headerMarginRight), h};
    // The footer is measured up from the page bottom: with a page height of 841890, a footer
    // height of 85890 puts its top at 756000. The default height of 0 leaves it empty.
    footer = {s.footerMarginLeft, sub(h, s.footerHeight), sub(w, s.footerMarginRight), h};
    body = {s.bodyMarginLeft, s.bodyMarginTop, sub(w, s.bodyMarginRight), sub(h, s.bodyMarginBottom)};
    background = {s.backgroundMarginLeft, s.backgroundMarginTop, sub(w, s.backgroundMarginRight),
                  sub(h, s.backgroundMarginBottom)};
    orphans = s.orphans;
    widows = s.widows;
    tableOrphans = s.tableOrphans;
    tableWidows = s.tableWidows;
    fontName = s.fontName;
    fontSize = s.fontSize;
    lineHeight = s.lineHeight;
    paperBin = s.paperBin;
    printerOrientation = s.printerOrientation;
}

// Surrounding blanks are dropped, so " paperbin3 " becomes "PAPERBIN3", while "PAPERBIN12" fails
// on its length. The bin is written only on success.
bool ParsePaperBin(const uwstring& value, uwstring& bin) {
    uwstring v = value;
    v.trim();
    if (v.length() != 9) return false;
    if (!Same(v.Mid(0, 8), u"PAPERBIN")) return false;
    const char16_t d = v.charAt(8);
    if (d < u'0' || d > u'9') return false;
    bin = v.ToUpper();
    return true;
}

// Keep this list in step with PageFunctionText: a type accepted here but not handled there would
// print nothing.
bool IsPageFunctionType(const uwstring& type) {
    return Same(type, u"#") || Same(type, u"#+") || Same(type, u"#-") || Same(type, u"#t");
}

// On page 7 the first three types print 7, 8 and 6; on page 1, "#-" prints 0.
uwstring PageFunctionText(const uwstring& type, int32_t counter, bool finished, int32_t totalPages) {
    if (Same(type, u"#")) return Decimal(counter);
    if (Same(type, u"#+")) return Decimal(int64_t{counter} + 1);
    if (Same(type, u"#-")) return Decimal(int64_t{counter} - 1);
    // The placeholder must not be empty, because TPRTFOPageFunc::CreateAreas stops at an empty
    // text and would leave no place for the total.
    if (Same(type, u"#t")) return finished ? Decimal(totalPages) : uwstring(u"##");
    return uwstring();
}

}  // namespace qvt
