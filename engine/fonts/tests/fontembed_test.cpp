// TrueType fonts embedded end to end: a font configuration and a layout file through the
// lytpdf host and the built library, the PDF checked with qpdf, pdffonts, pdftotext,
// fontTools (widths against the font's advances), Ghostscript and pdftoppm (ink where the
// text is); the same fonts in PostScript through Ghostscript and ps2pdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fonttestutil.h"

using namespace qvt::testing;

namespace {

// The source of the CFF fixtures (fontTools cannot read the cut one: its widths are
// checked against this).
const char* const kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

std::string Lytpdf() { return std::string(std::getenv("QV_BINARY_DIR")) + "/bin/lytpdf"; }

struct TEmbedCase {
    const char* label;
    std::string file;
    const char* encoding;
    bool embedded;
    bool subset;
    const char* text;  // UTF-8
    const char* type;  // pdffonts' type column
    const char* pdfEncoding;  // pdffonts' encoding column
    const char* flags;  // pdffonts' emb, sub and uni columns
    bool logicalOrder;  // pdftotext gives the text back in its order
};

void PrintTo(const TEmbedCase& c, std::ostream* os) { *os << c.label; }

std::string FontConfig(const TEmbedCase& c, const std::string& spec) {
    return "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + spec + "\" ENCODING=\"" + c.encoding + "\" EMBEDDED=\"" +
           (c.embedded ? "true" : "false") + "\" SUBSET=\"" + (c.subset ? "true" : "false") + "\"/></FONTS>";
}

std::string Layout(const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document version=\"3.0\" format=\"A4\"><body>"
           "<block font-family=\"Probe\" font-size=\"20pt\">" +
           text + "</block></body></document>";
}

// The pdffonts row of the font named like the probe's file (by its columns after the name).
std::string PdfFontsRow(const std::string& listing) {
    std::string row;
    size_t at = listing.find("-\n");
    if (at == std::string::npos) return row;
    row = listing.substr(at + 2);
    return row.substr(0, row.find('\n'));
}

std::u32string Utf32(const std::string& utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (cp != U' ' && cp != U'\n' && cp != U'\f' && cp != 0x202B && cp != 0x202C && cp != 0x200F) out += cp;
    }
    return out;
}

// The dark pixels (below mid grey) of a PDF's pages as pdftoppm draws them in grey at 50 dpi,
// counted here rather than by a script started for each picture.
long DarkPixels(const std::string& pdf) {
    const std::filesystem::path stem = pdf + "-ink";
    const std::string prefix = stem.filename().string() + "-";
    auto pages = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(stem.parent_path()))
            if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".pgm") found.push_back(e.path());
        return found;
    };
    for (const auto& page : pages()) std::filesystem::remove(page);
    std::string log;
    EXPECT_EQ(RunCommand("pdftoppm -r 50 -gray '" + pdf + "' '" + stem.string() + "'", log), 0) << log;
    long dark = 0;
    for (const auto& page : pages()) {
        const std::string bytes = ReadFileBytes(page.string());
        std::istringstream header(bytes);
        std::string magic;
        int width = 0, height = 0, maxValue = 0;
        header >> magic >> width >> height >> maxValue;
        EXPECT_EQ(magic, "P5") << page;
        const size_t from = static_cast<size_t>(header.tellg()) + 1;
        EXPECT_EQ(bytes.size() - from, static_cast<size_t>(width) * height) << page;
        dark += std::count_if(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                              [](char p) { return static_cast<unsigned char>(p) < 128; });
    }
    return dark;
}

// The CFF fonts embed from one-font collections that fontTools makes of URW and Unifont
// fonts (".otf" files are registered without embedding); "@name" names one of them.
class FontEmbed : public ::testing::TestWithParam<TEmbedCase> {
protected:
    static void SetUpTestSuite() { folder_ = new TTempFolder(); }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
        made_.clear();
    }
    // Makes the collection "@name" the first time a case of this program asks for it: a
    // shard whose cases use none of them starts no script. False with the script's output.
    static bool MakeCollection(const std::string& name, std::string& message) {
        const auto found = made_.find(name);
        if (found != made_.end()) {
            message = found->second.second;
            return found->second.first;
        }
        const std::string script = "/usr/bin/python3 '" + SourcePath("engine/fonts/tests/cff_reference.py") + "' ";
        const std::string source = name == "unifont.ttc" ? "/usr/share/fonts/opentype/unifont/unifont.otf" : kNimbus;
        const bool made = RunCommand(script + (name == "cut.ttc" ? "cut " : "ttc ") + source + " '" + folder_->Path() +
                                         "/" + name + "'",
                                     message) == 0;
        made_[name] = {made, message};
        return made;
    }
    // The font file of a case and its name as the configuration gives it (a collection
    // member after a comma).
    static std::pair<std::string, std::string> Resolve(const std::string& file) {
        if (file.empty() || file[0] != '@') return {file, file};
        const std::string path = folder_->Path() + "/" + file.substr(1);
        return {path, path + ",0"};
    }
    static TTempFolder* folder_;
    static std::map<std::string, std::pair<bool, std::string>> made_;
};
TTempFolder* FontEmbed::folder_ = nullptr;
std::map<std::string, std::pair<bool, std::string>> FontEmbed::made_;

}  // namespace

