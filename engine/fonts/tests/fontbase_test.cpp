// The font base's measuring, coverage splitting and text operands, and the built-in
// standard fonts.
#include "fonts/fontbase.h"

#include <gtest/gtest.h>

#include "fakedocs.h"
#include "fonts/builtinfont.h"
#include "fonts/fontresources.h"
#include "fonts/ttffont.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TPRT_BuiltInFont Helvetica() { return TPRT_BuiltInFont(0, "Helvetica", "Helvetica", "WinAnsiEncoding", false, 400); }

}  // namespace

TEST(BuiltInFont, HelveticaMetricsAndWidths) {
    TPRT_BuiltInFont f(0, "Helvetica", "Helvetica", "WinAnsiEncoding", false, 400);
    EXPECT_EQ(f.GetMetric(kMetricLineHeight, 10.0), 9250);
    EXPECT_EQ(f.GetMetric(kMetricAscent, 10.0), 7180);
    EXPECT_EQ(f.GetMetric(kMetricLineGap, 1.0), 613);
    EXPECT_EQ(f.GetMetric(kMetricItalicAngle, 10.0), 0);
    EXPECT_EQ(f.GetMetric(kMetricUnderlinePosition, 12.0), -1200);
    EXPECT_EQ(f.GetMetric(kMetricAscent, 0.05), 36);  // 35.9 rounds up
    EXPECT_EQ(f.GetUnicodeCharWidth(u' '), 278);
    EXPECT_EQ(f.codeWidths[32], 278);
    EXPECT_EQ(f.codeGlyphNames[65], "A");
    // A character without a WinAnsi code measures as the "?" it prints as.
    EXPECT_EQ(f.GetStringWidth(u"\u4E00"), f.codeWidths[static_cast<int>('?')]);
    EXPECT_EQ(f.GetStringWidth(u"\u20AC"), f.codeWidths[128]);  // the euro is code 128
    EXPECT_FALSE(f.IsEmbedded());
    EXPECT_EQ(f.GetFontName(), "Helvetica");
}

TEST(BuiltInFont, EncodingNamesAndDictionaries) {
    TPRT_BuiltInFont zapf(13, "ZapfDingbats", "ZapfDingbats", "", false, 400);
    std::string encoding;
    zapf.GetEncodingName(encoding);
    EXPECT_EQ(encoding, "Cp1252");

    TTestPdfDocument pdf;
    TPRT_BuiltInFont symbol(12, "Symbol", "Symbol", "", false, 400);
    TPRT_BuiltInFont timesBold(5, "Times-Bold", "Times", "WinAnsiEncoding", false, 700);
    TPDFFont symbolRes(nullptr, &symbol, false), timesRes(nullptr, &timesBold, false);
    symbol.WritePDFFont(&pdf, &symbolRes);
    timesBold.WritePDFFont(&pdf, &timesRes);
    auto entry = [](TPDFFont& r, const char* key) {
        TPDFBase* v = r.GetEntry(key);
        return v ? v->ToString() : std::string("-");
    };
    EXPECT_EQ(entry(symbolRes, "Type"), "/Font");
    EXPECT_EQ(entry(symbolRes, "Subtype"), "/Type1");
    EXPECT_EQ(entry(symbolRes, "BaseFont"), "/Symbol");
    EXPECT_EQ(entry(symbolRes, "Encoding"), "-");
    EXPECT_EQ(entry(timesRes, "BaseFont"), "/Times-Bold");
    EXPECT_EQ(entry(timesRes, "Encoding"), "/WinAnsiEncoding");

    TTestPsDocument ps;
    timesBold.WritePSResource(&ps, nullptr);
    symbol.WritePSResource(&ps, nullptr);  // keeps its built-in encoding: nothing to write
    EXPECT_EQ(ps.calls, (std::vector<std::string>{"encoding Cp1252", "reencode _Times-Bold_Cp1252 Times-Bold Cp1252"}));
}

TEST(FontBase, DirectLatinMeasuring) {
    TPRT_BuiltInFont f = Helvetica();
    int32_t stop = 0, count = 0;
    EXPECT_EQ(f.GetTextWidth(u"", stop, count), 0);
    EXPECT_EQ(stop, -1);
    EXPECT_EQ(count, 0);
    // A tab of width 0 is counted; a character without a code stops the walk.
    EXPECT_EQ(f.GetTextWidth(u"a\tb\u4E00c", stop, count), f.codeWidths[size_t('a')] + f.codeWidths[size_t('b')]);
    EXPECT_EQ(stop, 3);
    EXPECT_EQ(count, 3);
    std::vector<int32_t> widths;
    f.GetCharWidths(u"ab", stop, count, widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{556, 556}));
    EXPECT_TRUE(f.CanEncode(u'\u20AC'));
    EXPECT_FALSE(f.CanEncode(0x4E00));
}

