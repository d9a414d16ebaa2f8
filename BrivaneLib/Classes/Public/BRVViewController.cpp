/*
 * Hosts a web view and the plug-in machinery behind it. initOnce builds the plug-in registry,
 * command queue and command delegate, which share the registry, and subscribes to application
 * notifications. viewDidLoad then reads config.xml into settings, runs start-up hooks, creates the
 * web view through an engine factory and starts the start-up plug-ins. It then waits for its turn
 * at the user-agent lock before loading the start page. View lifecycle calls go to the base class
 * and are reposted as host notifications. Application events reach the page as document events
 * through the command delegate.
 */
#include "BRVViewController.h"

#include <fmt/format.h>

#include <filesystem>
#include <sstream>

#include "BRVCommandDelegateImpl.h"
#include "BRVCommandQueue.h"
#include "BRVConfigParser.h"
#include "BRVFatal.h"
#include "BRVHostNotifications.h"
#include "BRVInterfaceValues.h"
#include "BRVPlugin.h"
#include "BRVPluginRegistry.h"
#include "BRVStartPage.h"
#include "BRVStartupHooks.h"
#include "BRVTimer.h"
#include "BRVURL.h"
#include "BRVUserAgentUtil.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"
#include "Platform/WebView.h"

namespace brv {
namespace fs = std::filesystem;
using platform::log;
using platform::logf;

namespace {

// Dotted version texts compared part by part as numbers; missing parts count as 0.
int compareVersions(const std::string& a, const std::string& b) {
    // Examples: "7.1.2" against "8.0" gives -1, because 7 < 8. "8" against "8.0.0" gives 0,
    // because missing parts count as 0. A non-numeric part such as "beta" reads as 0.
    std::istringstream sa(a), sb(b);
    std::string pa, pb;
    for (;;) {
        bool ha = static_cast<bool>(std::getline(sa, pa, '.'));
        bool hb = static_cast<bool>(std::getline(sb, pb, '.'));
        // The loop ends only when both texts have run out of parts, or at the first part that
        // differs.
        if (!ha && !hb) return 0;
        long na = ha ? std::strtol(pa.c_str(), nullptr, 10) : 0;
        long nb = hb ? std::strtol(pb.c_str(), nullptr, 10) : 0;
        if (na != nb) return na < nb ? -1 : 1;
    }
}

}  // namespace

// Observers are removed first. The user-agent lock is then released, so a controller waiting on it
// gets its turn. The queue and the plug-ins are disposed last.
BRVViewController::~BRVViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    BRVUserAgentUtil::releaseLock(&userAgentLockToken_);
    if (commandQueue_) commandQueue_->dispose();
    if (pluginRegistry_) pluginRegistry_->disposeAll();
}

void BRVViewController::initOnce() {
    // Later calls do nothing. weak_from_this is empty unless the controller is already owned by a
    // shared_ptr, so this must run after that ownership exists.
    if (initialized_) return;
    pluginRegistry_ = std::make_shared<BRVPluginRegistry>(weak_from_this());
    commandQueue_ = std::make_shared<BRVCommandQueue>(pluginRegistry_);
    commandDelegate_ =
        std::make_shared<BRVCommandDelegateImpl>(weak_from_this(), commandQueue_, pluginRegistry_);
    // The registry and the delegate refer to each other, so the delegate is handed over only once
    // both exist.
    pluginRegistry_->setCommandDelegate(commandDelegate_);
    observeApplication();
    supportedOrientations_ =
        parseInterfaceOrientations(platform::shared().mainBundle().objectForInfoDictionaryKey(
            "UISupportedInterfaceOrientations"));
    printVersion();
    printMultitaskingInfo();
    printPlatformVersionWarning();
    initialized_ = true;
}

void BRVViewController::observeApplication() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer calls its member handler on this controller. The destructor removes them all
    // at once by using this as the observer.
    auto observe = [&](std::string_view name, void (BRVViewController::*handler)()) {
        center.addObserver(this, std::string(name), nullptr,
                           [this, handler](const platform::Notification&) { (this->*handler)(); });
    };
    observe(platform::kApplicationWillTerminateNotification,
            &BRVViewController::onAppWillTerminate);
    observe(platform::kApplicationWillResignActiveNotification,
            &BRVViewController::onAppWillResignActive);
    observe(platform::kApplicationDidBecomeActiveNotification,
            &BRVViewController::onAppDidBecomeActive);
    observe(platform::kApplicationWillEnterForegroundNotification,
            &BRVViewController::onAppWillEnterForeground);
    observe(platform::kApplicationDidEnterBackgroundNotification,
            &BRVViewController::onAppDidEnterBackground);
}

