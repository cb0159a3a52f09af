// Type 1 and CJK fonts end to end: font configurations and layout files through the lytpdf
// host and the built library (PDF checked with qpdf, pdffonts, pdftotext and pdftoppm;
// PostScript through Ghostscript), and through the C interface for what lytpdf does not
// show (a damaged program reported on the document, caches kept over lyt_reset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "fonts/cjkfont.h"
#include "fonttestutil.h"

using namespace qvt::testing;

namespace {

const std::string kAfmFolder = "/usr/share/fonts/type1/urw-base35";
const std::string kPfbFolder = "/usr/share/fonts/X11/Type1";
const std::string kFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

std::string Binary() { return std::getenv("QV_BINARY_DIR"); }
std::string Lytpdf() { return Binary() + "/bin/lytpdf"; }
std::string CjkData() { return Binary() + "/bin/data/cjk"; }

bool HaveUrw() { return std::filesystem::exists(kPfbFolder + "/NimbusSans-Regular.pfb"); }

void CopyUrw(const TTempFolder& folder, const std::string& name) {
    folder.Copy(name + ".afm", kAfmFolder + "/" + name + ".afm");
    folder.Copy(name + ".pfb", kPfbFolder + "/" + name + ".pfb");
}

std::string Layout(const std::vector<std::pair<std::string, std::string>>& blocks) {
    std::string body;
    for (const auto& [attributes, text] : blocks) body += "<block " + attributes + " font-size=\"20pt\">" + text + "</block>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document version=\"3.0\" format=\"A4\"><body>" + body +
           "</body></document>";
}

// Runs lytpdf; the output file's path.
std::string RunLytpdf(const TTempFolder& folder, const std::string& fonts, const std::string& layout, const char* format) {
    const std::string config = folder.Write("fonts.xml", fonts);
    const std::string in = folder.Write("in.xml", layout);
    const std::string out = folder.Path() + (std::string(format) == "PS" ? "/out.ps" : "/out.pdf");
    std::string output;
    EXPECT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config + "' '" + in +
                             "' '" + out + "'",
                         output),
              0)
        << output;
    return out;
}

// The pdffonts row of a font name.
std::string FontRow(const std::string& listing, const std::string& name) {
    size_t at = listing.find("\n" + name + " ");
    if (at == std::string::npos) return std::string();
    return listing.substr(at + 1, listing.find('\n', at + 1) - at - 1);
}

std::string Collapse(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\f'; }),
               text.end());
    return text;
}

// Dark pixels in a band of the page at 50 dpi.
int Ink(const std::string& pdf, const TTempFolder& folder, int y, int height) {
    std::string out;
    EXPECT_EQ(RunCommand("pdftoppm -r 50 -gray -x 0 -y " + std::to_string(y) + " -W 413 -H " + std::to_string(height) +
                             " '" + pdf + "' '" + folder.Path() + "/ink'",
                         out),
              0)
        << out;
    const std::string image = ReadFileBytes(folder.Path() + "/ink-1.pgm");
    const size_t pixels = 413u * static_cast<size_t>(height);
    if (image.size() < pixels) return 0;
    const std::string data = image.substr(image.size() - pixels);
    return static_cast<int>(std::count_if(data.begin(), data.end(), [](char p) { return static_cast<unsigned char>(p) < 128; }));
}

