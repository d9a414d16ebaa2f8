/*
 * Opens an application bundle folder, loads its Info.plist into a JSON object and answers
 * questions about the bundle: its identifier, the URL schemes it declares, its desktop entry name
 * and the files it holds. open must succeed first. It stores the canonical folder that
 * pathForResource confines lookups to, and it refuses a bundle whose identifier fails
 * isValidBundleIdentifier.
 */
#include "Bundle.h"

#include <fmt/format.h>
#include <glib.h>

#include "BundleIdentifier.h"
#include "Plist.h"

namespace brv::platform {
namespace fs = std::filesystem;

Result<Bundle> Bundle::open(const fs::path& folder) {
    std::error_code ec;
    // The canonical form resolves links and '..', so the later lexical comparison in
    // pathForResource works on resolved paths on both sides.
    auto canonical = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(canonical)) {
        return Error{1, fmt::format("bundle folder {} not found", folder.string())};
    }
    Bundle bundle;
    bundle.path_ = canonical;
    auto infoPath = canonical / "Info.plist";
    if (fs::exists(infoPath)) {
        auto info = plist::readFile(infoPath);
        // A read error is passed up unchanged; a readable plist whose root is not a dictionary
        // gives error 2.
        if (!info) return info.error();
        if (!info->is_object()) return Error{2, "Info.plist does not hold a dictionary"};
        bundle.info_ = std::move(info->as_object());
    }
    // The identifier names the app's home, its defaults file and its application id: one
    // checked form, safe as a single path component, serves them all.
    const std::string id = bundle.bundleIdentifier();
    if (!isValidBundleIdentifier(id)) {
        return Error{3, fmt::format("the bundle identifier '{}' is not valid: use reverse-DNS "
                                    "elements of letters, digits, '-' and '_', joined by '.'",
                                    id)};
    }
    return bundle;
}

bool Bundle::isValidBundleIdentifier(std::string_view id) {
    // Example: '.app', 'app.' and any id over 255 characters fail here, and 'org..app' fails in
    // the loop on its second dot. A single element without dots, such as 'app', passes.
    if (id.empty() || id.size() > 255 || id.front() == '.' || id.back() == '.') return false;
    char previous = 0;
    for (char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed || (c == '.' && previous == '.')) return false;
        previous = c;
    }
    return true;
}

Result<void> checkBundleIdentifier(std::string_view id) {
    if (Bundle::isValidBundleIdentifier(id)) return {};
    // Same check and error code 3 as Bundle::open, worded for an id typed on the command line.
    return Error{3, fmt::format("the bundle id '{}' is not valid: use reverse-DNS elements of "
                                "letters, digits, '-' and '_' joined by '.', such as "
                                "org.example.app",
                                id)};
}

const boost::json::value* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return info_.if_contains(key);
}

std::string Bundle::desktopEntryFileNameFor(std::string_view bundleId) {
    std::string id(bundleId);
    // Each character outside ASCII letters, digits, '.', '-' and '_' becomes '_', so 'org.my app'
    // gives 'brivane-org.my_app.desktop'.
    for (char& c : id)
        if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_') c = '_';
    return "brivane-" + id + ".desktop";
}

std::string Bundle::bundleIdentifier() const {
    if (auto* id = info_.if_contains("CFBundleIdentifier");
        id && id->is_string() && !id->as_string().empty()) {
        return std::string(id->as_string());
    }
    return path_.filename().string();
}

std::vector<std::string> Bundle::urlSchemes() const {
    std::vector<std::string> schemes;
    const auto* types = objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types || !types->is_array()) return schemes;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (const auto& type : types->as_array()) {
        const auto* list =
            type.is_object() ? type.as_object().if_contains("CFBundleURLSchemes") : nullptr;
        if (!list || !list->is_array()) continue;
        for (const auto& scheme : list->as_array()) {
            // A scheme is letters, digits, "+", "-" and "." after a letter; others are no scheme.
            if (!scheme.is_string() || scheme.as_string().empty()) continue;
            std::string s(scheme.as_string());
            // valid starts from the first-letter test, and the loop can only clear it: '1app' and
            // 'my app' are dropped, while 'web+app' is kept.
            bool valid = isAlpha(s[0]);
            for (char c : s) {
                valid = valid &&
                        (isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
            }
            if (valid) schemes.push_back(s);
        }
    }
    return schemes;
}

bool Bundle::declaresSchemeOf(std::string_view url) const {
    const auto colon = url.find(':');
    // No colon, or a colon at the start, leaves no scheme to compare.
    if (colon == std::string_view::npos || colon == 0) return false;
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::string scheme = lower(url.substr(0, colon));
    // urlSchemes() is rebuilt from the plist on every call.
    for (const auto& declared : urlSchemes())
        if (lower(declared) == scheme) return true;
    return false;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view directory) const {
    if (name.empty()) return std::nullopt;
    std::string file(name);
    if (!type.empty()) {
        // 'html' and '.html' both give name.html.
        if (type.front() != '.') file += '.';
        file += type;
    }
    fs::path candidate = path_;
    // relative_path() drops any root, so an absolute directory or name is looked up below the
    // bundle folder.
    if (!directory.empty()) candidate /= fs::path(directory).relative_path();
    candidate /= fs::path(file).relative_path();
    std::error_code ec;
    auto resolved = fs::canonical(candidate, ec);
    if (ec || !fs::is_regular_file(resolved, ec)) return std::nullopt;
    // The resolved path must still lie below the bundle folder.
    auto rel = resolved.lexically_relative(path_);
    // Example: directory 'www' with name '../../x' resolves above path_, so rel starts with '..'.
    // An empty rel means no relative path between the two exists.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    return resolved;
}

}  // namespace brv::platform
