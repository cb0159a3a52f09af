/*
 * Drives line areas directly through filling, alignment, drawing and splitting, and compares the
 * results with widths worked out by hand. Rig gives a test a paragraph, a fake context and a
 * renderer whose driver logs its calls. Text goes into a line first, ComputeHeight then places the
 * runs, and Render turns them into driver calls that the assertions read from the log. Break and
 * split rules depend on the layout version, which tests switch through the context. The last test
 * lays out a real PDF and examines it with outside tools.
 */
#include "layout/linearea.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Courier: every character 600/1000 em, so 6000 layout units at 10 pt.
constexpr int32_t kChar = 6000;

class TPara : public TPRTArea {
public:
    using TPRTArea::TPRTArea;
    void Render(TPRTRenderer* renderer) override {
        for (TPRTArea* child : Children()) child->Render(renderer);
    }
};

// Members are destroyed in reverse order of declaration, so log has to stand before renderer,
// whose driver is handed its address. The destructor body runs before any member goes, so para is
// released while context and renderer still exist.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext context;
    TPara* para = nullptr;
    TFontAttributes courier;
    explicit Rig(int32_t paraWidth = 100000) {
        context.renderer = &renderer;
        para = new TPara(nullptr, &context);
        para->width = paraWidth;
        courier.family = u"Courier";
        courier.size = 10.0;
        log.clear();
    }
    ~Rig() { para->Release(); }
    TRecordingDriver& driver() { return *static_cast<TRecordingDriver*>(renderer.GetDriver()); }
    TPRTLineArea* Line(bool first = true) { return new TPRTLineArea(para, &context, first); }
    // Running totals, not single widths: entry i is the right edge of character i, so three
    // characters give 6000, 12000, 18000.
    static std::vector<int64_t> Advances(int n) {
        std::vector<int64_t> a;
        for (int i = 1; i <= n; ++i) a.push_back(i * kChar);
        return a;
    }
    static std::vector<std::string> Texts(TPRTArea* line) {
        std::vector<std::string> out;
        for (TPRTArea* run : line->Children()) out.push_back(Utf8(run->GetText()));
        return out;
    }
};

// The first line gives up firstLineIndent and later lines leftIndent, not both: 92700 units are
// left here for the first and 96200 for the others. Without a parent the width is 0, which AddText
// takes as no limit.
TEST(LineFill, AvailableWidthFromTheParent) {
    Rig rig;
    rig.para->margins = {1000, 0, 2000, 0};
    rig.para->rightIndent = 300;
    rig.para->firstLineIndent = 4000;
    rig.para->leftIndent = 500;
    EXPECT_EQ(rig.Line(true)->availableWidth, 100000 - 300 - 2000 - 1000 - 4000);
    EXPECT_EQ(rig.Line(false)->availableWidth, 100000 - 300 - 2000 - 1000 - 500);
    EXPECT_EQ(TPRTLineArea(nullptr, nullptr, true).availableWidth, 0);
}

