#include "layout/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "api/numbers.h"
#include "layouttestutil.h"
#include "output/gvx/gvxdriver.h"
#include "output/pdfdriver.h"
#include "output/postscript/psdriver.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TRecordingDriver& driver() { return *static_cast<TRecordingDriver*>(renderer.GetDriver()); }
};

TEST(DriverChoice, FormatTextsSelectTheirRow) {
    const struct {
        const char16_t* format;
        TDriverKind kind;
    } cases[] = {{u"PDF", TDriverKind::Pdf},         {u"pdf-1.4", TDriverKind::Pdf},     {u"Pdf14", TDriverKind::Pdf},
                 {u"pdf/a", TDriverKind::PdfA},       {u"PDF/A-1B", TDriverKind::PdfA},   {u"PDFA", TDriverKind::PdfA},
                 {u"gvx", TDriverKind::Gvx},          {u"ps", TDriverKind::PostScript},   {u"PDF 1.4", TDriverKind::None},
                 {u"", TDriverKind::None},            {u"XML", TDriverKind::None}};
    for (const auto& c : cases) EXPECT_EQ(DriverKindFor(c.format), c.kind) << Utf8(c.format);
}

TEST(DriverChoice, RendererMakesTheDriverOrStaysInert) {
    std::string out;
    bool ok = false;
    TPRTRenderer pdf(nullptr, u"pdf", &out, ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(dynamic_cast<TPDFOutputDriver*>(pdf.GetDriver()), nullptr);
    TPRTRenderer gvx(nullptr, u"GVX", &out, ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(dynamic_cast<TGVXOutputDriver*>(gvx.GetDriver()), nullptr);
    TPRTRenderer ps(nullptr, u"ps", &out, ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(dynamic_cast<TPSOutputDriver*>(ps.GetDriver()), nullptr);
    TPRTRenderer pdfa(nullptr, u"pdf/a", &out, ok);
    EXPECT_TRUE(ok);
    auto* pdfaDriver = dynamic_cast<TPDFOutputDriver*>(pdfa.GetDriver());
    ASSERT_NE(pdfaDriver, nullptr);
    EXPECT_TRUE(pdfaDriver->Document()->IsPDFA());
    // Texts that select no driver give ok false and a renderer on which every call is ignored.
    for (const char16_t* format : {u"PDF 1.4", u"DOCX"}) {
        TPRTRenderer none(nullptr, format, &out, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(none.GetDriver(), nullptr);
        none.NewPage();
        none.FillRect(0, 0, 10, 10);
        none.DrawText(0, 0, u"x");
        EXPECT_EQ(none.DrawFillMark(0, 0, 1, 1, 8), 0);
        EXPECT_FALSE(none.SupportsGlyphRuns());
    }
}

TEST(ParseLength, UnitsPercentagesAndFailures) {
    Rig rig;
    TPRTRenderer& r = rig.renderer;
    const struct {
        const char16_t* text;
        bool pt;  // ParseLengthPt
        int32_t expected;
    } cases[] = {{u"50%", false, 297638},   {u"2,5cm", false, 70866},   {u"10", false, 8000},     {u"10", true, 10000},
                 {u"1in", false, 72000},     {u" 5 mm ", false, 14173},  {u"20tw", false, 1000},   {u"2px", true, 1600},
                 {u"12pt", false, 12000},    {u"3em", false, 30000},     {u"12.5%", false, 0},     {u"", false, 0},
                 {u"abc", false, 0},         {u"10qq", false, 0},        {u"-1.5pt", false, -1500},
                 // far outside the 32-bit range: saturated, not wrapped
                 {u"100000000pt", false, std::numeric_limits<int32_t>::max()},
                 {u"-100000000pt", false, std::numeric_limits<int32_t>::min()}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pt ? r.ParseLengthPt(595276, c.text) : r.ParseLength(595276, c.text), c.expected) << Utf8(c.text);
    }
    EXPECT_EQ(r.ParseLength(2000000000, u"1000%"), std::numeric_limits<int32_t>::max());
    r.SetFont(u"Helvetica", 400, false, 12.0);
    EXPECT_EQ(r.ParseLength(0, u"3em"), 36000);
}

TEST(ParseFontSize, PixelsPercentOfReferenceAndDefault) {
    Rig rig;
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(12, u""), 12.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(12, u"  "), 12.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(12, u"50%"), 6.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(0, u"12pt"), 12.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(12, u"12"), 9.6);
    // A size of nothing, a negative or a huge one is refused: the text keeps the size it had.
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(std::nan(""), u"50%"), 12.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(20, u"0pt"), 20.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(20, u"-12pt"), 20.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(20, u"1e9pt"), 20.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(0, u"0"), 12.0);
    EXPECT_DOUBLE_EQ(rig.renderer.ParseFontSize(20, u"1000pt"), 1000.0);
}

TEST(ParseColorCode, GreyNamedRgbPercentAndNothing) {
    Rig rig;
    const struct {
        const char16_t* text;
        std::string code;
    } cases[] = {{u"GREY50", std::string("G\x80", 2)},
                 {u"gray100", std::string("G\x00", 2)},
                 {u"GRAY150", std::string("G\x00", 2)},
                 {u"Gray0", std::string("G\xff", 2)},
                 {u"GRAYx", std::string("G\xff", 2)},
                 {u"gray", std::string("R\x80\x80\x80", 4)},
                 {u"red", std::string("R\xff\x00\x00", 4)},
                 {u"rgb(300,0,0)", std::string("R\xff\x00\x00", 4)},
                 {u"#0a0B0c", std::string("R\x0a\x0b\x0c", 4)},
                 {u"%00FF8000", std::string("K\x00\xff\x80\x00", 5)},
                 {u"bogus", std::string()}};
    for (const auto& c : cases) EXPECT_EQ(rig.renderer.ParseColorCode(c.text), c.code) << Utf8(c.text);
}

TEST(ColorCodes, OnlyRgbAndGreyReachTheDriver) {
    Rig rig;
    rig.renderer.SetTextColorCode(std::string("R\x01\x02\x03", 4));
    rig.renderer.SetTextColorCode(std::string("G\x07", 2));
    rig.renderer.SetFillColorCode(std::string("K\x01\x02\x03\x04", 5));
    rig.renderer.SetLineColorCode(std::string("R\x01", 2));  // too short
    rig.renderer.SetLineColorCode(std::string());
    EXPECT_EQ(rig.log, (std::vector<std::string>{"BeginDocument", "SetTextColorRGB 1 2 3", "SetTextColorGray 7"}));
}

TEST(Transform, RotatedAreaTurnsShapesIntoPolygonsAndTextIntoRotatedText) {
    Rig rig;
    TPRTRenderer& r = rig.renderer;
    r.DrawText(1000, 2000, u"plain");
    r.ComposeRotation(90, 100000, 200000);
    r.DrawText(100000, 200000, u"turned");
    r.DrawRect(100000, 200000, 10000, 5000, 500);
    r.FillRect(100000, 200000, 10000, 5000);
    r.ClipRect(100000, 200000, 10000, 5000);
    r.DrawLine(100000, 200000, 110000, 200000, 300);
    r.ResetTransform();
    r.DrawText(1000, 2000, u"plain again");
    r.FillRect(1, 2, 3, 4);

    const auto& log = rig.log;
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[1], "DrawText 1000 2000 plain");
    // The origin stays where it is (give or take the truncation of a rounding error).
    int x = 0, y = 0, angle = 0;
    ASSERT_EQ(std::sscanf(log[2].c_str(), "DrawRotatedText %d %d %d", &x, &y, &angle), 3) << log[2];
    EXPECT_NEAR(x, 100000, 1);
    EXPECT_NEAR(y, 200000, 1);
    EXPECT_EQ(angle, 90);
    EXPECT_EQ(log[3].rfind("DrawPolygon (", 0), 0u) << log[3];
    EXPECT_EQ(log[4].rfind("FillPolygon (", 0), 0u) << log[4];
    EXPECT_EQ(log[5].rfind("ClipPolygon (", 0), 0u) << log[5];
    // Five corners, the first repeated; the 10000-wide edge now runs upward from the origin.
    int px[5], py[5];
    ASSERT_EQ(std::sscanf(log[4].c_str(), "FillPolygon (%d,%d) (%d,%d) (%d,%d) (%d,%d) (%d,%d)", &px[0], &py[0], &px[1],
                          &py[1], &px[2], &py[2], &px[3], &py[3], &px[4], &py[4]),
              10);
    EXPECT_EQ(px[0], px[4]);
    EXPECT_EQ(py[0], py[4]);
    EXPECT_NEAR(px[1], 100000, 1);
    EXPECT_NEAR(py[1], 190000, 1);
    EXPECT_NEAR(px[3], 105000, 1);
    EXPECT_NEAR(py[3], 200000, 1);
    int lx1, ly1, lx2, ly2, lw;
    ASSERT_EQ(std::sscanf(log[6].c_str(), "DrawLine %d %d %d %d %d", &lx1, &ly1, &lx2, &ly2, &lw), 5);
    EXPECT_NEAR(lx2, 100000, 1);
    EXPECT_NEAR(ly2, 190000, 1);
    EXPECT_EQ(log[7], "DrawText 1000 2000 plain again");
    EXPECT_EQ(log[8], "FillRect 1 2 3 4");
}

