// The main window's report commands, and the lists of plan and budget templates with
// the commands that show their windows.

#include "app/mainform.h"
#include "app/reportcommands.h"
#include "app/tablewizard.h"
#include "core/format.h"
#include "core/logger.h"
#include "core/longjob.h"
#include "core/paths.h"
#include "core/uil.h"
#include "event/eventplan.h"
#include "ui/controls/dockform.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qv {

// Registers the report, plan and budget commands and hands them to the code that carries them out.
// Each command on an existing report takes it from the view its context menu was opened for and
// passes it to the Run function of the one slot returned here; while Run is unset, the report
// commands are disabled and do nothing. The plan and budget scans turn the template folder into a
// comma text in the system data, and the show commands bring the docked window's page to the
// front.
TReportCommandSlot& ReportCommandSlot()
{
    // Made on the first call, so a handler can be registered from anywhere without regard to
    // initialisation order.
    static TReportCommandSlot slot;
    return slot;
}

std::string ReportMailFolder() { return (fs::path(GetUserAppDataFolder()) / "temp" / "reportmail").string(); }

// Empties the whole folder, so it has to run before this run puts mail files of its own there.
void RemoveLeftoverReportMail()
{
    // The mail program may still read a file while this run lasts; the next start
    // removes it, since nothing tells when the mail was sent.
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop instead of an exception, and an
    // entry that cannot be removed is passed over.
    for (const auto& e : fs::directory_iterator(ReportMailFolder(), ec))
        fs::remove_all(e.path(), ec);
}

namespace {

// Entries "file|description" of the templates with that extension in the plan folder.
std::string ScanPlanFolder(const std::string& pattern)
{
    const std::string folder = GetPlanTemplatePath("");
    // From the first dot on: "*.plan" gives ".plan". The pattern must contain a dot, since substr
    // throws without one.
    const std::string ext = pattern.substr(pattern.find('.'));
    std::string list;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        // The extension is compared exactly, so "A.PLAN" does not match ".plan".
        if (!e.is_regular_file(ec) || e.path().extension() != ext)
            continue;
        const std::string name = e.path().filename().string();
        std::string description = GetPlanDescription(e.path().string());
        if (description.empty())
            description = name;
        // The list is comma text: an entry holding a comma or quote is quoted.
        std::string entry = name + "|" + description;
        // The description "Gala, large" of a.plan gives "a.plan|Gala, large" with the quotes
        // around the whole entry; a quote inside is doubled.
        if (entry.find_first_of(",\"") != std::string::npos) {
            std::string q = "\"";
            for (char c : entry)
                q += c == '"' ? std::string("\"\"") : std::string(1, c);
            entry = q + "\"";
        }
        // Entries come in the order the directory iterator yields them, which is unspecified.
        list += (list.empty() ? "" : ",") + entry;
    }
    return list;
}

} // namespace

// Replaces the whole field, also with an empty text when no template is found.
void TQVMainForm::ScanForPlans() { FSystemData->SetField("SYS_AVAILABLE_PLANS", ScanPlanFolder("*.plan")); }

void TQVMainForm::ScanForBudgets() { FSystemData->SetField("SYS_AVAILABLE_BUDGETS", ScanPlanFolder("*.budget")); }

namespace {
// Brings the window's page to the front and hides the table library and the guest tree. Without
// the window nothing changes, the side panels included.
void ShowPlanPage(TQVMainForm& form, const char* id)
{
    TDockableForm* w = form.ToolWindow(id);
    if (!w)
        return;
    if (auto* pages = qobject_cast<TQVPageControl*>(w->HostDockSite())) {
        // Negative when the window is not a page of its host; the panels are hidden even so.
        const int i = pages->indexOf(w);
        if (i >= 0) {
            pages->setTabVisible(i, true);
            pages->setCurrentIndex(i);
        }
    }
    form.ShowTableLibrary(false);
    form.ShowGuestGroupTree(false);
}
} // namespace

void TQVMainForm::EVENT_PLANExecute() { ShowPlanPage(*this, "PLANNERFORM"); }
void TQVMainForm::EVENT_BUDGETExecute() { ShowPlanPage(*this, "BUDGETFORM"); }

bool TQVMainForm::LongJobRunning() const { return LongJobActive() || FInImport || FLoading; }

void TQVMainForm::CreateReportActions()
{
    AddNamedAction("EVENT_PLAN", [this] { EVENT_PLANExecute(); }, [this] { return ToolWindow("PLANNERFORM") != nullptr; });
    AddNamedAction("EVENT_BUDGET", [this] { EVENT_BUDGETExecute(); },
                   [this] { return ToolWindow("BUDGETFORM") != nullptr; });
    AddNamedAction("ADDTABLE", [this] { ADDTABLEExecute(); },
                   [this] { return FOpenEvent != nullptr && !LongJobRunning(); });

    // The report a command acts on: the one of the tab the context menu was opened for.
    auto contextReport = [this]() -> TQV_Report* {
        // Null when no context view is set, which disables the commands built on it.
        return FContextReportView ? FContextReportView->GetEReport() : nullptr;
    };
    auto run = [](const std::string& command, TQV_Report* report) {
        if (ReportCommandSlot().Run)
            ReportCommandSlot().Run(command, report);
    };
    AddNamedAction("ADDREPORT", [run] { run("ADDREPORT", nullptr); },
                   [this] { return bool(ReportCommandSlot().Run) && FOpenEvent != nullptr; });
    for (const char* name : {"RENAMEREPORT", "REMOVEREPORT", "EDITREPORT", "SAVEREPORTPDF", "SENDREPORTPDF"}) {
        const std::string command = name;
        // The update function needs the action that AddNamedAction returns only afterwards, so
        // both share this pointer. It must not run before the assignment, as it reads the action's
        // text.
        auto self = std::make_shared<QAction*>(nullptr);
        *self = AddNamedAction(
            command,
            [this, run, command, contextReport] {
                // Read before ClearContext, because the context it comes from is gone after that.
                TQV_Report* report = contextReport();
                if (command == "REMOVEREPORT")
                    ClearContext();  // forgotten whatever the answer
                if (report)
                    run(command, report);
            },
            [self, command, contextReport] {
                TQV_Report* report = contextReport();
                const bool titled = command == "REMOVEREPORT" || command == "EDITREPORT";
                if (titled) {
                    const std::string current = (*self)->text().toStdString();
                    // With a report at hand the "_1" caption is filled with its name; otherwise
                    // the plain caption is put back, so the name of an earlier report does not
                    // linger.
                    if (report && ReportCommandSlot().Name)
                        (*self)->setText(QString::fromStdString(Format(
                            GetUILText("ACTION_CAPTIONS", command + "_1", current), ReportCommandSlot().Name(*report))));
                    else
                        (*self)->setText(QString::fromStdString(GetUILText("ACTION_CAPTIONS", command, current)));
                }
                return report != nullptr && bool(ReportCommandSlot().Run);
            });
    }
}

} // namespace qv
