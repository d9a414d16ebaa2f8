#pragma once
// One file or folder of the web view's storage and the place of its copy.
#include <string>

namespace brv {

class BRVBackupInfo {
public:
    BRVBackupInfo() = default;
    BRVBackupInfo(std::string original, std::string backup, std::string label)
        : original_(std::move(original)), backup_(std::move(backup)), label_(std::move(label)) {}

    // Modification dates: false when neither path has one; otherwise true when the first is later
    // or the second path has none.
    static bool fileIsNewerThanFile(const std::string& aPath, const std::string& bPath);
    // False when the first path does not exist. Two folders: true when any entry below the first
    // is newer than the entry at the same relative path in the second. Otherwise the file test.
    static bool itemIsNewerThanItem(const std::string& aPath, const std::string& bPath);

    bool shouldBackup() const { return itemIsNewerThanItem(original_, backup_); }
    bool shouldRestore() const { return itemIsNewerThanItem(backup_, original_); }

    const std::string& original() const { return original_; }
    const std::string& backup() const { return backup_; }
    const std::string& label() const { return label_; }

private:
    std::string original_;  // the web view's file or folder
    std::string backup_;    // its copy
    std::string label_;     // used in messages
};

}  // namespace brv
