// The command delegate: callback identifiers, the callback script, when scripts are evaluated,
// script wrapping, background work and resource lookup.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <thread>

#include "BridgeTestSupport.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"

namespace brv::test {
namespace {
namespace json = boost::json;
using Strings = std::vector<std::string>;

constexpr const char* kInvalidLine = "Invalid callback id received by sendPluginResult";

using CommandDelegate = BridgeTest;

// Each case pairs an optional id with whether it is accepted. The verdict of isValidCallbackId
// must agree with sendPluginResult, which evaluates exactly one script for an accepted id and none
// for a rejected one, logging kInvalidLine instead. The accepted ids use only letters, digits,
// '.', '_' and '-', up to 100 characters, and include the empty string. Spaces, quotes,
// backslashes, newlines, non-ASCII bytes, an embedded NUL, 101 characters and no id at all are
// rejected.
TEST_F(CommandDelegate, CallbackIdentifiers) {
    // 100 characters is the longest accepted id; hundred + "a", at 101, is the first rejected
    // length.
    const std::string hundred(100, 'a');
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"Device42", true},    {"a.b_c-D9", true},
        {"", true},  // answered; only none is dropped
        {hundred, true},       {hundred + "a", false},
        {"a b", false},        {"a'b", false},
        {"a\"b", false},       {"a\\b", false},
        {"a\nb", false},       {"caf\xC3\xA9", false},
        {"a\xFF", false},      {std::string("a\0b", 3), false},
        {std::nullopt, false},
    };
    auto ok = BRVPluginResult::resultWithStatus(PluginResultStatus::Ok);
    for (const auto& [id, valid] : cases) {
        // The streamed id, or "(none)" for a missing one, names the failing case in the test
        // output.
        EXPECT_EQ(delegate_->isValidCallbackId(id), valid) << id.value_or("(none)");
        // The log is cleared and the script count taken inside the loop, so each comparison sees
        // only this case's output.
        log_.clear();
        const std::size_t before = webView().evaluatedScripts().size();
        delegate_->sendPluginResult(ok, id);
        settle();
        EXPECT_EQ(webView().evaluatedScripts().size(), before + (valid ? 1 : 0));
        EXPECT_EQ(log_.lines(), valid ? Strings{} : Strings{kInvalidLine});
    }
    // "INVALID" means no callback: silently nothing.
    log_.clear();
    const std::size_t before = webView().evaluatedScripts().size();
    delegate_->sendPluginResult(ok, "INVALID");
    settle();
    // Both checks together set "INVALID" apart from a rejected id, which would log kInvalidLine.
    EXPECT_EQ(webView().evaluatedScripts().size(), before);
    EXPECT_TRUE(log_.lines().empty());
}

// The expected script is nativeCallback(id, status, payload, keep, 0). The status is 1 for this Ok
// result and 9 for this Error one, and keep is 1 or 0. An int payload is written bare, and a
// string as a JSON literal whose double quotes are backslash-escaped while the apostrophe stays as
// is.
TEST_F(CommandDelegate, TheCallbackScript) {
    auto result = BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, 5);
    result->setKeepCallbackAsBool(true);
    delegate_->sendPluginResult(result, "Device42");
    auto error =
        BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Error, "it's \"bad\"");
    delegate_->sendPluginResult(error, "cb-2");
    settle();
    const auto& scripts = webView().evaluatedScripts();
    // The two new scripts are read from the end, so scripts evaluated earlier by the fixture do
    // not shift the indices.
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts[scripts.size() - 2],
              "brivane.require('brivane/exec').nativeCallback('Device42',1,5,1, 0)");
    EXPECT_EQ(scripts.back(),
              R"(brivane.require('brivane/exec').nativeCallback('cb-2',9,"it's \"bad\"",0, 0))");
    // The page's decoded view must match what was sent: the keep flag survives, and the escaped
    // string comes back unchanged.
    auto callbacks = page_->callbacks();
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_TRUE(callbacks[0].keepCallback);
    EXPECT_EQ(callbacks[1].payload, json::value("it's \"bad\""));
}

// Results are sent from the main thread outside a run, from a plain thread and from a pool job.
// None is delivered at once. After settle all 52 arrive in send order, so payload i sits at index
// i.
TEST_F(CommandDelegate, ResultsOutsideARunArriveOnALaterTurnInTheOrderSent) {
    auto result = [](int n) {
        return BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, n);
    };
    delegate_->sendPluginResult(result(0), "main");
    EXPECT_TRUE(page_->callbacks().empty());  // not before a later turn
    std::thread sender([&] {
        for (int i = 1; i <= 50; ++i) delegate_->sendPluginResult(result(i), "bg");
    });
    // Joining before runInBackground fixes the order: all 50 thread sends are made before the pool
    // job sends 51.
    sender.join();
    delegate_->runInBackground([&] {
        EXPECT_FALSE(platform::isMainThread());
        delegate_->sendPluginResult(result(51), "pool");
    });
    settle();
    auto callbacks = page_->callbacks();
    // The count of 52 shows that settle also waited for the pool job's send.
    ASSERT_EQ(callbacks.size(), 52u);
    for (int i = 0; i <= 51; ++i)
        EXPECT_EQ(callbacks[static_cast<std::size_t>(i)].payload, json::value(i));
}

