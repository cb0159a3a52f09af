// Online events: the chosen event replaces the open one only once it is read; the
// automatic loading at start-up tries the last online event before the last file; the
// logged-in service user's rights and start mode.

#include "quietonlinemodule.h"
#include "app/laterwindows.h"
#include "app/shellseams.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "core/restmodule.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "event/eventfiles.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/dynframe.h"
#include "model/qvobjs.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <filesystem>

namespace fs = std::filesystem;

namespace qv::testing {

namespace {

// The service's event entity: its title reaches the event read; failing answers 500.
class TFakeSyncModule : public IQVEventSyncModule {
public:
    // The failure check comes first, so a failing read leaves the object untouched. Only a
    // TQV_Event gets the title; another object is answered with 200 and stays as it was.
    int ReadRESTObject(IQV_RESTObject* obj) override
    {
        if (Fail)
            return 500;
        if (auto* ev = dynamic_cast<TQV_Event*>(obj))
            ev->SetField("Evt_title", "From the service");
        return 200;
    }
    int ExistsRESTObject(IQV_RESTObject*) override { return 200; }
    // Nothing is ever added to the list, so a successful read brings no guests, roles or pictures.
    // Only the list whose entity name equals FailAt answers 500; the lists read before it have
    // already succeeded, which places the failure in the middle of a load.
    int SyncObjectListFromREST(IQV_RESTObjectList& list) override { return list.GetRESTEntity() == FailAt ? 500 : 200; }
    int SyncRESTObjectList(IQV_RESTObjectList&) override { return 200; }
    int SyncObjectListToREST(IQV_RESTObjectList&) override { return 200; }
    // The interval and the callback are dropped, so no poll ever runs in these tests. Only the
    // flag tells whether polling was started last or stopped last.
    void StartPollTimer(int, std::function<void()>) override { Polling = true; }
    void StopPollTimer() override { Polling = false; }
    bool Fail = false;
    std::string FailAt;  // the entity whose list read fails
    bool Polling = false;
};

// Holds the online flag the tests read and passes going offline on to the sync module. The create,
// update and delete calls answer 0 and do nothing.
class TFakeRESTModule : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return Online; }
    // As the real module: offline stops the poll.
    void SetERESTOnline(bool value) override
    {
        Online = value;
        // Sync is null until the fixture's SetUp has linked the two fakes, so going offline before
        // that only clears the flag.
        if (!value && Sync)
            Sync->StopPollTimer();
    }
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
    bool Online = false;
    // Not owned: it points at the fixture's own Sync member.
    TFakeSyncModule* Sync = nullptr;
};

// What the online module does and records, kept outside the module. A test can set it before the
// form makes its module and still read it after that module is gone. Each new module refers to the
// same object, so assigning a fresh TModuleState between cases resets the settings and the log
// together.
struct TModuleState {
    bool Reachable = true;
    bool Online = false;
    // Requests in the order they came: "go online " with the address, "online" or "offline".
    std::vector<std::string> Calls;
    bool User = false;
    std::string StartMode;
    std::vector<std::string> Rights;
};

// An online module whose answers come from the TModuleState it is given; it keeps no state of its
// own.
class TFakeOnlineModule : public TQuietOnlineModule {
public:
    explicit TFakeOnlineModule(TModuleState& s) : S(s) {}
    bool GoOnline(const std::string& url) override
    {
        // The call is logged before its outcome is known, so attempts on an unreachable service
        // are counted too.
        S.Calls.push_back("go online " + url);
        S.Online = S.Reachable;
        return S.Online;
    }
    bool IsOnline() const override { return S.Online; }
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile&, const std::string&) override { return nullptr; }
    void SetOnline(bool online) override
    {
        // The log holds what was requested, not what was reached: SetOnline(true) with Reachable
        // false logs "online" while Online stays false.
        S.Calls.push_back(online ? "online" : "offline");
        S.Online = online && S.Reachable;
    }
    bool HasUser() const override { return S.User; }
    // The id is given even when HasUser is false, so the empty id that the rights test expects
    // without a user has to come from the form.
    std::string UserId() const override { return "u-17"; }
    std::string UserField(const std::string& name) const override { return name == "Startmode" ? S.StartMode : ""; }
    bool IsAuthorized(const std::string& right) const override
    {
        // An exact comparison with the listed rights that does not look at User. A right missing
        // from the list is refused here, whether or not somebody is logged in.
        return std::find(S.Rights.begin(), S.Rights.end(), right) != S.Rights.end();
    }
    // A reference, so the state must outlive the module; the fixture's Module member is what
    // MakeOnlineForm passes in.
    TModuleState& S;
};

