// The bridge's costs: batch text to command records, results to payload text and callback script,
// and a whole batch through the command queue.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <simdjson.h>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include "BRVBase64.h"
#include "BRVCommandDelegateImpl.h"
#include "BRVCommandQueue.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVJSONSerializing.h"
#include "BRVPlugin.h"
#include "BRVPluginResult.h"
#include "BRVUIWebViewEngine.h"
#include "BRVViewController.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"
#include "Platform/memory/MemoryPlatform.h"

namespace {
namespace json = boost::json;
using namespace brv;

// This is 10 MiB, or 10,485,760 bytes, of random data for the byte-array cases.
constexpr std::size_t kTenMB = 10 * 1024 * 1024;

// One command with no arguments, the smallest batch the queue parses.
std::string smallBatch() {
    return R"([["Device1","Device","getDeviceInfo",[]]])";
}

// A thousand File readAsText commands, each with its own callback id and path. For example, i = 3
// gives "File3" and notes/3.txt, with "UTF-8", 0 and 1024 as the other arguments.
std::string thousandBatch() {
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0) text += ',';
        text += fmt::format(
            R"(["File{}","File","readAsText",["brvfile://localhost/persistent/notes/{}.txt","UTF-8",0,1024]])",
            i, i);
    }
    return text + "]";
}

// The fixed seed gives the same bytes on every run, so results can be compared across runs.
BRVBytes randomBytes(std::size_t n) {
    BRVBytes bytes(n);
    std::mt19937_64 rng(42);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// One File write whose data is an ArrayBuffer marker holding the 10 MiB as base64. The 10,485,760
// bytes take 13,981,016 characters.
std::string byteArrayBatch() {
    return R"([["File9","File","write",["brvfile://localhost/persistent/blob.bin",{"BRVType":"ArrayBuffer","data":")" +
           brv_base64Encode(randomBytes(kTenMB)) + R"("},0,false]]])";
}

// Text -> command records (markers decoded), as the queue does it.
void parseBatch(benchmark::State& state, const std::string& text) {
    // The records pass through DoNotOptimize, so the parse cannot be dropped as unused.
    for (auto _ : state) {
        auto commands = BRVInvokedUrlCommand::commandsFromJsonBatch(text);
        benchmark::DoNotOptimize(commands);
    }
    // Throughput counts the whole batch text of every iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseSmallBatch(benchmark::State& state) {
    parseBatch(state, smallBatch());
}
void BM_Parse1000CommandBatch(benchmark::State& state) {
    parseBatch(state, thousandBatch());
}
void BM_ParseByteArrayArgument10MB(benchmark::State& state) {
    parseBatch(state, byteArrayBatch());
}

// The reference parser on the same text: a DOM parse, then every command walked and the fields
// our records keep read (the three texts, each argument by its kind). A byte-array marker's data is
// decoded with our decoder, so that pair differs in the parse alone. The parser and the padded copy
// of the text are made once, as that library is meant to be used.
void touchReference(simdjson::dom::element value, std::size_t& sink) {
    using simdjson::dom::element_type;
    // Adds a size or value from every scalar into sink, so each value is really read. Arrays and
    // objects are walked recursively.
    switch (value.type()) {
        case element_type::STRING:
            sink += std::string_view(value.get_string().value_unsafe()).size();
            break;
        case element_type::INT64:
            sink += static_cast<std::size_t>(value.get_int64().value_unsafe());
            break;
        case element_type::UINT64:
            sink += static_cast<std::size_t>(value.get_uint64().value_unsafe());
            break;
        case element_type::DOUBLE:
            sink += static_cast<std::size_t>(value.get_double().value_unsafe());
            break;
        case element_type::BOOL:
            sink += value.get_bool().value_unsafe() ? 1 : 0;
            break;
        case element_type::NULL_VALUE:
            ++sink;
            break;
        case element_type::ARRAY: {
            simdjson::dom::array array;
            // A failed conversion skips this value, not the whole batch.
            if (value.get(array) != simdjson::SUCCESS) break;
            for (simdjson::dom::element item : array) touchReference(item, sink);
            break;
        }
        case element_type::OBJECT: {
            simdjson::dom::object object;
            if (value.get(object) != simdjson::SUCCESS) break;
            std::string_view type, data;
            // An ArrayBuffer marker is decoded with the program's own base64 decoder and its keys
            // are not walked. This matches what the command records keep.
            if (object["BRVType"].get(type) == simdjson::SUCCESS && type == kBRVTypeArrayBuffer &&
                object["data"].get(data) == simdjson::SUCCESS) {
                if (auto bytes = brv_base64Decode(data)) sink += bytes->size();
                break;
            }
            // Any other object adds each key's length and walks its value.
            for (auto member : object) {
                sink += member.key.size();
                touchReference(member.value, sink);
            }
            break;
        }
    }
}

