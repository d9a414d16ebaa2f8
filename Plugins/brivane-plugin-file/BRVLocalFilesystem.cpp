/*
 * Serves the page's file API from one directory tree on local disk, answering with plugin results
 * or callbacks. Each operation turns the page's full path into a native path under fsRoot_,
 * through one of two routes. filesystemPathForFullPath and then realPathForFullPath resolve links,
 * confined by platform::realPathInside. itemPathForFullPath resolves only the parent folder, so a
 * link at the end is acted on itself. Files are opened through openInside with the same root,
 * readOnly_ is checked before anything is changed, and the entries returned to the page are all
 * built by makeEntryForPath.
 */
#include "BRVLocalFilesystem.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "BRVLocalStorage.h"
#include "BRVURL.h"
#include "Platform/ConfinedPath.h"
#include "Platform/GLibPtr.h"
#include "Platform/Log.h"

namespace brv {
namespace fs = std::filesystem;
using platform::logf;

namespace {

// Key looked up in the object given to setMetadataForURL; its bool or number value sets the
// skip-backup attribute.
constexpr const char* kBackupKey = "com.apple.MobileBackup";

// Failures reported to the page with status IOError and a file error code.
BRVPluginResultPtr ioError(FileErrorCode code) {
    return brv_fileError(PluginResultStatus::IOError, code);
}

// Success whose message is one entry or metadata object.
BRVPluginResultPtr okEntry(boost::json::object entry) {
    return BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                std::move(entry));
}

// stat(2) that follows links; none when nothing is there.
std::optional<struct stat> statPath(const std::string& path) {
    // Zeroed, so no field is left uninitialised when stat fails.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

// Uses lstat, so a dangling link counts as present; used where the link itself is removed, moved
// or checked.
bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::optional<struct stat>& st) {
    return st && S_ISDIR(st->st_mode);
}

// False both for an empty folder and when the path cannot be opened as a folder, so a plain file
// also gives false.
bool directoryHasItems(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    return !ec && it != fs::directory_iterator();
}

// The last component of a path with its query cut: "/" for "/", "" for "".
std::string lastPathComponent(std::string_view path) {
    if (path.empty()) return {};
    // Trailing slashes are skipped first: "a/b//" ends at index 2, leaving "a/b", whose last slash
    // at 1 gives "b". A path of only slashes has no such character and gives "/".
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return "/";
    path = path.substr(0, end + 1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Copy and move failures in the page's codes.
FileErrorCode copyMoveError(int error) {
    // Anything not listed, such as EEXIST or ENOTEMPTY, becomes InvalidModification.
    switch (error) {
        case EIO:
        case EFBIG:
            return FileErrorCode::NotReadable;
        case ENOSPC:
        case EDQUOT:
            return FileErrorCode::QuotaExceeded;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileErrorCode::NoModificationAllowed;
        default:
            return FileErrorCode::InvalidModification;
    }
}

// Owns one descriptor and closes it when the scope ends; -1 marks a failed open. Copying is
// deleted so the descriptor is closed exactly once.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Writes everything, going on after short writes; 0 or the errno that stopped it.
int writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that accepts nothing is taken as a full disk; without this the loop could spin
        // forever.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

BRVLocalFilesystem::BRVLocalFilesystem(std::string name, std::string root, bool readOnly)
    : fsRoot_(std::move(root)), readOnly_(readOnly) {
    while (fsRoot_.size() > 1 && fsRoot_.back() == '/') fsRoot_.pop_back();
    // The loop above trims trailing slashes so root and full path join with one separator:
    // "/data/" becomes "/data", and "///" stops at "/".
    setName(std::move(name));
}

std::string BRVLocalFilesystem::normalizePath(std::string_view path) {
    // A leading slash is kept only if the input had one; the components are then joined with
    // single slashes.
    std::string out = !path.empty() && path.front() == '/' ? "/" : "";
    const auto components = BRVFilesystemURL::resolvedComponents(path, true);
    for (std::size_t i = 0; i < components->size(); ++i) {
        if (i > 0) out += '/';
        out += (*components)[i];
    }
    return out;
}

// The query is cut off and the path normalized; none when normalizeFullPath refuses it. With root
// "/data", "/a/b" becomes "/data/a/b". With root "/" the path is used as is, and an empty one
// becomes "/".
std::optional<std::string> BRVLocalFilesystem::filesystemPathForFullPath(
    std::string_view fullPath) const {
    auto relative = BRVFilesystemURL::normalizeFullPath(
        BRVFilesystemURL::stripQueryParametersFromPath(fullPath));
    if (!relative) return std::nullopt;
    if (fsRoot_ == "/") return relative->empty() ? "/" : *relative;
    return fsRoot_ + *relative;
}

std::optional<std::string> BRVLocalFilesystem::fullPathForFileSystemPath(
    std::string_view path) const {
    // Inverse of filesystemPathForFullPath: only absolute native paths are accepted.
    if (path.empty() || path.front() != '/') return std::nullopt;
    auto normal = BRVFilesystemURL::normalizeFullPath(path);
    if (!normal) return std::nullopt;
    // Under root "/" the leading slash is dropped: "/a/b" gives "a/b".
    if (fsRoot_ == "/") return normal->empty() ? std::string() : normal->substr(1);
    // Matches only at a component boundary. With root "/data", "/data" gives "", "/data/ab" gives
    // "/ab", and "/database" gives none because index 5 holds 'b', not '/'.
    auto below = [&normal](const std::string& root) -> std::optional<std::string> {
        if (*normal == root) return std::string();
        if (normal->size() > root.size() && normal->compare(0, root.size(), root) == 0 &&
            (*normal)[root.size()] == '/') {
            return normal->substr(root.size());
        }
        return std::nullopt;
    };
    if (auto fullPath = below(fsRoot_)) return fullPath;
    // Native paths with links resolved (the real root differs when the home lies behind a link).
    std::error_code ec;
    // Second try against the root with links resolved, for native paths that were themselves
    // resolved; skipped when canonical fails or the root has no links.
    const std::string realRoot = fs::canonical(fsRoot_, ec).string();
    if (ec || realRoot == fsRoot_) return std::nullopt;
    return below(realRoot);
}

std::optional<std::string> BRVLocalFilesystem::realPathForFullPath(
    std::string_view fullPath) const {
    auto native = filesystemPathForFullPath(fullPath);
    if (!native) return std::nullopt;
    // None whenever platform::realPathInside returns none for this root.
    auto real = platform::realPathInside(*native, fsRoot_);
    if (!real) return std::nullopt;
    return real->string();
}

std::optional<std::string> BRVLocalFilesystem::itemPathForFullPath(
    std::string_view fullPath) const {
    auto native = filesystemPathForFullPath(fullPath);
    if (!native) return std::nullopt;
    const fs::path path(*native);
    // The root itself, or a path without a separate parent and name, has no parent to resolve, so
    // the fully resolved path is used.
    if (*native == fsRoot_ || !path.has_parent_path() || !path.has_filename()) {
        return realPathForFullPath(fullPath);
    }
    // Only the parent is resolved inside the root; the last name is appended as written, so a link
    // there names the link, not its target.
    auto folder = platform::realPathInside(path.parent_path(), fsRoot_);
    if (!folder) return std::nullopt;
    return (*folder / path.filename()).string();
}

int BRVLocalFilesystem::openInside(const std::string& realPath, int flags, mode_t mode) const {
    // Every open passes fsRoot_, so opens go through platform::openInside with this root.
    return platform::openInside(fsRoot_, realPath, flags, mode);
}

BRVFilesystemURLPtr BRVLocalFilesystem::URLforFullPath(
    const std::optional<std::string>& fullPath) const {
    if (!fullPath) return nullptr;
    std::string text = "brvfile://localhost/" + brv_percentEncodePath(name());
    if (fullPath->empty() || fullPath->front() != '/') text += '/';
    text += brv_percentEncodePath(*fullPath);
    return BRVFilesystemURL::fileSystemURLWithString(text);
}

std::optional<std::string> BRVLocalFilesystem::filesystemPathForURL(const BRVFilesystemURL& url) {
    if (!url.fullPath()) return std::nullopt;
    // Goes through realPathForFullPath, so links along the path are resolved.
    return realPathForFullPath(*url.fullPath());
}

BRVFilesystemURLPtr BRVLocalFilesystem::URLforFilesystemPath(const std::string& path) {
    auto fullPath = fullPathForFileSystemPath(path);
    if (!fullPath) return nullptr;
    return URLforFullPath(fullPath);
}

// name comes from the path with its query cut. A directory's fullPath and nativeURL get a trailing
// '/'. For nativeURL the disk is checked with stat, not the isDirectory argument. The transformer,
// when set, is applied last, and nativeURL stays empty when the path cannot be mapped.
boost::json::object BRVLocalFilesystem::makeEntryForPath(const std::string& fullPath,
                                                         bool isDirectory) {
    boost::json::object entry;
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["name"] = lastPathComponent(BRVFilesystemURL::stripQueryParametersFromPath(fullPath));
    std::string shown = fullPath;
    if (isDirectory && (shown.empty() || shown.back() != '/')) shown += '/';
    entry["fullPath"] = shown;
    entry["filesystemName"] = name();
    std::string nativeURL;
    if (auto native = filesystemPathForFullPath(fullPath)) {
        nativeURL = brv_fileURL(*native);
        if (brv::isDirectory(statPath(*native)) && !nativeURL.empty() && nativeURL.back() != '/') {
            nativeURL += '/';
        }
        if (urlTransformer()) nativeURL = urlTransformer()(nativeURL);
    }
    entry["nativeURL"] = nativeURL;
    return entry;
}

std::optional<boost::json::object> BRVLocalFilesystem::makeEntryForLocalURL(
    const BRVFilesystemURL& url) {
    auto native = filesystemPathForURL(url);
    if (!native) return std::nullopt;
    // stat follows links, so a link to a folder yields a directory entry; nothing there gives
    // none.
    auto st = statPath(*native);
    if (!st) return std::nullopt;
    return makeEntryForPath(*url.fullPath(), S_ISDIR(st->st_mode));
}

BRVPluginResultPtr BRVLocalFilesystem::entryForLocalURI(const BRVFilesystemURL& url) {
    auto entry = makeEntryForLocalURL(url);
    if (!entry) return ioError(FileErrorCode::NotFound);
    return okEntry(std::move(*entry));
}

BRVPluginResultPtr BRVLocalFilesystem::getFileForURL(
    const BRVFilesystemURL& url, const std::optional<std::string>& requestedPath,
    const boost::json::object& options) {
    // Options count as set when they hold true or a nonzero number; a missing key or any other
    // type counts as false.
    auto flag = [&options](const char* key) {
        auto it = options.find(key);
        if (it == options.end()) return false;
        if (it->value().is_bool()) return it->value().get_bool();
        if (it->value().is_number()) return it->value().to_number<double>() != 0;
        return false;
    };
    const bool create = flag("create");
    const bool exclusive = flag("exclusive");
    const bool wantDirectory = flag("getDir");
    // A colon anywhere in the requested name is refused as an encoding error, as is a missing name
    // or URL path.
    if (!requestedPath || requestedPath->find(':') != std::string::npos || !url.fullPath()) {
        return ioError(FileErrorCode::Encoding);
    }
    // The requested name is appended to this URL's full path with its query cut, then normalized.
    const std::string joined =
        std::string(BRVFilesystemURL::stripQueryParametersFromPath(*url.fullPath())) + "/" +
        *requestedPath;
    const std::string fullPath = normalizePath(joined);
    auto native = realPathForFullPath(fullPath);
    if (!native) return ioError(FileErrorCode::NotFound);
    const auto st = statPath(*native);
    const bool exists = st.has_value();
    const bool existsAsDirectory = brv::isDirectory(st);

    // Existing item with create unset must match the kind asked for. With create set and exclusive
    // unset there is no kind check, and the entry reports the kind that was asked for.
    if (exists && !create && existsAsDirectory != wantDirectory) {
        return ioError(FileErrorCode::TypeMismatch);
    }
    if (!exists && !create) return ioError(FileErrorCode::NotFound);
    if (exists && create && exclusive) return ioError(FileErrorCode::PathExists);
    if (!exists && create) {
        if (readOnly_) return ioError(FileErrorCode::NoModificationAllowed);
        if (wantDirectory) {
            // Folders are created one level deep with mkdir, so a missing parent fails here as
            // Abort.
            if (::mkdir(native->c_str(), 0755) != 0) {
                logf("error creating directory: {}", std::strerror(errno));
                return ioError(FileErrorCode::Abort);
            }
        } else {
            // O_EXCL makes creation fail if something appeared since the stat. The new empty file
            // is closed at once when fd leaves scope.
            Fd fd(openInside(*native, O_WRONLY | O_CREAT | O_EXCL, 0644));
            if (fd.fd < 0) return ioError(FileErrorCode::Abort);
        }
    }
    return okEntry(makeEntryForPath(fullPath, wantDirectory));
}

// Parent of a full path, found by cutting at the last slash: "/a/b" gives "/a", and "/a", "/" or
// "" give "", the root, which is its own parent.
BRVPluginResultPtr BRVLocalFilesystem::getParentForURL(const BRVFilesystemURL& url) {
    if (!url.fullPath()) return ioError(FileErrorCode::NotFound);
    std::string path(BRVFilesystemURL::stripQueryParametersFromPath(*url.fullPath()));
    std::string parent;
    if (!path.empty()) {
        auto slash = path.rfind('/');
        parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    auto native = realPathForFullPath(parent);
    if (!native) return ioError(FileErrorCode::NotFound);
    auto st = statPath(*native);
    if (!st) return ioError(FileErrorCode::NotFound);
    return okEntry(makeEntryForPath(parent, S_ISDIR(st->st_mode)));
}

// Needs the key with a bool or number value, a mapped path and a writable file system; a nonzero
// number means skip. lstat is used, so a dangling link still gets the attribute call.
BRVPluginResultPtr BRVLocalFilesystem::setMetadataForURL(const BRVFilesystemURL& url,
                                                         const boost::json::object* object) {
    const boost::json::value* value = object ? object->if_contains(kBackupKey) : nullptr;
    auto native = filesystemPathForURL(url);
    if (!value || !(value->is_number() || value->is_bool()) || !native || readOnly_) {
        return BRVPluginResult::resultWithStatus(PluginResultStatus::Error);
    }
    const bool skip = value->is_bool() ? value->get_bool() : value->to_number<double>() != 0;
    if (!existsNoFollow(*native) ||
        !BRVLocalStorage::addSkipBackupAttributeToItemAtURL(*native, skip)) {
        return BRVPluginResult::resultWithStatus(PluginResultStatus::Error);
    }
    return BRVPluginResult::resultWithStatus(PluginResultStatus::Ok);
}

// remove_all deletes whole trees. If it reports no error yet something remains at the path,
// io_error is set so the caller hears Abort rather than success.
BRVPluginResultPtr BRVLocalFilesystem::doRemove(const std::string& path) {
    if (readOnly_) return ioError(FileErrorCode::NoModificationAllowed);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec && existsNoFollow(path)) ec = std::make_error_code(std::errc::io_error);
    if (!ec) return BRVPluginResult::resultWithStatus(PluginResultStatus::Ok);
    logf("error removing filesystem entry at {}: {}", path, ec.message());
    switch (ec.value()) {
        case ENOENT:
            return ioError(FileErrorCode::NotFound);
        case EACCES:
        case EPERM:
        case EROFS:
            return ioError(FileErrorCode::NoModificationAllowed);
        default:
            return ioError(FileErrorCode::Abort);
    }
}

// Uses the item path and lstat, so a link to a folder is removed as a link and is not checked for
// contents. Only a real folder with items is refused.
BRVPluginResultPtr BRVLocalFilesystem::removeFileAtURL(const BRVFilesystemURL& url) {
    auto native = url.fullPath() ? itemPathForFullPath(*url.fullPath()) : std::nullopt;
    if (!native || !existsNoFollow(*native)) return ioError(FileErrorCode::NotFound);
    struct stat st {};
    ::lstat(native->c_str(), &st);
    if (S_ISDIR(st.st_mode) && directoryHasItems(*native)) {
        return ioError(FileErrorCode::InvalidModification);
    }
    return doRemove(*native);
}

BRVPluginResultPtr BRVLocalFilesystem::recursiveRemoveFileAtURL(const BRVFilesystemURL& url) {
    // A link is removed itself (its target is left alone), and nothing is not "removed".
    auto native = url.fullPath() ? itemPathForFullPath(*url.fullPath()) : std::nullopt;
    // Goes straight to doRemove, so folders are removed with all their contents.
    if (!native || !existsNoFollow(*native)) return ioError(FileErrorCode::NotFound);
    return doRemove(*native);
}

// Each child is mapped back to a full path; children that map to none are left out of the list.
// Kind uses stat, so links to folders are listed as directories.
BRVPluginResultPtr BRVLocalFilesystem::readEntriesAtURL(const BRVFilesystemURL& url) {
    auto native = filesystemPathForURL(url);
    if (!native) return ioError(FileErrorCode::NotFound);
    std::error_code ec;
    fs::directory_iterator it(*native, ec);
    if (ec) return ioError(FileErrorCode::NotFound);
    boost::json::array entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // Under "/" a separator is not doubled.
        const std::string path = *native == "/" ? "/" + it->path().filename().string()
                                                : *native + "/" + it->path().filename().string();
        auto fullPath = fullPathForFileSystemPath(path);
        if (!fullPath) continue;
        entries.push_back(makeEntryForPath(*fullPath, brv::isDirectory(statPath(path))));
    }
    return BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok,
                                                           std::move(entries));
}

BRVPluginResultPtr BRVLocalFilesystem::truncateFileAtURL(const BRVFilesystemURL& url,
                                                         std::uint64_t atPosition) {
    auto native = filesystemPathForURL(url);
    // Read-only is checked first, so a read-only file system refuses even a path that does not
    // exist.
    if (readOnly_) return ioError(FileErrorCode::NoModificationAllowed);
    // A file that is not there, or not a file, is said so rather than "cut to 0".
    if (!native) return ioError(FileErrorCode::NotFound);
    // Positions beyond what off_t holds would wrap when cast, so they are refused.
    if (atPosition > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return ioError(FileErrorCode::InvalidModification);
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer-side peer; only regular
    // files pass the fstat check below.
    Fd fd(openInside(*native, O_WRONLY | O_NONBLOCK));
    struct stat st {};
    if (fd.fd < 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ELOOP:
                return ioError(FileErrorCode::NotFound);
            case EACCES:
            case EPERM:
            case EROFS:
                return ioError(FileErrorCode::NoModificationAllowed);
            default:  // a folder (EISDIR), a FIFO without reader (ENXIO), a device
                return ioError(FileErrorCode::TypeMismatch);
        }
    }
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return ioError(FileErrorCode::TypeMismatch);
    }
    // ftruncate also extends a file with zero bytes when the position lies past its end.
    if (::ftruncate(fd.fd, static_cast<off_t>(atPosition)) != 0) {
        switch (errno) {
            case ENOSPC:
            case EDQUOT:
                return ioError(FileErrorCode::QuotaExceeded);
            case EFBIG:  // beyond what the volume holds in one file
            case EINVAL:
                return ioError(FileErrorCode::InvalidModification);
            default:
                return ioError(FileErrorCode::Abort);
        }
    }
    // The length is read back from the file; a failed lseek (-1) is reported as 0. The fsync
    // result is not checked.
    const std::int64_t length = ::lseek(fd.fd, 0, SEEK_END);
    ::fsync(fd.fd);
    // The real length, not cut to 32 bits.
    return BRVPluginResult::resultWithStatusMessageAsNSInteger(PluginResultStatus::Ok,
                                                               std::max<std::int64_t>(0, length));
}

