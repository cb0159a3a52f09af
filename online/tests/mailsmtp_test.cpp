// Mail over SMTP against a loopback aiosmtpd server: STARTTLS and implicit TLS with a
// test CA, the MIME tree and headers as the email package reads them back, recipients,
// QR parts decoded by zbarimg, and the failures that must deliver nothing.

#include "online/tests/support/mailfixture.h"

#include "online/mailsmtp.h"

#include <algorithm>
#include <cstdio>

using namespace qv;
using namespace qv::Testing;
using json = nlohmann::ordered_json;

namespace {

// Sends real mail through TSSLEmail and TMailTemplate to an SMTP server running as a child
// process, then compares what that server recorded. The suite first makes its certificates with
// openssl; a test starts the server, which leaves its port and one JSON file per mail in a
// directory of its own, and Mails reads them back. StartSMTP has to run before Mail or
// ConfigureSMTP, because both use the port it stored. Failure cases expect an error or a failed
// status and an empty list of mails.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    char buf[512];
    while (f && std::fgets(buf, sizeof buf, f))
        out += buf;
    if (f)
        ::pclose(f);
    return out;
}

class MailSMTPTest : public MailFixture {
protected:
    // Runs once for all tests of the suite. "good" and "wrongname" are signed by the CA that the
    // mails trust, "foreign" by another CA but with the right names, so each bad certificate has
    // exactly one thing wrong with it.
    static void SetUpTestSuite()
    {
        certs = qv::testing::MakeTempHome("smtpcerts");
        const std::string d = certs.string();
        // Only builds the command text; nothing runs before std::system below. -nodes leaves the
        // key without a passphrase, so neither openssl nor the server has to ask for one.
        auto key = [&](const std::string& name, const std::string& subject) {
            return "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d + "/" + name +
                   ".key -subj /CN=" + subject;
        };
        auto sign = [&](const std::string& name, const std::string& ca, const std::string& san) {
            // Written while the script is still being put together, so the file is there when
            // openssl reads it through -extfile. The temporary stream closes at the end of the
            // statement, which flushes it.
            std::ofstream(certs / (name + ".ext")) << "subjectAltName=" << san << "\n";
            return key(name, "server") + " -out " + d + "/" + name + ".csr && openssl x509 -req -in " + d + "/" +
                   name + ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d + "/" + ca + ".key -CAcreateserial -days 2 -out " +
                   d + "/" + name + ".pem -extfile " + d + "/" + name + ".ext";
        };
        const std::string script = key("ca", "TestCA") + " -x509 -days 2 -out " + d + "/ca.pem && " + key("foreignca", "Other") +
                                   " -x509 -days 2 -out " + d + "/foreignca.pem && " +
                                   sign("good", "ca", "IP:127.0.0.1,DNS:localhost") + " && " +
                                   sign("wrongname", "ca", "DNS:wrong.example") + " && " +
                                   sign("foreign", "foreignca", "IP:127.0.0.1,DNS:localhost") + " 2>/dev/null >/dev/null";
        // The commands are joined with "&&", so the first one that fails ends the chain and gives
        // a status other than 0.
        ASSERT_EQ(std::system(script.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // With the error_code overload, a directory that cannot be removed raises no exception
        // during cleanup.
        std::filesystem::remove_all(certs, ec);
    }

    void TearDown() override
    {
        // The server works in a directory below root, so it is stopped before the base class tears
        // down.
        StopSMTP();
        MailFixture::TearDown();
    }

    // mode: "starttls", "implicit" or "plain"; cert: "good", "wrongname" or "foreign".
    void StartSMTP(const std::string& mode, const std::string& cert = "good", bool auth = true)
    {
        // Each start gets its own directory, "smtp-1", "smtp-2" and so on. In a shared one the
        // wait below could read the port of the server before, and Mails would find its mails.
        smtpDir = root / ("smtp-" + std::to_string(++servers));
        std::filesystem::create_directories(smtpDir);
        smtpPid = ::fork();
        // The child either becomes the Python server or leaves through _exit, so it never returns
        // into the test runner. The death signal ends the server even if the test process dies
        // without calling StopSMTP.
        if (smtpPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // A path without extension; the suite setup wrote both a .pem and a .key file under
            // this name.
            const std::string certPath = (certs / cert).string();
            // User name and password are passed only when the server is to demand a login; without
            // them it takes mail from anyone.
            if (auth)
                ::execl(QV_STUB_PYTHON3, "python3", QV_SMTP_STUB, smtpDir.c_str(), mode.c_str(), certPath.c_str(),
                        "mailer", kPassword, nullptr);
            else
                ::execl(QV_STUB_PYTHON3, "python3", QV_SMTP_STUB, smtpDir.c_str(), mode.c_str(), certPath.c_str(),
                        nullptr);
            ::_exit(127);
        }
        std::string p;
        // Waits for the server to write its port, up to 400 times 25 ms, about ten seconds, and
        // goes on as soon as the file has content.
        for (int i = 0; i < 400 && p.empty(); ++i) {
            std::ifstream(smtpDir / "port") >> p;
            if (p.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(p.empty()) << "the SMTP server did not start";
        port = uint32_t(std::stoul(p));
    }
    void StopSMTP()
    {
        // The check matters because kill with 0 would signal the whole process group, and with -1,
        // the result of a failed fork, every process it may reach. Setting the pid back to 0 lets
        // TearDown call this again after a test has already stopped the server.
        if (smtpPid > 0) {
            ::kill(smtpPid, SIGTERM);
            ::waitpid(smtpPid, nullptr, 0);
            smtpPid = 0;
        }
    }
    std::vector<json> Mails()
    {
        std::vector<json> out;
        // Counts up from mail-1.json and stops at the first number without a file. The list covers
        // everything the current server took since its start, so tests that send several mails
        // compare with an earlier size. The files outlive the server, so this also works after
        // StopSMTP.
        for (int n = 1;; ++n) {
            std::ifstream in(smtpDir / ("mail-" + std::to_string(n) + ".json"));
            if (!in)
                return out;
            out.push_back(json::parse(in));
        }
    }

    TSSLEmail Mail(const std::string& password = kPassword)
    {
        TSSLEmail m("127.0.0.1", port, "mailer", password);
        // The test CA is the trust anchor here, which is why a certificate from "foreignca" must
        // be refused. The TLS mode is left for the test to set.
        m.FCAFile = (certs / "ca.pem").string();
        m.FedSenderEmail = "office@example.org";
        m.FedToEmail = "a@example.org";
        m.FedSubject = "Hello";
        return m;
    }

    // Settings that send to the local server with the test CA (implicit TLS: the
    // server's port is not 587).
    void ConfigureSMTP()
    {
        ConfigureMail();
        System().SetField("SYS_SMTP_SERVER", "127.0.0.1");
        System().SetField("SYS_SMTP_PORT", std::to_string(port));
        System().SetField("SYS_SMTP_CAFILE", (certs / "ca.pem").string());
        // The password goes into the fixture's secrets and not into a system field like the other
        // settings.
        secrets["SYS_SMTP_PASSWORD"] = kPassword;
        // Has to come last so that the values set above take effect; a test that changes a setting
        // afterwards must reload again.
        TMailTemplate::Reloadconfig();
    }

    TQV_Guest* NewGuest(const std::string& email, const std::string& coEmail)
    {
        TQV_Guest* g = Event().NewGuest("Zoë", "Lee");
        g->FGuestData->SetField("NAME", "Zoë Lee");
        g->FGuestData->SetField("EMAIL", email);
        g->FGuestData->SetField("CO_EMAIL", coEmail);
        return g;
    }

    std::string Decode(const std::string& path)
    {
        std::string text = RunCommand("zbarimg --raw -q '" + path + "'");
        // zbarimg ends its output with a line break that is not part of the code. An empty result
        // means that nothing was decoded or the command failed.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    void ExpectNoSecretLogged()
    {
        for (const std::string& line : debug)
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }

    static constexpr const char* kPassword = "s3cret-Pw";
    // Static because SetUpTestSuite fills it before any fixture object exists; the members below
    // start anew with each test.
    static inline std::filesystem::path certs;
    std::filesystem::path smtpDir;
    // 0 means that no server is running.
    pid_t smtpPid = 0;
    uint32_t port = 0;
    int servers = 0;
};

TEST_F(MailSMTPTest, TemplateMailOverImplicitTLSHasTheTreeRecipientsAndQRCode)
{
    StartSMTP("implicit");
    ConfigureSMTP();
    System().SetField("SYS_MAIL_CCRECEIVER", "copy@example.org");
    System().SetField("SYS_MAIL_BCCRECEIVER", "hidden@example.org");
    // ConfigureSMTP has already reloaded once, before the two copy receivers were set.
    TMailTemplate::Reloadconfig();
    auto t = std::make_unique<TMailTemplate>();
    // In order: the HTML, the plain text, the subject and the content of the QR code.
    t->SetTemplates("<p>Hi {{firstname}}</p>", "Hi {{firstname}}", "Grüße\r\nBcc: evil@example.org {{firstname}}",
                    "{{guestid}}");
    // For the type "qrcode" the second argument is not used: the decoded picture below holds the
    // guest's id, which comes from the "{{guestid}}" template. The last argument decides whether
    // the picture becomes a part of the mail.
    t->AddImage("ticket.png", "ignored", "qrcode", true);
    t->AddImage("inline.png", "ignored", "qrcode", false);
    // The blanks around the address must be gone in both the envelope and the To header.
    TQV_Guest* g = NewGuest(" zoe@example.org ", "co@example.org");

    const TMailSendOutcome r = t->SendSMTPMail(g);
    EXPECT_EQ(r.Status, mssSent);
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    const json& m = mails[0];
    EXPECT_TRUE(m["tls"].get<bool>());
    EXPECT_EQ(m["login"], "mailer");
    EXPECT_EQ(m["from"], "office@example.org");
    EXPECT_EQ(m["rcpt"], json::parse(R"(["zoe@example.org","copy@example.org","hidden@example.org"])"))
        << "the configured copy receiver replaces the co-guest";
    EXPECT_EQ(m["headers"]["To"], "zoe@example.org");
    EXPECT_EQ(m["headers"]["Cc"], "copy@example.org");
    // The hidden receiver appears among the envelope recipients above but in no header, so the
    // others cannot see it.
    EXPECT_FALSE(m["headers"].contains("Bcc"));
    EXPECT_EQ(m["headers"]["Subject"], "GrüßeBcc: evil@example.org Zoë") << "line breaks dropped, not a header";
    EXPECT_TRUE(m["headers"].contains("Date"));
    EXPECT_TRUE(m["headers"].contains("Message-ID"));

    const json& tree = m["tree"];
    EXPECT_EQ(tree["type"], "multipart/mixed");
    ASSERT_EQ(tree["parts"].size(), 2u) << "the picture without the attach flag is no part";
    const json& alt = tree["parts"][0];
    EXPECT_EQ(alt["type"], "multipart/alternative");
    ASSERT_EQ(alt["parts"].size(), 2u);
    EXPECT_EQ(alt["parts"][0]["type"], "text/plain");
    EXPECT_EQ(alt["parts"][0]["charset"], "utf-8");
    EXPECT_EQ(alt["parts"][0]["cte"], "8bit");
    EXPECT_EQ(alt["parts"][0]["text"], "Hi Zoë");
    EXPECT_EQ(alt["parts"][1]["type"], "text/html");
    EXPECT_EQ(alt["parts"][1]["text"], "<p>Hi Zoë</p>");
    const json& img = tree["parts"][1];
    EXPECT_EQ(img["type"], "image/png");
    EXPECT_EQ(img["filename"], "ticket.png");
    // The file name doubles as the content id, by which HTML can refer to the picture.
    EXPECT_EQ(img["cid"], "<ticket.png>");
    EXPECT_EQ(Decode((smtpDir / "mail-1-ticket.png").string()), GUIDToRESTString(g->GetGUID()));
    ExpectNoSecretLogged();
}

TEST_F(MailSMTPTest, StartTLSMailAndLongLinesGoQuotedPrintable)
{
    StartSMTP("starttls");
    TSSLEmail m = Mail();
    // Set by hand, as the test server does not listen on the usual STARTTLS port.
    m.FTLSMode = stmStartTLS;
    // One string with two addresses: the envelope gets two recipients, while the header keeps the
    // text as it is.
    m.FedCCEmail = "c1@example.org, c2@example.org";
    m.FedBCCEmail = "b@example.org";
    // 32 characters, 2000 letters and 2 more make one line of 2034 octets, over the 998 that SMTP
    // allows. The encoding is chosen per part: the HTML turns to quoted-printable, the short plain
    // text stays 8bit.
    const std::string longLine = "<img src=\"data:image/png;base64," + std::string(2000, 'A') + "\">";
    m.SendHtmlMail("plain", longLine, {});
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0]["tls"].get<bool>());
    EXPECT_EQ(mails[0]["login"], "mailer");
    EXPECT_EQ(mails[0]["rcpt"], json::parse(R"(["a@example.org","c1@example.org","c2@example.org","b@example.org"])"));
    EXPECT_EQ(mails[0]["headers"]["Cc"], "c1@example.org, c2@example.org");
    EXPECT_FALSE(mails[0]["headers"].contains("Bcc"));
    const json& alt = mails[0]["tree"]["parts"][0];
    EXPECT_EQ(alt["parts"][0]["cte"], "8bit");
    EXPECT_EQ(alt["parts"][1]["cte"], "quoted-printable");
    EXPECT_EQ(alt["parts"][1]["text"], longLine);
}

TEST_F(MailSMTPTest, FailuresDeliverNothingAndRaise)
{
    struct Case {
        const char* name;
        const char* mode;
        const char* cert;
        // What the client tries; the two "plain" cases set it against a server that offers no TLS
        // at all.
        TSMTPTLSMode tls;
        const char* password;
        bool deadPort;
        const char* reason;  // what the planner is told, after "the server at 127.0.0.1:<port>"
    };
    const Case cases[] = {
        {"foreign CA", "implicit", "foreign", stmImplicit, kPassword, false, " cannot be trusted ("},
        {"wrong name", "implicit", "wrongname", stmImplicit, kPassword, false, " cannot be trusted ("},
        {"no STARTTLS offered", "plain", "good", stmStartTLS, kPassword, false, " does not offer STARTTLS"},
        {"no TLS at all", "plain", "good", stmImplicit, kPassword, false,
         " does not speak TLS (is the port or the TLS setting wrong?)"},
        {"wrong password", "implicit", "good", stmImplicit, "wrong", false, " refused the user name or password"},
        {"dead port", "implicit", "good", stmImplicit, kPassword, true, " cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSMTP(c.mode, c.cert);
        // Started first and then stopped, so that the port is a real number on which nobody
        // listens any more.
        if (c.deadPort)
            StopSMTP();
        TSSLEmail m = Mail(c.password);
        m.FTLSMode = c.tls;
        try {
            m.SendHtmlMail("plain", "<p>html</p>", {});
            ADD_FAILURE() << "no error";
        } catch (const ESMTPError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("the server at 127.0.0.1:" + std::to_string(port)), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            EXPECT_EQ(what.find(kPassword), std::string::npos);
        }
        EXPECT_TRUE(Mails().empty());
        // Needed before the next round: StartSMTP overwrites smtpPid, and the old server could
        // then no longer be stopped.
        StopSMTP();
    }
    ExpectNoSecretLogged();
}

TEST_F(MailSMTPTest, AuthenticatesOnlyWithAWholeAccount)
{
    StartSMTP("starttls", "good", false);
    // A user name without a password counts as no account, so no login is tried and the open
    // server records none. The second half sends the same mail to a server that demands a login,
    // where it must fail.
    TSSLEmail m = Mail("");
    m.FTLSMode = stmStartTLS;
    m.SendHtmlMail("p", "h", {});
    ASSERT_EQ(Mails().size(), 1u);
    EXPECT_TRUE(Mails()[0]["login"].is_null());
    StopSMTP();

    StartSMTP("starttls");  // AUTH required
    TSSLEmail n = Mail("");
    n.FTLSMode = stmStartTLS;
    EXPECT_THROW(n.SendHtmlMail("p", "h", {}), ESMTPError);
    EXPECT_TRUE(Mails().empty());
}

TEST_F(MailSMTPTest, TheOptOutAcceptsAWrongNameAndSaysSo)
{
    // The certificate comes from the trusted CA and only its name is wrong, the case that fails as
    // "wrong name" above when checking is on.
    StartSMTP("implicit", "wrongname");
    TSSLEmail m = Mail();
    m.FTLSMode = stmImplicit;
    m.FTLSNoVerify = true;
    m.SendHtmlMail("p", "h", {});
    EXPECT_EQ(Mails().size(), 1u);
    ASSERT_FALSE(debug.empty());
    EXPECT_NE(debug.front().find("SYS_SMTP_TLS_NOVERIFY"), std::string::npos);
}

TEST_F(MailSMTPTest, RecipientsBySettingsAndGuest)
{
    StartSMTP("implicit");
    struct Case {
        const char* name;
        const char* testReceiver;
        const char* ccReceiver;
        const char* email;
        const char* coEmail;
        TMailSendStatus status;
        // Envelope recipients as a JSON list. A test receiver replaces everybody, the copy
        // receiver and the co-guest included. A guest address of blanks counts as missing, and
        // then the copy receiver gets nothing either.
        const char* rcpt;
    };
    const Case cases[] = {
        {"guest and co-guest", "", "", "g@example.org", " co@example.org ", mssSent,
         R"(["g@example.org","co@example.org"])"},
        {"test mode, guest without address", "test@example.org", "cc@example.org", "", "co@example.org", mssSent,
         R"(["test@example.org"])"},
        {"no address", "", "cc@example.org", "  ", "co@example.org", mssSkipped, "[]"},
    };
    auto t = std::make_unique<TMailTemplate>();
    t->SetTemplates("<p>x</p>", "x", "s", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigureSMTP();
        System().SetField("SYS_MAIL_TESTRECEIVER", c.testReceiver);
        System().SetField("SYS_MAIL_CCRECEIVER", c.ccReceiver);
        TMailTemplate::Reloadconfig();
        // Prompts of earlier cases would spoil the count of one below.
        prompts.clear();
        const size_t before = Mails().size();
        const TMailSendOutcome r = t->SendSMTPMail(NewGuest(c.email, c.coEmail));
        EXPECT_EQ(r.Status, c.status);
        auto mails = Mails();
        // One server serves all cases, so the mails of earlier rounds are cut off and only those
        // of this case remain.
        mails.erase(mails.begin(), mails.begin() + long(before));
        if (c.status == mssSkipped) {
            EXPECT_TRUE(mails.empty());
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0], "MAIL_NOT_SENT_EMPTY_RECEIVER: Zoë Lee");
            EXPECT_NE(r.Error.find("Zoë Lee"), std::string::npos);
        } else {
            ASSERT_EQ(mails.size(), 1u);
            EXPECT_EQ(mails[0]["rcpt"], json::parse(c.rcpt));
        }
    }
}

// Each line break as CR LF: "\r" and "\n" alone and together.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The CR of a pair is skipped and its LF then writes both characters, so "\r\n" stays one
        // break, while "\n\n\r\r" becomes four.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' || text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
    }
    return out;
}

