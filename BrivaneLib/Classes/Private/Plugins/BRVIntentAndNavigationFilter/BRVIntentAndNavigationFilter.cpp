#include "BRVIntentAndNavigationFilter.h"

#include "BRVConfigParser.h"
#include "BRVFatal.h"
#include "BRVViewController.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {

BRVIntentAndNavigationFilter::BRVIntentAndNavigationFilter(
    std::weak_ptr<BRVWebViewEngineProtocol> engine)
    : BRVPlugin(std::move(engine)) {}

void BRVIntentAndNavigationFilter::didStartDocument() {
    // File URLs (the bundle's own pages) are always navigable.
    allowNavigations_ = {"file://"};
    allowIntents_.clear();
}

void BRVIntentAndNavigationFilter::didStartElement(const std::string& name,
                                                   const platform::XMLAttributes& attributes) {
    const bool navigation = name == "allow-navigation";
    if (!navigation && name != "allow-intent") return;
    auto href = attributes.find("href");
    if (href == attributes.end()) return;  // a rule without a pattern allows nothing
    (navigation ? allowNavigations_ : allowIntents_).push_back(href->second);
}

void BRVIntentAndNavigationFilter::didEndDocument() {
    allowIntentsWhitelist_ = std::make_unique<BRVWhitelist>(allowIntents_);
    allowNavigationsWhitelist_ = std::make_unique<BRVWhitelist>(allowNavigations_);
}

void BRVIntentAndNavigationFilter::parseErrorOccurred(long line, long column, const std::string&) {
    if (!parseError_) parseError_ = {line, column};
}

void BRVIntentAndNavigationFilter::pluginInitialize() {
    auto controller = viewController();
    if (!controller) return;
    parseError_.reset();
    allowIntentsWhitelist_.reset();
    allowNavigationsWhitelist_.reset();
    // Should the file not be read at all, the rules stay at "file URLs only".
    didStartDocument();
    controller->parseSettingsWithParser(*this);
    if (parseError_) fatal(brv_configParseErrorMessage(parseError_->first, parseError_->second));
    if (!allowNavigationsWhitelist_) didEndDocument();
}

NavigationFilterValue BRVIntentAndNavigationFilter::filterUrl(const std::string& url) const {
    return filterUrl(url, allowIntentsWhitelist_.get(), allowNavigationsWhitelist_.get());
}

NavigationFilterValue BRVIntentAndNavigationFilter::filterUrl(
    const std::string& url, const BRVWhitelist* intentsWhitelist,
    const BRVWhitelist* navigationsWhitelist) {
    if (navigationsWhitelist && navigationsWhitelist->URLIsAllowed(url, false)) {
        return NavigationFilterValue::NavigationAllowed;
    }
    if (intentsWhitelist && intentsWhitelist->URLIsAllowed(url, false)) {
        return NavigationFilterValue::IntentAllowed;
    }
    return NavigationFilterValue::NoneAllowed;
}

bool BRVIntentAndNavigationFilter::shouldOpenURLRequest(const platform::URLRequest& /*request*/,
                                                        platform::NavigationType type) {
    // Only a link the user followed may start another application. A load by script (type
    // other) may be a frame's whose source the page set, which the web view cannot always tell
    // from the page's own; handing it over would let any script open applications unasked.
    return type == platform::NavigationType::LinkClicked;
}

bool BRVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const platform::URLRequest& request, platform::NavigationType type,
    NavigationFilterValue filterValue) {
    switch (filterValue) {
        case NavigationFilterValue::NavigationAllowed:
            return true;
        case NavigationFilterValue::NoneAllowed:
            platform::logf(
                "ERROR Internal navigation rejected - <allow-navigation> not set for url='{}'",
                request.url);
            if (type == platform::NavigationType::LinkClicked) {
                platform::logf(
                    "ERROR External navigation rejected - <allow-intent> not set for url='{}'",
                    request.url);
            }
            return false;
        case NavigationFilterValue::IntentAllowed:
            if (shouldOpenURLRequest(request, type))
                platform::shared().openExternalURL(request.url);
            return false;
    }
    return false;
}

std::optional<bool> BRVIntentAndNavigationFilter::shouldOverrideLoadWithRequest(
    const platform::URLRequest& request, platform::NavigationType type) {
    return shouldOverrideLoadWithRequest(request, type, filterUrl(request.url));
}

void BRVIntentAndNavigationFilter::registerClass() {
    BRVPluginFactories::shared().add<BRVIntentAndNavigationFilter>("BRVIntentAndNavigationFilter");
}

}  // namespace brv
