#include "BRVLocalStorage.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include <fmt/format.h>

#include "BRVCommandDelegate.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVPluginResult.h"
#include "BRVStartupHooks.h"
#include "BRVViewController.h"
#include "Platform/Application.h"
#include "Platform/GLibPtr.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"
#include "Platform/ThreadPool.h"
#include "Platform/WebStorageLayout.h"

namespace brv {
namespace fs = std::filesystem;
using platform::log;
using platform::logf;

namespace {

// The extended attribute of the freedesktop.org list that backup tools read.
constexpr const char* kBackupAttribute = "user.xdg.robots.backup";

platform::Error errorFrom(const std::error_code& ec, const fs::path& path) {
    return {ec.value(), fmt::format("{}: {}", ec.message(), path.string())};
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string randomName(std::string_view extension) {
    platform::GCharPtr uuid(g_uuid_string_random());
    return fmt::format(".{}.{}", uuid.get(), extension);
}

// Copies a file or a folder tree with the modification dates, so that a fresh copy is neither
// newer nor older than its source. SQLite's "-shm" index files are left out.
bool copyTree(const fs::path& src, const fs::path& dst, std::error_code& ec, fs::path& failed) {
    const fs::file_status status = fs::symlink_status(src, ec);
    if (ec) {
        failed = src;
        return false;
    }
    if (fs::is_symlink(status)) {
        fs::copy_symlink(src, dst, ec);
        if (ec) failed = dst;
        return !ec;
    }
    if (fs::is_directory(status)) {
        if (!fs::create_directory(dst, ec) && !ec)
            ec = std::make_error_code(std::errc::file_exists);
        if (ec) {
            failed = dst;
            return false;
        }
        for (fs::directory_iterator it(src, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->is_regular_file(kind) && endsWith(it->path().filename().string(), "-shm")) {
                continue;
            }
            if (!copyTree(it->path(), dst / it->path().filename(), ec, failed)) return false;
        }
        if (ec) {
            failed = src;
            return false;
        }
    } else if (fs::is_regular_file(status)) {
        fs::copy_file(src, dst, fs::copy_options::none, ec);
        if (ec) {
            failed = dst;
            return false;
        }
    } else {
        return true;  // sockets and pipes are not data
    }
    const auto date = fs::last_write_time(src, ec);
    if (!ec) fs::last_write_time(dst, date, ec);
    if (ec) failed = dst;
    return !ec;
}

// Puts the finished copy at dst in one step: a rename, or an exchange when dst exists (so that a
// folder is replaced whole and dst never goes missing), then removes what was there.
bool moveIntoPlace(const fs::path& temp, const fs::path& dst, std::error_code& ec) {
    std::error_code probe;
    const bool exists = fs::exists(fs::symlink_status(dst, probe));
    if (!exists) {
        fs::rename(temp, dst, ec);
        return !ec;
    }
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dst.c_str(), RENAME_EXCHANGE) == 0) {
        fs::remove_all(temp, probe);  // now the old content
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        ec = std::error_code(errno, std::generic_category());
        return false;
    }
    // No exchange on this file system: files replace atomically, folders go in two renames.
    if (!fs::is_directory(dst, probe) && !fs::is_directory(temp, probe)) {
        fs::rename(temp, dst, ec);
        return !ec;
    }
    const fs::path old = dst.parent_path() / randomName("old");
    fs::rename(dst, old, ec);
    if (ec) return false;
    fs::rename(temp, dst, ec);
    if (ec) {
        fs::rename(old, dst, probe);
        return false;
    }
    fs::remove_all(old, probe);
    return true;
}

bool exitsOnSuspend() {
    const auto* value =
        platform::shared().mainBundle().objectForInfoDictionaryKey("UIApplicationExitsOnSuspend");
    return value && value->is_bool() && value->as_bool();
}

// A stored location lies inside the application folder: the folder itself or below it.
bool isInside(const std::string& value, const std::string& folder) {
    if (value.compare(0, folder.size(), folder) != 0) return false;
    return value.size() == folder.size() || value[folder.size()] == '/' ||
           (!folder.empty() && folder.back() == '/');
}

}  // namespace

