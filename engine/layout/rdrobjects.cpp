/*
 * Makes the formatting objects of a rendered document and hands them back as plain TPRTFOObj
 * pointers, so that a caller can build the object tree without the concrete classes. The parent
 * given to a factory goes to the new object's constructor. Settings that exist only on a concrete
 * class are written when the object is made and read back by queries that cast to that class. Such
 * a query answers false for null or for an object of another class.
 */
#include "layout/rdrobjects.h"

#include <algorithm>

#include "layout/fieldarea.h"
#include "layout/fogroup.h"
#include "layout/foparagraph.h"
#include "layout/fotable.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/linearea.h"
#include "layout/paraarea.h"
#include "layout/xmldatatree.h"
#include "api/numbers.h"

namespace qvt {

namespace {

// Reaches the base's protected AppendChild through a derived class's member pointer.
struct TRdrAdopter : TPRTFOObj {
    // Calling AppendChild on a TPRTFOObj pointer directly would not compile, because protected
    // access needs the derived type. Named through TRdrAdopter the access is allowed, yet the
    // pointer's type still belongs to the base, so it works on a parent of any class.
    static void Adopt(TPRTFOObj* parent, TPRTFOObj* child) {
        void (TPRTFOObj::*append)(TPRTFOObj*) = &TRdrAdopter::AppendChild;
        (parent->*append)(child);
    }
};

}  // namespace

void AdoptChild(TPRTFOObj* parent, TPRTFOObj* child) {
    if (parent && child) TRdrAdopter::Adopt(parent, child);
}

TPRTFOObj* NewGroupObject(TPRTFOObj* parent, bool isProtected) {
    auto* group = new TPRTFOGroup(parent);
    group->protect = isProtected ? 1 : 0;
    // The keep rules of the page's body apply to what is placed in it.
    if (parent)
        for (int i = 0; i < 4; ++i) group->breakControl.values[i] = parent->breakControl.values[i];
    // Only the values come from the parent. Keep with next starts off whatever the parent has,
    // until SetKeepWithNext turns it on.
    group->breakControl.flags[0] = 0;
    return group;
}

bool IsProtectedGroup(const TPRTFOObj* group) {
    const auto* g = dynamic_cast<const TPRTFOGroup*>(group);
    return g && g->protect != 0;
}

// The flag lives in the base class, so this needs no cast and works on objects other than groups.
void SetKeepWithNext(TPRTFOObj* group, bool on) {
    if (group) group->breakControl.flags[0] = on ? 1 : 0;
}

bool GetKeepWithNext(const TPRTFOObj* group) { return group && group->breakControl.flags[0] != 0; }

TPRTFOObj* NewParagraphObject(TPRTFOObj* parent, bool) { return new TPRTFOParagraph(parent); }

// The document is used only when there is no parent to construct the queue from.
TPRTFOObj* NewQueueObject(TPRTFOObj* parent, TLayoutContext* document, const uwstring& name) {
    if (parent) return new TPRTFOQueue(parent, name);
    return new TPRTFOQueue(document, name);
}

TPRTFOObj* NewDelayedObject(TPRTFOObj* parent) { return new TPRTFODelayed(parent); }

TPRTFOObj* NewTableObject(TPRTFOObj* parent) { return new TPRTFOTable(parent); }

TPRTFOObj* NewRowFormatObject(TPRTFOObj* parent) { return new TPRTFORowFormat(parent); }

TPRTFOObj* NewColumnObject(TPRTFOObj* rowFormat) {
    auto* column = new TPRTFOColumnDef(rowFormat);
    if (!rowFormat) return column;
    // A column starts as the row format's box and paragraph settings; its own attributes
    // then override them, and the cells of its position take the result.
    const TPRTFOObj& f = *rowFormat;
    // These are copied once: a later change to the row format does not reach columns already made,
    // so its attributes must be set first. A new inheritable setting has to be added to this list.
    column->margins = f.margins;
    column->borderWidths = f.borderWidths;
    column->borderColors = f.borderColors;
    column->backgroundColor = f.backgroundColor;
    column->backgroundFill = f.backgroundFill;
    column->font = f.font;
    column->alignment = f.alignment;
    column->leftIndent = f.leftIndent;
    column->firstLineIndent = f.firstLineIndent;
    column->rightIndent = f.rightIndent;
    column->lineSpacing = f.lineSpacing;
    column->lineHeight = f.lineHeight;
    column->autoFontSize = f.autoFontSize;
    column->orientation = f.orientation;
    column->direction = f.direction;
    column->wrapOption = f.wrapOption;
    column->renderType = f.renderType;
    return column;
}

TPRTFOObj* NewTableRowObject(TPRTFOObj* parent, bool header) {
    auto* row = new TPRTFOTableRow(parent);
    row->headerRow = header ? 1 : 0;
    return row;
}

bool IsHeaderRow(const TPRTFOObj* row) {
    const auto* r = dynamic_cast<const TPRTFOTableRow*>(row);
    return r && r->headerRow != 0;
}

TPRTFOObj* NewTableCellObject(TPRTFOObj* row, TPRTFOObj* rowFormat) { return new TPRTFOTableCell(row, rowFormat); }

// Does nothing when the object is null or not a table row, or when there is no row format.
void ApplyRowFormat(TPRTFOObj* row, TPRTFOObj* rowFormat) {
    if (auto* r = dynamic_cast<TPRTFOTableRow*>(row); r && rowFormat) r->ApplyRowFormat(rowFormat);
}

TPRTFOObj* NewFieldObject(TPRTFOObj* parent, TXMLFieldNode* node) { return new TPRTFOField(parent, node); }

// The numbering choice is fixed by the class made here.
TPRTFOObj* NewListObject(TPRTFOObj* parent, bool ordered) {
    if (ordered) return new TPRTFOOrderedList(parent);
    return new TPRTFOUnorderedList(parent);
}

TPRTFOObj* NewListItemObject(TPRTFOObj* list) { return new TPRTFOListItem(list); }

TPRTFOObj* NewInlineParagraphObject(TPRTFOObj* parent) { return new TPRTFOInlineParagraph(parent); }

}  // namespace qvt
