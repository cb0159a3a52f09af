/*
 * Loads fonts through TPRT_TTFFont and TPRT_TTFFontUnicode and compares what they report with
 * figures known independently. The reference test runs a Python script over the installed fonts,
 * parses the JSON it writes and checks names, metrics, widths and the character map font by font.
 * The other tests read small fixture fonts made once and kept in a shared static folder; they
 * cover single features, damaged files and text measuring. A load reports failure through failed
 * and loadError instead of throwing, so tests check these before relying on values. Fixtures that
 * can't be made skip their tests, while a failing script run fails the reference test.
 */
#include "fonts/ttffont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fonts/fontbase.h"
#include "fonts/fontinfo.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The fixtures fontTools makes, once per test program.
class TrueType : public ::testing::Test {
protected:
    // The outcome is stored instead of asserted, so that SetUp can turn a failure into a skip that
    // carries the message.
    static void SetUpTestSuite() {
        folder_ = new TTempFolder();
        ready_ = MakeFontFixtures(folder_->Path(), message_);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so no body has to cope with
        // missing fixture files.
        if (!ready_) GTEST_SKIP() << "fontTools fixtures not made: " << message_;
    }
    // Only joins the path and doesn't check that the file exists. Callers may append a collection
    // index such as ",1" to the result. It needs folder_, so it works only between suite set-up
    // and tear-down.
    static std::string Fixture(const std::string& name) { return folder_->Path() + "/" + name; }

    // Static because GoogleTest builds a new fixture object for every test; these three have to
    // outlive each of them.
    static TTempFolder* folder_;
    static bool ready_;
    static std::string message_;
};
TTempFolder* TrueType::folder_ = nullptr;
bool TrueType::ready_ = false;
std::string TrueType::message_;

// Picks the single table whose entries are compared with the reference, so this order must match
// the choice behind the script's count and checksum. Full code points win; a symbolic font then
// prefers its single-byte table over the Unicode one, and other fonts the reverse. The result
// points into the font and is valid only as long as the font is; it is null when no table is
// present.
const TGlyphTable* ChosenTable(const TPRT_TTFFont& f) {
    if (f.ucs4Glyphs.present) return &f.ucs4Glyphs;
    if (f.isSymbolic && f.singleByteGlyphs.present) return &f.singleByteGlyphs;
    if (f.unicodeGlyphs.present) return &f.unicodeGlyphs;
    if (f.singleByteGlyphs.present) return &f.singleByteGlyphs;
    return nullptr;
}

}  // namespace

