/*
 * Carries out the report commands that add, rename, remove, edit, save as PDF and mail a report.
 * RegisterReportCommands puts the dispatcher and a name lookup into the program's shared slots,
 * and RunReportCommand picks the handler by command string. Handlers reach the open event,
 * settings and views through MainForm(), and their questions go through the replaceable functions
 * of ReportCommandDialogs. Failures travel as exceptions; only the runner for a report's own menu
 * catches them and shows the message.
 */
#include "reports/ui/reportcommands.h"

#include "app/laterwindows.h"
#include "app/mainform.h"
#include "app/reportcommands.h"
#include "app/shellseams.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/replacefile.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "reports/ui/reportform.h"
#include "ui/controls/dockform.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QDialog>

#include <filesystem>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qv {

namespace {

// The cast gives null both for a report without a document and for a document of another type, so
// both end in the same error.
TQV_Document& ReportPdfDocument(TQV_Report& report)
{
    auto* doc = dynamic_cast<TQV_Document*>(report.EDocument());
    if (!doc)
        throw std::runtime_error("The report \"" + report.GetEName() + "\" has no template to run.");
    return *doc;
}

// Qt stacks override cursors, so each construction must be matched by exactly one restore. The
// destructor does this on exceptions too, and copying is barred because a copy would restore
// twice.
struct TReportWait {
    TReportWait() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TReportWait() { QApplication::restoreOverrideCursor(); }
    TReportWait(const TReportWait&) = delete;
    TReportWait& operator=(const TReportWait&) = delete;
};

// A file name from a report name: no folder parts.
std::string ReportFileName(std::string name)
{
    // A report named "Plan A/B" becomes "Plan A_B". The names "." and ".." pass this loop
    // unchanged but would mean a folder, hence the check after it.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "report";
    return name;
}

void AddReport()
{
    TQVMainForm* form = MainForm();
    TQV_Event* event = form ? form->Event() : nullptr;
    TReportList* list = event ? ReportListOf(*event) : nullptr;
    if (!list)
        return;
    // The local pointer owns the report until the list takes it over, so an early return destroys
    // it.
    auto report = std::make_unique<TQV_Report>(*event, TQV_Report::kDefaultTemplate);
    // Cancelled: the report goes again, never added.
    if (!ReportCommandDialogs().Settings(*report))
        return;
    IQVReportView* view = nullptr;
    // In multi-view mode the report takes over the view the command was called from; otherwise it
    // gets a view of its own.
    if (form->GetEMultiReportViews() && form->ContextReportView()) {
        view = form->ContextReportView();
        report->SetView(view);
    } else {
        view = report->AddView();
    }
    // The move leaves the local pointer empty; the code below must work through the view alone.
    list->AddReport(std::move(report));
    form->SetEModified(true);
    if (!view)
        return;
    view->ExecuteReport();
    if (TDockableForm* page = view->Form()) {
        if (auto* pages = qobject_cast<TQVPageControl*>(page->HostDockSite())) {
            const int i = pages->indexOf(page);
            // The index is -1 when the page is not a tab of this control. PageControl1Changing can
            // refuse the switch, and is asked only when there is a tab to switch to.
            if (i >= 0 && form->PageControl1Changing())
                pages->setCurrentIndex(i);
        }
    }
    form->UpdateReportLists();
    if (view->Form())
        view->Form()->show();
}

void RenameReport(TQV_Report& report)
{
    // The dialog edits a copy, so cancelling leaves the report's name untouched.
    std::string name = report.GetEName();
    if (!ReportCommandDialogs().AskName(name))
        return;
    report.SetEName(name);
    if (TQVMainForm* form = MainForm()) {
        form->UpdateReportLists();
        report.UpdateViewCaptions();
        form->SetEModified(true);
    } else {
        report.UpdateViewCaptions();
    }
}

void RemoveReport(TQV_Report& report)
{
    if (!ReportCommandDialogs().ConfirmRemove(report.GetEName()))
        return;
    TReportList* list = ReportListOf(report.Event());
    if (!list)
        return;
    // The list hands back ownership and the reset destroys the report, so the reference passed in
    // must not be used after it.
    std::unique_ptr<TQV_Report> gone = list->RemoveReportInternal(&report);
    gone.reset();
    if (MainForm())
        MainForm()->SetEModified(true);
}

void EditReport(TQV_Report& report)
{
    if (ReportCommandDialogs().Settings(report) && MainForm())
        MainForm()->UpdateReportLists();
}

void SaveReportPdf(TQV_Report& report)
{
    TQVMainForm* form = MainForm();
    if (!form)
        return;
    const std::string filter = GetUILText("FILE_FILTERS", "PDF_FILES", "PDF File (pdf) (*.pdf)") + "|*.pdf";
    std::string folder = form->SystemData().GetField("PDF_DATADIR", "");
    if (folder.empty())
        folder = GetUserDataFolder("");
    std::string file;
    if (!form->Dialogs().SaveFileName(filter, "pdf", folder, ReportFileName(report.GetEName()) + ".pdf", file))
        return;
    // The folder is remembered once a file is chosen, even if writing the PDF then fails.
    form->SystemData().SetField("PDF_DATADIR", fs::path(file).parent_path().string());
    TReportWait wait;
    // Written beside the old file, which it replaces only when complete.
    TFileBeside part(file);
    if (!part.Ok())
        throw std::runtime_error("\"" + file + "\" cannot be written: " + std::strerror(errno));
    ReportPdfDocument(report).OutputToPDF(part.WritePath());
    if (!part.Commit())
        throw std::runtime_error("\"" + file + "\" cannot be written: " + std::strerror(errno));
}

void SendReportPdf(TQV_Report& report)
{
    // Checked first, so that no report is run and no PDF written when nothing could send it.
    if (!SendFileByMailClient())
        throw std::runtime_error(Format(GetUILText("PROMPT_TEXTS", "REPORT_MAIL_FAILED",
                                                   "The report could not be handed to your mail program: %s"),
                                        "no mail program is set up"));
    const std::string file = WriteReportMailPdf(report);
    // A result of 0 counts as failure. The PDF stays on disk after success, because the mail
    // program is given only its path.
    if (SendFileByMailClient()(file) == 0)
        throw std::runtime_error(Format(GetUILText("PROMPT_TEXTS", "REPORT_MAIL_FAILED",
                                                   "The report could not be handed to your mail program: %s"),
                                        "xdg-email did not start"));
}

} // namespace

