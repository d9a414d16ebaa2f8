/*
 * Watches a location service and reports which named circular regions were entered or left.
 * setRegions keeps the inside state of regions whose trigger is unchanged, seeds new ones from the
 * last fix, and starts or stops the watch. update compares each fix with that state and hands all
 * identifiers that fired to one callback. After a failure, watching stays stopped until setRegions
 * adds a region.
 */
#include "RegionMonitor.h"

#include <algorithm>

#include "MainQueue.h"

namespace brv::platform {

RegionMonitor::RegionMonitor(LocationService& service,
                             std::function<void(const std::vector<std::string>&)> fire,
                             std::function<void(const Error&)> failed)
    : service_(service), fire_(std::move(fire)), failed_(std::move(failed)) {}

RegionMonitor::~RegionMonitor() {
    // The watch callback captures this, so it must be removed before the monitor goes.
    if (watch_) service_.unwatch(*watch_);
}

bool RegionMonitor::contains(const LocationTrigger& trigger, const LocationFix& fix) {
    return distanceBetween(trigger.latitude, trigger.longitude, fix.latitude, fix.longitude) <=
           trigger.radius;
}

void RegionMonitor::setRegions(
    const std::vector<std::pair<std::string, LocationTrigger>>& regions) {
    assertMainThread("RegionMonitor::setRegions");
    std::vector<Region> next;
    bool added = false;
    for (const auto& entry : regions) {
        // Plain names: clang 14's lambdas cannot capture structured bindings.
        const std::string& identifier = entry.first;
        const LocationTrigger& trigger = entry.second;
        auto it = std::find_if(regions_.begin(), regions_.end(),
                               [&](const Region& r) { return r.identifier == identifier; });
        Region region{identifier, trigger, std::nullopt};
        // Only the identifier and position and radius are compared; a moved or resized region
        // counts as new.
        if (it != regions_.end() && it->trigger.latitude == trigger.latitude &&
            it->trigger.longitude == trigger.longitude && it->trigger.radius == trigger.radius) {
            region.inside = it->inside;
        } else {
            added = true;
            // Without a last fix the state stays unknown, so the first fix only records it.
            if (last_) region.inside = contains(trigger, *last_);
        }
        next.push_back(std::move(region));
    }
    regions_ = std::move(next);
    // Adding a region clears the stop left by a failed fix, so the branch below can watch again.
    if (added) failedOnce_ = false;

    if (regions_.empty() || failedOnce_) {
        if (watch_) service_.unwatch(*watch_);
        watch_.reset();
        last_.reset();
    } else if (!watch_) {
        watch_ = service_.watch([this](const Result<LocationFix>& result) { update(result); });
    }
}

void RegionMonitor::update(const Result<LocationFix>& result) {
    if (!result) {
        // The service has stopped; this watch hears nothing more.
        if (watch_) service_.unwatch(*watch_);
        watch_.reset();
        last_.reset();
        failedOnce_ = true;
        failed_(result.error());
        return;
    }
    last_ = result.value();
    std::vector<std::string> fired;
    for (auto& region : regions_) {
        const bool inside = contains(region.trigger, result.value());
        const std::optional<bool> before = std::exchange(region.inside, inside);
        // A region with unknown state only records its first reading: a first fix inside sets true
        // and fires nothing.
        if (!before || *before == inside) continue;
        if (inside ? region.trigger.notifyOnEntry : region.trigger.notifyOnExit) {
            fired.push_back(region.identifier);
        }
    }
    if (!fired.empty()) fire_(fired);
}

}  // namespace brv::platform
