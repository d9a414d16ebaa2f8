#pragma once
// The application's home: Documents, Library, Library/Caches, Library/Preferences and tmp.
#include <filesystem>
#include <string_view>

namespace brv::platform {

class AppHome {
public:
    // root: the home folder itself (created with its subfolders).
    explicit AppHome(std::filesystem::path root);
    // $XDG_DATA_HOME/brivane/<bundle id>, or ~/.local/share/brivane/<bundle id>.
    static std::filesystem::path defaultRoot(std::string_view bundleId);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path documents() const { return root_ / "Documents"; }
    std::filesystem::path library() const { return root_ / "Library"; }
    std::filesystem::path caches() const { return root_ / "Library" / "Caches"; }
    std::filesystem::path preferences() const { return root_ / "Library" / "Preferences"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }

    // Empties tmp, each failure logged ("Failed to delete: ..."). Only the home's own folder is
    // emptied: a tmp that is a link, or leads out of the home, is left alone with a log line.
    void clearTmp() const;

private:
    std::filesystem::path root_;
};

}  // namespace brv::platform
