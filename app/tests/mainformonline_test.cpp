// The main window's online commands and rights, the choice of the service's event,
// the plan lists, the table wizard and the database explorer window.

#include "quietonlinemodule.h"
#include "app/dbexplorer.h"
#include "app/mainform_online.h"
#include "app/rolemanager.h"
#include "app/shellseams.h"
#include "app/tablewizard.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "core/longjob.h"
#include "core/restmodule.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "event/rooms.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"
#include "model/qvobjs.h"
#include "model/roomgroup.h"
#include "ui/dialogs/prompts.h"

#include <QAbstractButton>
#include <QImage>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

// The three GUIDs differ only in their last digit, so a comparison that looked at just part of the
// value would mix them up.
const TGUID kA = TextToGUID("{0B7C3F2A-1D4E-4F60-9A8B-000000000001}");
const TGUID kB = TextToGUID("{0B7C3F2A-1D4E-4F60-9A8B-000000000002}");
const TGUID kC = TextToGUID("{0B7C3F2A-1D4E-4F60-9A8B-000000000003}");

// Wraps the events as {"d":{"results":[...]}}, the shape the event selection reads. Only the GUID
// and the name vary; date and location are the same for each event.
nlohmann::ordered_json EventsAnswer(std::vector<std::pair<TGUID, std::string>> events)
{
    // Made an array explicitly: a default json value is null, and with no events to push it would
    // stay null. EventsAnswer({}) must give an empty "results" list, which means a service without
    // events and not a failed request.
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const auto& [g, name] : events)
        results.push_back({{"Event_ID", GUIDToRESTString(g)}, {"EVENTNAME", name}, {"EVENTDATE", "2027-06-12"},
                           {"EVENTLOCATION", "Lakeside Hall"}});
    return {{"d", {{"results", results}}}};
}

// The service's "Events" in turn from a queue; null once the queue is empty.
class TEventsRESTModule : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return Online; }
    // Logs each call, even one that changes nothing, so a test can prove from Calls that a login
    // took place although Online is false again at the end.
    void SetERESTOnline(bool value) override
    {
        Online = value;
        Calls.push_back(value ? "online" : "offline");
    }
    // Reports 201, the HTTP status for a created object. The "create" entry is what the
    // empty-service test looks for once the user agrees to create the event.
    int CreateRESTObject(IQV_RESTObject*, bool) override
    {
        Calls.push_back("create");
        return 201;
    }
    int UpdateRESTObject(IQV_RESTObject*) override { return 204; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    // Each request uses up one queued answer whatever its uri is, so a test must queue the answers
    // in the order of the requests. The call is logged before the queue is checked, so a request
    // that gets null leaves a trace too.
    nlohmann::ordered_json MakeRESTQueryJson(const std::string& uri, const std::string&) override
    {
        Calls.push_back("GET " + uri);
        if (Answers.empty())
            return nullptr;
        // Copied before the erase, which destroys the queued element.
        nlohmann::ordered_json a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }
    // Starts online, as after a login; a test that needs another starting state sets it before the
    // call.
    bool Online = true;
    std::vector<nlohmann::ordered_json> Answers;
    std::vector<std::string> Calls;
};

// Reports success for the list syncs and notes the entity name of each list handed to
// SyncObjectListToREST. An empty Sent therefore means that no list was sent that way; the reading
// and two-way calls leave no entry.
class TRecordingSync : public IQVEventSyncModule {
public:
    int ReadRESTObject(IQV_RESTObject*) override { return 200; }
    int ExistsRESTObject(IQV_RESTObject*) override { return 404; }
    int SyncObjectListFromREST(IQV_RESTObjectList&) override { return 200; }
    int SyncRESTObjectList(IQV_RESTObjectList&) override { return 200; }
    int SyncObjectListToREST(IQV_RESTObjectList& list) override
    {
        Sent.push_back(list.GetRESTEntity());
        return 200;
    }
    // The callback is dropped, so no poll runs in the background while a test is checking its
    // state.
    void StartPollTimer(int, std::function<void()>) override {}
    void StopPollTimer() override {}
    std::vector<std::string> Sent;
};

// Belongs to the fixture, while the form's maker creates the modules. A module keeps only a
// reference and looks here on each call, so a test can change the user, the rights or the unsent
// count under a running form and read the counters afterwards.
struct TUserState {
    bool User = false;
    std::vector<std::string> Rights;
    // Changes not on the service; a send succeeds once the service is up.
    int Unsent = 0;
    // Number of the first send that succeeds; 0 means none does. With 2, the first send leaves
    // Unsent as it is and returns false, the second sets it to 0 and returns true.
    int UpFromSend = 1;
    int Sends = 0;
    // Counts the sends whose progress callback was given and returned true.
    int Progress = 0;
    std::vector<bool> Discards; // readBack of each discard
    // When set, logging in and out is the service module's online state.
    TEventsRESTModule* Rest = nullptr;
};

