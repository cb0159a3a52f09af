// Areas turned back into formatting objects, so that what did not fit a page can be laid
// out again at another width.
#include "layout/fieldarea.h"
#include "layout/fogroup.h"
#include "layout/foimages.h"
#include "layout/foparagraph.h"
#include "layout/foregions.h"
#include "layout/listmarker.h"
#include "layout/pagemaster.h"
#include "layout/fotable.h"
#include "layout/grouparea.h"
#include "layout/listarea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"

namespace qvt {

namespace {

// Converts a whole subtree: each child adds its own object below the new one, so the results of
// the calls are not needed. The document is passed just for a root; with a parent the argument is
// null. The other container conversions follow the same pattern.
TPRTFOObj* ParagraphObjectOf(TPRTArea& area, TPRTFOObj* parent) {
    auto* object = new TPRTFOParagraph(parent, parent ? nullptr : area.Document());
    object->CopyBoxFrom(&area);
    for (TPRTArea* child : area.Children()) child->ToFormattingObject(object);
    return object;
}

// Position and size besides the box.
void CopyPlacement(const TPRTArea& area, TPRTFOObj& object) {
    object.left = area.left;
    object.top = area.top;
    object.width = area.width;
    object.height = area.height;
}

}  // namespace

TPRTFOObj* TPRTParagraphArea::ToFormattingObject(TPRTFOObj* parent) { return ParagraphObjectOf(*this, parent); }

TPRTFOObj* TPRTInlineParaArea::ToFormattingObject(TPRTFOObj* parent) { return ParagraphObjectOf(*this, parent); }

// The row goes first, as the cells need it as their parent. Walking the children in order keeps
// the columns in place.
TPRTFOObj* TPRTTableRowArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* row = new TPRTFOTableRow(parent, parent ? nullptr : Document());
    row->CopyBoxFrom(this);
    for (TPRTArea* cell : Children()) cell->ToFormattingObject(row);
    return row;
}

TPRTFOObj* TPRTTableCellArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* cell = new TPRTFOTableCell(parent, nullptr, parent ? nullptr : Document());
    cell->CopyBoxFrom(this);
    for (TPRTArea* child : Children()) child->ToFormattingObject(cell);
    return cell;
}

TPRTFOObj* TPRTGroupArea::ToFormattingObject(TPRTFOObj* parent) {
    // The constructor takes either a parent or a document, hence the two calls.
    TPRTFOGroup* group = parent ? new TPRTFOGroup(parent) : new TPRTFOGroup(Document());
    group->CopyBoxFrom(this);
    // A group keeps its place and size as well, a step that paragraphs, rows and cells do without.
    CopyPlacement(*this, *group);
    for (TPRTArea* child : Children()) child->ToFormattingObject(group);
    return group;
}

TPRTFOObj* TPRTArea::ToFormattingObject(TPRTFOObj* parent) {
    (void)parent;
    // Reached by kinds without an override of their own. The children are not visited, so an
    // unsupported subtree counts once, and without a document or renderer nothing is counted.
    if (Document() && Document()->GetRenderer()) Document()->GetRenderer()->CountNotLaidOutAgain();
    return nullptr;
}

TPRTFOObj* TPRTListArea::ToFormattingObject(TPRTFOObj* parent) {
    // Each list is rebuilt as ordered and decimal, whatever it was. The look of the markers is not
    // lost, because items with a bullet area set their own type and number.
    auto* list = new TPRTFOList(parent, kFOOrderedList, kListDecimal, parent ? nullptr : Document());
    list->CopyBoxFrom(this);
    for (TPRTArea* item : Children()) item->ToFormattingObject(list);
    return list;
}

