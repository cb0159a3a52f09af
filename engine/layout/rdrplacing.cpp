// Placing content on pages: units of body content and the pending group that keeps blocks
// with their neighbours, paragraphs, rows with their header row, images, vertical space,
// positioned content, page breaks, text and output.
#include <algorithm>
#include "api/numbers.h"

#include "api/escapes.h"
#include "api/errorstate.h"
#include "api/textutil.h"
#include "graphics/imagemanager.h"
#include "layout/fieldarea.h"
#include "layout/foimages.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/rdrdocument.h"
#include "layout/rdrobjects.h"
#include "layout/xmldatatree.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

bool RdrIsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Runs of blanks become one space; removed leading and trailing runs leave one space each.
// Text without a run to collapse stays as it is.
void RdrCollapseWhiteSpace(uwstring& text) {
    const int32_t n = text.length();
    const char16_t* in = text.getBuffer();
    int32_t first = 0;
    for (; first < n; ++first) {
        const char16_t c = in[first];
        if (c == u' ' ? first + 1 < n && in[first + 1] == u' ' : RdrIsBlank(c)) break;
    }
    if (first == n) return;
    // The result is never longer: it is written over the text.
    char16_t* buf = text.getBuffer(n);
    if (!buf) return;
    int32_t w = 0, r = 0;
    bool inRun = false;
    if (RdrIsBlank(buf[0])) buf[w++] = u' ';
    while (r < n && RdrIsBlank(buf[r])) ++r;
    for (; r < n; ++r) {
        const char16_t c = buf[r];
        if (RdrIsBlank(c)) {
            inRun = true;
            continue;
        }
        if (inRun) buf[w++] = u' ';
        inRun = false;
        buf[w++] = c;
    }
    if (inRun) buf[w++] = u' ';
    text.releaseBuffer(w);
}

// Whether text is the one character c.
bool RdrIsChar(const uwstring& text, char16_t c) { return text.length() == 1 && text.charAt(0) == c; }

}  // namespace

bool IsLayoutWhiteSpace(const uwstring& text) {
    if (text.isEmpty()) return false;
    bool lineBreak = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        if (c == u'\n' || c == u'\r') lineBreak = true;
        else if (c != u' ' && c != u'\t') return false;
    }
    return lineBreak;
}

// --- units of body content -----------------------------------------------------------------

void TPRTRDRDocument::BeginBlock(const TUWArgStringList& attributes) {
    bool found = false;
    const uwstring height = Trim(attributes.GetValue(u"height", found));
    if ((EqualsNoCase(height, u"auto-size") || EqualsNoCase(height, u"fit-area")) && FPendingGroup) {
        FormatPendingObject();
        return;
    }
    bool keepWithNext = false, keepWithPrevious = false;
    attributes.GetValue(u"keep-with-next", keepWithNext);
    attributes.GetValue(u"keep-with-previous", keepWithPrevious);
    if (FPendingGroup) {
        if (IsProtectedGroup(FPendingGroup) || GetKeepWithNext(FPendingGroup) || keepWithPrevious) {
            // The block joins; whether the group waits for one more is now its own say.
            if (!IsProtectedGroup(FPendingGroup)) SetKeepWithNext(FPendingGroup, keepWithNext);
            return;
        }
        if (!FPendingGroup->Children().empty()) FormatPendingObject();
    }
    ClearPending();
    FPendingGroup = NewGroupObject(FBodyFlow, false);
    SetKeepWithNext(FPendingGroup, keepWithNext);
}

void TPRTRDRDocument::ClearPending() {
    if (!FPendingGroup) return;
    TPRTFOObj* group = FPendingGroup;
    FPendingGroup = nullptr;
    group->DetachFromParent();
    group->Release();
}

void TPRTRDRDocument::DropObject(TPRTFOObj*& object) {
    if (!object) return;
    TPRTFOObj* gone = object;
    object = nullptr;
    // The current object may lie inside what goes (a table opened in a table, a page
    // format or an inline element in it): it moves out first.
    for (const TPRTFOObj* o = FCurrentObject; o; o = o->Parent()) {
        if (o != gone) continue;
        FCurrentObject = gone->Parent() ? gone->Parent() : FBodyFlow;
        if (FCurrentObject == gone) FCurrentObject = nullptr;
        break;
    }
    gone->DetachFromParent();
    gone->Release();
}

void TPRTRDRDocument::NewPageCarrying(TPRTArea* area) {
    if (!FCurrentBody) return NewPage();
    const int32_t left = FCurrentBody->left, width = FCurrentBody->width;
    NewPage();
    LayOutForBody(area, left, width);
}

