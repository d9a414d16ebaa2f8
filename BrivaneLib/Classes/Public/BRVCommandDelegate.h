#pragma once
// The one object through which plug-ins answer the page and reach the host.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BRVPreferences.h"

namespace brv {

class BRVPlugin;
class BRVPluginResult;

class BRVCommandDelegate {
public:
    using URLTransformer = std::function<std::string(const std::string&)>;

    virtual ~BRVCommandDelegate() = default;
    virtual std::optional<std::filesystem::path> pathForResource(const std::string& resourcepath) = 0;
    virtual std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName) = 0;
    // Callable from any thread.
    virtual void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                                  const std::string& callbackId) = 0;
    virtual void evalJs(const std::string& js) = 0;
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    virtual void runInBackground(std::function<void()> block) = 0;
    virtual std::string userAgent() = 0;
    virtual const BRVPreferences& settings() = 0;
    virtual URLTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(URLTransformer transformer) = 0;
};

}  // namespace brv
