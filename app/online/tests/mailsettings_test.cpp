// The mail settings dialog of the running program against a loopback aiosmtpd server:
// a port changed in the dialog is used by the very next mail, without a restart, and
// the password reaches the server from the user's secrets file.

#include "app/tests/support/appfixture.h"

#include "app/importconfig.h"
#include "app/mailconfigform.h"
#include "core/dataset.h"
#include "core/paths.h"
#include "event/eventdata.h"
#include "event/guestdata.h"
#include "forms/ui/dynframe.h"
#include "model/guests.h"
#include "online/mailconfig.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"
#include "app/online/mailseams.h"

#include <QAction>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qv;
using namespace qv::testing;
namespace fs = std::filesystem;

namespace {

// One value serves three ends: the stub server demands it, the dialog gets it typed in, and the
// last check searches qvuser.ini for it.
constexpr const char* kPassword = "s3cret-Pw";

// Each server is a child process that talks to the test through files in its own folder: "port"
// says where it listens, and mail-1.json, mail-2.json and so on hold what it received.
class MailSettingsTest : public TAppTest {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/qvmailcerts-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        certs = tmpl;
        const std::string d = certs.string();
        std::ofstream(certs / "good.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        // A throwaway CA signs the server's certificate. The && chain makes any failing step show
        // up in the exit status asserted below.
        const std::string script =
            "cd " + d + " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -subj /CN=TestCA"
            " -x509 -days 2 -out ca.pem && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout good.key"
            " -subj /CN=server -out good.csr && openssl x509 -req -in good.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
            " -days 2 -out good.pem -extfile good.ext 2>/dev/null >/dev/null";
        ASSERT_EQ(std::system(script.c_str()), 0);
    }
    static void TearDownTestSuite()
    {
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(certs, ec);
    }
    void SetUp() override
    {
        TAppTest::SetUp();
        RegisterMailSeams();
        // Set after RegisterMailSeams, so that this recorder is the hook in place. The recorded
        // prompts become the failure text when a mail is not sent.
        MailHooks().PromptError = [this](const std::string& id, const std::vector<std::string>& args) {
            prompts.push_back(id + (args.empty() ? "" : ": " + args.front()));
        };
    }
    void TearDown() override
    {
        // A failed fork leaves -1 here, and kill(-1) would signal every process the user may
        // signal. The wait reaps the child.
        for (auto& s : servers)
            if (s.pid > 0) {
                ::kill(s.pid, SIGTERM);
                ::waitpid(s.pid, nullptr, 0);
            }
        ShellModalRunner() = [](QDialog& dialog) { return dialog.exec(); };
        MailSettingsUpdate() = nullptr;
        TMailTemplate::FreeAll();
        FreeMailConfigs();
        // The PromptError hook captures this fixture, so it must not outlive it.
        MailHooks() = TMailHooks();
        TAppTest::TearDown();
    }