// Text fits only when it is narrower than the room, so five characters of 6000 miss a room of
// 30000. White space after the last word does not count: with 31000, "ab cd " is taken though it
// is 36000 wide, because "ab cd" ends at 30000. A room of 0 sets no limit. A lone character goes
// onto an empty line even when it is too wide, so a caller that loops over the rest gets ahead.
TEST(LineFill, AddTextCases) {
    const struct {
        const char16_t* text;
        int32_t available;
        int32_t wrap;
        int32_t already;  // width on the line before
        const char16_t* taken;
        const char16_t* rest;
    } cases[] = {
        {u"abcd", 30000, kWrap, 0, u"abcd", u""},
        {u"abcde", 30000, kWrap, 0, u"abcd", u"e"},  // exactly the room: does not fit
        {u"ab cdef", 30000, kWrap, 0, u"ab ", u"cdef"},
        {u"ab cd ef", 30000, kWrap, 0, u"ab ", u"cd ef"},  // "ab cd" is exactly the room
        {u"ab cd ef", 31000, kWrap, 0, u"ab cd ", u"ef"},  // the last break that fits
        {u"abcdefgh", 0, kWrap, 0, u"abcdefgh", u""},
        {u"abcdefgh", 30000, kTruncate, 0, u"abcdefgh", u""},
        {u"abcdefgh", 30000, kOverflow, 0, u"abcdefgh", u""},
        {u"abcdef", 30000, kWrap, 6000, u"", u"abcdef"},  // not empty: the word waits
        {u"abc", 5000, kWrap, 0, u"a", u"bc"},  // first character alone
    };
    for (const auto& c : cases) {
        Rig rig;
        TPRTLineArea* line = rig.Line();
        line->availableWidth = c.available;
        line->wrapOption = c.wrap;
        line->width = c.already;
        std::vector<int64_t> advances;
        const uwstring rest = line->AddText(&rig.renderer, c.text, rig.courier, advances, true);
        EXPECT_EQ(Utf8(rest), Utf8(c.rest)) << Utf8(c.text);
        uwstring taken;
        line->GetLineText(taken);
        EXPECT_EQ(Utf8(taken), Utf8(c.taken)) << Utf8(c.text);
        EXPECT_EQ(line->width, c.already + kChar * taken.length()) << Utf8(c.text);
        EXPECT_EQ(line->advanceTable.size(), static_cast<size_t>(taken.length()));
    }
}

TEST(LineFill, ForcedCutsKeepSurrogatePairsWhole) {
    const uwstring emoji = uwstring(u"ab") + uwstring(u"\U0001F600") + uwstring(u"c");
    {
        Rig rig;
        TPRTLineArea* line = rig.Line();
        // The edges are 6000, 12000, 18000, 24000 and 30000, so 20000 would admit three units and
        // end between the two surrogates. The cut steps back to unit 2, and the rest keeps the
        // whole pair and "c", three units.
        line->availableWidth = 20000;  // room up to the high surrogate
        std::vector<int64_t> advances = Rig::Advances(5);
        const uwstring rest = line->AddText(&rig.renderer, emoji, rig.courier, advances, false);
        EXPECT_EQ(rest.length(), 3);
        EXPECT_EQ(rest.char32At(0), 0x1F600);
    }
    {
        Rig rig;
        TPRTLineArea* line = rig.Line();
        // An empty line must take at least one character; taking just the first unit would leave
        // half a pair in each part.
        line->availableWidth = 3000;  // narrower than the pair: it goes whole
        std::vector<int64_t> advances = Rig::Advances(3);
        const uwstring rest = line->AddText(&rig.renderer, uwstring(u"\U0001F600x"), rig.courier, advances, false);
        EXPECT_EQ(Utf8(rest), "x");
        // advances shorter than the text are never read past their end
        std::vector<int64_t> few = {kChar};
        TPRTLineArea* other = rig.Line(false);
        other->availableWidth = 100;
        EXPECT_EQ(Utf8(other->AddText(&rig.renderer, u"yz", rig.courier, few, false)), "z");
    }
}

TEST(LineFill, BreakOpportunitiesAndTrailingWhiteSpace) {
    for (double version : {4.0, 5.0}) {
        Rig rig;
        rig.context.layoutVersion = version;
        TPRTLineArea* line = rig.Line();
        // One unit over three characters, because text that exactly fills the room does not fit.
        // At 5.0 "abc" needs 18000 of 18001 and the break after the space is usable; at 4.0 the
        // space makes it 24000, so the cut falls after "abc" and the space starts the rest.
        line->availableWidth = 3 * kChar + 1;
        std::vector<int64_t> advances = Rig::Advances(7);
        // break after "abc " (index 3); only from 5.0 on does the space not count
        const uwstring rest = line->AddTextAtBreaks(&rig.renderer, u"abc defg", rig.courier, advances, u"xxx xxxx");
        EXPECT_EQ(Utf8(rest), version > 4 ? "defg" : " defg") << version;  // 4.0: cut by force
    }
}

