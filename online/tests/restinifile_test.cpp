// Settings kept on the project's service: the local file as fallback and mirror,
// names in any letter case, quotes in names, secrets kept local, a failed send kept.

#include "core/inifiles.h"
#include "core/tests/support/temphome.h"
#include "online/restinifile.h"
#include "online/restmodule.h"
#include "online/tests/support/flakyproxy.h"
#include "online/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace qv {
namespace {

std::string Sql(const std::string& statement) { return Server().Sql(statement); }

class RESTIniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Server().URL.empty()) << "the service did not start";
        SetRESTModule(&module);
        ASSERT_TRUE(module.GoOnline(Server().URL, "planner", Server().Password)) << module.LastError();
        dir = testing::MakeTempFolder("restini");
        local = std::make_unique<TUTF8IniFile>((dir / "qvuser.ini").string());
    }
    // The service keeps a user's settings only in the user's own group.
    static void JoinGroup(const std::string& group)
    {
        std::string quoted;
        for (char c : group)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        Sql("update quorvel_Users set USER_GROUP='" + quoted + "' where User_id='PLANNER'");
    }
    void TearDown() override
    {
        SetRESTModule(nullptr);
        std::filesystem::remove_all(dir);
    }
    TQVRESTModule module;
    std::filesystem::path dir;
    std::unique_ptr<TUTF8IniFile> local;
};

TEST_F(RESTIniFileTest, ServiceFirstLocalFileAsFallbackAndMirror)
{
    JoinGroup("Hall A");
    local->WriteString("Only Local", "Key", "from the file");
    {
        TRESTIniFile ini(&module, *local, "Hall A");
        EXPECT_FALSE(ini.Modified()); // nothing on the service yet
        struct Step {
            const char* what;
            std::function<void()> act;
            std::function<void()> check;
        };
        const Step steps[] = {
            {"a key only in the file is read from there, not copied",
             [] {},
             [&] {
                 EXPECT_EQ(ini.ReadString("only local", "KEY", "-"), "from the file");
                 EXPECT_FALSE(ini.ValueExists("Only Local", "Key"));
                 EXPECT_EQ(ini.Entries().Count(), 0u);
             }},
            {"a write goes to memory, the entry list and the file",
             [&] { ini.WriteString("Mail Status", "Columns", "a=1,b=2"); },
             [&] {
                 EXPECT_EQ(ini.ReadString("MAIL STATUS", "columns", ""), "a=1,b=2"); // "=" in the value kept whole
                 EXPECT_TRUE(ini.ValueExists("mail status", "COLUMNS"));
                 EXPECT_EQ(local->ReadString("Mail Status", "Columns", ""), "a=1,b=2");
                 ASSERT_NE(ini.Entries().GetEntry("mail status", "columns"), nullptr);
                 EXPECT_EQ(ini.Entries().GetEntry("Mail Status", "Columns")->GetRESTURI(),
                           "Configs(Context='HALL A',Entry='COLUMNS',Section='MAIL STATUS')");
                 EXPECT_TRUE(ini.Modified());
             }},
            {"the change reaches the service",
             [&] { ini.UpdateFile(); },
             [&] {
                 EXPECT_FALSE(ini.Modified());
                 EXPECT_EQ(Sql("select Section||'|'||Entry||'|'||Value from quorvel_Configs where Context='HALL A'"),
                           "MAIL STATUS|COLUMNS|a=1,b=2");
             }},
            {"another letter case names the same setting",
             [&] { ini.WriteString("mail STATUS", "columns", "c=3"); },
             [&] {
                 std::vector<std::string> lines;
                 ini.ReadSectionValues("Mail Status", lines);
                 EXPECT_EQ(lines, std::vector<std::string>{"Columns=c=3"});
                 EXPECT_EQ(ini.Entries().Count(), 1u);
             }},
            {"the same value again changes no entry but marks the file",
             [&] {
                 ini.UpdateFile();
                 ini.WriteString("Mail Status", "Columns", "c=3");
             },
             [&] {
                 EXPECT_TRUE(ini.Modified());
                 EXPECT_FALSE(ini.Entries().GetEntry("Mail Status", "Columns")->IsModified());
             }},
            {"deleting a key and erasing a section reach the file and the service",
             [&] {
                 ini.WriteString("Grid", "Width", "120");
                 ini.UpdateFile();
                 ini.DeleteKey("Mail Status", "Columns");
                 ini.EraseSection("GRID");
             },
             [&] {
                 EXPECT_FALSE(ini.SectionExists("Grid"));
                 EXPECT_EQ(ini.ReadString("Grid", "Width", "-"), "-");
                 EXPECT_EQ(local->ReadString("Grid", "Width", "-"), "-");
                 EXPECT_TRUE(ini.Modified());
                 ini.UpdateFile();
                 EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Context='HALL A'"), "0");
             }},
            {"a change left at the end is sent once",
             [&] { ini.WriteString("Grid", "Height", "40"); },
             [&] { EXPECT_TRUE(ini.Modified()); }},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            s.act();
            s.check();
        }
    }
    EXPECT_EQ(Sql("select Value from quorvel_Configs where Context='HALL A' and Entry='HEIGHT'"), "40");

    // The next start takes everything from the service, the erased keys gone.
    TUTF8IniFile fresh((dir / "other.ini").string());
    TRESTIniFile next(&module, fresh, "hall a");
    EXPECT_TRUE(next.Modified()); // the first poll tick sends it back
    EXPECT_EQ(next.ReadString("mail status", "columns", "-"), "-");
    EXPECT_EQ(next.ReadString("Grid", "Width", "-"), "-");
    EXPECT_EQ(fresh.ReadString("GRID", "HEIGHT", ""), "40"); // mirrored into the local file
    next.UpdateFile();
    EXPECT_FALSE(next.Modified());
}

