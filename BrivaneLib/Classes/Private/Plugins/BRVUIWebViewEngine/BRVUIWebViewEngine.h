#pragma once
// The web view engine over the platform web view. It is also a plug-in, registered when the host
// creates its web view.
#include <memory>

#include "BRVPlugin.h"
#include "BRVUIWebViewDelegate.h"
#include "BRVUIWebViewNavigationDelegate.h"
#include "BRVWebViewEngineProtocol.h"

namespace brv {

class BRVUIWebViewEngine : public BRVPlugin, public BRVWebViewEngineProtocol {
public:
    explicit BRVUIWebViewEngine(platform::Rect frame);
    ~BRVUIWebViewEngine() override;

    std::string className() const override { return "BRVUIWebViewEngine"; }
    void pluginInitialize() override;

    void loadRequest(const platform::URLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<std::string>& baseURL) override;
    std::string evaluateJavaScript(const std::string& script) override;
    std::optional<std::string> URL() const override;
    bool canLoadRequest(const platform::URLRequest& request) const override;
    void updateSettings(const BRVPreferences& settings) override;
    platform::WebView& engineWebView() override { return *engineWebView_; }
    // The web view's configuration made from the bundle's settings (before the hooks of the
    // engine's class change it).
    platform::WebViewSettings createConfigurationFromSettings(const BRVPreferences& settings) const;

    // Registers this class with the engine factories.
    static void registerClass();

    BRVUIWebViewDelegate* uiWebViewDelegate() const { return uiWebViewDelegate_.get(); }
    BRVUIWebViewNavigationDelegate* navWebViewDelegate() const { return navWebViewDelegate_.get(); }

protected:
    // For engines built on this one: `usingLine` is logged in place of "Using UIWebView".
    BRVUIWebViewEngine(platform::Rect frame, const char* usingLine);

private:
    std::unique_ptr<platform::WebView> engineWebView_;
    std::unique_ptr<BRVUIWebViewDelegate> uiWebViewDelegate_;
    std::unique_ptr<BRVUIWebViewNavigationDelegate> navWebViewDelegate_;
};

}  // namespace brv