// A long text is filled line after line from offsets into one advance table: each line
// measures from its own start, at white space and at break opportunities alike.
TEST(LineFill, FillingFromAnOffsetMeasuresFromTheLineStart) {
    const uwstring text(u"ab cd ef gh ij");
    const std::vector<int64_t> advances = Rig::Advances(text.length());
    for (bool atBreaks : {false, true}) {
        Rig rig;
        rig.context.layoutVersion = atBreaks ? 5.0 : 3.0;
        const std::string breaks = "xx xx xx xx xx";
        std::vector<std::vector<std::string>> lines;
        for (int32_t at = 0; at < text.length();) {
            TPRTLineArea* line = rig.Line(at == 0);
            line->availableWidth = 31000;
            const int32_t took = atBreaks ? line->FillAtBreaksFrom(&rig.renderer, text, at, rig.courier, advances, breaks)
                                          : line->FillFrom(&rig.renderer, text, at, rig.courier, advances);
            // A line that takes nothing would leave the offset unchanged and the loop would not
            // end, hence the ASSERT.
            ASSERT_GT(took, 0);
            ASSERT_FALSE(line->advanceTable.empty());
            // The shared table holds 42000 for the character at offset 6, so the second line
            // passes only if its own table is counted from its start, giving 6000.
            EXPECT_EQ(line->advanceTable.front(), kChar) << atBreaks;
            EXPECT_EQ(line->width, kChar * took) << atBreaks;
            lines.push_back(Rig::Texts(line));
            at += took;
        }
        const std::vector<std::vector<std::string>> expected{{"ab cd "}, {"ef gh "}, {"ij"}};
        EXPECT_EQ(lines, expected) << atBreaks;
    }
}

// A room of 0 switches the width limit off, so the whole text lands on one line; the paragraph's
// width still decides how ComputeHeight aligns it.
void FillWords(Rig& rig, TPRTLineArea* line, const char16_t* text) {
    line->availableWidth = 0;
    std::vector<int64_t> advances;
    line->AddText(&rig.renderer, text, rig.courier, advances, true);
}

// The paragraph is 42007 wide and the text 42000, so 7 units go to three spaces: 2 each, and the 1
// left over to the first. Words and spaces have to be separate runs for this, and the last letter
// must end exactly at the paragraph's edge.
TEST(LineLayout, JustifySpreadsSlackOverSpacesFirstOnesMore) {
    Rig rig(7 * kChar + 7);
    rig.para->alignment = 3;
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"a b c d");
    line->ComputeHeight();
    std::vector<int32_t> widths, lefts;
    for (TPRTArea* run : line->Children()) widths.push_back(run->width), lefts.push_back(run->left);
    EXPECT_EQ(widths, (std::vector<int32_t>{kChar, kChar + 3, kChar, kChar + 2, kChar, kChar + 2, kChar}));
    EXPECT_EQ(lefts.back(), 6 * kChar + 7);
    EXPECT_EQ(line->width, 7 * kChar + 7);
}

// The last space would otherwise hold back 6000 units and leave the text short of the edge. Once
// it is dropped, "a b" is 18000 wide in 24010, and the one inner space takes all 6010 on top of
// its own 6000, giving 12010.
TEST(LineLayout, JustifyReleasesTheSpaceAtTheEnd) {
    Rig rig(4 * kChar + 10);
    rig.para->alignment = 3;
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"a b ");
    line->ComputeHeight();
    EXPECT_EQ(Rig::Texts(line), (std::vector<std::string>{"a", " ", "b"}));
    EXPECT_EQ(line->Children()[1]->width, 2 * kChar + 10);
}

