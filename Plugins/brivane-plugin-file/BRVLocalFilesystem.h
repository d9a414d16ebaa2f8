#pragma once
// A file system over one folder tree of the machine: every native path it works on is the
// normalised full path under its root with its links resolved, so no operation reaches outside
// that folder (a link inside it that points out leads nowhere), and files are opened without
// following links. A read-only file system (the bundle) refuses every change with
// NoModificationAllowed.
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

    // The native path of a full path (its query cut off): none when it leaves the root. Only
    // lexical: what is used is realPathForFullPath.
    std::optional<std::string> filesystemPathForFullPath(std::string_view fullPath) const;
    // The native path of a full path with its links resolved: none when it, or a link on the
    // way, leads out of the root. Every operation (and filesystemPathForURL) works on this path.
    std::optional<std::string> realPathForFullPath(std::string_view fullPath) const;
    // The item a full path names, not what it points to: the real path of its folder and its own
    // name, so that removing or moving a link takes the link itself.
    std::optional<std::string> itemPathForFullPath(std::string_view fullPath) const;
    // open(2) of a real path inside the root, following no link (platform::openInside).
    int openInside(const std::string& realPath, int flags, mode_t mode = 0) const;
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
