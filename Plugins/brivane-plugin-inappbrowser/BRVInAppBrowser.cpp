/*
 * Carries out the page's in-app browser commands. open sends a URL to one of three places, chosen
 * by the target and the URL's host: the application's own view, another application (only if the
 * intent whitelist allows it), or a browser window. That window is created once and kept until
 * browserExit. The window's loads come back as events on the callback of the latest open; every
 * event keeps that callback alive except exit. An injection sets up a hidden bridge frame and then
 * evaluates a filled wrapper; wrappers with a callback navigate the bridge to a "qix-iab" URL,
 * which webViewShouldStartLoad catches and answers once from pendingInjections_.
 */
#include "BRVInAppBrowser.h"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>

#include "BRVHostNotifications.h"
#include "BRVIntentAndNavigationFilter.h"
#include "BRVJSONSerializing.h"
#include "BRVURL.h"
#include "BRVUserAgentUtil.h"
#include "BRVViewController.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"

namespace brv {
namespace {

// Sets up the hidden frame through which injected scripts report back.
constexpr const char* kBridgeSetUp =
    "(function(d){_brvIframeBridge=d.getElementById('_brvIframeBridge');if(!_brvIframeBridge) "
    "{var e = _brvIframeBridge = d.createElement('iframe');e.id='_brvIframeBridge'; "
    "e.style.display='none';d.body.appendChild(e);}})(document)";

// In the callback wrappers fillWrapper puts the callback identifier at "%@" and the source literal
// at "%@" preceded by a second "%". This one evaluates the code and sends its value as a
// one-element JSON array, percent-encoded, in the bridge URL's path.
constexpr const char* kScriptCodeWithCallback =
    "_brvIframeBridge.src='qix-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
// Once the script has loaded, the bridge goes to the identifier with no path, which
// webViewShouldStartLoad answers with an empty array.
constexpr const char* kScriptFileWithCallback =
    "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
    "_brvIframeBridge.src='qix-iab://%@'; }; d.body.appendChild(c); })(document)";
// The wrappers without a callback hold only "%@", which fillWrapper fills with the source literal
// because there is no callback token in them.
constexpr const char* kScriptFile =
    "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleCodeWithCallback =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
    "_brvIframeBridge.src='qix-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* kStyleCode =
    "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); "
    "})(document)";
constexpr const char* kStyleFileWithCallback =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; "
    "c.href = %%@; c.onload = function() { _brvIframeBridge.src='qix-iab://%@'; }; "
    "d.body.appendChild(c); })(document)";
constexpr const char* kStyleFile =
    "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
    "c.href = %@; d.body.appendChild(c); })(document)";

// The app-store web host: its links always go to the desktop.
constexpr std::string_view kSystemHost = "itunes.apple.com";

std::string scheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string s = url.substr(0, colon);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty when argumentAtIndex finds no string value at that index.
std::optional<std::string> stringArgument(const BRVCommandPtr& command, std::size_t index) {
    if (const auto* value = command->argumentAtIndex(index, BRVValueKind::String)) {
        return value->asString();
    }
    return std::nullopt;
}

}  // namespace

// Clears the delegate so that the window no longer calls into this object once it is destroyed.
BRVInAppBrowser::~BRVInAppBrowser() {
    if (inAppBrowserViewController_) inAppBrowserViewController_->setNavigationDelegate(nullptr);
}

// Built once, on the first call, and shared by every instance.
const BRVPluginActions& BRVInAppBrowser::actions() const {
    static const BRVPluginActions table =
        BRVPluginActions()
            .add("open", &BRVInAppBrowser::open)
            .add("close", &BRVInAppBrowser::close)
            .add("show", &BRVInAppBrowser::show)
            .add("hide", &BRVInAppBrowser::hide)
            .add("injectScriptCode", &BRVInAppBrowser::injectScriptCode)
            .add("injectScriptFile", &BRVInAppBrowser::injectScriptFile)
            .add("injectStyleCode", &BRVInAppBrowser::injectStyleCode)
            .add("injectStyleFile", &BRVInAppBrowser::injectStyleFile);
    return table;
}

void BRVInAppBrowser::registerClass() {
    BRVPluginFactories::shared().add<BRVInAppBrowser>("BRVInAppBrowser");
}

// -1 marks the window as not shown (see shown()).
void BRVInAppBrowser::pluginInitialize() {
    previousStatusBarStyle_ = -1;
}

// Closes any open window; with none open, close only logs.
void BRVInAppBrowser::onReset() {
    close(nullptr);
}

bool BRVInAppBrowser::isSystemUrl(const std::string& url) {
    auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return false;
    std::string host = parsed->host();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host == kSystemHost;
}

// rfind at 0 tests only the start, and once it matches the size is at least the prefix's, so the
// subtraction cannot wrap. "InAppBrowser42" passes, while "InAppBrowser" (0 digits) and a 12-digit
// suffix fail.
bool BRVInAppBrowser::isValidCallbackId(const std::string& callbackId) {
    constexpr std::string_view prefix = "InAppBrowser";
    if (callbackId.rfind(prefix, 0) != 0) return false;
    const std::size_t digits = callbackId.size() - prefix.size();
    return digits >= 1 && digits <= 10 &&
           std::all_of(callbackId.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       callbackId.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The three-character token is tested first. Otherwise its leading "%" would be copied and the
// "%@" after it filled with the identifier. Example: wrapper "a" + "%%@" + "b%@", id "X", literal
// "\"s\"" gives a"s"bX.
std::string BRVInAppBrowser::fillWrapper(const std::string& wrapper, const std::string& callbackId,
                                         const std::string& sourceLiteral) {
    const bool withCallback = wrapper.find("%%@") != std::string::npos;
    std::string out;
    for (std::size_t i = 0; i < wrapper.size();) {
        if (wrapper.compare(i, 3, "%%@") == 0) {
            out += sourceLiteral;
            i += 3;
        } else if (wrapper.compare(i, 2, "%@") == 0) {
            out += withCallback ? callbackId : sourceLiteral;
            i += 2;
        } else {
            out += wrapper[i++];
        }
    }
    return out;
}

// None when the plugin has no command delegate.
std::optional<std::string> BRVInAppBrowser::settingForKey(const std::string& key) const {
    auto delegate = commandDelegate();
    if (!delegate) return std::nullopt;
    return delegate->settings().brivaneSettingForKey(key);
}

// Without a command delegate the result is dropped.
void BRVInAppBrowser::sendResult(BRVPluginResultPtr result, const std::string& callbackId) {
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId);
}

// Events go only to the callback of the latest open; after browserExit clears it, nothing is sent.
void BRVInAppBrowser::sendEvent(boost::json::object event, PluginResultStatus status, bool keep) {
    if (!callbackId_) return;
    auto result = BRVPluginResult::resultWithStatusMessageAsDictionary(status, std::move(event));
    result->setKeepCallback(keep);
    sendResult(result, *callbackId_);
}

// callbackId_ is replaced before the URL is checked, so even a failed open takes over the event
// callback. The reply keeps its callback in both the error and the ok case.
void BRVInAppBrowser::open(const BRVCommandPtr& command) {
    auto url = stringArgument(command, 0);
    const std::string target = stringArgument(command, 1).value_or("_self");
    const std::string options = stringArgument(command, 2).value_or("");
    callbackId_ = command->callbackId();

    BRVPluginResultPtr result;
    if (!url) {
        result = BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Error,
                                                                  "incorrect number of arguments");
    } else {
        // Relative to the application's page.
        std::string absolute = *url;
        auto engine = webViewEngine();
        // The URL is resolved only when the engine reports a page URL; if resolution fails, the
        // URL is used as given.
        if (auto base = engine ? engine->URL() : std::nullopt) {
            absolute = brv_resolveURL(*base, *url).value_or(*url);
        }
        // A system-host URL goes to "_system" whatever the target. Any target other than "_self"
        // or "_system" (such as "_blank") opens the browser window.
        std::string where = isSystemUrl(absolute) ? "_system" : target;
        if (where == "_self") {
            if (engine) engine->loadRequest(platform::URLRequest{absolute});
        } else if (where == "_system") {
            openInSystem(absolute);
        } else {
            openInInAppBrowser(absolute, options);
        }
        result = BRVPluginResult::resultWithStatus(PluginResultStatus::Ok);
    }
    result->setKeepCallback(true);
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command->callbackId());
}