TEST(Transform, RotationsAddUpAndHugeCornersSaturate) {
    Rig rig;
    rig.renderer.ComposeRotation(30, 0, 0);
    rig.renderer.ComposeRotation(60, 0, 0);
    EXPECT_EQ(rig.renderer.GetRotation(), 90);
    rig.renderer.FillRect(2147483000, 0, 2147483000, 10);  // corners beyond 32 bits
    ASSERT_EQ(rig.log.size(), 2u);
    EXPECT_NE(rig.log[1].find("-2147483648"), std::string::npos) << rig.log[1];
}

TEST(Conversions, ClampAndNaN) {
    EXPECT_EQ(ClampToInt32(std::nan("")), 0);
    EXPECT_EQ(ClampToInt32(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ClampToInt32(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ClampToInt32(-2.9), -2);
    EXPECT_EQ(RoundToInt32(-2.5), -3);
    EXPECT_EQ(RoundToInt32(2.5), 3);
}

TEST(Forwarding, EmptyMetaInfoAndUnnamedFieldsAreDropped) {
    Rig rig;
    TPRTRenderer& r = rig.renderer;
    r.SetMetaInfo(u"", u"", u"");
    r.SetMetaInfo(u"", u"t", u"");
    r.MarkField(u"", 1, 2, 3, 4);
    r.ComposeRotation(45, 0, 0);
    r.MarkField(u"F", 1, 2, 3, 4);  // not transformed
    r.NewPage();
    r.SelectPage(2);
    r.SetPageFormat(5, 6);
    r.SetCropHeight(7);
    r.SetProperty(u"k", u"v");
    r.BeginSVGGroup(1, u"e");
    r.EndSVGGroup();
    r.EndPage();
    r.EndDocumentContent();
    r.FinishDocument();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"BeginDocument", "SetMetaInfo  t ", "MarkField F 1 2 3 4", "NewPage",
                                                 "SelectPage 2", "SetPageFormat 5 6", "SetCropHeight 7",
                                                 "SetProperty k v", "BeginSVGGroup 1 e", "EndSVGGroup", "EndPage",
                                                 "EndDocumentContent", "FinishDocument"}));
}

