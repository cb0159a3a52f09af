// CJK fonts over small made-up property files and code maps: names in both layouts of the
// common file, refusals, code maps (merged, cached, truncated), widths, metrics, the PDF
// dictionaries with /W and /W2, and the PostScript definition under Ghostscript.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fakedocs.h"
#include "fonts/builtinfont.h"
#include "fonts/cjkfont.h"
#include "fonts/fontinfo.h"
#include "fonts/fontresources.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// A code map file with the given entries, cut after the highest one.
std::string CodeMap(const std::vector<std::pair<int, int>>& entries) {
    // The map is a flat array of big-endian two-byte CIDs indexed by UTF-16 code, and codes
    // without an entry stay 0. With 0x4E00 as the highest code the file is 19969 * 2 = 39938
    // bytes, and 'A' (65) has its CID in bytes 130 and 131.
    int top = 0;
    for (const auto& e : entries) top = std::max(top, e.first);
    std::string bytes(static_cast<size_t>(top + 1) * 2, '\0');
    for (const auto& [code, cid] : entries) {
        bytes[static_cast<size_t>(code) * 2] = static_cast<char>(cid >> 8);
        bytes[static_cast<size_t>(code) * 2 + 1] = static_cast<char>(cid & 0xFF);
    }
    return bytes;
}

// Gives each test a temporary folder with the common files, two code maps and two property files.
// The CJK common data outlives a single font, so it is dropped before and after every test;
// otherwise one test's maps would answer for the next one's files.
class CJKFont : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyCJKCommonData();  // each test starts as the library does
        // TestFont leads straight to its map, while fileb goes through Probe-Name to reach one.
        // Keys match file names ignoring case, so testfont.properties finds TestFont.
        folder_.Write("cjkfonts.properties",
                      "TestFont=TestMap-H rest\n"
                      "fileb=Probe-Name\nProbe-Name=TestMap-H\n"
                      "NoOwnFile=TestMap-H\n"
                      "BadMap=../evil\n");
        // Enc-V lists two maps to be merged in order. Missing-H and Evil-H name maps that cannot
        // be loaded, and both end in the same refusal.
        folder_.Write("cjkencodings.properties",
                      "Enc-H=TestMap-H\nEnc-V=TestMap-H TestMap-V\nMissing-H=NoSuchMap\nEvil-H=..\\x\n");
        folder_.Write("TestMap-H.cmap", CodeMap({{'A', 1}, {'B', 2}, {'C', 3}, {0x4E00, 100}}));
        // This map holds zeros for 'A' and 'C', so merging it over TestMap-H must change only the
        // codes where it has a CID: 'B' goes from 2 to 20, 'A' stays 1.
        folder_.Write("TestMap-V.cmap", CodeMap({{'B', 20}, {0x3001, 50}}));
        // W and W2 are pairs with the width first: "600 3" gives CID 3 the width 600. The values
        // also probe the parsing: an angle with a fraction, a supplement with a trailing letter, a
        // width too big for 32 bits and a last 7 without a partner.
        folder_.Write("testfont.properties",
                      "Ascent=880\nDescent=-120\nItalicAngle=-12.5\nFontBBox=[0 -200 1000 900]\nStemV=70\nFlags=4\n"
                      "Registry=Adobe\nOrdering=Japan1\nSupplement=4x\n"
                      "W=500 1 500 2 600 3 99999999999 100 7\nW2=800 20 900 50\n");
        folder_.Write("FILEB.properties", "Supplement=2\nCapHeight=700\nItalicAngle=-12\n");
    }
    void TearDown() override { DestroyCJKCommonData(); }
    std::string Path(const std::string& name) const { return folder_.Path() + "/" + name; }

    TTempFolder folder_;
};

