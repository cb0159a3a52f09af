// An SVG drawing in layout XML through the built library: from a C host into a PDF whose
// pixels an outside SVG renderer must match, into PostScript that Ghostscript draws alike, and
// into a GVX stream that plays back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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
    // Drawn small enough for the header's room: a taller header would be cut.
    std::string drawing = shapes.substr(from, to + 6 - from);
    const std::string large = "width=\"200pt\" height=\"150pt\"";
    const size_t size = drawing.find(large);
    ASSERT_NE(size, std::string::npos);
    drawing.replace(size, large.size(), "width=\"40pt\" height=\"30pt\"");
    std::string xml = "<document version=\"3.0\" format=\"A4\"><header-content name=\"page\"><block>" + drawing +
                      "</block></header-content><body>";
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
    // The GVX stream names registered images, found under the key the registry stores them
    // by (the name without its extension).
    const std::string tile = ReadAll(Fixture("tile.bmp"));
    ImageManager().SetImageData(u"LYT_SYSTEM_TILE", tile.data(), static_cast<int64_t>(tile.size()), kImageBMP);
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

// --- hostile drawings ----------------------------------------------------------------------

std::string InLayout(const std::string& svg, int width = 200, int height = 100) {
    return "<document version=\"3.0\" format=\"A4\"><body><block><svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "pt\" height=\"" + std::to_string(height) + "pt\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\">" + svg + "</svg></block></body></document>";
}

struct THostileOutput {
    intn_t status = 0;  // of the first call that failed
    std::string errors;
    std::string warnings;
    std::string file;
};

// Layout XML and a GVX stream into one document of the format, written whatever finishing
// reported.
THostileOutput ThroughLibrary(const std::string& dir, const std::string& name, const std::string& format,
                              const std::string& xml, const std::string& gvx) {
    THostileOutput result;
    const uintn_t doc = lyt_doc_create(uwstring::fromUTF8(name).getTerminatedBuffer(),
                                       uwstring::fromUTF8(format).getTerminatedBuffer());
    EXPECT_NE(doc, 0u);
    if (!doc) return result;
    // A drawing is drawn as it is appended: its problems may come from either call.
    // A stream's properties count for the pages laid out after it.
    if (!gvx.empty()) result.status = lyt_doc_appendgvx(doc, uwstring::fromUTF8(gvx).getTerminatedBuffer());
    if (!xml.empty()) {
        const intn_t status = lyt_doc_appendxml(doc, uwstring::fromUTF8(xml).getTerminatedBuffer());
        if (result.status == 0) result.status = status;
    }
    const intn_t finish = lyt_doc_finish(doc);
    if (result.status == 0) result.status = finish;
    result.errors = Utf8(uwstring(lyt_getproperty(doc, u"ERRORLIST")));
    result.warnings = Utf8(uwstring(lyt_getproperty(doc, u"WARNINGLIST")));
    result.file = dir + "/" + name + (format == "PS" ? ".ps" : format == "GVX" ? ".gvx" : ".pdf");
    EXPECT_EQ(lyt_doc_output2file(doc, uwstring::fromUTF8(result.file).getTerminatedBuffer()), 0) << name;
    lyt_doc_destroy(doc);
    lyt_getproperty(0, u"ERRORLIST");  // leaves the next case a clean error state
    return result;
}

// Ghostscript runs a PostScript file to its end; qpdf finds a PDF sound, and the PDF a GVX
// stream plays back onto.
void ExpectOutputRuns(const std::string& file) {
    std::string out;
    if (file.size() > 4 && file.substr(file.size() - 4) == ".gvx") {
        std::string pdf;
        {
            TPDFOutputDriver driver(nullptr, &pdf);
            ReplayGvxStream(uwstring::fromUTF8(ReadAll(file)), &driver, false);
            driver.FinishDocument();
        }
        WriteFile(file + ".pdf", pdf);
        EXPECT_EQ(RunProgram({"qpdf", "--check", file + ".pdf"}, out), 0) << out;
    } else if (file.size() > 3 && file.substr(file.size() - 3) == ".ps") {
        EXPECT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", file}, out), 0) << out;
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    } else {
        EXPECT_EQ(RunProgram({"qpdf", "--check", file}, out), 0) << out;
    }
}

// Whether an output embeds an image: a PDF image XObject, a PostScript image form drawn.
bool EmbedsImage(const std::string& file) {
    if (file.size() > 3 && file.substr(file.size() - 3) == ".ps") return ReadAll(file).find("Form bvexecform") != std::string::npos;
    std::string out;
    RunProgram({"pdfimages", "-list", file}, out);
    return out.find("image ") != std::string::npos;
}