TEST_F(CommandDelegate, CommandsWaitingInThePageRunAfterADeliveredResult) {
    // This handler runs while the result is delivered, so the command it queues is already waiting
    // in the page when the delivery returns.
    page_->onCallback = [this](const FakeBridgePage::Callback&) {
        page_->exec("Test", "record", {"queued meanwhile"});
    };
    delegate_->sendPluginResult(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), "cb");
    settle();
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:queued meanwhile");
    // One fetch in total means the queued command came back with the callback's own evaluation
    // rather than through a separate fetch.
    EXPECT_EQ(page_->fetches(), 1);  // no signal and no separate fetch: the callback returned them
}

// A result belongs to the page that issued its command: once another page starts loading, neither
// a result still waiting for its turn nor one sent later reaches it, while the new page's own
// commands (even one that happens to reuse an id) are answered as usual.
TEST_F(CommandDelegate, ResultsNeverReachAPageLoadedAfterTheirCommand) {
    // Each payload differs only for tracing; the checks compare callback ids.
    auto ok = [](int n) {
        return BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, n);
    };
    auto ids = [this] {
        Strings out;
        for (const auto& callback : page_->callbacks()) out.push_back(callback.callbackId);
        return out;
    };
    // Old1 and Old2 are issued and executed by the first page, so their results belong to it.
    queue_->enqueueCommandBatch(R"([["Old1","Test","nothing",[]],["Old2","Test","nothing",[]]])");
    queue_->executePending();
    settle();
    delegate_->sendPluginResult(ok(2), "Old2");  // waits for a later turn
    // Starting a new load is enough to drop both Old2's result, which is still waiting, and Old1's
    // late one.
    ASSERT_TRUE(webView().navigate("file:///next.html"));
    webView().startLoad();
    delegate_->sendPluginResult(ok(1), "Old1");  // a plug-in answering late
    settle();
    EXPECT_EQ(ids(), Strings{});

    // The new page reuses the id Old2. Its result is delivered because this page issued the
    // command, so a result is matched by page as well as by id.
    queue_->enqueueCommandBatch(R"([["New1","Test","nothing",[]],["Old2","Test","nothing",[]]])");
    queue_->executePending();
    delegate_->sendPluginResult(ok(3), "New1");
    delegate_->sendPluginResult(ok(4), "Old2");
    settle();
    EXPECT_EQ(ids(), (Strings{"New1", "Old2"}));
}

// However many pages later a result comes, it is not for the page shown now.
TEST_F(CommandDelegate, AResultPagesLateNeverReachesTheCurrentPage) {
    queue_->enqueueCommandBatch(R"([["Older","Test","nothing",[]]])");
    queue_->executePending();
    settle();
    // Two completed loads pass between the command and its result, and the result is still
    // dropped.
    for (const char* next : {"file:///second.html", "file:///third.html"}) {
        ASSERT_TRUE(webView().navigate(next));
        webView().finishLoad();
        settle();
    }
    delegate_->sendPluginResult(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), "Older");
    settle();
    EXPECT_TRUE(page_->callbacks().empty());
}

TEST_F(CommandDelegate, DelayedResponsesDuringAFlush) {
    // Making the plug-in before clearing the journal keeps its start-up entry out of the
    // comparison.
    controller_->getCommandInstance("Test");
    BRVTestPlugin::clearJournal();
    page_->onCallback = [](const FakeBridgePage::Callback&) {
        BRVTestPlugin::note("page got result");
    };
    queue_->enqueueCommandBatch(R"([["E1","Test","echo",[1]]])");
    // The flush runs echo synchronously. Its result is held back: the journal has no "page got
    // result" until settle. delayResponses is false again once the flush returns.
    delegate_->flushCommandQueueWithDelayedJs();
    EXPECT_FALSE(delegate_->delayResponses());
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"echo:start", "echo:end"}));
    settle();
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"echo:start", "echo:end", "page got result"}));
}

