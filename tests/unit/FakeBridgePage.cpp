/*
 * Plays the native-facing half of a page's bridge script in C++. evaluate() matches the exact
 * script texts the host sends (a fetch, a wrapped evaluation, a nativeCallback call, a known
 * probe, or the pipelined engine's batch of these), records each in lists the tests read back, and
 * answers as the page would. Commands enter outgoing_ through exec or queueRaw. With post unset, a
 * fetch or native call drains that queue as JSON text. With post set, native calls answer empty,
 * and signal() moves the queue into inFlight_, from which main-queue tasks hand one message at a
 * time to post.
 */
#include "FakeBridgePage.h"

#include <re2/re2.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include "BRVBatchFunction.h"
#include "Platform/MainQueue.h"

namespace brv::test {
namespace json = boost::json;

namespace {
// Matched as the whole script; any other spelling falls through and is recorded as unknown.
constexpr std::string_view kFetch = "brivane.require('brivane/exec').nativeFetchMessages()";
// The statement form of an evaluation: the text between this prefix and kEvalSuffix is the body
// handed to onEval.
constexpr std::string_view kEvalPrefix =
    "try{brivane.require('brivane/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);};";
constexpr std::string_view kCallbackPrefix = "brivane.require('brivane/exec').nativeCallback(";
// The pipelined engine's forms: a batch (the page's batch function applied to its expressions and
// to its items as JSON text in a string), and evaluations as expressions.
constexpr std::string_view kBatchPrefix = kBRVBatchCall;
// Each batch expression sits between these two texts, optionally followed by a comma; the list
// ends where kBatchDataPrefix opens the quoted item data, which runs to kBatchDataSuffix at the
// very end.
constexpr std::string_view kBatchExpressionPrefix = "function(){return(\n";
constexpr std::string_view kBatchExpressionSuffix = "\n)}";
constexpr std::string_view kBatchDataPrefix = "],'";
constexpr std::string_view kBatchDataSuffix = "')";
// The expression form of an evaluation, which evaluateExpression rewrites into the statement form
// so both are handled alike.
constexpr std::string_view kEvalExpressionPrefix =
    "(function(){try{return brivane.require('brivane/exec').nativeEvalAndFetch(function(){";
constexpr std::string_view kEvalExpressionSuffix =
    "})}catch(e){console.log('exception nativeEvalAndFetch : '+e);}})()";
}  // namespace

void FakeBridgePage::signal() {
    if (post) postLater();
}

void FakeBridgePage::postLater() {
    // The queue is serialised and cleared in one locked step, so commands queued afterwards go out
    // in a later message; an empty queue posts nothing.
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
    // One main-queue task per message, each taking the oldest in-flight message; a task finds
    // nothing if deliverPosted already took it. The task captures this, so the page must outlive
    // it.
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
    // post runs with mutex_ released, so the receiver may call back into the page, for example to
    // exec another command.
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
    // Each document's ids start at its own multiple of 100000: the first call sets 100001 and
    // makes document_ 2, the next sets 200001.
    nextCallback_ = 1 + 100000 * document_;
    ++document_;
    // Only the unfetched queue goes; messages already in inFlight_ are still delivered.
    outgoing_.clear();
}

int FakeBridgePage::document() const {
    std::lock_guard lock(mutex_);
    return document_;
}

std::string FakeBridgePage::afterNativeCallLocked() {
    // Called with mutex_ held. With post set the answer is always empty and commands leave only
    // through post; otherwise the queue rides back on the call's return value.
    return post ? std::string() : fetchLocked();
}

std::string FakeBridgePage::exec(const std::string& service, const std::string& action,
                                 json::array arguments) {
    std::lock_guard lock(mutex_);
    // Ids are the service name and a running counter, e.g. "File1" then "File2"; the wire command
    // is [id, service, action, arguments].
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
    // Every fetch is counted, including those that find nothing; an empty queue answers "" rather
    // than "[]".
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
    for (std::string& text : evaluateBatch(s)) {
        if (!text.empty()) returned.push_back(std::move(text));
    }
    signal();  // the end of the task the batch ran in
    if (returned.size() < 2) return returned.empty() ? std::string() : returned[0];
    // Each answer is a JSON array whose brackets are stripped before joining, e.g. "[a]" and
    // "[b,c]" give "[a,b,c]"; a single answer is returned as it stands, none as the empty text.
    std::string joined = "[";
    for (const auto& text : returned) {
        if (joined.size() > 1) joined += ',';
        joined += text.substr(1, text.size() - 2);
    }
    return joined + "]";
}

std::vector<std::string> FakeBridgePage::evaluateBatch(std::string_view s) {
    std::vector<std::string> expressions;
    if (!s.starts_with(kBatchPrefix)) throw std::runtime_error("not a batch script");
    std::size_t at = kBatchPrefix.size();
    // The position of each expression in this list is the index that the data's numeric items
    // refer to.
    while (s.substr(at).starts_with(kBatchExpressionPrefix)) {
        const std::size_t begin = at + kBatchExpressionPrefix.size();
        const std::size_t end = s.find(kBatchExpressionSuffix, begin);
        if (end == std::string_view::npos) throw std::runtime_error("unterminated expression");
        expressions.emplace_back(s.substr(begin, end - begin));
        at = end + kBatchExpressionSuffix.size();
        if (at < s.size() && s[at] == ',') ++at;
    }
    if (!s.substr(at).starts_with(kBatchDataPrefix) || !s.ends_with(kBatchDataSuffix)) {
        throw std::runtime_error("batch data missing");
    }
    // The data string, its escapes undone.
    std::string data;
    const std::string_view quoted =
        s.substr(at + kBatchDataPrefix.size(),
                 s.size() - at - kBatchDataPrefix.size() - kBatchDataSuffix.size());
    // A backslash makes the next character literal, with n and r turned back into newline and
    // carriage return; a bare quote, newline or carriage return cannot sit inside the quoted
    // string and throws. A final lone backslash is kept.
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '\\' && i + 1 < quoted.size()) {
            c = quoted[++i];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else if (c == '\'' || c == '\n' || c == '\r') {
            throw std::runtime_error("unescaped character in the batch data");
        }
        data += c;
    }
    std::vector<std::string> returned;
    const json::value items = json::parse(data);
    // Items run in order: a number is the index of an expression to evaluate, and at() throws past
    // the end; an array is a result [callbackId, status, payload, keep] delivered as a callback.
    for (const json::value& item : items.as_array()) {
        if (item.is_number()) {
            returned.push_back(evaluateExpression(expressions.at(item.to_number<std::size_t>())));
            continue;
        }
        const json::array& result = item.as_array();
        Callback callback;
        callback.callbackId = result.at(0).as_string().c_str();
        callback.status = result.at(1).to_number<int>();
        callback.payload = result.at(2);
        callback.payloadText = json::serialize(callback.payload);
        callback.payloadParsed = true;
        callback.keepCallback = result.at(3).to_number<int>() != 0;
        returned.push_back(deliverCallback(callback));
    }
    return returned;
}

