#include "BRVCommandDelegateImpl.h"

#include <fmt/format.h>

#include <atomic>
#include <iterator>

#include "BRVCommandQueue.h"
#include "BRVPluginRegistry.h"
#include "BRVPluginResult.h"
#include "BRVViewController.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/ThreadPool.h"

namespace brv {
using platform::log;

BRVCommandDelegateImpl::BRVCommandDelegateImpl(std::weak_ptr<BRVViewController> viewController,
                                               std::weak_ptr<BRVCommandQueue> commandQueue,
                                               std::weak_ptr<BRVPluginRegistry> pluginRegistry)
    : viewController_(std::move(viewController)),
      commandQueue_(std::move(commandQueue)),
      pluginRegistry_(std::move(pluginRegistry)) {
    // Latin-1 makes every byte one character, so bytes that are not valid UTF-8 are matched (and
    // refused) like any other character outside the set.
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    auto pattern = std::make_unique<RE2>("[^A-Za-z0-9._-]", options);
    if (pattern->ok()) {
        callbackIdPattern_ = std::move(pattern);
    } else {
        log("Error: Couldn't initialize regex");
    }
}

std::optional<std::filesystem::path> BRVCommandDelegateImpl::pathForResource(
    const std::string& resourcepath) {
    auto controller = viewController_.lock();
    if (!controller || !platform::hasShared()) return std::nullopt;
    // The last part is the file name; the parts before it (a leading "/" gives an empty first
    // part) form a subfolder of the web content. The bundle answers only files inside itself.
    std::string directory = controller->wwwFolderName();
    std::string filename = resourcepath;
    if (auto slash = resourcepath.rfind('/'); slash != std::string::npos) {
        filename = resourcepath.substr(slash + 1);
        std::string subfolder = resourcepath.substr(0, slash);
        if (!subfolder.empty()) directory = fmt::format("{}/{}", directory, subfolder);
    }
    if (filename.empty()) return std::nullopt;
    return platform::shared().mainBundle().pathForResource(filename, {}, directory);
}

void BRVCommandDelegateImpl::flushCommandQueueWithDelayedJs() {
    platform::assertMainThread("BRVCommandDelegateImpl::flushCommandQueueWithDelayedJs");
    auto queue = commandQueue_.lock();
    if (!queue) return;
    delayResponses_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{delayResponses_};
    queue->executePending();
}

void BRVCommandDelegateImpl::evalJsHelper2(const std::string& js) {
    platform::assertMainThread("BRVCommandDelegateImpl::evalJsHelper2");
    auto registry = pluginRegistry_.lock();
    auto engine = registry ? registry->webViewEngine() : nullptr;
    if (!engine) return;
    // Whatever the page returns is its waiting commands.
    std::string batch = engine->evaluateJavaScript(js);
    if (auto queue = commandQueue_.lock()) {
        queue->enqueueCommandBatch(std::move(batch));
        queue->executePending();
    }
}

void BRVCommandDelegateImpl::evalJsHelper(const std::string& js) {
    evalJsHelper(js, std::nullopt);
}

void BRVCommandDelegateImpl::evalJsHelper(const std::string& js,
                                          std::optional<std::uint64_t> page) {
    // The flag and the queue state belong to the main thread: they are read only there.
    if (platform::isMainThread() && !delayResponses_) {
        auto queue = commandQueue_.lock();
        if (queue && queue->currentlyExecuting()) {
            evalJsHelper2(js);
            return;
        }
    }
    platform::MainQueue::async([weakSelf = weak_from_this(), js, page] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (page) {
            // A result waits for a later turn; meanwhile another page may have started loading.
            auto queue = self->commandQueue_.lock();
            if (queue && queue->page() != *page) return;
        }
        self->evalJsHelper2(js);
    });
}

bool BRVCommandDelegateImpl::isValidCallbackId(const std::optional<std::string>& callbackId) const {
    if (!callbackId || !callbackIdPattern_) return false;
    // The empty identifier is a name like any other: a page's own bridge may use it.
    if (callbackId->size() > kBRVMaxCallbackIdLength) return false;
    return !RE2::PartialMatch(*callbackId, *callbackIdPattern_);
}

void BRVCommandDelegateImpl::sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                                              const std::optional<std::string>& callbackId) {
    // "INVALID" stands for no callback at all.
    if (callbackId && *callbackId == "INVALID") return;
    if (!isValidCallbackId(callbackId)) {
        log("Invalid callback id received by sendPluginResult");
        return;
    }
    static const BRVPluginResult noResult;
    const BRVPluginResult& r = result ? *result : noResult;
    auto queue = commandQueue_.lock();
    std::optional<std::uint64_t> page;
    if (queue) {
        // None: the command came from a page that is gone; its callback went with it, and the
        // page shown now may use the same id for a command of its own.
        page = queue->pageForResult(*callbackId, !r.keepCallback());
        if (!page) return;
    }
    // An engine that hands byte arrays to the page as they are gets them beside the script, which
    // names them by id; the page otherwise decodes them from base64 markers.
    if (auto parts = r.byteParts(); !parts.empty()) {
        auto registry = pluginRegistry_.lock();
        auto engine = registry ? registry->webViewEngine() : nullptr;
        if (engine && engine->pipelinesBytes()) {
            static std::atomic<std::uint64_t> nextPart{1};
            const std::uint64_t first = nextPart.fetch_add(parts.size());
            std::vector<platform::BytePart> byteParts;
            byteParts.reserve(parts.size());
            for (auto& bytes : parts) {
                byteParts.push_back({first + byteParts.size(), std::move(bytes)});
            }
            if (pipeline(callbackScript(r, *callbackId, first), page, std::move(byteParts))) return;
        }
    }
    if (pipeline(r, *callbackId, page)) return;
    evalJsHelper(callbackScript(r, *callbackId), page);
}

