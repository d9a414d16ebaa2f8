#pragma once
// The device's location: one fix on request (with a time-out, so nobody waits forever) and a
// stream of fixes for whoever watches. The backend runs only while someone asks: it starts with
// the first request or watcher and stops when the last one is gone.
//
// Everything here runs on the main thread; handlers are called there, never from inside the
// call that registered them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "DateComponents.h"
#include "Result.h"

namespace brv::platform {

struct LocationFix {
    double latitude = 0;             // degrees, WGS 84
    double longitude = 0;            // degrees
    std::optional<double> altitude;  // metres above sea level; none when unknown
    double accuracy = 0;             // metres: the radius the device is in
    WallTime timestamp{};
    bool operator==(const LocationFix&) const = default;
};

struct LocationErrorCode {
    enum : int {
        Unavailable = 1,  // no location service, and no fixed position set
        Denied = 2,       // the service or the user refused this application
        TimedOut = 3,     // no fix came in time
    };
};

// Metres between two points given in degrees, along the earth's surface (a sphere of the mean
// radius: good to about 0.5 %).
double distanceBetween(double latitude1, double longitude1, double latitude2, double longitude2);

// "latitude,longitude[,altitude[,accuracy]]" (degrees, metres) as a fix of the given time; none
// when the text is not that or a value is out of range.
std::optional<LocationFix> parseFixedLocation(std::string_view text, WallTime timestamp);

class LocationService {
public:
    using FixHandler = std::function<void(Result<LocationFix>)>;
    using UpdateHandler = std::function<void(const Result<LocationFix>&)>;
    using WatchId = std::uint64_t;

    virtual ~LocationService();
    LocationService(const LocationService&) = delete;
    LocationService& operator=(const LocationService&) = delete;

    // Answers once: with the next fix (the current one when updates are running and one is
    // known), or with an error when the service fails or nothing came within the time-out.
    void requestLocation(Duration timeout, FixHandler completion);

    // Every fix from now on, and the error when the service fails (updates then stop; they
    // start again with the next watcher or request). Until unwatch().
    WatchId watch(UpdateHandler handler);
    void unwatch(WatchId id);

    // Whether the backend is running (someone asks).
    bool updating() const { return running_; }

protected:
    explicit LocationService(Clock& clock);

    // Backend hooks. startUpdates() begins delivering fixes through deliver() (or one error
    // through fail()), never from inside the call; stopUpdates() ends that and may be called when
    // already stopped. Backends stop themselves in their destructor.
    virtual void startUpdates() = 0;
    virtual void stopUpdates() = 0;

    // For backends, on the main thread.
    void deliver(const LocationFix& fix);
    void fail(const Error& error);
    // Runs a job on a later turn of the main loop, unless this service is gone by then.
    void later(std::function<void(LocationService&)> job);

private:
    struct Request {
        std::uint64_t id = 0;
        FixHandler completion;
        TimerId timer = 0;
    };

    void start();
    void stopIfIdle();
    void answer(std::uint64_t id, const Result<LocationFix>& result);
    // Answers every request and tells every watcher.
    void report(const Result<LocationFix>& result);

    Clock& clock_;
    std::shared_ptr<LocationService*> self_;
    std::map<WatchId, UpdateHandler> watchers_;
    std::vector<Request> requests_;
    std::optional<LocationFix> last_;  // the latest fix of the current run
    bool running_ = false;
    std::uint64_t nextId_ = 1;
};

}  // namespace brv::platform