void TPRTRDRDocument::LayOutForBody(TPRTArea* area, int32_t madeLeft, int32_t madeWidth) {
    if (!area || !FCurrentBody) return;
    if (madeLeft == FCurrentBody->left && madeWidth == FCurrentBody->width) return;
    // It keeps its place and width in the body, not on the page it was made for: where this
    // page has other margins, it is laid out again for them.
    const int64_t offset = int64_t{area->left} - madeLeft;
    // What it leaves of the body on either side stays: a width of its own stays whole.
    const int32_t newWidth = area->specifiedWidth != 0
                                 ? area->width
                                 : SaturateInt32(std::max<int64_t>(0, int64_t{area->width} + FCurrentBody->width - madeWidth));
    LayOutAgain(area, SaturateInt32(FCurrentBody->left + offset), newWidth);
}

void TPRTRDRDocument::RenderOnPage(TPRTArea* area) {
    if (!area || !FCurrentBody || !FRenderer) return;
    FCurrentX = FCurrentBody->left;
    const auto bodyY = [this] {
        return SaturateInt32(int64_t{FCurrentBody->top} + FCurrentBody->height - FCurrentBody->remainingHeight);
    };
    FCurrentY = bodyY();
    area->Render(FRenderer.get());
    FCurrentBody->remainingHeight = SaturateInt32(int64_t{FCurrentBody->remainingHeight} - area->height);
    FCurrentY = bodyY();
    FNothingPlaced = false;
}

void TPRTRDRDocument::FormatPendingObject() {
    if (!FPendingGroup || !FRenderer) return;
    if (!CurrentPage()) StartFirstPage();
    TPRTFOObj* group = FPendingGroup;
    FPendingGroup = nullptr;
    if (!FCurrentBody) {
        DropObject(group);
        return;
    }
    // The group's own keep rules, read before its areas are made from its children.
    const int32_t orphans = group->breakControl.values[0];
    const int32_t widows = group->breakControl.values[1];
    bool keepTogether = IsProtectedGroup(group);
    int32_t width = FCurrentBody->width;
    auto* area = new TPRTGroupArea(nullptr, this);
    area->left = FCurrentBody->left;
    area->width = width;
    group->CreateAreas(area);
    area->ComputeHeight();
    FNothingPlaced = false;
    // At the top of a page: what does not fit here fits on no other page either.
    bool fresh = FCurrentBody->remainingHeight >= FCurrentBody->height;
    auto reflow = [&]() {
        if (FCurrentBody && (FCurrentBody->width != width || FCurrentBody->left != area->left)) {
            width = FCurrentBody->width;
            area->ReflowTo(FCurrentBody->left, width);
        }
    };
    while (FCurrentBody) {
        const int32_t room = FCurrentBody->remainingHeight;
        if (area->height <= room) break;
        if (keepTogether && !fresh) {
            // A protected group moves to a fresh page whole once; it is cut only when it
            // does not fit there either.
            keepTogether = false;
            NewPage();
            fresh = true;
            reflow();
            continue;
        }
        int32_t n = area->LinesThatFit(std::max(0, room));
        if (FLayoutVersion >= 3.0) n = area->LimitLinesForRows(n);
        const int32_t total = area->lineCount;
        int32_t rest = total - n;
        if (widows > rest) {
            n = area->LimitLinesForRows(std::max(0, total - widows));
            rest = total - n;
        }
        if (n < orphans) {
            n = 0;
            rest = total;
        }
        // Every line fits and only the space after the last runs over: the group ends on
        // this page rather than leaving the next one blank.
        if (n > 0 && rest <= 0) break;
        TPRTGroupArea* restArea = nullptr;
        if (n == 0) {
            area->ComputeHeight();
        } else {
            restArea = static_cast<TPRTGroupArea*>(area->SplitAfterLines(n));
        }
        if (!restArea && fresh) {
            // Already at the top of a fresh page and still too tall: progress by force.
            if (area->lineCount > 1) restArea = static_cast<TPRTGroupArea*>(area->SplitAfterLines(1));
            if (!restArea) restArea = new TPRTGroupArea(nullptr, this);
        }
        if (restArea) {
            restArea->left = area->left;
            restArea->width = area->width;
            RenderOnPage(area);
            area->Release();
            area = restArea;
        }
        NewPage();
        fresh = true;
        reflow();
    }
    RenderOnPage(area);
    area->Release();
    DropObject(group);
    FCurrentObject = FBodyFlow;
}

