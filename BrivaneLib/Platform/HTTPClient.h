#pragma once
// HTTP requests for plug-ins, on libcurl: one multi handle driven by one worker thread for the
// whole process. A task reports its events to its delegate on that thread, one at a time and in
// order. Redirects are followed here, one request per hop, so that every hop gets the cookie
// store's cookies, the protocol check and the certificate policy of its own host; interim
// responses (redirects, 100 Continue) never reach the delegate.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brv::platform {

// Header fields in the order set. Names keep their spelling; lookups ignore letter case.
class HTTPHeaders {
public:
    // Replaces every value of the name.
    void set(std::string_view name, std::string_view value);
    // One more value: joined to an existing one with a comma.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    std::optional<std::string> get(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// A file sent as a body part: read with pread(2) as it goes out, never mapped, so a file cut while
// it is sent fails the transfer instead of the process. It must keep the size and modification
// time it had when it was opened; a change fails the transfer.
class HTTPBodyFile {
public:
    // Takes an open descriptor; none (and the descriptor closed) when it is not a regular file.
    static std::shared_ptr<const HTTPBodyFile> adopt(int fd);
    ~HTTPBodyFile();
    HTTPBodyFile(const HTTPBodyFile&) = delete;
    HTTPBodyFile& operator=(const HTTPBodyFile&) = delete;

    std::size_t size() const { return size_; }
    // n bytes from offset into out; false when the file is shorter or changed since it was opened.
    bool read(std::size_t offset, std::uint8_t* out, std::size_t n) const;

private:
    HTTPBodyFile(int fd, std::size_t size, std::int64_t mtimeSeconds, long mtimeNanoseconds);
    int fd_;
    std::size_t size_;
    std::int64_t mtimeSeconds_;
    long mtimeNanoseconds_;
};

// A body part: bytes kept alive by their owner (a buffer), or a file read as it is sent.
struct HTTPBodyPart {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::shared_ptr<const HTTPBodyFile> file;  // when set, the bytes come from here

    static HTTPBodyPart ofFile(std::shared_ptr<const HTTPBodyFile> file) {
        const std::size_t size = file->size();
        return {nullptr, nullptr, size, std::move(file)};
    }
};

struct HTTPRequest {
    std::string url;
    std::string method = "GET";
    HTTPHeaders headers;
    // Sent in order with its total as Content-Length (never chunked); none for no body.
    std::optional<std::vector<HTTPBodyPart>> body;
    // Cookies come from the platform's cookie store and Set-Cookie goes back to it.
    bool handleCookies = true;
    // Certificate checks are off, but only while a hop stays on the first request's host.
    bool trustAllHosts = false;
    // The first request may be a file: URL (the caller has checked its path).
    bool allowFileURL = false;
    int maxRedirects = 16;

    std::int64_t bodyLength() const;
};

struct HTTPResponse {
    std::string url;     // the URL that answered (after redirects)
    bool isHTTP = true;  // false for a file: URL
    long status = 0;
    std::int64_t expectedLength = -1;  // -1 when not announced
    HTTPHeaders headers;               // repeated fields joined with ", "
};

// Events of one task, on the client's worker thread.
class HTTPTaskDelegate {
public:
    virtual ~HTTPTaskDelegate() = default;
    // The final response's head (once per task, before its data).
    virtual void didReceiveResponse(const HTTPResponse& response) = 0;
    // False stops the task; it then fails with the given reason.
    virtual bool didReceiveData(std::span<const std::uint8_t> bytes) = 0;
    virtual void didSendBodyData(std::int64_t totalSent, std::int64_t totalExpected) = 0;
    // Exactly one of the three ends every started task.
    virtual void didFinish() = 0;
    virtual void didFail(const std::string& description) = 0;
    virtual void didCancel() {}
};

class HTTPClient;

class HTTPTask {
public:
    // Any thread. The task stops; its delegate gets didCancel unless it had ended already.
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

private:
    friend class HTTPClient;
    friend class HTTPTransfer;
    std::atomic<bool> cancelled_{false};
    std::weak_ptr<HTTPClient> client_;
};

class HTTPClient : public std::enable_shared_from_this<HTTPClient> {
public:
    ~HTTPClient();
    // The process's client; its worker starts with the first task.
    static HTTPClient& shared();

    // Starts a request; the delegate is held until the task ends. Callable from any thread;
    // with handleCookies the cookie store is asked on the main thread first.
    std::shared_ptr<HTTPTask> start(HTTPRequest request,
                                    std::shared_ptr<HTTPTaskDelegate> delegate);

    // The URL without user name and password, for log lines.
    static std::string redactedURL(std::string_view url);
    // True when the URL's host is the same (ignoring case) as the other's.
    static bool sameHost(std::string_view a, std::string_view b);
    // The request sent on to another URL, as a redirect sends it: on another host than the
    // request's it carries none of the page's credentials (Authorization, Cookie) and checks
    // certificates whatever trustAllHosts said.
    static HTTPRequest requestFollowing(HTTPRequest request, std::string_view url);

    class Impl;

private:
    HTTPClient();
    std::unique_ptr<Impl> impl_;
};

}  // namespace brv::platform
