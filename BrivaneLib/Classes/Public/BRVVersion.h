#pragma once
// The framework version, reported at start-up and in the device information.
#include <string>

namespace brv {

// The framework version, "%d.%d.%d" of these.
inline constexpr int kBrivaneVersionMajor = 4;
inline constexpr int kBrivaneVersionMinor = 5;
inline constexpr int kBrivaneVersionPatch = 3;
std::string brv_frameworkVersion();

}  // namespace brv
