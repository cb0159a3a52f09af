/*
 * Checks the marker of a list item from its text to its place on the page. ListMarkerText turns a
 * list type and a number into text, ParseListType reads the type from an attribute value, and
 * CreateListItemAreas builds the marker area and the content area beside it. The placement tests
 * measure the marker's line against a box of 18000 units, followed by a gap of 2000 before the
 * content.
 */
#include "layout/listmarker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

#include "layout/linearea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Letters count without a zero: Z is 26, AA 27, ZZ 26 * 26 + 26 = 702 and AAA 703. Roman numerals
// go up to 3999; for 0 and 4000 just the full stop is left. Bullets ignore the number, and an
// unknown type gives no text.
TEST(ListMarker, TextsByTypeAndNumber) {
    const struct {
        int32_t type, n;
        const char16_t* text;
    } cases[] = {
        {kListDecimal, 12, u"12."},     {kListLowerLetter, 1, u"a)"},   {kListLowerLetter, 27, u"aa)"},
        {kListUpperLetter, 2, u"B."},   {kListUpperLetter, 27, u"AA."},  {kListLowerRoman, 4, u"iv."},
        {kListUpperRoman, 1994, u"MCMXCIV."}, {kListUpperRoman, 3999, u"MMMCMXCIX."}, {kListUpperRoman, 4000, u"."},
        {kListLowerRoman, 0, u"."},     {kListCircle, 3, u"\u25CB"},    {kListDisc, 3, u"\u25CF"},
        {kListSquare, 3, u"\u25A0"},    {8, 1, u""},                    {-1, 1, u""},
        {kListUpperLetter, 26, u"Z."},   {kListUpperLetter, 28, u"AB."}, {kListUpperLetter, 702, u"ZZ."},
        {kListUpperLetter, 703, u"AAA."}, {kListUpperLetter, 0x7FFFFFFF, u"FXSHRXW."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListMarkerText(c.type, c.n).ToUTF8(), uwstring(c.text).ToUTF8()) << c.type << " " << c.n;
}

// Words match in any case, but single letters do not, since "A" and "a" name different types. An
// unknown or empty value gives the fallback passed in.
TEST(ListMarker, TypeAttribute) {
    const struct {
        const char16_t* value;
        int32_t type;
    } cases[] = {{u"Circle", kListCircle}, {u"DISC", kListDisc}, {u"square", kListSquare}, {u"A", kListUpperLetter},
                 {u"a", kListLowerLetter}, {u"I", kListUpperRoman}, {u"i", kListLowerRoman}, {u"X", kListDisc},
                 {u"", kListDisc}};
    for (const auto& c : cases) EXPECT_EQ(ParseListType(c.value, kListDisc), c.type) << uwstring(c.value).ToUTF8();
}

TEST(ListMarker, MarkerRightAlignedWithTheContentBesideIt) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    auto* list = new TPRTListArea(nullptr, &doc);
    list->left = 5000;
    list->width = 200000;
    auto* item = new TPRTListItemArea(list, &doc);
    TFontAttributes font;
    font.family = u"Courier";
    TPRTListItemParaArea* para = CreateListItemAreas(item, kListUpperRoman, 2, &renderer, font);
    EXPECT_EQ(para->left, 25000);
    EXPECT_EQ(para->width, 180000);
    ASSERT_EQ(item->ChildCount(), 2);
    // The marker is the second child here, behind the content area.
    auto* marker = static_cast<TPRTListItemBulletArea*>(item->Children()[1]);
    EXPECT_EQ(marker->kind, kAreaListItemBullet);
    EXPECT_EQ(marker->bulletText.ToUTF8(), "II.");
    EXPECT_EQ(marker->width, 18000);
    auto* line = static_cast<TPRTLineArea*>(marker->Children()[0]);
    EXPECT_GT(line->width, 0);
    EXPECT_GT(marker->height, 0);
    EXPECT_EQ(line->left + line->width, 5000 + 18000);  // flush with the box's right edge
    list->Release();
}

// Numbers wider than the marker box are drawn whole, flush right, reaching out to the left
// as far as the page has room; only what would fall off the page pushes the content along.
TEST(ListMarker, WideNumbersPrintWholeOnThePage) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    TFontAttributes font;
    font.family = u"Helvetica";
    for (int32_t start : {50000, 5000, 0})
        for (int32_t n : {9, 100, 120, 1000, 123456}) {
            auto* list = new TPRTListArea(nullptr, &doc);
            list->left = start;
            list->width = 200000;
            auto* item = new TPRTListItemArea(list, &doc);
            TPRTListItemParaArea* para = CreateListItemAreas(item, kListDecimal, n, &renderer, font);
            auto* marker = static_cast<TPRTListItemBulletArea*>(item->Children()[1]);
            auto* line = static_cast<TPRTLineArea*>(marker->Children()[0]);
            EXPECT_EQ(line->GetText().ToUTF8(), std::to_string(n) + ".") << n;
            EXPECT_EQ(line->width > 18000, n >= 100) << n;
            EXPECT_GE(line->left, 0) << start << " " << n;
            // Where the number fits between the page's edge and the box, the content keeps
            // its place, in line with the items of narrow numbers.
            const int32_t overflow = std::max(0, line->width - 18000 - start);
            // With start 5000, a marker 25000 wide would overflow by 25000 - 18000 - 5000 = 2000:
            // the content moves from 25000 to 27000 and the marker starts at 0.
            EXPECT_EQ(para->left, start + 20000 + overflow) << start << " " << n;
            EXPECT_EQ(line->left + line->width + 2000, para->left) << start << " " << n;
            // The right edge stays put, so content that is pushed along loses the same amount of
            // width.
            EXPECT_EQ(para->left + para->width, start + 200000) << start << " " << n;
            list->Release();
        }
}

}  // namespace
