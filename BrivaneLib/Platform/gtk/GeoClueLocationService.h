#pragma once
// The desktop's location: GeoClue2 on the system bus, else a fixed position from the defaults
// store ("BrivaneFixedLocation": "latitude,longitude[,altitude[,accuracy]]"), else none.
//
// GeoClue is asked through a client of its manager, named after the application's desktop entry
// (GeoClue's agent decides from that whether the application may know where the device is).
// Signals are taken only from the unique name that answered for GeoClue and only for our client.
// A GeoClue that is missing or refuses falls back to the fixed position when one is set.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../Defaults.h"
#include "../LocationService.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {

class GeoClueLocationService : public LocationService {
public:
    // desktopId: the desktop entry's name without ".desktop". The defaults outlive the service.
    GeoClueLocationService(Clock& clock, Defaults& defaults, std::string desktopId);
    ~GeoClueLocationService() override;

    // A fix from the properties of a GeoClue location object (an "a{sv}"); none when the
    // coordinates are missing. An altitude of -DBL_MAX is GeoClue's "unknown".
    static std::optional<LocationFix> fixFromProperties(GVariant* properties);

protected:
    void startUpdates() override;
    void stopUpdates() override;

private:
    using Reply = std::function<void(GVariant* reply, GError* error)>;
    // An asynchronous call whose reply is dropped when this run has ended meanwhile.
    void call(const char* destination, const char* path, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* replyType, Reply reply);
    void connected();
    void gotClient(const std::string& path);
    void configured();
    void locationUpdated(const std::string& path);
    // GeoClue cannot answer: the fixed position, else the error.
    void unavailable(const Error& error);
    void endRun();

    Defaults& defaults_;
    std::string desktopId_;
    std::shared_ptr<GeoClueLocationService*> self_;
    std::uint64_t run_ = 0;  // which run callbacks belong to; a new one with every start
    GObjectPtr<GDBusConnection> bus_;
    std::string owner_;  // GeoClue's unique name in this run
    std::string client_;
    guint subscription_ = 0;
    bool started_ = false;  // the client was started in this run
};

}  // namespace brv::platform::gtk
