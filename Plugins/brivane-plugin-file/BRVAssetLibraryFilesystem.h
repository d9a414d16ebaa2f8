#pragma once
// The photo library as the read-only file system "assets-library". Its items are assets named by
// assets-library://asset/asset.JPG?id=1&ext=JPG, or by the same path under
// brvfile://localhost/assets-library/. Every operation that would change the library is refused,
// and assets have no native path: callers that want one (transfers, the opener) get none.
#include "BRVFileSystem.h"

namespace brv {

class BRVAssetLibraryFilesystem : public BRVFileSystem {
public:
    explicit BRVAssetLibraryFilesystem(std::string name) { setName(std::move(name)); }

    // The platform asset URL of a file-system URL.
    static std::string assetLibraryURLForLocalURL(const BRVFilesystemURL& url);

    BRVPluginResultPtr entryForLocalURI(const BRVFilesystemURL& url) override;
    BRVPluginResultPtr getFileForURL(const BRVFilesystemURL& url,
                                     const std::optional<std::string>& requestedPath,
                                     const boost::json::object& options) override;
    BRVPluginResultPtr getParentForURL(const BRVFilesystemURL& url) override;
    BRVPluginResultPtr setMetadataForURL(const BRVFilesystemURL& url,
                                         const boost::json::object* object) override;
    BRVPluginResultPtr removeFileAtURL(const BRVFilesystemURL& url) override;
    BRVPluginResultPtr recursiveRemoveFileAtURL(const BRVFilesystemURL& url) override;
    BRVPluginResultPtr readEntriesAtURL(const BRVFilesystemURL& url) override;
    BRVPluginResultPtr truncateFileAtURL(const BRVFilesystemURL& url,
                                         std::uint64_t atPosition) override;
    BRVPluginResultPtr writeToFileAtURL(const BRVFilesystemURL& url,
                                        std::span<const std::uint8_t> withData,
                                        bool append) override;
    void copyFileToURL(const BRVFilesystemURL& destURL, const std::string& withName,
                       BRVFileSystem& fromFileSystem, const BRVFilesystemURL& atURL, bool copy,
                       ResultCallback callback) override;
    // Answers on the calling thread (callers read on a background thread).
    void readFileAtURL(const BRVFilesystemURL& url, std::int64_t start, std::int64_t end,
                       ReadCallback callback) override;
    // Answers on the photo library's thread.
    void getFileMetadataForURL(const BRVFilesystemURL& url, ResultCallback callback) override;
    std::optional<boost::json::object> makeEntryForLocalURL(const BRVFilesystemURL& url) override;
    boost::json::object makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
};

}  // namespace brv
