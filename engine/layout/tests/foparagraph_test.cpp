/*
 * Builds paragraph objects, lets them fill paragraph areas and checks the resulting lines, sizes
 * and child areas. A rig supplies the context and a recording driver, and most tests use Courier,
 * so that line breaks can be worked out by counting characters. The usual path is to set font and
 * attributes, add texts or child objects, call CreateAreas on an area whose width is already set,
 * and then read the area's children. Lengths are in thousandths of a point. Objects and areas made
 * with new are released separately by the test, while those with a parent go with it.
 */
#include "layout/foparagraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "layout/fieldarea.h"
#include "layout/grouparea.h"
#include "layout/linearea.h"
#include "layout/listarea.h"
#include "layout/paraarea.h"
#include "layout/xmldatatree.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Courier: every character 600/1000 em, 6000 layout units at 10 pt.
struct Rig {
    // The driver keeps a pointer to the log and the context one to the renderer, so the log must
    // be declared before both and be destroyed after them.
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    explicit Rig(double version = 3.0) {
        doc.renderer = &renderer;
        doc.layoutVersion = version;
    }
    // A paragraph object of Courier at `size` with the texts as children.
    TPRTFOParagraph* Para(std::initializer_list<const char16_t*> texts, double size = 10.0) {
        // The font is set before the texts are added, because a text is given its font when it is
        // added; a later change to the paragraph would not be a substitute. There is no parent, so
        // the caller releases the result.
        auto* p = new TPRTFOParagraph(nullptr, &doc);
        p->font.family = u"Courier";
        p->font.size = size;
        for (const char16_t* t : texts) p->AddText(t);
        return p;
    }
    TPRTParagraphArea* Area(int32_t width) {
        auto* a = new TPRTParagraphArea(nullptr, &doc);
        a->width = width;
        return a;
    }
};

// One string per child of the area, in order. A line without text gives an empty string, and a
// child that is not a line gives "<block>", so neither can vanish from a comparison.
std::vector<std::string> Lines(TPRTArea* area) {
    std::vector<std::string> out;
    for (TPRTArea* line : area->Children()) out.push_back(line->kind == kAreaLine ? Utf8(line->GetText()) : "<block>");
    return out;
}

using V = std::vector<std::string>;

// A border on one side changes the margin of that side only: a left border brings 4000, a right
// one 3000. In the third case the explicit margin of 1pt wins and gives 1000, not 4000 or a sum.
// The top margin stays at 3000 throughout.
TEST(ParagraphObject, BordersBringMarginsThatExplicitMarginsOverride) {
    Rig rig;
    const struct {
        std::vector<std::pair<const char16_t*, const char16_t*>> attrs;
        int32_t left, right;
    } cases[] = {
        {{{u"border-width-left", u"1pt"}}, 4000, 0},
        {{{u"border-width-right", u"1pt"}}, 0, 3000},
        {{{u"border-width-left", u"1pt"}, {u"margin-left", u"1pt"}}, 1000, 0},
    };
    for (const auto& c : cases) {
        TUWArgStringList list;
        for (const auto& [n, v] : c.attrs) list.Add(uwstring(n), uwstring(v));
        TPRTFOParagraph p(nullptr, &rig.doc);
        p.ApplyAttributes(list);
        EXPECT_EQ(p.margins.left, c.left);
        EXPECT_EQ(p.margins.right, c.right);
        EXPECT_EQ(p.margins.top, 3000);
    }
    TUWArgStringList keep;
    keep.Add(uwstring(u"orphans"), uwstring(u"2"));
    keep.Add(uwstring(u"widows"), uwstring(u"3"));
    rig.doc.layoutVersion = 2.0;  // read whatever the version
    TPRTFOParagraph p(nullptr, &rig.doc);
    p.ApplyAttributes(keep);
    // Orphans go into the first slot and widows into the second; the differing values 2 and 3
    // would show a swap.
    EXPECT_EQ(p.breakControl.values[0], 2);
    EXPECT_EQ(p.breakControl.values[1], 3);
}