const TGUID kServerGuid = TextToGUID("{0B7C3F2A-1D4E-4F60-9A8B-112233445566}");

} // namespace

// Tests of loading events from the service, run with fake sync and REST modules. A test that also
// needs the online module calls MakeOnlineForm; one that opens a service event sets the selection
// with SelectionAccepts first.
class ServerEventsTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        SetEventSyncModule(&Sync);
        SetRESTModule(&Rest);
        // Without this link, going offline would leave Sync.Polling set, and the checks on the
        // poll could not notice it.
        Rest.Sync = &Sync;
    }
    // A main window with the online module made at start-up (address configured).
    void MakeOnlineForm()
    {
        std::string config = ReadAll(Path("shipped/qvconfig.ini"));
        const size_t at = config.find("DB_SERVICE_URL=");
        ASSERT_NE(at, std::string::npos);
        // Replaces the entry up to the end of its line, whatever value it had, so calling this
        // again for the next case gives the same text. If no line break follows, the count reaches
        // to the end of the file.
        config.replace(at, config.find('\n', at) - at, "DB_SERVICE_URL=https://service.example/api");
        WriteAll(Path("shipped/qvconfig.ini"), config);
        // The maker and the address must both be in place before MakeForm, because the module is
        // made while the form starts up. The lambda makes a new module for each form, all sharing
        // the fixture's Module state.
        OnlineModuleMaker() = [this] { return std::make_unique<TFakeOnlineModule>(Module); };
        MakeForm();
    }
    // The selection answers accept with the service's event, recording what it was asked.
    void SelectionAccepts(bool accept)
    {
        // The guid is recorded as it came in and then overwritten, even when the answer is a
        // refusal. A caller that used the guid without looking at the result would therefore be
        // caught by the declining tests.
        ServerEventSelection() = [this, accept](TGUID& guid, bool choose) {
            Asked.push_back({guid, choose});
            guid = kServerGuid;
            return accept;
        };
    }

    TFakeSyncModule Sync;
    TFakeRESTModule Rest;
    TModuleState Module;
    // One entry for each time the selection was asked: the guid proposed to it and whether the
    // user was to choose.
    std::vector<std::pair<TGUID, bool>> Asked;
};