TEST_P(FontEmbed, PdfThroughLytpdf) {
    const TEmbedCase& c = GetParam();
    ASSERT_FALSE(c.file.empty());
    std::string made;
    if (c.file[0] == '@') ASSERT_TRUE(MakeCollection(c.file.substr(1), made)) << made;
    const auto [file, spec] = Resolve(c.file);
    if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    TTempFolder folder;
    const std::string config = folder.Write("fonts.xml", FontConfig(c, spec));
    const std::string layout = folder.Write("in.xml", Layout(c.text));
    const std::string pdf = folder.Path() + "/out.pdf";
    std::string out;
    ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --fontconfig '" + config + "' '" + layout + "' '" + pdf + "'", out),
              0)
        << out;
    EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "'", out), 0) << out;

    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    const std::string row = PdfFontsRow(out);
    EXPECT_NE(row.find(c.type), std::string::npos) << out;
    EXPECT_NE(row.find(c.pdfEncoding), std::string::npos) << out;
    EXPECT_NE(row.find(c.flags), std::string::npos) << out;
    // A subset's name has its tag; a whole font's has none.
    EXPECT_EQ(std::regex_search(row, std::regex("^[A-Z]{6}\\+")), std::string(c.flags).substr(4, 3) == "yes") << row;

    ASSERT_EQ(RunCommand("pdftotext -enc UTF-8 '" + pdf + "' -", out), 0) << out;
    std::u32string got = Utf32(out), want = Utf32(c.text);
    if (!c.logicalOrder) {
        // The characters come back, in whatever order the page holds them.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
    }
    EXPECT_TRUE(got == want) << out;

    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/pdf_fonts_reference.py") + "' '" + pdf +
                             "' '" + (c.file == "@cut.ttc" ? kNimbus : file) + "'",
                         out),
              0)
        << out;

    // Ghostscript renders the page without complaint.
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + pdf + "'", out), 0) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;

    // Ink where the line is: the top band of the page below the margin is not blank.
    ASSERT_EQ(RunCommand("pdftoppm -r 50 -gray -x 0 -y 0 -W 413 -H 80 '" + pdf + "' '" + folder.Path() + "/page'", out), 0)
        << out;
    const std::string image = ReadFileBytes(folder.Path() + "/page-1.pgm");
    ASSERT_GT(image.size(), 413u * 80u);
    const std::string pixels = image.substr(image.size() - 413 * 80);
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](char p) { return static_cast<unsigned char>(p) < 128; }));
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FontEmbed,
    ::testing::Values(
        TEmbedCase{"LiberationIdentityH", LiberationSans(), "Identity-H", true, true, "Hello Identity office ÄÖÜ €",
                   "CID TrueType", "Identity-H", "yes yes yes", true},
        TEmbedCase{"LiberationIdentityV", LiberationSans(), "Identity-V", true, true, "Vertical",
                   "CID TrueType", "Identity-V", "yes yes yes", false},
        TEmbedCase{"LiberationWinAnsiSubset", LiberationSans(), "Cp1252", true, true, "WinAnsi text ÄÖÜ € fi",
                   "TrueType", "WinAnsi", "yes yes no", true},
        TEmbedCase{"LiberationWinAnsiWhole", LiberationSans(), "Cp1252", true, false, "Whole font ÄÖÜ",
                   "TrueType", "WinAnsi", "yes no  no", true},
        TEmbedCase{"LiberationCp1250", LiberationSans(), "Cp1250", true, true, "Zażółć gęślą jaźń",
                   "TrueType", "Custom", "yes yes no", true},
        TEmbedCase{"LiberationNotEmbedded", LiberationSans(), "Identity-H", false, true, "Not embedded",
                   "CID TrueType", "Identity-H", "no  no  yes", true},
        TEmbedCase{"DejaVuIdentityH", DejaVuSans(), "Identity-H", true, true, "Ελληνικά кириллица ŁĄ",
                   "CID TrueType", "Identity-H", "yes yes yes", true},
        TEmbedCase{"NotoHebrew", NotoFont("NotoSansHebrew-Regular.ttf"), "Identity-H", true, true, "שלום עולם",
                   "CID TrueType", "Identity-H", "yes yes yes", true},
        TEmbedCase{"NotoArabic", NotoFont("NotoSansArabic-Regular.ttf"), "Identity-H", true, true, "مرحبا بالعالم",
                   "CID TrueType", "Identity-H", "yes yes yes", true},
        TEmbedCase{"NotoDevanagari", NotoFont("NotoSansDevanagari-Regular.ttf"), "Identity-H", true, true,
                   "नमस्ते क्षत्रिय", "CID TrueType", "Identity-H", "yes yes yes", true},
        // CFF outlines: a name-keyed font rewritten CID-keyed, a CID-keyed one as it is, a
        // simple font, and a table that does not hold together (no program).
        TEmbedCase{"NimbusCID", "@nimbus.ttc", "Identity-H", true, true, "Nimbus CID text ÄÖ", "CID Type 0C",
                   "Identity-H", "yes no  yes", true},
        TEmbedCase{"NimbusCIDVertical", "@nimbus.ttc", "Identity-V", true, true, "Upright", "CID Type 0C",
                   "Identity-V", "yes no  yes", false},
        TEmbedCase{"UnifontCID", "@unifont.ttc", "Identity-H", true, true, "Unifont Ελληνικά 漢字", "CID Type 0C",
                   "Identity-H", "yes no  yes", true},
        TEmbedCase{"NimbusSimple", "@nimbus.ttc", "Cp1252", true, false, "Nimbus simple ÄÖ", "Type 1C", "WinAnsi",
                   "yes no  no", true},
        // A CID-keyed table cannot be a simple font's program: none is written.
        TEmbedCase{"UnifontSimple", "@unifont.ttc", "Cp1252", true, false, "Unifont simple", "Type 1", "WinAnsi",
                   "no  no  no", true},
        TEmbedCase{"NimbusCutTable", "@cut.ttc", "Identity-H", true, true, "Cut table", "CID Type 0",
                   "Identity-H", "no  no  yes", true}),
    [](const ::testing::TestParamInfo<TEmbedCase>& info) { return std::string(info.param.label); });

// PostScript: the same fonts as Type 42 programs (8-bit) and Type 42 CIDFonts (glyph ids).
// Ghostscript runs the file cleanly; after ps2pdf the font is the embedded probe, not a
// substitute, and the text comes back exactly.
struct TPsEmbedCase {
    const char* label;
    std::string file;
    const char* encoding;
    const char* text;  // UTF-8
    const char* fontName;  // the font's PostScript name, in pdffonts' name column
    const char* type;  // pdffonts' type column
};

void PrintTo(const TPsEmbedCase& c, std::ostream* os) { *os << c.label; }

class FontEmbedPostScript : public ::testing::TestWithParam<TPsEmbedCase> {};

TEST_P(FontEmbedPostScript, PostScriptThroughLytpdf) {
    const TPsEmbedCase& c = GetParam();
    if (!std::filesystem::exists(c.file)) GTEST_SKIP() << c.file << " is not installed";
    TTempFolder folder;
    const std::string config = folder.Write(
        "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + c.file + "\" ENCODING=\"" + c.encoding +
                         "\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
    const std::string layout = folder.Write("in.xml", Layout(c.text));
    const std::string ps = folder.Path() + "/out.ps", pdf = folder.Path() + "/out.pdf";
    std::string out;
    ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format PS --fontconfig '" + config + "' '" + layout + "' '" +
                             ps + "'",
                         out),
              0)
        << out;
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + ps + "'", out), 0) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;

    ASSERT_EQ(RunCommand("ps2pdf '" + ps + "' '" + pdf + "'", out), 0) << out;
    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    const std::string row = PdfFontsRow(out);
    EXPECT_NE(row.substr(0, row.find(' ')).find(c.fontName), std::string::npos) << out;
    EXPECT_NE(row.find(c.type), std::string::npos) << out;
    EXPECT_NE(row.find("yes yes yes"), std::string::npos) << out;  // embedded subset, text mapped

    ASSERT_EQ(RunCommand("pdftotext -enc UTF-8 '" + pdf + "' -", out), 0) << out;
    EXPECT_TRUE(Utf32(out) == Utf32(c.text)) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FontEmbedPostScript,
    ::testing::Values(
        TPsEmbedCase{"LiberationCp1252", LiberationSans(), "Cp1252", "WinAnsi text ÄÖÜ € fi", "LiberationSans",
                     "TrueType"},
        TPsEmbedCase{"LiberationCp1250", LiberationSans(), "Cp1250", "Zażółć gęślą jaźń", "LiberationSans",
                     "TrueType"},
        TPsEmbedCase{"LiberationIdentityH", LiberationSans(), "Identity-H", "Hello Identity office ÄÖÜ €",
                     "LiberationSans", "CID TrueType"},
        TPsEmbedCase{"DejaVuIdentityH", DejaVuSans(), "Identity-H", "Ελληνικά кириллица ŁĄ", "DejaVuSans",
                     "CID TrueType"},
        TPsEmbedCase{"NotoHebrewIdentityH", NotoFont("NotoSansHebrew-Regular.ttf"), "Identity-H", "שלום עולם",
                     "NotoSansHebrew", "CID TrueType"}),
    [](const ::testing::TestParamInfo<TPsEmbedCase>& info) { return std::string(info.param.label); });

namespace {

struct TWord {
    double x;
    double y;
    std::u32string text;
};

// The words of a page as pdftotext -bbox finds them, each as logical text: pdftotext lists a
// word's letters in the order they stand on the page, so a right-to-left word is turned back.
std::vector<TWord> WordsOf(const std::string& bbox) {
    std::vector<TWord> words;
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it) {
        std::u32string text = Utf32((*it)[3].str());
        if (std::any_of(text.begin(), text.end(), [](char32_t c) { return c >= 0x0590 && c < 0x0700; }))
            std::reverse(text.begin(), text.end());
        words.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str()), text});
    }
    return words;
}

}  // namespace