// The page set-ups the layout documents name.
struct TPageSetups {
    TPageSetups() { lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer()); }
    ~TPageSetups() { lyt_setproperty(0, u"XSIPATH", u""); }
};

struct TEnvGuard {
    explicit TEnvGuard(const std::string& value) { setenv("QVHOSTILE", value.c_str(), 1); }
    ~TEnvGuard() { unsetenv("QVHOSTILE"); }
};

// Image and form names that only leave the image folders once $VAR or %VAR% is expanded,
// and a GVX language that climbs out of the frame folders: nothing is read, the document
// says why, and lytpdf fails with that message.
TEST(HostileDrawings, NamesLeavingTheImageFoldersAreRefused) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostilenames");
    std::filesystem::create_directories(dir + "/frame");
    const std::string tile = ReadAll(Fixture("tile.bmp"));
    WriteFile(dir + "/secret.bmp", tile);
    WriteFile(dir + "/outside.bmp", tile);
    TEnvGuard env(dir);
    lyt_setproperty(0, u"FRAMEPATH", uwstring::fromUTF8(dir + "/frame").getTerminatedBuffer());
    const std::string gvxHead = "V 1.0\nDS\nNP\nPF 595276 841890\n";
    const struct {
        const char* name;
        std::string xml;
        std::string gvx;
    } cases[] = {
        {"svgdollar", InLayout("<image xlink:href=\"$QVHOSTILE/secret.bmp\" width=\"20\" height=\"10\"/>"), ""},
        {"svgpercent", InLayout("<image xlink:href=\"%QVHOSTILE%/secret.bmp\" width=\"20\" height=\"10\"/>"), ""},
        {"gvxdollar", "", gvxHead + "DB 0 0 20000 10000 2 60 \"system\" \"\" \"$QVHOSTILE/secret.bmp\"\nEP\nDF\n"},
        {"gvxlanguage", "", gvxHead + "DB 0 0 20000 10000 2 60 \"FRAME\" \"..\" \"outside.bmp\"\nEP\nDF\n"},
        {"gvxform", InLayout("<rect width=\"10\" height=\"10\"/>"), "V 1.0\nP \"BACKGROUNDFORM\" \"%QVHOSTILE%/secret.bmp\"\n"},
    };
    for (const auto& c : cases) {
        for (const std::string format : {"PDF", "PS"}) {
            SCOPED_TRACE(std::string(c.name) + " " + format);
            const THostileOutput r = ThroughLibrary(dir, std::string(c.name) + format, format, c.xml, c.gvx);
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.errors.find("leaves the image folders"), std::string::npos) << r.errors;
            EXPECT_FALSE(EmbedsImage(r.file));
            ExpectOutputRuns(r.file);

            const std::string input = dir + "/" + c.name + (c.xml.empty() ? ".gvx" : ".xml");
            WriteFile(input, c.xml.empty() ? c.gvx : c.xml);
            std::string out;
            // Its messages go to standard error.
            std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--set",
                                             "FRAMEPATH=" + dir + "/frame", "--format", format};
            if (!c.xml.empty() && !c.gvx.empty())
                argv.insert(argv.end(), {"--prop", "BACKGROUNDFORM=%QVHOSTILE%/secret.bmp"});
            if (c.xml.empty())
                argv.insert(argv.end(), {"--gvx", input, dir + "/lytpdf.out"});
            else
                argv.insert(argv.end(), {"--layout", input, dir + "/lytpdf.out"});
            EXPECT_NE(RunProgram(argv, out), 0) << out;
            EXPECT_NE(out.find("leaves the image folders"), std::string::npos) << out;
        }
    }
    lyt_setproperty(0, u"FRAMEPATH", u"");
}

