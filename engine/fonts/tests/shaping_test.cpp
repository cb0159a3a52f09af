#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "fonts/cmapmapper.h"
#include "fonts/fontinfo.h"
#include "fonts/fontinstance.h"
#include "fonts/paragraphlayout.h"
#include "fonts/paragraphtext.h"
#include "fonts/shapedtext.h"

using namespace qvt;

namespace {

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

// Installed by fonts-dejavu-core and fonts-noto-core; empty when missing.
std::string InstalledFont(const std::string& path) { return std::filesystem::exists(path) ? path : std::string(); }
std::string DejaVuSans() { return InstalledFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }
std::string NotoFont(const std::string& file) { return InstalledFont("/usr/share/fonts/truetype/noto/" + file); }

struct TFontReference {
    int upem = 0;
    int glyphs = 0;
    std::map<int, int> cmap;
    std::vector<int> advances;
};

// fontTools' reading of the font (shaping_reference.py).
TFontReference ReadReference(const std::string& font) {
    TFontReference ref;
    const std::string command =
        "/usr/bin/python3 '" + SourcePath("engine/fonts/tests/shaping_reference.py") + "' '" + font + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return ref;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    std::istringstream in(text);
    std::string kind;
    int a = 0, b = 0;
    while (in >> kind) {
        if (kind == "upem") in >> ref.upem;
        else if (kind == "glyphs") in >> ref.glyphs;
        else if (kind == "cmap" && in >> a >> b) ref.cmap[a] = b;
        else if (kind == "adv" && in >> a >> b) {
            if (static_cast<int>(ref.advances.size()) <= a) ref.advances.resize(static_cast<size_t>(a) + 1);
            ref.advances[static_cast<size_t>(a)] = b;
        }
    }
    return ref;
}

struct TInline : TInlineText {
    TInline(uwstring t, uwstring family, double size = 10) : text(std::move(t)) {
        attributes.family = std::move(family);
        attributes.size = size;
    }
    uwstring GetText() const override { return text; }
    const TFontAttributes& GetFontAttributes() const override { return attributes; }
    void CreateAreas(TParagraphArea*) override { ++ownAreas; }
    uwstring text;
    TFontAttributes attributes;
    int ownAreas = 0;
};

struct TLine : TLineArea {
    void AddRuns(const TParagraphAttributes&, TParagraphArea*, std::unique_ptr<TLayoutLine> l) override {
        line = std::move(l);
    }
    void SetFollowedByLine(bool f) override { followed = f; }
    std::unique_ptr<TLayoutLine> line;
    bool first = false;
    bool followed = false;
};

struct TArea : TParagraphArea {
    explicit TArea(int32_t width) : width(width) {}
    int32_t GetInnerWidth() const override { return width; }
    TLineArea* CreateLineArea(bool firstLine) override {
        lines.push_back(std::make_unique<TLine>());
        lines.back()->first = firstLine;
        return lines.back().get();
    }
    int32_t width;
    std::vector<std::unique_ptr<TLine>> lines;
};

class ShapingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ResetFontRegistry();
        auto reg = [](const std::string& path, const char16_t* family) -> TPRT_BaseFont* {
            if (path.empty()) return nullptr;
            return RegisterFont(uwstring::fromUTF8(path), u"Identity-H", false, false, u"", u"", family, 400, 0, u"");
        };
        latin = reg(DejaVuSans(), u"DejaVu Sans");
        arabic = reg(NotoFont("NotoSansArabic-Regular.ttf"), u"Noto Sans Arabic");
        hebrew = reg(NotoFont("NotoSansHebrew-Regular.ttf"), u"Noto Sans Hebrew");
        devanagari = reg(NotoFont("NotoSansDevanagari-Regular.ttf"), u"Noto Sans Devanagari");
        if (latin && devanagari) latin->fallbackFonts.push_back(devanagari);
    }
    static void TearDownTestSuite() { ResetFontRegistry(); }
    void SetUp() override {
        if (!latin || !arabic || !hebrew || !devanagari) GTEST_SKIP() << "DejaVu Sans or the Noto fonts are missing";
    }

    static inline TPRT_BaseFont* latin = nullptr;
    static inline TPRT_BaseFont* arabic = nullptr;
    static inline TPRT_BaseFont* hebrew = nullptr;
    static inline TPRT_BaseFont* devanagari = nullptr;
};

