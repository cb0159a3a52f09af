// The PostScript driver: what each call hands to the page (y flipped, suppressed while
// drawing is off), properties, page selection, balanced clips, images and patterns named
// in order and loaded once; and what Ghostscript paints for polygons, gradients, EPS and PNG
// images placed through it.
#include "output/postscript/psdriver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "fonts/fontinfo.h"
#include "fonts/ttffont.h"
#include "graphics/pdfimage.h"

using namespace qvt;

namespace {

// Driver coordinates are integers in thousandths of a point, with y growing down from the page's
// top. A4 is thus 595.276 by 841.890 points in the page content, and a y of 20000 comes out as
// 841.890 - 20.000 = 821.890.
constexpr int32_t kA4W = 595276, kA4H = 841890;

// HOME must be set, since a std::string can't be built from a null pointer. The files put here
// have fixed names and are overwritten by the next writer, so each result has to be read before
// the next one is made.
std::string ScratchDir() {
    const std::string dir = std::string(std::getenv("HOME")) + "/psdriver_test";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

// A file that can't be opened gives an empty string, so a failed tool run shows up in the caller's
// checks on the contents.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Error output is merged into the result and the exit status is appended as text. Comparing with
// "rc=0\n" therefore demands both success and complete silence: a Ghostscript warning with status
// 0 fails the comparison too.
std::string Shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1; echo rc=$?").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The search resumes one character after each hit, so overlapping matches would count separately
// ("aa" in "aaa" gives 2). Case matters, which is what lets the clip test tell "q\n" from "Q\n".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Image bytes by name; counts how often each is loaded.
class TFakeRegistry : public IDRVImageRegistry {
public:
    // Each name maps to the file's bytes and the image kind reported with them.
    std::map<std::u16string, std::pair<std::string, int32_t>> files;
    std::map<std::u16string, int> loads;
    // Only the name decides; the folder arguments are ignored. An unknown name gives a null stream
    // and kImageNone.
    TImageBytes LoadImageStream(const uwstring&, const uwstring&, const uwstring& name, const uwstring&,
                                const uwstring&, int32_t& kind) override {
        const std::u16string key(name.getBuffer(), static_cast<size_t>(name.length()));
        // Counted before the lookup, so failed requests count as loads as well.
        ++loads[key];
        auto it = files.find(key);
        if (it == files.end()) {
            kind = kImageNone;
            return nullptr;
        }
        kind = it->second.second;
        // Each call hands out a fresh copy of the bytes, so what the driver keeps doesn't depend
        // on the map.
        return std::make_shared<const std::string>(it->second.first);
    }
    // Passes through LoadImageStream, so named objects are found in the same map and counted in
    // the same way.
    TImageBytes RequestNamedImage(const uwstring& name, int32_t& kind) override {
        return LoadImageStream(u"", u"", name, u"", u"", kind);
    }
    std::unique_ptr<TDRV_Image> MakeDriverImage(const TImageBytes& bytes, int32_t kind) override {
        return std::make_unique<TPDFImage>(bytes, kind, true);
    }
    // The registry that was installed before the test; the image fixture puts it back in TearDown.
    IDRVImageRegistry* previous = nullptr;
};

// The driver holds a pointer to the string it writes to, so out must stay declared before driver:
// members are built in order of declaration and destroyed in reverse.
struct TDriverFixture : ::testing::Test {
    std::string out;
    TPSOutputDriver driver{nullptr, &out};
    // Not owned: the document's page list owns the page, and this is null until NewA4Page runs.
    TPSPage* page = nullptr;
    void NewA4Page() {
        driver.NewPage();
        driver.SetPageFormat(kA4W, kA4H);
        page = driver.psDocument->currentPage;
    }
    std::string Finish() {
        driver.FinishDocument();
        return out;
    }
};

using PSDriver = TDriverFixture;

// The steps share one page and depend on their order. The text leaves its text block open, and the
// next drawing call has to close it, which is why the rectangle's expected output begins with "ET
// Q".
TEST_F(PSDriver, FlipsYAndNegatesHeights) {
    NewA4Page();
    driver.SetFont(u"Helvetica", 400, false, 10, false);
    driver.DrawText(10000, 20000, u"Hi");
    EXPECT_NE(page->content.find("10.000 821.890 (Hi) Tshow\n"), std::string::npos) << page->content;
    driver.DrawRect(1000, 2000, 3000, 5000, 500);
    EXPECT_NE(page->content.find("ET Q\n1.000 839.890 3.000 -5.000 re\n0.500 w S\n"), std::string::npos)
        << page->content;
    // Near the bottom edge: 841.890 - 841.640 leaves 0.250. The height turns negative (-0.125)
    // because the rectangle still extends down from its top edge.
    driver.FillRect(500, 841640, 750, 125);
    EXPECT_NE(page->content.find("0.500 0.250 0.750 -0.125 re\nf\n"), std::string::npos);
    driver.DrawLine(0, 0, 1000, 1000, 250);
    EXPECT_NE(page->content.find("0.000 841.890 m \n1.000 840.890 l\n0.250 w S\n"), std::string::npos);
    // Only the position is flipped; the angle is passed on as it is.
    driver.DrawRotatedText(0, 0, 90, u"R");
    EXPECT_NE(page->content.find("0.000 841.890 90 (R) Rshow\n"), std::string::npos);
}

TEST_F(PSDriver, SuppressionLeavesThePageAlone) {
    NewA4Page();
    driver.SetViewOnly(1);
    // Taken after drawing is switched off and before the calls under test, so the comparison
    // covers just what those calls write.
    const std::string before = page->content;
    driver.SetFont(u"Helvetica", 400, false, 10, false);
    driver.DrawText(0, 0, u"x");
    driver.DrawLine(0, 0, 1, 1, 1);
    driver.FillRect(0, 0, 1, 1);
    driver.ClipRect(0, 0, 1, 1);
    driver.ResetClip();
    driver.SetFillColorRGB(255, 0, 0);
    driver.FillPolygon({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(page->content, before);
    // Colour and font must not be recorded in the graphics state either. If they were, the state
    // would claim settings that the page content never received.
    EXPECT_EQ(page->graphicsState.fillColor, nullptr);
    EXPECT_EQ(page->graphicsState.currentFont, nullptr);
    // Clip paths still reach the page: their q and Q must pair with the renderer's calls.
    driver.BeginClipPath();
    driver.EndClipPath(true);
    driver.RestoreClip();
    // The true given to EndClipPath selects the even-odd rule, hence eoclip, and newpath then
    // drops the path so that it isn't painted. BeginClipPath writes the q and RestoreClip the
    // matching Q.
    EXPECT_EQ(page->content, before + "q\nh eoclip newpath\n\nQ\n");
}

// All rows run on one driver, so each starts from the state the row before left. The Append row
// returns the mode to 1, which makes the 0 after TRUNCATE a real change, and the last row shows
// that a value other than "true" ends the suppression. Keys and values match in either case.
TEST_F(PSDriver, Properties) {
    EXPECT_EQ(driver.GetOutputMode(), 1);
    const struct {
        const char16_t* key;
        const char16_t* value;
        int32_t mode;
        bool suppressed;
    } cases[] = {
        {u"FILEOPENMODE", u"replace", 0, false}, {u"FILEOPENMODE", u"overwrite", 0, false},
        {u"fileopenmode", u"Append", 1, false},   {u"FILEOPENMODE", u"TRUNCATE", 0, false},
        {u"DEBUG", u"true", 0, true},             {u"debug", u"yes", 0, false},
    };
    for (const auto& c : cases) {
        driver.SetProperty(c.key, c.value);
        EXPECT_EQ(driver.GetOutputMode(), c.mode) << uwstring(c.value).ToUTF8();
        EXPECT_EQ(driver.suppressDrawing, c.suppressed);
    }
    // With no page yet, the bin is kept on the document as NEXTPAPERBIN and the next new page
    // takes it over. Once a page is current, the same property goes straight to that page.
    driver.SetProperty(u"PAPERBIN", u"BIN0");
    EXPECT_EQ(driver.psDocument->GetProperty(u"NEXTPAPERBIN").ToUTF8(), "BIN0");
    NewA4Page();
    EXPECT_EQ(page->GetProperty(u"paperbin").ToUTF8(), "BIN0");
    driver.SetProperty(u"PAPERBIN", u"BIN1");
    EXPECT_EQ(page->GetProperty(u"paperbin").ToUTF8(), "BIN1");
    driver.SetProperty(u"PPDFILE", u"x.ppd");
    EXPECT_EQ(driver.psDocument->GetProperty(u"ppdfile").ToUTF8(), "x.ppd");
}

// BeginDocument starts a new part after the three existing pages, so SelectPage(1) means the
// fourth page, pages[3]. Number 2 lies past the end and leaves no current page instead of keeping
// the old one.
TEST_F(PSDriver, SelectPageCountsFromTheDocumentPart) {
    for (int i = 0; i < 3; ++i) NewA4Page();
    driver.BeginDocument();
    NewA4Page();
    driver.SelectPage(1);
    EXPECT_EQ(driver.psDocument->currentPage, driver.psDocument->pages[3].get());
    driver.SelectPage(2);
    EXPECT_EQ(driver.psDocument->currentPage, nullptr);
    driver.DrawText(0, 0, u"nowhere");  // no page: nothing, no crash
}

// Every sequence of clip calls leaves each page with as many "Q" as "q" once it is left,
// and Ghostscript runs the file clean.
TEST(PSDriverClips, BalancedOverClipSequences) {
    // Each letter is one call, decoded by the switch below: R clips to a rectangle, Z resets the
    // clip, P begins and ends an empty clip path, r restores, T draws text and Y clips to a
    // polygon. Some sequences are lopsided on purpose, such as a lone "r" with nothing to restore
    // or "RP", which never restores.
    const std::vector<std::string> sequences = {
        "R", "RR", "RZ", "Z", "ZZ", "RP", "PRr", "Pr", "r", "PPrr", "RTZ", "TRTZT", "Y", "YR", "RY", "PYr", "RPRr",
    };
    for (const std::string& sequence : sequences) {
        std::string out;
        TPSOutputDriver driver(nullptr, &out);
        driver.NewPage();
        driver.SetPageFormat(100000, 100000);
        driver.SetFont(u"Helvetica", 400, false, 10, false);
        TPathCommands none;
        TSVGStyle style;
        for (char c : sequence) {
            switch (c) {
                case 'R': driver.ClipRect(1000, 1000, 50000, 50000); break;
                case 'Z': driver.ResetClip(); break;
                case 'P':
                    driver.BeginClipPath();
                    driver.EndClipPath(false);
                    break;
                case 'r': driver.RestoreClip(); break;
                case 'T': driver.DrawText(2000, 2000, u"t"); break;
                case 'Y': driver.ClipPolygon({{0, 0}, {50000, 0}, {0, 50000}}); break;
            }
        }
        // The page has to be ended before counting, because levels still open at that point are
        // closed only as the page is left.
        driver.EndPage();
        const std::string& content = driver.psDocument->pages[0]->content;
        // A text block opens with "q BT" and closes with "ET Q". Its opening isn't matched by
        // "q\n" and needs a count of its own, while its closing is already included in "Q\n".
        EXPECT_EQ(Count(content, "q\n") + Count(content, "q BT\n"), Count(content, "Q\n")) << sequence << "\n"
                                                                                          << content;
        driver.FinishDocument();
        const std::string path = ScratchDir() + "/clips.ps";
        std::ofstream(path, std::ios::binary) << out;
        // The nullpage device runs the whole program without producing an image, so a PostScript
        // error still shows in the output or the status.
        EXPECT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path + "'"), "rc=0\n") << sequence;
    }
}

// --- pixels ------------------------------------------------------------------------------

struct TRaster {
    int width = 0, height = 0;
    std::string rgb;
    // (x, y) in points from the top left at 72 dpi.
    unsigned char R(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    unsigned char G(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + 1]; }
    unsigned char B(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + 2]; }
    // The limits of 64 here and 240 in White leave room for small colour deviations; a middle tone
    // is neither dark nor white.
    bool Dark(int x, int y) const { return R(x, y) < 64 && G(x, y) < 64 && B(x, y) < 64; }
    bool White(int x, int y) const { return R(x, y) > 240 && G(x, y) > 240 && B(x, y) > 240; }
};

// Paints the document twice. The PPM is parsed into the returned raster and its run must be silent
// and successful; the PNG stays in the scratch directory and its result isn't checked.
TRaster Render(const std::string& ps, const std::string& name) {
    const std::string dir = ScratchDir();
    std::ofstream(dir + "/" + name + ".ps", std::ios::binary) << ps;
    const std::string result = Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r72 -o '" + dir + "/" + name +
                                     ".ppm' '" + dir + "/" + name + ".ps'");
    EXPECT_EQ(result, "rc=0\n") << name;
    Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r72 -o '" + dir + "/" + name + ".png' '" + dir + "/" +
          name + ".ps'");
    const std::string ppm = ReadAll(dir + "/" + name + ".ppm");
    TRaster raster;
    // "P6", width, height, maximum, each after blanks or "#" comment lines, then one blank.
    size_t at = 0;
    // Returns the next header word and leaves the position on the blank behind it, which the start
    // of the pixel data below relies on.
    auto next = [&]() {
        while (at < ppm.size() && (std::isspace(static_cast<unsigned char>(ppm[at])) || ppm[at] == '#')) {
            if (ppm[at] == '#')
                at = ppm.find('\n', at);
            else
                ++at;
        }
        const size_t start = at;
        while (at < ppm.size() && !std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
        return ppm.substr(start, at - start);
    };
    EXPECT_EQ(next(), "P6");
    raster.width = std::stoi(next());
    raster.height = std::stoi(next());
    // Skips the maximum sample value; the size check below confirms one byte per sample.
    next();
    // Exactly one blank is stepped over. Skipping all blanks would also swallow leading pixel
    // bytes that happen to have a blank's value. The min keeps substr from throwing when the file
    // ends after the header.
    raster.rgb = ppm.substr(std::min(at + 1, ppm.size()));
    EXPECT_EQ(raster.rgb.size(), static_cast<size_t>(raster.width) * raster.height * 3) << name;
    return raster;
}