// The height is width times the second number divided by the first: 100000 * 1 / 2 = 50000. A
// first number of 0 gives 0 instead of a division by zero, and products beyond 32 bits are held at
// the largest or smallest int32_t.
TEST(ParagraphObject, AspectRatioFixesTheHeightWithoutOverflow) {
    EXPECT_EQ(AspectHeight(2, 1, 100000), 50000);
    EXPECT_EQ(AspectHeight(0, 1, 100000), 0);
    EXPECT_EQ(AspectHeight(1, std::numeric_limits<int32_t>::max(), 100000), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(AspectHeight(1, std::numeric_limits<int32_t>::min(), 100000), std::numeric_limits<int32_t>::min());
    Rig rig;
    TPRTFOParagraph* p = rig.Para({u"x"});
    // The paragraph's own width of 100000 is the base of the ratio, not the 300000 of the area.
    // The area then takes over both the width and the height derived from it.
    p->aspectX = 2, p->aspectY = 1, p->width = 100000;
    TPRTParagraphArea* a = rig.Area(300000);
    p->CreateAreas(a);
    EXPECT_EQ(a->fixedHeight, 50000);
    EXPECT_EQ(a->width, 100000);
    a->Release();
    p->Release();
}

// The word "Hello" is split over two texts of different weight. Ten characters fit, and "abcde
// Hel" takes nine, so the first text alone would fit; with "lo" the word ends at eleven. Its first
// part must therefore leave the line again and join the rest on the next.
TEST(TextObject, OldVersionsCarryAPartialWordToTheNextLine) {
    Rig rig(3.0);
    auto* p = new TPRTFOParagraph(nullptr, &rig.doc);
    p->font.family = u"Courier";
    p->font.weight = 700;
    p->AddText(u"abcde Hel");
    p->font.weight = 400;
    p->AddText(u"lo world");
    // Each text has a font of its own, so the size is set on the children directly.
    for (TPRTFOObj* t : p->Children()) t->font.size = 10.0;
    TPRTParagraphArea* a = rig.Area(60000);  // ten characters
    p->CreateAreas(a);
    const V lines = Lines(a);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "abcde ");
    EXPECT_EQ(lines[1].substr(0, 5), "Hello");
    a->Release();
    p->Release();
}

// Each character is two UTF-16 units, so a break counted in units could fall inside a pair. The
// text has no blanks, which leaves the layout nothing but forced breaks.
TEST(TextObject, ForcedBreaksKeepSurrogatePairsWhole) {
    Rig rig(4.0);
    // Mathematical bold A (U+1D400) has no break opportunity between its repeats.
    std::u16string pairs;
    for (int i = 0; i < 30; ++i) pairs += u"\U0001D400";
    TPRTFOParagraph* p = rig.Para({u"abc", pairs.c_str()});
    TPRTParagraphArea* a = rig.Area(60000);
    p->CreateAreas(a);
    // With a single line no break would have been made and the loop below would prove nothing.
    ASSERT_GT(a->ChildCount(), 1);
    for (TPRTArea* line : a->Children()) {
        const uwstring t = line->GetText();
        ASSERT_FALSE(t.isEmpty());
        // A lead unit at the end of a line or a trail unit at its start would mean that a pair was
        // torn apart.
        EXPECT_FALSE(U16_IS_LEAD(t.charAt(t.length() - 1))) << Utf8(t);
        EXPECT_FALSE(U16_IS_TRAIL(t.charAt(0))) << Utf8(t);
    }
    a->Release();
    p->Release();
}

