#pragma once
// The application's hint handler: while a drag is in progress no tool tip shows;
// otherwise each widget shows its own (the room and designer views and the status bar
// answer theirs themselves).

class QObject;

namespace qv {

// Installs the handler on the application; it goes with owner.
void InstallHintHandler(QObject* owner);

} // namespace qv
