/*
 * Finds the program's data folder from $BRIVANE_DATA_DIR, then from the installed layout beside
 * the running program, then from the source tree given at build time, in that order.
 */
#include "DataFiles.h"

#include <cstdlib>

namespace brv {
namespace fs = std::filesystem;

fs::path programPath() {
    std::error_code ec;
    auto path = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path dataDirectory() {
    if (const char* dir = std::getenv("BRIVANE_DATA_DIR"); dir && *dir) return dir;
    std::error_code ec;
    const auto program = programPath();
    if (!program.empty()) {
        // For example, /usr/bin/brivane gives /usr/share/brivane.
        auto installed = program.parent_path().parent_path() / "share" / "brivane";
        if (fs::is_regular_file(installed / "pagelib" / "brivane.js", ec)) return installed;
    }
    return BRIVANE_SOURCE_DIR;
}

}  // namespace brv
