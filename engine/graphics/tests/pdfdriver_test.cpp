// The PDF driver end to end: files written through the driver calls, checked with qpdf and
// the poppler tools, images from the real registry.
#include "output/pdfdriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "fonts/fontinfo.h"
#include "fonts/fontinstance.h"
#include "graphics/imagemanager.h"
#include "tools.h"

using namespace qvt;
using namespace qvt::testing;

namespace {


std::u16string gFixtureDir;
// Keeps the last answer alive, since FixtureResolver returns a pointer into it. The next call
// overwrites it.
std::u16string gAnswer;

// The host's resolver: names are files of the fixture folder.
const char16_t* FixtureResolver(const char16_t*, const char16_t*, const char16_t* name, const char16_t*) {
    gAnswer = gFixtureDir + u"/" + name;
    return gAnswer.c_str();
}

// The value -1 stands for a point outside the page and fails every colour check below, white
// included.
struct Rgb {
    int r = -1, g = -1, b = -1;
};

// A page rendered at 72 dpi (one pixel a point) by pdftoppm.
class Raster {
public:
    bool Load(const std::string& pdf, int page, const std::string& dir) {
        const std::string base = dir + "/page" + std::to_string(page);
        std::string out;
        if (RunTool({"pdftoppm", "-r", "72", "-f", std::to_string(page), "-l", std::to_string(page), "-singlefile",
                     pdf, base},
                    out) != 0)
            return false;
        const std::string ppm = ReadBytes(base + ".ppm");
        int maxval = 0, consumed = 0;
        // %n stores how many characters were read and does not count as a conversion, so a full
        // header gives 3.
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return false;
        // Exactly one whitespace byte follows the header. Skipping more would be wrong, because a
        // pixel byte may look like whitespace too.
        pixels = ppm.substr(static_cast<size_t>(consumed) + 1);
        // At relies on this check: it tests only the coordinates and then indexes three bytes per
        // pixel.
        return pixels.size() >= static_cast<size_t>(width * height * 3);
    }
    // (x, y) in points from the top-left corner.
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {};
        const size_t i = static_cast<size_t>((y * width + x) * 3);
        // A plain char may be signed, and 255 would then come out as -1 without the conversion.
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
    int width = 0, height = 0;
    std::string pixels;
};

// The bounds are loose so that antialiasing and colour conversion in the renderer do not matter.
bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
[[maybe_unused]] bool IsBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool IsWhite(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }

}  // namespace

class PDFDriverFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDir("pdfdriver");
        // The image registry is shared by the whole process, so pictures and callbacks of earlier
        // tests must go before the driver starts.
        ImageManager().Clear();
        ImageManager().SetImageResolver(nullptr);
        ImageManager().SetImageDataResolver(nullptr);
        driver = std::make_unique<TPDFOutputDriver>(nullptr, &bytes);
        driver->BeginDocument();
    }
    void TearDown() override {
        ImageManager().Clear();
        // The resolvers are plain functions working on this file's globals and must not answer for
        // later tests.
        ImageManager().SetImageResolver(nullptr);
        ImageManager().SetImageDataResolver(nullptr);
    }
    void UseImageFixtures() {
        ASSERT_FALSE(ImageFixtureDir().empty());
        // The resolver answers every name with a path, whether or not the file exists, so the
        // driver also meets missing files.
        gFixtureDir = uwstring(ImageFixtureDir().c_str()).getTerminatedBuffer();
        ImageManager().SetImageResolver(FixtureResolver);
    }
    // Finishes the document and writes it; qpdf must find nothing wrong.
    std::string Finish(const std::string& name = "out.pdf") {
        // Finishing comes before the string is read. Tests that look into bytes do so after this
        // call for the same reason.
        driver->FinishDocument();
        const std::string path = dir + "/" + name;
        WriteBytes(path, bytes);
        std::string out;
        EXPECT_EQ(RunTool({"qpdf", "--check", path}, out), 0) << out;
        return path;
    }
    std::string Tool(const std::vector<std::string>& argv) {
        std::string out;
        EXPECT_EQ(RunTool(argv, out), 0) << argv[0];
        return out;
    }
    // Every content stream of the file, inflated, in object order.
    std::string InflatedContent(const std::string& path) {
        // Matches the dictionaries as this driver lays them out, directly followed by the stream.
        // A dictionary with /Subtype, such as an image's, is skipped, so its data does not mix
        // with the page operators the tests look for.
        return Tool({PythonWithPIL(), "-c",
                     "import re,sys,zlib\n"
                     "d=open(sys.argv[1],'rb').read()\n"
                     "for m in re.finditer(rb'<<(?:(?!>>).)*?/FlateDecode(?:(?!>>).)*?>>\\nstream\\n', d, re.S):\n"
                     "  if b'/Subtype' in m.group(0): continue\n"
                     "  s=m.end(); e=d.index(b'\\nendstream', s)\n"
                     "  if e>s: sys.stdout.write(zlib.decompress(d[s:e]).decode('latin-1'))\n",
                     path});
    }

    std::string dir;
    std::string bytes;
    // Declared after bytes and so destroyed before it: the driver writes into that string.
    std::unique_ptr<TPDFOutputDriver> driver;
};