BRVPluginResultPtr BRVLocalFilesystem::writeToFileAtURL(const BRVFilesystemURL& url,
                                                        std::span<const std::uint8_t> withData,
                                                        bool append) {
    auto native = filesystemPathForURL(url);
    if (!native) return brv_fileError(PluginResultStatus::Error, FileErrorCode::NotFound);
    if (readOnly_) return ioError(FileErrorCode::NoModificationAllowed);
    // Empty data returns 0 before any open, so no file is created and an existing one is not
    // truncated.
    if (withData.empty()) {
        return BRVPluginResult::resultWithStatusMessageAsDouble(PluginResultStatus::Ok, 0);
    }
    // O_APPEND adds at the end; otherwise O_TRUNC empties the file before writing. Non-regular
    // targets are refused after the open.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
    Fd fd(openInside(*native, flags, 0644));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return brv_fileError(PluginResultStatus::Error, FileErrorCode::InvalidModification);
    }
    if (int error = writeAll(fd.fd, withData)) {
        // A full disk is said so, never reported as a complete write.
        return brv_fileError(PluginResultStatus::Error, error == ENOSPC || error == EDQUOT
                                                            ? FileErrorCode::QuotaExceeded
                                                            : FileErrorCode::InvalidModification);
    }
    // Reports the whole data length, since writeAll only returns 0 after writing every byte.
    return BRVPluginResult::resultWithStatusMessageAsNSInteger(
        PluginResultStatus::Ok, static_cast<std::int64_t>(withData.size()));
}