// Drawings whose cost grows beyond their size end within the drawing budget with the
// document's error, and the document is still written.
TEST(HostileDrawings, CostlyDrawingsEndWithinTheBudget) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostilebudget");
    std::string chained = "<defs><clipPath id=\"c0\"><rect width=\"100\" height=\"100\"/></clipPath>";
    // Far deeper than the limit (the benchmark draws 40,000).
    for (int i = 1; i < 2000; ++i)
        chained += "<clipPath id=\"c" + std::to_string(i) + "\" clip-path=\"url(#c" + std::to_string(i - 1) +
                   ")\"><rect width=\"100\" height=\"100\"/></clipPath>";
    chained += "</defs><rect width=\"50\" height=\"50\" clip-path=\"url(#c1999)\"/>";
    const int k = 1000;
    std::string fanout = "<defs id=\"many\">";
    for (int i = 0; i < k; ++i) fanout += "<rect x=\"" + std::to_string(i % 200) + "\" width=\"1\" height=\"1\"/>";
    fanout += "</defs>";
    for (int i = 0; i < k; ++i) fanout += "<use xlink:href=\"#many\"/>";
    std::string clipped = "<defs><clipPath id=\"heavy\">";
    for (int i = 0; i < k; ++i) clipped += "<rect x=\"" + std::to_string(i % 200) + "\" width=\"1\" height=\"100\"/>";
    clipped += "</clipPath></defs>";
    for (int i = 0; i < k; ++i) clipped += "<rect width=\"200\" height=\"100\" clip-path=\"url(#heavy)\"/>";
    std::string gvx = "V 1.0\nDS\nNP\nPF 595276 841890\nDPb\nDPm 0 0\n";
    for (int i = 0; i < 1000; ++i) gvx += "DPl " + std::to_string(i * 100) + " " + std::to_string((i % 2) * 5000) + "\n";
    for (int i = 0; i < 110; ++i) gvx += "DPf 1 1 0 500 0 0 400\n";
    gvx += "EP\nDF\n";

    // One outline of 2,000 segments under three levels of ten uses, as a marker at each of its
    // vertices, as a clip path, and a long text used again and again: small files whose
    // drawings are large.
    std::string outline = "M 0 0";
    for (int i = 0; i < 2000; ++i) outline += " L " + std::to_string(i % 200) + " " + std::to_string(i % 7);
    // The element u0 of the definitions used through levels of ten uses.
    auto usedThrough = [](const std::string& defs, int levels) {
        std::string svg = "<defs>" + defs;
        for (int level = 1; level <= levels; ++level) {
            svg += "<g id=\"u" + std::to_string(level) + "\">";
            for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\"/>";
            svg += "</g>";
        }
        return svg + "</defs><use xlink:href=\"#u" + std::to_string(levels) + "\"/>";
    };
    const std::string nested = usedThrough("<path id=\"u0\" d=\"" + outline + "\"/>", 3);
    const std::string marked = "<defs><marker id=\"m\"><path d=\"" + outline +
                               "\"/></marker></defs><path d=\"" + outline + "\" marker-mid=\"url(#m)\"/>";
    std::string clipOutline = "<defs><clipPath id=\"big\"><path d=\"" + outline + "\"/></clipPath></defs>";
    for (int i = 0; i < 200; ++i) clipOutline += "<rect width=\"10\" height=\"10\" clip-path=\"url(#big)\"/>";
    std::string texts = "<defs><text id=\"t\" y=\"20\">" + std::string(2000, 'x') + "</text></defs>";
    for (int i = 0; i < 200; ++i) texts += "<use xlink:href=\"#t\"/>";

    struct TCase {
        std::string name;
        std::string xml;
        std::string gvx;
        const char* message;
        std::vector<std::string> formats;
    };
    std::vector<TCase> cases = {
        {"usedoutline", InLayout(nested), "", "SVG drawing stopped after", {"PDF", "PS"}},
        {"markeroutline", InLayout(marked), "", "SVG drawing stopped after", {"PDF", "PS"}},
        {"clipoutline", InLayout(clipOutline), "", "SVG drawing stopped after", {"PDF", "PS"}},
        {"usedtext", InLayout(texts), "", "SVG drawing stopped after", {"PDF", "PS"}},
        {"chainedclips", InLayout(chained), "", "clip paths clipped by clip paths deeper than", {"PDF", "PS"}},
        {"usefanout", InLayout(fanout), "", "SVG drawing stopped after", {"PDF", "PS"}},
        // What the budget lets through is 100,000 clip outlines: once, as PostScript.
        {"clipheavy", InLayout(clipped), "", "SVG drawing stopped after", {"PS"}},
        {"pathredrawn", "", gvx, "GVX path drawing stopped after", {"PDF", "PS"}},
    };
    // Copies that grow with the number of elements naming one thing, at growing sizes, on
    // every output: an outline kept in a class, a title and an event text drawn again through
    // uses, a gradient of many stops named by other gradients, and used inside a group.
    const std::string copied = "SVG drawing copies more than its size allows";
    const std::string spent = "SVG drawing stopped after";
    for (int n : {25, 100, 400}) {
        std::string svg = "<style>.a{d:" + outline + "}</style>";
        for (int i = 0; i < n; ++i) svg += "<path class=\"a\"/>";
        cases.push_back({"classoutline" + std::to_string(n), InLayout(svg), "", copied.c_str(), {"PDF", "PS", "GVX"}});
    }
    for (int levels : {1, 3, 4}) {
        const std::string svg = usedThrough("<path id=\"u0\" d=\"M0 0 L1 1\" onclick=\"" + std::string(500, 'e') +
                                                "\"><title>" + std::string(1000, 't') + "</title></path>",
                                            levels);
        // Ten copies fit the budget; a thousand and ten thousand do not.
        cases.push_back({"usedtitle" + std::to_string(levels), InLayout(svg), "", levels > 1 ? spent.c_str() : nullptr,
                         {"PDF", "PS", "GVX"}});
    }
    std::string stops = "<linearGradient id=\"g\">";
    for (int i = 0; i < 2000; ++i) stops += "<stop offset=\"" + std::to_string(i % 100) + "%\" stop-color=\"red\"/>";
    stops += "</linearGradient>";
    for (int n : {200, 800}) {
        std::string svg = "<defs>" + stops;
        for (int i = 0; i < n; ++i) svg += "<linearGradient id=\"h" + std::to_string(i) + "\" xlink:href=\"#g\"/>";
        svg += "</defs><rect width=\"10\" height=\"10\" fill=\"url(#h7)\"/>";
        cases.push_back({"namedstops" + std::to_string(n), InLayout(svg), "", copied.c_str(), {"PDF", "PS", "GVX"}});
    }
    // One gradient, its stops written again at every fill.
    for (int n : {10, 400}) {
        std::string svg = "<defs>" + stops + "</defs>";
        for (int i = 0; i < n; ++i) svg += "<rect width=\"10\" height=\"10\" fill=\"url(#g)\"/>";
        cases.push_back({"filledstops" + std::to_string(n), InLayout(svg), "", n > 10 ? spent.c_str() : nullptr,
                         {"PDF", "PS", "GVX"}});
    }
    for (int levels : {1, 3}) {
        const std::string svg = usedThrough("<g id=\"u0\">" + stops + "</g>", levels) + "<use xlink:href=\"#g\"/>";
        cases.push_back({"usedstops" + std::to_string(levels), InLayout(svg), "", levels > 1 ? spent.c_str() : nullptr,
                         {"PDF", "PS", "GVX"}});
    }
    for (const auto& c : cases) {
        for (const std::string& format : c.formats) {
            SCOPED_TRACE(c.name + " " + format);
            const THostileOutput r = ThroughLibrary(dir, c.name + format, format, c.xml, c.gvx);
            if (c.message) {
                EXPECT_NE(r.status, 0);
                EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
            } else {
                EXPECT_EQ(r.status, 0) << r.errors;
            }
            ExpectOutputRuns(r.file);
            // What the budget lets through stays small, and within a bound of what was read.
            const auto size = std::filesystem::file_size(r.file);
            EXPECT_LT(size, 64u << 20);
            if (c.name.find("outline") != std::string::npos || c.name.find("used") == 0)
                EXPECT_LT(size, 8u << 20);
            if (!c.xml.empty()) EXPECT_LT(size, 64 * c.xml.size() + (1u << 20)) << "read " << c.xml.size();
        }
    }
}