TEST_F(CJKFont, NamesMetricsAndPdfName) {
    TPRT_CJKFont font(Path("testfont.properties"), "Enc-H");
    ASSERT_FALSE(font.failed) << font.loadError;
    // The name takes the spelling of the key in cjkfonts.properties, not that of the file.
    EXPECT_EQ(font.postScriptName, "TestFont");
    EXPECT_EQ(font.familyName, "TestFont");
    EXPECT_EQ(font.baseFontName, "TestFont-Enc-H");
    EXPECT_EQ(font.GetFontName(), "TestFont-Enc-H");
    std::string encoding;
    font.GetEncodingName(encoding);
    EXPECT_EQ(encoding, "UnicodeBig");
    EXPECT_FALSE(font.IsItalic());  // -12.5 is not a whole number
    EXPECT_EQ(font.GetWeight(), 400);
    // Ascent minus descent, times the size: (880 + 120) * 10. Metrics are in thousandths of the
    // size.
    EXPECT_EQ(font.GetMetric(kMetricLineHeight, 10.0), 10000);
    // The property file has no CapHeight, which leaves 0.
    EXPECT_EQ(font.GetMetric(kMetricCapHeight, 10.0), 0);
    EXPECT_EQ(font.GetMetric(kMetricBBoxBottom, 1.0), -200);
    EXPECT_EQ(font.GetMetric(kMetricMaxAdvance, 1.0), 1000);
    // The property file sets neither a strikeout nor an underline position, yet both have values:
    // 300 and -100 per unit of size.
    EXPECT_EQ(font.GetMetric(kMetricStrikeoutPosition, 10.0), 3000);
    EXPECT_EQ(font.GetMetric(kMetricUnderlinePosition, 10.0), -1000);
    EXPECT_EQ(font.GetMetric(kMetricLineGap, 10.0), 0);

    // The other layout: the file's key names the PostScript name, whose key names the map.
    TPRT_CJKFont other(Path("FILEB.properties"), "enc-h");
    ASSERT_FALSE(other.failed) << other.loadError;
    EXPECT_EQ(other.postScriptName, "Probe-Name");
    // The encoding is looked up ignoring case, but the font name keeps the caller's spelling.
    EXPECT_EQ(other.baseFontName, "Probe-Name-enc-h");
    EXPECT_TRUE(other.IsItalic());
    EXPECT_EQ(other.GetMetric(kMetricCapHeight, 1.0), 700);
}

TEST_F(CJKFont, Refusals) {
    const struct {
        const char* file;
        const char* encoding;
        const char* message;
    } cases[] = {
        {"unlisted.properties", "Enc-H", "unknown font"},
        {"testfont.properties", "Nope-H", "unknown encoding"},
        {"testfont.properties", "", "unknown encoding"},
        {"testfont.properties", "Missing-H", "cmap does not exist"},
        {"testfont.properties", "Evil-H", "cmap does not exist"},
        {"BadMap.cjk", "Identity-H", "cmap does not exist"},
        {"NoOwnFile.properties", "Enc-H", "cannot read font properties"},
    };
    // Each row breaks one step of the loading. BadMap fails even with Identity-H, because the map
    // named in the font's own entry is needed there too; NoOwnFile has a good name, encoding and
    // map and lacks only its property file.
    for (const auto& c : cases) {
        TPRT_CJKFont font(Path(c.file), c.encoding);
        EXPECT_TRUE(font.failed) << c.file << " " << c.encoding;
        EXPECT_NE(font.loadError.find(c.message), std::string::npos) << font.loadError;
    }
}

TEST_F(CJKFont, WidthsOverTheCodeMap) {
    TPRT_CJKFont font(Path("testfont.properties"), "Enc-H");
    ASSERT_FALSE(font.failed) << font.loadError;
    int32_t stop = 0, count = 0;
    // 'A' and 'B' are 500 each. 'X' has CID 0, so measuring stops at index 2 with two characters
    // counted.
    EXPECT_EQ(font.GetTextWidth(u"ABXC", stop, count), 1000);
    EXPECT_EQ(stop, 2);
    EXPECT_EQ(count, 2);
    // A control character the map lacks still counts (1000, no width for its CID 0).
    EXPECT_EQ(font.GetTextWidth(u"A\tC", stop, count), 2100);
    // A stop of -1 means the whole text was measured: 500 + 1000 + 600.
    EXPECT_EQ(stop, -1);
    // Unlike GetTextWidth, this does not stop at 'X' but counts it as 1000: 500 + 600 + 1000.
    EXPECT_EQ(font.GetStringWidth(u"ACX"), 2100);
    std::vector<int32_t> widths;
    font.GetCharWidths(u"CA", stop, count, widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{600, 500}));
    // A width past 32 bits saturates, and so does a sum.
    EXPECT_EQ(font.GetStringWidth(u"\u4E00"), INT32_MAX);
    EXPECT_EQ(font.GetStringWidth(u"\u4E00\u4E00"), INT32_MAX);
    // Single-character lookup gives 0 even for 'A', whose CID has a width; widths of this font
    // come from the text calls above.
    EXPECT_EQ(font.GetCharWidth(65, 65, ""), 0);
}