void BRVLocalFilesystem::readFileAtURL(const BRVFilesystemURL& url, std::int64_t start,
                                       std::int64_t end, ReadCallback callback) {
    auto native = filesystemPathForURL(url);
    std::optional<std::string> mime =
        native ? getMimeTypeFromPath(*native) : std::optional<std::string>();
    if (!mime) mime = "*/*";
    std::shared_ptr<BRVBytes> bytes;
    if (native) {
        // Regular files only: a FIFO or a device would never end.
        Fd fd(openInside(*native, O_RDONLY | O_NONBLOCK));
        struct stat st {};
        if (fd.fd >= 0 && ::fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const std::int64_t first = std::max<std::int64_t>(0, start);
            const std::int64_t size = st.st_size;
            // A negative end means to end of file. Example: size 100, start 90, end 200 gives 110,
            // clamped to 10. Start 150 gives 0 bytes, still reported as success.
            std::int64_t length = end < 0 ? size - first : std::max<std::int64_t>(0, end - first);
            length = std::clamp<std::int64_t>(length, 0, std::max<std::int64_t>(0, size - first));
            auto buffer = std::make_shared<BRVBytes>(static_cast<std::size_t>(length));
            std::size_t done = 0;
            bool failed = false;
            while (done < buffer->size()) {
                const ssize_t n =
                    ::pread(fd.fd, buffer->data() + done, buffer->size() - done,
                            static_cast<off_t>(first + static_cast<std::int64_t>(done)));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) failed = true;
                // End of file before the planned length (the file shrank) stops the loop; the
                // buffer is cut to what was read.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (!failed) {
                buffer->resize(done);
                bytes = std::move(buffer);
            }
        }
    }
    // Any failure, including a read error partway, leaves bytes null and is reported as NotFound.
    const std::int32_t code = bytes ? 0 : static_cast<std::int32_t>(FileErrorCode::NotFound);
    callback(std::move(bytes), std::move(mime), code);
}