void referenceParseBatch(benchmark::State& state, const std::string& text) {
    simdjson::dom::parser parser;
    // The parser and padded copy are made outside the loop, so only the parse and the walk are
    // timed.
    const simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::array batch;
        // A batch that is not an array ends the benchmark with an error instead of timing nothing.
        if (parser.parse(padded).get_array().get(batch) != simdjson::SUCCESS) {
            state.SkipWithError("reference parse failed");
            return;
        }
        std::size_t commands = 0;
        std::size_t sink = 0;
        for (simdjson::dom::element wire : batch) {
            simdjson::dom::array entry;
            if (wire.get_array().get(entry) != simdjson::SUCCESS) continue;
            std::string_view callbackId, service, action;
            simdjson::dom::array arguments;
            // simdjson error codes convert to true when set. So an entry without three strings and
            // an argument array is skipped and not counted.
            if (entry.at(0).get(callbackId) || entry.at(1).get(service) ||
                entry.at(2).get(action) || entry.at(3).get(arguments)) {
                continue;
            }
            sink += callbackId.size() + service.size() + action.size();
            for (simdjson::dom::element argument : arguments) touchReference(argument, sink);
            ++commands;
        }
        // Both counters go through DoNotOptimize, so the walk is not optimized away.
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(commands);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Reference_ParseSmallBatch(benchmark::State& state) {
    referenceParseBatch(state, smallBatch());
}
void BM_Reference_Parse1000CommandBatch(benchmark::State& state) {
    referenceParseBatch(state, thousandBatch());
}
void BM_Reference_ParseByteArrayArgument10MB(benchmark::State& state) {
    referenceParseBatch(state, byteArrayBatch());
}

// The command delegate's own builder.
std::string callbackScript(const BRVPluginResult& result, const std::string& callbackId) {
    // Uses the delegate's own builder, so the timed encoding is the one sent to pages.
    return BRVCommandDelegateImpl::callbackScript(result, callbackId);
}

// A device-info sized dictionary. Building the result and building the callback script are both
// inside the timed loop.
void BM_EncodeSmallResult(benchmark::State& state) {
    json::object info{{"uuid", "6D1F0E38-5C1B-4D5E-9B0A-3A5C2B7E9F10"},
                      {"version", "12"},
                      {"platform", "Linux"},
                      {"model", "x86_64"},
                      {"manufacturer", "Brivane"},
                      {"isVirtual", false},
                      {"serial", "unknown"}};
    for (auto _ : state) {
        auto result =
            BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, info);
        benchmark::DoNotOptimize(callbackScript(*result, "Device1"));
    }
}

