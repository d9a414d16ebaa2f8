#include "AppHome.h"

#include <cstdlib>

namespace brv::platform {
namespace fs = std::filesystem;

AppHome::AppHome(fs::path root) : root_(fs::absolute(std::move(root))) {
    std::error_code ec;
    for (const auto& dir : {documents(), caches(), preferences(), tmp()}) {
        fs::create_directories(dir, ec);
    }
}

fs::path AppHome::defaultRoot(std::string_view bundleId) {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        base = fs::temp_directory_path();
    }
    // The identifier is checked when the bundle is opened: one path component, as it stands.
    return base / "brivane" / std::string(bundleId);
}

}  // namespace brv::platform
