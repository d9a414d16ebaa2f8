/*
 * Implements the page's file plugin: each action name in the table is bound to a handler that
 * reads its arguments from the command, resolves a URL or native path to a registered file system,
 * lets that file system do the work and sends the result back under the command's callback id.
 * pluginInitialize must run before any command is served, because it registers the URL scheme and
 * fills fileSystems_. The registration order fixes the numeric types that requestFileSystem
 * accepts. Copies, moves, reads and writes run through inBackground, which holds the plugin
 * weakly, so work that is queued after the plugin goes away is skipped.
 */
#include "BRVFile.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <boost/url.hpp>
#include <memory>
#include <system_error>

#include "BRVAssetLibraryFilesystem.h"
#include "BRVBase64.h"
#include "BRVFatal.h"
#include "BRVFilesystemURLProtocol.h"
#include "BRVJSONSerializing.h"
#include "BRVLocalFilesystem.h"
#include "BRVLocalStorage.h"
#include "BRVPreferences.h"
#include "BRVURL.h"
#include "Platform/GLibPtr.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
namespace fs = std::filesystem;
using platform::log;
using platform::logf;

namespace {

// Passed to fatal when iosPersistentFileLocation is neither "library" nor "compatibility",
// compared after lowercasing.
constexpr const char* kPersistentLocationError =
    "File plugin configuration error: Please set iosPersistentFileLocation in config.xml to one "
    "of \"library\" (for new applications) or \"compatibility\" (for compatibility with previous "
    "versions)";

BRVPluginResultPtr ioError(FileErrorCode code) {
    // Wraps brv_fileError with the IOError status that most handlers use for failures.
    return brv_fileError(PluginResultStatus::IOError, code);
}

std::string directoryURL(const fs::path& path) {
    std::string url = brv_fileURL(path);
    std::error_code ec;
    // The slash is added only when the path exists as a directory. A missing directory, or one
    // whose check fails, gets its URL unchanged.
    if (fs::is_directory(path, ec) && !url.empty() && url.back() != '/') url += '/';
    return url;
}

// A number argument as T, clamped to its range (BRVNumbers.h); 0 for anything else.
template <std::integral T = std::int64_t>
T integerArgument(const BRVCommandPtr& command, std::size_t index) {
    const BRVValue* value = command->argumentAtIndex(index);
    // A missing argument, or one that is not a number, gives 0. A range of (0, 0) therefore
    // reaches the file system as is.
    return value ? value->asInteger<T>().value_or(0) : 0;
}

// A new length from the page: a whole number of bytes from 0 up; none for anything else (-1, 1.5,
// 1e300, text). A missing or null length reads as 0.
std::optional<std::uint64_t> lengthArgument(const BRVCommandPtr& command, std::size_t index) {
    const BRVValue* value = command->argumentAtIndex(index);
    // A call that omits the length truncates the file to empty.
    if (!value) return 0;
    const auto length = value->asInt64();
    // For example, -1 and text both give none, which truncate turns into InvalidModification. 1.5
    // and 1e300 come out as none as well, on the terms asInt64 sets.
    if (!length || *length < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*length);
}

std::optional<std::string> stringArgument(const BRVCommandPtr& command, std::size_t index) {
    // An argument of any other kind counts as missing.
    const BRVValue* value = command->argumentAtIndex(index, BRVValueKind::String);
    return value ? value->asString() : std::nullopt;
}

// Every percent escape decoded, then escaped again, so that escaped and unescaped spellings of
// a URL become one text.
std::string renormalizePercentEncoding(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded. A short tail such as "%4", or "%zz",
        // is kept as text.
        if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
            g_ascii_isxdigit(text[i + 2])) {
            // The two hex digits are combined as high nibble times 16 plus low nibble, so "%7e"
            // becomes '~' (7*16+14 = 126).
            decoded += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                                         g_ascii_xdigit_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    // Printable ASCII but for the characters a URL never holds as they are.
    std::string allowed;
    // The allowed set runs from '!' to '~' minus the excluded ten, so a space and every non-ASCII
    // byte fall outside it.
    for (char c = 0x21; c < 0x7F; ++c) {
        if (std::string_view("\"%<>\\^`{|}").find(c) == std::string_view::npos) allowed += c;
    }
    // Because of the decode and re-encode, "a%7Eb" and "a~b" lead to the same text.
    return brv_percentEncode(decoded, allowed);
}

// A name for a new entry: one plain path component.
bool isPlainName(const std::optional<std::string>& name) {
    // For example, "photo.jpg" passes, while "", ".", "..", "a/b", "c:" and a name holding NUL are
    // refused, and so is a missing name.
    return name && !name->empty() && *name != "." && *name != ".." &&
           name->find_first_of(":/") == std::string::npos && name->find('\0') == std::string::npos;
}

std::string lastComponent(std::string_view fullPath) {
    // The query is dropped first, then the trailing slashes. So "/dir/sub/" gives "sub", and "/"
    // gives "", which isPlainName later refuses.
    fullPath = BRVFilesystemURL::stripQueryParametersFromPath(fullPath);
    while (!fullPath.empty() && fullPath.back() == '/') fullPath.remove_suffix(1);
    auto slash = fullPath.rfind('/');
    return std::string(slash == std::string_view::npos ? fullPath : fullPath.substr(slash + 1));
}

}  // namespace

