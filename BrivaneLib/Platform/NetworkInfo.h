#pragma once
// The network status the device reports: reachability flags of the internet in general, and the
// radio technology of a mobile connection. A backend fills NetworkInfo; reachability references
// deliver their changes on the main thread while they are scheduled.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brv::platform {

// Reachability flags (bit values).
enum ReachabilityFlag : unsigned {
    kReachabilityReachable = 2,
    kReachabilityConnectionRequired = 4,
    kReachabilityConnectionOnTraffic = 8,
    kReachabilityInterventionRequired = 16,
    kReachabilityConnectionOnDemand = 32,
    kReachabilityIsWWAN = 262144,
};

// Radio access technologies of a mobile connection.
enum class RadioAccessTechnology {
    GPRS,
    Edge,
    WCDMA,
    HSDPA,
    HSUPA,
    CDMA1x,
    CDMAEVDORev0,
    CDMAEVDORevA,
    CDMAEVDORevB,
    eHRPD,
    LTE,
    Other,  // a technology none of the above names (plain GSM, 5G NR, ...)
};

// Posted on the default notification centre when the radio technology changes.
inline constexpr std::string_view kRadioAccessTechnologyDidChangeNotification =
    "RadioAccessTechnologyDidChangeNotification";

// One watched reachability target.
class NetworkReachability {
public:
    // Called on the main thread with the context given to setCallback.
    using Callback = void (*)(void* info);

    virtual ~NetworkReachability() = default;
    // None when the flags cannot be read.
    virtual std::optional<unsigned> flags() const = 0;
    // Sets (or, with a null callback, removes) the change callback. False when refused.
    virtual bool setCallback(Callback callback, void* info) = 0;
    // Delivers changes from now on, or no more. schedule() is false when refused.
    virtual bool schedule() = 0;
    virtual void unschedule() = 0;
};

class NetworkInfo {
public:
    virtual ~NetworkInfo() = default;
    // A reference for the internet in general; none when the platform has no reachability source.
    virtual std::unique_ptr<NetworkReachability> reachabilityForInternetConnection() = 0;
    // The current mobile connection's radio technology, read afresh; none without one.
    virtual std::optional<RadioAccessTechnology> currentRadioAccessTechnology() = 0;
};

// The flags of a desktop connection: network available (a route exists), the connectivity GIO
// reports (GNetworkConnectivity: 1 local, 2 limited, 3 portal, 4 full), and whether the primary
// connection is a mobile one. A portal needs the user to log in; limited connectivity needs a
// connection set up before the internet is reached.
unsigned reachabilityFlagsFor(bool networkAvailable, int connectivity, bool mobile);

// Whether a NetworkManager connection type ("802-11-wireless", "gsm", ...) is a mobile one.
bool isMobileConnectionType(std::string_view type);

// The most advanced technology in a ModemManager access-technology mask; none for 0.
std::optional<RadioAccessTechnology> radioAccessTechnologyFromModemManager(std::uint32_t mask);

}  // namespace brv::platform
