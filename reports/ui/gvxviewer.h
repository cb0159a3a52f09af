#pragma once
// The report preview window: runs a report, shows its GVX pages one at a time with zoom,
// rulers and page navigation, prints them, saves them as PDF and mails the PDF.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/laterwindows.h"
#include "drawing/graphics.h"
#include "ui/controls/dockform.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QScrollArea;
class QToolBar;

namespace qv {

class TGvxPainter;
class TGvxViewer;

// What the window needs of a report and its document.
class IGvxViewerReport {
public:
    virtual ~IGvxViewerReport() = default;
    virtual std::string Name() const = 0;
    // Runs the report: its GVX lines.
    virtual std::vector<std::string> Execute() = 0;
    // Writes the report's PDF; throws on failure.
    virtual void OutputToPDF(const std::string& fileName) = 0;
    // The report settings dialog; true when it ended with OK.
    virtual bool Configure(QWidget* parent) = 0;
    // The report forgets the window / binds it (which sets the window's report).
    virtual void RemoveView(TGvxViewer& view) = 0;
    virtual void SetView(TGvxViewer& view) = 0;
    // The event's report behind it, if any.
    virtual TQV_Report* Report() const { return nullptr; }
};

// The main window's side of the viewer.
class IGvxViewerHost {
public:
    virtual ~IGvxViewerHost() = default;
    // System settings (SYS_REPORTVIEW_ZOOMFACTOR, SYS_REPORTVIEW_RULERUNIT,
    // SYS_REPORTVIEW_SHOWRULER, PDF_DATADIR).
    virtual std::string Setting(const std::string& key, const std::string& def) = 0;
    virtual void SetSetting(const std::string& key, const std::string& value) = 0;
    // The open event's reports; false without an open event.
    virtual bool EventReports(std::vector<IGvxViewerReport*>& reports) = 0;
    virtual void AddReportGvxView(TGvxViewer& view) = 0;
    virtual void RemoveReportGvxView(TGvxViewer& view) = 0;
    virtual void UpdateReportLists() = 0;
    virtual void TranslateActionList(const std::vector<QAction*>& actions) = 0;
    // Fills the popup from the menu definition of that name with the viewer's actions.
    virtual void ConfigurePopupMenu(QMenu& popup, const std::string& menuName, const std::vector<QAction*>& actions) = 0;
    // The save dialog: false when cancelled.
    virtual bool SaveDialog(const std::string& filter, const std::string& defaultExt, const std::string& startDir,
                            std::string& fileName) = 0;
    // The print dialog with a page range from 1 to maxPage; false when cancelled.
    virtual bool PrintDialog(QPrinter& printer, int maxPage, int& fromPage, int& toPage) = 0;
    virtual void ShowError(const std::string& message) = 0;
};

// A file handed to the mail program, with the name the mail shows.
struct TGvxMailAttachment {
    std::string path;
    std::string displayName;
};
// Opens a mail without recipient, subject or text with the attachments; until the mail
// program's binding registers itself, the viewer reports that mail cannot be sent.
std::function<void(const std::vector<TGvxMailAttachment>&)>& GvxMailSender();

// The main window's report-view slot is served through IQVReportView; binding a report of
// the event (TQV_Report) goes through an IGvxViewerReport adapter of the report document.
class TGvxViewer : public TDockableForm, public IQVReportView {
    Q_OBJECT
public:
    TGvxViewer(TMyDockManager* manager, IGvxViewerHost& host);
    ~TGvxViewer() override;

    // The event's report arrives through its document's adapter (the slot's own form
    // stays until that adapter exists).
    void SetEReport(IGvxViewerReport* report);
    // A report of the event binds itself through its adapter.
    void SetEReport(TQV_Report* report) override;
    TQV_Report* GetEReport() const override { return FReport ? FReport->Report() : nullptr; }
    IGvxViewerReport* EReport() const { return FReport; }
    void SetECurrentPage(int32_t index);
    void SetEMultiReportView(bool flag) override;
    bool EMultiReportView() const { return FMultiReportView; }
    void UpdateReportList() override;
    void UpdateCaption() override;
    void UpdateFormUIL() override;

    // The rest of the report-view slot.
    TDockableForm* Form() override { return this; }
    void ShowFirstReport() override;
    QAction* PrintAction() override { return Action("ActionPrint"); }
    bool GetEMultiReportView() const override { return FMultiReportView; }
    bool IsVisible() const override { return isVisible(); }
    void ClearReportSelector() override;
    void CloseView() override { hide(); }
    QString Caption() const { return FCaption; }

    // The commands, by name as the menus and tests call them.
    QAction* Action(const std::string& name) const;
    const std::vector<QAction*>& GVXActionList() const { return FActions; }
    void ExecuteReport() override;
    void SetZoomValue(int32_t value);
    void ZoomClick(int32_t tag);
    void ZoomPlus();
    void ZoomMinus();
    void ShowPage(int32_t index);
    void PrintPages();
    void SavePdf();
    void SendPdf();
    void ConfigReport();
    void ShowRulers(bool flag);
    void SwitchRulerUnit();
    // Takes the zoom box's text (digits only) as the zoom.
    void ApplyZoomText();
    // Takes the page box's text as the page.
    void ApplyPageText();

    TGvxPainter& Painter() { return *FGvxPainter; }
    QComboBox* ZoomCombo() const { return FZoomCombo; }
    QComboBox* ReportSelCombo() const { return FReportSelCombo; }
    QLineEdit* PageEdit() const { return FPageEdit; }
    QLabel* PageUnit() const { return FPageUnit; }
    QScrollArea* ScrollBox() const { return FScrollBox; }
    TQVUnit RulerUnit() const { return FRulerUnit; }
    bool RulersShown() const;
    int32_t OutputZoomFactor() const { return FOutputZoomFactor; }
    QMenu* PopupMenu() const { return FPopup; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(const char* name, int tag, std::function<void()> run);
    void resizePainter();
    void updateZoomBox();
    void repaintAll();
    void updateActions();
    int32_t pageCount() const;
    // Runs the named report when the pages shown are another's; false when its run
    // failed or gave no pages (the user was told).
    bool runIfOthersPages();

    IGvxViewerHost& FHost;
    TGvxPainter* FGvxPainter = nullptr;
    int32_t FOutputZoomFactor = 100;
    TQVUnit FRulerUnit = TQVUnit::qvUnitCentimeter;
    bool FMultiReportView = false;
    IGvxViewerReport* FReport = nullptr;
    // The report whose run the pages shown come from.
    IGvxViewerReport* FPagesOf = nullptr;
    QString FCaption;
    std::vector<QAction*> FActions;
    QToolBar* FReportSelBar = nullptr;
    QComboBox* FReportSelCombo = nullptr;
    QComboBox* FZoomCombo = nullptr;
    QLineEdit* FPageEdit = nullptr;
    QLabel* FPageUnit = nullptr;
    QScrollArea* FScrollBox = nullptr;
    QWidget* FHorizontalRuler = nullptr;
    QWidget* FVerticalRuler = nullptr;
    QWidget* FCorner = nullptr;
    QMenu* FPopup = nullptr;
    std::vector<std::string> FSentFolders;
    bool FDestroying = false;
};

} // namespace qv