// --- paragraphs ----------------------------------------------------------------------------

namespace {

TPRTParagraphArea* RdrParagraphArea(TPRTRDRDocument* document, TPRTFOObj* object, const TPRTRegionArea* body) {
    auto* area = new TPRTParagraphArea(nullptr, document);
    CopyObjectBoxTo(*object, *area);
    area->left = body->left + object->left;
    area->width = object->width > 0 ? object->width : body->width;
    object->CreateAreas(area);
    area->ComputeHeight();
    return area;
}

}  // namespace

void TPRTRDRDocument::PlaceLayoutParagraph(TPRTFOObj* paragraph) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !paragraph) return;
    TPRTParagraphArea* area = RdrParagraphArea(this, paragraph, FCurrentBody);
    const int32_t orphans = paragraph->breakControl.values[0];
    const int32_t widows = paragraph->breakControl.values[1];
    bool fresh = FCurrentBody->remainingHeight >= FCurrentBody->height;
    while (FCurrentBody && area->height > FCurrentBody->remainingHeight) {
        TPRTArea* rest = area->SplitForRoom(std::max(0, FCurrentBody->remainingHeight), orphans, widows);
        if (rest && rest != area && rest->lineCount == 0) {
            // Only the space after the last line runs over: it ends on this page.
            rest->Release();
            break;
        }
        bool splitOff = rest && rest != area;
        if (!splitOff && fresh) {
            rest = area->lineCount >= 2 ? area->SplitAfterLines(1) : new TPRTParagraphArea(nullptr, this);
            splitOff = rest && rest != area;
            if (!splitOff) break;
        }
        if (splitOff) {
            rest->left = area->left;
            rest->width = area->width;
            RenderOnPage(area);
            area->Release();
            area = static_cast<TPRTParagraphArea*>(rest);
            area->ComputeHeight();
        }
        NewPageCarrying(area);
        fresh = true;
    }
    RenderOnPage(area);
    area->Release();
}

void TPRTRDRDocument::PlaceReportParagraph(TPRTFOObj* paragraph) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !paragraph) return;
    TPRTParagraphArea* area = RdrParagraphArea(this, paragraph, FCurrentBody);
    while (FCurrentBody && area->height > FCurrentBody->remainingHeight) {
        TPRTArea* rest = area->SplitForRoom(std::max(0, FCurrentBody->remainingHeight), 0, 0);
        if (rest && rest != area && rest->lineCount == 0) {
            // Every line fits and only the space after the last runs over: the paragraph
            // ends on this page rather than leaving the next one blank.
            rest->Release();
            break;
        }
        if (rest && rest != area) {
            rest->left = area->left;
            rest->width = area->width;
            RenderOnPage(area);
            area->Release();
            area = static_cast<TPRTParagraphArea*>(rest);
            area->ComputeHeight();
            NewPageCarrying(area);
            continue;
        }
        // Nothing splits off: the paragraph goes to the next page, cut to one page.
        if (area->ResizeToHeight(FCurrentBody->height)) area->ComputeHeight();
        NewPageCarrying(area);
        break;
    }
    RenderOnPage(area);
    area->Release();
}

// --- table rows ----------------------------------------------------------------------------

namespace {

TPRTTableRowArea* RdrRowArea(TPRTRDRDocument* document, TPRTFOObj* row, const TPRTRegionArea* body) {
    auto* area = new TPRTTableRowArea(nullptr, document);
    area->left = body->left + row->left;
    area->width = row->width > 0 ? row->width : body->width;
    row->CreateAreas(area);
    area->ComputeHeight();
    return area;
}

// The body region whose width a row's table took its columns from: a table begun on one
// page goes on over pages of other widths.
const TPRTFOObj* RdrMadeInRegion(const TPRTFOObj* object) {
    for (const TPRTFOObj* o = object; o; o = o->Parent())
        if (o->kind == kFORegion) return o;
    return nullptr;
}

}  // namespace

