#pragma once
// Network status on the desktop: GNetworkMonitor for reachability, NetworkManager on the system bus
// for the type of the primary connection, ModemManager for the radio technology of a modem. Each
// source is optional: without NetworkManager no connection counts as mobile, without ModemManager
// there is no radio technology.
#include <gio/gio.h>

#include <vector>

#include "../NetworkInfo.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {

class GtkNetworkInfo : public NetworkInfo {
public:
    GtkNetworkInfo();
    ~GtkNetworkInfo() override;
    GtkNetworkInfo(const GtkNetworkInfo&) = delete;
    GtkNetworkInfo& operator=(const GtkNetworkInfo&) = delete;

    std::unique_ptr<NetworkReachability> reachabilityForInternetConnection() override;
    std::optional<RadioAccessTechnology> currentRadioAccessTechnology() override;

    // The flags of the internet connection now; none without a network monitor.
    std::optional<unsigned> currentFlags() const;

private:
    class Reachability;
    void connectNetworkManager();
    void followPrimaryConnection();
    void reachabilityChanged();
    void radioChanged();

    GObjectPtr<GNetworkMonitor> monitor_;
    GObjectPtr<GDBusProxy> manager_;  // org.freedesktop.NetworkManager
    GObjectPtr<GDBusProxy> primary_;  // its primary active connection
    GObjectPtr<GDBusObjectManager> modems_;
    std::vector<SignalConnection> signals_;
    SignalConnection primarySignal_;
    std::vector<Reachability*> scheduled_;
};

}  // namespace brv::platform::gtk
