#include "BRVWhitelistPattern.h"

#include <re2/re2.h>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <climits>

#include "BRVPreferences.h"

namespace brv {
namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreservedOrSubDelim(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

void appendEscaped(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// A URL text as a browser engine would read it, rewritten in the strict form the URL parser takes:
// surrounding blanks and embedded tabs and line breaks dropped, "\" read as "/" in the path of the
// schemes where browsers do so, and every character the strict form forbids percent-encoded. None
// when there is not even a scheme.
std::optional<std::string> repairURL(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') s += c;
    }

    const std::size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(i > 0 && other)) return std::nullopt;
    }
    const std::string scheme = brv_lowercase(std::string_view(s).substr(0, colon));
    const bool special = scheme == "http" || scheme == "https" || scheme == "ftp" ||
                         scheme == "ws" || scheme == "wss" || scheme == "file";

    // Before the query, "\" separates path segments for the special schemes.
    const std::size_t hierEnd = std::min(s.find_first_of("?#", colon + 1), s.size());
    if (special) {
        for (std::size_t i = colon + 1; i < hierEnd; ++i) {
            if (s[i] == '\\') s[i] = '/';
        }
    }
    // The authority, when there is one, ends at the next "/", "?" or "#". Only its last "@"
    // separates the user information from the host, and only it may hold "[" and "]".
    std::size_t authorityBegin = std::string::npos, authorityEnd = std::string::npos;
    std::size_t lastAt = std::string::npos;
    if (s.compare(colon + 1, 2, "//") == 0) {
        authorityBegin = colon + 3;
        authorityEnd = std::min(s.find_first_of("/?#", authorityBegin), s.size());
        const std::size_t at = s.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        if (at != std::string::npos && at >= authorityBegin && at < authorityEnd) lastAt = at;
    }

    std::string out = s.substr(0, colon + 1);
    out.reserve(s.size() + s.size() / 8);
    bool inFragment = false;
    for (std::size_t i = colon + 1; i < s.size(); ++i) {
        const char c = s[i];
        const bool inAuthority = i >= authorityBegin && i < authorityEnd;
        bool keep = isUnreservedOrSubDelim(c) || c == ':' || c == '/' || c == '?';
        if (c == '@') keep = !inAuthority || i == lastAt;
        if (c == '[' || c == ']') keep = inAuthority;
        if (c == '%') keep = i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2]);
        if (c == '#') {
            keep = !inFragment;
            inFragment = true;
        }
        if (keep) {
            out += c;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::optional<boost::urls::url> parseURL(std::string_view text) {
    if (auto strict = boost::urls::parse_uri(text)) return boost::urls::url(*strict);
    auto repaired = repairURL(text);
    if (!repaired) return std::nullopt;
    if (auto parsed = boost::urls::parse_uri(*repaired)) return boost::urls::url(*parsed);
    return std::nullopt;
}

// The integer value of a text as the configuration reads numbers: leading blanks and one sign
// skipped, then the decimal digits; 0 without digits, saturated at the int range.
long intValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = static_cast<long>(INT_MAX) + 1;
            break;
        }
    }
    if (negative) return value > INT_MAX ? INT_MIN : -value;
    return value > INT_MAX ? INT_MAX : value;
}

// Patterns are matched byte for byte (Latin-1 mode): a URL part that is not valid UTF-8 still
// matches a wildcard, and no Unicode case folding widens a literal. Letter case is handled by
// lower-casing both sides where it does not count.
std::shared_ptr<const re2::RE2> compile(const std::string& regex) {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    return std::make_shared<const re2::RE2>(regex, options);
}

bool matchesFromStart(const re2::RE2& regex, std::string_view text) {
    // A regex that failed to compile matches nothing, so a broken pattern never widens access.
    return regex.ok() && regex.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                                     re2::RE2::ANCHOR_START, nullptr, 0);
}

}  // namespace

std::optional<BRVWhitelistPattern::URLParts> BRVWhitelistPattern::URLParts::parse(
    std::string_view url) {
    auto parsed = parseURL(url);
    if (!parsed) return std::nullopt;
    // A path with "." or ".." segments is where the browser goes once they are resolved.
    parsed->normalize_path();
    URLParts parts;
    parts.scheme = std::string(parsed->scheme());
    if (parsed->has_authority() && !parsed->encoded_host().empty()) {
        parts.host = brv_lowercase(parsed->host_address());
        parts.encodedHost = std::string(parsed->encoded_host());
    }
    if (parsed->has_port() && !parsed->port().empty()) parts.port = intValue(parsed->port());
    parts.path = parsed->path();
    return parts;
}

std::string BRVWhitelistPattern::regexFromPattern(std::string_view pattern, bool allowWildcards) {
    // Everything is escaped (RE2 also escapes "/"), so no pattern text can bring in expression
    // syntax; the escaped "\*" tokens are then the only ones turned back into wildcards.
    const std::string quoted =
        re2::RE2::QuoteMeta(re2::StringPiece(pattern.data(), pattern.size()));
    std::string regex;
    regex.reserve(quoted.size() + 8);
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            if (allowWildcards && quoted[i + 1] == '*') {
                regex += ".*";
            } else {
                regex.append(quoted, i, 2);
            }
            ++i;
        } else {
            regex += quoted[i];
        }
    }
    if (allowWildcards) {
        static constexpr std::string_view kAnyTail = "\\/.*";
        if (regex.size() >= kAnyTail.size() &&
            std::string_view(regex).substr(regex.size() - kAnyTail.size()) == kAnyTail) {
            regex.replace(regex.size() - kAnyTail.size(), kAnyTail.size(), "(\\/.*)?");
        }
    }
    regex += '$';
    return regex;
}

BRVWhitelistPattern::BRVWhitelistPattern(const std::optional<std::string>& scheme,
                                         const std::optional<std::string>& host,
                                         const std::optional<std::string>& port,
                                         const std::optional<std::string>& path) {
    if (scheme && *scheme != "*") {
        scheme_ = compile(regexFromPattern(brv_lowercase(*scheme), false));
    }
    if (host && *host != "*") {
        const std::string lowered = brv_lowercase(*host);
        if (lowered.rfind("*.", 0) == 0) {
            // Any run of name characters ending in a dot may come before the rest.
            hostSuffix_ = lowered.substr(2);
            host_ = compile("([a-z0-9.-]*\\.)?" + regexFromPattern(hostSuffix_, false));
        } else {
            hostSuffix_ = lowered;
            host_ = compile(regexFromPattern(lowered, false));
        }
    }
    if (port && *port != "*") port_ = intValue(*port);
    if (path && *path != "/*") path_ = compile(regexFromPattern(*path, true));
}

bool BRVWhitelistPattern::matches(std::string_view url) const {
    auto parts = URLParts::parse(url);
    return parts && matches(*parts);
}

bool BRVWhitelistPattern::matches(const URLParts& url) const {
    if (scheme_ && !matchesFromStart(*scheme_, brv_lowercase(url.scheme))) return false;
    if (host_) {
        if (!url.host) return false;
        // Names that cannot end right are turned away before the expression reads all of them.
        const std::string_view host = *url.host;
        if (host.size() < hostSuffix_.size() ||
            host.substr(host.size() - hostSuffix_.size()) != hostSuffix_) {
            return false;
        }
        if (!matchesFromStart(*host_, host)) return false;
    }
    if (port_ && url.port != port_) return false;
    if (path_ && !matchesFromStart(*path_, url.path)) return false;
    return true;
}

}  // namespace brv