// Hebrew, Arabic and mixed lines (the default layout version) stand on the page in display
// order: a right-to-left run's first word rightmost, Latin and digits inside it left to right,
// a right-to-left paragraph aligned to its start at the right.
TEST(FontEmbedBidi, WordsStandInDisplayOrder) {
    if (!std::filesystem::exists(DejaVuSans())) GTEST_SKIP() << "DejaVu Sans is not installed";
    TTempFolder folder;
    const std::string config = folder.Write("fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + DejaVuSans() +
                                                             "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" "
                                                             "SUBSET=\"true\"/></FONTS>");
    const std::string layout = folder.Write(
        "in.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document version=\"3.0\" format=\"A4\"><body>"
        "<block font-family=\"Probe\" font-size=\"20pt\">שלום עולם</block>"
        "<block font-family=\"Probe\" font-size=\"20pt\">مرحبا بالعالم</block>"
        "<block font-family=\"Probe\" font-size=\"20pt\">Room 12 שלום עולם end</block>"
        "<block font-family=\"Probe\" font-size=\"20pt\" dir=\"rtl\" align=\"start\">שלום Room 12 עולם 345</block>"
        "<block font-family=\"Probe\" font-size=\"20pt\">Plain text</block>"
        "</body></document>");
    const std::string pdf = folder.Path() + "/out.pdf";
    std::string out;
    ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --fontconfig '" + config + "' '" + layout + "' '" + pdf + "'", out),
              0)
        << out;
    ASSERT_EQ(RunCommand("pdftotext -bbox '" + pdf + "' -", out), 0) << out;
    std::vector<TWord> words = WordsOf(out);
    // Lines top to bottom, each line's words left to right.
    std::stable_sort(words.begin(), words.end(), [](const TWord& a, const TWord& b) {
        return std::abs(a.y - b.y) > 2 ? a.y < b.y : a.x < b.x;
    });
    std::vector<std::vector<std::u32string>> lines;
    double lastY = -100;
    for (const TWord& w : words) {
        if (std::abs(w.y - lastY) > 2) lines.emplace_back();
        lastY = w.y;
        lines.back().push_back(w.text);
    }
    const std::vector<std::vector<std::u32string>> want = {
        {U"עולם", U"שלום"},
        {U"بالعالم", U"مرحبا"},
        {U"Room", U"12", U"עולם", U"שלום", U"end"},
        {U"345", U"עולם", U"Room", U"12", U"שלום"},
        {U"Plain", U"text"},
    };
    EXPECT_TRUE(lines == want) << out;
    // The right-to-left paragraph ends at the right margin, the others begin at the left one.
    ASSERT_EQ(words.size(), 16u) << out;
    EXPECT_GT(words[13].x, 450.0) << out;
    EXPECT_NEAR(words[0].x, 36.0, 0.5) << out;
    EXPECT_NEAR(words[14].x, 36.0, 0.5) << out;
}

// A TrueType font whose only cmap is (3,10) format 12, used as Cp1252, shows the punctuation
// of codes 80-9F in poppler's and Ghostscript's pictures exactly like the same font with its
// (3,1) table.
TEST(FontEmbedCmap, Format12OnlyFontShowsCp1252Punctuation) {
    if (!std::filesystem::exists(LiberationSans())) GTEST_SKIP() << "Liberation Sans is not installed";
    TTempFolder folder;
    const std::string twelve = folder.Path() + "/twelve.ttf";
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c '"
                         "import sys\n"
                         "from fontTools.ttLib import TTFont\n"
                         "from fontTools.ttLib.tables._c_m_a_p import cmap_format_12\n"
                         "f = TTFont(sys.argv[1])\n"
                         "t = cmap_format_12(12)\n"
                         "t.platformID, t.platEncID, t.language, t.cmap = 3, 10, 0, dict(f.getBestCmap())\n"
                         "f[\"cmap\"].tables = [t]\n"
                         "f.save(sys.argv[2])' '" +
                             LiberationSans() + "' '" + twelve + "'",
                         out),
              0)
        << out;
    const std::string text = "€ „ “ ” – — … • ™ Œ Š Ÿ œ š ž ‰ ‹ ›";
    std::vector<std::string> pictures;
    for (const std::string& font : {twelve, LiberationSans()}) {
        const std::string name = std::to_string(pictures.size());
        const std::string config = folder.Write(name + ".xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + font +
                                                                   "\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" "
                                                                   "SUBSET=\"true\"/></FONTS>");
        const std::string layout = folder.Write("in.xml", Layout(text));
        const std::string pdf = folder.Path() + "/" + name + ".pdf";
        ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --fontconfig '" + config + "' '" + layout + "' '" + pdf + "'",
                             out),
                  0)
            << out;
        ASSERT_EQ(RunCommand("pdftoppm -r 50 -gray -x 0 -y 0 -W 413 -H 80 '" + pdf + "' '" + folder.Path() + "/p" +
                                 name + "'",
                             out),
                  0)
            << out;
        pictures.push_back(ReadFileBytes(folder.Path() + "/p" + name + "-1.pgm"));
        ASSERT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r50 -o '" + folder.Path() + "/g" + name +
                                 ".pgm' '" + pdf + "'",
                             out),
                  0)
            << out;
        pictures.push_back(ReadFileBytes(folder.Path() + "/g" + name + ".pgm"));
    }
    // poppler's picture of each font, then Ghostscript's.
    for (size_t viewer = 0; viewer < 2; ++viewer) {
        const std::string& a = pictures[viewer];
        const std::string& b = pictures[viewer + 2];
        ASSERT_EQ(a.size(), b.size()) << viewer;
        size_t inked = 0, differ = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (static_cast<unsigned char>(b[i]) < 128) ++inked;
            if (std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 64) ++differ;
        }
        EXPECT_GT(inked, 200u) << viewer;
        EXPECT_LT(differ, inked / 20) << viewer << ": " << differ << " of " << inked;
    }
}

// A Type 1 font configured by its AFM whose program beside it is text (Debian's ".t1"): it is
// embedded in PDF and in PostScript, where Ghostscript finds it under the name configured
// instead of putting another face in its place. Without a program the document says so.
TEST(FontEmbedType1, ProgramAsTextBesideTheMetrics) {
    const std::string urw = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular";
    if (!std::filesystem::exists(urw + ".t1")) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    TTempFolder folder;
    folder.Copy("Probe.afm", urw + ".afm");
    folder.Copy("Probe.t1", urw + ".t1");
    const std::string config = folder.Write(
        "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + folder.Path() +
                         "/Probe.afm\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" POSTSCRIPTNAME=\"MyNimbus\"/></FONTS>");
    const std::string layout = folder.Write("in.xml", Layout("Nimbus from text"));
    const std::string pdf = folder.Path() + "/out.pdf", ps = folder.Path() + "/out.ps";
    std::string out;
    ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --fontconfig '" + config + "' '" + layout + "' '" + pdf + "'", out),
              0)
        << out;
    ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0) << out;
    EXPECT_NE(PdfFontsRow(out).find("Type 1"), std::string::npos) << out;
    EXPECT_NE(PdfFontsRow(out).find("yes no"), std::string::npos) << out;  // embedded, whole
    ASSERT_EQ(RunCommand("pdftoppm -r 20 -png '" + pdf + "' '" + folder.Path() + "/page' 2>&1", out), 0) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;

    ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format PS --fontconfig '" + config + "' '" + layout + "' '" +
                             ps + "'",
                         out),
              0)
        << out;
    EXPECT_NE(ReadFileBytes(ps).find("%%BeginResource: font NimbusSans-Regular"), std::string::npos);
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + ps + "' 2>&1", out), 0) << out;
    EXPECT_EQ(out.find("Substituting"), std::string::npos) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;

    // No program at all: the font is left out of both, the document is still written, and
    // the caller learns why from its warnings (lytpdf's exit code 9).
    std::filesystem::remove(folder.Path() + "/Probe.t1");
    for (const char* format : {"PDF", "PS"}) {
        std::filesystem::remove(pdf);
        EXPECT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config + "' '" +
                                 layout + "' '" + pdf + "' 2>&1",
                             out),
                  9);
        EXPECT_NE(out.find("warning: NimbusSans-Regular: the font is to be embedded, but no program (.pfb, .pfa or .t1)"),
                  std::string::npos)
            << out;
        EXPECT_GT(ReadFileBytes(pdf).size(), 0u) << format;
    }
}

