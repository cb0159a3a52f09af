/*
 * Checks that the REST client talks over https only to a server whose certificate it can verify,
 * unless told to skip the check. The fixture makes a throwaway CA and server certificate with
 * openssl, runs a small Python https server as a child process and learns its port from a file in
 * the shared temporary folder. The test then sends one GET per combination of host name, CA file
 * and opt-out, with a new client each time.
 */
#include "online/restclient.h"

#include "core/tests/support/temphome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv {
namespace {

// An https endpoint on 127.0.0.1 whose certificate (for IP 127.0.0.1 only) is
// signed by a CA made for this test.
class TlsEndpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = testing::MakeTempFolder("online-tls");
        const std::string d = dir.string();
        // The steps are joined with &&, so a failure in any of them gives a non-zero status and
        // stops SetUp. The address goes in through the extension file, at the signing step.
        const std::string make =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA 2>/dev/null && "
            "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 2>/dev/null && "
            "printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
            "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext "
            "2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the child starts.
        std::ofstream(dir / "srv.py") << R"(import http.server, os, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header('Content-Type', 'text/plain'); self.end_headers(); self.wfile.write(b'ok')
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1] + '/srv.pem', sys.argv[1] + '/srv.key')
s.socket = c.wrap_socket(s.socket, server_side=True)
open(sys.argv[1] + '/port.part', 'w').write(str(s.server_address[1]))
os.rename(sys.argv[1] + '/port.part', sys.argv[1] + '/port')
s.serve_forever()
)";
        pid = ::fork();
        // If python3 cannot be started, _exit ends the child without running the test program's
        // own exit handlers, and the wait loop below sees it end.
        if (pid == 0) {
            ::execlp("python3", "python3", (d + "/srv.py").c_str(), d.c_str(), nullptr);
            ::_exit(127);
        }
        // Until the server names the port it listens on (written whole, once it listens)
        // or ends; the limit only ends a hang on a loaded machine.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        int status = 0;
        while (port.empty() && std::chrono::steady_clock::now() < limit) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child is already reaped here; zero keeps TearDown from signalling a process
                // number that may since belong to another.
                pid = 0;
                FAIL() << "the TLS server ended before it listened";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // While the file does not exist the read leaves port empty, and the loop goes on.
            std::ifstream(dir / "port") >> port;
        }
        ASSERT_FALSE(port.empty()) << "the TLS server named no port in five minutes";
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp. Passing 0 or -1 (no child, or a failed fork) to
        // kill would signal far more than one process.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    pid_t pid = 0;
    std::string port;
};

TEST_F(TlsEndpoint, OnlyVerifiedPeersAnswer)
{
    struct Case {
        const char* host;
        bool withCA;
        bool insecure;
        bool answers;
    } cases[] = {
        {"127.0.0.1", true, false, true},
        {"127.0.0.1", false, false, false}, // unknown CA
        {"localhost", true, false, false},  // name not in the certificate
        {"localhost", false, true, true},   // the explicit opt-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.withCA ? " ca" : "") + (c.insecure ? " insecure" : ""));
        TRESTClient client;
        client.BaseURL = "https://" + std::string(c.host) + ":" + port + "/";
        if (c.withCA)
            client.CAFile = (dir / "ca.pem").string();
        client.InsecureTLS = c.insecure;
        TRESTResponse r = client.Execute("GET", "x", {}, {}, {}, 10000);
        // A refused handshake yields no HTTP status, so 0 with an error text is expected.
        EXPECT_EQ(r.Status, c.answers ? 200 : 0) << r.Error;
        if (c.answers)
            EXPECT_EQ(r.Body, "ok");
        else
            EXPECT_FALSE(r.Error.empty());
    }
}

} // namespace
} // namespace qv
