#pragma once
// What the object model needs of the main window. The main window registers its
// instance at start-up; while none is registered the calls are skipped (tests,
// library thumbnails).

#include "core/dataset.h"

namespace qv {

class IQVModelHost {
public:
    virtual ~IQVModelHost() = default;
    // Tells the seat-list listeners that the seats changed.
    virtual void NotifySeatListChange(bool bForce) = 0;
    // The GUID of the open event; empty without event.
    virtual TGUID GetEventGUID() const = 0;
};

void SetModelHost(IQVModelHost* host);
IQVModelHost* GetModelHost();

} // namespace qv