const BRVPluginActions& BRVFile::actions() const {
    // The table is built once, on first use, and shared by every instance.
    static const BRVPluginActions table =
        BRVPluginActions()
            .add("requestFileSystem", &BRVFile::requestFileSystem)
            .add("requestAllFileSystems", &BRVFile::requestAllFileSystems)
            .add("requestAllPaths", &BRVFile::requestAllPaths)
            .add("resolveLocalFileSystemURI", &BRVFile::resolveLocalFileSystemURI)
            .add("testFileExists", &BRVFile::testFileExists)
            .add("testDirectoryExists", &BRVFile::testDirectoryExists)
            .add("getFreeDiskSpace", &BRVFile::getFreeDiskSpace)
            .add("_getLocalFilesystemPath", &BRVFile::_getLocalFilesystemPath)
            .add("getFile", &BRVFile::getFile)
            .add("getDirectory", &BRVFile::getDirectory)
            .add("getParent", &BRVFile::getParent)
            .add("setMetadata", &BRVFile::setMetadata)
            .add("remove", &BRVFile::remove)
            .add("removeRecursively", &BRVFile::removeRecursively)
            .add("copyTo", &BRVFile::copyTo)
            .add("moveTo", &BRVFile::moveTo)
            .add("getFileMetadata", &BRVFile::getFileMetadata)
            .add("readEntries", &BRVFile::readEntries)
            .add("readAsText", &BRVFile::readAsText)
            .add("readAsDataURL", &BRVFile::readAsDataURL)
            .add("readAsArrayBuffer", &BRVFile::readAsArrayBuffer)
            .add("readAsBinaryString", &BRVFile::readAsBinaryString)
            .add("truncate", &BRVFile::truncate)
            .add("write", &BRVFile::write);
    return table;
}

void BRVFile::pluginInitialize() {
    auto& platform = platform::shared();
    // The scheme handler holds the plugin only weakly. Once the plugin is gone, requests get an
    // empty response.
    std::weak_ptr<BRVFile> weak = std::static_pointer_cast<BRVFile>(shared_from_this());
    platform.registerURLScheme(
        std::string(kFilesystemURLScheme),
        [weak, allowed = webView()](const platform::URLSchemeRequest& request) {
            auto self = weak.lock();
            if (!self) return platform::URLSchemeResponse{};
            return brv_loadFilesystemURL(*self, request, allowed);
        });
    // Running initialization again starts from an empty list, so the type numbers are handed out
    // afresh.
    fileSystems_.clear();
    fileSystems_.reserve(3);

    const auto& home = platform.home();
    std::error_code ec;
    appLibraryPath_ = (home.library() / "files").string();
    fs::create_directories(home.tmp(), ec);
    // If resolving links fails, the temporary path is used as the platform gives it.
    const auto temp = fs::weakly_canonical(home.tmp(), ec);
    appTempPath_ = (ec ? home.tmp() : temp).string();
    while (appTempPath_.size() > 1 && appTempPath_.back() == '/') appTempPath_.pop_back();
    rootDocsPath_ = home.documents().string();
    appDocsPath_ = (home.documents() / "files").string();

    // Without a delegate, an empty preference set stands in, so the defaults below apply.
    BRVPreferences noSettings;
    auto delegate = commandDelegate();
    const BRVPreferences& settings = delegate ? delegate->settings() : noSettings;
    // The setting is read case-insensitively and defaults to "compatibility".
    const std::string location = brv_lowercase(
        settings.brivaneSettingForKey("iospersistentfilelocation").value_or("compatibility"));

    // Temporary is registered first, so it gets type 0 when its directory can be made. If making
    // it fails, every later file system moves down by one.
    if (fs::create_directories(appTempPath_, ec); !ec) {
        registerFilesystem(std::make_shared<BRVLocalFilesystem>("temporary", appTempPath_));
    } else {
        logf("Unable to create temporary directory: {}", ec.message());
    }
    // "library" needs its own directory, and nothing is registered as persistent when that
    // directory cannot be made.
    if (location == "library") {
        if (fs::create_directories(appLibraryPath_, ec); !ec) {
            registerFilesystem(std::make_shared<BRVLocalFilesystem>("persistent", appLibraryPath_));
        } else {
            logf("Unable to create library directory: {}", ec.message());
        }
    } else if (location == "compatibility") {
        // "compatibility" uses the documents root itself, not the files subfolder, and does not
        // create it.
        registerFilesystem(std::make_shared<BRVLocalFilesystem>("persistent", rootDocsPath_));
    } else {
        // Any other value stops the program.
        fatal(kPersistentLocationError);
    }
    // The asset library comes after the persistent file system and before every extra one.
    registerFilesystem(
        std::make_shared<BRVAssetLibraryFilesystem>(std::string(kAssetsLibraryScheme)));
    // The list of extra file systems is lowercased too, so the names match the lowercase table
    // below.
    registerExtraFilesystems(brv_lowercase(
        settings.brivaneSettingForKey("iosextrafilesystems").value_or(kDefaultExtraFilesystems)));
}

