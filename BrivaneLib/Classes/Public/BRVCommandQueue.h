#pragma once
// Pulls commands from the page and runs them in order on the main thread, in time slices, with
// large batch texts parsed on a background thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "BRVInvokedUrlCommand.h"
#include "Platform/Clock.h"

namespace brv {

class BRVPluginRegistry;

// Batch texts of this many UTF-16 code units or more are parsed off the main thread.
inline constexpr std::size_t kBRVMaxMainThreadParseLength = 4096;
// A run yields to the main loop once it has used this much time and work remains.
inline constexpr platform::Duration kBRVExecutionTimeSlice = std::chrono::milliseconds(8);
// An action that takes longer than this is reported.
inline constexpr platform::Duration kBRVSlowCommandThreshold = std::chrono::milliseconds(10);

// The length of UTF-8 text in UTF-16 code units (what the page's own string length counts).
// Bytes of a broken sequence count one unit each, as a decoder's replacement characters would.
std::size_t brv_utf16Length(std::string_view utf8);

class BRVCommandQueue : public std::enable_shared_from_this<BRVCommandQueue> {
public:
    // The registry finds each command's plug-in and names the engine the page lives in.
    explicit BRVCommandQueue(std::weak_ptr<BRVPluginRegistry> pluginRegistry);
    virtual ~BRVCommandQueue();
    BRVCommandQueue(const BRVCommandQueue&) = delete;
    BRVCommandQueue& operator=(const BRVCommandQueue&) = delete;

    bool currentlyExecuting() const { return executing_; }
    // Forgets the registry: fetched text can no longer be evaluated, commands find no plug-ins.
    void dispose();
    void resetRequestId() { lastCommandQueueFlushRequestId_ = 0; }
    std::int64_t lastCommandQueueFlushRequestId() const { return lastCommandQueueFlushRequestId_; }

    // Queues the JSON text of a batch of wire commands; empty text is ignored. Main thread.
    void enqueueCommandBatch(std::string batchJSON);
    // Asks the page for its waiting commands, queues them and runs them. Main thread.
    void fetchCommandsFromJs();
    // Runs queued commands in order until none is left, a batch is still being parsed, or the time
    // slice is used up (the rest then runs on a later turn). Returns at once when called from
    // inside a run. Main thread.
    void executePending();
    // Runs one command; true when an action of the plug-in was called. Main thread.
    bool execute(const BRVCommandPtr& command);

    // Results belong to the page that issued their command. A new page starting makes the ids of
    // the commands issued so far stale, however many pages ago (main thread); a result for a stale
    // id is for a page that is gone (any thread). Ids the queue never ran a command for are not
    // stale, and an id the current page issues anew is its own again.
    void pageDidChange();
    bool isStaleCallbackId(const std::string& callbackId) const;
    // A final result answered the id: it is not remembered any longer (any thread).
    void callbackIdAnswered(const std::string& callbackId);
    std::uint64_t page() const { return page_.load(); }

    // Batches not yet fully run (for tests).
    std::size_t pendingBatches() const { return queue_.size(); }

private:
    struct BatchHolder;

    std::int64_t lastCommandQueueFlushRequestId_ = 0;
    std::weak_ptr<BRVPluginRegistry> pluginRegistry_;
    std::deque<std::shared_ptr<BatchHolder>> queue_;
    // A flag beside the start time: a manual clock may well start at zero.
    bool executing_ = false;
    platform::TimePoint startExecutionTime_{};
    std::atomic<std::uint64_t> page_{0};
    mutable std::mutex idsMutex_;
    // The page each command still waiting for its final result was run for.
    std::unordered_map<std::string, std::uint64_t> issuingPage_;
};

}  // namespace brv