TEST(PSDriverPixels, TriangleAndHexagonFill) {
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(200000, 100000);
    driver.SetFillColorGray(0);
    // The long side runs along x + y = 100 (in points). The probe (20, 20) sums to 40 and lies
    // inside, while (80, 80) sums to 160 and lies outside.
    driver.FillPolygon({{10000, 10000}, {90000, 10000}, {10000, 90000}});
    TDriverPoints hexagon;
    for (const auto& [x, y] : {std::pair{120000, 50000}, {135000, 20000}, {165000, 20000}, {180000, 50000},
                               {165000, 80000}, {135000, 80000}})
        hexagon.push_back({x, y});
    driver.FillPolygon(hexagon);
    driver.SetLineColorGray(0);
    driver.DrawPolygon({{10000, 95000}, {190000, 95000}}, 1000);  // two points: a closed line
    driver.FinishDocument();
    const TRaster r = Render(out, "polygons");
    ASSERT_EQ(r.width, 200);
    EXPECT_TRUE(r.Dark(20, 20));   // inside the triangle, near its right angle
    EXPECT_TRUE(r.White(80, 80));  // beyond its long side
    EXPECT_TRUE(r.Dark(150, 50));  // the hexagon's middle
    // The edge from (120, 50) to (135, 20) is at x = 134 where y is 22, so 122 is well to its left
    // although it lies within the hexagon's bounding box.
    EXPECT_TRUE(r.White(122, 22));  // outside its cut corner
    // The line is 1 point thick and centred on y = 95, so it covers 94.5 to 95.5 and reaches into
    // pixel row 95.
    EXPECT_TRUE(r.Dark(100, 95));
}

