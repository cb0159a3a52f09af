// PDF/A-1b files made by the built library: the guest list through lytpdf, checked with
// qpdf, xmllint, poppler and Ghostscript, and what breaks conformance through the C calls.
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
#include "api/textutil.h"
#include "layouttestutil.h"
#include "output/pdfencodings.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string Fixture(const char* name) { return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-layout/" + name; }
std::string Checker() { return std::string(std::getenv("QV_SOURCE_DIR")) + "/engine/layout/tests/pdfa_check.py"; }
constexpr const char* kProfile = "/usr/share/color/icc/sRGB.icc";
constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation/LiberationSans";

std::string Utf8(const uwstring& text) { return text.ToUTF8(); }

// The guest list with its Helvetica replaced by Liberation Sans, and the font configuration.
void WriteLiberationGuestList(const std::string& dir) {
    std::string xml = ReadAll(Fixture("guestlist.xml"));
    // The replacement doesn't contain the text searched for, so searching on from the same place
    // can't find it again and the loop ends. 16 is the length of FONT="Helvetica" with its quotes.
    for (size_t at = xml.find("FONT=\"Helvetica\""); at != std::string::npos; at = xml.find("FONT=\"Helvetica\"", at))
        xml.replace(at, 16, "FONT=\"Liberation Sans\"");
    WriteFile(dir + "/guestlist.xml", xml);
    // Stops in the middle of the FILENAME attribute; each of the two uses below completes it with
    // its own file ending, and the bold one adds its weight.
    const std::string font = std::string("<FONT NAME=\"Liberation Sans\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" ") +
                             "SUBSET=\"true\" FILENAME=\"" + kLiberation;
    WriteFile(dir + "/fonts.xml", "<FONTS>" + font + "-Regular.ttf\"/>" + font + "-Bold.ttf\" WEIGHT=\"BOLD\"/></FONTS>");
}

// A report document made through the C calls; returns the finish result and the error list.
struct TCallResult {
    intn_t finish = 0;
    intn_t output = 0;  // what writing the file answered
    std::string errors;
    bool file = false;
    intn_t buffer = 0;      // what asking for the buffer's size answered
    // Starts at -1 so that a 0 written by the call can be told from a call that wrote nothing.
    intn_t bufferSize = -1;  // the size it gave
    bool gotBuffer = false;  // whether lyt_doc_getbuf gave the output
};

// Takes one report through the C calls in the order they depend on: properties before the XML,
// finish before any output. The error list is read straight after finish, so it holds nothing that
// the output calls might add. The finished file stays in dir as out.pdf for tests that look into
// it.
TCallResult ThroughCalls(const std::string& dir, const char16_t* format, const std::string& report,
                         const std::vector<std::pair<std::u16string, std::u16string>>& properties = {}) {
    TCallResult result;
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"pdfa", format);
    if (!doc) {
        // With no document there is no error list to ask for, so the general message is used. The
        // other fields keep their starting values.
        result.errors = Utf8(GetErrorMessage());
        return result;
    }
    for (const auto& [key, value] : properties) lyt_setproperty(doc, key.c_str(), value.c_str());
    lyt_doc_xmlappend(doc, uwstring::fromUTF8(report).getTerminatedBuffer());
    result.finish = lyt_doc_finish(doc);
    result.errors = Utf8(GetErrorListText(doc));
    const std::string pdf = dir + "/out.pdf";
    // A file left by an earlier call in the same folder would make result.file true even when this
    // run wrote nothing.
    std::filesystem::remove(pdf);
    result.output = lyt_doc_output2file(doc, uwstring::fromUTF8(pdf).getTerminatedBuffer());
    result.file = std::filesystem::exists(pdf);
    // A null buffer asks only for the size, so a document with output answers LYT_BUFFER_TOO_SMALL
    // here and not 0.
    result.buffer = lyt_doc_output2buf(doc, nullptr, &result.bufferSize);
    result.gotBuffer = lyt_doc_getbuf(doc) != nullptr;
    // Comes last because the file, the buffer and the error list are all reached through this
    // handle.
    lyt_doc_destroy(doc);
    lyt_setproperty(0, u"XSIPATH", u"");
    return result;
}

