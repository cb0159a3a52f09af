#pragma once
// The project's own online service on a free port with a scratch database, for one
// test program. Needs QV_SERVER_DIR, the service's source folder.

#include "core/odata.h"
#include "core/tests/support/temphome.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv {

class TestServer {
public:
    TestServer()
    {
        FDir = testing::MakeTempFolder("online-test");
        Password = "pw-" + std::to_string(::getpid()) + "-" + GUIDToRESTString(TGUID::NewGUID()).substr(0, 8);
        std::ofstream(FDir / "users.json") << R"({"planner":")" << Password << R"(","other":"other-)" << Password
                                            << R"(","boss":"boss-)" << Password << R"(","Ben":"ben-)" << Password << R"("})";
        Start("0");
    }
    // The service stopped (SIGTERM, as a user stops it), its data kept.
    void Stop()
    {
        if (FPid) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
            FPid = 0;
        }
    }
    // Started again on the same port and database; false when it did not start there.
    bool Restart()
    {
        Stop();
        const std::string was = URL;
        const size_t colon = was.find(':', was.find("//") + 2);
        Start(was.substr(colon + 1, was.find('/', colon) - colon - 1));
        return !URL.empty() && URL == was;
    }
    ~TestServer()
    {
        Stop();
        std::filesystem::remove_all(FDir);
    }
    std::string DBFile() const { return (FDir / "db.sqlite").string(); }
    // One statement run on the service's database with the sqlite3 tool; its output
    // without the last line end.
    std::string Sql(const std::string& statement) const
    {
        std::string cmd = "sqlite3 '" + DBFile() + "' \"" + statement + "\"";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p))
                out += buf;
            ::pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    std::string URL;
    std::string Password;

private:
    void Start(const std::string& port)
    {
        URL.clear();
        const std::string log = (FDir / "server.log").string();
        std::vector<std::string> args = {"node",   QV_SERVER_DIR "/start.js", "--db", (FDir / "db.sqlite").string(),
                                         "--users", (FDir / "users.json").string(), "--admin", "boss", "--port", port};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (posix_spawnp(&FPid, "node", &fa, nullptr, argv.data(), environ) != 0)
            FPid = 0;
        posix_spawn_file_actions_destroy(&fa);
        // Until the start line or the service's end; the limit only ends a hang on a
        // loaded machine.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (FPid && URL.empty() && std::chrono::steady_clock::now() < limit) {
            if (int status = 0; ::waitpid(FPid, &status, WNOHANG) == FPid)
                FPid = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(log);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("QV_SERVICE_URL=", 0) == 0)
                    URL = line.substr(15);
        }
    }
    std::filesystem::path FDir;
    pid_t FPid = 0;
};

inline TestServer& Server()
{
    static TestServer server;
    return server;
}

} // namespace qv