// Every font of the installed font packages reads as fontTools reads it.
TEST(TrueTypeReference, InstalledFontsAgreeWithFontTools) {
    TTempFolder out;
    const std::string json = out.Path() + "/ref.json";
    const std::string command = "/usr/bin/python3 '" + SourcePath("engine/fonts/tests/font_reference.py") + "' '" +
                                json +
                                "' /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/liberation "
                                "/usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/noto 2>/dev/null";
    // Error output of the script is discarded, so the exit status is the only sign of trouble.
    // Stopping here avoids parsing a file that may not have been written.
    ASSERT_EQ(std::system(command.c_str()), 0) << "python3-fonttools is needed";
    const auto reference = nlohmann::json::parse(ReadFileBytes(json));
    // Without a lower bound, an empty or nearly empty font list would let the loop below pass
    // having compared nothing.
    ASSERT_GT(reference.size(), 40u);
    for (const auto& r : reference) {
        const std::string path = r["path"];
        SCOPED_TRACE(path);
        TPRT_TTFFont font(path, "Cp1252", false, false);
        ASSERT_FALSE(font.failed) << font.loadError;
        // The font was opened with Cp1252 and its names come back as bytes of that code page,
        // while the JSON holds UTF-8. An e-acute, for instance, is the byte E9 on one side and C3
        // A9 on the other.
        auto utf8 = [](const std::string& cp1252) {
            uwstring u;
            u.FromWindows1252(cp1252);
            return u.ToUTF8();
        };
        // A null means the reference has no such name; calling get on it as a string would throw,
        // so the comparison is left out.
        if (!r["postScriptName"].is_null()) {
            EXPECT_EQ(utf8(font.postScriptName), r["postScriptName"].get<std::string>());
        }
        if (!r["family"].is_null()) {
            EXPECT_EQ(utf8(font.familyName), r["family"].get<std::string>());
        }
        EXPECT_EQ(font.unitsPerEm, r["unitsPerEm"].get<int>());
        EXPECT_EQ(font.xMin, r["bbox"][0].get<int>());
        EXPECT_EQ(font.yMax, r["bbox"][3].get<int>());
        EXPECT_EQ(font.ascender, r["ascender"].get<int>());
        EXPECT_EQ(font.descender, r["descender"].get<int>());
        EXPECT_EQ(font.lineGap, r["lineGap"].get<int>());
        EXPECT_EQ(font.advanceWidthMax, r["advanceWidthMax"].get<int>());
        EXPECT_EQ(font.GetWeight(), r["weight"].get<int>());
        EXPECT_EQ(font.sTypoAscender, r["typoAscender"].get<int>());
        EXPECT_EQ(font.sTypoDescender, r["typoDescender"].get<int>());
        EXPECT_EQ(font.capHeight, r["capHeight"].get<int>());
        EXPECT_NEAR(font.italicAngle, r["italicAngle"].get<double>(), 1e-4);
        EXPECT_EQ(font.isFixedPitch, r["fixedPitch"].get<bool>());
        EXPECT_EQ(font.isSymbolic != 0, r["symbolic"].get<bool>());
        EXPECT_EQ(font.isCFF, r["isCFF"].get<bool>());

        // 64 bits are needed: 65535 glyphs of advance 65535 add up to 4294836225, beyond a 32-bit
        // int.
        int64_t advanceSum = 0;
        for (int32_t a : font.advanceWidths) advanceSum += a;
        EXPECT_EQ(font.advanceWidths.size(), r["advanceCount"].get<size_t>());
        EXPECT_EQ(advanceSum, r["advanceSum"].get<int64_t>());

        const TGlyphTable* table = ChosenTable(font);
        ASSERT_NE(table, nullptr);
        // Condenses the whole map into one number. Addition makes the result independent of the
        // order of the entries, and the unsigned sum wraps modulo 2^32 without harm. Code 65 with
        // glyph 1 adds 65 * 65599 + 1 = 4263936.
        uint32_t check = 0;
        size_t mapped = 0;
        for (const auto& [code, glyph] : table->entries) {
            if (glyph.glyphId == 0) continue;  // left out on both sides
            check += code * 65599u + static_cast<uint32_t>(glyph.glyphId);
            ++mapped;
        }
        EXPECT_EQ(mapped, r["cmapCount"].get<size_t>());
        EXPECT_EQ(check, r["cmapCheck"].get<uint32_t>());
        // Each sample is a pair of code and glyph index. It goes through FindGlyph, so the lookup
        // is tested as well as the stored table, and the advance kept with the glyph must equal
        // the one GlyphAdvance gives for its index.
        for (const auto& pair : r["sample"]) {
            const TGlyph* g = font.FindGlyph(pair[0].get<int32_t>());
            ASSERT_NE(g, nullptr) << pair[0];
            EXPECT_EQ(g->glyphId, pair[1].get<int32_t>());
            EXPECT_EQ(g->advance, font.GlyphAdvance(g->glyphId));
        }
    }
}

