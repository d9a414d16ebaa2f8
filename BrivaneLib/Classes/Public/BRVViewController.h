#pragma once
// The host controller: owns the configuration, the web view engine, the plug-in registry, the
// command queue and the command delegate, and turns the application's life events into events of
// the page.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BRVPreferences.h"
#include "BRVVersion.h"
#include "Platform/Geometry.h"
#include "Platform/ViewController.h"
#include "Platform/WebView.h"
#include "Platform/XMLParser.h"

#include <boost/json/value.hpp>

namespace brv {

class BRVCommandDelegate;
class BRVCommandDelegateImpl;
class BRVCommandQueue;
class BRVPlugin;
class BRVPluginRegistry;
class BRVWebViewEngineProtocol;

class BRVViewController : public platform::ViewController,
                          public std::enable_shared_from_this<BRVViewController> {
public:
    // Controllers are shared: plug-ins, the queue and the delegate hold them weakly.
    template <typename C = BRVViewController>
    static std::shared_ptr<C> create() {
        auto controller = std::shared_ptr<C>(new C());
        controller->initOnce();
        return controller;
    }
    ~BRVViewController() override;

    // Construction steps, once.
    void initOnce();
    void printVersion();
    void printPlatformVersionWarning();
    void printMultitaskingInfo();

    std::optional<std::string> configFilePath();
    // Hands config.xml to the delegate: read from the file the first time, then the same
    // document again, so that a file changed or broken after start-up changes nothing.
    void parseSettingsWithParser(platform::XMLParserDelegate& delegate);
    void loadSettings();
    std::optional<std::string> appUrl();
    std::optional<std::string> errorURL();
    // The error page carrying a message ("?error=" and the percent-encoded text), logged; none
    // without an error page.
    std::optional<std::string> errorPageWithMessage(const std::string& message);
    platform::WebView* webView() const;
    // The page's process ended: the start page is loaded again, a few times in a row at most,
    // then the host's own error page with a button that loads it once more.
    void webProcessDidTerminate(const std::string& reason);

    // View life.
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(platform::Size size) override;
    void didReceiveMemoryWarning() override;

    void setLockToken(std::int64_t lockToken);
    std::int64_t* userAgentLockToken() { return &userAgentLockToken_; }

    static std::optional<platform::Color> colorFromColorString(const std::string& colorString);
    static std::vector<int> parseInterfaceOrientations(const boost::json::value* orientations);
    // Answers enabledAutorotation(): the splash screen switches rotation off while it shows.
    bool shouldAutorotate() override;
    bool enabledAutorotation() const { return enabledAutorotation_; }
    void setEnabledAutorotation(bool on) { enabledAutorotation_ = on; }
    // The controller's own rotation answer.
    bool shouldAutorotateDefaultValue() const { return true; }
    unsigned supportedInterfaceOrientations() override;
    bool supportsOrientation(int orientation) const;

    platform::WebView& newBrivaneViewWithFrame(platform::Rect bounds);
    std::string userAgent();
    void createQixView();

    // Plug-in registry (forwarded to pluginRegistry()).
    void registerPlugin(const std::shared_ptr<BRVPlugin>& plugin, const std::string& className);
    void registerPluginWithPluginName(const std::shared_ptr<BRVPlugin>& plugin,
                                      const std::string& pluginName);
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName);

    std::optional<std::string> appURLScheme() const;

    // Application state handlers.
    void onAppWillTerminate();
    void onAppWillResignActive();
    void onAppWillEnterForeground();
    void onAppDidBecomeActive();
    void onAppDidEnterBackground();

    // Accessors.
    std::shared_ptr<BRVWebViewEngineProtocol> webViewEngine() const { return webViewEngine_; }
    std::shared_ptr<BRVCommandDelegate> commandDelegate() const;
    std::shared_ptr<BRVCommandQueue> commandQueue() const { return commandQueue_; }
    const std::shared_ptr<BRVPluginRegistry>& pluginRegistry() const { return pluginRegistry_; }
    const std::vector<int>& supportedOrientations() const { return supportedOrientations_; }
    const std::unordered_map<std::string, std::shared_ptr<BRVPlugin>>& pluginObjects() const;
    const std::map<std::string, std::string, std::less<>>& pluginsMap() const;
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    const BRVPreferences& settings() const { return settings_; }
    BRVPreferences& settings() { return settings_; }

    const std::string& wwwFolderName() const { return wwwFolderName_; }
    void setWwwFolderName(std::string name) { wwwFolderName_ = std::move(name); }
    const std::string& startPage() const { return startPage_; }
    void setStartPage(std::string page) { startPage_ = std::move(page); }
    const std::optional<std::string>& openURL() const { return openURL_; }
    void setOpenURL(std::optional<std::string> url) { openURL_ = std::move(url); }
    const std::optional<std::string>& baseUserAgent() const { return baseUserAgent_; }
    void setBaseUserAgent(std::optional<std::string> ua) { baseUserAgent_ = std::move(ua); }
    const std::string& configFile() const { return configFile_; }
    void setConfigFile(std::string file) {
        configFile_ = std::move(file);
        configDocument_.reset();
    }

protected:
    BRVViewController() = default;

private:
    void loadStartPage(const std::optional<std::string>& url);
    // Limits the pages' file: reads to the web content folder.
    void confineFileReads();
    void observeApplication();

    std::shared_ptr<BRVWebViewEngineProtocol> webViewEngine_;
    std::shared_ptr<BRVCommandDelegateImpl> commandDelegate_;
    std::shared_ptr<BRVCommandQueue> commandQueue_;
    std::shared_ptr<BRVPluginRegistry> pluginRegistry_;
    std::optional<std::string> userAgent_;
    std::int64_t userAgentLockToken_ = 0;
    bool initialized_ = false;
    bool enabledAutorotation_ = true;
    std::vector<int> supportedOrientations_;
    std::vector<std::string> startupPluginNames_;
    BRVPreferences settings_;
    std::string wwwFolderName_;
    std::string startPage_;
    std::optional<std::string> openURL_;
    std::optional<std::string> baseUserAgent_;
    std::string configFile_;
    std::optional<platform::XMLRecording> configDocument_;  // config.xml as read at start-up
    platform::WebProcessRestarts webProcessRestarts_;
};

}  // namespace brv
