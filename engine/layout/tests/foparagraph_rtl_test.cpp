// Paragraphs of mixed scripts through the real paragraph layout and real fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fonts/fontinfo.h"
#include "layout/foparagraph.h"
#include "layout/linearea.h"
#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Gives back the path only if the file exists. An empty result makes the registration below yield
// a null font, and a null font makes SetUp skip the test instead of failing it.
std::string Installed(const std::string& path) { return std::filesystem::exists(path) ? path : std::string(); }

// The fonts are registered once per suite and kept in static members. ByVersion inherits the same
// static set-up, so it runs again for that suite: the registry is emptied first and both pointers
// are assigned anew before a test reads them. A pointer from an earlier suite must not be used
// after the reset.
class MixedScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ResetFontRegistry();
        // Both fonts differ only in file and family name. The family given here must match the one
        // a paragraph asks for, since the tests select the font by name alone.
        auto reg = [](const std::string& path, const char16_t* family) -> TPRT_BaseFont* {
            if (path.empty()) return nullptr;
            return RegisterFont(uwstring::fromUTF8(path), u"Identity-H", false, false, u"", u"", family, 400, 0, u"");
        };
        latin = reg(Installed("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), u"Liberation Sans");
        arabic = reg(Installed("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"), u"Noto Sans Arabic");
        // Arabic letters are not in Liberation Sans: they come from the fallback.
        if (latin && arabic) latin->fallbackFonts.push_back(arabic);
    }
    static void TearDownTestSuite() { ResetFontRegistry(); }
    // Runs before each test, including the parameterised ones. One missing font is enough to skip,
    // because the mixed lines need both.
    void SetUp() override {
        if (!latin || !arabic) GTEST_SKIP() << "fonts-liberation2 or fonts-noto-core missing";
    }
    static inline TPRT_BaseFont* latin = nullptr;
    static inline TPRT_BaseFont* arabic = nullptr;
};

struct TRun {
    std::string text;
    int32_t left;
    bool rtl;
    bool shaped;
};

// Flattens an area tree into plain values, one inner vector per line. Children that are not text
// are passed over, so the run counts in the tests are counts of text runs. The lowest bit of
// contextFlags is read as right to left, and a glyph run other than 0 as shaped.
std::vector<std::vector<TRun>> LinesOf(TPRTArea* area) {
    std::vector<std::vector<TRun>> lines;
    for (TPRTArea* line : area->Children()) {
        std::vector<TRun> runs;
        for (TPRTArea* run : line->Children()) {
            if (run->kind != kAreaText) continue;
            auto* t = static_cast<TPRTText*>(run);
            runs.push_back({Utf8(t->text), t->left, (t->contextFlags & 1) != 0, t->glyphRun != 0});
        }
        lines.push_back(runs);
    }
    return lines;
}

