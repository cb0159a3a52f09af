/*
 * Turns positioned boxes, page regions, page breaks and vertical space from formatting objects
 * into areas. Attribute parsing fills in the object first; CreateAreas then settles the area's
 * place and size, makes a fitting child area for each child and has the child lay itself out into
 * it. The box formatting passes from object to area through one shared copy function. Positions
 * come from the layout context, which supplies the current page and the running horizontal and
 * vertical position, so the results depend on what has been laid out before. Page breaks make no
 * area: they answer through the return value whether to break.
 */
#include "layout/foregions.h"

#include <algorithm>

#include "api/numbers.h"
#include "api/textutil.h"
#include "layout/fieldarea.h"
#include "layout/foimages.h"
#include "layout/grouparea.h"
#include "layout/listarea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"

namespace qvt {

// Any other text leaves mode as it was, so the caller's earlier value serves as the default. The
// text is compared as given: surrounding blanks also prevent a match.
void ParsePositionMode(const uwstring& text, int32_t& mode) {
    // Position keywords are case-sensitive: "a" or "ra" change nothing.
    if (text == u"A")
        mode = kPosAbsolute;
    else if (text == u"R")
        mode = kPosRelative;
    else if (text == u"RA")
        mode = kPosRelativeToArea;
}

// Copies formatting only. Left, top, width and height are left out, so a caller that needs them on
// the area must set them itself.
void CopyObjectBoxTo(const TPRTFOObj& o, TPRTArea& a) {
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
    a.breakControl = o.breakControl;
    a.margins = o.margins;
    a.borderWidths = o.borderWidths;
    a.borderColors = o.borderColors;
    a.backgroundColor = o.backgroundColor;
}

// The parent must not be null, since its document is read at once. A null result means that the
// child gets no area of its own; TPRTFOArea::CreateAreas then passes the parent area instead.
TPRTArea* MakeChildArea(TPRTFOObj* child, TPRTArea* parent) {
    TLayoutContext* document = parent->Document();
    switch (child->kind) {
        case kFOTableRow: return new TPRTTableRowArea(parent, document);
        case kFOVertSpace: return new TPRTVertSpace(parent, document);
        case kFOQueue: return nullptr;
        case kFODelayed:
            // The delayed area keeps a pointer to the child for later use, so the reference is
            // counted before the pointer is handed over.
            child->AddRef();
            return new TPRTDelayedLayout(parent, document, child);
        case kFOField: {
            auto* area = new TPRTFieldArea(parent, document);
            // The area needs the node as well as the box formatting: CopyObjectBoxTo knows nothing
            // of fields.
            area->fieldNode = child->GetFieldNode();
            CopyObjectBoxTo(*child, *area);
            return area;
        }
        default: {
            auto* area = new TPRTParagraphArea(parent, document);
            CopyObjectBoxTo(*child, *area);
            return area;
        }
    }
}

// --- regions -------------------------------------------------------------------------------

int32_t TPRTFORegion::CreateAreas(TPRTArea* region) {
    if (!region) return 0;
    for (TPRTFOObj* child : Children()) {
        // Kinds without a branch below are laid out straight into the region.
        TPRTArea* area = region;
        if (child->kind == kFOTableRow) {
            area = new TPRTTableRowArea(region, region->Document());
        } else if (child->kind == kFOField) {
            auto* field = new TPRTFieldArea(region, region->Document());
            field->fieldNode = child->GetFieldNode();
            CopyObjectBoxTo(*child, *field);
            area = field;
        } else if (child->kind == kFOParagraph) {
            area = new TPRTParagraphArea(region, region->Document());
            CopyObjectBoxTo(*child, *area);
        } else if (child->kind == kFOTable) {
            // A table stands in the region's width, one row under another.
            auto* table = new TPRTInlineTableArea(region, region->Document());
            table->availableWidth = region->width;
            table->lineHeight = child->lineHeight;
            area = table;
        } else if (child->kind == kFODelayed) {
            // Positioned content, drawn at its place when the region is; it stays the
            // group's child, so the loop over the children holds.
            area = MakeChildArea(child, region);
        }
        child->CreateAreas(area);
    }
    return 0;
}

// --- positioned boxes ----------------------------------------------------------------------

TPRTFOArea::TPRTFOArea(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) { kind = kFOArea; }

void TPRTFOArea::ApplyAttributes(const TUWArgStringList& list) {
    ParsePositionAttributes(list);
    ParseBorderAttributes(list);
    ParseMarginAttributes(list);
    ParseSpecificAttributes(list);
    ParseParagraphAttributes(list);
    ParseAreaAttributes(list);
    ParseFontAttributes(list);
    ParseContextAttributes(list);
}

void TPRTFOArea::ParsePositionAttributes(const TUWArgStringList& list) {
    // The base class reads its own position attributes first; only the mode keyword is added here.
    TPRTFOObj::ParsePositionAttributes(list);
    bool found = false;
    const uwstring mode = list.GetValue(u"position", found);
    if (found) ParsePositionMode(mode, positionMode);
}

void TPRTFOArea::ParseAreaAttributes(const TUWArgStringList& list) {
    bool found = false;
    const uwstring image = list.GetValue(u"background-image", found);
    // Without a usable image name the other background attributes are not even read, and
    // backgroundImage keeps what it had.
    if (!found || image.isEmpty() || EqualsNoCase(image, u"none")) return;
    backgroundImage.imageName = image;
    uwstring v = list.GetValue(u"partition", found);
    if (found) backgroundImage.partition = v;
    v = list.GetValue(u"language", found);
    if (found) backgroundImage.language = v;
    v = list.GetValue(u"resolution", found);
    if (found) backgroundImage.resolution = v;
    v = list.GetValue(u"background-scale", found);
    if (found) backgroundImage.scale = Length(100, v);
    v = list.GetValue(u"background-printing", found);
    if (found) {
        // Only these values set the flag to 1, the first three in any letter case. Any other value
        // that is present sets it to 0, while an absent attribute leaves it alone.
        const bool suppressed = EqualsNoCase(v, u"SUPPRESS") || EqualsNoCase(v, u"VIEW-ONLY") ||
                                EqualsNoCase(v, u"FALSE") || v == u"0";
        backgroundImage.flag = suppressed ? 1 : 0;
    }
}

namespace {

// The nearest enclosing area with a size: the box "RA" positions and relative boxes fill.
TPRTArea* FOAreaContainer(TPRTArea* area) {
    // The search starts at the parent, so the area's own width never counts. Only width is tested:
    // the container found may still have a height of 0.
    for (TPRTArea* a = area ? area->Parent() : nullptr; a; a = a->Parent())
        if (a->width > 0) return a;
    return nullptr;
}

}  // namespace

int32_t TPRTFOArea::CreateAreas(TPRTArea* area) {
    if (!area) return 0;
    TLayoutContext* document = Document() ? Document() : area->Document();
    area->objectId = objectId;
    area->name = id;
    area->width = width;
    // A negative height is treated like a missing one and is filled in below from the bottom edge.
    area->height = height > 0 ? height : 0;
    area->backgroundImage = backgroundImage;
    area->orientation = orientation;
    CopyObjectBoxTo(*this, *area);
    area->orientation = orientation;

    // Sums are kept in 64 bits, so adding offsets to 32-bit coordinates can't overflow; the clamp
    // comes only when they are stored.
    int64_t x = left, y = top;
    const TPRTArea* container = FOAreaContainer(area);
    const int64_t cx = container ? container->left : 0, cy = container ? container->top : 0;
    const int64_t cw = container ? container->width : 0, ch = container ? container->height : 0;
    int64_t rightEdge = cx + cw, bottomEdge = cy + ch;
    // Relative boxes start at the running position but still end at the container's edges. With a
    // container at left 500 and width 4000, the right edge is 4500; a left of 200 at running
    // position 1000 gives x = 1200 and a filled width of 3300.
    if (positionMode == kPosRelative) {
        x += document ? document->GetHorizontalPosition() : 0;
        y += document ? document->GetVerticalPosition() : 0;
    } else if (positionMode == kPosRelativeToArea) {
        // Offsets count from the container's corner: with the container at 500, a left of 200
        // gives x = 700.
        x += cx;
        y += cy;
    } else {
        // Absolute coordinates stay as given and the page supplies the edges. Without a current
        // page both edges are 0.
        const TPRTPageArea* page = document ? document->GetCurrentPage() : nullptr;
        rightEdge = page ? page->width : 0;
        bottomEdge = page ? page->height : 0;
    }
    area->left = ClampToInt32(static_cast<double>(x));
    area->top = ClampToInt32(static_cast<double>(y));
    // A size of 0 means "up to the edge", and a box starting beyond the edge gets 0. This has to
    // precede the children, because tables take their available width from the area.
    if (area->width == 0) area->width = std::max<int32_t>(0, ClampToInt32(static_cast<double>(rightEdge - x)));
    if (area->height == 0) area->height = std::max<int32_t>(0, ClampToInt32(static_cast<double>(bottomEdge - y)));

    if (!backgroundImage.imageName.isEmpty()) {
        int32_t w = 0, h = 0;
        LookUpImageSize(backgroundImage.partition, backgroundImage.language, backgroundImage.imageName, w, h);
    }
    for (TPRTFOObj* child : Children()) {
        TPRTArea* childArea = nullptr;
        if (child->kind == kFOTable) {
            // A table stands in the area's width, one row under another.
            auto* table = new TPRTInlineTableArea(area, document);
            table->availableWidth = area->width;
            table->lineHeight = child->lineHeight;
            childArea = table;
        } else {
            childArea = MakeChildArea(child, area);
        }
        child->CreateAreas(childArea ? childArea : area);
    }
    return 0;
}

TPRTFOObj* TPRTFOArea::Clone() {
    // The cast relies on the base Clone returning an object of this class. The fields copied below
    // are this class's own; a new one has to be added here too.
    auto* copy = static_cast<TPRTFOArea*>(TPRTFOObj::Clone());
    copy->positionMode = positionMode;
    copy->backgroundImage = backgroundImage;
    return copy;
}

// --- page breaks ---------------------------------------------------------------------------

TPRTFOPageBreak::TPRTFOPageBreak(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOPageBreak;
}

void TPRTFOPageBreak::ApplyAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"space", found);
    // The length is kept in height, which CreateAreas reads as a position or as the space needed,
    // depending on breakMode.
    if (found) height = Length(ParentHeight(), v);
    v = list.GetValue(u"position", found);
    if (found) {
        if (v == u"A") breakMode = kBreakAtPosition;
        if (v == u"S") breakMode = kBreakForSpace;
    }
}

