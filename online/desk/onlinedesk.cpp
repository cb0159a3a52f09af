/*
 * Ties the online-service module to the running desktop program. The constructor gives the module
 * its callbacks for login, retry, remembered credentials and failure messages, hooks it to the
 * event loop's idle signal, and then places it in the program-wide seats through which other code
 * reaches it. The destructor undoes the idle hook, the timer and the seats it has to clear before
 * the module member is destroyed. User fields are read from the module's user entity on each call,
 * and the rights check is built on that lookup.
 */
#include "online/desk/onlinedesk.h"

#include "app/shellsettings.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "online/modiftracking.h"
#include "ui/dialogs/prompts.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

namespace qv {

TQVOnlineDesk::TQVOnlineDesk(std::string secretsFile)
{
    // The prompt exchanges its check box as text, "0" or "1", so the flag is converted here. On
    // cancel the function returns before the conversion and remember keeps the caller's value.
    FModule.Hooks.AskLogin = [](std::string& user, std::string& password, bool& remember) {
        std::string flag = "0";
        if (!PromptQuery3("AUTHENTICATE", user, password, flag))
            return false;
        remember = flag == "1";
        return true;
    };
    FModule.Hooks.AskRetry = [](const std::string& url, const std::string& error) {
        TQVLogger::Log("online service " + url + ": " + error);
        return PromptOkRetry("SERVERCONNECTFAILURE", {url}) == mrRetry;
    };
    // The path is captured by value because the hook outlives the constructor's parameter. The
    // store is opened anew for each call.
    FModule.Hooks.ReadRemembered = [secretsFile] {
        TSecretStore store(secretsFile);
        return std::pair{store.Get(kSecretServiceUser), store.Get(kSecretServicePassword)};
    };
    FModule.Hooks.Remember = [secretsFile](const std::string& user, const std::string& password) {
        TSecretStore store(secretsFile);
        store.Set(kSecretServiceUser, user);
        store.Set(kSecretServicePassword, password);
    };
    FModule.Hooks.ShowFailure = [](const std::string& message) { PromptError("SERVICEONLINEFAILURE", {message}); };

    FModule.OnUnsentChanges = [](const std::string& message, const std::vector<std::string>& refused) {
        std::string line = message;
        for (const auto& uri : refused)
            line += "\n" + uri;
        TQVLogger::Log(line.empty() ? std::string("all changes are on the online service") : line);
        // An empty message means nothing is left unsent. Setting an invalid QVariant then removes
        // the dynamic property, instead of leaving an empty text behind.
        if (QCoreApplication* app = QCoreApplication::instance(); app && !message.empty())
            app->setProperty("qvUnsentChanges", QString::fromStdString(message));
        else if (app)
            app->setProperty("qvUnsentChanges", QVariant());
    };
    // The task's answer is taken in when the event loop next runs idle.
    FModule.OnPersistFinished = [] {
        // The posted functor does nothing itself. Its event wakes a sleeping loop, which emits
        // aboutToBlock before it sleeps again and so reaches ApplicationIdle.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    };
    // Without a dispatcher in this thread FIdle stays an empty connection, which the destructor
    // can still pass to disconnect.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        FIdle = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { FModule.ApplicationIdle(); });

    SetRESTModule(&FModule);
    CoreServices().REST = &FModule;
    SetEventSyncModule(&FModule);
    EventPartFactories().ModifTracking = [this](TQV_Event& ev) {
        return std::make_unique<TModifTracking>(ev, &FModule);
    };
}

TQVOnlineDesk::~TQVOnlineDesk()
{
    // The idle lambda and the factory both hold this, so they must be gone before FModule is
    // destroyed after this body.
    QObject::disconnect(FIdle);
    FModule.StopPollTimer();
    EventPartFactories().ModifTracking = nullptr;
    // The seat is emptied only while it still holds this module; one registered later stays.
    if (GetEventSyncModule() == &FModule)
        SetEventSyncModule(nullptr);
    // The module's own destructor clears the other two seats.
}

bool TQVOnlineDesk::GoOnline(const std::string& url) { return FModule.GoOnline(url); }

std::unique_ptr<TCustomIniFile> TQVOnlineDesk::SettingsStore(TCustomIniFile& fallback, const std::string& context)
{
    (void)fallback;
    (void)context;
    return nullptr;
}

std::string TQVOnlineDesk::UserField(const std::string& name) const
{
    const auto& user = FModule.UserEntity();
    if (!user.is_object())
        return {};
    // Keys are compared without regard to ASCII case, so a direct find would not do; the first
    // match wins. Strings come back without quotes, null as empty text, and other values as JSON
    // text: true gives "true" and 1 gives "1".
    for (auto it = user.begin(); it != user.end(); ++it)
        if (SameAsciiNoCase(it.key(), name))
            return it.value().is_string() ? it.value().get<std::string>()
                   : it.value().is_null() ? std::string()
                                          : it.value().dump();
    return {};
}

bool TQVOnlineDesk::IsAuthorized(const std::string& right) const
{
    if (!HasUser())
        return true;
    // A JSON true, a number 1 and the strings "true" and "1" all grant the right. The comparison
    // is exact, so "TRUE" does not.
    const std::string v = UserField(right);
    return v == "true" || v == "1";
}

void RegisterOnlineModule()
{
    // The path is worked out when the maker runs, not at registration.
    OnlineModuleMaker() = [] { return std::make_unique<TQVOnlineDesk>(GetUserConfigPath("qvsecrets.ini")); };
}

} // namespace qv
