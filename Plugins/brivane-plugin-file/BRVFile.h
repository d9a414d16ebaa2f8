#pragma once
// The page's file system: a registry of named file systems over the application's folders
// ("temporary", "persistent" and the extra ones the preferences name), the page actions on
// file systems, entries and file contents, and the "brvfile:" URLs the web view loads.
//
// Other services (transfer, camera, file opener) get native paths from here only:
// nativePathFor() takes a file-system URL, a "file://" URL or an absolute path and answers a
// normalised path inside a registered root, or an error.
#include <boost/json/object.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BRVFileSystem.h"
#include "BRVPlugin.h"
#include "Platform/Result.h"

namespace brv {

class BRVFile : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVFile"; }
    const BRVPluginActions& actions() const override;
    void pluginInitialize() override;

    // The extra file systems registered when the preference does not name them. "root" ("/")
    // is left out here: on a desktop it is the whole account, not the app's sandbox.
    static constexpr const char* kDefaultExtraFilesystems =
        "library,library-nosync,documents,documents-nosync,cache,bundle";

    // Registry.
    void registerFilesystem(BRVFileSystemPtr fileSystem);
    BRVFileSystemPtr fileSystemByName(std::string_view name) const;
    BRVFileSystemPtr filesystemForURL(const BRVFilesystemURL& url) const;
    const std::vector<BRVFileSystemPtr>& fileSystems() const { return fileSystems_; }

    // URL mapping.
    BRVFilesystemURLPtr fileSystemURLforArg(std::string_view urlString) const;
    BRVFilesystemURLPtr fileSystemURLforLocalPath(const std::string& localPath) const;
    std::optional<std::string> filesystemPathForURL(const BRVFilesystemURL& url) const;
    std::optional<boost::json::object> makeEntryForPath(const std::string& fullPath,
                                                        const std::string& fileSystemName,
                                                        bool isDirectory) const;
    std::optional<boost::json::object> makeEntryForLocalURL(const BRVFilesystemURL& url) const;
    std::optional<boost::json::object> makeEntryForURL(const std::string& url) const;

    // For native callers: a file-system URL, a "file://" URL or an absolute native path in; the
    // normalised native path inside the root of a registered file system out. An error (code 1)
    // when it names no file system or leaves every root; forWriting also refuses (code 6) a
    // read-only file system such as the bundle.
    platform::Result<std::filesystem::path> nativePathFor(std::string_view urlOrPath,
                                                          bool forWriting = false) const;
    // The same path (links resolved, inside its root) with the root of its file system: files
    // there are opened and renamed into with platform::openInside and renameInside, which
    // follow no link.
    struct ConfinedPath {
        std::filesystem::path path;
        std::filesystem::path root;
    };
    platform::Result<ConfinedPath> confinedPathFor(std::string_view urlOrPath,
                                                   bool forWriting = false) const;

    const std::string& rootDocsPath() const { return rootDocsPath_; }
    const std::string& appTempPath() const { return appTempPath_; }

    // Page actions on file systems.
    void requestFileSystem(const BRVCommandPtr& command);
    void requestAllFileSystems(const BRVCommandPtr& command);
    void requestAllPaths(const BRVCommandPtr& command);
    void resolveLocalFileSystemURI(const BRVCommandPtr& command);
    void testFileExists(const BRVCommandPtr& command);
    void testDirectoryExists(const BRVCommandPtr& command);
    void getFreeDiskSpace(const BRVCommandPtr& command);
    void _getLocalFilesystemPath(const BRVCommandPtr& command);

    // Page actions on entries and contents.
    void getFile(const BRVCommandPtr& command);
    void getDirectory(const BRVCommandPtr& command);
    void getParent(const BRVCommandPtr& command);
    void setMetadata(const BRVCommandPtr& command);
    void remove(const BRVCommandPtr& command);
    void removeRecursively(const BRVCommandPtr& command);
    void copyTo(const BRVCommandPtr& command);
    void moveTo(const BRVCommandPtr& command);
    void getFileMetadata(const BRVCommandPtr& command);
    void readEntries(const BRVCommandPtr& command);
    void readAsText(const BRVCommandPtr& command);
    void readAsDataURL(const BRVCommandPtr& command);
    void readAsArrayBuffer(const BRVCommandPtr& command);
    void readAsBinaryString(const BRVCommandPtr& command);
    void truncate(const BRVCommandPtr& command);
    void write(const BRVCommandPtr& command);

    // The free bytes of the volume holding rootDocsPath, or none when it cannot be told.
    std::optional<std::uint64_t> freeDiskSpace() const;

private:
    enum class ReadForm { Text, DataURL, ArrayBuffer, BinaryString };
    void send(const BRVCommandPtr& command, BRVPluginResultPtr result) const;
    // Runs work on the background pool; it gets the plug-in, or does not run when it is gone.
    void inBackground(std::function<void(BRVFile&)> work);
    void readAs(const BRVCommandPtr& command, ReadForm form, std::size_t firstIndex);
    void copyOrMove(const BRVCommandPtr& command, bool copy);
    void registerExtraFilesystems(const std::string& list);
    BRVFilesystemURLPtr urlArgument(const BRVCommandPtr& command, std::size_t index) const;
    // The URL of argument 0 and the file system it names (none when it names none).
    std::pair<BRVFilesystemURLPtr, BRVFileSystemPtr> target(const BRVCommandPtr& command) const;

    std::string rootDocsPath_;
    std::string appDocsPath_;
    std::string appLibraryPath_;
    std::string appTempPath_;
    std::vector<BRVFileSystemPtr> fileSystems_;
};

}  // namespace brv
