// GVX streams through lytpdf: a report's stream appended into PDF and PDF/A documents gives
// the pages of the direct PDF, and a watermark stream is drawn on every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layouttestutil.h"
#include "output/pdfencodings.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The environment variable has to be set, since a std::string cannot be built from the null
// pointer getenv returns for a missing one.
std::string Fixture(const char* name) { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/" + name; }
std::string Checker() { return std::string(std::getenv("QV_SOURCE_DIR")) + "/engine/layout/tests/pdfa_check.py"; }
// Only the start of a file name; "-Regular.ttf" and "-Bold.ttf" are added where the font list is
// written.
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSans";

// Gives -1 when pdfinfo fails or prints no page count. Callers check for more than one page, or
// for an exact count, before they loop over pages, so a failure cannot pass as an empty loop.
int PageCount(const std::string& pdf) {
    std::string out;
    if (RunProgram({"pdfinfo", pdf}, out) != 0) return -1;
    const size_t at = out.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

std::string PageText(const std::string& pdf, int page) {
    std::string out;
    // Giving the same number as first and last page confines pdftotext to one page, and "-" sends
    // the text to standard output, where RunProgram collects it.
    RunProgram({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), "-layout", pdf, "-"}, out);
    return out;
}

// Page sizes and crop boxes of every page, as pdfinfo lists them.
std::string Boxes(const std::string& pdf) {
    std::string out;
    // 99 is just an upper bound well above the page counts of these tests.
    RunProgram({"pdfinfo", "-f", "1", "-l", "99", "-box", pdf}, out);
    std::string boxes;
    std::istringstream in(out);
    // The space in "Page " matters: it keeps the lines about single pages and leaves out the
    // "Pages:" total.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Page ", 0) == 0) boxes += line + "\n";
    return boxes;
}

// Rasters of two files' pages agree within a small tolerance.
std::string CompareRasters(const std::string& dir, const std::string& a, const std::string& b) {
    // Rasters of the two files get the prefixes ra and rb in the same folder, which is how the
    // script pairs them. The folder should hold no pages from another comparison, because the
    // script takes every file that matches.
    std::string out;
    RunProgram({"pdftoppm", "-r", "50", "-gray", a, dir + "/ra"}, out);
    RunProgram({"pdftoppm", "-r", "50", "-gray", b, dir + "/rb"}, out);
    // A pixel counts as different when its grey differs by more than 64, and a page fails when
    // more than one pixel in 500 does. A raster of 400 x 600 may thus have 480 such pixels.
    // Differing page counts or sizes fail at once.
    const std::string script =
        "import glob, sys\n"
        "from PIL import Image, ImageChops\n"
        "a = sorted(glob.glob(sys.argv[1] + '/ra-*.pgm')); b = sorted(glob.glob(sys.argv[1] + '/rb-*.pgm'))\n"
        "if not a or len(a) != len(b): print('pages', len(a), len(b)); sys.exit(1)\n"
        "for x, y in zip(a, b):\n"
        "    p, q = Image.open(x), Image.open(y)\n"
        "    if p.size != q.size: print('size', x, p.size, q.size); sys.exit(1)\n"
        "    d = ImageChops.difference(p, q)\n"
        "    off = sum(1 for v in d.getdata() if v > 64)\n"
        "    if off > p.size[0] * p.size[1] // 500: print('pixels', x, off); sys.exit(1)\n";
    // The result is the reason for a mismatch, or an empty string when the pages agree. "differ"
    // stands in when the script failed without printing anything.
    if (RunProgram({"/usr/bin/python3", "-c", script, dir}, out) != 0) return out.empty() ? "differ" : out;
    return "";
}

// Writes the guest list with an embedded font in place of Helvetica, along with the font list that
// names its files. PDF/A requires fonts to be embedded, and using the same font in each output
// keeps texts and rasters comparable.
void WriteLiberationGuestList(const std::string& dir) {
    std::string xml = ReadAll(Fixture("guestlist.xml"));
    // The 16 characters replaced are the whole FONT="Helvetica" attribute. The new text does not
    // contain the one searched for, so searching again from the same place comes to an end.
    for (size_t at = xml.find("FONT=\"Helvetica\""); at != std::string::npos; at = xml.find("FONT=\"Helvetica\"", at))
        xml.replace(at, 16, "FONT=\"Liberation Sans\"");
    WriteFile(dir + "/guestlist.xml", xml);
    // The element is left open inside its FILENAME value, so the next statement can finish it once
    // for the regular face and once for the bold one.
    const std::string font = std::string("<FONT NAME=\"Liberation Sans\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" ") +
                             "SUBSET=\"true\" FILENAME=\"" + kLiberation;
    WriteFile(dir + "/fonts.xml", "<FONTS>" + font + "-Regular.ttf\"/>" + font + "-Bold.ttf\" WEIGHT=\"BOLD\"/></FONTS>");
}

}  // namespace

TEST(GvxRoad, AppendedReportStreamGivesTheDirectPages) {
    const std::string dir = ScratchFolder("gvxroad");
    WriteLiberationGuestList(dir);
    const std::string fonts = dir + "/fonts.xml", in = dir + "/guestlist.xml";
    std::string out;
    // The direct PDF is the yardstick. The same report is then written as a stream, and that
    // stream is read back into a PDF and a PDF/A file, so the commands have to run in this order.
    ASSERT_EQ(RunProgram({Lytpdf(), "--fontconfig", fonts, in, dir + "/direct.pdf"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "GVX", "--fontconfig", fonts, in, dir + "/guestlist.gvx"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--fontconfig", fonts, "--gvx", dir + "/guestlist.gvx", dir + "/appended.pdf"}, out), 0)
        << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PDF/A", "--fontconfig", fonts, "--prop", "PDF_INFO_TITLE=Guests",
                          "--gvx", dir + "/guestlist.gvx", dir + "/appended-a.pdf"},
                         out),
              0)
        << out;

    const std::string direct = dir + "/direct.pdf";
    const int pages = PageCount(direct);
    // A report of several pages is needed to test page breaks in the stream. This also rules out
    // the -1 of a failed page count, which would otherwise equal another failed count below.
    ASSERT_GT(pages, 1);
    for (const std::string name : {"appended.pdf", "appended-a.pdf"}) {
        SCOPED_TRACE(name);
        const std::string pdf = dir + "/" + name;
        EXPECT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        ASSERT_EQ(PageCount(pdf), pages);
        for (int p = 1; p <= pages; ++p) EXPECT_EQ(PageText(pdf, p), PageText(direct, p)) << p;
        EXPECT_EQ(Boxes(pdf), Boxes(direct));
        // Each comparison gets its own folder, so the rasters of one file are not picked up when
        // the next is compared.
        std::filesystem::create_directories(dir + "/" + name + ".r");
        EXPECT_EQ(CompareRasters(dir + "/" + name + ".r", direct, pdf), "");
    }
    // The title passed as the last argument is the one set through PDF_INFO_TITLE above, so the
    // checker also sees whether the property reached the file.
    EXPECT_EQ(RunProgram({"/usr/bin/python3", Checker(), dir + "/appended-a.pdf", "/usr/share/color/icc/sRGB.icc", "Guests"},
                         out),
              0)
        << out;
}

TEST(GvxRoad, WatermarkOnEveryPage) {
    const std::string dir = ScratchFolder("gvxwatermark");
    // Two pages: only the first one's drawing is the watermark; its page format is not applied.
    WriteFile(dir + "/mark.gvx",
              "V 1.0\nDS\nNP\nPF 100000 100000\nF \"Helvetica\" 0 400 30 Cp1252\nTCr 200 200 200\n"
              "T 200000 400000 CONFIDENTIAL\nEP\nNP\nT 200000 500000 SECONDPAGE\nEP\nDF\n");
    std::string out;
    const std::string pdf = dir + "/marked.pdf";
    ASSERT_EQ(RunProgram({Lytpdf(), "--watermark", dir + "/mark.gvx", Fixture("guestlist.xml"), pdf}, out), 0) << out;
    const int pages = PageCount(pdf);
    ASSERT_GT(pages, 1);
    for (int p = 1; p <= pages; ++p) {
        const std::string text = PageText(pdf, p);
        EXPECT_NE(text.find("CONFIDENTIAL"), std::string::npos) << p;
        EXPECT_EQ(text.find("SECONDPAGE"), std::string::npos) << p;
    }
    // The same report without a watermark gives the expected boxes. Had the mark's "PF 100000
    // 100000" been applied, pages of the marked file would measure 100 pt by 100 pt.
    ASSERT_EQ(RunProgram({Lytpdf(), Fixture("guestlist.xml"), dir + "/plain.pdf"}, out), 0) << out;
    EXPECT_EQ(Boxes(pdf), Boxes(dir + "/plain.pdf"));
}

TEST(GvxRoad, EmptyWatermarkRemovesIt) {
    const std::string dir = ScratchFolder("gvxnowatermark");
    // This test calls the library in its own process instead of running lytpdf, so it has to set
    // the data folder itself. The property is set before the document is created and emptied again
    // at the end, so that later tests do not inherit it.
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"nomark", u"PDF");
    ASSERT_NE(doc, 0u);
    // The first call must succeed, or the empty stream after it would have nothing to remove and
    // the test would prove nothing.
    EXPECT_EQ(lyt_doc_setwatermarkgvx(doc, u"NP\nF \"Helvetica\" 0 400 30 Cp1252\nT 200000 400000 CONFIDENTIAL\n"), 0);
    EXPECT_EQ(lyt_doc_setwatermarkgvx(doc, u""), 0);
    lyt_doc_xmlappend(doc, u"<DOCUMENT><BLOCK>Table 4</BLOCK></DOCUMENT>");
    EXPECT_EQ(lyt_doc_finish(doc), 0);
    // The output is requested after finishing and before destroying the document. The text is then
    // read from the file, which no longer depends on the document.
    const std::string pdf = dir + "/out.pdf";
    EXPECT_EQ(lyt_doc_output2file(doc, uwstring::fromUTF8(pdf).getTerminatedBuffer()), 0);
    lyt_doc_destroy(doc);
    lyt_setproperty(0, u"XSIPATH", u"");
    const std::string text = PageText(pdf, 1);
    EXPECT_NE(text.find("Table 4"), std::string::npos);
    EXPECT_EQ(text.find("CONFIDENTIAL"), std::string::npos);
}

