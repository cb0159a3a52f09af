#include "layout/foparagraph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "api/textutil.h"
#include "fonts/paragraphtext.h"
#include "layout/fieldarea.h"
#include "layout/fogroup.h"
#include "layout/linearea.h"
#include "layout/listarea.h"
#include "layout/listmarker.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"

namespace qvt {

namespace {

int32_t SaturateParaObject(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool IsLineFeed(const TPRTFOObj* o) {
    return o->kind == kFOText && static_cast<const TPRTFOText*>(o)->IsLineFeed();
}

bool IsRunText(const TPRTFOObj* o) { return o->kind == kFOText && !IsLineFeed(o); }

// Paragraphs and inline paragraphs read their groups in this order; a border on one side
// brings a margin that explicit margins then override.
void ApplyParagraphOrder(TPRTFOObj& o, const TUWArgStringList& list) {
    o.ParsePositionAttributes(list);
    o.ParseBorderAttributes(list);
    if (o.borderWidths.left > 0) o.margins.left = 4000;
    if (o.borderWidths.right > 0) o.margins.right = 3000;
    o.ParseMarginAttributes(list);
    o.ParseSpecificAttributes(list);
    o.ParseFontAttributes(list);
    o.ParseParagraphAttributes(list);
    o.ParseContextAttributes(list);
}

// A justified line before a block or at the end is drawn unstretched.
void UnstretchLastLine(TPRTArea* area) {
    const std::vector<TPRTArea*> children = area->Children();
    if (!children.empty() && children.back()->kind == kAreaLine && children.back()->alignment == 3)
        children.back()->alignment = 4;
}

// A paragraph, heading or block inside another paragraph or an item: a block of its own,
// stacked under the lines before it, so that it neither draws over them nor runs on in the
// last of them.
void LayoutParagraphChild(TPRTFOObj* child, TPRTArea* a, TLayoutContext* document) {
    UnstretchLastLine(a);
    auto* inlinePara = new TPRTInlineParaArea(a, document);
    inlinePara->left = SaturateParaObject(int64_t{a->left} + a->margins.left);
    inlinePara->width = SaturateParaObject(int64_t{a->width} - a->margins.left - a->margins.right);
    inlinePara->lineHeight = child->lineHeight;
    if (child->kind != kFOParagraph) {
        child->CreateAreas(inlinePara);
        return;
    }
    auto* inner = new TPRTParagraphArea(inlinePara, document);
    inner->left = inlinePara->left;
    inner->width = inlinePara->width;
    child->CreateAreas(inner);
    inner->ComputeHeight();
}

bool IsParagraphKind(int32_t k) { return k == kFOInlineParagraph || k == kFOParagraph; }

// A table inside a paragraph or item, under the lines before it.
void LayoutTableChild(TPRTFOObj* child, TPRTArea* a, TLayoutContext* document) {
    UnstretchLastLine(a);
    auto* table = new TPRTInlineTableArea(a, document);
    table->availableWidth = a->width;
    table->lineHeight = child->lineHeight;
    child->CreateAreas(table);
}

// Lays out one child of a paragraph or item: blocks and tables stand under what came before,
// positioned content is drawn at its place when the lines around it are.
void LayoutInParagraph(TPRTFOObj* child, TPRTArea* a, TLayoutContext* document) {
    if (IsParagraphKind(child->kind))
        LayoutParagraphChild(child, a, document);
    else if (child->kind == kFOTable)
        LayoutTableChild(child, a, document);
    else if (child->kind == kFODelayed)
        child->CreateAreas(new TPRTDelayedLayout(a, document, nullptr));
    else if (child->kind == kFOVertSpace)
        child->CreateAreas(new TPRTVertSpace(a, document));
    else
        child->CreateAreas(a);
}

void ReleaseLast(TPRTArea* area) {
    const std::vector<TPRTArea*> children = area->Children();
    if (children.empty()) return;
    children.back()->Detach();
    children.back()->Release();
}

// The paragraph layout's view of a paragraph area.
class TAreaLines : public TParagraphArea {
public:
    TAreaLines(TPRTArea* area) : FArea(area) {}
    int32_t GetInnerWidth() const override {
        return SaturateParaObject(int64_t{FArea->width} - FArea->margins.left - FArea->margins.right - FArea->leftIndent -
                        FArea->rightIndent);
    }
    TLineArea* CreateLineArea(bool firstLine) override {
        auto* line = new TPRTLineArea(FArea, FArea->Document(), firstLine);
        line->top = FArea->height;
        return line;
    }
    TPRTArea* Area() const { return FArea; }

private:
    TPRTArea* FArea;
};

// A text object as the paragraph layout collects it.
class TTextInline : public TInlineText {
public:
    TTextInline(TPRTFOText* text, TPRTArea* area) : FText(text), FArea(area) {}
    uwstring GetText() const override { return FText->text; }
    const TFontAttributes& GetFontAttributes() const override { return FText->font; }
    void CreateAreas(TParagraphArea*) override { FText->CreateAreas(FArea); }

private:
    TPRTFOText* FText;
    TPRTArea* FArea;
};

TParagraphAttributes AttributesOf(const TPRTFOObj& o) {
    TParagraphAttributes a;
    a.alignment = o.alignment;
    a.leftIndent = o.leftIndent;
    a.firstLineIndent = o.firstLineIndent;
    a.rightIndent = o.rightIndent;
    a.further[0] = o.lineSpacing;
    a.further[1] = o.lineHeight;
    a.bidi[0] = o.direction ? 1 : 0;
    return a;
}

// Any block object as the paragraph layout's paragraph.
class TObjectParagraph : public TParagraphObject {
public:
    explicit TObjectParagraph(const TPRTFOObj& o) : FInsets(o.breakControl), FAttributes(AttributesOf(o)) {}
    const TParagraphInsets& GetInsets() const override { return FInsets; }
    const TParagraphAttributes& GetAttributes() const override { return FAttributes; }

private:
    TParagraphInsets FInsets;
    TParagraphAttributes FAttributes;
};

}  // namespace

size_t LayoutTextCollection(const TPRTFOObj& owner, const std::vector<TPRTFOObj*>& children, size_t first,
                            TPRTArea* area) {
    // Texts up to the next "\n" are shaped and broken as one paragraph.
    auto* asParagraph = dynamic_cast<const TParagraphObject*>(&owner);
    TObjectParagraph fallback(owner);
    TAreaLines lines(area);
    std::vector<std::unique_ptr<TTextInline>> inlines;
    TParagraphText collected;
    collected.Init(asParagraph ? asParagraph : &fallback);
    size_t j = first;
    for (; j < children.size() && children[j] && IsRunText(children[j]); ++j) {
        inlines.push_back(std::make_unique<TTextInline>(static_cast<TPRTFOText*>(children[j]), area));
        collected.AddTextRun(inlines.back().get());
    }
    // Right-to-left text is reordered for display by the joint layout alone, whatever its script.
    if (collected.HasComplexScript() || collected.HasRightToLeft())
        collected.Layout(&lines);
    else
        collected.CreateRunAreas(&lines);
    return j;
}

bool TextGroupNeedsShaping(const std::vector<TPRTFOObj*>& children, size_t first) {
    for (size_t j = first; j < children.size() && children[j] && IsRunText(children[j]); ++j) {
        const uwstring& text = static_cast<const TPRTFOText*>(children[j])->text;
        if (HoldsRightToLeft(text) || HoldsComplexScript(text)) return true;
    }
    return false;
}

int32_t AspectHeight(int32_t aspectX, int32_t aspectY, int32_t width) {
    if (aspectX == 0 || aspectY == 0) return 0;
    return SaturateParaObject(int64_t{aspectY} * width / aspectX);
}

// --- paragraph -----------------------------------------------------------------------------

TPRTFOParagraph::TPRTFOParagraph(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOParagraph;
    margins = TIntRect{0, 3000, 0, 3000};
    autoFontSize = false;
    if (!parent) return;
    width = parent->width;
    autoFontSize = parent->autoFontSize;
    font = parent->font;
    if (Document() && Document()->GetLayoutVersion() >= 3.0) breakControl = parent->breakControl;
}

void TPRTFOParagraph::ParseSpecificAttributes(const TUWArgStringList& list) {
    bool found = false;
    int32_t v = list.GetIntValue(u"orphans", found);
    if (found) breakControl.values[0] = v;
    v = list.GetIntValue(u"widows", found);
    if (found) breakControl.values[1] = v;
}

void TPRTFOParagraph::ApplyAttributes(const TUWArgStringList& list) { ApplyParagraphOrder(*this, list); }

TPRTFOObj* TPRTFOParagraph::Clone() {
    auto* copy = static_cast<TPRTFOParagraph*>(TPRTFOObj::Clone());
    copy->keepTogether = keepTogether;
    return copy;
}

void TPRTFOParagraph::CopyBoxFrom(TPRTArea* area) {
    TPRTFOObj::CopyBoxFrom(area);
    if (!area) return;
    left = top = height = minHeight = 0;
    explicitHeight = false;
    specifiedWidth = area->specifiedWidth;
    // Without a width of its own it takes the width of whatever it is laid out in next, as
    // markup does: the width it had belongs to the page it was made for.
    width = area->specifiedWidth;
    widthFromArea = area->specifiedWidth == 0;
}

void TPRTFOParagraph::SetAvailableWidth(TPRTArea* area) {
    if (!area || (width != 0 && !widthFromArea)) return;
    width = area->width;
    widthFromArea = true;
}

const TParagraphAttributes& TPRTFOParagraph::GetAttributes() const {
    FAttributes = AttributesOf(*this);
    return FAttributes;
}

int32_t TPRTFOParagraph::CreateAreas(TPRTArea* a) {
    if (!a) return 0;
    a->name = id;
    a->objectId = objectId;
    a->fieldMark = context;
    SetAvailableWidth(a);
    if (height == -1) {
        // fit-area: as high as the room its parent area has left.
        const TPRTArea* container = a->Parent();
        if (Parent() && Parent()->kind == kFORegion && container && container->kind == kAreaRegion)
            height = static_cast<const TPRTRegionArea*>(container)->remainingHeight;
        else
            height = container ? container->height : 0;
        explicitHeight = true;
        if (Parent() && Parent()->autoFontSize) autoFontSize = true;
    }
    a->specifiedWidth = specifiedWidth;
    a->width = width;
    a->height = height;
    a->minimumHeight = minHeight;
    if (explicitHeight) a->fixedHeight = height;
    if (aspectX != 0 && aspectY != 0) a->fixedHeight = AspectHeight(aspectX, aspectY, width);
    CopyParagraphBox(*this, *a, true);
    if (height != 0)
        FixedHeightLayout(a, height);
    else
        FreeLayout(a);
    UnstretchLastLine(a);
    a->lineCount = a->ChildCount();
    return 0;
}

void TPRTFOParagraph::FreeLayout(TPRTArea* a) {
    TLayoutContext* document = Document() ? Document() : a->Document();
    const std::vector<TPRTFOObj*> children = Children();
    for (size_t i = 0; i < children.size(); ++i) {
        TPRTFOObj* child = children[i];
        const int32_t k = child->kind;
        if (IsParagraphKind(k)) {
            LayoutParagraphChild(child, a, document);
            continue;
        }
        if (k == kFOTable || k == kFOUnorderedList || k == kFOOrderedList || k == kFOSVGImage) {
            UnstretchLastLine(a);
            TPRTArea* block = nullptr;
            if (k == kFOTable) {
                auto* table = new TPRTInlineTableArea(a, document);
                table->availableWidth = a->width;
                block = table;
            } else if (k == kFOSVGImage) {
                block = new TPRTSVGArea(a, document);
            } else {
                block = new TPRTListArea(a, document);
            }
            block->lineHeight = child->lineHeight;
            child->CreateAreas(block);
            continue;
        }
        if (k == kFODelayed) {
            child->CreateAreas(new TPRTDelayedLayout(a, document, nullptr));
            continue;
        }
        if (k == kFOVertSpace) {
            child->CreateAreas(new TPRTVertSpace(a, document));
            continue;
        }
        if (k == kFOField) {
            auto* field = new TPRTFieldArea(a, document);
            field->fieldNode = child->GetFieldNode();
            child->CreateAreas(field);
            continue;
        }
        if (document && IsRunText(child) &&
            (document->GetLayoutVersion() > 5.0 || TextGroupNeedsShaping(children, i))) {
            i = LayoutTextCollection(*this, children, i, a) - 1;
            continue;
        }
        child->CreateAreas(a);
    }
}

void TPRTFOParagraph::FillFixed(TPRTArea* a) {
    TLayoutContext* document = Document() ? Document() : a->Document();
    const std::vector<TPRTFOObj*> children = Children();
    for (size_t i = 0; i < children.size(); ++i) {
        TPRTFOObj* child = children[i];
        if (child->kind == kFOTable) {
            auto* table = new TPRTInlineTableArea(a, document);
            table->availableWidth = a->width;
            table->lineHeight = child->lineHeight;
            child->CreateAreas(table);
        } else if (child->kind == kFOField) {
            auto* field = new TPRTFieldArea(a, document);
            field->fieldNode = child->GetFieldNode();
            child->CreateAreas(field);
        } else if (IsLineFeed(child) && i + 1 == children.size() && children.size() > 1) {
            // A closing line feed would only add an empty line that has no room.
        } else {
            child->CreateAreas(a);
        }
    }
}

void TPRTFOParagraph::FixedHeightLayout(TPRTArea* a, int32_t h) {
    TLayoutContext* document = Document() ? Document() : a->Document();
    const double t0 = document ? document->GetTextFactor() : 1.0;
    const double size = font.size;
    auto fits = [&]() { return a->GetContentHeight() <= h; };
    FillFixed(a);
    if (!autoFontSize || !document) {
        while (!fits() && a->ChildCount() > 0) ReleaseLast(a);
        return;
    }
    if (fits() || t0 * size < 2.0) return;
    // Each round shrinks the text by one point of the object's own size and stops at the
    // first size that fits or whose effective size falls below 2 points. Smaller text never
    // takes more room, so that round is found by bisection instead of one layout per point.
    auto stops = [&](int64_t k) { return (size - static_cast<double>(k)) * t0 < 2.0; };
    int64_t last = static_cast<int64_t>(std::floor(std::clamp(size - 2.0 / t0, 0.0, 1e15))) + 1;
    while (last > 1 && stops(last - 1)) --last;
    while (!stops(last)) ++last;
    auto layoutAt = [&](int64_t k) {
        a->ReleaseChildren();
        document->SetTextFactor((size - static_cast<double>(k)) * t0 / size);
        FillFixed(a);
        return fits();
    };
    int64_t lo = 1, hi = last;
    int64_t laidOut = 0;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        laidOut = mid;
        if (layoutAt(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (laidOut != lo) layoutAt(lo);
    document->SetTextFactor(t0);
}

// --- field ---------------------------------------------------------------------------------

TPRTFOField::TPRTFOField(TPRTFOObj* parent, TXMLFieldNode* node, TLayoutContext* document)
    : TPRTFOParagraph(parent, document), fieldNode(node) {
    kind = kFOField;
}

TPRTFOObj* TPRTFOField::Clone() {
    auto* copy = static_cast<TPRTFOField*>(TPRTFOParagraph::Clone());
    copy->fieldNode = fieldNode;
    return copy;
}

void TPRTFOField::SetAvailableWidth(TPRTArea* area) {
    if (!area || (width != 0 && !widthFromArea)) return;
    width = SaturateParaObject(int64_t{area->width} - area->margins.left - area->margins.right);
    widthFromArea = true;
}

// --- inline paragraph ----------------------------------------------------------------------

TPRTFOInlineParagraph::TPRTFOInlineParagraph(TPRTFOObj* parent, TLayoutContext* document)
    : TPRTFOObj(parent, document) {
    kind = kFOInlineParagraph;
}

void TPRTFOInlineParagraph::ApplyAttributes(const TUWArgStringList& list) { ApplyParagraphOrder(*this, list); }

int32_t TPRTFOInlineParagraph::CreateAreas(TPRTArea* a) {
    if (!a) return 0;
    auto* p = new TPRTParagraphArea(a, Document() ? Document() : a->Document());
    // It wraps at the width of the box it is laid out in: a cell or item has none yet when
    // the element starts, or the whole row's, and a width of its own stays inside the box.
    p->width = width > 0 && (a->width <= 0 || width <= a->width) ? width : std::max(0, a->width);
    p->minimumHeight = minHeight;
    CopyParagraphBox(*this, *p, true);
    TLayoutContext* document = Document() ? Document() : a->Document();
    for (TPRTFOObj* child : Children()) LayoutInParagraph(child, p, document);
    return 0;
}

// --- lists ---------------------------------------------------------------------------------

TPRTFOList::TPRTFOList(TPRTFOObj* parent, int32_t k, int32_t type, TLayoutContext* document)
    : TPRTFOObj(parent, document), listType(type) {
    kind = k;
}

void TPRTFOList::ParseListAttributes(const TUWArgStringList& list) {
    bool found = false;
    const uwstring v = list.GetValue(u"type", found);
    if (found) listType = ParseListType(v, listType);
}

TPRTFOObj* TPRTFOList::Clone() {
    auto* copy = static_cast<TPRTFOList*>(TPRTFOObj::Clone());
    copy->listType = listType;
    copy->itemCount = itemCount;
    return copy;
}

int32_t TPRTFOList::CreateAreas(TPRTArea* a) {
    if (!a) return 0;
    TLayoutContext* document = Document() ? Document() : a->Document();
    const std::vector<TPRTFOObj*> children = Children();
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i]->kind == kFOListItem) {
            children[i]->CreateAreas(new TPRTListItemArea(a, document));
            continue;
        }
        // A header or footer given between the items takes no room among them.
        if (children[i]->kind == kFOQueue) {
            children[i]->CreateAreas(a);
            continue;
        }
        // What stands between the items prints there, in line with their content and
        // without a marker; white space between items is no more than that.
        size_t end = i;
        bool blank = true;
        for (; end < children.size() && children[end]->kind != kFOListItem && children[end]->kind != kFOQueue; ++end)
            blank = blank && children[end]->kind == kFOText &&
                    Trim(static_cast<const TPRTFOText*>(children[end])->text).isEmpty();
        if (!blank) {
            auto* item = new TPRTListItemArea(a, document);
            auto* content = new TPRTListItemParaArea(item, document);
            content->left += kListContentOffset;
            content->width -= kListContentOffset;
            for (size_t j = i; j < end; ++j) LayoutInParagraph(children[j], content, document);
        }
        i = end - 1;
    }
    return 0;
}

TPRTFOUnorderedList::TPRTFOUnorderedList(TPRTFOObj* parent, TLayoutContext* document)
    : TPRTFOList(parent, kFOUnorderedList, kListDisc, document) {}

TPRTFOOrderedList::TPRTFOOrderedList(TPRTFOObj* parent, TLayoutContext* document)
    : TPRTFOList(parent, kFOOrderedList, kListDecimal, document) {}

TPRTFOListItem::TPRTFOListItem(TPRTFOObj* list, TLayoutContext* document) : TPRTFOObj(list, document) {
    kind = kFOListItem;
    if (!list) return;
    // Counted by items: white space between them is a child of the list too.
    if (auto* owner = dynamic_cast<TPRTFOList*>(list)) {
        listType = owner->listType;
        number = ++owner->itemCount;
        return;
    }
    number = 0;
    for (const TPRTFOObj* child : list->Children()) number += child->kind == kFOListItem;
}

TPRTFOObj* TPRTFOListItem::Clone() {
    auto* copy = static_cast<TPRTFOListItem*>(TPRTFOObj::Clone());
    copy->listType = listType;
    copy->number = number;
    copy->continued = continued;
    return copy;
}

int32_t TPRTFOListItem::CreateAreas(TPRTArea* a) {
    auto* item = dynamic_cast<TPRTListItemArea*>(a);
    if (!item) return 0;
    item->margins = margins;
    TLayoutContext* document = Document() ? Document() : a->Document();
    TPRTListItemParaArea* content = nullptr;
    if (continued) {
        content = new TPRTListItemParaArea(item, document);
        content->left += kListContentOffset;
        content->width -= kListContentOffset;
    } else {
        markerText = ListMarkerText(listType, number);
        content = CreateListItemAreas(item, listType, number, document ? document->GetRenderer() : nullptr, font);
    }
    for (TPRTFOObj* child : Children()) LayoutInParagraph(child, content, document);
    return 0;
}

}  // namespace qvt
