// The web storage backup's items are the files WebKitGTK really writes for the bundle's pages.
#include "BRVLocalStorage.h"
#include "GtkTestSupport.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

class WebStorageTest : public GtkTest {};

TEST_F(WebStorageTest, ItemsAreWhereWebKitKeepsTheBundlePagesStorage) {
    // The salt is made before WebKit starts, as at the host's start-up; WebKit adopts it.
    const fs::path origin =
        BRVLocalStorage::webKitOriginFolder(platform().home().library() / "WebKit");
    bundle_.write("www/index.html",
                  "<html><body><script>"
                  "localStorage.setItem('k', 'v');"
                  "var r = indexedDB.open('db', 1);"
                  "r.onupgradeneeded = function(e) { e.target.result.createObjectStore('s'); };"
                  "r.onsuccess = function(e) {"
                  "  var t = e.target.result.transaction('s', 'readwrite');"
                  "  t.objectStore('s').put('x', 'y');"
                  "  t.oncomplete = function() { window.stored = 'yes'; };"
                  "};"
                  "</script></body></html>");
    showWebView();
    ASSERT_TRUE(loadPage("index.html"));
    ASSERT_TRUE(runUntil([&] {
        return webView_->stringByEvaluatingJavaScriptFromString("window.stored") == "yes";
    }));

    auto items = BRVLocalStorage::createBackupInfoWithTargetDir(
        platform().home().library(), home_.path() / "copies", true, false, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].original(), (origin / "LocalStorage").string());
    // WebKit writes local storage a moment after the page does.
    EXPECT_TRUE(runUntil([&] { return fs::exists(origin / "LocalStorage/localstorage.sqlite3"); }));
    EXPECT_TRUE(runUntil([&] { return fs::exists(origin / "origin"); }));
    EXPECT_TRUE(runUntil(
        [&] { return fs::exists(items[2].original()) && !fs::is_empty(items[2].original()); }));
    for (const auto& item : items) {
        EXPECT_TRUE(item.shouldBackup()) << item.label();
        const auto copied = BRVLocalStorage::copyFrom(item.original(), item.backup());
        EXPECT_TRUE(copied) << copied.error().message;
        // The copy is never newer than what WebKit keeps writing.
        EXPECT_FALSE(item.shouldRestore()) << item.label();
    }
}

}  // namespace
}  // namespace brv::test
