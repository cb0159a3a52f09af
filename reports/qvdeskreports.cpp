// Linked into qvdesk itself: registers the report subsystem with the shell before the
// main window is made.

#include "app/mainform.h"
#include "app/startup.h"
#include "reports/layoutdll.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "reports/ui/reportmenus.h"

#include <QMessageBox>

namespace qv {
namespace {

void RegisterReports()
{
    RegisterReportList();
    RegisterReportDocuments();
    RegisterReportMenus();
    LayoutDLLFailureNotice() = [](const std::string& message) {
        QMessageBox::critical(nullptr, QStringLiteral("Quorvel"), QString::fromStdString(message));
    };
    TReportViewHost& host = ReportViewHost();
    host.GetReportView = []() -> IQVReportView* { return MainForm() ? MainForm()->GetReportView() : nullptr; };
    host.GetEMultiReportViews = [] { return MainForm() && MainForm()->GetEMultiReportViews(); };
    host.GetFirstReportView = []() -> IQVReportView* { return MainForm() ? MainForm()->GetFirstReportView() : nullptr; };
    host.UpdateReportLists = [] {
        if (MainForm())
            MainForm()->UpdateReportLists();
    };
}

const bool kRegistered = [] {
    LaterSubsystemRegistrations().push_back(&RegisterReports);
    return true;
}();

} // namespace
} // namespace qv
