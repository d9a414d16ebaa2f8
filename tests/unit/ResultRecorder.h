/*
 * Implements BRVCommandDelegate for plug-in tests. Only instance lookup and result recording do
 * real work: resources are absent, JavaScript evaluation does nothing, and background blocks run
 * immediately on the caller's thread, so results land in lines synchronously. Tests seed instances
 * and read or take lines.
 */
#pragma once
// A command delegate for plug-in tests: records every result as one line of text.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BRVCommandDelegate.h"
#include "BRVPluginResult.h"

namespace brv::test {

class ResultRecorder : public BRVCommandDelegate {
public:
    std::optional<std::filesystem::path> pathForResource(const std::string&) override {
        return std::nullopt;
    }
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& name) override {
        // Exact, case-sensitive match on the service name.
        auto it = instances.find(name);
        return it == instances.end() ? nullptr : it->second;
    }
    // "<callback id> <status number> <payload JSON>[ keep]".
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>& callbackId) override {
        // A missing callback id prints as "none", and the status prints as its integer value.
        lines.push_back(callbackId.value_or("none") + " " +
                        std::to_string(static_cast<int>(result->status())) + " " +
                        result->argumentsAsJSON() + (result->keepCallback() ? " keep" : ""));
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    void runInBackground(std::function<void()> block) override { block(); }
    std::string userAgent() override { return "AppAgent/1.0"; }
    const BRVPreferences& settings() override { return preferences; }
    URLTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(URLTransformer) override {}

    // The lines so far, forgotten.
    std::vector<std::string> take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;
    BRVPreferences preferences;
    std::map<std::string, std::shared_ptr<BRVPlugin>> instances;  // by service name
};

}  // namespace brv::test
