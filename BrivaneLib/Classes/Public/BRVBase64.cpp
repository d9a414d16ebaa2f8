/*
 * Encodes through GLib's step functions straight into a caller's buffer, without line breaks.
 * Decoding first checks the strict format, because GLib's decoder would skip stray characters on
 * its own.
 */
#include "BRVBase64.h"

#include <glib.h>

namespace brv {
namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

// The step functions write straight into the caller's buffer; sizes as GLib documents them.
std::size_t brv_base64EncodeBound(std::size_t byteCount) {
    // Worked example: 4 bytes give (1 + 1) * 4 + 4 + 5 = 17 characters of room.
    return (byteCount / 3 + 1) * 4 + 4 + 5;
}

std::size_t brv_base64EncodeInto(std::span<const std::uint8_t> bytes, char* out) {
    gint state = 0;
    gint save = 0;
    // FALSE turns off line breaking, so the output is one unbroken run.
    gsize written = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, out, &state, &save);
    written += g_base64_encode_close(FALSE, out + written, &state, &save);
    return written;
}

std::string brv_base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out(brv_base64EncodeBound(bytes.size()), '\0');
    out.resize(brv_base64EncodeInto(bytes, out.data()));
    return out;
}

std::optional<std::vector<std::uint8_t>> brv_base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Counts up to three trailing "=". Three, as in "A===", fails the next check.
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2) return std::nullopt;
    // Empty text passes every check and yields an empty vector.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) return std::nullopt;
    }
    // An 8-character text gets a 9-byte buffer, which is then cut to the count GLib reports, at
    // most 6.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    gsize written = g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save);
    out.resize(written);
    return out;
}

}  // namespace brv
