/*
 * Shows message boxes by prompt id and runs modal data dialogs on a form built from a named
 * template. The message prompts differ in type, buttons and default button, and those returning
 * int pass on the result of the box. A data dialog makes its form, puts it under a DialogRun,
 * builds the frame, hands it the data, blocks in exec() and reads the frame's local data back on
 * mrOk. DialogRun frees the form when the function ends, so whatever is needed from the frame has
 * to be copied before that.
 */
#include "ui/dialogs/prompts.h"

#include "core/dataset.h"

#include <QApplication>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>
#include <vector>

namespace qv {

// --- message boxes -------------------------------------------------------------------

namespace {

// Only the text takes the arguments; the caption is used as looked up.
int showPrompt(const std::string& id, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
               TPromptArgs args)
{
    return QVMessageDlg(FormatArgs(PromptText(id), args), PromptCaption(id), type, buttons, defaultButton, 0);
}

}  // namespace

void PromptInfo(const std::string& id, TPromptArgs args) { ShowPromptFmt(id, mtInformation, args); }
void PromptError(const std::string& id, TPromptArgs args) { ShowPromptFmt(id, mtError, args); }
void PromptWarning(const std::string& id, TPromptArgs args) { ShowPromptFmt(id, mtWarning, args); }

int PromptOkCancel(const std::string& id, TPromptArgs args)
{
    return showPrompt(id, mtConfirmation, {mbOK, mbCancel}, mbOK, args);
}

int PromptYesNoCancel(const std::string& id, TPromptArgs args)
{
    return showPrompt(id, mtConfirmation, {mbYes, mbNo, mbCancel}, mbYes, args);
}

// An error box rather than a question, with Retry as the default button.
int PromptOkRetry(const std::string& id, TPromptArgs args)
{
    return showPrompt(id, mtError, {mbOK, mbRetry}, mbRetry, args);
}

int PromptYesNo(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args)
{
    return showPrompt(id, mtConfirmation, {mbYes, mbNo}, defaultButton, args);
}

int PromptYesNoAll(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args)
{
    return showPrompt(id, mtConfirmation, {mbYes, mbNo, mbCancel, mbNoToAll, mbYesToAll}, defaultButton, args);
}

// mbDoNotAskAgain appears as a check box, not as a third button. When it is ticked the result
// changes: Yes gives mrYesToAll and No gives mrNoToAll, so callers must test for these as well as
// for mrYes and mrNo.
int PromptYesNoDontAsk(const std::string& id, TMsgDlgBtn defaultButton, TPromptArgs args)
{
    return showPrompt(id, mtConfirmation, {mbYes, mbNo, mbDoNotAskAgain}, defaultButton, args);
}

// With the box ticked, OK returns mrDontShowAgain.
int PromptInfoDontShow(const std::string& id, TPromptArgs args)
{
    return showPrompt(id, mtInformation, {mbOK, mbDoNotShowAgain}, mbOK, args);
}

// --- validate action -----------------------------------------------------------------

void TQVValidateAction::Execute()
{
    // A handler replaces the trigger, so slots connected to triggered() run only when OnExecute is
    // not set.
    if (OnExecute)
        OnExecute(this);
    else
        trigger();
}

void TQVValidateAction::Update()
{
    if (OnUpdate)
        OnUpdate(this);
}

// --- the dialog ----------------------------------------------------------------------

namespace {

// A QPointer, so the reference turns null by itself if the dialog is destroyed by other means than
// DialogRun.
QPointer<TDynamicPromptForm>& activePrompt()
{
    static QPointer<TDynamicPromptForm> p;
    return p;
}

// Parenting to the visible active window keeps a prompt opened from another dialog above that
// dialog.
QWidget* popupParent()
{
    QWidget* active = QApplication::activeWindow();
    return (active && active->isVisible()) ? active : MessageDialogOwner();
}

// The dialog's frame with its buttons bound, built from the template and sized to
// its content at 0, 0.
IQVDynamicFrame* buildFrame(TDynamicPromptForm* dialog, const QList<QAction*>& customActions,
                            const std::string& templateName, const QList<QAction*>& externalActions = {},
                            IQVRenderProcProvider* renderProvider = nullptr)
{
    // Callers set up their DialogRun first, so the dialog is freed when this throws.
    IQVDynamicFrame* frame = CreateDynamicFrame(dialog);
    if (!frame)
        throw std::logic_error("no dynamic forms registered for the prompt dialogs");
    dialog->fdynform = frame;
    frame->SetCustomActions(customActions);
    frame->SetExternalCustomActions(externalActions);
    frame->SetPageTabsAsButtons(true);
    frame->SetOnGetRenderProc(renderProvider);
    frame->LoadForm2(templateName);
    frame->BuildForm();
    frame->move(0, 0);
    // Comes after BuildForm because the callers take the size of the dialog from frame->size().
    frame->FitSize();
    return frame;
}

// Without margins the dialog is exactly as large as the frame, and the layout stretches the frame
// when the user resizes the dialog.
void fillWithFrame(TDynamicPromptForm* dialog, IQVDynamicFrame* frame)
{
    dialog->resize(frame->size());
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

// Ends every dialog the same way, also when an exception leaves early.
class DialogRun {
public:
    DialogRun(TDynamicPromptForm* dialog, TQVValidateAction* validate) : FDialog(dialog), FValidate(validate) {}
    // Tag points to the local data of the dialog, so it is cleared before the dialog is deleted.
    ~DialogRun()
    {
        if (FValidate)
            FValidate->Tag = nullptr;
        // Query dialogs and those of ShowDynamicDialog do not register themselves, so one opened
        // on top of a running prompt leaves that prompt registered.
        if (activePrompt() == FDialog)
            activePrompt() = nullptr;
        // Its modal loop is over and nothing of it is on the stack: freed at once, so
        // that no later dialog can take it as its parent.
        delete FDialog.data();
    }
    // A copy would delete the dialog at the end of its own scope, while the original is still
    // using it.
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

private:
    // Guarded pointers, because a handler or the owner may destroy either object during the modal
    // loop; deleting a null pointer does nothing.
    QPointer<TDynamicPromptForm> FDialog;
    QPointer<TQVValidateAction> FValidate;
};

}  // namespace

TDynamicPromptForm* ActiveDynamicPrompt()
{
    return activePrompt();
}

// Frames find the two actions by object name, so the names must match those used in the templates.
// The timer is only prepared here and starts in showEvent.
TDynamicPromptForm::TDynamicPromptForm(QWidget* owner) : QDialog(owner)
{
    OkAction = new QAction(this);
    OkAction->setObjectName(QStringLiteral("OK_BUTTON"));
    OkAction->setText(QStringLiteral("OK"));
    CancelAction = new QAction(this);
    CancelAction->setObjectName(QStringLiteral("CANCEL_BUTTON"));
    CancelAction->setText(QStringLiteral("Cancel"));
    ActionList1 = {OkAction, CancelAction};
    connect(OkAction, &QAction::triggered, this, [this] { OK_BUTTONExecute(); });
    connect(CancelAction, &QAction::triggered, this, [this] { CANCEL_BUTTONExecute(); });
    FUpdateTimer = new QTimer(this);
    FUpdateTimer->setInterval(100);
    connect(FUpdateTimer, &QTimer::timeout, this, [this] { OK_BUTTONUpdate(); });
}

TDynamicPromptForm::~TDynamicPromptForm() = default;

// ShowDynamicDialog asks this method for the buttons, so a derived class overrides it to add its
// own. ShowDynamicPrompt and the query dialogs read ActionList1 directly.
QList<QAction*> TDynamicPromptForm::GetActionList()
{
    return ActionList1;
}

// Writes to the local copy and refreshes the field on screen; the caller's data set changes only
// after OK. Before the frame exists the call is ignored.
void TDynamicPromptForm::SetFieldValue(const std::string& fieldName, const std::string& value)
{
    if (!fdynform || !fdynform->localdata())
        return;
    fdynform->localdata()->SetField(fieldName, value);
    fdynform->updatefield(fieldName, true);
}

void TDynamicPromptForm::OK_BUTTONExecute()
{
    if (!FvalidateAction) {
        done(mrOk);
        return;
    }
    // The same flag carries the verdict of the handler, so it is reset before each check;
    // otherwise one refusal would also block the next OK. QAction::trigger() does nothing on a
    // disabled action either.
    FvalidateAction->setEnabled(true);
    FvalidateAction->Execute();
    // The handler disables the action to keep the dialog open.
    if (FvalidateAction && FvalidateAction->isEnabled())
        done(mrOk);
}

// Lets the validate action work out its state and mirrors it on OK. Without a validate action OK
// is left alone.
void TDynamicPromptForm::OK_BUTTONUpdate()
{
    if (!FvalidateAction)
        return;
    FvalidateAction->Update();
    OkAction->setEnabled(FvalidateAction->isEnabled());
}

void TDynamicPromptForm::CANCEL_BUTTONExecute()
{
    done(mrCancel);
}

void TDynamicPromptForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance on restoring a minimized
    // window; placing the dialog again then would undo a move or resize by the user.
    if (!e->spontaneous())
        FormShow();
    // Run at once so that OK is right from the start and not only after the first 100 ms tick.
    OK_BUTTONUpdate();
    FUpdateTimer->start();
}

void TDynamicPromptForm::FormShow()
{
    if (!fdynform)
        return;
    // The position is relative to the active window if there is another one, else to the screen.
    // With (40, 30) and an active window whose client area starts at (200, 100), the dialog opens
    // at (240, 130).
    QPoint pos = fdynform->FPopupPos();
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        pos = active->mapToGlobal(pos);
    move(pos);
    resize(fdynform->size());
    setWindowTitle(QString::fromStdString(fdynform->FFormCaption()));
    fdynform->Activate();
}

// Tag is set only after SetDataSet, and the dialog is registered last, so ActiveDynamicPrompt()
// does not report a half-built dialog. Any result but mrOk leaves the data set untouched.
bool ShowDynamicPrompt(const std::string& templateName, TGenericDataSet& dataset, TQVValidateAction* validate,
                       const QList<QAction*>& externalActions, IQVRenderProcProvider* renderProvider)
{
    auto* dialog = new TDynamicPromptForm(popupParent());
    DialogRun run(dialog, validate);
    dialog->FvalidateAction = validate;
    IQVDynamicFrame* frame = buildFrame(dialog, dialog->ActionList1, templateName, externalActions, renderProvider);
    fillWithFrame(dialog, frame);
    frame->SetPageParentBackground(false);
    frame->SetDataSet(&dataset);
    frame->UpdateFields();
    frame->update();
    if (validate)
        validate->Tag = frame->localdata();
    activePrompt() = dialog;
    const bool ok = dialog->exec() == mrOk;
    if (ok)
        dataset.Assign(frame->localdata());
    return ok;
}

bool ShowDynamicPrompt(const std::string& templateName, std::unique_ptr<TGenericDataSet>& dataset,
                       TQVValidateAction* validate, const QList<QAction*>& externalActions,
                       IQVRenderProcProvider* renderProvider)
{
    // Done before the dialog opens, so the caller owns a data set even after Cancel.
    if (!dataset)
        dataset = std::make_unique<TGenericDataSet>();
    return ShowDynamicPrompt(templateName, *dataset, validate, externalActions, renderProvider);
}

bool ShowDynamicDialog(const TDynamicPromptFormCreator& create, const std::string& templateName,
                       std::unique_ptr<TGenericDataSet>& dataset, IQVRenderProcProvider* renderProvider)
{
    if (!dataset)
        dataset = std::make_unique<TGenericDataSet>();
    TDynamicPromptForm* dialog = create(MessageDialogOwner());
    if (!dialog)
        return false;
    // The action is taken here, so `create` has to return a dialog whose FvalidateAction is
    // already set; one set later would not get its Tag cleared.
    DialogRun run(dialog, dialog->FvalidateAction);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, QColor(0xE2, 0xE2, 0xF0));
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
    IQVDynamicFrame* frame = buildFrame(dialog, dialog->GetActionList(), templateName, {}, renderProvider);
    dialog->resize(frame->size());
    // The frame stays transparent so that the window colour of the dialog shows through.
    frame->setAutoFillBackground(false);
    frame->SetPageParentBackground(false);
    // A default QSize is (-1, -1) and invalid, which leaves the dialog without that limit.
    if (frame->FConstraintsMin().isValid())
        dialog->setMinimumSize(frame->FConstraintsMin());
    if (frame->FConstraintsMax().isValid())
        dialog->setMaximumSize(frame->FConstraintsMax());
    // The frame is not in a layout here, unlike in fillWithFrame; its anchors are applied once the
    // dialog has its size and limits.
    frame->ApplyAnchors();
    frame->SetDataSet(dataset.get());
    frame->update();
    if (dialog->FvalidateAction)
        dialog->FvalidateAction->Tag = frame->localdata();
    // The flags are passed along because setParent() without them drops the window type and would
    // embed the dialog in its new parent. Reparenting also hides a widget, so it happens before
    // exec().
    if (QWidget* active = QApplication::activeWindow(); active && active != dialog && active->isVisible())
        dialog->setParent(active, dialog->windowFlags());
    const bool ok = dialog->exec() == mrOk;
    if (ok)
        dataset->Assign(frame->localdata());
    return ok;
}

