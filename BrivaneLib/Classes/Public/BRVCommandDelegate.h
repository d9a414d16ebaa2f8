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
    // A file of the web content (path relative to the web content folder), or none.
    virtual std::optional<std::filesystem::path> pathForResource(
        const std::string& resourcepath) = 0;
    virtual std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName) = 0;
    // Delivers a result to the page's callback. Callable from any thread; results from one thread
    // reach the page in the order sent. A command without callback identifier passes none.
    virtual void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                                  const std::optional<std::string>& callbackId) = 0;
    // Evaluates a script in the page (on a later turn unless the queue is running). Any thread.
    virtual void evalJs(const std::string& js) = 0;
    // scheduledOnRunLoop false evaluates at once; main thread only then.
    virtual void evalJs(const std::string& js, bool scheduledOnRunLoop) = 0;
    // Runs the block on the shared background pool, without waiting.
    virtual void runInBackground(std::function<void()> block) = 0;
    virtual std::string userAgent() = 0;
    virtual const BRVPreferences& settings() = 0;
    virtual URLTransformer urlTransformer() const = 0;
    virtual void setUrlTransformer(URLTransformer transformer) = 0;
};

}  // namespace brv
