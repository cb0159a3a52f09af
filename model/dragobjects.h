#pragma once
// What a drag of room objects carries, without the window framework: the payload
// object, its cursor choice, and an in-process registry that hands the live
// payload to a drop target by a token. The token travels in one MIME type; a
// token of another process or of an ended drag finds nothing.

#include "core/dataset.h"
#include "model/qvobjs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv {

class TQV_Guest;


enum class TQVDragCursor : uint8_t { crDrag, crSizeAll, crNoDrop };

inline constexpr const char* kQuorvelDragMimeType = "application/x-quorvel-drag";

class TQVDragPayload {
public:
    virtual ~TQVDragPayload();
    virtual std::string Kind() const = 0;
    // A room object freed while the drag runs; payloads drop their reference.
    virtual void ObjectFreed(const TQV_Object*) {}
    // A guest freed while the drag runs.
    virtual void GuestFreed(const TQV_Guest*) {}
};

class TGroupDragObject : public TQVDragPayload {
public:
    TGroupDragObject(TQV_Object* draggedgroup, TDragSourceType dstype) : FDraggedGroup(draggedgroup), FSourceType(dstype)
    {
    }
    TGroupDragObject(TQV_Object* draggedgroup, int32_t x, int32_t y, TDragSourceType dstype)
        : FX(x), FY(y), FDraggedGroup(draggedgroup), FSourceType(dstype)
    {
    }
    std::string Kind() const override { return "room-object"; }
    void ObjectFreed(const TQV_Object* obj) override
    {
        if (obj == FDraggedGroup)
            FDraggedGroup = nullptr;
    }
    // overRoomView: the control under the point is a room view; overControl: there
    // is a control there at all.
    TQVDragCursor GetDragCursor(bool accepted, bool overControl, bool overRoomView) const;

    TQV_Object* GetDraggedGroup() const { return FDraggedGroup; }
    // A drop target may put the copy it made in the dragged object's place.
    void SetDraggedGroup(TQV_Object* obj) { FDraggedGroup = obj; }
    TDragSourceType GetSourceType() const { return FSourceType; }

    int32_t FX = 0, FY = 0;

private:
    TQV_Object* FDraggedGroup;
    TDragSourceType FSourceType;
};

// Registers the payload of a starting drag; answers its token.
uint64_t StartDrag(std::shared_ptr<TQVDragPayload> payload);
// The drag ended (dropped or cancelled): its token finds nothing any more.
void EndDrag(uint64_t token);
// The live payload of a token of this process; none otherwise.
std::shared_ptr<TQVDragPayload> FindDragPayload(uint64_t token);
// Told by every object as it is freed.
void DragObjectFreed(const TQV_Object* obj);
void DragGuestFreed(const TQV_Guest* guest);

// The MIME data: "kind;process;token". Decoding answers the live payload only.
std::string EncodeDragMime(const TQVDragPayload& payload, uint64_t token);
std::shared_ptr<TQVDragPayload> DecodeDragMime(const std::string& data);

} // namespace qv

namespace qv {

// Room objects moved together in the table designer; not owned.
class TQV_DragObjectList {
public:
    static TQV_DragObjectList CreateFromList(const TQV_ObjectList& list);
    TQVPoint GetTopLeft() const { return {FRect.X, FRect.Y}; }
    // Moves every object, never past the first quadrant.
    void MoveRelative(int32_t dx, int32_t dy);
    void MoveAbsolute(int32_t x, int32_t y) { MoveRelative(x - FRect.X, y - FRect.Y); }
    const TQVRect& Rect() const { return FRect; }
    const TQV_ObjectList& Objects() const { return FObjects; }
    void ObjectFreed(const TQV_Object* obj);

private:
    void calcRect();
    TQV_ObjectList FObjects;
    TQVRect FRect{};
};

class TListDragObject : public TQVDragPayload {
public:
    explicit TListDragObject(TQV_DragObjectList list, int32_t x = 0, int32_t y = 0)
        : FX(x), FY(y), FDraggedList(std::move(list))
    {
    }
    std::string Kind() const override { return "object-list"; }
    void ObjectFreed(const TQV_Object* obj) override { FDraggedList.ObjectFreed(obj); }
    // overDesignerView: the control under the point is the table designer's view.
    TQVDragCursor GetDragCursor(bool accepted, bool overControl, bool overDesignerView) const;
    TQV_DragObjectList& List() { return FDraggedList; }
    int32_t FX, FY;

private:
    TQV_DragObjectList FDraggedList;
};

// Address-database entries dragged onto a guest tree.
class TDBEntryDragObject : public TQVDragPayload {
public:
    std::string Kind() const override { return "address-entries"; }
    void AddDBEntry(std::unique_ptr<TGenericDataSet> entry);
    int32_t Count() const { return int32_t(FDraggedEntries.size()); }
    // Drag picture 1 for several entries, 0 for one.
    int32_t DragImageIndex() const { return FDraggedEntries.size() > 1 ? 1 : 0; }
    // Hands every entry to the import once; a second drop finds none.
    void DropOnTreeNode();

private:
    std::vector<std::unique_ptr<TGenericDataSet>> FDraggedEntries;
};

} // namespace qv