// Online module whose answers come from TUserState. Without S.Rest it is online all the time and
// logging in changes nothing; with S.Rest, login and logout go through the REST module, where they
// are logged and can be checked.
class TUserModule : public TQuietOnlineModule {
public:
    explicit TUserModule(TUserState& s) : S(s) {}
    bool GoOnline(const std::string&) override
    {
        if (S.Rest)
            S.Rest->SetERESTOnline(true);
        return true;
    }
    bool IsOnline() const override { return !S.Rest || S.Rest->Online; }
    void SetOnline(bool online) override
    {
        if (S.Rest)
            S.Rest->SetERESTOnline(online);
    }
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile&, const std::string&) override { return nullptr; }
    bool HasUser() const override { return S.User; }
    std::string UserId() const override { return "planner"; }
    // Plain lookup of the exact name: "Auth_admin" brings no other right with it here, and the
    // result does not depend on whether a user is set.
    bool IsAuthorized(const std::string& right) const override
    {
        return std::find(S.Rights.begin(), S.Rights.end(), right) != S.Rights.end();
    }
    // Null when no user is set, in step with HasUser since both read S.User. The object is a
    // member of the module, so the pointer is valid only as long as the module and must not be
    // deleted.
    IQVUser* CurrentUser() override { return S.User ? &User : nullptr; }
    bool HasUnsentChanges() const override { return S.Unsent > 0; }
    std::string UnsentChangesText() const override { return "Guest \"Anna Smyth\""; }
    // The send is counted and the progress callback called once before the outcome is decided, so
    // failed sends count as well. The result says whether nothing is left unsent.
    bool SendUnsentChanges(int limitMs, const std::function<bool()>& progress) override
    {
        EXPECT_GT(limitMs, 0);
        ++S.Sends;
        if (progress && progress())
            ++S.Progress;
        if (S.UpFromSend > 0 && S.Sends >= S.UpFromSend)
            S.Unsent = 0;
        return S.Unsent == 0;
    }
    void DiscardUnsentChanges(bool readBack) override
    {
        S.Discards.push_back(readBack);
        S.Unsent = 0;
    }

    // Holds category A only, and A is also the default for new objects. The rights test builds on
    // this: a guest the user adds can be modified, one moved to category B cannot.
    struct TUser : IQVUser {
        bool GetESeatAuth_All() const override { return false; }
        bool GetESeatAuth_A() const override { return true; }
        bool GetESeatAuth_B() const override { return false; }
        bool GetESeatAuth_C() const override { return false; }
        bool GetESeatAuth_D() const override { return false; }
        TAuthCategory GetDefaultAuth() const override { return sa_userA; }
    } User;
    TUserState& S;
};

// Saves a picture of the widget below QV_BINARY_DIR, or below the current directory when that is
// not set, and returns its path. An existing picture of that name is overwritten.
std::string Shot(QWidget& w, const std::string& name)
{
    // The variable is tested before use, because building a std::string from a null pointer is
    // undefined.
    const std::string dir = std::string(std::getenv("QV_BINARY_DIR") ? std::getenv("QV_BINARY_DIR") : ".") + "/screenshots";
    fs::create_directories(dir);
    const std::string file = dir + "/" + name;
    // Lets pending layout and paint events run first, so the picture shows the widget's current
    // state.
    QApplication::processEvents();
    // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_TRUE(w.grab().save(QString::fromStdString(file))) << file;
    return file;
}

} // namespace

// Runs the main window against the recording REST and sync modules. The form from the base fixture
// has no online module; a test that needs one calls MakeServiceForm, which replaces the form.
class MainFormOnlineTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        // The modules are members of the fixture and are registered by address, so the fixture
        // keeps owning them and a test can read their logs directly.
        SetRESTModule(&Rest);
        SetEventSyncModule(&Sync);
    }
    // Writes the address into the shipped settings, installs the module maker and then makes a new
    // form, in this order so that the new form finds both. It may be called again within a test;
    // pointers taken from the earlier form, its event or its guests must then be fetched anew.
    void MakeServiceForm(const std::string& url)
    {
        std::string config = ReadAll(Path("shipped/qvconfig.ini"));
        const size_t at = config.find("DB_SERVICE_URL=");
        ASSERT_NE(at, std::string::npos);
        // Replaces from the key up to the line break, which stays. This works for an empty value
        // as well as for the address left by an earlier call.
        config.replace(at, config.find('\n', at) - at, "DB_SERVICE_URL=" + url);
        WriteAll(Path("shipped/qvconfig.ini"), config);
        // Each call makes a new module, but all of them share Users, so the user and the counters
        // carry over to the next form.
        OnlineModuleMaker() = [this] { return std::make_unique<TUserModule>(Users); };
        MakeForm();
    }
    // Brings the action states up to date before the lookup; without that, a test that has just
    // changed Users could read the visibility or enabled state from before the change.
    QAction* Act(const char* name)
    {
        Form->UpdateActions();
        return Form->FindAction(name);
    }
    // The menu bar's entry of the menu that holds the command.
    QAction* MenuOf(const char* name)
    {
        Form->UpdateActions();
        // Only the entries directly in a top menu are searched, not those of submenus. Menu bar
        // entries without a menu are skipped, and a command that is found nowhere gives null.
        for (QAction* top : Form->menuBar()->actions())
            if (top->menu() && top->menu()->actions().contains(Form->FindAction(name)))
                return top;
        return nullptr;
    }
    TEventsRESTModule Rest;
    TRecordingSync Sync;
    TUserState Users;
};

TEST_F(MainFormOnlineTest, EventListContainsComparesGUIDsAsValues)
{
    const auto answer = EventsAnswer({{kA, "Summer"}, {kB, "Winter"}});
    EXPECT_TRUE(EventListContains(answer, kA));
    // The GUID of kB written without braces and in lower case: a comparison of the texts would
    // miss it.
    EXPECT_TRUE(EventListContains(answer, TextToGUID("0b7c3f2a-1d4e-4f60-9a8b-000000000002")));
    EXPECT_FALSE(EventListContains(answer, kC));
    // An answer without "results" and a null answer both count as "not listed" and must not throw.
    EXPECT_FALSE(EventListContains(nlohmann::ordered_json::parse(R"({"d":{}})"), kA));
    EXPECT_FALSE(EventListContains(nullptr, kA));
}