// A drawing in the page header is drawn again on every page: a few bytes of page breaks
// each drew it within the whole budget again. All its drawings together stay within a bound
// of the budget, whether each fits it or not.
TEST(HostileDrawings, ADrawingOnEveryPageSharesOneBudget) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostilerepeated");
    for (const int commands : {4}) {
        std::string outline = "M0 0";
        for (int i = 1; i < commands; ++i) outline += " L" + std::to_string(i) + " " + std::to_string(i % 2);
        std::string svg = "<defs><path id=\"u0\" stroke=\"red\" d=\"" + outline + "\"/>";
        for (int level = 1; level <= 4; ++level) {
            svg += "<g id=\"u" + std::to_string(level) + "\">";
            for (int i = 0; i < 10; ++i) svg += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\"/>";
            svg += "</g>";
        }
        svg += "</defs><use xlink:href=\"#u4\"/>";
        const std::string drawing = InLayout(svg, 200, 50);
        const size_t from = drawing.find("<svg"), to = drawing.find("</svg>") + 6;
        std::string xml = "<document version=\"3.0\" format=\"A4\"><header-content name=\"page\"><block>" +
                          drawing.substr(from, to - from) + "</block></header-content><body>";
        for (int i = 0; i < 60; ++i) xml += "<block>x</block><pagebreak/>";
        xml += "</body></document>";
        for (const std::string format : {"PS", "GVX"}) {
            SCOPED_TRACE(std::to_string(commands) + " " + format);
            const THostileOutput r = ThroughLibrary(dir, "header" + std::to_string(commands) + format, format, xml, "");
            EXPECT_NE(r.errors.find("SVG drawing stopped after"), std::string::npos) << r.errors;
            EXPECT_LT(std::filesystem::file_size(r.file), 16u << 20);
            ExpectOutputRuns(r.file);
        }
    }
}