TEST(FontKindsHost, ReportInNimbusSansAndJapanese) {
    if (!HaveUrw()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    TTempFolder folder;
    for (const char* name : {"NimbusSans-Regular", "NimbusSans-Italic", "NimbusSans-Bold", "D050000L"})
        CopyUrw(folder, name);
    const std::string p = folder.Path() + "/";
    const std::string fonts =
        "<FONTS>"
        "<FONT NAME=\"Nimbus\" FILENAME=\"" + p + "NimbusSans-Regular.afm\" ENCODING=\"Cp1252\" EMBEDDED=\"true\"/>"
        "<FONT NAME=\"Nimbus\" FILENAME=\"" + p + "NimbusSans-Italic.afm\" ENCODING=\"Cp1252\" EMBEDDED=\"true\"/>"
        "<FONT NAME=\"Nimbus\" FILENAME=\"" + p + "NimbusSans-Bold.afm\" ENCODING=\"Cp1252\" EMBEDDED=\"true\"/>"
        "<FONT NAME=\"Dings\" FILENAME=\"" + p + "D050000L.afm\" EMBEDDED=\"true\"/>"
        "<FONT NAME=\"Mincho\" FILENAME=\"" + CjkData() + "/HeiseiMin-W3.properties\" ENCODING=\"UniJIS-UCS2-H\"/>"
        "</FONTS>";
    const std::string layout = Layout({{"font-family=\"Nimbus\"", "Regular text ÄÖ"},
                                       {"font-family=\"Nimbus\" font-style=\"italic\"", "Italic text"},
                                       {"font-family=\"Nimbus\" font-weight=\"bold\"", "Bold text"},
                                       {"font-family=\"Dings\"", "abc"},
                                       {"font-family=\"Mincho\"", "日本語のテキスト"}});
    const std::string pdf = RunLytpdf(folder, fonts, layout, "PDF");
    std::string out;
    EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "'", out), 0) << out;
    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    for (const char* name : {"NimbusSans-Regular", "NimbusSans-Italic", "NimbusSans-Bold"})
        EXPECT_NE(FontRow(out, name).find("Type 1            WinAnsi          yes no"), std::string::npos) << out;
    EXPECT_NE(FontRow(out, "D050000L").find("Type 1            Builtin          yes no"), std::string::npos) << out;
    EXPECT_NE(FontRow(out, "HeiseiMin-W3-UniJIS-UCS2-H").find("CID Type 0        UniJIS-UCS2-H    no  no"),
              std::string::npos)
        << out;
    ASSERT_EQ(RunCommand("pdftotext -enc UTF-8 '" + pdf + "' -", out), 0) << out;
    EXPECT_EQ(Collapse(out), "RegulartextÄÖItalictextBoldtextabc日本語のテキスト");
    // Ink on the dingbats' line and on the Japanese line (poppler takes the fallback font).
    EXPECT_GT(Ink(pdf, folder, 90, 14), 20);
    EXPECT_GT(Ink(pdf, folder, 106, 14), 20);

    // PostScript: the Type 1 programs and the CJK definition run; with a CID font map that
    // names the fallback for the collection's font, the Japanese text is drawn.
    const std::string ps = RunLytpdf(folder, fonts, layout, "PS");
    folder.Write("gsinc/cidfmap", "/HeiseiMin-W3 << /FileType /TrueType /Path (" + kFallback +
                                      ") /SubfontID 0 /CSI [(Japan1) 4] >> ;\n");
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -I'" + folder.Path() + "/gsinc' -sDEVICE=pdfwrite -o '" +
                             folder.Path() + "/ps.pdf' '" + ps + "'",
                         out),
              0)
        << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    EXPECT_GT(Ink(folder.Path() + "/ps.pdf", folder, 106, 14), 20);
}

// One CJK font in a horizontal and a vertical map: two composed fonts in PostScript, and
// the horizontal line stays a line.
TEST(FontKindsHost, CjkHorizontalAndVerticalInPostScript) {
    TTempFolder folder;
    const std::string props = CjkData() + "/HeiseiMin-W3.properties";
    const std::string fonts = "<FONTS><FONT NAME=\"MinchoH\" FILENAME=\"" + props +
                              "\" ENCODING=\"UniJIS-UCS2-H\"/><FONT NAME=\"MinchoV\" FILENAME=\"" + props +
                              "\" ENCODING=\"UniJIS-UCS2-V\"/></FONTS>";
    const std::string ps = RunLytpdf(folder, fonts,
                                     Layout({{"font-family=\"MinchoH\"", "日本語のテキスト"},
                                             {"font-family=\"MinchoV\"", "日本"}}),
                                     "PS");
    const std::string text = ReadFileBytes(ps);
    for (const char* name : {"/_HeiseiMin-W3_UniJIS-UCS2-H", "/_HeiseiMin-W3_UniJIS-UCS2-V"})
        EXPECT_NE(text.find(std::string(name) + " /UniJIS-UCS2-"), std::string::npos) << name;
    folder.Write("gsinc/cidfmap", "/HeiseiMin-W3 << /FileType /TrueType /Path (" + kFallback +
                                      ") /SubfontID 0 /CSI [(Japan1) 4] >> ;\n");
    std::string out;
    ASSERT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -I'" + folder.Path() + "/gsinc' -sDEVICE=pdfwrite -o '" +
                             folder.Path() + "/ps.pdf' '" + ps + "'",
                         out),
              0)
        << out;
    // Eight characters side by side in the first line's band; drawn downwards they would
    // leave one there.
    EXPECT_GT(Ink(folder.Path() + "/ps.pdf", folder, 62, 14), 150);
}

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Text of a PDF, or of a PostScript file through Ghostscript; Ghostscript's messages (not
// quietened: font substitutions are reported only then) go to gsMessages.
std::string TextOf(const std::string& file, const TTempFolder& folder, std::string* gsMessages = nullptr) {
    std::string out, pdf = file;
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".ps") == 0) {
        pdf = folder.Path() + "/ps.pdf";
        EXPECT_EQ(RunCommand("gs -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o '" + pdf + "' '" + file + "'", out),
                  0)
            << out;
        if (gsMessages) *gsMessages = out;
    }
    EXPECT_EQ(RunCommand("pdftotext -enc UTF-8 '" + pdf + "' -", out), 0) << out;
    return Collapse(out);
}

