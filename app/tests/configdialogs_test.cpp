// The settings dialog (fixed auto-save folder checked and created, sections written and
// reloaded) and the mail settings dialog (sections rewritten and read back, passwords
// only in the user's 0600 secrets file, the mail subsystem told at once).

#include "support/appfixture.h"

#include "app/configform.h"
#include "app/importconfig.h"
#include "app/mailconfigform.h"
#include "app/shellsettings.h"
#include "core/dataset.h"
#include "core/inifiles.h"
#include "core/paths.h"
#include "drawing/graphics.h"
#include "event/eventdata.h"
#include "event/rooms.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "seating/genetic.h"
#include "seating/guestseater.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <set>
#include <filesystem>
#include <sys/stat.h>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// QV_BINARY_DIR must be set in the environment: getenv gives a null pointer otherwise, and a
// std::string can't be built from one.
std::string PngPath(const std::string& name) { return std::string(std::getenv("QV_BINARY_DIR")) + "/" + name; }

// Each test installs its own ShellModalRunner, which receives the finished dialog in place of
// exec(). The runner edits the form's local data, triggers the OK or Cancel action and returns, so
// no dialog waits for a user and the trigger that opened it carries on at once.
class ConfigDialogsTest : public TAppTest {
protected:
    void TearDown() override
    {
        // Both hooks are reached through global functions and outlive a test, while the lambdas
        // put there capture the test's locals by reference. They are replaced before the base
        // class tears down, so that no later dialog calls into a finished test.
        ShellModalRunner() = [](QDialog& d) { return d.exec(); };
        MailSettingsUpdate() = nullptr;
        TAppTest::TearDown();
    }
    bool HasSystemField(const std::string& name)
    {
        // The found flag tells a field that is absent from one that is present but empty, which
        // the returned value alone would not show.
        bool found = false;
        Form->SystemData().GetField(name, found);
        return found;
    }
    // Reads the file from disk again on each call, so a test sees what was really written and can
    // compare the text before and after a dialog.
    std::string UserIni() { return ReadAll(GetUserConfigPath("qvuser.ini")); }
    void Shot(QDialog& d, const char* name)
    {
        d.show();
        // Lets Qt handle the pending show, layout and paint events before the widget is grabbed.
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().save(QString::fromStdString(PngPath(name))));
    }
};

