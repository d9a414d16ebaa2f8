/*
 * Turns the configured start page and the "ErrorUrl" preference into URLs the web view can load.
 * Both functions try their cases in a fixed order. Text that already holds "://" is returned
 * unchanged. Any other text is taken as a URL path, looked up as a resource through the command
 * delegate and turned into a file URL. A resource that cannot be found gives none instead of a
 * broken URL.
 */
#include "BRVStartPage.h"

#include <fmt/format.h>

#include "BRVCommandDelegate.h"
#include "BRVPreferences.h"
#include "BRVURL.h"
#include "Platform/Bundle.h"

namespace brv {
namespace {
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}
}  // namespace

std::optional<std::string> brv_startPageURL(const std::string& wwwFolderName,
                                            const std::string& startPage,
                                            BRVCommandDelegate& commandDelegate) {
    if (contains(startPage, "://")) return startPage;
    if (contains(wwwFolderName, "://")) return fmt::format("{}/{}", wwwFolderName, startPage);
    // Another bundle or framework is searched only for the start page's own name, so a query or
    // fragment is not kept on this path.
    if (contains(wwwFolderName, ".bundle") || contains(wwwFolderName, ".framework")) {
        auto bundle = platform::Bundle::open(wwwFolderName);
        if (!bundle) return std::nullopt;
        auto found = bundle->pathForResource(startPage);
        if (!found) return std::nullopt;
        return brv_fileURL(*found);
    }
    auto path = brv_urlPath(startPage);
    if (!path) return std::nullopt;
    auto found = commandDelegate.pathForResource(*path);
    if (!found) return std::nullopt;
    std::string url = brv_fileURL(*found);
    if (auto pos = startPage.find_first_of("?#"); pos != std::string::npos) {
        if (auto resolved = brv_resolveURL(url, startPage.substr(pos))) url = *resolved;
    }
    return url;
}

std::optional<std::string> brv_errorPageURL(const BRVPreferences& settings,
                                            BRVCommandDelegate& commandDelegate) {
    auto value = settings.brivaneSettingForKey("ErrorUrl");
    if (!value) return std::nullopt;
    if (contains(*value, "://")) return *value;
    auto path = brv_urlPath(*value);
    if (!path) return std::nullopt;
    auto found = commandDelegate.pathForResource(*path);
    if (!found) return std::nullopt;
    return brv_fileURL(*found);
}

}  // namespace brv
