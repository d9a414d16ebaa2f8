/*
 * Runs test HTTP servers on loopback. TestHTTPServer binds port 0 so the kernel picks a free port,
 * then starts an acceptor thread that polls every 50 ms. Each accepted socket gets its own thread
 * running serve. serve cuts requests out of a growing buffer, records each one under the mutex and
 * passes it to the handler through a TestHTTPConnection that shares the server's stopping flag.
 * StallingServer takes one connection, reads only its head, holds until released or about two
 * minutes have passed, then drains the socket.
 */
#include "TestHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <strings.h>
#include <chrono>
#include <cstring>

namespace brv::test {

std::optional<std::string> TestHTTPRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Comparing lengths first stops a name from matching the start of a longer one. When a
        // header repeats, the first one wins.
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool TestHTTPConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (stopping_.load()) return false;
        // Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of SIGPIPE. A return of 0 also counts as failure.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TestHTTPConnection::sleepMs(int ms) const {
    // Sleeps in 5 ms steps, so a stop is noticed within about 5 ms. The total is rounded up to a
    // multiple of 5, and ms ≤ 0 does not sleep at all.
    for (int waited = 0; waited < ms; waited += 5) {
        if (stopping_.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stopping_.load();
}

TestHTTPServer::TestHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listenFd_, 128);
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The zeroed port asked the kernel to choose one; getsockname reads back which.
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept(); });
}

// The acceptor is joined first, so connections_ and threads_ get no new entries after this point.
TestHTTPServer::~TestHTTPServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    {
        std::lock_guard lock(mutex_);
        // Only shuts the sockets down, which wakes any recv blocked in serve. Each serve closes
        // its own fd. The workers are joined outside the lock because serve takes the mutex on its
        // way out.
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
}

// The path is appended verbatim, so it should start with a slash.
std::string TestHTTPServer::url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

std::vector<TestHTTPRequest> TestHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string TestHTTPServer::response(int status, std::string_view body,
                                     std::string_view extraHeaders) {
    // The reason phrase is always "Status". Each extra header must end in CRLF, because a single
    // CRLF then ends the head. For example, response(200, "ok") gives "HTTP/1.1 200
    // Status\r\nContent-Length: 2\r\n\r\nok".
    return fmt::format("HTTP/1.1 {} Status\r\nContent-Length: {}\r\n{}\r\n{}", status, body.size(),
                       extraHeaders, body);
}

void TestHTTPServer::accept() {
    for (;;) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop can go unseen. A poll error also ends the
        // acceptor.
        if (::poll(&p, 1, 50) < 0 || stopping_) return;
        if (!(p.revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        // Both lists are updated under one lock, so the destructor sees every fd together with its
        // thread.
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHTTPServer::serve(int fd) {
    // Bytes read past one request stay in the buffer and start the next request on the same
    // connection.
    std::string buffer;
    char chunk[65536];
    auto fill = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    while (!stopping_) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            // End of stream or an error before a complete head skips straight to cleanup.
            if (!fill()) goto done;
        }
        {
            TestHTTPRequest request;
            const std::string head = buffer.substr(0, end);
            // Drops the head together with its four-byte blank-line terminator.
            buffer.erase(0, end + 4);
            std::size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const auto space1 = first.find(' ');
            const auto space2 = first.rfind(' ');
            request.method = first.substr(0, space1);
            // The target lies between the first and the last space, so "GET /a b HTTP/1.1" yields
            // "/a b".
            request.target = first.substr(space1 + 1, space2 - space1 - 1);
            // Each pass starts two bytes past the previous CRLF. The last line has no CRLF, so
            // substr runs to the end of the head. Lines without a colon are skipped, and only
            // leading spaces are trimmed from values.
            while (lineEnd != std::string::npos) {
                const std::size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd - start);
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            std::size_t length = 0;
            // A missing header means an empty body. stoull throws on a non-numeric value.
            if (auto text = request.header("Content-Length")) length = std::stoull(*text);
            // A HEAD or GET carries no body; an upload's may arrive in many reads.
            while (buffer.size() < length) {
                if (!fill()) goto done;
            }
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            TestHTTPConnection connection(fd, stopping_);
            handler_(request, connection);
            // A handler that called close() ends the loop after this request.
            if (connection.closed()) break;
        }
    }
done:
    ::shutdown(fd, SHUT_RDWR);
    // Erasing and closing under one lock means the destructor never shuts down an fd that is
    // already closed.
    std::lock_guard lock(mutex_);
    std::erase(connections_, fd);
    ::close(fd);
}

// --- A server that stalls an upload ---

StallingServer::StallingServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive window, so that the sender stalls soon.
    const int small = 4096;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

StallingServer::~StallingServer() {
    // Release first, so serve stops waiting and can drain and close.
    release();
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
}

std::string StallingServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/up";
}

void StallingServer::serve() {
    // Blocks until a client comes. If none does, the destructor's shutdown of the listening socket
    // makes this fail and return.
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // Set even when the peer closed before a complete head arrived.
    head_ = true;
    // Bounded: a test that never releases still ends.
    for (int i = 0; i < 24000 && !released_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Reads and discards until the client closes or an error occurs.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace brv::test
