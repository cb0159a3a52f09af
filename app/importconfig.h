#pragma once
// The import and export options dialogs: thin hosts around one dynamic form each,
// editing the main window's import or export data set. The import dialog shows the
// source text in the guest and the group import grids.

#include <QDialog>
#include <QList>

#include <functional>
#include <string>
#include <vector>

class QAction;

namespace qv {

class TdynamicFrame;
class TGenericDataSet;

// Runs a modal dialog of the shell (exec); tests replace it to drive the dialog.
std::function<int(QDialog& dialog)>& ShellModalRunner();

class TFormDataImport : public QDialog {
    Q_OBJECT
public:
    TFormDataImport(QWidget* parent, std::vector<std::string> lines, std::string encodingNote);
    ~TFormDataImport() override;
    // Binds the form to the import data set and fills both grids.
    void Bind(TGenericDataSet& importData);
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Form() const { return fdynform; }
    const std::vector<std::string>& SourceLines() const { return FLines; }
    // Hands the source lines to the guest grid and (or only) the group grid with the
    // separators and first-line options of the working copy.
    void SetGridData(bool guests, bool groups);

    QList<QAction*> FormActions;
    std::string FCaptionID = "IMP_CONFIG";

private:
    void CloseOk(const char* groupImport);
    TdynamicFrame* fdynform = nullptr;
    std::vector<std::string> FLines;
    std::string FEncodingNote;
};

class TFormDataExport : public QDialog {
    Q_OBJECT
public:
    explicit TFormDataExport(QWidget* parent);
    ~TFormDataExport() override;
    void Bind(TGenericDataSet& exportData);
    QAction* Action(const std::string& name) const;
    TdynamicFrame* Form() const { return fdynform; }

    QList<QAction*> FormActions;
    std::string FCaptionID = "EXP_CONFIG";

private:
    TdynamicFrame* fdynform = nullptr;
};

// The first character of a separator field; "," when it is empty.
char ImportSeparatorChar(const std::string& field);

// Modal results: 1 (OK) or 2 (Cancel). The applied options stay in the data set.
int ShowImportDialog(const std::vector<std::string>& lines, TGenericDataSet& importData,
                     const std::string& encodingNote = {});
int ShowExportDialog(TGenericDataSet& exportData);

// Places a dialog at the form's pop-up position in the active window's coordinates.
void PlaceAtPopupPosition(QDialog& dialog, const QPoint& popup);

// ---- what the dialogs around one dynamic form share ------------------------------------

// A named action of the dialog's list; the actions catch at their boundary: an error is
// shown, the dialog stays.
QAction* AddFormAction(QDialog* owner, QList<QAction*>& list, const char* name, std::function<void()> run);
QAction* FindFormAction(const QList<QAction*>& actions, const std::string& name);
// The dialog's form (object name "fdynform") showing the dialog's actions; onApply runs
// once the form has applied its working copy.
TdynamicFrame* NewDialogForm(QDialog* owner, const QList<QAction*>& actions, std::function<void()> onApply);
// Loads and builds the form formId, fixes the dialog to its size and titles it from the
// form captions (title when there is none).
void FitDialogToForm(QDialog& dialog, TdynamicFrame& form, const std::string& formId, const char* title);
// Runs the dialog modally at the form's pop-up position: 1 on OK, else 2.
int RunFormDialog(QDialog& dialog, TdynamicFrame& form);

} // namespace qv