TEST(GvxRoad, ImageNamesStayInsideTheImageFolder) {
    const std::string dir = ScratchFolder("gvxdbconfined");
    std::filesystem::create_directories(dir + "/img");
    std::string out;
    // One picture lies beside the image folder and one inside it. Both really exist, so the
    // refusals below cannot be put down to a missing file.
    for (const std::string name : {"/x.png", "/img/ok.png"})
        ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                              "import PIL.Image as I; I.new('RGB', (4, 4), (255, 0, 0)).save('" + dir + name + "')"},
                             out),
                  0)
            << out;
    // A name that leaves the folder is refused with the document's error (lytpdf's
    // message goes to standard error).
    const std::string absolute = dir + "/x.png";
    // The same outside picture is named in two ways, by climbing out with ".." and by its full
    // path, and both must be refused.
    for (const std::string& name : {std::string("../x.png"), absolute}) {
        WriteFile(dir + "/s.gvx", "NP\nDB 0 0 50000 50000 0 0 \"system\" \"\" \"" + name + "\"\nEP\n");
        // The shell is there for the redirection: lytpdf's path arrives as $0 and its arguments as
        // $@, which keeps names with spaces whole.
        EXPECT_NE(RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--images", dir + "/img", "--gvx",
                              dir + "/s.gvx", dir + "/refused.pdf"},
                             out),
                  0);
        EXPECT_NE(out.find("Image \"" + name + "\" (partition \"system\", language \"\") refused"), std::string::npos)
            << out;
    }
    WriteFile(dir + "/s.gvx", "NP\nDB 0 60000 50000 50000 0 0 \"system\" \"\" \"ok.png\"\nEP\n");
    const std::string pdf = dir + "/out.pdf";
    ASSERT_EQ(RunProgram({Lytpdf(), "--images", dir + "/img", "--gvx", dir + "/s.gvx", pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdfimages", "-list", pdf}, out), 0) << out;
    size_t rows = 0;
    // pdfimages starts each row with the page number, set to the right, so this pattern counts the
    // images on page 1.
    for (size_t at = out.find("\n   1 "); at != std::string::npos; at = out.find("\n   1 ", at + 1)) ++rows;
    EXPECT_EQ(rows, 1u) << out;  // only ok.png
}

// A report's PNG, JPEG and bitmap, carried in its data section, stay in its GVX stream: read
// back into PDF the stream shows the same images, and so does the stream re-emitted as GVX.
TEST(GvxRoad, ReportImagesSurviveTheStream) {
    const std::string dir = ScratchFolder("gvximages");
    std::filesystem::create_directories(dir + "/img");
    std::string out;
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                          "import sys, PIL.Image as I\n"
                          "for n, c in (('a.png', (255, 0, 0)), ('b.jpg', (0, 255, 0)), ('c.bmp', (0, 0, 255))):\n"
                          "    I.new('RGB', (8, 4), c).save(sys.argv[1] + '/' + n)\n",
                          dir + "/img"},
                         out),
              0)
        << out;
    // Each picture is put into the data section as Base64 under a name, and a block then shows it
    // by that name. The pictures are made 8 x 4, so the listings further down can be checked by
    // size.
    std::string data, blocks;
    for (const std::string name : {"a.png", "b.jpg", "c.bmp"}) {
        data += "<IMAGE NAME=\"" + name + "\">" + qvt::Base64Encode(ReadAll(dir + "/img/" + name)) + "</IMAGE>";
        blocks += "<BLOCK><IMAGE IMAGE_NAME=\"" + name + "\" WIDTH=\"80pt\"/></BLOCK>";
    }
    WriteFile(dir + "/in.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><DATA>" + data + "</DATA>" + blocks +
                                   "</DOCUMENT>");
    const std::string gvx = dir + "/report.gvx", again = dir + "/again.gvx";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "GVX", dir + "/in.xml", gvx}, out), 0) << out;
    // Reads the first stream and writes it out as GVX again, to show that a second pass keeps the
    // image commands too.
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "GVX", "--images", dir + "/img", "--gvx", gvx, again}, out), 0) << out;
    for (const std::string& stream : {gvx, again}) {
        SCOPED_TRACE(stream);
        const std::string text = ReadAll(stream);
        // The image command must end with the picture's own name, in the original stream and in
        // the re-emitted one. The image folder holds files of the same names and is passed along
        // when the streams are read back.
        for (const std::string name : {"a.png", "b.jpg", "c.bmp"})
            EXPECT_NE(text.find("\"system\" \"\" \"" + name + "\"\n"), std::string::npos) << name << "\n" << text;
        const std::string pdf = stream + ".pdf";
        ASSERT_EQ(RunProgram({Lytpdf(), "--images", dir + "/img", "--gvx", stream, pdf}, out), 0) << out;
        ASSERT_EQ(RunProgram({"pdfimages", "-list", pdf}, out), 0) << out;
        // One row per image: page 1, its size 8 x 4, the colour space of each.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
        // The pixels of the PNG and the bitmap are stored as a plain image, while the JPEG stays
        // in its own encoding. The first pattern therefore fits two of the rows and the second
        // fits one.
        for (const char* row : {"image       8     4  rgb     3   8  image", "image       8     4  rgb     3   8  jpeg"})
            EXPECT_NE(out.find(row), std::string::npos) << out;
    }
}

