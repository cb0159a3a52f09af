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
#include <QMessageBox>
#include <QPointer>

namespace qv {

namespace {

constexpr const char* kMailSections[] = {"MailConfig", "DocxConfig"};
constexpr const char* kPasswordFields[] = {"SYS_SMTP_PASSWORD", "SYS_MAILAPI_PASSWORD", "SYS_DOCXAPI_PASSWORD"};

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
        MailConfigFormActions.append(a);
    };
    add("CLOSE_OK", [this] { CloseOk(); });
    add("CLOSE_CANCEL", [this] { reject(); });
    fdynform = new TdynamicFrame(this);
    fdynform->setObjectName("fdynform");
    fdynform->OnApplyData = [this] { AppliedData(); };
    fdynform->SetCustomActions(MailConfigFormActions);
    BuildForm();
}

TMailConfigForm::~TMailConfigForm() = default;

void TMailConfigForm::BuildForm()
{
    fdynform->LoadForm2(FCaptionID);
    fdynform->BuildForm();
    fdynform->FitSize();
    fdynform->move(0, 0);
    setFixedSize(fdynform->size());
    fdynform->FitSize();
    setWindowTitle(QString::fromStdString(GetUILText("FORM_CAPTIONS", FCaptionID, "Mail Settings")));
}

void TMailConfigForm::UpdateFormUIL() { BuildForm(); }

QAction* TMailConfigForm::Action(const std::string& name) const
{
    for (QAction* a : MailConfigFormActions)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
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
        QObject::connect(&mainForm, &TQVMainForm::LanguageApplied, form, [f = form.data()] { f->UpdateFormUIL(); });
    }
    form->Bind();
    PlaceAtPopupPosition(*form, form->Form()->FPopupPos());
    return ShellModalRunner()(*form) == QDialog::Accepted ? 1 : 2;
}

} // namespace qv
