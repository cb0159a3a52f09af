/*
 * Page objects carry a page set-up from formatting objects to the areas that get drawn. The page
 * master turns its geometry into four region objects, and CreateAreas copies their boxes onto a
 * page area and starts the current position at the body. A set-up must therefore be applied before
 * the areas are created. The smaller objects act on the document being laid out: one sizes and
 * draws the page-format area at once, one adds page numbers to a paragraph's lines, one leaves a
 * paper bin change in the area tree.
 */
#include "layout/pagemaster.h"

#include <vector>

#include "api/attributes.h"
#include "api/textutil.h"
#include "layout/fieldarea.h"
#include "layout/foregions.h"
#include "layout/linearea.h"
#include "layout/pagearea.h"

namespace qvt {

namespace {

// Copies the box alone; fonts and indents stay with the region object. If either side is missing,
// the area keeps the box it has.
void PlaceRegionArea(TPRTArea* area, const TPRTFOObj* region) {
    if (!area || !region) return;
    area->left = region->left;
    area->top = region->top;
    area->width = region->width;
    area->height = region->height;
}

}  // namespace

// --- page master ---------------------------------------------------------------------------

TPRTFOPageMaster::TPRTFOPageMaster(TLayoutContext* document) : TPRTFOObj(nullptr, document) {
    kind = kFOPageMaster;
    width = geometry.pageWidth;
    height = geometry.pageHeight;
    // These first regions take only a box from the default geometry; fonts, indents and break
    // rules arrive with ApplyPageSetup.
    header = MakeRegion(geometry.header);
    footer = MakeRegion(geometry.footer);
    background = MakeRegion(geometry.background);
    body = MakeRegion(geometry.body);
}

TPRTFOPageMaster::~TPRTFOPageMaster() { ReleaseRegions(); }

// Gives up the master's reference on each region and clears the pointer, so a second call does
// nothing. Clone and ApplyPageSetup call it before they store new regions.
void TPRTFOPageMaster::ReleaseRegions() {
    // The loop runs over the addresses of the members, since clearing a copied pointer would leave
    // the member dangling.
    for (TPRTFORegion** region : {&header, &footer, &background, &body}) {
        if (*region) (*region)->Release();
        *region = nullptr;
    }
}

// The region has no parent, so the master's pointer is what holds it until ReleaseRegions. Edges
// become sizes here: the default header runs from 72000 to 576000 and from 36000 to 108000, which
// gives 504000 by 72000.
TPRTFORegion* TPRTFOPageMaster::MakeRegion(const TPRTPageRect& rect) {
    auto* region = new TPRTFORegion(nullptr, Document());
    region->kind = kFORegion;
    region->left = rect.left;
    region->top = rect.top;
    region->width = rect.Width();
    region->height = rect.Height();
    return region;
}

TPRTFOObj* TPRTFOPageMaster::Clone() {
    auto* copy = static_cast<TPRTFOPageMaster*>(TPRTFOObj::Clone());
    copy->geometry = geometry;
    // The copy's constructor has already made four default regions; they must go before the
    // pointers are overwritten, or they would leak.
    copy->ReleaseRegions();
    // Cloned without a null check: the constructor and ApplyPageSetup both leave all four regions
    // set.
    copy->header = static_cast<TPRTFORegion*>(header->Clone());
    copy->footer = static_cast<TPRTFORegion*>(footer->Clone());
    copy->background = static_cast<TPRTFORegion*>(background->Clone());
    copy->body = static_cast<TPRTFORegion*>(body->Clone());
    return copy;
}

// The geometry is updated first because everything below reads from it. The old regions are
// dropped, so settings made directly on them are lost, and a region pointer fetched before this
// call must not be used after it without a reference of its own.
void TPRTFOPageMaster::ApplyPageSetup(const TPRTPageSetup& setup) {
    geometry.ApplyPageSetup(setup);
    width = geometry.pageWidth;
    height = geometry.pageHeight;
    // Has to precede the calls of make, which hand the master's line height on to each region.
    lineHeight = geometry.lineHeight;
    ReleaseRegions();
    auto make = [&](const TPRTPageRect& rect, bool keepRules) {
        TPRTFORegion* region = MakeRegion(rect);
        // An empty name means no choice was made, and the region keeps the family it was created
        // with.
        if (!geometry.fontName.IsEmpty()) region->font.family = geometry.fontName;
        region->font.size = geometry.fontSize;
        // Alignment, indents, spacing and the like come from the master itself, not from the
        // set-up, so they must be set on the master before this call to reach the regions.
        region->alignment = alignment;
        region->leftIndent = leftIndent;
        region->firstLineIndent = firstLineIndent;
        region->rightIndent = rightIndent;
        region->lineSpacing = lineSpacing;
        region->lineHeight = lineHeight;
        region->orientation = orientation;
        region->wrapOption = wrapOption;
        region->renderType = renderType;
        // Only the background and the body take the limits for split paragraphs and tables. The
        // slots have a fixed order: orphans, widows, table orphans, table widows.
        if (keepRules) {
            region->breakControl.values[0] = geometry.orphans;
            region->breakControl.values[1] = geometry.widows;
            region->breakControl.values[2] = geometry.tableOrphans;
            region->breakControl.values[3] = geometry.tableWidows;
        }
        return region;
    };
    header = make(geometry.header, false);
    footer = make(geometry.footer, false);
    background = make(geometry.background, true);
    body = make(geometry.body, true);
}

int32_t TPRTFOPageMaster::CreateAreas(TPRTArea* area) {
    auto* page = dynamic_cast<TPRTPageArea*>(area);
    if (!page) return 0;
    TLayoutContext* document = Document();
    // A missing document or renderer skips just the output format; the page and its regions are
    // still sized.
    if (TPRTRenderer* renderer = document ? document->GetRenderer() : nullptr)
        renderer->SetPageFormat(geometry.pageWidth, geometry.pageHeight);
    page->width = geometry.pageWidth;
    page->height = geometry.pageHeight;
    PlaceRegionArea(page->header, header);
    PlaceRegionArea(page->footer, footer);
    PlaceRegionArea(page->background, background);
    PlaceRegionArea(page->body, body);
    if (page->body) {
        // Pagination counts down from here, so a new page must start with the full body height.
        page->body->remainingHeight = page->body->height;
        if (document) {
            document->SetHorizontalPosition(page->body->left);
            document->SetVerticalPosition(page->body->top);
        }
    }
    return 0;
}

// --- page format ---------------------------------------------------------------------------

TPRTFOPageFormat::TPRTFOPageFormat(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOPageFormat;
}

// Width is resolved against the parent's width and height against the parent's height. Other names
// are refused here rather than passed to the parent, as the page function does.
int32_t TPRTFOPageFormat::SetAttribute(const uwstring& name, const uwstring& value) {
    if (EqualsNoCase(name, u"width")) {
        width = Length(ParentWidth(), value);
    } else if (EqualsNoCase(name, u"height")) {
        height = Length(ParentHeight(), value);
    } else {
        return kAttrUnknown;
    }
    return kAttrOk;
}

int32_t TPRTFOPageFormat::CreateAreas(TPRTArea*) {
    TLayoutContext* document = Document();
    if (!document) return 0;
    TPRTArea* area = document->GetPageFormatArea();
    // A stand-by area on the stack, used when the document has none. It has no parent and ends
    // with this call, which is enough because it is drawn before the return.
    TPRTPageFormatArea own(nullptr, document);
    if (!area) area = &own;
    area->width = width;
    area->height = height;
    area->Render(document->GetRenderer());
    return 0;
}

// --- page function -------------------------------------------------------------------------

TPRTFOPageFunc::TPRTFOPageFunc(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOPageFunc;
}

TPRTFOObj* TPRTFOPageFunc::Clone() {
    auto* copy = static_cast<TPRTFOPageFunc*>(TPRTFOObj::Clone());
    copy->type = type;
    return copy;
}

void TPRTFOPageFunc::ApplyAttributes(const TUWArgStringList& list) {
    bool found = false;
    const uwstring v = list.GetValue(u"type", found);
    // A missing type resets to the plain page number. The value is not checked here as it is in
    // SetAttribute; a type outside the known four yields an empty text in CreateAreas.
    type = found ? v : uwstring(u"#");
}

// Other names go up to the parent, if there is one. A type that is not accepted leaves the present
// one in force.
int32_t TPRTFOPageFunc::SetAttribute(const uwstring& name, const uwstring& value) {
    if (!EqualsNoCase(name, u"TYPE")) return Parent() ? Parent()->SetAttribute(name, value) : kAttrUnknown;
    if (!IsPageFunctionType(value)) return kAttrUnknown;
    type = value;
    return kAttrOk;
}

// The text continues the paragraph's last line if that is still open. Whatever a line cannot take
// comes back as the rest and goes to another new line until nothing is left.
int32_t TPRTFOPageFunc::CreateAreas(TPRTArea* paragraph) {
    TLayoutContext* document = Document();
    if (!paragraph || !document) return 0;
    TPRTRenderer* renderer = document->GetRenderer();
    TPRTLineArea* line = nullptr;
    const std::vector<TPRTArea*> children = paragraph->Children();
    // The kind is tested before the cast, which is valid for line areas only; a line no longer
    // pending is closed to further text.
    if (!children.empty() && children.back()->kind == kAreaLine && children.back()->pending)
        line = static_cast<TPRTLineArea*>(children.back());
    auto newLine = [&]() {
        // The child count is read before the line is constructed, so the flag is true just for the
        // first line of an empty paragraph.
        auto* made = new TPRTLineArea(paragraph, document, paragraph->ChildCount() == 0);
        if (renderer) {
            // The font must be set first, since FontHeight answers for the renderer's current
            // font.
            renderer->SetFont(font.family, font.weight, font.italic != 0, font.size);
            made->height = renderer->FontHeight();
        }
        made->top = paragraph->height;
        return made;
    };
    if (!line) line = newLine();
    if (!renderer) return 0;
    const bool finished = document->IsPaginationFinished();
    const uwstring text = PageFunctionText(type, document->GetPageCounter(), finished, document->GetPageCount());
    if (text.IsEmpty()) return 0;
    // A fresh line always takes at least one character, so the loops end.
    if (EqualsNoCase(type, u"#t") && !finished) {
        // The total is not known yet: a placeholder that the finished document draws over.
        uwstring rest = line->AddDelayedTextRuns(renderer, text, font);
        while (!rest.IsEmpty()) rest = newLine()->AddDelayedTextRuns(renderer, rest, font);
        return 0;
    }
    // A total that is already known comes this way too and is set like ordinary text.
    std::vector<int64_t> advances;
    uwstring rest = line->AddText(renderer, text, font, advances, true);
    while (!rest.IsEmpty()) rest = newLine()->AddText(renderer, rest, font, advances, true);
    return 0;
}

// --- page control --------------------------------------------------------------------------

TPRTFOPageControl::TPRTFOPageControl(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOPageControl;
}

TPRTFOObj* TPRTFOPageControl::Clone() {
    auto* copy = static_cast<TPRTFOPageControl*>(TPRTFOObj::Clone());
    copy->paperBin = paperBin;
    copy->nextPaperBin = nextPaperBin;
    return copy;
}

// An absent attribute leaves its bin as it was, and values are stored as written.
void TPRTFOPageControl::ApplyAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"paperbin", found);
    if (found) paperBin = v;
    v = list.GetValue(u"nextpaperbin", found);
    if (found) nextPaperBin = v;
}

int32_t TPRTFOPageControl::SetAttribute(const uwstring& name, const uwstring& value) {
    if (EqualsNoCase(name, u"PAPERBIN")) {
        paperBin = value;
    } else if (EqualsNoCase(name, u"NEXTPAPERBIN")) {
        nextPaperBin = value;
    } else {
        return kAttrUnknown;
    }
    return kAttrOk;
}

// No pointer to the new area is kept here; it is tied to the parent it is given, and without a
// parent none is made.
int32_t TPRTFOPageControl::CreateAreas(TPRTArea* parent) {
    if (!parent) return 0;
    auto* area = new TPRTPageControlArea(parent, Document());
    area->paperBin = paperBin;
    area->nextPaperBin = nextPaperBin;
    return 0;
}

}  // namespace qvt