TEST_F(TrueType, CharacterTableFormats) {
    // Glyph 0 and no glyph are different results: 'C' in fmt0.ttf has an entry that leads to glyph
    // 0 and so counts as present, while -1 stands for a null from FindGlyph. In symbol.ttf the
    // plain byte 0x41 is found, but its private-use form 0xF041 is not.
    const struct {
        const char* file;
        UChar32 code;
        int32_t glyph;  // -1: no glyph
    } cases[] = {
        {"fmt0.ttf", 'A', 1},       {"fmt0.ttf", 'C', 0},  // format 0 maps all 256 codes       {"fmt6.ttf", 'C', 3},
        {"fmt4.ttf", ' ', 3},       {"fmt12.ttf", 'A', 2},  // (3,10) wins over (3,1)
        {"fmt12.ttf", 0x1F600, 4},  {"fmt4.ttf", 0x10041, -1},  // the whole code point, not its low 16 bits
        {"symbol.ttf", 'A', 1},     {"symbol.ttf", 0xF041, -1},  {"symbol.ttf", 0x20, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code));
        TPRT_TTFFont font(Fixture(c.file), "", false, false);
        ASSERT_FALSE(font.failed) << font.loadError;
        const TGlyph* g = font.FindGlyph(c.code);
        EXPECT_EQ(g ? g->glyphId : -1, c.glyph);
        EXPECT_EQ(font.HasGlyph(c.code), c.glyph >= 0);
        EXPECT_EQ(font.CanEncode(c.code), c.glyph >= 0);
    }
}

TEST_F(TrueType, MetricsFromTheTables) {
    TPRT_TTFFont v0(Fixture("os2v0.ttf"), "", false, false);
    ASSERT_FALSE(v0.failed) << v0.loadError;
    EXPECT_EQ(v0.capHeight, 700);  // OS/2 before version 2: 7/10 em
    EXPECT_EQ(v0.GetWeight(), 600);  // usWeightClass 6
    // Metrics come back in thousandths of an em times the font size: -100 at size 12 gives -1200,
    // and an ascent of 750 at size 10 gives 7500.
    EXPECT_EQ(v0.GetMetric(kMetricUnderlinePosition, 12), -1200);
    EXPECT_EQ(v0.GetMetric(kMetricUnderlineThickness, 12), 600);
    EXPECT_EQ(v0.GetMetric(kMetricAscent, 10), 7500);
    EXPECT_EQ(v0.GetMetric(kMetricLineHeight, 10), 10000);
    EXPECT_EQ(v0.GetMetric(kMetricStrikeoutPosition, 1), 310);
    // A metric number that isn't known yields 0 and no error.
    EXPECT_EQ(v0.GetMetric(99, 10), 0);

    TPRT_TTFFont upright(Fixture("nopost.ttf"), "", false, false);
    EXPECT_EQ(upright.italicAngle, 0.0);
    EXPECT_FALSE(upright.IsItalic());
    TPRT_TTFFont slanted(Fixture("nopostslant.ttf"), "", false, false);
    // The angle is atan(1/5) = 11.3099 degrees, and a non-zero angle is enough here for IsItalic
    // to hold.
    EXPECT_NEAR(slanted.italicAngle, 11.3099, 1e-3);  // from the caret slope, rise 5 run 1
    EXPECT_TRUE(slanted.IsItalic());

    TPRT_TTFFont tail(Fixture("monotail.ttf"), "", false, false);
    ASSERT_FALSE(tail.failed) << tail.loadError;
    ASSERT_EQ(tail.advanceWidths.size(), 2u);
    EXPECT_EQ(tail.FindGlyph('B')->advance, 600);  // past the metrics: the last advance

    TPRT_TTFFont noName(Fixture("no psname.ttf"), "", false, false);
    // The name falls back to the file name without its extension, with the space turned into a
    // hyphen because a PostScript name can't contain one.
    EXPECT_EQ(noName.postScriptName, "no-psname");
}

TEST_F(TrueType, Collections) {
    // The index after the comma counts from 0, so ",1" opens the second font. fontPath must come
    // back without the suffix, and the directory offset can't be 0 because the collection's own
    // header stands there.
    TPRT_TTFFont second(Fixture("pair.ttc") + ",1", "", false, false);
    ASSERT_FALSE(second.failed) << second.loadError;
    EXPECT_EQ(second.familyName, "Second");
    EXPECT_EQ(second.GetWeight(), 700);
    EXPECT_NE(second.directoryOffset, 0u);
    EXPECT_EQ(second.fontPath, Fixture("pair.ttc"));

    // The collection holds two fonts, so index 2 is the first one too large. Text that isn't a
    // number gets the same message as a negative index, and a collection opened without an index
    // is refused as a plain font.
    const struct {
        std::string spec;
        const char* fault;
    } bad[] = {{",2", "the font index is too large"},
               {",-1", "the font index must be positive"},
               {",z", "the font index must be positive"},
               {"", "not a valid ttf or otf file"}};
    for (const auto& b : bad) {
        TPRT_TTFFont font(Fixture("pair.ttc") + b.spec, "", false, false);
        EXPECT_TRUE(font.failed) << b.spec;
        EXPECT_NE(font.loadError.find(b.fault), std::string::npos) << font.loadError;
    }
}

