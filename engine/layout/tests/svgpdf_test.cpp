// An SVG drawing in layout XML through the built library: from a C host into a PDF whose
// pixels an outside SVG renderer must match, into PostScript that Ghostscript draws alike, and
// into a GVX stream that plays back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "graphics/imagemanager.h"
#include "layouttestutil.h"
#include "graphics/gvxstream.h"
#include "output/pdfdriver.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string Fixture(const std::string& name) {
    return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-graphics/" + name;
}

std::string Lytpdf() { return std::string(std::getenv("QV_BINARY_DIR")) + "/bin/lytpdf"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Debian's interpreter, which has PIL, before whatever python3 comes first in PATH.
std::string Python() {
    std::ifstream probe("/usr/bin/python3");
    return probe ? "/usr/bin/python3" : "python3";
}

int Count(const std::vector<std::string>& log, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The layout XML laid out into PDF bytes through the exported interface; empty when refused.
std::string PdfOf(const std::string& xml) {
    const uintn_t doc = lyt_doc_create(u"pdfof", u"PDF");
    std::string pdf;
    intn_t size = 0;
    if (lyt_doc_appendxml(doc, uwstring::fromUTF8(xml).getTerminatedBuffer()) == 0 && lyt_doc_finish(doc) == 0 &&
        lyt_doc_output2buf(doc, nullptr, &size) == LYT_BUFFER_TOO_SMALL) {
        pdf.resize(static_cast<size_t>(size));
        if (lyt_doc_output2buf(doc, pdf.data(), &size) != 0) pdf.clear();
    }
    lyt_doc_destroy(doc);
    return pdf;
}

// A desktop program runs with the user's locale; the numbers written into the drawing's
// paths and the page style must not take its decimal comma.
TEST(SvgThroughTheLibrary, SameBytesUnderADecimalCommaLocale) {
    const std::string xsi = ScratchFolder("xsicomma");
    WriteFile(xsi + "/A4.XSI", ReadAll(std::string(std::getenv("QV_DATA_DIR")) + "/A4.XSI"));
    // The page style is converted once per name: each locale gets a name of its own.
    const std::string halfSize =
        "<xsl:stylesheet><PAGE MASTER-NAME=\"first\" FONT-SIZE=\"10,5\" LINE-HEIGHT=\"12.25pt\"/>"
        "<PAGE MASTER-NAME=\"even\" FONT-SIZE=\"9.5\"/></xsl:stylesheet>";
    WriteFile(xsi + "/HALF.XSI", halfSize);
    WriteFile(xsi + "/HALFCOMMA.XSI", halfSize);
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(xsi).getTerminatedBuffer());
    auto text = [](const std::string& format) {
        return "<document version=\"3.0\" format=\"" + format +
               "\"><body><block>Page style size</block><block font-size=\"13.75pt\">Larger <inline "
               "font-size=\"7.5pt\">smaller</inline></block><pagebreak/><block>Second page</block></body></document>";
    };
    const std::string shapes = ReadAll(Fixture("shapes.xml"));
    const std::string underC[] = {PdfOf(shapes), PdfOf(text("HALF"))};
    for (const std::string& pdf : underC) ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    {
        TCommaDecimalLocale comma;
        ASSERT_TRUE(comma.active);
        EXPECT_TRUE(PdfOf(shapes) == underC[0]);
        EXPECT_TRUE(PdfOf(text("HALFCOMMA")) == underC[1]);
    }
    // The shapes keep their curves: a rounded rectangle, a circle and an ellipse.
    const std::string dir = ScratchFolder("svgcomma");
    WriteFile(dir + "/shapes.pdf", underC[0]);
    std::string out;
    ASSERT_EQ(RunProgram({"qpdf", "--qdf", "--object-streams=disable", dir + "/shapes.pdf", dir + "/qdf.pdf"}, out), 0);
    const std::string qdf = ReadAll(dir + "/qdf.pdf");
    int curves = 0;
    for (const char* op : {" c\n", " c "})
        for (size_t c = qdf.find(op); c != std::string::npos; c = qdf.find(op, c + 1)) ++curves;
    EXPECT_GE(curves, 12);
    lyt_setproperty(0, u"XSIPATH", u"");
}

TEST(SvgThroughTheLibrary, PdfPixelsMatchAnOutsideRenderer) {
    const std::string dir = ScratchFolder("svgpdf");
    const std::string pdf = dir + "/drawing.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({"xmllint", "--noout", Fixture("drawing.svg"), Fixture("drawing.xml")}, out), 0) << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--layout", "--images", Fixture(""), Fixture("drawing.xml"), pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;

    // Two corner images and the two used symbols, the second cut by the nested svg.
    ASSERT_EQ(RunProgram({"pdfimages", "-list", pdf}, out), 0) << out;
    std::istringstream rows(out);
    int images = 0;
    for (std::string row; std::getline(rows, row);) images += row.find("image      20    10") != std::string::npos;
    EXPECT_EQ(images, 4) << out;

    ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf, dir + "/page"}, out), 0) << out;
    ASSERT_EQ(RunProgram({"rsvg-convert", "--dpi-x", "72", "--dpi-y", "72", Fixture("drawing.svg"), "-o",
                          dir + "/outside.png"},
                         out),
              0)
        << out;
    EXPECT_EQ(RunProgram({Python(), Fixture("compare.py"), dir + "/outside.png", dir + "/page.png"}, out), 0) << out;
}

