#include "FakeBridgePage.h"

#include <re2/re2.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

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
}  // namespace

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
        return fetchLocked();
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
            {
                std::lock_guard lock(mutex_);
                callbacks_.push_back(callback);
            }
            if (onCallback) onCallback(callback);
            std::lock_guard lock(mutex_);
            return fetchLocked();
        }
    }
    if (s == "navigator.userAgent") return kUserAgent;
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
