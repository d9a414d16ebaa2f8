/*
 * Wraps one platform reachability reference. Its flags are read on every query and classified as
 * Wi-Fi, cellular or unreachable. While the reference is scheduled, the platform calls the static
 * reachabilityCallback with this object as info, and the callback posts the change notification
 * carrying that pointer. The destructor stops the notifier, so the platform keeps no pointer to a
 * destroyed object.
 */
#include "BRVReachability.h"

#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

namespace brv {
using namespace platform;

std::unique_ptr<BRVReachability> BRVReachability::reachabilityForInternetConnection() {
    auto reference = shared().networkInfo().reachabilityForInternetConnection();
    if (!reference) return nullptr;
    return std::make_unique<BRVReachability>(std::move(reference));
}

BRVReachability::BRVReachability(std::unique_ptr<NetworkReachability> reference)
    : reachabilityRef_(std::move(reference)) {}

BRVReachability::~BRVReachability() {
    stopNotifier();
}

// The callback is installed before scheduling; if installing fails, && short-circuits and nothing
// is scheduled.
bool BRVReachability::startNotifier() {
    return reachabilityRef_->setCallback(&BRVReachability::reachabilityCallback, this) &&
           reachabilityRef_->schedule();
}

void BRVReachability::stopNotifier() {
    // Tolerates a null reference.
    if (!reachabilityRef_) return;
    reachabilityRef_->setCallback(nullptr, nullptr);
    reachabilityRef_->unschedule();
}

void BRVReachability::reachabilityCallback(void* info) {
    if (!info) {
        log("info was NULL in ReachabilityCallback");
        return;
    }
    NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, nullptr,
                                             static_cast<BRVReachability*>(info));
}

// Reachable with WWAN gives cellular. Connection-required plus on-demand without intervention
// gives Wi-Fi. Connection-required alone gives Unreachable. Reachable with no other flag gives
// Wi-Fi.
NetworkStatus BRVReachability::networkStatusForFlags(unsigned flags) {
    if (!(flags & kReachabilityReachable)) return NetworkStatus::Unreachable;
    if (flags & kReachabilityIsWWAN) return NetworkStatus::ViaCellular;
    if ((flags & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand)) &&
        !(flags & kReachabilityInterventionRequired)) {
        return NetworkStatus::ViaWiFi;
    }
    if (flags & kReachabilityConnectionRequired) return NetworkStatus::Unreachable;
    return NetworkStatus::ViaWiFi;
}

bool BRVReachability::connectionRequired() const {
    auto flags = reachabilityRef_->flags();
    // Flags that cannot be read count as no connection required.
    return flags && (*flags & kReachabilityConnectionRequired);
}

NetworkStatus BRVReachability::currentReachabilityStatus() const {
    auto flags = reachabilityRef_->flags();
    // Flags that cannot be read count as unreachable.
    return flags ? networkStatusForFlags(*flags) : NetworkStatus::Unreachable;
}

}  // namespace brv
