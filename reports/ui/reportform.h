#pragma once
// The report settings dialog: a dynamic form "RPT_CONFIG" bound to one report's
// settings, with the actions its buttons and lists run by name.

#include "forms/ui/dynframe.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAction;

namespace qv {

class TQV_Report;

// The card layouts of the place-card subsystem, as the dialog needs them; registered
// by that subsystem (none: no preview, nothing to edit).
class IQVCardLayoutSource {
public:
    virtual ~IQVCardLayoutSource() = default;
    // The card size in millimetres of the layout of that exact name; false for none.
    virtual bool FindCardLayout(const std::string& name, double& widthMM, double& heightMM) = 0;
    // Draws the layout's card at the origin, in millimetres.
    virtual void DrawCardLayout(const std::string& name, IQVCanvas& canvas) = 0;
    // Opens the card designer on the layout without waiting; it stays usable while a
    // modal dialog is open.
    virtual void EditCardLayout(const std::string& name) = 0;
};
IQVCardLayoutSource*& CardLayoutSource();

class TReportForm1 : public QDialog, public IQVFormRenderProvider {
    Q_OBJECT
public:
    explicit TReportForm1(QWidget* parent = nullptr);
    ~TReportForm1() override;

    // Converts the report's old selection fields, binds the form to its settings and
    // shows the first page; ShowReportForm then runs the dialog.
    void PrepareFor(TQV_Report& report);
    int ShowReportForm(TQV_Report& report);
    void UpdateFormUIL();
    void UpdateFormColors() {}

    TRenderProc GetRenderProc(const std::string& id) override;
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Frame() const { return fdynform; }
    TQV_Report* Report() const { return FReport; }

    // Where the exports go; tests replace them.
    std::function<void(const std::string& text)> SetClipboardText;
    std::function<std::string()> AskCsvFileName;
    std::function<void(const std::string& message)> ShowError;

    const std::string FCaptionID = "RPT_CONFIG";

private:
    void BuildFrame();
    void OnApply();
    std::vector<std::string> ExportLines(const std::string& sep, const std::string& quote);
    void ExportToClipboard();
    void ExportToFile();
    void DefaultColumn(const char* colsField, const char* descsField);
    void PaintPreview(IQVCanvas& canvas, const TQVRect& area);

    TdynamicFrame* fdynform = nullptr;
    QList<QAction*> ReportFormActions;
    TQV_Report* FReport = nullptr;
    std::string FApplyError; // why the last apply did not reach the service
    std::string FApplied;    // the report's settings as the last apply wrote them
};

// The one dialog, made on first use.
int ShowReportForm(TQV_Report& report);

} // namespace qv
