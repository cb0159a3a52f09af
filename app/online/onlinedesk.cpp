/*
 * Connects the online service's module to the desktop program: its questions become dialogs, its
 * notices and refused changes are gathered and shown from the event loop, and its idle work runs
 * when that loop is about to wait. Settings go through a store that the caller owns and the desk
 * merely watches, so that unsent settings count together with the module's queued changes. User
 * accounts are changed on the service first and in the local list after it has accepted. The desk
 * must be created once the application's event dispatcher exists, and must outlive the settings
 * stores it hands out.
 */
#include "app/online/onlinedesk.h"

#include "app/shellsettings.h"
#include "core/format.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/paths.h"
#include "core/services.h"
#include "core/texts.h"
#include "core/uil.h"
#include "online/modiftracking.h"
#include "online/restinifile.h"
#include "ui/dialogs/prompts.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <vector>

namespace qv {

TQVOnlineDesk::TQVOnlineDesk(std::string secretsFile)
{
    FModule.Hooks.AskLogin = [](std::string& user, std::string& password, bool& remember) {
        std::string flag = "0";
        // The prompt carries the tick box as text, "0" or "1", and it starts unticked. On cancel,
        // remember is left as the caller set it.
        if (!PromptQuery3("AUTHENTICATE", user, password, flag))
            return false;
        remember = flag == "1";
        return true;
    };
    FModule.Hooks.AskRetry = [](const std::string& url, const std::string& error) {
        TQVLogger::Log("online service " + url + ": " + error);
        return PromptOkRetry("SERVERCONNECTFAILURE", {url}) == mrRetry;
    };
    FModule.Hooks.ReadRemembered = [secretsFile] {
        // The store is opened for each call and closed again, so no copy of the passwords is held
        // between logins. The file name is captured by value because the hook outlives the
        // constructor's argument.
        TSecretStore store(secretsFile);
        return std::pair{store.Get(kSecretServiceUser), store.Get(kSecretServicePassword)};
    };
    FModule.Hooks.Remember = [secretsFile](const std::string& user, const std::string& password) {
        TSecretStore store(secretsFile);
        store.Set(kSecretServiceUser, user);
        store.Set(kSecretServicePassword, password);
    };
    FModule.Hooks.ShowFailure = [](const std::string& message) { PromptError("SERVICEONLINEFAILURE", {message}); };
    FModule.Hooks.LoginRefused = [](const std::string& user) { PromptError("SERVICELOGINREFUSED", {user}); };

    FModule.OnUnsentChanges = [this](const std::string& message, const std::vector<std::string>& refused) {
        std::string line = message;
        for (const auto& uri : refused)
            line += "\n" + uri;
        TQVLogger::Log(line.empty() ? std::string("all changes are on the online service") : line);
        // The text is left on the application object, where other code can read it without knowing
        // the desk. An empty message means nothing is unsent; the invalid QVariant then removes
        // the dynamic property.
        if (QCoreApplication* app = QCoreApplication::instance(); app && !message.empty())
            app->setProperty("qvUnsentChanges", QString::fromStdString(message));
        else if (app)
            app->setProperty("qvUnsentChanges", QVariant());
        // The user is told which objects were refused and why, once the idle handler
        // that found out has returned; the changes stay until the user gives them up.
        if (QCoreApplication* app = QCoreApplication::instance(); app && !refused.empty())
            QMetaObject::invokeMethod(app, [this] { AskAboutRefused(); }, Qt::QueuedConnection);
    };
    // Told once the handler that found out has returned. What one poll finds comes in one
    // message (hundreds of tickets renumbered would be hundreds of dialogs); the first
    // notices are shown, the log holds them all.
    FModule.OnNotice = [pending = std::make_shared<std::vector<std::string>>()](const std::string& message) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        pending->push_back(message);
        // Only the first notice of a batch queues the dialog. Later ones just join the list, which
        // the queued call shares through the shared_ptr.
        if (pending->size() > 1)
            return; // its message is on its way
        QMetaObject::invokeMethod(
            app,
            [pending] {
                std::vector<std::string> notices;
                // The list is emptied before the modal dialog opens. A notice that arrives while
                // it is open finds an empty list, makes its size 1 and so queues a dialog of its
                // own; without the swap it would never be shown.
                notices.swap(*pending);
                constexpr size_t kShown = 10;
                std::string text;
                for (size_t i = 0; i < notices.size() && i < kShown; ++i)
                    text += (i ? "\n" : "") + notices[i];
                // With 13 notices the dialog shows the first ten and a line saying that 3 more are
                // in the log; with exactly ten there is no extra line.
                if (notices.size() > kShown)
                    text += "\n" + Format(GetUILText("PROMPT_TEXTS", "ONLINE_NOTICE_MORE",
                                                     "... and %d more (the log names them all)."),
                                          int(notices.size() - kShown));
                PromptInfo("ONLINE_NOTICE", {text});
            },
            Qt::QueuedConnection);
    };
    // The task's answer is taken in when the event loop next runs idle.
    FModule.OnPersistFinished = [] {
        // The queued call does nothing itself. Posting it wakes the event loop, and before the
        // loop sleeps again it signals aboutToBlock, which runs ApplicationIdle.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    };
    // The connection is kept in FIdle because the lambda captures the desk without a context
    // object, so Qt would not end it when the desk goes. Without a dispatcher the idle work is not
    // connected at all.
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
    // Cut first, so that the idle handler cannot enter the module while it is being taken down.
    QObject::disconnect(FIdle);
    FModule.StopPollTimer();
    EventPartFactories().ModifTracking = nullptr;
    // Cleared only if the seat still holds this module; a module registered since then keeps its
    // place. The tracking factory above is cleared without such a test.
    if (GetEventSyncModule() == &FModule)
        SetEventSyncModule(nullptr);
    // The module's own destructor clears the other two seats.
}

namespace {
// Identifies a refusal by object, status and reason together. The same object refused with 409 and
// later with 403 gives two keys, so the user hears about the second one too.
std::string RefusalKey(const TRefusedChange& r) { return r.FURI + '\n' + std::to_string(r.FStatus) + '\n' + r.FReason; }
} // namespace

void TQVOnlineDesk::AskAboutRefused()
{
    // The question is modal and the module goes on under it: what it refuses meanwhile is
    // asked about once this question is answered, and nothing is asked twice.
    if (FAskingRefused)
        return;
    FAskingRefused = true;
    // Each round asks about the refusals not asked about before, then looks again, because more
    // may have come in while the dialog was open. It ends with the first round that finds nothing
    // new.
    for (;;) {
        std::set<std::string> present;
        std::vector<std::string> asked;
        std::string text = "the online service refused changes:";
        for (const TRefusedChange& r : FModule.RefusedChanges()) {
            const std::string key = RefusalKey(r);
            present.insert(key);
            if (FAskedRefused.contains(key))
                continue;
            // Marked before the question is put, so that a change the user decides to keep is not
            // asked about again in the next round.
            FAskedRefused.insert(key);
            asked.push_back(r.FURI);
            text += "\n" + r.FObjectText + ": " + r.FReason;
        }
        // Keys whose refusal is no longer in the module's list are forgotten. If the same change
        // is made and refused again later, the user is asked afresh.
        std::erase_if(FAskedRefused, [&](const std::string& k) { return !present.contains(k); });
        if (asked.empty())
            break;
        // Yes discards just the changes named in this question; those refused while it was open
        // are left for the next round. Any other answer keeps them all.
        if (PromptYesNo("CHANGES_REFUSED", mbNo, {text}) == mrYes)
            FModule.DiscardRefusedChanges(asked);
    }
    FAskingRefused = false;
}

bool TQVOnlineDesk::GoOnline(const std::string& url) { return FModule.GoOnline(url); }

namespace {
// Lets the desk know when it goes, so that the desk never asks a store that is gone.
class TDeskSettingsStore : public TRESTIniFile {
public:
    TDeskSettingsStore(TRESTIniFile*& slot, TQVRESTModule& module, TCustomIniFile& fallback,
                       const std::string& context)
        // Passwords stay in the user's own secrets file, never in shared settings.
        : TRESTIniFile(&module, fallback, context,
                       [](const std::string&, const std::string& name) { return IsSecretField(name); }),
          FSlot(slot)
    {
        // The newest store takes the slot, even if an older one is still alive.
        FSlot = this;
    }
    ~TDeskSettingsStore() override
    {
        // An older store may be destroyed after a newer one has taken the slot; the test keeps it
        // from wiping out the newer store's entry.
        if (FSlot == this)
            FSlot = nullptr;
    }

private:
    // A reference to the desk's own pointer, which the destructor reads, so the store must be gone
    // before the desk is.
    TRESTIniFile*& FSlot;
};
} // namespace

std::unique_ptr<TCustomIniFile> TQVOnlineDesk::SettingsStore(TCustomIniFile& fallback, const std::string& context)
{
    // Null tells the caller that there is no shared store and that it should stay with its own
    // settings.
    if (!IsOnline())
        return nullptr;
    return std::make_unique<TDeskSettingsStore>(FSettings, FModule, fallback, context);
}

bool TQVOnlineDesk::HasUnsentChanges() const
{
    return FModule.HasPendingChanges() || (FSettings && FSettings->Unsent());
}

bool TQVOnlineDesk::SendUnsentChanges(int limitMs, const std::function<bool()>& progress)
{
    // The settings first: a removal of theirs the service does not answer joins the queue.
    if (FSettings && FSettings->Modified())
        FSettings->UpdateFile();
    // The time limit covers the flush alone; the settings were written above without one. Success
    // needs both the flush and settings with nothing left unsent.
    const bool flushed = FModule.FlushChanges(std::chrono::milliseconds(limitMs), progress);
    return flushed && !(FSettings && FSettings->Unsent());
}

void TQVOnlineDesk::DiscardUnsentChanges(bool readBack)
{
    FModule.DiscardUnsentChanges(readBack);
    // Saving the event as a file keeps the settings: they are no part of that file, and
    // stay to go with the next send.
    if (FSettings && readBack)
        FSettings->DropUnsent();
}

std::string TQVOnlineDesk::UnsentChangesText() const
{
    std::string text;
    // The parts are put on separate lines, and a part with nothing to report is left out. Three
    // queued changes and one refusal give two lines; an empty text means nothing is waiting.
    if (const size_t queued = FModule.QueuedCount())
        text = std::to_string(queued) + " change(s) waiting to be sent";
    if (FSettings && FSettings->Unsent())
        text += std::string(text.empty() ? "" : "\n") + "the user group's settings: not all on the service";
    for (const TRefusedChange& r : FModule.RefusedChanges())
        text += (text.empty() ? "" : "\n") + r.FObjectText + ": " + r.FReason;
    return text;
}

std::string TQVOnlineDesk::UserId() const
{
    const TQV_User* user = FModule.CurrentUser();
    return user ? user->EUserID() : std::string();
}

std::string TQVOnlineDesk::UserField(const std::string& name) const
{
    const TQV_User* user = FModule.CurrentUser();
    return user ? user->UserData().GetField(name) : std::string();
}

bool TQVOnlineDesk::IsAuthorized(const std::string& right) const
{
    const TQV_User* user = FModule.CurrentUser();
    // Rights can only be checked against a current user; with none, the answer is yes. SaveUser
    // and DeleteUser therefore test IsOnline before they ask.
    return !user || user->IsAuthorized(right);
}

std::vector<std::string> TQVOnlineDesk::UserIds() const { return UserList().UserIds(); }

std::unique_ptr<TGenericDataSet> TQVOnlineDesk::UserData(const std::string& userId) const
{
    TQV_User* user = UserList().GetUser(userId);
    if (!user)
        return nullptr;
    std::unique_ptr<TGenericDataSet> data;
    // Fills a set that the caller then owns, so editing it does not reach the listed user until
    // SaveUser is called.
    user->GetDBData(data);
    return data;
}

std::unique_ptr<TGenericDataSet> TQVOnlineDesk::NewUserData() const { return NewUserDataSet({}); }

std::string TQVOnlineDesk::UserDisplayName(const std::string& userId) const
{
    const TQV_User* user = UserList().GetUser(userId);
    return user ? user->DisplayName() : userId;
}

namespace {
bool Stored(int status) { return status >= 200 && status < 300; }
TOnlineAnswer Refused(const char* reason) { return {false, reason}; }
// Turns a failed request into a reason the user can act on. Status 0 is no HTTP status and is
// reported as a busy service, 401 and 403 as missing rights, and the rest with the caller's own
// reason: a 500 while saving becomes USER_SAVE_FAILED.
TOnlineAnswer Failed(int status, const char* reason)
{
    if (status == 0)
        return Refused("SERVICE_BUSY");
    if (status == 401 || status == 403)
        return Refused("USER_CHANGE_REFUSED");
    return Refused(reason);
}
} // namespace

// An empty savedId means a new user, otherwise it names the user being changed. The checks run
// before any request, so a refusal here leaves the service and the list untouched.
TOnlineAnswer TQVOnlineDesk::SaveUser(const std::string& savedId, const TGenericDataSet& data)
{
    if (!IsOnline())
        return Refused("SERVICE_OFFLINE");
    const std::string id = std::string(TrimView(data.GetField("User_id")));
    if (id.empty())
        return Refused("USER_ID_EMPTY");
    TQV_User* other = UserList().GetUser(id);
    // The id of an existing user cannot be changed. Case is ignored, so "anna" for "ANNA" passes;
    // another name is refused as taken if it belongs to someone, otherwise as fixed.
    if (!savedId.empty() && !SameAsciiNoCase(id, savedId))
        return Refused(other ? "USER_ID_TAKEN" : "USER_ID_FIXED");
    if (savedId.empty() && other)
        return Refused("USER_ID_TAKEN");
    if (!IsAuthorized("Auth_admin"))
        return Refused("USER_CHANGE_REFUSED");

    if (savedId.empty()) {
        // Users are keyed by the login name, which the program holds in upper case.
        auto user = std::make_unique<TQV_User>();
        user->AssignUserData(data);
        std::unique_ptr<TGenericDataSet> fields;
        // The id is put in upper case by reading the fields back, changing the one field and
        // assigning them again, so the user object and its data agree.
        user->GetDBData(fields);
        fields->SetField("User_id", UpperAscii(id));
        user->AssignUserData(*fields);
        const int status = FModule.CreateRESTObject(user.get(), true);
        if (!Stored(status))
            return Failed(status, "USER_SAVE_FAILED");
        user->SetModified(false);
        if (!UserList().AddUser(std::move(user)))
            return Refused("USER_ID_TAKEN");
        return {};
    }

    TQV_User* user = UserList().GetUser(savedId);
    if (!user)
        return Refused("USER_UNKNOWN");
    // Sent from a copy: the listed user changes only once the service has it.
    TQV_User copy;
    copy.AssignUserData(data);
    std::unique_ptr<TGenericDataSet> fields;
    copy.GetDBData(fields);
    // The listed id is written back over the typed one, so a difference in case or surrounding
    // blanks does not rename the user.
    fields->SetField("User_id", user->EUserID());
    copy.AssignUserData(*fields);
    // Without the listed user's URI, the copy would not tell the service which object to update.
    copy.SetRESTURI(user->GetRESTURI());
    const int status = FModule.UpdateRESTObject(&copy);
    if (!Stored(status))
        return Failed(status, "USER_SAVE_FAILED");
    TAuditData audit;
    // The audit data is taken from the copy after the request, since the copy is the object the
    // update worked on, and then carried over to the listed user.
    copy.GetAuditData(audit);
    user->AssignUserData(*fields);
    user->SetAuditData(audit);
    user->SetModified(false);
    UserList().NotifyUserListChange();
    return {};
}

TOnlineAnswer TQVOnlineDesk::DeleteUser(const std::string& userId)
{
    if (!IsOnline())
        return Refused("SERVICE_OFFLINE");
    TQV_User* user = UserList().GetUser(userId);
    if (!user)
        return Refused("USER_UNKNOWN");
    // Compared without regard to case, as ids are elsewhere here, so another spelling does not let
    // users delete their own account.
    if (SameAsciiNoCase(userId, UserId()))
        return Refused("USER_DELETE_SELF");
    if (!IsAuthorized("Auth_admin"))
        return Refused("USER_CHANGE_REFUSED");
    const int status = FModule.DeleteRESTObject(user);
    // Gone already is as good as deleted.
    if (!Stored(status) && status != 404)
        return Failed(status, "USER_DELETE_FAILED");
    // Removed from the list only after the service has answered; on failure the user stays listed.
    // The pointer is not to be used after this.
    UserList().RemoveUser(user);
    return {};
}

void RegisterOnlineModule()
{
    // This only registers the maker. The desk, and with it the hooks and the module's seats, comes
    // into being when the maker is called.
    OnlineModuleMaker() = [] { return std::make_unique<TQVOnlineDesk>(GetUserConfigPath("qvsecrets.ini")); };
}

} // namespace qv
