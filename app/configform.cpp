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
#include <QMessageBox>
#include <QPointer>

#include <filesystem>

namespace qv {

namespace {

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
    auto add = [this](const char* name, std::function<void()> run) {
        auto* a = new QAction(this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
            try {
                run();
            } catch (const std::exception& e) {
                QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
            }
        });
        FormActions.append(a);
    };
    add("CLOSE_CANCEL", [this] { reject(); });
    add("CLOSE_OK", [this] { CloseOk(); });
    add("GUESTNAMES_UPDATE", [this] {
        if (auto* event = FMainForm.Event())
            event->GetGuestList().UpdateGuestNames();
    });
    fdynform = new TdynamicFrame(this);
    fdynform->setObjectName("fdynform");
    fdynform->OnApplyData = [this] { AppliedData(); };
    fdynform->SetCustomActions(FormActions);
    BuildForm();
}

TConfigForm1::~TConfigForm1() = default;

void TConfigForm1::BuildForm()
{
    fdynform->LoadForm2(FCaptionID);
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->move(0, 0);
    setFixedSize(fdynform->size());
    fdynform->FitSize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Settings")));
}

void TConfigForm1::UpdateFormUIL() { BuildForm(); }

QAction* TConfigForm1::Action(const std::string& name) const
{
    for (QAction* a : FormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void TConfigForm1::Bind()
{
    fdynform->SetDataSet(&FMainForm.SystemData());
    fdynform->ShowPage("CONFIG_GENERAL");
    // The fields that depend on the auto-save switch follow it.
    fdynform->updatefield("SYS_AUTOSAVE", true);
}

void TConfigForm1::FocusPathField()
{
    fdynform->ShowPage("CONFIG_AUTOSAVE");
    if (auto* f = dynamic_cast<TFormField*>(fdynform->GetField("SYS_AUTOSAVEPATH")))
        f->SetFocus();
}

void TConfigForm1::CloseOk()
{
    auto applyAndClose = [this] {
        if (QAction* apply = fdynform->ApplyDataAction())
            apply->trigger();
        accept();
    };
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
    SetNameLabelColor(TQVColor(TextToColor(sys.GetField("SYS_COLOR_NAMELABEL"), 0xFF000080) | 0xFF000000u));
    FMainForm.SaveSystemSettings();
    FMainForm.LoadSystemSettings();
}

int ShowConfigDialog(TQVMainForm& mainForm)
{
    QPointer<TConfigForm1>& form = TheConfigForm();
    if (!form) {
        form = new TConfigForm1(&mainForm, mainForm);
        // Rebuilt in the new language with the main window.
        QObject::connect(&mainForm, &TQVMainForm::LanguageApplied, form, [f = form.data()] { f->UpdateFormUIL(); });
    }
    form->Bind();
    PlaceAtPopupPosition(*form, form->Form()->FPopupPos());
    return ShellModalRunner()(*form) == QDialog::Accepted ? 1 : 2;
}

} // namespace qv