const BRVPluginActions& BRVLocalStorage::actions() const {
    static const BRVPluginActions table = [] {
        BRVPluginActions actions;
        actions.add("backup", &BRVLocalStorage::backup);
        actions.add("restore", &BRVLocalStorage::restore);
        return actions;
    }();
    return table;
}

void BRVLocalStorage::registerClass() {
    BRVPluginFactories::shared().add<BRVLocalStorage>("BRVLocalStorage");
    // The host has written the backup type back into the preferences as text by then.
    BRVStartupHooks::shared().addBeforeWebView("BRVLocalStorage", [](BRVViewController& host) {
        // Local backups go back only when the bundle maps the web storage service.
        fixupDatabaseLocationsWithBackupType(
            host.settings().brivaneSettingForKey("BackupWebStorage").value_or("cloud"),
            host.pluginsMap().count("localstorage") > 0);
    });
}

void BRVLocalStorage::pluginInitialize() {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, std::string(platform::kApplicationWillResignActiveNotification), nullptr,
        [this](const platform::Notification&) { onResignActive(); });
    std::string backupType;
    if (auto delegate = commandDelegate()) {
        backupType = delegate->settings().brivaneSettingForKey("BackupWebStorage").value_or("");
    }
    backupInfo_ = createBackupInfoWithCloudBackup(backupType == "cloud");
}

bool BRVLocalStorage::shouldBackup() const {
    for (const auto& item : backupInfo_) {
        if (item.shouldBackup()) return true;
    }
    return false;
}

bool BRVLocalStorage::shouldRestore() const {
    for (const auto& item : backupInfo_) {
        if (item.shouldRestore()) return true;
    }
    return false;
}

std::vector<BRVLocalStorage::CopyOutcome> BRVLocalStorage::copyItems(
    const std::vector<BRVBackupInfo>& items, bool restore) {
    std::vector<CopyOutcome> outcomes;
    for (const auto& item : items) {
        if (!(restore ? item.shouldRestore() : item.shouldBackup())) continue;
        const auto copied = restore ? copyFrom(item.backup(), item.original())
                                    : copyFrom(item.original(), item.backup());
        outcomes.push_back(
            {item.label(), copied.ok(), copied ? std::string() : copied.error().message});
    }
    return outcomes;
}

void BRVLocalStorage::backup(const BRVCommandPtr& command) {
    const auto outcomes = copyItems(backupInfo_, false);
    if (!command || !command->callbackId()) return;
    report(outcomes, false, command->callbackId());
}

void BRVLocalStorage::restore(const BRVCommandPtr& command) {
    const auto outcomes = copyItems(backupInfo_, true);
    // Reported whether or not there is a callback: the host restores without a command.
    report(outcomes, true, command ? command->callbackId() : std::nullopt);
}

void BRVLocalStorage::report(const std::vector<CopyOutcome>& outcomes, bool restoring,
                             const std::optional<std::string>& callbackId) {
    auto delegate = commandDelegate();
    for (const auto& outcome : outcomes) {
        const std::string message =
            outcome.ok ? fmt::format("{}: {}", restoring ? "Restored" : "Backed up", outcome.label)
                       : fmt::format("Error in BRVLocalStorage ({}) {}: {}", outcome.label,
                                     restoring ? "restore" : "backup", outcome.error);
        log(message);
        if (!delegate) continue;
        delegate->sendPluginResult(
            BRVPluginResult::resultWithStatusMessageAsString(
                outcome.ok ? PluginResultStatus::Ok : PluginResultStatus::Error, message),
            callbackId);
    }
}

void BRVLocalStorage::onResignActive() {
    backupInBackground();
}

void BRVLocalStorage::onAppTerminate() {
    backupInBackground();
}

void BRVLocalStorage::onReset() {
    restore(nullptr);
}

