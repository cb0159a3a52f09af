#include "layout/listarea.h"

#include <algorithm>
#include <limits>

#include "layout/layoutdoc.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

int32_t SaturateList(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Stacks children top to bottom; the height and line count are their sums.
void Stack(TPRTArea& area, int64_t start) {
    int64_t h = start;
    area.lineCount = 0;
    for (TPRTArea* child : area.Children()) {
        child->ComputeHeight();
        child->top = SaturateList(h);
        h += child->height;
        area.lineCount += child->lineCount;
    }
    area.height = SaturateList(h);
}

bool IsParagraph(const TPRTArea* a) { return a->kind == kAreaParagraph; }

// Room walk over the paragraph children only, by their tops, so that a top margin counts.
int32_t ParagraphLinesThatFit(TPRTArea& area, int32_t h) {
    int32_t lines = 0;
    for (TPRTArea* child : area.Children()) {
        if (!IsParagraph(child)) continue;
        if (int64_t{child->top} + child->height <= h) {
            lines += child->lineCount;
            continue;
        }
        lines += child->LinesThatFit(SaturateList(std::max<int64_t>(0, int64_t{h} - child->top)));
        break;
    }
    return lines;
}

// Moves what follows `lines` lines of the paragraph children into `into`; `keepKind` children
// other than paragraphs stay where they are.
void MoveParagraphLinesAfter(TPRTArea& area, int32_t lines, TPRTArea* into, int32_t keepKind) {
    bool found = false;
    for (TPRTArea* child : area.Children()) {
        if (found) {
            if (child->kind != keepKind) child->MoveTo(into);
            continue;
        }
        if (!IsParagraph(child)) continue;
        if (child->lineCount <= lines) {
            lines -= child->lineCount;
            if (lines > 0 || child->lineCount == 0) continue;
            found = true;  // the cut falls right after this paragraph
            continue;
        }
        found = true;
        TPRTArea* part = child->SplitAfterLines(lines);
        if (part) {
            part->MoveTo(into);
            part->left = child->left;
        }
    }
}

}  // namespace

// ---- inline table cell ----

TPRTInlineTableCellArea::TPRTInlineTableCellArea(TPRTArea* parent, TLayoutContext* document)
    : TPRTTableCellArea(parent, document) {
    kind = kAreaInlineTableCell;
}

// Lines, as the row and the table count them: whole children that end within the room, then
// the lines of a nested table, list or inline paragraph that runs over it.
int32_t TPRTInlineTableCellArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    const int64_t room = int64_t{h} - std::max(0, margins.bottom);
    for (TPRTArea* child : Children()) {
        if (int64_t{child->top} + child->height <= room) {
            lines += child->lineCount;
            continue;
        }
        const int32_t k = child->kind;
        if (k == kAreaInlineTable || k == kAreaList || k == kAreaListItem || k == kAreaInlinePara)
            lines += child->LinesThatFit(SaturateList(std::max<int64_t>(0, room - child->top)));
        break;
    }
    return lines;
}

TPRTArea* TPRTInlineTableCellArea::SplitAfterLines(int32_t lines) {
    auto* part = new TPRTInlineTableCellArea(nullptr, Document());
    CopyBox(*this, *part);
    part->left = 0;
    part->fixedHeight = -2;
    if (lines <= 0 && lineCount > 0) {
        for (TPRTArea* child : Children()) child->MoveTo(part);
        part->margins.top = 0;
    } else if (lines < lineCount) {
        MoveLinesAfter(lines, part);
        part->margins.top = 0;
    }
    ComputeHeight();
    part->ComputeHeight();
    return part;
}

void TPRTInlineTableCellArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    const int32_t y0 = document ? document->GetVerticalPosition() : 0;
    for (TPRTArea* child : Children()) {
        if (document) document->SetVerticalPosition(y0);
        child->Render(renderer);
    }
    if (document) document->SetVerticalPosition(y0);
}

void TPRTInlineTableCellArea::RenderBackground(TPRTRenderer* renderer) {
    TPRTArea* row = Parent();
    if (!row || !Document()) return;
    const int32_t savedLeft = left, savedTop = top;
    left = row->left + left;
    top = Document()->GetVerticalPosition();
    TPRTArea::RenderBackground(renderer);
    left = savedLeft;
    top = savedTop;
}