TEST_F(CJKFont, MergedVerticalMapAndCaches) {
    TPRT_CJKFont font(Path("testfont.properties"), "Enc-V");
    ASSERT_FALSE(font.failed) << font.loadError;
    EXPECT_TRUE(font.isVertical);
    EXPECT_EQ(font.CidForUnit(u'B'), 20);  // from the second map
    EXPECT_EQ(font.CidForUnit(u'A'), 1);  // from the first
    EXPECT_EQ(font.CidForUnit(0x3001), 50);
    // Vertical widths: CID 20 is 800, CID 1 has none and counts 1000.
    EXPECT_EQ(font.GetStringWidth(u"AB"), 1800);
    // The merged result is kept under the encoding's name and the single map under its own, both
    // found ignoring case.
    ASSERT_NE(CJKCommonData().FindCodeMap("Enc-V"), nullptr);
    ASSERT_NE(CJKCommonData().FindCodeMap("testmap-h"), nullptr);

    // A second font reuses the maps and property table without reading files.
    folder_.Write("TestMap-H.cmap", "");
    // With both files now empty, reading either again would lose the CID of 'C' or the ascent
    // checked below.
    folder_.Write("testfont.properties", "");
    TPRT_CJKFont again(Path("testfont.properties"), "Enc-V");
    ASSERT_FALSE(again.failed);
    EXPECT_EQ(again.CidForUnit(u'C'), 3);
    EXPECT_EQ(again.ascent, 880);

    // A registry reset keeps them.
    ResetFontRegistry();
    EXPECT_NE(CJKCommonData().FindCodeMap("Enc-V"), nullptr);
    EXPECT_NE(CJKCommonData().FindProperties("TestFont"), nullptr);
}

TEST_F(CJKFont, IdentityEncoding) {
    TPRT_CJKFont font(Path("testfont.properties"), "Identity-H");
    ASSERT_FALSE(font.failed) << font.loadError;
    EXPECT_TRUE(font.isIdentity);
    // The code itself serves as the CID, so 'A' gives 65 and not the 1 that TestMap-H holds.
    EXPECT_EQ(font.CidForUnit(u'A'), 'A');
    EXPECT_TRUE(font.CanEncode(u'A'));
    // The font's own map still decides what can be encoded: 'X' has a zero there. 0x7FFF lies
    // beyond the map's last entry, 0x4E00, and is accepted.
    EXPECT_FALSE(font.CanEncode(u'X'));
    EXPECT_TRUE(font.CanEncode(0x7FFF));
    EXPECT_EQ(font.baseFontName, "TestFont-Identity-H");
}

TEST_F(CJKFont, SecondFolderSeesFirstCommonFiles) {
    // This font must come first: it loads the common tables, which then serve fonts from any
    // folder. The second folder's cjkfonts.properties is therefore not consulted, and Elsewhere
    // stays unknown although its property file exists.
    TPRT_CJKFont first(Path("testfont.properties"), "Enc-H");
    ASSERT_FALSE(first.failed);
    TTempFolder other;
    other.Write("cjkfonts.properties", "Elsewhere=TestMap-H\n");
    other.Write("Elsewhere.properties", "Ascent=1\n");
    TPRT_CJKFont elsewhere(other.Path() + "/Elsewhere.properties", "Enc-H");
    EXPECT_TRUE(elsewhere.failed);
    EXPECT_NE(elsewhere.loadError.find("unknown font"), std::string::npos);
    // A name the first folder's common file knows is found, with its own property file.
    other.Write("FileB.properties", "Ascent=5\n");
    // The second folder has no encodings file and no code map, so Enc-H can only come from what
    // the first font loaded.
    TPRT_CJKFont known(other.Path() + "/FileB.properties", "Enc-H");
    ASSERT_FALSE(known.failed) << known.loadError;
    EXPECT_EQ(known.postScriptName, "Probe-Name");
    EXPECT_EQ(known.ascent, 5);
}

