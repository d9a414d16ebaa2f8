// Batch text from the page -> commands -> execution against a registry of test plug-ins, with the
// results travelling back through the command delegate into a fake page. Besides the sanitizers,
// it checks that every callback script the page receives is well-formed and that every encoded
// payload reads back as the message it was made from.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "BRVCommandDelegateImpl.h"
#include "BRVCommandQueue.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVJSONSerializing.h"
#include "BRVPlugin.h"
#include "BRVUIWebViewEngine.h"
#include "BRVUserAgentUtil.h"
#include "BRVViewController.h"
#include "FakeBridgePage.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"
#include "Platform/memory/MemoryPlatform.h"

namespace {
namespace json = boost::json;
using namespace brv;

// Aborting makes the fuzzer record the current input as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bridge fuzzer: %s\n", what.c_str());
    std::abort();
}

// The check recurses through arrays and object members, so a NaN or infinity anywhere inside
// counts.
bool hasNonFinite(const json::value& v) {
    if (v.is_double()) return !std::isfinite(v.get_double());
    if (const auto* a = v.if_array()) {
        for (const auto& item : *a) {
            if (hasNonFinite(item)) return true;
        }
    }
    if (const auto* o = v.if_object()) {
        for (const auto& m : *o) {
            if (hasNonFinite(m.value())) return true;
        }
    }
    return false;
}

// Equal as the page sees them: numbers by value, whatever their C++ kind.
bool sameJSON(const json::value& a, const json::value& b) {
    // When either side is a double both are compared as doubles, so 1 and 1.0 are equal.
    if (a.is_number() && b.is_number()) {
        if (a.is_double() || b.is_double()) return a.to_number<double>() == b.to_number<double>();
        return a == b;
    }
    // Apart from numbers, values of different kinds are never equal.
    if (a.kind() != b.kind()) return false;
    if (const auto* x = a.if_array()) {
        const auto& y = b.get_array();
        if (x->size() != y.size()) return false;
        for (std::size_t i = 0; i < x->size(); ++i) {
            if (!sameJSON((*x)[i], y[i])) return false;
        }
        return true;
    }
    if (const auto* x = a.if_object()) {
        const auto& y = b.get_object();
        // Equal sizes plus every key of a found in b means both objects have the same keys,
        // because object keys are unique.
        if (x->size() != y.size()) return false;
        for (const auto& m : *x) {
            const json::value* other = y.if_contains(m.key());
            if (!other || !sameJSON(m.value(), *other)) return false;
        }
        return true;
    }
    return a == b;
}

// The payload text must read back as the message, unless the message could not be encoded.
void checkRoundTrip(const BRVPluginResult& result) {
    const std::string text = result.argumentsAsJSON();
    // A message holding NaN or infinity anywhere must be sent as the literal text null.
    if (hasNonFinite(result.message())) {
        if (text != "null") fail("unencodable message not sent as null: " + text);
        return;
    }
    // Read back with the bridge's own reader: Boost's rounds some doubles wrongly.
    auto back = brv_JSONFragment(text);
    if (!back) fail("payload does not parse: " + text);
    if (!sameJSON(*back, result.message())) fail("payload does not read back: " + text);
}

