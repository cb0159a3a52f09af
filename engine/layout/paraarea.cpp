#include "layout/paraarea.h"

#include <algorithm>
#include <limits>

#include "layout/layoutdoc.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

int32_t SaturateParaArea(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t LineStep(int32_t childHeight, int32_t lineSpacing, int32_t lineHeight) {
    int64_t s = childHeight;
    if (lineSpacing < 0 && lineSpacing != -100)
        s = int64_t{lineSpacing} * s / -100;
    else if (lineSpacing > 0)
        s = lineSpacing;
    if (lineHeight < 0)
        s = int64_t{lineHeight} * SaturateParaArea(s) / -100;
    else if (lineSpacing < 0)
        s = int64_t{lineHeight} * lineSpacing / -100;
    else
        s = lineHeight;
    return SaturateParaArea(s);
}

// ---- paragraph ----

TPRTParagraphArea::TPRTParagraphArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaParagraph;
}

bool TPRTParagraphArea::SteppedKind(int32_t k) const {
    return k != kAreaImage && k != kAreaSVG && k != kAreaInlineTable && k != kAreaList && k != kAreaInlinePara;
}

void TPRTParagraphArea::SettleTops() {
    if (topShift == 0) return;
    for (TPRTArea* child : FChildren)
        if (child) child->top = SaturateParaArea(int64_t{child->top} - topShift);
    topShift = 0;
}

void TPRTParagraphArea::MeasureMovedLines(int32_t lines) {
    FContentKnown = false;
    // The ends only: a walk over every moved line would cost what is left once per page.
    TPRTArea* first = nullptr;
    for (size_t i = 0; i < FChildren.size() && !first; ++i) first = FChildren[i];
    TPRTArea* last = LastChild();
    lineCount = lines;
    if (!first) {
        topShift = 0;
        height = SaturateParaArea(std::max<int64_t>(0, minimumHeight));
        return;
    }
    topShift = SaturateParaArea(int64_t{first->top} - margins.top);
    const int64_t lastStep = SteppedKind(last->kind) ? LineStep(last->height, lineSpacing, lineHeight) : last->height;
    int64_t h = int64_t{last->top} - topShift + lastStep;
    if (h > 0) h += margins.bottom;
    if (minimumHeight > 0) h = std::max<int64_t>(h, minimumHeight);
    if (fixedHeight >= 0) h = fixedHeight;
    height = SaturateParaArea(h);
}

void TPRTParagraphArea::ComputeHeight() {
    topShift = 0;
    FContentKnown = false;
    const std::vector<TPRTArea*> children = Children();
    int64_t h = children.empty() ? 0 : margins.top;
    lineCount = 0;
    if (alignment == 3 && !children.empty() && children.back()->kind == kAreaLine) children.back()->alignment = 4;
    for (TPRTArea* child : children) {
        child->ComputeHeight();
        child->top = SaturateParaArea(h);
        h += SteppedKind(child->kind) ? LineStep(child->height, lineSpacing, lineHeight) : child->height;
        lineCount += child->lineCount;
    }
    if (h > 0) h += margins.bottom;
    if (minimumHeight > 0) h = std::max<int64_t>(h, minimumHeight);
    if (fixedHeight >= 0) h = fixedHeight;
    height = SaturateParaArea(h);
}

int32_t TPRTParagraphArea::GetContentHeight() {
    if (FContentKnown) return FContentHeight;
    const std::vector<TPRTArea*> children = Children();
    int64_t h = children.empty() ? 0 : margins.top;
    for (TPRTArea* child : children) h += child->GetContentHeight();
    if (height > 0) h += margins.bottom;
    return SaturateParaArea(h);
}

int32_t TPRTParagraphArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    // Straight over the list, stopping at the first line that does not fit: the cost is the
    // part that fits.
    for (size_t i = 0; i < FChildren.size(); ++i) {
        TPRTArea* child = FChildren[i];
        if (!child) continue;
        const int64_t childTop = int64_t{child->top} - topShift;
        if (childTop + child->height <= h) {
            lines += child->lineCount;
            continue;
        }
        const int32_t k = child->kind;
        // A nested list's items stand straight in an item's paragraph.
        if (k == kAreaInlineTable || k == kAreaList || k == kAreaListItem || k == kAreaInlinePara || k == kAreaSVG)
            lines += child->LinesThatFit(SaturateParaArea(int64_t{h} - childTop));
        break;
    }
    // The part kept on the page takes exactly the room given.
    if (fixedHeight > h) fixedHeight = h;
    return lines;
}

TPRTParagraphArea* TPRTParagraphArea::NewPart() { return new TPRTParagraphArea(Parent(), Document()); }

