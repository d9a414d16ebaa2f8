#pragma once
// The command delegate of the host controller: results to the page, scripts, background work.
#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "BRVCommandDelegate.h"
#include "Platform/WebView.h"

namespace brv {

class BRVViewController;
class BRVCommandQueue;
class BRVPluginRegistry;

// Callback identifiers longer than this are refused.
inline constexpr std::size_t kBRVMaxCallbackIdLength = 100;

class BRVCommandDelegateImpl : public BRVCommandDelegate,
                               public std::enable_shared_from_this<BRVCommandDelegateImpl> {
public:
    BRVCommandDelegateImpl(std::weak_ptr<BRVViewController> viewController,
                           std::weak_ptr<BRVCommandQueue> commandQueue,
                           std::weak_ptr<BRVPluginRegistry> pluginRegistry);

    std::optional<std::filesystem::path> pathForResource(const std::string& resourcepath) override;
    // Runs the queue's pending commands with every result of that run delivered on a later turn.
    void flushCommandQueueWithDelayedJs();
    // Evaluates at once on the main thread; what the script returns is queued as commands.
    void evalJsHelper2(const std::string& js);
    // At once when on the main thread, responses are not delayed and the queue is running;
    // otherwise on the main thread's next turn.
    void evalJsHelper(const std::string& js);
    // page: the page a result belongs to; a later turn drops it once another page started.
    void evalJsHelper(const std::string& js, std::optional<std::uint64_t> page);
    bool isValidCallbackId(const std::optional<std::string>& callbackId) const;
    // The script that hands a result to the page's callback (the identifier already checked).
    // firstPart: the result's byte arrays go beside the script, named by ids from firstPart on.
    static std::string callbackScript(const BRVPluginResult& result, const std::string& callbackId,
                                      std::optional<std::uint64_t> firstPart = std::nullopt);
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>& callbackId) override;
    void evalJs(const std::string& js) override;
    void evalJs(const std::string& js, bool scheduledOnRunLoop) override;
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName) override;
    void runInBackground(std::function<void()> block) override;
    std::string userAgent() override;
    const BRVPreferences& settings() override;
    URLTransformer urlTransformer() const override;
    void setUrlTransformer(URLTransformer transformer) override;

    bool delayResponses() const { return delayResponses_; }

private:
    // Hands the script (as an expression) to an engine that sends scripts without waiting; false
    // when the engine evaluates synchronously. page: as for evalJsHelper. parts: the byte arrays
    // the expression names.
    bool pipeline(std::string expression, std::optional<std::uint64_t> page,
                  std::vector<platform::BytePart> parts = {});
    bool pipeline(const BRVPluginResult& result, const std::string& callbackId,
                  std::optional<std::uint64_t> page);

    std::weak_ptr<BRVViewController> viewController_;
    // Matches any character not allowed in a callback identifier; none when it failed to compile.
    std::unique_ptr<RE2> callbackIdPattern_;
    std::weak_ptr<BRVCommandQueue> commandQueue_;
    std::weak_ptr<BRVPluginRegistry> pluginRegistry_;
    bool delayResponses_ = false;             // main thread only
    mutable std::mutex urlTransformerMutex_;  // plug-ins may read it from background threads
    URLTransformer urlTransformer_;
};

}  // namespace brv
