// Feeds arbitrary bytes to the client's metadata reader over real HTTP: the input is the
// whole answer (status line, headers, body) that a small server on 127.0.0.1 gives to the
// client's "$metadata" request before it closes the connection. Whatever comes, the
// metadata is either read or left empty with the reason, and its look-ups stay safe.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "online/restclient.h"
#include "online/restmetadata.h"

using namespace qv;

namespace {

// Answers every request with the current answer, one connection at a time.
class AnswerServer {
public:
    AnswerServer()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(FSocket, 4) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        Port = ntohs(a.sin_port);
        std::thread([this] { Serve(); }).detach();
    }
    void SetAnswer(std::string answer)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FAnswer = std::move(answer);
    }
    int Port = 0;

private:
    void Serve()
    {
        for (;;) {
            const int c = ::accept(FSocket, nullptr, nullptr);
            if (c < 0)
                continue;
            // The request's head, then the answer and the end of the connection.
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, size_t(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(FLock);
                answer = FAnswer;
            }
            for (size_t sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    int FSocket = -1;
    std::mutex FLock;
    std::string FAnswer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static AnswerServer* server = [] {
        // The request must reach the server here, never a proxy of the environment.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        return new AnswerServer;
    }();
    server->SetAnswer(std::string(reinterpret_cast<const char*>(data), size));
    TRESTClient client;
    client.BaseURL = "http://127.0.0.1:" + std::to_string(server->Port) + "/odata/";
    client.User = "planner";
    client.Password = "pw";
    TRESTMetadata md;
    md.CreateFromREST(client);
    if (!md.Empty() && !md.Error().empty()) {
        std::fprintf(stderr, "fuzz check failed: metadata kept beside an error\n");
        std::abort();
    }
    for (const char* entity : {"Guest", "Event", "Nothing"}) {
        if (const TRESTEntityMetadata* e = md.Entity(entity))
            for (const TRESTPropertyMetadata& p : e->Properties()) {
                (void)EmptyPropertyJson(p);
                for (const char* value : {"", "12", "1", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "2026-12-01 10:00:00"})
                    (void)md.GetMappedJsonValue(entity, p.FName, value);
            }
        std::string property;
        (void)md.IsMapped(entity, "Person_ID", property);
        (void)md.GetFieldType(entity, "Person_ID");
    }
    return 0;
}
