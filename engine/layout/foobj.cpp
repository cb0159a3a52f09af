/*
 * Builds and maintains a reference-counted tree of formatting objects: the base constructor copies
 * font, alignment, line settings and direction from the parent, and attributes then overwrite
 * them. Layout XML arrives as a whole list through ApplyAttributes, which runs the group parsers
 * in a fixed order, while report attributes arrive one name and value at a time through
 * SetAttribute. Both paths write the same public fields and read lengths and colours through the
 * document's renderer, or a plain one. Position and size are read against the parent's current
 * width and height, so a parent must be sized before its children's attributes are read. Finished
 * areas can be turned back into objects through CopyBoxFrom and SetTextFrom.
 */
#include "layout/foobj.h"

#include <algorithm>

#include "api/numbers.h"
#include "api/textutil.h"
#include "fonts/fontfiles.h"
#include "layout/area.h"
#include "layout/linearea.h"

namespace qvt {

namespace {

// The name is only a borrowed pointer, so tables are written with string literals, which outlive
// the lookup.
struct TKeyword {
    const char16_t* name;
    int32_t value;
};

// Scans the table in order, ignoring case and surrounding white space, and the first match wins.
// The fallback must be chosen so that the caller can use it as a default or tell it from a real
// value: ALIGN passes -1 because 0 already means LEFT.
int32_t Lookup(const uwstring& text, std::initializer_list<TKeyword> table, int32_t fallback) {
    const uwstring t = Trim(text);
    for (const auto& k : table)
        if (EqualsNoCase(t, k.name)) return k.value;
    return fallback;
}

// The renderer used to read lengths and colours when the object has no document renderer.
TPRTRenderer& PlainRenderer() {
    // Built once, on first use, with an empty driver pointer, so code that asks a renderer for its
    // driver has to allow for null.
    static TPRTRenderer renderer(nullptr, std::unique_ptr<TPRTOutputDriver>());
    return renderer;
}

// Drops the closing sign and reads what stands before it: "25%" gives 25, "3*" gives 3, and a lone
// "*" gives 0. The value must hold at least one character; callers make sure by testing the last
// one first.
int32_t IntBefore(const uwstring& value) { return StrToIntDef(Trim(uwstring(value, 0, value.length() - 1)), 0); }

// Turns a named direction into degrees and takes anything else as a number, so "top-down" gives
// 270, "45" gives 45 and an unreadable word gives 0. Names are compared without trimming.
int32_t ParseOrientation(const uwstring& value) {
    if (EqualsNoCase(value, u"horizontal")) return 0;
    if (EqualsNoCase(value, u"vertical") || EqualsNoCase(value, u"bottom-up")) return 90;
    if (EqualsNoCase(value, u"top-down")) return 270;
    return StrToIntDef(value, 0);
}

}  // namespace

// Only "rtl" gives true; other words and an empty value mean left-to-right.
bool ParseDirection(const uwstring& text) { return EqualsNoCase(Trim(text), u"rtl"); }

// Unknown words fall back to 0, the same as LEFT. No keyword yields 4: paragraph layout puts that
// value on a line area itself, to draw the last line of a justified text unstretched.
int32_t ParseAlignment(const uwstring& text) {
    return Lookup(text,
                  {{u"LEFT", 0}, {u"RIGHT", 1}, {u"CENTER", 2}, {u"JUSTIFY", 3}, {u"END", 6}, {u"START", 5},
                   {u"CENTERED", 2}},
                  0);
}

// The short and the ASIS spellings share their codes, so "TRUNCATE" and "ASIS-TRUNCATE" both give
// 1; unknown words wrap.
int32_t ParseOverflowMode(const uwstring& text) {
    return Lookup(text,
                  {{u"WRAP", 0}, {u"ASIS-TRUNCATE", 1}, {u"ASIS-OVERFLOW", 2}, {u"TRUNCATE", 1}, {u"OVERFLOW", 2}}, 0);
}

int32_t ParseVisibility(const uwstring& text) {
    return Lookup(text, {{u"NORMAL", 0}, {u"SUPPRESS", 1}, {u"HIDDEN", 2}}, 0);
}

// Without a parent the defaults below stand and the given document is used. With a parent, the
// parent's document replaces the argument, even when it is null, and the inherited settings
// replace the defaults.
TPRTFOObj::TPRTFOObj(TPRTFOObj* parent, TLayoutContext* document) : FParent(parent), FDocument(document) {
    font.family = u"Arial";
    font.size = 12.0;
    font.size2 = 10.0;
    font.colour = "G";
    if (!parent) return;
    FDocument = parent->FDocument;
    font = parent->font;
    alignment = parent->alignment;
    lineSpacing = parent->lineSpacing;
    lineHeight = parent->lineHeight;
    direction = parent->direction;
    // The count of 1 that the object starts with belongs to the parent from here on. Such an
    // object has to come from new, since the parent's destructor may delete it, and code that
    // keeps the pointer longer needs its own AddRef.
    parent->AppendChild(this);
}

namespace {
// Children that lost their last reference while an object died; the outermost dying
// object frees them one after another, so a deep tree never recurses.
thread_local std::vector<TPRTFOObj*>* gDyingChildren = nullptr;
}  // namespace

// A nested destructor finds the shared list already set, pushes its own children there and
// returns, so the loop in the outermost one does all the deleting. A chain of 10,000 nested
// objects thus needs two destructor levels on the stack instead of 10,000.
TPRTFOObj::~TPRTFOObj() {
    // The document is told first, while the parent link and the child list are still intact.
    if (FDocument) FDocument->ObjectDestroyed(this);
    std::vector<TPRTFOObj*> dying;
    // A null pointer means that no other object is being destroyed further up this thread's stack.
    const bool outermost = gDyingChildren == nullptr;
    if (outermost) gDyingChildren = &dying;
    // By index over a list that a dying child may null entries of, never shrink.
    for (size_t i = 0; i < FChildren.size(); ++i) {
        TPRTFOObj* child = FChildren[i];
        if (!child) continue;
        // The entry is emptied and the child's parent link cut before the reference is dropped, so
        // the child's destructor cannot reach back into this object.
        FChildren[i] = nullptr;
        child->FParent = nullptr;  // we are gone before it is freed, or it is held elsewhere
        // A child that someone else still references survives as an object without a parent.
        if (--child->FRefCount < 1) gDyingChildren->push_back(child);
    }
    // An object that dies while its parent still lists it empties its entry there, so the parent
    // does not follow a dangling pointer.
    if (FParent) FParent->ClearSlot(this);
    if (outermost) {
        // Deleting one object can add its children to the list, so emptiness is tested afresh each
        // round and the entry is popped before the delete.
        while (!dying.empty()) {
            TPRTFOObj* next = dying.back();
            dying.pop_back();
            delete next;
        }
        // The pointer refers to a local vector, so it must be cleared before that vector goes; the
        // next destruction on this thread then starts a list of its own.
        gDyingChildren = nullptr;
    }
}

// The object may be gone on return, so the caller must not touch it afterwards unless it holds
// another reference.
void TPRTFOObj::Release() {
    if (--FRefCount < 1) delete this;
}

// The count is left alone: the list takes over a reference that already exists. The child must not
// be in another parent's list, or two lists would share one reference. The slot is stored before
// the push, when the size equals the new entry's index.
void TPRTFOObj::AppendChild(TPRTFOObj* child) {
    child->FSlot = FChildren.size();
    FChildren.push_back(child);
    child->FParent = this;
}

// A body flow sees every placed row leave it, so the slot is found by its index, not by a
// search over all earlier children.
void TPRTFOObj::ClearSlot(const TPRTFOObj* child) {
    // Entries are emptied but not erased, which keeps the slots of later children valid. Comparing
    // the pointer keeps a slot number that does not belong to this child from emptying someone
    // else's entry.
    if (child->FSlot < FChildren.size() && FChildren[child->FSlot] == child) FChildren[child->FSlot] = nullptr;
}

void TPRTFOObj::DetachFromParent() {
    if (FParent) FParent->ClearSlot(this);
    FParent = nullptr;
}

// Returns a snapshot without the empty entries, so positions can differ from slots: stored entries
// A, null, B come back as A, B. The pointers are borrowed; no references are added.
std::vector<TPRTFOObj*> TPRTFOObj::Children() const {
    std::vector<TPRTFOObj*> live;
    for (TPRTFOObj* c : FChildren)
        if (c) live.push_back(c);
    return live;
}

// Starts with the object itself and climbs while there is a parent, so the root of the tree is not
// tested and a row without a parent gives false.
bool TPRTFOObj::IsInTableRow() const {
    for (const TPRTFOObj* o = this; o->FParent; o = o->FParent)
        if (o->kind == kFOTableRow) return true;
    return false;
}

// Searches depth first, the object itself included, and stops at the first hit; its recursion goes
// as deep as the tree.
bool TPRTFOObj::ContainsPageFunction() const {
    if (kind == kFOPageFunc) return true;
    for (TPRTFOObj* c : FChildren)
        if (c && c->ContainsPageFunction()) return true;
    return false;
}

// The document is asked on each call, so a renderer that it gets later is picked up; the plain one
// covers both a missing document and a document without a renderer.
TPRTRenderer& TPRTFOObj::Renderer() const {
    TPRTRenderer* r = FDocument ? FDocument->GetRenderer() : nullptr;
    return r ? *r : PlainRenderer();
}

void TPRTFOObj::SelectFont() { Renderer().SetFont(font.family, font.weight, font.italic != 0, font.size); }

// --- layout XML groups -------------------------------------------------------------------

void TPRTFOObj::ParsePositionAttributes(const TUWArgStringList& list) {
    // The parsers rely on GetValue setting this flag for the attribute just asked for. An absent
    // attribute leaves its field as it was inherited or set before.
    bool found = false;
    uwstring v = list.GetValue(u"id", found);
    if (found) id = v;
    v = list.GetValue(u"left", found);
    if (found) left = Length(ParentWidth(), v);
    v = list.GetValue(u"top", found);
    if (found) top = Length(ParentHeight(), v);
    v = list.GetValue(u"orientation", found);
    if (found) orientation = ParseOrientation(v);
    v = list.GetValue(u"width", found);
    if (found) {
        // A lone "*" or "%" has no number in front of it, so it is not taken as a share and goes
        // to the length parser.
        const bool twoOrMore = v.length() >= 2;
        const char16_t last = v.isEmpty() ? 0 : v.charAt(v.length() - 1);
        if (twoOrMore && last == u'*') {
            // "3*" stores share 3 with widthKind 1 and width 0; the star carries no length of its
            // own.
            share = IntBefore(v), widthKind = 1, width = 0;
        } else if (twoOrMore && last == u'%' && ParentWidth() == 0) {
            // The parent has no width yet, so a percentage cannot be turned into a length: "25%"
            // keeps share 25 and widthKind 2 with width 0.
            width = 0, share = IntBefore(v), widthKind = 2;
        } else {
            width = Length(ParentWidth(), v);
            // A percentage of a known width keeps both the length and its share, so the share is
            // still there if widths are worked out again.
            if (twoOrMore && last == u'%') share = IntBefore(v), widthKind = 2;
        }
    }
    v = list.GetValue(u"height", found);
    if (found) {
        if (EqualsNoCase(v, u"fit-area")) {
            // -1 is a marker, not a length. TPRTFOParagraph::CreateAreas replaces it with the room
            // left in its region or the height of the containing area, and sets explicitHeight
            // only then.
            height = -1;
        } else {
            height = Length(ParentHeight(), v);
            // Lets layout tell a given height from the default 0; a paragraph passes it on as its
            // area's fixed height.
            explicitHeight = true;
        }
    }
    v = list.GetValue(u"min-height", found);
    if (found) minHeight = Length(ParentHeight(), v);
}

// The general attributes are read before those for single sides, so the latter win whatever their
// order in the list: border-width read as 100 and border-width-left as 300 give 300 on the left
// and 100 elsewhere.
void TPRTFOObj::ParseBorderAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"border-width", found);
    if (found) {
        const int32_t w = Length(0, v);
        borderWidths = {w, w, w, w};
    }
    v = list.GetValue(u"border-color", found);
    if (found) {
        const std::string c = Renderer().ParseColorCode(v);
        borderColors = {c, c, c, c};
    }
    // Each row ties an attribute name to the member it fills, so one loop serves all four sides.
    const struct {
        const char16_t* name;
        int32_t TIntRect::*side;
    } widths[] = {{u"border-width-right", &TIntRect::right},
                  {u"border-width-left", &TIntRect::left},
                  {u"border-width-top", &TIntRect::top},
                  {u"border-width-bottom", &TIntRect::bottom}};
    for (const auto& w : widths) {
        v = list.GetValue(w.name, found);
        if (found) borderWidths.*w.side = Length(0, v);
    }
    const struct {
        const char16_t* name;
        std::string TBorderColors::*side;
    } colours[] = {{u"border-color-top", &TBorderColors::top},
                   {u"border-color-bottom", &TBorderColors::bottom},
                   {u"border-color-left", &TBorderColors::left},
                   {u"border-color-right", &TBorderColors::right}};
    for (const auto& c : colours) {
        v = list.GetValue(c.name, found);
        if (found) borderColors.*c.side = Renderer().ParseColorCode(v);
    }
}

