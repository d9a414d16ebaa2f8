#pragma once
// Location triggers for a notification centre: watches the device's location while any pending
// request has a location trigger, and says which requests fire when the device crosses a
// region's edge.
//
// A region's side (inside: within its radius of the centre) is learnt from the first fix after
// it was added, or from the current fix when one is known; learning it fires nothing, so a
// request made while the device is already inside fires on the next entry, not at once. A
// crossing fires the request when it asked for that direction.
//
// Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LocationService.h"
#include "UserNotificationCenter.h"

namespace brv::platform {

class RegionMonitor {
public:
    // fire: the identifiers of the requests whose region was crossed the way they asked, in the
    // order of setRegions(). failed: the location service cannot help (watching stops until a
    // new region is added).
    RegionMonitor(LocationService& service,
                  std::function<void(const std::vector<std::string>&)> fire,
                  std::function<void(const Error&)> failed);
    ~RegionMonitor();
    RegionMonitor(const RegionMonitor&) = delete;
    RegionMonitor& operator=(const RegionMonitor&) = delete;

    // The pending location triggers, by request identifier. Regions that stay keep their side
    // (unless their circle changed); the watch starts or ends as needed.
    void setRegions(const std::vector<std::pair<std::string, LocationTrigger>>& regions);

private:
    struct Region {
        std::string identifier;
        LocationTrigger trigger;
        std::optional<bool> inside;
    };
    void update(const Result<LocationFix>& result);
    static bool contains(const LocationTrigger& trigger, const LocationFix& fix);

    LocationService& service_;
    std::function<void(const std::vector<std::string>&)> fire_;
    std::function<void(const Error&)> failed_;
    std::vector<Region> regions_;
    std::optional<LocationService::WatchId> watch_;
    std::optional<LocationFix> last_;
    bool failedOnce_ = false;  // the service failed; wait for a new region before asking again
};

}  // namespace brv::platform
