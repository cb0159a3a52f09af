// The TrueType subsetter over installed fonts (checked with fontTools and ots-sanitize)
// and over fontTools-made fixtures of nested, looping and damaged composites.
#include "fonts/ttfsubset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "fonts/fontbytes.h"
#include "fonts/ttffont.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

struct TSubsetRun {
    std::vector<TGlyph> records;
    std::unique_ptr<TTrueTypeFontSubset> subset;
};

TSubsetRun RunSubset(const std::string& path, const std::vector<int32_t>& ids, bool full, uint32_t offset = 0) {
    TSubsetRun run;
    run.records.reserve(ids.size());
    TInt32HashTable<TGlyph*> map(500);
    for (int32_t id : ids) {
        run.records.push_back(TGlyph{id, 500, 0x41, 0});
        map.Put(id, &run.records.back());
    }
    run.subset = std::make_unique<TTrueTypeFontSubset>(map, offset, full);
    std::ifstream in(path, std::ios::binary);
    run.subset->Run(in);
    return run;
}

int32_t GlyphCount(const std::string& path) {
    TPRT_TTFFont font(path, "Cp1252", false, false);
    const auto maxp = font.LoadFontData(0x6D617870);
    return maxp ? static_cast<int32_t>(ReadBE16(*maxp, 4)) : 0;
}

// Non-empty glyphs of a font file by its own loca.
std::set<int32_t> KeptGlyphs(const std::string& font) {
    std::set<int32_t> kept;
    const uint32_t n = ReadBE16(font, 4);
    uint32_t headAt = 0, locaAt = 0, locaLength = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const std::string tag = font.substr(12 + 16 * i, 4);
        if (tag == "head") headAt = ReadBE32(font, 12 + 16 * i + 8);
        if (tag == "loca") locaAt = ReadBE32(font, 12 + 16 * i + 8), locaLength = ReadBE32(font, 12 + 16 * i + 12);
    }
    const bool isShort = ReadBE16(font, headAt + 50) == 0;
    const uint32_t entries = isShort ? locaLength / 2 : locaLength / 4;
    auto at = [&](uint32_t g) { return isShort ? ReadBE16(font, locaAt + 2 * g) * 2 : ReadBE32(font, locaAt + 4 * g); };
    for (uint32_t g = 0; g + 1 < entries; ++g)
        if (at(g + 1) > at(g)) kept.insert(static_cast<int32_t>(g));
    return kept;
}

class SubsetFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TTempFolder();
        std::string out;
        ready_ = RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/make_subset_fixtures.py") + "' '" +
                                folder_->Path() + "'",
                            out) == 0;
        message_ = out;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (!ready_) GTEST_SKIP() << "fontTools fixtures not made: " << message_;
    }
    static std::string Fixture(const std::string& name) { return folder_->Path() + "/" + name; }
    static TTempFolder* folder_;
    static bool ready_;
    static std::string message_;
};
TTempFolder* SubsetFixtures::folder_ = nullptr;
bool SubsetFixtures::ready_ = false;
std::string SubsetFixtures::message_;

}  // namespace

// Both table sets of real fonts: fontTools reads each subset, its kept glyphs are the
// closure of the ids plus glyph 0 with the source's bytes, the directory and checksums
// are sound; the pieces join to the file with breaks no more than 30,000 bytes apart; and
// ots-sanitize accepts every subset of a font it accepts whole.
TEST(TrueTypeSubset, InstalledFontsAgreeWithFontTools) {
    struct Case {
        std::string path;
        int32_t step;  // every step-th glyph id
        int32_t limit;  // at most this many ids
    };
    const std::vector<Case> cases = {
        {DejaVuSans(), 7, 200},
        {LiberationSans(), 3, 400},
        {NotoFont("NotoSansArabic-Regular.ttf"), 2, 300},
        {"/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 23, 2000},
    };
    TTempFolder out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path.empty() || !std::ifstream(c.path)) {
            ADD_FAILURE() << "font not installed";
            continue;
        }
        const int32_t count = GlyphCount(c.path);
        ASSERT_GT(count, 0);
        std::vector<int32_t> ids;
        for (int32_t g = 1; g < count && static_cast<int32_t>(ids.size()) < c.limit; g += c.step) ids.push_back(g);
        ids.push_back(count + 5);  // outside the font: dropped
        std::string idText;
        for (int32_t id : ids) idText += std::to_string(id) + ",";
        std::string report;
        const bool wholeAccepted = RunCommand("ots-sanitize '" + c.path + "' /dev/null", report) == 0;
        for (bool full : {true, false}) {
            SCOPED_TRACE(full ? "full set" : "reduced set");
            TSubsetRun run = RunSubset(c.path, ids, full);
            ASSERT_FALSE(run.subset->Failed()) << run.subset->FailReason();
            const std::string file = out.Write(full ? "full.ttf" : "reduced.ttf", run.subset->FontData());
            const std::string completed = out.Path() + "/completed.ttf";
            EXPECT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/subset_reference.py") + "' '" +
                                     c.path + "' '" + file + "' " + idText + " " + (full ? "full" : "reduced") +
                                     " '" + completed + "'",
                                 report),
                      0)
                << report;
            // The subset leaves out tables a sanitizer requires; it checks a copy that has
            // the source's bytes for them.
            if (wholeAccepted) EXPECT_EQ(RunCommand("ots-sanitize '" + completed + "' /dev/null", report), 0) << report;

            std::vector<TFontPiece> pieces;
            run.subset->GetPieces(pieces);
            std::string joined;
            for (const TFontPiece& p : pieces) {
                joined += p.data;
                if (p.name != "glyf") continue;
                int32_t last = 0;
                for (int32_t b : p.breaks) {
                    EXPECT_LE(b - last, TTrueTypeFontSubset::kBreakDistance);
                    last = b;
                }
                EXPECT_LE(static_cast<int32_t>(p.data.size()) - last, TTrueTypeFontSubset::kBreakDistance + 3);
            }
            EXPECT_EQ(joined, run.subset->FontData());
        }
    }
}