TEST_F(TrueType, DamagedFilesAreRefusedWithTheirFault) {
    const struct {
        const char* file;
        const char* fault;
    } cases[] = {
        {"bad-outside.ttf", "table 'hmtx': lies outside the file"},
        {"bad-upem0.ttf", "table 'head': unitsPerEm 0 is out of range"},
        {"bad-upembig.ttf", "unitsPerEm 20000 is out of range"},
        {"bad-nocmap.ttf", "table 'cmap' does not exist"},
        {"bad-truncated.ttf", "table directory lies outside the file"},
        {"bad-directory.ttf", "table directory lies outside the file"},
    };
    for (const auto& c : cases) {
        TPRT_TTFFont font(Fixture(c.file), "", false, false);
        EXPECT_TRUE(font.failed) << c.file;
        // A substring is searched for because the message also carries other text, such as the
        // file name checked next.
        EXPECT_NE(font.loadError.find(c.fault), std::string::npos) << font.loadError;
        EXPECT_NE(font.loadError.find(c.file), std::string::npos) << font.loadError;  // names the file
    }
    // Counts beyond the tables' bytes are cut to them: the font reads, nothing runs past.
    TPRT_TTFFont counts(Fixture("bad-counts.ttf"), "", false, false);
    EXPECT_FALSE(counts.failed) << counts.loadError;
    EXPECT_LE(counts.advanceWidths.size(), 6u);

    // Groups that claim every code point for a font of six glyphs: that table is refused
    // (instead of expanding a million codes per group) and the (3,1) table serves.
    TPRT_TTFFont everyCode(Fixture("bad-cmap-glyphs.ttf"), "", false, false);
    ASSERT_FALSE(everyCode.failed) << everyCode.loadError;
    EXPECT_FALSE(everyCode.ucs4Glyphs.present);
    ASSERT_NE(everyCode.FindGlyph('A'), nullptr);
    EXPECT_EQ(everyCode.FindGlyph('A')->glyphId, 1);
    // With the refused table gone, only 16-bit codes are left to map, so this one finds nothing.
    EXPECT_EQ(everyCode.FindGlyph(0x1F600), nullptr);
}

// Where ranges of a damaged table overlap, the range read later maps the codes they share,
// as if each record replaced the one before it.
TEST_F(TrueType, OverlappingRangesLeaveTheLaterMapping) {
    // 'A' lies 0x21 places after the space, so in the later range of overlap-fmt4.ttf, which gives
    // the space glyph 4, it lands on 4 + 0x21 = 37.
    const struct {
        const char* file;
        UChar32 code;
        int32_t glyph;
    } cases[] = {{"overlap-fmt12.ttf", 'A', 3}, {"overlap-fmt12.ttf", 'B', 4}, {"overlap-fmt4.ttf", ' ', 4},
                 {"overlap-fmt4.ttf", 'A', 4 + 0x21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code));
        TPRT_TTFFont font(Fixture(c.file), "", false, false);
        ASSERT_FALSE(font.failed) << font.loadError;
        const TGlyph* g = font.FindGlyph(c.code);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->glyphId, c.glyph);
    }
}