void BRVFile::registerExtraFilesystems(const std::string& list) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Splitting on commas keeps empty pieces. For "library,cache" the pieces are "library" (0–7)
    // and "cache" (8–13), and the loop stops when start reaches 14. A trailing comma or an empty
    // list leaves one empty name, which is logged as unrecognised.
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    auto& platform = platform::shared();
    const auto& home = platform.home();
    struct Available {
        const char* name;
        fs::path root;
        bool readOnly;
    };
    // These are the only names an extra file system may take. Each one's root is fixed here, and
    // only the bundle is read-only.
    const Available available[] = {
        {"library", home.library(), false},
        {"library-nosync", home.library() / "NoCloud", false},
        {"documents", home.documents(), false},
        {"documents-nosync", home.documents() / "NoCloud", false},
        {"cache", home.caches(), false},
        // The bundle is the application's own code: read-only to the page.
        {"bundle", platform.mainBundle().path(), true},
        {"root", "/", false},
    };
    auto requested = [&names](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const auto& item : available) {
        const std::string_view name = item.name;
        // A no-sync folder is created and excluded from backup only when it is asked for. A failed
        // create leaves it unmarked but still registered below.
        if ((name == "library-nosync" || name == "documents-nosync") && requested(name)) {
            std::error_code ec;
            fs::create_directories(item.root, ec);
            if (!ec) BRVLocalStorage::addSkipBackupAttributeToItemAtURL(item.root, true);
        }
    }
    std::vector<std::string> done;
    // A name given twice is registered once, in the order it was first listed.
    for (const auto& name : names) {
        if (std::find(done.begin(), done.end(), name) != done.end()) continue;
        const Available* found = nullptr;
        for (const auto& item : available) {
            if (name == item.name) found = &item;
        }
        // An unknown name is logged and skipped, and the rest of the list still applies.
        if (!found) {
            logf("Unrecognized extra filesystem identifier: {}", name);
            continue;
        }
        registerFilesystem(
            std::make_shared<BRVLocalFilesystem>(name, found->root.string(), found->readOnly));
        done.push_back(name);
    }
}

void BRVFile::registerFilesystem(BRVFileSystemPtr fileSystem) {
    // Without a delegate at registration time, the file system gets no transformer at all.
    if (commandDelegate()) {
        std::weak_ptr<BRVPlugin> weak = weak_from_this();
        fileSystem->setUrlTransformer([weak](const std::string& url) {
            auto self = weak.lock();
            auto delegate = self ? self->commandDelegate() : nullptr;
            auto transformer = delegate ? delegate->urlTransformer() : nullptr;
            // The delegate's transformer is fetched on every call, so it reflects the current
            // delegate. With none, or once the plugin is gone, the URL passes unchanged.
            return transformer ? transformer(url) : url;
        });
    }
    fileSystems_.push_back(std::move(fileSystem));
}

BRVFileSystemPtr BRVFile::fileSystemByName(std::string_view name) const {
    // The first file system with the name wins.
    for (const auto& fileSystem : fileSystems_) {
        if (fileSystem->name() == name) return fileSystem;
    }
    return nullptr;
}