// Random drawings from fixed seeds: outlines, polylines and texts of random size, used again
// through nested uses, as markers and as clip paths, and classes, titles and stops copied
// into many elements. Whatever a drawing asks for, it either draws or stops with a budget's
// error, and what it writes, on every output, stays within a linear bound of the budget.
TEST(HostileDrawings, RandomRepeatedDrawingsStayWithinTheBudget) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostilerandom");
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        auto upTo = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        auto outline = [&](int segments) {
            std::string d = "M 0 0";
            for (int i = 0; i < segments; ++i)
                d += (i % 3 == 0 ? " C 1 2 3 4 " : " L ") + std::to_string(upTo(200)) + " " + std::to_string(upTo(100));
            return d;
        };
        // A class, a title and an event text, and a gradient's stops, copied into many.
        std::string svg = "<style>.k{d:" + outline(upTo(3000)) + "}</style><defs><linearGradient id=\"s\">";
        for (int i = upTo(3000); i > 0; --i) svg += "<stop offset=\"" + std::to_string(upTo(100)) + "%\"/>";
        svg += "</linearGradient>";
        for (int i = upTo(1000); i > 0; --i) svg += "<linearGradient id=\"s" + std::to_string(i) + "\" xlink:href=\"#s\"/>";
        svg += "<marker id=\"m\"><path d=\"" + outline(upTo(500)) + "\"/></marker>";
        svg += "<clipPath id=\"c\"><path d=\"" + outline(upTo(3000)) + "\"/></clipPath>";
        svg += "<path id=\"e0\" d=\"" + outline(1 + upTo(3000)) + "\"/>";
        std::string points;
        for (int i = upTo(2000); i > 0; --i) points += std::to_string(upTo(200)) + "," + std::to_string(upTo(100)) + " ";
        svg += "<polyline id=\"e1\" points=\"" + points + "\" marker-mid=\"url(#m)\"/>";
        svg += "<text id=\"e2\" y=\"20\" onclick=\"" + std::string(static_cast<size_t>(upTo(2000)), 'o') + "\"><title>" +
               std::string(static_cast<size_t>(upTo(3000)), 't') + "</title>" +
               std::string(static_cast<size_t>(upTo(3000)), 'w') + "</text>";
        const int levels = 1 + upTo(4);
        for (int level = 0; level < levels; ++level) {
            svg += "<g id=\"e" + std::to_string(3 + level) + "\"" + (upTo(2) ? " clip-path=\"url(#c)\"" : "") + ">";
            for (int i = 1 + upTo(12); i > 0; --i)
                svg += "<use xlink:href=\"#e" + std::to_string(upTo(3 + level)) + "\"/>";
            svg += "</g>";
        }
        svg += "</defs><use xlink:href=\"#e" + std::to_string(2 + levels) + "\"/>";
        for (int i = upTo(400); i > 0; --i) svg += "<path class=\"k\" fill=\"url(#s" + std::to_string(1 + upTo(999)) + ")\"/>";
        for (const std::string format : {"PDF", "PS", "GVX"}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " " + format);
            const THostileOutput r = ThroughLibrary(dir, "random" + std::to_string(seed) + format, format, InLayout(svg), "");
            if (r.status != 0)
                EXPECT_TRUE(r.errors.find("SVG drawing stopped after") != std::string::npos ||
                            r.errors.find("SVG drawing copies more than its size allows") != std::string::npos)
                    << r.errors;
            // At most some tens of bytes for each unit of the budget, beside the fonts.
            EXPECT_LT(std::filesystem::file_size(r.file), 40u * 100000u + (1u << 20));
        }
    }
}