TEST_F(MainFormOnlineTest, ChoosingTheServicesEvent)
{
    int dialogs = 0;
    std::string chosen;
    // Takes the place of the modal prompt. It checks that the events arrive as a JSON array in
    // EVENTLIST, writes the pick to SELECTED_EVENT as the prompt does, and returns false for an
    // empty pick, which is a cancel.
    EventSelectionDialog() = [&](TGenericDataSet& data, TQVValidateAction* validate) {
        ++dialogs;
        EXPECT_NE(validate, nullptr);
        EXPECT_EQ(nlohmann::ordered_json::parse(data.GetField("EVENTLIST")).size(), 3u);
        data.SetField("SELECTED_EVENT", chosen);
        return !chosen.empty();
    };
    // One row per way to settle on an event: "asked" goes in as the GUID, "force" demands the
    // dialog even if that event is listed, and "guid" is what must come out. For example, asking
    // for kB among three events keeps kB without a dialog, but with force the dialog opens and its
    // pick kC wins.
    struct Case {
        const char* what;
        std::vector<nlohmann::ordered_json> answers;
        TGUID asked;
        bool force;
        std::string pick;
        bool result;
        TGUID guid;
        int dialogs;
    } cases[] = {
        {"no answer: go on with the GUID", {}, kB, false, "", true, kB, 0},
        {"one event opens without a dialog", {EventsAnswer({{kA, "Only"}})}, kB, true, "", true, kA, 0},
        {"listed and not forced", {EventsAnswer({{kA, "a"}, {kB, "b"}, {kC, "c"}})}, kB, false, "", true, kB, 0},
        {"listed but forced", {EventsAnswer({{kA, "a"}, {kB, "b"}, {kC, "c"}})}, kB, true,
         GUIDToString(kC), true, kC, 1},
        {"not listed", {EventsAnswer({{kA, "a"}, {kB, "b"}, {kC, "c"}})}, TGUID{}, false, GUIDToString(kA), true, kA, 1},
        {"dialog cancelled", {EventsAnswer({{kA, "a"}, {kB, "b"}, {kC, "c"}})}, TGUID{}, true, "", false, TGUID{}, 1},
    };
    for (const Case& c : cases) {
        Rest.Answers = c.answers;
        dialogs = 0;
        chosen = c.pick;
        // The GUID is passed by reference and is both question and answer, so each case starts
        // with its own copy.
        TGUID guid = c.asked;
        EXPECT_EQ(Form->SelectServerEvent(guid, c.force), c.result) << c.what;
        EXPECT_EQ(guid, c.guid) << c.what;
        EXPECT_EQ(dialogs, c.dialogs) << c.what;
    }
    // The lambda above refers to locals of this test, while the hook lives on after it. The
    // EVENTSEL prompt is put back before those locals are gone.
    EventSelectionDialog() = [](TGenericDataSet& data, TQVValidateAction* v) {
        return ShowDynamicPrompt("EVENTSEL", data, v);
    };
}

// Loading from the service logs in first; a choice cancelled logs out again while a file
// event is open, so nothing of it (its roles) reaches the service. An online event open
// stays online.
TEST_F(MainFormOnlineTest, ACancelledChoiceLeavesOnlyAnOnlineEventOnline)
{
    EventSelectionDialog() = [](TGenericDataSet&, TQVValidateAction*) { return false; };
    for (const bool onlineEvent : {false, true}) {
        SCOPED_TRACE(onlineEvent ? "online event" : "file event");
        Form->SetELoadedEventFileName(onlineEvent ? "QVDB://" + GUIDToRESTString(kA) : Path("b.qve"));
        Rest.Online = true;
        // Two events are needed: a single one would be opened without asking, and there would be
        // no choice to cancel.
        Rest.Answers = {EventsAnswer({{kA, "a"}, {kB, "b"}})};
        TGUID guid;
        EXPECT_FALSE(Form->SelectServerEvent(guid, true));
        EXPECT_EQ(Rest.Online, onlineEvent);
    }
    EventSelectionDialog() = [](TGenericDataSet& data, TQVValidateAction* v) {
        return ShowDynamicPrompt("EVENTSEL", data, v);
    };
}

// Loading from the service logs in first; when nothing is loaded (the service holds no
// event, or its list cannot be read) a file event open goes offline again, so that its
// changes (its roles) never reach the service.
TEST_F(MainFormOnlineTest, LoadingNothingFromTheServiceLeavesAFileEventOffline)
{
    MakeServiceForm("http://127.0.0.1:1/odata/");
    // Ties the module's login to Rest. Without it a login would leave no "online" entry, and the
    // module would report being online throughout.
    Users.Rest = &Rest;
    // Three ways to get no event: an empty list, an empty queue and so a null answer, and an
    // object that lacks the list altogether.
    const std::vector<std::vector<nlohmann::ordered_json>> answers = {{EventsAnswer({})}, {}, {nlohmann::ordered_json::object()}};
    for (const auto& a : answers) {
        SCOPED_TRACE(a.empty() ? "no answer" : a[0].dump());
        Form->SetELoadedEventFileName(Path("b.qve"));
        // Starting offline means that the final offline check would also pass if no login had
        // happened, which is why the "online" entry is checked as well.
        Rest.Online = false;
        Rest.Answers = a;
        Form->SYNCFROMRESTExecute();
        EXPECT_NE(std::find(Rest.Calls.begin(), Rest.Calls.end(), "online"), Rest.Calls.end()) << "logged in";
        EXPECT_FALSE(Rest.Online);
        // Cleared for the next round; an "online" entry left over from this one would satisfy its
        // login check.
        Rest.Calls.clear();
    }
    Users.Rest = nullptr;
}

