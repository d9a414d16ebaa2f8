#include "BRVCommandQueue.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "BRVCommandDelegate.h"
#include "BRVFatal.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVPlugin.h"
#include "BRVPluginRegistry.h"
#include "BRVPluginResult.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Guarded.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/ThreadPool.h"

namespace brv {
using platform::log;
using platform::logf;

namespace {

constexpr const char* kFetchMessagesScript =
    "brivane.require('brivane/exec').nativeFetchMessages()";

// Elapsed time is read from the platform clock: monotonic (a wall clock may jump and report
// phantom slow commands), and a manual clock in tests.
platform::TimePoint now() {
    return platform::shared().clock().now();
}

// Sequence length announced by a UTF-8 lead byte; 0 for a byte that cannot start one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t brv_utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(utf8[i]));
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) {
            ++units;  // a replacement character
            ++i;
            continue;
        }
        units += length == 4 ? 2 : 1;  // beyond the basic plane: a surrogate pair
        i += length;
    }
    return units;
}

// A batch in the queue. Empty (ready false) while its text is parsed in the background; then the
// batch's command records (none for a malformed entry), run from the front. The lock guards the
// hand-over from the parsing thread; after it, only the main thread touches the holder.
struct BRVCommandQueue::BatchHolder {
    std::uint64_t page = 0;  // the page that issued the batch
    std::mutex mutex;
    bool ready = false;
    std::vector<BRVCommandPtr> commands;
    std::size_t next = 0;  // the front of the batch; commands before it have run

    // Text that is not a JSON array of commands gives an empty batch: it is skipped (and logged)
    // and the queue goes on with the next batch.
    void fill(const std::string& text, std::span<const std::shared_ptr<const BRVBytes>> parts) {
        auto parsed = BRVInvokedUrlCommand::commandsFromJsonBatch(text, parts);
        std::lock_guard lock(mutex);
        if (parsed) commands = std::move(*parsed);
        ready = true;
    }
};

BRVCommandQueue::BRVCommandQueue(std::weak_ptr<BRVPluginRegistry> pluginRegistry)
    : pluginRegistry_(std::move(pluginRegistry)) {}

BRVCommandQueue::~BRVCommandQueue() = default;

void BRVCommandQueue::dispose() {
    pluginRegistry_.reset();
}

void BRVCommandQueue::enqueueCommandBatch(std::string batchJSON, std::optional<std::uint64_t> page,
                                          std::vector<std::shared_ptr<const BRVBytes>> parts) {
    if (batchJSON.empty()) return;
    // The holder takes its place at once, so the batch keeps its order while it is parsed, and
    // it keeps its page: a batch still parsing when another page comes is the old page's.
    auto holder = std::make_shared<BatchHolder>();
    holder->page = page.value_or(page_.load());
    queue_.push_back(holder);
    // UTF-16 units never exceed UTF-8 bytes and are at least a third of them: count only between.
    const bool large = batchJSON.size() >= 3 * kBRVMaxMainThreadParseLength ||
                       (batchJSON.size() >= kBRVMaxMainThreadParseLength &&
                        brv_utf16Length(batchJSON) >= kBRVMaxMainThreadParseLength);
    if (!large) {
        holder->fill(batchJSON, parts);
        return;
    }
    platform::ThreadPool::shared().submit([holder, text = std::move(batchJSON),
                                           parts = std::move(parts), weakSelf = weak_from_this()] {
        holder->fill(text, parts);
        platform::MainQueue::async([weakSelf] {
            if (auto self = weakSelf.lock()) self->executePending();
        });
    });
}

void BRVCommandQueue::fetchCommandsFromJs() {
    auto registry = pluginRegistry_.lock();
    auto engine = registry ? registry->webViewEngine() : nullptr;
    if (!engine) return;
    // The evaluation runs the main loop: the queue may be gone when it returns.
    std::weak_ptr<BRVCommandQueue> weakSelf = weak_from_this();
    std::string batch = engine->evaluateJavaScript(kFetchMessagesScript);
    if (auto self = weakSelf.lock()) {
        self->enqueueCommandBatch(std::move(batch));
        self->executePending();
    }
}

