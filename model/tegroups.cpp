/*
 * Sorts and numbers the children of the table designer's groups. SortObjects settles nested groups
 * first, splits the children into three lists by weight, and lets reorder move them by neighbour
 * swaps. Adding a child to the root sorts at once, while RootTreeChanged numbers tables and seats
 * before it tells the views, so they read finished numbers.
 */
#include "model/tegroups.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

constexpr int32_t kLabelWeight = 2, kSeatWeight = 3;

// Brings the children into the given order by exchanging neighbours only, so
// that no tree change is signalled for a mere reordering.
void reorder(TQV_Object& parent, const std::vector<TQV_Object*>& order)
{
    // Places below i are already settled, so an object only moves down from its present index.
    // With children label, part, seat and the order part, seat, label, the part takes one step,
    // the seat one, and the label is then in place.
    for (int32_t i = 0; i < int32_t(order.size()); ++i)
        for (int32_t j = parent.IndexOfChild(order[size_t(i)]); j > i; --j)
            order[size_t(i)]->SendOneBack();
}

void sortNested(TQV_Object* c)
{
    if (auto* g = dynamic_cast<TQV_TEObjectGroup*>(c))
        g->SortObjects();
}

} // namespace

// ---------------------------------------------------------------------------------
// TQV_TEGroup

TQV_Object* TQV_TEGroup::AddChild(std::unique_ptr<TQV_Object>&& child)
{
    TQV_Object* raw = TQV_Group::AddChild(std::move(child));
    SortObjects();
    return raw;
}

bool TQV_TEGroup::HasFirstSeat()
{
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->HasFirstSeat())
            return true;
    return false;
}

void TQV_TEGroup::RenumSeats(int32_t& counter)
{
    if (GetChildCount() > 0) {
        // Whatever the caller passed is dropped. The children share this one counter, so a nested
        // group's seats continue where the previous child stopped.
        counter = 0;
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            TQV_Object* c = GetChild(i);
            if (c->GetSeatCount() > 0)
                c->RenumSeats(counter);
        }
    }
    counter = 0;
}

void TQV_TEGroup::SortObjects()
{
    std::vector<TQV_Object*> others, seats, labels;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        sortNested(c);
        // Only segments are asked for a weight here; other children count as parts. Each list
        // keeps the child order it was filled in.
        const int32_t w = c->FObjType == qvSegment ? c->GetSortWeight() : 0;
        (w == kSeatWeight ? seats : w == kLabelWeight ? labels : others).push_back(c);
    }
    others.insert(others.end(), seats.begin(), seats.end());
    others.insert(others.end(), labels.begin(), labels.end());
    reorder(*this, others);
}

void TQV_TEGroup::SetView(IQVTableView* view)
{
    if (!view)
        return;
    if (std::find(FViews.begin(), FViews.end(), view) == FViews.end())
        FViews.push_back(view);
    view->FitSize();
}

void TQV_TEGroup::InvalidateViews()
{
    for (IQVTableView* v : FViews)
        v->Invalidate();
}

void TQV_TEGroup::RootTreeChanged()
{
    int32_t c = 0;
    RenumTables(c);
    c = 0;
    RenumSeats(c);
    // A copy is walked, so a view that adds or removes views while handling TreeChanged cannot
    // invalidate the iterators.
    const std::vector<IQVTableView*> views = FViews;
    for (IQVTableView* v : views)
        v->TreeChanged();
}

std::unique_ptr<TQV_Group> TQV_TEGroup::NewEmptyCopy() const { return std::make_unique<TQV_TEGroup>(FRect); }

// ---------------------------------------------------------------------------------
// TQV_TEObjectGroup

void TQV_TEObjectGroup::RenumSeats(int32_t& counter)
{
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (c->GetSeatCount() > 0)
            c->RenumSeats(counter);
    }
}

void TQV_TEObjectGroup::SortObjects()
{
    std::vector<TQV_Object*> others, seats, labels;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        sortNested(c);
        const int32_t w = c->GetSortWeight();
        (w == kSeatWeight ? seats : w == kLabelWeight ? labels : others).push_back(c);
    }
    for (size_t i = 0; i < seats.size(); ++i) {
        // Each seat gets a counter of its own, set to its place in the list: the third seat starts
        // from 2 and becomes number 3.
        int32_t n = int32_t(i);
        seats[i]->RenumSeats(n);
    }
    others.insert(others.end(), seats.begin(), seats.end());
    others.insert(others.end(), labels.begin(), labels.end());
    reorder(*this, others);
}

std::unique_ptr<TQV_ObjectGroup> TQV_TEObjectGroup::NewEmptyCopy() const
{
    return std::make_unique<TQV_TEObjectGroup>(FRect);
}

} // namespace qv
