#pragma once
// Decides every load of the main web view from config.xml's access rules: a URL matching an
// "allow-navigation" pattern loads; one matching only an "allow-intent" pattern goes to another
// application (for a clicked link or a top-level load by script); anything else is refused.
// File URLs are always navigable. Created at start-up when config.xml marks its feature "onload".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BRVPlugin.h"
#include "BRVWhitelist.h"
#include "Platform/XMLParser.h"

namespace brv {

enum class NavigationFilterValue : int {
    IntentAllowed = 0,      // may be handed to another application
    NavigationAllowed = 1,  // may load in the web view
    NoneAllowed = 2,
};

class BRVIntentAndNavigationFilter : public BRVPlugin, public platform::XMLParserDelegate {
public:
    explicit BRVIntentAndNavigationFilter(std::weak_ptr<BRVWebViewEngineProtocol> engine);

    std::string className() const override { return "BRVIntentAndNavigationFilter"; }

    // Reading the rules from config.xml.
    void didStartElement(const std::string& name,
                         const platform::XMLAttributes& attributes) override;
    void didStartDocument() override;
    void didEndDocument() override;
    void parseErrorOccurred(long line, long column, const std::string& message) override;

    // Reads config.xml a second time, for the rules; a parse error is fatal.
    void pluginInitialize() override;
    NavigationFilterValue filterUrl(const std::string& url) const;
    // True to let the web view load the request.
    std::optional<bool> shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                                      platform::NavigationType type) override;

    const std::vector<std::string>& allowIntents() const { return allowIntents_; }
    const std::vector<std::string>& allowNavigations() const { return allowNavigations_; }
    // None until the rules have been read.
    const BRVWhitelist* allowIntentsWhitelist() const { return allowIntentsWhitelist_.get(); }
    const BRVWhitelist* allowNavigationsWhitelist() const {
        return allowNavigationsWhitelist_.get();
    }

    // A missing whitelist allows nothing.
    static NavigationFilterValue filterUrl(const std::string& url,
                                           const BRVWhitelist* intentsWhitelist,
                                           const BRVWhitelist* navigationsWhitelist);
    // Whether a URL the intent rules allow is handed over: for a clicked link, or for a top-level
    // load started by script (never for a frame).
    static bool shouldOpenURLRequest(const platform::URLRequest& request,
                                     platform::NavigationType type);
    static bool shouldOverrideLoadWithRequest(const platform::URLRequest& request,
                                              platform::NavigationType type,
                                              NavigationFilterValue filterValue);

    static void registerClass();

private:
    std::vector<std::string> allowIntents_;
    std::vector<std::string> allowNavigations_;
    std::unique_ptr<BRVWhitelist> allowIntentsWhitelist_;
    std::unique_ptr<BRVWhitelist> allowNavigationsWhitelist_;
    std::optional<std::pair<long, long>> parseError_;
};

}  // namespace brv