void TPRTParagraphArea::CopyBox(const TPRTArea& from, TPRTArea& to) {
    to.alignment = from.alignment;
    to.leftIndent = from.leftIndent;
    to.firstLineIndent = from.firstLineIndent;
    to.rightIndent = from.rightIndent;
    to.lineSpacing = from.lineSpacing;
    to.lineHeight = from.lineHeight;
    to.autoFontSize = from.autoFontSize;
    to.orientation = from.orientation;
    to.direction = from.direction;
    to.wrapOption = from.wrapOption;
    to.renderType = from.renderType;
    to.backgroundFill = from.backgroundFill;
    to.borderWidths = from.borderWidths;
    to.borderColors = from.borderColors;
    to.backgroundColor = from.backgroundColor;
    to.margins = from.margins;
    to.width = from.width;
    to.left = from.left;
    to.fieldMark = from.fieldMark;
}

bool TPRTParagraphArea::MoveLinesAfter(int32_t lines, TPRTArea* into) {
    FContentKnown = false;
    int32_t keep = lines;
    TPRTArea* cut = nullptr;
    for (size_t i = 0; i < FChildren.size() && !cut; ++i) {
        TPRTArea* child = FChildren[i];
        if (!child) continue;
        if (child->lineCount < keep)
            keep -= child->lineCount;
        else
            cut = child;
    }
    if (!cut) return true;
    const size_t at = LiveIndexOf(cut);
    TPRTArea* part = cut->SplitAfterLines(keep);
    if (part) part->MoveTo(into);
    // Everything after the cut moves in one pass, costing the part kept rather than the
    // rest: a page-by-page split of a long paragraph stays linear.
    MoveChildrenFrom(cut->Parent() == this ? at + 1 : at, into);
    return part == nullptr;
}

TPRTArea* TPRTParagraphArea::SplitAfterLines(int32_t lines) {
    if (lines >= lineCount) return nullptr;
    if (lines <= 0) return this;
    TPRTParagraphArea* part = NewPart();
    CopyBox(*this, *part);
    part->verticalFill = verticalFill;
    part->fixedHeight = -2;
    const int32_t before = lineCount;
    // Tops that ran into the 32-bit limit say nothing of the lines' places: measure anew.
    const bool topsHold = height < std::numeric_limits<int32_t>::max();
    const bool wholeLines = MoveLinesAfter(lines, part);
    ComputeHeight();
    // Moved whole lines of a plain paragraph keep their measures and tops (see topShift).
    if (wholeLines && topsHold && kind == kAreaParagraph && part->kind == kAreaParagraph && before >= lineCount)
        part->MeasureMovedLines(before - lineCount);
    else
        part->ComputeHeight();
    return part;
}

TPRTArea* TPRTParagraphArea::SplitForRoom(int32_t h, int32_t orphans, int32_t widows) {
    const int32_t savedFixed = fixedHeight;
    int32_t k = LinesThatFit(h);
    int32_t r = lineCount - k;
    if (r < widows) {
        k = lineCount - widows;
        r = widows;
    }
    if (k >= orphans && k > 0) {
        if (r > 0) return SplitAfterLines(k);
        return new TPRTParagraphArea(Parent(), Document());
    }
    // Moving whole: the room of this page says nothing about its height on the next.
    fixedHeight = savedFixed;
    return this;
}

void TPRTParagraphArea::Render(TPRTRenderer* renderer) {
    SettleTops();
    FContentKnown = false;
    TLayoutContext* document = Document();
    if (renderer && document) {
        const int32_t y0 = document->GetVerticalPosition();
        const int32_t x0 = left;
        top = y0;
        if (!fieldMark.IsEmpty() && document->GetMarkFields()) renderer->MarkField(fieldMark, left, top, width, height);
        if (renderType == kRenderNormal) {
            TPRTOutputDriver* driver = renderer->GetDriver();
            if (height > 0) {
                RenderBackground(renderer);
                if (wrapOption == kTruncate) renderer->ClipRect(left, top, width, height);
            }
            for (TPRTArea* child : Children()) {
                document->SetVerticalPosition(y0);
                child->Render(renderer);
            }
            FContentHeight = GetContentHeight();
            FContentKnown = true;
            if (height > 0) {
                if (!objectId.IsEmpty() && driver) driver->DrawNamedObject(left, top, width, height, objectId);
                if (wrapOption == kTruncate && driver) driver->ResetClip();
                RenderBordersAt(renderer, left, top);
                const int32_t content = GetContentHeight();
                if (verticalFill != 0 && height - content > 0)
                    renderer->DrawFillMark(x0 + margins.left, y0 + content - margins.bottom,
                                           width - margins.left - margins.right, height - content, verticalFill);
            }
            document->SetVerticalPosition(SaturateParaArea(int64_t{y0} + height));
        }
    }
    if (document && !name.IsEmpty())
        document->RecordLayoutInfo(name, TPRTLayoutInfo{left, top, width, height, GetContentHeight()});
    // Our content is measured; the children's kept heights may go stale from here on.
    for (TPRTArea* child : FChildren)
        if (auto* para = dynamic_cast<TPRTParagraphArea*>(child)) para->FContentKnown = false;
}