TEST_F(RESTIniFileTest, GroupWithAnApostropheRoundTrips)
{
    JoinGroup("O'Neil's Group");
    {
        TRESTIniFile ini(&module, *local, "O'Neil's group");
        ini.WriteString("It's", "Don't", "won't");
        ini.UpdateFile();
        EXPECT_FALSE(ini.Modified());
        ini.WriteString("It's", "Don't", "will");
        ini.UpdateFile(); // an update at the address the service named
        EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(Sql("select Context||'|'||Section||'|'||Entry||'|'||Value from quorvel_Configs where Value='will'"),
              "O'NEIL'S GROUP|IT'S|DON'T|will");
    TUTF8IniFile fresh((dir / "other.ini").string());
    TRESTIniFile next(&module, fresh, "O'Neil's Group");
    EXPECT_EQ(next.ReadString("it's", "don't", ""), "will");
    EXPECT_EQ(next.Entries().Count(), 1u);
}

TEST_F(RESTIniFileTest, GroupsWithReservedCharactersRoundTrip)
{
    for (const std::string group : {"R+D", "Sales & Marketing", "Team #2", "Dept=1", "O'Neil = 1+1 & #3, a/b 50% ?"}) {
        SCOPED_TRACE(group);
        JoinGroup(group);
        {
            TRESTIniFile ini(&module, *local, group);
            ini.WriteString("Grid", "Width", "120");
            ini.UpdateFile();
            EXPECT_FALSE(ini.Modified());
            ini.WriteString("Grid", "Width", "140");
            ini.UpdateFile(); // a change at the setting's own address
            EXPECT_FALSE(ini.Modified());
        }
        std::string quoted;
        for (char c : UpperLinguistic(group))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        EXPECT_EQ(Sql("select Value from quorvel_Configs where Context='" + quoted + "' and Entry='WIDTH'"), "140");
        TUTF8IniFile fresh((dir / "other.ini").string());
        TRESTIniFile next(&module, fresh, group);
        EXPECT_EQ(next.ReadString("grid", "width", ""), "140");
        EXPECT_EQ(next.Entries().Count(), 1u);
        std::filesystem::remove(dir / "other.ini");
    }
}

TEST_F(RESTIniFileTest, SecretsStayLocal)
{
    JoinGroup("secretive");
    {
        TRESTIniFile ini(&module, *local, "secretive",
                         [](const std::string&, const std::string& name) { return name == "SMTP_PASSWORD"; });
        ini.WriteString("Authentication", "Password", "hunter2");
        ini.WriteString("Mail", "SMTP_PASSWORD", "hunter3");
        ini.WriteString("Mail", "SMTP_HOST", "mail.example");
        EXPECT_EQ(ini.ReadString("Mail", "SMTP_PASSWORD", ""), "hunter3");
        ini.UpdateFile();
    }
    EXPECT_EQ(Sql("select group_concat(Entry) from quorvel_Configs where Context='SECRETIVE'"), "SMTP_HOST");
    EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Value like 'hunter%'"), "0");
    // Nor is one taken from the service.
    Sql("insert into quorvel_Configs (Context, Section, Entry, Value) values ('SECRETIVE','AUTHENTICATION','USER','mallory')");
    TUTF8IniFile fresh((dir / "other.ini").string());
    TRESTIniFile next(&module, fresh, "secretive");
    EXPECT_EQ(next.ReadString("Authentication", "User", "none"), "none");
    EXPECT_EQ(next.ReadString("Mail", "SMTP_HOST", ""), "mail.example");
}

TEST_F(RESTIniFileTest, AFailedSendKeepsTheChangeForLater)
{
    JoinGroup("unlucky");
    TRESTIniFile ini(&module, *local, "unlucky");
    ini.WriteString("S", "K", "v1");
    const std::string url = module.RESTClient1.BaseURL;
    module.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // nobody listens there
    ini.UpdateFile();
    EXPECT_TRUE(ini.Modified());
    module.SetERESTOnline(false);
    ini.UpdateFile(); // offline: kept as well
    EXPECT_TRUE(ini.Modified());
    module.RESTClient1.BaseURL = url;
    module.SetERESTOnline(true);
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
    EXPECT_EQ(Sql("select Value from quorvel_Configs where Context='UNLUCKY'"), "v1");
}

// A setting the service refuses for good is told once and leaves the changes: nothing of
// it goes again, the service holds nothing of it, and the local file shows what it held
// before. Written again once the planner has the right, it is stored.
TEST_F(RESTIniFileTest, ARefusedSettingLeavesTheChanges)
{
    JoinGroup("mine");
    const struct {
        const char* group;
        const char* section;
        const char* entry;
    } cases[] = {
        {"theirs", "Grid", "Width"},                // another group's settings
        {"mine", "Mail", "SYS_SMTP_SERVER"},        // where the group's mail goes
        {"mine", "MailConfig", "SENDER"},           // the mail settings' own section
        {"mine", "Mail", "SYS_SMTP_TLS_NOVERIFY"}, // how its server is trusted
    };
    int told = 0;
    module.OnNotice = [&](const std::string&) { ++told; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.section + "/" + c.entry);
        told = 0;
        TUTF8IniFile file((dir / "refused.ini").string());
        TRESTIniFile ini(&module, file, c.group);
        ini.WriteString(c.section, c.entry, "evil.example");
        ini.UpdateFile();
        ini.UpdateFile();
        EXPECT_FALSE(ini.Modified());
        EXPECT_FALSE(ini.Unsent());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Value='evil.example'"), "0");
        EXPECT_EQ(ini.ReadString(c.section, c.entry, "(none)"), "(none)");
        EXPECT_EQ(file.ReadString(c.section, c.entry, "(none)"), "(none)");
        Sql("update quorvel_Users set Auth_admin=1 where User_id='PLANNER'");
        ini.WriteString(c.section, c.entry, "good.example");
        ini.UpdateFile();
        Sql("update quorvel_Users set Auth_admin=0 where User_id='PLANNER'");
        EXPECT_FALSE(ini.Modified());
        EXPECT_EQ(told, 1);
        EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Value='good.example' and Entry=upper('" +
                      std::string(c.entry) + "')"),
                  "1");
    }
    module.OnNotice = nullptr;
    // The planner's own group takes an ordinary setting.
    TUTF8IniFile file((dir / "own.ini").string());
    TRESTIniFile own(&module, file, "mine");
    own.WriteString("Grid", "Width", "80");
    own.UpdateFile();
    EXPECT_FALSE(own.Modified());
    EXPECT_EQ(Sql("select Value from quorvel_Configs where Context='MINE' and Entry='WIDTH'"), "80");
}

