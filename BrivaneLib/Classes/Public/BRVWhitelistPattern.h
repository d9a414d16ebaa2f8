#pragma once
// One URL pattern of a whitelist: optional restrictions on the scheme, host, port and path of a
// URL. Matching runs on RE2, so its cost stays linear in the length of the URL whatever the page
// sends.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}  // namespace re2

namespace brv {

class BRVWhitelistPattern {
public:
    // The parts of a URL the patterns look at.
    struct URLParts {
        std::string scheme;               // as written
        std::optional<std::string> host;  // lower-case; none when the URL has no (or an empty) host
        std::optional<long> port;         // only an explicit port
        std::string path;  // percent-decoded, dot segments removed; empty when the URL has none
        std::string encodedHost;  // the host as written in a URL (IPv6 in brackets)

        // None when the text is no URL even after repairing what a browser would repair.
        static std::optional<URLParts> parse(std::string_view url);
    };

    // The expression for a pattern text: every character literal, except that with wildcards
    // each "*" matches any run and a final "/*" also matches the text before that "/". Ends in
    // "$"; applied anchored at the start.
    static std::string regexFromPattern(std::string_view pattern, bool allowWildcards);

    // Each part may be none (or "*", for the path "/*") for no restriction.
    BRVWhitelistPattern(const std::optional<std::string>& scheme,
                        const std::optional<std::string>& host,
                        const std::optional<std::string>& port,
                        const std::optional<std::string>& path);

    bool matches(std::string_view url) const;
    bool matches(const URLParts& url) const;

    // The restrictions; none where the pattern does not restrict.
    const re2::RE2* scheme() const { return scheme_.get(); }
    const re2::RE2* host() const { return host_.get(); }
    std::optional<long> port() const { return port_; }
    const re2::RE2* path() const { return path_.get(); }

private:
    std::shared_ptr<const re2::RE2> scheme_;
    std::shared_ptr<const re2::RE2> host_;
    std::string hostSuffix_;  // the text every matching host ends with, lower-case
    std::optional<long> port_;
    std::shared_ptr<const re2::RE2> path_;
};

}  // namespace brv
