// The page set-up record a rendered document keeps for its first and following pages, and
// the texts page functions print.
#pragma once

#include <cstdint>
#include "api/numbers.h"

#include "api/attributes.h"
#include "api/uwstring.h"

namespace qvt {

class TPRTRenderer;

struct TPRTPageSetup {
    int32_t pageWidth = 595276;
    int32_t pageHeight = 841890;
    int32_t bodyMarginLeft = 0, bodyMarginTop = 0, bodyMarginRight = 0, bodyMarginBottom = 0;
    int32_t headerMarginTop = 0, headerMarginLeft = 0, headerMarginRight = 0;
    int32_t footerMarginLeft = 0, footerMarginRight = 0;
    int32_t footerHeight = 0;
    int32_t backgroundMarginLeft = 0, backgroundMarginTop = 0, backgroundMarginRight = 0, backgroundMarginBottom = 0;
    double fontSize = 12.0;
    uwstring fontName = u"Arial";
    int32_t orphans = 0, widows = 0;
    int32_t tableOrphans = -1, tableWidows = 0;
    int32_t lineHeight = -100;  // -p: p percent; positive: a length
    uwstring paperBin = u"PAPERBIN1";
    uwstring printerOrientation;

    // 0, or 440 for an unknown key.
    int32_t SetProperty(TPRTRenderer& renderer, const uwstring& key, const uwstring& value);
    void ParseAttributes(TPRTRenderer& renderer, const TUWArgStringList& attributes);
};

struct TPRTPageRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return SaturateInt32(int64_t{right} - left); }
    int32_t Height() const { return SaturateInt32(int64_t{bottom} - top); }
    bool operator==(const TPRTPageRect&) const = default;
};

// Where a page master puts its header, footer, body and background regions, and what else
// it takes from a page set-up. A fresh one describes an A4 page.
struct TPRTPageGeometry {
    int32_t pageWidth = 595276;
    int32_t pageHeight = 841890;
    TPRTPageRect header{72000, 36000, 576000, 108000};
    TPRTPageRect footer{72000, 756000, 576000, 828000};
    TPRTPageRect body{72000, 72000, 504000, 720000};
    TPRTPageRect background{0, 0, 595276, 841890};
    int32_t orphans = 0, widows = 0, tableOrphans = -1, tableWidows = 0;
    uwstring fontName;
    double fontSize = 12.0;
    int32_t lineHeight = -100;
    uwstring paperBin = u"PAPERBIN0";
    uwstring printerOrientation;

    // The header reaches the page bottom: a page's header may grow into the body.
    void ApplyPageSetup(const TPRTPageSetup& setup);
};

// Page sides that PDF readers show, in 1/1000 pt: 3 pt to 14,400 pt.
inline constexpr int32_t kMinPageSide = 3000;
inline constexpr int32_t kMaxPageSide = 14400000;

// Parses `value` of attribute `key` into `side` when it is a page side PDF allows; else
// leaves `side` as it was and answers false with the reason in `problem`.
bool SetPageSide(int32_t& side, TPRTRenderer& renderer, const uwstring& key, const uwstring& value,
                 uwstring& problem);

// "PAPERBINn" (any case, one digit) upper-cased; false for anything else.
bool ParsePaperBin(const uwstring& value, uwstring& bin);

// What a page function of `type` ("#", "#+", "#-", "#t", any case) prints on page `counter`:
// "#t" gives the total once pagination has finished and "##" before; other types nothing.
uwstring PageFunctionText(const uwstring& type, int32_t counter, bool finished, int32_t totalPages);
// Whether `type` is one a page function accepts.
bool IsPageFunctionType(const uwstring& type);

}  // namespace qvt
