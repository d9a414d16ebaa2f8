/*
 * Delivers the URL the application was opened with to the page, whichever of the URL notification
 * and the first page-load notification comes first. A URL that arrives before the page has loaded
 * waits in url_, and the page-load notification then sends it. A URL that arrives later is sent at
 * once. Each delivery clears url_, so a URL is sent only once.
 */
#include "BRVHandleOpenURL.h"

#include <fmt/format.h>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "BRVHostNotifications.h"
#include "BRVWebViewEngineProtocol.h"

namespace brv {

void BRVHandleOpenURL::registerClass() {
    BRVPluginFactories::shared().add<BRVHandleOpenURL>("BRVHandleOpenURL");
}

void BRVHandleOpenURL::pluginInitialize() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kBRVPluginHandleOpenURLNotification, nullptr,
                       [this](const platform::Notification& n) { applicationLaunchedWithUrl(n); });
    center.addObserver(this, kBRVPageDidLoadNotification, nullptr,
                       [this](const platform::Notification& n) { applicationPageDidLoad(n); });
}

void BRVHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification) {
    const auto* url = std::any_cast<std::string>(&notification.object);
    if (!url) return;
    // A second URL arriving before the page loads replaces the first.
    url_ = *url;
    if (pageLoaded_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void BRVHandleOpenURL::applicationPageDidLoad(const platform::Notification&) {
    pageLoaded_ = true;
    if (url_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void BRVHandleOpenURL::processOpenUrl(const std::string& url, bool pageLoaded) {
    if (!pageLoaded) {
        url_ = url;
        return;
    }
    auto engine = webViewEngine();
    if (!engine) return;
    // The URL comes from outside: it goes in as a script string literal, so that no quote or
    // backslash in it can end the string early.
    const std::string literal = boost::json::serialize(boost::json::string(url));
    // The script waits for 'deviceready' and calls handleOpenURL only when the page defines it as
    // a function, so a page without one is left alone.
    engine->evaluateJavaScript(
        fmt::format("document.addEventListener('deviceready',function(){{if (typeof handleOpenURL "
                    "=== 'function') {{ handleOpenURL({});}}}});",
                    literal));
}

}  // namespace brv
