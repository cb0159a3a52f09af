// The PDF driver end to end: files written through the driver calls, checked with qpdf and
// the poppler tools, images from the real registry.
#include "output/pdfdriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/errorstate.h"
#include "graphics/imagemanager.h"
#include "tools.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

constexpr int32_t kW = 595276;
constexpr int32_t kH = 841890;

std::u16string gFixtureDir;
std::u16string gAnswer;

// The host's resolver: names are files of the fixture folder.
const char16_t* FixtureResolver(const char16_t*, const char16_t*, const char16_t* name, const char16_t*) {
    gAnswer = gFixtureDir + u"/" + name;
    return gAnswer.c_str();
}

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
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed) != 3) return false;
        pixels = ppm.substr(static_cast<size_t>(consumed) + 1);
        return pixels.size() >= static_cast<size_t>(width * height * 3);
    }
    // (x, y) in points from the top-left corner.
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {};
        const size_t i = static_cast<size_t>((y * width + x) * 3);
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
    int width = 0, height = 0;
    std::string pixels;
};

bool IsRed(Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }
[[maybe_unused]] bool IsBlue(Rgb c) { return c.b > 200 && c.r < 60 && c.g < 60; }
bool IsWhite(Rgb c) { return c.r > 240 && c.g > 240 && c.b > 240; }

}  // namespace

class PDFDriverFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDir("pdfdriver");
        ImageManager().Clear();
        ImageManager().SetImageResolver(nullptr);
        ImageManager().SetImageDataResolver(nullptr);
        driver = std::make_unique<TPDFOutputDriver>(nullptr, &bytes);
        driver->BeginDocument();
    }
    void TearDown() override {
        ImageManager().Clear();
        ImageManager().SetImageResolver(nullptr);
        ImageManager().SetImageDataResolver(nullptr);
    }
    void UseImageFixtures() {
        ASSERT_FALSE(ImageFixtureDir().empty());
        gFixtureDir = uwstring(ImageFixtureDir().c_str()).getTerminatedBuffer();
        ImageManager().SetImageResolver(FixtureResolver);
    }
    // Finishes the document and writes it; qpdf must find nothing wrong.
    std::string Finish(const std::string& name = "out.pdf") {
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
        return Tool({PythonWithPIL(), "-c",
                     "import re,sys,zlib\n"
                     "d=open(sys.argv[1],'rb').read()\n"
                     "for m in re.finditer(rb'<<(?:(?!>>).)*?/FlateDecode(?:(?!>>).)*?>>\\nstream\\n', d, re.S):\n"
                     "  if b'/Subtype' in m.group(0): continue\n"
                     "  s=m.end(); e=d.index(b'\\nendstream', s)\n"
                     "  sys.stdout.write(zlib.decompress(d[s:e]).decode('latin-1'))\n",
                     path});
    }

    std::string dir;
    std::string bytes;
    std::unique_ptr<TPDFOutputDriver> driver;
};

TEST(PDFDocumentFile, EmptyDocumentByteForByte) {
    std::string out;
    {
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
    const std::string path = ScratchDir("empty") + "/empty.pdf";
    WriteBytes(path, out);
    std::string check;
    EXPECT_EQ(RunTool({"qpdf", "--check", path}, check), 0) << check;
}

TEST_F(PDFDriverFiles, RectangleLandsAtPageHeightMinusY) {
    driver->NewPage();
    driver->SetFillColorRGB(255, 0, 0);
    driver->FillRect(100000, 200000, 50000, 30000);  // layout: y grows downwards
    driver->EndPage();
    Raster raster;
    ASSERT_TRUE(raster.Load(Finish(), 1, dir));
    EXPECT_TRUE(IsRed(raster.At(125, 215)));
    EXPECT_TRUE(IsWhite(raster.At(125, 195)));
    EXPECT_TRUE(IsWhite(raster.At(125, 235)));
    EXPECT_TRUE(IsWhite(raster.At(95, 215)));
}