// As with borders, the general margin comes first and single sides override it. Both spellings are
// accepted, and where a list has both, margin-left wins over left-margin because it stands later
// in the table.
void TPRTFOObj::ParseMarginAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"margin", found);
    if (found) {
        const int32_t m = Length(0, v);
        margins = {m, m, m, m};
    }
    const struct {
        const char16_t* name;
        int32_t TIntRect::*side;
    } sides[] = {{u"left-margin", &TIntRect::left},   {u"right-margin", &TIntRect::right},
                 {u"top-margin", &TIntRect::top},     {u"bottom-margin", &TIntRect::bottom},
                 {u"margin-left", &TIntRect::left},   {u"margin-right", &TIntRect::right},
                 {u"margin-top", &TIntRect::top},     {u"margin-bottom", &TIntRect::bottom}};
    for (const auto& s : sides) {
        v = list.GetValue(s.name, found);
        if (found) margins.*s.side = Length(0, v);
    }
}

// The hyphenated names are read after the older spellings and win when both are present.
// ParseFontSize is given size2 and not the current size, so the second reading does not build on
// the first.
void TPRTFOObj::ParseFontAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"fontname", found);
    if (found) font.family = v;
    v = list.GetValue(u"font-family", found);
    if (found) font.family = v;
    v = list.GetValue(u"fontsize", found);
    if (found) font.size = Renderer().ParseFontSize(font.size2, v);
    v = list.GetValue(u"font-size", found);
    if (found) font.size = Renderer().ParseFontSize(font.size2, v);
    v = list.GetValue(u"fontcolor", found);
    if (found) font.colour = Renderer().ParseColorCode(v);
    v = list.GetValue(u"font-weight", found);
    if (found) font.weight = static_cast<int16_t>(ParseFontWeight(v, false));
    v = list.GetValue(u"font-style", found);
    if (found) font.italic = EqualsNoCase(v, u"italic") ? 1 : 0;
    v = list.GetValue(u"underline", found);
    if (found) {
        // Values other than "single" remove the underline; the other flag bits stay as they are.
        if (EqualsNoCase(v, u"single"))
            font.flags |= kFontUnderline;
        else
            font.flags &= ~uint32_t{kFontUnderline};
    }
}

