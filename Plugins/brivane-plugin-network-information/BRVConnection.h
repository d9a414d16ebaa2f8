#pragma once
// The page's "getConnectionInfo": the connection type ("none", "wifi", "2g", "3g", "4g",
// "cellular", "unknown") now and again on every change, to the callback of the last request.
// Changes are not watched while the application is in the background; on return the type is read
// again and sent only when it changed.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BRVPlugin.h"
#include "BRVReachability.h"

namespace brv {

class BRVConnection : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    ~BRVConnection() override;

    std::string className() const override { return "BRVConnection"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    void pluginInitialize() override;
    void getConnectionInfo(const BRVCommandPtr& command);

    void sendPluginResult();
    std::string w3cConnectionTypeFor(const BRVReachability& reachability);
    static bool isCellularConnection(const std::string& theConnectionType);
    void updateReachability(BRVReachability* reachability);
    void updateConnectionType(const platform::Notification& notification);
    void onPause();
    void onResume();

    std::string connectionType() const;
    void setConnectionType(std::string type);
    // None when the platform gives no reachability (the type then stays "none").
    BRVReachability* internetReach() const;

private:
    mutable std::mutex mutex_;  // connectionType_, internetReach_
    std::optional<std::string> callbackId_;
    std::unique_ptr<BRVReachability> internetReach_;
    std::string connectionType_ = "none";
};

}  // namespace brv
