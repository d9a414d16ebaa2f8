/*
 * Turns "brvfile:" and "assets-library:" URL text into a file-system name and a path inside it.
 * The path is normalised once here, so later code can map it under a root as it stands.
 * fileSystemURLWithString uses normalizeFullPath, which calls resolvedComponents with clamping
 * off. A path that would climb above its root therefore drops the name, and the URL names no file
 * system.
 */
#include "BRVFilesystemURL.h"

#include <boost/url.hpp>

namespace brv {

// With no "?", find gives npos and substr keeps the whole path.
std::string_view BRVFilesystemURL::stripQueryParametersFromPath(std::string_view path) {
    return path.substr(0, path.find('?'));
}

std::optional<std::vector<std::string_view>> BRVFilesystemURL::resolvedComponents(
    std::string_view path, bool clampAtRoot) {
    // The kept views point into path, so the caller's string must outlive the result.
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // The loop runs while start <= size so the component after the last slash is still visited.
    // For example, "/a/../b" visits "", "a", "..", "b" and keeps only ["b"].
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto component = path.substr(start, end - start);
        if (component == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            } else if (!clampAtRoot) {
                return std::nullopt;
            }
        } else if (!component.empty() && component != ".") {
            kept.push_back(component);
        }
        start = end + 1;
    }
    return kept;
}

std::optional<std::string> BRVFilesystemURL::normalizeFullPath(std::string_view path) {
    // A NUL anywhere makes the path invalid, the same as a climb above the root.
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    auto components = resolvedComponents(path, false);
    if (!components) return std::nullopt;
    // An empty component list leaves out as "", which stands for the root.
    std::string out;
    for (auto component : *components) {
        out += '/';
        out += component;
    }
    return out;
}

BRVFilesystemURLPtr BRVFilesystemURL::fileSystemURLWithString(std::string_view text) {
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed)
        return std::make_shared<BRVFilesystemURL>(std::nullopt, std::nullopt, std::nullopt);
    const auto& url = *parsed;
    std::optional<std::string> name;
    std::optional<std::string> fullPath;
    if (url.scheme() == kFilesystemURLScheme && url.has_authority() &&
        url.encoded_host() == kFilesystemURLHost) {
        // path() is percent-decoded, so an encoded "%2E%2E" is already ".." when normalisation
        // sees it.
        std::string path = url.path();
        auto segments = url.segments();
        // The first path segment names the file system ("brvfile://localhost/" names none).
        if (!segments.empty() && !(*segments.begin()).empty()) name = *segments.begin();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // The query is kept still encoded and rides along after the path.
        if (url.has_query()) {
            path += '?';
            path += url.encoded_query();
        }
        // The second slash ends the name: for "/temporary/a/b" slash is 10 and rest is "/a/b". For
        // "/temporary" there is none, and rest is "", the root.
        const auto slash = path.size() > 1 ? path.find('/', 1) : std::string::npos;
        std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
        // Normalised once, here: everything downstream maps this path under a root as it is.
        const auto cut = rest.find('?');
        // Only the part before the query is normalised; the query is reattached unchanged.
        auto normal = normalizeFullPath(std::string_view(rest).substr(0, cut));
        if (normal) {
            fullPath = *normal + (cut == std::string::npos ? std::string() : rest.substr(cut));
        } else {
            // A path leaving the root drops the name, so name and fullPath are none together.
            name.reset();
        }
    } else if (url.scheme() == kAssetsLibraryScheme) {
        name = std::string(kAssetsLibraryScheme);
        const std::string_view absolute = url.buffer();
        // Skips the scheme and the two characters after it; min keeps a shorter text from throwing
        // and gives "".
        fullPath = std::string(
            absolute.substr(std::min(absolute.size(), kAssetsLibraryScheme.size() + 2)));
    }
    return std::make_shared<BRVFilesystemURL>(std::string(text), std::move(name),
                                              std::move(fullPath));
}

}  // namespace brv
