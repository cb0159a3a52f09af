// The mail subsystem registered with the shell: the settings reload slot, a guest's
// default template, and the template choices of form fields from the services.

#include "app/online/mailseams.h"
#include "online/tests/support/mailfixture.h"

#include "app/shellseams.h"
#include "forms/choicesets.h"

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