// A feed straight after another ends an empty line, and a leading feed makes the first line empty.
// In the third case "one two " takes 8 of 11 characters and "three" would need 13, so it wraps;
// "three four" then fits with 10.
TEST(TextObject, LineFeedsEndLinesAndJustifiedEndsStayUnstretched) {
    const struct {
        std::vector<const char16_t*> texts;
        V lines;
    } cases[] = {
        {{u"a", u"\n", u"\n", u"b"}, {"a", "", "b"}},
        {{u"\n", u"b"}, {"", "b"}},
        {{u"one two three four", u"\n", u"x"}, {"one two ", "three four", "x"}},
    };
    for (double version : {3.0, 4.0}) {
        for (const auto& c : cases) {
            Rig rig(version);
            auto* p = new TPRTFOParagraph(nullptr, &rig.doc);
            p->font.family = u"Courier";
            p->font.size = 10.0;
            p->alignment = 3;
            for (const char16_t* t : c.texts) p->AddText(t);
            TPRTParagraphArea* a = rig.Area(66000);  // eleven characters
            p->CreateAreas(a);
            EXPECT_EQ(Lines(a), c.lines) << version;
            for (TPRTArea* line : a->Children()) {
                // The paragraph is justified (alignment 3), but a line that ends in a feed and the
                // last line must carry alignment 4. Lines broken for width, such as "one two ",
                // are not checked here.
                if (static_cast<TPRTLineArea*>(line)->hardBreak || line == a->Children().back()) {
                    EXPECT_EQ(line->alignment, 4) << Utf8(line->GetText());
                }
            }
            // Empty lines count too: "a", "" and "b" make three.
            EXPECT_EQ(a->lineCount, static_cast<int32_t>(c.lines.size()));
            a->Release();
            p->Release();
        }
    }
}

// Line widths are taken from running positions along the whole text: past 2^31 layout
// units (here about 3,580 characters of Courier at 1000 pt) they must still break lines.
TEST(TextObject, RunningWidthPastThirtyTwoBitsStillBreaksLines) {
    constexpr double kSize = 1000.0;  // 600,000 layout units a character
    for (double version : {3.0, 6.0}) {
        // At 5 characters a word, 700 words come to 2,100,000,000 units and stay below 2^31, while
        // 716 words reach 2,148,000,000 and just pass it. 2000 words make 6,000,000,000, which is
        // beyond 2^32 as well.
        for (int words : {700, 716, 730, 2000}) {  // 3,500 to 10,000 characters
            Rig rig(version);
            std::u16string text;
            for (int i = 0; i < words; ++i) text += u"abcd ";
            TPRTFOParagraph* p = rig.Para({text.c_str()}, kSize);
            // Twelve characters and a little slack: "abcd abcd " takes 10, and a third word would
            // end at 14. Each line thus holds two words, which gives the line count of words / 2
            // expected below.
            TPRTParagraphArea* a = rig.Area(3000 + 12 * 600000);  // two words a line
            p->CreateAreas(a);
            std::string joined;
            int tooWide = 0;
            for (TPRTArea* line : a->Children()) {
                auto* l = static_cast<TPRTLineArea*>(line);
                joined += Utf8(l->GetText());
                // Counted instead of checked line by line, so that a failure gives one message
                // with the version and word count rather than one per line.
                if (l->width > l->availableWidth) ++tooWide;
            }
            EXPECT_EQ(tooWide, 0) << version << " " << words;
            // Text that was dropped or repeated at a break would show here even if each line had a
            // fitting width.
            EXPECT_EQ(joined, Utf8(uwstring(text.c_str()))) << version << " " << words;
            EXPECT_EQ(a->ChildCount(), words / 2) << version << " " << words;
            a->Release();
            p->Release();
        }
    }
}

