/*
 * URL helpers built on GLib's filename-to-URI conversion and Boost.URL parsing and resolution,
 * plus a percent-encoder driven by a character table.
 */
#include "BRVURL.h"

#include <boost/url.hpp>

#include "Platform/GLibPtr.h"

namespace brv {

std::string brv_fileURL(const std::filesystem::path& path) {
    platform::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    // GLib accepts only absolute paths, so a relative path or a failed conversion gives an empty
    // string rather than none.
    return uri ? std::string(uri.get()) : std::string();
}

std::optional<std::string> brv_urlPath(std::string_view url) {
    auto parsed = boost::urls::parse_uri_reference(url);
    if (!parsed) return std::nullopt;
    // Boost.URL's path() is the decoded form, so "a%20b.html" gives "a b.html".
    return std::string(parsed->path());
}

std::optional<std::string> brv_resolveURL(std::string_view base, std::string_view relative) {
    auto baseUrl = boost::urls::parse_uri(base);
    auto ref = boost::urls::parse_uri_reference(relative);
    if (!baseUrl || !ref) return std::nullopt;
    boost::urls::url out;
    if (!boost::urls::resolve(*baseUrl, *ref, out)) return std::nullopt;
    return std::string(out.buffer());
}

std::string brv_percentEncodePath(std::string_view text) {
    static constexpr std::string_view kAllowed =
        "!$&'()*+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Each byte is checked on its own, so a multi-byte UTF-8 character becomes one escape per
    // byte: "é" gives "%C3%A9" and a space gives "%20".
    for (unsigned char c : text) {
        if (kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low: '?' (0x3F) gives "%3F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace brv
