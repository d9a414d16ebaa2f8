#pragma once
// The application object on GtkApplication. Its life events follow the main window: focus lost or
// gained, minimised or hidden and shown again, a close request; SIGTERM and SIGINT terminate, and
// the system's low-memory warnings become memory warnings.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../Application.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {

class GtkAppWindow;

class GtkApp : public Application {
public:
    explicit GtkApp(const std::string& bundleId);
    ~GtkApp() override;

    // VERSION_ID of /etc/os-release, else the kernel release.
    std::string systemVersion() const override;
    // Derived from /etc/machine-id and the bundle id; the machine id itself never leaves.
    std::optional<std::string> identifierForVendor() const override;
    std::optional<bool> multitaskingSupported() const override { return true; }
    // The first monitor's geometry, or 1024x768 without a display.
    Rect screenBounds() const override;
    // Runs a GtkApplication: the delegate's launch handler on activate, then the main loop until
    // quit(). Returns the status given to quit().
    int run(ApplicationDelegate& delegate, const LaunchOptions& options) override;
    void quit(int status) override;

    // A valid GApplication id made from a bundle id ("org.example.My App" -> "org.example.My_App").
    static std::string applicationIdFor(std::string_view bundleId);
    const std::string& applicationId() const { return applicationId_; }
    GtkApplication* gtkApplication() const { return app_.get(); }
    bool running() const { return running_; }

    // Follows this window's state for the life events (done at launch for the delegate's window).
    void followWindow(GtkAppWindow* window);

protected:
    // The launcher badge (com.canonical.Unity.LauncherEntry) of the bundle's desktop entry.
    void iconBadgeNumberChanged(long badge) override;
    // gtk_application_inhibit: the desktop's session manager or portal holds off suspend and
    // idle; 0 where neither answers.
    unsigned inhibitSuspendImpl(const std::string& reason) override;
    void uninhibitSuspendImpl(unsigned cookie) override;

private:
    void activate();
    // URLs handed to the application, by its own command line or by a later start.
    void open(const std::vector<std::string>& urls);
    // Runs an event through the event gate, unless the application is gone by then.
    void deliver(void (GtkApp::*event)());
    // The followed window, while it exists.
    GtkAppWindow* followed() const;
    void windowStateChanged();
    void terminate();
    void detachWindow();

    std::string applicationId_;
    std::string desktopEntry_;  // the entry `brivane register` writes: docks match its name
    GObjectPtr<GtkApplication> app_;
    GtkAppWindow* window_ = nullptr;
    std::weak_ptr<void> windowAlive_;
    std::shared_ptr<GtkApp*> self_ = std::make_shared<GtkApp*>(this);
    const LaunchOptions* options_ = nullptr;
    GObjectPtr<GMemoryMonitor> memoryMonitor_;
    std::optional<int> quitStatus_;
    bool running_ = false;
    bool terminating_ = false;
    bool launched_ = false;
};

}  // namespace brv::platform::gtk