// Values outside what PostScript takes, from a drawing and from a GVX stream: every output
// is written and runs to its end; what the drawing got wrong is a warning that fails no call,
// and lytpdf writes the file, prints the warning and exits 9.
TEST(HostileDrawings, OutOfRangeValuesKeepPostScriptRunning) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostileranges");
    const std::string gvxHead = "V 1.0\nDS\nNP\nPF 595276 841890\nF \"Helvetica\" 0 400 9 Cp1252 9.5\n";
    const struct {
        const char* name;
        std::string xml;
        std::string gvx;
        const char* message;  // null: nothing to report
    } cases[] = {
        {"negativeradius",
         InLayout("<defs><radialGradient id=\"g\" r=\"-0.5\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" "
                  "stop-color=\"blue\"/></radialGradient></defs><rect width=\"50\" height=\"50\" fill=\"url(#g)\"/>"
                  "<text x=\"60\" y=\"40\">Gala</text>"),
         "", "negative radius"},
        {"miterlimit",
         InLayout("<path d=\"M 10 10 L 50 80 L 90 10\" fill=\"none\" stroke=\"black\" stroke-width=\"5\" "
                  "stroke-miterlimit=\"0.5\"/><text x=\"100\" y=\"40\">Gala</text>"),
         "", "miter limit out of range"},
        {"fontsizezero", InLayout("<text x=\"10\" y=\"50\" font-size=\"0\">Hall</text><text x=\"10\" y=\"80\" "
                                  "font-size=\"0\" text-anchor=\"middle\">East</text>"),
         "", nullptr},
        {"gvxcapsjoins", "", gvxHead + "DPb\nDPm 0 0\nDPl 50000 50000\nDPl 90000 0\nDPf 0 1 0 2000 7 -3 400\n"
                                        "T 10000 100000 Gala\nEP\nDF\n",
         "miter limit out of range"},
        {"gvxradius", "",
         gvxHead + "FGr 1 0 500 500 -500 500 500 2 0 FFFF0000 100 FF0000FF\nFR 0 0 50000 50000\nDPb\nDPm 0 0\n"
                   "DPl 50000 0\nDPl 50000 50000\nDPz\nDPf 1 0 0 1000 0 0 400\nT 10000 100000 Gala\nEP\nDF\n",
         "negative radius"},
        {"gvxfontzero", "", gvxHead + "F \"Helvetica\" 0 400 0 Cp1252 0\nT 10000 10000 Hall\nEP\nDF\n", nullptr},
    };
    for (const auto& c : cases) {
        for (const std::string format : {"PDF", "PS"}) {
            SCOPED_TRACE(std::string(c.name) + " " + format);
            const THostileOutput r = ThroughLibrary(dir, std::string(c.name) + format, format, c.xml, c.gvx);
            ExpectOutputRuns(r.file);
            EXPECT_EQ(r.status, 0) << r.errors;
            EXPECT_EQ(r.errors, "");
            if (!c.message) {
                EXPECT_EQ(r.warnings, "");
                continue;
            }
            EXPECT_NE(r.warnings.find(c.message), std::string::npos) << r.warnings;
            EXPECT_EQ(r.warnings.back(), '\n');

            const std::string input = dir + "/" + c.name + (c.xml.empty() ? ".gvx" : ".xml");
            const std::string output = dir + "/" + c.name + format + "-lytpdf." + (format == "PS" ? "ps" : "pdf");
            WriteFile(input, c.xml.empty() ? c.gvx : c.xml);
            std::filesystem::remove(output);
            std::string out;
            std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--format", format};
            if (c.xml.empty())
                argv.insert(argv.end(), {"--gvx", input, output});
            else
                argv.insert(argv.end(), {"--layout", input, output});
            EXPECT_EQ(RunProgram(argv, out), 9) << out;
            EXPECT_NE(out.find("lytpdf: warning: "), std::string::npos) << out;
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            ASSERT_TRUE(std::filesystem::exists(output));
            ExpectOutputRuns(output);
            // The rest of the drawing is there.
            if (format == "PDF") {
                ASSERT_EQ(RunProgram({"pdftotext", output, "-"}, out), 0) << out;
                EXPECT_NE(out.find("Gala"), std::string::npos) << out;
            }
        }
    }
}

// A binary PPM's pixel at (x, y); the header may carry comments.
struct TRaster {
    int width = 0, height = 0;
    std::string bytes;
    size_t offset = 0;
    bool Load(const std::string& path) {
        bytes = ReadAll(path);
        std::istringstream in(bytes);
        std::string magic;
        in >> magic;
        int values[3] = {0, 0, 0};
        for (int& v : values) {
            in >> std::ws;
            while (in.peek() == '#') {
                std::string comment;
                std::getline(in, comment);
                in >> std::ws;
            }
            in >> v;
        }
        width = values[0], height = values[1];
        offset = static_cast<size_t>(in.tellg()) + 1;
        return magic == "P6" && width > 0 && bytes.size() >= offset + static_cast<size_t>(width) * height * 3;
    }
    std::array<int, 3> At(int x, int y) const {
        const size_t at = offset + (static_cast<size_t>(y) * width + x) * 3;
        return {static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
                static_cast<unsigned char>(bytes[at + 2])};
    }
    // The first pure red pixel in reading order, {-1, -1} where there is none.
    std::pair<int, int> FirstRed() const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (At(x, y) == std::array<int, 3>{255, 0, 0})
                    return {x, y};
        return {-1, -1};
    }
};

