/*
 * Turns groups, queues and delayed objects into layout areas. A group walks its children, makes an
 * area for each kind it knows, copies box and break settings into it and then calls the child's
 * CreateAreas to fill it; line counts and the largest break values are gathered on the way. Queues
 * and delayed objects instead put themselves into the area they are given, so their reference
 * counts must match what the area holds. Several break settings take effect only from layout
 * version 3.0.
 */
#include "layout/fogroup.h"

#include <algorithm>

#include "api/textutil.h"
#include "layout/fieldarea.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/pagearea.h"
#include "layout/pagemaster.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"

namespace qvt {

int32_t QueueKindFor(const uwstring& name, bool withBackgrounds) {
    static const struct {
        const char16_t* name;
        int32_t kind;
    } kinds[] = {
        {u"header-page", 4},
        {u"header-first-page", 5},
        {u"header-last-page", 6},
        {u"header-one-page", 7},
        {u"header-dynamic", 8},
        {u"footer-page", 9},
        {u"footer-first-page", 10},
        {u"footer-last-page", 11},
        {u"footer-one-page", 12},
        {u"footer-dynamic", 13},
        {u"header-page-background", 15},
        {u"header-first-page-background", 16},
        {u"header-last-page-background", 17},
        {u"header-one-page-background", 18},
        {u"footer-page-background", 19},
        {u"footer-first-page-background", 20},
        {u"footer-last-page-background", 21},
        {u"footer-one-page-background", 22},
    };
    for (const auto& k : kinds) {
        // The table must stay in ascending order of kind, because the search stops at the first
        // one above 13. So "header-page-background" gives 15 with backgrounds and kQueueNone
        // without.
        if (!withBackgrounds && k.kind > 13) break;
        if (EqualsNoCase(name, k.name)) return k.kind;
    }
    return kQueueNone;
}

// Width, height, font and break control are not copied; a caller that needs them sets them itself,
// as CreateAreas does for images.
void CopyParagraphBox(const TPRTFOObj& o, TPRTArea& a, bool withFill) {
    a.alignment = o.alignment;
    a.leftIndent = o.leftIndent;
    a.firstLineIndent = o.firstLineIndent;
    a.rightIndent = o.rightIndent;
    a.lineSpacing = o.lineSpacing;
    a.lineHeight = o.lineHeight;
    a.autoFontSize = o.autoFontSize ? 1 : 0;
    a.orientation = o.orientation;
    a.direction = o.direction ? 1 : 0;
    a.wrapOption = o.wrapOption;
    a.renderType = o.renderType;
    a.margins = o.margins;
    a.borderWidths = o.borderWidths;
    a.borderColors = o.borderColors;
    a.backgroundColor = o.backgroundColor;
    if (withFill) a.backgroundFill = o.backgroundFill;
}

// --- group ---------------------------------------------------------------------------------

TPRTFOGroup::TPRTFOGroup(TPRTFOObj* parent) : TPRTFOObj(parent) {
    kind = kFOGroup;
    margins = TIntRect{};
    if (!parent) return;
    width = parent->width;
    font = parent->font;
    // From version 3.0 the group starts with its parent's break control; CreateAreas later
    // replaces the first two values with those of its children.
    if (Document() && Document()->GetLayoutVersion() >= 3.0) breakControl = parent->breakControl;
}

TPRTFOGroup::TPRTFOGroup(TLayoutContext* document) : TPRTFOObj(nullptr, document) {
    kind = kFOGroup;
    margins = TIntRect{};
}

TPRTFOObj* TPRTFOGroup::Clone() {
    // The cast needs the base Clone to return a TPRTFOGroup, which is the type NewEmpty makes
    // here.
    auto* copy = static_cast<TPRTFOGroup*>(TPRTFOObj::Clone());
    copy->protect = protect;
    return copy;
}

int32_t TPRTFOGroup::CreateAreas(TPRTArea* area) {
    if (!area) return 0;
    TLayoutContext* document = Document() ? Document() : area->Document();
    const bool current = document && document->GetLayoutVersion() >= 3.0;
    // Cleared first, as keep only raises them: a second call would otherwise hold on to values of
    // children that have since changed.
    breakControl.values[0] = 0;
    breakControl.values[1] = 0;
    area->lineCount = 0;
    if (auto* group = dynamic_cast<TPRTGroupArea*>(area)) group->keepTogether = protect != 0 ? 1 : 0;
    // The group takes the largest value of its children: 2 and 5 give 5. Paragraphs and fields
    // count in every layout version, table rows only from 3.0, and images not at all.
    auto keep = [&](const TPRTFOObj* child) {
        breakControl.values[0] = std::max(breakControl.values[0], child->breakControl.values[0]);
        breakControl.values[1] = std::max(breakControl.values[1], child->breakControl.values[1]);
    };
    for (TPRTFOObj* child : Children()) {
        TPRTArea* made = nullptr;
        switch (child->kind) {
            case kFOTableRow: {
                auto* row = new TPRTTableRowArea(area, document);
                row->lineHeight = child->lineHeight;
                if (current) {
                    row->breakControl = child->breakControl;
                    // The third and fourth break values of a row serve as its orphans and widows.
                    row->tableOrphans = child->breakControl.values[2];
                    row->tableWidows = child->breakControl.values[3];
                    keep(child);
                }
                made = row;
                break;
            }
            case kFOParagraph:
            case kFOField: {
                TPRTParagraphArea* para;
                if (child->kind == kFOField) {
                    auto* field = new TPRTFieldArea(area, document);
                    field->fieldNode = child->GetFieldNode();
                    para = field;
                } else {
                    para = new TPRTParagraphArea(area, document);
                }
                CopyParagraphBox(*child, *para, true);
                if (current) para->breakControl = child->breakControl;
                keep(child);
                made = para;
                break;
            }
            case kFOImage: {
                auto* para = new TPRTParagraphArea(area, document);
                para->width = child->width;
                CopyParagraphBox(*child, *para, false);
                para->breakControl = child->breakControl;
                made = para;
                break;
            }
            case kFOQueue:
                // Made without a queue; the CreateAreas call below finds it empty and puts the
                // child and its name in.
                made = new TPRTQueueArea(area, document, nullptr, uwstring());
                break;
            case kFOVertSpace:
                made = new TPRTVertSpace(area, document);
                break;
            case kFODelayed:
                made = new TPRTDelayedLayout(area, document, nullptr);
                break;
            case kFOSVGImage: {
                auto* svg = new TPRTSVGArea(area, document);
                svg->width = child->width;
                svg->height = child->height;
                CopyParagraphBox(*child, *svg, false);
                svg->breakControl = child->breakControl;
                made = svg;
                break;
            }
            default:
                continue;  // no area of its own: its content does not appear
        }
        child->CreateAreas(made);
        // Read after CreateAreas, so that lines counted there are included.
        area->lineCount += made->lineCount;
    }
    return 0;
}

// --- queue and delayed ---------------------------------------------------------------------

TPRTFOQueue::TPRTFOQueue(TLayoutContext* document, const uwstring& name)
    : TPRTFOObj(nullptr, document), queueKind(QueueKindFor(name, true)), queueName(name) {
    kind = kFOQueue;
    if (TPRTFOPageMaster* master = document ? document->GetFirstPageMaster() : nullptr)
        if (master->header) font = master->header->font;
}

// A background name gives kQueueNone here, though queueName still keeps it.
TPRTFOQueue::TPRTFOQueue(TPRTFOObj* parent, const uwstring& name)
    : TPRTFOObj(parent), queueKind(QueueKindFor(name, false)), queueName(name) {
    kind = kFOQueue;
}

TPRTFOObj* TPRTFOQueue::Clone() {
    auto* copy = static_cast<TPRTFOQueue*>(TPRTFOObj::Clone());
    // NewEmpty uses the document constructor, which accepts background names. Copying the kind
    // restores kQueueNone for a queue made under a parent with the name "footer-page-background",
    // where the new object would say 19.
    copy->queueKind = queueKind;
    copy->queueName = queueName;
    return copy;
}

int32_t TPRTFOQueue::CreateAreas(TPRTArea* area) {
    auto* queueArea = dynamic_cast<TPRTQueueArea*>(area);
    if (!queueArea && area) {
        // Standing in a paragraph, list, cell or area, it stays in place and leaves a mark
        // there: it holds from the page that mark is drawn on, wherever the page breaks.
        auto* mark = new TPRTQueueArea(area, Document() ? Document() : area->Document(), this, queueName);
        mark->top = area->height;
        return 0;
    }
    // An area that already holds this object is left alone: releasing it first could drop its last
    // reference while it is still in use.
    if (!queueArea || queueArea->queue == this) return 0;
    if (queueArea->queue) queueArea->queue->Release();
    queueArea->queue = this;
    queueArea->queueName = queueName;
    // The parent's reference passes to the area; without a parent the area takes its own.
    if (Parent())
        DetachFromParent();
    else
        AddRef();
    return 0;
}

TPRTFODelayed::TPRTFODelayed(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFODelayed;
}

int32_t TPRTFODelayed::CreateAreas(TPRTArea* area) {
    auto* delayedArea = dynamic_cast<TPRTDelayedLayout*>(area);
    // A null area or one of another type fails the cast, and nothing changes. A repeated call with
    // the same area adds no second reference.
    if (!delayedArea || delayedArea->delayed == this) return 0;
    // Gives back the reference taken by AddRef when the earlier object was placed here.
    if (delayedArea->delayed) delayedArea->delayed->Release();
    delayedArea->delayed = this;
    // It stays in its place as well: a report table measures its rows before it lays them out
    // for the page, and the second layout must find it again.
    AddRef();
    return 0;
}

}  // namespace qvt