TEST_F(MainFormOnlineTest, AnEmptyServiceOffersToCreateTheEvent)
{
    // Declined: the service goes offline and nothing opens.
    Rest.Answers = {EventsAnswer({})};
    // With mrNo the open event must not be sent, so Sent stays empty. The GUID asked for, kA,
    // plays no part in an empty list.
    Dialogs->Answers = {mrNo};
    TGUID guid = kA;
    EXPECT_FALSE(Form->SelectServerEvent(guid, false));
    ASSERT_FALSE(Dialogs->Asked.empty());
    EXPECT_EQ(Dialogs->Asked.back().Id, "CREATE_NEW_DB_EVENT");
    EXPECT_FALSE(Rest.Online);
    EXPECT_TRUE(Sync.Sent.empty());

    // Accepted: the open event is sent, and the new list has it.
    Rest.Online = true;
    // The open event's own GUID, which has to appear in the second list and come back as the
    // choice.
    const TGUID own = Form->Event()->EGUID();
    // Two answers for two requests: the empty list that leads to the question, and the list read
    // again after the event was created.
    Rest.Answers = {EventsAnswer({}), EventsAnswer({{own, "Ours"}})};
    Dialogs->Answers = {mrYes};
    guid = TGUID{};
    EXPECT_TRUE(Form->SelectServerEvent(guid, true));
    EXPECT_EQ(guid, own);
    EXPECT_NE(std::find(Rest.Calls.begin(), Rest.Calls.end(), "create"), Rest.Calls.end());
    EXPECT_FALSE(Sync.Sent.empty());
    EXPECT_TRUE(Rest.Online);

    // Accepted, but the second request fails: refused.
    Rest.Answers = {EventsAnswer({})};
    // Only one answer is queued, so the request after the creation gets null. Having created the
    // event is not enough; it must also show up in the list.
    Dialogs->Answers = {mrYes};
    EXPECT_FALSE(Form->SelectServerEvent(guid, false));
}

TEST_F(MainFormOnlineTest, TheSelectionDialogWaitsForAChoice)
{
    Rest.Answers = {EventsAnswer({{kA, "Summer Gala"}, {kB, "Board Dinner"}, {kC, "Wedding Anna & Tom"}})};
    // Both start with the value that would fail the test, so the checks below also notice if the
    // timer's code did not run.
    bool okBefore = true, okAfter = false;
    std::string png;
    // Queued before SelectServerEvent, which blocks in the modal dialog. The dialog's own event
    // loop then runs this code, and triggering OK at its end lets the call return.
    QTimer::singleShot(0, [&] {
        TDynamicPromptForm* dlg = ActiveDynamicPrompt();
        ASSERT_NE(dlg, nullptr);
        // Called by hand, before and after the selection, so that the enabled state read next
        // belongs to the present selection.
        dlg->OK_BUTTONUpdate();
        okBefore = dlg->OkAction->isEnabled();
        auto* list = dlg->findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 3);
        // Index 2 is the third event of the answer, so the list must keep the service's order for
        // kC to come back.
        list->setCurrentItem(list->topLevelItem(2));
        list->topLevelItem(2)->setSelected(true);
        dlg->OK_BUTTONUpdate();
        okAfter = dlg->OkAction->isEnabled();
        png = Shot(*dlg, "eventsel_three_events.png");
        dlg->OkAction->trigger();
    });
    TGUID guid;
    EXPECT_TRUE(Form->SelectServerEvent(guid, true));
    EXPECT_FALSE(okBefore) << "OK before an event is chosen";
    EXPECT_TRUE(okAfter);
    EXPECT_EQ(guid, kC);
    EXPECT_TRUE(fs::exists(png));
}

// The address a planner writes into the installation's own settings file, which no build
// or update writes, is the one the program takes, over the shipped file's empty one.
TEST_F(MainFormOnlineTest, TheInstallationsOwnSettingsGiveTheServiceAddress)
{
    const std::string url = "https://planning.example.org:8443/odata/v2/odata/";
    // Only the second settings file gets the address. The shipped qvconfig.ini is left alone,
    // which is why MakeServiceForm, which edits that one, is not used here.
    WriteAll(Path("shipped/qvproconfig.ini"), "[DBSupport]\nDB_SERVICE_URL=" + url + "\n");
    OnlineModuleMaker() = [this] { return std::make_unique<TUserModule>(Users); };
    MakeForm();
    EXPECT_EQ(Form->SystemData().GetField("DB_SERVICE_URL"), url);
    ASSERT_NE(MenuOf("SYNCFROMREST"), nullptr);
    EXPECT_TRUE(MenuOf("SYNCFROMREST")->isVisible());
    // Taken away again so that a form made later from this folder does not pick up the address.
    fs::remove(Path("shipped/qvproconfig.ini"));
}