TEST(PSDriverPixels, GradientEndsAndAnUnpaintedPath) {
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(200000, 100000);
    TDRV_LinearGradient g;
    // The gradient is stretched over the box of the painted path, here x from 20 to 180, and not
    // over the page.
    g.units = TDRV_Gradient::ObjectBoundingBox;
    // The length 4 is needed because the colour strings contain zero bytes: without it, the string
    // would end at the first of them.
    g.stops = {{0, std::string("R\xff\x00\x00", 4), 1}, {1, std::string("R\x00\x00\xff", 4), 1}};
    driver.SetFillGradient(g, TSVGStyle());
    // TPathCommands holds plain pointers, so this vector must outlive every path built from it.
    // Growing it moves only the unique_ptrs, and the pointers already handed out stay valid.
    std::vector<std::unique_ptr<TPathCommand>> owned;
    // As used here, kind 0 moves, 1 draws a line and 2 closes the path. The arguments are in
    // points, unlike the thousandths taken by the integer calls.
    auto segment = [&](int32_t kind, std::vector<double> args) {
        auto c = std::make_unique<TPathCommand>();
        c->kind = kind;
        for (double a : args) c->args.push_back(std::make_unique<TPathDouble>(a));
        owned.push_back(std::move(c));
        return owned.back().get();
    };
    TPathCommands box = {segment(0, {20, 20}), segment(1, {180, 20}), segment(1, {180, 80}), segment(1, {20, 80}),
                         segment(2, {})};
    TSVGStyle fill;
    fill.fill = 1;
    driver.DrawPath(box, fill);
    // fill="none" stroke="none": nothing at all, though a colour is set.
    driver.SetFillColorGray(0);
    TSVGStyle nothing;
    const size_t before = driver.psDocument->currentPage->content.size();
    driver.DrawPath({segment(0, {0, 0}), segment(1, {200, 100})}, nothing);
    EXPECT_EQ(driver.psDocument->currentPage->content.size(), before);
    driver.FinishDocument();
    // The later gray colour and the unpainted path must not bring the pattern in a second time.
    EXPECT_EQ(Count(out, "makepattern setpattern"), 1u);
    const TRaster r = Render(out, "gradient");
    // Near the left end, (22 - 20) / 160 is about 1% of the way, so the colour is still almost
    // pure red; x = 178 is about 99% of the way and almost pure blue.
    EXPECT_GT(r.R(22, 50), 220);
    EXPECT_LT(r.B(22, 50), 40);
    EXPECT_GT(r.B(178, 50), 220);
    EXPECT_LT(r.R(178, 50), 40);
    EXPECT_TRUE(r.White(10, 10));
}