TEST(FontBase, NamesAndTags) {
    EXPECT_EQ(NormalizeEncodingName("winansi"), "Cp1252");
    EXPECT_EQ(NormalizeEncodingName(""), "Cp1252");
    EXPECT_EQ(NormalizeEncodingName("MacRomanEncoding"), "MacRoman");
    EXPECT_EQ(NormalizeEncodingName("Cp1250"), "Cp1250");
    EXPECT_EQ(PDFEncodingName("cp1252"), "WinAnsiEncoding");
    EXPECT_EQ(PDFEncodingName("MacRoman"), "MacRomanEncoding");
    EXPECT_EQ(PDFEncodingName("Symbol"), "Symbol");

    SeedSubsetTags(42);
    const std::string a = MakeSubsetTag("Foo");
    SeedSubsetTags(42);
    EXPECT_EQ(MakeSubsetTag("Foo"), a);  // seeded: repeatable
    ASSERT_EQ(a.size(), 10u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(a[i] >= 'A' && a[i] <= 'Z') << a;
    EXPECT_EQ(a.substr(6), "+Foo");

    TPRT_BuiltInFont f = Helvetica();
    f.resourceName = "MyName";
    f.taggedName = "ABCDEF+Helvetica";
    EXPECT_EQ(f.GetResourceName(true), "MyName");
    f.resourceName.clear();
    EXPECT_EQ(f.GetResourceName(true), "ABCDEF+Helvetica");
    EXPECT_EQ(f.GetResourceName(false), "Helvetica");
    EXPECT_EQ(f.GetFontKey(), "HELVETICA_NORMAL_400");
}

TEST(FontBase, CoverageSplitOverRealFallbacks) {
    const std::string noto = NotoFont("NotoSansDevanagari-Regular.ttf");
    if (noto.empty()) GTEST_SKIP() << "fonts-noto-core is not installed";
    TPRT_TTFFontUnicode dejavu(DejaVuSans(), "Identity-H", false);
    TPRT_TTFFontUnicode devanagari(noto, "Identity-H", false);
    ASSERT_FALSE(dejavu.failed || devanagari.failed);
    dejavu.fallbackFonts.push_back(&devanagari);
    ASSERT_FALSE(dejavu.CanEncode(0x915));  // DEVANAGARI LETTER KA: only Noto has it

    std::vector<TFontRun> runs;
    const int32_t total = dejavu.BuildFontRuns(10.0, u"ab\u0915\u093Fc", runs);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].font, &dejavu);
    EXPECT_EQ(runs[1].font, &devanagari);
    EXPECT_EQ(runs[1].text, uwstring(u"\u0915\u093F"));
    EXPECT_EQ(runs[2].text, uwstring(u"c"));
    EXPECT_EQ(total, runs[0].width + runs[1].width + runs[2].width);
    EXPECT_EQ(runs[1].width, RoundHalfAway(devanagari.GetStringWidth(u"\u0915\u093F") * 10.0));

    std::vector<int32_t> widths;
    dejavu.SplitByFontCoverage(u"a\u0915", widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{dejavu.GetCharWidth(0, 'a', ""), devanagari.GetCharWidth(0, 0x915, "")}));
}

TEST(FontBase, CharactersNoFontShows) {
    TPRT_BuiltInFont helvetica = Helvetica();
    std::vector<int32_t> widths;
    // "?" stands in for a character no font of the list shows.
    helvetica.SplitByFontCoverage(u"a\u4E00b", widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{556, helvetica.codeWidths[size_t('?')], 556}));
    // Beyond U+FFFF: one width for the character, on the last of its two units, so that
    // the widths line up with the text's units.
    widths.clear();
    helvetica.SplitByFontCoverage(u"a\U0001F600\U0001F389b", widths);
    const int32_t q = helvetica.codeWidths[size_t('?')];
    EXPECT_EQ(widths, (std::vector<int32_t>{556, 0, q, 0, q, 556}));

    // A Unicode TrueType font has a missing-glyph box (glyph 0): a character no font shows
    // is that box, as wide, in its own run, "?" or not.
    TTempFolder folder;
    std::string message;
    if (!MakeFontFixtures(folder.Path(), message)) GTEST_SKIP() << message;
    TPRT_TTFFontUnicode fixture(folder.Path() + "/fmt4.ttf", "Identity-H", false);
    ASSERT_FALSE(fixture.failed);
    const int32_t box = fixture.GlyphAdvance(0);
    ASSERT_GT(box, 0);
    widths.clear();
    fixture.SplitByFontCoverage(u"AzzB", widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{600, box, box, 700}));
    std::vector<TFontRun> runs;
    EXPECT_EQ(fixture.BuildFontRuns(1.0, u"AzB", runs), 1300 + box);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, uwstring(u"A"));
    EXPECT_EQ(runs[1].text, uwstring(u"z"));
    EXPECT_EQ(runs[1].font, &fixture);
    EXPECT_EQ(runs[1].width, box);
    EXPECT_EQ(runs[0].width, 600);
}