TEST(CJKWidths, BuildCidWidths) {
    // CIDs 4, 8 and 9 are left out and 10 has width 0; both kinds are skipped in the output.
    const TCidWidths w = {{1, 500}, {2, 500}, {3, 600}, {5, 700}, {6, 800}, {7, 800}, {10, 0}, {11, 300}};
    const struct {
        std::vector<int32_t> cids;
        const char* text;
    } cases[] = {
        {{1, 2, 3}, "[1 [ 500 ] 1 2 500 3 [ 600 ] ]"},
        {{}, ""},
        {{4, 10}, ""},  // no width, or width 0
        {{3}, "[3 [ 600 ] 3 [ 600 ] ]"},
        {{3, 5, 6, 7}, "[3 [ 600 ] 3 [ 600 ] 5 [ 700 ] 6 7 800 ]"},
        {{5, 6, 11}, "[5 [ 700 ] 5 [ 700 800 ] 11 [ 300 ] ]"},
        {{2, 3}, "[2 [ 500 ] 2 [ 500 600 ] ]"},
    };
    // The first CID is written once by itself, then grouping starts again from it. Neighbours of
    // equal width become "first last width", as in "6 7 800"; neighbours of differing widths share
    // an array, as in "5 [ 700 800 ]"; a gap starts a new group.
    for (const auto& c : cases) EXPECT_EQ(BuildCidWidths(c.cids, w), c.text);
}

TEST(CJKWidths, BuildCidVerticalWidths) {
    const TCidWidths v = {{20, 800}, {21, 800}, {22, 900}, {30, 1000}};
    const TCidWidths h = {{20, 500}, {21, 500}, {22, 600}};
    EXPECT_EQ(BuildCidVerticalWidths({}, v, h), "");
    EXPECT_EQ(BuildCidVerticalWidths({1, 2}, v, h), "");
    // Each entry is first CID, last CID, negated vertical width, half the horizontal width, and
    // 880. CID 22 gives -900 and 600 / 2 = 300; CID 30 has no horizontal width and counts as 1000,
    // hence 500. CID 1 has no vertical width and is skipped. Equal neighbours are not joined, and
    // the first CID again appears twice.
    EXPECT_EQ(BuildCidVerticalWidths({1, 20, 21, 22, 30}, v, h),
              "[20 20 -800 250 880 20 21 -800 250 880 22 22 -900 300 880 30 30 -1000 500 880 ]");
}