void TPRTRDRDocument::PlaceLayoutRow(TPRTFOObj* row) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !row) return;
    TPRTTableRowArea* area = RdrRowArea(this, row, FCurrentBody);
    if (const TPRTFOObj* region = RdrMadeInRegion(row)) LayOutForBody(area, region->left, region->width);
    bool fresh = FCurrentBody->remainingHeight >= FCurrentBody->height;
    while (FCurrentBody && area->height > FCurrentBody->remainingHeight) {
        const int32_t n = area->LinesThatFit(std::max(0, FCurrentBody->remainingHeight));
        TPRTArea* rest = n > 0 ? area->SplitAfterLines(n) : nullptr;
        if (!rest && fresh) {
            // A row that misses a fresh page goes on by force: one line, else whole.
            rest = area->lineCount > 1 ? area->SplitAfterLines(1) : nullptr;
            if (!rest) break;
        }
        if (rest) {
            rest->left = area->left;
            rest->width = area->width;
            RenderOnPage(area);
            area->Release();
            area = static_cast<TPRTTableRowArea*>(rest);
            area->ComputeHeight();
        }
        NewPageCarrying(area);
        fresh = true;
    }
    RenderOnPage(area);
    area->Release();
}

void TPRTRDRDocument::PlaceReportRow(TPRTFOObj* row) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !row) return;
    ApplyRowFormat(row, FCurrentRowFormat);
    TPRTTableRowArea* area = RdrRowArea(this, row, FCurrentBody);
    if (const TPRTFOObj* region = RdrMadeInRegion(row)) LayOutForBody(area, region->left, region->width);
    auto headerHeight = [&]() { return FHeaderRow && FHeaderRowToPrint ? FHeaderRow->height : 0; };
    auto printHeader = [&]() {
        if (!FHeaderRow || !FHeaderRowToPrint) return;
        PrintHeaderRow();
    };
    bool fresh = FCurrentBody->remainingHeight >= FCurrentBody->height;
    while (FCurrentBody && int64_t{area->height} + headerHeight() > FCurrentBody->remainingHeight) {
        const int32_t room = FCurrentBody->remainingHeight - headerHeight();
        const int32_t n = room > 0 ? area->LinesThatFit(room) : 0;
        TPRTArea* rest = n > 0 ? area->SplitAfterLines(n) : nullptr;
        if (!rest && fresh) {
            // At the top of a fresh page and still too tall: one line goes, else the row whole.
            rest = area->lineCount > 1 ? area->SplitAfterLines(1) : nullptr;
            if (!rest) break;
        }
        if (rest) {
            rest->left = area->left;
            rest->width = area->width;
            printHeader();
            RenderOnPage(area);
            area->Release();
            area = static_cast<TPRTTableRowArea*>(rest);
            area->ComputeHeight();
        }
        NewPageCarrying(area);
        fresh = true;
        // The header row comes first on the new page; one taller than the page is drawn
        // once and not repeated, so it cannot fill page after page.
        if (FHeaderRow && (FHeaderRowToPrint || FHeaderRow->height < FCurrentBody->remainingHeight)) {
            FHeaderRowToPrint = true;
            printHeader();
        }
    }
    printHeader();
    RenderOnPage(area);
    area->Release();
}

void TPRTRDRDocument::MakeHeaderRow(TPRTFOObj* row) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !row) return;
    ApplyRowFormat(row, FCurrentRowFormat);
    TPRTTableRowArea* area = RdrRowArea(this, row, FCurrentBody);
    area->headerRow = 1;
    if (FHeaderRow) FHeaderRow->Release();
    FHeaderRow = area;
    FHeaderRowToPrint = true;
    const TPRTFOObj* region = RdrMadeInRegion(row);
    FHeaderRowBodyLeft = region ? region->left : FCurrentBody->left;
    FHeaderRowBodyWidth = region ? region->width : FCurrentBody->width;
}

void TPRTRDRDocument::PrintHeaderRow() {
    if (!FHeaderRow || !FCurrentBody) return;
    // Laid out for each page's body, as the rows under it are.
    LayOutForBody(FHeaderRow, FHeaderRowBodyLeft, FHeaderRowBodyWidth);
    FHeaderRow->headerRow = 1;
    FHeaderRowBodyLeft = FCurrentBody->left;
    FHeaderRowBodyWidth = FCurrentBody->width;
    RenderOnPage(FHeaderRow);
    FHeaderRowToPrint = false;
}

// --- images, vertical space, positioned content, page breaks ---------------------------------

void TPRTRDRDocument::PlaceLayoutImage(TPRTFOObj* image) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !image) return;
    TPRTParagraphArea* area = RdrParagraphArea(this, image, FCurrentBody);
    if (area->height > FCurrentBody->remainingHeight) NewPage();
    RenderOnPage(area);
    area->Release();
}

