#pragma once
// URL helpers shared by the host: file URLs, relative resolution and percent-encoding.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brv {

// "file:///..." for an absolute path.
std::string brv_fileURL(const std::filesystem::path& path);
// The path of a URL or relative reference, percent-decoded; none when the text is no URL.
std::optional<std::string> brv_urlPath(std::string_view url);
// `relative` resolved against `base` (RFC 3986); none when either is malformed.
std::optional<std::string> brv_resolveURL(std::string_view base, std::string_view relative);
// Percent-encodes every character outside the set allowed in a URL path.
std::string brv_percentEncodePath(std::string_view text);
// Percent-encodes every byte that is not in `allowed`.
std::string brv_percentEncode(std::string_view text, std::string_view allowed);

}  // namespace brv
