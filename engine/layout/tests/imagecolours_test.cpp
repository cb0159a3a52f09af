// Image colours as a viewer shows them: 16-bit PNGs, with and without a declared colour
// encoding, laid out by lytpdf into PDF, PDF/A and PostScript and pictured by poppler and
// Ghostscript, show the colours of their 8-bit twins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layouttestutil.h"

using namespace qvt::testing;

namespace {

std::string Twins() { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/png_twins.py"; }
struct TPicture {
    const char* label;
    const char* format;  // lytpdf's --format
    const char* viewer;  // pdftoppm or gs
};

void PrintTo(const TPicture& c, std::ostream* os) { *os << c.label; }

class PngTwins : public ::testing::TestWithParam<TPicture> {};

TEST_P(PngTwins, SixteenBitImagesShowTheirTwinsColours) {
    const TPicture& c = GetParam();
    const std::string dir = ScratchFolder(std::string("pngtwins-") + c.label);
    std::string out;
    ASSERT_EQ(RunProgram({"/usr/bin/python3", Twins(), "make", dir}, out), 0) << out;
    const std::string file = dir + "/twins.out";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", c.format, dir + "/twins.xml", file}, out), 0) << out;
    const std::string picture = dir + "/page.png";
    if (std::string(c.viewer) == "pdftoppm")
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "100", "-png", "-singlefile", file, dir + "/page"}, out), 0) << out;
    else
        ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r100",
                              "-dFirstPage=1", "-dLastPage=1", "-o", picture, file},
                             out),
                  0)
            << out;
    EXPECT_EQ(RunProgram({"/usr/bin/python3", Twins(), "check", picture}, out), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Viewers, PngTwins,
                         ::testing::Values(TPicture{"PDF_poppler", "PDF", "pdftoppm"}, TPicture{"PDF_gs", "PDF", "gs"},
                                           TPicture{"PDFA_poppler", "PDF/A", "pdftoppm"},
                                           TPicture{"PDFA_gs", "PDF/A", "gs"}, TPicture{"PS_gs", "PS", "gs"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