BRVFileSystemPtr BRVFile::filesystemForURL(const BRVFilesystemURL& url) const {
    if (!url.fileSystemName()) return nullptr;
    return fileSystemByName(*url.fileSystemName());
}

BRVFilesystemURLPtr BRVFile::fileSystemURLforArg(std::string_view urlString) const {
    if (urlString.starts_with("file://")) {
        auto parsed = boost::urls::parse_uri(urlString);
        if (!parsed) return nullptr;
        std::error_code ec;
        auto resolved = fs::weakly_canonical(fs::path(std::string(parsed->path())), ec);
        // A path that cannot be resolved gives no URL, not an unresolved one.
        if (ec) return nullptr;
        return fileSystemURLforLocalPath(resolved.string());
    }
    return BRVFilesystemURL::fileSystemURLWithString(urlString);
}

BRVFilesystemURLPtr BRVFile::fileSystemURLforLocalPath(const std::string& localPath) const {
    BRVFilesystemURLPtr best;
    for (const auto& fileSystem : fileSystems_) {
        auto url = fileSystem->URLforFilesystemPath(localPath);
        if (!url || !url->fullPath()) continue;
        // Of the file systems that accept the path, the one giving the shortest full path is kept,
        // and a tie keeps the earlier one. When roots nest, such as "root" at "/" and "documents",
        // the documents entry wins for a path under documents.
        if (!best || url->fullPath()->size() < best->fullPath()->size()) best = std::move(url);
    }
    return best;
}

std::optional<std::string> BRVFile::filesystemPathForURL(const BRVFilesystemURL& url) const {
    auto fileSystem = filesystemForURL(url);
    // A URL whose file system is not registered has no native path.
    if (!fileSystem) return std::nullopt;
    return fileSystem->filesystemPathForURL(url);
}

std::optional<boost::json::object> BRVFile::makeEntryForPath(const std::string& fullPath,
                                                             const std::string& fileSystemName,
                                                             bool isDirectory) const {
    auto fileSystem = fileSystemByName(fileSystemName);
    // An unknown name yields no entry rather than an error result.
    if (!fileSystem) return std::nullopt;
    return fileSystem->makeEntryForPath(fullPath, isDirectory);
}

std::optional<boost::json::object> BRVFile::makeEntryForLocalURL(
    const BRVFilesystemURL& url) const {
    auto fileSystem = filesystemForURL(url);
    if (!fileSystem) return std::nullopt;
    return fileSystem->makeEntryForLocalURL(url);
}

std::optional<boost::json::object> BRVFile::makeEntryForURL(const std::string& url) const {
    auto fsURL = fileSystemURLforArg(url);
    if (!fsURL) return std::nullopt;
    return makeEntryForLocalURL(*fsURL);
}

platform::Result<fs::path> BRVFile::nativePathFor(std::string_view urlOrPath,
                                                  bool forWriting) const {
    auto confined = confinedPathFor(urlOrPath, forWriting);
    // Any error from confinedPathFor is passed on unchanged, so callers see its NotFound and
    // NoModificationAllowed codes.
    if (!confined) return confined.error();
    return confined->path;
}

platform::Result<BRVFile::ConfinedPath> BRVFile::confinedPathFor(std::string_view urlOrPath,
                                                                 bool forWriting) const {
    BRVFilesystemURLPtr url;
    if (!urlOrPath.empty() && urlOrPath.front() == '/') {
        // A native path is taken only when it lies inside a registered root.
        std::error_code ec;
        auto resolved = fs::weakly_canonical(fs::path(std::string(urlOrPath)), ec);
        // When resolution fails, url stays empty and the call ends in NotFound below.
        if (!ec) url = fileSystemURLforLocalPath(resolved.string());
    } else {
        url = fileSystemURLforArg(urlOrPath);
    }
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    // Only local file systems have native paths; theirs have links resolved inside the root.
    const auto* local = dynamic_cast<const BRVLocalFilesystem*>(fileSystem.get());
    // A file system that is not local, such as the asset library, yields no path.
    std::optional<std::string> path = local ? fileSystem->filesystemPathForURL(*url) : std::nullopt;
    if (!path) {
        return platform::Error{static_cast<int>(FileErrorCode::NotFound),
                               "Cannot resolve URL to a file"};
    }
    // The read-only check applies only to writes, so the bundle can still be resolved for reading.
    if (forWriting && fileSystem->readOnly()) {
        return platform::Error{static_cast<int>(FileErrorCode::NoModificationAllowed),
                               "The file system is read-only"};
    }
    // The root is returned next to the path so callers can keep later work under the same root.
    return ConfinedPath{fs::path(*path), fs::path(local->fsRoot())};
}

