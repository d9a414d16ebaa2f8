#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks) over GLib.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brv {

std::string brv_base64Encode(std::span<const std::uint8_t> bytes);
// For encoding in place into another container: an upper bound of the encoded length, and the
// encoder writing into out (room for brv_base64EncodeBound characters), returning the length.
std::size_t brv_base64EncodeBound(std::size_t byteCount);
std::size_t brv_base64EncodeInto(std::span<const std::uint8_t> bytes, char* out);
// None unless the text is strictly standard base64: only the alphabet, a length that is a multiple
// of four, and at most two "=" at the very end. GLib's decoder alone skips stray characters.
std::optional<std::vector<std::uint8_t>> brv_base64Decode(std::string_view text);

}  // namespace brv