void TPRTFOObj::ParseParagraphAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"align", found);
    if (found) alignment = ParseAlignment(v);
    v = list.GetValue(u"dir", found);
    if (found) direction = ParseDirection(v);
    v = list.GetValue(u"left-indent", found);
    if (found) leftIndent = Length(0, v);
    v = list.GetValue(u"first-indent", found);
    // Without first-indent the first line follows the left indent, so this must come after
    // left-indent is read. It is assigned on each call, which means a list with neither attribute
    // still resets it to the current left indent.
    firstLineIndent = found ? Length(0, v) : leftIndent;
    v = list.GetValue(u"right-indent", found);
    if (found) rightIndent = Length(0, v);
    // Negative values stand for percentages inside: one given negative would be read as a
    // line hundreds of times its font's height.
    auto negative = [&](const char16_t* name) {
        // Tests whatever v holds now, so it must be called straight after the GetValue it checks.
        // A rejected value is reported if there is a driver, and the field keeps its former value.
        const uwstring t = Trim(v);
        if (t.isEmpty() || t.charAt(0) != u'-') return false;
        if (TPRTOutputDriver* driver = Renderer().GetDriver())
            driver->ReportDrawingProblem(uwstring(name) + u" \"" + t + u"\" is negative: not used");
        return true;
    };
    v = list.GetValue(u"line-spacing", found);
    if (found && !negative(u"Line spacing")) {
        lineSpacing = Length(-100, v);
        // A result of 0 is replaced by -100, which stands for 100 percent and is also the field's
        // default.
        if (lineSpacing == 0) lineSpacing = -100;
    }
    v = list.GetValue(u"line-height", found);
    if (found && !negative(u"Line height")) {
        lineHeight = Length(-100, v);
        if (lineHeight == 0) lineHeight = -100;
    }
    v = list.GetValue(u"wrap-option", found);
    if (found) wrapOption = ParseOverflowMode(v);
    list.GetValue(u"auto-font-size", found);
    // Presence alone switches this on; the value is not looked at, unlike AUTO_FONTSIZE in
    // SetAttribute.
    if (found) autoFontSize = true;
    v = list.GetValue(u"background-fill-style", found);
    // The hatch line settings are read only together with this style; without it they are ignored.
    if (found && EqualsNoCase(v, u"horizontal-hatch")) {
        backgroundFill.fillStyle = 2;
        v = list.GetValue(u"hatch-line-width", found);
        if (found) backgroundFill.hatchLineWidth = Length(0, v);
        v = list.GetValue(u"hatch-line-spacing", found);
        if (found) backgroundFill.hatchLineSpacing = Length(0, v);
        v = list.GetValue(u"hatch-line-color", found);
        if (found) backgroundFill.hatchLineColor = Renderer().ParseColorCode(v);
    }
    v = list.GetValue(u"horizontal-fill", found);
    if (found) {
        const int32_t kindOfFill =
            Lookup(v, {{u"cdot", 3}, {u"dot", 4}, {u"bar", 6}, {u"hash", 5}, {u"asterisk", 7}}, 0);
        // 0 means an unknown word, which leaves an earlier fill in place. Horizontal and vertical
        // fills draw on one series of codes, 3 to 7 and 8 to 9, so a code must not be used twice.
        if (kindOfFill) backgroundFill.horizontalFill = kindOfFill;
    }
    v = list.GetValue(u"vertical-fill", found);
    if (found) {
        const int32_t kindOfFill = Lookup(v, {{u"Z", 8}, {u"X", 9}}, 0);
        if (kindOfFill) backgroundFill.verticalFill = kindOfFill;
    }
    v = list.GetValue(u"bgcolor", found);
    if (found) backgroundColor = Renderer().ParseColorCode(v);
    v = list.GetValue(u"render-type", found);
    if (found) renderType = ParseVisibility(v);
}