TEST_F(CJKFont, PdfDictionaries) {
    const struct {
        const char* encoding;
        const char16_t* text;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"Enc-H", u"ABC",
         {"/Subtype /Type0", "/BaseFont /TestFont-Enc-H", "/Encoding /Enc-H", "/Subtype /CIDFontType0",
          "/BaseFont /TestFont", "/Registry (Adobe)", "/Ordering (Japan1)", "/Supplement 0",
          "/W [1 [ 500 ] 1 2 500 3 [ 600 ] ]", "/DW 1000", "/FontName /TestFont", "/Flags 4", "/StemV 70",
          "/FontBBox [ 0 -200 1000 900 ]"},
         {"/W2", "/FontFile"}},
        {"Enc-V", u"AB", {"/W [1 [ 500 ] 1 [ 500 ] ]", "/W2 [20 20 -800 500 880 20 20 -800 500 880 ]"}, {"/DW"}},
        {"Enc-V", u"", {}, {"/W ", "/W2", "/DW"}},
        {"Enc-H", u"X", {"/DW 1000"}, {"/W "}},
    };
    for (const auto& c : cases) {
        TPRT_CJKFont font(Path("testfont.properties"), c.encoding);
        ASSERT_FALSE(font.failed) << font.loadError;
        TTestPdfDocument doc;
        (void)font.EncodeTextForFont(&doc, c.text);
        // The text has to be encoded before this point, since /W and /W2 cover only the characters
        // used: "ABC" gives CIDs 1 to 3, while 'X' gives none and leaves just /DW.
        auto* resource = dynamic_cast<TPDFFont*>(font.FindResource(&doc));
        ASSERT_NE(resource, nullptr);
        font.WritePDFFont(&doc, resource);
        // The keys are spread over several objects, so their text is joined and searched as one.
        // The space in "/W " keeps it from matching "/W2".
        std::string all = resource->ToString();
        for (TPDFRef* ref : doc.objects)
            if (ref && ref->Resolve()) all += ref->Resolve()->ToString();
        for (const std::string& s : c.present) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
        for (const std::string& s : c.absent) EXPECT_EQ(all.find(s), std::string::npos) << s << "\n" << all;
    }
}

TEST_F(CJKFont, CharactersTheMapLacksFallBack) {
    TPRT_CJKFont font(Path("testfont.properties"), "Enc-H");
    TPRT_BuiltInFont helvetica(0, "Helvetica", "Helvetica", "WinAnsiEncoding", false, 400);
    font.fallbackFonts.push_back(&helvetica);
    std::vector<TFontRun> runs;
    font.BuildFontRuns(10.0, u"AB\u00e9C", runs);
    // The fallback takes only the character the map lacks, and the font resumes after it: "AB",
    // then U+00E9, then "C".
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].font, &font);
    EXPECT_EQ(runs[1].font, &helvetica);
    EXPECT_EQ(runs[2].font, &font);
}

// Keeps the text of every font program so that the test can hand it to a real interpreter; the
// base call still logs the name that the test compares.
class RecordingPs : public TTestPsDocument {
public:
    void WriteFontResource(const std::string& name, const std::string& program) override {
        TTestPsDocument::WriteFontResource(name, program);
        programs.push_back(program);
    }
    std::vector<std::string> programs;
};

// The definition composes the CMap and the CIDFont; a printer that has neither still prints.
TEST_F(CJKFont, PostScriptDefinitionRunsWithAndWithoutTheFont) {
    std::string ps = "%!PS\n";
    for (const auto& [name, cmap] : {std::pair<std::string, std::string>{"HeiseiMin-W3", "UniJIS-UCS2-H"},
                                     {"NoSuchCIDFont-Zz", "UniJIS-UCS2-H"},
                                     {"NoSuchCIDFont-Zz", "NoSuch-CMap"}}) {
        folder_.Write(name + ".properties", "Ascent=880\n");
        folder_.Write("cjkfonts.properties", "HeiseiMin-W3=TestMap-H\nNoSuchCIDFont-Zz=TestMap-H\n");
        // Drops the tables of the previous round so that the next font reads the files just
        // rewritten. Without it the new encoding name would be unknown.
        DestroyCJKCommonData();
        folder_.Write("cjkencodings.properties", cmap + "=TestMap-H\n");
        TPRT_CJKFont font(Path(name + ".properties"), cmap);
        ASSERT_FALSE(font.failed) << font.loadError;
        RecordingPs doc;
        font.WritePSResource(&doc, nullptr);
        // Named with the map: the same font in a -H and a -V map makes two fonts.
        ASSERT_EQ(doc.calls, (std::vector<std::string>{"font _" + name + "_" + cmap}));
        // The string holds two two-byte codes. All three definitions go into one file, so they
        // must also work side by side in a single interpreter run.
        ps += doc.programs[0] + "/_" + name + "_" + cmap + " 20 selectfont 72 700 moveto <65e5672c> show\n";
    }
    ps += "showpage\n";
    const std::string file = folder_.Write("t.ps", ps);
    std::string out;
    // The nullpage device draws nothing, so only the exit status and the messages count.
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + file + "'", out), 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

}  // namespace
