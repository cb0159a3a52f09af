// The GVX stream reader: lines into typed records, and records replayed onto a driver.
#include "graphics/gvxstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Parses one line with no renderer set, so the record comes back only as the return value. The
// caller owns it through the pointer, which is null when the line makes no record.
std::unique_ptr<TGvxStreamRecord> Parse(const char16_t* line) {
    TGvxStreamParser parser;
    return std::unique_ptr<TGvxStreamRecord>(parser.ParseLine(uwstring(line)));
}

// The driver calls a stream's lines make, replayed one by one (not appending).
std::vector<std::string> Replay(const std::u16string& stream) {
    // The log is declared before the driver that is given its address, so it is still alive when
    // the driver is destroyed.
    std::vector<std::string> log;
    TRecordingDriver driver(&log);
    ReplayGvxStream(uwstring(stream.c_str()), &driver, false);
    return log;
}

// Parses the whole stream into the renderer's records first and attaches the driver only
// afterwards, so every logged call comes from DrawWatermark and none from parsing.
std::vector<std::string> Watermark(const std::u16string& stream) {
    TUWStringList<void*> lines;
    lines.SetText(uwstring(stream.c_str()));
    TGvxStreamRenderer renderer;
    TGvxStreamParser parser;
    parser.SetRenderer(&renderer);
    parser.ParseLines(lines);
    std::vector<std::string> log;
    TRecordingDriver driver(&log);
    renderer.driver = &driver;
    renderer.DrawWatermark();
    return log;
}

}  // namespace

TEST(GvxParser, ArgumentsByKind) {
    auto m = Parse(u"dpm 10 20");  // names in any case
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ArgCount(), 2u);
    EXPECT_EQ(m->GetIntArg(0), 10);
    EXPECT_EQ(m->GetIntArg(1), 20);
    EXPECT_EQ(m->GetDoubleArg(0), 0.0);  // another kind reads as its fallback

    // The text is the last argument and takes the rest of the line, spaces included. Only one
    // space is eaten as the separator, so a second one stays as part of the text in the next
    // check.
    EXPECT_EQ(Parse(u"T 100 200 Hello World")->GetStringArg(2), uwstring(u"Hello World"));
    EXPECT_EQ(Parse(u"T 100 200  Hello")->GetStringArg(2), uwstring(u" Hello"));
    // "100\t200" stays one token, and since it is not a whole number it reads as 0 rather than
    // 100.
    EXPECT_EQ(Parse(u"T 100\t200 x")->GetIntArg(0), 0);  // a tab is no separator

    // The quoted name counts as one argument despite its spaces, which gives five in all.
    EXPECT_EQ(Parse(u"F \"Times New Roman\" 1 700 12 Cp1252")->ArgCount(), 5u);
    // A point and a comma both work as the decimal sign, so 12.5 and 12,5 must give the same sixth
    // argument.
    for (const char16_t* line : {u"F \"Times\" 1 700 12 Cp1252 12.5", u"F \"Times\" 1 700 12 Cp1252 12,5"}) {
        auto f = Parse(line);
        ASSERT_EQ(f->ArgCount(), 6u);
        EXPECT_EQ(f->GetDoubleArg(5), 12.5);
        EXPECT_EQ(f->GetStringArg(0), uwstring(u"Times"));
    }

    auto c = Parse(u"FCr 300 -1 abc");
    // Byte arguments keep the low eight bits instead of clamping: 300 - 256 = 44, and -1 becomes
    // 255. Text that is no number reads as 0.
    EXPECT_EQ(c->GetByteArg(0), 44);
    EXPECT_EQ(c->GetByteArg(1), 255);
    EXPECT_EQ(c->GetByteArg(2), 0);

    // A missing flag counts as true and "0" as false. The word "false" is not recognised as a
    // false value, so it reads as true.
    EXPECT_TRUE(Parse(u"DM")->GetBoolArg(0));
    EXPECT_FALSE(Parse(u"DM 0")->GetBoolArg(0));
    EXPECT_TRUE(Parse(u"DM false")->GetBoolArg(0));

    // The second value has no closing quote and runs to the end of the line.
    auto p = Parse(u"P \"a key\" \"open value");
    EXPECT_EQ(p->GetStringArg(0), uwstring(u"a key"));
    EXPECT_EQ(p->GetStringArg(1), uwstring(u"open value"));

    // Reals: partial tokens and numbers too long to hold read 0.0.
    auto tm = Parse((u"TM 1.5 2x -0,25 " + std::u16string(400, u'9') + u" 0 1").c_str());
    EXPECT_EQ(tm->GetDoubleArg(0), 1.5);
    EXPECT_EQ(tm->GetDoubleArg(1), 0.0);
    EXPECT_EQ(tm->GetDoubleArg(2), -0.25);
    EXPECT_EQ(tm->GetDoubleArg(3), 0.0);
    // The last token still sits at index 5, so the tokens that read 0.0 keep their places and do
    // not shift the ones after them.
    EXPECT_EQ(tm->GetDoubleArg(5), 1.0);
}