void BRVViewController::printVersion() {
    logf("Tolvex Brivane native platform version {} is starting.", brv_frameworkVersion());
}

void BRVViewController::printPlatformVersionWarning() {
    const std::string version = platform::shared().application().systemVersion();
    // Versions are compared part by part, so "10.3" counts as newer than "8.0", although text
    // comparison would say otherwise.
    if (compareVersions(version, "8.0") < 0) {
        logf(
            "CRITICAL: For Brivane 4.0.0 and above, you will need to upgrade to at least iOS 8.0 "
            "or greater. Your current version of iOS is {}.",
            version);
    }
}

void BRVViewController::printMultitaskingInfo() {
    auto& platform = platform::shared();
    const bool device = platform.application().multitaskingSupported().value_or(false);
    const auto* exits =
        platform.mainBundle().objectForInfoDictionaryKey("UIApplicationExitsOnSuspend");
    // Only a boolean true counts. A missing or differently typed key means the app keeps running
    // on suspend, which is logged as "App: YES".
    const bool exitsOnSuspend = exits && exits->is_bool() && exits->as_bool();
    logf("Multi-tasking -> Device: {}, App: {}", device ? "YES" : "NO",
         exitsOnSuspend ? "NO" : "YES");
}

std::optional<std::string> BRVViewController::configFilePath() {
    // A relative name is looked up in the main bundle. An absolute path is used as it is, but it
    // must exist.
    std::string name = configFile_.empty() ? "config.xml" : configFile_;
    fs::path path(name);
    if (!path.is_absolute()) {
        auto found = platform::shared().mainBundle().pathForResource(name);
        if (!found) fatal(fmt::format("ERROR: {} not found in the main bundle!", name));
        path = *found;
    }
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        fatal(
            fmt::format("ERROR: {} does not exist. Please run "
                        "brivane-ios/bin/brivane_plist_to_config_xml path/to/project.",
                        path.string()));
    }
    return path.string();
}

void BRVViewController::parseSettingsWithParser(platform::XMLParserDelegate& delegate) {
    // config.xml is read once; every later reader is handed the same document.
    if (!configDocument_) {
        auto path = configFilePath();
        auto parser = path ? platform::XMLParser::create(*path) : nullptr;
        if (!parser) {
            log("Failed to initialize XML parser.");
            return;
        }
        // Emplaced before parsing, so the pointer given to the parser refers to the stored
        // document.
        configDocument_.emplace();
        parser->setDelegate(&*configDocument_);
        parser->parse();
    }
    configDocument_->replay(delegate);
}

void BRVViewController::loadSettings() {
    BRVConfigParser delegate;
    parseSettingsWithParser(delegate);
    // Parse errors are raised before any setting or plug-in list is taken over.
    delegate.raiseParseError();
    startupPluginNames_ = delegate.startupPluginNames();
    settings_ = delegate.settings();
    if (wwwFolderName_.empty()) wwwFolderName_ = "www";
    // A start page set on the controller before loading wins over the one in config.xml.
    // "index.html" is the last fallback.
    if (delegate.startPage() && startPage_.empty()) startPage_ = *delegate.startPage();
    if (startPage_.empty()) startPage_ = "index.html";
    pluginRegistry_->reset(delegate.pluginsDict());
}

std::optional<std::string> BRVViewController::appUrl() {
    return brv_startPageURL(wwwFolderName_, startPage_, *commandDelegate_);
}

std::optional<std::string> BRVViewController::errorURL() {
    return brv_errorPageURL(settings_, *commandDelegate_);
}

std::optional<std::string> BRVViewController::errorPageWithMessage(const std::string& message) {
    auto errorPage = errorURL();
    if (!errorPage) return std::nullopt;
    auto target = brv_resolveURL(*errorPage, "?error=" + brv_percentEncodePath(message));
    if (target) log(*target);
    return target;
}