void BRVCommandQueue::executePending() {
    platform::assertMainThread("BRVCommandQueue::executePending");
    // A run further up the stack picks up whatever was queued meanwhile.
    if (executing_) return;
    // An action may end the controller that owns this queue; the run finishes on a live object.
    auto self = shared_from_this();
    executing_ = true;
    startExecutionTime_ = now();
    struct Idle {
        BRVCommandQueue& queue;
        ~Idle() { queue.executing_ = false; }
    } idle{*this};

    while (!queue_.empty()) {
        auto holder = queue_.front();
        {
            std::lock_guard lock(holder->mutex);
            // Still parsing: the parse schedules another run when it is done.
            if (!holder->ready) return;
        }
        if (holder->next >= holder->commands.size()) {
            queue_.pop_front();  // an empty or unparsable batch
            continue;
        }
        while (holder->next < holder->commands.size()) {
            BRVCommandPtr command = std::move(holder->commands[holder->next++]);
            if (holder->next >= holder->commands.size() && !queue_.empty() &&
                queue_.front() == holder) {
                queue_.pop_front();
            }
            if (command) {
                execute(command, holder->page);
            } else {
                log("ERROR: Malformed command skipped; expected [callbackId, service, action, "
                    "[arguments]].");
            }
            if (!queue_.empty() && now() - startExecutionTime_ > kBRVExecutionTimeSlice) {
                platform::MainQueue::async([weakSelf = weak_from_this()] {
                    if (auto queue = weakSelf.lock()) queue->executePending();
                });
                return;
            }
        }
    }
}

void BRVCommandQueue::pageDidChange(std::uint64_t page) {
    std::lock_guard lock(idsMutex_);
    page_ = page;
}

std::optional<std::uint64_t> BRVCommandQueue::pageForResult(const std::string& callbackId,
                                                            bool final) {
    std::lock_guard lock(idsMutex_);
    const std::uint64_t now = page_.load();
    const auto issued = issuingPage_.find(callbackId);
    if (issued == issuingPage_.end()) return now;
    if (issued->second != now) return std::nullopt;
    if (final) issuingPage_.erase(issued);
    return now;
}

bool BRVCommandQueue::execute(const BRVCommandPtr& command) {
    return execute(command, page_.load());
}

bool BRVCommandQueue::execute(const BRVCommandPtr& command, std::uint64_t page) {
    // The error boundary of commands: nothing a plug-in made on first use or an action raises
    // unwinds into the GLib code that runs the queue. A fatal error ends the program, as one at
    // start-up does; any other exception fails the command (an Error result with its message, and
    // one log line) and the queue goes on.
    try {
        return run(command, page);
    } catch (const FatalError& error) {
        brv_endWithFatalError(error);
    } catch (const std::exception& error) {
        fail(command, page, error.what());
    } catch (...) {
        fail(command, page, "an exception that is not a std::exception");
    }
    return false;
}

void BRVCommandQueue::fail(const BRVCommandPtr& command, std::uint64_t page,
                           const std::string& message) noexcept {
    platform::guarded("The report of a failed command", [&] {
        logf("ERROR: Action '{}' of plug-in '{}' failed: {}", command->methodName(),
             command->className(), message);
        const auto& id = command->callbackId();
        auto registry = pluginRegistry_.lock();
        auto delegate = registry ? registry->commandDelegate() : nullptr;
        if (!id || !delegate) return;
        {
            std::lock_guard lock(idsMutex_);
            issuingPage_.insert_or_assign(*id, page);  // the answer goes to the page that asked
        }
        delegate->sendPluginResult(
            BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Error, message),
            *id);
    });
}

bool BRVCommandQueue::run(const BRVCommandPtr& command, std::uint64_t page) {
    if (!command || command->className().empty() || command->methodName().empty()) {
        log("ERROR: Classname and/or methodName not found for command.");
        return false;
    }
    const std::string& service = command->className();
    auto registry = pluginRegistry_.lock();
    // The owner of the plug-ins stays for the length of the action, which may well end it.
    auto owner = registry ? registry->viewController() : nullptr;
    auto plugin = owner ? registry->getCommandInstance(service) : nullptr;
    if (!plugin) {
        logf(
            "ERROR: Plugin '{}' not found, or is not a BRVPlugin. Check your plugin mapping in "
            "config.xml.",
            service);
        return false;
    }
    if (const auto& id = command->callbackId()) {
        std::lock_guard lock(idsMutex_);
        issuingPage_.insert_or_assign(*id, page);
    }
    const platform::TimePoint started = now();
    bool called = false;
    if (const auto* action = plugin->actions().find(command->methodName())) {
        (*action)(*plugin, command);
        called = true;
    } else {
        logf("ERROR: Method '{}:' not defined in Plugin '{}'", command->methodName(), service);
    }
    const double elapsedMs = std::chrono::duration<double, std::milli>(now() - started).count();
    if (elapsedMs > std::chrono::duration<double, std::milli>(kBRVSlowCommandThreshold).count()) {
        logf("THREAD WARNING: ['{}'] took '{:f}' ms. Plugin should use a background thread.",
             service, elapsedMs);
    }
    return called;
}

}  // namespace brv
