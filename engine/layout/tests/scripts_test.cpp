// Text of many scripts in report documents, read back from the PDF as a reader copies it
// (pdftotext): every Latin word once and whole, and no character the document does not
// hold. The pages are also kept as PNGs in <build>/screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "layouttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string Utf8(const uwstring& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::u32string Utf32(const std::string& utf8) {
    const uwstring text = uwstring::fromUTF8(utf8);
    std::u32string out;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        out += static_cast<char32_t>(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// The report through the C interface into a PDF; the error text when a call failed.
std::string MakePdf(const std::string& xml, const std::string& pdf) {
    lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
    const uintn_t doc = lyt_doc_create(u"scripts", u"pdf");
    EXPECT_NE(doc, 0u);
    std::string error;
    if (lyt_doc_xmlappend(doc, uwstring::fromUTF8(xml).getTerminatedBuffer()) != 0 || lyt_doc_finish(doc) != 0 ||
        lyt_doc_output2file(doc, uwstring::fromUTF8(pdf).getTerminatedBuffer()) != 0)
        error = Utf8(GetErrorMessage());
    lyt_doc_destroy(doc);
    lyt_setproperty(0, u"XSIPATH", u"");
    return error;
}

void KeepPictures(const std::string& pdf, const std::string& name) {
    const char* binary = std::getenv("QV_BINARY_DIR");
    const std::filesystem::path dir = std::filesystem::path(binary ? binary : "/tmp") / "screenshots";
    std::filesystem::create_directories(dir);
    std::string out;
    EXPECT_EQ(RunProgram({"pdftoppm", "-png", "-r", "100", pdf, (dir / name).string()}, out), 0);
}

struct TScriptCase {
    const char* name;
    std::string body;                 // inside DOCUMENT
    std::vector<std::string> words;   // Latin words that print once each, whole
    // Neighbouring words (first page) with nothing drawn between them but a blank.
    std::vector<std::pair<std::string, std::string>> gaps = {};
    // Texts no font shows: printed as boxes (never "?"), copied as themselves or as one
    // replacement character each.
    std::vector<std::string> missing = {};
};

struct TWordBox {
    double x0, y0, x1, y1;
    std::string text;
};

std::vector<TWordBox> FirstPageWords(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(RunProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"}, out), 0);
    std::vector<TWordBox> words;
    const std::regex word(R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<)re");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, word))
            words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// The darkest grey level (0 black) of the first page at 4 pixels a point inside a box
// given in points; 255 when the box holds no pixel.
int DarkestIn(const std::string& pdf, const std::string& dir, double x0, double y0, double x1, double y1) {
    std::string out;
    EXPECT_EQ(RunProgram({"pdftoppm", "-gray", "-r", "288", "-f", "1", "-l", "1", "-singlefile", pdf, dir + "/gap"}, out),
              0);
    std::ifstream in(dir + "/gap.pgm", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string pgm = bytes.str();
    int w = 0, h = 0, maxval = 0, consumed = 0;
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3) return -1;
    int darkest = 255;
    for (int y = static_cast<int>(y0 * 4); y < static_cast<int>(y1 * 4) && y < h; ++y)
        for (int x = static_cast<int>(x0 * 4); x < static_cast<int>(x1 * 4) && x < w; ++x)
            darkest = std::min(darkest, static_cast<int>(static_cast<uint8_t>(pgm[static_cast<size_t>(consumed) + 1 +
                                                                                 static_cast<size_t>(y) * w + x])));
    return darkest;
}

std::string Cell(const std::string& text) { return "<CELL>" + text + "</CELL>"; }

// A table of two 60 mm columns, one row per text.
std::string NarrowTable(const std::string& font, const std::vector<std::string>& names) {
    std::string xml = "<TABLE><ROWFORMAT FONT=\"" + font +
                      "\" FONT_SIZE=\"10pt\" MARGIN=\"2pt\"><COLUMN WIDTH=\"60mm\"/><COLUMN WIDTH=\"60mm\"/></ROWFORMAT>";
    for (const std::string& n : names) xml += "<TABLE_ROW>" + Cell(n) + Cell("Remarks") + "</TABLE_ROW>";
    return xml + "</TABLE>";
}

// Checks one case's PDF from outside.
void ExpectReadBack(const TScriptCase& c, const std::string& dir) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir + "/" + c.name + ".pdf";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DOCUMENT>" + c.body + "</DOCUMENT>";
    ASSERT_EQ(MakePdf(xml, pdf), "");
    KeepPictures(pdf, std::string("engine-scripts-") + c.name);
    std::string out;
    ASSERT_EQ(RunProgram({"qpdf", "--check", pdf}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdftotext", "-enc", "UTF-8", pdf, "-"}, out), 0);
    // The embedding controls pdftotext puts around right-to-left text part words too.
    std::string plain = out;
    for (const char* control : {"\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\x8F"})
        for (size_t at; (at = plain.find(control)) != std::string::npos;) plain.replace(at, 3, " ");
    std::istringstream tokens(plain);
    std::multiset<std::string> seen;
    for (std::string t; tokens >> t;) {
        // Punctuation around a name ("(Zoe", "Fang,") is not part of the word.
        while (!t.empty() && std::string("(),").find(t.back()) != std::string::npos) t.pop_back();
        while (!t.empty() && std::string("(),").find(t.front()) != std::string::npos) t.erase(0, 1);
        seen.insert(t);
    }
    for (const std::string& w : c.words) EXPECT_EQ(seen.count(w), 1u) << w << " in:\n" << out;
    // Nothing but the document's own characters, the replacement character, "?" and the
    // embedding controls pdftotext adds.
    std::set<char32_t> allowed = {U'\uFFFD', U'?', U' ', U'\n', U'\f', U'\u202B', U'\u202C', U'\u200F'};
    for (char32_t ch : Utf32(c.body)) allowed.insert(ch);
    for (char32_t ch : Utf32(out)) EXPECT_TRUE(allowed.count(ch)) << "U+" << std::hex << static_cast<uint32_t>(ch) << " in:\n" << out;
    for (const std::string& m : c.missing) {
        std::string replaced;
        for (size_t k = 0; k < Utf32(m).size(); ++k) replaced += "\xEF\xBF\xBD";
        EXPECT_TRUE(out.find(m) != std::string::npos || out.find(replaced) != std::string::npos) << m << " in:\n" << out;
        EXPECT_EQ(out.find('?'), std::string::npos) << out;
    }
    if (c.gaps.empty()) return;
    const std::vector<TWordBox> boxes = FirstPageWords(pdf);
    for (const auto& [before, after] : c.gaps) {
        SCOPED_TRACE(before + " | " + after);
        auto find = [&](const std::string& t) {
            return std::find_if(boxes.begin(), boxes.end(), [&](const TWordBox& b) { return b.text == t; });
        };
        const auto a = find(before), b = find(after);
        ASSERT_TRUE(a != boxes.end() && b != boxes.end());
        ASSERT_LT(a->x1 + 0.5, b->x0 - 0.5);
        EXPECT_GE(DarkestIn(pdf, dir, a->x1 + 0.5, std::min(a->y0, b->y0), b->x0 - 0.5, std::max(a->y1, b->y1)), 250);
    }
}

}  // namespace

TEST(Scripts, EveryWordPrintsOnceAndWhole) {
    const std::string dir = ScratchFolder("scripts");
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";           // shalom
    const std::string arabic = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";           // salam
    const std::string zoe = "Zoe Berger (\xD7\x96\xD7\x95\xD7\x90\xD7\x99)";  // Hebrew name in brackets
    const std::string grin = "\xF0\x9F\x98\x80", party = "\xF0\x9F\x8E\x89", thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    const std::vector<std::string> emojiNames = {"Anna " + grin + " Schmid", "Ben " + grin + party + thumb + " Castellano",
                                                 "Carla Bianchi " + thumb + thumb + thumb + " Rossetti"};
    const std::vector<std::string> emojiWords = {"Anna", "Schmid", "Ben", "Castellano", "Carla", "Bianchi", "Rossetti"};
    std::vector<TScriptCase> cases;
    // Right-to-left letters in fonts without them, and emoji no font has.
    for (const char* font : {"Helvetica", "Times", "Courier", "Arial"}) {
        cases.push_back({font,
                         std::string("<BLOCK FONT=\"") + font + "\">Ada " + hebrew + " Ben</BLOCK><BLOCK FONT=\"" + font +
                             "\">Cleo " + arabic + " Dan</BLOCK>" + NarrowTable(font, {zoe}),
                         {"Ada", "Ben", "Cleo", "Dan", "Zoe", "Berger", "Remarks"}});
    }
    cases.push_back({"emoji", NarrowTable("Helvetica", emojiNames), emojiWords});
    for (const TScriptCase& c : cases) ExpectReadBack(c, dir);

    // The program's kind of font configuration: Arial as a Unicode font with fallbacks for
    // other scripts.
    const std::string liberation = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    const std::string thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
    for (const std::string& f : {liberation, dejavu, droid, thai})
        if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " is not installed";
    std::string config = "<fonts><font name=\"Arial\" filename=\"" + liberation +
                         "\" weight=\"normal\" italic=\"false\" encoding=\"Identity-H\" embedded=\"true\" subset=\"true\"/>";
    std::string refs;
    int n = 0;
    for (const std::string& f : {droid, dejavu, thai}) {
        const std::string name = "Fallback " + std::to_string(++n);
        config += "<font name=\"" + name + "\" filename=\"" + f +
                  "\" weight=\"normal\" italic=\"false\" encoding=\"Identity-H\" embedded=\"true\" subset=\"true\"/>";
        refs += "<fallback name=\"" + name + "\" weight=\"normal\" italic=\"false\"/>";
    }
    config += "<fontset name=\"Arial\" weight=\"normal\" italic=\"false\">" + refs + "</fontset></fonts>";
    ASSERT_EQ(lyt_setfontconfig(uwstring::fromUTF8(config).getTerminatedBuffer()), 0) << Utf8(GetErrorMessage());
    const std::string wang = "\xE7\x8E\x8B\xE8\x8A\xB3 Wang Fang, table 4 (\xD7\xA9\xD7\xA8\xD7\x94)";
    const std::string somchai = "\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2 Somchai Dee (" + hebrew + ")";
    const std::vector<TScriptCase> configured = {
        {"configured-rtl", "<BLOCK FONT=\"Arial\">Ada " + hebrew + " Ben</BLOCK>" + NarrowTable("Arial", {zoe}),
         {"Ada", "Ben", "Zoe", "Berger", "Remarks"}},
        {"configured-emoji", NarrowTable("Arial", emojiNames), emojiWords},
        {"configured-cjk-thai", "<BLOCK FONT=\"Arial\">" + wang + "</BLOCK><BLOCK FONT=\"Arial\">" + somchai + "</BLOCK>",
         {"Wang", "Fang", "table", "4", "Somchai", "Dee"},
         {{"\xE7\x8E\x8B\xE8\x8A\xB3", "Wang"},
          {"\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2\xE0\xB8\xA2", "Somchai"}}},
    };
    // Korean and hieroglyphs no configured font has, on the plain path and, beside Hebrew,
    // on the joint one.
    const std::string korean = "\xED\x99\x98\xEC\x98\x81\xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4";
    const std::string glyphs = "\xF0\x93\x80\x80\xF0\x93\x80\x81";
    const std::vector<TScriptCase> missing = {
        {"missing-plain", NarrowTable("Arial", {"Kim " + korean + " Lee", "Eve " + glyphs + " Fox"}),
         {"Kim", "Lee", "Eve", "Fox"}, {}, {korean, glyphs}},
        {"missing-joint", "<BLOCK FONT=\"Arial\">Kim " + korean + " Lee " + glyphs + " (" + hebrew + ")</BLOCK>",
         {"Kim", "Lee"}, {}, {korean, glyphs}},
    };
    for (const TScriptCase& c : configured) ExpectReadBack(c, dir);
    for (const TScriptCase& c : missing) ExpectReadBack(c, dir);
    lyt_setfontconfig(u"<fonts/>");
}