// Two planners of the group "hall": the other one talks to the service directly, this
// one through a proxy that can put something between its requests or lose an answer.
class TwoPlannersIniTest : public RESTIniFileTest {
protected:
    void SetUp() override
    {
        RESTIniFileTest::SetUp();
        JoinGroup("hall");
        Sql("update quorvel_Users set USER_GROUP='hall' where User_id='OTHER'");
        ASSERT_TRUE(otherModule.GoOnline(Server().URL, "other", "other-" + Server().Password))
            << otherModule.LastError();
        proxy = std::make_unique<testing::TFlakyProxy>(Server().URL);
        ASSERT_TRUE(myModule.GoOnline(proxy->URL, "planner", Server().Password)) << myModule.LastError();
    }
    TQVRESTModule otherModule;
    std::unique_ptr<testing::TFlakyProxy> proxy;
    TQVRESTModule myModule;
};

// Two planners of one group each write a setting the other writes too, and the other's
// row reaches the service first: before this planner reads the list, or between that
// read and its own write. A row that already holds what the planner wrote loses
// nothing of the planner's: it is stored, and nobody is asked about it.
TEST_F(TwoPlannersIniTest, TwoPlannersWritingASettingAlikeIsNoConflict)
{
    SetRESTModule(&myModule);
    const struct {
        const char* entry;
        const char* mine;
        const char* theirs;
        bool betweenReadAndWrite;
        const char* mineLater = nullptr; // written here while the batch is on its way
    } cases[] = {
        {"ShowTipOfTheDay", "1", "1", false},
        {"ShowTipOfTheDay", "1", "1", true},
        {"LastTip", "7", "7", true},
        {"LastSearch", "", "", true},
        {"LastSearch", "Anna", "anna", true}, // told: another letter case is another value
        {"LastSearch", "Anna", "Anna ", true},
        {"Width", "80", "120", true}, // another value is the other planner's: told
        {"Width", "80", "120", false}, // the same, read with the list before the send: told
        {"Width", "80", "120", true, "120"},
        {"Width", "80", "80", true, "120"}, // the planner's change since is refused: told
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string entry = c.entry + std::to_string(n++);
        const std::string last = c.mineLater ? c.mineLater : c.mine;
        const bool told = last != c.theirs;
        SCOPED_TRACE(entry + (c.betweenReadAndWrite ? ", stored between the read and the write" : ""));
        TUTF8IniFile theirFile((dir / "theirs.ini").string()), myFile((dir / "mine.ini").string());
        TRESTIniFile theirs(&otherModule, theirFile, "hall");
        TRESTIniFile mine(&myModule, myFile, "hall");
        mine.WriteString("Settings", entry, c.mine);
        theirs.WriteString("Settings", entry, c.theirs);
        const auto theirsSend = [&] {
            SetRESTModule(&otherModule);
            theirs.UpdateFile();
            SetRESTModule(&myModule);
        };
        if (c.betweenReadAndWrite)
            proxy->BeforeForwarding("$batch", [&] {
                theirsSend();
                if (c.mineLater)
                    mine.WriteString("Settings", entry, c.mineLater);
            });
        else
            theirsSend();
        std::string message;
        myModule.OnUnsentChanges = [&](const std::string& m, const std::vector<std::string>&) { message += m; };
        mine.UpdateFile();
        ASSERT_FALSE(theirs.Modified());
        EXPECT_EQ(!message.empty(), told) << message;
        EXPECT_EQ(myModule.RefusedChanges().size(), told ? 1u : 0u);
        EXPECT_EQ(myModule.HasPendingChanges(), told);
        EXPECT_EQ(Sql("select Value from quorvel_Configs where Entry=upper('" + entry + "')"), c.theirs);
        if (!told) {
            // Taken as stored, it is the planner's to change further, onto the row's version.
            EXPECT_EQ(mine.ReadString("Settings", entry, ""), last);
            mine.WriteString("Settings", entry, "later");
            mine.UpdateFile();
            EXPECT_TRUE(message.empty()) << message;
            EXPECT_FALSE(myModule.HasPendingChanges());
            EXPECT_EQ(Sql("select Value from quorvel_Configs where Entry=upper('" + entry + "')"), "later");
        }
        myModule.DiscardRefusedChanges();
        myModule.OnUnsentChanges = nullptr;
    }
}

