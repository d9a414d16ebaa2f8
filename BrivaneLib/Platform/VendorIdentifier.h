#pragma once
// An identifier for this application on this machine, stable across runs, that reveals nothing of
// the machine's own identifier: a keyed hash of the bundle id under the machine id, shaped as a
// UUID (upper case, version 8 "custom" bits).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brv::platform {

std::string deriveVendorIdentifier(std::string_view machineId, std::string_view bundleId);
// Reads the machine id (default /etc/machine-id); none when it cannot be read.
std::optional<std::string> vendorIdentifierFromMachineId(
    std::string_view bundleId, const std::filesystem::path& machineIdFile = "/etc/machine-id");

}  // namespace brv::platform
