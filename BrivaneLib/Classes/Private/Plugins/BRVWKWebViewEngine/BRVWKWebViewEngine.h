#pragma once
// The pipelined engine: the same web view, load tracking, settings and plug-in role as the
// default engine, with a bridge that does not wait. The page posts its queued commands as
// messages (no "qix" load, no fetch), and results go to the page without waiting for the page's
// answer: every script handed over in one main-loop turn goes out as one evaluation.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BRVUIWebViewEngine.h"

namespace brv {

// The page-side function through which the page library posts its commands on this engine.
inline constexpr const char* kBRVMessagePostFunction = "brivaneNativePost";
// The message by which a page library says it reads byte arrays handed beside results (a page
// that never says so gets them as base64 markers, as on the default engine).
inline constexpr const char* kBRVReadsBytePartsMessage = "brivane:reads-byte-parts";

class BRVWKWebViewEngine : public BRVUIWebViewEngine {
public:
    explicit BRVWKWebViewEngine(platform::Rect frame);

    std::string className() const override { return "BRVWKWebViewEngine"; }
    void pluginInitialize() override;
    bool pipelineScript(std::string expression, ScriptFilter wanted,
                        std::vector<platform::BytePart> parts) override;
    bool pipelinesCallbacks() const override { return true; }
    bool pipelineCallback(PipelinedCallback callback, ScriptFilter wanted) override;
    // Byte arrays travel as bytes where the web view hands them over and the page shown has said
    // it reads them.
    bool pipelinesBytes() override;

    static void registerClass();

    // What goes to the page in one script: an expression, or a result for a callback.
    using Item = std::variant<std::string, PipelinedCallback>;
    // The one script that runs the given items in order and returns the commands they report
    // waiting, joined into one batch text (the empty text when none).
    static std::string batchScript(const std::vector<Item>& items);

private:
    struct Pending {
        Item item;
        ScriptFilter wanted;
        std::vector<platform::BytePart> parts;
    };
    void hand(Pending pending);
    // Sends what was handed over since the last turn. Main thread.
    void flush();
    // Commands that came from the page: queued and run like fetched ones. Main thread.
    // page: the page they came from, when known; parts: the byte arrays posted with them.
    void commandsFromPage(std::string batch, std::optional<std::uint64_t> page = std::nullopt,
                          std::vector<platform::ByteArray> parts = {});

    // The page whose library said it reads byte parts. Guarded by pendingMutex_.
    std::optional<std::uint64_t> partsReader_;
    std::mutex pendingMutex_;
    std::vector<Pending> pending_;
    bool flushScheduled_ = false;
};

}  // namespace brv