int32_t TPRTFOPageBreak::SetAttribute(const uwstring& name, const uwstring& value) {
    if (EqualsNoCase(name, u"space")) {
        height = Length(ParentHeight(), value);
        return kAttrOk;
    }
    if (EqualsNoCase(name, u"position")) {
        // Unlike ApplyAttributes, this trims the value first. An unknown keyword still returns
        // kAttrOk and keeps the present mode.
        const uwstring v = Trim(value);
        if (v == u"A") breakMode = kBreakAtPosition;
        if (v == u"S") breakMode = kBreakForSpace;
        return kAttrOk;
    }
    return kAttrUnknown;
}

// Returns 1 to break and 0 to go on; the area serves only to find the document.
int32_t TPRTFOPageBreak::CreateAreas(TPRTArea* area) {
    TLayoutContext* document = Document() ? Document() : (area ? area->Document() : nullptr);
    const int64_t y = document ? document->GetVerticalPosition() : 0;
    const TPRTPageArea* page = document ? document->GetCurrentPage() : nullptr;
    const int64_t pageHeight = page ? page->height : 0;
    const int64_t s = height;
    switch (breakMode) {
        // Breaks only once the running position is past s: with s = 5000, y = 5000 goes on and y =
        // 5001 breaks.
        case kBreakAtPosition: return s < y ? 1 : 0;
        // Breaks when less than s is left. On a page 10000 high at y = 8000, s = 2000 still fits,
        // while s = 2500 leaves -500 and breaks.
        case kBreakForSpace: return pageHeight - y - s < 0 ? 1 : 0;
        default: return 1;
    }
}

