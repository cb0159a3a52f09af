#pragma once
// The payload of a guest drag: the dragged guests, the grab point, whether a single
// guest's escort goes along (Ctrl), the cursor over room views and the picture
// that follows the mouse, drawn on a bitmap of the drawing layer.

#include "model/dragobjects.h"
#include "model/guestviews.h"

#include <vector>

namespace qv {

class TQV_Guest;

// Cursor numbers the main window sets up: no-drop is the platform's own.
enum class TGuestDragCursor : int32_t { gcNoDrop = -13, gcDefault = 0, gcUnseat = 1, gcSeat = 2 };

class TGuestDragObject : public TQVDragPayload {
public:
    TGuestDragObject() = default; // CreateEmpty
    explicit TGuestDragObject(TQV_Guest* draggedguest);
    // The grab point; the offset is the top-left corner of the guest's seat, (0, 0)
    // for a guest without seat.
    static std::shared_ptr<TGuestDragObject> CreateWithHotSpot(TQV_Guest* draggedguest, int32_t x, int32_t y);

    std::string Kind() const override { return "guest"; }
    void GuestFreed(const TQV_Guest* guest) override;

    void AddGuest(TQV_Guest* guest);
    // A dragged node of a guest tree or of the seat tree: its guest, or the guest
    // on its seat, goes along; other nodes add nothing.
    void AddGuestTreeNode(IQVGuestTreeView* sourceTree, IQVTreeNode* node);
    void AddSeatTreeNode(IQVTreeNode* node);
    // A drop on a guest tree (and its twin): the guests move to the group or next
    // to the guest under the mouse, or leave their group on the empty area (node
    // none). Nothing happens while the guest editor keeps unsaved changes.
    void DropOnTreeNode(IQVGuestTreeView* treeview, IQVTreeNode* node, TQVDropMode mode);
    const std::vector<TQV_Guest*>& Guests() const { return FDraggedGuests; }
    // The guest when exactly one is dragged.
    TQV_Guest* Getguest() const { return FDraggedGuests.size() == 1 ? FDraggedGuests[0] : nullptr; }
    bool GetDragEscort() const { return FDragEscort; }
    // Ctrl held or not; a change makes the picture be drawn again.
    void SetDragEscort(bool value);
    bool IsImageValid() const { return FDragImageOK; }

    // objectUnderPoint: the room object under the mouse when over a room view.
    TGuestDragCursor GetDragCursor(bool accepted, bool overRoomView, TQV_Object* objectUnderPoint) const;
    // The picture following the mouse; olive is its transparent colour.
    IQVBitmapPtr GetDragImage();

    int32_t FX = 0, FY = 0;
    int32_t FOffsetX = 0, FOffsety = 0;

    static constexpr TQVColor kTransparent = 0xFF808000; // olive

private:
    IQVBitmapPtr buildImage();

    std::vector<TQV_Guest*> FDraggedGuests;
    bool FDragEscort = false;
    bool FDragImageOK = false;
    IQVBitmapPtr FImage;
};

} // namespace qv
