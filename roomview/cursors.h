#pragma once
// The room view's screen cursors by number, each a PNG of the program's "cursors"
// folder with its hot spot. Numbers without a file answer the arrow.

#include <QCursor>

#include <cstdint>

namespace qv {

// The cursor names by number: 1 "UNSEAT_CURSOR" .. 26 "PRINTAREA_CURSOR"; empty
// for 10 and numbers outside.
const char* RoomCursorName(int32_t n);
// Loaded once per number; a missing or unreadable file gives the arrow cursor.
QCursor RoomCursor(int32_t n);
// Whether the number's file loaded (for checks of the installation).
bool RoomCursorLoaded(int32_t n);

} // namespace qv
