// The main window's online-service commands: opening the service's events, sending and
// synchronising the open event, and the rights of the logged-in user.

#include "app/mainform_online.h"

#include "app/laterwindows.h"
#include "app/mainform.h"
#include "app/shellseams.h"
#include "core/dataset.h"
#include "core/odata.h"
#include "core/restmodule.h"
#include "core/texts.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "event/eventsync.h"
#include "model/guests.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QPointer>

namespace qv {

namespace {

TGUID EventIdOf(const nlohmann::ordered_json& entry)
{
    if (!entry.is_object() || !entry.contains("Event_ID") || !entry["Event_ID"].is_string())
        return {};
    return TextToGUID(entry["Event_ID"].get<std::string>());
}

// The answer to "Events"; null without a module, offline or when the request failed.
nlohmann::ordered_json RequestEvents()
{
    IQVRESTModule* rest = GetRESTModule();
    if (!rest)
        return nullptr;
    nlohmann::ordered_json answer = rest->MakeRESTQueryJson("Events", "");
    return EventResults(answer) ? answer : nlohmann::ordered_json(nullptr);
}

// The cursor comes back however the job ends.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

const nlohmann::ordered_json* EventResults(const nlohmann::ordered_json& answer)
{
    if (!answer.is_object() || !answer.contains("d"))
        return nullptr;
    const nlohmann::ordered_json& d = answer["d"];
    if (!d.is_object() || !d.contains("results") || !d["results"].is_array())
        return nullptr;
    return &d["results"];
}

bool EventListContains(const nlohmann::ordered_json& events, const TGUID& guid)
{
    const nlohmann::ordered_json* results = EventResults(events);
    if (!results)
        return false;
    for (const auto& entry : *results)
        if (EventIdOf(entry) == guid)
            return true;
    return false;
}

std::function<QWidget*(bool)>& UserManagerWindowMaker()
{
    // The one user manager, made on first use as a window of the main window (which
    // frees it).
    static std::function<QWidget*(bool)> maker = [](bool create) -> QWidget* {
        static QPointer<QWidget> window;
        if (!window && create && UserManagerMaker()) {
            std::unique_ptr<QWidget> made = UserManagerMaker()();
            if (made) {
                made->setParent(MainForm(), Qt::Window);
                window = made.release();
            }
        }
        return window.data();
    };
    return maker;
}

std::function<void(const std::string&)>& MailStatusMonitorShow()
{
    static std::function<void(const std::string&)> show = [](const std::string& userId) {
        if (ShowMailStatusMonitor())
            ShowMailStatusMonitor()(userId);
    };
    return show;
}

// ---- rights -----------------------------------------------------------------------------

IQVUser* TQVMainForm::CurrentUser() { return UserLoggedIn() ? FOnline->CurrentUser() : nullptr; }

bool TQVMainForm::CheckAuthorization(const std::string& right)
{
    return !UserLoggedIn() || FOnline->IsAuthorized(right);
}

bool TQVMainForm::CanModifyObject(IQV_RESTObject* object)
{
    if (!UserLoggedIn())
        return true;
    // Guests and groups carry the seat category the user's categories are held against.
    if (auto* g = dynamic_cast<TQV_GuestBase*>(object)) {
        if (!CurrentUser()) {
            // The module names the user but keeps no categories: only all-categories users pass.
            return FOnline->IsAuthorized("Auth_seat_all") || g->GetEGuestAuth() == sa_UserDefault;
        }
        return g->UserAuthorized();
    }
    return true;
}

bool TQVMainForm::HasAuthCategory(int category)
{
    if (!UserLoggedIn())
        return true;
    static const char* const kRights[] = {"Auth_seat_all", "Auth_seat_a", "Auth_seat_b", "Auth_seat_c", "Auth_seat_d"};
    if (category < 0 || category > 4)
        return false;
    if (IQVUser* u = CurrentUser()) {
        switch (category) {
        case 0: return u->GetESeatAuth_All();
        case 1: return u->GetESeatAuth_A();
        case 2: return u->GetESeatAuth_B();
        case 3: return u->GetESeatAuth_C();
        default: return u->GetESeatAuth_D();
        }
    }
    return FOnline->IsAuthorized(kRights[category]);
}

bool TQVMainForm::ServiceCommandAllowed(const std::string& right)
{
    if (!FOnline)
        return false;
    if (!UserLoggedIn())
        return TrimView(FSystemData->GetField("DB_SERVICE_URL", "")).empty();
    return right.empty() || FOnline->IsAuthorized(right);
}

// ---- the service's events ---------------------------------------------------------------

bool TQVMainForm::SelectServerEvent(TGUID& guid, bool choose)
{
    nlohmann::ordered_json answer = RequestEvents();
    if (answer.is_null())
        return true;
    if (EventResults(answer)->empty()) {
        if (FDialogs->YesNo("CREATE_NEW_DB_EVENT", {}) != mrYes) {
            if (IQVRESTModule* rest = GetRESTModule())
                rest->SetERESTOnline(false);
            return false;
        }
        if (FOpenEvent)
            SyncToREST(*FOpenEvent);
        if (IQVRESTModule* rest = GetRESTModule())
            rest->SetERESTOnline(true);
        answer = RequestEvents();
        if (answer.is_null())
            return false;
    }
    const nlohmann::ordered_json& results = *EventResults(answer);
    if (results.size() == 1) {
        guid = EventIdOf(results[0]);
        return !guid.IsEmpty();
    }
    if (choose || !EventListContains(answer, guid)) {
        TGenericDataSet selection;
        selection.SetField("EVENTLIST", results.dump());
        selection.SetField("SELECTED_EVENT", "");
        auto* validate = qobject_cast<TQVValidateAction*>(FindAction("EVENTSEL_VALIDATE"));
        if (!EventSelectionDialog()(selection, validate)) {
            // A file event stays offline: nothing of it may reach the service.
            if (IQVRESTModule* rest = GetRESTModule(); rest && !IsOnlineEventName(FCurrentEventFileName, false))
                rest->SetERESTOnline(false);
            return false;
        }
        guid = TextToGUID(std::string(TrimView(selection.GetField("SELECTED_EVENT"))));
        return !guid.IsEmpty();
    }
    return !guid.IsEmpty();
}

std::function<bool(TGenericDataSet&, TQVValidateAction*)>& EventSelectionDialog()
{
    static std::function<bool(TGenericDataSet&, TQVValidateAction*)> dialog =
        [](TGenericDataSet& data, TQVValidateAction* validate) { return ShowDynamicPrompt("EVENTSEL", data, validate); };
    return dialog;
}

void TQVMainForm::SYNCFROMRESTExecute()
{
    if (!FOnline)
        return;
    const std::string url(TrimView(FSystemData->GetField("DB_SERVICE_URL", "")));
    if (url.empty())
        return;
    // The open event is settled before anything goes online: a changed file event
    // open beside the service would no longer be offered for saving.
    if (!ReleaseEditors() || !SettleDataWindows() || !SaveChangesFirst() || !SettleUnsentChanges())
        return;
    const bool wasOnline = FOnline->IsOnline();
    FOnline->GoOnline(url);
    const nlohmann::ordered_json answer = RequestEvents();
    const nlohmann::ordered_json* results = answer.is_null() ? nullptr : EventResults(answer);
    bool loaded = false;
    if (results && !results->empty()) {
        // Asked once: what was answered above holds for the load.
        FOpenEventSettled = true;
        loaded = LoadServerEvent(EventIdOf((*results)[0]), true);
        FOpenEventSettled = false;
    }
    // Nothing loaded (no list, no event, a load that failed): a file event open stays
    // offline as it was, so none of its changes reach the service.
    if (!loaded && !wasOnline && !IsOnlineEventName(FCurrentEventFileName, false))
        FOnline->SetOnline(false);
}

void TQVMainForm::SYNCTORESTExecute()
{
    if (!ServiceCommandAllowed("") || !FOpenEvent)
        return;
    TBusyCursor busy;
    SyncToREST(*FOpenEvent);
}

void TQVMainForm::SYNCRESTExecute()
{
    if (!ServiceCommandAllowed("") || !IsOnline() || !FOpenEvent)
        return;
    SyncWithREST(*FOpenEvent);
}

void TQVMainForm::ShowUserManager(bool visible)
{
    if (!UserManagerWindowMaker())
        return;
    if (QWidget* w = UserManagerWindowMaker()(visible)) {
        w->setVisible(visible);
        if (visible)
            w->raise();
    }
}

void TQVMainForm::CreateOnlineActions()
{
    if (!ServerEventSelection())
        ServerEventSelection() = [](TGUID& guid, bool choose) {
            return MainForm() && MainForm()->SelectServerEvent(guid, choose);
        };
    // The service commands are seen only while there is a module for them.
    auto serviceShown = [this](const char* name, std::function<void()> execute, std::function<bool()> enabled) {
        auto self = std::make_shared<QAction*>(nullptr);
        *self = AddNamedAction(name, std::move(execute), [this, self, enabled = std::move(enabled)] {
            (*self)->setVisible(FOnline != nullptr);
            return FOnline != nullptr && enabled();
        });
    };
    serviceShown("SYNCFROMREST", [this] { SYNCFROMRESTExecute(); }, [] { return true; });
    serviceShown("SYNCTOREST", [this] { SYNCTORESTExecute(); },
                 [this] { return ServiceCommandAllowed("") && FOpenEvent; });
    serviceShown("SYNCREST", [this] { SYNCRESTExecute(); },
                 [this] { return ServiceCommandAllowed("") && IsOnline() && FOpenEvent; });

    auto userShown = [this](const char* name, std::function<void()> execute, std::function<bool()> allowed) {
        auto self = std::make_shared<QAction*>(nullptr);
        *self = AddNamedAction(name, std::move(execute), [self, allowed = std::move(allowed)] {
            const bool ok = allowed();
            (*self)->setVisible(ok);
            return ok;
        });
    };
    userShown("WINDOW_USERMANAGER",
              [this] {
                  // The right is asked again: the menu may be older than a change of user.
                  if (UserLoggedIn() && FOnline->IsAuthorized("Auth_admin"))
                      ShowUserManager(true);
              },
              [this] { return UserLoggedIn() && FOnline->IsAuthorized("Auth_admin"); });
    userShown("MAILING_STATUS",
              [this] {
                  if (UserLoggedIn() && MailStatusMonitorShow())
                      MailStatusMonitorShow()(FOnline->UserId());
              },
              [this] { return UserLoggedIn(); });

    // OK of the event selection works only once an event is chosen.
    auto* validate = new TQVValidateAction(this);
    validate->setObjectName(QStringLiteral("EVENTSEL_VALIDATE"));
    validate->OnExecute = [](TQVValidateAction*) {};
    validate->OnUpdate = [](TQVValidateAction* a) {
        a->setEnabled(!a->Tag || !TrimView(a->Tag->GetField("SELECTED_EVENT")).empty());
    };
    FActions.push_back(validate);
    addAction(validate);
}

} // namespace qv