// A font's name comes from its file, any bytes at all: in PostScript it stays a name or a
// string, and its DSC comment carries a cleaned copy, so Ghostscript prints as many pages as
// the PDF has. The names come from a TrueType name table and from an AFM "FontName" line.
TEST(FontEmbedNames, HostileFontNamesStayNames) {
    const std::string urw = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
    // The last is far past what PostScript interpreters take as one name.
    const std::string names[] = {"Evil\nshowpage", "Evil\rshowpage", "Evil) showpage (", "Evil%x\nshowpage",
                                 "Evil(\n/x showpage", "Evil_" + std::string(1100, 'x')};
    TTempFolder folder;
    const std::string layout = folder.Write("in.xml", Layout("Named by the font"));
    // One fontTools run writes the TrueType font of each name (tt0.ttf on) from its bytes.
    std::string nameFiles, out;
    for (size_t k = 0; k < std::size(names); ++k)
        nameFiles += " '" + folder.Write("name" + std::to_string(k) + ".txt", names[k]) + "'";
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\n"
                         "for k, a in enumerate(sys.argv[3:]):\n"
                         "    f = TTFont(sys.argv[1])\n"
                         "    n = open(a, \"rb\").read().decode()\n    f[\"name\"].setName(n, 6, 3, 1, 0x409)\n"
                         "    f[\"name\"].setName(n, 6, 1, 0, 0)\n    f.save(\"%s/tt%d.ttf\" % (sys.argv[2], k))' '" +
                             LiberationSans() + "' '" + folder.Path() + "'" + nameFiles + " 2>&1",
                         out),
              0)
        << out;
    int n = 0, k = 0;
    for (const std::string& name : names) {
        const std::string renamed = folder.Path() + "/tt" + std::to_string(k++) + ".ttf";
        for (const bool afm : {false, true}) {
            SCOPED_TRACE(std::string(afm ? "AFM " : "TrueType ") + name.substr(0, 40));
            if (afm && !std::filesystem::exists(urw)) continue;
            const std::string stem = folder.Path() + "/f" + std::to_string(n++);
            if (afm) {
                std::string metrics = ReadFileBytes(urw);
                const size_t at = metrics.find("FontName ");
                ASSERT_NE(at, std::string::npos);
                metrics.replace(at + 9, metrics.find('\n', at) - at - 9, name);
                folder.Write(stem.substr(folder.Path().size() + 1) + ".afm", metrics);
            } else {
                std::filesystem::rename(renamed, stem + ".ttf");
            }
            const std::string config = folder.Write(
                "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + stem + (afm ? ".afm" : ".ttf") +
                                 "\" ENCODING=\"Cp1252\" EMBEDDED=\"" + (afm ? "false" : "true") + "\"/></FONTS>");
            for (const char* format : {"PDF", "PS"}) {
                const std::string file = stem + "." + format;
                const int status = RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" +
                                                  config + "' '" + layout + "' '" + file + "' 2>&1",
                                              out);
                EXPECT_TRUE(status == 0 || status == 9) << out;
            }
            ASSERT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + stem + ".PS' 2>&1", out), 0) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // one page: two bbox lines
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
            const std::string ps = ReadFileBytes(stem + ".PS");
            bool named = false;
            for (size_t at = ps.find("%%BeginResource:"); at != std::string::npos; at = ps.find("%%BeginResource:", at + 1)) {
                const std::string line = ps.substr(at, ps.find('\n', at) - at);
                EXPECT_EQ(line.find_first_of("\r()%", 2), std::string::npos) << line;
                named = named || line.find("Evil_") != std::string::npos;
            }
            EXPECT_TRUE(named) << ps.substr(0, 4000);
            ASSERT_EQ(RunCommand("pdfinfo '" + stem + ".PDF' 2>&1", out), 0) << out;
            EXPECT_TRUE(std::regex_search(out, std::regex("Pages: +1\n"))) << out;
            ASSERT_EQ(RunCommand("pdffonts '" + stem + ".PDF' 2>&1", out), 0) << out;
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        }
    }
}

// A small font whose glyph ids share one composite's bytes is refused with a font error, in
// PDF and in PostScript, instead of growing into a font stream many times its size.
TEST(FontEmbedSubset, SharedGlyphBytesAreAFontError) {
    TTempFolder folder;
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/make_subset_fixtures.py") + "' '" +
                             folder.Path() + "' 2000 2>&1",
                         out),
              0)
        << out;
    const std::string config = folder.Write("fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + folder.Path() +
                                                             "/shared.ttf\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" "
                                                             "SUBSET=\"true\"/></FONTS>");
    const std::string layout = folder.Write("in.xml", Layout("AB"));
    for (const char* format : {"PDF", "PS"}) {
        SCOPED_TRACE(format);
        const std::string file = folder.Path() + "/out." + format;
        const int status = RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config +
                                          "' '" + layout + "' '" + file + "' 2>&1",
                                      out);
        EXPECT_NE(status, 0) << out;
        EXPECT_NE(out.find("shared.ttf: the glyph subset would be larger than the font's glyph table"), std::string::npos)
            << out;
        if (std::filesystem::exists(file)) EXPECT_LT(std::filesystem::file_size(file), 200000u);
    }
}