// Goes through four states in order: no online module, a module without a user, a user of category
// A, and an administrator. Sync is shared by all of them, so the check that nothing was sent has
// to come before the one send that is allowed.
TEST_F(MainFormOnlineTest, RightsWithAndWithoutAUser)
{
    // No online module: everything local is allowed, the service commands are hidden.
    TQV_Guest* guest = Form->Event()->AddNewGuest();
    EXPECT_TRUE(Form->CheckAuthorization("Auth_admin"));
    EXPECT_TRUE(Form->CanModifyObject(guest));
    EXPECT_EQ(Form->CurrentUser(), nullptr);
    EXPECT_FALSE(Act("SYNCTOREST")->isVisible());
    EXPECT_FALSE(Act("WINDOW_USERMANAGER")->isVisible());
    EXPECT_FALSE(Act("MAILING_STATUS")->isVisible());
    ASSERT_NE(MenuOf("SYNCTOREST"), nullptr);
    EXPECT_FALSE(MenuOf("SYNCTOREST")->isVisible()) << "no empty online menu";
    EXPECT_TRUE(MenuOf("NEWEVENT")->isVisible());

    // A service address but no one logged in: local editing stays, service commands not.
    MakeServiceForm("https://service.example/api");
    // MakeServiceForm has made a new form, so the guest from the earlier form's event must not be
    // used any more.
    guest = Form->Event()->AddNewGuest();
    EXPECT_TRUE(Form->CheckAuthorization("Auth_guest_modify"));
    EXPECT_TRUE(Form->CanModifyObject(guest));
    EXPECT_FALSE(Form->ServiceCommandAllowed(""));
    EXPECT_TRUE(Act("SYNCFROMREST")->isVisible());
    EXPECT_TRUE(MenuOf("SYNCFROMREST")->isVisible());
    EXPECT_TRUE(Act("SYNCFROMREST")->isEnabled()) << "logging in stays possible";
    EXPECT_FALSE(Act("SYNCTOREST")->isEnabled());
    EXPECT_FALSE(Act("SYNCREST")->isEnabled());
    EXPECT_FALSE(Act("WINDOW_USERMANAGER")->isVisible());
    Act("SYNCTOREST")->trigger();
    EXPECT_TRUE(Sync.Sent.empty()) << "the execute handler checks again";

    // A user of category A without admin rights.
    Users.User = true;
    Users.Rights = {"Auth_guest_modify"};
    MakeServiceForm("https://service.example/api");
    ASSERT_NE(Form->CurrentUser(), nullptr);
    EXPECT_EQ(Form->GetCurrentUser(), Form->CurrentUser());
    TQV_Guest* mine = Form->Event()->AddNewGuest();  // takes the user's category A
    TQV_Guest* other = Form->Event()->AddNewGuest();
    // Moved out of the user's category; the right to modify guests alone is then not enough.
    other->SetEGuestAuth(sa_userB);
    EXPECT_TRUE(Form->CheckAuthorization("Auth_guest_modify"));
    EXPECT_FALSE(Form->CheckAuthorization("Auth_admin"));
    EXPECT_TRUE(Form->CanModifyObject(mine));
    EXPECT_FALSE(Form->CanModifyObject(other));
    // The test user holds only category A, which is number 1 here; 2 must be refused.
    EXPECT_TRUE(Form->HasAuthCategory(1));
    EXPECT_FALSE(Form->HasAuthCategory(2));
    EXPECT_FALSE(Act("WINDOW_USERMANAGER")->isVisible());
    EXPECT_TRUE(Act("MAILING_STATUS")->isVisible());
    EXPECT_TRUE(Act("SYNCTOREST")->isEnabled());
    Act("SYNCTOREST")->trigger();
    // Sent was still empty in the state before, so the entry comes from this send.
    EXPECT_FALSE(Sync.Sent.empty());
    // Null means that each busy cursor set during the send was also taken off Qt's cursor stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor comes back";

    // An administrator sees the user manager.
    Users.Rights = {"Auth_admin"};
    int shown = 0;
    // Counts the request and creates no window. The lambda refers to the local counter, so the
    // hook is cleared at the end of the test.
    UserManagerWindowMaker() = [&](bool) -> QWidget* {
        ++shown;
        return nullptr;
    };
    EXPECT_TRUE(Act("WINDOW_USERMANAGER")->isVisible());
    Act("WINDOW_USERMANAGER")->trigger();
    EXPECT_EQ(shown, 1);
    UserManagerWindowMaker() = nullptr;
}

// The service lets only administrators write roles: for a planner without the right the
// role manager offers no writing command, and its add does nothing; with it, all work.
TEST_F(MainFormOnlineTest, TheRoleManagersWritingCommandsFollowTheAdministratorsRight)
{
    MakeServiceForm("https://service.example/api");
    Users.User = true;
    auto* config = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(config, nullptr);
    // Role 0 is needed below as the parent of the new role, so it is added if the event does not
    // have it yet.
    if (!config->RoleList().FindRoleByID(0))
        config->AddRole(0, "All Guests", false, TGUID{});
    TQV_Role* band = config->AddRole(300, "Band", false, TGUID{});
    config->RoleList().FindRoleByID(0)->AddMemberRole(band->GetRoleID());
    // The planner comes first, while the roles are still unchanged; the administrator's round adds
    // one.
    for (bool admin : {false, true}) {
        SCOPED_TRACE(admin ? "administrator" : "planner");
        Users.Rights = admin ? std::vector<std::string>{"Auth_admin"} : std::vector<std::string>{};
        // Made anew in each round, after the rights are set, so nothing carries over from the
        // other user.
        TFormRoleManager manager;
        TFrameRoleTree& tree = *manager.Tree();
        tree.FillCategoryRoleTree();
        const QModelIndex node = tree.Model()->FindRole(band->GetRoleID());
        ASSERT_TRUE(node.isValid());
        tree.View()->setCurrentIndex(node);
        // Run after the node is made current, since the edit and remove commands are checked for a
        // selected role.
        tree.UpdateActionStates();
        for (const char* name : {"ADD_ROLE", "EDIT_ROLE", "REMOVE_ROLE", "RESET_ROLES", "LOAD_ROLES"})
            EXPECT_EQ(tree.Action(name)->isEnabled(), admin) << name;
        if (!admin)
            EXPECT_FALSE(manager.MODIFYBUTTONUpdate());
        if (!admin)
            EXPECT_FALSE(tree.CanDropRoles(QModelIndex(), {{band->GetRoleID(), 0}}));
        const int32_t before = config->RoleList().count();
        tree.View()->clearSelection();
        // Called directly and not through the action, which is disabled for the planner: the
        // method has to check the right itself. The count must stay the same for the planner and
        // grow by one for the administrator.
        tree.AddNewRole();
        EXPECT_EQ(config->RoleList().count(), before + (admin ? 1 : 0));
    }
}

