// Going online as the program does: the login dialog, the retry question, the
// remembered login, going online again, and the seats the module takes.

#include "app/online/onlinedesk.h"

#include "app/shellsettings.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/logger.h"
#include "core/uil.h"
#include "core/widgets/msgdlg.h"
#include "forms/ui/dynframe.h"
#include "online/tests/support/fakeobjects.h"
#include "online/tests/support/testserver.h"
#include "ui/dialogs/prompts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>

namespace qv {
namespace {

// One scripted answer per dialog the login shows, in order.
struct TScript {
    struct TLogin {
        std::string user, password;
        bool remember = false;
        bool ok = true;
    };
    std::vector<TLogin> logins;
    std::vector<const char*> retryAnswers; // button names: "Retry", "OK"
    // What the dialogs showed: prefilled user and password, and message texts.
    std::vector<std::pair<std::string, std::string>> prefilled;
    std::vector<std::string> messages;
};

// Every line the program logs while a test runs.
class TCaptureConsole : public IQVLogConsole {
public:
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

class OnlineDeskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QApplication>();
        RegisterDynamicForms();
        SetUILanguage("en");
    }
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        FDir = qv::testing::MakeTempFolder("online-desk");
        Secrets = (FDir / "qvsecrets.ini").string();
        SetLogConsole(&Console);
    }
    void TearDown() override
    {
        SetLogConsole(nullptr);
        // Neither passwords nor the Authorization header ever reach the log.
        for (const std::string& line : Console.Lines) {
            EXPECT_EQ(line.find(Server().Password), std::string::npos) << line;
            EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
            EXPECT_EQ(line.find("typed-secret"), std::string::npos) << line;
        }
        std::filesystem::remove_all(FDir);
    }
    TCaptureConsole Console;

    // Answers every modal dialog from the script while the module works.
    void Drive(TScript& s)
    {
        auto* timer = new QTimer(qApp);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&s] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* login = qobject_cast<TDynamicPromptForm*>(w)) {
                TGenericDataSet* data = login->fdynform->localdata();
                s.prefilled.emplace_back(data->GetField("QUERYRESULT1"), data->GetField("QUERYRESULT2"));
                ASSERT_FALSE(s.logins.empty()) << "an unexpected login dialog";
                TScript::TLogin l = s.logins.front();
                s.logins.erase(s.logins.begin());
                login->SetFieldValue("QUERYRESULT1", l.user);
                login->SetFieldValue("QUERYRESULT2", l.password);
                login->SetFieldValue("QUERYRESULT3", l.remember ? "1" : "0");
                (l.ok ? login->OkAction : login->CancelAction)->trigger();
            } else if (auto* box = qobject_cast<TMessageForm*>(w)) {
                s.messages.push_back(box->Message->text().toStdString());
                const char* press = s.retryAnswers.empty() ? "OK" : s.retryAnswers.front();
                if (!s.retryAnswers.empty())
                    s.retryAnswers.erase(s.retryAnswers.begin());
                box->findChild<QPushButton*>(QString::fromLatin1(press))->click();
            }
        });
        timer->start();
        FTimer = timer;
    }
    void StopDriving() { delete FTimer; }

    std::filesystem::path FDir;
    std::string Secrets;
    QTimer* FTimer = nullptr;
};