TEST(PDFDocumentFile, EmptyDocumentByteForByte) {
    std::string out;
    {
        // The inner scope destroys the document before the comparison, so anything written by its
        // destructor would show as well.
        TPDFDocument document(nullptr, &out);
        document.Write();
        document.Write();  // written once
    }
    // Kids are there from the start: a page tree without /Kids is not a valid file.
    EXPECT_EQ(out,
              "%PDF-1.4\n"
              "1 0 obj\n<< /Pages 2 0 R\n   /Type /Catalog\n>>\nendobj\n"
              "2 0 obj\n<< /Kids [ ]\n   /Count 0\n   /Type /Pages\n>>\nendobj\n"
              "3 0 obj\n<< /Producer (Brimvale PDF 2.0)\n>>\nendobj\n"
              "4 0 obj\n<< /ProcSet [ /PDF /ImageC ]\n   /Pattern <<\n>>\n   /XObject <<\n>>\n   /Font <<\n>>\n>>\nendobj\n"
              "xref\n0 5\n0000000000 65535 f \n0000000009 00000 n \n0000000061 00000 n \n"
              "0000000120 00000 n \n0000000170 00000 n \n"
              "trailer\n<</Size 5\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n268\n%%EOF\n");
    // The offsets above depend on every byte before them: the header takes 9 bytes and object 1
    // takes 52, so object 2 starts at 61. After a change to the text, the later offsets and
    // startxref must be worked out again.
    const std::string path = ScratchDir("empty") + "/empty.pdf";
    WriteBytes(path, out);
    std::string check;
    EXPECT_EQ(RunTool({"qpdf", "--check", path}, check), 0) << check;
}

// A number no object was written for (reserved, never filled) is a free entry of the chain
// from entry 0, and the file stays readable.
TEST(PDFDocumentFile, MissingObjectIsAFreeXrefEntry) {
    std::string out;
    {
        TPDFDocument document(nullptr, &out);
        // A new document already holds objects 1 to 4, as the empty file shows, so this slot is
        // number 5 and the dictionary below becomes 6.
        document.objects.push_back(nullptr);  // number 5
        TPDFRef after(&document, new TPDFDictionary, true);
        document.objects.push_back(nullptr);  // number 7
        document.Write();
    }
    const size_t xref = out.find("xref\n");
    ASSERT_NE(xref, std::string::npos);
    // The heading takes 9 characters and an xref entry always 20, hence 29. Entry 0 names 5 as the
    // first free number, entry 5 names 7, and entry 7 closes the chain with 0.
    EXPECT_EQ(out.substr(xref, 29), "xref\n0 8\n0000000005 65535 f \n");
    EXPECT_NE(out.find("0000000007 00001 f \n", xref), std::string::npos);
    EXPECT_NE(out.find("6 0 obj\n<<"), std::string::npos);
    EXPECT_NE(out.find("0000000000 00001 f \ntrailer"), std::string::npos) << out.substr(xref);
    const std::string path = ScratchDir("missing") + "/missing.pdf";
    WriteBytes(path, out);
    std::string check;
    EXPECT_EQ(RunTool({"qpdf", "--check", path}, check), 0) << check;
}

TEST_F(PDFDriverFiles, RectangleLandsAtPageHeightMinusY) {
    driver->NewPage();
    driver->SetFillColorRGB(255, 0, 0);
    // Layout units are thousandths of a point, so this covers 100 to 150 across and 200 to 230
    // down.
    driver->FillRect(100000, 200000, 50000, 30000);  // layout: y grows downwards
    driver->EndPage();
    Raster raster;
    ASSERT_TRUE(raster.Load(Finish(), 1, dir));
    // The raster also counts from the top, so layout positions can be read off directly. One
    // sample lies inside and three lie 5 points outside the left, upper and lower edges. PDF
    // counts y upwards, so a missed flip would put the rectangle near the foot of the page.
    EXPECT_TRUE(IsRed(raster.At(125, 215)));
    EXPECT_TRUE(IsWhite(raster.At(125, 195)));
    EXPECT_TRUE(IsWhite(raster.At(125, 235)));
    EXPECT_TRUE(IsWhite(raster.At(95, 215)));
}

namespace {

// The caller takes ownership of the segment; TRectPath does so through its owned list.
TPathCommand* Segment(int32_t kind, std::initializer_list<double> args) {
    auto* segment = new TPathCommand;
    segment->kind = kind;
    for (double a : args) segment->args.push_back(std::make_unique<TPathDouble>(a));
    return segment;
}

// A closed rectangle path in points.
struct TRectPath {
    TRectPath(double x, double y, double w, double h) {
        for (TPathCommand* s : {Segment(TPathCommand::MoveTo, {x, y}), Segment(TPathCommand::LineTo, {x + w, y}),
                                Segment(TPathCommand::LineTo, {x + w, y + h}), Segment(TPathCommand::LineTo, {x, y + h}),
                                Segment(TPathCommand::Close, {})})
            owned.emplace_back(s), commands.push_back(s);
    }
    std::vector<std::unique_ptr<TPathCommand>> owned;
    // Holds plain pointers to the segments in owned, so the TRectPath must outlive the DrawPath
    // call that uses it.
    TPathCommands commands;
};

// Counts matches that do not overlap. The text sought must not be empty, or the search would never
// move on.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST_F(PDFDriverFiles, PolygonClipCutsAFill) {
    driver->NewPage();
    // The slanted edge runs where x + y = 400 points. The sample at (120, 120) adds up to 240 and
    // lies inside; (280, 280) adds up to 560 and lies outside.
    driver->ClipPolygon({{100000, 100000}, {300000, 100000}, {100000, 300000}});  // a triangle, top left
    driver->SetFillColorRGB(255, 0, 0);
    driver->FillRect(100000, 100000, 200000, 200000);
    driver->ResetClip();
    // The colour was set while the clip was in force. PDF lifts a clip only by restoring a saved
    // graphics state, which brings back the old colour too, so red must be in force again here.
    driver->FillRect(400000, 100000, 20000, 20000);  // after the reset: not clipped
    driver->EndPage();
    Raster raster;
    ASSERT_TRUE(raster.Load(Finish(), 1, dir));
    EXPECT_TRUE(IsRed(raster.At(120, 120)));
    EXPECT_TRUE(IsWhite(raster.At(280, 280)));  // inside the rectangle, outside the triangle
    EXPECT_TRUE(IsRed(raster.At(410, 110)));
}

