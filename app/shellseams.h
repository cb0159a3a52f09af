#pragma once
// Calls the shell makes into subsystems that are built later: each registers its
// function here when it is made, and while a slot is empty the step it serves is
// skipped.

#include <functional>

namespace qv {

struct TGUID;

// Chooses the online event to open, given the one asked for; may replace guid. choose
// offers the choice even when guid names an event the service has. False declines:
// nothing is opened.
std::function<bool(TGUID& guid, bool choose)>& ServerEventSelection();
// Rebuilds the card field choice lists (at start-up).
std::function<void()>& CardFieldListsInit();
// Re-reads the mail template configuration; runs after each load of the system
// settings.
std::function<void()>& MailTemplateReload();

} // namespace qv
