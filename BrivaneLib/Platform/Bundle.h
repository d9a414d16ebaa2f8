#pragma once
// The application bundle: a folder with Info.plist, config.xml and the web content.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

namespace brv::platform {

class Bundle {
public:
    // Reads <folder>/Info.plist (a missing file reads as an empty information list). Fails when
    // the bundle identifier is not valid.
    static Result<Bundle> open(const std::filesystem::path& folder);
    // Reverse-DNS form: elements of letters, digits, '-' and '_', joined by single dots.
    static bool isValidBundleIdentifier(std::string_view id);

    const std::filesystem::path& path() const { return path_; }
    const boost::json::object& infoDictionary() const { return info_; }
    const boost::json::value* objectForInfoDictionaryKey(std::string_view key) const;
    // CFBundleIdentifier, else the folder's name.
    std::string bundleIdentifier() const;
    // The URL schemes the bundle declares (CFBundleURLSchemes of every CFBundleURLTypes entry),
    // in order; entries that are no valid scheme are left out.
    std::vector<std::string> urlSchemes() const;
    // Whether the URL's scheme is one of urlSchemes() (letter case aside).
    bool declaresSchemeOf(std::string_view url) const;

    // The absolute path of an existing regular file "name[.type]" in "directory" (relative to the
    // bundle), or none. Never answers a path outside the bundle, also through ".." or links.
    std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                         std::string_view type = {},
                                                         std::string_view directory = {}) const;

    // The name of the bundle's desktop entry ("brivane-<bundle id>.desktop"), which
    // `brivane register` writes and docks match the badge against.
    std::string desktopEntryFileName() const { return desktopEntryFileNameFor(bundleIdentifier()); }
    static std::string desktopEntryFileNameFor(std::string_view bundleId);

private:
    std::filesystem::path path_;
    boost::json::object info_;
};

}  // namespace brv::platform
