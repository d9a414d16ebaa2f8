#pragma once
// A file system over one folder tree of the machine: every native path it works on is the
// normalised full path under its root, so no operation reaches outside that folder. A read-only
// file system (the bundle) refuses every change with NoModificationAllowed.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "BRVFileSystem.h"

namespace brv {

class BRVLocalFilesystem : public BRVFileSystem {
public:
    BRVLocalFilesystem(std::string name, std::string root, bool readOnly = false);

    const std::string& fsRoot() const { return fsRoot_; }
    bool readOnly() const override { return readOnly_; }
    bool isLocal() const override { return true; }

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
    void readFileAtURL(const BRVFilesystemURL& url, std::int64_t start, std::int64_t end,
                       ReadCallback callback) override;
    void getFileMetadataForURL(const BRVFilesystemURL& url, ResultCallback callback) override;
    std::optional<boost::json::object> makeEntryForLocalURL(const BRVFilesystemURL& url) override;
    boost::json::object makeEntryForPath(const std::string& fullPath, bool isDirectory) override;
    std::optional<std::string> filesystemPathForURL(const BRVFilesystemURL& url) override;
    BRVFilesystemURLPtr URLforFilesystemPath(const std::string& path) override;

    // The native path of a full path (its query cut off): none when it leaves the root.
    std::optional<std::string> filesystemPathForFullPath(std::string_view fullPath) const;
    // The full path of a native path inside the root (tested on whole components); none
    // otherwise. For the root "/" the full path has no leading "/".
    std::optional<std::string> fullPathForFileSystemPath(std::string_view path) const;
    BRVFilesystemURLPtr URLforFullPath(const std::optional<std::string>& fullPath) const;
    // Resolves ".." against the components before it (never above the start) and drops "."
    // and empty components; a leading "/" is kept.
    static std::string normalizePath(std::string_view path);

    static std::optional<std::string> getMimeTypeFromPath(std::string_view path);
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    // False when D is S or lies inside S (both taken with links resolved).
    static bool canCopyMoveSrc(const std::string& src, const std::string& dest);

private:
    BRVPluginResultPtr doRemove(const std::string& path);

    std::string fsRoot_;
    bool readOnly_;
};

}  // namespace brv