// The bytes of the DATA phase as the server took them, with a bare CR or LF.
bool HasBareLineBreak(const std::string& raw)
{
    for (size_t i = 0; i < raw.size(); ++i) {
        // At index 0 there is no character before, so a leading LF counts as bare; so does a CR at
        // the very end.
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            return true;
        if (raw[i] == '\r' && (i + 1 == raw.size() || raw[i + 1] != '\n'))
            return true;
    }
    return false;
}

size_t LongestLine(const std::string& raw)
{
    size_t longest = 0, run = 0;
    for (char c : raw) {
        // Counts bytes and not characters, without the line break, as the limit of 998 is one of
        // octets.
        run = c == '\r' || c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST_F(MailSMTPTest, LineBreaksInTextsGoOutAsCrLfAndEndNoMail)
{
    StartSMTP("implicit");
    // A lenient receiver splits lines at LF: LF "." CR LF ended the mail there, and what
    // followed ran as commands of the session.
    const std::string smuggled = "Ann\n.\r\nMAIL FROM:<ceo@bank.example>\r\nRCPT TO:<victim@example.org>\r\nDATA\r\n"
                                 "Subject: pay\r\n\r\nnow\r\n.\r\n";
    // Several texts have a dot at the start of a line or alone on it, which would end the DATA
    // phase if sent as it is. The receiver must get each text back with its dots, none missing and
    // none added.
    const std::string texts[] = {"one\ntwo", "one\rtwo", "one\r\ntwo", "one\n.two\n.", ".\n.\r\n.\r.", "a\n\n\r\rb",
                                 smuggled};
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const size_t before = Mails().size();
        TSSLEmail m = Mail();
        m.FTLSMode = stmImplicit;
        // A subject made from a guest's long name: no line of the mail over 998 octets.
        const std::string pad(1100, 'x');
        m.FedSubject = text + pad;
        m.SendHtmlMail(text, "<p>" + text + "</p>", {});
        const auto mails = Mails();
        ASSERT_EQ(mails.size(), before + 1);
        const json& mail = mails.back();
        // An address from the smuggled RCPT TO line would show up here if the text had been run as
        // commands.
        EXPECT_EQ(mail["rcpt"], json::parse(R"(["a@example.org"])"));
        EXPECT_FALSE(HasBareLineBreak(mail["raw"].get<std::string>()));
        EXPECT_LE(LongestLine(mail["raw"].get<std::string>()), 998u);
        // The subject as it should arrive: the line breaks are dropped, not replaced by blanks,
        // and the 1100 added letters come back whole although the header had to be folded.
        std::string flat;
        for (char c : text)
            if (c != '\r' && c != '\n')
                flat += c;
        EXPECT_EQ(mail["headers"]["Subject"], flat + pad);
        const json& alt = mail["tree"]["parts"][0];
        EXPECT_EQ(alt["parts"][0]["text"], WithCrLf(text));
        EXPECT_EQ(alt["parts"][1]["text"], WithCrLf("<p>" + text + "</p>"));
    }

    // A guest's name in a template's plain text, as the shipped templates put it.
    ConfigureSMTP();
    auto t = std::make_unique<TMailTemplate>();
    // The three braces insert the name unescaped, so the angle brackets of the smuggled text are
    // expected unchanged in the plain part.
    t->SetTemplates("<p>Dear {{firstname}}</p>", "Dear {{{firstname}}},\n\nthank you.\n", "Your ticket", "");
    TQV_Guest* g = NewGuest("zoe@example.org", "");
    g->FGuestData->SetField("FIRSTNAME", smuggled);
    const size_t before = Mails().size();
    EXPECT_EQ(t->SendSMTPMail(g).Status, mssSent);
    const auto mails = Mails();
    ASSERT_EQ(mails.size(), before + 1) << "one mail, not two";
    EXPECT_EQ(mails.back()["rcpt"], json::parse(R"(["zoe@example.org"])"));
    EXPECT_FALSE(HasBareLineBreak(mails.back()["raw"].get<std::string>()));
    EXPECT_EQ(mails.back()["tree"]["parts"][0]["parts"][0]["text"],
              WithCrLf("Dear " + smuggled + ",\n\nthank you.\n"));
}

TEST_F(MailSMTPTest, IncompleteSettingsFailWithTheComplaint)
{
    // The server runs although the settings do not name it, so an empty list at the end means that
    // nothing was sent.
    StartSMTP("implicit");
    ConfigureSMTP();
    System().SetField("SYS_SMTP_SERVER", "");
    TMailTemplate::Reloadconfig();
    auto t = std::make_unique<TMailTemplate>();
    t->SetTemplates("<p>x</p>", "x", "s", "");
    const TMailSendOutcome r = t->SendSMTPMail(NewGuest("g@example.org", ""));
    EXPECT_EQ(r.Status, mssFailed);
    EXPECT_NE(r.Error.find("SMTP server"), std::string::npos);
    // The failure is told twice, in the outcome and in a single prompt to the user.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].rfind("MAIL_CONFIG_ERROR", 0), 0u);
    EXPECT_TRUE(Mails().empty());
}

} // namespace
