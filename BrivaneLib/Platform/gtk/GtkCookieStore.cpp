/*
 * Connects native HTTP requests to the web session's cookie manager. cookieHeaderForURL asks the
 * manager asynchronously for a URL's cookies and joins them into a Cookie header. storeCookies
 * parses Set-Cookie values against the request URL and adds each one to the manager.
 */
#include "GtkCookieStore.h"

#include <memory>

#include "../Guarded.h"

namespace brv::platform::gtk {
namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct CookieDeleter {
    void operator()(SoupCookie* cookie) const { soup_cookie_free(cookie); }
};

}  // namespace

void GtkCookieStore::cookieHeaderForURL(const std::string& url,
                                        std::function<void(std::string)> done) {
    WebKitCookieManager* manager = manager_ ? manager_() : nullptr;
    // Without a manager the header is empty, and it is given at once rather than asynchronously.
    if (!manager) return done({});
    // The completion travels as the async call's user data; the callback takes it into a
    // unique_ptr, so it is deleted after it runs.
    auto* pending = new std::function<void(std::string)>(std::move(done));
    webkit_cookie_manager_get_cookies(
        manager, url.c_str(), nullptr,
        guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(std::string)>> callback(
                static_cast<std::function<void(std::string)>*>(data));
            GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                      result, nullptr);
            std::string header;
            for (GList* item = cookies; item; item = item->next) {
                auto* cookie = static_cast<SoupCookie*>(item->data);
                // Pairs are joined as a=1; b=2; a failed or empty lookup gives an empty header.
                if (!header.empty()) header += "; ";
                header += soup_cookie_get_name(cookie);
                header += "=";
                header += soup_cookie_get_value(cookie);
            }
            g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
            (*callback)(header);
        }),
        pending);
}

void GtkCookieStore::storeCookies(const std::string& url,
                                  const std::vector<std::string>& setCookieFields) {
    WebKitCookieManager* manager = manager_ ? manager_() : nullptr;
    if (!manager) return;
    // Each cookie is parsed against this URL as its origin; a URL that does not parse stores
    // nothing.
    std::unique_ptr<GUri, UriDeleter> origin(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!origin) return;
    for (const auto& field : setCookieFields) {
        std::unique_ptr<SoupCookie, CookieDeleter> cookie(
            soup_cookie_parse(field.c_str(), origin.get()));
        // Fields that do not parse are skipped; the rest are added without waiting for the manager
        // to finish.
        if (cookie)
            webkit_cookie_manager_add_cookie(manager, cookie.get(), nullptr, nullptr, nullptr);
    }
}

}  // namespace brv::platform::gtk
