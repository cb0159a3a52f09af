// Filing records into pages and replaying them onto a recording device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reports/gvx/gvxparser.h"
#include "reports/gvx/gvxrenderer.h"
#include "reports/gvx/tests/support/recordingdevice.h"

namespace qv {
namespace {

using testing::TRecordingDevice;
using Calls = std::vector<std::string>;

struct Player {
    TGvxRenderer renderer;
    TRecordingDevice device;

    explicit Player(std::string_view text)
    {
        TGvxParser parser(renderer);
        parser.parse(SplitGvxLines(text));
        renderer.setOutputDevice(&device);
    }
    // The page's calls without the background every replay starts with.
    Calls replay(int32_t page)
    {
        device.calls.clear();
        renderer.renderPage(page);
        Calls c = device.calls;
        if (c.size() >= 5 && c[0] == "startpage")
            c.erase(c.begin(), c.begin() + 4);
        if (!c.empty() && c.back() == "endpage")
            c.pop_back();
        return c;
    }
};

TEST(GvxRenderer, EveryReplayStartsWithAWhitePage)
{
    Player p("PF 600000 800000\nNP\nEP\n");
    p.renderer.renderPage(0);
    EXPECT_EQ(p.device.calls, (Calls{"startpage", "setfillcolor 255 255 255", "fillrect 0 0 600000 800000",
                                     "setfillcolor 0 0 0", "setpageformat 600000 800000", "endpage"}));
    p.device.calls.clear();
    p.renderer.renderPage(1);
    p.renderer.renderPage(-1);
    EXPECT_TRUE(p.device.calls.empty());
}

// A PF before the first page reaches every page's list, but the pages' own format stays
// unset, so no background form is drawn on them.
TEST(GvxRenderer, GlobalPageFormatAndBackgroundForm)
{
    Player p("P \"backgroundform\" \"letterhead\"\nPF 595276 841890\nNP\nT 1 2 a\nEP\nNP\nPF 595276 841890\nT 3 4 b\nEP\n");
    ASSERT_EQ(p.renderer.PageCount(), 2);
    EXPECT_EQ(p.renderer.Page(0)->fwidth, 0);
    EXPECT_EQ(p.replay(0), (Calls{"setpageformat 595276 841890", "drawtext 1 2 [a]"}));
    EXPECT_EQ(p.renderer.Page(1)->fwidth, 595276);
    EXPECT_EQ(p.replay(1), (Calls{"drawbitmap 0 0 595276 841890 [system] [] [letterhead] 0 0",
                                  "setpageformat 595276 841890", "setpageformat 595276 841890", "drawtext 3 4 [b]"}));
}

TEST(GvxRenderer, SelectPageCountsFromTheDocumentStart)
{
    Player p("DS\nNP\nT 0 0 a\nEP\nDF\nDS\nNP\nT 0 0 b\nEP\nNP\nEP\nSP 1\nT 0 0 added\nEP\nDF\n");
    ASSERT_EQ(p.renderer.PageCount(), 3);
    EXPECT_EQ(p.replay(0), (Calls{"drawtext 0 0 [a]"}));
    EXPECT_EQ(p.replay(1), (Calls{"drawtext 0 0 [b]", "drawtext 0 0 [added]"}));
}

TEST(GvxRenderer, PaperBins)
{
    Player p("NP\nEP\nP \"nextpaperbin\" \"2\"\nNP\nEP\nNP\nEP\n");
    EXPECT_EQ(p.renderer.Page(0)->getproperty("paperbin"), "paperbin0");
    EXPECT_EQ(p.renderer.Page(1)->getproperty("PAPERBIN"), "2");
    EXPECT_EQ(p.renderer.Page(2)->getproperty("paperbin"), "2");
    // Without a next bin, a page takes the bin of the page current when it began.
    Player q("NP\nP \"paperbin\" \"tray 3\"\nNP\nEP\n");
    EXPECT_EQ(q.renderer.Page(0)->getproperty("paperbin"), "tray 3");
    EXPECT_EQ(q.renderer.Page(1)->getproperty("paperbin"), "tray 3");
}

TEST(GvxRenderer, VarColourBeforeThePages)
{
    Player p("VC 1\nNP\nEP\nNP\nEP\n");
    ASSERT_EQ(p.renderer.GlobalCommands().size(), 1u);
    EXPECT_EQ(p.renderer.GlobalCommands()[0]->refcount(), 1); // shared by the pages, not copied
    EXPECT_EQ(p.replay(1), (Calls{"setvarcolor 0", "setvarcolor 0"}));
    p.renderer.SetEDesignMode(true);
    EXPECT_EQ(p.replay(1), (Calls{"setvarcolor 1", "setvarcolor 1"}));
}

// Nothing between DM 1 and DM 0 is drawn outside design mode; a page that ends inside a
// DM stretch draws alike on every replay.
TEST(GvxRenderer, DebugStretches)
{
    Player p("NP\nFR 1 1 1 1\nDM 1\nFR 2 2 2 2\nDM 0\nFR 3 3 3 3\nDM 1\nFR 4 4 4 4\nEP\n");
    const Calls shown{"fillrect 1 1 1 1", "fillrect 3 3 3 3"};
    EXPECT_EQ(p.replay(0), shown);
    EXPECT_EQ(p.replay(0), shown);
    p.renderer.SetEDesignMode(true);
    EXPECT_EQ(p.replay(0), (Calls{"fillrect 1 1 1 1", "fillrect 2 2 2 2", "fillrect 3 3 3 3", "fillrect 4 4 4 4"}));
}

TEST(GvxRenderer, PathsGradientsAndClips)
{
    Player p("NP\n"
             "FGl 0 1 0 0 1000 0 2 0 FF112233 100 80aabbcc\nFCr 1 2 3\n"
             "DPb\nDPm 0 0\nDPl 10 0\nDPc 1 2 3 4 5 6\nDPz\nDPf 1 0 1 500 1 2 400\n"
             "FGr 1 2 5 6 7 8 9 1 50 FF000000\nDPf 1 1 0 0 0 0 0\nDPf 0 1 0 0 0 0 0\n"
             "CPb\nCPm 1 1\nCPl 2 2\nCPz\nCPf 1\nCPf 0\nCPr\nEP\n");
    EXPECT_EQ(p.replay(0),
              (Calls{"setfillcolor 1 2 3",
                     "drawpath M0,0 L10,0 C1,2,3,4,5,6 Z attr 101 500 1 2 4 grad 0",
                     "drawpath M0,0 L10,0 C1,2,3,4,5,6 Z attr 110 0 0 0 0 grad 2 0.5:FF000000",
                     "drawpath M0,0 L10,0 C1,2,3,4,5,6 Z attr 010 0 0 0 0 grad 0",
                     "makeclippath M1,1 L2,2 Z 1", "makeclippath 0", "removeclippath"}));
    const TSVGGradientFill& g = p.renderer.fCurrentGradientFill;
    EXPECT_EQ(g.typ, TGradientType::gt_none);
    Player q("NP\nFGl 1 2 0 0 1000 0 2 0 FF112233 100 80aabbcc\nDPm 0 0\nDPf 1 0 0 0 0 0 0\nEP\n");
    EXPECT_EQ(q.replay(0), (Calls{"drawpath M0,0 attr 100 0 0 0 0 grad 1 0:FF112233 1:80AABBCC"}));
}

// A path never begun again (no DPb) or a clip never finished is what this replay collects,
// not what every replay before it left: the calls are the same each time.
TEST(GvxRenderer, UnfinishedPathsAndClipsDoNotGrowFromReplayToReplay)
{
    Player p("NP\nDPm 0 0\nDPl 10 0\nDPf 0 1 0 0 0 0 0\nCPm 5 5\nEP\nNP\nCPl 2 2\nCPf 1\nEP\n");
    const Calls first = p.replay(0);
    EXPECT_EQ(first, (Calls{"drawpath M0,0 L10,0 attr 010 0 0 0 0 grad 0"}));
    EXPECT_EQ(p.replay(0), first);
    EXPECT_EQ(p.replay(0), first);
    EXPECT_EQ(p.replay(1), (Calls{"makeclippath L2,2 1"}));
}

// Records before the first page are replayed on every page, held once however many pages.
TEST(GvxRenderer, RecordsBeforeThePagesAreShared)
{
    std::string text = "FCr 1 2 3\n";
    for (int i = 0; i < 300; ++i)
        text += "NP\nEP\n";
    text += "FCr 4 5 6\nNP\nEP\n";
    Player p(text);
    ASSERT_EQ(p.renderer.PageCount(), 301);
    EXPECT_EQ(p.renderer.GlobalCommands()[0]->refcount(), 1);
    EXPECT_EQ(p.replay(0), (Calls{"setfillcolor 1 2 3"}));
    EXPECT_EQ(p.replay(299), (Calls{"setfillcolor 1 2 3"}));
    // What came between pages joins the pages that follow it.
    EXPECT_EQ(p.replay(300), (Calls{"setfillcolor 1 2 3", "setfillcolor 4 5 6"}));
}

TEST(GvxRenderer, Fonts)
{
    Player p("NP\nF \"\" 0 400 12 Cp1252\nF \"Liberation Sans\" 0 400 12 Cp1252\n"
             "Fx \"Liberation Serif\" 1 700 12 UnicodeBig 11,5\nEP\n");
    EXPECT_EQ(p.replay(0), (Calls{"setfont [Liberation Sans] 0 400 12 [Cp1252]",
                                  "setfont [Liberation Serif] 1 700 11.5 [UnicodeBig]"}));
}

TEST(GvxRenderer, PageOrientation)
{
    struct Case {
        const char* text;
        const char* hookValue; // nullptr: no hook
        int32_t want;
    };
    const Case cases[] = {
        {"PF 841890 595276\nNP\nEP\n", nullptr, 1},
        {"PF 595276 841890\nNP\nEP\n", nullptr, 0},
        {"P \"printer-orientation\" \"Portrait\"\nPF 841890 595276\nNP\nEP\n", nullptr, 0},
        {"P \"printer-orientation\" \"LANDSCAPE\"\nNP\nEP\n", nullptr, 1},
        {"PF 841890 595276\nNP\nEP\n", " 0\t", 0},
        {"NP\nEP\n", "1", 1},
        {"PF 841890 595276\nNP\nEP\n", "portrait", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Player p(c.text);
        std::string key;
        if (c.hookValue)
            p.renderer.OnGetPageOrientation = [&](TGvxRenderer&, const std::string& k, std::string& v) {
                key = k;
                v = c.hookValue;
            };
        EXPECT_EQ(p.renderer.PageOrientation(), c.want);
        if (c.hookValue)
            EXPECT_TRUE(key == "841x595" || key == "595x841") << key;
    }
}

// What the writer escapes in P, MI, SVGbp and SVGbg reaches the device as it was.
TEST(GvxRenderer, QuotedTextsAreUnescaped)
{
    Player p("P \"title\" \"a\\sb\\\\c\\nd\"\nNP\n"
             "MI \"id\\t1\" \"t\\s\\a\\b\\v\\f\\r\\z\\i\" \"\xF0\x9F\x8E\x89\"\n"
             "SVGbp 4 8 \"onclick=\\s1\\s\"\nSVGep\nSVGbg 16 \"onmouseover=\\sx\\\\y\\s\"\nSVGeg\nEP\n");
    EXPECT_EQ(p.renderer.GetDocumentProperty("TITLE"), "a\"b\\c\nd");
    EXPECT_EQ(p.replay(0), (Calls{"setmetainfo [id\t1] [t\"\a\b\v\f\r" + std::string(1, '\0') + "\x06] [\xF0\x9F\x8E\x89]",
                                  "startsvgpath 4 8 [onclick=\"1\"]", "endsvgpath",
                                  "startsvggroup 16 [onmouseover=\"x\\y\"]", "endsvggroup"}));
}

// The fixture is what the engine's GVX writer makes of these texts (an engine test keeps
// it so); reading it back gives every text unchanged.
TEST(GvxRenderer, EngineWrittenTextsReadBackUnchanged)
{
    std::ifstream in(std::string(std::getenv("QV_TESTDATA_DIR")) + "/gvx/lossless.gvx", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tricky = "q\"uote \\ tab\t crlf\r\n six\x06 \xF0\x9F\x8E\x89 \xC3\xA9";
    Player p(text);
    EXPECT_EQ(p.renderer.GetDocumentProperty("title"), tricky);
    EXPECT_EQ(p.replay(0), (Calls{"setpageformat 595276 841890", "setmetainfo [" + tricky + "] [t\\s] [" + tricky + "]",
                                  "startsvgpath 4 8 [" + tricky + "]", "endsvgpath",
                                  "startsvggroup 2 [" + tricky + "]", "endsvggroup"}));
}

TEST(GvxRenderer, ResetReleasesAndKeepsDocumentState)
{
    Player p("P \"nextpaperbin\" \"7\"\nPF 841890 595276\nVC 1\nNP\nEP\n");
    p.renderer.Reset();
    EXPECT_EQ(p.renderer.PageCount(), 0);
    EXPECT_TRUE(p.renderer.GlobalCommands().empty());
    EXPECT_EQ(p.renderer.TwipsPageWidth(), 841890 / 50);
    EXPECT_FALSE(p.renderer.fvarcolor);
    EXPECT_EQ(p.renderer.GetDocumentProperty("nextpaperbin"), "7");
}

TEST(GvxDevice, ComplexTextContext)
{
    TRecordingDevice d;
    d.setcomplextextcontext(false, "before");
    d.setcomplextextcontext(true, "after");
    d.setcomplextextcontext(false, "new");
    EXPECT_EQ(d.fComplexTextPrefix, "new");
    EXPECT_EQ(d.fComplexTextSuffix, "after");
}

TEST(GvxDevice, ParseMetaEvents)
{
    TSVGMetaInfo info;
    info.FOnMouseUp = "kept";
    ParseMetaEvents(info, "onclick=\"go(\\s1\\s)\"\r\nONMOUSEDOWN=\"no\"\nonmouseout=\"\"\rrubbish\nonmouseover=\"a\\tb\"");
    EXPECT_EQ(info.FOnClick, "go(\"1\")");
    EXPECT_EQ(info.FOnMouseDown, "");
    EXPECT_EQ(info.FOnMouseUp, "kept");
    EXPECT_EQ(info.FOnMouseOut, "");
    EXPECT_EQ(info.FOnMouseOver, "a\tb");
    ClearMetaInfo(info);
    EXPECT_EQ(info.FOnMouseUp, "");
    EXPECT_EQ(info.FCursor, TSVGCursors::svgcrInherited);
}

} // namespace
} // namespace qv
