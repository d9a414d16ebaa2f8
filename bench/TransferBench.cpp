// File transfer figures: the transfer plug-in on the memory platform (real libcurl, real files)
// against a server on 127.0.0.1; bench/run-transfer.sh runs it beside the curl command line.
//   brivane_bench_transfer HOME download URL       one download into HOME/Documents/download.bin
//   brivane_bench_transfer HOME upload URL         HOME/Documents/upload.bin as a streamed form
//   brivane_bench_transfer HOME many N URL         N downloads at once; counts the final answers
#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "BRVFile.h"
#include "BRVFileTransfer.h"
#include "Platform/MainQueue.h"
#include "Platform/memory/MemoryPlatform.h"

namespace {
using namespace brv;

// The delegate counts final answers per callback id. The mutex guards finals and errors, which
// main reads while it polls.
class Delegate : public BRVCommandDelegate {
public:
    std::optional<std::filesystem::path> pathForResource(const std::string&) override { return {}; }
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& name) override {
        // Only "File" resolves, to the BRVFile instance that main installs; every other name gets
        // null.
        return name == "File" ? file : nullptr;
    }
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>& id) override {
        std::lock_guard lock(mutex);
        // Results that keep the callback are not final and are not counted.
        if (result->keepCallback()) return;
        // A result without an id is counted under the empty string.
        ++finals[id.value_or("")];
        // Any status other than Ok counts as an error, and its payload goes to stderr.
        if (result->status() != PluginResultStatus::Ok) {
            ++errors;
            std::fprintf(stderr, "%s\n", result->argumentsAsJSON().c_str());
        }
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    // Background work runs inline on the calling thread.
    void runInBackground(std::function<void()> block) override { block(); }
    std::string userAgent() override { return "bench"; }
    const BRVPreferences& settings() override { return preferences; }
    URLTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(URLTransformer) override {}

    std::mutex mutex;
    // This maps callback id to the number of final answers; a count above 1 means a duplicate.
    std::map<std::string, int> finals;
    int errors = 0;
    BRVPreferences preferences;
    std::shared_ptr<BRVFile> file;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s HOME download|upload URL | HOME many N URL\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = argv[1];
    const std::string mode = argv[2];
    // In "many" mode argv[3] is N and the URL is argv[4]; every other mode makes one transfer and
    // reads the URL from argv[3]. std::stoi throws if N is not a number.
    const int count = mode == "many" ? std::stoi(argv[3]) : 1;
    const std::string url = argv[mode == "many" ? 4 : 3];
    platform::install(platform::memory::MemoryPlatform::create(BRIVANE_BENCH_BUNDLE, home));
    platform::markMainThread();
    auto delegate = std::make_shared<Delegate>();
    // The File plug-in is created and initialised before the transfer plug-in, with an empty
    // engine pointer.
    delegate->file = std::make_shared<BRVFile>(std::weak_ptr<BRVWebViewEngineProtocol>());
    delegate->file->setCommandDelegate(delegate);
    delegate->file->pluginInitialize();
    auto transfer = std::make_shared<BRVFileTransfer>(std::weak_ptr<BRVWebViewEngineProtocol>());
    transfer->setCommandDelegate(delegate);
    transfer->pluginInitialize();

    // The timer covers issuing every command and waiting for the last first final answer.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        // Ids run from t0 to tN-1; each serves as both the callback id and the id argument of the
        // transfer.
        const std::string id = "t" + std::to_string(i);
        boost::json::array args;
        std::string action = "download";
        if (mode == "upload") {
            action = "upload";
            // The source is the upload.bin that the usage line places under HOME/Documents.
            args = {"brvfile://localhost/persistent/upload.bin",
                    url,
                    "file",
                    "upload.bin",
                    "application/octet-stream",
                    nullptr,
                    false,
                    true,
                    nullptr,
                    id,
                    "POST"};
        } else {
            // In "many" mode each transfer writes its own many/tI.bin, so no two downloads share a
            // file.
            const std::string target = mode == "many" ? "many/" + id + ".bin" : "download.bin";
            args = {url, "brvfile://localhost/persistent/" + target, false, id, nullptr};
        }
        auto command =
            std::make_shared<const BRVInvokedUrlCommand>(args, id, "FileTransfer", action);
        // The action is looked up in the plug-in's table and called directly, bypassing any queue;
        // the lookup's result is used without a check.
        transfer->actions().find(action)->operator()(*transfer, command);
    }
    // The loop drains the main queue, stops once every id has at least one final answer, and
    // otherwise sleeps 200 microseconds; an id that never answers keeps it going forever.
    for (;;) {
        platform::MainQueue::runUntilIdle();
        {
            std::lock_guard lock(delegate->mutex);
            if (static_cast<int>(delegate->finals.size()) == count) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Late duplicates would arrive now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::MainQueue::runUntilIdle();
    int duplicated = 0;
    // Each id adds its answers minus one, so ids answered 1, 2 and 1 times give 1.
    for (const auto& [id, n] : delegate->finals) duplicated += n - 1;
    std::printf("%s %d: %.3f s, final answers %zu, errors %d, duplicated %d, lost %d\n",
                mode.c_str(), count, seconds, delegate->finals.size(), delegate->errors, duplicated,
                count - static_cast<int>(delegate->finals.size()));
    // Errors or duplicates give exit status 1; lost answers are only printed.
    return delegate->errors || duplicated ? 1 : 0;
}