// In each row the expected left is the parent's left plus its left margin of 100 plus the left
// gap. For the centred row the indents leave 707 - 300 - 400 = 7, of which half, rounded down to
// 3, is added to the left indent: 1000 + 100 + 303 = 1403.
TEST(LineLayout, AlignmentsAndGaps) {
    const struct {
        int32_t alignment;
        uint8_t rtl;
        int32_t left, leftGap, rightGap;
    } cases[] = {
        // parent: left 1000, margins 100 / 200, width 3 chars + 1007, first-line indent 300,
        // right indent 400; the line is 3 chars wide, so 1007 - 100 - 200 = 707 is free
        {0, 0, 1000 + 100 + 300, 300, 707 - 300},
        {1, 0, 1000 + 707 - 400 + 100, 707 - 400, 400},
        {2, 0, 1000 + 100 + 300 + 3, 300 + 3, 400 + 3},  // odd slack 7: the unit left over stays right
        {5, 1, 1000 + 707 - 300 + 100, 707 - 300, 300},   // start is right; first-line indent on the right
        {6, 1, 1000 + 100 + 0, 0, 707},                   // end is left; left gap is the left indent
        {4, 0, 1000 + 100 + 300, 300, 407},
    };
    for (const auto& c : cases) {
        Rig rig(3 * kChar + 1007);
        rig.para->left = 1000;
        rig.para->margins = {100, 0, 200, 0};
        rig.para->firstLineIndent = 300;
        rig.para->rightIndent = 400;
        TPRTLineArea* line = rig.Line();
        line->alignment = c.alignment;
        line->direction = c.rtl;
        FillWords(rig, line, u"abc");
        line->ComputeHeight();
        EXPECT_EQ(line->left, c.left) << c.alignment;
        EXPECT_EQ(line->leftFillGap, c.leftGap) << c.alignment;
        EXPECT_EQ(line->rightFillGap, c.rightGap) << c.alignment;
    }
}

TEST(LineRender, TextFontColourAndUnderlineBeforeTrailingSpaces) {
    Rig rig;
    rig.courier.flags = kFontUnderline;
    rig.courier.colour = std::string("R\x01\x02\x03", 4);
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"ab  ");
    line->ComputeHeight();
    rig.context.verticalPosition = 50000;
    line->top = 1000;
    line->Render(&rig.renderer);
    const int32_t y = 50000 + 1000 + line->baselineOffset;
    // All four characters are drawn as text, but the underline stops at 12000, after "ab", and not
    // at 24000 where the trailing spaces end.
    EXPECT_EQ(rig.driver().Calls("Draw"),
              (std::vector<std::string>{"DrawText 0 " + std::to_string(y) + " ab  ",
                                        "DrawLine 0 " + std::to_string(y + 1000) + " 12000 " + std::to_string(y + 1000) +
                                            " 500"}));
    EXPECT_EQ(rig.driver().Calls("SetTextColor"), std::vector<std::string>{"SetTextColorRGB 1 2 3"});
    EXPECT_EQ(rig.driver().Calls("SetFont ")[0], "SetFont Courier 400 0 10 0");
    // Areas drawn later add their own top to the same position, so Render must leave it as it was.
    EXPECT_EQ(rig.context.verticalPosition, 50000);
}

TEST(LineRender, StrikeThroughAtTheFontsStrikeOutPosition) {
    Rig rig;
    rig.courier.flags = kFontStrikeout;
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"ab");
    line->ComputeHeight();
    line->Render(&rig.renderer);
    auto* run = static_cast<TPRTText*>(line->Children()[0]);
    ASSERT_NE(run->font, nullptr);
    const int32_t p = run->font->GetMetric(kMetricStrikeoutPosition, 10.0);
    const int32_t t = run->font->GetMetric(kMetricStrikeoutThickness, 10.0);
    ASSERT_GT(p, 0);
    const int32_t y = run->top - p;
    EXPECT_EQ(rig.driver().Calls("DrawLine"), std::vector<std::string>{"DrawLine 0 " + std::to_string(y) + " 12000 " +
                                                                       std::to_string(y) + " " + std::to_string(t)});
}

TEST(LineRender, LeadersFillTheGaps) {
    // The text takes 12000 of 60000, so centring leaves 24000 on each side for the leaders.
    Rig rig(10 * kChar);
    rig.para->backgroundFill.horizontalFill = 4;
    TPRTLineArea* line = rig.Line();
    line->alignment = 2;
    FillWords(rig, line, u"ab");
    line->ComputeHeight();
    line->Render(&rig.renderer);
    // dots on both sides of the centred text, the right ones flush with the right edge
    EXPECT_EQ(rig.driver().Calls("DrawText").size(), 3u);
}