void BM_EncodeByteArrayResult10MB(benchmark::State& state) {
    const BRVBytes bytes = randomBytes(kTenMB);
    for (auto _ : state) {
        auto result =
            BRVPluginResult::resultWithStatusMessageAsArrayBuffer(PluginResultStatus::Ok, bytes);
        benchmark::DoNotOptimize(callbackScript(*result, "File9"));
    }
    // Throughput counts the raw bytes, not their larger base64 text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A plug-in whose only action, readAsText, just reads the argument count. The queue benchmark
// therefore times the bridge and not real file work.
class NoopPlugin : public BRVPlugin {
public:
    explicit NoopPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine)
        : BRVPlugin(std::move(engine)) {}
    std::string className() const override { return "NoopPlugin"; }
    const BRVPluginActions& actions() const override {
        static const BRVPluginActions table =
            BRVPluginActions().add("readAsText", &NoopPlugin::noop);
        return table;
    }
    void noop(const BRVCommandPtr& command) {
        benchmark::DoNotOptimize(command->arguments().size());
    }
};

// The 1000-command batch through the queue of a host controller on the memory platform: the
// background parse, the hand-over to the main loop and every action call.
void BM_Queue1000Commands(benchmark::State& state) {
    const auto root = std::filesystem::temp_directory_path() / "brivane-bench";
    std::filesystem::create_directories(root / "bundle" / "www");
    // The File feature maps to NoopPlugin, so every command of thousandBatch reaches noop.
    std::ofstream(root / "bundle" / "config.xml")
        << R"(<widget id="org.brivane.bench"><content src="index.html"/>)"
           R"(<feature name="File"><param name="ios-package" value="NoopPlugin"/></feature></widget>)";
    std::ofstream(root / "bundle" / "www" / "index.html") << "<html></html>";
    // Runs on the memory platform, with the bundle and home in the temporary folder that is
    // removed at the end.
    platform::memory::MemoryPlatform::install(root / "bundle", root / "home");
    platform::LogCapture quiet;
    // Only the engine class and NoopPlugin are registered, not the program's full set.
    BRVUIWebViewEngine::registerClass();
    BRVPluginFactories::shared().add<NoopPlugin>("NoopPlugin");
    {
        auto controller = BRVViewController::create<BRVViewController>();
        controller->view();
        auto queue = controller->commandQueue();
        const std::string text = thousandBatch();
        for (auto _ : state) {
            // Each iteration enqueues the whole batch and then works the queue until no batch is
            // pending.
            queue->enqueueCommandBatch(text);
            queue->executePending();
            while (queue->pendingBatches() > 0) {
                // The thread pool finishes the background parse, then the main queue runs the
                // handed-over commands. This repeats until the queue reports no pending batch.
                platform::ThreadPool::shared().drain();
                platform::MainQueue::runUntilIdle();
            }
        }
        // Items are commands: 1000 per iteration.
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
    }
    // Work posted while the controller was destroyed runs before the platform is uninstalled and
    // the files are removed.
    platform::MainQueue::runUntilIdle();
    platform::install(nullptr);
    std::filesystem::remove_all(root);
}

// Units follow each case's size: the default nanoseconds for the small cases, microseconds for a
// thousand commands, and milliseconds for 10 MiB.
BENCHMARK(BM_ParseSmallBatch);
BENCHMARK(BM_Parse1000CommandBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseByteArrayArgument10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_ParseSmallBatch);
BENCHMARK(BM_Reference_Parse1000CommandBatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference_ParseByteArrayArgument10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSmallResult);
BENCHMARK(BM_EncodeByteArrayResult10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Queue1000Commands)->Unit(benchmark::kMicrosecond);

}  // namespace

// Records which simdjson version and kernel ran, then runs the benchmarks chosen on the command
// line.
int main(int argc, char** argv) {
    // Which of the reference parser's kernels ran (it picks one for the processor at run time).
    benchmark::AddCustomContext(
        "reference_parser",
        fmt::format("simdjson {}.{}.{}, {}", static_cast<int>(simdjson::SIMDJSON_VERSION_MAJOR),
                    static_cast<int>(simdjson::SIMDJSON_VERSION_MINOR),
                    static_cast<int>(simdjson::SIMDJSON_VERSION_REVISION),
                    simdjson::get_active_implementation()->name()));
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
