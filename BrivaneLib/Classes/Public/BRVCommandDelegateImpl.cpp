#include "BRVCommandDelegateImpl.h"

#include <fmt/format.h>

#include "BRVCommandQueue.h"
#include "BRVViewController.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/ThreadPool.h"

namespace brv {

BRVCommandDelegateImpl::BRVCommandDelegateImpl(std::weak_ptr<BRVViewController> viewController)
    : viewController_(std::move(viewController)) {
    if (auto controller = viewController_.lock()) commandQueue_ = controller->commandQueue();
}

std::optional<std::filesystem::path> BRVCommandDelegateImpl::pathForResource(
    const std::string& resourcepath) {
    auto controller = viewController_.lock();
    if (!controller) return std::nullopt;
    std::string directory = controller->wwwFolderName();
    std::string filename = resourcepath;
    if (auto slash = resourcepath.rfind('/'); slash != std::string::npos) {
        filename = resourcepath.substr(slash + 1);
        std::string sub = resourcepath.substr(0, slash);
        if (!sub.empty()) directory = fmt::format("{}/{}", directory, sub);
    }
    return platform::shared().mainBundle().pathForResource(filename, {}, directory);
}

std::shared_ptr<BRVPlugin> BRVCommandDelegateImpl::getCommandInstance(const std::string& pluginName) {
    auto controller = viewController_.lock();
    return controller ? controller->getCommandInstance(pluginName) : nullptr;
}

void BRVCommandDelegateImpl::sendPluginResult(std::shared_ptr<const BRVPluginResult>,
                                              const std::string&) {}

void BRVCommandDelegateImpl::evalJs(const std::string& js) { evalJs(js, true); }

void BRVCommandDelegateImpl::evalJs(const std::string& js, bool scheduledOnRunLoop) {
    std::string wrapped = fmt::format(
        "try{{brivane.require('brivane/exec').nativeEvalAndFetch(function(){{{}}})}}catch(e){{"
        "console.log('exception nativeEvalAndFetch : '+e);}};",
        js);
    auto evaluate = [weak = viewController_, wrapped] {
        auto controller = weak.lock();
        if (!controller || !controller->webViewEngine()) return;
        controller->webViewEngine()->evaluateJavaScript(wrapped, nullptr);
    };
    if (scheduledOnRunLoop) {
        platform::MainQueue::async(evaluate);
    } else {
        evaluate();
    }
}

void BRVCommandDelegateImpl::runInBackground(std::function<void()> block) {
    platform::ThreadPool::shared().submit(std::move(block));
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

}  // namespace brv
