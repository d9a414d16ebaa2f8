/*
 * Lays out the application's home and empties its tmp folder. The constructor makes the root
 * absolute and creates the subfolders. clearTmp deletes only when tmp resolves to a place inside
 * the root.
 */
#include "AppHome.h"

#include <cstdlib>

#include "Log.h"

namespace brv::platform {
namespace fs = std::filesystem;

AppHome::AppHome(fs::path root) : root_(fs::absolute(std::move(root))) {
    std::error_code ec;
    for (const auto& dir : {documents(), caches(), preferences(), tmp()}) {
        // Errors are swallowed through ec; creating caches() also creates Library.
        fs::create_directories(dir, ec);
    }
}

fs::path AppHome::defaultRoot(std::string_view bundleId) {
    fs::path base;
    // A set but empty variable counts as unset.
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

void AppHome::clearTmp() const {
    const fs::path folder = tmp();
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists. lexically_relative then yields
    // empty or a path starting with ".." when tmp lies outside; for example, root /a with tmp
    // resolving to /b/tmp gives "../b/tmp".
    const auto home = fs::weakly_canonical(root_, ec);
    const auto inside = fs::weakly_canonical(folder, ec).lexically_relative(home);
    // A link is refused even when it points inside the home.
    if (fs::is_symlink(fs::symlink_status(folder, ec)) || inside.empty() ||
        *inside.begin() == "..") {
        logf("Failed to delete: {} (error: not a folder of the app's home)", folder.string());
        return;
    }
    // Each entry is removed on its own, so one failure does not stop the rest; an iterator error
    // ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
        if (removeError) {
            logf("Failed to delete: {} (error: {})", it->path().string(), removeError.message());
        }
    }
}

}  // namespace brv::platform