// The image travels inside the report as Base64 and the block refers to it by name. The name goes
// into the XML as it is, so it must not contain characters that need escaping.
std::string ImageReport(const std::string& name, const std::string& bytes) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><DATA><IMAGE NAME=\"" + name + "\">" +
           Base64Encode(bytes) + "</IMAGE></DATA><BLOCK><IMAGE IMAGE_NAME=\"" + name +
           "\" WIDTH=\"100pt\"/></BLOCK></DOCUMENT>";
}

}  // namespace

TEST(PdfAOutput, GuestListConforms) {
    if (!std::filesystem::exists(kProfile)) GTEST_SKIP() << "icc-profiles-free is not installed";
    const std::string dir = ScratchFolder("pdfaguests");
    WriteLiberationGuestList(dir);
    const std::string pdf = dir + "/guestlist.pdf";
    std::string out;
    // The title holds ü and €, both outside ASCII, and the checker gets the same bytes, so a title
    // spoiled on its way into the file is noticed.
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PDF/A", "--fontconfig", dir + "/fonts.xml", "--prop",
                          "PDF_INFO_TITLE=M\xC3\xBCller \xE2\x82\xAC", dir + "/guestlist.xml", pdf},
                         out),
              0)
        << out;
    EXPECT_EQ(RunProgram({"/usr/bin/python3", Checker(), pdf, kProfile, "M\xC3\xBCller \xE2\x82\xAC"}, out), 0) << out;
    // The same file as plain PDF fails the same check.
    const std::string plain = dir + "/plain.pdf";
    // This is the counter-check: if the checker accepted plain PDF too, its success above would
    // prove nothing.
    ASSERT_EQ(RunProgram({Lytpdf(), "--fontconfig", dir + "/fonts.xml", "--prop", "PDF_INFO_TITLE=x",
                          dir + "/guestlist.xml", plain},
                         out),
              0)
        << out;
    EXPECT_NE(RunProgram({"/usr/bin/python3", Checker(), plain, kProfile, "x"}, out), 0) << out;
}

// Unicode fonts (a Type0 font over a CID font) carry their program one level deeper than
// 8-bit ones: non-Latin text in PDF/A depends on finding it there.
TEST(PdfAOutput, IdentityFontsConform) {
    if (!std::filesystem::exists(kProfile)) GTEST_SKIP() << "icc-profiles-free is not installed";
    const std::string dir = ScratchFolder("pdfaidentity");
    WriteFile(dir + "/fonts.xml",
              std::string("<FONTS><FONT NAME=\"Liberation Sans\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" "
                          "SUBSET=\"true\" FILENAME=\"") +
                  kLiberation +
                  "-Regular.ttf\"/><FONT NAME=\"DejaVu Sans\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" "
                  "SUBSET=\"true\" FILENAME=\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\"/></FONTS>");
    // Each block uses its own font: Czech capitals with carons in Liberation Sans, a Cyrillic word
    // in DejaVu Sans, so that both embedded fonts are really used.
    WriteFile(dir + "/report.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT>"
              "<BLOCK FONT=\"Liberation Sans\" FONT_SIZE=\"12pt\">Czech \xC5\xA0\xC4\x8C\xC5\x98</BLOCK>"
              "<BLOCK FONT=\"DejaVu Sans\" FONT_SIZE=\"12pt\">"
              "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0</BLOCK></DOCUMENT>");
    const std::string pdf = dir + "/identity.pdf";
    std::string out;
    ASSERT_EQ(RunProgram({Lytpdf(), "--format", "PDF/A", "--fontconfig", dir + "/fonts.xml", "--prop",
                          "PDF_INFO_TITLE=Unicode", dir + "/report.xml", pdf},
                         out),
              0)
        << out;
    EXPECT_EQ(RunProgram({"/usr/bin/python3", Checker(), pdf, kProfile, "Unicode"}, out), 0) << out;
    // Conformance alone doesn't show that the text is readable. Getting the same UTF-8 bytes back
    // shows that the glyph codes still lead to the right characters.
    ASSERT_EQ(RunProgram({"pdftotext", pdf, "-"}, out), 0);
    EXPECT_NE(out.find("\xC5\xA0\xC4\x8C\xC5\x98"), std::string::npos) << out;
    EXPECT_NE(out.find("\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0"), std::string::npos)
        << out;
}