TEST_F(ServerEventsTest, TheChosenEventReplacesTheOpenFileEvent)
{
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    Form->OpenEventFile(f);
    ASSERT_TRUE(fs::exists(f + ".lock"));
    SelectionAccepts(true);

    // An empty guid with true asks for a choice; the other tests pass kServerGuid with false to
    // propose a known event.
    ASSERT_TRUE(Form->LoadServerEvent(TGUID{}, true));
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_TRUE(Asked[0].first.IsEmpty());
    EXPECT_TRUE(Asked[0].second);
    EXPECT_EQ(Form->Event()->EGUID(), kServerGuid);
    EXPECT_EQ(Form->GetOpenEvent(), Form->Event());
    EXPECT_EQ(Form->Event()->GetField("Evt_title"), "From the service");
    // The fake service delivers no guests, so an empty list shows that Anna went with the file
    // event and was not carried over.
    EXPECT_TRUE(GuestNames().empty());
    const std::string name = "QVDB://0b7c3f2a-1d4e-4f60-9a8b-112233445566";
    EXPECT_EQ(Form->SystemData().GetField("SYS_AUTOLOADRESTEVENT"), name);
    EXPECT_EQ(Form->GetELoadedEventFileName(), name);
    EXPECT_FALSE(Form->GetEModified());
    EXPECT_FALSE(fs::exists(f + ".lock")) << "the file is no longer open";
    // The fake REST module clears Polling whenever it is set offline. If the old event were freed
    // after the switch and took the service offline, both this check and the next would fail.
    EXPECT_TRUE(Rest.Online) << "freeing the file event must not leave the service offline";
    EXPECT_TRUE(Sync.Polling);
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(ServerEventsTest, NothingOpensWhenNoEventIsChosen)
{
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    Form->OpenEventFile(f);
    TQV_Event* open = Form->Event();

    // Without a selection (no online commands) and when the selection declines.
    ServerEventSelection() = nullptr;
    EXPECT_FALSE(Form->LoadServerEvent(kServerGuid, false));
    SelectionAccepts(false);
    EXPECT_FALSE(Form->LoadServerEvent(kServerGuid, false));
    // One entry after two attempts: the first had no selection to ask, the second asked and was
    // declined.
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].first, kServerGuid);
    EXPECT_FALSE(Asked[0].second);
    EXPECT_EQ(Form->Event(), open);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"Anna|Berg"});
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(ServerEventsTest, AFailedLoadKeepsTheOpenEventItsNameAndLock)
{
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    Form->OpenEventFile(f);
    Form->SetEModified(true);
    TQV_Event* open = Form->Event();
    SelectionAccepts(true);
    // The selection accepts but reading the event answers 500, so the load fails after the user
    // has already agreed to replace the open event.
    Sync.Fail = true;
    Dialogs->Answers = {mrNo}; // the changes are not saved, and stay when the load fails

    EXPECT_FALSE(Form->LoadServerEvent(kServerGuid, false));
    EXPECT_EQ(Form->Event(), open);
    EXPECT_EQ(Form->GetOpenEvent(), open);
    EXPECT_EQ(GuestNames(), std::vector<std::string>{"Anna|Berg"});
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    EXPECT_TRUE(fs::exists(f + ".lock"));
    EXPECT_TRUE(Form->GetEModified());
    // The name for automatic loading is stored only for an event that opened; otherwise the next
    // start would try the failed one.
    EXPECT_TRUE(Form->SystemData().GetField("SYS_AUTOLOADRESTEVENT").empty());
    EXPECT_FALSE(Sync.Polling);
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_NE(Dialogs->Errors[0].find("500"), std::string::npos) << Dialogs->Errors[0];
    // The event still takes changes.
    Form->SetEModified(false);
    EXPECT_FALSE(Form->GetEModified());
}

