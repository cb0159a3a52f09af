#pragma once
// A proxy between one program run and the test service that loses what a network
// loses: the answer of a request the service carried out, a read the service never
// saw, or everything while it is down. One request per connection.

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qv::testing {

class TFlakyProxy {
public:
    // target: the service's address ("http://127.0.0.1:PORT/path/").
    explicit TFlakyProxy(const std::string& target)
    {
        const size_t host = target.find("//") + 2;
        const size_t colon = target.find(':', host);
        const size_t path = target.find('/', colon);
        FUpstreamPort = std::stoi(target.substr(colon + 1, path - colon - 1));
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(FListen, 16);
        socklen_t len = sizeof a;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
        URL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + target.substr(path);
        FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    ~TFlakyProxy()
    {
        FThread.request_stop();
        FThread.join();
        ::close(FListen);
    }
    // The next request whose request line holds text is carried out, its answer lost.
    void DropAnswerOf(const std::string& text) { Set(FDrop, text); }
    // The next request whose request line holds text answers 503 unseen by the service.
    void FailOnce(const std::string& text) { Set(FFail, text); }
    // Just before the next request whose request line holds text reaches the service,
    // body runs (another run's write between this run's read and its write).
    void BeforeForwarding(const std::string& text, std::function<void()> body)
    {
        std::lock_guard lock(FLock);
        FBefore = text;
        FBeforeBody = std::move(body);
    }
    std::atomic<bool> Down{false};
    std::atomic<int> Dropped{0}, Failed{0};
    std::atomic<int> Requests{0}; // requests that reached the proxy
    std::string URL;

private:
    void Set(std::string& slot, const std::string& text)
    {
        std::lock_guard lock(FLock);
        slot = text;
    }
    bool Take(std::string& slot, const std::string& line)
    {
        std::lock_guard lock(FLock);
        if (slot.empty() || line.find(slot) == std::string::npos)
            return false;
        slot.clear();
        return true;
    }
    void Run(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(FListen, nullptr, nullptr);
            if (c >= 0) {
                Serve(c);
                ::close(c);
            }
        }
    }
    static bool SendAll(int fd, const std::string& data)
    {
        for (size_t at = 0; at < data.size();) {
            const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }
    // An answer read to its end (the service may keep the connection open a while).
    static bool Whole(const std::string& answer)
    {
        const size_t end = answer.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::string head = answer.substr(0, end);
        for (char& ch : head)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (const size_t cl = head.find("\r\ncontent-length:"); cl != std::string::npos)
            return answer.size() >= end + 4 + std::stoul(head.substr(cl + 17));
        if (head.find("chunked") != std::string::npos)
            return answer.size() >= end + 9 && answer.ends_with("\r\n0\r\n\r\n");
        return head.rfind("http/1.1 204", 0) == 0 || head.rfind("http/1.1 304", 0) == 0;
    }
    void Serve(int c)
    {
        if (Down)
            return;
        std::string request;
        char buf[65536];
        size_t headEnd = std::string::npos, need = 0;
        for (;;) {
            if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
                std::string head = request.substr(0, headEnd);
                for (char& ch : head)
                    ch = char(std::tolower(static_cast<unsigned char>(ch)));
                const size_t cl = head.find("\r\ncontent-length:");
                need = headEnd + 4 + (cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 17)));
            }
            if (headEnd != std::string::npos && request.size() >= need)
                break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        const std::string line = request.substr(0, request.find("\r\n"));
        ++Requests;
        if (Take(FFail, line)) {
            ++Failed;
            SendAll(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        if (Take(FBefore, line)) {
            std::function<void()> body;
            {
                std::lock_guard lock(FLock);
                body = std::move(FBeforeBody);
            }
            if (body)
                body();
        }
        // The service closes after its answer.
        request.insert(request.find("\r\n") + 2, "Connection: close\r\n");
        const int u = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(FUpstreamPort));
        std::string answer;
        if (::connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && SendAll(u, request))
            for (ssize_t n; !Whole(answer) && (n = ::recv(u, buf, sizeof buf, 0)) > 0;)
                answer.append(buf, size_t(n));
        ::close(u);
        if (Take(FDrop, line)) {
            ++Dropped;
            return;
        }
        SendAll(c, answer);
    }

    int FListen = -1;
    int FUpstreamPort = 0;
    std::mutex FLock;
    std::string FDrop, FFail, FBefore;
    std::function<void()> FBeforeBody;
    std::jthread FThread;
};

} // namespace qv::testing
