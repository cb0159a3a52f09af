/*
 * Gives rooms their menu actions through a companion object and routes the triggers to one
 * process-wide host. RegisterRoomActions installs the factory that builds the companion, so it has
 * to run before the rooms that need actions are made. A triggered action passes its command name
 * and itself to the host, which finds the room or group in FContext. The set deletes its actions
 * when it is destroyed.
 */
#include "event/ui/roomactions.h"

#include "core/uil.h"
#include "event/rooms.h"

#include <array>
#include <memory>

namespace qv {

namespace {

// Not owned. While it is null, actions are still made, but they are not registered and a trigger
// does nothing.
IQVRoomActionHost* RoomActionHostInstance = nullptr;

// The room's actions, unregistered and freed with the room.
class TRoomActionSet : public IQVRoomCompanion {
public:
    explicit TRoomActionSet(TRoom& room)
    {
        FActions.FExportAction = make<QVExportRoomAction>("EXPORTROOM", &room);
        FActions.FRemoveAction = make<QVRemoveRoomAction>("REMOVEROOM", &room);
        FActions.FRenameAction = make<QVRenameRoomAction>("RENAMEROOM", &room);
        FActions.FEditAction = make<QVRenameRoomAction>("EDITROOM", &room);
        FActions.FSeatGuestAction = make<QVSeatGuestAction>("SEATGUEST", room.GetGroup());
    }
    ~TRoomActionSet() override
    {
        for (QAction* a : all()) {
            if (RoomActionHostInstance)
                RoomActionHostInstance->UnregisterAction(a);
            delete a;
        }
    }
    TRoomActionSet(const TRoomActionSet&) = delete;
    TRoomActionSet& operator=(const TRoomActionSet&) = delete;

    // The seat-guest action follows the room's root group: a layout from the service
    // replaces the group and frees the old one.
    void RoomGroupChanged(TRoom& room) override
    {
        if (FActions.FSeatGuestAction)
            FActions.FSeatGuestAction->FContext = room.GetGroup();
    }

    TRoomActions FActions;

private:
    template <class A>
    A* make(const char* command, void* context)
    {
        auto* a = new A(nullptr);
        a->FContext = context;
        a->setObjectName(QString::fromLatin1(command));
        a->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", command, command)));
        // The host is looked up at trigger time, so one set after the room was made still receives
        // the command.
        QObject::connect(a, &QAction::triggered, a, [a, cmd = std::string(command)] {
            if (RoomActionHostInstance)
                RoomActionHostInstance->ExecuteRoomCommand(cmd, a);
        });
        if (RoomActionHostInstance)
            RoomActionHostInstance->RegisterAction(a);
        return a;
    }
    // The actions have no QObject parent, so one missing from this list would be neither
    // unregistered nor freed.
    std::array<QAction*, 5> all() const
    {
        return {FActions.FExportAction, FActions.FRemoveAction, FActions.FRenameAction, FActions.FEditAction,
                FActions.FSeatGuestAction};
    }
};

} // namespace

void SetRoomActionHost(IQVRoomActionHost* host)
{
    RoomActionHostInstance = host;
}

void RegisterRoomActions()
{
    SetRoomCompanionFactory([](TRoom& room) { return std::make_unique<TRoomActionSet>(room); });
}

const TRoomActions* GetRoomActions(const TRoom& room)
{
    // Null both when the room has no companion and when its companion is of another type.
    auto* set = dynamic_cast<TRoomActionSet*>(room.GetCompanion());
    return set ? &set->FActions : nullptr;
}

} // namespace qv
