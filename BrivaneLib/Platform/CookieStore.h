#pragma once
// The cookies the web views keep, for native HTTP requests that must carry the same session.
// Main thread only; answers come back on the main thread.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brv::platform {

class CookieStore {
public:
    virtual ~CookieStore() = default;
    // The "Cookie" header value for a request to the URL ("" for none).
    virtual void cookieHeaderForURL(const std::string& url,
                                    std::function<void(std::string)> done) = 0;
    // Keeps the cookies of a response's "Set-Cookie" fields from the URL.
    virtual void storeCookies(const std::string& url,
                              const std::vector<std::string>& setCookieFields) = 0;
};

// Cookies by host in memory: name=value pairs, attributes other than the host ignored. The
// test backend's store, and what a backend without a web view session uses.
class MemoryCookieStore : public CookieStore {
public:
    void cookieHeaderForURL(const std::string& url, std::function<void(std::string)> done) override;
    void storeCookies(const std::string& url,
                      const std::vector<std::string>& setCookieFields) override;
    // For tests: sets one cookie for a host.
    void setCookie(const std::string& host, const std::string& name, const std::string& value);

private:
    std::map<std::string, std::map<std::string, std::string>> byHost_;
};

}  // namespace brv::platform