// A report's stream appended after a two-page cover numbers its own pages: "SP n" is the
// n-th page of the stream, in PDF and in PostScript.
TEST(GvxRoad, AppendedStreamNumbersItsOwnPages) {
    const std::string dir = ScratchFolder("gvxappendedpages");
    WriteFile(dir + "/cover.xml", "<DOCUMENT><BLOCK FONT=\"Helvetica\">Cover one</BLOCK><PAGEBREAK/>"
                                  "<BLOCK FONT=\"Helvetica\">Cover two</BLOCK></DOCUMENT>");
    // The footer prints both the page number and the total, so a count that took in the cover
    // would show up in either number.
    WriteFile(dir + "/list.xml",
              "<DOCUMENT><FOOTER><BLOCK FONT=\"Helvetica\">Page <PAGEFUNC TYPE=\"#\"/> of <PAGEFUNC TYPE=\"#t\"/>"
              "</BLOCK></FOOTER><BLOCK FONT=\"Helvetica\">List one</BLOCK><PAGEBREAK/><BLOCK FONT=\"Helvetica\">"
              "List two</BLOCK><PAGEBREAK/><BLOCK FONT=\"Helvetica\">List three</BLOCK></DOCUMENT>");
    std::string out;
    const std::string gvx = dir + "/list.gvx";
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "GVX", dir + "/list.xml", gvx}, out), 0) << out;
    for (const std::string format : {"PDF", "PS"}) {
        SCOPED_TRACE(format);
        std::string pdf = dir + "/appended." + (format == "PS" ? "ps" : "pdf");
        ASSERT_EQ(RunProgram({Lytpdf(), "--format", format, "--gvx", gvx, dir + "/cover.xml", pdf}, out), 0) << out;
        // pdfinfo, pdftotext and qpdf read PDF only, so the PostScript file is converted first and
        // the checks below then serve both formats.
        if (format == "PS") {
            ASSERT_EQ(RunProgram({"ps2pdf", pdf, pdf + ".pdf"}, out), 0) << out;
            pdf += ".pdf";
        }
        ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        // Two cover pages and three from the stream.
        ASSERT_EQ(PageCount(pdf), 5);
        for (int p = 1; p <= 5; ++p) {
            const std::string text = PageText(pdf, p);
            // The cover has no footer, so the word "Page" may appear from the third page on and
            // not before.
            EXPECT_EQ(text.find("Page") != std::string::npos, p >= 3) << p << "\n" << text;
            // The third page of the file is the first of the stream and must read "Page 1 of 3";
            // the fifth reads "Page 3 of 3".
            if (p >= 3) EXPECT_NE(text.find("Page " + std::to_string(p - 2) + " of 3"), std::string::npos) << text;
        }
    }
}