TEST_F(MainFormOnlineTest, SendingFailsAndTheCursorComesBack)
{
    Users.User = true;
    MakeServiceForm("https://service.example/api");
    // Answers 500, an HTTP server error, for each list sent and records nothing; the rest behaves
    // as in TRecordingSync.
    struct TFailingSync : TRecordingSync {
        int SyncObjectListToREST(IQV_RESTObjectList&) override { return 500; }
    } failing;
    SetEventSyncModule(&failing);
    Act("SYNCTOREST")->trigger();
    // The busy cursor must be taken off on the failure path as well, or the whole application
    // would keep it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Dialogs->Errors.size(), 1u) << "the failure is shown";
    // The failing module is a local of this test, so the fixture's own is registered again before
    // it goes out of scope.
    SetEventSyncModule(&Sync);
}

TEST_F(MainFormOnlineTest, ClosingWithUnsentChangesSendsOrAsks)
{
    MakeServiceForm("http://127.0.0.1:1/odata/");
    // Each question follows a failed send. In the second case send 1 fails, the user picks mrYes,
    // and send 2 succeeds: one question, two sends. In the last case mrNo leads to the save
    // dialog; cancelling it brings another send and, as that fails too, a second question, so two
    // of each.
    struct Case {
        const char* what;
        int upFromSend;           // the send from which on the service answers; 0: never
        std::vector<int> answers; // to "UNSENT_CHANGES", in turn
        int asked;
        int sends;
        std::vector<bool> discards; // read back or not, per discard
    } cases[] = {
        {"sent while closing: nothing asked", 1, {}, 0, 1, {}},
        {"try again once the service is back", 2, {mrYes}, 1, 2, {}},
        {"discard", 0, {mrCancel}, 1, 1, {true}},
        {"save to a file cancelled, then discard", 0, {mrNo, mrCancel}, 2, 2, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the counters for the next case. The form's module refers to this same object, so
        // it sees the new values without the form being made again.
        Users = {};
        Users.Unsent = 1;
        Users.UpFromSend = c.upFromSend;
        Dialogs->Asked.clear();
        Dialogs->Files.clear(); // the save dialog is cancelled
        Dialogs->Answers.assign(c.answers.begin(), c.answers.end());
        EXPECT_TRUE(Form->FormCloseQuery());
        int asked = 0;
        for (const auto& a : Dialogs->Asked)
            if (a.Id == "UNSENT_CHANGES") {
                ++asked;
                ASSERT_EQ(a.Args.size(), 1u);
                // The question has to name the unsent objects; the text comes from
                // UnsentChangesText.
                EXPECT_NE(a.Args[0].find("Anna Smyth"), std::string::npos); // what is unsent
            }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Users.Sends, c.sends);
        EXPECT_EQ(Users.Discards, c.discards);
        EXPECT_EQ(Users.Unsent, 0); // sent or given up by the user, never dropped unasked
        // Each send must be given a progress callback that returns true, so both counters agree.
        EXPECT_EQ(Users.Progress, c.sends);
    }
}

TEST_F(MainFormOnlineTest, ANewEventSettlesUnsentChangesFirst)
{
    MakeServiceForm("http://127.0.0.1:1/odata/");
    Users.Unsent = 1;
    Users.UpFromSend = 0; // the service never answers
    Dialogs->Asked.clear();
    // The first send fails, so one answer is enough: mrCancel gives the changes up, and the
    // discard is asked to read the service's state back, as when closing.
    Dialogs->Answers.assign({mrCancel}); // given up, read back
    Form->NewEvent();
    int asked = 0;
    for (const auto& a : Dialogs->Asked)
        asked += a.Id == "UNSENT_CHANGES";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Users.Unsent, 0) << "given up by the user, never dropped unasked";
    EXPECT_EQ(Users.Discards, std::vector<bool>{true});
}

TEST_F(MainFormOnlineTest, PlansAndBudgetsAreListedByNameAndDescription)
{
    const fs::path plans = Path("shipped/plans/pro");
    // The folder is emptied first, so the lists below can hold only the three files written here.
    fs::create_directories(plans);
    for (const auto& e : fs::directory_iterator(plans))
        fs::remove(e.path());
    WriteAll((plans / "a.plan").string(), "<plan-items/>");
    WriteAll((plans / "b.plan").string(), "<plan-items/>");
    WriteAll((plans / "party.budget").string(), "<plan-items description=\"Party, small\"/>");
    Form->ScanForPlans();
    Form->ScanForBudgets();
    std::string plansText = Form->SystemData().GetField("SYS_AVAILABLE_PLANS");
    // Entries are "file|description" joined by commas, and a plan without a description shows its
    // file name instead. Both orders pass, since a directory listing has no fixed order.
    EXPECT_TRUE(plansText == "a.plan|a.plan,b.plan|b.plan" || plansText == "b.plan|b.plan,a.plan|a.plan") << plansText;
    // The description contains a comma, which would otherwise end the entry, so the whole entry is
    // quoted.
    EXPECT_EQ(Form->SystemData().GetField("SYS_AVAILABLE_BUDGETS"), "\"party.budget|Party, small\"");
}