void TPRTInlineTableCellArea::RenderDebugFrame(TPRTRenderer* renderer) {
    TPRTArea* row = Parent();
    if (!row || !Document() || !renderer) return;
    renderer->DrawRect(row->left + left, Document()->GetVerticalPosition(), width, height, 100);
}

// ---- inline table row ----

TPRTInlineTableRowArea::TPRTInlineTableRowArea(TPRTArea* parent, TLayoutContext* document)
    : TPRTTableRowArea(parent, document) {
    kind = kAreaInlineTableRow;
}

TPRTArea* TPRTInlineTableRowArea::SplitAfterLines(int32_t lines) {
    if (lines < 1) return this;
    auto* part = new TPRTInlineTableRowArea(nullptr, Document());
    part->fieldMark = fieldMark;
    part->left = left;  // the rest keeps the row's place on the next page
    part->width = width;
    const std::vector<TPRTArea*> cells = Children();
    // Counts recorded by the last room walk; a smaller cut asked for since then wins. When
    // they keep nothing, the lines asked for are taken by force: the row must go on.
    std::vector<int32_t> counts(cells.size(), 0);
    bool keepsSome = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const int32_t recorded = cellLines.empty() ? cells[i]->lineCount : (i < cellLines.size() ? cellLines[i] : 0);
        counts[i] = std::min(lines, recorded);
        keepsSome = keepsSome || counts[i] > 0;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        TPRTArea* rest = cells[i]->SplitAfterLines(keepsSome ? counts[i] : std::min(lines, cells[i]->lineCount));
        if (!rest || rest == cells[i]) continue;
        rest->MoveTo(part);
        rest->ComputeHeight();
    }
    part->ComputeHeight();
    return part;
}

void TPRTInlineTableRowArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t y0 = document->GetVerticalPosition();
    document->SetVerticalPosition(y0 + top);
    for (TPRTArea* cell : Children()) {
        cell->top = top;
        cell->RenderBackground(renderer);
        cell->Render(renderer);
        cell->RenderBordersAt(renderer, left + cell->left, y0 + top);
        document->SetVerticalPosition(y0 + top);
    }
    document->SetVerticalPosition(y0);
}

// ---- inline table ----

TPRTInlineTableArea::TPRTInlineTableArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaInlineTable;
    availableWidth = width;
}

void TPRTInlineTableArea::ComputeHeight() {
    std::vector<int32_t> columns;
    const std::vector<TPRTArea*> rows = Children();
    for (TPRTArea* row : rows) {
        if (row->kind != kAreaInlineTableRow) continue;
        row->ComputeHeight();
        const std::vector<TPRTArea*> cells = row->Children();
        if (cells.size() > columns.size()) columns.resize(cells.size(), 0);
        for (size_t j = 0; j < cells.size(); ++j) columns[j] = std::max(columns[j], cells[j]->width);
    }
    int64_t h = 0;
    lineCount = 0;
    for (TPRTArea* row : rows) {
        if (row->kind != kAreaInlineTableRow) continue;
        int64_t x = 0;
        const std::vector<TPRTArea*> cells = row->Children();
        for (size_t j = 0; j < cells.size(); ++j) {
            cells[j]->width = columns[j];
            cells[j]->left = SaturateList(x);
            x += columns[j];
        }
        row->top = SaturateList(h);
        h += row->height;
        lineCount += row->lineCount;
    }
    int64_t w = 0;
    for (int32_t c : columns) w += c;
    width = SaturateList(w);
    height = SaturateList(h);
}

int32_t TPRTInlineTableArea::GetContentHeight() {
    int64_t h = 0;
    for (TPRTArea* row : Children()) h += row->height;
    return SaturateList(h);
}

// Whole rows that end within h, then the lines of the row that runs over it (which records
// each cell's count for the split).
int32_t TPRTInlineTableArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    for (TPRTArea* row : Children()) {
        if (int64_t{row->top} + row->height <= h) {
            lines += row->lineCount;
            continue;
        }
        if (row->kind == kAreaInlineTableRow)
            lines += row->LinesThatFit(SaturateList(std::max<int64_t>(0, int64_t{h} - row->top)));
        break;
    }
    return lines;
}