// An encoding name nothing converts to is refused with the font, in TrueType and Type 1
// alike; names the library knows still print their text.
TEST(FontEmbedEncoding, UnknownEncodingIsRefused) {
    const std::string afm = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
    const struct {
        std::string file;
        const char* encoding;
        bool refused;
    } cases[] = {
        {DejaVuSans(), "Cp9999", true},   {DejaVuSans(), "Nope", true},      {afm, "Cp9999", true},
        {DejaVuSans(), "Cp1250", false},  {DejaVuSans(), "MacRoman", false}, {afm, "Cp1252", false},
        {DejaVuSans(), "Cp1252", false},
        // Two bytes or more a character: no code of an 8-bit font.
        {DejaVuSans(), "UTF-8", true},    {DejaVuSans(), "Shift_JIS", true}, {DejaVuSans(), "UTF-16BE", true},
        {DejaVuSans(), "UnicodeBig", true}, {DejaVuSans(), "GB18030", true}, {afm, "UTF-8", true},
        {afm, "Identity-H", true},        {DejaVuSans(), "ISO-8859-7", false}, {DejaVuSans(), "KOI8-R", false},
    };
    TTempFolder folder;
    const std::string layout = folder.Write("in.xml", Layout("Tel. Omega"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.encoding);
        if (!std::filesystem::exists(c.file)) continue;
        const std::string config = folder.Write("fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + c.file +
                                                                 "\" ENCODING=\"" + c.encoding + "\"/></FONTS>");
        for (const char* format : {"PDF", "PS"}) {
            const std::string file = folder.Path() + "/out." + format;
            std::filesystem::remove(file);
            std::string out;
            const int status = RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config +
                                              "' '" + layout + "' '" + file + "' 2>&1",
                                          out);
            if (c.refused) {
                EXPECT_EQ(status, 4) << out;
                EXPECT_NE(out.find("unknown encoding"), std::string::npos) << out;
                EXPECT_FALSE(std::filesystem::exists(file));
                continue;
            }
            EXPECT_EQ(status, 0) << out;
            const std::string pdf = std::string(format) == "PS" ? file + ".pdf" : file;
            if (pdf != file) ASSERT_EQ(RunCommand("ps2pdf '" + file + "' '" + pdf + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            EXPECT_NE(out.find("Tel. Omega"), std::string::npos) << out;
        }
    }
}

// A character an 8-bit font's encoding cannot hold prints as "?" with the font's width, in
// PDF and in PostScript, and the text around it keeps its place.
TEST(FontEmbedEncoding, UnencodableCharactersPrintAsQuestionMarks) {
    const struct {
        std::string file;
        const char* encoding;
        const char* subset;
    } cases[] = {
        {DejaVuSans(), "Cp1252", "true"},
        {DejaVuSans(), "Cp1252", "false"},
        {LiberationSans(), "Cp1250", "true"},
        // Converters whose own stand-in byte is a control character.
        {DejaVuSans(), "KOI8-R", "true"},
        {DejaVuSans(), "ISO-8859-5", "false"},
    };
    TTempFolder folder;
    const std::string layout = folder.Write("in.xml", Layout("Tel. \u03A9mega \u2260 \u03A9 \u65E5\u672C end"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.encoding + " subset " + c.subset);
        const std::string config =
            folder.Write("fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + c.file + "\" ENCODING=\"" + c.encoding +
                                          "\" EMBEDDED=\"true\" SUBSET=\"" + c.subset + "\"/></FONTS>");
        for (const char* format : {"PDF", "PS"}) {
            const std::string file = folder.Path() + "/out." + format;
            std::string out;
            ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config + "' '" +
                                     layout + "' '" + file + "' 2>&1",
                                 out),
                      0)
                << out;
            const std::string pdf = std::string(format) == "PS" ? file + ".pdf" : file;
            if (pdf != file) ASSERT_EQ(RunCommand("ps2pdf '" + file + "' '" + pdf + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            EXPECT_EQ(out.substr(0, out.find('\n')), "Tel. ?mega ? ? ?? end") << format;
            // Each "?" takes the room it is measured with: the words stand apart, in order.
            ASSERT_EQ(RunCommand("pdftotext -bbox '" + pdf + "' - 2>&1", out), 0) << out;
            const std::vector<TWord> words = WordsOf(out);
            ASSERT_EQ(words.size(), 6u) << out;
            for (size_t i = 1; i < words.size(); ++i) EXPECT_GT(words[i].x, words[i - 1].x + 5) << format << " " << out;
        }
    }
}

// Devanagari, Bengali and Thai are shaped at every layout version and on the report road,
// and copy out as the words laid out: a cluster of several glyphs (a vowel sign drawn before
// its consonant, a conjunct) gives back its own characters.
TEST(FontEmbedShaping, ComplexScriptsShapeAndCopyOnEveryRoad) {
    const struct {
        const char* font;
        const char* words;
    } scripts[] = {
        {"NotoSansDevanagari-Regular.ttf", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E "
                                           "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0915\u093F\u0924\u093E\u092C"},
        {"NotoSansBengali-Regular.ttf", "\u09A8\u09AE\u09B8\u09CD\u0995\u09BE\u09B0 \u09AC\u09BE\u0982\u09B2\u09BE "
                                        "\u0995\u09BF\u09A4\u09BE\u09AC"},
        {"NotoSansThai-Regular.ttf", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A "
                                     "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48"},
    };
    TTempFolder folder;
    for (const auto& s : scripts) {
        const std::string file = NotoFont(s.font);
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
        const std::string config = folder.Write(
            "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + file +
                             "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
        const std::string block = std::string("font-family=\"Probe\" font-size=\"20pt\">") + s.words;
        const struct {
            const char* road;
            std::string markup;
            bool layout;
        } roads[] = {
            {"version 3", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document version=\"3.0\" format=\"A4\"><body><block " +
                              block + "</block></body></document>", true},
            {"version 6", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document version=\"6.0\" format=\"A4\"><body><block " +
                              block + "</block></body></document>", true},
            {"report", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><BLOCK FONT=\"Probe\">") + s.words +
                           "</BLOCK></DOCUMENT>", false},
        };
        std::vector<std::string> pages;
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(s.font) + " " + r.road);
            const std::string in = folder.Write("in.xml", r.markup);
            const std::string pdf = folder.Path() + "/" + std::to_string(pages.size()) + ".pdf";
            std::string out;
            ASSERT_EQ(RunCommand("'" + Lytpdf() + "' " + (r.layout ? "--layout " : "") + "--fontconfig '" + config +
                                     "' '" + in + "' '" + pdf + "' 2>&1",
                                 out),
                      0)
                << out;
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            EXPECT_EQ(out.substr(0, out.find('\n')), s.words);
            pages.push_back(pdf);
        }
        // The layout road at version 3 draws the words as version 6 does (shaped), pixel for
        // pixel where both place them at the same spot.
        std::string a, b;
        ASSERT_EQ(RunCommand("pdftoppm -r 50 -gray -f 1 -l 1 '" + pages[0] + "' | md5sum", a), 0);
        ASSERT_EQ(RunCommand("pdftoppm -r 50 -gray -f 1 -l 1 '" + pages[1] + "' | md5sum", b), 0);
        EXPECT_EQ(a, b) << s.font;
    }
}

// An 8-bit CFF font whose glyphs have names of their own ("uni00FC", "glyph00900", not
// "udieresis", "Euro") draws them, with the ink of the same text through the Identity road,
// and copies them as the characters they stand for.
TEST(FontEmbedEncoding, EightBitCffGlyphsWithOwnNamesDraw) {
    if (!std::filesystem::exists(kNimbus)) GTEST_SKIP() << kNimbus << " is not installed";
    TTempFolder folder;
    const std::string script = folder.Write("rename.py", R"(import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
f = TTFont(sys.argv[1])
rename = {"udieresis": "uni00FC", "Euro": "glyph00900", "Adieresis": "uni00C4"}
top = f["CFF "].cff.topDictIndex[0]
top.charset = [rename.get(n, n) for n in top.charset]
top.CharStrings.charStrings = {rename.get(k, k): v for k, v in top.CharStrings.charStrings.items()}
f.setGlyphOrder(top.charset)
for t in f["cmap"].tables:
    t.cmap = {k: rename.get(v, v) for k, v in t.cmap.items()}
f["hmtx"].metrics = {rename.get(k, k): v for k, v in f["hmtx"].metrics.items()}
f["post"].formatType = 3.0
c = TTCollection()
c.fonts = [f]
c.save(sys.argv[2])
)");
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + script + "' '" + kNimbus + "' '" + folder.Path() + "/uni.ttc' 2>&1", out),
              0)
        << out;
    const std::string layout = folder.Write("in.xml", Layout("A\u00FCA\u20AC \u00C4"));
    auto ink = [&](const char* encoding, bool subset) {
        const std::string config = folder.Write(
            "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + folder.Path() + "/uni.ttc,0\" ENCODING=\"" +
                             encoding + "\" EMBEDDED=\"true\" SUBSET=\"" + (subset ? "true" : "false") + "\"/></FONTS>");
        const std::string pdf = folder.Path() + "/" + encoding + ".pdf";
        std::string log;
        EXPECT_EQ(RunCommand("'" + Lytpdf() + "' --layout --fontconfig '" + config + "' '" + layout + "' '" + pdf + "' 2>&1",
                             log),
                  0)
            << log;
        // The text copies as it was written, whatever the glyphs are named.
        EXPECT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", log), 0) << log;
        EXPECT_EQ(log.substr(0, log.find('\n')), "A\u00FCA\u20AC \u00C4") << encoding << " subset " << subset;
        return DarkPixels(pdf);
    };
    const long identity = ink("Identity-H", true);
    ASSERT_GT(identity, 100);
    for (const bool subset : {false, true}) {
        const long simple = ink("Cp1252", subset);
        EXPECT_GT(simple, identity * 95 / 100) << "subset " << subset;
        EXPECT_LT(simple, identity * 105 / 100) << "subset " << subset;
    }
}