// The notification is posted before the whitelist check, so listeners also see URLs that are then
// rejected.
void BRVInAppBrowser::openInSystem(const std::string& url) {
    platform::NotificationCenter::defaultCenter().post(kBRVPluginHandleOpenURLNotification, nullptr,
                                                       url);
    // Only what the application's intent rules allow leaves for another application.
    const BRVWhitelist* intents = nullptr;
    // If several plugins are filters, the last one iterated supplies the whitelist. With no
    // filter, or a null whitelist, every URL is rejected.
    if (auto controller = viewController()) {
        for (const auto& [name, plugin] : controller->pluginObjects()) {
            if (auto* filter = dynamic_cast<BRVIntentAndNavigationFilter*>(plugin.get())) {
                intents = filter->allowIntentsWhitelist();
            }
        }
    }
    if (!intents || !intents->URLIsAllowed(url, false)) {
        platform::logf("ERROR External navigation rejected - <allow-intent> not set for url='{}'",
                       url);
        return;
    }
    platform::shared().openExternalURL(url);
}

// clearcache and clearsessioncache each delete cookies with their own flag, and both apply when
// both are set.
void BRVInAppBrowser::openInInAppBrowser(const std::string& url, const std::string& options) {
    auto browserOptions = BRVInAppBrowserOptions::parseOptions(options);
    auto& platform = platform::shared();
    if (browserOptions.clearcache) platform.deleteCookies(false);
    if (browserOptions.clearsessioncache) platform.deleteCookies(true);

    // The window is built only on the first open; later opens reuse its user agent and readable
    // folder but apply the options below again. The override replaces the original agent and the
    // append comes after it: override "X" and append " Y" give "X Y".
    if (!inAppBrowserViewController_) {
        std::string userAgent = BRVUserAgentUtil::originalUserAgent();
        if (auto override = settingForKey("OverrideUserAgent")) userAgent = *override;
        if (auto append = settingForKey("AppendUserAgent")) userAgent += *append;
        auto delegate = commandDelegate();
        inAppBrowserViewController_ = std::make_shared<BRVInAppBrowserViewController>(
            userAgent, delegate ? delegate->userAgent() : std::string(), browserOptions);
        inAppBrowserViewController_->setNavigationDelegate(this);
        // Its pages read the files the app's own pages read, and no other: none when the app's
        // view has no readable folder.
        auto* appView = webView();
        inAppBrowserViewController_->webView().setReadableFileFolder(
            appView ? appView->readableFileFolder().value_or("") : "");
    }
    auto& controller = *inAppBrowserViewController_;
    controller.showLocationBar(browserOptions.location);
    controller.showToolBar(browserOptions.toolbar, browserOptions.toolbarposition);
    // The close button is touched only when a caption or colour was given.
    if (browserOptions.closebuttoncaption || browserOptions.closebuttoncolor) {
        controller.setCloseButtonTitle(browserOptions.closebuttoncaption,
                                       browserOptions.closebuttoncolor);
    }
    // The presentation and transition styles of a phone's sheet have no desktop counterpart.
    auto settings = controller.webView().settings();
    // Overscroll is only ever turned off: the settings are read back from the reused window, so a
    // later open without the option leaves it off.
    if (browserOptions.disallowoverscroll) settings.bounces = false;
    settings.scalesPageToFit = browserOptions.enableviewportscale;
    settings.mediaPlaybackRequiresUserAction = browserOptions.mediaplaybackrequiresuseraction;
    settings.allowsInlineMediaPlayback = browserOptions.allowinlinemediaplayback;
    settings.keyboardDisplayRequiresUserAction = browserOptions.keyboarddisplayrequiresuseraction;
    settings.suppressesIncrementalRendering = browserOptions.suppressesincrementalrendering;
    controller.webView().setSettings(settings);
    controller.navigateTo(url);
    // A "hidden" window stays off screen until a show command; show also refuses when the window
    // is already shown.
    if (!browserOptions.hidden) show(nullptr);
}

