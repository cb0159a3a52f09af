#pragma once
// The main window as the host of the online event's loads and polls: its loading and
// syncing flags, the role lists the event does not own, the event-data window, the
// busy cursor and the server-kept settings.

#include "event/eventsync.h"

namespace qv {

class TQVMainForm;

class TShellSyncHost : public IQVEventSyncHost {
public:
    explicit TShellSyncHost(TQVMainForm& form) : FForm(form) {}
    // Gives back any busy cursor still shown.
    ~TShellSyncHost() override;

    void SetLoading(bool flag) override;
    void SetSyncing(bool flag) override;
    bool IsExiting() override;
    IQV_RESTObjectList* EventList(TQV_Event& event, const std::string& entity) override;
    void RefreshEventData(TQV_Event& event) override;
    void SetBusyCursor(bool busy) override;
    void SaveServerSettings() override;

private:
    // Loads and syncs nest (a load synchronises): the flag goes back to what it was
    // before the outermost call, which keeps the main window's own setting.
    struct TNestedFlag {
        int Depth = 0;
        bool Before = false;
        void Set(bool& flag, bool on);
    };
    TQVMainForm& FForm;
    TNestedFlag FLoadingDepth;
    TNestedFlag FSyncingDepth;
    int FBusy = 0;
};

// Empties the guest trees and the seat tree, which point into the event about to go.
void ClearEventTrees(TQVMainForm& form);

} // namespace qv