// A TrueType font configured as MacRoman prints and copies what PDF's older MacRoman table
// has elsewhere or not at all (the Euro at 0xDB, mathematical signs), beside plain letters.
TEST(FontEmbedEncoding, MacRomanTrueTypePrintsTheEuro) {
    TTempFolder folder;
    const std::string text = "Gala \u20AC 12 \u2260 \u03C0 \u00E9";
    const std::string layout = folder.Write("in.xml", Layout(text));
    auto run = [&](const char* encoding, const char* format, const std::string& file) {
        const std::string config = folder.Write("fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + DejaVuSans() +
                                                                 "\" ENCODING=\"" + encoding +
                                                                 "\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
        std::string log;
        EXPECT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config + "' '" +
                                 layout + "' '" + file + "' 2>&1",
                             log),
                  0)
            << log;
    };
    const std::string mac = folder.Path() + "/mac.pdf", identity = folder.Path() + "/identity.pdf";
    run("MacRoman", "PDF", mac);
    run("Identity-H", "PDF", identity);
    run("MacRoman", "PS", folder.Path() + "/mac.ps");
    const long expected = DarkPixels(identity);
    std::string out;
    ASSERT_EQ(RunCommand("ps2pdf '" + folder.Path() + "/mac.ps' '" + folder.Path() + "/macps.pdf' 2>&1", out), 0) << out;
    for (const std::string& pdf : {mac, folder.Path() + "/macps.pdf"}) {
        SCOPED_TRACE(pdf);
        EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "' 2>&1", out), 0) << out;
        ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
        EXPECT_EQ(out.substr(0, out.find('\n')), text);
        const long dark = DarkPixels(pdf);
        EXPECT_GT(dark, expected * 95 / 100);
        EXPECT_LT(dark, expected * 105 / 100);
    }
}

// A word followed by a direction mark copies out whole, printed directly, replayed from GVX
// and through PostScript: the mark takes no glyph of its own in the text layer.
TEST(FontEmbedShaping, DirectionMarkAfterAWordCopiesTheWordWhole) {
    TTempFolder folder;
    const std::string hebrewFont = "/usr/share/fonts/truetype/noto/NotoSerifHebrew-Regular.ttf";
    // One font that has Hebrew; and an 8-bit font whose Hebrew comes from its fallback.
    const std::string configs[] = {
        "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + DejaVuSans() +
            "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>",
        "<FONTS><FONT NAME=\"Fb\" ID=\"fb\" FILENAME=\"" + hebrewFont +
            "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/><FONT NAME=\"Probe\" ID=\"probe\" "
            "FILENAME=\"" + LiberationSans() + "\" ENCODING=\"Cp1252\" EMBEDDED=\"true\" SUBSET=\"true\"/>"
            "<FONTSET ID=\"probe\"><FALLBACK ID=\"fb\"/></FONTSET></FONTS>"};
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    for (const std::string& fonts : configs) {
        if (fonts.find(hebrewFont) != std::string::npos && !std::filesystem::exists(hebrewFont)) continue;
        const std::string config = folder.Write("fonts.xml", fonts);
        std::string plain;  // the text without a mark
        for (const char* mark : {"", "\u200F", "\u200C", "\u200D", "\u2060"}) {
            SCOPED_TRACE(std::string(mark) + (fonts.find("FALLBACK") != std::string::npos ? " through the fallback" : ""));
            const std::string in = folder.Write(
                "in.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><BLOCK FONT=\"Probe\">Hebrew: " + hebrew +
                              mark + " 123</BLOCK></DOCUMENT>");
            const std::string base = "'" + Lytpdf() + "' --fontconfig '" + config + "' ";
            const std::string d = folder.Path() + "/direct.pdf", g = folder.Path() + "/in.gvx",
                              r = folder.Path() + "/replayed.pdf", ps = folder.Path() + "/direct.ps";
            std::string out;
            ASSERT_EQ(RunCommand(base + "'" + in + "' '" + d + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand(base + "--format GVX '" + in + "' '" + g + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand(base + "--gvx '" + g + "' '" + r + "' 2>&1", out), 0) << out;
            ASSERT_EQ(
                RunCommand(base + "--format PS '" + in + "' '" + ps + "' 2>&1 && ps2pdf '" + ps + "' '" + ps + ".pdf'", out), 0)
                << out;
            std::string direct, replayed, viaPs;
            ASSERT_EQ(RunCommand("pdftotext '" + d + "' -", direct), 0);
            ASSERT_EQ(RunCommand("pdftotext '" + r + "' -", replayed), 0);
            ASSERT_EQ(RunCommand("pdftotext '" + ps + ".pdf' -", viaPs), 0);
            EXPECT_NE(direct.find(hebrew), std::string::npos) << direct;
            // The words around it, in the font's own 8-bit codes when it has no Hebrew.
            EXPECT_NE(direct.find("Hebrew:"), std::string::npos) << direct;
            EXPECT_NE(viaPs.find("123"), std::string::npos) << viaPs;
            if (!*mark) plain = direct;
            EXPECT_EQ(direct, plain);
            EXPECT_EQ(replayed, direct);
            EXPECT_NE(viaPs.find(hebrew), std::string::npos) << viaPs;
        }
    }
}

// A document of one block of words in the font file, configured as "Probe" (Identity-H,
// embedded as a subset): the document and the start of a lytpdf command that reads it.
static std::pair<std::string, std::string> WriteProbe(TTempFolder& folder, const std::string& file, const std::string& words) {
    const std::string config = folder.Write(
        "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + file +
                         "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
    const std::string in = folder.Write(
        "in.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><BLOCK FONT=\"Probe\">") + words +
                      "</BLOCK></DOCUMENT>");
    return {in, "'" + Lytpdf() + "' --fontconfig '" + config + "' "};
}
// A cluster whose glyphs stand on different baselines (a ligature with its mark above)
// copies out once: the text layer holds each character of the words as often as they do,
// directly and through GVX.
TEST(FontEmbedShaping, ClusterAcrossBaselinesCopiesOnce) {
    const struct {
        const char* font;
        const char* words;
    } cases[] = {
        {"NotoSansArabic-Regular.ttf", "\u0627\u0644\u0633\u0651\u064E\u0644\u064E\u0627\u0645\u064F "
                                       "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F \u0644\u064E\u0627"},
        {"NotoSansDevanagari-Regular.ttf", "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0930\u094D\u0915\u093F"},
        {"NotoSansTamil-Regular.ttf", "\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD \u0B95\u0BCA\u0BA3\u0BCD\u0B9F\u0BC1"},
    };
    TTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const std::string file = NotoFont(c.font);
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
        const auto [in, base] = WriteProbe(folder, file, c.words);
        const std::string d = folder.Path() + "/direct.pdf", g = folder.Path() + "/in.gvx",
                          r = folder.Path() + "/replayed.pdf";
        std::string out;
        ASSERT_EQ(RunCommand(base + "'" + in + "' '" + d + "' 2>&1", out), 0) << out;
        ASSERT_EQ(RunCommand(base + "--format GVX '" + in + "' '" + g + "' 2>&1", out), 0) << out;
        ASSERT_EQ(RunCommand(base + "--gvx '" + g + "' '" + r + "' 2>&1", out), 0) << out;
        std::u32string wanted = Utf32(c.words);
        std::sort(wanted.begin(), wanted.end());
        for (const std::string& pdf : {d, r}) {
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            std::u32string copied = Utf32(out);
            copied.erase(std::remove(copied.begin(), copied.end(), U'\u202A'), copied.end());
            std::sort(copied.begin(), copied.end());
            EXPECT_TRUE(copied == wanted) << pdf << ": " << out;
        }
    }
}

// Shaped words printed to PostScript copy out of the PDF ps2pdf makes as the characters laid
// out, where one glyph serves clusters of different texts and a cluster has several glyphs
// (a vowel sign before its consonant, a vowel drawn in two parts, a conjunct), and the page
// looks as the PDF printed directly does.
TEST(FontEmbedShaping, ShapedWordsCopyThroughPostScript) {
    const struct {
        const char* font;
        const char* words;
        bool inOrder;  // pdftotext gives right-to-left words with marks in its own order
    } cases[] = {
        {"NotoSansDevanagari-Regular.ttf", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E "
                                           "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0915\u093F\u0924\u093E\u092C "
                                           "\u0930\u094D\u0915\u093F \u0928",
         true},
        {"NotoSansBengali-Regular.ttf", "\u09A8\u09AE\u09B8\u09CD\u0995\u09BE\u09B0 \u09AC\u09BE\u0982\u09B2\u09BE "
                                        "\u0995\u09BF\u09A4\u09BE\u09AC \u0995\u09CB\u09A5\u09BE\u09AF\u09BC",
         true},
        {"NotoSansTamil-Regular.ttf", "\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD \u0B95\u0BCA\u0BA3\u0BCD\u0B9F\u0BC1 "
                                      "\u0B95\u0BCA",
         true},
        {"NotoSansThai-Regular.ttf", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A "
                                     "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48",
         true},
        {"NotoSansArabic-Regular.ttf", "\u0627\u0644\u0633\u0651\u064E\u0644\u064E\u0627\u0645\u064F "
                                       "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F \u0644\u064E\u0627 \u0644\u0627",
         false},
    };
    TTempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const std::string file = NotoFont(c.font);
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
        const auto [in, base] = WriteProbe(folder, file, c.words);
        const std::string pdf = folder.Path() + "/direct.pdf", ps = folder.Path() + "/out.ps";
        std::string out;
        ASSERT_EQ(RunCommand(base + "'" + in + "' '" + pdf + "' 2>&1", out), 0) << out;
        ASSERT_EQ(RunCommand(base + "--format PS '" + in + "' '" + ps + "' 2>&1 && ps2pdf '" + ps + "' '" + ps + ".pdf' 2>&1",
                             out),
                  0)
            << out;
        ASSERT_EQ(RunCommand("pdftotext '" + ps + ".pdf' - 2>&1", out), 0) << out;
        const std::string line = out.substr(0, out.find('\n'));
        if (c.inOrder) {
            EXPECT_EQ(line, c.words);
        } else {
            // Marks above may stand on a line of their own: each character as often as laid out.
            std::u32string wanted = Utf32(c.words), copied = Utf32(out);
            copied.erase(std::remove(copied.begin(), copied.end(), U'\u202A'), copied.end());
            std::sort(wanted.begin(), wanted.end());
            std::sort(copied.begin(), copied.end());
            EXPECT_TRUE(copied == wanted) << out;
        }
        // Ghostscript draws the PostScript file as it draws the PDF printed directly.
        std::string a, b;
        const std::string gs = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r72 -sOutputFile=- ";
        ASSERT_EQ(RunCommand(gs + "'" + ps + "' | md5sum", a), 0);
        ASSERT_EQ(RunCommand(gs + "'" + pdf + "' | md5sum", b), 0);
        EXPECT_EQ(a, b);
    }
}

