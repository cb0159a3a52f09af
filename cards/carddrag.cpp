/*
 * Tracks which card object each running drag carries, and clears that pointer when the object is
 * freed. Every constructor ends in the first one, which enters the drag in a program-wide set; the
 * destructor takes it out. CardObjectFreed walks that set, so no drag has to be known to the
 * object being freed.
 */
#include "cards/carddrag.h"

#include <set>

namespace qv {

namespace {

std::set<TCardGroupDragObject*>& LiveDrags()
{
    // Never destroyed: lists of the program may outlive other statics at exit.
    static auto* s = new std::set<TCardGroupDragObject*>;
    return *s;
}

} // namespace

TCardGroupDragObject::TCardGroupDragObject(TQV_CardObject* draggedgroup) : FDraggedGroup(draggedgroup)
{
    LiveDrags().insert(this);
}

TCardGroupDragObject::TCardGroupDragObject() : TCardGroupDragObject(nullptr) {}

TCardGroupDragObject::TCardGroupDragObject(TQV_CardObject* draggedgroup, int32_t x, int32_t y)
    : TCardGroupDragObject(draggedgroup)
{
    FX = x;
    FY = y;
}

TCardGroupDragObject::~TCardGroupDragObject()
{
    LiveDrags().erase(this);
}

// Two mixed cases share the plain drag cursor: accepted away from a card view, and refused over
// one.
TQVDragCursor TCardGroupDragObject::GetDragCursor(bool accepted, bool overControl, bool overCardView) const
{
    if (accepted && overCardView)
        return TQVDragCursor::crSizeAll;
    if (!accepted && (!overControl || !overCardView))
        return TQVDragCursor::crNoDrop;
    return TQVDragCursor::crDrag;
}

// The address is compared and not followed, so the call is possible while the object is being
// destroyed.
void TCardGroupDragObject::CardObjectFreed(const TQV_CardObject* obj)
{
    for (TCardGroupDragObject* d : LiveDrags())
        if (d->FDraggedGroup == obj)
            d->FDraggedGroup = nullptr;
}

} // namespace qv
