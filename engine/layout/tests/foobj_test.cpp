/*
 * Checks the base formatting object: parsing, inheritance, cloning, ownership, and the way back
 * from laid-out areas to objects. Attributes arrive either as a list read in groups or one at a
 * time through SetAttribute, which returns a result code, and the two don't treat every value
 * alike. Percentages resolve against the parent, so most tests hang their object under a root of
 * known size. A child occupies a slot in its parent, and the slot is emptied rather than removed
 * when the child leaves.
 */
#include "layout/foobj.h"

#include <gtest/gtest.h>

#include "layout/linearea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The destructor body runs before the members are destroyed, so the tree is freed while its
// document context and renderer still exist.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext context;
    TPRTFOObj* root = nullptr;
    Rig() {
        context.renderer = &renderer;
        root = new TPRTFOObj(nullptr, &context);
        // The base for percentages: 10% of the width is 20000, 10% of the height 40000.
        root->width = 200000;
        root->height = 400000;
    }
    ~Rig() { root->Release(); }
};

TUWArgStringList List(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    TUWArgStringList list;
    for (const auto& [name, value] : pairs) list.Add(uwstring(name), uwstring(value));
    return list;
}

// Words match in any letter case. An unknown word gives false or 0 and no error, so a caller can't
// tell it from a word that means the default.
TEST(FOValueParsers, Keywords) {
    EXPECT_TRUE(ParseDirection(u"RTL"));
    EXPECT_FALSE(ParseDirection(u"ltr"));
    EXPECT_FALSE(ParseDirection(u"sideways"));
    EXPECT_EQ(ParseAlignment(u"centered"), 2);
    EXPECT_EQ(ParseAlignment(u"End"), 6);
    EXPECT_EQ(ParseAlignment(u"middle"), 0);
    EXPECT_EQ(ParseOverflowMode(u"asis-overflow"), 2);
    EXPECT_EQ(ParseOverflowMode(u"truncate"), 1);
    EXPECT_EQ(ParseOverflowMode(u"?"), 0);
    EXPECT_EQ(ParseVisibility(u"hidden"), 2);
    EXPECT_EQ(ParseVisibility(u"gone"), 0);
}

TEST(FOConstruction, InheritsFontAndLineSettingsOnly) {
    Rig rig;
    EXPECT_EQ(Utf8(rig.root->font.family), "Arial");
    EXPECT_EQ(rig.root->font.size, 12.0);
    EXPECT_EQ(rig.root->font.colour, "G");
    rig.root->font.family = u"Times";
    rig.root->alignment = 3;
    rig.root->lineSpacing = -150;
    rig.root->direction = true;
    rig.root->margins = {1, 2, 3, 4};
    rig.root->leftIndent = 500;
    auto* child = new TPRTFOObj(rig.root);
    EXPECT_EQ(child->Document(), &rig.context);
    EXPECT_EQ(Utf8(child->font.family), "Times");
    EXPECT_EQ(child->alignment, 3);
    EXPECT_EQ(child->lineSpacing, -150);
    EXPECT_TRUE(child->direction);
    // Margins and indents belong to the box and start at 0, unlike the text settings above.
    EXPECT_EQ(child->margins.left, 0);
    EXPECT_EQ(child->leftIndent, 0);
}