void BRVInAppBrowser::show(const BRVCommandPtr&) {
    if (!inAppBrowserViewController_) {
        platform::log("Tried to show IAB after it was closed.");
        return;
    }
    if (previousStatusBarStyle_ != -1) {
        platform::log("Tried to show IAB while already shown");
        return;
    }
    // The state changes now, so that a "hide" in the same batch sees it; the window comes on
    // screen on a later turn, if it is still meant to be shown then.
    previousStatusBarStyle_ = 0;
    // Weak pointers keep the queued task from holding the plugin or the window alive. The task
    // presents only the window that is still current, and only if no hide has come in the
    // meantime.
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    std::weak_ptr<BRVInAppBrowserViewController> window = inAppBrowserViewController_;
    platform::MainQueue::async([weak, window] {
        auto self = std::static_pointer_cast<BRVInAppBrowser>(weak.lock());
        auto controller = window.lock();
        if (self && controller && self->inAppBrowserViewController_ == controller &&
            self->shown()) {
            controller->window().present();
        }
    });
}

// Hiding mirrors show: the state flips at once and the window is dismissed later, only if nothing
// has shown it again by then.
void BRVInAppBrowser::hide(const BRVCommandPtr&) {
    if (!inAppBrowserViewController_) {
        platform::log("Tried to hide IAB after it was closed.");
        return;
    }
    if (previousStatusBarStyle_ == -1) {
        platform::log("Tried to hide IAB while already hidden");
        return;
    }
    previousStatusBarStyle_ = -1;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    std::weak_ptr<BRVInAppBrowserViewController> window = inAppBrowserViewController_;
    platform::MainQueue::async([weak, window] {
        auto self = std::static_pointer_cast<BRVInAppBrowser>(weak.lock());
        auto controller = window.lock();
        if (self && controller && !self->shown()) controller->window().dismiss();
    });
}

