/*
 * Derives an upper-case UUID-shaped text from an HMAC-SHA256 keyed by the machine id over the
 * bundle id, keeping only the first 16 digest bytes with the version and variant bits forced. The
 * file entry reads just the first line of the machine id file and yields none when the file is
 * unreadable or that line is empty.
 */
#include "VendorIdentifier.h"

#include <fstream>

#include "GLibPtr.h"

namespace brv::platform {

std::string deriveVendorIdentifier(std::string_view machineId, std::string_view bundleId) {
    GHmacPtr hmac(g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(machineId.data()),
                             machineId.size()));
    g_hmac_update(hmac.get(), reinterpret_cast<const guchar*>(bundleId.data()),
                  static_cast<gssize>(bundleId.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_hmac_get_digest(hmac.get(), digest, &length);
    digest[6] = static_cast<guint8>((digest[6] & 0x0F) | 0x80);  // version 8
    digest[8] = static_cast<guint8>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Only 16 of the 32 digest bytes are used; dashes before bytes 4, 6, 8 and 10 give the
    // 8-4-4-4-12 grouping of hex digits.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> vendorIdentifierFromMachineId(
    std::string_view bundleId, const std::filesystem::path& machineIdFile) {
    std::ifstream in(machineIdFile);
    std::string machineId;
    if (!in || !std::getline(in, machineId) || machineId.empty()) return std::nullopt;
    return deriveVendorIdentifier(machineId, bundleId);
}

}  // namespace brv::platform
