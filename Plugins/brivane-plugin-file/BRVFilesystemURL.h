#pragma once
// A URL of a file or directory the file plug-in offers to the page,
// brvfile://localhost/<file system>/<path>, parsed once into the file system's name and the
// path inside it. Photo-library URLs ("assets-library:") belong to the file system of that name.
//
// The path is normalised here, once, for every caller: dot segments are resolved after
// percent-decoding, and a path that would leave its file system's root (or holds a NUL) makes
// the URL name no file system at all.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brv {

inline constexpr std::string_view kFilesystemURLScheme = "brvfile";
inline constexpr std::string_view kFilesystemURLHost = "localhost";
inline constexpr std::string_view kAssetsLibraryScheme = "assets-library";

class BRVFilesystemURL;
using BRVFilesystemURLPtr = std::shared_ptr<const BRVFilesystemURL>;

class BRVFilesystemURL {
public:
    // A text that does not parse as a URL gives an object whose three fields are none.
    static BRVFilesystemURLPtr fileSystemURLWithString(std::string_view text);

    // The URL as passed in; none when the text did not parse.
    const std::optional<std::string>& url() const { return url_; }
    // None when the URL is not a file-system URL (or its path leaves the root).
    const std::optional<std::string>& fileSystemName() const { return fileSystemName_; }
    // The path inside the file system: "" for its root, else "/a/b", possibly followed by the
    // URL's query ("?..."). None together with the name.
    const std::optional<std::string>& fullPath() const { return fullPath_; }

    // The path with its dot segments resolved: "" for the root, else "/"-led components joined
    // by "/", empty and "." components dropped. None when a ".." would climb above the root, or
    // when the path holds a NUL.
    static std::optional<std::string> normalizeFullPath(std::string_view path);
    // The components of a path with "." and empty ones dropped and each ".." taking the one
    // before it away. A ".." with nothing before it is dropped when clampAtRoot is set; without
    // it the path has none (it leaves its root).
    static std::optional<std::vector<std::string_view>> resolvedComponents(std::string_view path,
                                                                           bool clampAtRoot);
    // The path up to its first "?".
    static std::string_view stripQueryParametersFromPath(std::string_view path);

    BRVFilesystemURL(std::optional<std::string> url, std::optional<std::string> fileSystemName,
                     std::optional<std::string> fullPath)
        : url_(std::move(url)),
          fileSystemName_(std::move(fileSystemName)),
          fullPath_(std::move(fullPath)) {}

private:
    std::optional<std::string> url_;
    std::optional<std::string> fileSystemName_;
    std::optional<std::string> fullPath_;
};

}  // namespace brv
