// File-system URLs and full paths from the page -> native paths. Whatever the input, a native
// path that comes out lies inside the file system's root, holds no "." or ".." component, and a
// byte range read from a Range header lies inside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "BRVFilesystemURL.h"
#include "BRVFilesystemURLProtocol.h"
#include "BRVLocalFilesystem.h"

namespace {

using brv::BRVFilesystemURL;
using brv::BRVLocalFilesystem;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view got) {
    std::fprintf(stderr, "%s\n  input: %.*s\n  got: %.*s\n", what, static_cast<int>(input.size()),
                 input.data(), static_cast<int>(got.size()), got.data());
    std::abort();
}

void checkInside(const BRVLocalFilesystem& fs, const std::optional<std::string>& native,
                 std::string_view input) {
    if (!native) return;
    const std::string& root = fs.fsRoot();
    const std::string& path = *native;
    if (path != root && !(path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/')) {
        fail("native path outside its root", input, path);
    }
    if (path.find('\0') != std::string::npos) fail("NUL in native path", input, path);
    std::size_t start = root.size();
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start + 1), path.size());
        const auto component = std::string_view(path).substr(start + 1, end - start - 1);
        if (component.empty() || component == "." || component == "..") {
            fail("dot or empty component in native path", input, path);
        }
        start = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const BRVLocalFilesystem fileSystems[] = {
        {"persistent", "/home/u/Documents"},
        {"temporary", "/home/u/tmp"},
    };
    auto url = BRVFilesystemURL::fileSystemURLWithString(input);
    if (url->fileSystemName() && !url->fullPath()) fail("a name without a full path", input, "");
    for (const auto& fs : fileSystems) {
        // As a URL, as a full path, and as a path asked for below a directory.
        if (url->fullPath()) checkInside(fs, fs.filesystemPathForFullPath(*url->fullPath()), input);
        checkInside(fs, fs.filesystemPathForFullPath(input), input);
        const auto joined = BRVLocalFilesystem::normalizePath("/dir/" + std::string(input));
        checkInside(fs, fs.filesystemPathForFullPath(joined), input);
        // A native path mapped to a full path and back stays where it was.
        if (auto full = fs.fullPathForFileSystemPath(input)) {
            auto back = fs.filesystemPathForFullPath(*full);
            checkInside(fs, back, input);
            // A "?" in a name starts the query part once it is in a URL (a name such as
            // "..?x" then reads as ".." and is refused), so only "?"-free paths must come back.
            auto url2 = fs.URLforFullPath(*full);
            if (url2 && url2->fullPath()) {
                checkInside(fs, fs.filesystemPathForFullPath(*url2->fullPath()), input);
            } else if (full->find('?') == std::string::npos) {
                fail("no URL for a full path", input, *full);
            }
        }
    }
    for (std::int64_t fileSize : {0, 1, 10, 1 << 20}) {
        if (auto range = brv::brv_parseByteRange(input, fileSize)) {
            const bool unsatisfiable = range->first > range->second;
            if (!unsatisfiable && (range->first < 0 || range->second >= fileSize)) {
                fail("byte range outside the file", input, std::to_string(range->first));
            }
        }
    }
    return 0;
}
