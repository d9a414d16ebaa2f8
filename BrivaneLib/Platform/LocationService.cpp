/*
 * Computes surface distances, parses a fixed position from text, and keeps the request-and-watch
 * bookkeeping that a location backend plugs into. Requests and watchers start the backend through
 * start(). Fixes and failures come in through deliver() and fail(), which pass them through
 * report() to every pending request and watcher. stopIfIdle() stops the backend once nobody is
 * left. Each request owns a clock timer that answers it with TimedOut, and timers and queued jobs
 * reach the service only through weak pointers to self_.
 */
#include "LocationService.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "MainQueue.h"

namespace brv::platform {
namespace {

constexpr double kEarthRadius = 6371008.8;  // metres, the mean radius

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Trims spaces and drops one leading plus sign, which from_chars rejects. Empty text, trailing
// characters, inf or nan give none; for example " +12.5 " gives 12.5 and "12.5x" gives none.
std::optional<double> number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Haversine formula. Clamping 1 - a at zero keeps sqrt from a NaN when rounding pushes a past 1
// near antipodal points. Two points one degree of latitude apart come out at about 111.2 km.
double distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double dLat = radians(latitude2 - latitude1);
    const double dLon = radians(longitude2 - longitude1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(radians(latitude1)) * std::cos(radians(latitude2)) *
                         std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
}

// A fifth value, an empty piece or a non-number rejects the whole text. Accuracy defaults to 0 and
// must not be negative; for example "51.5, -0.12, 35" gives altitude 35 and accuracy 0.
std::optional<LocationFix> parseFixedLocation(std::string_view text, WallTime timestamp) {
    std::vector<double> values;
    while (true) {
        const auto comma = text.find(',');
        auto value = number(text.substr(0, comma));
        if (!value || values.size() == 4) return std::nullopt;
        values.push_back(*value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (values.size() < 2 || std::abs(values[0]) > 90 || std::abs(values[1]) > 180) {
        return std::nullopt;
    }
    LocationFix fix{values[0], values[1], std::nullopt, 0, timestamp};
    if (values.size() > 2) fix.altitude = values[2];
    if (values.size() > 3) {
        if (values[3] < 0) return std::nullopt;
        fix.accuracy = values[3];
    }
    return fix;
}

LocationService::LocationService(Clock& clock)
    : clock_(clock), self_(std::make_shared<LocationService*>(this)) {}

// Unanswered requests are dropped without a call. Cancelling their timers keeps a time-out from
// firing after the service is gone.
LocationService::~LocationService() {
    for (const auto& request : requests_) clock_.cancel(request.timer);
}

void LocationService::later(std::function<void(LocationService&)> job) {
    MainQueue::async([weak = std::weak_ptr<LocationService*>(self_), job = std::move(job)] {
        if (auto self = weak.lock()) job(**self);
    });
}

// The id comes from the same counter as watcher ids. A fix already known in the current run is
// answered on a later turn, never inside this call. Otherwise the request waits for deliver(),
// fail() or its time-out.
void LocationService::requestLocation(Duration timeout, FixHandler completion) {
    assertMainThread("LocationService::requestLocation");
    const std::uint64_t id = nextId_++;
    const TimerId timer =
        clock_.after(timeout, [weak = std::weak_ptr<LocationService*>(self_), id] {
            if (auto self = weak.lock()) {
                (*self)->answer(id, Error{LocationErrorCode::TimedOut, "No location fix in time"});
                (*self)->stopIfIdle();
            }
        });
    requests_.push_back({id, std::move(completion), timer});
    if (running_ && last_) {
        later([id, fix = *last_](LocationService& s) { s.answer(id, fix); });
    }
    start();
}

LocationService::WatchId LocationService::watch(UpdateHandler handler) {
    assertMainThread("LocationService::watch");
    const WatchId id = nextId_++;
    watchers_.emplace(id, std::move(handler));
    if (running_ && last_) {
        later([id, fix = *last_](LocationService& s) {
            if (auto it = s.watchers_.find(id); it != s.watchers_.end()) {
                auto handler = it->second;  // may unwatch itself
                handler(fix);
            }
        });
    }
    start();
    return id;
}

void LocationService::unwatch(WatchId id) {
    assertMainThread("LocationService::unwatch");
    if (watchers_.erase(id)) stopIfIdle();
}

void LocationService::start() {
    if (running_) return;
    running_ = true;
    // A new run never replays a fix from an earlier one.
    last_.reset();
    startUpdates();
}

void LocationService::stopIfIdle() {
    if (!running_ || !watchers_.empty() || !requests_.empty()) return;
    running_ = false;
    last_.reset();
    stopUpdates();
}

void LocationService::answer(std::uint64_t id, const Result<LocationFix>& result) {
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [id](const Request& r) { return r.id == id; });
    if (it == requests_.end()) return;
    // The request leaves the list before its completion runs, so a completion that requests again,
    // or a later answer for the same id, finds it gone; cancelling the timer keeps the time-out
    // from firing.
    Request request = std::move(*it);
    requests_.erase(it);
    clock_.cancel(request.timer);
    request.completion(result);
}

void LocationService::deliver(const LocationFix& fix) {
    assertMainThread("LocationService::deliver");
    if (!running_) return;  // a late fix of a run that ended
    last_ = fix;
    report(fix);
    // report() has answered every request, so only watchers, or requests added by handlers, keep
    // the backend running.
    stopIfIdle();
}

void LocationService::fail(const Error& error) {
    assertMainThread("LocationService::fail");
    if (!running_) return;
    // The backend is stopped before reporting, so a handler that requests again starts a fresh
    // run.
    running_ = false;
    last_.reset();
    stopUpdates();
    report(error);
}

void LocationService::report(const Result<LocationFix>& result) {
    std::vector<std::uint64_t> waiting;
    // Ids are copied first because answer() erases from requests_. Requests added by completions
    // during this loop are not answered with this result.
    for (const auto& request : requests_) waiting.push_back(request.id);
    for (auto id : waiting) answer(id, result);
    // Handlers may watch or unwatch: call the ones registered now that are still there.
    std::vector<WatchId> watching;
    for (const auto& [id, handler] : watchers_) watching.push_back(id);
    for (auto id : watching) {
        auto it = watchers_.find(id);
        if (it == watchers_.end()) continue;
        auto handler = it->second;
        handler(result);
    }
}

}  // namespace brv::platform
