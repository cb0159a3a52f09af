#pragma once
// The table designer's tree: its root group and the groups the user makes of
// segments there. Both keep their children in drawing order (table parts, then
// seats, then the name label) and number the designed table's seats 1 to n.

#include "model/roomgroup.h"

#include <memory>

namespace qv {

class TQV_TEGroup : public TQV_Group {
public:
    explicit TQV_TEGroup(const TQVRect& rect = {}) : TQV_Group(rect) {}

    // The base AddChild, then the drawing order is restored.
    TQV_Object* AddChild(std::unique_ptr<TQV_Object>&& child) override;
    bool HasFirstSeat() override;
    // Numbers the seats 1 to n in child order; the counter is left at 0.
    void RenumSeats(int32_t& counter) override;
    void SortObjects() override;
    // Designer views fit their control to the table when they are added.
    void SetView(IQVTableView* view) override;
    void InvalidateViews() override;
    // Tables are renumbered, then the seats, then the views are told.
    void RootTreeChanged() override;

protected:
    std::unique_ptr<TQV_Group> NewEmptyCopy() const override;
};

class TQV_TEObjectGroup : public TQV_ObjectGroup {
public:
    explicit TQV_TEObjectGroup(const TQVRect& rect = {}) : TQV_ObjectGroup(rect) {}
    TQV_TEObjectGroup(const TGUID& guid, const TQVRect& rect) : TQV_ObjectGroup(guid, rect) {}

    // The seats of every child continue the counter; the last number is handed back.
    void RenumSeats(int32_t& counter) override;
    bool CanRotate() override { return false; }
    // Parts, seats, labels; the seats take the numbers 1 to n on the way.
    void SortObjects() override;

protected:
    std::unique_ptr<TQV_ObjectGroup> NewEmptyCopy() const override;
};

} // namespace qv
