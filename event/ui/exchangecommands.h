#pragma once
// The main window's commands IMPORTGUESTLIST_EVENT and EXPORTGUESTLIST_EVENT after
// their file dialogs: the exchange import and export with their messages.

#include "event/exchange.h"

#include <functional>
#include <string>

namespace qv {

class TQV_Event;

// The file dialogs' filters ("name|pattern" pairs).
std::string EventImportFileFilter();
std::string EventExportFileFilter();

// Imports the file into event; a failure is shown as its message and changes nothing.
// True when the guest list took the participants (the guest list's ImportDatasets
// unless importDatasets is given).
bool ImportGuestListEvent(TQV_Event& event, const std::string& fileName, TImportDatasetsFn importDatasets,
                          std::function<void(TQV_Event&)> onEventChanged);
// Writes the event's coded guests into the file; a failure is shown as its message.
bool ExportGuestListEvent(TQV_Event& event, const std::string& fileName);

} // namespace qv