// The local copy keeps the controller alive during close(), since browserExit resets the member
// while that call runs.
void BRVInAppBrowser::close(const BRVCommandPtr&) {
    if (!inAppBrowserViewController_) {
        platform::log("IAB.close() called but it was already closed.");
        return;
    }
    // The controller calls browserExit, which lets go of it.
    auto controller = inAppBrowserViewController_;
    controller->close();
}

// exit is sent with keep false and the callback is then forgotten, so the window sends no later
// events. Clearing pendingInjections_ makes answers to the old window's injections fail. Resetting
// the style lets the next window be shown.
void BRVInAppBrowser::browserExit() {
    if (callbackId_) {
        boost::json::object event{{"type", "exit"}};
        sendEvent(std::move(event), PluginResultStatus::Ok, false);
        callbackId_.reset();
    }
    if (inAppBrowserViewController_) inAppBrowserViewController_->setNavigationDelegate(nullptr);
    inAppBrowserViewController_.reset();
    pendingInjections_.clear();
    previousStatusBarStyle_ = -1;
}

bool BRVInAppBrowser::webViewShouldStartLoad(const platform::URLRequest& request,
                                             platform::NavigationType) {
    const std::string s = scheme(request.url);
    if (s == "qix-iab") {
        auto parsed = boost::urls::parse_uri(request.url);
        if (!parsed) return true;
        const std::string id = parsed->host();
        if (!isValidCallbackId(id)) return true;
        // Only an injection that is still waiting gets an answer, and only once: a page in the
        // window cannot make up results for the application.
        if (pendingInjections_.erase(id) == 0) return false;
        const std::string path = parsed->path();  // percent-decoded
        BRVPluginResultPtr result;
        // A path of "/" or nothing, as sent by the file and style wrappers on load, answers with
        // an empty array.
        if (path.size() > 1) {
            auto json = brv_JSONObject(std::string_view(path).substr(1));
            if (json && json->is_array()) {
                result = BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok,
                                                                         json->as_array());
            } else {
                // Text that is not a JSON array answers with JsonError, yet still uses up the
                // pending entry.
                result = BRVPluginResult::resultWithStatus(PluginResultStatus::JsonError);
            }
        } else {
            result = BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok,
                                                                     boost::json::array{});
        }
        sendResult(result, id);
        return false;
    }
    // App-store links stop the window's load and go through openInSystem, which applies its
    // whitelist.
    if (s == "itms-apps" || s == "itms-appss") {
        if (inAppBrowserViewController_) inAppBrowserViewController_->webView().stopLoading();
        openInSystem(request.url);
        return false;
    }
    return true;
}