TPRTArea* TPRTInlineTableArea::SplitAfterLines(int32_t lines) {
    int32_t before = 0;
    TPRTArea* holding = nullptr;
    for (TPRTArea* row : Children()) {
        if (lines < before + row->lineCount) {
            holding = row;
            break;
        }
        before += row->lineCount;
    }
    if (!holding) return nullptr;
    auto* part = new TPRTInlineTableArea(Parent(), Document());
    part->availableWidth = Parent() ? Parent()->width : availableWidth;
    bool after = false;
    for (TPRTArea* row : Children()) {
        if (after) {
            row->MoveTo(part);
        } else if (row == holding) {
            after = true;
            TPRTArea* rest = row->SplitAfterLines(lines - before);
            if (rest) rest->MoveTo(part);
        }
    }
    ComputeHeight();
    part->ComputeHeight();
    return part;
}

void TPRTInlineTableArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t y0 = document->GetVerticalPosition();
    for (TPRTArea* row : Children()) {
        document->SetVerticalPosition(y0 + top);
        row->Render(renderer);
    }
    document->SetVerticalPosition(y0);
}

void TPRTInlineTableArea::RenderDebugFrame(TPRTRenderer* renderer) {
    if (!renderer || !Document()) return;
    renderer->DrawRect(left, Document()->GetVerticalPosition() + top, width, height, 25);
}

// ---- list item bullet ----

TPRTListItemBulletArea::TPRTListItemBulletArea(TPRTArea* parent, TLayoutContext* document)
    : TPRTArea(parent, document) {
    kind = kAreaListItemBullet;
}

void TPRTListItemBulletArea::ComputeHeight() {
    const std::vector<TPRTArea*> children = Children();
    if (children.empty()) return;
    children.front()->ComputeHeight();
    height = children.front()->height;
}

void TPRTListItemBulletArea::Render(TPRTRenderer* renderer) {
    const std::vector<TPRTArea*> children = Children();
    if (!children.empty()) children.front()->Render(renderer);
}

// ---- list item ----

TPRTListItemArea::TPRTListItemArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaListItem;
}

void TPRTListItemArea::ComputeHeight() {
    int64_t h = margins.top, marker = 0;
    lineCount = 0;
    for (TPRTArea* child : Children()) {
        child->ComputeHeight();
        if (child->kind == kAreaListItemBullet) {
            marker = child->height;
            continue;
        }
        child->top = SaturateList(h);
        h += child->height;
        lineCount += child->lineCount;
    }
    // An item with no content still holds its marker's line: what follows stands under it.
    h = std::max(h, int64_t{margins.top} + marker);
    height = SaturateList(h + margins.bottom);
}

int32_t TPRTListItemArea::LinesThatFit(int32_t h) { return ParagraphLinesThatFit(*this, h); }

TPRTArea* TPRTListItemArea::SplitAfterLines(int32_t lines) {
    if (lines >= lineCount) return nullptr;
    auto* part = new TPRTListItemArea(Parent(), Document());
    part->left = left;
    part->width = width;
    MoveParagraphLinesAfter(*this, lines, part, kAreaListItemBullet);
    ComputeHeight();
    part->ComputeHeight();
    return part;
}

void TPRTListItemArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t y0 = document->GetVerticalPosition();
    for (TPRTArea* child : Children()) {
        document->SetVerticalPosition(y0 + top + baselineOffset);
        child->Render(renderer);
    }
    document->SetVerticalPosition(y0);
}

// ---- list ----

TPRTListArea::TPRTListArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaList;
}

void TPRTListArea::ComputeHeight() {
    if (FStacked) return;
    Stack(*this, 0);
    FTopShift = 0;
}

bool TPRTListArea::ResizeToHeight(int32_t newHeight) {
    FStacked = false;
    return TPRTArea::ResizeToHeight(newHeight);
}

// Whole items that end within h, then the lines of the first item that does not: an item
// longer than the rest of a page starts there and runs on.
int32_t TPRTListArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    // Over the slots, not a copy of them: a page of a long list costs its items, not the rest.
    for (TPRTArea* item : FChildren) {
        if (!item) continue;
        const int64_t itemTop = int64_t{item->top} + FTopShift;
        if (itemTop + item->height <= h) {
            lines += item->lineCount;
            continue;
        }
        lines += item->LinesThatFit(SaturateList(std::max<int64_t>(0, int64_t{h} - itemTop)));
        break;
    }
    return lines;
}

