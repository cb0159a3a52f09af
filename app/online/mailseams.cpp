#include "app/online/mailseams.h"

#include "app/mailconfigform.h"
#include "app/mainform.h"
#include "app/shellseams.h"
#include "app/shellsettings.h"
#include "forms/choicesets.h"
#include "model/guests.h"
#include "online/mailclient.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"
#include "online/mailtracker.h"
#include "online/mailui/mailstatusmonitor.h"
#include "core/paths.h"
#include "ui/dialogs/prompts.h"
#include "ui/imagelist.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QString>

#include <filesystem>
#include <thread>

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
    // A confirmed mail settings dialog: the next mail uses the new settings.
    MailSettingsUpdate() = [] {
        MailConfig().UpdateConfig();
        DocxConfig().UpdateConfig();
    };
    DefaultMailTemplateID() = [](const TQV_Guest* guest) { return TMailTemplate::GetDefaultMailTemplateID(guest); };
    static TMailTemplateLists lists;
    SetTemplateLists(&lists);

    SendFileByMailClient() = [](const std::string& filePath) {
        TMailAttachments files = CreateMailAttachments();
        files.push_back({filePath, std::filesystem::path(filePath).filename().string()});
        return SendMailWithMapi({}, {}, {}, {}, &files, false);
    };
    ShowMailStatusMonitor() = [](const std::string& userId) {
        TQVMainForm* m = MainForm();
        TfrmMailStatusMonitor* w = ShowMonitor(userId, m ? &m->UserSettings() : nullptr, m ? m->ProgramConfig() : nullptr);
        w->Model()->RoleImage = [](const TQV_Guest& guest) {
            TImageList* images = MainForm() ? MainForm()->SmallRoleImages() : nullptr;
            const int32_t i = guest.GetRoleImageIndex();
            return images && i >= 0 && i < images->Count() ? QPixmap::fromImage(images->GetImage(i)) : QPixmap();
        };
    };

    TMailHooks& h = MailHooks();
    h.PromptError = [](const std::string& id, const std::vector<std::string>& args) {
        CallWithPromptArgs(args, [&](TPromptArgs a) { PromptError(id, a); });
    };
    h.ShowMessage = [](const std::string& text) {
        TellText(mtInformation, text);
    };
    // The passwords live in the user's own secrets file, never in the shared settings.
    h.ReadSecret = [](const std::string& field) {
        return MainForm() && IsSecretField(field) ? MainForm()->Secrets().Get(field) : std::string();
    };
    h.CurrentUserId = [] { return MainForm() ? MainForm()->GetEUserID() : std::string(); };
    // The tracker's poll timer lives on the interface thread; the tracker saves its file
    // and goes before the application does.
    h.TrackerTimer = [](bool on) {
        static QTimer* timer = nullptr;
        if (!timer && QCoreApplication::instance()) {
            timer = new QTimer(QCoreApplication::instance());
            timer->setInterval(15000);
            QObject::connect(timer, &QTimer::timeout, [] { MailSendTracker().TimerTick(); });
        }
        if (timer)
            on ? timer->start() : timer->stop();
    };
    // The tracker's poll waits for the service off the interface thread, so a service
    // that hangs never freezes the windows; the answer is applied back on that thread.
    h.InBackground = [](std::function<void()> work, std::function<void()> done) {
        QPointer<QCoreApplication> app = QCoreApplication::instance();
        if (!app) {
            work();
            done();
            return;
        }
        std::thread([app, work = std::move(work), done = std::move(done)]() mutable {
            work();
            if (app)
                QMetaObject::invokeMethod(app, std::move(done), Qt::QueuedConnection);
        }).detach();
    };
    if (QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { FreeMailSendTracker(); });
        // Batches left by the last run are polled again once the program is up.
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            if (std::filesystem::exists(GetUserConfigPath("mail_tracking.json")))
                MailSendTracker();
        });
    }
    // The HTML view window registers ShowHTMLInWebView and PrintHTMLInWebView itself
    // when it is built; until then previews are logged and dropped.
}

} // namespace qv
