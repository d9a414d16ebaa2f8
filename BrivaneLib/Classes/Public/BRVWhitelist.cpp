#include "BRVWhitelist.h"

#include <re2/re2.h>

#include "BRVNumbers.h"
#include "BRVPreferences.h"
#include "Platform/Log.h"

namespace brv {
namespace {

// The stand-in scheme of a second lookup for the web schemes: a pattern written with it covers
// http, https, ftp and ftps alike.
constexpr std::string_view kDefaultScheme = "brv-default-scheme";

bool isWebScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

// An entry is read from its start: scheme (with up to two slashes after the colon), host ("*", or
// an optional "*." and a name), port, path; each part optional, the rest of the text ignored.
const re2::RE2& entryGrammar() {
    static const re2::RE2 grammar = [] {
        re2::RE2::Options options;
        options.set_encoding(re2::RE2::Options::EncodingLatin1);
        return re2::RE2(R"(^((\*|[A-Za-z-]+):/?/?)?(((\*\.)?[^*/:]+)|\*)?(:(\d+))?(/.*)?)",
                        options);
    }();
    return grammar;
}

// RE2 leaves an unmatched optional group with null data, which becomes none here, as opposed to an
// empty part.
std::optional<std::string> group(const re2::StringPiece& piece) {
    if (piece.data() == nullptr) return std::nullopt;
    return std::string(piece.data(), piece.size());
}

}  // namespace

BRVWhitelist::BRVWhitelist(const std::vector<std::string>& array)
    : whitelist_(std::vector<BRVWhitelistPattern>()),
      permittedSchemes_(std::set<std::string>()),
      whitelistRejectionFormatString_("ERROR whitelist rejection: url='%@'") {
    for (const auto& entry : array) addWhiteListEntry(entry);
}

bool BRVWhitelist::isIPv4Address(std::string_view externalHost) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = externalHost.find('.', start);
        const std::string_view part = externalHost.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (++parts > 4) return false;
        if (part != "*") {
            if (part.empty()) return false;
            int value = 0;
            for (char c : part) {
                if (c < '0' || c > '9') return false;
                value = value * 10 + (c - '0');
                if (value > 255) return false;
            }
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

void BRVWhitelist::addWhiteListEntry(const std::string& origWhitelistEntry) {
    // After a "*" entry the list is gone, so any later entries are ignored.
    if (!whitelist_) return;
    if (origWhitelistEntry == "*") {
        platform::log("Unlimited access to network resources");
        whitelist_.reset();
        permittedSchemes_.reset();
        return;
    }

    re2::StringPiece groups[9];
    const re2::StringPiece text(origWhitelistEntry);
    // Matching is anchored only at the start, so trailing text is dropped silently. Because every
    // part is optional, nearly any text matches.
    if (!entryGrammar().Match(text, 0, text.size(), re2::RE2::ANCHOR_START, groups, 9)) return;
    std::optional<std::string> scheme = group(groups[2]);
    std::optional<std::string> host = group(groups[3]);
    const std::optional<std::string> port = group(groups[7]);
    const std::optional<std::string> path = group(groups[8]);

    // A "file:" or "content:" entry with no host covers every host.
    if (scheme && !host) {
        const std::string lowered = brv_lowercase(*scheme);
        if (lowered == "file" || lowered == "content") host = "*";
    }
    if (scheme) {
        whitelist_->emplace_back(scheme, host, port, path);
    } else {
        // With no scheme, "site.test" becomes two patterns, one for http and one for https.
        whitelist_->emplace_back("http", host, port, path);
        whitelist_->emplace_back("https", host, port, path);
    }
    // Once the set is gone it stays gone, so a scheme of "*" lets every scheme through the scheme
    // stage.
    if (permittedSchemes_ && scheme) {
        if (*scheme == "*") {
            permittedSchemes_.reset();
        } else {
            // The scheme stage compares lower-case schemes, as every other scheme test does.
            permittedSchemes_->insert(brv_lowercase(*scheme));
        }
    }
}

std::optional<std::string> BRVWhitelist::entryProblem(std::string_view entry) {
    if (entry == "*") return std::nullopt;
    if (entry.empty()) return "an empty pattern allows every http and https URL";
    re2::StringPiece groups[9];
    const re2::StringPiece text(entry.data(), entry.size());
    if (!entryGrammar().Match(text, 0, text.size(), re2::RE2::ANCHOR_START, groups, 9) ||
        groups[0].size() == 0) {
        return "the pattern is not read as a URL pattern at all";
    }
    if (groups[0].size() < entry.size()) {
        return "only \"" + std::string(groups[0].data(), groups[0].size()) +
               "\" is read: the rest, \"" + std::string(entry.substr(groups[0].size())) +
               "\", is ignored (a \"*\" may only stand for the whole host, or start it as \"*.\")";
    }
    if (const auto port = group(groups[7]);
        port && brv_parseInteger<long>(*port).value_or(65536) > 65535) {
        return "port " + *port + " is beyond 65535";
    }
    if (const auto host = group(groups[3])) {
        for (unsigned char c : *host) {
            if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == '\\' || c == '^' || c == '`' ||
                c == '{' || c == '|' || c == '}' || c == '#' || c == '?' || c == 0x7f) {
                return "the host \"" + *host + "\" has characters no host has";
            }
        }
    }
    return std::nullopt;
}

bool BRVWhitelist::schemeIsAllowed(const std::string& scheme) const {
    if (isWebScheme(scheme)) return true;
    // With no scheme set, any scheme passes.
    return !permittedSchemes_ || permittedSchemes_->count(scheme) > 0;
}

bool BRVWhitelist::URLIsAllowed(std::string_view url) const {
    return URLIsAllowed(url, true);
}

bool BRVWhitelist::URLIsAllowed(std::string_view url, bool logFailure) const {
    if (!whitelist_) return true;
    return partsAreAllowed(BRVWhitelistPattern::URLParts::parse(url), url, logFailure);
}

bool BRVWhitelist::partsAreAllowed(const std::optional<BRVWhitelistPattern::URLParts>& parts,
                                   std::string_view url, bool logFailure) const {
    if (!whitelist_) return true;
    auto refuse = [&] {
        if (logFailure) platform::log(errorStringForURL(url));
        return false;
    };
    // What no browser would read as a URL is never allowed.
    if (!parts) return refuse();
    // The scheme is lower-cased before both stages, to match the lower-cased set and patterns.
    const std::string scheme = brv_lowercase(parts->scheme);
    if (!schemeIsAllowed(scheme)) return refuse();

    if (isWebScheme(scheme)) {
        // The same host and path under the stand-in scheme (port, query and fragment dropped).
        BRVWhitelistPattern::URLParts standIn;
        standIn.scheme = std::string(kDefaultScheme);
        standIn.host = parts->host;
        standIn.encodedHost = parts->encodedHost;
        standIn.path = parts->path;
        // The inner call logs nothing, so a miss falls through to the ordinary patterns. Its
        // scheme is not a web scheme, so it does not recurse again.
        if (partsAreAllowed(standIn, url, false)) return true;
    }
    for (const auto& pattern : *whitelist_) {
        if (pattern.matches(*parts)) return true;
    }
    return refuse();
}

std::string BRVWhitelist::errorStringForURL(std::string_view url) const {
    std::string text = whitelistRejectionFormatString_;
    // Only the first "%@" is replaced.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, url);
    return text;
}

}  // namespace brv