TEST_F(MixedScripts, RightToLeftParagraphOfArabicHebrewAndLatin) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    doc.layoutVersion = 6.0;
    TPRTFOParagraph para(nullptr, &doc);
    para.font.family = u"Liberation Sans";
    para.font.size = 12.0;
    // Makes the paragraph itself right to left. Without it the Latin text would not be expected at
    // the right end of the line.
    para.direction = true;
    para.margins = TIntRect{};
    para.AddText(u"Hello ");
    para.AddText(u"\u05E9\u05DC\u05D5\u05DD ");         // Hebrew
    para.AddText(u"\u0645\u0631\u062D\u0628\u0627");  // Arabic
    para.AddText(u"\n");
    para.AddText(u"x");
    auto* area = new TPRTParagraphArea(nullptr, &doc);
    // The texts are short against 300000 units (300 pt), so the line feed is the one reason for a
    // second line.
    area->width = 300000;
    para.CreateAreas(area);

    const auto lines = LinesOf(area);
    ASSERT_EQ(lines.size(), 2u);  // the line feed ends the first collection
    const std::vector<TRun>& first = lines[0];
    // At least three rather than exactly three: a blank can stand as a run of its own, as the
    // cases of RunsStandInDisplayOrder show.
    ASSERT_GE(first.size(), 3u);
    const TRun* latinRun = nullptr;
    const TRun* hebrewRun = nullptr;
    const TRun* arabicRun = nullptr;
    // Each script is found by one letter typical of it, because the exact cut of the runs is left
    // open. The pointers refer into the const vector above and stay valid to the end of the test.
    for (const TRun& r : first) {
        EXPECT_TRUE(r.shaped) << r.text;
        if (r.text.find("Hello") != std::string::npos) latinRun = &r;
        if (r.text.find("\u05E9") != std::string::npos) hebrewRun = &r;
        if (r.text.find("\u0645") != std::string::npos) arabicRun = &r;
    }
    // Stops here if a script is missing, since the checks below dereference all three pointers.
    ASSERT_TRUE(latinRun && hebrewRun && arabicRun);
    EXPECT_FALSE(latinRun->rtl);
    EXPECT_TRUE(hebrewRun->rtl);
    EXPECT_TRUE(arabicRun->rtl);
    // Right to left: the first text in reading order stands rightmost, the last leftmost.
    EXPECT_GT(latinRun->left, hebrewRun->left);
    EXPECT_GT(hebrewRun->left, arabicRun->left);
    ASSERT_EQ(lines[1].size(), 1u);
    EXPECT_EQ(lines[1][0].text, "x");
    area->Release();
}

// Right-to-left text takes the joint layout whatever the layout version, so its runs stand in
// display order; a group of left-to-right text keeps the plain path below version 6.
struct TVersionCase {
    double version;
    const char16_t* text;
    // Only the runs are in display order. The letters inside each text stay in reading order, so
    // the Hebrew word is spelled here just as it is in the input.
    std::vector<std::string> order;  // the runs' texts left to right
    bool shaped;
};

class ByVersion : public MixedScripts, public ::testing::WithParamInterface<TVersionCase> {};

// Checks that the order of the children is already the order on the page: left must grow strictly
// from run to run, without any sorting by the test.
TEST_P(ByVersion, RunsStandInDisplayOrder) {
    const TVersionCase& c = GetParam();
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    doc.layoutVersion = c.version;
    TPRTFOParagraph para(nullptr, &doc);
    para.font.family = u"Liberation Sans";
    para.font.size = 12.0;
    para.margins = TIntRect{};
    para.AddText(c.text);
    auto* area = new TPRTParagraphArea(nullptr, &doc);
    area->width = 300000;
    para.CreateAreas(area);
    const auto lines = LinesOf(area);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::string> order;
    // Starts below zero so that a first run at left 0 passes; the margins are cleared above.
    int32_t lastLeft = -1;
    for (const TRun& r : lines[0]) {
        EXPECT_EQ(r.shaped, c.shaped) << r.text;
        EXPECT_GT(r.left, lastLeft) << r.text;
        lastLeft = r.left;
        order.push_back(r.text);
    }
    EXPECT_EQ(order, c.order);
    area->Release();
}

// The same Hebrew text is given for versions 3 and 6 with equal results. The blank before the
// Hebrew word stays in the run of "Room ", while the one after it becomes a run of its own. The
// generator names the cases by index, Case0 to Case3, as test names cannot hold the texts.
INSTANTIATE_TEST_SUITE_P(
    Versions, ByVersion,
    ::testing::Values(
        TVersionCase{3.0, u"Room \u05E9\u05DC\u05D5\u05DD end",
                     {"Room ", "\u05E9\u05DC\u05D5\u05DD", " ", "end"}, true},
        TVersionCase{6.0, u"Room \u05E9\u05DC\u05D5\u05DD end",
                     {"Room ", "\u05E9\u05DC\u05D5\u05DD", " ", "end"}, true},
        // An Arabic word and digits: the digits stay left to right, left of the word.
        TVersionCase{3.0, u"\u0645\u0631\u062D\u0628\u0627 12", {"12", " ", "\u0645\u0631\u062D\u0628\u0627"}, true},
        TVersionCase{3.0, u"Plain text", {"Plain text"}, false}),
    [](const ::testing::TestParamInfo<TVersionCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