void BRVLocalStorage::backupInBackground() {
    if (exitsOnSuspend()) {
        backup(nullptr);
        return;
    }
    auto& application = platform::shared().application();
    if (!application.multitaskingSupported().value_or(false)) return;

    // The job takes the items and the task list with it: it needs neither the plug-in nor the
    // application, either of which may be gone before it runs.
    std::shared_ptr<platform::BackgroundTasks> tasks = application.backgroundTasks();
    auto taskId =
        std::make_shared<std::atomic<platform::BackgroundTaskId>>(platform::kBackgroundTaskInvalid);
    std::weak_ptr<platform::BackgroundTasks> weakTasks = tasks;
    taskId->store(tasks->begin([weakTasks, taskId] {
        if (auto list = weakTasks.lock()) list->end(taskId->load());
        log("Background task to backup WebSQL/LocalStorage expired.");
    }));
    auto job = [items = backupInfo_, tasks, taskId] {
        copyItems(items, false);
        tasks->end(taskId->load());
    };
    if (auto delegate = commandDelegate()) {
        delegate->runInBackground(std::move(job));
    } else {
        platform::ThreadPool::shared().submit(std::move(job));
    }
}

std::vector<BRVBackupInfo> BRVLocalStorage::createBackupInfoWithTargetDir(const fs::path& targetDir,
                                                                          const fs::path& backupDir,
                                                                          bool targetDirNests,
                                                                          bool backupDirNests,
                                                                          bool rename) {
    const fs::path target = targetDirNests ? webKitOriginFolder(targetDir / "WebKit") : targetDir;
    const fs::path backup = backupDirNests ? webKitOriginFolder(backupDir / "WebKit") : backupDir;
    struct Item {
        const char* label;
        const char* name;
        const char* renamed;
    };
    static constexpr Item kItems[] = {
        {"localStorage database", "LocalStorage", "localstorage.appdata.db"},
        {"websql main database", "origin", "websqlmain.appdata.db"},
        {"websql databases", "IndexedDB", "websqldbs.appdata.db"},
    };
    std::vector<BRVBackupInfo> items;
    items.reserve(std::size(kItems));
    for (const auto& item : kItems) {
        items.emplace_back((target / item.name).string(),
                           (backup / (rename ? item.renamed : item.name)).string(), item.label);
    }
    return items;
}

std::vector<BRVBackupInfo> BRVLocalStorage::createBackupInfoWithCloudBackup(bool cloudBackup) {
    const auto& home = platform::shared().home();
    const fs::path backups = home.documents() / "Backups";
    std::error_code ec;
    fs::create_directories(backups, ec);
    addSkipBackupAttributeToItemAtURL(backups, !cloudBackup);
    // The web view keeps its data in Library/WebKit whatever the backup type.
    return createBackupInfoWithTargetDir(home.library(), backups, true, false, true);
}

bool BRVLocalStorage::addSkipBackupAttributeToItemAtURL(const fs::path& path, bool skip) {
    int result = 0;
    if (skip) {
        static constexpr char kNo[] = "false";
        result = ::setxattr(path.c_str(), kBackupAttribute, kNo, sizeof(kNo) - 1, 0);
    } else {
        result = ::removexattr(path.c_str(), kBackupAttribute);
        if (result != 0 && errno == ENODATA) result = 0;
    }
    if (result == 0) return true;
    const std::error_code ec(errno, std::generic_category());
    logf("Error excluding {} from backup {}", path.filename().string(), ec.message());
    return false;
}

platform::Result<void> BRVLocalStorage::copyFrom(const std::string& src, const std::string& dst) {
    using Error = platform::Error;
    std::error_code ec;
    if (!fs::exists(src, ec)) {
        return Error{1, fmt::format("{} file does not exist.", src)};
    }
    const fs::path destination(dst);
    const fs::path parent = destination.parent_path();
    fs::create_directories(parent, ec);
    if (ec) return errorFrom(ec, parent);

    const fs::path temp = parent / randomName("bak");
    fs::path failed;
    if (!copyTree(src, temp, ec, failed)) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return errorFrom(ec, failed);
    }
    if (!moveIntoPlace(temp, destination, ec)) {
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        return errorFrom(ec, destination);
    }
    return {};
}