class FuzzPlugin : public BRVPlugin {
public:
    explicit FuzzPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine)
        : BRVPlugin(std::move(engine)) {}
    std::string className() const override { return "FuzzPlugin"; }
    const BRVPluginActions& actions() const override {
        static const BRVPluginActions table = BRVPluginActions()
                                                  .add("echo", &FuzzPlugin::echo)
                                                  .add("args", &FuzzPlugin::args)
                                                  .add("slow", &FuzzPlugin::slow)
                                                  .add("later", &FuzzPlugin::later)
                                                  .add("eval", &FuzzPlugin::eval);
        return table;
    }

    // Sends every argument back as a multi-part payload, byte arrays included.
    void echo(const BRVCommandPtr& command) {
        auto result = BRVPluginResult::resultWithStatusMessageAsMultipart(PluginResultStatus::Ok,
                                                                          command->arguments());
        // An odd argument count keeps the callback, so the page receives both kept and final
        // results.
        result->setKeepCallbackAsBool(command->arguments().size() % 2 == 1);
        checkRoundTrip(*result);
        send(result, command);
    }

    // Reads each argument as every kind, with and without defaults.
    void args(const BRVCommandPtr& command) {
        // The index goes one past the last argument, so reads out of range are exercised too.
        for (std::size_t i = 0; i <= command->arguments().size(); ++i) {
            for (auto kind : {BRVValueKind::String, BRVValueKind::Number, BRVValueKind::Bool,
                              BRVValueKind::Array, BRVValueKind::Object, BRVValueKind::Bytes}) {
                const BRVValue* v = command->argumentAtIndex(i, kind);
                if (v && !v->is(kind)) fail("argument of the wrong kind");
                // Reading with default "d" and a kind must always yield a value; the numeric reads
                // are discarded, only run.
                BRVValue d = command->argumentAtIndex(i, BRVValue("d"), kind);
                (void)d.asInt64();
                (void)d.asDouble();
            }
            // Each byte argument is encoded as an array buffer, then decoded back from its marker,
            // and must match the original bytes.
            if (const BRVValue* v = command->argumentAtIndex(i); v && v->isBytes()) {
                auto result = BRVPluginResult::resultWithStatusMessageAsArrayBuffer(
                    PluginResultStatus::Ok, v->bytes());
                checkRoundTrip(*result);
                auto back = brv_bytesFromArrayBufferMarker(result->message());
                if (!back || *back != v->bytes()) fail("byte array does not round-trip");
            }
        }
        // Every args call ends with an Error result, so the page's error path is exercised.
        send(BRVPluginResult::resultWithStatusMessageToErrorObject(PluginResultStatus::Error, 1),
             command);
    }

    // Takes argument 0 milliseconds (at most 20) of the manual clock: time slices get cut.
    void slow(const BRVCommandPtr& command) {
        // Argument 0 defaults to 0 and is clamped to 0 through 20, so 500 gives 20 and -3 gives 0.
        // slow sends no result.
        auto ms = command->argumentAtIndex(0, BRVValue(0)).asInt64().value_or(0);
        ms = std::clamp<std::int64_t>(ms, 0, 20);
        // The cast assumes the installed platform's clock is a ManualClock, as the memory platform
        // installed in LLVMFuzzerInitialize provides.
        static_cast<platform::memory::ManualClock&>(platform::shared().clock())
            .advance(std::chrono::milliseconds(ms));
    }

    // Answers from a background thread.
    void later(const BRVCommandPtr& command) {
        auto delegate = commandDelegate();
        if (!delegate) return;
        auto text = command->argumentAtIndex(0, BRVValue(""), BRVValueKind::String).asString();
        // The lambda copies delegate, command and text, so they outlive this call.
        delegate->runInBackground([delegate, command, text] {
            delegate->sendPluginResult(
                BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, *text),
                command->callbackId());
        });
    }

    // Evaluates argument 0 as a script through the delegate.
    void eval(const BRVCommandPtr& command) {
        // Only the script is evaluated; eval sends no plug-in result.
        if (auto delegate = commandDelegate()) {
            auto script =
                command->argumentAtIndex(0, BRVValue(""), BRVValueKind::String).asString();
            delegate->evalJs(*script);
        }
    }

private:
    // Nothing is sent once the delegate is gone.
    void send(const BRVPluginResultPtr& result, const BRVCommandPtr& command) {
        if (auto delegate = commandDelegate())
            delegate->sendPluginResult(result, command->callbackId());
    }
};

// The queue reads a batch straight into records; that must give what reading the parsed batch
// entry by entry gives, and refuse the same texts.
void checkBatchReader(const std::string& text) {
    // A text that is not a JSON array must be refused by the batch reader as well.
    auto commands = BRVInvokedUrlCommand::commandsFromJsonBatch(text);
    auto whole = brv_JSONObject(text);
    if (!whole || !whole->is_array()) {
        if (commands) fail("batch reader took a text that is no batch");
        return;
    }
    if (!commands) fail("batch reader refused a batch");
    const json::array& entries = whole->get_array();
    if (commands->size() != entries.size()) fail("batch reader gave another number of commands");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto expected = BRVInvokedUrlCommand::commandFromJson(entries[i]);
        const auto& actual = (*commands)[i];
        // Both readers must agree on which entries are valid commands.
        if (bool(expected) != bool(actual)) fail("batch reader judged an entry otherwise");
        if (!expected) continue;
        if (actual->callbackId() != expected->callbackId() ||
            actual->className() != expected->className() ||
            actual->methodName() != expected->methodName() ||
            actual->arguments().size() != expected->arguments().size()) {
            fail("batch reader read an entry otherwise");
        }
        for (std::size_t k = 0; k < expected->arguments().size(); ++k) {
            const BRVValue& a = actual->arguments()[k];
            const BRVValue& e = expected->arguments()[k];
            // == treats -0.0 and 0.0 as equal, so the kind and the sign bit are compared
            // separately.
            if (!(a == e) || a.json().kind() != e.json().kind() ||
                (a.json().is_double() &&
                 std::signbit(a.json().get_double()) != std::signbit(e.json().get_double()))) {
                fail("batch reader read an argument otherwise");
            }
        }
    }
}

