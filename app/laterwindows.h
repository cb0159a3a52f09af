#pragma once
// Windows of subsystems built later (tickets, report views, the role manager, the
// picture window, the database explorer). Each registers its maker here when it is
// made; while a slot is empty, the commands that need it stay disabled.

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace qv {

class TDockableForm;
class TMyDockManager;
class TQV_Event;
class TQV_Report;

// The main window's modes of work.
enum TQVExecMode { qvemNormal, qvemTicketing, qvemMailing };

// The ticket window; the ticketing and the mailing mode each have their own.
class IQVTicketWindow {
public:
    virtual ~IQVTicketWindow() = default;
    // Placed into the ticket area while its mode runs.
    virtual QWidget* Widget() = 0;
    // Its commands, by name (PRINT_TICKETSEL, SELECT_ALL_UNPRINTED).
    virtual QAction* FindAction(const std::string& name) = 0;
    virtual void SaveTicketingSettings() = 0;
    virtual void SaveMailingSettings() = 0;
    virtual void UpdateFormUIL() = 0;
    // The ticket report whose settings hold the ticket options (none: no report, and
    // the settings dialog has nothing to show).
    virtual TQV_Report* GetETicketReport() { return nullptr; }
    // The escort and group options of its SELTICKETS tree, as the settings dialog
    // applies them.
    virtual void SetEAutoSelectEscort(bool on) = 0;
    virtual void SetEAutoSelectGroup(bool on) = 0;
};
std::function<std::unique_ptr<IQVTicketWindow>(bool mailing)>& TicketWindowMaker();
// The ticket settings dialog for the ticket window's report; true on OK.
std::function<bool(IQVTicketWindow&)>& TicketConfigDialog();
// The mail configuration dialog; true on OK.
std::function<bool()>& MailConfigDialog();

// A report view: a dockable window that shows one report (or, as a multi-report view,
// any report through its own selector).
class IQVReportView {
public:
    virtual ~IQVReportView() = default;
    virtual TDockableForm* Form() = 0;
    virtual void SetEMultiReportView(bool on) = 0;
    virtual void UpdateReportList() = 0;
    // Shows the open event's first report.
    virtual void ShowFirstReport() = 0;
    // ActionPrint and EXECUTE_REPORT.
    virtual QAction* PrintAction() = 0;
    virtual void ExecuteReport() = 0;
    virtual void UpdateFormUIL() = 0;
    // The report shown (none), bound by the report itself.
    virtual void SetEReport(TQV_Report* report) = 0;
    virtual TQV_Report* GetEReport() const = 0;
    // Shows the bound report's name in the window caption.
    virtual void UpdateCaption() = 0;
    virtual bool GetEMultiReportView() const = 0;
    virtual bool IsVisible() const = 0;
    // Empties the multi-report selector.
    virtual void ClearReportSelector() = 0;
    // Hides the window and releases it (its tab sheet goes with it).
    virtual void CloseView() = 0;
};
// Makes a report view; the main window registers it and owns it.
std::function<std::unique_ptr<IQVReportView>(TMyDockManager&)>& ReportViewMaker();
// The open event's report count; the plain report list answers while no report
// subsystem registered its own.
std::function<int(TQV_Event&)>& ReportCounter();

// Fills an emptied report submenu (EDITREPORT_SEL, REMOVEREPORT_SEL, ...) with one
// entry per report of the event; unset until the report subsystem registers it.
std::function<void(const std::string& command, QMenu& menu, TQV_Event& event)>& ReportSelMenuFiller();

// Windows made on first show, owned by the main window.
std::function<std::unique_ptr<TDockableForm>(TMyDockManager&)>& DatabaseExplorerMaker();
std::function<std::unique_ptr<QWidget>()>& RoleManagerMaker();
std::function<std::unique_ptr<QWidget>()>& RoleImagesWindowMaker();
// The one card designer window, owned by the place-card subsystem; made on first use
// when create is set, else none until then.
std::function<QWidget*(bool create)>& CardDesignerWindowMaker();
// The user manager, made on first use of WINDOW_USERMANAGER.
std::function<std::unique_ptr<QWidget>()>& UserManagerMaker();

} // namespace qv