// The registry is a global pointer, and this one dies with the fixture. It has to be uninstalled
// after each test or later tests would reach a destroyed object.
struct PSDriverImages : ::testing::Test {
    TFakeRegistry registry;
    void SetUp() override {
        // The old registry must be read before the new one is set, or there would be nothing to
        // restore.
        registry.previous = GetDriverImageRegistry();
        SetDriverImageRegistry(&registry);
    }
    void TearDown() override { SetDriverImageRegistry(registry.previous); }
    // A file Ghostscript makes from a small drawing.
    static std::string Made(const std::string& device, const std::string& ps, const std::string& extra = "") {
        const std::string dir = ScratchDir();
        std::ofstream(dir + "/in.ps") << ps;
        const std::string result = Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=" + device + " " + extra +
                                         " -o '" + dir + "/made' '" + dir + "/in.ps'");
        EXPECT_EQ(result, "rc=0\n");
        return ReadAll(dir + "/made");
    }
};

TEST_F(PSDriverImages, EPSInItsBoxPNGLikeRasterLoadedOnceNamedInOrder) {
    // A black square on the left half of a 200 x 100 box (a dot marks its far corner).
    registry.files[u"square.eps"] = {
        Made("eps2write", "%!PS\n<</PageSize [200 100]>> setpagedevice 0 0 100 100 rectfill 199 99 1 1 rectfill showpage\n"),
        kImageEPS};
    // At 72 dpi the 20 point page becomes an image of 20 by 20 pixels.
    registry.files[u"red.png"] = {
        Made("png16m", "%!PS\n<</PageSize [20 20]>> setpagedevice 1 0 0 setrgbcolor 0 0 20 20 rectfill showpage\n",
             "-r72"),
        kImagePNG};
    // The header is that of an EPS, but there is no bounding box, so nothing tells how to scale it
    // into the target rectangle.
    registry.files[u"broken.eps"] = {"%!PS-Adobe-3.0 EPSF-3.0\nno box here\n", kImageEPS};
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(400000, 200000);
    // The EPS into (100, 50)..(300, 150): its square fills (100..200, 50..150).
    driver.DrawImage(100000, 50000, 200000, 100000, u"p", u"", u"square.eps", 0, 0);
    // The same image is drawn at two places, which must cost one load and one definition but give
    // two uses of the form.
    driver.DrawImage(10000, 10000, 20000, 20000, u"p", u"", u"red.png", 0, 0);
    driver.DrawImage(350000, 10000, 20000, 20000, u"p", u"", u"red.png", 0, 0);
    // Clears whatever earlier calls left behind, so that the 0 checked after the next draw belongs
    // to the broken EPS.
    ClearErrorState();
    driver.DrawImage(0, 0, 10, 10, u"p", u"", u"broken.eps", 0, 0);
    EXPECT_EQ(GetErrorCode(), 0);  // left out with a warning to the document, no error
    driver.DrawImage(0, 0, 10, 10, u"p", u"", u"broken.eps", 0, 0);
    // The fake registry sets no error itself, so the 451 checked below comes from the driver's
    // handling of the name.
    driver.DrawImage(0, 0, 10, 10, u"p", u"", u"../missing.png", 0, 0);
    EXPECT_EQ(registry.loads[u"red.png"], 1);
    EXPECT_EQ(registry.loads[u"broken.eps"], 2);  // not kept: asked again
    EXPECT_EQ(GetErrorCode(), 451);              // the name leaving the image folders
    // Neither the broken nor the missing image takes a number; the two good ones are numbered from
    // 0 in the order they were first drawn.
    ASSERT_EQ(driver.psDocument->images.size(), 2u);
    EXPECT_EQ(driver.psDocument->images[0].second->name, "Im0");
    // The key joins the folder, the empty second part and the file name with underscores: "p" is
    // upper-cased to P, the empty part leaves the double underscore, and square.eps is unchanged.
    EXPECT_EQ(driver.psDocument->images[0].first.ToUTF8(), "PS_P__square.eps"); // a file keeps its name's case
    EXPECT_EQ(driver.psDocument->images[1].second->name, "Im1");
    driver.FinishDocument();
    EXPECT_EQ(Count(out, "%%BeginDocument: included EPS\n"), 1u);
    EXPECT_EQ(Count(out, "Im1Form bvexecform\n"), 2u);
    const TRaster r = Render(out, "images");
    // The drawing is placed at its own size, 200 by 100. Its black half covers x from 100 to 200,
    // so 150 is dark, 250 falls in the empty half and 90 lies left of the box.
    EXPECT_TRUE(r.Dark(150, 100));
    EXPECT_TRUE(r.White(250, 100));
    EXPECT_TRUE(r.White(90, 100));
    EXPECT_GT(r.R(20, 20), 220);
    EXPECT_LT(r.G(20, 20), 40);
    EXPECT_GT(r.R(360, 20), 220);
}