TEST_F(ServerEventsTest, AutomaticLoadingTriesTheLastOnlineEventFirst)
{
    const std::string f = WriteEvent("last.qve", {"Last|File"});
    // The case without a module has to come first: MakeOnlineForm leaves the address in the
    // configuration file and the maker set, and nothing in the loop takes them back. The third
    // case saves its name with blanks around it and the letter case swapped, and must still open
    // the event under the normal spelling.
    struct Case {
        const char* what;
        bool module, reachable, loadFails;
        const char* saved;
        bool onlineOpened;
    } cases[] = {
        {"no online module", false, true, false, "QVDB://0b7c3f2a-1d4e-4f60-9a8b-112233445566", false},
        {"service not reached", true, false, false, "QVDB://0b7c3f2a-1d4e-4f60-9a8b-112233445566", false},
        {"online event opened", true, true, false, " qvdb://0B7C3F2A-1D4E-4F60-9A8B-112233445566 ", true},
        {"online event failed", true, true, true, "QVDB://0b7c3f2a-1d4e-4f60-9a8b-112233445566", false},
    };
    for (const Case& c : cases) {
        Module = TModuleState{};
        Module.Reachable = c.reachable;
        Sync.Fail = c.loadFails;
        Asked.clear();
        SelectionAccepts(true);
        if (c.module)
            MakeOnlineForm();
        else
            MakeForm();
        // The settings go in after the form is made and before FormShow, which does the automatic
        // loading.
        Form->SystemData().SetField("SYS_AUTOLOADEVENT", "1");
        Form->SystemData().SetField("SYS_AUTOLOADRESTEVENT", c.saved);
        Form->SystemData().SetField("SYS_EVENTFILENAME", f);
        Form->FormShow();

        // Only a service that was reached leads to the selection being asked. In the fourth case
        // it is asked once, the read answers 500, and the last file opens after all.
        if (c.module && c.reachable) {
            ASSERT_EQ(Asked.size(), 1u) << c.what;
            EXPECT_EQ(Asked[0].first, kServerGuid) << c.what;
            EXPECT_FALSE(Asked[0].second) << c.what;
            // Once at start-up, once more for the automatic loading.
            EXPECT_EQ(std::count(Module.Calls.begin(), Module.Calls.end(), "go online https://service.example/api"), 2)
                << c.what;
        } else {
            EXPECT_TRUE(Asked.empty()) << c.what;
        }
        if (c.onlineOpened) {
            EXPECT_EQ(Form->Event()->EGUID(), kServerGuid) << c.what;
            EXPECT_EQ(Form->GetELoadedEventFileName(), "QVDB://0b7c3f2a-1d4e-4f60-9a8b-112233445566") << c.what;
        } else {
            // The last event file, also when the online event did not open.
            EXPECT_EQ(GuestNames(), std::vector<std::string>{"Last|File"}) << c.what;
            EXPECT_EQ(Form->GetELoadedEventFileName(), f) << c.what;
        }
        // Each case opens the same file in a new form, so the lock is removed and the form
        // destroyed before the next round.
        RemoveEventFileLock(f);
        Form.reset();
    }
}

TEST_F(ServerEventsTest, TheLoggedInUsersRightsAndStartMode)
{
    // The ticket windows of a later subsystem: without one, ticketing is not offered.
    struct TTicketWindow : IQVTicketWindow {
        QWidget* Widget() override { return &W; }
        QAction* FindAction(const std::string&) override { return nullptr; }
        void SaveTicketingSettings() override {}
        void SaveMailingSettings() override {}
        void UpdateFormUIL() override {}
        void SetEAutoSelectEscort(bool) override {}
        void SetEAutoSelectGroup(bool) override {}
        QWidget W;
    };
    TicketWindowMaker() = [](bool) { return std::make_unique<TTicketWindow>(); };
    // The start mode counts only with a user and in any letter case: "TICKETING" without a user
    // gives no trigger, "ticketing" with one gives exactly one.
    struct Case {
        bool user;
        const char* startMode;
        bool ticketing;
    } cases[] = {{false, "TICKETING", false}, {true, "ticketing", true}, {true, "PLANNING", false}, {true, "", false}};
    for (const Case& c : cases) {
        Module = TModuleState{};
        Module.User = c.user;
        Module.StartMode = c.startMode;
        Module.Rights = {"Auth_seating_modify", "Auth_ticket_view"};
        MakeOnlineForm();
        int ticketing = 0;
        QAction* action = Form->FindAction("TICKETING");
        ASSERT_NE(action, nullptr);
        // Connected before FormShow, since the start mode is carried out there and a later
        // connection would miss the trigger.
        QObject::connect(action, &QAction::triggered, [&] { ++ticketing; });
        Form->FormShow();
        EXPECT_EQ(ticketing, c.ticketing ? 1 : 0) << c.startMode << c.user;
        // Without a user everything is allowed; with one, what the user holds.
        EXPECT_TRUE(Form->IsUserAuthorized("Auth_seating_modify"));
        // "Auth_admin" is in no case's Rights, so it is granted only when nobody is logged in.
        EXPECT_EQ(Form->IsUserAuthorized("Auth_admin"), !c.user);
        EXPECT_EQ(Form->GetEUserID(), c.user ? "u-17" : "");
        Form.reset();
    }
    // The maker is reached through a global function and would otherwise still offer ticket
    // windows to the tests that follow.
    TicketWindowMaker() = nullptr;
}