// Format characters (joiners, direction marks, soft hyphens) survive the stream: a report
// replayed from GVX copies out the same text as its direct PDF.
TEST(GvxRoad, FormatCharactersGiveTheDirectText) {
    const std::string dir = ScratchFolder("gvxformatchars");
    // The font is embedded with Identity-H because the texts mix Arabic, Hebrew and Latin letters,
    // which a single-byte encoding such as Cp1252 could not hold together.
    WriteFile(dir + "/fonts.xml", "<FONTS><FONT NAME=\"DejaVu Sans\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" "
                                  "SUBSET=\"true\" FILENAME=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"/></FONTS>");
    const char* texts[] = {
        "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",  // ZWNJ inside a Persian word
        "\u05E9\u05DC\u05D5\u200F\u05DD",                    // RLM inside Hebrew
        "Wort\u00ADteil und Tisch\u200Bnummer",              // soft hyphen, zero-width space
        "\u0645\u062D\u0645\u062F\u06CC\u200C\u0646\u0698\u0627\u062F",
    };
    std::string blocks;
    for (const char* t : texts) blocks += std::string("<BLOCK FONT=\"DejaVu Sans\">") + t + "</BLOCK>";
    WriteFile(dir + "/in.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT>" + blocks + "</DOCUMENT>");
    const std::string fonts = dir + "/fonts.xml";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--fontconfig", fonts, dir + "/in.xml", dir + "/direct.pdf"}, out), 0) << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "GVX", "--fontconfig", fonts, dir + "/in.xml", dir + "/in.gvx"}, out), 0)
        << out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--fontconfig", fonts, "--gvx", dir + "/in.gvx", dir + "/replayed.pdf"}, out), 0)
        << out;
    const std::string gvx = ReadAll(dir + "/in.gvx");
    // A text command ends with its text. Looking for the string between a space and a line end
    // shows that it was written in one piece, with its invisible characters in place.
    for (const char* t : texts) EXPECT_NE(gvx.find(std::string(" ") + t + "\n"), std::string::npos) << t << "\n" << gvx;
    std::string direct, replayed;
    ASSERT_EQ(RunProgram({"pdftotext", dir + "/direct.pdf", "-"}, direct), 0);
    ASSERT_EQ(RunProgram({"pdftotext", dir + "/replayed.pdf", "-"}, replayed), 0);
    // Without this, two empty extractions would count as equal below.
    EXPECT_NE(direct.find("Wort"), std::string::npos) << direct;
    // The replayed text is compared with the direct PDF and not with the source strings, since
    // extraction may reorder right-to-left text or drop invisible characters in both files alike.
    EXPECT_EQ(replayed, direct);
}

// A watermark path that is filled on every page but never begun again (no DPb) stops at the
// drawing budget with the document's error; the document is still written, every page of it.
TEST(GvxRoad, WatermarkPathOverItsBudgetEndsWithAnErrorAndTheDocument) {
    const std::string dir = ScratchFolder("gvxwatermarkbudget");
    std::string mark = "V 1.0\nNP\nDPm 0 0\n";
    // The remainders let the points run back and forth, x from 0 to 499000 and y from 0 to 6000,
    // so the path is long but its coordinates stay small.
    for (int i = 0; i < 50000; ++i) mark += "DPl " + std::to_string(i % 500 * 1000) + " " + std::to_string(i % 7 * 1000) + "\n";
    mark += "DPf 0 1 0 100 0 0 1000\nEP\n";
    WriteFile(dir + "/mark.gvx", mark);
    // Six pages of its own and one from the appended stream make the seven counted below. The mark
    // is drawn on both kinds.
    std::string body = "<DOCUMENT>";
    for (int p = 1; p <= 6; ++p) body += (p > 1 ? "<PAGEBREAK/>" : "") + std::string("<BLOCK FONT=\"Helvetica\">Table ") +
                                         std::to_string(p) + "</BLOCK>";
    WriteFile(dir + "/in.xml", body + "</DOCUMENT>");
    WriteFile(dir + "/list.gvx", "V 1.0\nDS\nNP\nPF 595276 841890\nF \"Helvetica\" 0 400 12 Cp1252\nT 100000 100000 Appended\nEP\nDF\n");
    for (const std::string format : {"PDF", "PS"}) {
        SCOPED_TRACE(format);
        const std::string file = dir + "/marked." + format;
        std::string out;
        // The exit code must be 6, not 0, although the file is written. This is an EXPECT so that
        // the checks on the file still run when the code is wrong.
        EXPECT_EQ(RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--format", format, "--watermark",
                              dir + "/mark.gvx", "--gvx", dir + "/list.gvx", dir + "/in.xml", file},
                             out),
                  6);
        // One pass of the path has 50000 line segments, so repeating it from page to page takes it
        // over the limit named in the message.
        EXPECT_NE(out.find("GVX path drawing stopped after 100000 segments drawn again"), std::string::npos) << out;
        ASSERT_TRUE(std::filesystem::exists(file));
        std::string pdf = file;
        if (format == "PS") {
            ASSERT_EQ(RunProgram({"ps2pdf", file, file + ".pdf"}, out), 0) << out;
            pdf += ".pdf";
        }
        ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
        ASSERT_EQ(PageCount(pdf), 7);
        // Page 6 is the last of the report and page 7 the appended one. Finding both texts shows
        // that stopping the watermark did not cut off the pages drawn after it.
        EXPECT_NE(PageText(pdf, 6).find("Table 6"), std::string::npos);
        EXPECT_NE(PageText(pdf, 7).find("Appended"), std::string::npos);
    }
}