// A setting made here meets another planner's row holding another value, read with the
// list: the planner is told once, and what follows settles it without a second telling,
// a request sent twice or a value of either planner lost unseen.
TEST_F(TwoPlannersIniTest, ASettingThatMetAnotherPlannersRowIsSettledOnce)
{
    enum class Then { SendAgain, Discard, WriteAgain, WriteTheirs };
    const struct {
        Then then;
        const char* shown; // what this planner reads afterwards
        const char* stored;
        bool pending;
        bool answerLost = false; // of the first send: the create goes again
    } cases[] = {
        {Then::SendAgain, "120", "120", true}, // shown as stored; the refused value is listed
        {Then::SendAgain, "120", "120", true, true},
        {Then::Discard, "120", "120", false},
        {Then::WriteAgain, "90", "90", false}, // written after seeing the other's: stored
        {Then::WriteTheirs, "120", "120", true}, // listed until the planner settles it
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string entry = "Met" + std::to_string(n++);
        SCOPED_TRACE(entry + (c.answerLost ? ", the first answer lost" : ""));
        TUTF8IniFile theirFile((dir / "theirs.ini").string()), myFile((dir / "mine.ini").string());
        TRESTIniFile theirs(&otherModule, theirFile, "hall");
        SetRESTModule(&myModule);
        TRESTIniFile mine(&myModule, myFile, "hall");
        theirs.WriteString("Settings", entry, "120");
        SetRESTModule(&otherModule);
        theirs.UpdateFile();
        SetRESTModule(&myModule);
        mine.WriteString("Settings", entry, "80");
        int told = 0;
        myModule.OnUnsentChanges = [&](const std::string& m, const std::vector<std::string>&) { told += !m.empty(); };
        if (c.answerLost) {
            proxy->DropAnswerOf("$batch");
            mine.UpdateFile();
            EXPECT_EQ(told, 0);
        }
        mine.UpdateFile();
        ASSERT_EQ(told, 1);
        ASSERT_EQ(myModule.RefusedChanges().size(), 1u);
        const int before = proxy->Requests;
        switch (c.then) {
        case Then::SendAgain:
            break;
        case Then::Discard:
            myModule.DiscardRefusedChanges();
            break;
        case Then::WriteAgain:
            mine.WriteString("Settings", entry, "90");
            break;
        case Then::WriteTheirs:
            mine.WriteString("Settings", entry, "120");
            break;
        }
        mine.UpdateFile();
        mine.UpdateFile();
        EXPECT_EQ(told, 1);
        EXPECT_EQ(mine.ReadString("Settings", entry, ""), c.shown);
        EXPECT_EQ(myFile.ReadString("SETTINGS", entry, ""), c.shown);
        EXPECT_EQ(Sql("select Value from quorvel_Configs where Entry=upper('" + entry + "')"), c.stored);
        EXPECT_EQ(myModule.HasPendingChanges(), c.pending);
        EXPECT_EQ(myModule.RefusedChanges().size(), c.pending ? 1u : 0u);
        EXPECT_EQ(myModule.QueuedCount(), 0u);
        EXPECT_LE(proxy->Requests - before, 4); // a list read and at most one write each
        // Both planners agree once the other reads again.
        TUTF8IniFile againFile((dir / "again.ini").string());
        SetRESTModule(&otherModule);
        TRESTIniFile again(&otherModule, againFile, "hall");
        EXPECT_EQ(again.ReadString("Settings", entry, ""), c.stored);
        SetRESTModule(&myModule);
        myModule.DiscardRefusedChanges();
        myModule.OnUnsentChanges = nullptr;
    }
    SetRESTModule(&module);
}

