#pragma once
// Keeps a copy of the page's web storage and puts it back when the copy is newer, and repairs the
// storage locations at every start.
//
// Where the web view keeps the data: Library/WebKit of the application home, laid out as
// Platform/WebStorageLayout.h describes. The three items, with the names of their copies
// (plain / renamed):
//
//   "localStorage database"  <origin>/LocalStorage  folder: localstorage.sqlite3 (+ -wal)
//                            copy: LocalStorage / localstorage.appdata.db
//   "websql main database"   <origin>/origin        the origin record of the folder
//                            copy: origin / websqlmain.appdata.db
//   "websql databases"       <origin>/IndexedDB     folder: <database hash>/IndexedDB.sqlite3
//                            copy: IndexedDB / websqldbs.appdata.db
//
// WebKitGTK has no SQL databases any more; the page's IndexedDB databases take their place. A
// folder "nests" when the data lies in a WebKit data folder below it: the origin folder of
// <folder>/WebKit.
//
// The databases are SQLite files in write-ahead-log mode: "<name>-wal" holds recent changes and
// counts with its database, and the "-shm" index is never copied (SQLite rebuilds it).
#include <filesystem>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "BRVBackupInfo.h"
#include "BRVPlugin.h"
#include "Platform/Result.h"

namespace brv {

inline constexpr const char* kBRVLocalStorageErrorDomain = "kBRVLocalStorageErrorDomain";

class BRVLocalStorage : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVLocalStorage"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    void pluginInitialize() override;
    bool shouldBackup() const;
    bool shouldRestore() const;
    // Page actions; the host calls them with no command.
    void backup(const BRVCommandPtr& command);
    void restore(const BRVCommandPtr& command);
    void onResignActive();
    void onAppTerminate() override;
    void onReset() override;

    const std::vector<BRVBackupInfo>& backupInfo() const { return backupInfo_; }
    void setBackupInfo(std::vector<BRVBackupInfo> items) { backupInfo_ = std::move(items); }

    // The three items for a target folder (where the web view keeps the data) and a backup folder.
    static std::vector<BRVBackupInfo> createBackupInfoWithTargetDir(
        const std::filesystem::path& targetDir, const std::filesystem::path& backupDir,
        bool targetDirNests, bool backupDirNests, bool rename);
    // The plug-in's own items; creates the backup folder and marks it for device backups.
    static std::vector<BRVBackupInfo> createBackupInfoWithCloudBackup(bool cloudBackup);
    // Marks a folder as excluded from (skip) or included in backups; logs a failure.
    static bool addSkipBackupAttributeToItemAtURL(const std::filesystem::path& path, bool skip);
    // Replaces dst with a copy of src. The copy is made beside dst and moved into place, so dst is
    // as it was whenever this fails.
    static platform::Result<void> copyFrom(const std::string& src, const std::string& dst);

    // Start-up repair, run at every start through the hook that registerClass() adds.
    // restoreBackups: whether local backups may be put back now (only when the bundle maps the
    // web storage service, whose copies they are).
    static void fixupDatabaseLocationsWithBackupType(const std::string& backupType,
                                                     bool restoreBackups = true);
    static void verifyAndFixDatabaseLocations();
    // appFolder: the application folder. True when a value was replaced.
    static bool verifyAndFixDatabaseLocationsWithAppPlistDict(
        boost::json::object& appPlistDict, const std::filesystem::path& appFolder);
    static void restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType);

    // The folder of the bundle pages' storage inside a WebKit data folder (see above).
    static std::filesystem::path webKitOriginFolder(const std::filesystem::path& dataFolder);

private:
    struct CopyOutcome {
        std::string label;
        bool ok = false;
        std::string error;
    };
    // Copies every item that needs it, one way or the other.
    // Logs each outcome and, with a delegate, sends it to the callback.
    void report(const std::vector<CopyOutcome>& outcomes, bool restoring,
                const std::optional<std::string>& callbackId);
    static std::vector<CopyOutcome> copyItems(const std::vector<BRVBackupInfo>& items,
                                              bool restore);
    void backupInBackground();

    std::vector<BRVBackupInfo> backupInfo_;
};

}  // namespace brv