// A PNG with transparency is laid onto white; a named object draws the host's image.
TEST_F(PSDriverImages, TransparentPNGAndNamedObject) {
    // Only the square from 5 to 15 is painted, and the rim around it stays transparent. Drawn at
    // 20 with twice the size, the blue covers 30 to 50 on the page.
    registry.files[u"dot"] = {
        Made("pngalpha", "%!PS\n<</PageSize [20 20]>> setpagedevice 0 0 1 setrgbcolor 5 5 10 10 rectfill showpage\n",
             "-r72"),
        kImagePNG};
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(100000, 100000);
    driver.SetFillColorGray(0);
    // The page is made black first; on white paper a transparent rim would look the same as one
    // laid onto white.
    driver.FillRect(0, 0, 100000, 100000);
    driver.DrawNamedObject(20000, 20000, 40000, 40000, u"dot");
    driver.FinishDocument();
    const TRaster r = Render(out, "alpha");
    EXPECT_TRUE(r.White(25, 25));  // the transparent rim: white, not the black below
    EXPECT_GT(r.B(40, 40), 220);   // the opaque middle
    EXPECT_LT(r.R(40, 40), 40);
    EXPECT_TRUE(r.Dark(10, 10));   // outside the image
}

}  // namespace

namespace {

// Glyphs where the advances leave them share one show; a glyph moved off that place (a
// kerning pair, a mark) starts a show of its own. A font no resource defines still prints.
TEST(PSDriverText, GlyphRunsKeepTheirPositions) {
    TPRT_TTFFontUnicode font("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", "Identity-H", true);
    ASSERT_FALSE(font.failed);
    const TGlyph* a = font.FindGlyph(u'A');
    const TGlyph* v = font.FindGlyph(u'V');
    ASSERT_TRUE(a && v);
    const float size = 10;
    // Advances are in thousandths of the font size, so multiplying by size / 1000 gives points,
    // the unit of the glyph positions.
    const float advanceA = static_cast<float>(font.GlyphAdvance(a->glyphId)) * size / 1000.0f;
    // The string carries glyph ids in place of characters; the readable text is passed to
    // DrawGlyphText separately.
    uwstring glyphs;
    glyphs += static_cast<char16_t>(a->glyphId);
    glyphs += static_cast<char16_t>(v->glyphId);
    glyphs += static_cast<char16_t>(a->glyphId);
    const struct {
        float kern;  // points the V is moved by
        size_t shows;
    } cases[] = {{0.0f, 1}, {-0.8f, 2}};
    for (const auto& c : cases) {
        std::string out;
        TPSOutputDriver driver(nullptr, &out);
        driver.NewPage();
        driver.SetPageFormat(200000, 100000);
        driver.SetFontObject(&font, size);
        const float advanceV = static_cast<float>(font.GlyphAdvance(v->glyphId)) * size / 1000.0f;
        // The last A follows the moved V at its normal advance, so the run breaks just once,
        // before the V. That gives two shows and not three.
        const TGlyphPositions positions = {{0.0f, 0.0f}, {advanceA + c.kern, 0.0f}, {advanceA + c.kern + advanceV, 0.0f}};
        driver.DrawGlyphText(10000, 50000, glyphs, u"AVA", {0, 1, 2}, positions);
        const std::string& content = driver.psDocument->currentPage->content;
        EXPECT_EQ(Count(content, " Tshow\n"), c.shows) << content;
        EXPECT_NE(content.find("10.000 50.000 <"), std::string::npos) << content;
        driver.FinishDocument();
        const std::string path = ScratchDir() + "/glyphs.ps";
        std::ofstream(path, std::ios::binary) << out;
        EXPECT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path + "'"), "rc=0\n");
    }
}

