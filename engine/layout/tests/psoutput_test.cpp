// PostScript from a plain C host: the guest list laid out by the built library through the
// lytpdf host with --format PS, checked with Ghostscript, psselect and, after ps2pdf, with
// pdftotext against the engine's own PDF of the same input; document properties (a real
// PPD's tray code, duplex, appending and replacing, the debug error handler).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "layouttestutil.h"
#include "output/pdfencodings.h"

using namespace qvt::testing;

namespace {

std::string Fixture(const char* name) { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/" + name; }
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Ghostscript runs the file to its end without an error.
void ExpectGhostscriptClean(const std::string& ps) {
    std::string out;
    EXPECT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", ps}, out), 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

std::string ToPdf(const std::string& ps) {
    const std::string pdf = ps + ".pdf";
    std::string out;
    EXPECT_EQ(RunProgram({"ps2pdf", ps, pdf}, out), 0) << out;
    return pdf;
}

int PdfPages(const std::string& pdf) {
    std::string out;
    RunProgram({"pdfinfo", pdf}, out);
    std::smatch m;
    return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

std::string PageText(const std::string& pdf, int page) {
    std::string out;
    RunProgram({"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"}, out);
    return out;
}

struct TWord {
    std::string text;
    double x, y;
};

// Every word with its box's left and top, page by page.
std::vector<TWord> Words(const std::string& pdf) {
    std::string out;
    RunProgram({"pdftotext", "-bbox", pdf, "-"}, out);
    std::vector<TWord> words;
    const std::regex word("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\"[^>]*>([^<]*)</word>");
    double pageOffset = 0;
    size_t pos = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it) {
        // Pages follow each other: the page start shifts y so words of two pages never meet.
        const size_t page = out.find("<page", pos);
        if (page != std::string::npos && page < static_cast<size_t>(it->position(0))) {
            pageOffset += 10000;
            pos = page + 1;
        }
        words.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2]) + pageOffset});
    }
    return words;
}

std::vector<std::string> GuestNames(const std::string& xml) {
    std::vector<std::string> names;
    const std::regex row("<TABLE_ROW><CELL>[^<]*</CELL><CELL>([^<]*)</CELL>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), row); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

TEST(PostScriptOutput, GuestListFromACHost) {
    const std::string dir = ScratchFolder("psguests");
    const std::string ps = dir + "/guestlist.ps";
    const std::string pdf = dir + "/guestlist.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", Fixture("guestlist.xml"), ps}, out), 0) << out;
    ASSERT_EQ(RunProgram({Lytpdf(), Fixture("guestlist.xml"), pdf}, out), 0) << out;
    const std::string text = ReadAll(ps);
    ASSERT_EQ(text.rfind("%!PS-Adobe-3.0\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 22), "jobsave restore\n%%EOF\n");
    ExpectGhostscriptClean(ps);

    // The DSC page count is what the file holds, and psselect finds each page.
    const int pages = static_cast<int>(Count(text, "\n%%Page: "));
    ASSERT_GE(pages, 2);
    EXPECT_NE(text.find("%%Pages: " + std::to_string(pages) + "\n"), std::string::npos);
    const std::string last = dir + "/last.ps";
    ASSERT_EQ(RunProgram({"psselect", "-p" + std::to_string(pages), ps, last}, out), 0) << out;
    EXPECT_EQ(Count(ReadAll(last), "\n%%Page: "), 1u);

    const std::string fromPs = ToPdf(ps);
    ASSERT_EQ(PdfPages(fromPs), pages);
    EXPECT_EQ(PdfPages(pdf), pages);
    std::string all;
    for (int p = 1; p <= pages; ++p) {
        const std::string page = PageText(fromPs, p);
        EXPECT_NE(page.find("Guest list"), std::string::npos) << "page " << p;
        EXPECT_NE(page.find("Page " + std::to_string(p) + " of " + std::to_string(pages)), std::string::npos)
            << "page " << p;
        all += page;
    }
    const std::vector<std::string> names = GuestNames(ReadAll(Fixture("guestlist.xml")));
    ASSERT_EQ(names.size(), 120u);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::regex line("\\n" + std::to_string(i + 1) + "\\s+" + names[i] + "\\s");
        EXPECT_EQ(std::distance(std::sregex_iterator(all.begin(), all.end(), line), std::sregex_iterator()), 1)
            << "guest " << i + 1 << " " << names[i];
    }

    // Text stands where the engine's PDF puts it, within a point.
    const std::vector<TWord> a = Words(pdf);
    const std::vector<TWord> b = Words(fromPs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].text, b[i].text) << i;
        EXPECT_LE(std::fabs(a[i].x - b[i].x), 1.0) << a[i].text;
        EXPECT_LE(std::fabs(a[i].y - b[i].y), 1.0) << a[i].text;
    }
    // Rules and cell fills: the pixels of the PDF's pages, but for a few at glyph edges.
    for (int p = 1; p <= pages; ++p) {
        std::vector<std::string> images;
        for (const auto& [file, prefix] : {std::pair{pdf, dir + "/pdf"}, std::pair{fromPs, dir + "/ps"}}) {
            ASSERT_EQ(RunProgram({"pdftoppm", "-r", "36", "-gray", "-singlefile", "-f", std::to_string(p), "-l",
                                  std::to_string(p), file, prefix},
                                 out),
                      0);
            images.push_back(ReadAll(prefix + ".pgm"));
        }
        ASSERT_EQ(images[0].size(), images[1].size());
        size_t differing = 0;
        for (size_t i = 0; i < images[0].size(); ++i)
            if (std::abs(static_cast<unsigned char>(images[0][i]) - static_cast<unsigned char>(images[1][i])) > 96)
                ++differing;
        EXPECT_LT(differing, images[0].size() / 100) << "page " << p;
    }
}