// Which glyphs a subset keeps: composites close whole however deep, loops end, ids and
// components outside the font are dropped, damaged glyph ranges are written empty.
TEST_F(SubsetFixtures, KeptGlyphs) {
    struct Case {
        const char* file;
        std::vector<int32_t> ids;
        std::set<int32_t> list;  // the subset's glyph list
        std::set<int32_t> kept;  // the glyphs with outlines in the result
    };
    // Glyphs: 0 .notdef, 1 A, 2 B=[A], 3 C=[B], 4 D=[C,A], 5 E, 6 F=[E].
    const std::vector<Case> cases = {
        {"nested.ttf", {}, {0}, {0}},
        {"nested.ttf", {4}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"nested.ttf", {3, 6}, {0, 1, 2, 3, 5, 6}, {0, 1, 2, 3, 5, 6}},
        {"nested.ttf", {5, 0xFFFF, 7, 500}, {0, 5, 0xFFFF}, {0, 5}},
        {"loop.ttf", {3}, {0, 2, 3}, {0, 2, 3}},             // B=[C], C=[B]
        {"outside.ttf", {3}, {0, 3}, {0, 3}},                // C names glyph 0x7FF0
        {"backwards.ttf", {6}, {0, 6}, {0}},                 // F's range runs backwards
        {"leaves.ttf", {6, 5}, {0, 5, 6}, {0, 5}},           // F's range leaves "glyf"
        // Glyph i = [glyph i + 1] for i = 1..20, glyph 21 simple: parts are followed 16 deep.
        {"deep.ttf", {1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {"deep.ttf", {10}, {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
         {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with " + std::to_string(c.ids.size()) + " ids");
        TSubsetRun run = RunSubset(Fixture(c.file), c.ids, true);
        ASSERT_FALSE(run.subset->Failed()) << run.subset->FailReason();
        const std::vector<int32_t>& list = run.subset->GlyphList();
        EXPECT_EQ(std::set<int32_t>(list.begin(), list.end()), c.list);
        EXPECT_EQ(KeptGlyphs(run.subset->FontData()), c.kept);
    }
}

TEST_F(SubsetFixtures, RefusedFiles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Fixture("apple.ttf"), "not a valid ttf or otf file"},
        // CFF outlines: no "loca" either, which is looked for first.
        {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "table 'loca' does not exist"},
        {Fixture("missing.ttf"), "not a valid ttf or otf file"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        TSubsetRun run = RunSubset(path, {1}, true);
        EXPECT_TRUE(run.subset->Failed());
        EXPECT_EQ(run.subset->FailReason(), message);
        EXPECT_TRUE(run.subset->FontData().empty());
    }
}

// Glyph ids pointed at one composite's bytes, which lists them all: the subset would be
// larger than the font's glyph table, so the font is refused; glyphs that do not reach the
// shared bytes still subset.
TEST_F(SubsetFixtures, SharedGlyphBytesAreRefused) {
    constexpr int32_t kComposite = 2 + 2 * 2000;  // after .notdef, A and the 4,000 shared ids
    for (const bool full : {true, false}) {
        TSubsetRun run = RunSubset(Fixture("shared.ttf"), {kComposite}, full);
        EXPECT_TRUE(run.subset->Failed());
        EXPECT_EQ(run.subset->FailReason(), "the glyph subset would be larger than the font's glyph table");
        EXPECT_TRUE(run.subset->FontData().empty());
        TSubsetRun plain = RunSubset(Fixture("shared.ttf"), {1}, full);
        EXPECT_FALSE(plain.subset->Failed()) << plain.subset->FailReason();
        EXPECT_EQ(KeptGlyphs(plain.subset->FontData()), (std::set<int32_t>{0, 1}));
    }
}

// A font without "cvt ", "fpgm" and "prep": the offset table's search fields for 9 and 6
// tables.
TEST_F(SubsetFixtures, OffsetTableOfFewerTables) {
    for (const auto& [full, fields] : std::vector<std::pair<bool, std::vector<uint32_t>>>{
             {true, {9, 128, 3, 16}}, {false, {6, 64, 2, 32}}}) {
        TSubsetRun run = RunSubset(Fixture("nested.ttf"), {1}, full);
        const std::string& data = run.subset->FontData();
        EXPECT_EQ((std::vector<uint32_t>{ReadBE16(data, 4), ReadBE16(data, 6), ReadBE16(data, 8), ReadBE16(data, 10)}),
                  fields);
    }
}

// One glyph longer than the break distance stands alone between two breaks; a second run
// changes nothing.
TEST_F(SubsetFixtures, LongGlyphBreaks) {
    TSubsetRun run = RunSubset(Fixture("bigglyph.ttf"), {1, 5}, true);
    ASSERT_FALSE(run.subset->Failed());
    std::vector<TFontPiece> pieces;
    run.subset->GetPieces(pieces);
    const auto glyf = std::find_if(pieces.begin(), pieces.end(), [](const TFontPiece& p) { return p.name == "glyf"; });
    ASSERT_NE(glyf, pieces.end());
    // .notdef, then the long glyph A after a break, then E after another.
    ASSERT_EQ(glyf->breaks.size(), 2u);
    EXPECT_GT(glyf->breaks[1] - glyf->breaks[0], TTrueTypeFontSubset::kBreakDistance);
    const std::string before = run.subset->FontData();
    std::ifstream again(Fixture("nested.ttf"), std::ios::binary);
    run.subset->Run(again);
    EXPECT_EQ(run.subset->FontData(), before);
}

// Damaged copies of the font of shared glyph bytes (fixed seed): "loca" entries pointed
// anywhere in "glyf" and its bytes rewritten at random. Whatever the subset keeps or refuses, its
// output is never larger than the file it came from.
TEST_F(SubsetFixtures, RandomLocaAndComponentsStayWithinTheFontsSize) {
    const std::string base = ReadFileBytes(Fixture("shared.ttf"));
    ASSERT_FALSE(base.empty());
    const uint32_t tables = ReadBE16(base, 4);
    uint32_t headAt = 0, locaAt = 0, locaLength = 0, glyfAt = 0, glyfLength = 0;
    for (uint32_t i = 0; i < tables; ++i) {
        const std::string tag = base.substr(12 + 16 * i, 4);
        const uint32_t at = ReadBE32(base, 12 + 16 * i + 8), length = ReadBE32(base, 12 + 16 * i + 12);
        if (tag == "head") headAt = at;
        if (tag == "loca") locaAt = at, locaLength = length;
        if (tag == "glyf") glyfAt = at, glyfLength = length;
    }
    ASSERT_EQ(ReadBE16(base, headAt + 50), 0u);  // short offsets
    const uint32_t entries = locaLength / 2;
    std::mt19937 random(111);
    for (int round = 0; round < 40; ++round) {
        std::string font = base;
        for (int k = 0; k < 300; ++k) {
            const uint32_t entry = random() % entries, value = (random() % (glyfLength + 1)) / 2;
            font[locaAt + 2 * entry] = static_cast<char>(value >> 8);
            font[locaAt + 2 * entry + 1] = static_cast<char>(value & 0xFF);
            const uint32_t at = glyfAt + random() % glyfLength;
            font[at] = static_cast<char>(random() % 256);
        }
        const std::string path = folder_->Write("random.ttf", font);
        std::vector<int32_t> ids = {static_cast<int32_t>(entries) - 2};  // the composite of shared ids
        for (int k = 0; k < 8; ++k) ids.push_back(static_cast<int32_t>(random() % (entries + 4)));
        for (const bool full : {true, false}) {
            TSubsetRun run = RunSubset(path, ids, full);
            EXPECT_LE(run.subset->FontData().size(), font.size() + 64) << "round " << round;
        }
    }
}
