/*
 * Builds the desktop platform by handing the bundle folder and home root to the GTK backend's
 * create().
 */
#include "PlatformFactory.h"

#include "gtk/GtkPlatform.h"

namespace brv::platform {

std::unique_ptr<Platform> createDesktopPlatform(const std::filesystem::path& bundle,
                                                const std::filesystem::path& homeRoot) {
    return gtk::GtkPlatform::create(bundle, homeRoot);
}

}  // namespace brv::platform