// A file event stays open, offline as before, when loading from the service brought
// nothing: its changes are asked about on closing.
TEST_F(ServerEventsTest, AFileEventLeftOpenByALoadThatBroughtNothingIsAskedAboutOnClosing)
{
    MakeOnlineForm();
    const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
    Form->OpenEventFile(f);
    // The form went online at start-up, so being offline here is the effect of opening a file
    // event, and the load below has to return to it.
    ASSERT_FALSE(Module.Online);
    Form->FindAction("SYNCFROMREST")->trigger(); // the service lists no event
    EXPECT_FALSE(Module.Online) << "nothing of the file event may reach the service";
    EXPECT_EQ(Form->GetELoadedEventFileName(), f);
    TQV_Guest* g = Form->Event()->AddNewGuest();
    g->GetDataset()->SetField("FIRSTNAME", "Ben");
    Form->SetEModified(true);
    // Emptied so that the last question found below is one asked by FormCloseQuery.
    Dialogs->Asked.clear();
    Dialogs->Answers = {mrCancel};
    EXPECT_FALSE(Form->FormCloseQuery()) << "the file event's changes are asked about";
    ASSERT_FALSE(Dialogs->Asked.empty());
    EXPECT_EQ(Dialogs->Asked.back().Id, "SAVE_CHANGES");
    // The close was cancelled and the change is still there; dropping the mark keeps it from being
    // asked about again at the end of the test.
    Form->SetEModified(false);
}

} // namespace qv::testing

