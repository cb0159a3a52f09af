#pragma once
// The main window as the host of the room list's views and of the rooms' context
// actions; one object the main window owns, registered while it lives.

#include "event/rooms.h"
#include "event/ui/roomactions.h"

namespace qv {

class TQVMainForm;

class TMainFormWindowHosts : public IQVRoomWindowsHost, public IQVRoomActionHost {
public:
    explicit TMainFormWindowHosts(TQVMainForm& form);
    ~TMainFormWindowHosts() override;

    bool IsMultiRoomView(IQVTableView* view) override;
    void CloseRoomView(IQVTableView* view) override;
    void UpdateRoomLists() override;

    void RegisterAction(QAction* action) override;
    void UnregisterAction(QAction* action) override;
    void ExecuteRoomCommand(const std::string& command, QVContextAction* action) override;

private:
    TQVMainForm& FForm;
};

} // namespace qv
