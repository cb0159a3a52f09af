// The mail subsystem registered with the shell: the settings reload slot, a guest's
// default template, and the template choices of form fields from the services.

#include "app/online/mailseams.h"
#include "online/tests/support/mailfixture.h"

#include "app/shellseams.h"
#include "forms/choicesets.h"
#include "online/mailtracker.h"

#include <QCoreApplication>

using namespace qv;
using namespace qv::Testing;

namespace {

class MailSeamsTest : public MailFixture {
protected:
    void SetUp() override
    {
        MailFixture::SetUp();
        RegisterMailSeams();
        // The shell's hooks would open message boxes: the fixture records instead.
        MailHooks().PromptError = [this](const std::string& id, const std::vector<std::string>&) {
            prompts.push_back(id);
        };
    }
    void TearDown() override
    {
        MailTemplateReload() = nullptr;
        DefaultMailTemplateID() = nullptr;
        SetTemplateLists(nullptr);
        ShowMailStatusMonitor() = nullptr;
        MailFixture::TearDown();
    }
};

TEST_F(MailSeamsTest, TheShellsReloadReadsChangedSettings)
{
    System().SetField("SYS_SMTP_SERVER", "old.example.org");
    EXPECT_EQ(MailConfig().ESMTPServer(), "old.example.org");
    System().SetField("SYS_SMTP_SERVER", "new.example.org");
    ASSERT_TRUE(MailTemplateReload());
    MailTemplateReload()();
    EXPECT_EQ(MailConfig().ESMTPServer(), "new.example.org");
}

// The tracker's poll of a service that does not answer leaves the interface thread
// free: the tick returns at once, no second request starts meanwhile, and the batches
// are kept when the request ends without an answer.
TEST_F(MailSeamsTest, AHangingServiceDoesNotHoldTheWindows)
{
    int argc = 1;
    char name[] = "mailseams";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    StartStub({{"GET /send/batches/full", {{"delay", 60}, {"body", "{}"}}}});
    ConfigureMail(stubUrl);
    TQV_Guest* ann = Event().NewGuest("Ann", "Lee");
    ann->TicketMailed(true);
    TMailSendTracker t((root / "mail_tracking.json").string());
    t.TrackBatch("b-1", {ann}, mtTicketMail);
    const auto start = std::chrono::steady_clock::now();
    t.TimerTick();
    t.TimerTick();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(t.Polling());
    for (int i = 0; i < 100 && Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Requests().size(), 1u) << "a tick while the poll runs starts no second one";
    // The service goes away: the request ends and its (missing) answer comes back.
    StopStub();
    for (int i = 0; i < 250 && t.Polling(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(t.Polling());
    EXPECT_EQ(t.TrackedBatchCount(), 1u);
    EXPECT_TRUE(ann->TicketMailIsQueued());
}

TEST_F(MailSeamsTest, TheShellCanShowTheMailStatusMonitor)
{
    // The window itself is tested with its own folder; here only that the shell's
    // MAILING_STATUS has something to call.
    EXPECT_TRUE(ShowMailStatusMonitor());
}

TEST_F(MailSeamsTest, AGuestsDefaultTemplateComesFromTheMapping)
{
    SetProgramConfig("[Mail Template Mapping]\nLANGUAGE.de=german\nDefault=general\n");
    TQV_Guest* g = Event().NewGuest("Ann", "Lee");
    g->FGuestData->SetField("LANGUAGE", "DE");
    EXPECT_EQ(g->GetDefaultMailTemplateId(), "") << "the fake host answers nothing itself";
    ASSERT_TRUE(DefaultMailTemplateID());
    EXPECT_EQ(DefaultMailTemplateID()(g), "german");
    g->FGuestData->SetField("LANGUAGE", "fr");
    EXPECT_EQ(DefaultMailTemplateID()(g), "general");
}

TEST_F(MailSeamsTest, TemplateFieldsOfferTheServicesTemplates)
{
    StartStub({{"GET /mail/templates", {{"body", nlohmann::ordered_json::parse(
                                                    R"([{"id": "t1", "displayName": "Welcome", "type": "mail"},
                                                        {"id": "r", "type": "json", "displayName": "Routing"}])")}}},
               {"GET /docx/templates",
                {{"body", nlohmann::ordered_json::parse(R"([{"id": "l", "type": "docx", "displayName": "Letter"}])")}}}});
    ConfigureMail(stubUrl + "/mail");
    System().SetField("SYS_DOCXAPI_BASEURL", stubUrl + "/docx");
    TMailTemplate::Reloadconfig();
    EXPECT_EQ(ChoiceSetEntries("@API:MAIL_TEMPLATES", false),
              (std::vector<std::string>{"r.json|Routing", "t1.mail|Welcome"}));
    EXPECT_EQ(ChoiceSetEntries("@API:DOCX_TEMPLATES", false), std::vector<std::string>{"l.docx|Letter"});
    EXPECT_TRUE(MailHooks().ReadSecret("SYS_SMTP_PASSWORD").empty()) << "no main window, no secrets";
}

} // namespace
