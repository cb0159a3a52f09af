#include "layout/grouparea.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "layout/foobj.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

int32_t SaturateGroup(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Columns of fixed width that together pass a narrower room shrink in proportion to fit it;
// those that fit keep their widths, unless they filled the row's old width: then they fill
// the new one, as the columns of a row made for it do.
void FitColumns(TPRTFOObj& row, int32_t room, int32_t oldWidth) {
    int64_t fixed = 0;
    for (const TPRTFOObj* cell : row.Children())
        if (cell->share == 0) fixed += cell->width;
    if (fixed <= 0) return;
    const bool filled = std::abs(fixed - oldWidth) <= static_cast<int64_t>(row.Children().size());
    if (fixed <= room && !filled) return;
    int64_t given = 0;
    TPRTFOObj* last = nullptr;
    for (TPRTFOObj* cell : row.Children())
        if (cell->share == 0) {
            cell->width = SaturateGroup(int64_t{cell->width} * std::max(0, room) / fixed);
            given += cell->width;
            last = cell;
        }
    // What rounding leaves over goes to the last column, so the row ends at the body's edge.
    if (filled && last && given < room) last->width = SaturateGroup(last->width + (room - given));
}

}  // namespace

TPRTGroupArea::TPRTGroupArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaGroup;
}

void TPRTGroupArea::ComputeHeight() { Stack(true); }

void TPRTGroupArea::Stack(bool measureChildren) {
    const std::vector<TPRTArea*> children = Children();
    if (children.empty()) return;
    int64_t h = margins.top;
    lineCount = 0;
    for (TPRTArea* child : children) {
        if (measureChildren) child->ComputeHeight();
        child->top = SaturateGroup(h);
        h += child->height;
        lineCount += child->lineCount;
    }
    if (h > 0) h += margins.bottom;
    height = SaturateGroup(h);
}

int32_t TPRTGroupArea::GetContentHeight() {
    int64_t h = 0;
    for (TPRTArea* child : Children()) h += child->GetContentHeight();
    return SaturateGroup(h);
}

void TPRTGroupArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!renderer || !document) return;
    top = document->GetVerticalPosition();
    if (height > 0) RenderBackground(renderer);
    for (TPRTArea* child : Children()) child->Render(renderer);
    if (height > 0) RenderBorders(renderer);
    document->SetVerticalPosition(SaturateGroup(static_cast<int64_t>(top) + height));
}

int32_t TPRTGroupArea::LinesThatFit(int32_t h) {
    int32_t lines = 0;
    for (TPRTArea* child : Children()) {
        if (h >= child->height) {
            h -= child->height;
            lines += child->lineCount;
            continue;
        }
        lines += child->LinesThatFit(h);
        break;
    }
    return lines;
}

TPRTArea* TPRTGroupArea::SplitAfterLines(int32_t lines) {
    const std::vector<TPRTArea*> children = Children();
    size_t at = children.size();
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i]->lineCount > lines) {
            at = i;
            break;
        }
        lines -= children[i]->lineCount;
    }
    if (at == children.size()) return nullptr;
    auto* part = new TPRTGroupArea(Parent(), Document());
    TPRTArea* rest = children[at]->SplitAfterLines(lines);
    if (rest) rest->MoveTo(part);
    for (size_t i = at + 1; i < children.size(); ++i) children[i]->MoveTo(part);
    // The cut child measured both its parts and the others moved whole: measuring the rest
    // again would cost every line left once per page, quadratic over a long paragraph.
    Stack(false);
    part->Stack(false);
    return part;
}

int32_t TPRTGroupArea::LimitLinesForRows(int32_t n) {
    int32_t before = 0;
    for (TPRTArea* child : Children()) {
        if (child->lineCount <= n - before) {
            before += child->lineCount;
            continue;
        }
        if (child->kind != kAreaTableRow) return n;
        auto* row = static_cast<TPRTTableRowArea*>(child);
        const bool current = LayoutVersion() >= 3;
        const int32_t w = current ? row->tableWidows : 0;
        const int32_t o = current ? (row->tableOrphans < 0 ? 5 : row->tableOrphans) : 0;
        int32_t r = n - before;
        r = std::min(r, std::max(0, row->lineCount - w));
        if (r < o) return before;
        row->cellLines.clear();
        for (TPRTArea* cell : row->Children()) row->cellLines.push_back(std::min(cell->lineCount, r));
        return before + r;
    }
    return n;
}

void LayOutAgain(TPRTArea* area, int32_t newLeft, int32_t newWidth) {
    if (!area) return;
    if (area->left == newLeft && (area->width == newWidth || area->specifiedWidth != 0)) return;
    // Gaps, marks and positioned content keep their layout at any width.
    if (area->kind == kAreaVertSpace || area->kind == kAreaPageControl || area->kind == kAreaDelayedLayout ||
        area->kind == kAreaArea || dynamic_cast<TPRTQueueArea*>(area))
        return;
    area->left = newLeft;
    const int32_t oldWidth = area->width;
    // Made under a holder of the new width, as the body lays content out at its own.
    auto* holder = new TPRTFOObj(nullptr, area->Document());
    holder->kind = kFOGroup;
    holder->width = newWidth;
    TPRTFOObj* object = area->ToFormattingObject(holder);
    if (object && area->kind == kAreaTableRow) FitColumns(*object, newWidth, oldWidth);
    if (object && object != holder) {
        area->ReleaseChildren();
        if (area->specifiedWidth == 0) area->width = newWidth;
        object->CreateAreas(area);
        area->ComputeHeight();
    }
    holder->Release();
}

void TPRTGroupArea::ReflowTo(int32_t newLeft, int32_t newWidth) {
    const int64_t shift = int64_t{newLeft} - left;
    left = newLeft;
    width = newWidth;
    // Every child, whatever its kind: one kept as laid out would stand at the old page's
    // edge and width, and one that cannot be made again refuses the document.
    for (TPRTArea* child : Children()) LayOutAgain(child, SaturateGroup(child->left + shift), newWidth);
    ComputeHeight();
}

TPRTImageArea::TPRTImageArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaImage;
}

void TPRTImageArea::ComputeHeight() {
    lineCount = 0;
    const TPRTArea* p = Parent();
    if (!p) {
        left = 0;
        return;
    }
    left = p->left;
    const bool rtl = direction != 0;
    int32_t align = alignment;
    if (align == 5) align = rtl ? 1 : 0;
    else if (align == 6) align = rtl ? 0 : 1;
    int64_t offset = 0;
    if (align == 0) offset = p->margins.left;
    else if (align == 1) offset = int64_t{p->width} - p->margins.right - width;
    else if (align == 2) offset = p->margins.left + (int64_t{p->width} - p->margins.right - width - p->margins.left) / 2;
    if (offset > 0) left = SaturateGroup(left + offset);
}

void TPRTImageArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!renderer || !renderer->GetDriver() || !document) return;
    const int32_t y = document->GetVerticalPosition() + top;
    renderer->GetDriver()->DrawImage(left, y, width, height, partition, language, imageName, compression, quality);
    RenderBordersAt(renderer, left, y);
    document->AddImageReference(imageName, language, partition);
}

}  // namespace qvt