// ---- list item paragraph ----

TPRTParagraphArea* TPRTListItemParaArea::NewPart() { return new TPRTListItemParaArea(Parent(), Document()); }

// ---- table cell ----

TPRTTableCellArea::TPRTTableCellArea(TPRTArea* parent, TLayoutContext* document)
    : TPRTParagraphArea(parent, document) {
    kind = kAreaTableCell;
}

bool TPRTTableCellArea::SteppedKind(int32_t k) const {
    return k != kAreaImage && k != kAreaInlineTable && k != kAreaList && k != kAreaInlinePara;
}

void TPRTTableCellArea::ComputeHeight() {
    if (FStacked) {
        height = FStackedHeight;
        return;
    }
    SettleTops();
    int64_t h = margins.top;
    lineCount = 0;
    if (alignment == 3)
        if (TPRTArea* last = LastChild()) last->alignment = 4;
    ForEachChild([&](TPRTArea* child) {
        child->ComputeHeight();
        child->top = SaturateParaArea(h);
        h += SteppedKind(child->kind) ? LineStep(child->height, lineSpacing, lineHeight) : child->height;
        lineCount += child->lineCount;
    });
    height = fixedHeight >= 0 ? fixedHeight : SaturateParaArea(h + margins.bottom);
}

int32_t TPRTTableCellArea::GetContentHeight() {
    int64_t h = int64_t{margins.top} + margins.bottom;
    for (TPRTArea* child : Children()) h += child->GetContentHeight();
    return SaturateParaArea(h);
}

int32_t TPRTTableCellArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    // The part kept on the page closes with the bottom margin: that too must fit.
    const int64_t room = int64_t{h} - std::max(0, margins.bottom);
    // Straight over the children, stopping at the first that does not fit: the cost is the
    // part that fits.
    for (size_t i = 0; i < FChildren.size(); ++i) {
        TPRTArea* child = FChildren[i];
        if (!child) continue;
        const int64_t childTop = int64_t{child->top} - topShift;
        if (childTop + child->height <= room) {
            lines += child->lineCount;
            continue;
        }
        // Like a paragraph: a nested table, list or list item that runs over gives the lines that fit.
        const int32_t k = child->kind;
        if (k == kAreaInlineTable || k == kAreaList || k == kAreaListItem || k == kAreaInlinePara)
            lines += child->LinesThatFit(SaturateParaArea(room - childTop));
        break;
    }
    return lines;
}

void TPRTTableCellArea::RenderBordersAt(TPRTRenderer* renderer, int32_t x, int32_t y) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    const TIntRect& b = borderWidths;
    const int64_t x0 = x, y0 = y, x1 = int64_t{x} + width, y1 = int64_t{y} + height;
    auto line = [&](const std::string& color, int64_t ax, int64_t ay, int64_t bx, int64_t by, int32_t w) {
        SetLineColorFromCode(driver, color);
        renderer->DrawLine(SaturateParaArea(ax), SaturateParaArea(ay), SaturateParaArea(bx), SaturateParaArea(by), w);
    };
    // Each rule is drawn half its width inside the edge; four alike make one frame.
    if (b.left > 0 && b.top == b.left && b.right == b.left && b.bottom == b.left && borderColors.AllSidesEqual()) {
        SetLineColorFromCode(driver, borderColors.left);
        renderer->DrawRect(SaturateParaArea(x0 + b.left / 2), SaturateParaArea(y0 + b.left / 2),
                           SaturateParaArea(int64_t{width} - b.left), SaturateParaArea(int64_t{height} - b.left), b.left);
        driver->SetLineColorGray(0);
        return;
    }
    if (b.left > 0) line(borderColors.left, x0 + b.left / 2, y0, x0 + b.left / 2, y1, b.left);
    if (b.top > 0) line(borderColors.top, x0, y0 + b.top / 2, x1, y0 + b.top / 2, b.top);
    if (b.right > 0) line(borderColors.right, x1 - b.right / 2, y0, x1 - b.right / 2, y1, b.right);
    if (b.bottom > 0) line(borderColors.bottom, x0, y1 - b.bottom / 2, x1, y1 - b.bottom / 2, b.bottom);
    driver->SetLineColorGray(0);
}