platform::WebView* BRVViewController::webView() const {
    return webViewEngine_ ? &webViewEngine_->engineWebView() : nullptr;
}

void BRVViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    loadSettings();

    // Every later reader sees the backup type as text.
    std::string backupType = settings_.brivaneSettingForKey("BackupWebStorage").value_or("cloud");
    settings_.setBrivaneSetting(backupType, "BackupWebStorage");

    // The web storage repair of the backup plug-in, among others.
    BRVStartupHooks::shared().runBeforeWebView(*this);

    // A web view created before viewDidLoad is kept. Only when there is none is an engine created
    // here.
    if (!webView()) createQixView();
    confineFileReads();

    // With local backup and a known "localstorage" plug-in, that plug-in is started along with the
    // others.
    if (backupType == "local" && pluginsMap().count("localstorage")) {
        startupPluginNames_.emplace_back("localstorage");
    }
    if (!startupPluginNames_.empty()) {
        // Each plug-in's creation is timed on its own, and all of them together are timed as well.
        BRVTimer::start("TotalPluginStartup");
        for (const auto& name : startupPluginNames_) {
            BRVTimer::start(name);
            getCommandInstance(name);
            BRVTimer::stop(name);
        }
        BRVTimer::stop("TotalPluginStartup");
    }

    auto url = appUrl();
    // The callback may run now, or later when another controller releases the lock. Its strong
    // copy keeps this controller alive until then, and the weak copy is checked before the token
    // is stored.
    std::weak_ptr<BRVViewController> weakSelf = weak_from_this();
    auto strongSelf = shared_from_this();
    BRVUserAgentUtil::acquireLock([weakSelf, strongSelf, url](std::int64_t lockToken) {
        if (auto self = weakSelf.lock()) self->setLockToken(lockToken);
        strongSelf->loadStartPage(url);
    });

    auto color = settings_.brivaneSettingForKey("BackgroundColor");
    // An unset color passes an empty string to the color parser.
    webView()->setBackgroundColor(colorFromColorString(color.value_or("")));
}

void BRVViewController::confineFileReads() {
    // Pages read the app's own web content over file: URLs, and nothing else of the disk.
    if (wwwFolderName_.find("://") != std::string::npos || !platform::hasShared()) return;
    std::error_code ec;
    const auto folder =
        std::filesystem::canonical(platform::shared().mainBundle().path() / wwwFolderName_, ec);
    if (ec) return;  // no web content: the start page is not found either
    // The trailing slash marks the URL as a folder.
    webView()->setReadableFileFolder(brv_fileURL(folder) + "/");
}

void BRVViewController::loadStartPage(const std::optional<std::string>& url) {
    if (url) {
        webViewEngine_->loadRequest(platform::URLRequest{*url, 0, 20.0});
        return;
    }
    // Fallbacks, in order: the error page carrying the message, then an inline HTML page showing
    // the message.
    const std::string message =
        fmt::format("ERROR: Start Page at '{}/{}' was not found.", wwwFolderName_, startPage_);
    log(message);
    if (auto target = errorPageWithMessage(message)) {
        webViewEngine_->loadRequest(platform::URLRequest{*target});
        return;
    }
    webViewEngine_->loadHTMLString(fmt::format("<html><body> {} </body></html>", message),
                                   std::nullopt);
}

void BRVViewController::webProcessDidTerminate(const std::string& reason) {
    if (!webViewEngine_) return;
    // While the restart limiter allows it, the start page is loaded again. After that, the host's
    // own page is shown instead.
    if (webProcessRestarts_.allow()) {
        logf("The page's process ended ({}): loading the start page again", reason);
        loadStartPage(appUrl());
        return;
    }
    logf("The page's process ended ({}) again: showing the error page", reason);
    // The host's own page, with nothing of the page's text in it; its button is a plain link to
    // the start page, in the start page's own origin so that the link may go there.
    auto escape = [](std::string_view text) {
        // Both the reason and the start URL are escaped as attribute text before going into the
        // HTML.
        std::string out;
        platform::appendEscapedAttribute(out, text);
        return out;
    };
    const auto url = appUrl();
    const std::string button =
        url ? fmt::format(R"(<p><a id="reload" href="{}" style="display:inline-block;)"
                          R"(padding:.5em 1.5em;border:1px solid #888;border-radius:4px;)"
                          R"(text-decoration:none;color:inherit">Reload</a></p>)",
                          escape(*url))
            : std::string();
    webViewEngine_->loadHTMLString(
        fmt::format("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>The page stopped"
                    "</title></head><body style=\"font-family:sans-serif;margin:2em\">"
                    "<h1>The page stopped</h1><p>The page's process ended ({}) several times in a "
                    "row.</p>{}</body></html>",
                    escape(reason), button),
        url);
}