// What pdftotext reads from a page of lines in a font (a size each), printed to PostScript
// and made a PDF by ps2pdf; beforeFinish runs before the document is written.
std::string PrintedText(TPRT_BaseFont& font, const std::vector<std::pair<float, std::u16string>>& lines,
                        const std::function<void()>& beforeFinish = {}) {
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(kA4W, kA4H);
    // Baselines start 100 points below the top and lie 50 points apart, far enough for pdftotext
    // to report separate lines.
    int32_t y = 100000;
    for (const auto& [size, text] : lines) {
        driver.SetFontObject(&font, size);
        driver.DrawText(36000, y, uwstring(text.c_str()));
        y += 50000;
    }
    // Runs after all text is drawn but before the fonts are written out, which lets a test take
    // the font file away in between.
    if (beforeFinish) beforeFinish();
    driver.FinishDocument();
    const std::string dir = ScratchDir();
    std::ofstream(dir + "/printed.ps", std::ios::binary) << out;
    const std::string made = Shell("ps2pdf '" + dir + "/printed.ps' '" + dir + "/printed.pdf'");
    // On success the text is followed by pdftotext's form feed and the "rc=0" of Shell, so
    // expected strings end in "\frc=0\n". If ps2pdf fails or prints anything, its output is
    // returned instead and shows up in the failed comparison.
    return made == "rc=0\n" ? Shell("pdftotext -enc UTF-8 '" + dir + "/printed.pdf' -") : made;
}