// The positions are x and y pairs, one more than there are glyphs: the extra pair closes the run.
// It starts at 1.0 and ends at 12.0, which makes it 11 points or 11000 units wide. The first glyph
// id needs more than 16 bits, so the text run can keep only 0x41 of it.
std::unique_ptr<TLayoutLine> GlyphLine() {
    auto line = std::make_unique<TLayoutLine>();
    auto run = std::make_unique<TVisualRun>();
    run->text = u"hi";
    run->glyphCount = 2;
    run->glyphs = {0x10041, 0x42};
    run->positions = {1.0f, 0.0f, 6.5f, 0.0f, 12.0f, 0.0f};
    run->charIndices = {0, 1};
    run->contextBefore = u"x";
    run->rightToLeft = true;
    run->attributes.family = u"Courier";
    line->runs.push_back(std::move(run));
    return line;
}

// The driver's glyphRuns flag chooses between glyph and context text, and the rotation between the
// plain and the rotated call, so the loops reach four different driver calls.
TEST(GlyphRuns, DrawnAsGlyphsOrAsContextText) {
    for (bool glyphs : {true, false}) {
        for (int32_t rotation : {0, 90}) {
            Rig rig;
            rig.driver().glyphRuns = glyphs;
            TPRTLineArea* line = rig.Line();
            line->AddRuns(TParagraphAttributes(), nullptr, GlyphLine());
            ASSERT_EQ(line->ChildCount(), 1);
            auto* run = static_cast<TPRTText*>(line->Children()[0]);
            EXPECT_EQ(run->width, 11000);
            EXPECT_EQ(run->glyphs.length(), 2);
            EXPECT_EQ(run->glyphs.charAt(0), 0x41);  // low 16 bits of the id
            rig.renderer.ComposeRotation(rotation, 0, 0);
            line->Render(&rig.renderer);
            const std::string prefix = glyphs ? (rotation ? "DrawRotatedGlyphText" : "DrawGlyphText")
                                              : (rotation ? "DrawRotatedContextText" : "DrawContextText");
            const auto calls = rig.driver().Calls(prefix + " ");
            ASSERT_EQ(calls.size(), 1u) << prefix;
            if (glyphs && !rotation) {
                EXPECT_NE(calls[0].find("hi [0,1] [0:0,5.5:0,11:0]"), std::string::npos) << calls[0];
            }
            if (!glyphs && !rotation) {
                EXPECT_EQ(calls[0], "DrawContextText 0 0 1 hi x ");
            }
        }
    }
}

// Offset 3 is the space, which stays with the first part: four characters remain and three move
// on. The new line is inserted right behind the old one under the same parent, so the test does
// not release it. It counts as a later line, with firstLine 0. An offset past the text returns
// null.
TEST(LineSplit, RunSplitsAfterTheSpaceAtVersion3) {
    Rig rig;
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"abc def");
    ASSERT_EQ(line->ChildCount(), 1);
    TPRTArea* rest = line->SplitAtOffset(3, line->advanceTable, 0);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(Rig::Texts(line), std::vector<std::string>{"abc "});
    EXPECT_EQ(Rig::Texts(rest), std::vector<std::string>{"def"});
    EXPECT_EQ(line->width, 4 * kChar);
    EXPECT_EQ(rest->width, 3 * kChar);
    EXPECT_EQ(static_cast<TPRTLineArea*>(rest)->firstLine, 0);
    EXPECT_EQ(rig.para->Children(), (std::vector<TPRTArea*>{line, rest}));
    EXPECT_EQ(line->SplitAtOffset(99, line->advanceTable, 0), nullptr);
}

TEST(LineSplit, EmptiedAdvanceTableIsNotReadBeyondItsEnd) {
    Rig rig;
    TPRTLineArea* line = rig.Line();
    FillWords(rig, line, u"abc def");
    line->advanceTable.clear();  // as the paragraph layout leaves its last line
    TPRTArea* rest = line->SplitAtOffset(3, line->advanceTable, 0);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->width, 3 * kChar);  // measured in the run's font instead
    EXPECT_EQ(line->width, 4 * kChar);
}

