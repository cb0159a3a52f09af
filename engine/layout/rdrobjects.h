// The formatting objects the rendered document makes for its elements, made in one place so
// that the document's logic depends only on the object base.
#pragma once

#include "api/uwstring.h"
#include "layout/foobj.h"

namespace qvt {

class TPRTArea;
class TXMLFieldNode;

TPRTFOObj* NewGroupObject(TPRTFOObj* parent, bool isProtected);
// Whether a group was opened by PROTECT.
bool IsProtectedGroup(const TPRTFOObj* group);
// Marks the group opened by a block with keep-with-next.
void SetKeepWithNext(TPRTFOObj* group, bool on);
bool GetKeepWithNext(const TPRTFOObj* group);
TPRTFOObj* NewParagraphObject(TPRTFOObj* parent, bool implicit);
// A queue without a parent belongs to the document given.
TPRTFOObj* NewQueueObject(TPRTFOObj* parent, TLayoutContext* document, const uwstring& name);
TPRTFOObj* NewDelayedObject(TPRTFOObj* parent);
TPRTFOObj* NewTableObject(TPRTFOObj* parent);
TPRTFOObj* NewRowFormatObject(TPRTFOObj* parent);
TPRTFOObj* NewColumnObject(TPRTFOObj* rowFormat);
TPRTFOObj* NewTableRowObject(TPRTFOObj* parent, bool header);
bool IsHeaderRow(const TPRTFOObj* row);
// The cell takes the row format's column at its index, when there is one.
TPRTFOObj* NewTableCellObject(TPRTFOObj* row, TPRTFOObj* rowFormat);
// Gives a report row the widths of the row format's columns.
void ApplyRowFormat(TPRTFOObj* row, TPRTFOObj* rowFormat);
TPRTFOObj* NewFieldObject(TPRTFOObj* parent, TXMLFieldNode* node);
TPRTFOObj* NewListObject(TPRTFOObj* parent, bool ordered);
TPRTFOObj* NewListItemObject(TPRTFOObj* list);
TPRTFOObj* NewInlineParagraphObject(TPRTFOObj* parent);
// Attaches a parentless object (a clone) as the last child of parent.
void AdoptChild(TPRTFOObj* parent, TPRTFOObj* child);

}  // namespace qvt