std::optional<std::uint64_t> BRVFile::freeDiskSpace() const {
    // Free space is measured on the file system that holds the documents root.
    platform::GObjectPtr<GFile> file(g_file_new_for_path(rootDocsPath_.c_str()));
    platform::GObjectPtr<GFileInfo> info(g_file_query_filesystem_info(
        file.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr));
    // Any failure, or an answer that lacks the attribute, gives none.
    if (!info || !g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE)) {
        return std::nullopt;
    }
    return g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
}

void BRVFile::send(const BRVCommandPtr& command, BRVPluginResultPtr result) const {
    // With no delegate, the result is dropped without any notice.
    if (auto delegate = commandDelegate()) {
        delegate->sendPluginResult(std::move(result), command->callbackId());
    }
}

void BRVFile::inBackground(std::function<void(BRVFile&)> work) {
    auto delegate = commandDelegate();
    // With no delegate, the work never runs and the command gets no reply.
    if (!delegate) return;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, work = std::move(work)] {
        // The plugin is looked up again when the work starts, so work whose plugin has gone is
        // skipped.
        if (auto self = weak.lock()) work(static_cast<BRVFile&>(*self));
    });
}

std::pair<BRVFilesystemURLPtr, BRVFileSystemPtr> BRVFile::target(
    const BRVCommandPtr& command) const {
    // Argument 0 is the target of every entry and content action. Either result may be null, and
    // handlers test only the file system.
    auto url = urlArgument(command, 0);
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    return {std::move(url), std::move(fileSystem)};
}

BRVFilesystemURLPtr BRVFile::urlArgument(const BRVCommandPtr& command, std::size_t index) const {
    // A non-string argument gives no URL.
    auto text = stringArgument(command, index);
    if (!text) return nullptr;
    return fileSystemURLforArg(*text);
}

// --- File systems ---

void BRVFile::requestFileSystem(const BRVCommandPtr& command) {
    // The type is taken as a 32-bit number and compared unsigned, so -1 becomes 4294967295 and is
    // refused like any index past the list.
    const auto type = integerArgument<std::int32_t>(command, 0);
    const std::int64_t size = integerArgument(command, 1);
    if (static_cast<std::uint32_t>(type) >= fileSystems_.size()) {
        log("No filesystem of type requested");
        return send(command, brv_fileError(PluginResultStatus::Error, FileErrorCode::NotFound));
    }
    // The quota check is made only when free space is known. With an unknown free space the
    // request goes ahead.
    if (auto free = freeDiskSpace(); free && *free < static_cast<std::uint64_t>(size)) {
        return send(command, ioError(FileErrorCode::QuotaExceeded));
    }
    const auto& fileSystem = fileSystems_[static_cast<std::size_t>(type)];
    boost::json::object record;
    record["name"] = fileSystem->name();
    // The root entry is built with the path "/" and marked as a directory.
    record["root"] = fileSystem->makeEntryForPath("/", true);
    send(command,
         BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, record));
}

void BRVFile::requestAllFileSystems(const BRVCommandPtr& command) {
    boost::json::array roots;
    for (const auto& fileSystem : fileSystems_) {
        // Roots come in registration order, so an index in this array matches the type
        // requestFileSystem takes.
        roots.push_back(fileSystem->makeEntryForPath("/", true));
    }
    send(command, BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus::Ok, roots));
}

void BRVFile::requestAllPaths(const BRVCommandPtr& command) {
    auto& platform = platform::shared();
    const auto& home = platform.home();
    std::error_code ec;
    // Both folders are created before they are reported, and failures are ignored. NoCloud is
    // marked to skip backup each time.
    fs::create_directories(home.library() / "Cloud", ec);
    fs::create_directories(home.library() / "NoCloud", ec);
    BRVLocalStorage::addSkipBackupAttributeToItemAtURL(home.library() / "NoCloud", true);
    boost::json::object paths;
    paths["applicationDirectory"] = directoryURL(platform.mainBundle().path());
    // The storage directory is the parent of the library folder.
    paths["applicationStorageDirectory"] = directoryURL(home.library().parent_path());
    paths["dataDirectory"] = directoryURL(home.library() / "NoCloud");
    paths["syncedDataDirectory"] = directoryURL(home.library() / "Cloud");
    paths["documentsDirectory"] = directoryURL(home.documents());
    paths["cacheDirectory"] = directoryURL(home.caches());
    paths["tempDirectory"] = directoryURL(appTempPath_);
    send(command,
         BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok, paths));
}