void BRVViewController::viewDidUnload() {
    // The lock is released at unload too. releaseLock ignores a cleared token, so the destructor's
    // later release does nothing.
    BRVUserAgentUtil::releaseLock(&userAgentLockToken_);
    platform::ViewController::viewDidUnload();
}

void BRVViewController::viewWillAppear(bool animated) {
    platform::ViewController::viewWillAppear(animated);
    // Each lifecycle call runs the base class first, then posts the matching host notification, so
    // observers see the updated view.
    platform::NotificationCenter::defaultCenter().post(kBRVViewWillAppearNotification);
}

void BRVViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    platform::NotificationCenter::defaultCenter().post(kBRVViewDidAppearNotification);
}

void BRVViewController::viewWillDisappear(bool animated) {
    platform::ViewController::viewWillDisappear(animated);
    platform::NotificationCenter::defaultCenter().post(kBRVViewWillDisappearNotification);
}

void BRVViewController::viewDidDisappear(bool animated) {
    platform::ViewController::viewDidDisappear(animated);
    platform::NotificationCenter::defaultCenter().post(kBRVViewDidDisappearNotification);
}

void BRVViewController::viewWillLayoutSubviews() {
    platform::ViewController::viewWillLayoutSubviews();
    platform::NotificationCenter::defaultCenter().post(kBRVViewWillLayoutSubviewsNotification);
}

void BRVViewController::viewDidLayoutSubviews() {
    platform::ViewController::viewDidLayoutSubviews();
    platform::NotificationCenter::defaultCenter().post(kBRVViewDidLayoutSubviewsNotification);
}

void BRVViewController::viewWillTransitionToSize(platform::Size size) {
    platform::ViewController::viewWillTransitionToSize(size);
    // The new size travels with the notification as its payload.
    platform::NotificationCenter::defaultCenter().post(kBRVViewWillTransitionToSizeNotification,
                                                       nullptr, size);
}

void BRVViewController::didReceiveMemoryWarning() {
    // If any plug-in has a pending operation, the base class's purge is skipped entirely. Each
    // busy plug-in is logged.
    bool pending = false;
    for (const auto& [className, plugin] : pluginObjects()) {
        if (plugin->hasPendingOperation()) {
            logf(
                "Plugin '{}' has a pending operation, memory purge is delayed for "
                "didReceiveMemoryWarning.",
                className);
            pending = true;
        }
    }
    if (!pending) platform::ViewController::didReceiveMemoryWarning();
}

void BRVViewController::setLockToken(std::int64_t lockToken) {
    // The token is stored first, so that releaseLock can hand it on later. setUserAgent aborts if
    // the token is not the current holder's.
    userAgentLockToken_ = lockToken;
    BRVUserAgentUtil::setUserAgent(userAgent(), lockToken);
}

std::optional<platform::Color> BRVViewController::colorFromColorString(
    const std::string& colorString) {
    return brv_colorFromColorString(colorString);
}

std::vector<int> BRVViewController::parseInterfaceOrientations(
    const boost::json::value* orientations) {
    return brv_parseInterfaceOrientations(orientations);
}

bool BRVViewController::shouldAutorotate() {
    return enabledAutorotation_;
}

// Orientation n sets bit n. With orientations 1 and 3 supported, the mask is 2 + 8 = 10.
unsigned BRVViewController::supportedInterfaceOrientations() {
    unsigned mask = 0;
    for (int orientation = 1; orientation <= 4; ++orientation) {
        if (supportsOrientation(orientation)) mask |= 1u << orientation;
    }
    return mask;
}

bool BRVViewController::supportsOrientation(int orientation) const {
    return std::find(supportedOrientations_.begin(), supportedOrientations_.end(), orientation) !=
           supportedOrientations_.end();
}