// --- vertical space ------------------------------------------------------------------------

TPRTFOVertSpace::TPRTFOVertSpace(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOVertSpace;
}

void TPRTFOVertSpace::ApplyAttributes(const TUWArgStringList& list) {
    bool found = false;
    uwstring v = list.GetValue(u"height", found);
    if (found) height = Length(ParentHeight(), v);
    // Must come before v is reused for the position, because the message quotes the height text.
    if (height < 0) {
        // A space going up would put what follows over what came before, or off the page.
        if (TPRTOutputDriver* driver = Renderer().GetDriver())
            driver->ReportDrawingProblem(u"Vertical space \"" + Trim(v) + u"\" is negative: none used");
        height = 0;
    }
    v = list.GetValue(u"position", found);
    if (found) ParsePositionMode(v, positionMode);
}

int32_t TPRTFOVertSpace::CreateAreas(TPRTArea* area) {
    auto* space = dynamic_cast<TPRTVertSpace*>(area);
    // The cast also yields null for a null area, so both cases end here without effect.
    if (!space) return 0;
    space->mode = positionMode;
    // The range test depends on the numeric order of the position constants; a mode outside it
    // takes up no height.
    space->height = (positionMode >= kPosRelative && positionMode <= kPosAbsolute) ? height : 0;
    return 0;
}

TPRTFOObj* TPRTFOVertSpace::Clone() {
    auto* copy = static_cast<TPRTFOVertSpace*>(TPRTFOObj::Clone());
    copy->positionMode = positionMode;
    return copy;
}

}  // namespace qvt