TPRTFOObj* TPRTListItemArea::ToFormattingObject(TPRTFOObj* parent) {
    // Items a cut moved into a cell stand there without their list: they join a list again.
    if (parent && parent->kind != kFOOrderedList && parent->kind != kFOUnorderedList) {
        // Of two stray items put into a cell, the first finds no list at the end and makes one;
        // the second finds that list as the last child and joins it. Other content between them
        // starts a new list. With a null parent the item becomes a root of its own.
        const std::vector<TPRTFOObj*> before = parent->Children();
        parent = !before.empty() && before.back()->kind == kFOOrderedList
                     ? before.back()
                     : new TPRTFOList(parent, kFOOrderedList, kListDecimal);
    }
    auto* item = new TPRTFOListItem(parent, parent ? nullptr : Document());
    item->CopyBoxFrom(this);
    // An item keeps its own marker and number; the rest of an item cut by a page has none.
    item->continued = true;
    // The bullet decides whether this is the start of an item. If item 3 is cut by a page, the
    // part with the bullet gets number 3 and continued false, while the rest finds no bullet and
    // stays continued. The bullet area itself is only read, never converted.
    for (TPRTArea* child : Children()) {
        if (child->kind == kAreaListItemBullet) {
            const auto* bullet = static_cast<const TPRTListItemBulletArea*>(child);
            item->listType = bullet->bulletKind;
            item->number = bullet->number;
            item->continued = false;
            continue;
        }
        // The content's lines and blocks are the item's own, as the item made them.
        for (TPRTArea* part : child->Children()) part->ToFormattingObject(item);
    }
    return item;
}

TPRTFOObj* TPRTInlineTableArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* table = new TPRTFOTable(parent, parent ? nullptr : Document());
    table->CopyBoxFrom(this);
    // Just the inline table rows are carried over; a child of another kind adds nothing to the
    // table.
    for (TPRTArea* row : Children())
        if (row->kind == kAreaInlineTableRow) row->ToFormattingObject(table);
    return table;
}

TPRTFOObj* TPRTVertSpace::ToFormattingObject(TPRTFOObj* parent) {
    auto* space = new TPRTFOVertSpace(parent, parent ? nullptr : Document());
    // A space is described by its mode and height alone, so no box is copied.
    space->positionMode = mode;
    space->height = height;
    return space;
}

TPRTFOObj* TPRTPageControlArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* control = new TPRTFOPageControl(parent, parent ? nullptr : Document());
    control->paperBin = paperBin;
    control->nextPaperBin = nextPaperBin;
    return control;
}

namespace {

// What an area holds by reference goes under parent as a copy of its own.
TPRTFOObj* AdoptCopy(TPRTFOObj* held, TPRTFOObj* parent) {
    // An area that holds nothing gives null and adds nothing to parent.
    if (!held) return nullptr;
    // The clone leaves the held object with its area, so converting the same area again gives
    // another separate copy. Without a parent nobody adopts the copy, and it is left to the
    // caller.
    TPRTFOObj* copy = held->Clone();
    if (parent) parent->Adopt(copy);
    return copy;
}

}  // namespace

TPRTFOObj* TPRTQueueArea::ToFormattingObject(TPRTFOObj* parent) { return AdoptCopy(queue, parent); }

TPRTFOObj* TPRTDelayedLayout::ToFormattingObject(TPRTFOObj* parent) { return AdoptCopy(delayed, parent); }

TPRTFOObj* TPRTAreaArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* box = new TPRTFOArea(parent, parent ? nullptr : Document());
    // The left and top copied below are a fixed position, so the box is placed absolutely instead
    // of following the text.
    box->positionMode = kPosAbsolute;
    box->CopyBoxFrom(this);
    CopyPlacement(*this, *box);
    return box;
}

TPRTFOObj* TPRTImageArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* image = new TPRTFOImage(parent, parent ? nullptr : Document());
    image->CopyBoxFrom(this);
    // The image's width and height go over unchanged, while the SVG conversion below adds its
    // margins.
    CopyPlacement(*this, *image);
    image->href = imageName;
    image->partition = partition;
    image->language = language;
    image->compression = compression;
    image->quality = quality;
    return image;
}

TPRTFOObj* TPRTSVGArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* svg = new TPRTFOSVGImage(parent, parent ? nullptr : Document());
    svg->CopyBoxFrom(this);
    svg->drawing = drawing;
    // The object's size includes the margins and the area's does not: a width of 2000 with margins
    // of 100 on both sides becomes 2200.
    svg->width = width + margins.left + margins.right;
    // A height of zero stays zero; adding the margins would turn it into a small but real height.
    svg->height = height > 0 ? height + margins.top + margins.bottom : 0;
    svg->shrinkToRoom = true;
    return svg;
}

}  // namespace qvt