TEST(StyledPath, GradientOnlyWhenThereIsOne) {
    Rig rig;
    TSVGStyle style;
    style.strokeColor = std::string("R\x01\x02\x03", 4);
    style.fillColor = std::string("G\x40", 2);
    TDRV_LinearGradient gradient;
    gradient.stops.resize(2);
    const TDRV_LinearGradient stopless;
    TPathCommands path;
    rig.renderer.DrawStyledPath(path, style, &gradient, true);
    rig.renderer.DrawStyledPath(path, style, nullptr, true);  // a pattern: no gradient to copy
    rig.renderer.DrawStyledPath(path, style, nullptr, false);
    rig.renderer.DrawStyledPath(path, style, &stopless, true);  // paints nothing: no fill colour either
    EXPECT_EQ(rig.log, (std::vector<std::string>{"BeginDocument", "SetLineColorRGB 1 2 3", "SetFillGradient", "DrawPath 0",
                                                 "SetLineColorRGB 1 2 3", "SetFillColorGray 64", "DrawPath 0",
                                                 "SetLineColorRGB 1 2 3", "SetFillColorGray 64", "DrawPath 0",
                                                 "SetLineColorRGB 1 2 3", "DrawPath 0"}));
}

TEST(FillMarks, ZAndXShapesInBlack) {
    Rig rig;
    EXPECT_EQ(rig.renderer.DrawFillMark(10, 20, 100, 50, 8), 0);
    EXPECT_EQ(rig.renderer.DrawFillMark(10, 20, 100, 50, 9), 0);
    EXPECT_NE(rig.renderer.DrawFillMark(10, 20, 100, 50, 7), 0);
    EXPECT_EQ(rig.log, (std::vector<std::string>{"BeginDocument", "SetLineColorGray 0", "DrawLine 10 20 110 20 1000",
                                                 "DrawLine 110 20 10 70 1000", "DrawLine 10 70 110 70 1000",
                                                 "SetLineColorGray 0", "DrawLine 10 20 110 70 1000",
                                                 "DrawLine 10 70 110 20 1000"}));
}