TPRTArea* TPRTListArea::SplitAfterLines(int32_t lines) {
    if (lines >= lineCount) return nullptr;
    if (lines <= 0) return this;
    auto* part = new TPRTListArea(Parent(), Document());
    TPRTParagraphArea::CopyBox(*this, *part);
    part->fixedHeight = -2;
    int32_t keep = lines;
    int32_t linesBefore = 0;  // of the items before the cut
    TPRTArea* cut = nullptr;
    for (size_t i = 0; i < FChildren.size() && !cut; ++i) {
        TPRTArea* child = FChildren[i];
        if (!child) continue;
        if (child->lineCount < keep) {
            keep -= child->lineCount;
            linesBefore += child->lineCount;
        } else {
            cut = child;
        }
    }
    if (!cut) {
        FStacked = false;
        ComputeHeight();
        return part;
    }
    const size_t at = LiveIndexOf(cut);
    // Where the items after the cut begin and the list ends, in the tops the items hold.
    const int64_t cutBottom = int64_t{cut->top} + cut->height;
    const int64_t end = int64_t{height} - FTopShift;
    const int32_t cutLines = cut->lineCount;
    const int32_t allLines = lineCount;
    TPRTArea* rest = cut->SplitAfterLines(keep);
    // The items after the cut move in one step and keep their measures and tops: a long list
    // cut page by page costs each page, not the rest of the list each time.
    if (rest == cut) {
        MoveChildrenFrom(at, part);
    } else {
        // The rest of the cut item, made last in this list, goes first in the part.
        if (rest) rest->Detach();
        MoveChildrenFrom(at + 1, part);
        if (rest) part->PrependChild(rest);
    }
    FStacked = false;
    ComputeHeight();
    int64_t restHeight = 0;
    if (rest) {
        rest->ComputeHeight();
        restHeight = rest->height;
        rest->top = SaturateList(cutBottom - restHeight);
    }
    part->FTopShift = SaturateList(restHeight - cutBottom);
    part->height = SaturateList(end + part->FTopShift);
    part->lineCount = allLines - linesBefore - cutLines + (rest ? rest->lineCount : 0);
    part->FStacked = true;
    return part;
}

void TPRTListArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t y0 = document->GetVerticalPosition();
    for (TPRTArea* item : Children()) {
        document->SetVerticalPosition(SaturateList(int64_t{y0} + top + baselineOffset + FTopShift));
        item->Render(renderer);
    }
    document->SetVerticalPosition(y0);
}

// ---- inline paragraph ----

TPRTInlineParaArea::TPRTInlineParaArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaInlinePara;
}

void TPRTInlineParaArea::ComputeHeight() { Stack(*this, 0); }

int32_t TPRTInlineParaArea::GetContentHeight() {
    int64_t h = 0;
    for (TPRTArea* child : Children()) h += child->GetContentHeight();
    return SaturateList(h);
}

int32_t TPRTInlineParaArea::LinesThatFit(int32_t h) { return ParagraphLinesThatFit(*this, h); }

TPRTArea* TPRTInlineParaArea::SplitAfterLines(int32_t lines) {
    if (lines >= lineCount) return nullptr;
    auto* part = new TPRTInlineParaArea(Parent(), Document());
    MoveParagraphLinesAfter(*this, lines, part, -1);
    ComputeHeight();
    part->ComputeHeight();
    return part;
}

void TPRTInlineParaArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t y0 = document->GetVerticalPosition();
    const std::vector<TPRTArea*> children = Children();
    if (children.size() == 1) {
        document->SetVerticalPosition(y0 + top);
        children.front()->top = y0 + top;
        children.front()->Render(renderer);
    }
    if (renderer && !fieldMark.IsEmpty() && document->GetMarkFields())
        renderer->MarkField(fieldMark, left, y0 + top, width, height);
    if (!name.IsEmpty())
        document->RecordLayoutInfo(name, TPRTLayoutInfo{left, y0 + top, width, height, GetContentHeight()});
    document->SetVerticalPosition(y0);
}

}  // namespace qvt