// Five lines are offered to a paragraph 20000 high. The top and bottom margins take 3000 each, so
// 14000 is left, and as many whole lines as fit in it are kept from the start.
TEST(ParagraphObject, FixedHeightDropsTheLastLines) {
    Rig rig;
    TPRTFOParagraph* p = rig.Para({u"l1", u"\n", u"l2", u"\n", u"l3", u"\n", u"l4", u"\n", u"l5", u"\n"}, 12.0);
    p->height = 20000;
    p->explicitHeight = true;
    TPRTParagraphArea* a = rig.Area(100000);
    p->CreateAreas(a);
    ASSERT_GT(a->ChildCount(), 0);
    const int32_t lineHeight = a->Children()[0]->height;
    const int32_t fit = (20000 - 6000) / lineHeight;
    // Makes sure that at least one line has to go; otherwise the comparison would pass without any
    // dropping.
    ASSERT_LT(fit, 5);
    V expected;
    for (int i = 1; i <= fit; ++i) expected.push_back("l" + std::to_string(i));
    EXPECT_EQ(Lines(a), expected);
    EXPECT_EQ(a->fixedHeight, 20000);
    a->Release();
    p->Release();
}

// The size the runs of the area were set in.
double RunSize(TPRTArea* area) {
    // Returns at the first text run, which stands for the whole area because the callers use one
    // size for all their text.
    for (TPRTArea* line : area->Children())
        for (TPRTArea* run : line->Children())
            if (run->kind == kAreaText) return static_cast<TPRTText*>(run)->attributes.size;
    // No text run at all. Since 0 is no real size, callers can tell this apart from a very small
    // font.
    return 0;
}

// The fit is proved from both sides: the content at the chosen size is within the height, and a
// paragraph one point larger loses lines. The starts range from a small size to 100000 pt, which
// also covers a search over a very long way.
TEST(ParagraphObject, AutoFontSizeEndsAtTheLargestSizeThatFits) {
    const std::u16string words = u"one two three four five six seven eight nine ten eleven twelve";
    for (const double start : {10.0, 24.0, 48.0, 100000.0}) {
        Rig rig;
        TPRTFOParagraph* p = rig.Para({words.c_str()}, start);
        p->height = 30000;
        p->explicitHeight = true;
        p->autoFontSize = true;
        TPRTParagraphArea* a = rig.Area(100000);
        p->CreateAreas(a);
        // The factor belongs to the context, which the comparison paragraphs below share, so it
        // must be back at 1 once the areas are made.
        EXPECT_EQ(rig.doc.GetTextFactor(), 1.0);
        EXPECT_LE(a->GetContentHeight(), 30000) << start;
        const double final = RunSize(a);
        ASSERT_GT(final, 0) << start;
        EXPECT_NEAR(start - final, std::round(start - final), 1e-6) << "whole points below the start";
        // If the start size already fits, nothing was reduced and there is no rejected size to
        // try.
        if (final < start) {
            // One point larger does not fit: it would drop lines.
            TPRTFOParagraph* larger = rig.Para({words.c_str()}, std::round(final) + 1);
            larger->height = 30000;
            larger->explicitHeight = true;
            TPRTParagraphArea* b = rig.Area(100000);
            larger->CreateAreas(b);
            EXPECT_NEAR(RunSize(b), final + 1, 1e-6);
            // The same text at the same size without a height limit gives the full number of
            // lines. The limited paragraph must have fewer, which shows that the larger size
            // really would drop some.
            TPRTFOParagraph* free = rig.Para({words.c_str()}, std::round(final) + 1);
            TPRTParagraphArea* c = rig.Area(100000);
            free->CreateAreas(c);
            EXPECT_LT(b->ChildCount(), c->ChildCount()) << start;
            for (TPRTArea* x : {static_cast<TPRTArea*>(b), static_cast<TPRTArea*>(c)}) x->Release();
            larger->Release();
            free->Release();
        }
        a->Release();
        p->Release();
    }
}

