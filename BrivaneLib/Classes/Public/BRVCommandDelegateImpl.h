#pragma once
// The command delegate of the host controller: results to the page, scripts, background work.
#include <memory>

#include "BRVCommandDelegate.h"

namespace brv {

class BRVViewController;
class BRVCommandQueue;

class BRVCommandDelegateImpl : public BRVCommandDelegate {
public:
    explicit BRVCommandDelegateImpl(std::weak_ptr<BRVViewController> viewController);

    std::optional<std::filesystem::path> pathForResource(const std::string& resourcepath) override;
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName) override;
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::string& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() override;
    const BRVPreferences& settings() override;
    URLTransformer urlTransformer() const override { return urlTransformer_; }
    void setUrlTransformer(URLTransformer transformer) override { urlTransformer_ = std::move(transformer); }

private:
    std::weak_ptr<BRVViewController> viewController_;
    std::weak_ptr<BRVCommandQueue> commandQueue_;
    URLTransformer urlTransformer_;
};

}  // namespace brv