TEST(PdfAOutput, FormatNamesMakeAPdfADocument) {
    const std::string dir = ScratchFolder("pdfanames");
    for (const char16_t* format : {u"PDFA", u"pdf/a", u"PDF/A-1b"}) {
        // The fixture still asks for Helvetica, which isn't embedded. Error 460 therefore shows
        // that the name was understood as PDF/A, as a plain PDF of this report raises no error.
        const TCallResult r = ThroughCalls(dir, format, ReadAll(Fixture("guestlist.xml")));
        EXPECT_EQ(r.errors.find("441"), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("460"), std::string::npos) << r.errors;
    }
}

TEST(PdfAOutput, StandardFontIsRefused) {
    const std::string dir = ScratchFolder("pdfahelvetica");
    const TCallResult r = ThroughCalls(dir, u"PDF/A", ReadAll(Fixture("guestlist.xml")));
    EXPECT_EQ(r.finish, 460);
    const size_t font = r.errors.find("461 [pdfa] Font 'Helvetica' not embedded!");
    const size_t failed = r.errors.find("460 [pdfa] PDF/A creation failed due to configuration errors");
    EXPECT_NE(font, std::string::npos) << r.errors;
    EXPECT_NE(failed, std::string::npos) << r.errors;
    // The cause has to stand before the summary in the list, so a reader meets the font's name
    // first.
    EXPECT_LT(font, failed);
    EXPECT_FALSE(r.file);
    // Writing the file says why there is none, and so does asking for the output in memory.
    EXPECT_EQ(r.output, 460);
    EXPECT_EQ(r.buffer, 460);
    // The size is set to 0 even though the call fails; the field started at -1.
    EXPECT_EQ(r.bufferSize, 0);
    EXPECT_FALSE(r.gotBuffer);
}

TEST(PdfAOutput, CmykImageIsReportedButDelivered) {
    const std::string dir = ScratchFolder("pdfacmyk");
    std::string out;
    // Ghostscript paints a 20 x 10 picture with its CMYK JPEG device, so no CMYK file has to be
    // kept among the fixtures.
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=jpegcmyk", "-g20x10", "-r72", "-o",
                          dir + "/cmyk.jpg", "-c", "0 1 1 0 setcmykcolor 0 0 20 10 rectfill showpage"},
                         out),
              0)
        << out;
    const TCallResult r = ThroughCalls(dir, u"PDF/A", ImageReport("cmyk.jpg", ReadAll(dir + "/cmyk.jpg")));
    // Finish gives the same 460 as for the font that isn't embedded, but here the file exists. The
    // code alone doesn't tell whether there is output.
    EXPECT_EQ(r.finish, 460);
    EXPECT_NE(r.errors.find("462 [pdfa] CMYK colorspace used."), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("460 [pdfa]"), std::string::npos) << r.errors;
    EXPECT_TRUE(r.file);
}

TEST(PdfAOutput, SwitchedOnByProperty) {
    const std::string dir = ScratchFolder("pdfalate");
    WriteLiberationGuestList(dir);
    // Plain PDF switched to PDF/A: the standard font now breaks it.
    const TCallResult r = ThroughCalls(dir, u"PDF", ReadAll(Fixture("guestlist.xml")), {{u"PDFA", u"TRUE"}});
    EXPECT_NE(r.errors.find("461"), std::string::npos) << r.errors;
    EXPECT_FALSE(r.file);
    EXPECT_EQ(r.output, 460);
    // The other way round, the property overrides the format given at creation: Helvetica is
    // accepted again and the error list stays empty.
    const TCallResult back = ThroughCalls(dir, u"PDF/A", ReadAll(Fixture("guestlist.xml")), {{u"PDFA", u"FALSE"}});
    EXPECT_EQ(back.errors, "");
    EXPECT_EQ(back.output, 0);
    EXPECT_EQ(back.buffer, LYT_BUFFER_TOO_SMALL);
    // The size announced for the buffer must match the file just written, which ThroughCalls
    // leaves in the folder.
    EXPECT_EQ(back.bufferSize, static_cast<intn_t>(std::filesystem::file_size(dir + "/out.pdf")));
    EXPECT_TRUE(back.gotBuffer);
    ASSERT_TRUE(back.file);
    std::string out;
    EXPECT_EQ(RunProgram({"qpdf", "--check", dir + "/out.pdf"}, out), 0) << out;
}