// At version 4 the hyphen allows a break after it, so it stays on the first line; at version 3 the
// text is cut at offset 3 itself and the hyphen moves on. Either way the widths add up to seven
// characters, so nothing is lost or counted twice.
TEST(LineSplit, BreakAfterTheCutFromVersion4FollowsLineBreakRules) {
    for (double version : {3.0, 4.0}) {
        Rig rig;
        rig.context.layoutVersion = version;
        TPRTLineArea* line = rig.Line();
        FillWords(rig, line, u"abc-def");
        TPRTArea* rest = line->SplitAtOffset(3, line->advanceTable, 0);  // at the hyphen
        ASSERT_NE(rest, nullptr);
        EXPECT_EQ(Rig::Texts(line), std::vector<std::string>{version > 3 ? "abc-" : "abc"}) << version;
        EXPECT_EQ(Rig::Texts(rest), std::vector<std::string>{version > 3 ? "def" : "-def"}) << version;
        EXPECT_EQ(line->width + rest->width, 7 * kChar);
    }
}

// Justified text is kept as a run for each word and space, so offset 3 falls exactly where the run
// "cd" begins. At version 3 that run stays and the split comes after it; at version 4 it goes to
// the new line with all that follows.
TEST(LineSplit, RunStartStaysBeforeVersion4AndMovesFrom4) {
    for (double version : {3.0, 4.0}) {
        Rig rig(100000);
        rig.context.layoutVersion = version;
        rig.para->alignment = 3;
        TPRTLineArea* line = rig.Line();
        FillWords(rig, line, u"ab cd ef");  // ab, space, cd, space, ef
        TPRTArea* rest = line->SplitAtOffset(3, line->advanceTable, 0);  // the start of "cd"
        ASSERT_NE(rest, nullptr);
        if (version < 4) {
            EXPECT_EQ(Rig::Texts(line), (std::vector<std::string>{"ab", " ", "cd"}));
            EXPECT_EQ(Rig::Texts(rest), (std::vector<std::string>{"ef"}));  // the leading space is dropped
        } else {
            EXPECT_EQ(Rig::Texts(line), (std::vector<std::string>{"ab", " "}));
            EXPECT_EQ(Rig::Texts(rest), (std::vector<std::string>{"cd", " ", "ef"}));
        }
    }
}

// The placeholder "###" reserves 18000 units for a number that is filled in later. Rendering the
// line registers a text object in the context, and that object draws the final text. "12" is 12000
// wide, so it starts 6000 in and ends at the right edge of the reserved space.
TEST(PageCount, ReservedThenDrawnRightAligned) {
    Rig rig;
    TPRTLineArea* line = rig.Line();
    line->availableWidth = 0;
    EXPECT_TRUE(line->AddDelayedTextRuns(&rig.renderer, u"###", rig.courier).isEmpty());
    ASSERT_EQ(line->ChildCount(), 1);
    EXPECT_EQ(line->Children()[0]->kind, kAreaDelayedText);
    EXPECT_EQ(line->width, 3 * kChar);
    line->ComputeHeight();
    line->Render(&rig.renderer);
    ASSERT_EQ(rig.context.pageFuncTexts.size(), 1u);
    auto* text = static_cast<TPRTPageFuncText*>(rig.context.pageFuncTexts[0]);
    EXPECT_EQ(text->width, 3 * kChar);
    text->text = u"12";
    rig.log.clear();
    text->Render(&rig.renderer);
    EXPECT_EQ(rig.driver().Calls("SetVisibility"), (std::vector<std::string>{"SetVisibility 1", "SetVisibility 0"}));
    EXPECT_EQ(rig.driver().Calls("DrawText"),
              std::vector<std::string>{"DrawText " + std::to_string(kChar) + " " + std::to_string(text->top) + " 12"});
}

// Of 12001 units "12" takes 12000; the space does not fit and, unlike in AddText, is handed back
// at the front of the rest. With a room of 1 a character is still taken although the line already
// holds text.
TEST(PageCount, NarrowLineTakesWhatFits) {
    Rig rig;
    TPRTLineArea* line = rig.Line();
    line->availableWidth = 2 * kChar + 1;
    line->width = 0;
    EXPECT_EQ(Utf8(line->AddDelayedTextRuns(&rig.renderer, u"12 345", rig.courier)), " 345");
    line->availableWidth = 1;
    EXPECT_EQ(Utf8(line->AddDelayedTextRuns(&rig.renderer, u"67", rig.courier)), "7");
}

}  // namespace