void BRVFile::resolveLocalFileSystemURI(const BRVCommandPtr& command) {
    auto text = stringArgument(command, 0);
    // The percent escapes are normalised first, so escaped and plain spellings of one URL resolve
    // alike.
    auto url = text ? fileSystemURLforArg(renormalizePercentEncoding(*text)) : nullptr;
    auto fileSystem = url ? filesystemForURL(*url) : nullptr;
    if (!fileSystem) {
        // Bad text, an unknown scheme and an unregistered file system all answer with Encoding.
        return send(command, brv_fileError(PluginResultStatus::Error, FileErrorCode::Encoding));
    }
    send(command, fileSystem->entryForLocalURI(*url));
}

void BRVFile::testFileExists(const BRVCommandPtr& command) {
    auto path = stringArgument(command, 0);
    std::error_code ec;
    // A failed check reads as false, not as an error, and the path is used as given.
    const bool exists = path && fs::exists(*path, ec);
    send(command, BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, exists));
}

void BRVFile::testDirectoryExists(const BRVCommandPtr& command) {
    auto path = stringArgument(command, 0);
    std::error_code ec;
    const bool exists = path && fs::is_directory(*path, ec);
    send(command, BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus::Ok, exists));
}

void BRVFile::getFreeDiskSpace(const BRVCommandPtr& command) {
    // An unknown free space is reported as "0".
    send(command, BRVPluginResult::resultWithStatusMessageAsString(
                      PluginResultStatus::Ok, std::to_string(freeDiskSpace().value_or(0))));
}

void BRVFile::_getLocalFilesystemPath(const BRVCommandPtr& command) {
    auto url = urlArgument(command, 0);
    // This resolves through the file system itself, so it also answers for read-only ones.
    auto path = url ? filesystemPathForURL(*url) : std::nullopt;
    if (!path) {
        return send(command, BRVPluginResult::resultWithStatusMessageAsString(
                                 PluginResultStatus::Error, "Cannot resolve URL to a file"));
    }
    send(command, BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, *path));
}

// --- Entries ---

void BRVFile::getFile(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    // Options must be an object, and any other kind is treated as none.
    const BRVValue* options = command->argumentAtIndex(2, BRVValueKind::Object);
    // The empty default lives for the whole program, since the file system gets a reference to it.
    static const boost::json::object kNoOptions;
    send(command, fileSystem->getFileForURL(*url, stringArgument(command, 1),
                                            options ? *options->asObject() : kNoOptions));
}

void BRVFile::getDirectory(const BRVCommandPtr& command) {
    // A copy of the arguments is edited, and the caller's command is left as it is.
    std::vector<BRVValue> arguments = command->arguments();
    boost::json::object options;
    if (arguments.size() >= 3) {
        if (const auto* given = arguments[2].asObject()) options = *given;
    }
    // getDir is set even when the options object already holds it, replacing any value it had.
    options["getDir"] = 1;
    if (arguments.size() < 3) {
        // With fewer than three arguments, the options are appended, so their index is the old
        // argument count.
        arguments.emplace_back(std::move(options));
    } else {
        arguments[2] = BRVValue(std::move(options));
    }
    // The new command keeps the callback id, so getFile answers the page's original call.
    getFile(std::make_shared<const BRVInvokedUrlCommand>(
        std::move(arguments), command->callbackId(), command->className(), command->methodName()));
}

void BRVFile::getParent(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    // The same missing-file-system check and reply shape recur in the entry handlers below.
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    send(command, fileSystem->getParentForURL(*url));
}

void BRVFile::setMetadata(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    const BRVValue* object = command->argumentAtIndex(1, BRVValueKind::Object);
    // Metadata that is not an object reaches the file system as null.
    send(command, fileSystem->setMetadataForURL(*url, object ? object->asObject() : nullptr));
}

void BRVFile::remove(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    // The root of a file system is never removed (also when a path normalises to it).
    if (BRVFilesystemURL::stripQueryParametersFromPath(*url->fullPath()).empty()) {
        // A full path that is empty once its query is removed is the root, so "?x=1" is refused
        // too.
        return send(command, ioError(FileErrorCode::NoModificationAllowed));
    }
    send(command, fileSystem->removeFileAtURL(*url));
}

