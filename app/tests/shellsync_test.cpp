// The main window as the online event's sync host: its flags around loads that fail
// and succeed, the role lists it lends, the busy cursor and the server-kept settings.

#include "quietonlinemodule.h"
#include "app/onlinemodule.h"
#include "app/shellseams.h"
#include "app/shellsync.h"
#include "appfixture.h"
#include "core/inifiles.h"
#include "core/restmodule.h"
#include "event/eventdata.h"
#include "event/eventsync.h"
#include "event/roledata.h"
#include "forms/ui/datawindow.h"
#include "forms/ui/dynframe.h"

#include <QApplication>

namespace qv::testing {

namespace {

// Records the main window's flags whenever the service is read.
class TFlagSyncModule : public IQVEventSyncModule {
public:
    explicit TFlagSyncModule(std::unique_ptr<TQVMainForm>& form) : Form(form) {}
    int ReadRESTObject(IQV_RESTObject*) override
    {
        // The flag is sampled during the read, since it has been put back by the time the load
        // returns to the test.
        LoadingWhileRead = Form->FLoading;
        return Fail ? 500 : 200;
    }
    int ExistsRESTObject(IQV_RESTObject*) override { return 200; }
    int SyncObjectListFromREST(IQV_RESTObjectList&) override { return 200; }
    int SyncRESTObjectList(IQV_RESTObjectList&) override { return 200; }
    int SyncObjectListToREST(IQV_RESTObjectList&) override { return 200; }
    // Polling does nothing here, so no timed sync can run in the middle of a test.
    void StartPollTimer(int, std::function<void()>) override {}
    void StopPollTimer() override {}
    // This refers to the fixture's pointer, not to the window. MakeForm puts a new window there in
    // each case, and the module then reads the flags of the new one.
    std::unique_ptr<TQVMainForm>& Form;
    bool Fail = false;
    bool LoadingWhileRead = false;
};

// Reports itself offline and does no work in any method, so a test cannot write to a service by
// way of the REST module.
class TOfflineREST : public IQVRESTModule {
public:
    bool GetERESTOnline() const override { return false; }
    void SetERESTOnline(bool) override {}
    int CreateRESTObject(IQV_RESTObject*, bool) override { return 0; }
    int UpdateRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObject(IQV_RESTObject*) override { return 0; }
    int DeleteRESTObjectForce(IQV_RESTObject*) override { return 0; }
    void MarkModified(IQV_RESTObject*) override {}
    void UpdateDatasetFromJSON(IQV_RESTObject*, TGenericDataSet&, const nlohmann::ordered_json&) override {}
};

// A server-kept store that counts its flushes.
class TCountingStore : public TUTF8IniFile {
public:
    // The count lives with the caller, so the test can read it although the store itself is handed
    // over to the window.
    TCountingStore(const std::string& file, int& flushes) : TUTF8IniFile(file), Flushes(flushes) {}
    void UpdateFile() override
    {
        ++Flushes;
        // The file is really written as well, because the test reads it back from disk.
        TUTF8IniFile::UpdateFile();
    }
    int& Flushes;
};

// Connects at the first request and hands out a counting store. The online state is a reference to
// the test's own variable, so the test can take the module offline later without a call to it.
class TStoreModule : public TQuietOnlineModule {
public:
    TStoreModule(std::string file, int& flushes, bool& online) : File(std::move(file)), Flushes(flushes), Online(online) {}
    bool GoOnline(const std::string&) override { return Online = true; }
    bool IsOnline() const override { return Online; }
    std::unique_ptr<TCustomIniFile> SettingsStore(TCustomIniFile&, const std::string&) override
    {
        return std::make_unique<TCountingStore>(File, Flushes);
    }
    std::string File;
    int& Flushes;
    bool& Online;
};

const TGUID kGuid = TextToGUID("{5A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}");

} // namespace

class ShellSyncTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        SetEventSyncModule(&Sync);
        SetRESTModule(&Rest);
    }
    // Form is a member of the base class and therefore exists before Sync is bound to it. SetUp
    // registers the addresses of both modules, which live as long as the test object.
    TFlagSyncModule Sync{Form};
    TOfflineREST Rest;
};