void TPRTRDRDocument::PlaceVertSpace(TPRTFOObj* space) {
    if (!CurrentPage()) StartFirstPage();
    if (!FCurrentBody || !space) return;
    auto* area = new TPRTVertSpace(nullptr, this);
    area->left = FCurrentBody->left;
    area->width = FCurrentBody->width;
    space->CreateAreas(area);
    RenderOnPage(area);
    area->Release();
    // One page at most: a gap taller than a page does not begin page after page.
    if (FCurrentBody && FCurrentBody->remainingHeight < 1) NewPage();
}

void TPRTRDRDocument::PlaceDelayed(TPRTFOObj* delayed) {
    if (!CurrentPage()) StartFirstPage();
    if (!delayed || !FRenderer) return;
    // The parent's reference moves into the layout area.
    delayed->DetachFromParent();
    auto* area = new TPRTDelayedLayout(nullptr, this, delayed);
    const int32_t x = FCurrentX, y = FCurrentY;
    area->ComputeHeight();
    area->Render(FRenderer.get());
    area->Release();
    FCurrentX = x;
    FCurrentY = y;
    FNothingPlaced = false;
}

void TPRTRDRDocument::PlaceReportArea(TPRTFOObj* object) {
    if (!CurrentPage()) StartFirstPage();
    if (!object || !FRenderer) return;
    auto* area = new TPRTAreaArea(nullptr, this);
    const int32_t x = FCurrentX, y = FCurrentY;
    object->CreateAreas(area);
    area->ComputeHeight();
    area->Render(FRenderer.get());
    area->Release();
    FCurrentX = x;
    FCurrentY = y;
    FNothingPlaced = false;
}

void TPRTRDRDocument::EndPageBreak(TPRTFOObj* pageBreak) {
    if (!pageBreak) return;
    if (!CurrentPage()) StartFirstPage();
    if (FCurrentBody) FCurrentY = FCurrentBody->top + FCurrentBody->height - FCurrentBody->remainingHeight;
    if (pageBreak->CreateAreas(FCurrentParentArea) > 0) NewPage();
}

// --- text ----------------------------------------------------------------------------------

TPRTFOObj* TPRTRDRDocument::AreaText(TPRTFOObj* area) {
    // Loose text and fields in an area run on in one paragraph, as in a paragraph of the
    // flow; laid out one block each they would stack out of order.
    if (area->Children().empty() || area->Children().back() != FAreaText) {
        FAreaText = NewParagraphObject(area, true);
        FAreaText->margins = TIntRect();
    }
    // Its words take the font the area has where they stand.
    FAreaText->font = area->font;
    return FAreaText;
}

TPRTFOObj* TPRTRDRDocument::TextTarget(const uwstring& text) {
    if (FCurrentObject && (FCurrentObject->kind == kFOTableRow || FCurrentObject->kind == kFOTable)) {
        // A table draws rows and a row cells only: text straight in either gets a cell, blanks none.
        bool blank = true;
        for (int32_t i = 0; i < text.length() && blank; ++i) {
            const char16_t c = text.charAt(i);
            blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
        }
        if (blank) return nullptr;
        OpenCellForContent();
        TPRTFOObj* cell = FCurrentObject;
        // The row stays the open one: a cell or row after the text begins there.
        FCurrentObject = cell->Parent();
        return cell;
    }
    if (FCurrentObject && FCurrentObject->kind == kFOArea && KeepsOwnText()) return AreaText(FCurrentObject);
    if (FCurrentObject && (FCurrentObject->IsInTableRow() || FCurrentObject->kind == kFOTextAt || KeepsOwnText()))
        return FCurrentObject;
    if (FCurrentParagraph && FCurrentObject && AtBlockLevel()) EndLeftParagraph();
    if (FBodyFlow && !FCurrentParagraph) {
        bool spacesOnly = true;
        for (int32_t i = 0; i < text.length(); ++i)
            if (text.charAt(i) != u' ') spacesOnly = false;
        // Blanks between blocks are not content: they open no paragraph of their own.
        if (spacesOnly) return nullptr;
        if (!FReportMode) {
            StartFirstPage();
            BeginBlock(TUWArgStringList());
        }
        TPRTFOObj* parent = FPendingGroup ? FPendingGroup : FBodyFlow;
        if (!parent) return nullptr;
        FCurrentParagraph = NewParagraphObject(parent, true);
        FImplicitParagraph = FCurrentParagraph;
        FCurrentObject = FCurrentParagraph;
    }
    return FCurrentObject;
}

