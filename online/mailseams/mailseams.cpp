#include "online/mailseams/mailseams.h"

#include "app/mainform.h"
#include "app/shellseams.h"
#include "app/shellsettings.h"
#include "forms/choicesets.h"
#include "model/guests.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"
#include "ui/dialogs/prompts.h"

#include <QMessageBox>
#include <QString>

namespace qv {

namespace {

class TMailTemplateLists : public IQVTemplateLists {
public:
    std::vector<std::string> MailTemplateOptions() override { return TMailTemplate::GetMailTemplateOptionList(); }
    std::vector<std::string> DocxTemplateOptions() override { return TMailTemplate::GetDocxTemplateOptionList(); }
};

} // namespace

void RegisterMailSeams()
{
    MailTemplateReload() = [] { TMailTemplate::Reloadconfig(); };
    DefaultMailTemplateID() = [](const TQV_Guest* guest) { return TMailTemplate::GetDefaultMailTemplateID(guest); };
    static TMailTemplateLists lists;
    SetTemplateLists(&lists);

    TMailHooks& h = MailHooks();
    h.PromptError = [](const std::string& id, const std::vector<std::string>& args) {
        CallWithPromptArgs(args, [&](TPromptArgs a) { PromptError(id, a); });
    };
    h.ShowMessage = [](const std::string& text) {
        QMessageBox::information(nullptr, QStringLiteral("Quorvel"), QString::fromStdString(text));
    };
    // The passwords live in the user's own secrets file, never in the shared settings.
    h.ReadSecret = [](const std::string& field) {
        return MainForm() && IsSecretField(field) ? MainForm()->Secrets().Get(field) : std::string();
    };
    h.CurrentUserId = [] { return MainForm() ? MainForm()->GetEUserID() : std::string(); };
    // The HTML view window registers ShowHTMLInWebView and PrintHTMLInWebView itself
    // when it is built; until then previews are logged and dropped.
}

} // namespace qv
