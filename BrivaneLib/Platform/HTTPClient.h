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

// A body part: bytes kept alive by their owner (a buffer, a mapped file).
struct HTTPBodyPart {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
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

    class Impl;

private:
    HTTPClient();
    std::unique_ptr<Impl> impl_;
};

}  // namespace brv::platform