TEST(FOLayoutAttributes, GroupsReadTheirAttributes) {
    Rig rig;
    auto* o = new TPRTFOObj(rig.root);
    // Where several names set one value, the more specific name decides. Most checks below depend
    // on such a pair or on a fallback.
    o->ApplyAttributes(List({{u"id", u"p1"},
                             {u"left", u"10%"},
                             {u"orientation", u"top-down"},
                             {u"height", u"fit-area"},
                             {u"border-width", u"1pt"},
                             {u"border-width-top", u"2pt"},
                             {u"border-color", u"red"},
                             {u"margin", u"1pt"},
                             {u"left-margin", u"2pt"},
                             {u"margin-left", u"3pt"},
                             {u"left-indent", u"10pt"},
                             {u"line-spacing", u"0"},
                             {u"line-height", u"150%"},
                             {u"auto-font-size", u"false"},
                             {u"hatch-line-width", u"1pt"},
                             {u"horizontal-fill", u"DOT"},
                             {u"vertical-fill", u"x"},
                             {u"bgcolor", u"GRAY50"},
                             {u"render-type", u"suppress"},
                             {u"align", u"centered"},
                             {u"wrap-option", u"asis-truncate"}}));
    EXPECT_EQ(Utf8(o->id), "p1");
    // 10% of the root's width of 200000.
    EXPECT_EQ(o->left, 20000);
    EXPECT_EQ(o->orientation, 270);
    // Fitting to the content is stored as -1 and doesn't count as a stated height.
    EXPECT_EQ(o->height, -1);
    EXPECT_FALSE(o->explicitHeight);
    // The top has its own width of 2pt, while the left side keeps the general 1pt.
    EXPECT_EQ(o->borderWidths.top, 2000);
    EXPECT_EQ(o->borderWidths.left, 1000);
    // The length is spelled out because the colour contains zero bytes, which would end a plain
    // literal after the red value.
    EXPECT_EQ(o->borderColors.bottom, std::string("R\xff\x00\x00", 4));
    // Three names set this margin: margin-left wins over left-margin, and both win over margin.
    // The right side has only the general 1pt.
    EXPECT_EQ(o->margins.left, 3000);
    EXPECT_EQ(o->margins.right, 1000);
    EXPECT_EQ(o->firstLineIndent, 10000);  // no first-indent: the left indent
    // In a list, a line spacing of 0 becomes -100, and the 150% below becomes -150: percentages
    // are kept as negative numbers.
    EXPECT_EQ(o->lineSpacing, -100);
    EXPECT_EQ(o->lineHeight, -150);
    EXPECT_TRUE(o->autoFontSize);
    EXPECT_EQ(o->backgroundFill.hatchLineWidth, 0);  // not without the hatch style
    EXPECT_EQ(o->backgroundFill.horizontalFill, 4);
    EXPECT_EQ(o->backgroundFill.verticalFill, 9);
    // Half of 255, rounded up, is 128 or 0x80.
    EXPECT_EQ(o->backgroundColor, std::string("G\x80", 2));
    EXPECT_EQ(o->renderType, 1);
    EXPECT_EQ(o->alignment, 2);
    EXPECT_EQ(o->wrapOption, 1);

    // A first indent of 0 counts as given, so the left indent doesn't replace it. This time the
    // hatch style is in the list, so the hatch width is read too.
    o->ParseParagraphAttributes(List({{u"left-indent", u"10pt"}, {u"first-indent", u"0"},
                                      {u"background-fill-style", u"horizontal-hatch"},
                                      {u"hatch-line-width", u"1pt"}, {u"hatch-line-color", u"blue"}}));
    EXPECT_EQ(o->firstLineIndent, 0);
    EXPECT_EQ(o->backgroundFill.fillStyle, 2);
    EXPECT_EQ(o->backgroundFill.hatchLineWidth, 1000);
}

// A star form stores its number as a share and leaves the width at 0; a star without a number
// gives a share of 0 and the plain kind. A percentage is resolved at once but also kept as the
// share, so it isn't lost when the parent's width is still 0.
TEST(FOLayoutAttributes, WidthForms) {
    const struct {
        const char16_t* value;
        int32_t parentWidth, width, share, kind;
    } cases[] = {{u"3*", 200000, 0, 3, 1},     {u"*", 200000, 0, 0, 0},     {u"50%", 200000, 100000, 50, 2},
                 {u"50%", 0, 0, 50, 2},        {u"10pt", 200000, 10000, 0, 0}};
    for (const auto& c : cases) {
        Rig rig;
        // Must be set before the parsing call, which takes percentages of this width right away.
        rig.root->width = c.parentWidth;
        auto* o = new TPRTFOObj(rig.root);
        o->ParsePositionAttributes(List({{u"width", c.value}}));
        EXPECT_EQ(o->width, c.width) << Utf8(c.value);
        EXPECT_EQ(o->share, c.share) << Utf8(c.value);
        EXPECT_EQ(o->widthKind, c.kind) << Utf8(c.value);
    }
}