namespace {

// A paragraph box that draws like a block: background, its lines, borders.
class TBlock : public TPRTArea {
public:
    using TPRTArea::TPRTArea;
    // The background has to come first, or it would paint over the text; the borders come last, on
    // top of both.
    void Render(TPRTRenderer* renderer) override {
        RenderBackground(renderer);
        for (TPRTArea* child : Children()) child->Render(renderer);
        RenderBorders(renderer);
    }
};

TEST(RealPdf, BorderedLinesOnABackground) {
    const std::string dir = ScratchFolder("lines");
    std::string bytes;
    bool ok = false;
    TFakeContext context;
    {
        TPRTRenderer renderer(nullptr, u"PDF", &bytes, ok);
        ASSERT_TRUE(ok);
        context.renderer = &renderer;
        auto* block = new TBlock(nullptr, &context);
        // Units are thousandths of a point: 72000 puts the left edge 72 points in, which is pixel
        // 72 at the 72 dpi used below.
        block->left = 72000;
        block->top = 100000;
        block->width = 300000;
        block->margins = {5000, 0, 5000, 0};
        block->backgroundColor = renderer.ParseColorCode(u"rgb(0,0,255)");
        block->borderWidths = {2000, 2000, 2000, 2000};
        block->borderColors = {"G\x00", "G\x00", "G\x00", "G\x00"};
        TFontAttributes font;
        font.family = u"Helvetica";
        font.size = 12.0;
        font.colour = renderer.ParseColorCode(u"white");
        uwstring rest = u"First line of the block then the second line and a third one follows";
        int32_t y = 0;
        bool first = true;
        while (!rest.isEmpty()) {
            auto* line = new TPRTLineArea(block, &context, first);
            std::vector<int64_t> advances;
            const uwstring before = rest;
            rest = line->AddText(&renderer, rest, font, advances, true);
            ASSERT_NE(rest, before);
            line->ComputeHeight();
            line->top = y;
            y += line->height;
            first = false;
        }
        block->height = y;
        EXPECT_GE(block->ChildCount(), 2);
        renderer.NewPage();
        context.verticalPosition = block->top;
        block->Render(&renderer);
        renderer.EndPage();
        renderer.EndDocumentContent();
        renderer.FinishDocument();
        block->Release();
    }
    const std::string path = dir + "/lines.pdf";
    WriteFile(path, bytes);
    std::string out;
    EXPECT_EQ(RunProgram({"qpdf", "--check", path}, out), 0) << out;
    ASSERT_EQ(RunProgram({"pdftotext", "-layout", path, "-"}, out), 0);
    const size_t a = out.find("First line"), b = out.find("second"), c = out.find("follows");
    ASSERT_NE(a, std::string::npos) << out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    ASSERT_EQ(RunProgram({"pdftoppm", "-r", "72", "-singlefile", path, dir + "/page"}, out), 0);
    const std::string ppm = ReadAll(dir + "/page.ppm");
    int w = 0, h = 0, maxval = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed), 3);
    auto pixel = [&](int x, int yy) {
        // A binary PPM has one white-space byte after the maximum value, hence the + 1, then three
        // bytes a pixel, row by row from the top.
        const size_t i = static_cast<size_t>(consumed + 1 + (yy * w + x) * 3);
        return std::array<int, 3>{uint8_t(ppm[i]), uint8_t(ppm[i + 1]), uint8_t(ppm[i + 2])};
    };
    // Blue inside the block (right of the text), white outside, black on the left border.
    EXPECT_EQ(pixel(72 + 290, 102), (std::array<int, 3>{0, 0, 255}));
    // Rows 95 and 170 lie above the block's top edge at 100 and below its last line, so the
    // background must end with the block.
    EXPECT_EQ(pixel(72 + 150, 95), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(72 + 150, 100 + 70), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(pixel(72, 110), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
