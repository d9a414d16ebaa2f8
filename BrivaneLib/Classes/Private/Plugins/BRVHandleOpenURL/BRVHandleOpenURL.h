#pragma once
// Hands a URL the application was opened with to the page's global handleOpenURL function, once
// the page has loaded.
#include <optional>
#include <string>

#include "BRVPlugin.h"

namespace brv {

class BRVHandleOpenURL : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVHandleOpenURL"; }
    static void registerClass();

    void pluginInitialize() override;
    void applicationLaunchedWithUrl(const platform::Notification& notification);
    void applicationPageDidLoad(const platform::Notification& notification);
    // Delivers now when a page has loaded, else keeps the URL for the first load.
    void processOpenUrl(const std::string& url, bool pageLoaded);

    bool pageLoaded() const { return pageLoaded_; }
    const std::optional<std::string>& url() const { return url_; }

private:
    bool pageLoaded_ = false;         // never reset: the first load is what counts
    std::optional<std::string> url_;  // waiting for delivery
};

}  // namespace brv