TEST_F(ShellSyncTest, LoadingIsSetWhileTheServiceIsReadAndClearedAfter)
{
    struct TCase {
        const char* Name;
        bool ThroughMainWindow;
        bool Fail;
        bool LoadingBefore;
    };
    const TCase cases[] = {
        {"main window, read succeeds", true, false, false},
        {"main window, read fails", true, true, false},
        {"direct, read succeeds", false, false, false},
        {"direct, read fails", false, true, false},
        // The main window's own flag survives the load's nested set and clear.
        {"direct, window already loading", false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh window in each case keeps an event loaded by an earlier row from passing the
        // GUID check below.
        MakeForm();
        ASSERT_EQ(GetEventSyncHost() != nullptr, true);
        Sync.Fail = c.Fail;
        Sync.LoadingWhileRead = false;
        Form->FLoading = c.LoadingBefore;
        if (c.ThroughMainWindow) {
            // The selection dialog is replaced by a function that picks the event at once. Through
            // the main window a failed read shows as a false result and the open event keeps
            // another GUID.
            ServerEventSelection() = [](TGUID& guid, bool) {
                guid = kGuid;
                return true;
            };
            EXPECT_EQ(Form->LoadServerEvent(kGuid, false), !c.Fail);
            EXPECT_EQ(Form->Event()->EGUID() == kGuid, !c.Fail);
        } else {
            // Without the main window in between, the same failure reaches the caller as an
            // EEventSyncError.
            std::unique_ptr<TQV_Event> ev;
            if (c.Fail)
                EXPECT_THROW(ev = LoadEventFromServer(kGuid), EEventSyncError);
            else
                EXPECT_NO_THROW(ev = LoadEventFromServer(kGuid));
        }
        // This also proves that the service was read at all. Afterwards the flag must have its
        // earlier value, which in the last row is true and not simply cleared.
        EXPECT_TRUE(Sync.LoadingWhileRead);
        EXPECT_EQ(Form->FLoading, c.LoadingBefore);
        EXPECT_FALSE(Form->FSyncing);
        Form->FLoading = false;
    }
}

TEST_F(ShellSyncTest, NestedSyncingAndExitingFollowTheMainWindow)
{
    IQVEventSyncHost* host = GetEventSyncHost();
    ASSERT_NE(host, nullptr);
    // Syncing is counted: two sets and one clear leave one open, and the second clear ends it. The
    // unmatched clear must not take the count below zero, or the next set would not raise the
    // flag.
    host->SetSyncing(true);
    host->SetSyncing(true);
    host->SetSyncing(false);
    EXPECT_TRUE(Form->FSyncing) << "the outer sync still runs";
    host->SetSyncing(false);
    EXPECT_FALSE(Form->FSyncing);
    host->SetSyncing(false);  // unmatched: no change
    EXPECT_FALSE(Form->FSyncing);

    EXPECT_FALSE(host->IsExiting());
    Form->FExiting = true;
    EXPECT_TRUE(host->IsExiting());
    Form->FExiting = false;
}

TEST_F(ShellSyncTest, EventListsAreTheRoleConfigurationsOnly)
{
    IQVEventSyncHost* host = GetEventSyncHost();
    ASSERT_NE(host, nullptr);
    auto* roles = dynamic_cast<TRoleConfig*>(Form->GetRoleConfig());
    ASSERT_NE(roles, nullptr);
    TQV_Event& ev = *Form->Event();
    // The addresses are compared: the host lends the role configuration's own lists, not copies.
    // Other kinds, and the empty name, answer null.
    EXPECT_EQ(host->EventList(ev, "Image"), &roles->RoleImageList());
    EXPECT_EQ(host->EventList(ev, "Role"), &roles->RoleList());
    for (const char* none : {"Ticket", "Report", "Guest", ""})
        EXPECT_EQ(host->EventList(ev, none), nullptr) << none;
}

TEST_F(ShellSyncTest, BusyCursorNestsAndGoesWithTheWindow)
{
    IQVEventSyncHost* host = GetEventSyncHost();
    ASSERT_NE(host, nullptr);
    // Qt keeps the override cursor for the whole application as a stack, so a cursor left by
    // another test would spoil the checks that follow.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    host->SetBusyCursor(true);
    host->SetBusyCursor(true);
    host->SetBusyCursor(false);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    host->SetBusyCursor(false);
    host->SetBusyCursor(false);  // unmatched: must not take another caller's cursor
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The window goes while it is still busy. Its destruction has to give the cursor back, as
    // nobody can clear it through the host afterwards.
    host->SetBusyCursor(true);
    Form.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(GetEventSyncHost(), nullptr) << "unregistered at shutdown";
}

TEST_F(ShellSyncTest, ServerSettingsAreWrittenOnlyWhileOnline)
{
    int flushes = 0;
    bool online = false;
    std::string config = ReadAll(Path("shipped/qvconfig.ini"));
    const size_t at = config.find("DB_SERVICE_URL=");
    ASSERT_NE(at, std::string::npos);
    // The replaced length runs from the key to the end of its line, so the old value goes whatever
    // it was. The file is written before MakeForm, which reads it.
    config.replace(at, config.find('\n', at) - at, "DB_SERVICE_URL=https://service.example/api");
    WriteAll(Path("shipped/qvconfig.ini"), config);
    const std::string store = Path("server-config.ini");
    OnlineModuleMaker() = [&] { return std::make_unique<TStoreModule>(store, flushes, online); };
    MakeForm();
    ASSERT_TRUE(Form->UsesServerSettings());
    IQVEventSyncHost* host = GetEventSyncHost();
    ASSERT_NE(host, nullptr);

    Form->UserSettings().WriteString("Skin Settings", "Probe", "1");
    // The count is taken here because starting up may already have flushed the store. What matters
    // is that saving adds exactly one.
    const int before = flushes;
    host->SaveServerSettings();
    EXPECT_EQ(flushes, before + 1);
    EXPECT_NE(ReadAll(store).find("Probe=1"), std::string::npos);

    // The window still uses the server's store, but the module now answers offline, so the same
    // call must not flush.
    online = false;
    host->SaveServerSettings();
    EXPECT_EQ(flushes, before + 1);
}

TEST_F(ShellSyncTest, LocalSettingsAreNotTheServersToWrite)
{
    // With no online module the settings are local. The host is registered all the same and has to
    // accept the call.
    ASSERT_FALSE(Form->UsesServerSettings());
    GetEventSyncHost()->SaveServerSettings();  // no module: nothing to do, nothing thrown
    EXPECT_EQ(Form->OnlineModule(), nullptr);
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(ShellSyncTest, RefreshShowsTheOpenEventsNewValuesInTheEventDataWindow)
{
    Form->show();
    // The tool window looked up below belongs to the shown main window, so the show handler is run
    // first.
    Form->FormShow();
    auto* window = dynamic_cast<TDataWindow*>(Form->ToolWindow("EVENTFORM"));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->Frame(), nullptr);
    TQV_Event& ev = *Form->Event();
    // The field is set on the event directly, and the window's frame works on data of its own. The
    // check below makes sure that it still shows the old title, otherwise the refresh would prove
    // nothing.
    ev.SetField("Evt_title", "Read by the poll");
    ASSERT_NE(window->Frame()->localdata()->GetField("Evt_title"), "Read by the poll");

    // A second event object tests the comparison with the open one: refreshing it must leave the
    // frame as it was.
    TQV_Event other;
    GetEventSyncHost()->RefreshEventData(other);  // not the open event: nothing rebinds
    EXPECT_NE(window->Frame()->localdata()->GetField("Evt_title"), "Read by the poll");
    GetEventSyncHost()->RefreshEventData(ev);
    EXPECT_EQ(window->Frame()->localdata()->GetField("Evt_title"), "Read by the poll");
}

} // namespace qv::testing
