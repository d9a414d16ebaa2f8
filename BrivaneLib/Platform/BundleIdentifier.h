#pragma once
// The check of a bundle id typed by a user (`brivane create`, `brivane push`), with the message
// that says what a valid one is (Bundle::isValidBundleIdentifier).
#include <string_view>

#include "Result.h"

namespace brv::platform {

Result<void> checkBundleIdentifier(std::string_view id);

}  // namespace brv::platform
