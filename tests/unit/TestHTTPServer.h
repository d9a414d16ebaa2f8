#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: every request (head and body, byte for byte)
// is recorded and answered by the test's handler, which writes raw bytes, so it can also be
// slow, stop mid-body or close the connection. Each connection runs on a thread of its own.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brv::test {

struct TestHTTPRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of a header (name in any case), or none.
    std::optional<std::string> header(std::string_view name) const;
};

class TestHTTPConnection {
public:
    explicit TestHTTPConnection(int fd, const std::atomic<bool>& stopping)
        : fd_(fd), stopping_(stopping) {}
    // False once the peer has gone or the server stops.
    bool send(std::string_view bytes);
    // Ends the connection after this request.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    bool stopping() const { return stopping_.load(); }
    // Sleeps in small steps; false when the server stops meanwhile.
    bool sleepMs(int ms) const;

private:
    int fd_;
    const std::atomic<bool>& stopping_;
    bool closed_ = false;
};

class TestHTTPServer {
public:
    using Handler = std::function<void(const TestHTTPRequest&, TestHTTPConnection&)>;
    explicit TestHTTPServer(Handler handler);
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    std::vector<TestHTTPRequest> requests() const;

    // A whole response with Content-Length.
    static std::string response(int status, std::string_view body,
                                std::string_view extraHeaders = {});

private:
    void accept();
    void serve(int fd);

    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<TestHTTPRequest> requests_;
    std::vector<int> connections_;
    std::list<std::thread> threads_;
    std::thread acceptor_;
};

// A server that reads a request's head and then nothing until released (an upload stalls
// half-sent meanwhile, its socket buffers full), then reads and drops everything until the
// client goes. One connection.
class StallingServer {
public:
    StallingServer();
    ~StallingServer();
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;

    int port() const { return port_; }
    std::string url() const;
    bool headReceived() const { return head_.load(); }
    void release() { released_ = true; }

private:
    void serve();

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> head_{false};
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace brv::test