void BRVLocalStorage::fixupDatabaseLocationsWithBackupType(const std::string& backupType,
                                                           bool restoreBackups) {
    verifyAndFixDatabaseLocations();
    restoreLegacyDatabaseLocationsWithBackupType(backupType);
    // Newer backups go back now, before the web view exists: WebKit reads its storage (and its
    // salt) as soon as it starts, so a restore left to the first page's reset can come too late
    // for that page and be overwritten by it.
    if (backupType == "local" && restoreBackups) {
        for (const auto& outcome : copyItems(createBackupInfoWithCloudBackup(false), true)) {
            if (outcome.ok) {
                logf("Restored: {}", outcome.label);
            } else {
                logf("Error in BRVLocalStorage ({}) restore: {}", outcome.label, outcome.error);
            }
        }
    }
}

void BRVLocalStorage::verifyAndFixDatabaseLocations() {
    auto& platform = platform::shared();
    const fs::path appFolder = platform.home().root();
    // The defaults store has read the file (and put a damaged one aside); only the two locations
    // are looked at, not a copy of everything stored.
    constexpr const char* kLocationKeys[] = {"WebKitLocalStorageDatabasePathPreferenceKey",
                                             "WebDatabaseDirectory"};
    boost::json::object dict;
    for (const char* key : kLocationKeys) {
        if (auto value = platform.defaults().objectForKey(key)) dict[key] = std::move(*value);
    }
    if (!verifyAndFixDatabaseLocationsWithAppPlistDict(dict, appFolder)) return;
    // The defaults store owns the file: the fixed values go through it, and its flush writes the
    // file atomically.
    for (const char* key : kLocationKeys) {
        if (const auto* value = dict.if_contains(key)) platform.defaults().setObject(key, *value);
    }
    const bool written = platform.defaults().flush();
    logf("Fix applied for database locations?: {}", written ? "YES" : "NO");
}

bool BRVLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(
    boost::json::object& appPlistDict, const fs::path& appFolder) {
    const std::string folder = appFolder.string();
    bool changed = false;
    for (const char* key :
         {"WebKitLocalStorageDatabasePathPreferenceKey", "WebDatabaseDirectory"}) {
        auto* value = appPlistDict.if_contains(key);
        if (!value) continue;
        if (value->is_string() && isInside(std::string(value->as_string()), folder)) continue;
        std::error_code ec;
        const fs::path caches = appFolder / "Library" / "Caches";
        *value =
            fs::exists(caches, ec) ? caches.string() : (appFolder / "Library" / "WebKit").string();
        changed = true;
    }
    return changed;
}

void BRVLocalStorage::restoreLegacyDatabaseLocationsWithBackupType(const std::string& backupType) {
    auto& platform = platform::shared();
    const auto& home = platform.home();
    std::vector<BRVBackupInfo> items;
    if (backupType == "cloud") {
        // Copies the plug-in kept while the backup type was "local", and a plain layout in Caches.
        items = createBackupInfoWithTargetDir(home.library(), home.documents() / "Backups", true,
                                              false, true);
        auto caches =
            createBackupInfoWithTargetDir(home.library(), home.caches(), true, false, false);
        items.insert(items.end(), caches.begin(), caches.end());
    }
    // Other types: the web view's data folder is the same for every type, so there is nothing to
    // move (moving it away would lose the page's data).
    for (const auto& item : items) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(item.backup(), ec))) continue;
        if (item.shouldRestore()) {
            logf("Restoring old webstorage backup. From: '{}' To: '{}'.", item.backup(),
                 item.original());
            // A backup that could not be put back is kept, so that its data is not lost.
            if (!copyFrom(item.backup(), item.original())) continue;
        }
        logf("Removing old webstorage backup: '{}'.", item.backup());
        fs::remove_all(item.backup(), ec);
    }
    platform.defaults().setObject("WebKitStoreWebDataForBackup", backupType == "cloud");
    platform.defaults().flush();
}

fs::path BRVLocalStorage::webKitOriginFolder(const fs::path& dataFolder) {
    return platform::webViewOriginStorageFolder(dataFolder);
}

}  // namespace brv
