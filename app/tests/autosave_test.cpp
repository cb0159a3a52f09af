// Automatic copies: the timer interval, rotation of the numbered copies and their
// folder, and what happens when a copy cannot be written.

#include "app/autosave.h"
#include "appfixture.h"
#include "event/eventdata.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace qv::testing {

// Runs automatic saving through the fixture's main form: settings go in as text fields, a change
// is marked, DoAutoSave is called by hand, and the files and flags are then checked. Two flags are
// kept apart: the event's modified flag, which a copy leaves set, and the auto-save flag, which a
// written copy clears and a failed one leaves set. GetAutoSaveFileName names the next copy without
// writing it, so tests read it before DoAutoSave to learn which file will appear.
TEST(AutoSaveInterval, MinutesToTheTimer)
{
    // Five minutes times 60000 give 300000 ms. The last row is cut to the largest whole number of
    // minutes that fits an int32_t: 2147483647 / 60000 is 35791, so 2147460000 ms. A result of 0
    // stands for no automatic copies.
    struct Case {
        const char* on;
        const char* minutes;
        int32_t ms;
    } cases[] = {
        {"1", "5", 300000}, {"1", "0", 0}, {"1", "", 0}, {"1", "abc", 0}, {"1", "-3", 0},
        {"0", "5", 0},      {"1", "99999999", (std::numeric_limits<int32_t>::max() / 60000) * 60000},
    };
    for (const Case& c : cases) {
        TGenericDataSet sys;
        sys.SetField("SYS_AUTOSAVE", c.on);
        sys.SetField("SYS_AUTOSAVEINTERVAL", c.minutes);
        EXPECT_EQ(AutoSaveIntervalMs(ReadAutoSaveSettings(sys)), c.ms) << c.on << " " << c.minutes;
    }
}

class AutoSaveTest : public TAppTest {
protected:
    void Change()
    {
        Form->Event()->AddNewGuest();
        Form->SetEModified(true);
    }
};

TEST_F(AutoSaveTest, CopiesRotateBesideTheEvent)
{
    const std::string f = WriteEvent("party.qve", {"A|B"});
    Form->OpenEventFile(f);
    Form->SystemData().SetField("SYS_AUTOSAVECOPIES", "3");
    const fs::path folder = Home / "Quorvel Auto-Save";
    std::vector<std::string> written;
    // Four rounds against a limit of three copies: the numbers run 1, 2, 3 and then return to 1,
    // overwriting the first copy.
    for (int i = 0; i < 4; ++i) {
        Change();
        const std::string next = Form->GetAutoSaveFileName();
        written.push_back(fs::path(next).filename().string());
        Form->DoAutoSave();
        // A missing copy has to end the test here, because last_write_time throws on a path that
        // does not exist.
        ASSERT_TRUE(fs::exists(next));
        // Each copy is visibly newer than the one before.
        fs::last_write_time(next, fs::file_time_type::clock::now() + std::chrono::seconds(i));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"party-1.qve", "party-2.qve", "party-3.qve", "party-1.qve"}));
    EXPECT_EQ(fs::path(Form->GetAutoSaveFileName()).parent_path(), folder);
    EXPECT_TRUE(Form->GetEModified()) << "a copy is no save";
    EXPECT_FALSE(Form->Event()->GetAutoSaveModified());
}

