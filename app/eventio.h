#pragma once
// The event XML reader and writer and the event's rooms as the shell uses them. They
// belong to the event folder; the start-up registers them there once they exist.
// While a slot is empty the shell reports that the operation is not available.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv {

class TQV_Event;
class TQV_GroupBase;

struct TEventDocumentIO {
    // A new event built from the document's text; throws with a readable message
    // when the text does not read. Never touches the open event.
    std::function<std::unique_ptr<TQV_Event>(const std::string& text)> Read;
    // The event's XML document (UTF-8, with its declaration).
    std::function<std::string(TQV_Event& event)> Write;
    // The number of rooms and the root group of a room by index (none outside).
    std::function<int32_t(TQV_Event& event)> RoomCount;
    std::function<TQV_GroupBase*(TQV_Event& event, int32_t index)> RoomGroup;
};
TEventDocumentIO& EventDocumentIO();

} // namespace qv
