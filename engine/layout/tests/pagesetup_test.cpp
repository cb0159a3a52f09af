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