struct TTwoEncodingsCase {
    const char* file;
    const char* second;  // the second configuration's encoding
    const char* text;    // in that encoding
};

class OneFileTwoEncodings : public ::testing::TestWithParam<TTwoEncodingsCase> {};

// Each configuration is a font of its own, so neither text is shown through the other's
// encoding.
TEST_P(OneFileTwoEncodings, BothTextsComeBack) {
    const TTwoEncodingsCase& c = GetParam();
    TTempFolder folder;
    std::string file = c.file;
    if (file.find(".afm") != std::string::npos) {
        if (!HaveUrw()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
        CopyUrw(folder, "NimbusSans-Regular");
        file = folder.Path() + "/" + file;
    }
    const std::string fonts = "<FONTS><FONT NAME=\"W\" FILENAME=\"" + file +
                              "\" ENCODING=\"Cp1252\" EMBEDDED=\"true\"/><FONT NAME=\"X\" FILENAME=\"" + file +
                              "\" ENCODING=\"" + c.second + "\" EMBEDDED=\"true\"/></FONTS>";
    const std::string layout = Layout({{"font-family=\"W\"", "Western ÄÖ éè"}, {"font-family=\"X\"", c.text},
                                       {"font-family=\"W\"", "Again ÜŒ"}});
    const std::string want = Collapse(std::string("Western ÄÖ éè") + c.text + "Again ÜŒ");
    for (const char* format : {"PDF", "PS"})
        EXPECT_EQ(TextOf(RunLytpdf(folder, fonts, layout, format), folder), want) << format;
}

INSTANTIATE_TEST_SUITE_P(Fonts, OneFileTwoEncodings,
                         ::testing::Values(TTwoEncodingsCase{"NimbusSans-Regular.afm", "Cp1250", "Central ŠČŘŽ łń"},
                                           TTwoEncodingsCase{kDejaVu.c_str(), "Cp1251", "Кириллица"}),
                         [](const ::testing::TestParamInfo<TTwoEncodingsCase>& info) {
                             return std::string(info.param.second);
                         });

// A configured PostScript name is the name the font is defined under: the interpreter finds
// it instead of putting a resident font in its place.
TEST(FontKindsHost, ConfiguredPostScriptNameIsDefined) {
    if (!HaveUrw()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    TTempFolder folder;
    CopyUrw(folder, "NimbusSans-Regular");
    const std::string fonts = "<FONTS><FONT NAME=\"T1\" FILENAME=\"" + folder.Path() +
                              "/NimbusSans-Regular.afm\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" "
                              "POSTSCRIPTNAME=\"MyNimbus\"/><FONT NAME=\"TT\" FILENAME=\"" + kDejaVu +
                              "\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" POSTSCRIPTNAME=\"MyDejaVu\"/></FONTS>";
    const std::string ps = RunLytpdf(
        folder, fonts, Layout({{"font-family=\"T1\"", "Named Type one"}, {"font-family=\"TT\"", "Named TrueType"}}),
        "PS");
    std::string messages;
    EXPECT_EQ(TextOf(ps, folder, &messages), "NamedTypeoneNamedTrueType");
    EXPECT_EQ(messages.find("Substituting"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("rror"), std::string::npos) << messages;
}

struct TCjkCase {
    const char* font;
    const char* cmap;
    const char* text;
};

class CjkCollection : public ::testing::TestWithParam<TCjkCase> {};

TEST_P(CjkCollection, PdfTextComesBack) {
    const TCjkCase& c = GetParam();
    TTempFolder folder;
    const std::string fonts = "<FONTS><FONT NAME=\"Cjk\" FILENAME=\"" + CjkData() + "/" + c.font +
                              ".properties\" ENCODING=\"" + c.cmap + "\"/></FONTS>";
    const std::string pdf = RunLytpdf(folder, fonts, Layout({{"font-family=\"Cjk\"", c.text}}), "PDF");
    std::string out;
    EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "'", out), 0) << out;
    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    const std::string row = FontRow(out, std::string(c.font) + "-" + c.cmap);
    EXPECT_NE(row.find("CID Type 0"), std::string::npos) << out;
    EXPECT_NE(row.find(" no  no "), std::string::npos) << out;
    ASSERT_EQ(RunCommand("pdftotext -enc UTF-8 '" + pdf + "' -", out), 0) << out;
    std::string got = Collapse(out), want = Collapse(c.text);
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Collections, CjkCollection,
    ::testing::Values(TCjkCase{"STSong-Light", "UniGB-UCS2-H", "简体中文测试"},
                      TCjkCase{"STSong-Light", "UniGB-UCS2-V", "简体中文"},
                      TCjkCase{"MSung-Light", "UniCNS-UCS2-H", "繁體中文測試"},
                      TCjkCase{"MSung-Light", "UniCNS-UCS2-V", "繁體中文"},
                      TCjkCase{"HeiseiMin-W3", "UniJIS-UCS2-H", "日本語のテキスト"},
                      TCjkCase{"HeiseiMin-W3", "UniJIS-UCS2-V", "日本語"},
                      TCjkCase{"HYSMyeongJo-Medium", "UniKS-UCS2-H", "한국어 텍스트"},
                      TCjkCase{"HYSMyeongJo-Medium", "UniKS-UCS2-V", "한국어"}),
    [](const ::testing::TestParamInfo<TCjkCase>& info) {
        std::string name = std::string(info.param.cmap);
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

// --- through the C interface ---------------------------------------------------------------

std::u16string U16(const std::string& utf8) {
    const qvt::uwstring text = qvt::uwstring::fromUTF8(utf8);
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

TEST(FontKindsInterface, DamagedProgramIsReportedAndThePdfWritten) {
    TTempFolder folder;
    folder.Copy("probe.afm", kAfmFolder + "/NimbusSans-Regular.afm");
    if (!HaveUrw()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::string pfb = ReadFileBytes(kPfbFolder + "/NimbusSans-Regular.pfb");
    pfb[2] = static_cast<char>(0xFF);  // the first length far past the end
    pfb[5] = static_cast<char>(0x7F);
    folder.Write("probe.pfb", pfb);
    lyt_reset();
    lyt_setproperty(0, U16("XSIPATH").c_str(), U16(std::getenv("QV_DATA_DIR")).c_str());
    ASSERT_EQ(lyt_setfontconfig(U16("<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + folder.Path() +
                                    "/probe.afm\" EMBEDDED=\"true\"/></FONTS>")
                                    .c_str()),
              0);
    const uintn_t doc = lyt_doc_create(U16("damaged").c_str(), U16("PDF").c_str());
    ASSERT_NE(doc, 0u);
    ASSERT_EQ(lyt_doc_appendxml(doc, U16(Layout({{"font-family=\"Probe\"", "Still written"}})).c_str()), 0)
        << qvt::uwstring(lyt_geterror()).ToUTF8();
    // The damaged program is reported by the call that writes the document.
    EXPECT_EQ(lyt_doc_finish(doc), 451);
    EXPECT_NE(qvt::uwstring(lyt_geterror()).ToUTF8().find("probe.pfb"), std::string::npos);
    const std::string pdf = folder.Path() + "/out.pdf";
    ASSERT_EQ(lyt_doc_output2file(doc, U16(pdf).c_str()), 0);
    const std::string errors = qvt::GetErrorListText(static_cast<uint32_t>(doc)).ToUTF8();
    EXPECT_NE(errors.find("probe.pfb"), std::string::npos) << errors;
    EXPECT_NE(errors.find("past the end"), std::string::npos) << errors;
    lyt_doc_destroy(doc);
    std::string out;
    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    EXPECT_NE(FontRow(out, "NimbusSans-Regular").find("Type 1            WinAnsi          no "), std::string::npos)
        << out;
    ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' -", out), 0) << out;
    EXPECT_EQ(Collapse(out), "Stillwritten");
    lyt_reset();
}

TEST(FontKindsInterface, UnknownNamesRefusedAndCachesKeptOverReset) {
    const struct {
        std::string file;
        const char* encoding;
        const char* reason;
    } refusals[] = {
        {CjkData() + "/HeiseiMin-W3.properties", "UniJIS-Nothing-H", "unknown encoding"},
        {CjkData() + "/Unlisted.properties", "UniJIS-UCS2-H", "unknown font"},
    };
    for (const auto& r : refusals) {
        const intn_t rc = lyt_setfontconfig(U16("<FONTS><FONT NAME=\"X\" FILENAME=\"" + r.file + "\" ENCODING=\"" +
                                                r.encoding + "\"/></FONTS>")
                                                .c_str());
        const std::string error = lyt_geterror() ? qvt::uwstring(lyt_geterror()).ToUTF8() : std::string();
        EXPECT_NE(rc, 0) << r.reason;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
    lyt_reset();  // clears the error state
    ASSERT_EQ(lyt_setfontconfig(U16("<FONTS><FONT NAME=\"J\" FILENAME=\"" + CjkData() +
                                    "/HeiseiMin-W3.properties\" ENCODING=\"UniJIS-UCS2-V\"/></FONTS>")
                                    .c_str()),
              0)
        << qvt::uwstring(lyt_geterror()).ToUTF8();
    ASSERT_NE(qvt::CJKCommonData().FindCodeMap("UniJIS-UCS2-V"), nullptr);
    lyt_reset();
    EXPECT_NE(qvt::CJKCommonData().FindCodeMap("UniJIS-UCS2-V"), nullptr);
    EXPECT_NE(qvt::CJKCommonData().FindProperties("HeiseiMin-W3"), nullptr);
}

}  // namespace

namespace {

// What each encoding of the CJK data maps a UTF-16 unit to equals what a separate reader of
// poppler-data's CMap gives (the vertical maps merged over the horizontal ones, as "usecmap"
// says).
TEST(FontKindsInterface, CodeMapsEqualTheCMaps) {
    const std::string poppler = "/usr/share/poppler/cMap/";
    const struct {
        const char* font;
        const char* collection;
        const char* cmap;
    } cases[] = {{"STSong-Light", "GB1", "UniGB-UCS2"}, {"MSung-Light", "CNS1", "UniCNS-UCS2"},
                 {"HeiseiMin-W3", "Japan1", "UniJIS-UCS2"}, {"HYSMyeongJo-Medium", "Korea1", "UniKS-UCS2"}};
    TTempFolder folder;
    std::string args;
    for (const auto& c : cases)
        for (const char* dir : {"-H", "-V"}) args += " '" + poppler + "Adobe-" + c.collection + "/" + c.cmap + dir + "'";
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/cmap_reference.py") + "' '" +
                             folder.Path() + "'" + args,
                         out),
              0)
        << out;
    for (const auto& c : cases)
        for (const char* dir : {"-H", "-V"}) {
            const std::string name = std::string(c.cmap) + dir;
            qvt::TPRT_CJKFont font(CjkData() + "/" + c.font + ".properties", name);
            ASSERT_FALSE(font.failed) << font.loadError;
            const std::string ref = ReadFileBytes(folder.Path() + "/" + name + ".ref");
            ASSERT_EQ(ref.size(), 131072u);
            int differing = 0, mapped = 0;
            for (int u = 0; u < 65536; ++u) {
                const int want = static_cast<unsigned char>(ref[2 * u]) << 8 | static_cast<unsigned char>(ref[2 * u + 1]);
                mapped += want != 0;
                differing += font.CidForUnit(static_cast<char16_t>(u)) != want;
            }
            EXPECT_EQ(differing, 0) << name;
            EXPECT_GT(mapped, 5000) << name;
        }
}

}  // namespace