// ---- the table wizard -------------------------------------------------------------------

class TableWizardTest : public TAppTest {
protected:
    // Fetched from the form's event on each call and not kept, so it follows the event that is
    // open.
    TRoomList& Rooms() { return *dynamic_cast<TRoomList*>(Form->Event()->GetRoomList()); }
    // Writes straight into the data behind the wizard's page, in place of typing into its fields.
    void Set(TFormTableWizard& w, const char* field, const char* value)
    {
        w.fdynform->localdata()->SetField(field, value);
    }
    // Counts the seats of the whole room, which equals the seats of the table as long as the room
    // holds just one.
    int TableSeats(int room) { return Rooms().GetRoomGroup(room)->GetSeatCount(); }
};

TEST_F(TableWizardTest, MinimizeAndRestoreKeepTheEntries)
{
    TFormTableWizard w(Form->Event(), Form.get());
    w.show();
    QApplication::processEvents();
    Set(w, "TABLENAME", "Head table");
    Set(w, "HORZ_SEATCOUNT", "6");
    // The round trip through the minimized state must not reload the page's data, which would put
    // the defaults back over the two entries.
    w.setWindowState(Qt::WindowMinimized);
    w.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_EQ(w.fdynform->localdata()->GetField("TABLENAME"), "Head table");
    EXPECT_EQ(w.fdynform->localdata()->GetField("HORZ_SEATCOUNT"), "6");
}

TEST_F(TableWizardTest, BothPagesAndTheRectangularTableInANewRoom)
{
    ASSERT_EQ(Rooms().GetCount(), 0);
    TFormTableWizard w(Form->Event(), Form.get());
    w.show();
    // The first page shows at once, not an empty (black) window.
    QApplication::processEvents();
    // Shrunk to 32 by 32, so only 1024 pixels need counting. An undrawn window would give a single
    // colour, while a page with text and pictures gives many.
    const QImage first = w.grab().toImage().scaled(32, 32);
    std::set<QRgb> colours;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            colours.insert(first.pixel(x, y));
    EXPECT_GT(colours.size(), 3u) << "the type page is drawn";
    Shot(w, "tablewizard_type_first.png");
    EXPECT_EQ(w.fdynform->localdata()->GetField("TABLETYPE"), "RECT_TABLE");
    EXPECT_EQ(w.fdynform->localdata()->GetField("TABLENAME"), "New Table");
    // Details only once a type is chosen.
    Set(w, "TABLETYPE", "");
    // The command's state follows the data only after this call, so it is repeated after each
    // change of TABLETYPE.
    w.UpdateActions();
    EXPECT_FALSE(w.FindAction("TABLEWIZARD_SHOWDETAILS")->isEnabled());
    Set(w, "TABLETYPE", "RECT_TABLE");
    w.UpdateActions();
    EXPECT_TRUE(w.FindAction("TABLEWIZARD_SHOWDETAILS")->isEnabled());
    w.FindAction("TABLEWIZARD_SHOWDETAILS")->trigger();
    Shot(w, "tablewizard_rect_details.png");
    Set(w, "HORZ_SEATCOUNT", "4");
    Set(w, "VERT_SEATCOUNT", "lots");  // no number: no seats on those sides
    w.FindAction("TABLEWIZARD_MAKERECTTABLE")->trigger();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    ASSERT_EQ(Rooms().GetCount(), 1);
    EXPECT_EQ(Rooms().GetRoom(0)->GetName(), "New Room");
    // Four seats on each of the two horizontal sides and none on the vertical ones: 2 * 4 + 2 * 0
    // = 8.
    EXPECT_EQ(TableSeats(0), 8);
    EXPECT_TRUE(Form->GetEModified());
    TQV_ObjectList tables;
    Rooms().GetRoomGroup(0)->GetTables(tables);
    ASSERT_EQ(tables.size(), 1u);
    // The table is set a little in from the room's corner, at 30, 30.
    EXPECT_EQ(tables[0]->GetTopLeft().X, 30);
    EXPECT_EQ(tables[0]->GetTopLeft().Y, 30);
    EXPECT_GE(Rooms().GetRoomGroup(0)->GetViewCount(), 1);
}

