#include "BRVWKWebViewEngine.h"

#include <fmt/format.h>

#include "BRVCommandQueue.h"
#include "BRVViewController.h"
#include "Platform/MainQueue.h"

namespace brv {

BRVWKWebViewEngine::BRVWKWebViewEngine(platform::Rect frame)
    : BRVUIWebViewEngine(frame, "Using WKWebView") {}

void BRVWKWebViewEngine::pluginInitialize() {
    BRVUIWebViewEngine::pluginInitialize();
    std::weak_ptr<BRVWKWebViewEngine> weak =
        std::static_pointer_cast<BRVWKWebViewEngine>(shared_from_this());
    engineWebView().setMessageHandler(
        kBRVMessagePostFunction, [weak](std::string message, std::uint64_t document,
                                        std::vector<platform::ByteArray> parts) {
            if (auto self = weak.lock()) {
                self->commandsFromPage(std::move(message), document, std::move(parts));
            }
        });
}

void BRVWKWebViewEngine::commandsFromPage(std::string batch, std::optional<std::uint64_t> page,
                                          std::vector<platform::ByteArray> parts) {
    auto controller = viewController();
    auto queue = controller ? controller->commandQueue() : nullptr;
    if (!queue) return;
    queue->enqueueCommandBatch(std::move(batch), page, std::move(parts));
    queue->executePending();
}

bool BRVWKWebViewEngine::pipelinesBytes() {
    return engineWebView().handsBytesToPage();
}

bool BRVWKWebViewEngine::pipelineScript(std::string expression, ScriptFilter wanted,
                                        std::vector<platform::BytePart> parts) {
    bool schedule = false;
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back({std::move(expression), std::move(wanted), std::move(parts)});
        schedule = !std::exchange(flushScheduled_, true);
    }
    // One flush per turn collects everything handed over until it runs.
    if (schedule) {
        std::weak_ptr<BRVWKWebViewEngine> weak =
            std::static_pointer_cast<BRVWKWebViewEngine>(shared_from_this());
        platform::MainQueue::async([weak] {
            if (auto self = weak.lock()) self->flush();
        });
    }
    return true;
}

void BRVWKWebViewEngine::flush() {
    std::vector<Pending> taken;
    {
        std::lock_guard lock(pendingMutex_);
        taken.swap(pending_);
        flushScheduled_ = false;
    }
    std::vector<std::string> expressions;
    std::vector<platform::BytePart> parts;
    expressions.reserve(taken.size());
    for (auto& item : taken) {
        if (item.wanted && !item.wanted()) continue;
        expressions.push_back(std::move(item.expression));
        for (auto& part : item.parts) parts.push_back(std::move(part));
    }
    if (expressions.empty()) return;
    // The batch's byte arrays go with it; those its callbacks did not take (a callback the page no
    // longer has) are dropped when it ends.
    if (!parts.empty()) {
        expressions.push_back(fmt::format("(window.{}(),'')", platform::WebView::bytesFunction()));
    }
    std::weak_ptr<BRVWKWebViewEngine> weak =
        std::static_pointer_cast<BRVWKWebViewEngine>(shared_from_this());
    // A page library that knows this engine posts its commands instead and answers with the empty
    // text; a bridge script written for the default engine returns them here. They belong to the
    // document that answered, whichever the host believes is shown when the answer is read.
    engineWebView().evaluateJavaScriptWithoutWaiting(
        batchScript(expressions),
        [weak](std::string waiting, std::uint64_t document) {
            if (waiting.empty()) return;
            if (auto self = weak.lock()) self->commandsFromPage(std::move(waiting), document);
        },
        std::move(parts));
}

std::string BRVWKWebViewEngine::batchScript(const std::vector<std::string>& expressions) {
    // Each expression runs on its own, as its own evaluation would: one that throws does not keep
    // the others from running. The batch texts they return are joined into one JSON array.
    std::size_t size = 160;
    for (const auto& e : expressions) size += e.size() + 40;
    std::string js;
    js.reserve(size);
    js += "(function(){var r=[],t;";
    for (const auto& e : expressions) {
        js += "try{t=";
        js += e;
        js += ";if(t)r.push(t)}catch(x){console.log('exception in a native callback : '+x)}";
    }
    js +=
        "return r.length<2?(r[0]||''):'['+r.map(function(s){return s.slice(1,-1)}).join(',')+']'"
        "})()";
    return js;
}

void BRVWKWebViewEngine::registerClass() {
    BRVWebViewEngineFactories::shared().add("BRVWKWebViewEngine", [](platform::Rect frame) {
        return std::make_shared<BRVWKWebViewEngine>(frame);
    });
}

}  // namespace brv