TEST(PdfAOutput, AlphaImageHasNoSoftMask) {
    const std::string dir = ScratchFolder("pdfaalpha");
    std::string out;
    // Pillow makes a 4 x 4 black image with an alpha of 128 out of 255, about half transparent.
    ASSERT_EQ(RunProgram({"/usr/bin/python3", "-c",
                          "import PIL.Image as I; I.new('RGBA', (4, 4), (0, 0, 0, 128)).save('" + dir + "/a.png')"},
                         out),
              0)
        << out;
    const std::string png = ReadAll(dir + "/a.png");
    for (const char16_t* format : {u"PDF", u"PDF/A"}) {
        const TCallResult r = ThroughCalls(dir, format, ImageReport("a.png", png));
        ASSERT_TRUE(r.file) << r.errors;
        const std::string pdf = ReadAll(dir + "/out.pdf");
        // Compares two yes-or-no values, so it checks both ways: plain PDF must have the soft mask
        // and PDF/A must not.
        EXPECT_EQ(pdf.find("/SMask") == std::string::npos, std::u16string(format) == u"PDF/A");
        // Half-transparent black on white is mid grey either way: the darkest pixel of the page.
        ASSERT_EQ(RunProgram({"pdftoppm", "-r", "20", "-gray", "-singlefile", dir + "/out.pdf", dir + "/page"}, out), 0)
            << out;
        const std::string pgm = ReadAll(dir + "/page.pgm");
        size_t header = 0;
        // A binary PGM starts with three lines here: the type, the size and the largest grey
        // value. The step after the third newline leaves header on the first pixel byte.
        for (int lines = 0; lines < 3 && header < pgm.size(); ++header)
            if (pgm[header] == '\n') ++lines;
        ASSERT_LT(header, pgm.size());
        int grey = 255;
        // The cast to unsigned char matters: where char is signed, bytes of 128 and more would
        // turn negative and win the minimum, so white would count as the darkest.
        for (size_t i = header; i < pgm.size(); ++i) grey = std::min(grey, static_cast<int>(static_cast<unsigned char>(pgm[i])));
        // Black at 128/255 over white leaves 255 - 128 = 127. The margin of 12 allows for rounding
        // and scaling in the renderer.
        EXPECT_NEAR(grey, 127, 12);
    }
}

TEST(PdfAOutput, XmpMetadataMustBeWellFormed) {
    const std::string dir = ScratchFolder("pdfaxmp");
    const std::string report = ReadAll(Fixture("guestlist.xml"));
    // Uses the rdf prefix without declaring it, and must be accepted all the same; only its own
    // prefix q is declared.
    const std::u16string good = u"<rdf:Description rdf:about=\"\" xmlns:q=\"urn:q\"><q:a>1</q:a></rdf:Description>";
    // The three fail in different ways: tags that cross, a document type declaration, which can't
    // stand inside another element, and a bare ampersand.
    for (const std::u16string& bad : {std::u16string(u"<a><b></a>"), std::u16string(u"<!DOCTYPE x><x/>"), std::u16string(u"a & b")}) {
        const TCallResult r = ThroughCalls(dir, u"PDF/A", report, {{u"XMP_METADATA", bad}});
        EXPECT_NE(r.errors.find("441 [pdfa] XMP_METADATA is not well-formed XML"), std::string::npos) << r.errors;
    }
    const TCallResult r = ThroughCalls(dir, u"PDF/A", report, {{u"XMP_METADATA", good}});
    // Looks only for the property's name, since the report's Helvetica still puts its own PDF/A
    // errors in the list.
    EXPECT_EQ(r.errors.find("XMP_METADATA"), std::string::npos) << r.errors;
}