// One Harness lives for the whole process through gHarness and is never deleted.
struct Harness {
    std::filesystem::path root;
    std::shared_ptr<test::FakeBridgePage> page;
    std::shared_ptr<BRVViewController> controller;
    std::unique_ptr<platform::LogCapture> log;
    unsigned long runs = 0;
};

Harness* gHarness = nullptr;

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Each round drains the thread pool and then the main queue, so work the pool posts back to the
// main queue runs in a later round; the loop stops after a round that ran nothing and left nothing
// pending, or after 1000 rounds.
void settle() {
    for (int i = 0; i < 1000; ++i) {
        platform::ThreadPool::shared().drain();
        if (platform::MainQueue::runUntilIdle() == 0 && platform::MainQueue::pending() == 0) return;
    }
}

// A fresh controller and page; the old ones (and what they recorded) go.
void startHost(Harness& h) {
    // The old controller goes first and its leftover work is settled before the new page exists.
    h.controller.reset();
    settle();
    h.page = std::make_shared<test::FakeBridgePage>();
    // A page that answers some results with a new command, so fetched commands join running ones.
    h.page->onCallback = [page = h.page.get()](const test::FakeBridgePage::Callback& callback) {
        if (!callback.payloadParsed)
            fail("callback payload does not parse: " + callback.payloadText);
        // Only callback ids of length 0 or 3 make the page send a new Fuzz.args command carrying
        // the status.
        if (callback.callbackId.size() % 3 == 0 && callback.callbackId.size() < 6) {
            page->exec("Fuzz", "args", json::array{callback.status});
        }
    };
    // The controller created next takes its page from this factory.
    static_cast<platform::memory::MemoryPlatform&>(platform::shared())
        .setPageFactory([page = h.page] { return page; });
    h.controller = BRVViewController::create<BRVViewController>();
    h.controller->view();
    settle();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // G_SLICE=always-malloc routes GLib allocations through malloc, where the sanitizers see them.
    setenv("G_SLICE", "always-malloc", 1);
    auto* h = new Harness;
    h->root = std::filesystem::temp_directory_path() /
              ("brivane-fuzz-" + std::to_string(static_cast<long>(getpid())));
    const auto bundle = h->root / "bundle";
    // Fuzz and Other share one class, while Ghost names a class this fuzzer never registers.
    write(bundle / "config.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id="org.brivane.fuzz" version="1.0.0">
  <content src="index.html"/>
  <feature name="Fuzz"><param name="ios-package" value="FuzzPlugin"/></feature>
  <feature name="Other"><param name="ios-package" value="FuzzPlugin"/></feature>
  <feature name="Ghost"><param name="ios-package" value="NoSuchClass"/></feature>
</widget>
)");
    write(bundle / "Info.plist",
          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
          "<string>org.brivane.fuzz</string></dict></plist>");
    write(bundle / "www" / "index.html", "<html></html>");
    platform::memory::MemoryPlatform::install(bundle, h->root / "home");
    h->log = std::make_unique<platform::LogCapture>();
    // The engine and the plug-in factory are registered before the first host is started.
    BRVUIWebViewEngine::registerClass();
    BRVPluginFactories::shared().add<FuzzPlugin>("FuzzPlugin");
    startHost(*h);
    gHarness = h;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(gHarness->root, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = *gHarness;
    // The page and the web view keep what they saw; a new host now and then bounds that.
    if (++h.runs % 256 == 0) startHost(h);
    auto queue = h.controller->commandQueue();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The batch reader is checked on the raw input before the same text goes to the queue.
    checkBatchReader(text);
    queue->enqueueCommandBatch(text);
    queue->executePending();
    settle();
    // After settling, the queue must be idle, with no batches left and no script the page failed
    // to recognise.
    if (queue->currentlyExecuting()) fail("queue still marked running");
    if (queue->pendingBatches() != 0) fail("batches left behind");
    if (!h.page->unknownScripts().empty())
        fail("unrecognised script: " + h.page->unknownScripts()[0]);
    // The log is cleared after each input, so captured messages do not pile up across inputs.
    h.log->clear();
    return 0;
}
