// Linked into qvdesk itself: registers the report subsystem with the shell before the
// main window is made.

#include "app/mainform.h"
#include "core/widgets/msgdlg.h"
#include "app/startup.h"
#include "reports/layoutdll.h"
#include "reports/reportdata.h"
#include "reports/reports.h"
#include "app/roomrender.h"
#include "app/shellseams.h"
#include "app/importexport.h"
#include "reports/export.h"
#include "reports/ui/gvxgdiplus.h"
#include "reports/ui/gvxreportadapter.h"
#include "reports/ui/gvxviewer.h"
#include "reports/ui/reportmenus.h"
#include "reports/ui/reportprinting.h"
#include "reports/docx.h"
#include "reports/webview/webview.h"
#include "reports/ui/reportcommands.h"
#include "ui/controls/menus.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

#include <stdexcept>

namespace qv {
namespace {

// The main window's side of the report viewers.
class TMainFormViewerHost : public IGvxViewerHost {
public:
    // The main window may not exist when a viewer asks, so this gives the caller's default, and
    // the other methods that need the window test for it too.
    std::string Setting(const std::string& key, const std::string& def) override
    {
        return MainForm() ? MainForm()->SystemData().GetField(key, def) : def;
    }
    void SetSetting(const std::string& key, const std::string& value) override
    {
        if (MainForm())
            MainForm()->SystemData().SetField(key, value);
    }
    // Returns false and leaves the list untouched when no event is open. Otherwise it hands
    // GvxEventReports the event together with the reports that the registered viewers already
    // show.
    bool EventReports(std::vector<IGvxViewerReport*>& reports) override
    {
        auto* event = MainForm() ? dynamic_cast<TQV_Event*>(MainForm()->GetOpenEvent()) : nullptr;
        if (!event)
            return false;
        std::vector<const TQV_Report*> bound;
        for (TGvxViewer* v : FViewers)
            if (v->GetEReport())
                bound.push_back(v->GetEReport());
        reports = GvxEventReports(*event, bound);
        return true;
    }
    void AddReportGvxView(TGvxViewer& view) override { FViewers.push_back(&view); }
    // The main window keeps its own list of views.
    void RemoveReportGvxView(TGvxViewer& view) override { std::erase(FViewers, &view); }
    void UpdateReportLists() override
    {
        if (MainForm())
            MainForm()->UpdateReportLists();
    }
    void TranslateActionList(const std::vector<QAction*>& actions) override
    {
        if (MainForm())
            MainForm()->TranslateActionList(actions);
    }
    void ConfigurePopupMenu(QMenu& popup, const std::string& menuName, const std::vector<QAction*>& actions) override
    {
        // The qv:: prefix is needed: inside this class the plain name finds this method, which
        // hides the free function.
        if (MainForm())
            qv::ConfigurePopupMenu(MainForm()->MenuList().GetItemById(menuName), &actions, &popup);
    }
    bool SaveDialog(const std::string& filter, const std::string& defaultExt, const std::string& startDir,
                    std::string& fileName) override
    {
        // The shell's file dialog, which reads the "caption|patterns" filter and which a
        // scripted run answers.
        if (!MainForm())
            return false;
        // fileName is both the proposal and the result, so the proposal is copied before the
        // dialog can write to it.
        const std::string proposed = fileName;
        return MainForm()->Dialogs().SaveFileName(filter, defaultExt, startDir, proposed, fileName);
    }
    bool PrintDialog(QPrinter& printer, int maxPage, int& fromPage, int& toPage) override
    {
        QPrintDialog dlg(&printer, QApplication::activeWindow());
        dlg.setMinMax(1, maxPage);
        dlg.setFromTo(1, maxPage);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        // Qt reports page 0 when the user chose no range, which here means the whole document.
        // With 12 pages, printing all gives 1 to 12, while a chosen range of 3 to 5 stays as it
        // is.
        fromPage = printer.fromPage() > 0 ? printer.fromPage() : 1;
        toPage = printer.toPage() > 0 ? printer.toPage() : maxPage;
        return true;
    }
    void ShowError(const std::string& message) override
    {
        TellText(mtError, message);
    }

private:
    // The viewers are not owned. Each must be removed before it is destroyed, because EventReports
    // calls into every entry.
    std::vector<TGvxViewer*> FViewers;
};

// Made on first use and shared by all viewers, so that EventReports sees every open one.
TMainFormViewerHost& ViewerHost()
{
    static TMainFormViewerHost host;
    return host;
}

// Fills the shell's hooks before the main window exists. The functions stored here must therefore
// ask for MainForm() when they are called and not keep its value from now.
void RegisterReports()
{
    RegisterReportList();
    RegisterReportDocuments();
    RegisterReportMenus();
    // The main window's guest-list exports and the report settings dialog share one exporter.
    CSVExportRunner() = [](const TGenericDataSet& exportData) { return GetCSVExporter().ExecuteExport(exportData); };
    ReportDefinitionWriter() = [](TQV_Report& report, const std::string& file) { report.SaveReport(file); };
    RegisterReportCommands();
    LayoutDLLFailureNotice() = [](const std::string& message) {
        TellText(mtError, message);
    };
    ReportLeftOutNotice() = [](const std::string& message) {
        TellText(mtWarning, message);
    };
    RegisterGvxPageDevice();
    RegisterReportPrinting();
    // The mail module's letters, previews and mail printing.
    RegisterDocxService();
    RegisterWebView();
    SetGvxExternalObjectRenderer(
        [](IQVCanvas& canvas, const std::string& objectid, float x, float y, float w, float h) {
            // The event is looked up at each drawing, so a report shown without an open event
            // leaves the object's area empty.
            auto* event = MainForm() ? dynamic_cast<TQV_Event*>(MainForm()->GetOpenEvent()) : nullptr;
            if (!event)
                return;
            RenderObject(event, GetGraphicsFactory()->WrapNativeCanvas(canvas.GetNativeCanvas(), false), objectid, x,
                         y, w, h);
        });
    // The viewer's "send as PDF" opens the user's mail program, which the mail module binds.
    GvxMailSender() = [](const std::vector<TGvxMailAttachment>& files) {
        // The mail function may be unset, and calling an empty one would fail without a useful
        // message, so it is tested before the first file.
        if (!SendFileByMailClient())
            throw std::runtime_error("No mail program is set up to send the PDF.");
        // The files go to the mail program one call at a time, and a result of 0 stops the loop.
        // If the third of four fails, the first two have already been handed over and the fourth
        // is not tried.
        for (const TGvxMailAttachment& f : files)
            if (SendFileByMailClient()(f.path) == 0)
                throw std::runtime_error("The mail program could not be started (xdg-email).");
    };
    // Each call makes a new viewer that the caller owns, while the host passed to it is the shared
    // one.
    ReportViewMaker() = [](TMyDockManager& manager) -> std::unique_ptr<IQVReportView> {
        return std::make_unique<TGvxViewer>(&manager, ViewerHost());
    };
    // These let report code reach the main window's views without knowing the window. While there
    // is none, they answer null or false, and the list update does nothing.
    TReportViewHost& host = ReportViewHost();
    host.GetReportView = []() -> IQVReportView* { return MainForm() ? MainForm()->GetReportView() : nullptr; };
    host.GetEMultiReportViews = [] { return MainForm() && MainForm()->GetEMultiReportViews(); };
    host.GetFirstReportView = []() -> IQVReportView* { return MainForm() ? MainForm()->GetFirstReportView() : nullptr; };
    host.UpdateReportLists = [] {
        if (MainForm())
            MainForm()->UpdateReportLists();
    };
}

// Runs while the program's static objects are set up, and only queues RegisterReports. Calling it
// here would be too early, since C++ does not fix the order in which the statics of different
// source files are made.
const bool kRegistered = [] {
    LaterSubsystemRegistrations().push_back(&RegisterReports);
    return true;
}();

} // namespace
} // namespace qv
