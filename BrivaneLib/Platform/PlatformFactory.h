#pragma once
// The one place that names a backend: the program asks here for the platform it runs on.
#include <filesystem>
#include <memory>

#include "Platform.h"

namespace brv::platform {

// The desktop platform (GTK 4 and WebKitGTK) for a bundle folder and an application home.
std::unique_ptr<Platform> createDesktopPlatform(const std::filesystem::path& bundle,
                                                const std::filesystem::path& homeRoot);

}  // namespace brv::platform