// A stream's page sizes reach PostScript and PDF as sizes every reader takes: a page without
// its own "PF" has the default size (the last one given, A4 before any), and a size outside
// 3 pt to 14,400 pt is clamped with a warning. Ghostscript runs both files to the end.
TEST(GvxRoad, StreamPageSizesStayInsideWhatReadersTake) {
    const std::string dir = ScratchFolder("gvxpagesizes");
    // The text has no page size of its own, so the sizes found below come from the "PF" commands
    // or from the default.
    const std::string text = "F \"Helvetica\" 0 400 12 Cp1252 12.000000\nT 1000 1000 A\n";
    // Sizes are in thousandths of a point. Without "PF" the page is A4, 595x842 when rounded. A
    // "PF" before the first "NP" sets the default, which the second page then overrides with
    // 400x500. "PF 400 400" is 0.4 pt and is raised to 3, while 20000000 is 20000 pt and is cut to
    // 14400.
    const struct {
        const char* name;
        std::string pages;  // between "DS" and "DF"
        const char* sizes;  // each page's width and height in points, as pdfinfo rounds them
        bool clamped;
    } cases[] = {
        {"nopf", "NP\n" + text + "EP\n", "595x842 ", false},
        {"default", "PF 300000 200000\nNP\n" + text + "EP\nNP\nPF 400000 500000\n" + text + "EP\n", "300x200 400x500 ",
         false},
        {"zero", "NP\nPF 0 0\n" + text + "EP\n", "3x3 ", true},
        {"tiny", "NP\nPF 400 400\n" + text + "EP\n", "3x3 ", true},
        {"negative", "NP\nPF -200000 -300000\n" + text + "EP\n", "3x3 ", true},
        {"huge", "NP\nPF 2147483647 20000000\n" + text + "EP\n", "14400x14400 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir + "/s.gvx", "V 1.0\nDS\n" + c.pages + "DF\n");
        for (const std::string format : {"PDF", "PS"}) {
            SCOPED_TRACE(format);
            std::string pdf = dir + "/" + c.name + "." + format, out;
            // Clamping is not a failure, but it does not pass unnoticed either: the run writes the
            // file and ends with 9, and the warning must appear in exactly those cases.
            EXPECT_EQ(RunProgram({"sh", "-c", "\"$0\" \"$@\" 2>&1", Lytpdf(), "--format", format, "--gvx", dir + "/s.gvx", pdf},
                                 out),
                      c.clamped ? 9 : 0)
                << out;
            EXPECT_EQ(out.find("warning: Page size out of range: clamped") != std::string::npos, c.clamped) << out;
            // The nullpage device interprets the whole file without producing pages. The messages
            // are searched for "Error" as well, so a problem that leaves the exit code at 0 is
            // still caught.
            EXPECT_EQ(RunProgram({"sh", "-c", "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage \"$0\" 2>&1", pdf}, out), 0)
                << out;
            EXPECT_EQ(out.find("Error"), std::string::npos) << out;
            if (format == "PS") {
                ASSERT_EQ(RunProgram({"ps2pdf", pdf, pdf + ".pdf"}, out), 0) << out;
                pdf += ".pdf";
            }
            std::string sizes;
            // Prints one "WxH " per page, rounded to whole points and with a space after each.
            // Comparing the joined string therefore checks the number and order of the pages along
            // with their sizes, as in "300x200 400x500 ".
            RunProgram({"/usr/bin/python3", "-c",
                        "import re, subprocess, sys\n"
                        "t = subprocess.run(['pdfinfo', '-f', '1', '-l', '99', sys.argv[1]], capture_output=True, text=True).stdout\n"
                        "print(''.join('%dx%d ' % (round(float(w)), round(float(h))) for w, h in "
                        "re.findall(r'size:\\s+([-\\d.]+) x ([-\\d.]+)', t)), end='')\n",
                        pdf},
                       sizes);
            EXPECT_EQ(sizes, c.sizes);
        }
    }
}

// A fill the stream gives no colour of its own is drawn as before the coloured text beside it:
// black when nothing was set, the gradient of the path before it when that was the last fill.
TEST(GvxRoad, TextColourDoesNotLeakIntoLaterFills) {
    // The marks # and $ stand for the top and bottom of the box and are filled in by the lambda
    // below, so the same shape can be drawn at two heights.
    const std::string box = "DPm 100000 #\nDPl 300000 #\nDPl 300000 $\nDPl 100000 $\nDPz\nDPf 1 0 0 0 0 0 400\n";
    auto path = [&](int top) {
        std::string p = "DPb\n" + box;
        // Each pass replaces one mark with digits, so the loop ends when none is left.
        // path(100000) gives a box from 100000 to 200000, and path(400000) one from 400000 to
        // 500000.
        for (size_t at; (at = p.find('#')) != std::string::npos;) p.replace(at, 1, std::to_string(top));
        for (size_t at; (at = p.find('$')) != std::string::npos;) p.replace(at, 1, std::to_string(top + 100000));
        return p;
    };
    const std::string text = "F \"Helvetica\" 0 400 24 Cp1252 24.000000\nTCr 255 0 0\nT 100000 350000 Hello\n";
    struct Case {
        const char* name;
        std::string body;
        const char* expected;  // pixel of the lower box (200pt, 450pt) at 50 dpi, "same" as the upper one
    };
    // In both cases red text is drawn just before the lower box, so a leaking text colour would
    // turn that box red. The first case expects the black of an unset fill, the second the
    // gradient that filled the upper box.
    const Case cases[] = {
        {"plain", text + "FR 100000 400000 200000 100000\n", "(0, 0, 0)"},
        {"gradient", "FGl 1 0 0 0 1000 0 2 0 \"FFFF0000\" 100 \"FF0000FF\"\n" + path(100000) + text + path(400000), "same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = ScratchFolder(std::string("gvxtextfill") + c.name);
        WriteFile(dir + "/s.gvx", "V 1.0\nDS\nNP\nPF 595276 841890\n" + c.body + "EP\nDF\n");
        std::string out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--gvx", dir + "/s.gvx", dir + "/out.pdf"}, out), 0) << out;
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "50", "-png", "-singlefile", dir + "/out.pdf", dir + "/page"}, out), 0)
            << out;
        // Samples the middle of each box. At 50 dpi a point is 50/72 of a pixel, so (200, 150) and
        // (200, 450) become pixels (138, 104) and (138, 312).
        ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                              "import sys, PIL.Image as I\n"
                              "im = I.open(sys.argv[1]).convert('RGB'); k = 50 / 72\n"
                              "print(im.getpixel((int(200 * k), int(150 * k))), im.getpixel((int(200 * k), int(450 * k))))\n",
                              dir + "/page.png"},
                             out),
                  0)
            << out;
        // The line holds two triples such as "(0, 0, 0) (255, 0, 0)". Cutting at ") (" keeps the
        // closing bracket with the first and the opening one with the second.
        const size_t split = out.find(") (");
        ASSERT_NE(split, std::string::npos) << out;
        const std::string upper = out.substr(0, split + 1), lower = out.substr(split + 2, out.find('\n') - split - 2);
        // One side is made a std::string so that the texts are compared and not the addresses of
        // two literals. In the plain case the upper pixel is just bare page and is not looked at.
        EXPECT_EQ(lower, c.expected == std::string("same") ? upper : std::string(c.expected)) << out;
    }
}