void TPRTRDRDocument::PrintText(const uwstring& input) {
    if (FFinished) return;
    if (FReportMode && !IsLayoutWhiteSpace(input)) EndReportPageBreak();
    if (FInData) {
        // The image's Base64 text may come in pieces; it is registered when the image ends.
        if (FCollectingImage) FImageData += input;
        return;
    }
    if (FReportMode && !FExplicitBreak && IsLayoutWhiteSpace(input)) {
        // The line breaks and indents that lay report XML out between elements are not
        // content: outside a paragraph and between cells they are dropped.
        const bool inCell = FCurrentObject && FCurrentObject->IsInTableRow() && FCurrentObject->kind != kFOTableRow;
        if ((!FCurrentParagraph && !inCell) || (FCurrentObject && FCurrentObject->kind == kFOTableRow)) return;
    }
    if (FCurrentFieldNode) FCurrentFieldNode->AddText(input);
    if (RdrIsChar(input, u'\f')) {
        if (!InReportArea() && !(FCurrentObject && FCurrentObject->IsInTableRow())) BreakBlock();
        return;
    }
    if (RdrIsChar(input, u'\n')) {
        if (FCurrentObject && FCurrentObject->kind == kFOTableRow) return;
        if (FCurrentObject && FCurrentObject->kind == kFOArea && KeepsOwnText()) {
            AreaText(FCurrentObject)->AddText(input);
            return;
        }
        if (FCurrentObject && (FCurrentObject->IsInTableRow() || KeepsOwnText())) {
            FCurrentObject->AddText(input);
            return;
        }
        if (FBodyFlow && !FCurrentParagraph) {
            FCurrentParagraph = NewParagraphObject(FPendingGroup ? FPendingGroup : FBodyFlow, true);
            FImplicitParagraph = FCurrentParagraph;
            FCurrentObject = FCurrentParagraph;
        }
        if (FCurrentObject) FCurrentObject->AddText(input);
        return;
    }
    uwstring text = input;
    if (FCollapseWhiteSpace) RdrCollapseWhiteSpace(text);
    TPRTFOObj* target = TextTarget(text);
    if (target) target->AddText(text);
}

void TPRTRDRDocument::BreakBlock() {
    TPRTFOObj* old = FCurrentParagraph;
    if (!old) {
        if (!CurrentPage()) StartFirstPage();
        NewPage();
        return;
    }
    const int32_t width = old->width;
    // A block as wide as the body takes the next page's body, which may be another width.
    const bool bodyWide = old->Parent() && width == old->Parent()->width;
    const TFontAttributes font = old->font;
    const TIntRect margins = old->margins, borders = old->borderWidths;
    const TBorderColors colors = old->borderColors;
    EndElement(u"BLOCK");
    NewPage();
    StartElement(u"BLOCK");
    if (TPRTFOObj* fresh = FCurrentParagraph) {
        if (!bodyWide) fresh->width = width;
        fresh->font = font;
        fresh->margins = margins;
        fresh->borderWidths = borders;
        fresh->borderColors = colors;
    }
}

void TPRTRDRDocument::LayoutText(const uwstring& text) {
    if (FFinished) return;
    if (FCurrentSvg) {
        FCurrentSvg->drawing->Text(text);
        return;
    }
    if (text == u"\x7F") return;
    if (FCollapseWhiteSpace) {
        PrintText(TrimToSingleBlank(text));
        return;
    }
    int32_t start = 0;
    for (int32_t i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.charAt(i) != u'\n') continue;
        if (i > start) PrintText(uwstring(text, start, i - start));
        if (i < text.length()) PrintText(u"\n");
        start = i + 1;
    }
}

void TPRTRDRDocument::StyleText(const uwstring& text) {
    if (FCurrentSvg) FCurrentSvg->drawing->StyleText(text);
}

// --- output --------------------------------------------------------------------------------

bool TPRTRDRDocument::Output() {
    // Writing again after a failed write must be able to succeed: a finished document does
    // not post its last error once more here.
    if (!FFinished) Finish();
    // A failed finish writes nothing, and the caller learns why.
    else if (FSuppressOutput && GetLastErrorCode() != 0) lyt_set_error(this, GetLastErrorCode(), GetLastErrorText());
    if (!FOutputTarget || FSuppressOutput) return false;
    if (TPRTOutputDriver* driver = GetOutputDriver()) FOutputTarget->outputMode = driver->GetOutputMode();
    if (FOutputTarget->Write(FOutputBuffer)) return true;
    uwstring message(u"Output to \"");
    message += FOutputTarget->fileName;
    message += u"\" failed";
    SetError(10, message);
    return false;
}

}  // namespace qvt
