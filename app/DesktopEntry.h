#pragma once
// The desktop entry that makes the desktop open a bundle's URL schemes with brivane.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Bundle.h"

namespace brv {

// The bundle's schemes the entry may claim: not the web's and the desktop's own (http, https,
// file, mailto, ...) nor one another application already handles, unless forced.
// alreadyServed: whether the desktop has a handler for a scheme other than this bundle's entry.
std::vector<std::string> registrableSchemes(
    const platform::Bundle& bundle, bool force,
    const std::function<bool(const std::string& scheme)>& alreadyServed);
// The text of the entry claiming `schemes`: program and bundle are absolute paths.
std::string desktopEntryText(const platform::Bundle& bundle, const std::filesystem::path& program,
                             const std::vector<std::string>& schemes);
// Writes the entry to $XDG_DATA_HOME/applications and makes it the default handler of each
// registrable scheme. Refuses paths with control characters. Returns the entry's path, or an
// error text.
// The same with the Exec command given (quoted as Exec needs it; " %u" follows) and an Icon
// (none when empty): a packaged app's entry runs its launcher.
std::string desktopEntryText(const platform::Bundle& bundle, const std::string& command,
                             const std::vector<std::string>& schemes, const std::string& icon);
platform::Result<std::filesystem::path> registerBundle(const platform::Bundle& bundle,
                                                       const std::filesystem::path& program,
                                                       bool force = false);

}  // namespace brv
