#pragma once
// Opening files and URLs in other applications through GIO: the desktop's default application
// for a URI, or one the user picks in GTK's application chooser. Never through a shell.
#include <gtk/gtk.h>

#include <functional>

#include "../AppLauncher.h"

namespace brv::platform::gtk {

class GtkAppLauncher : public AppLauncher {
public:
    // parent: gives the window the chooser is shown over (none: no parent).
    explicit GtkAppLauncher(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

    void openWithDefault(const std::string& uri, Completion completion) override;
    bool canOpen(const std::string& path) override;
    void openWithChooser(const std::string& path, Completion completion) override;

private:
    std::function<GtkWindow*()> parent_;
};

}  // namespace brv::platform::gtk