// Built on the first call and returned by reference, so a caller can replace single dialogs for
// the whole program.
TReportCommandDialogs& ReportCommandDialogs()
{
    static TReportCommandDialogs dialogs{
        [](TQV_Report& report) { return ShowReportForm(report) == QDialog::Accepted; },
        [](std::string& name) { return PromptQuery("RENAME_REPORT", name); },
        [](const std::string& name) {
            // Without a main window the answer is no, and nothing is removed.
            return MainForm() && MainForm()->Dialogs().YesNo("CONFIRM_REPORT_DELETE", {name}) == mrYes;
        }};
    return dialogs;
}

std::string WriteReportMailPdf(TQV_Report& report)
{
    // The PDF holds guest data: a folder only the user can enter, a file only the user
    // can read; the next start of the program removes both.
    const fs::path base = ReportMailFolder();
    std::error_code ec;
    // An error here is not examined; if the folder is missing, mkdtemp fails and reports it.
    fs::create_directories(base, ec);
    ::chmod(base.c_str(), 0700);
    std::string tmpl = (base / "XXXXXX").string();
    // mkdtemp overwrites the X's in place, so tmpl then names the real folder. A fresh folder per
    // call lets two reports of the same name keep their readable file names without colliding.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("No temporary folder for the report's PDF in " + base.string());
    const std::string file = (fs::path(tmpl) / (ReportFileName(report.GetEName()) + ".pdf")).string();
    TReportWait wait;
    try {
        ReportPdfDocument(report).OutputToPDF(file);
    } catch (...) {
        // Takes the half-written PDF away with its folder. The error-code form keeps a failed
        // cleanup from replacing the original exception.
        fs::remove_all(tmpl, ec);
        throw;
    }
    ::chmod(file.c_str(), 0600);
    return file;
}

// ADDREPORT is the one command that works without a report. Unknown commands do nothing, and
// exceptions from the handlers reach the caller.
void RunReportCommand(const std::string& command, TQV_Report* report)
{
    if (command == "ADDREPORT") {
        AddReport();
        return;
    }
    if (!report)
        return;
    if (command == "RENAMEREPORT")
        RenameReport(*report);
    else if (command == "REMOVEREPORT")
        RemoveReport(*report);
    else if (command == "EDITREPORT")
        EditReport(*report);
    else if (command == "SAVEREPORTPDF")
        SaveReportPdf(*report);
    else if (command == "SENDREPORTPDF")
        SendReportPdf(*report);
}

void RegisterReportCommands()
{
    ReportCommandSlot().Run = &RunReportCommand;
    ReportCommandSlot().Name = [](const TQV_Report& report) { return report.GetEName(); };
    // A report's own menu entries run the same commands, with the error shown.
    ReportCommandRunner() = [](const std::string& command, TQV_Report& report) {
        try {
            // The context is cleared while the report still exists, since the command destroys it.
            // This happens before the confirmation, so also when the user then declines.
            if (command == "REMOVEREPORT" && MainForm())
                MainForm()->ClearContext();
            RunReportCommand(command, &report);
        } catch (const std::exception& e) {
            if (MainForm())
                MainForm()->ShowError(e.what());
        }
    };
}

} // namespace qv