TEST_F(AutoSaveTest, NothingChangedNothingWritten)
{
    Form->SystemData().SetField("SYS_AUTOSAVECOPIES", "3");
    Form->Event()->SetModified(false);
    Form->DoAutoSave();
    Form->SetEModified(true);
    Form->DoAutoSave();
    const std::string copy = Form->GetAutoSaveFileName();  // the next number: 2
    Form->DoAutoSave();  // unchanged since the copy
    // Had the last call written a copy, this number would be taken and the next name would have
    // moved on.
    EXPECT_EQ(Form->GetAutoSaveFileName(), copy);
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(AutoSaveTest, NewEventsAndTheFixedFolder)
{
    Form->SystemData().SetField("QVE_DATADIR", Path("data"));
    EXPECT_EQ(Form->GetAutoSaveFileName(), Path("data/Quorvel Auto-Save/NewEvent-1.qve"));
    // The fixed folder is used as it is, without a subfolder, but only if it exists; an absent one
    // falls back to the data folder.
    fs::create_directories(Path("fixed"));
    Form->SystemData().SetField("SYS_AUTOSAVELOCATION", "static");
    Form->SystemData().SetField("SYS_AUTOSAVEPATH", Path("fixed"));
    EXPECT_EQ(Form->GetAutoSaveFileName(), Path("fixed/NewEvent-1.qve"));
    Form->SystemData().SetField("SYS_AUTOSAVEPATH", Path("absent"));
    EXPECT_EQ(Form->GetAutoSaveFileName(), Path("data/Quorvel Auto-Save/NewEvent-1.qve"));
}

TEST_F(AutoSaveTest, AFailedCopyIsReportedAndTriedAgain)
{
    WriteAll(Path("plainfile"), "x");
    // A plain file named as the data folder makes every copy fail.
    Form->SystemData().SetField("QVE_DATADIR", Path("plainfile"));
    Change();
    Form->DoAutoSave();
    EXPECT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_TRUE(Form->Event()->GetAutoSaveModified());
    Form->SystemData().SetField("QVE_DATADIR", Path("data"));
    // No new change is made before this call: the flag kept by the failure is enough to have the
    // copy written.
    Form->DoAutoSave();
    EXPECT_TRUE(fs::exists(Path("data/Quorvel Auto-Save/NewEvent-1.qve")));
    EXPECT_FALSE(Form->Event()->GetAutoSaveModified());
}

TEST_F(AutoSaveTest, TheTimerFollowsTheSettings)
{
    Form->SystemData().SetField("SYS_AUTOSAVE", "1");
    Form->SystemData().SetField("SYS_AUTOSAVEINTERVAL", "2");
    Form->SystemSettingChanged("SYS_AUTOSAVEINTERVAL");
    EXPECT_TRUE(Form->AutoSaveTimer().isActive());
    EXPECT_EQ(Form->AutoSaveTimer().interval(), 120000);
    Form->SystemData().SetField("SYS_AUTOSAVE", "0");
    Form->SystemSettingChanged("SYS_AUTOSAVE");
    EXPECT_FALSE(Form->AutoSaveTimer().isActive());
}

} // namespace qv::testing

namespace qv::testing {

TEST_F(AutoSaveTest, AContainerGetsItsOwnCopyAndTheFile)
{
    Form->Event()->AddNewGuest()->GetDataset()->SetField("FIRSTNAME", "Saved");
    Form->SetEModified(true);
    Dialogs->Files = {Path("box.qvex")};
    Form->FindAction("SAVEEVENTAS")->trigger();
    ASSERT_TRUE(Form->ExtendedFormat());
    // Each store gets a different name, so the text found tells whether the save or the copy wrote
    // it.
    Form->Event()->GetGuestList().GetGuest(0)->GetDataset()->SetField("FIRSTNAME", "Copied");
    Form->SetEModified(true);
    Form->DoAutoSave();
    // Needs the sqlite3 command line tool; its output goes through a file because std::system
    // returns a status and no text.
    const auto sql = [&](const std::string& q) {
        const std::string cmd = "sqlite3 -batch '" + Path("box.qvex") + "' \"" + q + "\" > '" + Path("sql.out") + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return ReadAll(Path("sql.out"));
    };
    EXPECT_NE(sql("SELECT chardata FROM chrfiles WHERE id='eventdata-auto'").find(">Copied<"), std::string::npos);
    EXPECT_NE(sql("SELECT chardata FROM chrfiles WHERE id='eventdata'").find(">Saved<"), std::string::npos);
    EXPECT_TRUE(fs::exists(Path("Quorvel Auto-Save/box-1.qve")));
    EXPECT_TRUE(Form->GetEModified());
}

TEST_F(AutoSaveTest, AFailingCopyIsReportedOnceWithItsCause)
{
    const std::string f = WriteEvent("party.qve", {"A|B"});
    Form->OpenEventFile(f);
    // A file stands where the copy folder belongs: the folder cannot be made.
    WriteAll(Path("Quorvel Auto-Save"), "not a folder");
    Dialogs->Errors.clear();
    for (int tick = 0; tick < 3; ++tick) {
        // Every tick has something new to copy, so the single error below comes from suppressed
        // repeats and not from skipped copies.
        Change();
        Form->DoAutoSave();
    }
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_NE(Dialogs->Errors[0].find(Path("Quorvel Auto-Save") + ": "), std::string::npos) << Dialogs->Errors[0];
    EXPECT_EQ(Dialogs->Errors[0].find("No such file"), std::string::npos) << Dialogs->Errors[0];
    EXPECT_TRUE(Form->Event()->GetAutoSaveModified()) << "the copy is still owed";

    // Once copies work again, a new failure is reported again.
    fs::remove(Path("Quorvel Auto-Save"));
    Form->DoAutoSave();
    EXPECT_TRUE(fs::exists(Path("Quorvel Auto-Save/party-1.qve")));
    EXPECT_FALSE(Form->Event()->GetAutoSaveModified());
    fs::remove_all(Path("Quorvel Auto-Save"));
    WriteAll(Path("Quorvel Auto-Save"), "not a folder");
    Change();
    Form->DoAutoSave();
    // One error from the three failing ticks and one after the successful copy, which made
    // reporting possible again.
    EXPECT_EQ(Dialogs->Errors.size(), 2u);
}


} // namespace qv::testing