// Random words of consonants, conjuncts and vowel signs drawn as one glyph (fixed seed) copy
// out of the PDF ps2pdf makes as laid out, as they do out of the PDF printed directly.
TEST(FontEmbedShaping, RandomSyllablesCopyThroughPostScript) {
    const struct {
        const char* font;
        std::vector<char32_t> consonants, signs;
        char32_t virama;
    } scripts[] = {
        {"NotoSansDevanagari-Regular.ttf", {U'\u0915', U'\u0916', U'\u0917', U'\u091C', U'\u0924', U'\u0926', U'\u0928', U'\u092A', U'\u092E', U'\u092F', U'\u0930', U'\u0932', U'\u0938', U'\u0937'},
         {U'\u093E', U'\u093F', U'\u0940', U'\u0941', U'\u0942', U'\u0947', U'\u0948', U'\u094B', U'\u094C', U'\u0902'}, U'\u094D'},
        {"NotoSansBengali-Regular.ttf", {U'\u0995', U'\u0996', U'\u0997', U'\u099C', U'\u09A4', U'\u09A6', U'\u09A8', U'\u09AA', U'\u09AE', U'\u09AF', U'\u09B0', U'\u09B2', U'\u09B8'},
         {U'\u09BE', U'\u09BF', U'\u09C0', U'\u09C1', U'\u09C7', U'\u09C8', U'\u0982'}, U'\u09CD'},
        {"NotoSansTamil-Regular.ttf", {U'\u0B95', U'\u0B99', U'\u0B9A', U'\u0B9F', U'\u0BA3', U'\u0BA4', U'\u0BA8', U'\u0BAA', U'\u0BAE', U'\u0BAF', U'\u0BB0', U'\u0BB2', U'\u0BB5', U'\u0BB3'},
         {U'\u0BBE', U'\u0BBF', U'\u0BC0', U'\u0BC1', U'\u0BC6', U'\u0BC7', U'\u0BC8'}, U'\u0BCD'},
    };
    std::mt19937 random(111);
    auto pick = [&](const std::vector<char32_t>& from) { return from[random() % from.size()]; };
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
        return out;
    };
    TTempFolder folder;
    for (const auto& s : scripts) {
        const std::string file = NotoFont(s.font);
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
        const std::string config = folder.Write(
            "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + file +
                             "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
        for (int round = 0; round < 4; ++round) {
            std::string words;
            for (int w = 0; w < 5; ++w) {
                if (w > 0) words += " ";
                for (int syllables = 1 + static_cast<int>(random() % 3); syllables > 0; --syllables) {
                    words += utf8(pick(s.consonants));
                    if (random() % 10 < 3) words += utf8(s.virama) + utf8(pick(s.consonants));
                    if (random() % 10 < 7) words += utf8(pick(s.signs));
                }
            }
            SCOPED_TRACE(std::string(s.font) + " " + words);
            const std::string in = folder.Write(
                "in.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT><BLOCK FONT=\"Probe\">" + words +
                              "</BLOCK></DOCUMENT>");
            const std::string ps = folder.Path() + "/out.ps", pdf = folder.Path() + "/out.pdf";
            std::string viaPs, direct;
            ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --fontconfig '" + config + "' --format PS '" + in + "' '" + ps +
                                     "' 2>&1 && ps2pdf '" + ps + "' '" + ps + ".pdf' 2>&1 && pdftotext '" + ps +
                                     ".pdf' - 2>&1",
                                 viaPs),
                      0)
                << viaPs;
            ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --fontconfig '" + config + "' '" + in + "' '" + pdf +
                                     "' 2>&1 && pdftotext '" + pdf + "' - 2>&1",
                                 direct),
                      0)
                << direct;
            // As the PDF printed directly, whose text layer gives each cluster its text whole
            // (a conjunct the font draws with a visible virama reads with a gap in both).
            EXPECT_EQ(viaPs, direct);
            std::u32string copied = Utf32(viaPs);
            EXPECT_TRUE(copied == Utf32(words)) << viaPs;
        }
    }
}