    struct TServer {
        fs::path dir;
        pid_t pid = 0;
        std::string port;
    };
    // An aiosmtpd server with TLS from the first byte and AUTH, on a free port.
    TServer& StartSMTP()
    {
        TServer& s = servers.emplace_back();
        s.dir = Home / ("smtp" + std::to_string(servers.size()));
        fs::create_directories(s.dir);
        s.pid = ::fork();
        // The child only redirects its output and becomes the stub. If exec fails, _exit ends it
        // without running the test program's exit handlers.
        if (s.pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string cert = (certs / "good").string();
            ::execl(QV_STUB_PYTHON3, "python3", QV_SMTP_STUB, s.dir.c_str(), "implicit", cert.c_str(), "mailer",
                    kPassword, nullptr);
            ::_exit(127);
        }
        // Waits up to 10 seconds (400 times 25 ms); while the file is missing or empty, port stays
        // empty and the loop goes on.
        for (int i = 0; i < 400 && s.port.empty(); ++i) {
            std::ifstream(s.dir / "port") >> s.port;
            if (s.port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // ASSERT_* needs a void function, so a server that did not start is only reported here and
        // its port stays empty.
        EXPECT_FALSE(s.port.empty()) << "the SMTP server did not start";
        return s;
    }
    int Mails(const TServer& s)
    {
        // Counts up from mail-1.json to the first missing number: with 1 and 2 present the result
        // is 2.
        int n = 0;
        while (fs::exists(s.dir / ("mail-" + std::to_string(n + 1) + ".json")))
            ++n;
        return n;
    }
    // The mail settings dialog, confirmed with these fields typed in.
    void ConfirmMailSettings(std::vector<std::pair<std::string, std::string>> fields)
    {
        // Runs in place of the dialog's exec(). The fields are captured by value because the
        // runner stays installed after this method returns.
        ShellModalRunner() = [fields](QDialog& d) {
            auto& dialog = dynamic_cast<TMailConfigForm&>(d);
            for (const auto& [f, v] : fields)
                dialog.Form()->localdata()->SetField(f, v);
            // The values went straight into the form's data, so the form is marked as modified by
            // hand.
            dialog.Form()->SetModified(true);
            dialog.Action("CLOSE_OK")->trigger();
            return d.result();
        };
        ASSERT_TRUE(MailConfigDialog());
        EXPECT_TRUE(MailConfigDialog()());
    }
    // Passes no server settings, so the mail depends on what the dialog stored. Each call adds
    // another guest.
    TMailSendOutcome SendOne()
    {
        TMailTemplate t;
        t.SetTemplates("<p>Hello {{firstname}}</p>", "Hello {{firstname}}", "Welcome", "");
        TQV_Guest* g = Form->Event()->AddNewGuest();
        g->GetDataset()->SetField("FIRSTNAME", "Ann");
        g->GetDataset()->SetField("SURNAME", "Lee");
        g->GetDataset()->SetField("EMAIL", "ann@example.org");
        return t.SendSMTPMail(g);
    }

    static inline fs::path certs;
    std::deque<TServer> servers;  // references stay valid as servers are added
    std::vector<std::string> prompts;
};

TEST_F(MailSettingsTest, TheNextMailUsesAChangedPortWithoutRestart)
{
    TServer& first = StartSMTP();
    TServer& second = StartSMTP();
    ConfirmMailSettings({{"SYS_SMTP_SERVER", "127.0.0.1"},
                         {"SYS_SMTP_PORT", first.port},
                         {"SYS_SMTP_USERNAME", "mailer"},
                         {"SYS_SMTP_PASSWORD", kPassword},
                         {"SYS_SMTP_CAFILE", (certs / "ca.pem").string()},
                         {"SYS_MAIL_FROM_ADDR", "office@example.org"},
                         {"SYS_MAIL_FROM_NAME", "Office"},
                         {"SYS_MAIL_REPLYTO", "office@example.org"}});
    EXPECT_EQ(SendOne().Status, mssSent) << (prompts.empty() ? "" : prompts.front());
    EXPECT_EQ(Mails(first), 1);

    // Only the port is entered; the server, login, password and CA file must survive from the
    // first confirmation for this mail to go out.
    ConfirmMailSettings({{"SYS_SMTP_PORT", second.port}});
    EXPECT_EQ(SendOne().Status, mssSent) << (prompts.empty() ? "" : prompts.front());
    EXPECT_EQ(Mails(second), 1) << "the new port, no restart";
    // Still 1: the second mail did not also reach the old port.
    EXPECT_EQ(Mails(first), 1);

    std::ifstream in(second.dir / "mail-1.json");
    const std::string mail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(mail.find("\"login\": \"mailer\""), std::string::npos) << "the stored password logged in: " << mail;
    // The password must work for the login yet not appear in the plain settings file.
    EXPECT_EQ(ReadAll(GetUserConfigPath("qvuser.ini")).find(kPassword), std::string::npos);
}

} // namespace