// With 6000 of the 7000 units gone, only 1000 remain for the line. Going down from 12 in whole
// points, the search has to end at 1 instead of reaching 0 or running on, and the text is still
// laid out at that size.
TEST(ParagraphObject, AutoFontSizeStopsBelowTwoPointsWhenNothingFits) {
    Rig rig;
    TPRTFOParagraph* p = rig.Para({u"a b c d e f g h"}, 12.0);
    p->height = 7000;  // the margins alone take 6000
    p->explicitHeight = true;
    p->autoFontSize = true;
    TPRTParagraphArea* a = rig.Area(100000);
    p->CreateAreas(a);
    EXPECT_EQ(RunSize(a), 1.0);
    EXPECT_EQ(rig.doc.GetTextFactor(), 1.0);
    a->Release();
    p->Release();
}

TEST(ParagraphObject, FieldsTakeTheirAreaWidthLessMarginsParagraphsAllOfIt) {
    Rig rig;
    // Declared before the objects and areas that point to it, so it outlives them.
    TXMLFieldNode node(nullptr, nullptr, u"FIELD");
    TPRTFOField field(nullptr, &node, &rig.doc);
    EXPECT_EQ(field.GetFieldNode(), &node);
    TPRTFOParagraph para(nullptr, &rig.doc);
    TPRTParagraphArea* a = rig.Area(100000);
    a->margins.left = 5000, a->margins.right = 2000;
    field.SetAvailableWidth(a);
    para.SetAvailableWidth(a);
    // For the field 100000 - 5000 - 2000 = 93000; the paragraph ignores the same margins of the
    // area.
    EXPECT_EQ(field.width, 93000);
    EXPECT_EQ(para.width, 100000);
    a->Release();

    // A field inside a paragraph gets a field area bound to its node.
    TPRTFOParagraph* outer = rig.Para({u"before"});
    // The parent given here makes the field a child of the paragraph, so it is not released by
    // itself below.
    auto* inner = new TPRTFOField(outer, &node);
    inner->AddText(u"value");
    TPRTParagraphArea* b = rig.Area(100000);
    outer->CreateAreas(b);
    // The text before the field forms a line of its own, and the field area follows as the second
    // child.
    ASSERT_EQ(b->ChildCount(), 2);
    auto* fieldArea = static_cast<TPRTFieldArea*>(b->Children()[1]);
    EXPECT_EQ(fieldArea->kind, kAreaField);
    EXPECT_EQ(fieldArea->fieldNode, &node);
    EXPECT_EQ(Lines(fieldArea), V{"value"});
    b->Release();
    outer->Release();
}