// A setting made here meets another planner's row and the read of that row fails once:
// the planner is told its value was refused. A value written after that is the
// planner's too: stored over the other's only once the planner was shown it (a poll
// ran between), else told, never dropped without a word.
TEST_F(TwoPlannersIniTest, ASettingWrittenAfterARefusalIsNotDroppedSilently)
{
    int n = 0;
    for (const bool pollBetween : {true, false}) {
        const std::string entry = "Zoom" + std::to_string(n++);
        SCOPED_TRACE(pollBetween ? "a poll between" : "written at once");
        TUTF8IniFile theirFile((dir / "theirs.ini").string()), myFile((dir / "mine.ini").string());
        SetRESTModule(&otherModule);
        TRESTIniFile theirs(&otherModule, theirFile, "hall");
        SetRESTModule(&myModule);
        TRESTIniFile mine(&myModule, myFile, "hall");
        SetRESTModule(&otherModule);
        theirs.WriteString("Settings", entry, "120");
        theirs.UpdateFile();
        SetRESTModule(&myModule);
        std::string told;
        int tellings = 0;
        myModule.OnUnsentChanges = [&](const std::string& m, const std::vector<std::string>&) {
            tellings += !m.empty();
            told += m;
        };
        mine.WriteString("Settings", entry, "80");
        proxy->FailOnce("GET /odata/v2/odata/Configs(");
        mine.UpdateFile();
        ASSERT_EQ(tellings, 1);
        if (pollBetween) {
            mine.UpdateFile();
            EXPECT_EQ(tellings, 1);
            EXPECT_EQ(mine.ReadString("Settings", entry, ""), "120");
        }
        mine.WriteString("Settings", entry, "90");
        mine.UpdateFile();
        mine.UpdateFile();
        const std::string stored = Sql("select Value from quorvel_Configs where Entry=upper('" + entry + "')");
        EXPECT_EQ(stored, pollBetween ? "90" : "120");
        EXPECT_EQ(tellings, pollBetween ? 1 : 2) << told;
        EXPECT_EQ(mine.ReadString("Settings", entry, ""), stored);
        EXPECT_EQ(myModule.RefusedChanges().size(), pollBetween ? 0u : 1u);
        myModule.DiscardRefusedChanges();
        myModule.OnUnsentChanges = nullptr;
    }
    SetRESTModule(&module);
}