namespace {
// True while the page a script is meant for is still the one shown.
BRVWebViewEngineProtocol::ScriptFilter stillShown(std::weak_ptr<BRVCommandQueue> weakQueue,
                                                  std::optional<std::uint64_t> page) {
    return [weakQueue = std::move(weakQueue), page] {
        // Meanwhile another page may have started loading.
        if (!page) return true;
        auto queue = weakQueue.lock();
        return queue && queue->page() == *page;
    };
}
}  // namespace

bool BRVCommandDelegateImpl::pipeline(std::string expression, std::optional<std::uint64_t> page,
                                      std::vector<platform::BytePart> parts) {
    auto registry = pluginRegistry_.lock();
    auto engine = registry ? registry->webViewEngine() : nullptr;
    if (!engine) return false;
    return engine->pipelineScript(std::move(expression), stillShown(commandQueue_, page),
                                  std::move(parts));
}

bool BRVCommandDelegateImpl::pipeline(const BRVPluginResult& result, const std::string& callbackId,
                                      std::optional<std::uint64_t> page) {
    auto registry = pluginRegistry_.lock();
    auto engine = registry ? registry->webViewEngine() : nullptr;
    // Asked first: the payload is encoded only for an engine that takes it apart from a script.
    if (!engine || !engine->pipelinesCallbacks()) return false;
    BRVWebViewEngineProtocol::PipelinedCallback callback{
        callbackId, static_cast<std::int32_t>(result.status()), {}, result.keepCallback()};
    result.appendArgumentsAsJSON(callback.payloadJSON);
    return engine->pipelineCallback(std::move(callback), stillShown(commandQueue_, page));
}

std::string BRVCommandDelegateImpl::callbackScript(const BRVPluginResult& result,
                                                   const std::string& callbackId,
                                                   std::optional<std::uint64_t> firstPart) {
    // The identifier goes between the quotes unescaped: the check before allows no quote,
    // backslash or line break in it.
    // brivane.require('brivane/exec').nativeCallback('%@',%d,%@,%d, %d), built by appending so
    // that a large payload is written once, straight into the script.
    std::string js = fmt::format("brivane.require('brivane/exec').nativeCallback('{}',{},",
                                 callbackId, static_cast<std::int32_t>(result.status()));
    if (firstPart) {
        result.appendArgumentsAsJSONWithParts(js, *firstPart);
    } else {
        result.appendArgumentsAsJSON(js);
    }
    fmt::format_to(std::back_inserter(js), ",{}, {})", result.keepCallback() ? 1 : 0, 0);
    return js;
}

void BRVCommandDelegateImpl::evalJs(const std::string& js) {
    evalJs(js, true);
}

void BRVCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    std::string wrapped = fmt::format(
        "try{{brivane.require('brivane/exec').nativeEvalAndFetch(function(){{{}}})}}catch(e){{"
        "console.log('exception nativeEvalAndFetch : '+e);}};",
        js);
    // "At once" is only possible on the main thread; from elsewhere the script is scheduled
    // rather than evaluated on a thread the web view does not belong to.
    if (scheduledOnRunLoop || !platform::isMainThread()) {
        // The same, as an expression whose value is the page's waiting commands.
        std::string expression = fmt::format(
            "(function(){{try{{return brivane.require('brivane/exec').nativeEvalAndFetch(function()"
            "{{{}}})}}catch(e){{console.log('exception nativeEvalAndFetch : '+e);}}}})()",
            js);
        if (pipeline(std::move(expression), std::nullopt)) return;
        evalJsHelper(wrapped);
    } else {
        evalJsHelper2(wrapped);
    }
}

std::shared_ptr<BRVPlugin> BRVCommandDelegateImpl::getCommandInstance(
    const std::string& pluginName) {
    auto registry = pluginRegistry_.lock();
    return registry ? registry->getCommandInstance(pluginName) : nullptr;
}

void BRVCommandDelegateImpl::runInBackground(std::function<void()> block) {
    if (block) platform::ThreadPool::shared().submit(std::move(block));
}

std::string BRVCommandDelegateImpl::userAgent() {
    auto controller = viewController_.lock();
    return controller ? controller->userAgent() : std::string();
}

const BRVPreferences& BRVCommandDelegateImpl::settings() {
    static const BRVPreferences empty;
    auto controller = viewController_.lock();
    return controller ? controller->settings() : empty;
}

BRVCommandDelegate::URLTransformer BRVCommandDelegateImpl::urlTransformer() const {
    std::lock_guard lock(urlTransformerMutex_);
    return urlTransformer_;
}

void BRVCommandDelegateImpl::setUrlTransformer(URLTransformer transformer) {
    std::lock_guard lock(urlTransformerMutex_);
    urlTransformer_ = std::move(transformer);
}

}  // namespace brv
