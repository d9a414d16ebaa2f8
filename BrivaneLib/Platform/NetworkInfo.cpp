/*
 * Turns desktop network facts (GIO connectivity levels, NetworkManager connection types and
 * ModemManager access-technology masks) into the reachability flags and radio technologies
 * declared alongside.
 */
#include "NetworkInfo.h"

#include <array>
#include <utility>

namespace brv::platform {

// For example, a route with a portal (3) on a mobile link gives Reachable, ConnectionRequired,
// InterventionRequired and IsWWAN. Full connectivity (4) gives Reachable alone, plus IsWWAN when
// mobile.
unsigned reachabilityFlagsFor(bool networkAvailable, int connectivity, bool mobile) {
    // GNetworkConnectivity: only a local network is no way out.
    if (!networkAvailable || connectivity <= 1) return 0;
    unsigned flags = kReachabilityReachable;
    if (connectivity == 3) {
        flags |= kReachabilityConnectionRequired | kReachabilityInterventionRequired;
    } else if (connectivity == 2) {
        flags |= kReachabilityConnectionRequired;
    }
    if (mobile) flags |= kReachabilityIsWWAN;
    return flags;
}

bool isMobileConnectionType(std::string_view type) {
    // Every other type, including an empty one, counts as not mobile.
    return type == "gsm" || type == "cdma";
}

std::optional<RadioAccessTechnology> radioAccessTechnologyFromModemManager(std::uint32_t mask) {
    using R = RadioAccessTechnology;
    // MMModemAccessTechnology bits, most advanced first.
    static constexpr std::array<std::pair<std::uint32_t, R>, 16> kBits{{
        {1u << 15, R::Other},  // 5G NR
        {1u << 14, R::LTE},
        {1u << 13, R::CDMAEVDORevB},
        {1u << 12, R::CDMAEVDORevA},
        {1u << 11, R::CDMAEVDORev0},
        {1u << 10, R::CDMA1x},
        {1u << 9, R::HSDPA},  // HSPA+: downlink and uplink packet access
        {1u << 8, R::HSDPA},  // HSPA
        {1u << 7, R::HSUPA},
        {1u << 6, R::HSDPA},
        {1u << 5, R::WCDMA},  // UMTS
        {1u << 4, R::Edge},
        {1u << 3, R::GPRS},
        {1u << 2, R::Other},  // GSM compact
        {1u << 1, R::Other},  // GSM
        {1u << 0, R::Other},  // POTS
    }};
    // The table is scanned in order, so the highest listed bit that is set wins: a mask with both
    // the LTE and GPRS bits gives LTE. A mask with only bits above 15 gives none.
    for (const auto& [bit, technology] : kBits) {
        if (mask & bit) return technology;
    }
    return std::nullopt;
}

}  // namespace brv::platform