// A watermark that leaves a clip open or a transform pending hands the page back as it found
// it: the body prints in full, and its images at their own size.
TEST(GvxRoad, WatermarkLeavesThePageAsItFoundIt) {
    const std::string dir = ScratchFolder("gvxwatermarkstate");
    const std::string images = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-graphics";
    std::string xml = ReadAll(images + "/drawing.xml");
    const size_t body = xml.find("<body>");
    ASSERT_NE(body, std::string::npos);
    // The 6 steps over "<body>" itself. The gap of 150 pt pushes "beta" and the picture down below
    // the corner the marks draw in, into the part of the page that is compared pixel by pixel.
    xml.insert(body + 6, "<block>alpha</block><vert height=\"150pt\"/><block>beta</block>"
                         "<block><image href=\"tile.bmp\" width=\"100pt\" height=\"50pt\"/></block>");
    // The end tag is searched for only now, because the insertion above has moved it.
    xml.insert(xml.find("</body>"), "<block>omega</block>");
    WriteFile(dir + "/body.xml", xml);
    const struct {
        const char* name;
        const char* stream;
    } marks[] = {
        {"clip", "V 1.0\nDS\nNP\nCR 0 0 200000 100000\nF \"Helvetica\" 0 400 8 Cp1252\nT 10000 20000 MARK\nEP\nDF\n"},
        {"transform", "V 1.0\nDS\nNP\nF \"Helvetica\" 0 400 8 Cp1252\nT 10000 20000 MARK\nTM 50000 0 0 50000 0 0\nEP\nDF\n"},
        {"both", "V 1.0\nDS\nNP\nCR 0 0 200000 100000\nTM 50000 0 0 50000 0 0\nF \"Helvetica\" 0 400 8 Cp1252\n"
                 "T 10000 20000 MARK\nEP\nDF\n"},
    };
    std::string out;
    // The first page as a grey raster at 72 dpi, from PDF (poppler) or PostScript (Ghostscript).
    auto raster = [&](const std::string& file, const std::string& into) {
        if (file.ends_with(".pdf"))
            return RunProgram({"pdftoppm", "-r", "72", "-gray", "-f", "1", "-l", "1", file, into}, out);
        return RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pgmraw", "-r72", "-dFirstPage=1",
                           "-dLastPage=1", "-sOutputFile=" + into + "-1.pgm", file},
                          out);
    };
    for (const char* format : {"PDF", "PS"}) {
        // The second letter is enough to tell "PS" from "PDF".
        const std::string ext = std::string(".") + (format[1] == 'S' ? "ps" : "pdf");
        // The page without a mark is made once per format, with the same tool and options as the
        // marked ones, so the watermark is the only difference between the two files.
        ASSERT_EQ(RunProgram({Lytpdf(), "--format", format, "--layout", "--images", images, dir + "/body.xml", dir + "/plain" + ext}, out), 0) << out;
        for (const auto& m : marks) {
            SCOPED_TRACE(std::string(format) + " " + m.name);
            const std::string mark = dir + "/" + m.name + ".gvx", file = dir + "/" + m.name + ext;
            WriteFile(mark, m.stream);
            ASSERT_EQ(RunProgram({Lytpdf(), "--format", format, "--layout", "--images", images, "--watermark", mark, dir + "/body.xml", file}, out), 0)
                << out;
            // pdftotext cannot read PostScript. For that format the comparison of pixels below has
            // to do alone.
            if (ext == ".pdf") {
                const std::string text = PageText(file, 1);
                for (const char* word : {"MARK", "alpha", "beta", "omega"}) EXPECT_NE(text.find(word), std::string::npos) << word;
            }
            // Below the watermark's own box, the page is pixel for pixel the one without it.
            const std::string pixels = ScratchFolder(std::string("gvxwatermarkstate-") + format + m.name);
            ASSERT_EQ(raster(file, pixels + "/marked"), 0) << out;
            ASSERT_EQ(raster(dir + "/plain" + ext, pixels + "/plain"), 0) << out;
            // At 72 dpi a pixel is a point, so cropping at row 110 leaves out the 100 pt high clip
            // box and the mark's text inside it. The script prints the pixels that differ there by
            // more than 64, then the dark pixels of the unmarked page.
            const std::string script =
                "import glob, sys\n"
                "from PIL import Image, ImageChops\n"
                "a = Image.open(glob.glob(sys.argv[1] + '/marked*.pgm')[0]); b = Image.open(glob.glob(sys.argv[1] + '/plain*.pgm')[0])\n"
                "d = ImageChops.difference(a, b).crop((0, 110, a.size[0], a.size[1]))\n"
                "ink = sum(1 for v in b.crop((0, 110, b.size[0], b.size[1])).getdata() if v < 128)\n"
                "off = sum(1 for v in d.getdata() if v > 64)\n"
                "print(off, ink)\n";
            ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c", script, pixels}, out), 0) << out;
            int off = -1, ink = -1;
            std::istringstream(out) >> off >> ink;
            // Two blank pages would also be equal, so the unmarked page must show enough ink in
            // the compared part. Both counts start at -1, so output that cannot be read fails
            // here.
            EXPECT_GT(ink, 500);  // the body's text and tiles
            EXPECT_EQ(off, 0);
        }
    }
}