// OK with a fixed auto-save folder: empty asks for it, an existing one is taken, a
// missing one is created when the user agrees; the dialog stays while it is not.
TEST_F(ConfigDialogsTest, StaticAutoSaveFolderFlow)
{
    const std::string exists = Path("autosave-here");
    fs::create_directories(exists);
    // A regular file where a parent directory would be needed: creating "plainfile/sub" must fail
    // even though the user agrees.
    const std::string blocker = Path("plainfile");
    WriteAll(blocker, "x");
    // One row is one press of OK: agree is the answer given to the create question, closes is
    // whether the dialog may go away afterwards.
    struct Case {
        const char* name;
        std::string location, path;
        bool agree;
        bool closes;
        std::string asked;  // prompt id shown, empty for none
    };
    // The order matters: "declined" and "created" use the same path, and the first must leave it
    // missing or the second would have nothing to ask. The varying case of "static" checks that
    // the location is matched without regard to case.
    const Case cases[] = {
        {"not static", "DEFAULT", "", false, true, ""},
        {"empty", "static", "", false, false, "FIELD_MANDATORY"},
        {"exists", "STATIC", exists, false, true, ""},
        {"declined", "STATIC", Path("new/deeper"), false, false, "CONFIRM_DIR_CREATE"},
        {"created", "Static", Path("new/deeper"), true, true, "CONFIRM_DIR_CREATE"},
        {"fails", "STATIC", blocker + "/sub", true, false, "DIR_CREATE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each row, so a path applied by the row before can't pass for this row's
        // result.
        Form->SystemData().SetField("SYS_AUTOSAVEPATH", "before");
        std::vector<std::string> asked;
        int result = 0;
        // Runs inside the trigger below, so the captured locals and the current row are still
        // alive.
        ShellModalRunner() = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TConfigForm1&>(d);
            // The three prompts are replaced by recorders, so no message box blocks the run. This
            // one also keeps the argument, which is why the check further down compares only the
            // start of the entry.
            dialog.Inform = [&](const std::string& id, const std::string& arg) { asked.push_back(id + ":" + arg); };
            dialog.AskOkCancel = [&](const std::string& id, const std::string&) {
                asked.push_back(id);
                return c.agree;
            };
            dialog.ShowErrorPrompt = [&](const std::string& id, const std::string&) { asked.push_back(id); };
            TGenericDataSet& local = *dialog.Form()->localdata();
            local.SetField("SYS_AUTOSAVELOCATION", c.location);
            local.SetField("SYS_AUTOSAVEPATH", c.path);
            // The values were set in the data set and not typed into widgets, so the form is
            // marked modified by hand.
            dialog.Form()->SetModified(true);
            // 0 is QDialog::Rejected, so a dialog that refuses to close reads as not accepted.
            d.setResult(0);
            dialog.Action("CLOSE_OK")->trigger();
            result = d.result();
            return result;
        };
        // A disabled QAction ignores trigger(), and the runner would then never be called.
        ASSERT_TRUE(Form->FindAction("SYSCONFIG")->isEnabled());
        Form->FindAction("SYSCONFIG")->trigger();
        EXPECT_EQ(result == QDialog::Accepted, c.closes);
        // "not static" closes and so applies its empty path, while "declined" must still show
        // "before".
        EXPECT_EQ(Form->SystemData().GetField("SYS_AUTOSAVEPATH"), c.closes ? c.path : "before")
            << "applied only on closing";
        // The fatal check protects asked.back() below from an empty vector.
        if (c.asked.empty())
            EXPECT_TRUE(asked.empty());
        else
            ASSERT_FALSE(asked.empty()) << "nothing asked";
        // Only the last prompt counts, compared by prefix: "FIELD_MANDATORY:..." is cut to the 15
        // characters of the expected id.
        if (!c.asked.empty())
            EXPECT_EQ(asked.back().substr(0, c.asked.size()), c.asked);
    }
    // Both levels, "new" and "deeper", have to be created. The last row does not close, so the
    // file still holds the path from the "created" row.
    EXPECT_TRUE(fs::is_directory(Path("new/deeper")));
    EXPECT_NE(UserIni().find("SYS_AUTOSAVEPATH=" + Path("new/deeper")), std::string::npos)
        << "the sections are written on OK";
}

TEST_F(ConfigDialogsTest, EmptyPathNamesTheFieldAndCancelAppliesNothing)
{
    std::string info;
    ShellModalRunner() = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TConfigForm1&>(d);
        dialog.Inform = [&](const std::string& id, const std::string& arg) { info = id + ":" + arg; };
        for (const char* f : {"SYS_AUTOSAVE", "SYS_AUTOSAVELOCATION", "SYS_SEATWIDTH"}) {
            // The path itself is left unset here, so choosing STATIC makes OK ask for it.
            dialog.Form()->localdata()->SetField(f, std::string(f) == "SYS_AUTOSAVE"           ? "1"
                                                    : std::string(f) == "SYS_SEATWIDTH" ? "90cm"
                                                                                          : "STATIC");
            dialog.Form()->updatefield(f, false);
        }
        dialog.Form()->SetModified(true);
        // OK is refused and the dialog stays open, which lets the same dialog be captured and then
        // cancelled.
        dialog.Action("CLOSE_OK")->trigger();
        Shot(d, "app_config.png");
        dialog.Action("CLOSE_CANCEL")->trigger();
        return d.result();
    };
    Form->FindAction("SYSCONFIG")->trigger();
    // The argument is the field's readable label, not its SYS_ name.
    EXPECT_EQ(info, "FIELD_MANDATORY:Auto-Save file path");
    // The 90cm went into the form's local data only; the system data keeps its earlier value.
    EXPECT_EQ(Form->SystemData().GetField("SYS_SEATWIDTH"), "60cm");
}