TEST_F(OnlineDeskTest, LoginDialogAfterRefusalAndRememberedLogin)
{
    TScript s;
    s.logins = {{"Planner", "typed-secret", false}, {"Planner", Server().Password, true}};
    {
        TQVOnlineDesk desk(Secrets);
        Drive(s);
        EXPECT_TRUE(desk.GoOnline(Server().URL));
        StopDriving();
        EXPECT_TRUE(desk.IsOnline());
        EXPECT_EQ(GetRESTModule(), &desk.Module());
        EXPECT_EQ(GetEventSyncModule(), &desk.Module());
        // The service's user of the login, keyed in upper case.
        EXPECT_TRUE(desk.HasUser());
        EXPECT_EQ(desk.UserId(), "PLANNER");
        EXPECT_EQ(desk.UserField("user_name"), "planner");
    }
    EXPECT_EQ(GetRESTModule(), nullptr);
    EXPECT_EQ(GetEventSyncModule(), nullptr);
    ASSERT_EQ(s.prefilled.size(), 2u);
    EXPECT_NE(s.prefilled[0].first, ""); // the system's user name, never sent unasked
    EXPECT_EQ(s.prefilled[0].second, "");
    EXPECT_EQ(s.prefilled[1].first, "PLANNER"); // the refused name again
    // The refusal is said once, naming the login (its key where no texts are loaded).
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_TRUE(s.messages[0] == "SERVICELOGINREFUSED" ||
                s.messages[0].find("refused the login \"PLANNER\"") != std::string::npos)
        << s.messages[0];

    // Remembered in the user's own file only, readable by the user alone.
    TSecretStore store(Secrets);
    EXPECT_EQ(store.Get(kSecretServiceUser), "PLANNER");
    EXPECT_EQ(store.Get(kSecretServicePassword), Server().Password);
    struct stat st {};
    ASSERT_EQ(::stat(Secrets.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next run's dialog starts with the remembered login.
    TScript next;
    next.logins = {{"PLANNER", Server().Password, false}};
    TQVOnlineDesk desk(Secrets);
    Drive(next);
    EXPECT_TRUE(desk.GoOnline(Server().URL));
    StopDriving();
    ASSERT_EQ(next.prefilled.size(), 1u);
    EXPECT_EQ(next.prefilled[0], std::make_pair(std::string("PLANNER"), Server().Password));
}

TEST_F(OnlineDeskTest, CancelledLoginStaysOfflineWithoutCredentials)
{
    TScript s;
    s.logins = {{"planner", "typed-secret", true, false}};
    TQVOnlineDesk desk(Secrets);
    Drive(s);
    EXPECT_FALSE(desk.GoOnline(Server().URL));
    StopDriving();
    EXPECT_FALSE(desk.IsOnline());
    EXPECT_EQ(desk.Module().UserName(), "");
    EXPECT_FALSE(desk.HasUser());
    EXPECT_FALSE(std::filesystem::exists(Secrets)); // nothing remembered on cancel
    EXPECT_TRUE(s.messages.empty());                // the user chose this: no message
}

TEST_F(OnlineDeskTest, RefusedConnectionAsksToRetry)
{
    TScript s;
    s.retryAnswers = {"Retry", "Retry", "OK"};
    TQVOnlineDesk desk(Secrets);
    Drive(s);
    EXPECT_FALSE(desk.GoOnline("http://127.0.0.1:1/odata/"));
    StopDriving();
    EXPECT_FALSE(desk.IsOnline());
    ASSERT_EQ(s.messages.size(), 3u); // two retries, then given up
    EXPECT_NE(s.messages[0].find("http://127.0.0.1:1/odata/"), std::string::npos) << s.messages[0];
    EXPECT_TRUE(s.prefilled.empty());
}

TEST_F(OnlineDeskTest, GoingOnlineAgain)
{
    TScript s;
    s.logins = {{"planner", Server().Password, false}};
    TQVOnlineDesk desk(Secrets);
    Drive(s);
    ASSERT_TRUE(desk.GoOnline(Server().URL));
    // The same address in other letters: nothing happens, no second login.
    std::string upper = Server().URL;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(desk.GoOnline(upper));
    EXPECT_EQ(s.prefilled.size(), 1u);
    EXPECT_TRUE(desk.IsOnline());
    // A refused write logs its address and status, never its body.
    const size_t logged = Console.Lines.size();
    EXPECT_EQ(desk.Module().PerformUpdateJson("Nothings('x')", {{"Password", "typed-secret " + Server().Password}}),
              404);
    EXPECT_GT(Console.Lines.size(), logged);
    // No address: offline, and it stays so.
    EXPECT_FALSE(desk.GoOnline(""));
    EXPECT_FALSE(desk.IsOnline());
    desk.SetOnline(true); // back at the address it went online with
    EXPECT_TRUE(desk.IsOnline());
    desk.SetOnline(false);
    EXPECT_FALSE(desk.IsOnline());
    StopDriving();
}

TEST_F(OnlineDeskTest, PollTimerTicksOnTheWindowThreadUntilOffline)
{
    TScript s;
    s.logins = {{"planner", Server().Password, false}};
    TQVOnlineDesk desk(Secrets);
    Drive(s);
    ASSERT_TRUE(desk.GoOnline(Server().URL));
    StopDriving();
    IQVEventSyncModule* sync = GetEventSyncModule();
    ASSERT_EQ(sync, &desk.Module());
    int ticks = 0;
    bool onWindowThread = true;
    sync->StartPollTimer(5, [&] {
        ++ticks;
        onWindowThread = onWindowThread && QThread::currentThread() == qApp->thread();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 5000));
    EXPECT_TRUE(onWindowThread);
    desk.SetOnline(false); // going offline stops the poll
    EXPECT_FALSE(desk.Module().PollTimerRunning());
    const int stopped = ticks;
    QTest::qWait(50);
    EXPECT_EQ(ticks, stopped);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

std::string Sql(const std::string& statement) { return Server().Sql(statement); }

TEST_F(OnlineDeskTest, RightsComeFromTheServiceUser)
{
    {
        TQVOnlineDesk offline(Secrets);
        EXPECT_TRUE(offline.IsAuthorized("Auth_admin")); // no service user: nothing is withheld
    }
    Sql("update quorvel_Users set Auth_guest_modify=1 where User_id='PLANNER'");
    TQVOnlineDesk desk(Secrets);
    ASSERT_TRUE(desk.Module().GoOnline(Server().URL, "planner", Server().Password));
    EXPECT_TRUE(desk.IsAuthorized("Auth_guest_modify"));
    EXPECT_FALSE(desk.IsAuthorized("Auth_admin"));
    EXPECT_FALSE(desk.IsAuthorized("Auth_nothing")); // an absent right is not granted

    // A login the service does not list: a local user without rights, nothing written.
    Sql("delete from quorvel_Users where User_id='OTHER'");
    TQVOnlineDesk other(Secrets);
    ASSERT_TRUE(other.Module().GoOnline(Server().URL, "other", "other-" + Server().Password));
    EXPECT_TRUE(other.HasUser());
    EXPECT_EQ(other.UserId(), "OTHER");
    EXPECT_FALSE(other.IsAuthorized("Auth_guest_modify"));
    EXPECT_EQ(Sql("select count(*) from quorvel_Users where User_id='OTHER'"), "0");
}


TEST_F(OnlineDeskTest, UsersCreatedUpdatedDeletedAndReadBack)
{
    {
        TQVOnlineDesk offline(Secrets);
        EXPECT_EQ(offline.CurrentUser(), nullptr);
        EXPECT_EQ(offline.SaveUser("", *offline.NewUserData()).Reason, "SERVICE_OFFLINE");
        EXPECT_EQ(offline.DeleteUser("PLANNER").Reason, "SERVICE_OFFLINE");
    }
    Sql("update quorvel_Users set Auth_admin=1 where User_id='PLANNER'");
    TQVOnlineDesk desk(Secrets);
    ASSERT_TRUE(desk.Module().GoOnline(Server().URL, "planner", Server().Password));
    ASSERT_NE(desk.CurrentUser(), nullptr);
    EXPECT_EQ(desk.CurrentUser()->GetUserId(), "PLANNER");
    EXPECT_EQ(desk.CurrentUser()->GetDefaultAuth(), sa_UserDefault);
    const std::vector<std::string> before = desk.UserIds();
    EXPECT_NE(std::find(before.begin(), before.end(), "PLANNER"), before.end());

    // Refused before anything is sent.
    std::unique_ptr<TGenericDataSet> data = desk.NewUserData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->GetFieldAsBoolean("Auth_seat_all", false));
    EXPECT_EQ(desk.SaveUser("", *data).Reason, "USER_ID_EMPTY");
    data->SetField("User_id", "planner");
    EXPECT_EQ(desk.SaveUser("", *data).Reason, "USER_ID_TAKEN");

    data->SetField("User_id", "newbie");
    data->SetField("User_name", "New Bie");
    data->SetField("USER_GROUP", "Hall 1");
    data->SetFieldAsBoolean("Auth_seat_all", false);
    data->SetFieldAsBoolean("Auth_seat_c", true);
    const TOnlineAnswer made = desk.SaveUser("", *data);
    EXPECT_TRUE(made.Ok) << made.Reason;
    EXPECT_EQ(Sql("select User_name||'|'||USER_GROUP||'|'||Auth_seat_all||Auth_seat_c||Auth_admin||Auth_guest_modify "
                  "from quorvel_Users where User_id='NEWBIE'"),
              "New Bie|Hall 1|0101");
    EXPECT_EQ(desk.UserDisplayName("Newbie"), "New Bie");

    std::unique_ptr<TGenericDataSet> edit = desk.UserData("NEWBIE");
    ASSERT_NE(edit, nullptr);
    edit->SetField("User_name", "");
    edit->SetFieldAsBoolean("Auth_guest_modify", false);
    const TOnlineAnswer updated = desk.SaveUser("NEWBIE", *edit);
    EXPECT_TRUE(updated.Ok) << updated.Reason;
    EXPECT_EQ(Sql("select coalesce(User_name,'')||'|'||Auth_guest_modify from quorvel_Users where User_id='NEWBIE'"), "|0");
    EXPECT_EQ(desk.UserDisplayName("NEWBIE"), "NEWBIE");
    // A service user's id stays fixed and is nobody else's.
    edit->SetField("User_id", "RENAMED");
    EXPECT_EQ(desk.SaveUser("NEWBIE", *edit).Reason, "USER_ID_FIXED");
    edit->SetField("User_id", "Planner");
    EXPECT_EQ(desk.SaveUser("NEWBIE", *edit).Reason, "USER_ID_TAKEN");
    EXPECT_EQ(Sql("select count(*) from quorvel_Users where User_id in ('RENAMED')"), "0");

    // Read back by the next login.
    {
        TQVOnlineDesk again(Secrets);
        ASSERT_TRUE(again.Module().GoOnline(Server().URL, "planner", Server().Password));
        std::unique_ptr<TGenericDataSet> read = again.UserData("newbie");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetField("USER_GROUP"), "Hall 1");
        EXPECT_FALSE(read->GetFieldAsBoolean("Auth_guest_modify", true));
        EXPECT_TRUE(read->GetFieldAsBoolean("Auth_seat_c", false));
    }

    // Another administrator stored the id after this list was read: the dialog tells the
    // refusal as its own, and nothing of it is left as a change the service refused.
    Sql("insert into quorvel_Users (User_id, User_name) values ('LATECOMER', 'Theirs')");
    data->SetField("User_id", "latecomer");
    const TOnlineAnswer late = desk.SaveUser("", *data);
    EXPECT_FALSE(late.Ok);
    EXPECT_EQ(late.Reason, "USER_SAVE_FAILED");
    EXPECT_FALSE(desk.Module().HasUnsentChanges());
    EXPECT_TRUE(desk.Module().RefusedChanges().empty());
    EXPECT_EQ(Sql("select User_name from quorvel_Users where User_id='LATECOMER'"), "Theirs");
    Sql("delete from quorvel_Users where User_id='LATECOMER'");

    EXPECT_EQ(desk.DeleteUser("planner").Reason, "USER_DELETE_SELF");
    EXPECT_EQ(desk.DeleteUser("NOBODY").Reason, "USER_UNKNOWN");
    const TOnlineAnswer gone = desk.DeleteUser("NEWBIE");
    EXPECT_TRUE(gone.Ok) << gone.Reason;
    EXPECT_EQ(Sql("select count(*) from quorvel_Users where User_id='NEWBIE'"), "0");
    EXPECT_EQ(desk.UserData("NEWBIE"), nullptr);

    // Without administration the program asks nothing of the service, and the service
    // refuses a write that comes anyway.
    Sql("update quorvel_Users set Auth_admin=0 where User_id='PLANNER'");
    TQVOnlineDesk plain(Secrets);
    ASSERT_TRUE(plain.Module().GoOnline(Server().URL, "planner", Server().Password));
    data->SetField("User_id", "MALLORY");
    EXPECT_EQ(plain.SaveUser("", *data).Reason, "USER_CHANGE_REFUSED");
    nlohmann::ordered_json mallory = {{"User_id", "MALLORY"}, {"Auth_admin", true}};
    EXPECT_EQ(plain.Module().PerformInsertJson("Users", mallory, false), 403);
    EXPECT_EQ(Sql("select count(*) from quorvel_Users where User_id='MALLORY'"), "0");
}

TEST_F(OnlineDeskTest, SettingsStoreKeepsSecretsLocal)
{
    TUTF8IniFile local((FDir / "qvuser.ini").string());
    {
        TQVOnlineDesk offline(Secrets);
        EXPECT_EQ(offline.SettingsStore(local, "G"), nullptr);
    }
    // A planner keeps the settings of his own group there.
    Sql("update quorvel_Users set USER_GROUP='Desk group', Auth_admin=0 where User_id='PLANNER'");
    TQVOnlineDesk desk(Secrets);
    ASSERT_TRUE(desk.Module().GoOnline(Server().URL, "planner", Server().Password));
    EXPECT_EQ(desk.UserGroup(), "Desk group");
    std::unique_ptr<TCustomIniFile> store = desk.SettingsStore(local, desk.UserGroup());
    ASSERT_NE(store, nullptr);
    store->WriteString("Mail", "SYS_SMTP_PASSWORD", "typed-secret");
    store->WriteString("Mail", "SMTP_SERVER", "mail.example");
    store->UpdateFile();
    EXPECT_EQ(Sql("select group_concat(Entry) from quorvel_Configs where Context='DESK GROUP'"), "SMTP_SERVER");
    EXPECT_EQ(store->ReadString("mail", "smtp_server", ""), "mail.example");
}

// A setting the service could not be reached for is an unsent change as any other:
// counted and named at closing, sent by closing's send, and dropped only when the planner
// discards it; one it refused for good is told once, over any number of polls, not counted
// as unsent, and shows what the service holds (here and in the local file). A number goes
// locale-free and a second program reads it.
TEST_F(OnlineDeskTest, ASettingNotOnTheServiceIsAnUnsentChange)
{
    // The user's own number format (German: "2,5") never reaches the service.
    const std::string savedNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale savedLocale;
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        std::setlocale(LC_NUMERIC, savedNumeric.c_str());
        QLocale::setDefault(savedLocale);
    });
    Sql("update quorvel_Users set USER_GROUP='Unsent group', Auth_admin=0 where User_id='PLANNER'");
    const struct {
        const char* what;
        const char* section;
        const char* entry;
        bool reachable; // else reached later
        bool dropped = false; // by the planner at closing
        const char* held = nullptr; // the service's value before (refused cases)
        const char* localBefore = nullptr; // the local file's value before
        bool savedAsFile = false; // the planner saves the event as a file at closing
    } cases[] = {
        {"the service not reached", "Grid", "Zoom", false},
        {"the service not reached, then dropped", "Grid", "Scale", false, true},
        {"dropped, the local file holding one before", "Grid", "Step", false, true, nullptr, "1.5"},
        {"dropped, the service holding one", "Grid", "Snap", false, true, "4"},
        // The settings are no part of the event file: they stay, to go with the next send.
        {"the event saved as a file", "Grid", "Offset", false, false, nullptr, "1.5", true},
        {"refused: the group's mail server is an administrator's", "Mail", "SYS_SMTP_SERVER", true, false, nullptr,
         "old.example"},
        {"refused: the group's stored mail port is an administrator's", "Mail", "SYS_SMTP_PORT", true, false, "587"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.held)
            Sql("insert into quorvel_Configs (Context, Section, Entry, Value, Ts_create, Ts_modif, Created_by, "
                "Modified_by) values ('UNSENT GROUP', upper('" + std::string(c.section) + "'), upper('" +
                std::string(c.entry) + "'), '" + c.held +
                "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'ADMIN', 'ADMIN')");
        TUTF8IniFile local((FDir / (std::string(c.entry) + ".ini")).string());
        if (c.localBefore)
            local.WriteString(c.section, c.entry, c.localBefore);
        TQVOnlineDesk desk(Secrets);
        ASSERT_TRUE(desk.Module().GoOnline(Server().URL, "planner", Server().Password));
        desk.Module().BackoffFirst = std::chrono::milliseconds(0);
        std::unique_ptr<TCustomIniFile> store = desk.SettingsStore(local, desk.UserGroup());
        ASSERT_NE(store, nullptr);
        const std::string url = desk.Module().RESTClient1.BaseURL;
        if (!c.reachable)
            desk.Module().RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // nobody listens there
        std::vector<std::string> told;
        desk.Module().OnNotice = [&](const std::string& m) { told.push_back(m); };
        store->WriteFloat(c.section, c.entry, 2.5);
        store->UpdateFile(); // the poll's send
        const std::string stored = "select coalesce(group_concat(Value), '-') from quorvel_Configs "
                                   "where Context='UNSENT GROUP' and Entry=upper('" + std::string(c.entry) + "')";
        if (c.reachable) {
            for (int poll = 0; poll < 3; ++poll) {
                SCOPED_TRACE("poll " + std::to_string(poll));
                EXPECT_FALSE(desk.HasUnsentChanges()) << desk.UnsentChangesText();
                ASSERT_EQ(told.size(), 1u) << told.back();
                EXPECT_NE(told[0].find(c.entry), std::string::npos) << told[0];
                EXPECT_EQ(Sql(stored), c.held ? c.held : "-");
                // Shown as the service holds it; where it holds none, as before the write.
                const std::string shown = c.held ? c.held : c.localBefore ? c.localBefore : "(none)";
                EXPECT_EQ(store->ReadString(c.section, c.entry, "(none)"), shown);
                EXPECT_EQ(local.ReadString(c.section, c.entry, "(none)"), shown);
                store->UpdateFile(); // the next poll
            }
            continue;
        }
        EXPECT_TRUE(desk.HasUnsentChanges());
        EXPECT_NE(desk.UnsentChangesText().find("setting"), std::string::npos) << desk.UnsentChangesText();
        if (c.savedAsFile) {
            desk.DiscardUnsentChanges(false);
            EXPECT_TRUE(desk.HasUnsentChanges());
            EXPECT_EQ(store->ReadString(c.section, c.entry, "(none)"), "2.5");
            EXPECT_EQ(local.ReadString(c.section, c.entry, "(none)"), "2.5");
        }
        desk.Module().RESTClient1.BaseURL = url;
        if (c.dropped) {
            desk.DiscardUnsentChanges(true);
            EXPECT_FALSE(desk.HasUnsentChanges()) << desk.UnsentChangesText();
            store->UpdateFile(); // nothing of it goes later
            EXPECT_EQ(Sql(stored), c.held ? c.held : "-");
            // Given up, it is kept nowhere: here, in the local file and at the next start
            // the service's value shows, or the local one from before.
            const std::string shown = c.held ? c.held : c.localBefore ? c.localBefore : "(none)";
            EXPECT_EQ(store->ReadString(c.section, c.entry, "(none)"), shown);
            EXPECT_EQ(local.ReadString(c.section, c.entry, "(none)"), shown);
            store.reset();
            TQVOnlineDesk next(Secrets);
            ASSERT_TRUE(next.Module().GoOnline(Server().URL, "planner", Server().Password));
            std::unique_ptr<TCustomIniFile> again = next.SettingsStore(local, next.UserGroup());
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->ReadString(c.section, c.entry, "(none)"), shown);
            continue;
        }
        desk.SendUnsentChanges(5000, [] { return true; }); // closing's send
        EXPECT_FALSE(desk.HasUnsentChanges()) << desk.UnsentChangesText();
        EXPECT_EQ(Sql(stored), "2.5");
        TUTF8IniFile otherLocal((FDir / "other.ini").string());
        TQVOnlineDesk other(Secrets);
        ASSERT_TRUE(other.Module().GoOnline(Server().URL, "planner", Server().Password));
        std::unique_ptr<TCustomIniFile> theirs = other.SettingsStore(otherLocal, other.UserGroup());
        ASSERT_NE(theirs, nullptr);
        EXPECT_EQ(theirs->ReadFloat(c.section, c.entry, 0), 2.5);
        EXPECT_TRUE(told.empty());
    }
}

