#include "FakeBridgePage.h"

#include <re2/re2.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include "Platform/MainQueue.h"

namespace brv::test {
namespace json = boost::json;

namespace {
constexpr std::string_view kFetch = "brivane.require('brivane/exec').nativeFetchMessages()";
constexpr std::string_view kEvalPrefix =
    "try{brivane.require('brivane/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
constexpr std::string_view kCallbackPrefix = "brivane.require('brivane/exec').nativeCallback(";
// The pipelined engine's forms: a batch of expressions, and evaluations as expressions.
constexpr std::string_view kBatchPrefix = "(function(){var r=[],t;";
constexpr std::string_view kBatchItemPrefix = "try{t=";
constexpr std::string_view kBatchItemSuffix =
    ";if(t)r.push(t)}catch(x){console.log('exception in a native callback : '+x)}";
constexpr std::string_view kEvalExpressionPrefix =
    "(function(){try{return brivane.require('brivane/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalExpressionSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);}})()";
}  // namespace

void FakeBridgePage::signal() {
    if (post) postLater();
}

void FakeBridgePage::postLater() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (outgoing_.empty()) return;
        text = json::serialize(outgoing_);
        outgoing_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        inFlight_.push_back(std::move(text));
    }
    platform::MainQueue::async([this] { deliverOne(); });
}

bool FakeBridgePage::deliverOne() {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (inFlight_.empty()) return false;
        text = std::move(inFlight_.front());
        inFlight_.erase(inFlight_.begin());
    }
    post(text);
    return true;
}

bool FakeBridgePage::deliverPosted() {
    bool any = false;
    while (deliverOne()) any = true;
    return any;
}

void FakeBridgePage::newDocument() {
    std::lock_guard lock(mutex_);
    nextCallback_ = 1 + 100000 * document_;
    ++document_;
    outgoing_.clear();
}

int FakeBridgePage::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

std::string FakeBridgePage::afterNativeCallLocked() {
    return post ? std::string() : fetchLocked();
}

std::string FakeBridgePage::exec(const std::string& service, const std::string& action,
                                 json::array arguments) {
    std::lock_guard lock(mutex_);
    std::string id = service + std::to_string(nextCallback_++);
    outgoing_.push_back(json::array{json::string(id), json::string(service), json::string(action),
                                    std::move(arguments)});
    return id;
}

void FakeBridgePage::queueRaw(json::value wireCommand) {
    std::lock_guard lock(mutex_);
    outgoing_.push_back(std::move(wireCommand));
}

std::size_t FakeBridgePage::waiting() const {
    std::lock_guard lock(mutex_);
    return outgoing_.size();
}

std::string FakeBridgePage::fetchLocked() {
    ++fetches_;
    if (outgoing_.empty()) return "";
    std::string text = json::serialize(outgoing_);
    outgoing_.clear();
    return text;
}

std::string FakeBridgePage::evaluate(const std::string& script) {
    // The page runs on the main thread only, like a real one.
    platform::assertMainThread("FakeBridgePage::evaluate");
    std::string_view s = script;
    if (!s.starts_with(kBatchPrefix)) {
        std::string value = evaluateExpression(script);
        signal();  // the end of the task the script ran in
        return value;
    }
    // Each item on its own; the batch texts they return joined into one.
    std::vector<std::string> returned;
    for (std::size_t at = s.find(kBatchItemPrefix); at != std::string_view::npos;) {
        const std::size_t begin = at + kBatchItemPrefix.size();
        const std::size_t end = s.find(kBatchItemSuffix, begin);
        if (end == std::string_view::npos) break;
        std::string text = evaluateExpression(std::string(s.substr(begin, end - begin)));
        if (!text.empty()) returned.push_back(std::move(text));
        at = s.find(kBatchItemPrefix, end);
    }
    signal();  // the end of the task the batch ran in
    if (returned.size() < 2) return returned.empty() ? std::string() : returned[0];
    std::string joined = "[";
    for (const auto& text : returned) {
        if (joined.size() > 1) joined += ',';
        joined += text.substr(1, text.size() - 2);
    }
    return joined + "]";
}

std::string FakeBridgePage::evaluateExpression(const std::string& script) {
    std::string_view s = script;
    if (s.starts_with(kEvalExpressionPrefix) && s.ends_with(kEvalExpressionSuffix) &&
        s.size() >= kEvalExpressionPrefix.size() + kEvalExpressionSuffix.size()) {
        // The same evaluation in its statement form.
        return evaluateExpression(std::string(kEvalPrefix) +
                                  std::string(s.substr(kEvalExpressionPrefix.size(),
                                                       s.size() - kEvalExpressionPrefix.size() -
                                                           kEvalExpressionSuffix.size())) +
                                  std::string(kEvalSuffix));
    }
    if (s == kFetch) {
        std::lock_guard lock(mutex_);
        return fetchLocked();
    }
    if (s.starts_with(kEvalPrefix) && s.ends_with(kEvalSuffix) &&
        s.size() >= kEvalPrefix.size() + kEvalSuffix.size()) {
        std::string body(
            s.substr(kEvalPrefix.size(), s.size() - kEvalPrefix.size() - kEvalSuffix.size()));
        {
            std::lock_guard lock(mutex_);
            evalBodies_.push_back(body);
        }
        try {
            if (onEval) onEval(body);
        } catch (const PageScriptError& e) {
            std::lock_guard lock(mutex_);
            console_.push_back(std::string("exception nativeEvalAndFetch : ") + e.what());
            return "";  // the catch block's value: console.log returns undefined
        }
        std::lock_guard lock(mutex_);
        return afterNativeCallLocked();
    }
    if (s.starts_with(kCallbackPrefix)) {
        static const RE2 pattern(
            R"((?s)brivane\.require\('brivane/exec'\)\.nativeCallback\('([^']*)',(-?\d+),(.*),(\d+), (\d+)\))");
        Callback callback;
        std::string payload;
        int keep = 0;
        if (RE2::FullMatch(script, pattern, &callback.callbackId, &callback.status, &payload, &keep,
                           &callback.debug)) {
            callback.keepCallback = keep != 0;
            callback.payloadText = payload;
            json::error_code ec;
            callback.payload = json::parse(payload, ec);
            callback.payloadParsed = !ec;
            const json::object* marker = callback.payload.if_object();
            if (takeBytes && marker && marker->contains("part")) {
                callback.bytes = takeBytes(json::value_to<std::uint64_t>(marker->at("part")));
            }
            {
                std::lock_guard lock(mutex_);
                callbacks_.push_back(callback);
            }
            if (onCallback) onCallback(callback);
            std::lock_guard lock(mutex_);
            return afterNativeCallLocked();
        }
    }
    if (s == "navigator.userAgent") return kUserAgent;
    if (takeBytes && s == "(window.brivaneNativeBytes(),'')") {
        takeBytes(std::nullopt);
        return "";
    }
    std::lock_guard lock(mutex_);
    unknown_.push_back(script);
    return "";
}

std::vector<FakeBridgePage::Callback> FakeBridgePage::callbacks() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

std::vector<std::string> FakeBridgePage::evalBodies() const {
    std::lock_guard lock(mutex_);
    return evalBodies_;
}

std::vector<std::string> FakeBridgePage::console() const {
    std::lock_guard lock(mutex_);
    return console_;
}

std::vector<std::string> FakeBridgePage::unknownScripts() const {
    std::lock_guard lock(mutex_);
    return unknown_;
}

int FakeBridgePage::fetches() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

}  // namespace brv::test