// A gradient without stops paints nothing and one with a single stop paints that stop's
// colour, whatever the element before was filled with: in PDF and in PostScript.
TEST(HostileDrawings, GradientsWithFewStopsPaintAsTheDrawingSays) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("fewstops");
    const std::string xml = InLayout(
        "<defs><linearGradient id=\"none\"/><linearGradient id=\"one\"><stop offset=\"0.3\" stop-color=\"#0000ff\"/>"
        "</linearGradient><radialGradient id=\"oneradial\"><stop offset=\"1\" stop-color=\"#00ff00\"/></radialGradient>"
        "</defs><rect width=\"40\" height=\"40\" fill=\"#ff0000\"/><rect x=\"50\" width=\"40\" height=\"40\" "
        "fill=\"url(#none)\"/><rect x=\"100\" width=\"40\" height=\"40\" fill=\"url(#one)\"/>"
        "<rect x=\"150\" width=\"40\" height=\"40\" fill=\"url(#oneradial)\"/>");
    for (const std::string format : {"PDF", "PS"}) {
        SCOPED_TRACE(format);
        const THostileOutput r = ThroughLibrary(dir, "fewstops" + format, format, xml, "");
        EXPECT_EQ(r.status, 0) << r.errors;
        std::string out;
        const std::string ppm = dir + "/fewstops" + format + ".ppm";
        if (format == "PS")
            ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r72",
                                  "-sOutputFile=" + ppm, r.file},
                                 out),
                      0)
                << out;
        else
            ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-singlefile", r.file, dir + "/fewstops" + format}, out), 0)
                << out;
        TRaster raster;
        ASSERT_TRUE(raster.Load(ppm));
        // The red square's corner places the drawing on the page.
        const auto [left, top] = raster.FirstRed();
        ASSERT_GE(top, 0);
        EXPECT_EQ(raster.At(left + 70, top + 20), (std::array<int, 3>{255, 255, 255}));
        EXPECT_EQ(raster.At(left + 120, top + 20), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(raster.At(left + 170, top + 20), (std::array<int, 3>{0, 255, 0}));
    }
}

// Coordinates at the ends of the 32-bit range: the sanitized build finds no overflow.
TEST(HostileDrawings, ExtremeGvxCoordinatesSaturate) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("hostilecoords");
    const std::string gvx =
        "V 1.0\nDS\nNP\nPF 595276 841890\nDL -2147483648 -2147483648 2147483647 2147483647 1000\n"
        "DL 2147483647 -2147483648 -2147483648 2147483647 -2147483648\nDR 0 -2147483648 10 -2147483648 1000\n"
        "FR -2147483648 2147483647 2147483647 -2147483648\nCR 0 -2147483648 10 -2147483648\n"
        "T 0 -2147483648 a\nFP 2 -2147483648 -2147483648 2147483647 2147483647\nEP\nDF\n";
    for (const std::string format : {"PDF", "PS"}) {
        SCOPED_TRACE(format);
        const THostileOutput r = ThroughLibrary(dir, "coords" + format, format, "", gvx);
        ExpectOutputRuns(r.file);
    }
}

}  // namespace

namespace {

// The operators of a PDF's page content, in order: every stream uncompressed by qpdf.
std::vector<std::string> ContentOperators(const std::string& pdf, const std::string& dir) {
    std::string out;
    const std::string qdf = dir + "/content.qdf";
    EXPECT_EQ(RunProgram({"qpdf", "--qdf", "--object-streams=disable", pdf, qdf}, out), 0) << out;
    const std::string bytes = ReadAll(qdf);
    std::vector<std::string> ops;
    for (size_t at = bytes.find("stream\n"); at != std::string::npos; at = bytes.find("stream\n", at)) {
        at += 7;
        const size_t end = bytes.find("\nendstream", at);
        if (end == std::string::npos) break;
        std::istringstream in(bytes.substr(at, end - at));
        for (std::string token; in >> token;)
            if (std::isalpha(static_cast<unsigned char>(token[0])) || token == "'" || token == "\"") ops.push_back(token);
        at = end;
    }
    return ops;
}

// The first operator that saves or paints inside a path still being built; empty when none.
std::string PaintInsideAnOpenPath(const std::vector<std::string>& ops) {
    static const std::set<std::string> building = {"m", "l", "c", "v", "y", "h", "re"};
    static const std::set<std::string> ending = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
    bool open = false;
    for (const std::string& op : ops) {
        if (building.count(op)) open = true;
        else if (ending.count(op)) open = false;
        else if (open && op != "W" && op != "W*") return op;
    }
    return {};
}

}  // namespace