TEST(FOLayoutAttributes, FontGroup) {
    Rig rig;
    auto* o = new TPRTFOObj(rig.root);
    // A bare number is scaled by 0.8, so 12 gives 9.6, while a unit is taken as written. A
    // percentage is taken of a fixed 10 points, so 150% gives 15.
    const struct {
        const char16_t* size;
        double points;
    } sizes[] = {{u"12", 9.6}, {u"12pt", 12.0}, {u"150%", 15.0}};
    for (const auto& s : sizes) {
        o->font.size = 30.0;  // the parent's size never matters
        o->ParseFontAttributes(List({{u"font-size", s.size}}));
        EXPECT_DOUBLE_EQ(o->font.size, s.points) << Utf8(s.size);
    }
    o->ParseFontAttributes(List({{u"fontname", u"A"}, {u"font-family", u"Courier"}, {u"font-weight", u"semibold"},
                                 {u"font-style", u"italic"}, {u"underline", u"single"}, {u"fontcolor", u"#010203"}}));
    // The list also has fontname, but font-family wins.
    EXPECT_EQ(Utf8(o->font.family), "Courier");
    EXPECT_EQ(o->font.weight, 600);
    EXPECT_EQ(o->font.italic, 1);
    EXPECT_TRUE(o->font.flags & kFontUnderline);
    EXPECT_EQ(o->font.colour, std::string("R\x01\x02\x03", 4));
    // A second call replaces the earlier settings: oblique isn't italic and double isn't the
    // single underline, so both are switched off again.
    o->ParseFontAttributes(List({{u"font-style", u"oblique"}, {u"underline", u"double"}}));
    EXPECT_EQ(o->font.italic, 0);
    EXPECT_FALSE(o->font.flags & kFontUnderline);
}

// Context and template are joined with a colon, and a template alone gets none. When the document
// doesn't ask for meta information, both attributes are ignored.
TEST(FOLayoutAttributes, ContextOnlyWithMetaInfo) {
    for (bool meta : {false, true}) {
        Rig rig;
        rig.context.renderMetaInfo = meta;
        auto* o = new TPRTFOObj(rig.root);
        o->ParseContextAttributes(List({{u"template", u"t"}}));
        EXPECT_EQ(Utf8(o->context), meta ? "t" : "");
        o->ParseContextAttributes(List({{u"context", u"c"}, {u"template", u"t"}}));
        EXPECT_EQ(Utf8(o->context), meta ? "c:t" : "");
    }
}

TEST(FOReportAttributes, ResultsAndEffects) {
    Rig rig;
    auto* o = new TPRTFOObj(rig.root);
    // All rows act on one object in turn, so later rows build on earlier ones. ALIGN refuses
    // centered, which an attribute list accepts. An unknown name also gives 440, a bad font style
    // gives 441, and an empty font style passes.
    const struct {
        const char16_t* name;
        const char16_t* value;
        int32_t result;
    } cases[] = {{u"align", u"centered", 440}, {u"ALIGN", u"end", 0},          {u"NO_SUCH", u"1", 440},
                 {u"FONT_STYLE", u"UNDERLINE", 0}, {u"font_style", u"bold", 0}, {u"FONT_STYLE", u"NORMAL", 0},
                 {u"FONT_STYLE", u"wavy", 441}, {u"FONT_STYLE", u"", 0},        {u"LINE_SPACING", u"0", 0},
                 {u"LINE_HEIGHT", u"0", 0},     {u"WIDTH", u"25%", 0},          {u"HEIGHT", u"10%", 0},
                 {u"MARGIN_TOP", u"1%", 0},     {u"FONT", u"Times", 0},         {u"SIZE", u"24pt", 0},
                 {u"OBJECT_ID", u"obj", 0},     {u"BORDER_COLOR", u"grey", 0},  {u"AUTO_FONTSIZE", u"1", 0}};
    for (const auto& c : cases) EXPECT_EQ(o->SetAttribute(c.name, c.value), c.result) << Utf8(c.name);
    // From the accepted end; the refused value before it left no trace.
    EXPECT_EQ(o->alignment, 6);
    EXPECT_TRUE(o->font.flags & kFontUnderline);  // NORMAL keeps it
    // NORMAL takes back the bold set one row earlier.
    EXPECT_EQ(o->font.weight, 400);
    // SetAttribute keeps a line spacing of 0, where an attribute list would turn it into -100. A
    // line height of 0 does become -100 here.
    EXPECT_EQ(o->lineSpacing, 0);
    EXPECT_EQ(o->lineHeight, -100);
    // 25% of the root's width of 200000, with the 25 also kept as the share.
    EXPECT_EQ(o->width, 50000);
    EXPECT_EQ(o->share, 25);
    EXPECT_EQ(o->widthKind, 2);
    EXPECT_EQ(o->height, 40000);
    EXPECT_TRUE(o->explicitHeight);
    // 1% of the parent's height: 400000 / 100. The object's own height of 40000 would have given
    // 400.
    EXPECT_EQ(o->margins.top, 4000);
    EXPECT_DOUBLE_EQ(o->font.size, 24.0);
    EXPECT_TRUE(o->autoFontSize);
    // the font is selected as it is set
    EXPECT_DOUBLE_EQ(rig.renderer.GraphicsState().fontSize, 24.0);
    EXPECT_EQ(Utf8(rig.renderer.GraphicsState().fontName), "Times");
}

