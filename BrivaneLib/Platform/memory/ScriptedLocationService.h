#pragma once
// The memory backend's location: fixes and failures come from the test. While updates run, a
// reported fix goes to whoever asks; a scripted failure is reported when updates start.
#include <optional>

#include "../LocationService.h"

namespace brv::platform::memory {

class ScriptedLocationService : public LocationService {
public:
    explicit ScriptedLocationService(Clock& clock) : LocationService(clock) {}
    ~ScriptedLocationService() override = default;

    // The device reports a fix; false (nothing happens) when updates are not running.
    bool report(const LocationFix& fix);
    // The service fails now (when running; returns whether it was).
    bool reportError(const Error& error);
    // From now on, updates fail with this error as soon as they start (none: they run).
    void failStarts(std::optional<Error> error) { failStarts_ = std::move(error); }
    // How often updates were started and stopped.
    int starts() const { return starts_; }
    int stops() const { return stops_; }

protected:
    void startUpdates() override;
    void stopUpdates() override { ++stops_; }

private:
    std::optional<Error> failStarts_;
    int starts_ = 0;
    int stops_ = 0;
};

}  // namespace brv::platform::memory