void TPRTFOObj::ParseContextAttributes(const TUWArgStringList& list) {
    // The context is kept only for documents that have render meta information; otherwise both
    // attributes are ignored.
    if (!FDocument || !FDocument->GetRenderMetaInfo()) return;
    bool found = false;
    uwstring v = list.GetValue(u"context", found);
    if (found) context = v;
    v = list.GetValue(u"template", found);
    if (found) {
        // The template is joined to whatever context the object has by now, so context "a" with
        // template "b" gives "a:b", and a template alone stands without a colon.
        if (!context.isEmpty()) context.append(u':');
        context.append(v);
    }
}

// The calls are virtual, and the specific and area groups are empty hooks for derived classes. The
// font group is not read here: paragraphs and inline paragraphs override this method with an order
// that includes it.
void TPRTFOObj::ApplyAttributes(const TUWArgStringList& list) {
    ParsePositionAttributes(list);
    ParseBorderAttributes(list);
    ParseMarginAttributes(list);
    ParseSpecificAttributes(list);
    ParseParagraphAttributes(list);
    ParseAreaAttributes(list);
    ParseContextAttributes(list);
}

// --- report attributes -------------------------------------------------------------------

int32_t TPRTFOObj::SetAttribute(const uwstring& name, const uwstring& value) {
    // Names are matched without regard to case. A name that no branch takes ends in kAttrUnknown.
    auto is = [&](const char16_t* n) { return EqualsNoCase(name, n); };
    const bool empty = value.isEmpty();
    // An empty value yields 0 here, so the tests for "*" and "%" fail and IntBefore is not called
    // on it.
    const char16_t last = empty ? 0 : value.charAt(value.length() - 1);
    if (is(u"ID")) {
        id = value;
    } else if (is(u"LEFT")) {
        left = Length(ParentWidth(), value);
    } else if (is(u"TOP")) {
        top = Length(ParentHeight(), value);
    } else if (is(u"WIDTH")) {
        // A root has nothing to take a share of, so the closing sign is not examined.
        if (!FParent) {
            width = Length(0, value);
        } else if (last == u'*') {
            share = IntBefore(value), widthKind = 1, width = 0;
        } else if (last == u'%') {
            share = IntBefore(value), widthKind = 2, width = Length(ParentWidth(), value);
        } else {
            width = Length(ParentWidth(), value);
        }
    } else if (is(u"HEIGHT")) {
        height = Length(ParentHeight(), value);
        explicitHeight = true;
    } else if (is(u"ASPECT_X")) {
        aspectX = StrToIntDef(Trim(value), 0);
    } else if (is(u"ASPECT_Y")) {
        aspectY = StrToIntDef(Trim(value), 0);
    } else if (is(u"MIN_HEIGHT")) {
        minHeight = Length(ParentHeight(), value);
    } else if (is(u"ALIGN")) {
        const int32_t a =
            Lookup(value, {{u"LEFT", 0}, {u"RIGHT", 1}, {u"START", 5}, {u"END", 6}, {u"CENTER", 2}, {u"JUSTIFY", 3}}, -1);
        // An unknown word leaves the alignment as it was. The table is narrower than that of
        // ParseAlignment: "CENTERED" is not accepted here.
        if (a < 0) return kAttrUnknown;
        alignment = a;
    } else if (is(u"WRAP_OPTION")) {
        wrapOption = ParseOverflowMode(value);
    } else if (is(u"LINE_SPACING")) {
        lineSpacing = Length(-100, value);
    } else if (is(u"LINE_HEIGHT")) {
        lineHeight = Length(-100, value);
        if (lineHeight == 0) lineHeight = -100;
    } else if (is(u"FONT") || is(u"FACE")) {
        // The comma keeps both steps under the condition: an empty name changes nothing, and a new
        // one is handed to the renderer at once.
        if (!empty) font.family = value, SelectFont();
    } else if (is(u"FONT_SIZE") || is(u"SIZE")) {
        if (!empty) font.size = Renderer().ParseFontSize(font.size2, value), SelectFont();
    } else if (is(u"FONT_STYLE")) {
        if (empty) return kAttrOk;
        const int32_t style = Lookup(value,
                                     {{u"BOLD", 1}, {u"NOBOLD", 2}, {u"ITALIC", 3}, {u"NOITALIC", 4}, {u"UNDERLINE", 5},
                                      {u"NOUNDERLINE", 6}, {u"STRIKEOUT", 7}, {u"NOSTRIKEOUT", 8}, {u"NORMAL", 9}},
                                     0);
        switch (style) {
            case 1: font.weight = 700; break;
            case 2: font.weight = 400; break;
            case 3: font.italic = 1; break;
            case 4: font.italic = 0; break;
            case 5: font.flags |= kFontUnderline; break;
            case 6: font.flags &= ~uint32_t{kFontUnderline}; break;
            case 7: font.flags |= kFontStrikeout; break;
            case 8: font.flags &= ~uint32_t{kFontStrikeout}; break;
            // NORMAL resets weight and slant only; underline and strikeout stay until their own NO
            // words remove them.
            case 9: font.italic = 0, font.weight = 400; break;
            default: break;
        }
        SelectFont();
        // An unknown style has changed nothing by now, but the current font has still been
        // selected again.
        return style ? kAttrOk : kAttrBadValue;
    } else if (is(u"FONT_WEIGHT")) {
        if (!empty) font.weight = static_cast<int16_t>(ParseFontWeight(value, false)), SelectFont();
    } else if (is(u"FONT_COLOR")) {
        font.colour = Renderer().ParseColorCode(value);
    } else if (is(u"AUTO_FONTSIZE")) {
        autoFontSize = EqualsNoCase(value, u"TRUE") || value == uwstring(u"1");
    } else if (is(u"BORDER_WIDTH")) {
        const int32_t w = Length(ParentWidth(), value);
        borderWidths = {w, w, w, w};
    } else if (is(u"BORDER_WIDTH_LEFT")) {
        borderWidths.left = Length(ParentWidth(), value);
    } else if (is(u"BORDER_WIDTH_RIGHT")) {
        borderWidths.right = Length(ParentWidth(), value);
    } else if (is(u"BORDER_WIDTH_TOP")) {
        // Top and bottom are read against the parent's height, left, right and the all-sides form
        // against its width; the margins below do the same. The layout XML parsers pass 0 as the
        // reference instead.
        borderWidths.top = Length(ParentHeight(), value);
    } else if (is(u"BORDER_WIDTH_BOTTOM")) {
        borderWidths.bottom = Length(ParentHeight(), value);
    } else if (is(u"BORDER_COLOR")) {
        const std::string c = Renderer().ParseColorCode(value);
        borderColors = {c, c, c, c};
    } else if (is(u"BORDER_COLOR_LEFT")) {
        borderColors.left = Renderer().ParseColorCode(value);
    } else if (is(u"BORDER_COLOR_TOP")) {
        borderColors.top = Renderer().ParseColorCode(value);
    } else if (is(u"BORDER_COLOR_RIGHT")) {
        borderColors.right = Renderer().ParseColorCode(value);
    } else if (is(u"BORDER_COLOR_BOTTOM")) {
        borderColors.bottom = Renderer().ParseColorCode(value);
    } else if (is(u"MARGIN")) {
        const int32_t m = Length(ParentWidth(), value);
        margins = {m, m, m, m};
    } else if (is(u"MARGIN_LEFT")) {
        margins.left = Length(ParentWidth(), value);
    } else if (is(u"MARGIN_RIGHT")) {
        margins.right = Length(ParentWidth(), value);
    } else if (is(u"MARGIN_TOP")) {
        margins.top = Length(ParentHeight(), value);
    } else if (is(u"MARGIN_BOTTOM")) {
        margins.bottom = Length(ParentHeight(), value);
    } else if (is(u"BACKGROUND_FILL")) {
        backgroundColor = Renderer().ParseColorCode(value);
    } else if (is(u"ORIENTATION")) {
        // Trimmed here because ParseOrientation compares names exactly as it gets them.
        orientation = ParseOrientation(Trim(value));
    } else if (is(u"RENDER_TYPE")) {
        renderType = ParseVisibility(value);
    } else if (is(u"OBJECT_ID")) {
        objectId = value;
    } else {
        return kAttrUnknown;
    }
    return kAttrOk;
}

