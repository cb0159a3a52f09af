/*
 * Lets the user pick fields in a generated form and hands the list back only on OK.
 * ShowFieldSelectionDialog puts the list and the mapping into a local record, the form edits a
 * copy of it, and CloseOk copies the edits back before the dialog ends. While the dialog runs, a
 * shared slot makes it reachable through ActiveFieldSelectionDialog.
 */
#include "event/ui/fieldselform.h"

#include "core/dataset.h"
#include "core/logger.h"
#include "core/uil.h"
#include "ui/dialogs/dynamicframe.h"

#include <QAction>
#include <QPointer>

namespace qv {

namespace {
// The QPointer turns null by itself when the dialog is destroyed, so no dangling pointer is left
// even if exec ends with an exception.
QPointer<TFormFieldSel>& ActiveSlot()
{
    static QPointer<TFormFieldSel> dialog;
    return dialog;
}
} // namespace

TFormFieldSel::TFormFieldSel(QWidget* owner) : QDialog(owner)
{
    setObjectName("FormFieldSel");
    FCloseOk = new QAction(this);
    FCloseOk->setObjectName("CLOSE_OK");
    FCloseOk->setText(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "CLOSE_OK", "OK")));
    FCloseCancel = new QAction(this);
    FCloseCancel->setObjectName("CLOSE_CANCEL");
    FCloseCancel->setText(QString::fromStdString(GetUILText("BUTTON_CAPTIONS", "CLOSE_CANCEL", "Cancel")));
    FieldSelFormActions = {FCloseOk, FCloseCancel};
    connect(FCloseOk, &QAction::triggered, this, [this] { CloseOk(); });
    connect(FCloseCancel, &QAction::triggered, this, [this] { reject(); });

    fdynform = CreateDynamicFrame(this);
    // There may be no dynamic form; the dialog is then still built, but Form answers null and
    // callers must test for it.
    if (fdynform) {
        fdynform->SetCustomActions(FieldSelFormActions);
        fdynform->LoadForm2(FCaptionID);
        fdynform->BuildForm();
        fdynform->FitSize();
        fdynform->move(-2, -4);
        // The form's own margin is hidden under the dialog's edges.
        resize(fdynform->width() - 4, fdynform->height() - 6);
    }
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Select Fields")));
}

// Only the pointer is kept, so the record must outlive the dialog's use of it.
void TFormFieldSel::SetDataSet(TGenericDataSet* dataset)
{
    FDataSet = dataset;
    if (fdynform) {
        fdynform->SetDataSet(dataset);
        fdynform->UpdateFields();
    }
}

// The copy comes before accept, so the record is complete when exec returns.
void TFormFieldSel::CloseOk()
{
    if (FDataSet && fdynform && fdynform->localdata())
        FDataSet->Assign(fdynform->localdata());
    accept();
}

TFormFieldSel* ActiveFieldSelectionDialog() { return ActiveSlot().data(); }

int ShowFieldSelectionDialog(std::string& fieldlist, const std::string& fieldmap, QWidget* owner)
{
    // Declared before the dialog, so it is destroyed after the dialog that points to it.
    TGenericDataSet data;
    data.SetField("FSEL_FIELDS", fieldlist);
    data.SetField("FSEL_FIELDMAP", fieldmap);
    TFormFieldSel dialog(owner);
    if (!dialog.Form()) {
        TQVLogger::Log("the field selection needs the dynamic forms, which are not there");
        return QDialog::Rejected;
    }
    dialog.SetDataSet(&data);
    ActiveSlot() = &dialog;
    const int result = dialog.exec();
    ActiveSlot() = nullptr;
    // On Cancel the caller's list stays as it was.
    if (result == QDialog::Accepted)
        fieldlist = data.GetField("FSEL_FIELDS");
    return result;
}

} // namespace qv