namespace qv::testing {

// Changes to the open file event are asked about before an online event replaces it:
// Cancel keeps it, No drops the changes, Yes saves them first.
TEST_F(ServerEventsTest, AModifiedFileEventIsAskedAboutFirst)
{
    // savedGuests is what the file on disk holds afterwards, not what is open. With Cancel, Ben
    // stays in the open event but not in the file; with No he is in neither; with Yes he is
    // written before the event is replaced.
    struct Case {
        int answer;
        bool replaced;
        std::vector<std::string> savedGuests;
    } cases[] = {{mrCancel, false, {"Anna|Berg"}}, {mrNo, true, {"Anna|Berg"}}, {mrYes, true, {"Anna|Berg", "Ben|Cole"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Written anew for each answer, so that a guest saved by one case cannot show up in the
        // next.
        const std::string f = WriteEvent("party.qve", {"Anna|Berg"});
        Form->OpenEventFile(f);
        TQV_Guest* g = Form->Event()->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", "Ben");
        g->GetDataset()->SetField("SURNAME", "Cole");
        Form->SetEModified(true);
        SelectionAccepts(true);
        Dialogs->Asked.clear();
        Dialogs->Answers = {c.answer};

        EXPECT_EQ(Form->LoadServerEvent(kServerGuid, false), c.replaced);
        ASSERT_FALSE(Dialogs->Asked.empty());
        EXPECT_EQ(Dialogs->Asked[0].Id, "SAVE_CHANGES");
        EXPECT_EQ(Form->Event()->EGUID() == kServerGuid, c.replaced);
        if (!c.replaced) {
            EXPECT_TRUE(Form->GetEModified());
            // Anna from the file and the unsaved Ben are both still in the open event.
            EXPECT_EQ(GuestNames().size(), 2u);
        }
        // After Cancel the open event is still modified, so opening the file asks again. No drops
        // Ben, and the guests read next are those on disk.
        Dialogs->Answers = {mrNo};
        Form->OpenEventFile(f);
        std::vector<std::string> saved = GuestNames();
        // The comparison is about who was saved, not the order in which they are listed.
        std::sort(saved.begin(), saved.end());
        EXPECT_EQ(saved, c.savedGuests);
        Form->SetEModified(false);
    }
}

} // namespace qv::testing

namespace qv::testing {

namespace {

// An event with its own pictures and a role tree two deep.
std::string BandEvent(const std::string& role, const std::vector<std::string>& guests)
{
    // The root role 0 has member 300, which carries picture 256 and has member 301. Pictures,
    // roles, event data and guests follow one another, so cutting the text at a later place leaves
    // the sections before it complete. The event and each guest get new guids on every call. The
    // names go into the XML as they are and must not hold markup characters.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<quorvel-event version=\"3.0\" guid=\"{" + GUIDToRESTString(TGUID::NewGUID()) + "}\" >\n"
                       "<image-config>\n<roleimage id=\"256\" name=\"" + role + " face\" type=\"4\" shape=\"0\" filename=\"#00aa00\"/>\n"
                       "</image-config>\n<role-config>\n<role id=\"0\" name=\"root\"><member-role id=\"300\"/></role>\n"
                       "<role id=\"300\" name=\"" + role + "\" image-id=\"256\"><member-role id=\"301\"/></role>\n"
                       "<role id=\"301\" name=\"" + role + " junior\"/>\n</role-config>\n"
                       "<event-data><EVENTNAME>" + role + " evening</EVENTNAME></event-data>\n<guests>\n";
    for (const std::string& g : guests)
        text += "<guest guid=\"{" + GUIDToRESTString(TGUID::NewGUID()) + "}\"><guest-data><FIRSTNAME>" + g +
                "</FIRSTNAME></guest-data></guest>\n";
    return text + "</guests>\n</quorvel-event>\n";
}

} // namespace

// Every road that replaces the open event (a file, a container, a new event from its
// template, an event from the service, a role file) is whole or nothing: when its read
// or its lock fails at any point, the open event stays, with its roles, pictures, data
// window, online state and poll, file and lock, whether it is a file or an online event.
TEST_F(ServerEventsTest, AnOpenThatFailsAnywhereLeavesTheOpenEventWhole)
{
    Form->resize(900, 600);
    Form->show();
    Form->FormShow();
    QApplication::processEvents();
    auto* eventWindow = Form->findChild<TEventForm1*>();
    ASSERT_NE(eventWindow, nullptr);
    auto* roles = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(roles, nullptr);

    const std::string band = Path("band.qve");
    WriteAll(band, BandEvent("Band", {"Ann"}));
    const std::string choir = BandEvent("Choir", {"Cleo", "Carl"});
    std::vector<std::pair<std::string, std::string>> cuts;
    for (const char* at : {"<role id=\"301\"", "<event-data>", "<FIRSTNAME>Carl", "</quorvel-event"}) {
        const std::string name = Path("cut" + std::to_string(cuts.size()) + ".qve");
        // Keeps three characters of the marker, so the file ends inside a tag: at "<event-data>"
        // the text stops with "<ev", after complete pictures and roles. At "<FIRSTNAME>Carl" Cleo
        // has been read whole and Carl has only begun.
        WriteAll(name, choir.substr(0, choir.find(at) + 3));
        cuts.push_back({std::string("file cut at ") + at, name});
    }
    const std::string box = Path("choir.qvex");
    SaveEventDatabase(box, choir, "");
    const std::string damagedBox = Path("damaged.qvex");
    // Only the first 2048 bytes are kept, so the file begins like a container but its content is
    // incomplete.
    WriteAll(damagedBox, ReadAll(box).substr(0, 2048));
    // This road needs the sqlite3 command on the machine, and the one with the held container
    // needs python3 as well.
    const std::string refusingBox = Path("refusing.qvex");
    SaveEventDatabase(refusingBox, choir, "");
    // The container reads, but its lock cannot be written.
    ASSERT_EQ(std::system(("sqlite3 '" + refusingBox +
                           "' \"CREATE TRIGGER nolock BEFORE INSERT ON metadata BEGIN SELECT RAISE(ABORT, 'no lock here'); END;"
                           " CREATE TRIGGER nolock2 BEFORE UPDATE ON metadata BEGIN SELECT RAISE(ABORT, 'no lock here'); END;\"")
                              .c_str()),
              0);
    const std::string heldBox = Path("held.qvex");
    SaveEventDatabase(heldBox, choir, "");
    const std::string noRoot = Path("noroot.rol");
    // The XML is well formed, so it is the content that must be refused: role 0 stands in the
    // first role-config, and the second holds only role 400, which no role names as a member.
    WriteAll(noRoot, "<?xml version=\"1.0\"?>\n<quorvel-roles><role-config><role id=\"0\" name=\"root\"/></role-config>"
                     "<role-config><role id=\"400\" name=\"Loose\"/></role-config></quorvel-roles>\n");
    const std::string cutRoles = Path("cut.rol");
    WriteAll(cutRoles, "<?xml version=\"1.0\"?>\n<quorvel-roles><role-config><role id=\"0\" name=\"root\">");
    const std::string bandRoles = Path("band.rol");
    // The same roles and picture that BandEvent gives the file event. The fake service brings
    // none, so the online event takes them from here, and both passes can look for the same
    // entries.
    WriteAll(bandRoles, "<?xml version=\"1.0\"?>\n<quorvel-roles><image-config><roleimage id=\"256\" name=\"Band face\" "
                        "type=\"4\" shape=\"0\" filename=\"#00aa00\"/></image-config><role-config>"
                        "<role id=\"0\" name=\"root\"><member-role id=\"300\"/></role><role id=\"300\" name=\"Band\" "
                        "image-id=\"256\"><member-role id=\"301\"/></role><role id=\"301\" name=\"Band junior\"/>"
                        "</role-config></quorvel-roles>\n");

    // Writes everything that must survive into one text, so a single comparison covers it and a
    // failure shows the part that differs. The event's address is included: an event replaced by
    // another with equal content is noticed too.
    const auto state = [&] {
        std::ostringstream out;
        TQV_Event* ev = Form->Event();
        out << "event " << ev << " open " << Form->GetOpenEvent() << " guid " << GUIDToRESTString(ev->EGUID())
            << "\nfile " << Form->GetELoadedEventFileName() << " locked "
            << fs::exists(Form->GetELoadedEventFileName() + ".lock") << " online " << Rest.Online << " polling "
            << Sync.Polling << "\nwindow " << eventWindow->Frame()->localdata()->GetField("EVENTNAME")
            << "\nguests";
        for (const std::string& g : GuestNames())
            out << " " << g;
        out << "\nroles";
        for (int32_t i = 0; i < roles->RoleList().count(); ++i) {
            TQV_Role* r = roles->RoleList().GetRole(i);
            // Guest group roles are left out. The others appear as id, name and member ids, such
            // as " 300:Band[301]", the form the check before the roads searches for.
            if (r->GetRoleKind() != rtGuestGroupRole)
                out << " " << r->GetRoleID() << ":" << r->RoleName() << "[" << r->MemberRoles() << "]";
        }
        out << "\npictures";
        for (int32_t i = 0; i < roles->RoleImageList().count(); ++i)
            out << " " << roles->RoleImageList().GetImage(i)->ImageName();
        return out.str();
    };

    // One way of replacing the open event that is bound to fail. Its run function also puts back
    // the settings it changed, because the roads follow one another in the same form.
    struct Road {
        std::string what;
        std::function<void()> run;
        bool fileEventOnly;
    };
    std::vector<Road> roads;
    for (const auto& [what, name] : cuts)
        roads.push_back({what, [this, name = name] { Form->OpenEventFile(name); }, false});
    roads.push_back({"container damaged", [&] { Form->OpenEventFile(damagedBox); }, false});
    roads.push_back({"container whose lock is refused", [&] { Form->OpenEventFile(refusingBox); }, false});
    roads.push_back({"container another planner is writing", [&] {
                         // The child process starts a write transaction and then reads its input
                         // until the pipe is closed, so it holds the container until pclose. The
                         // loop probes with a transaction of its own, waiting 1 ms for it: success
                         // means the container is still free, and the first failure, or 500 tries,
                         // ends the wait.
                         FILE* other = ::popen(("python3 -c \"import sqlite3,sys; c=sqlite3.connect(sys.argv[1], isolation_level=None); "
                                                "c.execute('BEGIN IMMEDIATE'); print('held', flush=True); sys.stdin.read()\" '" +
                                                heldBox + "'").c_str(),
                                               "w");
                         ASSERT_NE(other, nullptr);
                         // The other planner holds the container once it has it open: its first write waits.
                         for (int i = 0; i < 500 && std::system(("sqlite3 -cmd '.timeout 1' '" + heldBox +
                                                                   "' 'BEGIN IMMEDIATE; ROLLBACK;' 2>/dev/null").c_str()) == 0;
                              ++i)
                             ;
                         Form->OpenEventFile(heldBox);
                         ::pclose(other);
                     },
                     true});
    roads.push_back({"new event from a cut template", [&] {
                         // The third cut file stops inside the second guest, so the template fails
                         // after its roles, event data and first guest. The setting is emptied
                         // again afterwards.
                         Form->SystemData().SetField("SYS_NEWEVENTFILENAME", cuts[2].second);
                         Form->NewEvent();
                         Form->SystemData().SetField("SYS_NEWEVENTFILENAME", "");
                     },
                     false});
    for (const char* entity : {"", "Image", "Role", "Guest", "Seating"})
        roads.push_back({std::string("service read failing at ") + (*entity ? entity : "the event"), [this, entity] {
                             // An empty entity makes the event's own read fail; a named one lets
                             // the event through and fails at that list. Both are cleared after
                             // the attempt, as the online pass has to begin with a load that
                             // succeeds.
                             Sync.Fail = !*entity;
                             Sync.FailAt = entity;
                             SelectionAccepts(true);
                             Form->LoadServerEvent(kServerGuid, false);
                             Sync.Fail = false;
                             Sync.FailAt.clear();
                         },
                         false});
    for (const std::string* file : {&noRoot, &cutRoles})
        roads.push_back({"role file " + *file, [&, file] {
                             // LoadRoleConfig reports by throwing. Passing the text to the dialogs
                             // lets the loop check this road for a shown failure like the others.
                             try {
                                 roles->LoadRoleConfig(*file);
                             } catch (const ERoleConfigError& e) {
                                 Dialogs->ErrorText(e.what());
                             }
                         },
                         false});

    for (const bool online : {false, true}) {
        Dialogs->Answers = {mrNo};
        if (!online) {
            Form->OpenEventFile(band);
            ASSERT_EQ(Form->GetELoadedEventFileName(), band);
        } else {
            SelectionAccepts(true);
            ASSERT_TRUE(Form->LoadServerEvent(kServerGuid, false));
            roles->LoadRoleConfig(bandRoles);
            ASSERT_TRUE(Rest.Online && Sync.Polling);
        }
        // Loading may leave the event marked as modified; cleared here, a mark found after a road
        // must come from that road.
        Form->SetEModified(false);
        const std::string before = state();
        // Makes sure the snapshot really holds roles, pictures and window data; otherwise two
        // equally empty texts would pass as an event left whole.
        ASSERT_NE(before.find(" 300:Band[301]"), std::string::npos) << before;
        ASSERT_NE(before.find(" Band face"), std::string::npos) << before;
        if (!online)
            ASSERT_NE(before.find("window Band evening"), std::string::npos) << before;
        for (const Road& road : roads) {
            if (online && road.fileEventOnly)
                continue;
            SCOPED_TRACE((online ? "online event, " : "file event, ") + road.what);
            Dialogs->Errors.clear();
            road.run();
            // Queued events and the idle update run before the comparison, so that effects of the
            // failed attempt that arrive late are seen as well.
            QApplication::processEvents();
            Form->UpdateActions();
            EXPECT_FALSE(Dialogs->Errors.empty()) << "the failure is shown";
            // All roads are compared with the same snapshot and none reopens the event, so damage
            // done by one road also shows in those after it; the first one reported is the one to
            // look at.
            EXPECT_EQ(state(), before);
            EXPECT_FALSE(Form->GetEModified());
        }
    }
}

} // namespace qv::testing