// A row of the setting written by another program, its names in another letter case,
// is the same setting here: it is not stored a second time beside it.
TEST_F(RESTIniFileTest, ARowInAnotherLetterCaseIsTheSameSetting)
{
    JoinGroup("hall");
    const struct {
        const char* mine;
        const char* theirs;
    } cases[] = {{"80", "80"}, {"80", "120"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string entry = "Cased" + std::to_string(n++);
        SCOPED_TRACE(entry + " " + c.mine + "/" + c.theirs);
        TUTF8IniFile myFile((dir / "mine.ini").string());
        TRESTIniFile mine(&module, myFile, "hall");
        Sql("insert into quorvel_Configs (Context, Section, Entry, Value, Ts_create, Ts_modif, Created_by, "
            "Modified_by) values ('HALL', 'Settings', '" + entry + "', '" + c.theirs +
            "', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'other', 'other')");
        mine.WriteString("Settings", entry, c.mine);
        int told = 0;
        module.OnUnsentChanges = [&](const std::string& m, const std::vector<std::string>&) { told += !m.empty(); };
        mine.UpdateFile();
        mine.UpdateFile();
        EXPECT_EQ(Sql("select count(*) from quorvel_Configs where upper(Entry)=upper('" + entry + "')"), "1");
        EXPECT_EQ(told, std::string(c.mine) == c.theirs ? 0 : 1);
        EXPECT_EQ(mine.ReadString("Settings", entry, ""),
                  Sql("select Value from quorvel_Configs where upper(Entry)=upper('" + entry + "')"));
        module.DiscardRefusedChanges();
        module.OnUnsentChanges = nullptr;
    }
}

// A deleted key or erased section is gone here at once (the local file no longer
// answers for it), reaches the service (later, when the service was not there: counted
// as unsent until then) and is gone for a second program too; given up, it shows again.
TEST_F(RESTIniFileTest, ADeletionReachesTheServiceAndASecondProgram)
{
    JoinGroup("erasers");
    const struct {
        const char* what;
        bool section; // EraseSection, else DeleteKey
        bool offline; // when deleted and at the first send
        bool dropped = false;
    } cases[] = {
        {"a key", false, false},
        {"a section", true, false},
        {"a key, offline", false, true},
        {"a section, offline", true, true},
        {"a key, offline, given up", false, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string section = "Grid" + std::to_string(n++);
        TUTF8IniFile file((dir / (section + ".ini")).string());
        {
            TRESTIniFile ini(&module, file, "erasers");
            ini.WriteString(section, "Width", "120");
            ini.WriteString(section, "Height", "40");
            ini.UpdateFile();
        }
        file.WriteString(section, "OnlyHere", "x"); // a key the local file alone holds
        TRESTIniFile ini(&module, file, "erasers");
        ini.UpdateFile(); // the first poll
        module.SetERESTOnline(!c.offline);
        if (c.section)
            ini.EraseSection(section);
        else
            ini.DeleteKey(section, "width");
        const bool heightStays = !c.section;
        EXPECT_EQ(ini.ReadString(section, "Width", "-"), "-");
        EXPECT_EQ(file.ReadString(section, "Width", "-"), "-");
        EXPECT_EQ(ini.ReadString(section, "Height", "-"), heightStays ? "40" : "-");
        EXPECT_EQ(ini.ReadString(section, "OnlyHere", "-"), heightStays ? "x" : "-");
        ini.UpdateFile();
        const std::string count = "select count(*) from quorvel_Configs where Context='ERASERS' and Section=upper('" +
                                  section + "')";
        EXPECT_EQ(ini.Unsent(), c.offline);
        if (c.offline) {
            EXPECT_EQ(Sql(count), "2");
            module.SetERESTOnline(true);
            if (c.dropped) {
                ini.DropUnsent();
                EXPECT_FALSE(ini.Unsent());
                EXPECT_EQ(ini.ReadString(section, "Width", "-"), "120");
                EXPECT_EQ(file.ReadString(section, "Width", "-"), "120");
            }
            ini.UpdateFile();
        }
        EXPECT_FALSE(ini.Unsent());
        EXPECT_FALSE(module.HasPendingChanges());
        EXPECT_EQ(Sql(count), c.dropped ? "2" : heightStays ? "1" : "0");
        TUTF8IniFile other((dir / "other.ini").string());
        TRESTIniFile second(&module, other, "erasers");
        EXPECT_EQ(second.ReadString(section, "Width", "-"), c.dropped ? "120" : "-");
        EXPECT_EQ(second.ReadString(section, "Height", "-"), heightStays ? "40" : "-");
        std::filesystem::remove(dir / "other.ini");
    }
}

// A removal the service does not answer waits in the module's queue, counted as unsent,
// and goes with its next send; the row does not come back into the list meanwhile.
TEST_F(RESTIniFileTest, AnUnansweredDeletionWaitsInTheQueue)
{
    JoinGroup("unanswered");
    {
        TRESTIniFile ini(&module, *local, "unanswered");
        ini.WriteString("Grid", "Width", "120");
        ini.UpdateFile();
    }
    TRESTIniFile ini(&module, *local, "unanswered");
    ini.UpdateFile();
    const std::string url = module.RESTClient1.BaseURL;
    module.RESTClient1.BaseURL = "http://127.0.0.1:1/odata/"; // nobody listens there
    module.BackoffFirst = std::chrono::milliseconds(0);
    ini.DeleteKey("Grid", "Width");
    ini.UpdateFile();
    EXPECT_TRUE(module.HasPendingChanges());
    module.RESTClient1.BaseURL = url;
    ini.UpdateFile();
    EXPECT_EQ(ini.ReadString("Grid", "Width", "-"), "-");
    EXPECT_TRUE(module.FlushChanges(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(module.HasPendingChanges());
    EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Context='UNANSWERED'"), "0");
}

// Offline, the first send of a store with nothing changed by the planner (the service's
// copy, a setting kept local, a deletion of nothing) leaves nothing unsent.
TEST_F(RESTIniFileTest, NothingToSendIsNoUnsentChange)
{
    JoinGroup("idle");
    {
        TRESTIniFile ini(&module, *local, "idle");
        ini.WriteString("Grid", "Width", "120");
        ini.UpdateFile();
    }
    const std::function<void(TRESTIniFile&)> acts[] = {
        [](TRESTIniFile&) {},
        [](TRESTIniFile& ini) { ini.WriteString("Authentication", "User", "anna"); },
        [](TRESTIniFile& ini) { ini.WriteString("Mail", "SMTP_PASSWORD", "hunter2"); },
        [](TRESTIniFile& ini) { ini.DeleteKey("Authentication", "User"); },
        [](TRESTIniFile& ini) { ini.DeleteKey("Grid", "NoSuchKey"); },
        [](TRESTIniFile& ini) { ini.EraseSection("Authentication"); },
        [](TRESTIniFile& ini) { ini.WriteString("Grid", "Width", "120"); }, // the same value
    };
    int n = 0;
    for (const auto& act : acts) {
        SCOPED_TRACE(n++);
        module.SetERESTOnline(true);
        TRESTIniFile ini(&module, *local, "idle",
                         [](const std::string&, const std::string& name) { return name == "SMTP_PASSWORD"; });
        module.SetERESTOnline(false);
        act(ini);
        ini.UpdateFile();
        EXPECT_FALSE(ini.Unsent());
        module.SetERESTOnline(true);
        ini.UpdateFile();
        EXPECT_FALSE(ini.Unsent());
        EXPECT_FALSE(module.HasPendingChanges());
    }
}

// Values of any content one program writes a second reads the same, through the service
// and through its local file; one the local file cannot hold is refused with a message
// and changes nothing, here or on the service.
TEST_F(RESTIniFileTest, ValuesRoundTripThroughServiceAndFile)
{
    JoinGroup("values");
    const std::string values[] = {
        "", "a=b=c", "[Section]", "[", "]x[", ";not a comment", "Grüße aus Köln, Straße ÄÖÜ ß €",
        std::string(10000, 'x') + "é", " blanks at both ends ", "\"quoted\"", "'single'", "tab\there", "#hash",
        "50% & ? / \\ ' \"",
    };
    {
        TRESTIniFile ini(&module, *local, "values");
        for (size_t i = 0; i < std::size(values); ++i)
            ini.WriteString("Values", "V" + std::to_string(i), values[i]);
        for (const std::string broken : {"line\nbreak", "cr\rreturn"}) {
            EXPECT_THROW(ini.WriteString("Values", "Broken", broken), std::exception);
            EXPECT_EQ(ini.ReadString("Values", "Broken", "-"), "-");
            EXPECT_EQ(ini.Entries().GetEntry("Values", "Broken"), nullptr);
        }
        ini.UpdateFile();
        EXPECT_FALSE(ini.Unsent());
    }
    EXPECT_EQ(Sql("select count(*) from quorvel_Configs where Context='VALUES'"), std::to_string(std::size(values)));
    TUTF8IniFile other((dir / "other.ini").string());
    TRESTIniFile second(&module, other, "values");
    TUTF8IniFile firstFile((dir / "qvuser.ini").string());
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        const std::string key = "V" + std::to_string(i);
        EXPECT_EQ(second.ReadString("Values", key, "-"), values[i]);
        EXPECT_EQ(other.ReadString("Values", key, "-"), values[i]);
        EXPECT_EQ(firstFile.ReadString("Values", key, "-"), values[i]);
    }
}

// A value another program stored that the local file cannot hold (a line break) is
// read all the same; the other settings load and mirror as usual.
TEST_F(RESTIniFileTest, AServiceValueTheFileCannotHoldStillLoads)
{
    JoinGroup("breaks");
    Sql("insert into quorvel_Configs (Context, Section, Entry, Value, Ts_create, Ts_modif, Created_by, Modified_by) "
        "values ('BREAKS','NOTES','TEXT','two' || char(10) || 'lines', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'other', 'other'), ('BREAKS','GRID','WIDTH','80', "
        "strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'other', 'other')");
    std::unique_ptr<TRESTIniFile> ini;
    ASSERT_NO_THROW(ini = std::make_unique<TRESTIniFile>(&module, *local, "breaks"));
    EXPECT_EQ(ini->ReadString("Notes", "Text", "-"), "two\nlines");
    EXPECT_EQ(ini->ReadString("Grid", "Width", "-"), "80");
    EXPECT_EQ(local->ReadString("Grid", "Width", "-"), "80");
    ini->UpdateFile();
    EXPECT_FALSE(ini->Unsent());
    EXPECT_FALSE(module.HasPendingChanges());
}

TEST(RESTIniFileOffline, WithoutServiceTheFileServesAlone)
{
    auto dir = testing::MakeTempFolder("restini-offline");
    {
        TUTF8IniFile local((dir / "qvuser.ini").string());
        TRESTIniFile ini(nullptr, local, "x");
        ini.WriteString("A", "B", "c");
        EXPECT_TRUE(ini.Modified());
        ini.UpdateFile();
        EXPECT_FALSE(ini.Modified());
        EXPECT_EQ(local.ReadString("A", "B", ""), "c");
        ini.SetStrings({"; comment", "[ sec ]", " k = v=w ", "", "[Other]", "x=1"});
        std::vector<std::string> lines;
        ini.GetStrings(lines);
        EXPECT_EQ(lines, (std::vector<std::string>{"[SEC]", "k=v=w", "", "[OTHER]", "x=1", ""}));
        EXPECT_EQ(local.ReadString("SEC", "k", "-"), "-"); // parsed content is not mirrored

        // Names match in any case until the file is made case-sensitive; then a section
        // matches only as stored (upper case) and a key only as written.
        struct Case {
            bool sensitive;
            const char* section;
            const char* key;
            const char* expected;
        };
        for (const Case& c : {Case{false, "sec", "K", "v=w"}, Case{true, "SEC", "k", "v=w"},
                              Case{true, "sec", "k", "none"}, Case{true, "SEC", "K", "none"}}) {
            ini.SetCaseSensitive(c.sensitive);
            EXPECT_EQ(ini.ReadString(c.section, c.key, "none"), c.expected) << c.sensitive << c.section << c.key;
        }
        ini.EraseSection("sec"); // case-sensitive: not the stored "SEC"
        EXPECT_EQ(ini.ReadString("SEC", "k", "none"), "v=w");
        ini.SetCaseSensitive(false);
        ini.EraseSection("sec");
        EXPECT_EQ(ini.ReadString("SEC", "k", "none"), "none");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace qv
