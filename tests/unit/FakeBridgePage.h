#pragma once
// A page with the bridge script's native-facing half, written in C++: its own outgoing command
// queue and the three functions the host evaluates (nativeFetchMessages, nativeEvalAndFetch,
// nativeCallback), recognised by their exact script texts.
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/memory/ScriptedWebView.h"

namespace brv::test {

// Thrown by an onEval handler: the script "throws" in the page.
struct PageScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FakeBridgePage : public platform::memory::FakePage {
public:
    struct Callback {
        std::string callbackId;
        int status = 0;
        std::string payloadText;
        boost::json::value payload;  // the payload text parsed (null when it did not parse)
        bool payloadParsed = false;
        bool keepCallback = false;
        int debug = 0;
        // A byte-array payload handed over beside the script: the bytes the page took for it.
        platform::ByteArray bytes;
    };

    static constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) BrivaneTest";

    // The page calls an action: the command waits in the page's queue. Returns its callback id.
    std::string exec(const std::string& service, const std::string& action,
                     boost::json::array arguments = {});
    // Queues any wire command as it stands (also malformed ones).
    void queueRaw(boost::json::value wireCommand);
    std::size_t waiting() const;

    std::string evaluate(const std::string& script) override;

    // The page library on the pipelined engine: set, native calls answer with the empty text and
    // the page's queue goes out through `post` when the page signals (on a later turn, as a
    // message would arrive).
    std::function<void(std::string message)> post;
    // The end of the page's task: pipelined, what waits is posted; otherwise nothing (the test
    // makes the "qix" load itself).
    void signal();
    // Messages posted and not yet arrived arrive now, in order (as they would before anything the
    // page did after posting them, such as starting a navigation).
    // True when any arrived.
    bool deliverPosted();
    // Another document replaced this one: its queue is gone, and its callback ids are its own
    // (numbered from 100000 times the documents before it).
    void newDocument();
    int document() const;

    // The page's bytes function (see platform::WebView::bytesFunction): set, a payload
    // {"BRVType":"ArrayBuffer","part":n} takes part n through it, and the batch's closing call
    // drops what is left.
    std::function<platform::ByteArray(std::optional<std::uint64_t> id)> takeBytes;

    // Called for each delivered result and each nativeEvalAndFetch body; may queue commands.
    std::function<void(const Callback&)> onCallback;
    std::function<void(const std::string& body)> onEval;

    std::vector<Callback> callbacks() const;
    std::vector<std::string> evalBodies() const;
    std::vector<std::string> console() const;
    std::vector<std::string> unknownScripts() const;
    int fetches() const;

private:
    std::string fetchLocked();
    // One script expression: a callback, a wrapped evaluation or a known probe.
    std::string evaluateExpression(const std::string& script);
    // The pipelined engine's batch script: each item in order, and what each returned.
    std::vector<std::string> evaluateBatch(std::string_view script);
    std::string deliverCallback(const Callback& callback);
    // What a native call hands back.
    std::string afterNativeCallLocked();
    void postLater();

    bool deliverOne();

    int document_ = 1;
    std::vector<std::string> inFlight_;

    mutable std::mutex mutex_;
    boost::json::array outgoing_;
    int nextCallback_ = 1;
    int fetches_ = 0;
    std::vector<Callback> callbacks_;
    std::vector<std::string> evalBodies_;
    std::vector<std::string> console_;
    std::vector<std::string> unknown_;
};

}  // namespace brv::test