TEST(FOText, AddTextTakesTheFontAndVariableState) {
    Rig rig;
    rig.root->font.family = u"Courier";
    // Has to be set before AddText, which marks the new text as variable from the document's state
    // at that moment.
    rig.context.inVariable = true;
    rig.root->AddText(u"abc");
    ASSERT_EQ(rig.root->Children().size(), 1u);
    auto* text = static_cast<TPRTFOText*>(rig.root->Children()[0]);
    EXPECT_EQ(text->kind, kFOText);
    EXPECT_EQ(Utf8(text->text), "abc");
    EXPECT_EQ(Utf8(text->font.family), "Courier");
    EXPECT_TRUE(text->font.flags & kFontVariableText);
}

TEST(FOClone, DeepCopyWithoutIdentifiers) {
    Rig rig;
    auto* o = new TPRTFOObj(rig.root);
    o->id = u"a";
    o->objectId = u"b";
    o->margins = {1, 2, 3, 4};
    o->AddText(u"x");
    auto* detached = new TPRTFOObj(o);
    detached->DetachFromParent();  // leaves a null entry the clone skips
    TPRTFOObj* copy = o->Clone();
    // A copy starts outside any tree with a single reference, which the caller must release.
    EXPECT_EQ(copy->Parent(), nullptr);
    EXPECT_EQ(copy->RefCount(), 1);
    EXPECT_TRUE(copy->id.isEmpty());
    EXPECT_TRUE(copy->objectId.isEmpty());
    EXPECT_EQ(copy->margins.bottom, 4);
    // The source has two slots, one of them empty, and the copy gets only the filled one.
    ASSERT_EQ(copy->Children().size(), 1u);
    EXPECT_EQ(copy->Children()[0]->Parent(), copy);
    EXPECT_EQ(Utf8(static_cast<TPRTFOText*>(copy->Children()[0])->text), "x");
    copy->Release();
    // Detaching passed the tree's reference to the test, so the rig won't free this object.
    detached->Release();
}

TEST(FOOwnership, DetachReleaseAndDocumentNotice) {
    TFakeContext context;
    auto* root = new TPRTFOObj(nullptr, &context);
    auto* a = new TPRTFOObj(root);
    auto* b = new TPRTFOObj(root);
    b->AddRef();  // held elsewhere too
    // The slot stays in place as null, so the siblings keep their index. The reference moves to
    // the test.
    a->DetachFromParent();
    EXPECT_EQ(root->ChildSlots().size(), 2u);
    EXPECT_EQ(root->ChildSlots()[0], nullptr);
    root->Release();
    // The extra reference keeps b alive past its root, so its parent pointer has to be cleared at
    // that point.
    EXPECT_EQ(b->Parent(), nullptr);  // never reaches back to the freed root
    b->Release();
    a->Release();
    // The document is told of each destruction: the root, b and a, once each.
    EXPECT_EQ(context.destroyed.size(), 3u);
}