// Confirming hands every mail setting to the mail subsystem at once; the password goes
// to the 0600 secrets file only and is shown (masked) the next time.
TEST_F(ConfigDialogsTest, MailSettingsKeepPasswordsInTheSecretsFile)
{
    int updates = 0;
    std::string portSeen;
    // Checked from within the callback, because the order counts: the new port must already be in
    // the system data when the mail subsystem is told, and the password must not be there.
    MailSettingsUpdate() = [&] {
        ++updates;
        portSeen = Form->SystemData().GetField("SYS_SMTP_PORT");
        EXPECT_FALSE(HasSystemField("SYS_SMTP_PASSWORD"));
    };
    // Cleared first, so the flag found set afterwards comes from the dialog.
    Form->SetEModified(false);
    ShellModalRunner() = [](QDialog& d) {
        auto& dialog = dynamic_cast<TMailConfigForm&>(d);
        TGenericDataSet& local = *dialog.Form()->localdata();
        local.SetField("SYS_SMTP_SERVER", "smtp.example.org");
        local.SetField("SYS_SMTP_PORT", "2525");
        local.SetField("SYS_SMTP_USERNAME", "mailer");
        local.SetField("SYS_SMTP_PASSWORD", "s3cret-Pw");
        local.SetField("SYS_DOCXAPI_PASSWORD", "docx-Pw");
        dialog.Form()->SetModified(true);
        dialog.Action("CLOSE_OK")->trigger();
        return d.result();
    };
    // MailConfigDialog() gives a callable that has to be set before it is called; the second pair
    // of parentheses opens the dialog and returns whether it was confirmed.
    ASSERT_TRUE(MailConfigDialog());
    EXPECT_TRUE(MailConfigDialog()());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(portSeen, "2525");
    EXPECT_TRUE(Form->GetEModified());

    const std::string ini = UserIni();
    EXPECT_NE(ini.find("[MailConfig]"), std::string::npos);
    EXPECT_NE(ini.find("SYS_SMTP_PORT=2525"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("s3cret-Pw"), std::string::npos) << "no password in the settings";
    // Searching for the key part as well catches a password entry written without its value.
    EXPECT_EQ(ini.find("PASSWORD"), std::string::npos);
    EXPECT_FALSE(HasSystemField("SYS_SMTP_PASSWORD"));
    EXPECT_EQ(Form->Secrets().Get("SYS_SMTP_PASSWORD"), "s3cret-Pw");
    EXPECT_EQ(Form->Secrets().Get("SYS_DOCXAPI_PASSWORD"), "docx-Pw");
    struct stat st {};
    ASSERT_EQ(::stat(Form->Secrets().FileName().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Opened again: the stored password is in the form, masked; unchanged it stays.
    std::string shown;
    ShellModalRunner() = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TMailConfigForm&>(d);
        // The system data has no such field, so the form must have been filled from the secrets
        // file.
        shown = dialog.Form()->localdata()->GetField("SYS_SMTP_PASSWORD");
        Shot(d, "app_mail_config.png");
        dialog.Action("CLOSE_OK")->trigger();
        return d.result();
    };
    EXPECT_TRUE(MailConfigDialog()());
    EXPECT_EQ(shown, "s3cret-Pw");
    EXPECT_EQ(Form->Secrets().Get("SYS_SMTP_PASSWORD"), "s3cret-Pw");
    // The second OK tells the subsystem again, although nothing was edited.
    EXPECT_EQ(updates, 2);
}

// OK without a change still rewrites both sections and marks the event modified;
// Cancel changes nothing.
TEST_F(ConfigDialogsTest, MailSettingsRewrittenOnOkAndUntouchedOnCancel)
{
    Form->SystemData().SetField("SYS_MAIL_FROM_ADDR", "office@example.org");
    Form->SetEModified(false);
    ShellModalRunner() = [](QDialog& d) {
        dynamic_cast<TMailConfigForm&>(d).Action("CLOSE_OK")->trigger();
        return d.result();
    };
    EXPECT_TRUE(MailConfigDialog()());
    EXPECT_NE(UserIni().find("SYS_MAIL_FROM_ADDR=office@example.org"), std::string::npos);
    EXPECT_NE(UserIni().find("[DocxConfig]"), std::string::npos);
    EXPECT_TRUE(Form->GetEModified());

    // The whole file is kept for comparison, so a Cancel that rewrote a section with other content
    // would show up.
    const std::string before = UserIni();
    Form->SetEModified(false);
    ShellModalRunner() = [](QDialog& d) {
        auto& dialog = dynamic_cast<TMailConfigForm&>(d);
        dialog.Form()->localdata()->SetField("SYS_MAIL_FROM_ADDR", "other@example.org");
        dialog.Form()->localdata()->SetField("SYS_SMTP_PASSWORD", "never");
        dialog.Form()->SetModified(true);
        dialog.Action("CLOSE_CANCEL")->trigger();
        return d.result();
    };
    EXPECT_FALSE(MailConfigDialog()());
    EXPECT_EQ(UserIni(), before);
    EXPECT_EQ(Form->SystemData().GetField("SYS_MAIL_FROM_ADDR"), "office@example.org");
    EXPECT_EQ(Form->Secrets().Get("SYS_SMTP_PASSWORD"), "");
    EXPECT_FALSE(Form->GetEModified());
}

} // namespace

namespace {

// The applied colours reach the shared name-label brush (always opaque) and grid pen.
TEST_F(ConfigDialogsTest, AppliedColoursReachTheSharedBrushAndPen)
{
    // Both shared objects are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(NameLabelBrush && GridPen);
    struct Case {
        const char* label;
        TQVColor expected;
    };
    // Colours are alpha, red, green, blue: "#40112233" has its alpha 40 replaced by FF, giving
    // 0xFF112233. Text that is no colour, or no text, gives 0xFF000080, which must also replace
    // the colour left by the first row.
    for (const Case& c : {Case{"#40112233", 0xFF112233u}, Case{"no colour", 0xFF000080u}, Case{"", 0xFF000080u}}) {
        SCOPED_TRACE(c.label);
        ShellModalRunner() = [&c](QDialog& d) {
            auto& dialog = dynamic_cast<TConfigForm1&>(d);
            dialog.Form()->localdata()->SetField("SYS_COLOR_NAMELABEL", c.label);
            dialog.Form()->localdata()->SetField("SYS_COLOR_GRID", "#20304050");
            dialog.Form()->SetModified(true);
            dialog.Action("CLOSE_OK")->trigger();
            return d.result();
        };
        Form->FindAction("SYSCONFIG")->trigger();
        EXPECT_EQ(NameLabelBrush->GetColor(), c.expected);
        // The pen keeps its alpha of 20, unlike the brush.
        EXPECT_EQ(GridPen->GetColor(), 0x20304050u);
    }
}

} // namespace

// The Groups choice as the dialog stores it: six groups of eight, no relations, seated by
// each engine on six round tables of ten, where every group fits one table.
TEST_F(ConfigDialogsTest, GroupsChoiceSeatsTheGroupsAsItSays)
{
    TQV_Event& ev = *Form->Event();
    std::vector<TQV_Guest*> guests;
    for (int i = 0; i < 48; ++i) {
        guests.push_back(ev.AddNewGuest());
        guests.back()->GetDataset()->SetField("FIRSTNAME", "Guest" + std::to_string(i));
        // Guest i joins group i % 6, so group0 holds guests 0, 6, 12 up to 42, eight in all.
        ev.AddGuestToGroupByID("group" + std::to_string(i % 6), guests.back());
    }
    TQV_Group* room = EventRooms(&ev)->AddRoom("Hall");
    std::vector<TQV_Object*> tables;
    for (int t = 0; t < 6; ++t) {
        tables.push_back(room->AddChild(TableFactory().CreateRoundTable(10, 150, "", false)));
        // Three tables to a row, 400 apart: table 4 lands at (400, 400).
        tables.back()->MoveAbsolute((t % 3) * 400, (t / 3) * 400);
    }
    room->CalcCenterPoints();
    // Counts the groups whose members all sit at one table. An unseated member adds a null entry
    // to the set, so a group that is partly or wholly unseated does not count.
    auto wholeGroups = [&] {
        int whole = 0;
        for (int grp = 0; grp < 6; ++grp) {
            std::set<TQV_Object*> at;
            for (int i = grp; i < 48; i += 6)
                at.insert(guests[size_t(i)]->GetSeat() ? guests[size_t(i)]->GetSeat()->GetParent() : nullptr);
            whole += at.size() == 1 && *at.begin() != nullptr;
        }
        return whole;
    };
    // Held together, each group takes a table of its own (the fill in seat order left two
    // seats at each of five tables, where the last group's members landed).
    struct Case {
        // The number of whole groups must lie between minWhole and maxWhole: none when splitting
        // is allowed, all six when groups are kept together.
        const char* choice;
        int minWhole, maxWhole;
        const char* stored;  // in the settings file, as the dialog always wrote it
    } cases[] = {{"Groups may be split", 0, 0, "1"}, {"Keep groups together", 6, 6, "0"}};
    for (const Case& c : cases)
        for (const bool genetic : {false, true}) {
            SCOPED_TRACE(std::string(c.choice) + (genetic ? ", optimiser" : ", quick seater"));
            ShellModalRunner() = [&](QDialog& d) {
                auto* combo = d.findChild<QComboBox*>("SYS_GROUP_COHESION_PREF");
                // ASSERT_NE returns without a value and can't be used in a lambda that returns
                // one, hence the non-fatal check followed by the if.
                EXPECT_NE(combo, nullptr);
                if (combo)
                    combo->setCurrentIndex(combo->findText(c.choice));
                dynamic_cast<TConfigForm1&>(d).Action("CLOSE_OK")->trigger();
                return d.result();
            };
            Form->FindAction("SYSCONFIG")->trigger();
            EXPECT_NE(UserIni().find(std::string("SYS_GROUP_COHESION_PREF=") + c.stored), std::string::npos) << UserIni();
            // The seating of the previous run is cleared, otherwise it would be counted as the
            // result of this one.
            for (TQV_Guest* g : guests)
                if (TQV_Seat* s = g->GetSeat())
                    s->ClearSeat();
            // A fixed seed, set anew for each run, keeps the outcome repeatable. The run holds a
            // pointer to the generator, which must outlive it.
            TSeatingRandom rng(5);
            const TSeatingRun run{nullptr, &rng, {}};
            if (genetic)
                GeneticSeatGuestsInRoom(room, guests, true, false, run);
            else
                AutoSeatGuestsInRoom(room, guests, true, false, run);
            // Everyone must have a seat, so a low count of whole groups means split groups and not
            // missing guests.
            EXPECT_EQ(std::count_if(guests.begin(), guests.end(), [](TQV_Guest* g) { return g->GetSeat() != nullptr; }), 48);
            EXPECT_GE(wholeGroups(), c.minWhole);
            EXPECT_LE(wholeGroups(), c.maxWhole);
        }
}

// A settings file keeps meaning what its planner chose in the dialog: 0 "Keep groups
// together", 1 "Groups may be split"; a cohesion set by hand stays; none keeps the default.
TEST_F(ConfigDialogsTest, GroupsChoiceFromAnEarlierSettingsFile)
{
    // Pairs of stored text and the cohesion expected after loading. The empty text stands for a
    // file without the key.
    const std::pair<const char*, const char*> cases[] = {{"0", "3"}, {"1", "0"}, {"6", "6"}, {"", "3"}};
    for (const auto& [stored, cohesion] : cases) {
        SCOPED_TRACE(stored);
        // Without this the 6 of the third row would still be in memory when the row without a key
        // is loaded.
        Form->SystemData().SetField("SYS_GROUP_COHESION_PREF", "3");
        if (*stored)
            Form->UserSettings().WriteString("Settings2", "SYS_GROUP_COHESION_PREF", stored);
        else
            Form->UserSettings().DeleteKey("Settings2", "SYS_GROUP_COHESION_PREF");
        Form->LoadSystemSettings();
        EXPECT_EQ(Form->SystemData().GetField("SYS_GROUP_COHESION_PREF"), cohesion);
        // Saving has to undo the translation done on loading. Cohesion 0 written plainly as "0"
        // would be read back as 3, so it has to go out as "1".
        Form->SaveSystemSettings();
        Form->LoadSystemSettings();
        EXPECT_EQ(Form->SystemData().GetField("SYS_GROUP_COHESION_PREF"), cohesion) << "written and read back";
    }
}