// A poll that renumbers hundreds of tickets or frees many seats at once tells the
// planner in one message, not one dialog per ticket; the log names every one.
TEST_F(OnlineDeskTest, ManyNoticesAtOnceAreOneMessage)
{
    TScript s;
    TQVOnlineDesk desk(Secrets);
    Drive(s);
    for (int i = 1; i <= 300; ++i)
        desk.Module().OnNotice("notice " + std::to_string(i));
    QTest::qWait(0);
    const std::string later = "a later notice";
    QTimer::singleShot(0, [&] { desk.Module().OnNotice(later); });
    for (int i = 0; i < 200 && s.messages.size() < 2; ++i)
        QTest::qWait(10);
    StopDriving();
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0].rfind("notice 1\nnotice 2\n", 0), 0u) << s.messages[0];
    EXPECT_NE(s.messages[0].find("290 more"), std::string::npos) << s.messages[0];
    EXPECT_LT(s.messages[0].size(), 500u);
    EXPECT_EQ(s.messages[1], later);
}

// Refusals reported one after the other before the planner answers come in one question;
// one reported while the question is open is asked about once it is answered, alone. The
// question is modal and the module's work goes on under it: no refusal is asked twice.
TEST_F(OnlineDeskTest, EachRefusalIsAskedAboutOnceWhileTheQuestionIsOpen)
{
    TQVOnlineDesk desk(Secrets);
    TQVRESTModule& a = desk.Module();
    ASSERT_TRUE(a.GoOnline(Server().URL, "planner", Server().Password)) << a.LastError();
    a.BackoffFirst = std::chrono::milliseconds(0);
    TQVRESTModule b; // the other planner's program, under the same login
    ASSERT_TRUE(b.GoOnline(Server().URL, "planner", Server().Password)) << b.LastError();
    const TGUID ev = TGUID::NewGUID();
    FakeGuestList mine(ev);
    for (const char* name : {"Nia", "Ola", "Pia"})
        mine.Add(name);
    ASSERT_EQ(a.SyncObjectListToREST(mine), 200);
    SetRESTModule(&b);
    FakeGuestList theirs(ev);
    ASSERT_EQ(b.LoadObjectListFromREST(theirs), 200);
    for (auto& g : theirs.FGuests)
        ASSERT_EQ(b.DeleteRESTObject(g.get()), 204);
    SetRESTModule(&a);
    // Each change meets a row another planner deleted: refused with 404.
    const auto change = [&](const char* name) {
        FakeGuest* g = mine.Find(name);
        g->FData.SetField("Surname", "Changed");
        g->SetModified(true);
        a.MarkModified(g);
        a.ApplicationIdle();
        a.WaitPersistModified();
    };
    change("Nia");
    change("Ola");
    std::vector<std::string> asked;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked.push_back(box->Message->text().toStdString());
        if (asked.size() == 1)
            change("Pia"); // under the open question
        box->findChild<QPushButton*>(QStringLiteral("Yes"))->click();
    });
    timer.start();
    for (int i = 0; i < 300 && (asked.size() < 2 || QApplication::activeModalWidget()); ++i)
        QTest::qWait(10);
    QTest::qWait(100);
    timer.stop();
    ASSERT_EQ(asked.size(), 2u) << (asked.empty() ? std::string() : asked.back());
    for (const char* name : {"Nia", "Ola"}) {
        EXPECT_NE(asked[0].find(name), std::string::npos) << asked[0];
        EXPECT_EQ(asked[1].find(name), std::string::npos) << asked[1];
    }
    EXPECT_EQ(asked[0].find("Pia"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("Pia"), std::string::npos) << asked[1];
    EXPECT_TRUE(a.RefusedChanges().empty());
    SetRESTModule(nullptr);
}

} // namespace
} // namespace qv
