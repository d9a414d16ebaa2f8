/*
 * Serves the photo library as a file system. readFileAtURL and getFileMetadataForURL turn a
 * file-system URL into the platform's asset URL and look the asset up in the platform photo
 * library. makeEntryForPath and makeEntryForLocalURL build the entry records the page sees. The
 * other operations answer with a fixed error without touching the library, and each of them picks
 * its own status or error code. readFileAtURL looks the asset up and reads it on the calling
 * thread, while getFileMetadataForURL answers through the library's asynchronous lookup.
 */
#include "BRVAssetLibraryFilesystem.h"

#include "BRVLocalFilesystem.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
namespace {

constexpr std::string_view kAssetPrefix = "assets-library:/";

BRVPluginResultPtr malformed(const char* message) {
    return BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::MalformedUrl,
                                                            message);
}

BRVPluginResultPtr ioError(FileErrorCode code) {
    return brv_fileError(PluginResultStatus::IOError, code);
}

}  // namespace

std::string BRVAssetLibraryFilesystem::assetLibraryURLForLocalURL(const BRVFilesystemURL& url) {
    // A missing URL becomes an empty string, and that empty string is then returned unchanged.
    const std::string text = url.url().value_or("");
    if (text.starts_with(std::string(kFilesystemURLScheme) + ":")) {
        // Built from the parsed full path, which is normalised and cannot climb out.
        return std::string(kAssetPrefix) + url.fullPath().value_or("");
    }
    // Anything not under the brvfile scheme, such as an assets-library URL already, is handed to
    // the library as given.
    return text;
}

boost::json::object BRVAssetLibraryFilesystem::makeEntryForPath(const std::string& fullPath,
                                                                bool isDirectory) {
    boost::json::object entry;
    std::string shown = fullPath;
    // Only the shown fullPath gets a trailing slash. The name and nativeURL are built from the
    // path as passed in.
    if (isDirectory && (shown.empty() || shown.back() != '/')) shown += '/';
    // The last component keeps its query (asset.JPG?id=1&ext=JPG); the root is named "/".
    const std::string_view path = BRVFilesystemURL::stripQueryParametersFromPath(fullPath);
    // Also true for an empty path or one made only of slashes, such as "///".
    if (path.find_first_not_of('/') == std::string_view::npos) {
        entry["name"] = "/";
    } else {
        const auto slash = path.rfind('/');
        // The slash is looked for in the path with its query removed, so a '/' inside the query
        // cannot split the name. The name itself is cut from fullPath, so it keeps the query. For
        // "/asset/asset.JPG?id=1&ext=JPG" the slash is at index 6 and the name is
        // "asset.JPG?id=1&ext=JPG".
        entry["name"] = slash == std::string_view::npos ? fullPath : fullPath.substr(slash + 1);
    }
    entry["fullPath"] = shown;
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory;
    entry["filesystemName"] = name();
    std::string nativeURL = std::string(kAssetPrefix) + fullPath;
    // The transformer is installed by the plugin when the file system is registered. Without one,
    // the raw assets-library URL is given.
    if (urlTransformer()) nativeURL = urlTransformer()(nativeURL);
    entry["nativeURL"] = nativeURL;
    return entry;
}

