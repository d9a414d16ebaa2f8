#pragma once
// The interface every file system of the file plug-in's registry implements, the page's error
// codes, and the entry record by which the page learns about a file or directory.
#include <boost/json/object.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BRVFilesystemURL.h"
#include "BRVPluginResult.h"
#include "BRVValue.h"

namespace brv {

// Sent to the page as the bare number (the W3C file API's numbering).
enum class FileErrorCode : std::int32_t {
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    InvalidState = 7,
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

// A result of the given status whose message is the code's number.
inline BRVPluginResultPtr brv_fileError(PluginResultStatus status, FileErrorCode code) {
    return BRVPluginResult::resultWithStatusMessageAsInt(status, static_cast<std::int32_t>(code));
}

class BRVFileSystem;
using BRVFileSystemPtr = std::shared_ptr<BRVFileSystem>;

class BRVFileSystem {
public:
    using URLTransformer = std::function<std::string(const std::string&)>;
    using ResultCallback = std::function<void(BRVPluginResultPtr)>;
    // (bytes or none, MIME type or none, 0 or a FileErrorCode)
    using ReadCallback = std::function<void(std::shared_ptr<const BRVBytes>,
                                            std::optional<std::string>, std::int32_t)>;

    virtual ~BRVFileSystem() = default;

    virtual BRVPluginResultPtr entryForLocalURI(const BRVFilesystemURL& url) = 0;
    virtual BRVPluginResultPtr getFileForURL(const BRVFilesystemURL& url,
                                             const std::optional<std::string>& requestedPath,
                                             const boost::json::object& options) = 0;
    virtual BRVPluginResultPtr getParentForURL(const BRVFilesystemURL& url) = 0;
    virtual BRVPluginResultPtr setMetadataForURL(const BRVFilesystemURL& url,
                                                 const boost::json::object* object) = 0;
    virtual BRVPluginResultPtr removeFileAtURL(const BRVFilesystemURL& url) = 0;
    virtual BRVPluginResultPtr recursiveRemoveFileAtURL(const BRVFilesystemURL& url) = 0;
    virtual BRVPluginResultPtr readEntriesAtURL(const BRVFilesystemURL& url) = 0;
    virtual BRVPluginResultPtr truncateFileAtURL(const BRVFilesystemURL& url,
                                                 std::uint64_t atPosition) = 0;
    virtual BRVPluginResultPtr writeToFileAtURL(const BRVFilesystemURL& url,
                                                std::span<const std::uint8_t> withData,
                                                bool append) = 0;
    // Called on the destination's file system; the callback runs exactly once.
    virtual void copyFileToURL(const BRVFilesystemURL& destURL, const std::string& withName,
                               BRVFileSystem& fromFileSystem, const BRVFilesystemURL& atURL,
                               bool copy, ResultCallback callback) = 0;
    virtual void readFileAtURL(const BRVFilesystemURL& url, std::int64_t start, std::int64_t end,
                               ReadCallback callback) = 0;
    virtual void getFileMetadataForURL(const BRVFilesystemURL& url, ResultCallback callback) = 0;
    virtual std::optional<boost::json::object> makeEntryForLocalURL(
        const BRVFilesystemURL& url) = 0;
    virtual boost::json::object makeEntryForPath(const std::string& fullPath, bool isDirectory) = 0;
    // The native path of the URL, normalised and inside this file system's root; none when the
    // file system has no native paths or the URL leaves its root.
    virtual std::optional<std::string> filesystemPathForURL(const BRVFilesystemURL& /*url*/) {
        return std::nullopt;
    }
    // The URL of a native path in this file system; none when the path is not inside its root.
    virtual BRVFilesystemURLPtr URLforFilesystemPath(const std::string& /*path*/) {
        return nullptr;
    }
    // A local file system (a tree of the device's own folders).
    virtual bool isLocal() const { return false; }
    // Refuses every change (the bundle).
    virtual bool readOnly() const { return false; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const URLTransformer& urlTransformer() const { return urlTransformer_; }
    void setUrlTransformer(URLTransformer transformer) { urlTransformer_ = std::move(transformer); }

private:
    std::string name_;
    URLTransformer urlTransformer_;
};

}  // namespace brv