// A PPD as a printer vendor ships it, checked by CUPS's own tester.
const char* kRealPPD = "/usr/share/ppd/hp-ppd/HP/HP_LaserJet_6P.ppd";

TEST(PostScriptOutput, DocumentPropertiesFromACHost) {
    const std::string dir = ScratchFolder("psprops");
    std::string out;
    ASSERT_EQ(RunProgram({"cupstestppd", "-q", kRealPPD}, out), 0) << out;
    WriteFile(dir + "/printer.ppd", ReadAll(kRealPPD));
    const std::string ps = dir + "/tray.ps";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", "--set", "PPDPATH=" + dir, "--prop", "PPDFILE=printer.ppd",
                          "--prop", "PAPERBIN1=Upper", "--prop", "DUPLEXMODE=duplex_tumble",
                          "--prop", "FILEOPENMODE=REPLACE", Fixture("guestlist.xml"), ps},
                         out),
              0)
        << out;
    const std::string text = ReadAll(ps);
    ExpectGhostscriptClean(ps);
    // The PPD's InputSlot code for the option the page's bin (the layout's first bin,
    // PAPERBIN1) stands for opens every page's setup.
    std::string ppd = ReadAll(kRealPPD);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ppd, m, std::regex("\\*InputSlot Upper/[^:]*: \"\\s*([^\"]*)\"")));
    const std::string code = m[1];
    ASSERT_NE(code.find("setpagedevice"), std::string::npos);
    const size_t pages = Count(text, "\n%%Page: ");
    const std::regex setup("%%BeginPageSetup\nBVPRTprocs begin\n\\s*" +
                           std::regex_replace(code, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                           "\n<</PageSize");
    EXPECT_EQ(static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), setup),
                                                std::sregex_iterator())),
              pages);
    EXPECT_EQ(Count(text, "%%BeginFeature: *DuplexTumble\n"), 1u);

    // The file named is a new output: a second run replaces it; APPEND adds a second job.
    const std::string appended = dir + "/twice.ps";
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", Fixture("guestlist.xml"), appended}, out), 0) << out;
    EXPECT_EQ(Count(ReadAll(appended), "%!PS-Adobe-3.0\n"), 1u);
    ExpectGhostscriptClean(appended);
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", "--prop", "FILEOPENMODE=append", Fixture("guestlist.xml"),
                          appended},
                         out),
              0);
    EXPECT_EQ(Count(ReadAll(appended), "%!PS-Adobe-3.0\n"), 2u);

    // PSDEBUG puts the error handler before the procedures.
    const std::string debug = dir + "/debug.ps";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", "--set", "PSDEBUG=true", Fixture("guestlist.xml"), debug}, out),
              0);
    const std::string withHandler = ReadAll(debug);
    const size_t handler = withHandler.find("%%BeginResource: procset BVPRTerrorhandler 1.0 0\n");
    ASSERT_NE(handler, std::string::npos);
    EXPECT_LT(handler, withHandler.find("%%BeginResource: procset BVPRTprocs 1.1 0\n"));
    EXPECT_EQ(text.find("BVPRTerrorhandler"), std::string::npos);
    ExpectGhostscriptClean(debug);
}

// A JPEG in the report's data section, sized by the layout and drawn by the PostScript
// driver: Ghostscript paints its colours in the box.
TEST(PostScriptOutput, ReportImageFromACHost) {
    const std::string dir = ScratchFolder("psimage");
    std::string out;
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeg", "-g200x100", "-r72", "-o",
                          dir + "/red.jpg", "-c", "1 0 0 setrgbcolor 0 0 200 100 rectfill showpage"},
                         out),
              0)
        << out;
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><DATA><IMAGE NAME=\"red.jpg\">" +
                            qvt::Base64Encode(ReadAll(dir + "/red.jpg")) +
                            "</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"red.jpg\" WIDTH=\"200pt\"/></BLOCK></DOCUMENT>";
    WriteFile(dir + "/in.xml", xml);
    const std::string ps = dir + "/image.ps";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", dir + "/in.xml", ps}, out), 0) << out;
    ExpectGhostscriptClean(ps);
    EXPECT_EQ(Count(ReadAll(ps), "Im0Form bvexecform\n"), 1u);
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=ppmraw", "-r18", "-o",
                          dir + "/image.ppm", ps},
                         out),
              0);
    // Count strongly red pixels: the 200 x 100 pt picture at 18 dpi covers about 1250.
    const std::string ppm = ReadAll(dir + "/image.ppm");
    size_t red = 0;
    for (size_t i = ppm.size() % 3; i + 2 < ppm.size(); i += 3)
        if (static_cast<unsigned char>(ppm[i]) > 200 && static_cast<unsigned char>(ppm[i + 1]) < 60 &&
            static_cast<unsigned char>(ppm[i + 2]) < 60)
            ++red;
    EXPECT_GT(red, 1000u);
    EXPECT_LT(red, 1500u);
}

