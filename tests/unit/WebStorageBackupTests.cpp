/*
 * Checks how web-storage data of the local-storage plugin is compared, copied, backed up, restored
 * and moved back into place. The file-rule tests write files with chosen modification times around
 * a fixed base moment, then call the static helpers of BRVBackupInfo and BRVLocalStorage directly.
 * The plugin tests install a memory platform, create the plugin with a recording command delegate,
 * and check copies together with the results and log lines they produce. The repair tests write
 * stored preferences before the platform is installed, then run the start-up fixes that rewrite
 * database locations and bring back old copies.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "BRVBackupInfo.h"
#include "BRVCommandDelegate.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVLocalStorage.h"
#include "BRVPluginResult.h"
#include "HostFixture.h"
#include "Platform/Plist.h"
#include "Platform/ThreadPool.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PlatformTest;

// Dates relative to one moment, so that "newer" is exact.
const fs::file_time_type kBase = fs::file_time_type::clock::now() - 24h;

// Creates missing parent folders, replaces any earlier content, and sets the modification time to
// the base moment plus the given offset.
void put(const fs::path& file, const std::string& text, fs::file_time_type::duration at) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(file, kBase + at);
}

// Reads the whole file as bytes; a missing file reads as an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists every entry below the folder as a sorted relative path; a missing folder, or an error
// during the walk, just ends the listing.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileRulesTest : public PlatformTest {
protected:
    fs::path at(const std::string& relative) const { return home_.path() / relative; }
};

// Newness is decided by modification times, looking into folders and counting a database's -wal
// log, so that a folder is newer when some file inside it is.
TEST_F(FileRulesTest, NewerRules) {
    put(at("old"), "o", 1h);
    put(at("new"), "n", 2h);
    put(at("same"), "s", 1h);
    // A folder and its copy: equal, then one inner file newer.
    put(at("a/x/one"), "1", 1h);
    put(at("a/two"), "2", 1h);
    put(at("b/x/one"), "1", 1h);
    put(at("b/two"), "2", 1h);
    put(at("c/x/one"), "1", 1h);
    put(at("c/two"), "2", 3h);
    // A database copied while open (with its log) against the closed original, whose database
    // file has since taken in the log.
    put(at("open/db.sqlite3"), "d", 1h);
    put(at("open/db.sqlite3-wal"), "w", 2h);
    // The -shm file at 4 h is later than the closed database at 3 h, yet "open" is not newer: the
    // rows below show that only the -wal file at 2 h counts.
    put(at("open/db.sqlite3-shm"), "s", 4h);
    put(at("closed/db.sqlite3"), "d", 3h);
    // The same database, still open, with newer changes only in its log.
    put(at("live/db.sqlite3"), "d", 1h);
    put(at("live/db.sqlite3-wal"), "w", 5h);

    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"missing", "missing2", false},
        {"missing", "old", false},
        {"old", "missing", true},
        {"new", "old", true},
        {"old", "new", false},
        {"same", "old", false},
        {"a", "b", false},
        {"c", "b", true},
        {"b", "c", false},
        {"a", "missing", true},
        {"open", "closed", false},
        {"closed", "open", true},
        {"live", "open", true},
        {"open", "live", false},
    };
    // Each row asks whether a is newer than b; a missing item is never newer, and anything present
    // is newer than a missing item.
    for (const auto& c : cases) {
        EXPECT_EQ(BRVBackupInfo::itemIsNewerThanItem(at(c.a), at(c.b)), c.newer)
            << c.a << " newer than " << c.b;
    }
    EXPECT_FALSE(BRVBackupInfo::fileIsNewerThanFile(at("missing"), at("missing2")));
    EXPECT_TRUE(BRVBackupInfo::fileIsNewerThanFile(at("old"), at("missing")));

    // The constructor takes the original, then the backup, then a label; with the original newer a
    // backup is due and a restore is not.
    BRVBackupInfo item(at("new"), at("old"), "label");
    EXPECT_TRUE(item.shouldBackup());
    EXPECT_FALSE(item.shouldRestore());
}

// A copy replaces the destination as a whole: old entries go, -shm files are not copied, and
// modification times are kept, so afterwards neither side is newer.
TEST_F(FileRulesTest, CopyReplacesTheWholeItemAndKeepsDates) {
    put(at("src/db.sqlite3"), "new db", 2h);
    put(at("src/db.sqlite3-wal"), "new log", 3h);
    put(at("src/db.sqlite3-shm"), "index", 3h);
    put(at("src/sub/file"), "inner", 2h);
    put(at("dst/db.sqlite3"), "old db", 1h);
    put(at("dst/stale-wal-partner"), "stale", 1h);
    const auto copied = BRVLocalStorage::copyFrom(at("src"), at("dst"));
    ASSERT_TRUE(copied) << copied.error().message;
    // The stale partner and the -shm file are both missing from the result.
    EXPECT_EQ(listing(at("dst")),
              (std::vector<std::string>{"db.sqlite3", "db.sqlite3-wal", "sub", "sub/file"}));
    EXPECT_EQ(read(at("dst/db.sqlite3")), "new db");
    EXPECT_EQ(fs::last_write_time(at("dst/sub/file")), kBase + 2h);
    EXPECT_FALSE(BRVBackupInfo::itemIsNewerThanItem(at("src"), at("dst")));
    EXPECT_FALSE(BRVBackupInfo::itemIsNewerThanItem(at("dst"), at("src")));
    // Nothing is left beside the destination.
    for (const auto& entry : fs::directory_iterator(home_.path())) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }

    put(at("file-src"), "text", 2h);
    put(at("deep/er/file-dst"), "old", 1h);
    ASSERT_TRUE(BRVLocalStorage::copyFrom(at("file-src"), at("deep/er/file-dst")));
    EXPECT_EQ(read(at("deep/er/file-dst")), "text");
    // Missing parent folders of the destination are created.
    ASSERT_TRUE(BRVLocalStorage::copyFrom(at("file-src"), at("fresh/parents/file")));
    EXPECT_EQ(read(at("fresh/parents/file")), "text");
}

// A copy that fails returns an error and leaves the destination as it was, whether it fails at
// once or part of the way through.
TEST_F(FileRulesTest, FailedCopiesLeaveTheDestinationAsItWas) {
    put(at("dst/keep"), "precious", 1h);
    auto copied = BRVLocalStorage::copyFrom(at("nothing"), at("dst"));
    EXPECT_FALSE(copied);
    EXPECT_EQ(copied.error().code, 1);
    // A missing source fails with code 1 and this exact message.
    EXPECT_EQ(copied.error().message, at("nothing").string() + " file does not exist.");

    // A parent that is a file.
    put(at("src/file"), "x", 2h);
    put(at("blocker"), "b", 1h);
    copied = BRVLocalStorage::copyFrom(at("src"), at("blocker/dst"));
    EXPECT_FALSE(copied);
    EXPECT_FALSE(copied.error().message.empty());
    // The copy fails because its destination would lie below a file, and that file is left
    // unchanged.
    EXPECT_EQ(read(at("blocker")), "b");

    // A copy that fails half-way: the source's inner names become too long below the
    // destination's deep folder, after part of the tree has been copied.
    fs::path deep = home_.path();
    while (deep.string().size() < 3800) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    put(deep / "dst/keep", "precious", 1h);
    put(at("wide/a"), "first", 2h);
    put(at("wide") / std::string(200, 'n') / std::string(200, 'f'), "too deep", 2h);
    copied = BRVLocalStorage::copyFrom(at("wide"), deep / "dst");
    EXPECT_FALSE(copied);
    EXPECT_FALSE(copied.error().message.empty());
    // Only the old destination and its file remain: nothing of the partly copied tree is left.
    EXPECT_EQ(listing(deep), (std::vector<std::string>{"dst", "dst/keep"}));
    EXPECT_EQ(read(deep / "dst/keep"), "precious");
}

// The origin folder name depends on the salt file in the storage folder and is nested twice under
// storage.
TEST_F(FileRulesTest, OriginFolderFollowsWebKitsNaming) {
    // Salt and name as written by WebKitGTK 2.50 for a file:// page.
    const fs::path data = at("data");
    fs::create_directories(data / "storage");
    const unsigned char salt[] = {0x3c, 0xa1, 0xe4, 0x91, 0xde, 0x07, 0x85, 0xab};
    std::ofstream(data / "storage/salt", std::ios::binary)
        .write(reinterpret_cast<const char*>(salt), sizeof(salt));
    // The expected folder name for this salt, taken as given.
    const std::string name = "Dp3pW9oG-6JCJV4KIhmaJazPExwPcymNraZKm3mUzVs";
    EXPECT_EQ(BRVLocalStorage::webKitOriginFolder(data), data / "storage" / name / name);

    // Without a salt one is made, and kept.
    const fs::path fresh = at("fresh");
    // Without a salt file an 8-byte salt is written, and later calls read it back, so the folder
    // stays the same.
    const fs::path first = BRVLocalStorage::webKitOriginFolder(fresh);
    EXPECT_EQ(fs::file_size(fresh / "storage/salt"), 8u);
    EXPECT_EQ(BRVLocalStorage::webKitOriginFolder(fresh), first);
    EXPECT_NE(first, fresh / "storage" / name / name);
}

// The three backup items keep one order, and their labels and folder names depend on the layout
// flags.
TEST_F(FileRulesTest, ItemsPerLayout) {
    const fs::path target = at("t"), backup = at("b");
    // With every flag off, originals and backups both use the plain names right below the given
    // folders.
    auto plain =
        BRVLocalStorage::createBackupInfoWithTargetDir(target, backup, false, false, false);
    ASSERT_EQ(plain.size(), 3u);
    const char* labels[] = {"localStorage database", "websql main database", "websql databases"};
    const char* names[] = {"LocalStorage", "origin", "IndexedDB"};
    const char* renamed[] = {"localstorage.appdata.db", "websqlmain.appdata.db",
                             "websqldbs.appdata.db"};
    // With every flag on, originals sit in the origin folder under WebKit and backups in that of
    // the backup folder, under the .appdata.db names.
    auto nested = BRVLocalStorage::createBackupInfoWithTargetDir(target, backup, true, true, true);
    const fs::path targetOrigin = BRVLocalStorage::webKitOriginFolder(target / "WebKit");
    const fs::path backupOrigin = BRVLocalStorage::webKitOriginFolder(backup / "WebKit");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plain[i].label(), labels[i]);
        EXPECT_EQ(plain[i].original(), (target / names[i]).string());
        EXPECT_EQ(plain[i].backup(), (backup / names[i]).string());
        EXPECT_EQ(nested[i].original(), (targetOrigin / names[i]).string());
        EXPECT_EQ(nested[i].backup(), (backupOrigin / renamed[i]).string());
    }
}

// A command delegate that records results and keeps background work for the test to run.
class RecordingDelegate : public BRVCommandDelegate {
public:
    std::optional<fs::path> pathForResource(const std::string&) override { return std::nullopt; }
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string&) override { return nullptr; }
    // Results can come from thread-pool jobs, so the list is guarded by the mutex.
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>& callbackId) override {
        std::lock_guard lock(mutex);
        results.emplace_back(result, callbackId);
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    // With holdBackground set, jobs wait in held until the test runs them itself; otherwise they
    // go to the shared thread pool.
    void runInBackground(std::function<void()> block) override {
        if (holdBackground) {
            held.push_back(std::move(block));
        } else {
            platform::ThreadPool::shared().submit(std::move(block));
        }
    }
    std::string userAgent() override { return {}; }
    const BRVPreferences& settings() override { return preferences; }
    URLTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(URLTransformer) override {}

    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<const BRVPluginResult>, std::optional<std::string>>>
        results;
    BRVPreferences preferences;
    bool holdBackground = false;
    std::vector<std::function<void()>> held;
};

class LocalStorageTest : public PlatformTest {
protected:
    // The plugin reads the BackupWebStorage preference while it initializes, so the setting goes
    // in before pluginInitialize. Info is extra bundle text, used to make the application exit on
    // suspend.
    void install(const std::string& backupType = "local", const std::string& info = {}) {
        writeBundle("<widget/>", info);
        platform_ = &installPlatform();
        delegate_->preferences.setBrivaneSetting(backupType, "BackupWebStorage");
        plugin_ = std::make_shared<BRVLocalStorage>(std::weak_ptr<BRVWebViewEngineProtocol>());
        plugin_->setCommandDelegate(delegate_);
        plugin_->pluginInitialize();
        // Live data and backups are placed like the nested layout: the origin folder under
        // Library/WebKit, and Documents/Backups.
        live_ = BRVLocalStorage::webKitOriginFolder(platform_->home().library() / "WebKit");
        backups_ = platform_->home().documents() / "Backups";
    }
    // A command carrying only a callback id, or none, for backup calls.
    static BRVCommandPtr command(std::optional<std::string> callbackId) {
        return std::make_shared<BRVInvokedUrlCommand>(boost::json::array{}, std::move(callbackId),
                                                      "LocalStorage", "backup");
    }
    // Renders each result as "message -> callback ok|error", using "none" when the result had no
    // callback id.
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& [result, id] : delegate_->results) {
            texts.push_back(std::string(result->message().as_string()) + " -> " +
                            id.value_or("none") +
                            (result->status() == PluginResultStatus::Ok ? " ok" : " error"));
        }
        return texts;
    }

    platform::memory::MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<BRVLocalStorage> plugin_;
    fs::path live_;
    fs::path backups_;
};

// The plugin builds the nested items, and the backup folder gets the extended attribute with the
// five-byte value "false".
TEST_F(LocalStorageTest, ItemsAndBackupFolderMark) {
    install("local");
    ASSERT_EQ(plugin_->backupInfo().size(), 3u);
    EXPECT_EQ(plugin_->backupInfo()[0].original(), (live_ / "LocalStorage").string());
    EXPECT_EQ(plugin_->backupInfo()[0].backup(), (backups_ / "localstorage.appdata.db").string());
    EXPECT_EQ(plugin_->backupInfo()[2].original(), (live_ / "IndexedDB").string());
    char value[16] = {};
    ASSERT_EQ(::getxattr(backups_.c_str(), "user.xdg.robots.backup", value, sizeof(value)), 5);
    EXPECT_STREQ(value, "false");
    // Back to cloud: the mark goes.
    EXPECT_TRUE(BRVLocalStorage::addSkipBackupAttributeToItemAtURL(backups_, false));
    EXPECT_LT(::getxattr(backups_.c_str(), "user.xdg.robots.backup", value, sizeof(value)), 0);
    // Removing a mark that is already gone still counts as success.
    EXPECT_TRUE(BRVLocalStorage::addSkipBackupAttributeToItemAtURL(backups_, false));
    EXPECT_FALSE(
        BRVLocalStorage::addSkipBackupAttributeToItemAtURL(home_.path() / "missing", true));
    EXPECT_TRUE(log_.contains("Error excluding missing from backup No such file or directory"));
}

// With no stored data, backup, restore and reset copy nothing, report nothing and log nothing.
TEST_F(LocalStorageTest, NothingStoredNothingCopiedOrSaid) {
    install();
    plugin_->backup(command("cb1"));
    plugin_->restore(nullptr);
    plugin_->onReset();
    EXPECT_TRUE(delegate_->results.empty());
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(listing(backups_).empty());
}

// Backups are copied whether or not a callback exists, but each copy is reported and logged only
// when the command has a callback id.
TEST_F(LocalStorageTest, BackupReportsEachCopyOnlyWithACallback) {
    install();
    put(live_ / "LocalStorage/localstorage.sqlite3", "ls", 2h);
    put(live_ / "origin", "o", 2h);
    plugin_->backup(nullptr);
    EXPECT_EQ(read(backups_ / "localstorage.appdata.db/localstorage.sqlite3"), "ls");
    EXPECT_EQ(read(backups_ / "websqlmain.appdata.db"), "o");
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(delegate_->results.empty());

    put(live_ / "LocalStorage/localstorage.sqlite3", "ls2", 3h);
    plugin_->backup(command(std::nullopt));  // a command without callback: silent as well
    EXPECT_EQ(read(backups_ / "localstorage.appdata.db/localstorage.sqlite3"), "ls2");
    EXPECT_TRUE(log_.lines().empty());

    put(live_ / "LocalStorage/localstorage.sqlite3", "ls3", 4h);
    put(live_ / "IndexedDB/abc/IndexedDB.sqlite3", "idb", 4h);
    // The IndexedDB copy fails: its backup lies below a file.
    auto items = plugin_->backupInfo();
    // Points the third item's backup below a file, so its copy must fail.
    items[2] = BRVBackupInfo(items[2].original(), (backups_ / "origin-file/idb").string(),
                             items[2].label());
    put(backups_ / "origin-file", "x", 1h);
    plugin_->setBackupInfo(items);
    plugin_->backup(command("Cb7"));
    // Two results: the changed localStorage copy and the failing item. The websql main file kept
    // its 2 h date from the first backup, so it is not newer and is not copied again.
    ASSERT_EQ(delegate_->results.size(), 2u);
    EXPECT_EQ(messages()[0], "Backed up: localStorage database -> Cb7 ok");
    EXPECT_EQ(messages()[1].rfind("Error in BRVLocalStorage (websql databases) backup: ", 0), 0u)
        << messages()[1];
    EXPECT_EQ(log_.lines().size(), 2u);
    EXPECT_EQ(log_.lines()[0], "Backed up: localStorage database");
}

// Reset restores each backup that is newer than its live data and reports it even without a
// command, with "none" as its callback.
TEST_F(LocalStorageTest, RestoreReportsEvenWithoutACommand) {
    install();
    put(live_ / "LocalStorage/localstorage.sqlite3", "current", 1h);
    put(backups_ / "localstorage.appdata.db/localstorage.sqlite3", "saved", 2h);
    put(backups_ / "websqldbs.appdata.db/h/IndexedDB.sqlite3", "idb", 1h);
    put(live_ / "IndexedDB/h/IndexedDB.sqlite3", "idb live", 2h);
    plugin_->onReset();
    EXPECT_EQ(read(live_ / "LocalStorage/localstorage.sqlite3"), "saved");
    // The IndexedDB backup at 1 h is older than the live data at 2 h, so the live data stays.
    EXPECT_EQ(read(live_ / "IndexedDB/h/IndexedDB.sqlite3"), "idb live");
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Restored: localStorage database"});
    EXPECT_EQ(messages(), std::vector<std::string>{"Restored: localStorage database -> none ok"});
}

// When the application exits on suspend, resigning active backs up in the same call, without a
// background task.
TEST_F(LocalStorageTest, ResignActiveBacksUpAtOnceWhenTheAppExitsOnSuspend) {
    install("local", "<key>UIApplicationExitsOnSuspend</key><true/>");
    put(live_ / "origin", "o", 2h);
    platform_->application().willResignActive();
    EXPECT_EQ(read(backups_ / "websqlmain.appdata.db"), "o");  // before any background work ran
    EXPECT_EQ(platform_->application().backgroundTasks()->count(), 0u);
}

// Resigning active and terminating both back up on the thread pool inside a background task, which
// has ended once the pool is drained.
TEST_F(LocalStorageTest, ResignActiveAndTerminateBackUpInTheBackground) {
    install();
    put(live_ / "origin", "o", 2h);
    platform_->application().willResignActive();
    platform::ThreadPool::shared().drain();
    EXPECT_EQ(read(backups_ / "websqlmain.appdata.db"), "o");
    EXPECT_EQ(platform_->application().backgroundTasks()->count(), 0u);

    put(live_ / "origin", "o2", 3h);
    platform_->application().willTerminate();
    platform::ThreadPool::shared().drain();
    EXPECT_EQ(read(backups_ / "websqlmain.appdata.db"), "o2");
    EXPECT_TRUE(log_.lines().empty());
}

// The background job must still work after its task has expired and the plugin is gone.
TEST_F(LocalStorageTest, BackgroundBackupOutlivesThePluginAndItsExpiry) {
    install();
    delegate_->holdBackground = true;
    put(live_ / "origin", "o", 2h);
    plugin_->onResignActive();
    ASSERT_EQ(delegate_->held.size(), 1u);
    auto tasks = platform_->application().backgroundTasks();
    EXPECT_EQ(tasks->count(), 1u);
    // Expiry logs its line and ends the task, so the late job must not end it a second time.
    tasks->expireAll();
    EXPECT_EQ(log_.lines(),
              std::vector<std::string>{"Background task to backup WebSQL/LocalStorage expired."});
    EXPECT_EQ(tasks->count(), 0u);
    plugin_.reset();
    delegate_->held.front()();  // the late job still copies, and ends nothing twice
    EXPECT_EQ(read(backups_ / "websqlmain.appdata.db"), "o");
}

// Without multitasking, resigning active makes no backup, even after the thread pool has run.
TEST_F(LocalStorageTest, NoMultitaskingNoBackup) {
    writeBundle("<widget/>");
    installPlatform().application().setMultitaskingSupported(false);
    plugin_ = std::make_shared<BRVLocalStorage>(std::weak_ptr<BRVWebViewEngineProtocol>());
    plugin_->setCommandDelegate(delegate_);
    plugin_->pluginInitialize();
    // Puts live data in place for the second item, so the missing backup can only mean no backup
    // was tried.
    put(fs::path(plugin_->backupInfo()[1].original()), "o", 2h);
    plugin_->onResignActive();
    platform::ThreadPool::shared().drain();
    EXPECT_FALSE(fs::exists(plugin_->backupInfo()[1].backup()));
}

class RepairTest : public PlatformTest {
protected:
    // Stored preferences, then the platform over them.
    platform::memory::MemoryPlatform& install(const boost::json::object& stored) {
        writeBundle("<widget/>");
        const fs::path prefs = home_.path() / "Library/Preferences/org.brivane.test.plist";
        fs::create_directories(prefs.parent_path());
        if (!stored.empty()) {
            EXPECT_TRUE(platform::plist::writeFile(prefs, stored));
        }
        return installPlatform();
    }
};

// A stored database location counts as inside the app folder only when it is that folder or lies
// below it; every other value, including one that is not a string, is rewritten to Library/Caches.
TEST_F(RepairTest, LocationsOutsideTheAppFolderAreRewritten) {
    const fs::path app = home_.path();
    const std::string caches = (app / "Library/Caches").string();
    fs::create_directories(caches);
    struct Case {
        boost::json::value value;
        bool rewritten;
    } cases[] = {
        {boost::json::value("/var/mobile/elsewhere"), true},
        {boost::json::value(app.string() + "-other/Library"), true},  // a prefix, not inside
        {boost::json::value(42), true},
        {boost::json::value((app / "Library/WebKit").string()), false},
        {boost::json::value(app.string()), false},
    };
    for (const auto& c : cases) {
        boost::json::object dict{{"WebDatabaseDirectory", c.value}, {"Other", "/x"}};
        EXPECT_EQ(BRVLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(dict, app),
                  c.rewritten)
            << c.value;
        EXPECT_EQ(dict.at("WebDatabaseDirectory"),
                  c.rewritten ? boost::json::value(caches) : c.value);
        EXPECT_EQ(dict.at("Other"), "/x");
    }
    boost::json::object none{{"Other", "/x"}};
    // Without any location keys nothing is rewritten, and the call returns false.
    EXPECT_FALSE(BRVLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(none, app));
    // Without Caches the WebKit folder is the place.
    const fs::path bare = app / "bare";
    // bare has no Library/Caches folder, so Library/WebKit below it is used.
    boost::json::object dict{{"WebKitLocalStorageDatabasePathPreferenceKey", "/elsewhere"}};
    EXPECT_TRUE(BRVLocalStorage::verifyAndFixDatabaseLocationsWithAppPlistDict(dict, bare));
    EXPECT_EQ(dict.at("WebKitLocalStorageDatabasePathPreferenceKey"),
              boost::json::value((bare / "Library/WebKit").string()));
}

// The start-up check rewrites the stored preference file, keeps unrelated keys, and logs only when
// it changed something.
TEST_F(RepairTest, StoredPreferencesFileIsFixed) {
    auto& platform = install({{"WebDatabaseDirectory", "/old/device/Library/Caches"},
                              {"WebKitLocalStorageDatabasePathPreferenceKey",
                               (home_.path() / "Library/Caches").string()},
                              {"Mine", 7}});
    BRVLocalStorage::verifyAndFixDatabaseLocations();
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Fix applied for database locations?: YES"});
    auto stored = platform::plist::readFile(platform.defaults().file());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->as_object().at("WebDatabaseDirectory"),
              boost::json::value((home_.path() / "Library/Caches").string()));
    EXPECT_EQ(stored->as_object().at("Mine"), 7);

    log_.clear();
    BRVLocalStorage::verifyAndFixDatabaseLocations();  // now inside: nothing to say
    EXPECT_TRUE(log_.lines().empty());
}

// Starting with the cloud backup type brings back each copy that is newer than the live data,
// removes every old copy, and sets WebKitStoreWebDataForBackup to true.
TEST_F(RepairTest, CloudStartTakesBackLocalCopiesThatAreNewer) {
    auto& platform = install({});
    const fs::path live = BRVLocalStorage::webKitOriginFolder(platform.home().library() / "WebKit");
    const fs::path backups = platform.home().documents() / "Backups";
    put(live / "LocalStorage/localstorage.sqlite3", "live", 1h);
    put(backups / "localstorage.appdata.db/localstorage.sqlite3", "newer copy", 2h);
    put(live / "origin", "live origin", 3h);
    // The origin copy at 1 h is older than the live file at 3 h, so it is removed without being
    // restored.
    put(backups / "websqlmain.appdata.db", "older copy", 1h);

    BRVLocalStorage::fixupDatabaseLocationsWithBackupType("cloud");
    EXPECT_EQ(read(live / "LocalStorage/localstorage.sqlite3"), "newer copy");
    EXPECT_EQ(read(live / "origin"), "live origin");
    EXPECT_TRUE(listing(backups).empty());
    const std::string ls = (backups / "localstorage.appdata.db").string();
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "Restoring old webstorage backup. From: '" + ls + "' To: '" +
                                    (live / "LocalStorage").string() + "'.",
                                "Removing old webstorage backup: '" + ls + "'.",
                                "Removing old webstorage backup: '" +
                                    (backups / "websqlmain.appdata.db").string() + "'.",
                            }));
    EXPECT_EQ(platform.defaults().objectForKey("WebKitStoreWebDataForBackup"),
              boost::json::value(true));
}

// When the restore fails, here because a file sits where the origin folder belongs, the only copy
// is kept and no removal is logged.
TEST_F(RepairTest, ACopyThatCannotBePutBackIsKept) {
    auto& platform = install({});
    const fs::path live = BRVLocalStorage::webKitOriginFolder(platform.home().library() / "WebKit");
    const fs::path backups = platform.home().documents() / "Backups";
    put(backups / "localstorage.appdata.db/localstorage.sqlite3", "only copy", 2h);
    put(live, "a file where the origin folder should be", 1h);
    BRVLocalStorage::fixupDatabaseLocationsWithBackupType("cloud");
    EXPECT_EQ(read(backups / "localstorage.appdata.db/localstorage.sqlite3"), "only copy");
    for (const auto& line : log_.lines())
        EXPECT_EQ(line.find("Removing"), std::string::npos) << line;
}

// Starting with the local backup type touches neither live data nor copies, logs nothing, and
// stores false for WebKitStoreWebDataForBackup.
TEST_F(RepairTest, LocalStartLeavesDataAndCopiesWhereTheyAre) {
    auto& platform = install({});
    const fs::path live = BRVLocalStorage::webKitOriginFolder(platform.home().library() / "WebKit");
    const fs::path backups = platform.home().documents() / "Backups";
    put(live / "LocalStorage/localstorage.sqlite3", "live", 2h);
    put(backups / "localstorage.appdata.db/localstorage.sqlite3", "copy", 1h);
    BRVLocalStorage::fixupDatabaseLocationsWithBackupType("local");
    EXPECT_EQ(read(live / "LocalStorage/localstorage.sqlite3"), "live");
    EXPECT_EQ(read(backups / "localstorage.appdata.db/localstorage.sqlite3"), "copy");
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(platform.defaults().objectForKey("WebKitStoreWebDataForBackup"),
              boost::json::value(false));
}

}  // namespace
}  // namespace brv
