#pragma once
// The XML elements of groups, dance floors and designer segments. The main window
// calls this once at start-up, before any room or library is read.

namespace qv {

// Registers "group", "object-group", "dancefloor", "tb-segment" and the free
// objects (RegisterDecorElements) with the
// object reader.
void RegisterGroupElements();

} // namespace qv