// A font line before the first page's start is the font that page's text is drawn in, and a
// font holds across pages until the next font line, in PDF as in PostScript.
TEST(GvxRoad, FontBeforeThePageServesThatPage) {
    // The three streams set the font in different places: outside the pages, on the first page
    // alone, and on a page that no "EP" closes before the next "NP". In the last two the second
    // page names no font and must go on with the one before.
    const struct {
        const char* name;
        const char* stream;
    } cases[] = {
        {"before", "V 1.0\nDS\nF \"Helvetica\" 0 400 12 Cp1252\nNP\nT 72000 72000 hello\nEP\n"
                   "Fx \"Helvetica\" 1 700 12 Cp1252\nNP\nT 72000 72000 again\nEP\nDF\n"},
        {"carried", "V 1.0\nDS\nNP\nF \"Helvetica\" 0 400 12 Cp1252\nT 72000 72000 hello\nEP\n"
                    "NP\nT 72000 72000 again\nEP\nDF\n"},
        {"unended", "V 1.0\nDS\nNP\nFx \"Helvetica\" 0 400 12 Cp1252\nT 72000 72000 hello\n"
                    "NP\nT 72000 72000 again\nDF\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = ScratchFolder(std::string("gvxfont") + c.name);
        WriteFile(dir + "/s.gvx", c.stream);
        std::string out;
        ASSERT_EQ(RunProgram({Lytpdf(), "--gvx", dir + "/s.gvx", dir + "/s.pdf"}, out), 0) << out;
        // Each text is looked for on its own page of the PDF, so text that ended up on the wrong
        // page would be noticed.
        EXPECT_NE(PageText(dir + "/s.pdf", 1).find("hello"), std::string::npos);
        EXPECT_NE(PageText(dir + "/s.pdf", 2).find("again"), std::string::npos);
        ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PS", "--gvx", dir + "/s.gvx", dir + "/s.ps"}, out), 0) << out;
        // The txtwrite device extracts the text straight from the PostScript, so no conversion to
        // PDF is needed here. It covers both pages in one output.
        ASSERT_EQ(RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-", dir + "/s.ps"}, out), 0);
        EXPECT_NE(out.find("hello"), std::string::npos) << out;
        EXPECT_NE(out.find("again"), std::string::npos) << out;
    }
}

// Colours hold across pages until the next colour line: a page that sets none draws its text
// and fills in the colours the stream last chose, as read back from the PDF page.
TEST(GvxRoad, ColoursHoldAcrossPages) {
    const std::string dir = ScratchFolder("gvxcolours");
    WriteFile(dir + "/s.gvx", "V 1.0\nDS\nNP\nF \"Helvetica\" 0 400 12 Cp1252\nTCr 255 0 0\nFCr 0 255 0\n"
                              "T 72000 72000 one\nFR 100000 100000 50000 50000\nEP\n"
                              "NP\nT 72000 72000 two\nFR 100000 100000 50000 50000\nEP\nDF\n");
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--gvx", dir + "/s.gvx", dir + "/s.pdf"}, out), 0) << out;
    // The qdf form writes the page contents uncompressed, so the drawing operators can be searched
    // for as plain text.
    ASSERT_EQ(RunProgram({"qpdf", "--qdf", "--object-streams=disable", dir + "/s.pdf", dir + "/s.qdf"}, out), 0) << out;
    const std::string qdf = ReadAll(dir + "/s.qdf");
    // Each page's content, split where the second page's text begins.
    const size_t second = qdf.find("(two) Tj");
    ASSERT_NE(second, std::string::npos);
    // Going back from the second page's text to the nearest "stream" finds the start of that
    // page's content, and the next "endstream" finds its end. The first page, where the colours
    // were chosen, stays outside.
    const size_t pageStart = qdf.rfind("stream", second);
    const std::string page2 = qdf.substr(pageStart, qdf.find("endstream", second) - pageStart);
    // A PDF page starts with its colours reset to black, so holding them means writing them again.
    // 255 0 0 becomes "1 0 0 rg" for the text and 0 255 0 becomes "0 1 0 rg" for the box, and both
    // must be in the second page's own content.
    EXPECT_NE(page2.find("1 0 0 rg"), std::string::npos) << page2;
    EXPECT_NE(page2.find("0 1 0 rg"), std::string::npos) << page2;
}