void BRVFile::removeRecursively(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    if (BRVFilesystemURL::stripQueryParametersFromPath(*url->fullPath()).empty()) {
        // Same root refusal as remove, so a whole file system cannot be wiped recursively.
        return send(command, ioError(FileErrorCode::NoModificationAllowed));
    }
    send(command, fileSystem->recursiveRemoveFileAtURL(*url));
}

void BRVFile::copyTo(const BRVCommandPtr& command) {
    copyOrMove(command, true);
}

void BRVFile::moveTo(const BRVCommandPtr& command) {
    copyOrMove(command, false);
}

void BRVFile::copyOrMove(const BRVCommandPtr& command, bool copy) {
    // Both URLs are parsed before the presence check, so a present but unparseable argument is
    // caught later as a missing file system.
    auto source = urlArgument(command, 0);
    auto destination = urlArgument(command, 1);
    // Only whether the arguments are present is checked here, not their kind.
    if (!command->argumentAtIndex(0) || !command->argumentAtIndex(1)) {
        return send(command, ioError(FileErrorCode::NotFound));
    }
    std::optional<std::string> newName;
    // A third argument that is not a string makes the name none, which is refused below. With only
    // two arguments, the source's last component is used.
    if (command->arguments().size() >= 3) {
        newName = stringArgument(command, 2);
    } else if (source && source->fullPath()) {
        newName = lastComponent(*source->fullPath());
    }
    // The name is checked before the file systems are looked up, so a bad name answers with
    // Encoding even when a URL is also bad.
    if (!isPlainName(newName)) return send(command, ioError(FileErrorCode::Encoding));
    auto sourceFileSystem = source ? filesystemForURL(*source) : nullptr;
    auto destinationFileSystem = destination ? filesystemForURL(*destination) : nullptr;
    // Either side missing: nothing to read from or write to.
    if (!sourceFileSystem || !destinationFileSystem) {
        // A source or destination that does not resolve gives NotFound.
        return send(command, ioError(FileErrorCode::NotFound));
    }
    // The URLs and file systems are captured as shared pointers, so they stay alive until the copy
    // finishes in the background.
    inBackground([command, copy, source, destination, sourceFileSystem, destinationFileSystem,
                  name = *newName](BRVFile& self) {
        // The destination file system does the work and reads from the source through the passed
        // reference. The callback replies through self.
        destinationFileSystem->copyFileToURL(
            *destination, name, *sourceFileSystem, *source, copy,
            [&self, command](BRVPluginResultPtr result) { self.send(command, std::move(result)); });
    });
}

void BRVFile::getFileMetadata(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The metadata callback may run on another thread, such as the photo library's, so it takes
    // the plugin weakly and drops the reply once the plugin is gone.
    fileSystem->getFileMetadataForURL(*url, [weak, command](BRVPluginResultPtr result) {
        if (auto self = weak.lock()) static_cast<BRVFile&>(*self).send(command, std::move(result));
    });
}

void BRVFile::readEntries(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    send(command, fileSystem->readEntriesAtURL(*url));
}

// --- Contents ---

void BRVFile::readAsText(const BRVCommandPtr& command) {
    // readAsText takes its encoding at index 1, so its range starts at index 2. The other forms
    // start their range at 1.
    readAs(command, ReadForm::Text, 2);
}
void BRVFile::readAsDataURL(const BRVCommandPtr& command) {
    readAs(command, ReadForm::DataURL, 1);
}
void BRVFile::readAsArrayBuffer(const BRVCommandPtr& command) {
    readAs(command, ReadForm::ArrayBuffer, 1);
}
void BRVFile::readAsBinaryString(const BRVCommandPtr& command) {
    readAs(command, ReadForm::BinaryString, 1);
}