// A JPEG damaged in any part (a piece cut out of a table, frame or scan header, or the file
// cut off in its scan data), or whole but of a kind a printer's decoder stops on (lossless,
// differential, 12-bit, 48 blocks in an MCU, no scan, a scan's Huffman table never defined),
// is left out of a PostScript file with a warning that names it: Ghostscript runs the file to the end and paints the intact image
// beside it. A PDF of the same report does the same. Stray bytes between segments print.
TEST(PostScriptOutput, DamagedJpegIsLeftOut) {
    const std::string dir = ScratchFolder("psdamagedjpeg");
    std::string out;
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpeg", "-g200x100", "-r72", "-o",
                          dir + "/red.jpg", "-c", "1 0 0 setrgbcolor 0 0 200 100 rectfill showpage"},
                         out),
              0)
        << out;
    const std::string red = ReadAll(dir + "/red.jpg");
    const size_t scan = red.find("\xFF\xDA"), sof = red.find("\xFF\xC0");
    ASSERT_NE(scan, std::string::npos);
    ASSERT_NE(sof, std::string::npos);
    auto cut = [&](const char* marker) {
        const size_t at = red.find(marker);
        return red.substr(0, at + 6) + red.substr(at + 14);
    };
    auto patched = [&](size_t at, char value) {
        std::string bytes = red;
        bytes[at] = value;
        return bytes;
    };
    std::string wide = red;
    const size_t components = static_cast<uint8_t>(red[sof + 9]);
    for (size_t k = 0; k < components; ++k) wide[sof + 11 + 3 * k] = '\x44';
    const size_t firstEnd = 4 + (static_cast<size_t>(static_cast<uint8_t>(red[4])) << 8) + static_cast<uint8_t>(red[5]);
    const struct {
        std::string name, bytes;
        bool leftOut;
    } cases[] = {
        {"dqt", cut("\xFF\xDB"), true},
        {"dht", cut("\xFF\xC4"), true},
        {"sof", cut("\xFF\xC0"), true},
        {"sos", cut("\xFF\xDA"), true},
        {"scan", red.substr(0, scan + 14 + (red.size() - scan) / 2), true},
        {"lossless", patched(sof + 1, '\xC3'), true},
        {"differential", patched(sof + 1, '\xC5'), true},
        {"12bit", patched(sof + 4, '\x0C'), true},
        {"48blocks", wide, true},
        {"noscan", red.substr(0, scan) + "\xFF\xD9", true},
        {"undefined_huffman", patched(scan + 6, '\x33'), true},
        {"stray", red.substr(0, firstEnd) + std::string(2, '\0') + red.substr(firstEnd), false},
    };
    ASSERT_EQ(components, 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><DATA><IMAGE NAME=\"cut.jpg\">" +
                                qvt::Base64Encode(c.bytes) + "</IMAGE><IMAGE NAME=\"red.jpg\">" +
                                qvt::Base64Encode(red) +
                                "</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"cut.jpg\" WIDTH=\"200pt\"/></BLOCK>"
                                "<BLOCK><IMAGE IMAGE_NAME=\"red.jpg\" WIDTH=\"200pt\"/></BLOCK></DOCUMENT>";
        WriteFile(dir + "/in.xml", xml);
        const std::string ps = dir + "/" + c.name + ".ps";
        const char* warning = "lytpdf: warning: Image \"cut.jpg\" is damaged: left out";
        // Written, with a warning that names the image (lytpdf's exit code for warnings).
        EXPECT_EQ(RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--format", "PS", dir + "/in.xml", ps}, out),
                  c.leftOut ? 9 : 0);
        EXPECT_EQ(out.find(warning) != std::string::npos, c.leftOut) << out;
        ExpectGhostscriptClean(ps);
        EXPECT_EQ(Count(ReadAll(ps), "Form bvexecform\n"), c.leftOut ? 1u : 2u);
        // A PDF leaves it out and says so alike.
        const std::string pdf = dir + "/" + c.name + ".pdf";
        EXPECT_EQ(RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), dir + "/in.xml", pdf}, out), c.leftOut ? 9 : 0);
        EXPECT_EQ(out.find(warning) != std::string::npos, c.leftOut) << out;
        EXPECT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        ASSERT_EQ(RunProgram({"pdfimages", "-list", pdf}, out), 0);
        EXPECT_EQ(Count(out, " jpeg "), c.leftOut ? 1u : 2u) << out;
        // Every image the PDF keeps decodes: Ghostscript renders it to the end.
        EXPECT_EQ(RunProgram({"sh", "-c", "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage \"$0\" 2>&1", pdf}, out), 0);
        EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
}

}  // namespace