TEST_F(TrueType, MeasuringEightBit) {
    TPRT_TTFFont font(Fixture("fmt4.ttf"), "WinAnsiEncoding", false, false);
    ASSERT_FALSE(font.failed) << font.loadError;
    int32_t stop = 0, count = 0;
    // Two mapped letters and a control character are measured; "Z" has no glyph.
    EXPECT_EQ(font.GetTextWidth(u"AB\x01Z", stop, count), 1300);
    EXPECT_EQ(stop, 3);
    EXPECT_EQ(count, 3);
    std::vector<int32_t> widths;
    font.GetCharWidths(u"A B", stop, count, widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{600, 250, 700}));
    EXPECT_EQ(font.GetStringWidth(u"BA"), 1300);
    EXPECT_EQ(font.GetUnitsPerEm(), 1000);

    // A table is asked for by its tag, four ASCII letters packed with the first in the high byte:
    // 68 65 61 64 spells "head". The 54 bytes are the table's own length, without the padding to a
    // multiple of four.
    const std::optional<std::string> head = font.LoadFontData(0x68656164);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->size(), 54u);
    EXPECT_FALSE(font.LoadFontData(0x47535542).has_value());  // no GSUB
}

TEST_F(TrueType, NamesForEmbeddingAndCollectionsInTheRegistry) {
    SeedSubsetTags(7);
    TPRT_TTFFont subset(Fixture("fmt4.ttf"), "", true, true);
    // The tag is six characters put before "+Fixture-Regular", which has 16, so the name is 22
    // long. Only the length is compared, not the letters.
    ASSERT_EQ(subset.taggedName.size(), std::string("+Fixture-Regular").size() + 6);
    EXPECT_EQ(subset.postScriptName, subset.taggedName);  // embedded subsets carry the tag
    EXPECT_EQ(subset.baseFontName, subset.taggedName);
    TPRT_TTFFont whole(Fixture("fmt4.ttf"), "", true, false);
    EXPECT_EQ(whole.baseFontName, "Fixture-Regular");

    const std::string cff = "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf";
    // This part depends on a font that may not be installed; when it can't be opened, the checks
    // are passed over without a skip.
    if (std::ifstream(cff).good()) {
        TPRT_TTFFont font(cff, "Cp1250", true, true);
        ASSERT_FALSE(font.failed) << font.loadError;
        EXPECT_TRUE(font.isCFF);
        EXPECT_TRUE(font.taggedName.empty());  // CFF outlines are never subset here
        EXPECT_EQ(font.baseFontName, font.postScriptName + "-Cp1250");
    }

    // The ",1" of a collection is not part of the extension the registry tests.
    ResetFontRegistry();
    TPRT_BaseFont* second = RegisterFont(uwstring::fromUTF8(Fixture("pair.ttc") + ",1"), u"", false, false, u"", u"",
                                         u"", -1, -1, u"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FindFont(u"Second", 700, false), second);
    ResetFontRegistry();
}

TEST_F(TrueType, UnicodeFontWalksCodePoints) {
    TPRT_TTFFontUnicode font(Fixture("fmt12.ttf"), "Identity-H", true);
    ASSERT_FALSE(font.failed) << font.loadError;
    EXPECT_EQ(font.fontKind, 3);
    EXPECT_EQ(font.postScriptName.size(), std::string("+Fixture-Regular").size() + 6);  // tagged when embedded
    int32_t stop = 0, count = 0;
    std::vector<int32_t> widths;
    // U+1F600 is one code point of two units; a tab passes as a control character.
    EXPECT_EQ(font.GetCharWidths(u"\U0001F600\tA", stop, count, widths), 900 + 0 + 700);
    EXPECT_EQ(widths, (std::vector<int32_t>{0, 900, 0, 700}));
    EXPECT_EQ(stop, -1);
    EXPECT_EQ(count, 4);

    TPRT_TTFFontUnicode bmpOnly(Fixture("fmt4.ttf"), "Identity-H", false);
    EXPECT_EQ(bmpOnly.GetTextWidth(u"A\U0001F600", stop, count), 600);
    EXPECT_EQ(stop, 1);  // at the lead surrogate

    TPRT_TTFFontUnicode vertical(Fixture("fmt4.ttf"), "Identity-V", false);
    EXPECT_TRUE(vertical.isVertical);
    // Vertical text advances one em per character, 3 * 1000, and even 'Z' counts, although this
    // font has no glyph for it.
    EXPECT_EQ(vertical.GetStringWidth(u"ABZ"), 3000);
}