// A font whose CanEncode says yes where its widths say no: the walk still ends.
TEST(FontBase, CoverageWalkWhenCanEncodeDisagrees) {
    struct TLyingFont : TPRT_BuiltInFont {
        TLyingFont() : TPRT_BuiltInFont(0, "Helvetica", "Helvetica", "WinAnsiEncoding", false, 400) {}
        bool CanEncode(UChar32) override { return true; }
    } lying;
    std::vector<int32_t> widths;
    lying.SplitByFontCoverage(u"a\u4E00\u4E01b", widths);
    EXPECT_EQ(widths, (std::vector<int32_t>{556, lying.codeWidths[size_t('?')], lying.codeWidths[size_t('?')], 556}));
    std::vector<TFontRun> runs;
    EXPECT_EQ(lying.BuildFontRuns(1.0, u"\u4E00", runs), lying.codeWidths[size_t('?')]);
}

TEST(TextOperands, EightBitFonts) {
    TPRT_BuiltInFont f = Helvetica();
    TTestPdfDocument pdf;
    EXPECT_EQ(f.EncodeTextForFont(&pdf, u""), "()");
    EXPECT_EQ(f.EncodeTextForFont(&pdf, u"a(b)\\\u20AC"), "(a\\(b\\)\\\\\x80)");
    TDRV_Font* resource = f.FindResource(&pdf);
    ASSERT_NE(resource, nullptr);
    EXPECT_NE(dynamic_cast<TPDFFont*>(resource), nullptr);
    f.EncodeTextForFont(&pdf, u"x");
    EXPECT_EQ(f.FindResource(&pdf), resource);  // reused
    EXPECT_EQ(resource->usedCodes[size_t('x')], 1);     // not subsetting: all codes count

    TTestGvxDocument gvx;
    EXPECT_EQ(f.EncodeTextForFont(&gvx, u"a"), "(a)");
    ASSERT_TRUE(f.FindUse(&gvx).has_value());
    EXPECT_EQ(f.FindUse(&gvx)->kind, TFontUse::GvxDocument);
    EXPECT_EQ(f.FindResource(&gvx), nullptr);
    EXPECT_EQ(gvx.fontInstances.Count(), 0);
}

TEST(TextOperands, GlyphIdFonts) {
    TPRT_TTFFontUnicode dejavu(DejaVuSans(), "Identity-H", true);
    ASSERT_FALSE(dejavu.failed);
    const int32_t a = dejavu.FindGlyph('A')->glyphId;
    const int32_t euro = dejavu.FindGlyph(0x20AC)->glyphId;
    TTestPdfDocument pdf;
    std::string expected = "(";
    for (int32_t id : {a, 0, euro}) {
        std::string two;
        two += static_cast<char>(id >> 8);
        two += static_cast<char>(id & 0xFF);
        expected += two;
    }
    expected += ")";
    // The unmapped private-use character prints as the missing glyph, which a reader
    // copies as the replacement character.
    EXPECT_EQ(dejavu.EncodeTextForFont(&pdf, u"A\uE0FF\u20AC"), expected);
    TDRV_Font* resource = dejavu.FindResource(&pdf);
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->glyphs.Get(0, nullptr), nullptr);
    EXPECT_EQ(resource->glyphs.Get(0, nullptr)->codePoint, 0xFFFD);
    ASSERT_NE(resource->glyphs.Get(euro, nullptr), nullptr);
    EXPECT_EQ(resource->glyphs.Get(euro, nullptr)->codePoint, 0x20AC);
    EXPECT_EQ(resource->maxGlyphIndex, std::max(a, euro));

    TTestPsDocument ps;
    const std::string operand = dejavu.EncodeTextForFont(&ps, u"A");
    EXPECT_EQ(operand.substr(0, 2), "<~");
    EXPECT_EQ(operand.substr(operand.size() - 2), "~>");

    // Shaped glyphs: 0xFFFF is skipped; the code point comes from the cluster's character.
    TTestPdfDocument shaped;
    const uwstring glyphs(static_cast<char16_t>(a)) ;
    uwstring run = glyphs;
    run.append(static_cast<char16_t>(0xFFFF));
    EXPECT_EQ(dejavu.EncodeGlyphsForFont(&shaped, run, u"A", {0, 0}, 0, 2).size(), 4u);  // "(" two bytes ")"
    TDRV_Font* shapedRes = dejavu.FindResource(&shaped);
    ASSERT_NE(shapedRes, nullptr);
    EXPECT_EQ(shapedRes->glyphs.Count(), 1);
    EXPECT_EQ(shapedRes->glyphs.Get(a, nullptr)->codePoint, 'A');
    TTestGvxDocument gvx;
    EXPECT_EQ(dejavu.EncodeGlyphsForFont(&gvx, run, u"A", {0, 0}, 0, 2), "");
    EXPECT_FALSE(dejavu.FindUse(&gvx).has_value());
}
