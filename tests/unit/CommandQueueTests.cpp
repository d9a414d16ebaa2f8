// The command queue: order, time slices, background parsing, failures and re-entrancy.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <condition_variable>
#include <thread>

#include "BridgeTestSupport.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"

namespace brv::test {
namespace {
namespace json = boost::json;
using Strings = std::vector<std::string>;

std::string wire(const std::string& callbackId, const std::string& service,
                 const std::string& action, json::array arguments = {}) {
    return json::serialize(json::array{json::string(callbackId), json::string(service),
                                       json::string(action), std::move(arguments)});
}

std::string batch(const Strings& commands) {
    std::string text = "[";
    for (const auto& c : commands) text += (text.size() > 1 ? "," : "") + c;
    return text + "]";
}

// Keeps every thread of the shared pool busy until released, so a background parse waits.
class PoolBlocker {
public:
    PoolBlocker() {
        for (unsigned i = 0; i < threads_; ++i) {
            platform::ThreadPool::shared().submit([this] {
                std::unique_lock lock(mutex_);
                ++started_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                ++finished_;
                changed_.notify_all();
            });
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ == threads_; });
    }
    // Releases the threads and waits until none of them touches this object any more.
    ~PoolBlocker() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return finished_ == threads_; });
    }

private:
    const unsigned threads_ = std::max(2u, std::thread::hardware_concurrency());
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned started_ = 0;
    unsigned finished_ = 0;
    bool released_ = false;
};

using CommandQueue = BridgeTest;

TEST_F(CommandQueue, RunsABatchInOrderWithinOneRun) {
    queue_->enqueueCommandBatch(
        batch({wire("a", "Test", "record", {"1"}), wire("b", "test", "record", {"2"}),
               wire("c", "Alias", "record", {"3"})}));
    queue_->executePending();
    EXPECT_EQ(BRVTestPlugin::journal(),
              (Strings{"pluginInitialize", "Test.record:1", "test.record:2", "Alias.record:3"}));
    EXPECT_EQ(queue_->pendingBatches(), 0u);
    EXPECT_EQ(platform::MainQueue::pending(), 0u);
    EXPECT_FALSE(queue_->currentlyExecuting());
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(CommandQueue, YieldsAfterTheTimeSliceAndKeepsTheOrder) {
    controller_->getCommandInstance("Test");
    BRVTestPlugin::clearJournal();
    queue_->enqueueCommandBatch(
        batch({wire("a", "Test", "slow", {5}), wire("b", "Test", "slow", {5})}));
    queue_->enqueueCommandBatch(
        batch({wire("c", "Test", "slow", {5}), wire("d", "Test", "record", {"d"})}));
    queue_->executePending();
    // 5 ms is within the slice; 10 ms is past 8 ms, so the run stops after the second command.
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"slow:5", "slow:5"}));
    EXPECT_FALSE(queue_->currentlyExecuting());
    EXPECT_EQ(platform::MainQueue::pending(), 1u);
    platform::MainQueue::runUntilIdle();
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"slow:5", "slow:5", "slow:5", "Test.record:d"}));
    EXPECT_TRUE(log_.lines().empty());  // no action took more than 10 ms
}

TEST_F(CommandQueue, ReportsSlowActions) {
    controller_->getCommandInstance("Test");
    queue_->enqueueCommandBatch(
        batch({wire("a", "Test", "slow", {10}), wire("b", "Test", "slow", {11})}));
    queue_->executePending();
    settle();
    EXPECT_EQ(log_.lines(),
              (Strings{"THREAD WARNING: ['Test'] took '11.000000' ms. Plugin should use a "
                       "background thread."}));
}

TEST_F(CommandQueue, FailedCommandsAreLoggedAndTheRunGoesOn) {
    page_->queueRaw(json::parse(R"(["cb1","Test","nope",[]])"));
    page_->queueRaw(json::parse(R"(["cb2","Nowhere","record",[]])"));
    page_->queueRaw(json::parse(R"(["cb3","Missing","record",[]])"));
    page_->queueRaw(json::parse(R"(["cb4",null,"record",[]])"));
    page_->queueRaw(json::parse(R"(["cb5","Test",null,[]])"));
    page_->queueRaw(json::parse(R"(["cb6","Test","record"])"));
    page_->queueRaw(json::parse(R"(["cb7","Test","record",["last"]])"));
    queue_->fetchCommandsFromJs();
    EXPECT_EQ(log_.lines(),
              (Strings{
                  "ERROR: Method 'nope:' not defined in Plugin 'Test'",
                  "ERROR: Plugin 'Nowhere' not found, or is not a BRVPlugin. Check your plugin "
                  "mapping in config.xml.",
                  "BRVPlugin class BRVNoSuchClass (pluginName: Missing) does not exist.",
                  "ERROR: Plugin 'Missing' not found, or is not a BRVPlugin. Check your plugin "
                  "mapping in config.xml.",
                  "ERROR: Classname and/or methodName not found for command.",
                  "ERROR: Classname and/or methodName not found for command.",
                  "ERROR: Malformed command skipped; expected [callbackId, service, action, "
                  "[arguments]].",
              }));
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:last");
    settle();
    EXPECT_TRUE(page_->callbacks().empty());  // failed commands get no answer
}

