/*
 * Builds the version text from the three constants: 4, 5 and 3 give "4.5.3".
 */
#include "BRVVersion.h"

#include <fmt/format.h>

namespace brv {

std::string brv_frameworkVersion() {
    return fmt::format("{}.{}.{}", kBrivaneVersionMajor, kBrivaneVersionMinor,
                       kBrivaneVersionPatch);
}

}  // namespace brv