TEST_F(TableWizardTest, AnLTableGetsItsOwnRoomAndRefusedCountsKeepTheWizardOpen)
{
    TFormTableWizard w(Form->Event(), Form.get());
    w.show();
    Set(w, "TABLETYPE", "L_TABLE");
    // Goes to the details, back and forward again, so the counts below are entered on a page that
    // has been left once.
    w.FindAction("TABLEWIZARD_SHOWDETAILS")->trigger();
    Shot(w, "tablewizard_l_details.png");
    w.FindAction("TABLEWIZARD_BACK")->trigger();
    Shot(w, "tablewizard_type.png");
    w.FindAction("TABLEWIZARD_SHOWDETAILS")->trigger();

    // A count past the factory's limit: a message, the wizard stays, nothing is added.
    Set(w, "HORZ_SEATCOUNT", "5000");
    std::vector<std::string> shown;
    // Collects the messages. A modal box would stop the test here, as nothing would close it.
    w.ShowMessage = [&](const std::string& text) { shown.push_back(text); };
    w.FindAction("TABLEWIZARD_MAKELTABLE")->trigger();
    EXPECT_FALSE(w.LastError().empty());
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // message; the reason that follows is left open.
    EXPECT_EQ(shown[0].rfind("The table cannot be made: ", 0), 0u) << shown[0];
    EXPECT_TRUE(w.isVisible());
    // An L table brings its own room, so this also shows that no empty room is left behind by the
    // refusal.
    EXPECT_EQ(Rooms().GetCount(), 0);

    // The same wizard is used again: after a refusal, correcting the count must be enough.
    Set(w, "HORZ_SEATCOUNT", "3");
    Set(w, "TABLENAME", "Head table");
    w.FindAction("TABLEWIZARD_MAKELTABLE")->trigger();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    ASSERT_EQ(Rooms().GetCount(), 1);
    // The new room takes the table's name here, whereas the rectangular table above was put into a
    // "New Room".
    EXPECT_EQ(Rooms().GetRoom(0)->GetName(), "Head table");
    EXPECT_GT(TableSeats(0), 0);
}

TEST_F(TableWizardTest, TheCommandIsRefusedWhileALongJobRuns)
{
    {
        // The long job lasts until the closing brace, where the destructor ends it; the command
        // must be available again after that.
        TLongJobScope job;
        Form->UpdateActions();
        EXPECT_FALSE(Form->FindAction("ADDTABLE")->isEnabled());
        // Bypasses the disabled action to reach the method's own check. No timer is waiting to
        // close a wizard at this point, so an opened one would hang the test.
        Form->ADDTABLEExecute();  // returns at once: no modal wizard
    }
    Form->UpdateActions();
    EXPECT_TRUE(Form->FindAction("ADDTABLE")->isEnabled());
    // Queued before the trigger, which blocks in the modal wizard; the wizard's event loop then
    // runs this and cancels it. The cast keeps it from touching any other modal window.
    QTimer::singleShot(0, [] {
        if (auto* w = qobject_cast<TFormTableWizard*>(QApplication::activeModalWidget()))
            w->FindAction("TABLEWIZARD_CANCEL")->trigger();
    });
    Form->FindAction("ADDTABLE")->trigger();
    EXPECT_EQ(Rooms().GetCount(), 0) << "cancelled";
}

// ---- the database explorer window -------------------------------------------------------

TEST_F(TableWizardTest, TheExplorersDockingEdgeAndZones)
{
    // The middle still counts as the top: at height 100, y = 50 gives the top edge and y = 51 the
    // bottom. Positions outside, such as -5 or 140, go to the nearer edge.
    struct Edge {
        int height, y;
        TAlign align;
    } edges[] = {{100, -5, TAlign::alTop},  {100, 0, TAlign::alTop},      {100, 30, TAlign::alTop},
                 {100, 50, TAlign::alTop},  {100, 51, TAlign::alBottom}, {100, 100, TAlign::alBottom},
                 {100, 140, TAlign::alBottom}};
    for (const Edge& e : edges)
        EXPECT_EQ(DockEdgeForHeight(e.height, e.y), e.align) << e.height << " " << e.y;

    Form->show();
    Form->ShowDatabaseExplorer(true);
    auto* explorer = qobject_cast<TFormDBExplorer*>(Form->ToolWindow("DBEXPLORER"));
    ASSERT_NE(explorer, nullptr);
    EXPECT_TRUE(explorer->isVisible());
    EXPECT_TRUE(explorer->FormDockOver(nullptr));
    EXPECT_EQ(explorer->windowTitle().toStdString(), "Database Explorer");
    // A known size, because the expected rectangles below are worked out from 500 by 400.
    explorer->resize(500, 400);
    // Near an edge the zone is that half of the window: 250 of the 500 in width, or 200 of the 400
    // in height. In the middle it is the window less a fifth on each side: 500 / 5 = 100 and 400 /
    // 5 = 80, which leaves 300 by 240.
    struct Zone {
        int x, y;
        TAlign align;
        QRect local;
    } zones[] = {
        {10, 200, TAlign::alLeft, {0, 0, 250, 400}},      {250, 10, TAlign::alTop, {0, 0, 500, 200}},
        {495, 200, TAlign::alRight, {250, 0, 250, 400}},  {250, 390, TAlign::alBottom, {0, 200, 500, 200}},
        {250, 200, TAlign::alClient, {100, 80, 300, 240}},
    };
    for (const Zone& z : zones) {
        QRect r;
        EXPECT_EQ(explorer->CalcDockZoneRect(r, {z.x, z.y}), z.align) << z.x << "," << z.y;
        // The zone comes back through the reference in screen coordinates, while the table above
        // holds window coordinates, so the corner is mapped before comparing.
        EXPECT_EQ(r, QRect(explorer->mapToGlobal(z.local.topLeft()), z.local.size())) << z.x << "," << z.y;
    }
    // Only the height decides here: x = 10 lies close to the left edge, yet the answer is top or
    // bottom, unlike with the zones above.
    EXPECT_EQ(explorer->GetDockEdge({10, 10}), TAlign::alTop);
    EXPECT_EQ(explorer->GetDockEdge({10, 390}), TAlign::alBottom);
    Form->resize(1000, 650);
    QApplication::processEvents();
    Shot(*Form, "dbexplorer_page.png");
}

} // namespace qv::testing
