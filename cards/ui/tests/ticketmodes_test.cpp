// The ticket windows inside the real main window: its TICKETING and MAILING commands make
// them, show them in the ticket area and forward their commands.

#include "appfixture.h"

#include "cards/ui/ticketwindow.h"
#include "event/eventdata.h"
#include "reports/reportdata.h"

#include <QAction>
#include <QApplication>

#include <filesystem>

using namespace qv;
using namespace qv::testing;

namespace {

// Runs against the application's real main window, which the base fixture supplies as Form.
class TicketModesTest : public TAppTest {
protected:
    void Run(const char* name)
    {
        // The enabled states are brought up to date first, because they depend on the mode the
        // last command left. Triggering a disabled action does nothing, so the checks name the
        // command instead of letting a later expectation fail.
        Form->UpdateActions();
        QAction* a = Form->FindAction(name);
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
        QApplication::processEvents();
    }
    void Shot(const std::string& name)
    {
        QApplication::processEvents();
        const std::filesystem::path dir = std::filesystem::path(std::getenv("QV_BINARY_DIR")) / "tickets";
        // Does no harm if the directory is already there from the other picture.
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(Form->grab().save(QString::fromStdString((dir / name).string())));
    }
};

} // namespace

TEST_F(TicketModesTest, RealTicketWindowsInTheMainWindowsModes)
{
    // Done before the first command, so that TICKETING finds a way to make its window.
    RegisterTicketWindow();
    Form->OpenEventFile(WriteEvent("tickets.qve", {"Anna|Miller", "Bob|Stone"}));
    ASSERT_NE(Form->Event(), nullptr);
    Form->resize(1200, 800);
    Form->show();
    Run("TICKETING");
    EXPECT_EQ(Form->ExecMode(), qvemTicketing);
    // The cast fails for any other implementation of the interface, so this proves that the real
    // ticket window was made.
    auto* ticketing = dynamic_cast<TQVTicketForm*>(Form->TicketWindow());
    ASSERT_NE(ticketing, nullptr);
    EXPECT_TRUE(ticketing->isVisible());
    EXPECT_FALSE(Form->MainArea->isVisible());
    EXPECT_EQ(ticketing->windowTitle().toStdString(), "Print Tickets");
    // The ticket report belongs to the open event and carries the ticket options.
    TQV_Report* report = ticketing->ETicketReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(&report->Event(), Form->Event());
    EXPECT_EQ(report->EReportdata().GetField("TCK_SHOWPRINTCONFIRMATION"), "1");
    // The main window reaches the window's commands by name.
    EXPECT_NE(ticketing->findChild<QAction*>("EMAIL_TICKETSEL"), nullptr);
    EXPECT_NE(ticketing->findChild<QAction*>("FINDGUEST"), nullptr);
    Shot("app_mode_ticketing.png");
    Run("TICKETING_EXIT_ACTION");
    EXPECT_EQ(Form->ExecMode(), qvemNormal);
    EXPECT_TRUE(Form->MainArea->isVisible());

    Run("MAILING");
    EXPECT_EQ(Form->ExecMode(), qvemMailing);
    // Looked up by object name inside the ticket area, since the ticketing window still exists
    // there and is only hidden. The check on ticketing below depends on that.
    auto* mailing = Form->TicketArea->findChild<TQVTicketForm*>("MailingForm");
    ASSERT_NE(mailing, nullptr);
    EXPECT_TRUE(mailing->isVisible());
    EXPECT_FALSE(ticketing->isVisible());
    EXPECT_EQ(mailing->windowTitle().toStdString(), "Mailings");
    Shot("app_mode_mailing.png");
    Run("MAILING_EXIT_ACTION");
    // The main window goes first, and the maker is cleared after it, so that later tests in the
    // same program start without one.
    Form.reset();
    TicketWindowMaker() = nullptr;
}