TPRTArea* TPRTTableCellArea::SplitAfterLines(int32_t lines) {
    // The cell itself always stays: its row places cells side by side, so a cell that
    // moved away whole (an empty one, one that already ended) would pull the later cells
    // into its column. Without lines kept it stays as an empty frame.
    auto* part = new TPRTTableCellArea(nullptr, Document());
    CopyBox(*this, *part);
    part->widthKind = widthKind;
    part->share = share;
    part->specifiedWidth = specifiedWidth;
    part->fixedHeight = -2;
    FStacked = false;
    if (lines >= lineCount) {
        ComputeHeight();
        part->ComputeHeight();
        return part;
    }
    const int32_t before = lineCount;
    // Tops that ran into the 32-bit limit say nothing of the lines' places: measure anew.
    const bool topsHold = height < std::numeric_limits<int32_t>::max();
    bool wholeLines = true;
    if (lines <= 0)
        MoveChildrenFrom(0, part);
    else
        wholeLines = MoveLinesAfter(lines, part);
    ComputeHeight();
    if (wholeLines && topsHold && before >= lineCount && part->LastChild()) {
        part->MeasureMovedLines(before - lineCount);
        part->FStackedHeight = part->height;
        part->FStacked = true;
    } else {
        part->ComputeHeight();
    }
    return part;
}

void TPRTTableCellArea::ReleaseChildren() {
    FStacked = false;
    topShift = 0;
    TPRTParagraphArea::ReleaseChildren();
}

void TPRTTableCellArea::Render(TPRTRenderer* renderer) {
    FStacked = false;
    SettleTops();
    TLayoutContext* document = Document();
    if (renderer && document && !fieldMark.IsEmpty() && document->GetMarkFields())
        renderer->MarkField(fieldMark, left, top, width, height);
    const int32_t y0 = document ? document->GetVerticalPosition() : 0;
    for (TPRTArea* child : Children()) {
        if (document) document->SetVerticalPosition(y0);
        child->Render(renderer);
    }
    if (document) document->SetVerticalPosition(y0);
}

// ---- table row ----

TPRTTableRowArea::TPRTTableRowArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaTableRow;
}

void TPRTTableRowArea::ComputeHeight() {
    // Cells are measured before the row takes the tallest: heights left from an earlier
    // layout would otherwise keep the row from ever shrinking.
    height = 0;
    lineCount = 0;
    int64_t x = left;
    ForEachChild([&](TPRTArea* cell) {
        cell->left = SaturateParaArea(x);
        x += cell->width;
        cell->ComputeHeight();
        height = std::max(height, cell->height);
        lineCount = std::max(lineCount, cell->lineCount);
    });
    ForEachChild([&](TPRTArea* cell) { cell->height = height; });
}

int32_t TPRTTableRowArea::GetContentHeight() {
    int32_t h = 0;
    for (TPRTArea* cell : Children()) h = std::max(h, cell->GetContentHeight());
    return h;
}

int32_t TPRTTableRowArea::LinesThatFit(int32_t h) {
    cellLines.clear();
    int32_t smallestShort = std::numeric_limits<int32_t>::max();
    int32_t greatest = 0;
    bool someShort = false;
    for (TPRTArea* cell : Children()) {
        const int32_t n = cell->LinesThatFit(h);
        cellLines.push_back(n);
        greatest = std::max(greatest, n);
        if (n < cell->lineCount) {
            someShort = true;
            smallestShort = std::min(smallestShort, n);
        }
    }
    return someShort ? smallestShort : greatest;
}

TPRTArea* TPRTTableRowArea::SplitAfterLines(int32_t lines) {
    if (lines < 1) return this;
    auto* part = new TPRTTableRowArea(Parent(), Document());
    part->fieldMark = fieldMark;
    // The rest of the row keeps the row's box on the next page.
    part->left = left;
    part->width = width;
    part->backgroundColor = backgroundColor;
    part->backgroundFill = backgroundFill;
    part->headerRow = headerRow;
    const std::vector<TPRTArea*> cells = Children();
    for (size_t i = 0; i < cells.size(); ++i) {
        // What fit is kept; a caller forcing more lines on (the top of a fresh page, where
        // nothing fit) gets them from every cell, or placement would never progress.
        const int32_t fit = i < cellLines.size() ? cellLines[i] : 0;
        const int32_t n = std::max(fit, std::min(lines, cells[i]->lineCount));
        TPRTArea* rest = cells[i]->SplitAfterLines(n);
        if (!rest) continue;
        rest->MoveTo(part);
        rest->ComputeHeight();
    }
    ComputeHeight();
    part->ComputeHeight();
    return part;
}

void TPRTTableRowArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!renderer || !document) return;
    top = document->GetVerticalPosition();
    if (!fieldMark.IsEmpty() && document->GetMarkFields()) renderer->MarkField(fieldMark, left, top, width, height);
    RenderBackground(renderer);
    for (TPRTArea* cell : Children()) {
        cell->top = top;
        cell->RenderBackground(renderer);
        document->SetVerticalPosition(top);
        cell->Render(renderer);
        cell->RenderBorders(renderer);
        document->SetVerticalPosition(top);
    }
    document->SetVerticalPosition(top + height);
}

}  // namespace qvt