// Children leave in any order, by detaching or dying: each empties its own slot only.
TEST(FOOwnership, ChildrenLeaveTheirOwnSlots) {
    // An object may exist without a document, in which case there is nobody to notify.
    auto* root = new TPRTFOObj(nullptr);
    std::vector<TPRTFOObj*> kids;
    for (int i = 0; i < 6; ++i) kids.push_back(new TPRTFOObj(root));
    for (int i : {3, 0, 5}) kids[static_cast<size_t>(i)]->DetachFromParent();
    kids[1]->Release();  // held by the root alone: it dies attached
    const std::vector<TPRTFOObj*>& slots = root->ChildSlots();
    ASSERT_EQ(slots.size(), 6u);
    const std::vector<TPRTFOObj*> expected{nullptr, nullptr, kids[2], nullptr, kids[4], nullptr};
    EXPECT_EQ(slots, expected);
    // ChildSlots shows the gaps, whereas Children leaves them out and keeps the order of the rest.
    EXPECT_EQ(root->Children(), (std::vector<TPRTFOObj*>{kids[2], kids[4]}));
    // The detached ones belong to the test. Children 2 and 4 are still the root's and go with it.
    for (int i : {3, 0, 5}) kids[static_cast<size_t>(i)]->Release();
    root->Release();
}

// A chain far deeper than any stack: freeing it never recurses, and an object held
// elsewhere outlives it without reaching back.
TEST(FOOwnership, ADeepTreeIsFreedWithoutRecursion) {
    TFakeContext context;
    auto* root = new TPRTFOObj(nullptr, &context);
    TPRTFOObj* o = root;
    for (int i = 0; i < 200000; ++i) o = new TPRTFOObj(o);
    TPRTFOObj* deepest = o;
    // Keeps the last object alive when the chain above it is freed, so its link to a dead parent
    // can be checked.
    deepest->AddRef();
    root->Release();
    // The chain has the root and 200000 descendants, and all but the held one are gone.
    EXPECT_EQ(context.destroyed.size(), 200000u);
    EXPECT_EQ(deepest->Parent(), nullptr);
    deepest->Release();
    EXPECT_EQ(context.destroyed.size(), 200001u);
}

TEST(FOFromAreas, CopyBoxAndTextsFromALine) {
    Rig rig;
    TPRTArea* holder = nullptr;
    {
        class TBlock : public TPRTArea {
        public:
            using TPRTArea::TPRTArea;
            // Nothing is painted here: the block only supplies box values and a parent for the
            // line.
            void Render(TPRTRenderer*) override {}
        };
        holder = new TBlock(nullptr, &rig.context);
    }
    holder->width = 100000;
    holder->alignment = 3;
    holder->margins = {5, 6, 7, 8};
    holder->backgroundColor = "G\x11";
    // Owned by the holder and freed with it.
    auto* line = new TPRTLineArea(holder, &rig.context, true);
    TFontAttributes courier;
    courier.family = u"Courier";
    courier.flags = kFontVariableText;
    std::vector<int64_t> advances;
    line->availableWidth = 0;
    line->AddText(&rig.renderer, u"ab cd", courier, advances, true);
    // Becomes the line break text at the end of the converted line.
    line->hardBreak = 1;
    auto* o = new TPRTFOObj(rig.root);
    // Takes the box and line settings only; the texts come over with ToFormattingObject.
    o->CopyBoxFrom(holder);
    EXPECT_EQ(o->margins.right, 7);
    EXPECT_EQ(o->alignment, 3);
    EXPECT_EQ(o->backgroundColor, "G\x11");
    line->ToFormattingObject(o);
    std::string texts;
    // The cast relies on the object having nothing but text children at this point.
    for (TPRTFOObj* c : o->Children()) texts += Utf8(static_cast<TPRTFOText*>(c)->text) + "|";
    // Words and blanks come back as separate texts, followed by one for the hard break.
    EXPECT_EQ(texts, "ab| |cd|\n|");
    EXPECT_EQ(Utf8(o->font.family), "Courier");
    // The line's text carries the variable flag, and converting it switches the document into the
    // matching state.
    EXPECT_TRUE(rig.context.inVariable);
    holder->Release();
}

}  // namespace