void BRVLocalFilesystem::getFileMetadataForURL(const BRVFilesystemURL& url,
                                               ResultCallback callback) {
    auto native = filesystemPathForURL(url);
    struct stat st {};
    // stat follows links. errno is saved before logf can change it; ENOENT or ENOTDIR mean
    // NotFound, anything else Abort.
    if (!native || ::stat(native->c_str(), &st) != 0) {
        const int error = native ? errno : ENOENT;
        logf("error getting metadata: {}", std::strerror(error));
        callback(brv_fileError(PluginResultStatus::Error, error == ENOENT || error == ENOTDIR
                                                              ? FileErrorCode::NotFound
                                                              : FileErrorCode::Abort));
        return;
    }
    boost::json::object metadata;
    metadata["fullPath"] = *url.fullPath();
    // type is null only when nothing is at the path; an unknown extension gives a generic type.
    if (auto type = mimeTypeForFileAtPath(*native)) {
        metadata["type"] = *type;
    } else {
        metadata["type"] = nullptr;
    }
    metadata["name"] = lastPathComponent(*native);
    // Folders and other non-regular items report size 0.
    metadata["size"] = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    // Milliseconds, with the nanosecond part truncated: 10 s and 2,500,000 ns give 10002.
    metadata["lastModifiedDate"] = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                                   static_cast<double>(st.st_mtim.tv_nsec / 1000000);
    callback(BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                  std::move(metadata)));
}