std::string FakeBridgePage::deliverCallback(const Callback& callback) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before onCallback runs; onCallback runs without the lock so it may queue
        // commands, which the answer then carries when post is unset.
        callbacks_.push_back(callback);
    }
    if (onCallback) onCallback(callback);
    std::lock_guard lock(mutex_);
    return afterNativeCallLocked();
}

std::string FakeBridgePage::evaluateExpression(const std::string& script) {
    std::string_view s = script;
    // The size check keeps a text whose prefix and suffix overlap from being cut with a negative
    // length.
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
            // Only PageScriptError becomes the catch block's result; any other exception from
            // onEval reaches the caller.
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
        // Groups: the callback id, a signed status, the payload, the keep flag and, after a comma
        // and a space, the debug number. (?s) lets the payload span lines, and being greedy it
        // runs to the last matching tail.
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
            // A payload that is not JSON leaves payload null and payloadParsed false, while
            // payloadText keeps the raw text.
            callback.payload = json::parse(payload, ec);
            callback.payloadParsed = !ec;
            const json::object* marker = callback.payload.if_object();
            if (takeBytes && marker && marker->contains("part")) {
                callback.bytes = takeBytes(json::value_to<std::uint64_t>(marker->at("part")));
            }
            return deliverCallback(callback);
        }
    }
    if (s == "navigator.userAgent") return kUserAgent;
    // The batch's closing probe: takeBytes with no id drops whatever bytes are left. Without
    // takeBytes this text is recorded as unknown.
    if (takeBytes && s == "(window.brivaneNativeBytes(),'')") {
        takeBytes(std::nullopt);
        return "";
    }
    std::lock_guard lock(mutex_);
    // A nativeCallback text the pattern does not fully match also ends here.
    unknown_.push_back(script);
    return "";
}

std::vector<FakeBridgePage::Callback> FakeBridgePage::callbacks() const {
    // The accessors return copies taken under the lock, so a test reads a consistent snapshot.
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