std::optional<boost::json::object> BRVAssetLibraryFilesystem::makeEntryForLocalURL(
    const BRVFilesystemURL& url) {
    // A URL that has no full path yields no entry, which entryForLocalURI reports as NotFound.
    if (!url.fullPath()) return std::nullopt;
    return makeEntryForPath(*url.fullPath(), false);
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::entryForLocalURI(const BRVFilesystemURL& url) {
    auto entry = makeEntryForLocalURL(url);
    if (!entry) return ioError(FileErrorCode::NotFound);
    return BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                std::move(*entry));
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::getFileForURL(const BRVFilesystemURL&,
                                                            const std::optional<std::string>&,
                                                            const boost::json::object&) {
    // The refusals below differ only in their status and code, and none of them looks at its
    // arguments.
    return malformed("getFile not supported for assets-library URLs.");
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::getParentForURL(const BRVFilesystemURL&) {
    return ioError(FileErrorCode::NotReadable);
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::setMetadataForURL(const BRVFilesystemURL&,
                                                                const boost::json::object*) {
    return BRVPluginResult::resultWithStatus(PluginResultStatus::Error);
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::removeFileAtURL(const BRVFilesystemURL&) {
    return ioError(FileErrorCode::InvalidModification);
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::recursiveRemoveFileAtURL(const BRVFilesystemURL&) {
    return malformed("removeRecursively not supported for assets-library URLs.");
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::readEntriesAtURL(const BRVFilesystemURL&) {
    return malformed("readEntries not supported for assets-library URLs.");
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::truncateFileAtURL(const BRVFilesystemURL&,
                                                                std::uint64_t) {
    return ioError(FileErrorCode::NoModificationAllowed);
}

BRVPluginResultPtr BRVAssetLibraryFilesystem::writeToFileAtURL(const BRVFilesystemURL&,
                                                               std::span<const std::uint8_t>,
                                                               bool) {
    return ioError(FileErrorCode::NoModificationAllowed);
}

void BRVAssetLibraryFilesystem::copyFileToURL(const BRVFilesystemURL&, const std::string&,
                                              BRVFileSystem&, const BRVFilesystemURL&, bool,
                                              ResultCallback callback) {
    callback(ioError(FileErrorCode::InvalidModification));
}

void BRVAssetLibraryFilesystem::readFileAtURL(const BRVFilesystemURL& url, std::int64_t start,
                                              std::int64_t end, ReadCallback callback) {
    // The lookup is synchronous, so this blocks the caller until the library answers.
    auto& library = platform::shared().photoLibrary();
    auto found = library.assetForURLNow(assetLibraryURLForLocalURL(url));
    if (!found) {
        platform::logf("Error: {}", found.error().message);
        // The callback's code is 2 when the lookup or the read fails, 1 when no asset matches, and
        // 0 when bytes are delivered.
        return callback(nullptr, std::nullopt, 2);
    }
    if (!*found) return callback(nullptr, std::nullopt, 1);
    const auto& asset = **found;
    // A negative start reads from the beginning of the asset.
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    // The difference taken unsigned: page numbers reach both ends of 64 bits.
    const std::uint64_t length =
        end > start ? static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)
                    : asset.size;
    auto bytes = library.readBytes(asset, offset, length);
    if (!bytes) {
        platform::logf("Error: {}", bytes.error().message);
        return callback(nullptr, std::nullopt, 2);
    }
    // An asset with no MIME type passes none, so a data URL is built with an empty type.
    callback(std::make_shared<const BRVBytes>(std::move(*bytes)),
             asset.mimeType.empty() ? std::nullopt : std::optional(asset.mimeType), 0);
}

void BRVAssetLibraryFilesystem::getFileMetadataForURL(const BRVFilesystemURL& url,
                                                      ResultCallback callback) {
    // The full path is copied into the lambda because the answer comes later on the library's
    // thread, after url may be gone.
    const std::string fullPath = url.fullPath().value_or("");
    platform::shared().photoLibrary().assetForURL(
        assetLibraryURLForLocalURL(url),
        [fullPath, callback = std::move(callback)](platform::PhotoLibrary::AssetResult found) {
            if (!found) {
                // A lookup error is sent as its message text, while a missing asset gets the
                // NotFound file error.
                return callback(BRVPluginResult::resultWithStatusMessageAsString(
                    PluginResultStatus::IOError, found.error().message));
            }
            if (!*found) return callback(ioError(FileErrorCode::NotFound));
            const auto& asset = **found;
            boost::json::object metadata;
            // The size is stored as a signed JSON integer.
            metadata["size"] = static_cast<std::int64_t>(asset.size);
            metadata["fullPath"] = fullPath;
            metadata["name"] = asset.fileName;
            // The type is guessed from the asset's file name, through the local file system's
            // mapping, and is JSON null when nothing matches.
            if (auto type = BRVLocalFilesystem::getMimeTypeFromPath(asset.fileName)) {
                metadata["type"] = *type;
            } else {
                metadata["type"] = nullptr;
            }
            // An asset without a date reports 0.
            metadata["lastModifiedDate"] = asset.date.value_or(0.0);
            callback(BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                          std::move(metadata)));
        });
}

}  // namespace brv