// False when the destination is the source or lies inside it. With source "/r/a", "/r/a/b" is
// refused and "/r/ab" allowed. A source of "/" refuses every longer path. weakly_canonical lets a
// destination that does not exist yet still be compared.
bool BRVLocalFilesystem::canCopyMoveSrc(const std::string& src, const std::string& dest) {
    std::error_code ec;
    const std::string s = fs::weakly_canonical(src, ec).string();
    const std::string d = fs::weakly_canonical(dest, ec).string();
    if (d == s) return false;
    return !(d.size() > s.size() && d.compare(0, s.size(), s) == 0 &&
             (s == "/" || d[s.size()] == '/'));
}

void BRVLocalFilesystem::copyFileToURL(const BRVFilesystemURL& destURL, const std::string& withName,
                                       BRVFileSystem& fromFileSystem, const BRVFilesystemURL& atURL,
                                       bool copy, ResultCallback callback) {
    // Each failure calls back once with an IOError result and the method returns.
    auto fail = [&callback](FileErrorCode code) { callback(ioError(code)); };
    auto destDir = filesystemPathForURL(destURL);
    if (!destDir || !statPath(*destDir)) return fail(FileErrorCode::NotFound);
    // The new item's path, which must map back into this file system's full paths.
    const std::string newPath = (*destDir == "/" ? "" : *destDir) + "/" + withName;
    auto newFullPath = fullPathForFileSystemPath(newPath);
    if (!newFullPath) return fail(FileErrorCode::InvalidModification);
    if (readOnly_) return fail(FileErrorCode::NoModificationAllowed);

    if (!fromFileSystem.isLocal()) {
        // Another kind of file system: its bytes are read and written here.
        fromFileSystem.readFileAtURL(
            atURL, 0, -1,
            [this, newPath, newFullPath, callback](std::shared_ptr<const BRVBytes> bytes,
                                                   std::optional<std::string>, std::int32_t code) {
                if (!bytes) {
                    callback(BRVPluginResult::resultWithStatusMessageAsInt(
                        PluginResultStatus::IOError, code));
                    return;
                }
                platform::GErrorPtr error;
                if (!g_file_set_contents(
                        newPath.c_str(), reinterpret_cast<const char*>(bytes->data()),
                        static_cast<gssize>(bytes->size()), platform::out(error))) {
                    callback(ioError(FileErrorCode::Abort));
                    return;
                }
                callback(okEntry(makeEntryForPath(*newFullPath, false)));
            });
        return;
    }

    // A copy reads what a link leads to (inside its root); a move takes the item itself.
    auto* local = dynamic_cast<BRVLocalFilesystem*>(&fromFileSystem);
    // A copy resolves links fully, so a link's target is copied. A move of a local item takes the
    // link itself. Other sources use their own filesystemPathForURL.
    auto srcPath = copy || !local || !atURL.fullPath()
                       ? fromFileSystem.filesystemPathForURL(atURL)
                       : local->itemPathForFullPath(*atURL.fullPath());
    if (!srcPath || !existsNoFollow(*srcPath)) return fail(FileErrorCode::NotFound);
    // Moving takes the item away from its source, so a read-only local source is refused; copying
    // from one is allowed.
    if (!copy && local && local->readOnly()) return fail(FileErrorCode::NoModificationAllowed);
    const auto srcStat = statPath(*srcPath);
    const bool srcIsDirectory = isDirectory(srcStat);
    const auto newStat = statPath(newPath);
    const bool newExists = existsNoFollow(newPath);
    const bool newIsDirectory = isDirectory(newStat);
    // The same item, however it is spelt or linked.
    const bool sameItem =
        newPath == *srcPath || (srcStat && newStat && srcStat->st_dev == newStat->st_dev &&
                                srcStat->st_ino == newStat->st_ino);
    if (sameItem || (srcIsDirectory && newExists && !newIsDirectory)) {
        return fail(FileErrorCode::InvalidModification);
    }

    std::error_code ec;
    if (copy) {
        if (srcIsDirectory && !canCopyMoveSrc(*srcPath, newPath)) {
            return fail(FileErrorCode::InvalidModification);
        }
        // Copies never overwrite; a folder is copied recursively with links kept as links.
        if (newExists) return fail(FileErrorCode::PathExists);
        if (srcIsDirectory) {
            fs::copy(*srcPath, newPath,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        } else {
            fs::copy_file(*srcPath, newPath, ec);
        }
    } else {
        // A move may not put a file over a folder, a folder inside itself, or anything over a
        // non-empty folder.
        if (!srcIsDirectory && newIsDirectory) return fail(FileErrorCode::InvalidModification);
        if (srcIsDirectory && !canCopyMoveSrc(*srcPath, newPath)) {
            return fail(FileErrorCode::InvalidModification);
        }
        if (newIsDirectory && directoryHasItems(newPath)) {
            return fail(FileErrorCode::InvalidModification);
        }
        // rename(2) replaces a file or an empty directory in one step, so the source is never
        // lost on the way; across volumes the tree is copied first and the source removed after.
        if (::rename(srcPath->c_str(), newPath.c_str()) != 0) {
            if (errno != EXDEV) {
                ec = std::error_code(errno, std::generic_category());
            } else {
                // The tree is built under a side name so a failed copy never leaves a partial
                // newPath; that name is removed on failure.
                const std::string staging = newPath + ".brv-moving";
                fs::copy(*srcPath, staging,
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
                if (!ec && ::rename(staging.c_str(), newPath.c_str()) != 0) {
                    ec = std::error_code(errno, std::generic_category());
                }
                if (ec) {
                    std::error_code ignored;
                    fs::remove_all(staging, ignored);
                } else {
                    // Errors removing the source are dropped, so the move reports success once the
                    // copy is in place, even if source files remain.
                    fs::remove_all(*srcPath, ec);
                    ec.clear();
                }
            }
        }
    }
    // The error is mapped through copyMoveError; the entry's kind follows the source.
    if (ec) return fail(copyMoveError(ec.value()));
    callback(okEntry(makeEntryForPath(*newFullPath, srcIsDirectory)));
}

// Only the extension is used: "x." plus it is passed to g_content_type_guess with no data, so file
// contents are never read. "README" or "a.tar." give none.
std::optional<std::string> BRVLocalFilesystem::getMimeTypeFromPath(std::string_view path) {
    const auto name = lastPathComponent(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    gboolean uncertain = FALSE;
    platform::GCharPtr type(
        g_content_type_guess(("x." + extension).c_str(), nullptr, 0, &uncertain));
    std::string identifier = type ? type.get() : "";
    // An uncertain guess that GLib calls unknown falls through to the substring checks below, so
    // any extension containing "wav" or "css" matches.
    if (!identifier.empty() && !(uncertain && g_content_type_is_unknown(identifier.c_str()))) {
        platform::GCharPtr mime(g_content_type_get_mime_type(identifier.c_str()));
        if (mime) return std::string(mime.get());
    }
    if (identifier.find("m4a-audio") != std::string::npos) return "audio/mp4";
    if (extension.find("wav") != std::string::npos) return "audio/wav";
    if (extension.find("css") != std::string::npos) return "text/css";
    return std::nullopt;
}

// lstat is used, so nothing there gives none, while an existing item of unknown extension gives
// "application/octet-stream".
std::optional<std::string> BRVLocalFilesystem::mimeTypeForFileAtPath(const std::string& path) {
    if (!existsNoFollow(path)) return std::nullopt;
    return getMimeTypeFromPath(path).value_or("application/octet-stream");
}

}  // namespace brv
