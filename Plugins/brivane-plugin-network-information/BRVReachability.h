#pragma once
// One reachability reference of the platform: reads its flags, turns them into a network status,
// and posts "kNetworkReachabilityChangedNotification" (carrying itself) when the platform reports
// a change while it is scheduled.
#include <memory>
#include <optional>

#include "Platform/NetworkInfo.h"

namespace brv {

enum class NetworkStatus : int { Unreachable = 0, ViaCellular = 1, ViaWiFi = 2 };

inline constexpr const char* kReachabilityChangedNotification =
    "kNetworkReachabilityChangedNotification";

class BRVReachability {
public:
    // None when the platform gives no reference.
    static std::unique_ptr<BRVReachability> reachabilityForInternetConnection();
    explicit BRVReachability(std::unique_ptr<platform::NetworkReachability> reference);
    ~BRVReachability();
    BRVReachability(const BRVReachability&) = delete;
    BRVReachability& operator=(const BRVReachability&) = delete;

    bool startNotifier();
    void stopNotifier();
    static NetworkStatus networkStatusForFlags(unsigned flags);
    bool connectionRequired() const;
    NetworkStatus currentReachabilityStatus() const;

    // The platform's change callback: info is the reference's BRVReachability.
    static void reachabilityCallback(void* info);

private:
    std::unique_ptr<platform::NetworkReachability> reachabilityRef_;
};

}  // namespace brv