// shapes: fills, strokes with their joins and caps, even-odd, clips by shapes, skewed and
// rotated groups, and fills that paint nothing. gradients: linear and radial, two and four
// stops, both unit systems, inherited stops. markers: on corners, turned, scaled. text: anchors, a tspan continuing its chunk.
TEST(SvgThroughTheLibrary, DrawingsMatchAnOutsideRenderer) {
    for (const std::string name : {"shapes", "gradients", "markers", "text"}) {
        SCOPED_TRACE(name);
        const std::string dir = ScratchFolder("svg" + name);
        const std::string pdf = dir + "/" + name + ".pdf";
        std::string out;
        ASSERT_EQ(RunProgram({"xmllint", "--noout", Fixture(name + ".svg"), Fixture(name + ".xml")}, out), 0) << out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--layout", Fixture(name + ".xml"), pdf}, out), 0) << out;
        ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf, dir + "/page"}, out), 0) << out;
        ASSERT_EQ(RunProgram({"rsvg-convert", "--dpi-x", "72", "--dpi-y", "72", Fixture(name + ".svg"), "-o",
                              dir + "/outside.png"},
                             out),
                  0)
            << out;
        EXPECT_EQ(RunProgram({Python(), Fixture("compare.py"), dir + "/outside.png", dir + "/page.png"}, out), 0)
            << out;
    }
}

// Each drawing as PostScript, rasterised by Ghostscript, gives the pixels of its PDF. Both
// rasterisers smooth edges, so an edge pixel's grey compares like for like.
TEST(SvgThroughTheLibrary, PostScriptDrawsLikeThePdf) {
    for (const std::string name : {"shapes", "gradients", "markers"}) {
        SCOPED_TRACE(name);
        const std::string dir = ScratchFolder("svgps" + name);
        std::string out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--layout", Fixture(name + ".xml"), dir + "/page.pdf"}, out), 0) << out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--layout", "--format", "PS", Fixture(name + ".xml"), dir + "/page.ps"}, out), 0)
            << out;
        ASSERT_EQ(RunProgram({"gs", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=png16m", "-r72", "-dGraphicsAlphaBits=4",
                              "-dTextAlphaBits=4", "-sOutputFile=" + dir + "/ps.png", dir + "/page.ps"},
                             out),
                  0)
            << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", dir + "/page.pdf", dir + "/pdf"}, out), 0)
            << out;
        EXPECT_EQ(RunProgram({Python(), Fixture("compare.py"), dir + "/pdf.png", dir + "/ps.png"}, out), 0) << out;
    }
}

// Where the words of text.svg land on the page (the drawing sits 36 points in).
TEST(SvgThroughTheLibrary, TextPositions) {
    const std::string dir = ScratchFolder("svgtextpos");
    const std::string pdf = dir + "/text.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--layout", Fixture("text.xml"), pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdftotext", "-bbox", pdf, "-"}, out), 0) << out;
    std::map<std::string, std::pair<double, double>> words;  // word → xMin, xMax
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        char word[64] = {0};
        if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%63[^<]", &x0, &y0,
                        &x1, &y1, word) == 5)
            words[word] = {x0, x1};
    }
    ASSERT_EQ(words.size(), 6u) << out;
    EXPECT_NEAR(words["Hall"].first, 46, 0.5);                                  // start at x 10
    EXPECT_NEAR(words["East"].second, 226, 0.5);                                // end anchor at x 190
    EXPECT_NEAR(words["East"].first, words["Stage"].second, 0.5);               // the tspan continues
    EXPECT_NEAR((words["Seats"].first + words["1-40"].second) / 2, 136, 0.5);  // middle at x 100
}