platform::WebView& BRVViewController::newBrivaneViewWithFrame(platform::Rect bounds) {
    // The factory chooses the engine class from the settings. The start URL passed here is
    // resolved before any engine exists.
    auto selection = BRVWebViewEngineFactories::shared().select(settings_, appUrl(), bounds);
    if (!selection.engine) {
        fatal(fmt::format("ERROR: no web view engine class {} is known.", selection.defaultClass));
    }
    webViewEngine_ = std::move(selection.engine);
    pluginRegistry_->setWebViewEngine(webViewEngine_);
    // An engine that is also a plug-in is registered under the class name that was asked for.
    if (auto plugin = std::dynamic_pointer_cast<BRVPlugin>(webViewEngine_)) {
        registerPlugin(plugin, selection.wantedClass);
    }
    return webViewEngine_->engineWebView();
}

std::string BRVViewController::userAgent() {
    // Composed on first use and kept for the life of the controller.
    if (!userAgent_) userAgent_ = BRVUserAgentUtil::composeUserAgent(baseUserAgent_, settings_);
    return *userAgent_;
}

void BRVViewController::createQixView() {
    platform::Rect bounds = view().bounds();
    platform::WebView& webView = newBrivaneViewWithFrame(bounds);
    // The web view resizes with its parent, and it is sent to the back so other subviews stay
    // above it.
    webView.setAutoresizingMask(platform::kFlexibleWidth | platform::kFlexibleHeight);
    view().addSubview(webView);
    view().sendSubviewToBack(webView);
}

void BRVViewController::registerPlugin(const std::shared_ptr<BRVPlugin>& plugin,
                                       const std::string& className) {
    pluginRegistry_->registerPlugin(plugin, className);
}

void BRVViewController::registerPluginWithPluginName(const std::shared_ptr<BRVPlugin>& plugin,
                                                     const std::string& pluginName) {
    pluginRegistry_->registerPluginWithPluginName(plugin, pluginName);
}

std::shared_ptr<BRVPlugin> BRVViewController::getCommandInstance(const std::string& pluginName) {
    return pluginRegistry_->getCommandInstance(pluginName);
}

const std::unordered_map<std::string, std::shared_ptr<BRVPlugin>>&
BRVViewController::pluginObjects() const {
    return pluginRegistry_->pluginObjects();
}

const std::map<std::string, std::string, std::less<>>& BRVViewController::pluginsMap() const {
    return pluginRegistry_->pluginsMap();
}

std::optional<std::string> BRVViewController::appURLScheme() const {
    const auto* types =
        platform::shared().mainBundle().objectForInfoDictionaryKey("CFBundleURLTypes");
    // Only the first URL type's first scheme is returned. Any missing or wrongly typed level gives
    // none.
    if (!types || !types->is_array() || types->as_array().empty()) return std::nullopt;
    const auto& first = types->as_array().front();
    if (!first.is_object()) return std::nullopt;
    const auto* schemes = first.as_object().if_contains("CFBundleURLSchemes");
    if (!schemes || !schemes->is_array() || schemes->as_array().empty()) return std::nullopt;
    const auto& scheme = schemes->as_array().front();
    if (!scheme.is_string()) return std::nullopt;
    return std::string(scheme.as_string());
}

void BRVViewController::onAppWillTerminate() {
    // Termination clears the application's temporary folder.
    platform::shared().home().clearTmp();
}

void BRVViewController::onAppWillResignActive() {
    commandDelegate_->evalJs("brivane.fireDocumentEvent('resign');", false);
}

void BRVViewController::onAppWillEnterForeground() {
    // The clipboard is left as it is: on the desktop it is shared with every other application,
    // and writing its text back as plain text would take the user's copied pictures, files and
    // formatted text from it (and wait on the owner's answer in a nested main loop).
    commandDelegate_->evalJs("brivane.fireDocumentEvent('resume');");
}

void BRVViewController::onAppDidBecomeActive() {
    commandDelegate_->evalJs("brivane.fireDocumentEvent('active');");
}

void BRVViewController::onAppDidEnterBackground() {
    commandDelegate_->evalJs("brivane.fireDocumentEvent('pause', null, true);", false);
}

std::shared_ptr<BRVCommandDelegate> BRVViewController::commandDelegate() const {
    return commandDelegate_;
}

}  // namespace brv
