#pragma once
// Custom URL schemes answered by the host (the web view loads "brvfile:" URLs through them). A
// handler is called on the background pool with the request and answers with a status, headers
// and a body that the web view pulls in pieces, so large files are never held whole in memory.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brv::platform {

class WebView;

// A body read in pieces, from any one thread at a time.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Bytes read into buffer: 0 at the end, -1 on an error.
    virtual ssize_t read(std::span<std::uint8_t> buffer) = 0;
    // The open regular file the bytes come from, when they come from one (-1 otherwise; owned
    // by the source). Another process may read the file itself, through a duplicate.
    virtual int fileDescriptor() const { return -1; }
};

struct URLSchemeRequest {
    std::string url;
    std::string method = "GET";
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    // The web view that asked (compared by identity only; it may be gone by the time the
    // handler runs), and the URL of the page it shows.
    const WebView* webView = nullptr;
    std::string pageURL;

    std::optional<std::string> header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        if (it == headers.end()) return std::nullopt;
        return it->second;
    }
};

struct URLSchemeResponse {
    int statusCode = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<ByteSource> body;  // none: no body
    std::int64_t contentLength = -1;   // -1: unknown

    std::optional<std::string> header(const std::string& name) const;
    // Reads the whole body (tests and small answers).
    std::vector<std::uint8_t> readBody() const;
};

using URLSchemeHandler = std::function<URLSchemeResponse(const URLSchemeRequest&)>;

// Scheme -> handler; safe to read from any thread.
class URLSchemeRegistry {
public:
    void add(const std::string& scheme, URLSchemeHandler handler);
    bool contains(const std::string& scheme) const;
    // The handler's answer, or 404 when no handler serves the scheme, or 500 (logged) when the
    // handler raises an exception. Any thread.
    URLSchemeResponse load(const URLSchemeRequest& request) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const URLSchemeHandler>> handlers_;
};

}  // namespace brv::platform
