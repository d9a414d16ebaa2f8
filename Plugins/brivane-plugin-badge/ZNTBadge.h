#pragma once
// The number on the application's icon: the page reads, sets and clears it, asks whether badges
// may be shown and asks the user for that. It can also keep one configuration object of its own
// across launches (in the defaults store, as JSON text: the store's property list cannot hold a
// null). The plug-in holds no state: the number lives in the application object.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BRVPlugin.h"

namespace brv {

namespace platform {
class Application;
class Defaults;
}  // namespace platform

class ZNTBadge : public BRVPlugin {
public:
    // The defaults key of the page's configuration object.
    static constexpr const char* kConfigKey = "ZNTBadgeConfigKey";

    explicit ZNTBadge(std::weak_ptr<BRVWebViewEngineProtocol> engine);

    std::string className() const override { return "ZNTBadge"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    // Page actions.
    void load(const BRVCommandPtr& command);
    void save(const BRVCommandPtr& command);
    void clear(const BRVCommandPtr& command);
    void set(const BRVCommandPtr& command);
    void get(const BRVCommandPtr& command);
    void check(const BRVCommandPtr& command);
    void request(const BRVCommandPtr& command);

    platform::Application& app();
    platform::Defaults& settings();
    void sendPluginResultMessageAsBool(PluginResultStatus status, bool value,
                                       const std::optional<std::string>& callbackId);
    void sendPluginResultMessageAsLong(PluginResultStatus status, long value,
                                       const std::optional<std::string>& callbackId);

private:
    // Runs the job on the command delegate's background pool while this plug-in lives.
    void inBackground(std::function<void(ZNTBadge&)> job);
    // Sets the badge on the main thread's next turn and answers with the number set.
    void setBadgeOnMain(std::int32_t number, const std::optional<std::string>& callbackId);
    void send(BRVPluginResultPtr result, const std::optional<std::string>& callbackId);
};

}  // namespace brv
