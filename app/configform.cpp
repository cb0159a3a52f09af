/*
 * Runs the settings dialog on the main window's system data set. ShowConfigDialog makes the dialog
 * once, binds it anew for each showing and runs it. Edits stay in the form's local data until
 * CloseOk has checked the auto-save folder and triggers the form's apply action. AppliedData,
 * handed to the form as a callback, then brings the new values into the views, the colours and the
 * saved settings.
 */
#include "app/configform.h"

#include "app/importconfig.h"
#include "app/mainform.h"
#include "core/colors.h"
#include "core/dataset.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "event/eventdata.h"
#include "forms/ui/dynframe.h"
#include "event/guestdata.h"
#include "ui/dialogs/prompts.h"

#include <QAction>
#include <QApplication>
#include <QPointer>

#include <filesystem>

namespace qv {

namespace {

// A QPointer turns null when its object is destroyed, so the dialog may go with its parent, the
// main window, without leaving a dangling pointer here.
QPointer<TConfigForm1>& TheConfigForm()
{
    static QPointer<TConfigForm1> form;
    return form;
}

} // namespace

TConfigForm1* ConfigForm() { return TheConfigForm().data(); }

TConfigForm1::TConfigForm1(QWidget* parent, TQVMainForm& mainForm) : QDialog(parent), FMainForm(mainForm)
{
    setObjectName("ConfigForm1");
    Inform = [](const std::string& id, const std::string& arg) { PromptInfo(id, {arg}); };
    AskOkCancel = [](const std::string& id, const std::string& arg) { return PromptOkCancel(id, {arg}) == mrOk; };
    ShowErrorPrompt = [](const std::string& id, const std::string& arg) { PromptError(id, {arg}); };
    AddFormAction(this, FormActions, "CLOSE_CANCEL", [this] { reject(); });
    AddFormAction(this, FormActions, "CLOSE_OK", [this] { CloseOk(); });
    AddFormAction(this, FormActions, "GUESTNAMES_UPDATE", [this] {
        if (auto* event = FMainForm.Event())
            event->GetGuestList().UpdateGuestNames();
    });
    // Made after the actions are added, since it is handed their list, and before BuildForm, which
    // fits the dialog to it.
    fdynform = NewDialogForm(this, FormActions, [this] { AppliedData(); });
    BuildForm();
}

TConfigForm1::~TConfigForm1() = default;

void TConfigForm1::BuildForm()
{
    FitDialogToForm(*this, *fdynform, FCaptionID, "Settings");
}

void TConfigForm1::UpdateFormUIL() { BuildForm(); }

QAction* TConfigForm1::Action(const std::string& name) const
{
    return FindFormAction(FormActions, name);
}

// Needed before each showing: it loads the current settings and goes back to the general page,
// even if FocusPathField left the dialog on the auto-save page.
void TConfigForm1::Bind()
{
    fdynform->SetDataSet(&FMainForm.SystemData());
    fdynform->ShowPage("CONFIG_GENERAL");
    // The fields that depend on the auto-save switch follow it.
    fdynform->updatefield("SYS_AUTOSAVE", true);
}

void TConfigForm1::FocusPathField()
{
    // The page comes first, because the field lies on CONFIG_AUTOSAVE and another page may be
    // showing.
    fdynform->ShowPage("CONFIG_AUTOSAVE");
    if (auto* f = dynamic_cast<TFormField*>(fdynform->GetField("SYS_AUTOSAVEPATH")))
        f->SetFocus();
}

void TConfigForm1::CloseOk()
{
    auto applyAndClose = [this] {
        // Applying comes before accept, so the system data set is up to date when the dialog's run
        // ends.
        if (QAction* apply = fdynform->ApplyDataAction())
            apply->trigger();
        accept();
    };
    // The checks read the local data because the system data set still holds the old values here.
    // Each early return without applyAndClose leaves the dialog open with the edits kept.
    const TGenericDataSet& local = *fdynform->localdata();
    if (UpperAscii(TrimView(local.GetField("SYS_AUTOSAVELOCATION"))) != "STATIC") {
        applyAndClose();
        return;
    }
    const std::string path(TrimView(local.GetField("SYS_AUTOSAVEPATH")));
    if (path.empty()) {
        Inform("FIELD_MANDATORY", GetUILText("FORM_FIELDNAMES", "SYS_AUTOSAVEPATH", "Auto-Save file path"));
        FocusPathField();
        return;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        applyAndClose();
        return;
    }
    if (!AskOkCancel("CONFIRM_DIR_CREATE", path)) {
        FocusPathField();
        return;
    }
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path)) {
        ShowErrorPrompt("DIR_CREATE_ERROR", path);
        FocusPathField();
        return;
    }
    applyAndClose();
}

void TConfigForm1::AppliedData()
{
    TGenericDataSet& sys = FMainForm.SystemData();
    // Every view is rebuilt with the new settings.
    FMainForm.SetViewMode(FMainForm.RoomViewMode());
    SetGridPenColor(TQVColor(TextToColor(sys.GetField("SYS_COLOR_GRID"), 0x040000FF)));
    // The name label colour is forced opaque, so 0x00000080 becomes 0xFF000080; the grid colour
    // keeps its alpha.
    SetNameLabelColor(TQVColor(TextToColor(sys.GetField("SYS_COLOR_NAMELABEL"), 0xFF000080) | 0xFF000000u));
    // Saved before loading, so that the reload reads the new values and not the former ones.
    FMainForm.SaveSystemSettings();
    FMainForm.LoadSystemSettings();
}

int ShowConfigDialog(TQVMainForm& mainForm)
{
    QPointer<TConfigForm1>& form = TheConfigForm();
    if (!form) {
        // The connection has the dialog as its context object and ends with it, so the plain
        // pointer in the lambda is not used after the dialog is gone.
        form = new TConfigForm1(&mainForm, mainForm);
        // Rebuilt in the new language with the main window.
        QObject::connect(&mainForm, &TQVMainForm::LanguageApplied, form, [f = form.data()] { f->UpdateFormUIL(); });
    }
    form->Bind();
    return RunFormDialog(*form, *form->Form());
}

} // namespace qv
