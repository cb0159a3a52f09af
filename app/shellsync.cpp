#include "app/shellsync.h"

#include "app/guesttree.h"
#include "app/guesttreeframe.h"
#include "app/mainform.h"
#include "app/onlinemodule.h"
#include "core/inifiles.h"
#include "event/roledata.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/dynframe.h"
#include "seating/ui/seattree.h"
#include "seating/ui/seattreeframe.h"

#include <QApplication>

namespace qv {

TShellSyncHost::~TShellSyncHost()
{
    for (; FBusy > 0; --FBusy)
        QApplication::restoreOverrideCursor();
}

void TShellSyncHost::TNestedFlag::Set(bool& flag, bool on)
{
    if (on) {
        if (Depth++ == 0)
            Before = flag;
        flag = true;
    } else if (Depth > 0 && --Depth == 0) {
        flag = Before;
    }
}

void TShellSyncHost::SetLoading(bool flag) { FLoadingDepth.Set(FForm.FLoading, flag); }

void TShellSyncHost::SetSyncing(bool flag) { FSyncingDepth.Set(FForm.FSyncing, flag); }

bool TShellSyncHost::IsExiting() { return FForm.FExiting; }

IQV_RESTObjectList* TShellSyncHost::EventList(TQV_Event& event, const std::string& entity)
{
    (void)event;  // the role configuration is the program's, not the event's
    auto* roles = dynamic_cast<TRoleConfig*>(FForm.GetRoleConfig());
    if (!roles)
        return nullptr;
    if (entity == "Image")
        return &roles->RoleImageList();
    if (entity == "Role")
        return &roles->RoleList();
    return nullptr;
}

void TShellSyncHost::RefreshEventData(TQV_Event& event)
{
    // Only the event the window shows: a poll of another event must not rebind it.
    if (&event != FForm.Event())
        return;
    auto* window = qobject_cast<TEventForm1*>(FForm.ToolWindow("EVENTFORM"));
    if (!window)
        return;
    // Typed event data is asked about first, as on closing: applied onto the record the
    // service sent, dropped, or kept in the window (then it is not rebound). A poll that
    // comes while the question is open leaves the window to the one asking.
    static bool asking = false;
    if (window->Frame()->IsModified()) {
        if (asking)
            return;
        asking = true;
        const bool settled = window->LeaveFormCheck();
        asking = false;
        if (!settled)
            return;
    }
    window->SetEvent(&event);
}

void TShellSyncHost::SetBusyCursor(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++FBusy;
    } else if (FBusy > 0) {
        QApplication::restoreOverrideCursor();
        --FBusy;
    }
}

void TShellSyncHost::SaveServerSettings()
{
    IQVOnlineModule* online = FForm.OnlineModule();
    if (online && online->IsOnline() && FForm.UsesServerSettings())
        FForm.UserSettings().UpdateFile();
}

void ClearEventTrees(TQVMainForm& form)
{
    for (TFormGuestTree* tree : {static_cast<TFormGuestTree*>(GuestTreeWindow()),
                                 static_cast<TFormGuestTree*>(GuestTreeWindow2())})
        if (tree && tree->GuestTreeviewFrame)
            tree->GuestTreeviewFrame->ClearGroupTree();
    if (TFormSeatTree* seats = form.SeatTree(); seats && seats->SeatTreeviewFrame)
        seats->SeatTreeviewFrame->ClearSeatTree();
}

} // namespace qv
