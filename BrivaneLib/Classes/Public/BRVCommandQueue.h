#pragma once
// Pulls commands from the page and runs them in order on the main thread, in time slices, with
// large batch texts parsed on a background thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    // page: the page (document) that issued the batch, when the batch says; else the page now.
    // parts: byte arrays that came beside the text, which its part markers name.
    void enqueueCommandBatch(std::string batchJSON,
                             std::optional<std::uint64_t> page = std::nullopt,
                             std::vector<std::shared_ptr<const BRVBytes>> parts = {});
    // Asks the page for its waiting commands, queues them and runs them. Main thread.
    void fetchCommandsFromJs();
    // Runs queued commands in order until none is left, a batch is still being parsed, or the time
    // slice is used up (the rest then runs on a later turn). Returns at once when called from
    // inside a run. Main thread.
    void executePending();
    // Runs one command; true when an action of the plug-in was called. Main thread. An exception
    // from the action (or from the plug-in made for it) fails the command with an Error result
    // carrying its message; a FatalError ends the program.
    bool execute(const BRVCommandPtr& command);
    // The same for a command of the given page's batch: its results belong to that page.
    bool execute(const BRVCommandPtr& command, std::uint64_t page);

    // Results belong to the page that issued their command. Pages are the web view's documents
    // (WebView::document()); a new one makes the ids of the commands issued so far stale, however
    // many pages ago (any thread: the view reports it the moment it knows). Ids the queue never ran
    // a command for are not stale, and an id the current page issues anew is its own again.
    void pageDidChange(std::uint64_t page);
    // The page a result for the id is for (any thread): the page that issued its command, or the
    // page now for an id the queue never ran a command for; none when that page is gone. A final
    // result answers the id, which is then forgotten. The staleness and the page are read in one
    // step: a page starting in between cannot make an old page's result look like the new one's.
    std::optional<std::uint64_t> pageForResult(const std::string& callbackId, bool final);
    std::uint64_t page() const { return page_.load(); }

    // Batches not yet fully run (for tests).
    std::size_t pendingBatches() const { return queue_.size(); }

private:
    struct BatchHolder;
    bool run(const BRVCommandPtr& command, std::uint64_t page);
    // Logs a command that failed by an exception and answers it with an Error result.
    void fail(const BRVCommandPtr& command, std::uint64_t page,
              const std::string& message) noexcept;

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
