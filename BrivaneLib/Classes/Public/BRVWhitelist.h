#pragma once
// A list of URL patterns (the "href" texts of config.xml's access rules) and the check of a URL
// against it. The single entry "*" allows every URL.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BRVWhitelistPattern.h"

namespace brv {

class BRVWhitelist {
public:
    explicit BRVWhitelist(const std::vector<std::string>& array);

    // Four "."-separated parts, each "*" or a decimal number from 0 to 255.
    static bool isIPv4Address(std::string_view externalHost);

    void addWhiteListEntry(const std::string& origWhitelistEntry);
    // Why an entry cannot match what its text says, or none: text the entry grammar does not
    // read (addWhiteListEntry ignores it), an empty entry (it would allow every web URL), a port
    // beyond 65535, or a host with characters no host has.
    static std::optional<std::string> entryProblem(std::string_view entry);
    // scheme: lower-case.
    bool schemeIsAllowed(const std::string& scheme) const;
    // Logs the rejection line when the URL is refused.
    bool URLIsAllowed(std::string_view url) const;
    bool URLIsAllowed(std::string_view url, bool logFailure) const;
    std::string errorStringForURL(std::string_view url) const;

    // None: every URL is allowed.
    const std::optional<std::vector<BRVWhitelistPattern>>& whitelist() const { return whitelist_; }
    // None: every scheme passes the scheme stage.
    const std::optional<std::set<std::string>>& permittedSchemes() const {
        return permittedSchemes_;
    }
    // "%@" stands for the URL.
    const std::string& whitelistRejectionFormatString() const {
        return whitelistRejectionFormatString_;
    }
    void setWhitelistRejectionFormatString(std::string format) {
        whitelistRejectionFormatString_ = std::move(format);
    }

private:
    bool partsAreAllowed(const std::optional<BRVWhitelistPattern::URLParts>& parts,
                         std::string_view url, bool logFailure) const;

    std::optional<std::vector<BRVWhitelistPattern>> whitelist_;
    std::optional<std::set<std::string>> permittedSchemes_;
    std::string whitelistRejectionFormatString_;
};

}  // namespace brv
