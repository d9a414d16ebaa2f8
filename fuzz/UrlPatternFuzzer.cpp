// URL patterns of config.xml (allow-navigation, allow-intent and access origins) and the URLs they
// are matched against. The input is split at line breaks: the first line is a pattern, the second
// its parts (scheme, host, port and path, split by spaces, "-" for none), the rest URLs. Besides
// the sanitizers it checks what a pattern must never allow:
// - a pattern whose scheme, host, port or path holds no wildcard matches only URLs with exactly
//   that part (letter case aside where it does not count);
// - an entry the grammar does not read at all allows what the empty entry allows (every web URL,
//   as `brivane check` warns), and an empty list allows nothing;
// - the navigation filter answers what its two lists answer.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BRVIntentAndNavigationFilter.h"
#include "BRVPreferences.h"
#include "BRVWhitelist.h"
#include "BRVWhitelistPattern.h"

namespace {
using namespace brv;
using Parts = BRVWhitelistPattern::URLParts;

[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view url) {
    std::fprintf(stderr, "URL pattern fuzzer: %s\n  pattern: %.*s\n  url: %.*s\n", what,
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(url.size()),
                 url.data());
    std::abort();
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::string> part(const std::vector<std::string>& parts, std::size_t i) {
    if (i >= parts.size() || parts[i] == "-") return std::nullopt;
    return parts[i];
}

bool literal(const std::optional<std::string>& text) {
    return text && text->find('*') == std::string::npos;
}

bool allDigits(const std::string& text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A pattern built from its parts: whatever it matches has every literal part it names.
void checkPattern(const std::vector<std::string>& fields, const std::string& url) {
    const auto scheme = part(fields, 0), host = part(fields, 1), port = part(fields, 2),
               path = part(fields, 3);
    const BRVWhitelistPattern pattern(scheme, host, port, path);
    if (!pattern.matches(url)) return;
    const auto parts = Parts::parse(url);
    if (!parts) fail("a URL that does not parse matched", url, url);
    if (literal(scheme) && brv_lowercase(parts->scheme) != brv_lowercase(*scheme)) {
        fail("another scheme matched", *scheme, url);
    }
    if (literal(host)) {
        if (!parts->host || *parts->host != brv_lowercase(*host))
            fail("another host matched", *host, url);
    } else if (host && host->rfind("*.", 0) == 0 && host->find('*', 1) == std::string::npos) {
        const std::string suffix = brv_lowercase(host->substr(2));
        const std::string& got = parts->host ? *parts->host : std::string();
        if (got != suffix && !(got.size() > suffix.size() && got.ends_with("." + suffix))) {
            fail("a host outside the domain matched", *host, url);
        }
    }
    if (port && allDigits(*port) && parts->port != std::stol(*port)) {
        fail("another port matched", *port, url);
    }
    if (literal(path) && *path != "/*" && parts->path != *path)
        fail("another path matched", *path, url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto lines = split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
    const std::string& entry = lines[0];
    const auto fields = lines.size() > 1 ? split(lines[1], ' ') : std::vector<std::string>();
    const BRVWhitelist none({});
    const BRVWhitelist empty({""});
    const BRVWhitelist list({entry});
    const BRVWhitelist intents({"mailto:*", entry});
    const auto problem = BRVWhitelist::entryProblem(entry);
    const bool unread = problem && problem->starts_with("the pattern is not read");
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string& url = lines[i];
        if (none.URLIsAllowed(url, false)) fail("an empty list allowed a URL", "", url);
        const bool allowed = list.URLIsAllowed(url, false);
        if (unread && allowed != empty.URLIsAllowed(url, false)) {
            fail("an entry that is not read differs from the empty one", entry, url);
        }
        if (entry == "*" && !allowed) fail("\"*\" refused a URL", entry, url);
        const auto value = BRVIntentAndNavigationFilter::filterUrl(url, &intents, &list);
        const auto expected = allowed ? NavigationFilterValue::NavigationAllowed
                              : intents.URLIsAllowed(url, false)
                                  ? NavigationFilterValue::IntentAllowed
                                  : NavigationFilterValue::NoneAllowed;
        if (value != expected) fail("the filter does not answer what its lists answer", entry, url);
        checkPattern(fields, url);
    }
    return 0;
}
