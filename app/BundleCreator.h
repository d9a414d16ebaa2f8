#pragma once
// `brivane create`: a new bundle from the app template.
#include <filesystem>
#include <string>

#include "Platform/Result.h"

namespace brv {

// Copies <dataDir>/templates/app into `dir` with the id and name filled in, and the page library
// <dataDir>/pagelib/brivane.js into www/js/. Refuses an invalid id, an empty or multi-line name,
// and a `dir` that is a file or a folder with anything in it.
platform::Result<void> createBundle(const std::filesystem::path& dir, const std::string& id,
                                    const std::string& name, const std::filesystem::path& dataDir);

}  // namespace brv