// Lays inline texts out as one paragraph at a width in points.
struct TLaidOut {
    TParagraphText paragraph;
    TArea area;
    std::vector<std::unique_ptr<TInline>> inlines;

    TLaidOut(std::vector<std::pair<uwstring, uwstring>> texts, float widthPoints, uint8_t bidiLevel = 0)
        : area(static_cast<int32_t>(widthPoints * 1000)) {
        paragraph.Init(nullptr);
        paragraph.attributes.bidi[0] = bidiLevel;
        for (auto& [text, family] : texts) {
            inlines.push_back(std::make_unique<TInline>(text, family));
            paragraph.AddTextRun(inlines.back().get());
        }
        paragraph.Layout(&area);
    }
};

// Every character is on exactly one line, the lines follow each other, and each line's
// visual runs hold exactly its characters.
void ExpectEachCharacterOnOneLine(const TLaidOut& p) {
    const int32_t n = p.paragraph.text.length();
    int32_t next = 0;
    ASSERT_EQ(p.paragraph.LineRanges().size(), p.area.lines.size());
    for (size_t i = 0; i < p.area.lines.size(); ++i) {
        const auto [s, e] = p.paragraph.LineRanges()[i];
        EXPECT_EQ(s, next);
        EXPECT_GT(e, s);
        int32_t chars = 0;
        for (const auto& run : p.area.lines[i]->line->runs) chars += run->text.length();
        EXPECT_EQ(chars, e - s) << "line " << i;
        EXPECT_EQ(p.area.lines[i]->first, i == 0);
        EXPECT_EQ(p.area.lines[i]->followed, i + 1 < p.area.lines.size());
        next = e;
    }
    EXPECT_EQ(next, n);
}

}  // namespace

TEST_F(ShapingTest, CmapMapperAgreesWithFontToolsOverWholeFonts) {
    for (TPRT_BaseFont* font : {latin, arabic, hebrew, devanagari}) {
        std::string path;
        if (font == latin) path = DejaVuSans();
        if (font == arabic) path = NotoFont("NotoSansArabic-Regular.ttf");
        if (font == hebrew) path = NotoFont("NotoSansHebrew-Regular.ttf");
        if (font == devanagari) path = NotoFont("NotoSansDevanagari-Regular.ttf");
        const TFontReference ref = ReadReference(path);
        ASSERT_GT(ref.cmap.size(), 50u) << path;
        const auto cmap = font->LoadFontData(FontTag("cmap"));
        ASSERT_TRUE(cmap.has_value());
        const auto mapper = CMAPMapper::CreateMapper(*cmap);
        ASSERT_TRUE(mapper);
        int wrong = 0;
        for (const auto& [cp, gid] : ref.cmap)
            if (mapper->MapChar(cp) != gid && ++wrong < 5) ADD_FAILURE() << path << " U+" << std::hex << cp;
        EXPECT_EQ(wrong, 0) << path;
        for (UChar32 cp : {0x10FFFF, 0xE0000, -1})
            if (!ref.cmap.count(cp)) {
                EXPECT_EQ(mapper->MapChar(cp), 0) << cp;
            }
    }
}

TEST_F(ShapingTest, FontInstanceAdvancesComeFromHmtx) {
    const TFontReference ref = ReadReference(DejaVuSans());
    TPRTFontInstance* instance = GetFontInstance(12.0f, latin);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(GetFontInstance(12.0f, latin), instance);  // shared per font and size
    EXPECT_NE(GetFontInstance(10.5f, latin), instance);
    EXPECT_EQ(instance->getUnitsPerEM(), ref.upem);
    for (UChar32 c : {U'A', U'W', U'i', U'\u00e9', U'\u05d0'}) {
        const uint32_t gid = instance->mapCharToGlyph(c);
        ASSERT_EQ(static_cast<int>(gid), ref.cmap.at(c));
        float x = -1, y = -1;
        instance->getGlyphAdvance(gid, x, y);
        EXPECT_FLOAT_EQ(x, ref.advances[gid] * 12.0f / ref.upem);
        EXPECT_EQ(y, 0.0f);
    }
    for (uint32_t outside : {static_cast<uint32_t>(ref.glyphs), 0xFFFEu, 0xFFFFu}) {
        float x = -1, y = -1;
        instance->getGlyphAdvance(outside, x, y);
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
    }
    EXPECT_FLOAT_EQ(GetFontInstance(10.5f, latin)->getXPixelsPerEm(), 10.5f);
    EXPECT_EQ(instance->getScaleFactorX(), 1.0f);
    EXPECT_EQ(instance->getAscent(), latin->GetMetric(kMetricAscent, 12.0));

    // A built-in font has no tables: glyph 0, no advance, no units.
    TPRTFontInstance* builtin = GetFontInstance(12.0f, FindFont(u"Helvetica", 400, false));
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->mapCharToGlyph(U'A'), 0u);
    float x = -1, y = -1;
    builtin->getGlyphAdvance(36, x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(builtin->getUnitsPerEM(), 0);
    EXPECT_EQ(builtin->getFontTable(FontTag("cmap")), nullptr);
    EXPECT_EQ(GetFontInstance(12.0f, nullptr), nullptr);
}