// A fatal error raised by an action (or by a plug-in made on first use) ends the program as one
// at start-up does, and never unwinds out of the queue into the main loop that runs it.
TEST_F(CommandQueue, AFatalErrorInAnActionEndsTheProgram) {
    queue_->enqueueCommandBatch(R"([["F1","Test","fatal",["the end"]]])");
    EXPECT_NO_THROW(queue_->executePending());
    EXPECT_TRUE(log_.contains("the end"));
    EXPECT_EQ(platform_->application().exitStatus(), 1);
}

// Any other exception fails its command alone: the page gets an Error result with the message,
// one line is logged, and the queue goes on with the next command.
TEST_F(CommandQueue, AnExceptionInAnActionFailsTheCommandAndTheQueueGoesOn) {
    queue_->enqueueCommandBatch(
        batch({wire("T1", "Test", "throw", {"bad input"}), wire("T2", "Test", "throw", {7}),
               wire("a", "Test", "record", {"after"})}));
    EXPECT_NO_THROW(queue_->executePending());
    settle();
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:after");
    const auto callbacks = page_->callbacks();
    ASSERT_EQ(callbacks.size(), 2u);
    EXPECT_EQ(callbacks[0].callbackId, "T1");
    EXPECT_EQ(callbacks[0].status, static_cast<int>(PluginResultStatus::Error));
    EXPECT_EQ(callbacks[0].payload, json::value("bad input"));
    EXPECT_EQ(callbacks[1].callbackId, "T2");
    EXPECT_EQ(callbacks[1].status, static_cast<int>(PluginResultStatus::Error));
    EXPECT_EQ(callbacks[1].payload, json::value("an exception that is not a std::exception"));
    EXPECT_EQ(log_.lines(),
              (Strings{"ERROR: Action 'throw' of plug-in 'Test' failed: bad input",
                       "ERROR: Action 'throw' of plug-in 'Test' failed: an exception that is not "
                       "a std::exception"}));
    EXPECT_FALSE(platform_->application().exitStatus());
    // The queue takes the page's next commands as before.
    queue_->enqueueCommandBatch(batch({wire("b", "Test", "record", {"next"})}));
    queue_->executePending();
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:next");
}

TEST_F(CommandQueue, BatchesThatAreNotArraysOfCommandsAreSkipped) {
    const std::string good = batch({wire("a", "Test", "record", {"ok"})});
    for (const char* bad : {"not json", R"({"a":1})", "[]", "5"}) {
        log_.clear();
        BRVTestPlugin::clearJournal();
        queue_->enqueueCommandBatch(bad);
        queue_->enqueueCommandBatch(good);
        queue_->executePending();
        EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:ok") << bad;
        EXPECT_EQ(queue_->pendingBatches(), 0u) << bad;
    }
    log_.clear();
    queue_->enqueueCommandBatch("not json");
    queue_->enqueueCommandBatch(R"({"a":1})");
    queue_->enqueueCommandBatch("");  // nothing waits: ignored
    EXPECT_EQ(queue_->pendingBatches(), 2u);
    queue_->executePending();
    EXPECT_EQ(log_.lines(),
              (Strings{"NSString JSONObject error: syntax error (around character 0), Malformed "
                       "Data: not json",
                       "ERROR: Command batch is not a JSON array of commands; skipped."}));
}

TEST_F(CommandQueue, LargeBatchesParseInTheBackgroundAndKeepTheirPlace) {
    controller_->getCommandInstance("Test");
    BRVTestPlugin::clearJournal();
    // 4096 UTF-16 units and more go to the background, counted in units, not bytes: "é" is two
    // bytes and one unit, "😀" four bytes and two units.
    auto sized = [](const std::string& tag, const std::string& unit, std::size_t unitsPerPiece,
                    std::size_t totalUnits) {
        std::string prefix =
            "[" + wire("x", "Test", "record", {tag}) + ",[\"\",\"Test\",\"nothing\",[\"";
        std::string suffix = "\"]]]";
        std::string text = prefix;
        std::size_t units = prefix.size() + suffix.size();
        while (units + unitsPerPiece <= totalUnits) {
            text += unit;
            units += unitsPerPiece;
        }
        while (units < totalUnits) {
            text += "a";
            ++units;
        }
        return text + suffix;
    };
    const std::string justBelow = sized("below", "\xC3\xA9", 1, kBRVMaxMainThreadParseLength - 1);
    const std::string atLimit = sized("large", "\xF0\x9F\x98\x80", 2, kBRVMaxMainThreadParseLength);
    ASSERT_EQ(brv_utf16Length(justBelow), kBRVMaxMainThreadParseLength - 1);
    ASSERT_GT(justBelow.size(), kBRVMaxMainThreadParseLength);
    ASSERT_EQ(brv_utf16Length(atLimit), kBRVMaxMainThreadParseLength);

    {
        PoolBlocker blocker;
        queue_->enqueueCommandBatch(justBelow);  // parsed here although over 4096 bytes
        queue_->executePending();
        EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"Test.record:below"}));

        queue_->enqueueCommandBatch(atLimit);
        queue_->enqueueCommandBatch(batch({wire("y", "Test", "record", {"small"})}));
        queue_->executePending();  // the first holder is still empty: nothing runs
        EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"Test.record:below"}));
        EXPECT_EQ(queue_->pendingBatches(), 2u);
    }
    settle();  // the parse finishes and asks for another run
    EXPECT_EQ(BRVTestPlugin::journal(),
              (Strings{"Test.record:below", "Test.record:large", "Test.record:small"}));
}

