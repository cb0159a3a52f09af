// Text of many scripts in report documents, read back from the PDF as a reader copies it
// (pdftotext): every Latin word once and whole, and no character the document does not
// hold. The pages are also kept as PNGs in <build>/screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
};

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
    const std::vector<TScriptCase> configured = {
        {"configured-rtl", "<BLOCK FONT=\"Arial\">Ada " + hebrew + " Ben</BLOCK>" + NarrowTable("Arial", {zoe}),
         {"Ada", "Ben", "Zoe", "Berger", "Remarks"}},
        {"configured-emoji", NarrowTable("Arial", emojiNames), emojiWords},
    };
    for (const TScriptCase& c : configured) ExpectReadBack(c, dir);
    lyt_setfontconfig(u"<fonts/>");
}