namespace {

// A font made of nothing but the tables the advances come from.
class TTableFont : public TPRT_BaseFont {
public:
    std::map<uint32_t, std::string> tables;
    int32_t GetCharWidth(int32_t, UChar32, const std::string&) override { return 0; }
    void WritePSResource(IPSFontDocument*, TPSFont*) override {}
    void WritePDFFont(IPDFFontDocument*, TPDFFont*) override {}
    int32_t GetMetric(int32_t, double) override { return 0; }
    int32_t GetWeight() override { return 400; }
    bool IsItalic() override { return false; }
    void GetEncodingName(std::string& result) override { result = "Identity-H"; }
    std::optional<std::string> LoadFontData(uint32_t tag) override {
        auto it = tables.find(tag);
        return it == tables.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    int32_t GetUnitsPerEm() override { return 1000; }
};

std::string Be16(uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

}  // namespace

// Glyphs past the long metrics take the last one (a monospaced tail); past the glyph count,
// or in a table shorter than it claims, nothing is read and the advance is 0.
TEST(FontInstance, AdvancesOfTheMonospacedTailAndBeyond) {
    TTableFont font;
    font.tables[FontTag("maxp")] = std::string(4, '\0') + Be16(6);
    font.tables[FontTag("hhea")] = std::string(34, '\0') + Be16(2);
    font.tables[FontTag("hmtx")] = Be16(500) + Be16(0) + Be16(700) + Be16(0) + Be16(0) + Be16(0);
    TPRTFontInstance instance(&font, 10.0f);
    const struct {
        uint32_t glyph;
        float advance;
    } cases[] = {{0, 5.0f}, {1, 7.0f}, {2, 7.0f}, {5, 7.0f}, {6, 0.0f}, {0xFFFF, 0.0f}};
    for (const auto& c : cases) {
        float x = -1, y = -1;
        instance.getGlyphAdvance(c.glyph, x, y);
        EXPECT_FLOAT_EQ(x, c.advance) << c.glyph;
    }
    EXPECT_EQ(instance.mapCharToGlyph(U'A'), 0u);  // no cmap: no mapper

    TTableFont lying;
    lying.tables[FontTag("maxp")] = std::string(4, '\0') + Be16(1000);
    lying.tables[FontTag("hhea")] = std::string(34, '\0') + Be16(1000);
    lying.tables[FontTag("hmtx")] = Be16(600) + Be16(0);  // one metric where 1000 are claimed
    TPRTFontInstance short_(&lying, 10.0f);
    float x = -1, y = -1;
    short_.getGlyphAdvance(999, x, y);
    EXPECT_FLOAT_EQ(x, 6.0f);
}

TEST_F(ShapingTest, ShapedTextLigaturesConjunctsAndDisplayOrder) {
    const struct {
        const char16_t* text;
        TPRT_BaseFont** font;
        bool rtl;
        int glyphs;
    } cases[] = {
        {u"\u0644\u0627", &arabic, true, 1},              // lam-alef: one ligature
        {u"\u0915\u094D\u0937", &devanagari, false, 1},   // ksha conjunct
        {u"\u05E9\u05DC\u05D5\u05DD", &hebrew, true, 4},  // one glyph a letter
    };
    for (const auto& c : cases) {
        const uwstring text(c.text);
        TShapedText shaped;
        int32_t status = 0;
        shaped.Shape(text, 0, text.length(), GetFontInstance(12.0f, *c.font), c.rtl ? 1 : 0, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(shaped.GlyphCount(), c.glyphs) << text.ToUTF8();
        for (uint32_t g : shaped.glyphs) EXPECT_NE(g, 0u) << text.ToUTF8();  // no missing glyph
        if (c.rtl && c.glyphs > 1) {
            // Display order: the first glyph shows the last character.
            EXPECT_EQ(shaped.charIndices.front(), text.length() - 1);
            EXPECT_EQ(shaped.charIndices.back(), 0);
        }
    }

    // A run from the middle of a text: indices stay inside it, positions start at 0.
    const uwstring text(u"abcde\u05D0\u05D1\u05D2\u05D3\u05D4klmnopqrst");
    TShapedText shaped;
    int32_t status = 0;
    shaped.Shape(text, 5, 5, GetFontInstance(10.0f, hebrew), 1, status);
    ASSERT_EQ(shaped.GlyphCount(), 5);
    uwstring glyphs;
    std::vector<int32_t> indices;
    std::vector<std::pair<float, float>> positions;
    shaped.GetGlyphRun(glyphs, indices, positions);
    EXPECT_EQ(glyphs.length(), 5);
    for (int32_t i : indices) {
        EXPECT_GE(i, 5);
        EXPECT_LE(i, 9);
    }
    EXPECT_EQ(positions.front().first, 0.0f);
    EXPECT_GT(positions.back().first, 0.0f);
    shaped.Free();
    EXPECT_EQ(shaped.GlyphCount(), 0);
}

TEST_F(ShapingTest, LatinAdvancesAreHmtxTimesSize) {
    const TFontReference ref = ReadReference(DejaVuSans());
    TLaidOut p({{u"0123456789", u"DejaVu Sans"}}, 1000);
    ASSERT_EQ(p.area.lines.size(), 1u);
    const TLayoutLine& line = *p.area.lines[0]->line;
    ASSERT_EQ(line.runs.size(), 1u);
    const TVisualRun& run = *line.runs[0];
    ASSERT_EQ(run.glyphCount, 10);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(run.charIndices[static_cast<size_t>(k)], k);
        const float advance = run.positions[2 * static_cast<size_t>(k) + 2] - run.positions[2 * static_cast<size_t>(k)];
        EXPECT_NEAR(advance, ref.advances[run.glyphs[static_cast<size_t>(k)]] * 10.0f / ref.upem, 1e-4);
    }
}

TEST_F(ShapingTest, MixedDirectionLineInDisplayOrder) {
    // Latin, then Hebrew, then Latin; all shown by DejaVu Sans.
    TLaidOut p({{u"abc \u05D0\u05D1\u05D2 def", u"DejaVu Sans"}}, 1000);
    ASSERT_EQ(p.area.lines.size(), 1u);
    const auto& runs = p.area.lines[0]->line->runs;
    // Style runs cut bidi runs where the script changes: the blank after the Hebrew word
    // belongs to its script run, so " def" comes as two runs.
    ASSERT_GE(runs.size(), 3u);
    EXPECT_FALSE(runs[0]->rightToLeft);
    EXPECT_EQ(runs[0]->text, uwstring(u"abc "));
    EXPECT_TRUE(runs[1]->rightToLeft);
    EXPECT_EQ(runs[1]->text, uwstring(u"\u05D0\u05D1\u05D2"));
    uwstring rest;
    for (size_t i = 2; i < runs.size(); ++i) {
        EXPECT_FALSE(runs[i]->rightToLeft);
        rest += runs[i]->text;
    }
    EXPECT_EQ(rest, uwstring(u" def"));
    // The right-to-left glyphs come last character first, and each run starts where the
    // previous one ended.
    EXPECT_EQ(runs[1]->charIndices, (std::vector<int32_t>{2, 1, 0}));
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_FLOAT_EQ(runs[i]->positions.front(), runs[i - 1]->positions[runs[i - 1]->positions.size() - 2]);
}

TEST_F(ShapingTest, RightToLeftParagraphPutsLatinToTheLeft) {
    TLaidOut p({{u"\u05E9\u05DC\u05D5\u05DD abc", u"DejaVu Sans"}}, 1000, 1);
    ASSERT_EQ(p.area.lines.size(), 1u);
    const auto& runs = p.area.lines[0]->line->runs;
    ASSERT_GE(runs.size(), 2u);
    std::string order;
    for (const auto& run : runs) order += (run->rightToLeft ? "R:" : "L:") + run->text.ToUTF8() + "|";
    EXPECT_FALSE(runs.front()->rightToLeft) << order;
    EXPECT_EQ(runs.front()->text, uwstring(u"abc")) << order;
    EXPECT_TRUE(runs.back()->rightToLeft) << order;
}

TEST_F(ShapingTest, EveryCharacterOnOneLineAtSeveralWidths) {
    const std::vector<std::pair<uwstring, uwstring>> texts = {
        {u"Seating plan for the \u05D7\u05EA\u05D5\u05E0\u05D4 in hall ", u"DejaVu Sans"},
        {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0636\u064A\u0648\u0641 \u0644\u0627 ", u"Noto Sans Arabic"},
        {u"\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F \u0905\u0924\u093F\u0925\u093F ", u"Noto Sans Devanagari"},
        {u"Tischordnung\u00A0f\u00FCr\u00A0alle\u00A0G\u00E4ste", u"DejaVu Sans"},
    };
    for (float width : {0.0f, 1.0f, 20.0f, 55.0f, 120.0f, 400.0f}) {
        for (uint8_t level : {0, 1}) {
            TLaidOut p(texts, width, level);
            SCOPED_TRACE(::testing::Message() << "width " << width << " level " << int(level));
            ExpectEachCharacterOnOneLine(p);
            if (width == 0) {
                EXPECT_EQ(p.area.lines.size(), 1u);
            }
            if (width == 20) {
                EXPECT_GT(p.area.lines.size(), 5u);
            }
            // Within a run, clusters follow the run's direction.
            for (const auto& line : p.area.lines)
                for (const auto& run : line->line->runs)
                    for (size_t k = 1; k < run->charIndices.size(); ++k) {
                        if (run->rightToLeft)
                            EXPECT_LE(run->charIndices[k], run->charIndices[k - 1]);
                        else
                            EXPECT_GE(run->charIndices[k], run->charIndices[k - 1]);
                    }
        }
    }
}

TEST_F(ShapingTest, FallbackFontPerCodePoint) {
    // DejaVu Sans has no Devanagari: those letters take the fallback font; a surrogate pair
    // no font has stays with the run's font and is never cut.
    const uwstring text(u"ab \u0915\u0916\u0917 c\U0001F600d");
    std::vector<TTextRun> textRuns(1);
    textRuns[0].limit = text.length();
    textRuns[0].attributes.family = u"DejaVu Sans";
    std::vector<TScriptRun> scriptRuns;
    int32_t status = 0;
    TParagraphLayout layout(text, textRuns, scriptRuns, TParagraphAttributes(), status);
    ASSERT_EQ(status, 0);
    const auto& runs = layout.FontRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].limit, 3);
    EXPECT_EQ(runs[1].instance->font, devanagari);
    EXPECT_EQ(runs[1].limit, 6);
    EXPECT_EQ(runs[2].instance->font, latin);
    for (const auto& run : runs) EXPECT_FALSE(U16_IS_TRAIL(text.charAt(run.start)));
}

TEST_F(ShapingTest, JustifiedTextIsCutAtBlanks) {
    const uwstring text(u"a b");
    std::vector<TTextRun> textRuns(1);
    textRuns[0].limit = 3;
    textRuns[0].attributes.family = u"DejaVu Sans";
    std::vector<TScriptRun> scriptRuns;
    TParagraphAttributes attributes;
    attributes.alignment = TParagraphAttributes::Justified;
    int32_t status = 0;
    TParagraphLayout layout(text, textRuns, scriptRuns, attributes, status);
    ASSERT_EQ(layout.JustifyRuns().size(), 3u);
    EXPECT_EQ(layout.JustifyRuns()[1].kind, TJustifyRun::Blank);
    EXPECT_EQ(layout.StyleRuns().size(), 3u);
    EXPECT_GT(layout.GetAscent(), 0);
    // A blank is skipped before the break is looked for.
    EXPECT_EQ(layout.PreviousBreak(1), 2);

    std::vector<TTextRun> none;
    TParagraphLayout empty(uwstring(), none, scriptRuns, attributes, status);
    EXPECT_EQ(empty.StyleRuns().size(), 0u);
    EXPECT_EQ(empty.GlyphCount(), 0);
    EXPECT_EQ(empty.GetAscent(), 0);
}

// When the text cannot be laid out as a whole, each inline makes its own areas instead:
// no map that was never built is read.
TEST_F(ShapingTest, FailedLayoutFallsBackToTheInlinesOwnAreas) {
    TInline first(u"\u05E9\u05DC\u05D5\u05DD ", u"DejaVu Sans");
    TInline second(u"abc", u"DejaVu Sans");
    TParagraphText p;
    p.Init(nullptr);
    p.attributes.bidi[0] = 200;  // a level the bidi algorithm refuses
    p.AddTextRun(&first);
    p.AddTextRun(&second);
    ASSERT_TRUE(p.HasComplexScript());
    TArea area(100000);
    p.Layout(&area);
    EXPECT_TRUE(area.lines.empty());
    EXPECT_EQ(first.ownAreas, 1);
    EXPECT_EQ(second.ownAreas, 1);
}

TEST(ParagraphText, ComplexPathOnlyForShapedScripts) {
    // Right-to-left text needs the joint layout for its display order even when its script
    // needs no shaping.
    const struct {
        const char16_t* text;
        bool complex;
        bool rightToLeft;
    } cases[] = {
        {u"Guests \u0413\u043E\u0441\u0442\u0438 \u039E\u03AD\u03BD\u03BF\u03B9", false, false},  // Latin, Cyrillic, Greek
        {u"\u1780\u17D2\u179A\u17BB\u1798", false, false},  // Khmer is not in the table
        {u"Welcome \u05E9\u05DC\u05D5\u05DD", true, true},
        {u"\u0928\u092E\u0938\u094D\u0924\u0947", true, false},
        {u"\u0645\u0631\u062D\u0628\u0627 12", true, true},
        {u"\u0710\u0712\u0713", false, true},          // Syriac: not shaped here, still right to left
        {u"Room \u202Eabc\u202C", false, true},         // an override alone makes it right to left
        {u"12 \U00010900", false, true},                 // Phoenician, beyond the basic plane
        {u"12 345", false, false},
    };
    for (const auto& c : cases) {
        TInline text(c.text, u"Helvetica");
        TParagraphText p;
        p.Init(nullptr);
        p.AddTextRun(&text);
        EXPECT_EQ(p.HasComplexScript(), c.complex) << uwstring(c.text).ToUTF8();
        EXPECT_EQ(p.HasRightToLeft(), c.rightToLeft) << uwstring(c.text).ToUTF8();
    }
}

TEST(ParagraphText, RightToLeftFoundAfterAnyPrefix) {
    // The scan skips what lies below the Hebrew block: nothing there runs right to left.
    for (UChar32 c = 0; c < kFirstRightToLeft; ++c) {
        const UCharDirection d = u_charDirection(c);
        EXPECT_TRUE(d != U_RIGHT_TO_LEFT && d != U_RIGHT_TO_LEFT_ARABIC && d != U_RIGHT_TO_LEFT_EMBEDDING &&
                    d != U_RIGHT_TO_LEFT_OVERRIDE && d != U_RIGHT_TO_LEFT_ISOLATE)
            << "U+" << std::hex << c;
    }
    const struct {
        const char16_t* text;
        bool rtl;
    } cases[] = {{u"", false},
                 {u"Guest list \u00e9\u0416", false},
                 {u"Table 4 \u05e9\u05dc\u05d5\u05dd", true},
                 {u"\u0645\u0631\u062d\u0628\u0627", true},
                 {u"abc \u202e", true},
                 {u"abc \U0001F600", false},
                 {u"x \U00010800", true}};
    for (const auto& c : cases) EXPECT_EQ(HoldsRightToLeft(uwstring(c.text)), c.rtl) << uwstring(c.text).ToUTF8();
}

TEST(ParagraphText, LanguageCodes) {
    const struct {
        const char* locale;
        int32_t code;
    } cases[] = {{"zh_TW", 29}, {"zh_CN", 28}, {"zh", 28}, {"de_DE", 38}, {"nl_NL", 0}, {"he_IL", 7}, {"ar", 1}};
    for (const auto& c : cases) {
        const icu::Locale locale(c.locale);
        EXPECT_EQ(GetLanguageCode(&locale), c.code) << c.locale;
    }
    EXPECT_EQ(GetLanguageCode(nullptr), 0);
}
