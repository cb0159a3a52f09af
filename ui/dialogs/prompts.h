#pragma once
// Every user message by prompt id, and the modal data dialogs that edit a copy of a
// record in a dynamic form and copy it back only when the user confirms.

#include "core/format.h"
#include "core/widgets/msgdlg.h"
#include "ui/dialogs/dynamicframe.h"

#include <QAction>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class QTimer;

namespace qv {

class TGenericDataSet;

// --- message boxes -------------------------------------------------------------------
using TPromptArgs = std::initializer_list<TFormatArg>;
// Calls f with the first four items of a list as prompt arguments: the prompts take a
// braced list, callers that collect arguments at run time hold a vector.
template <class List, class F>
auto CallWithPromptArgs(const List& a, F&& f)
{
    switch (a.size()) {
    case 0: return f({});
    case 1: return f({a[0]});
    case 2: return f({a[0], a[1]});
    case 3: return f({a[0], a[1], a[2]});
    default: return f({a[0], a[1], a[2], a[3]});
    }
}
void PromptInfo(const std::string& id, TPromptArgs args = {});
void PromptError(const std::string& id, TPromptArgs args = {});
void PromptWarning(const std::string& id, TPromptArgs args = {});
int PromptOkCancel(const std::string& id, TPromptArgs args = {});
int PromptYesNoCancel(const std::string& id, TPromptArgs args = {});
int PromptOkRetry(const std::string& id, TPromptArgs args = {});
int PromptYesNo(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args = {});
int PromptYesNoAll(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args = {});
int PromptYesNoDontAsk(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args = {});
int PromptInfoDontShow(const std::string& id, TPromptArgs args = {});

// --- data dialogs --------------------------------------------------------------------

// An action supplied by the caller that validates the input before OK closes the
// dialog: its handler disables it to keep the dialog open. While the dialog is shown,
// Tag is the dialog's local data set, so that the handlers can read the values.
class TQVValidateAction : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    TGenericDataSet* Tag = nullptr;
    std::function<void(TQVValidateAction*)> OnExecute;
    std::function<void(TQVValidateAction*)> OnUpdate;
    void Execute();
    void Update();
};

class TDynamicPromptForm : public QDialog {
    Q_OBJECT
public:
    explicit TDynamicPromptForm(QWidget* owner);
    ~TDynamicPromptForm() override;

    virtual QList<QAction*> GetActionList();
    virtual void SetFieldValue(const std::string& fieldName, const std::string& value);

    void OK_BUTTONExecute();
    void OK_BUTTONUpdate();
    void CANCEL_BUTTONExecute();

    QList<QAction*> ActionList1;  // "OK_BUTTON" and "CANCEL_BUTTON"
    QAction* OkAction = nullptr;
    QAction* CancelAction = nullptr;
    IQVDynamicFrame* fdynform = nullptr;  // owned through the widget tree
    QPointer<TQVValidateAction> FvalidateAction;

protected:
    void showEvent(QShowEvent* e) override;
    virtual void FormShow();

private:
    QTimer* FUpdateTimer = nullptr;  // actions update themselves while the dialog is idle
};

// The dialog shown by ShowDynamicPrompt while its modal loop runs, else nullptr.
TDynamicPromptForm* ActiveDynamicPrompt();

// The data set is edited through a copy and assigned on OK; when `dataset` is empty a
// new one is made and handed to the caller.
bool ShowDynamicPrompt(const std::string& templateName, std::unique_ptr<TGenericDataSet>& dataset,
                       TQVValidateAction* validate = nullptr, const QList<QAction*>& externalActions = {},
                       IQVRenderProcProvider* renderProvider = nullptr);
bool ShowDynamicPrompt(const std::string& templateName, TGenericDataSet& dataset,
                       TQVValidateAction* validate = nullptr, const QList<QAction*>& externalActions = {},
                       IQVRenderProcProvider* renderProvider = nullptr);

// Opens a dialog of a class derived from TDynamicPromptForm, made by `create`.
using TDynamicPromptFormCreator = std::function<TDynamicPromptForm*(QWidget* owner)>;
bool ShowDynamicDialog(const TDynamicPromptFormCreator& create, const std::string& templateName,
                       std::unique_ptr<TGenericDataSet>& dataset, IQVRenderProcProvider* renderProvider = nullptr);

bool PromptQuery(const std::string& templateName, std::string& value, TQVValidateAction* validate = nullptr);
bool PromptQuery2(const std::string& templateName, std::string& value1, std::string& value2,
                  TQVValidateAction* validate = nullptr);
bool PromptQuery3(const std::string& templateName, std::string& value1, std::string& value2, std::string& value3,
                  TQVValidateAction* validate = nullptr);

}  // namespace qv
