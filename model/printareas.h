#pragma once
// Named print areas of a room: rectangles of the floor plan that room printing
// can print on their own.

#include "model/types.h"
#include "platform/xmlparser.h"
#include "drawing/canvas.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class TQV_Object;
class TRoom;

class TPrintAreaItem {
public:
    TPrintAreaItem() = default;
    TPrintAreaItem(std::string name, const TQVRect& rect) : FAreaRect(rect), FAreaName(std::move(name)) {}

    void Assign(const TPrintAreaItem& source);
    // Moves one grip of the area to a point in room coordinates.
    void SetPrintAreaPos(TPrintAreaHandle pah, const TQVPointF& pt);
    // The same rectangle with a size of at least 0 (a grip dragged past the opposite
    // edge leaves it inside out), cut at the edges of the world.
    void Normalize();

    TQVRect FAreaRect;
    std::string FAreaName;
};

class TPrintAreas {
public:
    // group: the room root group that owns the collection (may be none).
    explicit TPrintAreas(TQV_Object* group = nullptr) : FGroup(group) {}

    TPrintAreaItem& AddPrintArea(std::string AName, const TQVRect& parect);
    // "name", "left", "top", "width", "height"; a missing or non-numeric number is 0,
    // an area stored inside out reads as the same rectangle (see Normalize).
    TPrintAreaItem& AddPrintAreaFromXML(const TXmlAttributes& xmlattribs);
    void WriteXML(std::ostream& file) const;
    // The first area of that name, ignoring case; none when there is none.
    TPrintAreaItem* GetByName(std::string_view aName);
    // std::out_of_range beyond the end.
    TPrintAreaItem& GetItems(size_t i) { return *FItems.at(i); }
    size_t Count() const { return FItems.size(); }
    void Delete(size_t i);
    void Clear() { FItems.clear(); }
    TQV_Object* GetGroup() const { return FGroup; }
    // The room of the owning group; none without a group or room.
    TRoom* GetRoom() const;

private:
    TQV_Object* FGroup;
    std::vector<std::unique_ptr<TPrintAreaItem>> FItems;
};

} // namespace qv
