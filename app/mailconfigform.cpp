/*
 * Runs the mail settings through one dialog that is built on first use and then reused. Each
 * showing binds the form to the system data set and puts the stored passwords into the form's
 * working copy alone. Applying moves the passwords into the secrets store, writes both sections
 * and reads them back, so that data set and settings file agree. OK triggers that apply, writes
 * once more and then calls the registered mail update.
 */
#include "app/mailconfigform.h"

#include "app/importconfig.h"
#include "app/mainform.h"
#include "app/shellsettings.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/texts.h"
#include "core/uil.h"
#include "forms/ui/dynframe.h"

#include <QAction>
#include <QPointer>

namespace qv {

namespace {

constexpr const char* kMailSections[] = {"MailConfig", "DocxConfig"};
constexpr const char* kPasswordFields[] = {"SYS_SMTP_PASSWORD", "SYS_MAILAPI_PASSWORD", "SYS_DOCXAPI_PASSWORD"};

// The QPointer turns null when the main window, as parent, deletes the dialog, so the next showing
// builds a new one instead of using a dangling pointer.
QPointer<TMailConfigForm>& TheMailConfigForm()
{
    static QPointer<TMailConfigForm> form;
    return form;
}

} // namespace

std::function<void()>& MailSettingsUpdate()
{
    static std::function<void()> update;
    return update;
}

TMailConfigForm* MailConfigForm() { return TheMailConfigForm().data(); }

TMailConfigForm::TMailConfigForm(QWidget* parent, TQVMainForm& mainForm) : QDialog(parent), FMainForm(mainForm)
{
    setObjectName("MailConfigForm");
    AddFormAction(this, MailConfigFormActions, "CLOSE_OK", [this] { CloseOk(); });
    AddFormAction(this, MailConfigFormActions, "CLOSE_CANCEL", [this] { reject(); });
    fdynform = NewDialogForm(this, MailConfigFormActions, [this] { AppliedData(); });
    BuildForm();
}

TMailConfigForm::~TMailConfigForm() = default;

void TMailConfigForm::BuildForm()
{
    FitDialogToForm(*this, *fdynform, FCaptionID, "Mail Settings");
}

void TMailConfigForm::UpdateFormUIL() { BuildForm(); }

QAction* TMailConfigForm::Action(const std::string& name) const
{
    return FindFormAction(MailConfigFormActions, name);
}

void TMailConfigForm::Bind()
{
    fdynform->SetDataSet(&FMainForm.SystemData());
    // The working copy shows the stored passwords (masked); unchanged, they are not modified.
    TGenericDataSet& local = *fdynform->localdata();
    for (const char* f : kPasswordFields) {
        local.SetFieldInternal(f, FMainForm.Secrets().Get(f));
        fdynform->updatefield(f, true);
    }
    fdynform->SetModified(false);
    fdynform->ShowPage("MAIL_SMTP");
}

void TMailConfigForm::AppliedData()
{
    // The passwords leave the system data set for the secrets file before anything is
    // written: the data set may be shared with the service.
    TGenericDataSet& sys = FMainForm.SystemData();
    for (const char* f : kPasswordFields) {
        bool found = false;
        // found tells a missing field from an emptied password: an empty value is passed on to the
        // secrets, a missing field leaves the stored password alone.
        const std::string value = sys.GetField(f, found);
        if (!found)
            continue;
        sys.RemoveField(f);
        if (value != FMainForm.Secrets().Get(f))
            FMainForm.Secrets().Set(f, value);
    }
    WriteSections();
    // The data set holds exactly what the settings file holds.
    for (const char* section : kMailSections)
        sys.LoadMappedEntries(FMainForm.UserSettings(), section);
    // A map that names a password could bring the field back while loading, so the fields are
    // taken out once more.
    for (const char* f : kPasswordFields)
        sys.RemoveField(f);
}

void TMailConfigForm::WriteSections()
{
    TGenericDataSet& sys = FMainForm.SystemData();
    TCustomIniFile& user = FMainForm.UserSettings();
    for (const char* section : kMailSections) {
        sys.SaveMappedEntries(user, section);
        // A map that names a password would write an empty key for it: never leave one.
        for (const char* f : kPasswordFields)
            user.DeleteKey(section, f);
    }
    user.UpdateFile();
}

void TMailConfigForm::CloseOk()
{
    if (QAction* apply = fdynform->ApplyDataAction())
        apply->trigger();
    // A disabled action ignores trigger(), and without an apply action nothing ran at all; this
    // write stores the sections in those cases too.
    WriteSections();
    if (MailSettingsUpdate())
        MailSettingsUpdate()();
    FMainForm.SetEModified(true);
    accept();
}

int ShowMailConfigDialog(TQVMainForm& mainForm)
{
    QPointer<TMailConfigForm>& form = TheMailConfigForm();
    if (!form) {
        form = new TMailConfigForm(&mainForm, mainForm);
        // The dialog is the connection's context object, so the connection ends with it and the
        // captured pointer is not used afterwards.
        QObject::connect(&mainForm, &TQVMainForm::LanguageApplied, form, [f = form.data()] { f->UpdateFormUIL(); });
    }
    form->Bind();
    return RunFormDialog(*form, *form->Form());
}

} // namespace qv
