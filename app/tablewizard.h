#pragma once
// The table wizard: a two-step form choosing a table type and its seat counts, after
// which a rectangular or L-shaped table is built and placed in a new room.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QAction;

namespace qv {

class TdynamicFrame;
class TGenericDataSet;
class TQV_Event;

class TFormTableWizard : public QDialog {
    Q_OBJECT
public:
    // The event receives the new room; none leaves both make commands disabled.
    TFormTableWizard(TQV_Event* event, QWidget* parent = nullptr);
    ~TFormTableWizard() override;

    TdynamicFrame* fdynform = nullptr;  // owned through the widget tree
    QAction* FindAction(const std::string& name) const;
    // The message of a count the table factory refused; empty after a table was made.
    const std::string& LastError() const { return FLastError; }
    const TGenericDataSet* DataSet() const { return fdataset.get(); }
    // Shows a refusal (an error box unless a test replaces it).
    std::function<void(const std::string& text)> ShowMessage;

    void TABLEWIZARD_SHOWDETAILSExecute();
    void TABLEWIZARD_BACKExecute();
    void TABLEWIZARD_MAKERECTTABLEExecute();
    void TABLEWIZARD_MAKELTABLEExecute();
    void TABLEWIZARD_CANCELExecute();
    void UpdateActions();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void CopyFrameValues();
    // Shows the refusal and keeps the wizard open.
    void Refused(const std::string& message);
    TQV_Event* FEvent;
    std::unique_ptr<TGenericDataSet> fdataset;
    QList<QAction*> TableWizardActions;
    std::string FLastError;
};

} // namespace qv
