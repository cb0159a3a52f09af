// The main window's report commands carried out by the report subsystem: a cancelled
// add frees the report, rename and remove with their questions, the save to PDF without a
// runnable template leaves no file.

#include "app/reportcommands.h"
#include "app/shellseams.h"
#include "appfixture.h"
#include "core/widgets/msgdlg.h"
#include "event/eventdata.h"
#include "reports/reportdata.h"
#include "reports/ui/reportcommands.h"

#include <QAction>

#include <filesystem>

namespace fs = std::filesystem;

namespace qv::testing {

// Runs the main window's report actions and a report's own context commands, with the settings and
// name dialogs replaced by lambdas that answer from the fixture's fields. SetUp registers the
// report list before the base fixture is set up and the commands after it, then swaps the dialog
// hooks; TearDown puts the hooks back and empties the command slot. A test sets NameOnOK or
// NewName, runs a command and then reads the report list, the form's modified flag and the
// recorded dialogs. An empty name stands for a cancelled dialog.
class ReportCommandsTest : public TAppTest {
protected:
    void SetUp() override
    {
        RegisterReportList();
        TAppTest::SetUp();
        RegisterReportCommands();
        Saved = ReportCommandDialogs();
        // The name is written before the answer is given, so on a cancel the report handed in has
        // already been changed and must still not reach the list.
        ReportCommandDialogs().Settings = [this](TQV_Report& r) {
            ++SettingsShown;
            r.SetEName(NameOnOK);
            return !NameOnOK.empty();
        };
        // The proposed name is kept before it is overwritten. On a cancel the name comes back
        // empty, so the rename has to go by the returned false and not by the text.
        ReportCommandDialogs().AskName = [this](std::string& name) {
            AskedName = name;
            name = NewName;
            return !NewName.empty();
        };
    }
    void TearDown() override
    {
        ReportCommandDialogs() = Saved;
        ReportCommandSlot() = {};
        TAppTest::TearDown();
    }
    TReportList& List() { return *ReportListOf(*Form->Event()); }
    void Run(const char* name)
    {
        Form->UpdateActions();
        Form->FindAction(name)->trigger();
    }

    TReportCommandDialogs Saved;
    int SettingsShown = 0;
    std::string NameOnOK, NewName, AskedName;
};

TEST_F(ReportCommandsTest, AddingAskForTheSettingsAndCancelAddsNothing)
{
    Form->SetEModified(false);
    NameOnOK.clear();
    Run("ADDREPORT");
    EXPECT_EQ(SettingsShown, 1);
    EXPECT_EQ(List().GetEReportCount(), 0) << "cancelled";
    EXPECT_FALSE(Form->GetEModified());

    NameOnOK = "Guest list";
    Run("ADDREPORT");
    ASSERT_EQ(List().GetEReportCount(), 1);
    EXPECT_EQ(List().GetReport(0)->GetEName(), "Guest list");
    // The settings hook sets only the name, so this template comes from the add command itself.
    EXPECT_EQ(List().GetReport(0)->GetETemplate(), "process_report.xml");
    EXPECT_TRUE(Form->GetEModified());
    EXPECT_TRUE(Dialogs->Errors.empty());
}

TEST_F(ReportCommandsTest, RenameAndRemoveThroughTheReportsOwnCommands)
{
    TQV_Report* report = List().NewReport(TGUID::NewGUID(), "", "Old name");
    // Cleared after the report is made, so that only the commands below can set it.
    Form->SetEModified(false);

    NewName.clear();  // cancelled
    report->RunContextCommand("RENAMEREPORT");
    EXPECT_EQ(AskedName, "Old name");
    EXPECT_EQ(report->GetEName(), "Old name");
    EXPECT_FALSE(Form->GetEModified());
    NewName = "Seating list";
    report->RunContextCommand("RENAMEREPORT");
    EXPECT_EQ(report->GetEName(), "Seating list");
    EXPECT_TRUE(Form->GetEModified());

    // No keeps the report; the question names it.
    Form->SetEModified(false);
    Dialogs->Answers = {mrNo};
    report->RunContextCommand("REMOVEREPORT");
    ASSERT_EQ(List().GetEReportCount(), 1);
    // Checked with ASSERT because back() on an empty vector is undefined.
    ASSERT_FALSE(Dialogs->Asked.empty());
    EXPECT_EQ(Dialogs->Asked.back().Id, "CONFIRM_REPORT_DELETE");
    EXPECT_EQ(Dialogs->Asked.back().Args, std::vector<std::string>{"Seating list"});
    EXPECT_EQ(Form->ContextReportView(), nullptr);
    EXPECT_FALSE(Form->GetEModified());
    Dialogs->Answers = {mrYes};
    report->RunContextCommand("REMOVEREPORT");
    EXPECT_EQ(List().GetEReportCount(), 0);
    EXPECT_TRUE(Form->GetEModified());
}

TEST_F(ReportCommandsTest, CommandsWithoutAReportAreDisabledAndCaptionsNameIt)
{
    Form->UpdateActions();
    for (const char* name : {"RENAMEREPORT", "REMOVEREPORT", "EDITREPORT", "SAVEREPORTPDF", "SENDREPORTPDF"})
        EXPECT_FALSE(Form->FindAction(name)->isEnabled()) << name;
    EXPECT_TRUE(Form->FindAction("ADDREPORT")->isEnabled());
    EXPECT_EQ(Form->FindAction("REMOVEREPORT")->text().toStdString(), "Re&move Report");
}

TEST_F(ReportCommandsTest, APdfThatCannotBeMadeLeavesNoFile)
{
    TQV_Report* report = List().NewReport(TGUID::NewGUID(), "", "Guests");
    const std::string pdf = Path("out/guests.pdf");
    // The folder exists beforehand, so a missing PDF below cannot be put down to a missing folder.
    fs::create_directories(Path("out"));
    Dialogs->Files = {pdf};
    report->RunContextCommand("SAVEREPORTPDF");
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_FALSE(fs::exists(pdf + ".part"));
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    // The capital G tells the report's name from the file name guests.pdf in the message.
    EXPECT_NE(Dialogs->Errors[0].find("Guests"), std::string::npos) << Dialogs->Errors[0];
    // The folder of the chosen file is remembered although the save failed.
    EXPECT_EQ(Form->SystemData().GetField("PDF_DATADIR"), Path("out"));

    // Mailing: the mail program is never started without a PDF.
    int started = 0;
    auto saved = SendFileByMailClient();
    SendFileByMailClient() = [&](const std::string&) {
        ++started;
        return 1;
    };
    report->RunContextCommand("SENDREPORTPDF");
    EXPECT_EQ(started, 0);
    EXPECT_EQ(Dialogs->Errors.size(), 2u);
    // The replacement captures the local counter by reference, so it has to go before the test
    // returns.
    SendFileByMailClient() = saved;
}

TEST_F(ReportCommandsTest, ALaterStartRemovesTheMailedPdfs)
{
    fs::create_directories(fs::path(ReportMailFolder()) / "abc123");
    WriteAll((fs::path(ReportMailFolder()) / "abc123" / "Guests.pdf").string(), "%PDF-1.4\n");
    MakeForm();
    // The folder itself must survive the clean-up, since is_empty throws on a path that does not
    // exist.
    EXPECT_TRUE(fs::is_empty(ReportMailFolder()));
}

} // namespace qv::testing
