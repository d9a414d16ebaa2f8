/*
 * Tests of built-in plug-ins on a started host. HandleOpenURL turns URLs posted on the
 * notification center into a deviceready listener script, which it holds until the first load
 * finishes and sends at once after that. The Console logger is called directly with built commands
 * to check its levels and the escaping of control characters. GestureHandler installs a long-press
 * swallower chosen by two preferences. LocalStorage, for the local backup type, copies a saved
 * database into the live folder when a page starts, and without that service mapped nothing is
 * copied.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "BRVGestureHandler.h"
#include "BRVHandleOpenURL.h"
#include "BRVHostNotifications.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVLocalStorage.h"
#include "BRVLogger.h"
#include "HostFixture.h"
#include "Platform/MainQueue.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using test::HostTest;

// The exact script expected in the page; the argument is already a quoted, escaped string literal.
std::string openScript(const std::string& literal) {
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
           "'function') { handleOpenURL(" +
           literal + ");}});";
}

class OpenURLTest : public HostTest {
protected:
    void SetUp() override {
        // Registered before start, so the onload feature can be created when the config is read.
        BRVHandleOpenURL::registerClass();
        start(
            "<feature name=\"HandleOpenUrl\"><param name=\"ios-package\" "
            "value=\"BRVHandleOpenURL\"/>"
            "<param name=\"onload\" value=\"true\"/></feature>");
    }
    void open(const std::string& url) {
        // Posts the URL as the notification's payload, the way the host announces an opened URL.
        platform_->notificationCenter().post(kBRVPluginHandleOpenURLNotification, nullptr, url);
    }
    std::vector<std::string> deliveries() {
        std::vector<std::string> found;
        // Every script evaluated so far that mentions handleOpenURL counts as one delivery, so the
        // size tells how often a URL was sent.
        for (const auto& script : webView().evaluatedScripts()) {
            if (script.find("handleOpenURL") != std::string::npos) found.push_back(script);
        }
        return found;
    }
};

TEST_F(OpenURLTest, AUrlBeforeTheFirstLoadWaitsForIt) {
    open("myapp://item?id=1");
    EXPECT_TRUE(deliveries().empty());
    webView().navigate(www("index.html"));
    EXPECT_TRUE(deliveries().empty());  // started, not finished
    webView().finishLoad();
    EXPECT_EQ(deliveries(), std::vector<std::string>{openScript("\"myapp://item?id=1\"")});
    webView().navigate(www("index.html?second"));
    webView().finishLoad();
    // The second finished load sends nothing more, because the held URL was used up by the first.
    EXPECT_EQ(deliveries().size(), 1u);  // delivered once
}

TEST_F(OpenURLTest, AUrlAfterTheFirstLoadGoesAtOnceEvenDuringALaterLoad) {
    webView().navigate(www("index.html"));
    webView().finishLoad();
    webView().navigate(www("index.html?next"));  // loading
    open("myapp://now");
    EXPECT_EQ(deliveries(), std::vector<std::string>{openScript("\"myapp://now\"")});
    auto plugin = std::static_pointer_cast<BRVHandleOpenURL>(
        controller_->getCommandInstance("HandleOpenUrl"));
    // A URL sent at once is not kept, and the plug-in still counts the page as loaded during the
    // later load.
    EXPECT_FALSE(plugin->url());
    EXPECT_TRUE(plugin->pageLoaded());
}

TEST_F(OpenURLTest, QuotesInTheUrlCannotEndTheString) {
    webView().navigate(www("index.html"));
    webView().finishLoad();
    // The quote and the backslash come out as \" and \\, so the URL stays inside one string
    // literal.
    open("myapp://x\");alert(1);(\"\\");
    EXPECT_EQ(deliveries(),
              std::vector<std::string>{openScript(R"("myapp://x\");alert(1);(\"\\")")});
}

TEST_F(HostTest, LoggerLevels) {
    BRVLogger::registerClass();
    start("<feature name=\"Console\"><param name=\"ios-package\" value=\"BRVLogger\"/></feature>");
    auto logger = controller_->getCommandInstance("Console");
    ASSERT_TRUE(logger);
    // The action is looked up by name and called with a built command, which bypasses the command
    // queue.
    const auto* action = logger->actions().find("logLevel");
    ASSERT_TRUE(action);
    struct Case {
        boost::json::array arguments;
        const char* line;
    } cases[] = {
        {{"LOG", "plain"}, "plain"},
        {{"WARN", "x"}, "WARN: x"},
        {{"ERROR", 5}, "ERROR: 5"},
        {{"log", "lower case is a level too"}, "log: lower case is a level too"},
        // Page text cannot forge a host line: control characters stay inside this one, escaped.
        {{"LOG", "ok\nFinished load of: file:///x\r\x1b[2J"},
         "ok\\nFinished load of: file:///x\\r\\x1b[2J"},
        {{"WARN\nSpoof", "a\tb"}, "WARN\\nSpoof: a\\tb"},
    };
    for (const auto& c : cases) {
        log_.clear();
        (*action)(*logger, std::make_shared<BRVInvokedUrlCommand>(c.arguments, std::string("cb"),
                                                                  "Console", "logLevel"));
        // Each case writes exactly one line: the level, then the message, with newlines, tabs,
        // carriage returns and escape bytes written as escapes.
        EXPECT_EQ(log_.lines(), std::vector<std::string>{c.line});
    }
    // The last evaluated script, if there is one, is not a callback, so logLevel answers nothing
    // to the page.
    EXPECT_TRUE(webView().evaluatedScripts().empty() ||
                webView().evaluatedScripts().back().find("nativeCallback") == std::string::npos);
}

TEST_F(HostTest, LongPressSwallowerFollowsThePreferences) {
    BRVGestureHandler::registerClass();
    const std::string feature =
        "<feature name=\"GestureHandler\"><param name=\"ios-package\" value=\"BRVGestureHandler\"/>"
        "<param name=\"onload\" value=\"true\"/></feature>";
    struct Case {
        std::string preferences;
        std::optional<float> duration;
    } cases[] = {
        {"", std::nullopt},
        {"<preference name=\"SuppressesLongPressGesture\" value=\"false\"/>", std::nullopt},
        {"<preference name=\"SuppressesLongPressGesture\" value=\"true\"/>", 0.45f},
        {"<preference name=\"SuppressesLongPressGesture\" value=\"true\"/>"
         "<preference name=\"Suppresses3DTouchGesture\" value=\"true\"/>",
         0.05f},
    };
    for (const auto& c : cases) {
        // Each case starts a fresh host, so the previous controller and the user agent state are
        // dropped first.
        controller_.reset();
        BRVUserAgentUtil::reset();
        start(c.preferences + feature);
        const auto& swallower = webView().longPressSwallower();
        // No preference, or false, gives no swallower; true gives 0.45, and adding the 3D touch
        // preference shortens it to 0.05.
        ASSERT_EQ(swallower.has_value(), c.duration.has_value()) << c.preferences;
        if (!swallower) continue;
        EXPECT_EQ(swallower->minimumPressDuration, *c.duration);
        EXPECT_EQ(swallower->allowableMovement, 100);
        log_.clear();
        webView().longPressBegan();
        EXPECT_EQ(log_.lines(),
                  std::vector<std::string>{
                      "Ignoring a longpress in order to suppress the magnifying glass."});
    }
}

TEST_F(HostTest, PageStartRestoresNewerWebStorageWithoutACallback) {
    BRVLocalStorage::registerClass();
    start(
        "<preference name=\"BackupWebStorage\" value=\"local\"/>"
        "<feature name=\"LocalStorage\"><param name=\"ios-package\" "
        "value=\"BRVLocalStorage\"/></feature>");
    // The local backup type turns off the web view's own backup flag in the defaults.
    EXPECT_EQ(platform_->defaults().objectForKey("WebKitStoreWebDataForBackup"),
              boost::json::value(false));
    auto storage =
        std::static_pointer_cast<BRVLocalStorage>(controller_->getCommandInstance("localstorage"));
    ASSERT_TRUE(storage);  // started for the local backup type
    // A saved copy is put in the backup folder of the first backup entry before any page loads.
    const fs::path copy = fs::path(storage->backupInfo()[0].backup()) / "localstorage.sqlite3";
    fs::create_directories(copy.parent_path());
    std::ofstream(copy) << "saved";
    log_.clear();
    // Starting navigation is enough; the restore happens without finishLoad.
    webView().navigate(www("index.html"));
    const fs::path live = fs::path(storage->backupInfo()[0].original()) / "localstorage.sqlite3";
    EXPECT_TRUE(fs::exists(live));
    auto lines = log_.lines();
    auto restored = std::find(lines.begin(), lines.end(), "Restored: localStorage database");
    ASSERT_NE(restored, lines.end());
    ASSERT_NE(restored + 1, lines.end());
    // The restore sends a result with no callback id, so the delegate's complaint follows right
    // after it in the log.
    EXPECT_EQ(*(restored + 1), "Invalid callback id received by sendPluginResult");
}

// The early restore belongs to the web storage service: a bundle that maps none keeps its web
// view's data as it is.
TEST_F(HostTest, NoEarlyWebStorageRestoreWithoutTheService) {
    fs::path live;
    // Before the host starts, the hook writes a saved copy into the backup folder and works out
    // the live path a restore would produce.
    start("<preference name=\"BackupWebStorage\" value=\"local\"/>", {}, [&](BRVViewController&) {
        auto& home = platform::shared().home();
        live = BRVLocalStorage::webKitOriginFolder(home.library() / "WebKit") /
               "LocalStorage/localstorage.sqlite3";
        const fs::path copy =
            home.documents() / "Backups/localstorage.appdata.db/localstorage.sqlite3";
        fs::create_directories(copy.parent_path());
        std::ofstream(copy) << "saved";
    });
    // Without the service the copy stays put, and no line starting with "Restored" appears.
    EXPECT_FALSE(fs::exists(live));
    for (const auto& line : log_.lines()) EXPECT_EQ(line.rfind("Restored", 0), std::string::npos);
}

}  // namespace
}  // namespace brv