TEST_F(PDFDriverFiles, GradientRunsFromRedToBlue) {
    driver->NewPage();
    TDRV_LinearGradient gradient;
    gradient.units = TDRV_Gradient::ObjectBoundingBox;
    // A stop's colour is the letter R and three component bytes. The length 4 is given because a
    // zero byte would otherwise end the string.
    gradient.stops = {{0.0, std::string("R\xFF\x00\x00", 4), 1.0}, {1.0, std::string("R\x00\x00\xFF", 4), 1.0}};
    TSVGStyle style;
    style.fill = 1;
    driver->SetFillGradient(gradient, style);
    TRectPath rect(100, 100, 200, 50);
    driver->DrawPath(rect.commands, style);
    driver->EndPage();
    const std::string path = Finish();
    Raster raster;
    ASSERT_TRUE(raster.Load(path, 1, dir));
    // The gradient spans the box of the path, 100 to 300 points across, so samples 2 points from
    // either end are almost pure red and blue.
    EXPECT_TRUE(IsRed(raster.At(102, 125)));
    EXPECT_TRUE(IsBlue(raster.At(298, 125)));
    EXPECT_TRUE(IsWhite(raster.At(310, 125)));
    EXPECT_EQ(Count(bytes, "/ShadingType 2"), 1u);
    EXPECT_EQ(Count(bytes, "/Coords"), 1u);
}