TEST_F(CommandDelegate, EvalJsWrapsTheScriptAndQueuesWhatThePageReturns) {
    // onEval sees the unwrapped body. Recording it through exec shows that what the page queues
    // during evaluation is fetched and run.
    page_->onEval = [this](const std::string& body) {
        if (body == "boom()") throw PageScriptError("ReferenceError: Can't find variable: boom");
        page_->exec("Test", "record", {body});
    };
    // With the default argument the script is only scheduled. After settle the web view holds it
    // inside a try, passed as a function to nativeEvalAndFetch, with the catch sending the error
    // to the page console.
    delegate_->evalJs("brivane.fireDocumentEvent('resume');");
    EXPECT_TRUE(page_->evalBodies().empty());  // scheduled on the run loop
    settle();
    EXPECT_EQ(webView().evaluatedScripts().back(),
              "try{brivane.require('brivane/exec').nativeEvalAndFetch(function(){brivane."
              "fireDocumentEvent('resume');})}catch(e){console.log('exception nativeEvalAndFetch : "
              "'+e);};");
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:brivane.fireDocumentEvent('resume');");

    delegate_->evalJs("now()", false);  // at once
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:now()");

    // The join guarantees the call has returned before the check, so the missing body shows evalJs
    // deferred it because it was off the main thread.
    std::thread([this] { delegate_->evalJs("bg()", false); }).join();  // not the main thread
    EXPECT_NE(page_->evalBodies().back(), "bg()");                     // so not at once
    settle();
    EXPECT_EQ(page_->evalBodies().back(), "bg()");

    // A throwing body reaches only the page console with the prefix. Nothing is queued and nothing
    // is logged natively.
    delegate_->evalJs("boom()", false);
    EXPECT_EQ(
        page_->console(),
        (Strings{"exception nativeEvalAndFetch : ReferenceError: Can't find variable: boom"}));
    EXPECT_EQ(queue_->pendingBatches(), 0u);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandDelegate, PathForResourceStaysInsideTheBundle) {
    // canonical resolves symlinks in the temporary bundle path, so it compares equal to the
    // normalised results. Leading slashes are ignored, and missing files and directories give
    // nothing. One ".." may reach config.xml beside www, while a deep climb out of the bundle
    // gives nothing.
    const auto www = std::filesystem::canonical(bundle_.path()) / "www";
    const std::pair<std::string, std::optional<std::filesystem::path>> cases[] = {
        {"index.html", www / "index.html"},
        {"js/app.js", www / "js" / "app.js"},
        {"/js/app.js", www / "js" / "app.js"},
        {"/index.html", www / "index.html"},
        {"missing.html", std::nullopt},
        {"js/", std::nullopt},
        {"js", std::nullopt},
        {"../config.xml", www.parent_path() / "config.xml"},
        {"../../../../../../etc/passwd", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        auto found = delegate_->pathForResource(path);
        // weakly_canonical folds the ".." in a returned path so it can equal the expected form.
        if (found) found = std::filesystem::weakly_canonical(*found);
        EXPECT_EQ(found, expected) << path;
    }
}

TEST_F(CommandDelegate, ForwardersAndBackgroundWork) {
    // userAgent is forwarded from the controller, and settings is the controller's very object,
    // not a copy. The URL transformer stays empty until one is set.
    EXPECT_EQ(delegate_->userAgent(), controller_->userAgent());
    EXPECT_EQ(&delegate_->settings(), &controller_->settings());
    EXPECT_FALSE(delegate_->urlTransformer());
    delegate_->setUrlTransformer([](const std::string& url) { return url + "#t"; });
    EXPECT_EQ(delegate_->urlTransformer()("a"), "a#t");

    // The flag is atomic because a pool thread writes it and the main thread reads it.
    std::atomic<bool> ranOffMain{false};
    delegate_->runInBackground([&] { ranOffMain = !platform::isMainThread(); });
    // drain waits for the job, so the flag is read after it has been set.
    platform::ThreadPool::shared().drain();
    EXPECT_TRUE(ranOffMain);
}

TEST_F(CommandDelegate, NothingIsDeliveredOnceTheControllerIsGone) {
    // keep outlives the controller and queue, as a plug-in job might. The result sent before the
    // reset, the later result and evalJs all deliver nothing. Once keep is released, the expired
    // weak pointer shows nothing else was holding the delegate.
    std::weak_ptr<BRVCommandDelegateImpl> weak = delegate_;
    auto keep = delegate_;  // a plug-in's background job might still hold it
    delegate_->sendPluginResult(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), "late");
    delegate_.reset();
    queue_.reset();
    controller_.reset();
    keep->sendPluginResult(BRVPluginResult::resultWithStatus(PluginResultStatus::Ok), "later");
    keep->evalJs("x()");
    settle();
    EXPECT_TRUE(page_->callbacks().empty());
    EXPECT_TRUE(page_->evalBodies().empty());
    keep.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace brv::test