// A glyph-id font no resource defines (CFF outlines; a TrueType file gone before the
// document is written) prints the characters its glyphs stand for, not its glyph ids.
TEST(PSDriverText, GlyphIdFontWithoutResourcePrintsItsCharacters) {
    const std::string gone = ScratchDir() + "/gone.ttf";
    const struct {
        std::string file;
        bool removed;
    } cases[] = {{"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", false}, {gone, true}};
    for (const auto& c : cases) {
        if (c.removed)
            ASSERT_EQ(Shell("cp /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf '" + gone + "'"),
                      "rc=0\n");
        // The copy has to exist by now, because the font reads its file here; it is deleted only
        // in the callback, when the text has been drawn.
        TPRT_TTFFontUnicode font(c.file, "Identity-H", true);
        ASSERT_FALSE(font.failed) << c.file;
        EXPECT_EQ(PrintedText(font, {{20.0f, u"Hello CFF"}, {14.0f, u"\u00dcn\u00efc\u00f6d\u00e9 42"}},
                              [&] {
                                  if (c.removed) std::remove(gone.c_str());
                              }),
                  "Hello CFF\n\u00dcn\u00efc\u00f6d\u00e9 42\n\n\frc=0\n")
            << c.file;
    }
}

// An 8-bit font no resource defines prints through a stand-in in its own encoding.
TEST(PSDriverText, EightBitFontWithoutResourceKeepsItsEncoding) {
    TPRT_TTFFont font("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "Cp1250", true, false);
    ASSERT_FALSE(font.failed);
    EXPECT_EQ(PrintedText(font, {{20.0f, u"Central \u0160\u010c\u0158\u017d \u0142\u0144"}}),
              "Central \u0160\u010c\u0158\u017d \u0142\u0144\n\n\frc=0\n");
}

// Symbol keeps its own name and encoding; Helvetica is selected by the name its resource defines.
TEST(PSDriverText, FontsAreSelectedByTheNamesTheirResourcesDefine) {
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(200000, 100000);
    driver.SetFont(u"Symbol", 400, false, 12, false);
    driver.DrawText(10000, 20000, u"a");
    // Weight 700 selects Helvetica-Bold. Its resource is a re-encoded copy named after font and
    // encoding, _Helvetica-Bold_Cp1252, and the text must select exactly that name.
    driver.SetFont(u"Helvetica", 700, false, 12, false);
    driver.DrawText(10000, 40000, u"\u00e9t\u00e9");
    driver.FinishDocument();
    EXPECT_NE(out.find("/Symbol 12.000000 Tf\n"), std::string::npos);
    // A re-encoded Symbol would carry a name with underscores and lose its built-in encoding, so
    // no such name may appear.
    EXPECT_EQ(out.find("_Symbol_"), std::string::npos);
    EXPECT_NE(out.find("/_Helvetica-Bold_Cp1252 12.000000 Tf\n"), std::string::npos);
    EXPECT_NE(out.find("Cp1252Encoding /_Helvetica-Bold_Cp1252 /Helvetica-Bold RE\n"), std::string::npos);
    const std::string path = ScratchDir() + "/fonts.ps";
    std::ofstream(path, std::ios::binary) << out;
    EXPECT_EQ(Shell("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path + "'"), "rc=0\n");
    EXPECT_NE(Shell("ps2ascii '" + path + "'").find("\xc3\xa9t\xc3\xa9"), std::string::npos);
}

}  // namespace

namespace {

// Rotated text with context is shaped like upright text: its glyph ids are shown.
TEST(PSDriverText, RotatedContextTextIsShaped) {
    TPRT_TTFFontUnicode font("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", "Identity-H", true);
    ASSERT_FALSE(font.failed);
    std::string out;
    TPSOutputDriver driver(nullptr, &out);
    driver.NewPage();
    driver.SetPageFormat(200000, 100000);
    driver.SetFontObject(&font, 10);
    driver.SetTextContext(0, u"x");
    driver.SetTextContext(1, u"y");
    // The y of 50000 on a page 100 points high stays 50.000 after the flip, and the 90 is the
    // angle expected in front of the string.
    driver.DrawRotatedContextText(10000, 50000, 0, 90, u"Af");
    const std::string& content = driver.psDocument->currentPage->content;
    // One show of the two glyph ids (an ASCII85 string), turned by 90 degrees.
    EXPECT_EQ(Count(content, "10.000 50.000 90 <~"), 1u) << content;
    EXPECT_EQ(Count(content, " Rshow\n"), 1u) << content;
    // The context serves one text only: both sides must be empty afterwards, or they would affect
    // how the next text is shaped.
    EXPECT_TRUE(driver.contextBefore.isEmpty());
    EXPECT_TRUE(driver.contextAfter.isEmpty());
}

}  // namespace
