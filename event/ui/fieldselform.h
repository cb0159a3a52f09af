#pragma once
// The field selection dialog behind the column choosers of the list views: a generated
// form ("FIELDSEL") over a record holding the field list (FSEL_FIELDS) and the field
// mapping (FSEL_FIELDMAP).

#include <QDialog>
#include <QList>

#include <string>

class QAction;

namespace qv {

class IQVDynamicFrame;
class TGenericDataSet;

class TFormFieldSel : public QDialog {
    Q_OBJECT
public:
    explicit TFormFieldSel(QWidget* owner);

    // The form edits a copy of dataset; CLOSE_OK copies it back.
    void SetDataSet(TGenericDataSet* dataset);
    QAction* CloseOkAction() const { return FCloseOk; }
    QAction* CloseCancelAction() const { return FCloseCancel; }
    IQVDynamicFrame* Form() const { return fdynform; }

    const std::string FCaptionID = "FIELDSEL";
    QList<QAction*> FieldSelFormActions; // CLOSE_OK, CLOSE_CANCEL

private:
    void CloseOk();

    IQVDynamicFrame* fdynform = nullptr; // owned through the widget tree
    TGenericDataSet* FDataSet = nullptr;
    QAction* FCloseOk = nullptr;
    QAction* FCloseCancel = nullptr;
};

// Shows the dialog over the field list and mapping; on OK fieldlist takes the
// chosen list. Answers the modal result (QDialog::Accepted or Rejected).
int ShowFieldSelectionDialog(std::string& fieldlist, const std::string& fieldmap, QWidget* owner = nullptr);

// The dialog while ShowFieldSelectionDialog runs, else none.
TFormFieldSel* ActiveFieldSelectionDialog();

} // namespace qv
