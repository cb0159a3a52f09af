#pragma once
// What a drag of a card object carries within the card designer: a payload of the
// program's drag registry (model/dragobjects.h).

#include "cards/cardobjs.h"
#include "model/dragobjects.h"

namespace qv {

class TCardGroupDragObject : public TQVDragPayload {
public:
    explicit TCardGroupDragObject(TQV_CardObject* draggedgroup);
    // No carried object.
    TCardGroupDragObject();
    TCardGroupDragObject(TQV_CardObject* draggedgroup, int32_t x, int32_t y);
    ~TCardGroupDragObject() override;
    TCardGroupDragObject(const TCardGroupDragObject&) = delete;
    TCardGroupDragObject& operator=(const TCardGroupDragObject&) = delete;

    std::string Kind() const override { return "card-object"; }
    // overControl: a control lies under the point; overCardView: it is a card view.
    TQVDragCursor GetDragCursor(bool accepted, bool overControl, bool overCardView) const;
    // None once the carried object was freed during the drag.
    TQV_CardObject* GetDraggedGroup() const { return FDraggedGroup; }
    // A card object is being freed: a drag that carries it forgets it.
    static void CardObjectFreed(const TQV_CardObject* obj);

    bool FDragImageOK = false;
    int32_t FX = 0, FY = 0;
    int32_t FDragImgIndex = 0;
    int32_t FOffsetX = 0, FOffsety = 0;

private:
    TQV_CardObject* FDraggedGroup = nullptr;
};

} // namespace qv
