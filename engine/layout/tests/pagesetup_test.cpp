#include "layout/pagesetup.h"

#include <gtest/gtest.h>

#include <memory>

#include "layout/renderer.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
};

TUWArgStringList List(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    TUWArgStringList list;
    for (const auto& [name, value] : pairs) list.Add(uwstring(name), uwstring(value));
    return list;
}

TEST(PageSetup, LineHeightAndPaperBinAttributes) {
    const struct {
        const char16_t* lineHeight;
        int32_t expected;
    } heights[] = {{u"0", -100}, {u"150%", -150}, {u"14pt", 14000}, {u" 120% ", -120}};
    for (const auto& c : heights) {
        Rig rig;
        TPRTPageSetup setup;
        setup.ParseAttributes(rig.renderer, List({{u"line-height", c.lineHeight}}));
        EXPECT_EQ(setup.lineHeight, c.expected) << uwstring(c.lineHeight).ToUTF8();
    }
    const struct {
        const char16_t* value;
        const char* bin;
    } bins[] = {{u"paperbin3", "PAPERBIN3"}, {u" PaperBin0 ", "PAPERBIN0"}, {u"PAPERBIN12", "PAPERBIN1"},
                {u"TRAY1", "PAPERBIN1"},     {u"PAPERBINx", "PAPERBIN1"},   {u"", "PAPERBIN1"}};
    for (const auto& c : bins) {
        Rig rig;
        TPRTPageSetup setup;
        setup.ParseAttributes(rig.renderer, List({{u"paperbin", c.value}}));
        EXPECT_EQ(setup.paperBin.ToUTF8(), c.bin) << uwstring(c.value).ToUTF8();
    }
}

TEST(PageSetup, PropertiesMeasureAgainstThePage) {
    Rig rig;
    TPRTPageSetup setup;
    EXPECT_EQ(setup.SetProperty(rig.renderer, u"page_width", u"200pt"), 0);
    EXPECT_EQ(setup.pageWidth, 200000);
    EXPECT_EQ(setup.SetProperty(rig.renderer, u"BODY_MARGIN_LEFT", u"10%"), 0);
    EXPECT_EQ(setup.bodyMarginLeft, 20000);
    EXPECT_EQ(setup.SetProperty(rig.renderer, u"FOOTER_HEIGHT", u"10%"), 0);
    EXPECT_EQ(setup.footerHeight, 84189);
    EXPECT_EQ(setup.SetProperty(rig.renderer, u"FONT_NAME", u"Courier"), 0);
    EXPECT_EQ(setup.fontName.ToUTF8(), "Courier");
    EXPECT_EQ(setup.SetProperty(rig.renderer, u"NO_SUCH_KEY", u"1"), 440);
    TPRTPageSetup copy = setup;
    EXPECT_EQ(copy.pageWidth, 200000);
    EXPECT_EQ(copy.paperBin.ToUTF8(), "PAPERBIN1");
}

TEST(PageFunction, Texts) {
    const struct {
        const char16_t* type;
        int32_t counter;
        bool finished;
        const char* text;
    } cases[] = {{u"#", 3, false, "3"},  {u"#+", 3, false, "4"}, {u"#-", 1, false, "0"}, {u"#T", 2, false, "##"},
                 {u"#t", 2, true, "5"},  {u"#x", 2, true, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(PageFunctionText(c.type, c.counter, c.finished, 5).ToUTF8(), c.text) << uwstring(c.type).ToUTF8();
    EXPECT_TRUE(IsPageFunctionType(u"#T"));
    EXPECT_FALSE(IsPageFunctionType(u"##"));
}

}  // namespace

namespace {

TEST(PageGeometry, FreshMasterIsA4WithFixedRegions) {
    const TPRTPageGeometry g;
    EXPECT_EQ(g.pageWidth, 595276);
    EXPECT_EQ(g.pageHeight, 841890);
    EXPECT_EQ(g.header, (TPRTPageRect{72000, 36000, 576000, 108000}));
    EXPECT_EQ(g.footer, (TPRTPageRect{72000, 756000, 576000, 828000}));
    EXPECT_EQ(g.body, (TPRTPageRect{72000, 72000, 504000, 720000}));
    EXPECT_EQ(g.background, (TPRTPageRect{0, 0, 595276, 841890}));
    EXPECT_EQ(g.paperBin.ToUTF8(), "PAPERBIN0");
}

TEST(PageGeometry, RegionsFromAFullSetUp) {
    TPRTPageSetup s;
    s.pageWidth = 600000;
    s.pageHeight = 800000;
    s.headerMarginLeft = 10000, s.headerMarginTop = 20000, s.headerMarginRight = 30000;
    s.footerMarginLeft = 1000, s.footerMarginRight = 2000, s.footerHeight = 50000;
    s.bodyMarginLeft = 40000, s.bodyMarginTop = 90000, s.bodyMarginRight = 50000, s.bodyMarginBottom = 70000;
    s.backgroundMarginLeft = 1, s.backgroundMarginTop = 2, s.backgroundMarginRight = 3, s.backgroundMarginBottom = 4;
    s.orphans = 2, s.widows = 3, s.tableOrphans = 4, s.tableWidows = 5;
    s.paperBin = u"PAPERBIN2";
    s.printerOrientation = u"landscape";
    s.lineHeight = -120;
    TPRTPageGeometry g;
    g.ApplyPageSetup(s);
    EXPECT_EQ(g.header, (TPRTPageRect{10000, 20000, 570000, 800000}));  // down to the page bottom
    EXPECT_EQ(g.footer, (TPRTPageRect{1000, 750000, 598000, 800000}));
    EXPECT_EQ(g.body, (TPRTPageRect{40000, 90000, 550000, 730000}));
    EXPECT_EQ(g.background, (TPRTPageRect{1, 2, 599997, 799996}));
    EXPECT_EQ(g.body.Width(), 510000);
    EXPECT_EQ(g.tableOrphans, 4);
    EXPECT_EQ(g.lineHeight, -120);
    const TPRTPageGeometry copy = g;  // a copy keeps paper bin and orientation
    EXPECT_EQ(copy.paperBin.ToUTF8(), "PAPERBIN2");
    EXPECT_EQ(copy.printerOrientation.ToUTF8(), "landscape");

    s.bodyMarginBottom = INT32_MIN;  // saturates, never wraps
    g.ApplyPageSetup(s);
    EXPECT_EQ(g.body.bottom, INT32_MAX);
}

}  // namespace
