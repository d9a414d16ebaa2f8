#include "BRVWKWebViewEngine.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>
#include <utility>

#include "BRVBatchFunction.h"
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
        kBRVMessagePostFunction,
        [weak](std::string message, std::uint64_t document,
               std::vector<platform::ByteArray> parts) {
            if (auto self = weak.lock()) {
                self->commandsFromPage(std::move(message), document, std::move(parts));
            }
        },
        std::string(kBRVBatchFunction));
}

void BRVWKWebViewEngine::commandsFromPage(std::string batch, std::optional<std::uint64_t> page,
                                          std::vector<platform::ByteArray> parts) {
    auto controller = viewController();
    auto queue = controller ? controller->commandQueue() : nullptr;
    if (!queue) return;
    if (batch == kBRVReadsBytePartsMessage) {
        std::lock_guard lock(pendingMutex_);
        partsReader_ = page.value_or(queue->page());
        return;
    }
    queue->enqueueCommandBatch(std::move(batch), page, std::move(parts));
    queue->executePending();
    // The results of the commands just run go out now, not a main-loop turn later: a page that
    // waits for them (a call from the last callback) loses no time on the hop.
    flush();
}

bool BRVWKWebViewEngine::pipelinesBytes() {
    if (!engineWebView().handsBytesToPage()) return false;
    auto controller = viewController();
    auto queue = controller ? controller->commandQueue() : nullptr;
    std::lock_guard lock(pendingMutex_);
    return queue && partsReader_ == queue->page();
}

bool BRVWKWebViewEngine::pipelineScript(std::string expression, ScriptFilter wanted,
                                        std::vector<platform::BytePart> parts) {
    hand(
        {Item(std::in_place_index<0>, std::move(expression)), std::move(wanted), std::move(parts)});
    return true;
}

bool BRVWKWebViewEngine::pipelineCallback(PipelinedCallback callback, ScriptFilter wanted) {
    hand({Item(std::in_place_index<1>, std::move(callback)), std::move(wanted), {}});
    return true;
}

void BRVWKWebViewEngine::hand(Pending pending) {
    bool schedule = false;
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(std::move(pending));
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
}

void BRVWKWebViewEngine::flush() {
    std::vector<Pending> taken;
    {
        std::lock_guard lock(pendingMutex_);
        taken.swap(pending_);
        flushScheduled_ = false;
    }
    std::vector<Item> items;
    std::vector<platform::BytePart> parts;
    items.reserve(taken.size() + 1);
    for (auto& pending : taken) {
        if (pending.wanted && !pending.wanted()) continue;
        items.push_back(std::move(pending.item));
        for (auto& part : pending.parts) parts.push_back(std::move(part));
    }
    if (items.empty()) return;
    // The batch's byte arrays go with it; those its callbacks did not take (a callback the page no
    // longer has) are dropped when it ends.
    if (!parts.empty()) {
        items.emplace_back(std::in_place_index<0>,
                           fmt::format("(window.{}(),'')", platform::WebView::bytesFunction()));
    }
    // A page library that knows this engine posts its commands instead and answers with the empty
    // text; a bridge script written for the default engine returns them, and the view hands them
    // to the message handler like posted ones.
    engineWebView().evaluateJavaScriptWithoutWaiting(batchScript(items), std::move(parts));
}

namespace {

// Appends text inside a '...' string literal.
void appendQuoted(std::string& js, std::string_view text) {
    while (!text.empty()) {
        const std::size_t special = text.find_first_of("\\'\n\r");
        js.append(text.substr(0, special));
        if (special == std::string_view::npos) return;
        const char c = text[special];
        js += '\\';
        js += c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        text.remove_prefix(special + 1);
    }
}

// Appends a callback identifier as a JSON string. Identifiers hold no quote, backslash or line
// break (the delegate checks them); other control characters are escaped here.
void appendIdentifier(std::string& data, std::string_view id) {
    data += '"';
    for (const char c : id) {
        if (static_cast<unsigned char>(c) < 0x20) {
            fmt::format_to(std::back_inserter(data), "\\u{:04x}", static_cast<unsigned>(c));
        } else {
            data += c;
        }
    }
    data += '"';
}

}  // namespace

std::string BRVWKWebViewEngine::batchScript(const std::vector<Item>& items) {
    std::size_t size = kBRVBatchCall.size() + 16;
    for (const auto& item : items) {
        size += item.index() == 0 ? std::get<0>(item).size() + 24
                                  : std::get<1>(item).payloadJSON.size() + 48;
    }
    std::string js;
    js.reserve(size);
    js += kBRVBatchCall;
    bool first = true;
    for (const auto& item : items) {
        if (item.index() != 0) continue;
        if (!std::exchange(first, false)) js += ',';
        // On lines of its own: a leading line break or a trailing comment cannot change it.
        js += "function(){return(\n";
        js += std::get<0>(item);
        js += "\n)}";
    }
    js += "],'[";
    std::size_t expression = 0;
    std::string data;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) js += ',';
        if (items[i].index() == 0) {
            js += std::to_string(expression++);
            continue;
        }
        const auto& callback = std::get<1>(items[i]);
        data.clear();
        data += '[';
        appendIdentifier(data, callback.callbackId);
        fmt::format_to(std::back_inserter(data), ",{},", callback.status);
        appendQuoted(js, data);
        // The payload is written once, straight into the script.
        appendQuoted(js, callback.payloadJSON);
        js += callback.keepCallback ? ",1]" : ",0]";
    }
    js += "]')";
    return js;
}

void BRVWKWebViewEngine::registerClass() {
    BRVWebViewEngineFactories::shared().add("BRVWKWebViewEngine", [](platform::Rect frame) {
        return std::make_shared<BRVWKWebViewEngine>(frame);
    });
}

}  // namespace brv