// A clip outline is geometry only: a marker, fill or stroke on the outline (or inherited from
// above it) draws nothing and leaves the clip whole, in every output.
TEST(HostileDrawings, AClipOutlineWithMarkersClipsAndPaintsNothing) {
    TPageSetups setups;
    const std::string dir = ScratchFolder("clipmarkers");
    const std::string dot =
        "<marker id=\"dot\" markerWidth=\"20\" markerHeight=\"20\" refX=\"5\" refY=\"5\" markerUnits=\"userSpaceOnUse\">"
        "<circle cx=\"5\" cy=\"5\" r=\"5\" fill=\"#00ff00\"/></marker>";
    const std::string outline = "d=\"M10 10 L190 10 L190 140 L10 140 Z\"";
    const std::string target = "<rect width=\"200\" height=\"150\" fill=\"#0000ff\" clip-path=\"url(#c)\"/>";
    // The red square is drawn unclipped and places the drawing on the page.
    const std::string control = "<rect x=\"0\" y=\"0\" width=\"6\" height=\"6\" fill=\"#ff0000\"/>";
    const struct {
        const char* name;
        std::string clip;
        // The clip path is clipped in turn, to the left 150 units.
        bool cutRight = false;
    } cases[] = {
        {"marker", "<clipPath id=\"c\"><path marker-start=\"url(#dot)\" " + outline + "/></clipPath>"},
        {"clipped clip path",
         "<clipPath id=\"i\"><path marker-end=\"url(#dot)\" d=\"M0 0 L150 0 L150 150 L0 150 Z\"/></clipPath>"
         "<clipPath id=\"c\" clip-path=\"url(#i)\"><path marker-start=\"url(#dot)\" " + outline + "/></clipPath>",
         true},
        {"all markers, fill and stroke",
         "<clipPath id=\"c\"><path marker-start=\"url(#dot)\" marker-mid=\"url(#dot)\" marker-end=\"url(#dot)\" "
         "fill=\"#00ff00\" stroke=\"#00ff00\" stroke-width=\"8\" " + outline + "/></clipPath>"},
        {"inherited marker", "<g marker-start=\"url(#dot)\"><clipPath id=\"c\"><path " + outline + "/></clipPath></g>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string xml = InLayout("<defs>" + dot + c.clip + "</defs>" + target + control, 200, 150);
        for (const std::string format : {"PDF", "PS", "GVX"}) {
            SCOPED_TRACE(std::string(c.name) + " " + format);
            const std::string name = "clip" + std::to_string(n++);
            const THostileOutput r = ThroughLibrary(dir, name, format, xml, "");
            EXPECT_EQ(r.status, 0) << r.errors;
            ExpectOutputRuns(r.file);
            std::string pdf = r.file;
            if (format == "GVX") pdf = r.file + ".pdf";
            std::string out;
            const std::string ppm = dir + "/" + name + ".ppm";
            if (format == "PS") {
                ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r72",
                                      "-sOutputFile=" + ppm, r.file},
                                     out),
                          0)
                    << out;
            } else {
                ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-singlefile", pdf, dir + "/" + name}, out), 0) << out;
                EXPECT_EQ(out.find("Error"), std::string::npos) << out;
                const std::string op = PaintInsideAnOpenPath(ContentOperators(pdf, dir));
                EXPECT_TRUE(op.empty()) << "\"" << op << "\" inside an open path";
            }
            TRaster raster;
            ASSERT_TRUE(raster.Load(ppm));
            const auto [left, top] = raster.FirstRed();
            ASSERT_GE(top, 0);
            const std::array<int, 3> white{255, 255, 255}, blue{0, 0, 255};
            // Inside the outline the rectangle shows; between the outline and its edge, nothing.
            EXPECT_EQ(raster.At(left + 100, top + 75), blue);
            EXPECT_EQ(raster.At(left + 4, top + 75), white);
            EXPECT_EQ(raster.At(left + 196, top + 75), white);
            EXPECT_EQ(raster.At(left + 100, top + 146), white);
            if (c.cutRight) EXPECT_EQ(raster.At(left + 170, top + 75), white);
            int green = 0;
            for (int y = top; y < std::min(raster.height, top + 150); ++y)
                for (int x = left; x < std::min(raster.width, left + 200); ++x) green += raster.At(x, y)[1] > 200 && raster.At(x, y)[0] < 100;
            EXPECT_EQ(green, 0) << "the marker, fill or stroke of the outline was painted";
        }
    }
}