TEST(GvxParser, UnknownAndEmptyLinesMakeNoRecord) {
    for (const char16_t* line : {u"V 1.0", u"", u"   ", u"ZZ 1 2", u"CI 1 2 3 4 f", u"PI 1", u"TG 0 0 x", u"RTG 0 0 0 x",
                                 u"BW", u"EW"})
        EXPECT_EQ(Parse(line), nullptr) << uwstring(line).ToUTF8();
    TUWStringList<void*> lines;
    lines.SetText(uwstring(u"V 1.0\n\nBW\n"));
    TGvxStreamRenderer renderer;
    TGvxStreamParser parser;
    parser.SetRenderer(&renderer);
    // The result tells whether the lines made a record: a version line, an empty line and a BW
    // line make none.
    EXPECT_FALSE(parser.ParseLines(lines));
    // The same check with CRLF line ends: the version line gives nothing, while NP and EP give the
    // two records counted below.
    lines.SetText(uwstring(u"V 1.0\r\nNP\r\nEP\r\n"));
    EXPECT_TRUE(parser.ParseLines(lines));
    EXPECT_EQ(renderer.records.size(), 2u);
}

// The count at the head of a point list is not trusted for allocation. Coordinates missing from
// the line read as 0, a negative count means no points, and whatever follows the points is the
// next argument: in "DP -1 500" the 500 lands where "DP 2 0 0 999 999 500" has its own 500.
TEST(GvxParser, RepeatedGroupsAreBoundedByTheLine) {
    struct {
        const char16_t* line;
        std::string call;
    } cases[] = {
        {u"DP 2 0 0 999 999 500", "DrawPolygon (0,0) (999,999) 500"},
        {u"DP 3 10 20", "DrawPolygon (10,20) (0,0) (0,0) 0"},
        {u"DP -1 500", "DrawPolygon 500"},
        {u"DP 2000000000", "DrawPolygon 0"},  // costs nothing
        {u"FP 2147483647 1 2", "FillPolygon (1,2) (0,0) (0,0)"},
        {u"CP 1 5 6", "ClipPolygon (5,6)"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> log = Replay(c.line);
        // Stops the test here unless there is exactly one call, because the next line indexes the
        // log.
        ASSERT_EQ(log.size(), 1u) << uwstring(c.line).ToUTF8();
        EXPECT_EQ(log[0], c.call);
    }
    // A gradient's stop count likewise.
    auto g = Parse(u"FGl 1 0 0 0 1000 0 1000000000 0 FF000000");
    // The line claims 1,000,000,000 stops at two arguments each but holds only one pair. The limit
    // works out at 68 arguments, so memory has to follow the line and not the claimed count.
    EXPECT_LE(g->ArgCount(), 7u + 1 + 2 * 30);
}

TEST(GvxParser, FindFirstOf) {
    const uwstring set(u"\n\f");
    // In "a\fb\nc" the form feed is at index 1 and the newline at index 3. Searching from 2 skips
    // the first, a negative start behaves like 0, and no match gives -1.
    EXPECT_EQ(FindFirstOf(set, uwstring(u"a\fb\nc"), 0), 1);
    EXPECT_EQ(FindFirstOf(set, uwstring(u"a\fb\nc"), 2), 3);
    EXPECT_EQ(FindFirstOf(set, uwstring(u"a\fb\nc"), -5), 1);
    EXPECT_EQ(FindFirstOf(set, uwstring(u"abc"), 0), -1);
}

// Several cases need more than one line because the renderer carries state between records: the
// CTC text is held until the next CT, and a path collected by DPm and DPl survives its DPf, so a
// second DPf draws the same two segments again.
TEST(GvxReplay, CommandsToDriverCalls) {
    struct {
        const char16_t* stream;
        // The calls expected in order. An empty list means the line reaches the driver with
        // nothing, as with Fs; PB likewise adds no call before SetVisibility.
        std::vector<std::string> calls;
    } cases[] = {
        {u"F \"Arial\" 1 700 12 Cp1252 12.5", {"SetFont Arial 700 1 12.5 0"}},
        {u"F \"Arial\" 0 400 12 Cp1252", {"SetFont Arial 400 0 12 0"}},
        {u"Fx \"Arial\" 0 400 9 Cp1252", {"SetFontExact Arial 400 0 9 1"}},
        {u"Fs \"Arial\" 0 400 9 Cp1252", {}},
        {u"CR 1 2 0 5\nCR 1 2 3 4", {"ResetClip", "ClipRect 1 2 3 4"}},
        {u"CH 700", {"SetCropHeight 700"}},
        {u"RT 1 2 90 up\nRCT 1 2 3 45 t", {"DrawRotatedText 1 2 90 up", "DrawRotatedContextText 1 2 3 45 t"}},
        {u"CTC 1 after\nCT 5 6 0 x", {"DrawContextText 5 6 0 x  after"}},
        {u"DPb\nDPm 1000 2000\nDPl 3000 4000\nDPf 1 0 0 500 0 0 400\nDPf 1 0 0 500 0 0 400",
         {"DrawPath 2", "DrawPath 2"}},
        {u"CPb\nCPm 0 0\nCPl 1 1\nCPz\nCPf 1\nCPr",
         {"BeginClipPath", "ClipPathSegments 3", "EndClipPath 1", "RestoreClip"}},
        {u"DB 1 2 3 4 5 6 \"system\" \"de\" \"logo.png\"", {"DrawImage 1 2 3 4 system de logo.png 5 6"}},
        {u"P \"q\\suote\" \"a\\nb\"", {"SetProperty q\"uote a\nb"}},
        {u"MI \"a\\sb\" \"c\\\\d\" \"e\\tf\"", {"SetMetaInfo a\"b c\\d e\tf"}},
        {u"SVGbp 1 2 \"on\\sclick\"\nSVGbg 3 \"x\\sy\"\nSVGep\nSVGeg",
         {"BeginSVGPath 1 2 on\"click", "BeginSVGGroup 3 x\"y", "EndSVGPath", "EndSVGGroup"}},
        {u"TM 0.5 0 0 0,5 10 20", {"SetTransform 0.5 0 0 0.5 10 20"}},
        {u"FCg 7\nTCr 1 2 3\nLCg 9", {"SetFillColorGray 7", "SetTextColorRGB 1 2 3", "SetLineColorGray 9"}},
        {u"EO 1 2 3 4 \"obj\"", {"DrawNamedObject 1 2 3 4 obj"}},
        {u"PB\nVC 0\nDM 1", {"SetVisibility 0", "SetViewOnly 1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Replay(c.stream), c.calls) << uwstring(c.stream).ToUTF8();
}

TEST(GvxReplay, PathsPersistAndClipPathsEmptyOnlyWithADriver) {
    TUWStringList<void*> lines;
    lines.SetText(uwstring(u"CPm 0 0\nCPl 1 1\nCPf 0\nDPm 1 1\nDPf 1 1 1 1000 1 2 1000"));
    TGvxStreamRenderer renderer;
    TGvxStreamParser parser;
    parser.SetRenderer(&renderer);
    parser.ParseLines(lines);
    // The records are run by hand, with no driver set, so that the renderer's state can be read
    // afterwards. Execute must still report success.
    for (TGvxStreamRecord* r : renderer.records) EXPECT_TRUE(r->Execute(renderer));
    EXPECT_EQ(renderer.clipPath.size(), 2u);  // no driver: the clip path stays
    EXPECT_EQ(renderer.path.size(), 1u);
    // The style comes from "DPf 1 1 1 1000 1 2 1000": the width 1000 is divided by 1000 and gives
    // 1.0, while the miter limit 1000 is divided by 100 and gives 10.0.
    EXPECT_EQ(renderer.pathStyle.strokeWidth, 1.0);
    EXPECT_EQ(renderer.pathStyle.lineJoin, 2);
    EXPECT_EQ(renderer.pathStyle.miterLimit, 10.0);
    EXPECT_TRUE(renderer.pathStyle.evenOdd);
    TRecordingDriver driver;
    renderer.driver = &driver;
    // Record 2 is the CPf line. Running it again with a driver hands over the clip path, and only
    // then is it emptied.
    renderer.records[2]->Execute(renderer);
    EXPECT_TRUE(renderer.clipPath.empty());
}

// Paths drawn once each pass whatever their number; one path drawn again and again stops at
// the budget (the first drawing of a path is free).
TEST(GvxReplay, PathsDrawnAgainStopAtTheBudget) {
    // Each path is one move plus the given number of lines, so it holds segments + 1 segments. DPb
    // starts it afresh, and each DPf asks for one drawing.
    auto stream = [](int paths, int fillsEach, int segments) {
        std::u16string s;
        for (int p = 0; p < paths; ++p) {
            s += u"DPb\nDPm 0 0\n";
            for (int i = 0; i < segments; ++i) s += u"DPl 1 1\n";
            for (int f = 0; f < fillsEach; ++f) s += u"DPf 1 0 0 1000 0 0 400\n";
        }
        return s;
    };
    // The budget counts segments of repeated drawings. With a path of a single move each redraw
    // costs one, so the last case gets its free drawing plus exactly the budget: budget + 1.
    const int budget = static_cast<int>(TGvxStreamRenderer::kPathRedrawBudget);
    const struct {
        int paths, fillsEach, segments, drawn;
    } cases[] = {
        {1200, 1, 99, 1200},             // 120,000 segments, each path once
        {1, 150, 1000, 100},             // the 100th redraw of 1,001 segments passes the budget
        {1, 100, 1000, 100},             // 99 redraws: 99,099 segments, within it
        {1, budget + 10, 0, budget + 1},  // a path of one move counts one a drawing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.paths) + " paths, " + std::to_string(c.fillsEach) + " fills");
        int drawn = 0;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test, and the comparison adds 0 or 1.
        for (const std::string& call : Replay(stream(c.paths, c.fillsEach, c.segments))) drawn += call.rfind("DrawPath", 0) == 0;
        EXPECT_EQ(drawn, c.drawn);
    }
}

namespace {

// Copies what it needs from the gradient during the call, so the tests can check it after the
// replay has ended. The casts tell linear from radial, and the field of the other kind keeps its
// -1.
class TGradientDriver : public TRecordingDriver {
public:
    void SetFillGradient(const TDRV_Gradient& gradient, const TSVGStyle& style) override {
        stops = gradient.stops;
        if (auto* l = dynamic_cast<const TDRV_LinearGradient*>(&gradient)) x2 = l->x2;
        if (auto* r = dynamic_cast<const TDRV_RadialGradient*>(&gradient)) radius = r->r;
        spread = gradient.spread;
        styleFill = style.fill;
    }
    std::vector<TSVGStop> stops;
    double x2 = -1, radius = -1;
    int32_t spread = -1;
    int styleFill = -1;
};

}  // namespace

TEST(GvxReplay, GradientStopsAreOpaqueColours) {
    // The first two hex digits of a stop colour change from round to round, yet the opacity must
    // come out as 1.0 each time.
    for (const char16_t* opacity : {u"FF", u"00", u"80"}) {
        TGradientDriver driver;
        const std::u16string line = std::u16string(u"FGl 1 2 0 0 500 0 2 0 ") + opacity + u"336699 100 00FFFFFF";
        ReplayGvxStream(uwstring(line.c_str()), &driver, false);
        ASSERT_EQ(driver.stops.size(), 2u);
        // The colour is the letter R followed by three raw bytes, not hex text.
        EXPECT_EQ(driver.stops[0].color, std::string("R\x33\x66\x99"));
        EXPECT_EQ(driver.stops[0].opacity, 1.0);
        // Stop offsets are in hundredths, so 100 becomes 1.0, whereas coordinates are in
        // thousandths, so 500 becomes 0.5 below.
        EXPECT_EQ(driver.stops[1].offset, 1.0);
        EXPECT_EQ(driver.x2, 0.5);
        EXPECT_EQ(driver.spread, 2);
    }
    TGradientDriver radial;
    // The trailing 0 is the stop count, which must give an empty list, and the radius 250 becomes
    // 0.25.
    ReplayGvxStream(uwstring(u"FGr 0 0 500 500 250 500 500 0"), &radial, false);
    EXPECT_EQ(radial.radius, 0.25);
    EXPECT_TRUE(radial.stops.empty());
}

TEST(GvxReplay, AppendingSkipsTheDocumentFrame) {
    std::vector<std::string> log;
    TRecordingDriver driver(&log);
    ReplayGvxStream(uwstring(u"V 1.0\nDS\nNP\nT 1 2 x\nEP\nDF\n"), &driver, true);
    // With appending on, DS and DF make no calls while the page itself is kept. The check below
    // replays them with appending off, where both reach the driver.
    EXPECT_EQ(log, (std::vector<std::string>{"NewPage", "DrawText 1 2 x", "EndPage"}));
    EXPECT_EQ(Replay(u"DS\nDF"), (std::vector<std::string>{"BeginDocument", "EndDocumentContent"}));
}

TEST(GvxReplay, WatermarkIsTheFirstPageDrawing) {
    const std::vector<std::string> log =
        Watermark(u"V 1.0\nDS\nP \"k\" \"v\"\nPF 1000 2000\nCH 500\nFR 1 2 3 4\nNP\nSP 1\nT 5 6 first\nEP\nNP\nT 7 8 "
                  u"second\nEP\nDF\n");
    // Drawing from before the first NP is included, and everything after the first page's end is
    // left out. Properties, page format, crop height and the page calls themselves are dropped
    // too.
    EXPECT_EQ(log, (std::vector<std::string>{"BeginWatermark", "FillRect 1 2 3 4", "DrawText 5 6 first", "EndWatermark"}));
    // Without a driver nothing is drawn and nothing breaks.
    TGvxStreamRenderer alone;
    alone.DrawWatermark();
}

// Lines made to hurt: huge counts, long runs, odd characters. None may hang or crash.
TEST(GvxReplay, HostileLines) {
    std::u16string stream;
    for (const char16_t* line : {u"DP 2147483647", u"FGr 0 0 0 0 0 0 0 2147483647 1 FF", u"FGl -1 -1 -1 -1 -1 -1 -1",
                                 u"DPc", u"CPf", u"DPf", u"F", u"DB", u"P \"", u"MI \"\\", u"T", u"RT 1 2 3",
                                 u"TM 1e308 nan inf -inf 1,2,3 .", u"SP -2147483648", u"CR -1 -1 -1 -1"}) {
        stream += line;
        stream += u'\n';
    }
    // A very long run of leading spaces must not hide the command, so NP still has to begin a
    // page.
    stream += std::u16string(100000, u' ') + u"NP";
    std::vector<std::string> log = Replay(stream);
    // The page begins, and the font line read before it holds there.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "NewPage");
    EXPECT_EQ(log.back().rfind("SetFont", 0), 0u) << log.back();
    // The first line claims 2147483647 points but has no coordinates, so it draws a polygon with
    // none.
    EXPECT_EQ(log.front(), "DrawPolygon 0");
}

// A watermark's path that is never begun again (no DPb) is replayed onto every page: what it
// collects stays bounded, filled or not, and once the budget refuses it nothing more is drawn.
TEST(GvxReplay, WatermarkPathWithoutBeginStaysBounded) {
    const int segments = 20000;
    std::u16string lines = u"NP\nDPm 0 0\n";
    for (int i = 0; i < segments; ++i) lines += u"DPl 1 1\n";
    for (const bool filled : {true, false}) {
        SCOPED_TRACE(filled ? "filled" : "never filled");
        TUWStringList<void*> list;
        list.SetText(uwstring((lines + (filled ? u"DPf 1 0 0 1000 0 0 400\n" : u"")).c_str()));
        TGvxStreamRenderer renderer;
        TGvxStreamParser parser;
        parser.SetRenderer(&renderer);
        parser.ParseLines(list);
        std::vector<std::string> log;
        TRecordingDriver driver(&log);
        renderer.driver = &driver;
        size_t largest = 0;
        // Eight passes would collect 8 * 20,001 = 160,008 segments if nothing held the path back,
        // which is more than the limit checked below allows.
        for (int page = 0; page < 8; ++page) {
            renderer.DrawWatermark();
            // The size is taken after each page, so a peak is caught even if the path shrinks
            // later.
            largest = std::max(largest, renderer.path.size());
        }
        // The slack over the budget is one page's worth, 20,000 lines and one move.
        EXPECT_LE(largest, static_cast<size_t>(TGvxStreamRenderer::kPathRedrawBudget + segments + 1));
        int drawn = 0;
        for (const std::string& call : log) drawn += call.rfind("DrawPath", 0) == 0;
        // Drawn while the budget holds (pages one to four: 20,001 to 80,004 segments), then not.
        EXPECT_EQ(drawn, filled ? 4 : 0);
    }
}
