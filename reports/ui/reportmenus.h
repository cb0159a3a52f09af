#pragma once
// The report submenus of the main window (EDITREPORT_SEL and the other five): one entry
// per report of the open event, by name, running the command of the same name.

#include <string>

class QMenu;

namespace qv {

class TQV_Event;

// Adds the event's reports, sorted by name ("&" shown as itself), to the menu; each entry
// runs the report's context command (the submenu's command without "_SEL").
void FillReportSelMenu(const std::string& command, QMenu& menu, TQV_Event& event);
// Registers FillReportSelMenu with the main window.
void RegisterReportMenus();

} // namespace qv