// The shapes drawing as the header of 100 pages: every page carries the same outlines, no
// page more than the first (an outline appended at each drawing would grow page by page).
TEST(SvgThroughTheLibrary, RepeatedDrawingHoldsEachOutlineOnce) {
    const std::string dir = ScratchFolder("svgrepeat");
    const std::string shapes = ReadAll(Fixture("shapes.xml"));
    const size_t from = shapes.find("<svg "), to = shapes.find("</svg>");
    ASSERT_NE(to, std::string::npos);
    std::string xml = "<document version=\"3.0\" format=\"A4\"><header-content name=\"page\"><block>" +
                      shapes.substr(from, to + 6 - from) + "</block></header-content><body>";
    for (int p = 0; p < 100; ++p) xml += std::string(p ? "<pagebreak/>" : "") + "<block>page</block>";
    xml += "</body></document>";
    std::ofstream(dir + "/repeat.xml", std::ios::binary) << xml;
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--layout", dir + "/repeat.xml", dir + "/repeat.pdf"}, out), 0) << out;
    ASSERT_EQ(RunProgram({"qpdf", "--qdf", "--object-streams=disable", dir + "/repeat.pdf", dir + "/qdf.pdf"}, out), 0)
        << out;
    const std::string qdf = ReadAll(dir + "/qdf.pdf");
    // Curve operators in each page's content.
    std::vector<int> curves;
    for (size_t at = qdf.find("%% Contents for page"); at != std::string::npos;
         at = qdf.find("%% Contents for page", at + 1)) {
        const size_t end = qdf.find("endstream", at);
        const std::string content = qdf.substr(at, end - at);
        int n = 0;
        for (size_t c = content.find(" c\n"); c != std::string::npos; c = content.find(" c\n", c + 1)) ++n;
        for (size_t c = content.find(" c "); c != std::string::npos; c = content.find(" c ", c + 1)) ++n;
        curves.push_back(n);
    }
    ASSERT_EQ(curves.size(), 100u);
    EXPECT_GT(curves[0], 10);
    for (size_t p = 1; p < curves.size(); ++p) ASSERT_EQ(curves[p], curves[0]) << "page " << p + 1;
}

TEST(SvgThroughTheLibrary, GvxStreamPlaysBack) {
    // The GVX stream names registered images; the driver looks a name up with its extension.
    const std::string tile = ReadAll(Fixture("tile.bmp"));
    ImageManager().SetImageData(u"LYT_SYSTEM_TILE.BMP", tile.data(), static_cast<int64_t>(tile.size()), kImageBMP);
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"svggvx", u"GVX");
    ASSERT_NE(doc, 0u);
    const std::string xml = ReadAll(Fixture("drawing.xml"));
    EXPECT_EQ(lyt_doc_appendxml(doc, uwstring::fromUTF8(xml).getTerminatedBuffer()), 0) << Utf8(uwstring(lyt_geterror()));
    EXPECT_EQ(lyt_doc_finish(doc), 0);
    const char* bytes = lyt_doc_getbuf(doc);
    ASSERT_NE(bytes, nullptr);
    const std::string stream(bytes);
    lyt_doc_destroy(doc);
    ImageManager().Clear();
    lyt_setproperty(0, u"XSIPATH", u"");

    std::vector<std::string> log;
    TRecordingDriver driver(&log);
    ReplayGvxStream(uwstring::fromUTF8(stream), &driver, false);
    EXPECT_EQ(Count(log, "DrawImage"), 4) << stream;
    // The nested svg's viewport and each used symbol's clip, each restored.
    EXPECT_EQ(Count(log, "BeginClipPath"), 3);
    EXPECT_EQ(Count(log, "RestoreClip"), 3);
    // Every image's transform, and the reset after it.
    EXPECT_EQ(Count(log, "SetTransform 1 0 0 1 0 0"), 4);
}

// Each drawing as a GVX stream, played back onto the PDF driver, gives the pixels of the
// drawing written straight to PDF.
TEST(SvgThroughTheLibrary, GvxPlaybackDrawsLikeTheDirectPdf) {
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    for (const std::string name : {"shapes", "gradients", "markers"}) {
        SCOPED_TRACE(name);
        const std::string dir = ScratchFolder("svgreplay" + name);
        std::string out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--layout", Fixture(name + ".xml"), dir + "/direct.pdf"}, out), 0) << out;

        const uintn_t doc = lyt_doc_create(u"svgreplay", u"GVX");
        ASSERT_NE(doc, 0u);
        const std::string xml = ReadAll(Fixture(name + ".xml"));
        EXPECT_EQ(lyt_doc_appendxml(doc, uwstring::fromUTF8(xml).getTerminatedBuffer()), 0);
        EXPECT_EQ(lyt_doc_finish(doc), 0);
        const char* bytes = lyt_doc_getbuf(doc);
        ASSERT_NE(bytes, nullptr);
        const std::string stream(bytes);
        lyt_doc_destroy(doc);

        std::string pdf;
        {
            TPDFOutputDriver driver(nullptr, &pdf);
            ReplayGvxStream(uwstring::fromUTF8(stream), &driver, false);
            driver.FinishDocument();
        }
        std::ofstream(dir + "/replayed.pdf", std::ios::binary) << pdf;
        ASSERT_EQ(RunProgram({"qpdf", "--check", dir + "/replayed.pdf"}, out), 0) << out;
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", dir + "/direct.pdf", dir + "/direct"}, out), 0);
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-png", "-singlefile", dir + "/replayed.pdf", dir + "/replayed"}, out),
                  0);
        EXPECT_EQ(RunProgram({Python(), Fixture("compare.py"), dir + "/direct.png", dir + "/replayed.png"}, out), 0) << out;
    }
    lyt_setproperty(0, u"XSIPATH", u"");
}

}  // namespace