// --- text, clones and rebuilding from areas ----------------------------------------------

TPRTFOText::TPRTFOText(TPRTFOObj* parent, const uwstring& t, TLayoutContext* document)
    : TPRTFOObj(parent, document), text(t) {
    // The base constructor has already put the object into the parent's list as kFOPlain. Other
    // code casts to TPRTFOText on the strength of this kind, so it must be set here.
    kind = kFOText;
}

void TPRTFOObj::AddText(const uwstring& text) {
    auto* child = new TPRTFOText(this, text);
    child->font = font;
    // The flag follows the document's current state and is cleared explicitly otherwise, because
    // the font just copied may carry it from this object.
    if (FDocument && FDocument->InVariableElement())
        child->font.flags |= kFontVariableText;
    else
        child->font.flags &= ~uint32_t{kFontVariableText};
}

// A field added to the class has to be added here too, or clones lose it. The identifiers id and
// objectId, the parent, the children and the count are not copied; fields of derived classes are
// copied by their Clone overrides.
void TPRTFOObj::CopyFieldsTo(TPRTFOObj* copy) const {
    copy->kind = kind;
    copy->FDocument = FDocument;
    copy->margins = margins;
    copy->borderWidths = borderWidths;
    copy->backgroundColor = backgroundColor;
    copy->borderColors = borderColors;
    copy->font = font;
    copy->breakControl = breakControl;
    copy->alignment = alignment;
    copy->leftIndent = leftIndent;
    copy->firstLineIndent = firstLineIndent;
    copy->rightIndent = rightIndent;
    copy->lineSpacing = lineSpacing;
    copy->lineHeight = lineHeight;
    copy->autoFontSize = autoFontSize;
    copy->orientation = orientation;
    copy->direction = direction;
    copy->wrapOption = wrapOption;
    copy->renderType = renderType;
    copy->backgroundFill = backgroundFill;
    copy->left = left;
    copy->top = top;
    copy->specifiedWidth = specifiedWidth;
    copy->width = width;
    copy->share = share;
    copy->height = height;
    copy->aspectX = aspectX;
    copy->aspectY = aspectY;
    copy->minHeight = minHeight;
    copy->explicitHeight = explicitHeight;
    copy->widthKind = widthKind;
    copy->context = context;
}