TEST(Leaders, MarksFillTheWidthFlushLeftOrRight) {
    Rig rig;
    TPRTRenderer& r = rig.renderer;
    r.DrawLeader(0, 0, 10000, 1000, 4, 0);  // no font: nothing to measure with
    r.SetFont(u"Helvetica", 400, false, 10.0);
    const int32_t dot = r.GraphicsState().GetTextWidth(u".");
    ASSERT_GT(dot, 0);
    r.DrawLeader(1000, 500, 3 * dot + dot / 2, 1000, 4, 0);
    r.DrawLeader(1000, 500, 3 * dot + dot / 2, 1000, 4, 1);
    r.DrawLeader(1000, 500, dot - 1, 1000, 5, 0);  // narrower than one mark
    r.DrawLeader(1000, 5000, 8000, 1000, 6, 0);
    r.DrawLeader(1000, 5000, 8000, 1000, 2, 0);  // no such kind
    EXPECT_EQ(rig.log, (std::vector<std::string>{"BeginDocument", "DrawText 1000 500 ...",
                                                 "DrawText " + std::to_string(1000 + dot / 2) + " 500 ...",
                                                 "FillRect 1000 4850 8000 -300"}));
}

TEST(CharPositions, RunningWidthsAndTheOldVersionQuirk) {
    Rig rig;
    TFakeContext context;
    rig.renderer.SetContext(&context);
    std::vector<int64_t> positions;
    EXPECT_EQ(rig.renderer.GetCharPositions(u"AB", positions), 0);  // no font yet
    EXPECT_TRUE(positions.empty());
    rig.renderer.SetFont(u"Helvetica", 400, false, 10.0);
    // Helvetica: A 667, B 667, C 722 thousandths of an em.
    context.layoutVersion = 6.0;
    EXPECT_EQ(rig.renderer.GetCharPositions(u"ABC", positions), 20560);
    EXPECT_EQ(positions, (std::vector<int64_t>{6670, 13340, 20560}));
    // Up to 4.0 the first entry stays unscaled.
    context.layoutVersion = 4.0;
    EXPECT_EQ(rig.renderer.GetCharPositions(u"ABC", positions), 20560);
    EXPECT_EQ(positions, (std::vector<int64_t>{667, 13340, 20560}));
    EXPECT_EQ(rig.renderer.GetCharPositions(u"", positions), 0);
}

TEST(Fonts, UnknownFamilyFallsBackAndMetricsNeedAFont) {
    Rig rig;
    EXPECT_EQ(rig.renderer.FontHeight(), 0);
    EXPECT_EQ(rig.renderer.FontAscent(), 0);
    rig.renderer.SetFont(u"Times", 700, true, 20.0);
    EXPECT_EQ(rig.renderer.GraphicsState().fontSize, 20.0);
    EXPECT_GT(rig.renderer.FontHeight(), rig.renderer.FontAscent());
    EXPECT_GT(rig.renderer.FontAscent(), 10000);
}

// Reads a 72 dpi rendering of page 1: one pixel a point.
struct Raster {
    int width = 0, height = 0;
    std::string pixels;
    bool Load(const std::string& pdf, const std::string& dir) {
        std::string out;
        if (RunProgram({"pdftoppm", "-r", "72", "-singlefile", pdf, dir + "/page"}, out) != 0) return false;
        std::string ppm;
        if (FILE* f = std::fopen((dir + "/page.ppm").c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) ppm.append(buf, n);
            std::fclose(f);
        }
        int maxval = 0, consumed = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return false;
        pixels = ppm.substr(static_cast<size_t>(consumed) + 1);
        return pixels.size() >= static_cast<size_t>(width * height * 3);
    }
    std::array<int, 3> At(int x, int y) const {
        const size_t i = static_cast<size_t>((y * width + x) * 3);
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

TEST(RealPdf, FillAndTextThroughTheRenderer) {
    const std::string dir = ScratchFolder("renderer");
    std::string bytes;
    bool ok = false;
    {
        TPRTRenderer r(nullptr, u"PDF", &bytes, ok);
        ASSERT_TRUE(ok);
        r.NewPage();
        r.SetFillColorCode(r.ParseColorCode(u"rgb(255,0,0)"));
        r.FillRect(r.ParseLength(0, u"100pt"), r.ParseLength(0, u"200pt"), r.ParseLength(0, u"50pt"),
                   r.ParseLength(0, u"30pt"));
        r.GetDriver()->SetFont(u"Helvetica", 400, false, 12.0, false);
        r.SetTextColorCode(r.ParseColorCode(u"GRAY100"));
        r.DrawText(72000, 400000, u"Renderer text");
        r.EndPage();
        r.EndDocumentContent();
        r.FinishDocument();
    }
    const std::string path = dir + "/renderer.pdf";
    WriteFile(path, bytes);
    std::string out;
    EXPECT_EQ(RunProgram({"qpdf", "--check", path}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdftotext", path, "-"}, out), 0);
    EXPECT_NE(out.find("Renderer text"), std::string::npos) << out;
    Raster raster;
    ASSERT_TRUE(raster.Load(path, dir));
    EXPECT_EQ(raster.At(125, 215), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(raster.At(125, 195), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(raster.At(155, 215), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