// Runs four items through each list type. The marker's punctuation depends on the type: a lower
// case letter is followed by a parenthesis, the other ordered kinds by a full stop. An unknown
// type such as "X" still gives a marker, the bullet.
TEST(ListObject, ItemsAreMarkedByTheListType) {
    const struct {
        bool ordered;
        const char16_t* type;  // null: no attribute
        V markers;
    } cases[] = {
        {true, u"i", {"i.", "ii.", "iii.", "iv."}},
        {true, u"a", {"a)", "b)", "c)", "d)"}},
        {true, u"A", {"A.", "B.", "C.", "D."}},
        {true, nullptr, {"1.", "2.", "3.", "4."}},
        // The rig's standard font shows neither disc nor circle: both fall back to a bullet.
        {false, nullptr, {"\u2022", "\u2022", "\u2022", "\u2022"}},
        {false, u"Circle", {"\u2022", "\u2022", "\u2022", "\u2022"}},
        {false, u"X", {"\u2022", "\u2022", "\u2022", "\u2022"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        TPRTFOParagraph* p = rig.Para({});
        TPRTFOList* list = c.ordered ? static_cast<TPRTFOList*>(new TPRTFOOrderedList(p))
                                     : static_cast<TPRTFOList*>(new TPRTFOUnorderedList(p));
        // With a null type the attributes are not parsed at all, so these cases test the default
        // of a freshly made list.
        if (c.type) {
            TUWArgStringList attrs;
            attrs.Add(uwstring(u"type"), uwstring(c.type));
            list->ParseListAttributes(attrs);
        }
        for (int i = 0; i < 4; ++i) (new TPRTFOListItem(list))->AddText(u"item");
        TPRTParagraphArea* a = rig.Area(200000);
        p->CreateAreas(a);
        ASSERT_EQ(a->ChildCount(), 1);
        TPRTArea* listArea = a->Children()[0];
        EXPECT_EQ(listArea->kind, kAreaList);
        V markers;
        for (TPRTArea* item : listArea->Children()) {
            for (TPRTArea* part : item->Children()) {
                // An item area holds its marker and its content side by side. Markers are
                // collected in item order, and each other part must be the item's text.
                if (part->kind == kAreaListItemBullet) markers.push_back(Utf8(static_cast<TPRTListItemBulletArea*>(part)->bulletText));
                else EXPECT_EQ(Lines(part), V{"item"});
            }
        }
        EXPECT_EQ(markers, c.markers) << (c.type ? Utf8(c.type) : "default");
        a->Release();
        p->Release();
    }
}

// The inline paragraph ends the running line, although that line is not the last child, and gets
// an area of its own kind. That area holds one paragraph area, and the lines are found only inside
// it, one level deeper than usual.
TEST(InlineParagraphObject, FillsAParagraphAreaOfItsOwn) {
    Rig rig;
    TPRTFOParagraph* p = rig.Para({u"intro"});
    auto* inlinePara = new TPRTFOInlineParagraph(p);
    inlinePara->font.family = u"Courier";
    inlinePara->AddText(u"inside");
    p->alignment = 3;
    TPRTParagraphArea* a = rig.Area(200000);
    a->margins.left = 1000;
    p->margins = TIntRect{};
    p->CreateAreas(a);
    const std::vector<TPRTArea*> parts = a->Children();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->alignment, 4);  // the line before a block is not stretched
    EXPECT_EQ(parts[1]->kind, kAreaInlinePara);
    ASSERT_EQ(parts[1]->ChildCount(), 1);
    EXPECT_EQ(Lines(parts[1]->Children()[0]), V{"inside"});
    a->Release();
    p->Release();
}

// Ten characters fit at first, and the blank after a word counts: "three four " needs 11 and
// wraps, while "four five " takes exactly 10. At twice the width, two lines are enough.
TEST(ParagraphArea, ReflowToAWiderBodyRebuildsTheLinesFromTheirTexts) {
    Rig rig;
    TPRTFOParagraph* p = rig.Para({u"one two three four five six"});
    p->margins = TIntRect{};
    auto* group = new TPRTGroupArea(nullptr, &rig.doc);
    // The group is the parent, so releasing the group at the end covers this area too.
    auto* a = new TPRTParagraphArea(group, &rig.doc);
    a->width = 60000;
    p->CreateAreas(a);
    // The height must be computed before it is read as narrowHeight, or the comparison after the
    // reflow would have no proper base.
    group->ComputeHeight();
    EXPECT_EQ(Lines(a), (V{"one two ", "three ", "four five ", "six"}));
    const int32_t narrowHeight = group->height;
    group->ReflowTo(0, 120000);
    EXPECT_EQ(a->width, 120000);
    // Lines hand their texts back with a blank after each, so words stay apart.
    const V wide = Lines(a);
    ASSERT_EQ(wide.size(), 2u);
    std::string words;
    // Joins the lines, dropping leading blanks and reducing several blanks in a row to one, so the
    // check depends on the words and their order and not on how many blanks the reflow inserted.
    for (const std::string& line : wide)
        for (char ch : line)
            if (ch != ' ' || (!words.empty() && words.back() != ' ')) words += ch;
    EXPECT_EQ(words, "one two three four five six ");
    EXPECT_LT(group->height, narrowHeight);
    EXPECT_EQ(group->lineCount, 2);
    group->Release();
    p->Release();
}

}  // namespace