void BRVFile::readAs(const BRVCommandPtr& command, ReadForm form, std::size_t firstIndex) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    if (form == ReadForm::Text) {
        auto encoding = stringArgument(command, 1);
        // The encoding is compared after lowercasing, so "UTF-8" passes while "utf8" or a missing
        // encoding is refused.
        if (!encoding || brv_lowercase(*encoding) != "utf-8") {
            log("Only UTF-8 encodings are currently supported by readAsText");
            return send(command, ioError(FileErrorCode::Encoding));
        }
    }
    // A missing start or end counts as 0, and the file system decides what a 0 or a reversed range
    // reads.
    const std::int64_t start = integerArgument(command, firstIndex);
    const std::int64_t end = integerArgument(command, firstIndex + 1);
    inBackground([command, form, url = url, fileSystem = fileSystem, start, end](BRVFile& self) {
        fileSystem->readFileAtURL(
            *url, start, end,
            [&self, command, form](std::shared_ptr<const BRVBytes> bytes,
                                   std::optional<std::string> mime, std::int32_t code) {
                // With no bytes, the file system's own code is sent as an integer under IOError.
                if (!bytes) {
                    return self.send(command, BRVPluginResult::resultWithStatusMessageAsInt(
                                                  PluginResultStatus::IOError, code));
                }
                const auto* data = reinterpret_cast<const char*>(bytes->data());
                switch (form) {
                    case ReadForm::Text:
                        // Bytes that are not valid UTF-8 give an Encoding error instead of text.
                        if (!brv_isValidUTF8(std::string_view(data, bytes->size()))) {
                            return self.send(command, ioError(FileErrorCode::Encoding));
                        }
                        return self.send(command, BRVPluginResult::resultWithStatusMessageAsString(
                                                      PluginResultStatus::Ok,
                                                      std::string_view(data, bytes->size())));
                    case ReadForm::DataURL:
                        // A missing MIME type leaves an empty type, as in "data:;base64,…".
                        return self.send(command, BRVPluginResult::resultWithStatusMessageAsString(
                                                      PluginResultStatus::Ok,
                                                      "data:" + mime.value_or("") + ";base64," +
                                                          brv_base64Encode(*bytes)));
                    case ReadForm::ArrayBuffer:
                        return self.send(command,
                                         BRVPluginResult::resultWithStatusMessageAsArrayBuffer(
                                             PluginResultStatus::Ok, *bytes));
                    case ReadForm::BinaryString: {
                        // One character per byte, as the page's own readAsBinaryString gives.
                        std::string text;
                        // Each byte takes at most two characters, so this reserve is enough for
                        // the whole string.
                        text.reserve(bytes->size() * 2);
                        for (std::uint8_t b : *bytes) {
                            if (b < 0x80) {
                                text += static_cast<char>(b);
                            } else {
                                // A byte from 0x80 up is written as the two-byte UTF-8 form of the
                                // same code point. For example, 0xE9 becomes 0xC3 (0xC0|3) then
                                // 0xA9 (0x80|0x29).
                                text += static_cast<char>(0xC0 | (b >> 6));
                                text += static_cast<char>(0x80 | (b & 0x3F));
                            }
                        }
                        return self.send(command, BRVPluginResult::resultWithStatusMessageAsString(
                                                      PluginResultStatus::Ok, text));
                    }
                }
            });
    });
}

void BRVFile::truncate(const BRVCommandPtr& command) {
    auto [url, fileSystem] = target(command);
    if (!fileSystem) return send(command, ioError(FileErrorCode::NotFound));
    // A missing length truncates the file to empty, and a negative or fractional one is refused.
    const auto length = lengthArgument(command, 1);
    if (!length) return send(command, ioError(FileErrorCode::InvalidModification));
    send(command, fileSystem->truncateFileAtURL(*url, *length));
}

void BRVFile::write(const BRVCommandPtr& command) {
    // The whole call runs in the background, including the URL lookup.
    inBackground([command](BRVFile& self) {
        auto url = self.urlArgument(command, 0);
        auto fileSystem = url ? self.filesystemForURL(*url) : nullptr;
        // Nothing is cut or written when the target does not resolve.
        if (!fileSystem) return self.send(command, ioError(FileErrorCode::NotFound));
        const BRVValue* data = command->argumentAtIndex(1);
        // The data is checked before anything is cut, so a malformed call loses nothing.
        std::string text;
        std::span<const std::uint8_t> bytes;
        // Raw bytes are used in place. A string is moved into text first so the span stays valid
        // until the write is done.
        if (data && data->isBytes()) {
            bytes = data->bytes();
        } else if (auto string = data ? data->asString() : std::nullopt) {
            text = std::move(*string);
            bytes = {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
        } else {
            return self.send(command, BRVPluginResult::resultWithStatusMessageAsString(
                                          PluginResultStatus::Error, "Invalid parameter type"));
        }
        // A missing position counts as 0, and a negative one is raised to 0.
        const std::int64_t position = integerArgument(command, 2);
        // The file is cut to the position and the data is then appended, so writing at a position
        // drops everything after it. The truncate's result is not checked.
        fileSystem->truncateFileAtURL(
            *url, static_cast<std::uint64_t>(std::max<std::int64_t>(0, position)));
        // Only the write's result is sent to the page.
        self.send(command, fileSystem->writeToFileAtURL(*url, bytes, true));
    });
}

}  // namespace brv
