/*
 * Passes test-scripted fixes and errors to the base service only while updates are running; each
 * start is counted, and a scripted start failure is handed to later() to report as an error.
 */
#include "ScriptedLocationService.h"

namespace brv::platform::memory {

bool ScriptedLocationService::report(const LocationFix& fix) {
    if (!updating()) return false;
    deliver(fix);
    return true;
}

bool ScriptedLocationService::reportError(const Error& error) {
    if (!updating()) return false;
    fail(error);
    return true;
}

void ScriptedLocationService::startUpdates() {
    ++starts_;
    if (failStarts_) {
        later([error = *failStarts_](LocationService& s) {
            static_cast<ScriptedLocationService&>(s).reportError(error);
        });
    }
}

}  // namespace brv::platform::memory