// NewEmpty makes the copy in the object's own class without a parent, so nothing is inherited and
// the fields come from this object alone. The caller owns the copy's single reference until it
// passes it to Adopt. Derived overrides cast the result, so a class with such an override needs a
// matching NewEmpty.
TPRTFOObj* TPRTFOObj::Clone() {
    TPRTFOObj* copy = NewEmpty();
    CopyFieldsTo(copy);
    for (size_t i = 0; i < FChildren.size(); ++i) {
        // Detached entries are skipped, so a clone's slots are packed even where the original's
        // are not.
        if (TPRTFOObj* child = FChildren[i]) copy->AppendChild(child->Clone());
    }
    return copy;
}

// Takes over box and paragraph settings but neither font nor position and size; TPRTFOParagraph
// resets the latter in its override.
void TPRTFOObj::CopyBoxFrom(TPRTArea* area) {
    if (!area || static_cast<void*>(area) == static_cast<void*>(this)) return;
    margins = area->margins;
    borderWidths = area->borderWidths;
    backgroundColor = area->backgroundColor;
    borderColors = area->borderColors;
    breakControl = area->breakControl;
    alignment = area->alignment;
    leftIndent = area->leftIndent;
    firstLineIndent = area->firstLineIndent;
    rightIndent = area->rightIndent;
    lineSpacing = area->lineSpacing;
    lineHeight = area->lineHeight;
    autoFontSize = area->autoFontSize != 0;
    orientation = area->orientation;
    direction = area->direction != 0;
    wrapOption = area->wrapOption;
    renderType = area->renderType;
    backgroundFill = area->backgroundFill;
}

void TPRTFOObj::SetTextFrom(TPRTArea* area) {
    if (!area) return;
    const uwstring text = area->GetText();
    // Only these two kinds are cast to TPRTText; for other areas the object keeps its own font.
    if (area->kind == kAreaText || area->kind == kAreaSpace) {
        font = static_cast<TPRTText*>(area)->attributes;
        // Must happen before AddText, which takes the variable flag from the document and not from
        // the font: without this step a variable text would lose its flag.
        if (FDocument) FDocument->SetVariableElement((font.flags & kFontVariableText) != 0);
    }
    AddText(text);
}

}  // namespace qvt
