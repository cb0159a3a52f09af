/*
 * Builds the two options dialogs and the helpers for any dialog around one dynamic form. A
 * constructor first fills the action list, then creates the form with it and takes its size from
 * the built form. Bind connects the caller's data set, and the user then edits the form's working
 * copy. OK pushes that copy into the data set before the dialog closes, while Cancel closes
 * without applying, so callers read the options from the data set only after a result of 1.
 */
#include "app/importconfig.h"
#include "core/widgets/msgdlg.h"

#include "core/dataset.h"
#include "core/uil.h"
#include "forms/ui/compositefields.h"
#include "forms/ui/dynframe.h"

#include <QAction>
#include <QApplication>

namespace qv {

// Names are compared exactly, upper and lower case included; the first match wins and an unknown
// name gives null.
QAction* FindFormAction(const QList<QAction*>& actions, const std::string& name)
{
    for (QAction* a : actions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

QAction* AddFormAction(QDialog* owner, QList<QAction*>& list, const char* name, std::function<void()> run)
{
    auto* a = new QAction(owner);
    a->setObjectName(name);
    // The dialog is the connection's context, so the handler is dropped with it. Exceptions are
    // caught here because they must not travel through Qt's signal delivery.
    QObject::connect(a, &QAction::triggered, owner, [run = std::move(run)] {
        try {
            run();
        } catch (const std::exception& e) {
            TellText(mtWarning, e.what());
        }
    });
    list.append(a);
    return a;
}

TdynamicFrame* NewDialogForm(QDialog* owner, const QList<QAction*>& actions, std::function<void()> onApply)
{
    auto* form = new TdynamicFrame(owner);
    form->setObjectName("fdynform");
    form->OnApplyData = std::move(onApply);
    form->SetCustomActions(actions);
    return form;
}

void FitDialogToForm(QDialog& dialog, TdynamicFrame& form, const std::string& formId, const char* title)
{
    form.LoadForm2(formId);
    form.BuildForm();
    form.FitSize();
    form.move(0, 0);
    dialog.setFixedSize(form.size());
    form.FitSize();
    dialog.setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", formId, title)));
}

int RunFormDialog(QDialog& dialog, TdynamicFrame& form)
{
    PlaceAtPopupPosition(dialog, form.FPopupPos());
    // Closing the window by its frame counts as a rejection and so gives 2, like the Cancel
    // action.
    return ShellModalRunner()(dialog) == QDialog::Accepted ? 1 : 2;
}

namespace {

TdynamicFrame* MakeForm(QDialog* owner, const QList<QAction*>& actions, const std::string& formId)
{
    // No apply callback is needed: the dialogs read the result from their data set after
    // ApplyAlways.
    TdynamicFrame* form = NewDialogForm(owner, actions, {});
    form->LoadForm2(formId);
    form->BuildForm();
    form->FitSize();
    return form;
}

// The working copy goes to the bound data set even when nothing was edited, so that a
// choice set by the dialog itself always reaches the caller.
void ApplyAlways(TdynamicFrame& form)
{
    form.SetModified(true);
    // Triggering the action applies at once, so the modified mark has to be set before it. A form
    // without an apply action leaves the data set as it was.
    if (QAction* apply = form.ApplyDataAction())
        apply->trigger();
}

} // namespace

std::function<int(QDialog&)>& ShellModalRunner()
{
    // One static function is returned by reference, so an assignment to it holds for all later
    // dialogs.
    static std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
    return runner;
}

// Only the first character counts: ";" gives ';', "; " gives ';' as well, and an empty field gives
// ','.
char ImportSeparatorChar(const std::string& field) { return field.empty() ? ',' : field[0]; }

void PlaceAtPopupPosition(QDialog& dialog, const QPoint& popup)
{
    // Without another active window there is nothing to measure the position from, and the dialog
    // stays where Qt puts it.
    if (QWidget* active = QApplication::activeWindow(); active && active != &dialog)
        dialog.move(active->mapToGlobal(popup));
}

// ---- TFormDataImport -----------------------------------------------------------------------

TFormDataImport::TFormDataImport(QWidget* parent, std::vector<std::string> lines, std::string encodingNote)
    : QDialog(parent), FLines(std::move(lines)), FEncodingNote(std::move(encodingNote))
{
    setObjectName("FormDataImport");
    // Both OK actions differ only in the flag they store: "1" makes the caller import groups, "0"
    // guests.
    AddFormAction(this, FormActions, "CLOSE_OK_GROUP", [this] { CloseOk("1"); });
    AddFormAction(this, FormActions, "CLOSE_OK", [this] { CloseOk("0"); });
    AddFormAction(this, FormActions, "CLOSE_CANCEL", [this] { reject(); });
    AddFormAction(this, FormActions, "IMPORTGROUPGRID_SETDATA", [this] { SetGridData(false, true); });
    AddFormAction(this, FormActions, "IMPORTGRID_SETDATA", [this] { SetGridData(true, true); });
    fdynform = MakeForm(this, FormActions, FCaptionID);
    // The offsets hide the form's border.
    fdynform->move(-2, -4);
    // With the move above, this cuts 2 pixels left and right, 4 at the top and 2 at the bottom: a
    // form of 600 by 400 gives a dialog of 596 by 394.
    resize(fdynform->width() - 4, fdynform->height() - 6);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Import")));
}

TFormDataImport::~TFormDataImport() = default;

QAction* TFormDataImport::Action(const std::string& name) const { return FindFormAction(FormActions, name); }

void TFormDataImport::Bind(TGenericDataSet& importData)
{
    // The data set comes first, since SetGridData reads separators and first-line options from the
    // working copy.
    fdynform->SetDataSet(&importData);
    fdynform->updatefield("IMP_GENERATEESCORTS", true);
    SetGridData(true, true);
}

void TFormDataImport::SetGridData(bool guests, bool groups)
{
    // Reading the working copy lets the two SETDATA actions show a changed separator in the grids
    // before anything is applied.
    TGenericDataSet& local = *fdynform->localdata();
    auto load = [&](const char* field, const char* sepField, const char* firstField) {
        // A form definition may lack this grid or use another field type; it is then skipped and
        // the other grid still loads.
        auto* grid = dynamic_cast<IQVImportGridField*>(fdynform->GetField(field));
        if (!grid)
            return;
        grid->SetImportData(&FLines, ImportSeparatorChar(local.GetField(sepField)), '\n',
                            local.GetFieldAsBoolean(firstField, false));
        if (!FEncodingNote.empty())
            grid->SetImportEncoding(FEncodingNote);
    };
    if (guests)
        load("IMP_COLMAPPING", "IMP_FIELDSEP", "IMP_IGNOREFIRST");
    if (groups)
        load("IMP_GROUPCOLMAPPING", "IMP_GROUPFIELDSEP", "IMP_GROUPIGNOREFIRST");
}

void TFormDataImport::CloseOk(const char* groupImport)
{
    // The flag goes into the working copy before ApplyAlways, otherwise it would not reach the
    // data set that the import reads.
    fdynform->localdata()->SetField("IMP_GROUPIMPORT", groupImport);
    ApplyAlways(*fdynform);
    accept();
}

int ShowImportDialog(const std::vector<std::string>& lines, TGenericDataSet& importData, const std::string& encodingNote)
{
    TFormDataImport dialog(QApplication::activeWindow(), lines, encodingNote);
    dialog.Bind(importData);
    return RunFormDialog(dialog, *dialog.Form());
}

// ---- TFormDataExport -----------------------------------------------------------------------

TFormDataExport::TFormDataExport(QWidget* parent) : QDialog(parent)
{
    setObjectName("FormDataExport");
    AddFormAction(this, FormActions, "CLOSE_OK", [this] {
        ApplyAlways(*fdynform);
        accept();
    });
    AddFormAction(this, FormActions, "CLOSE_CANCEL", [this] { reject(); });
    fdynform = MakeForm(this, FormActions, FCaptionID);
    fdynform->move(-2, 0);
    // The top edge is not shifted here, so only 2 pixels at the bottom and 2 on each side are cut.
    resize(fdynform->width() - 4, fdynform->height() - 2);
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Export")));
}

TFormDataExport::~TFormDataExport() = default;

QAction* TFormDataExport::Action(const std::string& name) const { return FindFormAction(FormActions, name); }

void TFormDataExport::Bind(TGenericDataSet& exportData) { fdynform->SetDataSet(&exportData); }

int ShowExportDialog(TGenericDataSet& exportData)
{
    TFormDataExport dialog(QApplication::activeWindow());
    dialog.Bind(exportData);
    return RunFormDialog(dialog, *dialog.Form());
}

} // namespace qv
