#pragma once
// The page's file opener: shows one of the application's files in the desktop's default
// application for its type ("preview"), or lets the user choose an application for it.
#include <filesystem>
#include <optional>
#include <string>

#include "BRVPlugin.h"

namespace brv {

class FileOpener2 : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "FileOpener2"; }
    const BRVPluginActions& actions() const override;

    // [0] file URL or path, [1] content type (unused), [2] preview flag (default true).
    void open(const BRVCommandPtr& command);

    // The native file a file: URL or an absolute path may open: a regular file inside the
    // application's own folders (Documents, Library, tmp) or the bundle's www/, after dot
    // segments, percent-escapes (of a URL) and links are resolved. None for anything else.
    static std::optional<std::filesystem::path> confinedFile(const std::string& urlOrPath);

    const std::string& localFile() const { return localFile_; }
    static void registerClass();

private:
    // confinedFile() for file URLs and paths; a file-system URL through the File service's
    // registry (none when the app has no File service).
    std::optional<std::filesystem::path> fileToOpen(const std::string& target) const;
    void answer(const std::string& callbackId, bool ok, const char* message);

    std::string localFile_;
};

}  // namespace brv
