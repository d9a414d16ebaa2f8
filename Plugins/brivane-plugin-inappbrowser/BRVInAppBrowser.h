#pragma once
// The page's in-app browser: opens a URL in the application's own web view, in another
// application of the desktop ("_system"), or in a browser window of its own over the application,
// whose page loads it reports as events and into which it injects scripts and style sheets.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "BRVInAppBrowserViewController.h"
#include "BRVPlugin.h"

namespace brv {

class BRVInAppBrowser : public BRVPlugin, public BRVInAppBrowserNavigationDelegate {
public:
    using BRVPlugin::BRVPlugin;
    ~BRVInAppBrowser() override;

    std::string className() const override { return "BRVInAppBrowser"; }
    const BRVPluginActions& actions() const override;
    void pluginInitialize() override;
    void onReset() override;

    // Page actions.
    void open(const BRVCommandPtr& command);
    void close(const BRVCommandPtr& command);
    void show(const BRVCommandPtr& command);
    void hide(const BRVCommandPtr& command);
    void injectScriptCode(const BRVCommandPtr& command);
    void injectScriptFile(const BRVCommandPtr& command);
    void injectStyleCode(const BRVCommandPtr& command);
    void injectStyleFile(const BRVCommandPtr& command);

    // The window's events.
    bool webViewShouldStartLoad(const platform::URLRequest& request,
                                platform::NavigationType type) override;
    void webViewDidStartLoad(const std::string& url) override;
    void webViewDidFinishLoad() override;
    void webViewDidFailLoad(const platform::WebError& error) override;
    void browserExit() override;

    static bool isSystemUrl(const std::string& url);
    // "InAppBrowser" followed by 1 to 10 digits.
    static bool isValidCallbackId(const std::string& callbackId);
    // Fills a wrapper: "%%@" becomes the source literal and "%@" the callback identifier (or, in
    // a wrapper without a callback, the source literal). Plain token replacement, one pass, so
    // nothing inserted is read again.
    static std::string fillWrapper(const std::string& wrapper, const std::string& callbackId,
                                   const std::string& sourceLiteral);

    std::optional<std::string> settingForKey(const std::string& key) const;
    void openInSystem(const std::string& url);
    void openInInAppBrowser(const std::string& url, const std::string& options);
    BRVInAppBrowserViewController* inAppBrowserViewController() const {
        return inAppBrowserViewController_.get();
    }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    bool shown() const { return previousStatusBarStyle_ != -1; }

    static void registerClass();

private:
    // with/without: the wrapper for a command with a (valid) callback and for one without; an
    // empty "without" evaluates the source itself.
    void injectDeferredObject(const BRVCommandPtr& command, const char* withCallback,
                              const char* withoutCallback);
    void sendEvent(boost::json::object event, PluginResultStatus status, bool keep);
    void sendResult(BRVPluginResultPtr result, const std::string& callbackId);

    // The window is on screen (0, the desktop's one style) or not (-1).
    int previousStatusBarStyle_ = -1;
    std::shared_ptr<BRVInAppBrowserViewController> inAppBrowserViewController_;
    std::optional<std::string> callbackId_;
    // Callback identifiers of injections whose answer is still due; each is answered once.
    std::set<std::string> pendingInjections_;
};

}  // namespace brv
