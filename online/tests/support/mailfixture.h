#pragma once
// What the mail tests share: a scratch install folder (templates, mail pictures), a
// fake event with its host and main window, recording mail hooks, and the loopback
// stand-in of the template, mail and merge services.

#include "core/tests/support/core_fakes.h"
#include "core/tests/support/temphome.h"
#include "core/uil.h"
#include "fakeevent.h"
#include "online/mailhooks.h"
#include "online/mailmodule.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv::Testing {

class MailFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = qv::testing::MakeTempHome("mailmodule");
        inst = root / "inst";
        std::filesystem::create_directories(inst / "templates");
        std::filesystem::create_directories(inst / "images/mail");
        scope = std::make_unique<EventFixtureScope>();
        // A plain pointer to a member of this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        CoreServices().MainForm = &mainForm;
        TMailHooks& h = MailHooks();
        // Keeps the id and the first argument only: id "X" with arguments "a" and "b" is recorded
        // as "X: a".
        h.PromptError = [this](const std::string& id, const std::vector<std::string>& args) {
            prompts.push_back(id + (args.empty() ? std::string() : ": " + args.front()));
        };
        h.ShowMessage = [this](const std::string& text) { messages.push_back(text); };
        h.ShowHTMLInWebView = [this](const std::string& html, const std::string& id, const std::string& caption) {
            shown.push_back(id + "|" + caption + "|" + html);
        };
        h.PrintHTMLInWebView = [this](const std::string& html) { printed.push_back(html); };
        h.ReadSecret = [this](const std::string& field) { return secrets.count(field) ? secrets[field] : ""; };
        h.DebugLog = [this](const std::string& line) { debug.push_back(line); };
        TMailTemplate::FreeAll();
    }

    void TearDown() override
    {
        TMailTemplate::FreeAll();
        StopStub();
        // The hooks capture this, so they are replaced by default ones before the fixture goes
        // away.
        MailHooks() = TMailHooks();
        CoreServices().MainForm = nullptr;
        scope.reset();
        // Texts missed so far go to the scratch home now, not at exit into a removed one.
        FlushMissingTexts();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    TGenericDataSet& System() { return scope->Host.SystemData; }
    FakeEvent& Event() { return scope->Event; }

    void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // The program configuration, from ini text.
    void SetProgramConfig(const std::string& ini)
    {
        const auto path = root / "qvconfig.ini";
        WriteFile(path, ini);
        mainForm.Config = std::make_unique<TUTF8IniFile>(path.string());
    }

    // Complete mail settings (the check passes).
    void ConfigureMail(const std::string& apiUrl = {})
    {
        System().SetField("SYS_SMTP_SERVER", "smtp.example.org");
        System().SetField("SYS_SMTP_USERNAME", "mailer");
        System().SetField("SYS_MAIL_FROM_ADDR", "office@example.org");
        System().SetField("SYS_MAIL_FROM_NAME", "Office");
        System().SetField("SYS_MAIL_REPLYTO", "reply@example.org");
        // With no argument the base address is empty; the password belonging to it is served by
        // the ReadSecret hook from secrets, not from the system data.
        System().SetField("SYS_MAILAPI_BASEURL", apiUrl);
        System().SetField("SYS_MAILAPI_USERNAME", "mailapi");
        secrets["SYS_MAILAPI_PASSWORD"] = "mail-secret";
        TMailTemplate::Reloadconfig();
    }

    // ---- the service stand-in ----
    void StartStub(const nlohmann::ordered_json& routes)
    {
        // The folder and the routes are written before the fork, so the child finds them when it
        // starts.
        stubDir = root / "stub";
        std::filesystem::create_directories(stubDir);
        SetRoutes(routes);
        stubPid = ::fork();
        // If execl fails, _exit ends the child without running the test program's exit handlers a
        // second time; the parent then finds no port and reports the failure.
        if (stubPid == 0) {
            // Ends with the test program, and keeps off its output (ctest waits for that
            // to close).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(QV_STUB_PYTHON3, "python3", QV_TEMPLATE_STUB, stubDir.c_str(), nullptr);
            ::_exit(127);
        }
        std::string port;
        // Waits for the child to write its port, at most 200 times 25 ms, about 5 seconds.
        for (int i = 0; i < 200 && port.empty(); ++i) {
            std::ifstream(stubDir / "port") >> port;
            if (port.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(port.empty()) << "the service stand-in did not start";
        stubUrl = "http://127.0.0.1:" + port;
    }
    void SetRoutes(const nlohmann::ordered_json& routes) { std::ofstream(stubDir / "routes.json") << routes.dump(); }
    void StopStub()
    {
        if (stubPid > 0) {
            ::kill(stubPid, SIGTERM);
            ::waitpid(stubPid, nullptr, 0);
            stubPid = 0;
        }
    }
    // One JSON value per line, in file order; with no file yet the result is empty.
    std::vector<nlohmann::ordered_json> Requests()
    {
        std::vector<nlohmann::ordered_json> out;
        std::ifstream in(stubDir / "requests.jsonl");
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::ordered_json::parse(line));
        return out;
    }
    void ClearRequests() { std::filesystem::remove(stubDir / "requests.jsonl"); }

    std::filesystem::path root, inst, stubDir;
    std::unique_ptr<EventFixtureScope> scope;
    qv::testing::TFakeMainForm mainForm;
    std::vector<std::string> prompts, messages, shown, printed, debug;
    std::map<std::string, std::string> secrets;
    pid_t stubPid = 0;
    std::string stubUrl;
};

// "Basic " + Base64 of user:password, as a client sends it.
inline std::string BasicAuth(const std::string& user, const std::string& password)
{
    static const char d[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    // Each group of three bytes forms 24 bits, written as four 6-bit indexes into d. For "a:b" the
    // bytes 61 3A 62 give 24, 19, 41, 34, so "YTpi". A short last group is padded: "a:" gives
    // "YTo=", and ":" alone, with user and password empty, gives "Og==".
    for (size_t i = 0; i < in.size(); i += 3) {
        // The cast to uint8_t comes first because char may be signed: a byte from 0x80 up would
        // otherwise set the high bits and push the index past the table.
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size())
            v |= uint32_t(uint8_t(in[i + 1])) << 8;
        if (i + 2 < in.size())
            v |= uint8_t(in[i + 2]);
        out += d[v >> 18];
        out += d[(v >> 12) & 63];
        out += i + 1 < in.size() ? d[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? d[v & 63] : '=';
    }
    return "Basic " + out;
}

} // namespace qv::Testing
