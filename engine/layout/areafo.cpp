// Areas turned back into formatting objects, so that what did not fit a page can be laid
// out again at another width.
#include "layout/fogroup.h"
#include "layout/foimages.h"
#include "layout/foparagraph.h"
#include "layout/foregions.h"
#include "layout/fotable.h"
#include "layout/grouparea.h"
#include "layout/listarea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"

namespace qvt {

namespace {

TPRTFOObj* ParagraphObjectOf(TPRTArea& area, TPRTFOObj* parent) {
    auto* object = new TPRTFOParagraph(parent, parent ? nullptr : area.Document());
    if (area.specifiedWidth == 0) area.width = object->width;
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
    TPRTFOGroup* group = parent ? new TPRTFOGroup(parent) : new TPRTFOGroup(Document());
    group->CopyBoxFrom(this);
    CopyPlacement(*this, *group);
    return group;
}

TPRTFOObj* TPRTAreaArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* box = new TPRTFOArea(parent, parent ? nullptr : Document());
    box->positionMode = kPosAbsolute;
    box->CopyBoxFrom(this);
    CopyPlacement(*this, *box);
    return box;
}

TPRTFOObj* TPRTImageArea::ToFormattingObject(TPRTFOObj* parent) {
    auto* image = new TPRTFOImage(parent, parent ? nullptr : Document());
    image->CopyBoxFrom(this);
    CopyPlacement(*this, *image);
    image->href = imageName;
    image->partition = partition;
    image->language = language;
    image->compression = compression;
    image->quality = quality;
    return image;
}

}  // namespace qvt