void BRVInAppBrowser::webViewDidStartLoad(const std::string& url) {
    sendEvent({{"type", "loadstart"}, {"url", url}}, PluginResultStatus::Ok, true);
}

// The URL is empty when there is no window or it has no current URL.
void BRVInAppBrowser::webViewDidFinishLoad() {
    std::string url;
    if (inAppBrowserViewController_) {
        url = inAppBrowserViewController_->currentURL().value_or("");
    }
    sendEvent({{"type", "loadstop"}, {"url", url}}, PluginResultStatus::Ok, true);
}

void BRVInAppBrowser::webViewDidFailLoad(const platform::WebError& error) {
    std::string url;
    if (inAppBrowserViewController_) {
        url = inAppBrowserViewController_->currentURL().value_or("");
    }
    sendEvent(
        {{"type", "loaderror"}, {"url", url}, {"code", error.code}, {"message", error.message}},
        PluginResultStatus::Error, true);
}

// Without a window the command gets no reply at all.
void BRVInAppBrowser::injectDeferredObject(const BRVCommandPtr& command, const char* withCallback,
                                           const char* withoutCallback) {
    if (!inAppBrowserViewController_) return;
    auto& webView = inAppBrowserViewController_->webView();
    const std::string source = stringArgument(command, 0).value_or("");
    // A JSON string literal of the source: the array's text without its brackets.
    std::string literal =
        brv_JSONString(boost::json::array{boost::json::string(source)}).value_or("[\"\"]");
    // The source is serialised inside an array and the brackets are cut off, leaving a quoted,
    // escaped JS string: a"b becomes "a\"b". If serialisation fails, the fallback gives "".
    literal = literal.substr(1, literal.size() - 2);

    // Only an identifier of the form the answer channel accepts goes into a script; any other
    // (none, "INVALID", or page text that is no such identifier) runs without an answer.
    const auto& id = command->callbackId();
    const bool answered = id && isValidCallbackId(*id);
    // The setup runs before every injection and creates the frame only when it is missing, so the
    // wrapper can always find _brvIframeBridge.
    webView.stringByEvaluatingJavaScriptFromString(kBridgeSetUp);
    if (answered) {
        // The identifier is registered before the script runs, so an answer that arrives during
        // evaluation is accepted.
        pendingInjections_.insert(*id);
        webView.stringByEvaluatingJavaScriptFromString(fillWrapper(withCallback, *id, literal));
    } else if (withoutCallback) {
        webView.stringByEvaluatingJavaScriptFromString(fillWrapper(withoutCallback, {}, literal));
    } else {
        // injectScriptCode has no wrapper without a callback, so its source runs as code directly.
        webView.stringByEvaluatingJavaScriptFromString(source);
    }
}

void BRVInAppBrowser::injectScriptCode(const BRVCommandPtr& command) {
    injectDeferredObject(command, kScriptCodeWithCallback, nullptr);
}
void BRVInAppBrowser::injectScriptFile(const BRVCommandPtr& command) {
    injectDeferredObject(command, kScriptFileWithCallback, kScriptFile);
}
void BRVInAppBrowser::injectStyleCode(const BRVCommandPtr& command) {
    injectDeferredObject(command, kStyleCodeWithCallback, kStyleCode);
}
void BRVInAppBrowser::injectStyleFile(const BRVCommandPtr& command) {
    injectDeferredObject(command, kStyleFileWithCallback, kStyleFile);
}

}  // namespace brv
