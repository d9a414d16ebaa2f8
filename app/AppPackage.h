#pragma once
// `brivane package`: a Debian package of an app bundle.
#include <filesystem>

#include "Platform/Bundle.h"
#include "Platform/Result.h"

namespace brv {

// The Debian package name for a bundle id: lower-case, '_' as '-'; none when Debian would not
// take it.
platform::Result<std::string> debianPackageName(const std::string& bundleId);

// Builds <output>/<package>_<version>_all.deb with dpkg-deb: the bundle in
// /usr/share/brivane/apps/<bundle id>/, the launcher /usr/bin/<package> (which runs the bundle
// with the brivane beside it), a desktop entry declaring the bundle's URL schemes, the icon
// (CFBundleIconFile, else icon.png) in /usr/share/pixmaps; it depends on the brivane package.
// Returns the package's path.
platform::Result<std::filesystem::path> packageBundle(const platform::Bundle& bundle,
                                                      const std::filesystem::path& output);

}  // namespace brv
