#pragma once
// The web views' own cookies (the network session's cookie manager), for native HTTP requests:
// what the page's session has set is sent, and what a native response sets reaches the page.
#include <webkit/webkit.h>

#include <functional>

#include "../CookieStore.h"

namespace brv::platform::gtk {

class GtkCookieStore : public CookieStore {
public:
    // manager: gives the session's cookie manager (the session is made on first use).
    explicit GtkCookieStore(std::function<WebKitCookieManager*()> manager)
        : manager_(std::move(manager)) {}

    void cookieHeaderForURL(const std::string& url, std::function<void(std::string)> done) override;
    void storeCookies(const std::string& url,
                      const std::vector<std::string>& setCookieFields) override;

private:
    std::function<WebKitCookieManager*()> manager_;
};

}  // namespace brv::platform::gtk
