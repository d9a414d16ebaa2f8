#pragma once
// The desktop entry that makes the desktop open a bundle's URL schemes with brivane.
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Bundle.h"

namespace brv {

// The URL schemes the bundle declares (CFBundleURLSchemes of every CFBundleURLTypes entry).
std::vector<std::string> bundleURLSchemes(const platform::Bundle& bundle);
// The text of the entry: program and bundle are absolute paths.
std::string desktopEntryText(const platform::Bundle& bundle, const std::filesystem::path& program);
// "brivane-<bundle id>.desktop"
std::string desktopEntryFileName(const platform::Bundle& bundle);
// Writes the entry to $XDG_DATA_HOME/applications and makes it the default handler of each
// scheme. Returns the entry's path, or an error text.
platform::Result<std::filesystem::path> registerBundle(const platform::Bundle& bundle,
                                                       const std::filesystem::path& program);

}  // namespace brv
