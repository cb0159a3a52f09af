#pragma once
// The main window's report commands, carried out by the report subsystem, which
// registers itself here; while the slot is empty the commands stay disabled.

#include <functional>
#include <string>

namespace qv {

class TQV_Report;

struct TReportCommandSlot {
    // ADDREPORT (report none), RENAMEREPORT, REMOVEREPORT, EDITREPORT, SAVEREPORTPDF,
    // SENDREPORTPDF and EXPORTREPORT for a report.
    std::function<void(const std::string& command, TQV_Report* report)> Run;
    // The report's name, for the commands' captions.
    std::function<std::string(const TQV_Report& report)> Name;
};
TReportCommandSlot& ReportCommandSlot();

// Where the mailed reports' temporary PDF files go (the user's temporary folder,
// sub-folder "reportmail"); files there older than this start are removed by the next.
std::string ReportMailFolder();
// Removes what an earlier run left in the report mail folder.
void RemoveLeftoverReportMail();

} // namespace qv
