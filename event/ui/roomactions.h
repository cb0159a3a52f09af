#pragma once
// The context actions every room carries for the menus of the room views: remove,
// rename, export and edit carry the room, seat-guests its root group. Each is bound to
// a command of the main window and registered in its action manager while the room
// lives.

#include "event/ui/eventactions.h"

#include <string>

namespace qv {

class TRoom;

class QVRemoveRoomAction : public QVContextAction {
    Q_OBJECT
public:
    explicit QVRemoveRoomAction(QObject* owner) : QVContextAction(owner) {}
};

class QVRenameRoomAction : public QVContextAction {
    Q_OBJECT
public:
    explicit QVRenameRoomAction(QObject* owner) : QVContextAction(owner) {}
};

class QVExportRoomAction : public QVContextAction {
    Q_OBJECT
public:
    explicit QVExportRoomAction(QObject* owner) : QVContextAction(owner) {}
};

class QVSeatGuestAction : public QVContextAction {
    Q_OBJECT
public:
    explicit QVSeatGuestAction(QObject* owner) : QVContextAction(owner) {}
};

// What the room actions need of the main window.
class IQVRoomActionHost {
public:
    virtual ~IQVRoomActionHost() = default;
    // The action manager: a room's actions are registered when the room is made and
    // unregistered before they are freed with it.
    virtual void RegisterAction(QAction* action) = 0;
    virtual void UnregisterAction(QAction* action) = 0;
    // Runs the command (REMOVEROOM, RENAMEROOM, EXPORTROOM, EDITROOM, SEATGUEST) for
    // the context of the action that was triggered.
    virtual void ExecuteRoomCommand(const std::string& command, QVContextAction* action) = 0;
};
void SetRoomActionHost(IQVRoomActionHost* host);

// The five actions of a room; the room owns them.
struct TRoomActions {
    QVExportRoomAction* FExportAction = nullptr;
    QVRemoveRoomAction* FRemoveAction = nullptr;
    QVRenameRoomAction* FRenameAction = nullptr;
    QVRenameRoomAction* FEditAction = nullptr;
    QVSeatGuestAction* FSeatGuestAction = nullptr;
};

// Every room made from now on gets its actions.
void RegisterRoomActions();
// The actions of room; none for a room made before RegisterRoomActions.
const TRoomActions* GetRoomActions(const TRoom& room);

} // namespace qv
