#pragma once
// What the object model needs of the main window. The main window registers its
// instance at start-up; while none is registered the calls are skipped (tests,
// library thumbnails).

#include "core/dataset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class IQVTableView;

class IQVModelHost {
public:
    virtual ~IQVModelHost() = default;
    // Tells the seat-list listeners that the seats changed.
    virtual void NotifySeatListChange(bool bForce) = 0;
    // The GUID of the open event; empty without event.
    virtual TGUID GetEventGUID() const = 0;
    // A new room view window (TQVMainForm.GetTableView); none where there are no windows.
    virtual IQVTableView* GetTableView() { return nullptr; }
    // Shows the information message of that prompt id.
    virtual void PromptInfo(const std::string& promptId) = 0;
    // Rises by one with every change of the open event (GetLastModified); info labels
    // evaluate again only after it rose. A count, not a clock: two changes within
    // one millisecond still count twice.
    virtual uint64_t GetLastModified() const = 0;
    // Imports address entries into the open event's guest list, taking them over.
    virtual void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) = 0;
};

void SetModelHost(IQVModelHost* host);
IQVModelHost* GetModelHost();

} // namespace qv
