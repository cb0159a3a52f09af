#pragma once
// The main window's report commands: add, rename, remove and edit a report of the open
// event, save it as PDF and hand it as PDF to the user's mail program.

#include <functional>
#include <string>

namespace qv {

class TQV_Report;

// The questions the commands ask; the real dialogs unless a test replaces them.
struct TReportCommandDialogs {
    // The report settings dialog; true on OK.
    std::function<bool(TQV_Report& report)> Settings;
    // The new name (pre-filled with the old one); false when cancelled.
    std::function<bool(std::string& name)> AskName;
    // Whether to remove the report of that name.
    std::function<bool(const std::string& name)> ConfirmRemove;
};
TReportCommandDialogs& ReportCommandDialogs();

// Carries out a command for the report (none for ADDREPORT). Errors are thrown to
// the command's boundary, which shows them.
void RunReportCommand(const std::string& command, TQV_Report* report);
// Renders the report as PDF into a new folder of the report mail folder that only the
// user can read, as "<report name>.pdf"; the file's path.
std::string WriteReportMailPdf(TQV_Report& report);
// Fills the main window's report command slot and the reports' context commands.
void RegisterReportCommands();

} // namespace qv