TEST(CommandQueueText, CountsUtf16Units) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 2},
        {"\xFF", 1},      // a stray byte: one replacement character
        {"\xE2\x82", 2},  // a cut sequence: one per byte
        {"\x80\x80", 2},
        {"a\xF0\x9F\x98\x80z", 4},
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(brv_utf16Length(text), units) << text;
}

TEST_F(CommandQueue, AResultSentDuringARunIsDeliveredAtOnceAndItsCommandsRunInTheSameRun) {
    controller_->getCommandInstance("Test");
    BRVTestPlugin::clearJournal();
    // The page answers the callback by issuing a new command.
    page_->onCallback = [this](const FakeBridgePage::Callback& callback) {
        BRVTestPlugin::note("page got " + callback.callbackId);
        page_->exec("Test", "record", {"from callback"});
    };
    page_->queueRaw(json::parse(R"(["Echo1","Test","echo",["hi"]])"));
    page_->queueRaw(json::parse(R"(["R1","Test","record",["next"]])"));
    queue_->fetchCommandsFromJs();
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"echo:start", "page got Echo1", "echo:end",
                                                 "Test.record:next", "Test.record:from callback"}));
    EXPECT_EQ(platform::MainQueue::pending(), 0u);  // all within the one run
    ASSERT_EQ(page_->callbacks().size(), 1u);
    EXPECT_EQ(page_->callbacks()[0].payload, json::value("hi"));
}

TEST_F(CommandQueue, FetchQueuesWhatThePageHolds) {
    queue_->fetchCommandsFromJs();  // an empty page answers empty text: nothing is queued
    EXPECT_EQ(page_->fetches(), 1);
    EXPECT_EQ(queue_->pendingBatches(), 0u);
    page_->exec("Test", "record", {"x"});
    queue_->fetchCommandsFromJs();
    EXPECT_EQ(page_->waiting(), 0u);
    EXPECT_EQ(BRVTestPlugin::journal().back(), "Test.record:x");
    queue_->resetRequestId();
    EXPECT_EQ(queue_->lastCommandQueueFlushRequestId(), 0);
}

TEST_F(CommandQueue, ADisposedQueueNeitherFetchesNorFindsPlugins) {
    queue_->dispose();
    page_->exec("Test", "record", {"x"});
    queue_->fetchCommandsFromJs();
    EXPECT_EQ(page_->fetches(), 0);
    queue_->enqueueCommandBatch(batch({wire("a", "Test", "record", {"y"})}));
    queue_->executePending();
    EXPECT_EQ(log_.lines(), (Strings{"ERROR: Plugin 'Test' not found, or is not a BRVPlugin. Check "
                                     "your plugin mapping in config.xml."}));
}

TEST_F(CommandQueue, AnActionThatEndsTheControllerFinishesItsRunSafely) {
    controller_->getCommandInstance("Test");
    BRVTestPlugin::clearJournal();
    BRVCommandQueue* queue = queue_.get();
    BRVTestPlugin::afterEcho = [this] {
        BRVTestPlugin::afterEcho = nullptr;
        delegate_.reset();
        queue_.reset();
        controller_.reset();  // the queue's owner goes while the queue runs
    };
    queue->enqueueCommandBatch(
        batch({wire("E1", "Test", "echo", {"x"}), wire("b", "Test", "record", {"after"})}));
    queue->executePending();
    // The run holds the controller for the length of the action; it goes right after.
    EXPECT_EQ(BRVTestPlugin::journal(), (Strings{"echo:start", "echo:end", "dispose"}));
    EXPECT_EQ(log_.lines(), (Strings{"ERROR: Plugin 'Test' not found, or is not a BRVPlugin. Check "
                                     "your plugin mapping in config.xml."}));
}

}  // namespace
}  // namespace brv::test