TEST_F(PDFDriverFiles, PathWithNeitherFillNorStrokePaintsNothing) {
    driver->NewPage();
    TSVGStyle style;
    style.fill = 0;
    style.stroke = 0;
    TRectPath rect(100, 100, 200, 50);
    driver->DrawPath(rect.commands, style);
    driver->EndPage();
    const std::string path = Finish();
    const std::string content = InflatedContent(path);
    // "h n" closes the path and drops it unpainted, while "B" would fill and stroke it.
    EXPECT_NE(content.find("h n\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("B\n"), std::string::npos) << content;
    Raster raster;
    ASSERT_TRUE(raster.Load(path, 1, dir));
    EXPECT_TRUE(IsWhite(raster.At(200, 125)));
}

TEST_F(PDFDriverFiles, ShadingBoundsAreClampedAndNonDecreasing) {
    driver->NewPage();
    TDRV_LinearGradient gradient;
    gradient.units = TDRV_Gradient::ObjectBoundingBox;
    const std::string red("R\xFF\x00\x00", 4), blue("R\x00\x00\xFF", 4);
    // Offsets as a drawing may give them: backwards, beyond 1.
    gradient.stops = {{0.0, red, 1.0}, {0.7, red, 1.0}, {0.3, blue, 1.0}, {1.5, blue, 1.0}, {1.0, blue, 1.0}};
    TSVGStyle style;
    style.fill = 1;
    driver->SetFillGradient(gradient, style);
    TRectPath rect(100, 100, 200, 50);
    driver->DrawPath(rect.commands, style);
    driver->EndPage();
    const std::string path = Finish();
    // The bounds are the inner stops. 0.7 stays, 0.3 is raised to the 0.7 before it, and 1.5 is
    // cut to 1. PDF requires increasing bounds within the domain for functions stitched together.
    EXPECT_EQ(Count(bytes, "/Bounds [ 0.700 0.700 1.000 ]"), 1u) << bytes;
    std::string check;
    EXPECT_EQ(RunTool({"qpdf", "--check", path}, check), 0) << check;
    Raster raster;
    ASSERT_TRUE(raster.Load(path, 1, dir));
    EXPECT_TRUE(IsRed(raster.At(102, 125)));
    EXPECT_TRUE(IsBlue(raster.At(298, 125)));
}

TEST_F(PDFDriverFiles, UnplacedGradientLeavesNoPattern) {
    driver->NewPage();
    // No path follows either gradient, so there is no shape to place it on and nothing of it may
    // reach the file.
    TDRV_RadialGradient gradient;
    gradient.stops = {{0.0, "G\x10", 1.0}, {0.5, "G\x80", 1.0}, {1.0, "G\xF0", 1.0}};
    TSVGStyle style;
    driver->SetFillGradient(gradient, style);
    // A single stop leaves no interval to blend over.
    TDRV_LinearGradient oneStop;
    oneStop.stops = {{0.0, "G\x10", 1.0}};
    driver->SetFillGradient(oneStop, style);
    driver->EndPage();
    Finish();
    EXPECT_EQ(Count(bytes, "/Shading"), 0u);
    EXPECT_EQ(Count(bytes, "/Sh0"), 0u);
}

// A gradient set while drawing is suppressed does not become the fill.
TEST_F(PDFDriverFiles, SuppressedGradientLeavesTheFillAlone) {
    driver->NewPage();
    driver->SetFillColorRGB(255, 0, 0);
    TDRV_LinearGradient gradient;
    // Both stops are blue, so if the gradient were taken over after all, the sample would be blue
    // wherever it lies.
    gradient.stops = {{0.0, std::string("R\x00\x00\xFF", 4), 1.0}, {1.0, std::string("R\x00\x00\xFF", 4), 1.0}};
    TSVGStyle style;
    style.fill = 1;
    driver->SetViewOnly(1);
    driver->SetFillGradient(gradient, style);
    // Drawing is allowed again before the path, so only the gradient call itself falls under the
    // suppression.
    driver->SetViewOnly(0);
    TRectPath rect(100, 100, 200, 50);
    driver->DrawPath(rect.commands, style);
    driver->EndPage();
    const std::string path = Finish();
    EXPECT_EQ(Count(bytes, "/Shading"), 0u);
    Raster raster;
    ASSERT_TRUE(raster.Load(path, 1, dir));
    EXPECT_TRUE(IsRed(raster.At(200, 125)));
}

TEST_F(PDFDriverFiles, TransparentPixelsOfAPngShowWhatIsBeneath) {
    UseImageFixtures();
    driver->NewPage();
    driver->SetFillColorRGB(255, 0, 0);
    // Red lies beneath the whole picture. On the bare page a transparent white pixel could not be
    // told from a painted one.
    driver->FillRect(100000, 100000, 60000, 50000);
    driver->DrawImage(100000, 100000, 60000, 50000, u"system", u"", u"pal_trns.png", 1, 80);  // 10 pt a pixel
    driver->EndPage();
    Raster raster;
    ASSERT_TRUE(raster.Load(Finish(), 1, dir));
    EXPECT_TRUE(IsRed(raster.At(105, 105)));   // pixel (0, 0): white with alpha 0
    EXPECT_TRUE(IsBlue(raster.At(125, 105)));  // pixel (2, 0): opaque blue
    EXPECT_EQ(Count(bytes, "/SMask"), 1u);
}

TEST_F(PDFDriverFiles, EachPageKeepsItsOwnSize) {
    driver->NewPage();
    driver->EndPage();
    // No page is open here, so the new size applies from the next page on and page 1 keeps the
    // default.
    driver->SetPageFormat(419528, 595276);  // A5
    driver->NewPage();
    driver->SetPageFormat(841890, 595276);  // the current page turns landscape
    driver->EndPage();
    // Page 2 must report the size set while it was open, not the one it started with.
    const std::string info = Tool({"pdfinfo", "-f", "1", "-l", "2", Finish()});
    EXPECT_NE(info.find("Page    1 size:  595.275 x 841.889"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  841.89 x 595.276"), std::string::npos) << info;
}

TEST_F(PDFDriverFiles, FooterDrawnAfterSelectingAPageAgain) {
    driver->NewPage();
    driver->SetFont(u"Helvetica", 400, false, 12, false);
    driver->DrawText(72000, 100000, u"Body of page one");
    driver->NewPage();
    driver->SetFont(u"Helvetica", 700, false, 12, false);
    driver->DrawText(72000, 100000, u"Body of page two");
    // Page 1 is opened again while page 2 is still open, so the driver has to close the text of
    // one and start afresh on the other.
    driver->SelectPage(1);
    driver->SetFont(u"Times", 400, true, 9, false);
    driver->DrawText(72000, 800000, u"Page 1 of 2");
    driver->EndPage();
    driver->SelectPage(3);  // no such page: nothing is drawn
    driver->DrawText(72000, 800000, u"lost");
    const std::string path = Finish();
    const std::string first = Tool({"pdftotext", "-f", "1", "-l", "1", path, "-"});
    EXPECT_NE(first.find("Body of page one"), std::string::npos) << first;
    EXPECT_NE(first.find("Page 1 of 2"), std::string::npos) << first;
    EXPECT_EQ(Tool({"pdftotext", path, "-"}).find("lost"), std::string::npos);
    const std::string fonts = Tool({"pdffonts", path});
    // The blank after the name keeps Helvetica-Bold from satisfying this check.
    EXPECT_NE(fonts.find("Helvetica "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Helvetica-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Times-Italic"), std::string::npos) << fonts;
    // Every text object of every page is closed.
    const std::string content = InflatedContent(path);
    // "BT\n" is also found inside "q BT\n", so the left side counts both ways of opening a text
    // object. The two closing forms do not contain each other and have to be added up.
    EXPECT_EQ(Count(content, "BT\n"), Count(content, "ET\n") + Count(content, "ET Q\n"));
    EXPECT_EQ(Count(content, "q BT\n"), Count(content, "ET Q\n"));
}

// Cell frames move the page's origin ("cm") and what follows is written from there. The same
// drawing with its frames as polygons, which leave the origin alone, must look the same to the
// pixel and place its words the same: across rows, inside a clip and after it, for lines and
// fills, and on a page selected again for its footer. The renderer's sums differ in the last
// bits, so an edge through a sampling point may flip one antialiasing sample of a pixel.
TEST_F(PDFDriverFiles, DrawingAfterAFrameLandsWhereItWouldWithout) {
    // Both documents come from the same calls and differ only in how a frame is drawn, so a
    // difference in the output can only stem from the moved origin.
    auto draw = [](TPDFOutputDriver& d, bool framesAsPolygons) {
        auto frame = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
            if (framesAsPolygons)
                d.DrawPolygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, 2000);
            else
                d.DrawRect(x, y, w, h, 2000);
        };
        d.BeginDocument();
        d.NewPage();
        d.SetLineColorRGB(255, 0, 0);
        d.SetFont(u"Helvetica", 400, false, 12, false);
        for (int32_t row = 0; row < 3; ++row) {
            // The rows start at 100, 123.5 and 147 points and their heights differ too. An origin
            // left over from the row before would therefore shift the text and fills visibly.
            const int32_t top = 100000 + row * 23500;
            d.DrawText(72000, top + 15000, u"Row");
            frame(50000, top, 200000, 20000 + row * 1500);
            d.SetFillColorRGB(0, 0, 255);
            d.FillRect(200000, top + 5000, 30000, 10000);
        }
        d.DrawLine(50000, 200500, 250000, 210500, 2000);
        // The clip is set after the origin has moved, and the next frame moves it again inside the
        // clip. ResetClip must bring back the origin that was in force before.
        d.ClipRect(300000, 100000, 100000, 100000);
        frame(310000, 150500, 50000, 20000);
        d.FillRect(300000, 190500, 200000, 40000);  // half of it outside the clip
        d.ResetClip();
        d.FillRect(300000, 300500, 20000, 20000);
        d.FillPolygon({{100000, 300000}, {150000, 300000}, {100000, 350500}});
        d.NewPage();
        frame(50000, 600500, 100000, 20000);
        // Page 2 has moved an origin of its own by now. The footer must be placed by the state of
        // page 1.
        d.SelectPage(1);
        d.DrawText(72000, 800000, u"Page 1 of 2");
        d.EndPage();
        d.FinishDocument();
    };
    std::string moved, absolute;
    {
        TPDFOutputDriver a(nullptr, &moved), b(nullptr, &absolute);
        draw(a, false);
        draw(b, true);
    }
    const std::string movedPath = dir + "/moved.pdf", absolutePath = dir + "/absolute.pdf";
    WriteBytes(movedPath, moved);
    WriteBytes(absolutePath, absolute);
    // Without a moved origin in the first file the comparison would pass and prove nothing.
    ASSERT_NE(InflatedContent(movedPath).find("\n1 0 0 1 0 "), std::string::npos) << "the origin never moved";
    for (int page : {1, 2}) {
        Raster movedRaster, absoluteRaster;
        ASSERT_TRUE(movedRaster.Load(movedPath, page, dir));
        ASSERT_TRUE(absoluteRaster.Load(absolutePath, page, dir));
        ASSERT_EQ(movedRaster.pixels.size(), absoluteRaster.pixels.size());
        int touched = 0;
        for (size_t i = 0; i < movedRaster.pixels.size(); ++i) {
            const int step = std::abs(uint8_t(movedRaster.pixels[i]) - uint8_t(absoluteRaster.pixels[i]));
            // One sample out of sixteen changes a component by about 255 / 16, so a step of up to
            // 16 is accepted.
            EXPECT_LE(step, 16) << "page " << page << " byte " << i;
            touched += step != 0;
        }
        // Three bytes make one pixel, so at most a single pixel of the page may differ.
        EXPECT_LE(touched, 3) << "page " << page;
    }
    Raster raster;
    ASSERT_TRUE(raster.Load(movedPath, 1, dir));
    // The frame is stroked 2 points wide around y = 100, so the line covers 99 to 101.
    EXPECT_TRUE(IsRed(raster.At(150, 100)));  // the first frame's top edge
    EXPECT_TRUE(IsBlue(raster.At(310, 310)));  // the fill after the clip
    EXPECT_TRUE(IsWhite(raster.At(450, 210)));  // clipped away
    const std::string words = Tool({"pdftotext", "-bbox", movedPath, "-"});
    // With -bbox the tool lists every word with its coordinates, which compares positions and not
    // just the text.
    EXPECT_EQ(words, Tool({"pdftotext", "-bbox", absolutePath, "-"}));
    EXPECT_NE(words.find(">Page</word>"), std::string::npos) << words;
}

TEST_F(PDFDriverFiles, ImagesAreEmbeddedOncePerKey) {
    UseImageFixtures();
    driver->NewPage();
    int32_t w = 0, h = 0;
    // The size comes back in pixels, before the picture is drawn for the first time.
    driver->GetImageInfo(u"system", u"", u"bmp24.bmp", 0, 80, w, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 5);
    // Stems are unique: the registry tries the extension list for a name's stem.
    for (const char16_t* name : {u"rgb.jpg", u"RGB.JPG", u"cmyk.jpg", u"grey16.png", u"bmp1.bmp", u"bmp24.bmp",
                                 u"broken.jpg", u"broken_trunc.png", u"broken_short.bmp", u"missing.png"})
        driver->DrawImage(10000, 10000, 100000, 50000, u"system", u"", name, 0, 80);
    // Ten names were drawn above. The three broken files and the missing one leave nothing behind,
    // so six pictures remain.
    driver->DrawImage(10000, 10000, 0, 50000, u"system", u"", u"grey.jpg", 0, 80);  // zero width: not loaded
    driver->EndPage();
    const std::string path = Finish();
    // pdfimages lists each placement: six of six XObjects, the JPEGs unchanged. A name
    // differing only in case is a picture of its own, as two such files are on Linux.
    const std::string list = Tool({"pdfimages", "-list", path});
    // The listing starts with two heading lines, followed by one line per picture.
    EXPECT_EQ(Count(list, "\n"), 2u + 6u) << list;
    // These are rgb.jpg, RGB.JPG and cmyk.jpg.
    EXPECT_EQ(Count(list, " jpeg "), 3u) << list;
    EXPECT_EQ(Count(bytes, "/Subtype /Image"), 6u);
    // Four reversed pairs invert four components, so this can only belong to the CMYK picture, and
    // it must appear on no other.
    EXPECT_EQ(Count(bytes, "/Decode [ 1 0 1 0 1 0 1 0 ]"), 1u);
    // A picture that could not be loaded must not be painted either, as a "Do" for a missing
    // object would be an error in the page.
    EXPECT_EQ(Count(InflatedContent(path), " Do\n"), 6u);

    const std::string extracted = dir + "/x";
    Tool({"pdfimages", "-j", path, extracted});
    // With -j the tool writes out JPEG data as it is stored, so equal bytes show that the file was
    // embedded without encoding it again.
    EXPECT_EQ(ReadBytes(extracted + "-000.jpg"), ReadBytes(ImageFixtureDir() + "/rgb.jpg"));
}

namespace {

std::string gJpeg;
int gCalls = 0;

// The host answers from inside the lookup through the C interface, registering (and, to be
// unkind, clearing) data.
void ClearingDataResolver(const char16_t* key, const char16_t*) {
    ++gCalls;
    // The registry is emptied while its own lookup is still running, so the lookup must not hold
    // on to an entry across the callback.
    lyt_clearimages();
    lyt_setimagedata(key, gJpeg.data(), static_cast<intn_t>(gJpeg.size()), kImageJPEG);
}

}  // namespace

TEST_F(PDFDriverFiles, DataCallbackMayClearTheRegistryMidDraw) {
    ASSERT_FALSE(ImageFixtureDir().empty());
    gJpeg = ReadBytes(ImageFixtureDir() + "/rgb.jpg");
    gCalls = 0;
    // The cast to void* hides the function's type from the compiler, so its parameters must match
    // the resolver's signature by hand.
    lyt_setresolver_imagedata(reinterpret_cast<void*>(&ClearingDataResolver));
    driver->NewPage();
    driver->DrawNamedObject(0, 0, 100000, 50000, u"Chart");
    lyt_clearimages();  // the open document still holds its bytes
    // The name differs only in case and the registry is empty again, yet the host is not asked a
    // second time: the document reuses the picture it already embedded.
    driver->DrawNamedObject(0, 60000, 100000, 50000, u"CHART");
    driver->EndPage();
    const std::string path = Finish();
    EXPECT_EQ(gCalls, 1);
    Tool({"pdfimages", "-j", path, dir + "/named"});
    EXPECT_EQ(ReadBytes(dir + "/named-000.jpg"), gJpeg);
}

TEST_F(PDFDriverFiles, InformationReadsBackInAnyScript) {
    // Property names are accepted in either case. The title mixes Latin and Greek letters with a
    // euro sign, which no single-byte encoding of PDF text can hold.
    driver->SetProperty(u"pdf_info_title", u"Müller € Ωμέγα (draft)");
    driver->SetProperty(u"PDF_INFO_AUTHOR", u"Zoë");
    driver->SetProperty(u"PDF_INFO_CREATIONDATE", u"20240131120000");
    // Not one of the standard entries; the rest of the name becomes the key, written as /Company.
    driver->SetProperty(u"PDF_INFO_COMPANY", u"Quorvel");
    driver->SetProperty(u"PDF_ROOTINFO_LANG", u"de-DE");
    // Cleared so that the code read below can only come from the next call.
    ClearErrorState();
    // /Pages is the catalog's link to the page tree and is written by the document itself.
    // Replacing it would lose the pages, so the call is refused, and the page count at the end
    // confirms that the tree is intact.
    driver->SetProperty(u"PDF_ROOTINFO_PAGES", u"1 0 R");
    EXPECT_EQ(GetErrorCode(), 440);
    driver->NewPage();
    driver->EndPage();
    const std::string info = Tool({"pdfinfo", "-isodates", Finish()});
    EXPECT_NE(info.find("Title:           Müller € Ωμέγα (draft)"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          Zoë"), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:    2024-01-31T12:00:00"), std::string::npos) << info;
    EXPECT_NE(bytes.find("/Company (Quorvel)"), std::string::npos);
    EXPECT_NE(bytes.find("/Lang (de-DE)"), std::string::npos);
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
}

namespace {

// Called once for each driver, so both documents receive exactly the same calls.
void DrawSamplePage(TPDFOutputDriver& driver) {
    driver.BeginDocument();
    driver.NewPage();
    driver.SetLineColorRGB(0, 0, 255);
    driver.DrawLine(10000, 10000, 200000, 10000, 1000);
    driver.SetFillColorGray(200);
    driver.FillRect(10000, 20000, 100000, 30000);
    driver.SetFont(u"Courier", 400, false, 10, false);
    driver.SetTextColorRGB(255, 0, 0);
    driver.DrawText(10000, 80000, u"Total: 12 (net)");
    driver.DrawRotatedText(10000, 120000, 90, u"Side");
    driver.DrawRect(5000, 5000, 300000, 150000, 500);
    driver.EndPage();
    driver.FinishDocument();
}

}  // namespace

TEST_F(PDFDriverFiles, OnePageGoldenAndRepeatableBytes) {
    // The fixture has already begun a document, so BeginDocument runs a second time here. The
    // second driver below begins only once and must still produce the same bytes.
    DrawSamplePage(*driver);
    const std::string path = dir + "/sample.pdf";
    WriteBytes(path, bytes);
    std::string check;
    EXPECT_EQ(RunTool({"qpdf", "--check", path}, check), 0) << check;
    // The page is 841.889 points high, so the line at y = 10 lands at 831.889. Grey 200 is written
    // as 200 / 255 = .784. The frame moves the origin to its own top, 841.889 - 5 = 836.889, and
    // runs down from there with a negative height.
    EXPECT_EQ(InflatedContent(path),
              "0 0 1 RG\n"
              "1 w\n10 831.889 m 200 831.889 l S\n"
              ".784 g\n10 821.889 100 -30 re f\n"
              "BT\n/Courier 10 Tf\n1 0 0 rg\n"
              "10 761.889 Td (Total: 12 \\(net\\)) Tj\n"
              "0 1 -1 0 10 721.889 Tm (Side) Tj\n"
              "ET\n.5 w\n1 0 0 1 0 836.889 cm\n5 0 300 -150 re S\n");  // the blue stroke is still in force
    std::string again;
    TPDFOutputDriver second(nullptr, &again);
    DrawSamplePage(second);
    // Equal bytes rule out anything that changes from run to run, such as a time stamp or a
    // counter shared between drivers.
    EXPECT_EQ(again, bytes);
}

namespace {

TPRT_BaseFont* DejaVu() {
    // Static, so the font is registered on the first call and shared by the tests that need it.
    static TPRT_BaseFont* font = RegisterFont(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", u"Identity-H", false,
                                              false, u"", u"", u"DejaVu Sans", 400, 0, u"");
    return font;
}

}  // namespace

TEST_F(PDFDriverFiles, GlyphRunsKeepTheirPositions) {
    TPRT_BaseFont* font = DejaVu();
    ASSERT_NE(font, nullptr);
    TPRTFontInstance instance(font, 10.0f);
    uwstring glyphs;
    std::vector<int32_t> clusters;
    for (char16_t c : std::u16string(u"ABCD")) {
        // The driver is handed glyph numbers in place of characters; the text and the clusters
        // record which character each glyph stands for.
        glyphs += static_cast<char16_t>(instance.mapCharToGlyph(c));
        clusters.push_back(static_cast<int32_t>(clusters.size()));
    }
    float advance = 0, ignored = 0;
    instance.getGlyphAdvance(glyphs.charAt(0), advance, ignored);
    float advanceB = 0;
    instance.getGlyphAdvance(glyphs.charAt(1), advanceB, ignored);
    // B where A's advance leaves it; C two points further (kerning or justification); D on
    // another baseline.
    const TGlyphPositions positions{{0.f, 0.f}, {advance, 0.f}, {advance + advanceB + 2.f, 0.f}, {30.f, 3.f}};
    driver->NewPage();
    driver->SetFont(u"DejaVu Sans", 400, false, 10, false);
    // A, B and C share a baseline and fit into one operator with an adjustment. D sits 3 points
    // lower and needs a new text matrix.
    driver->DrawGlyphText(100000, 100000, glyphs, u"ABCD", clusters, positions);
    driver->DrawGlyphText(100000, 120000, u"", u"", {}, {});  // nothing: never an empty Tj
    driver->EndPage();
    const std::string content = InflatedContent(Finish());
    EXPECT_EQ(Count(content, " Td "), 1u) << content;
    EXPECT_EQ(Count(content, " Tm "), 1u) << content;
    EXPECT_EQ(Count(content, "] TJ\n"), 1u) << content;
    // The gap of 2 points at size 10 is 200 thousandths of the font size. Numbers in a TJ array
    // are subtracted, so moving right takes a negative one.
    EXPECT_NE(content.find(") -200 ("), std::string::npos) << content;
    EXPECT_NE(content.find("\n100 741.889 Td ["), std::string::npos) << content;
    // D starts at 100 + 30 = 130, and its 3 points downwards turn 741.889 into 738.889.
    EXPECT_NE(content.find("1 0 0 1 130 738.889 Tm ("), std::string::npos) << content;
    EXPECT_EQ(content.find("Tm  Tj"), std::string::npos);
}

TEST_F(PDFDriverFiles, ContextTextIsShapedAndTheContextsAreUsedUp) {
    ASSERT_NE(DejaVu(), nullptr);
    driver->NewPage();
    driver->SetFont(u"DejaVu Sans", 400, false, 12, false);
    // Slot 0 holds the text before and slot 1 the text after. Both influence only the shaping and
    // must not be drawn.
    driver->SetTextContext(0, u"ab");
    driver->SetTextContext(1, u"d");
    driver->DrawContextText(72000, 100000, 0, u"c");
    // A context serves one call. Left in place, it would be applied to unrelated text drawn next.
    EXPECT_TRUE(driver->contextBefore.isEmpty());
    EXPECT_TRUE(driver->contextAfter.isEmpty());
    driver->SetFont(u"Helvetica", 400, false, 12, false);  // no character map: shown as text
    driver->DrawContextText(72000, 120000, 0, u"plain");
    driver->EndPage();
    const std::string content = InflatedContent(Finish());
    // One shaped glyph, the glyph of "c", as a two-byte operand.
    TPRTFontInstance instance(DejaVu(), 12.0f);
    const uint32_t glyph = instance.mapCharToGlyph(u'c');
    ASSERT_GT(glyph, 0u);
    // The bound keeps the high byte zero and the low byte plain ASCII, so both pass through the
    // Python tool's output unchanged.
    ASSERT_LT(glyph, 0x7Fu);
    const std::string shaped = std::string("Td (") + char(glyph >> 8) + char(glyph & 0xFF) + ") Tj\n";
    EXPECT_EQ(Count(content, shaped), 1u) << content;
    EXPECT_NE(content.find("(plain) Tj\n"), std::string::npos) << content;
}

TEST_F(PDFDriverFiles, DebugDrawingIsLeftOutButPageStructureStays) {
    driver->NewPage();
    driver->SetProperty(u"debug", u"True");
    // The colour is suppressed as well: the line drawn at the end carries no colour operator.
    driver->SetLineColorRGB(255, 0, 0);
    driver->DrawLine(0, 0, 1000, 1000, 100);
    driver->FillRect(0, 0, 1000, 1000);
    driver->SetTransform(0.001, 0, 0, 0.001, 0, 0);  // not subject to the suppression
    driver->SetProperty(u"DEBUG", u"yes");               // anything but true clears it
    // The second way of suppressing output, tried only after the first has been switched off.
    driver->SetViewOnly(1);
    driver->DrawText(0, 0, u"hidden");
    driver->SetViewOnly(0);
    driver->DrawLine(0, 0, 2000, 2000, 100);
    driver->EndPage();
    const std::string content = InflatedContent(Finish());
    // Only the last line remains. Its width of 100 layout units is written as .1, and 2000 down
    // from the top is 841.889 - 2 = 839.889.
    EXPECT_EQ(content, ".1 w\n0 841.889 m 2 839.889 l S\n");
}

TEST_F(PDFDriverFiles, SelectPageCountsFromTheReportsFirstPage) {
    for (int i = 0; i < 3; ++i) {
        driver->NewPage();
        driver->EndPage();
    }
    // Page numbers start again at 1 here, so SelectPage(1) below means the fourth page of the
    // file.
    driver->BeginDocument();  // a second report in the same file
    driver->NewPage();
    driver->EndPage();
    // There is no page 0. The fill after it must vanish and not land on the page used last.
    driver->SelectPage(0);
    driver->FillRect(0, 0, 1000, 1000);  // no page: nothing
    driver->SelectPage(1);
    driver->SetCropHeight(841889);
    driver->FillRect(0, 0, 5000, 5000);
    driver->EndPage();
    const std::string path = Finish();
    EXPECT_EQ(InflatedContent(path), "0 841.889 5 -5 re f\n");
    // Found once, so the crop height set for the selected page did not spread to the other three.
    EXPECT_EQ(Count(bytes, "/CropBox [ 0.000 0.000 595.275 841.889 ]"), 1u);
    // The file still counts the pages of both reports.
    EXPECT_NE(Tool({"pdfinfo", path}).find("Pages:           4"), std::string::npos);
}

TEST_F(PDFDriverFiles, WatermarkIsMarked) {
    driver->NewPage();
    driver->BeginWatermark();
    driver->FillRect(0, 0, 1000, 1000);
    driver->EndWatermark();
    driver->EndPage();
    const std::string path = Finish();
    // A % starts a comment in a content stream, so the marks can be found in the file without
    // affecting what is shown.
    EXPECT_EQ(InflatedContent(path), "\n% BEGIN WATERMARK\n0 841.889 1 -1 re f\n\n% END WATERMARK\n");
    EXPECT_EQ(bytes.find("/Metadata"), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // file's first line.
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n", 0), 0u);
}

TEST_F(PDFDriverFiles, NamedPngIsDecodedNotLabelledJpeg) {
    ASSERT_FALSE(ImageFixtureDir().empty());
    const std::string png = ReadBytes(ImageFixtureDir() + "/interlaced.png");
    // Registered straight under its name, so no resolver is involved and the kind given here is
    // what the driver has to go by.
    ImageManager().SetImageData(u"logo", png.data(), static_cast<int64_t>(png.size()), kImagePNG);
    driver->NewPage();
    driver->DrawNamedObject(0, 0, 90000, 70000, u"Logo");
    driver->EndPage();
    const std::string list = Tool({"pdfimages", "-list", Finish()});
    // PDF cannot embed a PNG file as it is, so the pixels are decoded and the alpha stored as a
    // picture of its own.
    EXPECT_EQ(Count(list, "\n"), 2u + 2u) << list;  // the picture and its alpha, both deflated
    EXPECT_EQ(Count(list, " smask "), 1u) << list;
    EXPECT_EQ(Count(list, " jpeg "), 0u) << list;
}