namespace {

using TQueryFields = std::vector<std::pair<std::string, std::string*>>;

// Each pair holds a field name and the caller's string, which supplies the initial value and
// receives the result on OK. The strings must outlive the modal loop.
bool runQuery(const std::string& templateName, const TQueryFields& fields, TQVValidateAction* validate)
{
    auto* dialog = new TDynamicPromptForm(popupParent());
    DialogRun run(dialog, validate);
    dialog->FvalidateAction = validate;
    IQVDynamicFrame* frame = buildFrame(dialog, dialog->ActionList1, templateName);
    fillWithFrame(dialog, frame);
    TGenericDataSet values;
    for (const auto& [name, value] : fields)
        values.SetField(name, *value);
    frame->SetDataSet(&values);
    // Writing to the local data as well ensures that each query field exists there with its
    // initial value.
    if (TGenericDataSet* local = frame->localdata())
        for (const auto& [name, value] : fields)
            local->SetField(name, *value);
    frame->update();
    // Every query dialog hands its values to the validate action, so that a handler
    // never finds an empty reference.
    if (validate)
        validate->Tag = frame->localdata();
    const bool ok = dialog->exec() == mrOk;
    if (ok && frame->localdata())
        for (const auto& [name, value] : fields)
            *value = frame->localdata()->GetField(name);
    return ok;
}

}  // namespace

// The single field has no number, while the other two variants count from QUERYRESULT1, so a
// template fits only the variant it was made for.
bool PromptQuery(const std::string& templateName, std::string& value, TQVValidateAction* validate)
{
    return runQuery(templateName, {{"QUERYRESULT", &value}}, validate);
}

bool PromptQuery2(const std::string& templateName, std::string& value1, std::string& value2,
                  TQVValidateAction* validate)
{
    return runQuery(templateName, {{"QUERYRESULT1", &value1}, {"QUERYRESULT2", &value2}}, validate);
}

bool PromptQuery3(const std::string& templateName, std::string& value1, std::string& value2, std::string& value3,
                  TQVValidateAction* validate)
{
    return runQuery(templateName, {{"QUERYRESULT1", &value1}, {"QUERYRESULT2", &value2}, {"QUERYRESULT3", &value3}},
                    validate);
}

}  // namespace qv
