#pragma once
// The event's seat assignment as the event owns it. The assignment itself lives with
// the seating (a higher folder), which registers its factory at start-up; an event
// made while none is registered has no assignment.

#include "core/dataset.h"
#include "model/eventmodel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace qv {

class IQV_RESTObjectList;

class IQVEventSeating : public IQVRoomSeating {
public:
    // Frees every link, empties the seat index and both link maps; no online calls.
    virtual void Clear() = 0;
    // Enters the seats of a room in the seat index.
    virtual void AddSeatList(const std::vector<TQV_Seat*>& seats) = 0;
    // A room was replaced: the old seats leave the index, the new ones enter it, and
    // links follow the new seat of their GUID or go.
    virtual void UpdateSeats(const std::vector<TGUID>& oldSeats, const std::vector<TQV_Seat*>& newSeats) = 0;
    // One "seat-link" read from an event file.
    virtual void AddLink(const TGUID& seatGuid, const TGUID& guestGuid) = 0;
    virtual TQV_Seat* SeatByGuid(const TGUID& guid) = 0;
    // Asks about links without guest and drops them on OK.
    virtual void Validate() = 0;
    // The <seatings> sub-tree of the event file.
    virtual void WriteXML(std::ostream& file) = 0;
    virtual int32_t GetLinkCount() const = 0;
    // The assignment as the online service lists it.
    virtual IQV_RESTObjectList& RESTList() = 0;
};

// Makes the seat assignment of an event; the event stays the owner of what it gets.
using TSeatingFactory = std::function<std::unique_ptr<IQVEventSeating>(IQVEvent* event)>;
void SetSeatingFactory(TSeatingFactory factory);
// None while no factory is registered.
std::unique_ptr<IQVEventSeating> CreateEventSeating(IQVEvent* event);

} // namespace qv