// A font's name of any bytes, a NUL among them, leaves a PDF and a PDF/A file qpdf reads
// without a warning.
TEST(FontEmbedNames, NameBytesLeaveAValidPdf) {
    TTempFolder folder;
    const std::string layout = folder.Write("in.xml", Layout("Named by the font"));
    const char* names[] = {"A\\u0000B", "\\u0000", "A B/C#D(E)%F\\u00e9\\u007f", "\\u0001\\u001f\\u00a0end"};
    // One fontTools run writes the font of each name, f0.ttf on.
    std::string renames, out;
    for (const char* name : names) renames += std::string(" '") + name + "'";
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\n"
                         "for k, a in enumerate(sys.argv[3:]):\n"
                         "    f = TTFont(sys.argv[1])\n"
                         "    n = a.encode().decode(\"unicode_escape\")\n"
                         "    f[\"name\"].names = [r for r in f[\"name\"].names if r.nameID != 6]\n"
                         "    f[\"name\"].setName(n, 6, 3, 1, 0x409)\n    f[\"name\"].setName(n, 6, 1, 0, 0)\n"
                         "    f.save(\"%s/f%d.ttf\" % (sys.argv[2], k))' '" +
                             LiberationSans() + "' '" + folder.Path() + "'" + renames + " 2>&1",
                         out),
              0)
        << out;
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string stem = folder.Path() + "/f" + std::to_string(n++);
        for (const char* encoding : {"Cp1252", "Identity-H"}) {
            const std::string config = folder.Write(
                "fonts.xml", "<FONTS><FONT NAME=\"Probe\" FILENAME=\"" + stem + ".ttf\" ENCODING=\"" + encoding +
                                 "\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>");
            for (const char* format : {"PDF", "PDF/A"}) {
                SCOPED_TRACE(std::string(encoding) + " " + format);
                const std::string file = stem + ".pdf";
                ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config +
                                         "' '" + layout + "' '" + file + "' 2>&1",
                                     out),
                          0)
                    << out;
                EXPECT_EQ(RunCommand("qpdf --check '" + file + "' 2>&1", out), 0) << out;
                EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
                ASSERT_EQ(RunCommand("pdftotext '" + file + "' - 2>&1", out), 0) << out;
                EXPECT_EQ(out.substr(0, out.find('\n')), "Named by the font");
            }
        }
    }
}

// Font names of random length (up to thousands of bytes) and bytes, from fixed seeds: the
// PostScript job prints its one page in Ghostscript, and every name a resource is made
// under is cut to 63 bytes while two fonts cut alike stay apart.
TEST(FontEmbedNames, RandomNamesOfAnyLengthPrint) {
    TTempFolder folder;
    const std::string layout = folder.Write(
        "in.xml", "<document version=\"3.0\" format=\"A4\"><body><block font-family=\"Probe0\">Named by the "
                  "font</block><block font-family=\"Probe1\">Second font</block></body></document>");
    std::string out;
    // Pairs of fonts whose names share their first 100 bytes, so that only the cut tells them apart.
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c 'import sys, random\nfrom fontTools.ttLib import TTFont\n"
                         "for seed in range(8):\n"
                         "    r = random.Random(seed)\n"
                         "    n = r.choice([0, 1, 62, 63, 64, 127, 128, 1023, 1100, 3000, r.randrange(5000)])\n"
                         "    head = \"\".join(chr(r.choice([r.randrange(1, 256), 40, 41, 47, 37, 10, 32, 0x20ac])) "
                         "for _ in range(n))\n"
                         "    for k in range(2):\n"
                         "        f = TTFont(sys.argv[1])\n"
                         "        f[\"name\"].names = [x for x in f[\"name\"].names if x.nameID != 6]\n"
                         "        f[\"name\"].setName(head + str(k) * (n > 100), 6, 3, 1, 0x409)\n"
                         "        f.save(\"%s/r%d_%d.ttf\" % (sys.argv[2], seed, k))' '" +
                             LiberationSans() + "' '" + folder.Path() + "' 2>&1",
                         out),
              0)
        << out;
    for (int seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string stem = folder.Path() + "/r" + std::to_string(seed);
        const std::string config = folder.Write(
            "fonts.xml", "<FONTS><FONT NAME=\"Probe0\" FILENAME=\"" + stem + "_0.ttf\" ENCODING=\"Cp1252\" "
                         "EMBEDDED=\"true\"/><FONT NAME=\"Probe1\" FILENAME=\"" + stem + "_1.ttf\" "
                         "ENCODING=\"Identity-H\" EMBEDDED=\"true\"/></FONTS>");
        for (const char* format : {"PS", "PDF"}) {
            const std::string file = stem + "." + format;
            const int status = RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config +
                                              "' '" + layout + "' '" + file + "' 2>&1",
                                          out);
            ASSERT_EQ(status, 0) << out;
        }
        ASSERT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + stem + ".PS' 2>&1", out), 0) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // one page: two bbox lines
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        ASSERT_EQ(RunCommand("ps2pdf '" + stem + ".PS' '" + stem + "-ps.pdf' 2>&1", out), 0) << out;
        for (const std::string& pdf : {stem + ".PDF", stem + "-ps.pdf"}) {
            EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            EXPECT_NE(out.find("Named by the font"), std::string::npos) << out;
            EXPECT_NE(out.find("Second font"), std::string::npos) << out;
            EXPECT_EQ(out.find("rror"), std::string::npos) << out;
        }
        const std::string ps = ReadFileBytes(stem + ".PS");
        std::set<std::string> resources;
        for (size_t at = ps.find("%%BeginResource: font "); at != std::string::npos;
             at = ps.find("%%BeginResource: font ", at + 1)) {
            const size_t from = at + 22;
            const std::string name = ps.substr(from, ps.find('\n', from) - from);
            EXPECT_LE(name.size(), 63u + 8u) << name;  // a DSC copy may quote what it escapes
            resources.insert(name);
        }
        EXPECT_GE(resources.size(), 2u);
    }
}

// A character an 8-bit font has a glyph for but its encoding no code is shown by the
// fallback font that has it, not as "?"; with no fallback it stays "?".
TEST(FontEmbedEncoding, CharactersOutsideTheEncodingComeFromTheFallback) {
    if (!std::filesystem::exists(DejaVuSans())) GTEST_SKIP() << "DejaVu Sans is not installed";
    const char* text = "Tel. \u263A \u21D2 \u03A9mega \u0416 end";
    const struct {
        const char* encoding;
        bool fallback;
        const char* copied;
    } cases[] = {
        {"Cp1252", true, "Tel. \u263A \u21D2 \u03A9mega \u0416 end"},
        {"Cp1250", true, "Tel. \u263A \u21D2 \u03A9mega \u0416 end"},
        {"Cp1251", true, "Tel. \u263A \u21D2 \u03A9mega \u0416 end"},
        {"Cp1252", false, "Tel. ? ? ?mega ? end"},
    };
    TTempFolder folder;
    const std::string layout = folder.Write("in.xml", Layout(text));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + (c.fallback ? " with fallback" : ""));
        const std::string config = folder.Write(
            "fonts.xml", "<FONTS><FONT NAME=\"Fb\" ID=\"fb\" FILENAME=\"" + DejaVuSans() +
                             "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/><FONT NAME=\"Probe\" "
                             "ID=\"probe\" FILENAME=\"" + LiberationSans() + "\" ENCODING=\"" + c.encoding +
                             "\" EMBEDDED=\"true\" SUBSET=\"true\"/>" +
                             (c.fallback ? "<FONTSET ID=\"probe\"><FALLBACK ID=\"fb\"/></FONTSET>" : "") + "</FONTS>");
        for (const char* format : {"PDF", "PS"}) {
            const std::string file = folder.Path() + "/out." + format;
            std::string out;
            ASSERT_EQ(RunCommand("'" + Lytpdf() + "' --layout --format " + format + " --fontconfig '" + config + "' '" +
                                     layout + "' '" + file + "' 2>&1",
                                 out),
                      0)
                << out;
            const std::string pdf = std::string(format) == "PS" ? file + ".pdf" : file;
            if (pdf != file) ASSERT_EQ(RunCommand("ps2pdf '" + file + "' '" + pdf + "' 2>&1", out), 0) << out;
            ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' - 2>&1", out), 0) << out;
            EXPECT_EQ(out.substr(0, out.find('\n')), c.copied) << format;
        }
    }
}
