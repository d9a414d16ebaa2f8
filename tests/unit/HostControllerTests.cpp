/*
 * Drives the host view controller through its start sequence on the in-memory platform, then
 * checks what it logs, loads, registers and tears down. Most tests call the fixture's start. It
 * writes a bundle from a config body and an Info.plist fragment, installs the platform, creates
 * the controller and calls view() to run startup. Assertions then read the fake web view, the log
 * and the platform counters. Restarting within one test takes controller_.reset() followed by
 * BRVUserAgentUtil::reset(), the same order the fixture destructor uses, so no user-agent state
 * reaches the next start.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "AppDelegate.h"
#include "BRVFatal.h"
#include "BRVHostNotifications.h"
#include "BRVPlugin.h"
#include "BRVUIWebViewEngine.h"
#include "BRVURL.h"
#include "BRVUserAgentUtil.h"
#include "BRVViewController.h"
#include "HostFixture.h"
#include "Platform/MainQueue.h"
#include "TestSupport.h"

namespace brv {
namespace {
using test::HostTest;

// The Info.plist fragment sets exits-on-suspend to true, which is why the second line reports App:
// NO while the device supports multitasking.
TEST_F(HostTest, StartUpLinesInOrder) {
    start("", "<key>UIApplicationExitsOnSuspend</key><true/>");
    auto lines = log_.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Tolvex Brivane native platform version 4.5.3 is starting.");
    EXPECT_EQ(lines[1], "Multi-tasking -> Device: YES, App: NO");
    EXPECT_TRUE(log_.contains("Using UIWebView"));
}

// The controller is built by hand rather than through start, so the version and the multitasking
// answer can be set on the platform first. The checked lines are expected right after create(),
// without view(). An unknown multitasking answer is logged as Device: NO, and with no
// exits-on-suspend key the app side stays YES.
TEST_F(HostTest, OldSystemVersionWarnsAndUnknownMultitaskingIsNo) {
    writeBundle(config(""));
    auto& platform = installPlatform();
    platform.application().setSystemVersion("7.1.2");
    platform.application().setMultitaskingSupported(std::nullopt);
    auto controller = BRVViewController::create();
    EXPECT_TRUE(log_.contains("Multi-tasking -> Device: NO, App: YES"));
    EXPECT_TRUE(
        log_.contains("CRITICAL: For Brivane 4.0.0 and above, you will need to upgrade to "
                      "at least iOS 8.0 or greater. Your current version of iOS is 7.1.2."));
}

TEST_F(HostTest, StartPageUrls) {
    struct Case {
        std::string content;
        std::string presetStartPage;
        std::string expected;  // "www:" prefix: a file of the web content folder
    };
    const Case cases[] = {
        {"<content src=\"index.html?x=1#top\"/>", "", "www:index.html?x=1#top"},
        {"<content src=\"https://example.com/app?a=b\"/>", "", "https://example.com/app?a=b"},
        {"", "", "www:index.html"},
        {"<content src=\"index.html\"/>", "sub/page.html", "www:sub/page.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content + " / " + c.presetStartPage);
        bundle_.write("www/sub/page.html", "sub");
        // The hook runs after create() but before view(), the point where setStartPage can still
        // change the first load.
        start(c.content, {}, [&](BRVViewController& vc) {
            if (!c.presetStartPage.empty()) vc.setStartPage(c.presetStartPage);
        });
        const auto& loads = webView().loadedRequests();
        ASSERT_EQ(loads.size(), 1u);
        // Turns a www: expectation into the canonical file URL, e.g. www:index.html?x=1#top
        // becomes the file URL of <bundle>/www/index.html followed by ?x=1#top.
        std::string expected =
            c.expected.rfind("www:", 0) == 0 ? www(c.expected.substr(4)) : c.expected;
        EXPECT_EQ(loads[0].url, expected);
        // Every start page request is expected with a 20 second timeout.
        EXPECT_EQ(loads[0].timeoutInterval, 20.0);
        // The controller and the user-agent state are cleared together before the next case's
        // start, just as between tests.
        controller_.reset();
        BRVUserAgentUtil::reset();
    }
}

TEST_F(HostTest, MissingStartPageShowsErrorPageOrInlineText) {
    const std::string message = "ERROR: Start Page at 'www/missing.html' was not found.";
    bundle_.write("www/error.html", "error");
    start("<content src=\"missing.html\"/><preference name=\"ErrorUrl\" value=\"error.html\"/>");
    // Only the spaces of the message become %20; quotes, slashes and the colon stay literal in the
    // query appended to the error page.
    const std::string expected =
        www("error.html") +
        "?error=ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
    ASSERT_EQ(webView().loadedRequests().size(), 1u);
    EXPECT_EQ(webView().loadedRequests()[0].url, expected);
    EXPECT_TRUE(log_.contains(message));
    EXPECT_TRUE(log_.contains(expected));

    controller_.reset();
    BRVUserAgentUtil::reset();
    // The same missing page without ErrorUrl: no request is made, and the message is loaded as
    // inline HTML with no base URL.
    start("<content src=\"missing.html\"/>");
    EXPECT_TRUE(webView().loadedRequests().empty());
    ASSERT_EQ(webView().loadedHTML().size(), 1u);
    EXPECT_EQ(webView().loadedHTML()[0].html, "<html><body> " + message + " </body></html>");
    EXPECT_FALSE(webView().loadedHTML()[0].baseURL);
}

TEST_F(HostTest, ErrorUrlForms) {
    bundle_.write("www/err/e.html", "e");
    start("<preference name=\"ErrorUrl\" value=\"http://localhost/e\"/>");
    // ErrorUrl is read again on each errorURL() call, so changing the setting after start changes
    // the answer at once.
    EXPECT_EQ(controller_->errorURL(), "http://localhost/e");
    controller_->settings().setBrivaneSetting("err/e.html", "ErrorUrl");
    EXPECT_EQ(controller_->errorURL(), www("err/e.html"));
    controller_->settings().setBrivaneSetting("nothing.html", "ErrorUrl");
    // A relative ErrorUrl naming no existing file gives no URL at all.
    EXPECT_FALSE(controller_->errorURL());
    controller_->settings().setBrivaneSetting("../Info.plist", "ErrorUrl");
    EXPECT_TRUE(controller_->errorURL());  // still inside the bundle
    // A relative path that climbs out of the bundle gives no URL, unlike the one that stays inside
    // it.
    controller_->settings().setBrivaneSetting("../../../../../../etc/passwd", "ErrorUrl");
    EXPECT_FALSE(controller_->errorURL());
}

TEST(HostColors, ColorStrings) {
    struct Case {
        const char* text;
        std::optional<platform::Color> expected;
    };
    // Accepted forms are # or 0x with six digits (RGB, opaque) or with eight digits (alpha first),
    // plus # with three digits as shorthand. For '#80FF0000', alpha 0x80 gives 128/255 and red is
    // FF. For '0xff0000ff', alpha is ff, red 00, green 00 and blue ff. Names, five digits, 0x with
    // three digits, empty text and a trailing space each give nullopt.
    const Case cases[] = {
        {"#FFF", platform::Color{1, 1, 1, 1}},
        {"#80FF0000", platform::Color{1, 0, 0, 128 / 255.0}},
        {"0x00FF00", platform::Color{0, 1, 0, 1}},
        {"#00ff00", platform::Color{0, 1, 0, 1}},
        {"0xff0000ff", platform::Color{0, 0, 1, 1}},
        {"red", std::nullopt},
        {"#12345", std::nullopt},
        {"0xFFF", std::nullopt},
        {"", std::nullopt},
        {"#FFFFFF ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BRVViewController::colorFromColorString(c.text), c.expected) << c.text;
    }
}

TEST_F(HostTest, BackgroundColorAndOrientations) {
    start("<preference name=\"BackgroundColor\" value=\"#80FF0000\"/>",
          "<key>UISupportedInterfaceOrientations</key><array>"
          "<string>UIInterfaceOrientationLandscapeLeft</string><string>Bogus</string>"
          "<string>UIInterfaceOrientationPortraitUpsideDown</string></array>");
    // The eight-digit background colour reaches the web view with its alpha kept.
    EXPECT_EQ(webView().backgroundColor(), (platform::Color{1, 0, 0, 128 / 255.0}));
    // Unrecognised orientation names are dropped and the rest keep their plist order. The mask
    // sets bit 1<<n for each value n, so 4 and 2 give 16 | 4.
    EXPECT_EQ(controller_->supportedOrientations(), (std::vector<int>{4, 2}));
    EXPECT_EQ(controller_->supportedInterfaceOrientations(), 16u | 4u);
    // With no orientation list the parsed result is just {1}.
    EXPECT_EQ(BRVViewController::parseInterfaceOrientations(nullptr), std::vector<int>{1});
}

TEST_F(HostTest, PortraitOnlyWithoutOrientations) {
    start("<preference name=\"BackgroundColor\" value=\"red\"/>");
    // Without orientations the mask is 2, which is 1<<1 from that default. An invalid colour name
    // leaves the background unset.
    EXPECT_EQ(controller_->supportedInterfaceOrientations(), 2u);
    EXPECT_FALSE(webView().backgroundColor());
}

TEST_F(HostTest, LocalBackupStartsTheStoragePlugin) {
    // The factory is registered under the class name that the feature's ios-package refers to. The
    // fixture clears all factories before each test, so this registration lasts only for this
    // test.
    BRVPluginFactories::shared().add<test::PendingPlugin>("StoragePlugin");
    const std::string feature =
        "<feature name=\"LocalStorage\"><param name=\"ios-package\" "
        "value=\"StoragePlugin\"/></feature>";
    // BackupWebStorage=local adds the feature to the startup plugins under its lower-cased name,
    // so its object exists after view().
    start("<preference name=\"BackupWebStorage\" value=\"local\"/>" + feature);
    EXPECT_EQ(controller_->startupPluginNames(), std::vector<std::string>{"localstorage"});
    EXPECT_TRUE(controller_->pluginObjects().count("StoragePlugin"));
    controller_.reset();
    BRVUserAgentUtil::reset();
    start(feature);
    // Without the preference the setting reads cloud and the storage plugin is not created at
    // startup.
    EXPECT_EQ(controller_->settings().brivaneSettingForKey("BackupWebStorage"), "cloud");
    EXPECT_FALSE(controller_->pluginObjects().count("StoragePlugin"));
}

TEST_F(HostTest, StartupPluginsAreCreatedInOrderAndUnknownClassesLogged) {
    // The first feature gives onload as an attribute of the ios-package param, the second as a
    // param of its own. The creation of the first and the missing-class log for the second show
    // that both are treated as startup plugins.
    start(
        "<feature name=\"Pending\"><param name=\"ios-package\" value=\"PendingPlugin\" "
        "onload=\"true\"/></feature>"
        "<feature name=\"Ghost\"><param name=\"ios-package\" value=\"GhostPlugin\"/><param "
        "name=\"onload\" value=\"true\"/></feature>");
    EXPECT_TRUE(controller_->pluginObjects().count("PendingPlugin"));
    EXPECT_TRUE(log_.contains("BRVPlugin class GhostPlugin (pluginName: ghost) does not exist."));
    // Command lookup ignores case and returns the same instance for both spellings; an unknown
    // name gives null.
    EXPECT_EQ(controller_->getCommandInstance("PENDING"),
              controller_->getCommandInstance("pending"));
    EXPECT_FALSE(controller_->getCommandInstance("unknown"));
}

TEST_F(HostTest, MemoryWarningWaitsForPendingOperations) {
    start(
        "<feature name=\"Pending\"><param name=\"ios-package\" "
        "value=\"PendingPlugin\"/></feature>");
    auto plugin = controller_->getCommandInstance("Pending");
    // While a plugin reports a pending operation, the purge is skipped and logged. The second
    // warning, with nothing pending, releases memory once.
    plugin->setHasPendingOperation(true);
    controller_->didReceiveMemoryWarning();
    EXPECT_TRUE(
        log_.contains("Plugin 'PendingPlugin' has a pending operation, memory purge is delayed "
                      "for didReceiveMemoryWarning."));
    EXPECT_EQ(platform_->memoryReleases(), 0);
    plugin->setHasPendingOperation(false);
    controller_->didReceiveMemoryWarning();
    EXPECT_EQ(platform_->memoryReleases(), 1);
}

TEST_F(HostTest, UserAgentComposition) {
    start(
        "<preference name=\"OverrideUserAgent\" value=\"X\"/><preference name=\"AppendUserAgent\" "
        "value=\"Y\"/>");
    // The override and the appended text are joined with one space.
    EXPECT_EQ(controller_->userAgent(), "X Y");
    // The start page load happened under the lock with the composed agent registered.
    EXPECT_EQ(platform_->defaults().stringForKey("UserAgent"), "X Y");
    EXPECT_NE(*controller_->userAgentLockToken(), 0);

    controller_.reset();
    BRVUserAgentUtil::reset();
    start("<preference name=\"OverrideUserAgent\" value=\"X\"/>", {},
          [](BRVViewController& vc) { vc.setBaseUserAgent("Base"); });
    EXPECT_EQ(controller_->userAgent(), "Base");

    controller_.reset();
    BRVUserAgentUtil::reset();
    start("<preference name=\"AppendUserAgent\" value=\"App/2\"/>");
    // Without an override, the base is the page's answer to the navigator.userAgent probe, and
    // that base is also saved under its own defaults key.
    EXPECT_EQ(controller_->userAgent(), "FakeAgent/1.0 App/2");
    EXPECT_EQ(platform_->defaults().stringForKey("Brivane-User-Agent"), "FakeAgent/1.0");
}

TEST_F(HostTest, LifeEventsReachThePage) {
    start("");
    auto& app = platform_->application();
    // Each lifecycle event is expected wrapped in the native eval-and-fetch call, with exceptions
    // logged to the console. The doubled braces are fmt escapes for literal braces.
    auto wrapped = [](const std::string& js) {
        return fmt::format(
            "try{{brivane.require('brivane/exec').nativeEvalAndFetch(function(){{{}}})}}"
            "catch(e){{console.log('exception nativeEvalAndFetch : '+e);}};",
            js);
    };
    const auto& scripts = webView().evaluatedScripts();
    const auto before = scripts.size();
    app.didEnterBackground();  // evaluated at once
    ASSERT_EQ(scripts.size(), before + 1);
    // Pause carries two extra arguments, null and true, while resign carries none.
    EXPECT_EQ(scripts.back(), wrapped("brivane.fireDocumentEvent('pause', null, true);"));
    app.willResignActive();
    ASSERT_EQ(scripts.size(), before + 2);
    EXPECT_EQ(scripts.back(), wrapped("brivane.fireDocumentEvent('resign');"));

    platform_->pasteboard().setString("clip", "text/plain");
    // Resume is deferred, so until the queue runs only the two earlier scripts exist. Draining the
    // queue then yields resume before active.
    app.willEnterForeground();  // scheduled on the next turn
    EXPECT_EQ(scripts.size(), before + 2);
    // The desktop's clipboard is not rewritten.
    EXPECT_EQ(platform_->pasteboard().type(), "text/plain");
    app.didBecomeActive();
    platform::MainQueue::runUntilIdle();
    ASSERT_EQ(scripts.size(), before + 4);
    EXPECT_EQ(scripts[before + 2], wrapped("brivane.fireDocumentEvent('resume');"));
    EXPECT_EQ(scripts[before + 3], wrapped("brivane.fireDocumentEvent('active');"));
}

TEST_F(HostTest, WillTerminateEmptiesTemporaryFolder) {
    start("");
    auto tmp = platform_->home().tmp();
    std::filesystem::create_directories(tmp / "a/b");
    std::ofstream(tmp / "a/b/file") << "x";
    std::ofstream(tmp / "top") << "y";
    // Everything under tmp, nested folders included, is removed while tmp itself remains, since
    // is_empty needs it to exist.
    platform_->application().willTerminate();
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A tmp that is a link leads out of the home: what it points at is left alone.
TEST_F(HostTest, WillTerminateNeverFollowsALinkedTemporaryFolder) {
    start("");
    test::TempDir outside;
    const auto file = outside.write("keep.txt", "x");
    auto tmp = platform_->home().tmp();
    std::filesystem::remove_all(tmp);
    // tmp is replaced by a directory link to a folder outside the home.
    std::filesystem::create_directory_symlink(outside.path(), tmp);
    platform_->application().willTerminate();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(HostTest, MissingConfigurationIsFatal) {
    bundle_.write("Info.plist", test::infoPlist(""));
    installPlatform();
    auto controller = BRVViewController::create();
    // Without config.xml in the bundle, the failure surfaces from view() rather than create(), as
    // a FatalError. FAIL() runs only if nothing was thrown.
    try {
        controller->view();
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "ERROR: config.xml not found in the main bundle!");
    }
    auto other = BRVViewController::create();
    // An explicit config path that does not exist gives a different message, one that names that
    // path.
    other->setConfigFile("/nonexistent/config.xml");
    try {
        other->view();
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(),
                     "ERROR: /nonexistent/config.xml does not exist. Please run "
                     "brivane-ios/bin/brivane_plist_to_config_xml path/to/project.");
    }
}

TEST_F(HostTest, AppDelegateShowsMainControllerAndForwardsUrls) {
    writeBundle(config(""));
    auto& platform = installPlatform();
    AppDelegate delegate;
    // These platform settings are expected right after the delegate is built, before run().
    // 33554432 is 32 × 1024 × 1024.
    EXPECT_EQ(platform.cookieAcceptPolicy(), 0);
    EXPECT_EQ(platform.urlCache().diskCapacity, 33554432u);
    platform.application().run(delegate, {});
    ASSERT_TRUE(delegate.window());
    EXPECT_TRUE(delegate.window()->visible());
    EXPECT_EQ(delegate.window()->rootViewController(), delegate.viewController().get());
    ASSERT_EQ(platform.webViews().size(), 1u);

    std::vector<std::string> seen;
    int observer = 0;
    // The observer's address serves only as the key for removeObserver at the end.
    platform.notificationCenter().addObserver(
        &observer, kBRVPluginHandleOpenURLNotification, nullptr,
        [&](const platform::Notification& n) {
            seen.push_back(std::any_cast<std::string>(n.object));
        });
    platform.notificationCenter().addObserver(
        &observer, kBRVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
        [&](const platform::Notification& n) {
            auto info = std::any_cast<std::map<std::string, std::any>>(n.object);
            seen.push_back(std::any_cast<std::string>(info.at("url")) + " from " +
                           std::any_cast<std::string>(info.at("sourceApplication")));
        });
    // An open with a source application posts both notifications. The plain one carries the URL
    // string; the other carries a map holding url and sourceApplication.
    EXPECT_TRUE(platform.application().openURL("hello://x", std::string("desk")));
    // Without a URL the delegate answers false and posts nothing, so seen stays at two entries.
    EXPECT_FALSE(delegate.openURL(std::nullopt, std::nullopt, {}));
    EXPECT_EQ(seen, (std::vector<std::string>{"hello://x", "hello://x from desk"}));
    // An application memory warning purges the URL cache once and, with no plugin pending,
    // releases memory once.
    platform.application().didReceiveMemoryWarning();
    EXPECT_EQ(platform.cachePurges(), 1);
    EXPECT_EQ(platform.memoryReleases(), 1);
    platform.notificationCenter().removeObserver(&observer);
}

}  // namespace
}  // namespace brv
