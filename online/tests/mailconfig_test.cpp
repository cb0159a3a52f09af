// Mail and merge settings read from the system data set, their checks, and the
// passwords that come from the secrets store only.

#include "online/tests/support/mailfixture.h"

using namespace qv;
using namespace qv::Testing;

namespace {

// Writes settings into a data set, loads them into a config object and compares the getters with
// the text CheckConfig leaves in its string argument. Some tests use a local config, others the
// shared MailConfig() and DocxConfig() instances. The shared ones hold what they loaded until
// Reloadconfig or UpdateConfig runs, so a changed field or secret is seen only after one of those
// calls.
class MailConfigTest : public MailFixture {};

TEST_F(MailConfigTest, PortIsReadAsANumberWithItsDefault)
{
    // Missing or non-numeric text falls back to 587 and passes. A number outside the port range
    // becomes 0 and fails: 70000 is above 65535 and must not wrap to 4464, and the twenty-digit
    // value must not overflow into something valid.
    struct Case {
        const char* text; // nullptr: no field
        uint32_t port;
        bool passes;
    } cases[] = {
        {nullptr, 587, true}, {"abc", 587, true}, {"25", 25, true},   {" 465 ", 465, true},
        {"0", 0, false},      {"70000", 0, false}, {"-25", 0, false}, {"99999999999999999999", 0, false},
    };
    for (const Case& c : cases) {
        // The other settings are filled in so that the port is the only possible complaint, which
        // lets err be compared as a whole.
        TGenericDataSet ds;
        ds.SetField("SYS_SMTP_SERVER", "smtp");
        ds.SetField("SYS_SMTP_USERNAME", "u");
        ds.SetField("SYS_MAIL_FROM_ADDR", "a@b");
        ds.SetField("SYS_MAIL_FROM_NAME", "A");
        ds.SetField("SYS_MAIL_REPLYTO", "r@b");
        if (c.text)
            ds.SetField("SYS_SMTP_PORT", c.text);
        TMailConfig cfg;
        cfg.UpdateConfig(&ds);
        std::string err;
        EXPECT_EQ(cfg.ESMTPPort(), c.port) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(cfg.CheckConfig(err), c.passes) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(err.empty(), c.passes) << err;
        if (!c.passes)
            EXPECT_EQ(err, "The SMTP port is not configured\r\n");
    }
}

TEST_F(MailConfigTest, CheckListsEveryComplaintAndReplyToAloneStillPasses)
{
    TMailConfig cfg;
    cfg.UpdateConfig(&System());
    std::string err;
    EXPECT_FALSE(cfg.CheckConfig(err));
    // Complaints are gathered in one pass, each ended by CRLF. The port is absent from the list
    // because a missing port defaults to 587.
    EXPECT_EQ(err, "The SMTP server is not configured\r\n"
                   "The SMTP username is not configured\r\n"
                   "The sender address is not configured\r\n"
                   "The sender name is not configured\r\n"
                   "The Reply-To address is not configured.\r\n");

    ConfigureMail();
    System().SetField("SYS_SMTP_SERVER", "   ");
    System().RemoveField("SYS_MAIL_REPLYTO");
    cfg.UpdateConfig();
    EXPECT_FALSE(cfg.CheckConfig(err)) << "a blank server counts as missing";
    System().SetField("SYS_SMTP_SERVER", "smtp.example.org");
    cfg.UpdateConfig();
    // A true result can still come with text, so callers must decide on the return value and not
    // on an empty err. The text is also replaced on each call: the complaint about the blank
    // server is gone here.
    EXPECT_TRUE(cfg.CheckConfig(err));
    EXPECT_EQ(err, "The Reply-To address is not configured.\r\n");
}

TEST_F(MailConfigTest, DocxSwitchesAreOnOnlyForOne)
{
    // A missing field means on, but once the field exists only "1" does; "true" and "yes" switch
    // it off.
    struct Case {
        const char* text;
        bool on;
    } cases[] = {{nullptr, true}, {"1", true}, {"true", false}, {"0", false}, {"yes", false}};
    for (const Case& c : cases) {
        TGenericDataSet ds;
        ds.SetField("SYS_DOCX_OUTPUTPATH", "/tmp/out");
        if (c.text) {
            ds.SetField("SYS_DOCX_SAVEASPDF", c.text);
            ds.SetField("SYS_DOCX_SAVEASDOCX", c.text);
            ds.SetField("SYS_DOCX_PRINTER", c.text);
        }
        TDocxConfig cfg;
        cfg.UpdateConfig(&ds);
        EXPECT_EQ(cfg.ESaveAsPDF(), c.on) << (c.text ? c.text : "(missing)");
        EXPECT_EQ(cfg.ESaveAsDocx(), c.on);
        EXPECT_EQ(cfg.ESendToPrinter(), c.on);
    }
    TDocxConfig cfg;
    cfg.UpdateConfig(&System());
    EXPECT_FALSE(cfg.EOutputPath().empty()) << "the per-user data folder is the default";
    std::string err;
    EXPECT_FALSE(cfg.CheckConfig(err));
    EXPECT_EQ(err, "The DocxMerge API URL is not configured\r\n");
}

TEST_F(MailConfigTest, PasswordsComeFromTheSecretsStoreOnly)
{
    System().SetField("SYS_SMTP_PASSWORD", "shared-smtp");
    System().SetField("SYS_MAILAPI_PASSWORD", "shared-api");
    System().SetField("SYS_DOCXAPI_PASSWORD", "shared-docx");
    // The fields above hold values, yet the getters stay empty: a password in the shared data set
    // is ignored.
    EXPECT_EQ(MailConfig().ESMTPPassword(), "");
    EXPECT_EQ(MailConfig().EAPIPassword(), "");
    EXPECT_EQ(DocxConfig().EAPIPassword(), "");

    secrets = {{"SYS_SMTP_PASSWORD", "s1"}, {"SYS_MAILAPI_PASSWORD", "s2"}, {"SYS_DOCXAPI_PASSWORD", "s3"}};
    // The reads above have already loaded both shared instances, so the new secrets show only
    // after this reload.
    TMailTemplate::Reloadconfig();
    EXPECT_EQ(MailConfig().ESMTPPassword(), "s1");
    EXPECT_EQ(MailConfig().EAPIPassword(), "s2");
    EXPECT_EQ(DocxConfig().EAPIPassword(), "s3");
}

TEST_F(MailConfigTest, InstancesKeepTheirValuesUntilReloaded)
{
    System().SetField("SYS_SMTP_SERVER", "first");
    System().SetField("SYS_DOCXAPI_BASEURL", "http://merge-1");
    // This first read loads the instance; the change to "second" below stays invisible until the
    // reload.
    EXPECT_EQ(MailConfig().ESMTPServer(), "first");
    EXPECT_EQ(DocxConfig().EAPIBaseURL(), "http://merge-1");
    System().SetField("SYS_SMTP_SERVER", "second");
    System().SetField("SYS_DOCXAPI_BASEURL", "http://merge-2");
    EXPECT_EQ(MailConfig().ESMTPServer(), "first");
    TMailTemplate::Reloadconfig();
    EXPECT_EQ(MailConfig().ESMTPServer(), "second");
    EXPECT_EQ(DocxConfig().EAPIBaseURL(), "http://merge-2");
    System().SetField("SYS_SMTP_SERVER", "third");
    // UpdateConfig refreshes this one instance, where Reloadconfig above renewed the mail and the
    // merge settings together.
    MailConfig().UpdateConfig();
    EXPECT_EQ(MailConfig().ESMTPServer(), "third");
}

} // namespace
