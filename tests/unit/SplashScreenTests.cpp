/*
 * Tests for the splash-screen plugin, run through the host fixture. startSplash adds a feature
 * entry that loads BRVSplashScreen at start-up and writes a Default.png header into the bundle,
 * then returns the plugin instance. Each test then posts the page-load notification or calls show
 * and hide, moves the fake clock forward and checks the result: the host's subviews, image alpha,
 * user interaction and autorotation. Image-name selection is tested on its own, through the static
 * getImageName, for each device and orientation mask.
 */
#include <gtest/gtest.h>

#include <string>

#include "BRVHostNotifications.h"
#include "BRVSplashScreen.h"
#include "HostFixture.h"

namespace brv::test {
namespace {
using namespace std::chrono_literals;

// A PNG file's start: signature and IHDR with the size (enough for the size to be read).
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // The explicit length of 4 keeps the three NUL bytes, which the plain C-string constructor
    // would stop at.
    out += std::string("\0\0\0\x0d", 4) + "IHDR";
    for (std::uint32_t v : {width, height}) {
        // Writes each 32-bit value with the most significant byte first. For example, 320 becomes
        // the bytes 0x00 0x00 0x01 0x40.
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
    }
    out += std::string("\x08\x02\0\0\0", 5);
    return out;
}

// The constructor registers the plugin class on every test, before startSplash starts the host.
class SplashScreen : public HostTest {
protected:
    SplashScreen() { BRVSplashScreen::registerClass(); }

    // The preferences go in front of the feature element. The callback passed to start writes a
    // 320×480 Default.png header into the bundle.
    BRVSplashScreen& startSplash(const std::string& preferences, const std::string& info = {}) {
        start(preferences +
                  "<feature name=\"SplashScreen\"><param name=\"ios-package\" "
                  "value=\"BRVSplashScreen\"/><param name=\"onload\" value=\"true\"/></feature>",
              info,
              [this](BRVViewController&) { bundle_.write("Default.png", pngHeader(320, 480)); });
        auto plugin = controller_->getCommandInstance("SplashScreen");
        // The cast is unchecked, so the feature's ios-package value must name BRVSplashScreen.
        return static_cast<BRVSplashScreen&>(*plugin);
    }
    // The name and value are inserted unescaped, so they must not contain double quotes.
    static std::string pref(const std::string& name, const std::string& value) {
        return "<preference name=\"" + name + "\" value=\"" + value + "\"/>";
    }
    void pageLoaded() {
        platform::NotificationCenter::defaultCenter().post(kBRVPageDidLoadNotification);
    }
    // Timed waits and fades only move forward through this fake clock.
    void advance(platform::Duration by) { platform_->clock().advance(by); }
    // Builds a command with an empty argument array, addressed to SplashScreen with the given
    // action.
    BRVCommandPtr command(const std::string& action) {
        return std::make_shared<BRVInvokedUrlCommand>(boost::json::array{}, std::nullopt,
                                                      "SplashScreen", action);
    }
};

TEST_F(SplashScreen, ShownAtStartOverThePageWithoutInput) {
    auto& splash = startSplash("");
    ASSERT_TRUE(splash.imageView());
    EXPECT_TRUE(splash.visible());
    auto& host = controller_->view();
    // Above the web view: the image, then the spinner.
    ASSERT_EQ(host.subviews().size(), 3u);
    EXPECT_EQ(host.subviews()[1], splash.imageView());
    EXPECT_EQ(host.subviews()[2], splash.activityView());
    EXPECT_FALSE(host.userInteractionEnabled());
    EXPECT_FALSE(controller_->shouldAutorotate());
    EXPECT_TRUE(splash.activityView()->isAnimating());
    EXPECT_EQ(splash.activityView()->style(), platform::ActivityIndicatorStyle::Gray);
    ASSERT_TRUE(splash.imageView()->image());
    EXPECT_EQ(splash.curImageName(), "Default");
    // Centred spinner; the image view covers the host view.
    const auto spinner = splash.activityView()->frame();
    // Centred means the spinner's midpoint equals half the host's bounds on each axis.
    EXPECT_DOUBLE_EQ(spinner.x + spinner.width / 2, host.bounds().width / 2);
    EXPECT_DOUBLE_EQ(spinner.y + spinner.height / 2, host.bounds().height / 2);
    EXPECT_EQ(splash.imageView()->frame(), host.bounds());

    // The host view resized: the image still covers it, the spinner stays centred.
    host.setFrame({0, 0, 300, 900});
    EXPECT_EQ(splash.imageView()->frame(), (platform::Rect{0, 0, 300, 900}));
    // Uses the spinner width measured before the resize, so this also checks that the spinner kept
    // its size: 150 is half of 300.
    EXPECT_DOUBLE_EQ(splash.activityView()->frame().x + spinner.width / 2, 150);

    // With the defaults, hide waits only the whole seconds of the 500 ms fade (0 s) and then fades
    // for 500 ms, so one second is enough for removal.
    splash.hide(command("hide"));
    advance(1s);
    EXPECT_FALSE(splash.imageView());
    EXPECT_EQ(host.subviews().size(), 1u);
    EXPECT_TRUE(host.userInteractionEnabled());
    EXPECT_TRUE(controller_->shouldAutorotate());
    // Once removed it counts as destroyed; a later show builds it again (see
    // ShowDuringAPendingHideKeepsTheViews).
    EXPECT_TRUE(splash.destroyed());
}

// When the views go after the page loaded (or "hide"), and how long the fade takes.
TEST_F(SplashScreen, TimingTable) {
    // wait is the time before the fade starts, and fade is its length. Worked rows: a duration of
    // 2 is below 30, so it counts as seconds: 2000 ms of fade and 3000 − 2000 = 1 s of wait. A
    // delay of 3000 with a 4000 ms fade leaves no wait. A hide with a 1500 ms fade waits 1 s, the
    // whole seconds of the fade. With the fade turned off, the full 3 s delay is the wait.
    struct Case {
        std::string preferences;
        bool byHide;  // hidden by "hide" instead of the page load
        platform::Duration wait;
        platform::Duration fade;
    } cases[] = {
        {"", false, 2s, 500ms},  // defaults: 3000 - 500, whole seconds only
        {pref("FadeSplashScreen", "false") + pref("SplashScreenDelay", "0"), false, 0s, 0s},
        {pref("FadeSplashScreenDuration", "2"), false, 1s, 2000ms},  // below 30: seconds
        {pref("FadeSplashScreenDuration", "250"), false, 2s, 250ms},
        {pref("SplashScreenDelay", "3000") + pref("FadeSplashScreenDuration", "4000"), false, 0s,
         4000ms},
        {pref("AutoHideSplashScreen", "false") + pref("FadeSplashScreenDuration", "1500"), true, 1s,
         1500ms},
        {"", true, 0s, 500ms},  // "hide" waits the fade's whole seconds only
        {pref("FadeSplashScreen", "false"), false, 3s, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferences + (c.byHide ? " hide" : " load"));
        // Drops the previous case's host, so every case starts from a fresh controller and plugin.
        controller_.reset();
        auto& splash = startSplash(c.preferences);
        if (c.byHide) {
            splash.hide(command("hide"));
        } else {
            pageLoaded();
        }
        // No wait and no fade: the views are already gone right after the load or hide, before any
        // time passes.
        if (c.wait == 0s && c.fade == 0s) {
            EXPECT_FALSE(splash.imageView());
            continue;
        }
        // One millisecond before the wait ends, the image is still fully opaque. The next
        // millisecond crosses into the fade.
        if (c.wait > 0s) {
            advance(c.wait - 1ms);
            ASSERT_TRUE(splash.imageView());
            EXPECT_EQ(splash.imageView()->alpha(), 1.0);
            advance(1ms);
        }
        if (c.fade > 0s) {
            // Halfway through, alpha must lie strictly between 0.2 and 0.8. Then, 20 ms before the
            // end, the view must still exist.
            advance(c.fade / 2);
            ASSERT_TRUE(splash.imageView());
            EXPECT_GT(splash.imageView()->alpha(), 0.2);
            EXPECT_LT(splash.imageView()->alpha(), 0.8);
            advance(c.fade / 2 - 20ms);
            ASSERT_TRUE(splash.imageView());
        }
        // 40 ms passes the end of the fade, or of the wait when there is no fade, by a 20 ms
        // margin.
        advance(40ms);
        EXPECT_FALSE(splash.imageView());
        EXPECT_FALSE(splash.visible());
    }
}

TEST_F(SplashScreen, AutoHideOffKeepsItAfterTheLoad) {
    auto& splash = startSplash(pref("AutoHideSplashScreen", "false"));
    pageLoaded();
    // Even a minute after the load the splash stays, because only an explicit hide could remove
    // it.
    advance(60s);
    EXPECT_TRUE(splash.imageView());
    EXPECT_TRUE(splash.visible());
}

// A "show" while a hide waits or fades keeps the views: the stale hide removes nothing, and later
// shows and hides still work.
TEST_F(SplashScreen, ShowDuringAPendingHideKeepsTheViews) {
    auto& splash = startSplash("");
    pageLoaded();
    // One second into the default two-second wait, the show below must cancel the pending removal.
    advance(1s);  // waiting
    splash.show(command("show"));
    advance(10s);
    ASSERT_TRUE(splash.imageView());
    EXPECT_TRUE(splash.visible());
    EXPECT_EQ(splash.imageView()->alpha(), 1.0);

    splash.hide(command("hide"));
    // A hide with the default fade has no wait, so 250 ms is halfway through the 500 ms fade.
    advance(250ms);  // fading
    ASSERT_TRUE(splash.imageView());
    EXPECT_LT(splash.imageView()->alpha(), 1.0);
    // Show brings both the image and the spinner back to full alpha at once, mid-fade.
    splash.show(command("show"));
    EXPECT_EQ(splash.imageView()->alpha(), 1.0);
    EXPECT_EQ(splash.activityView()->alpha(), 1.0);
    advance(10s);
    ASSERT_TRUE(splash.imageView());
    EXPECT_FALSE(controller_->view().userInteractionEnabled());

    splash.hide(command("hide"));
    advance(1s);
    EXPECT_FALSE(splash.imageView());
    // Shown again after it was removed: built anew.
    splash.show(command("show"));
    ASSERT_TRUE(splash.imageView());
    // The new views are not marked destroyed, even though the previous set was.
    EXPECT_FALSE(splash.destroyed());
    splash.hide(command("hide"));
    splash.hide(command("hide"));  // a second hide while hiding changes nothing
    advance(1s);
    EXPECT_FALSE(splash.imageView());
    splash.hide(command("hide"));  // hidden already: runs again, harmlessly
    advance(1s);
    EXPECT_FALSE(splash.imageView());
}

TEST_F(SplashScreen, SpinnerPreferencesAndMissingImage) {
    auto& splash = startSplash(
        pref("ShowSplashScreenSpinner", "false") + pref("TopActivityIndicator", "whiteLarge"),
        "<key>UILaunchImageFile</key><string>Missing.png</string>");
    // The spinner style still follows TopActivityIndicator, even though the spinner is not added.
    EXPECT_EQ(splash.activityView()->style(), platform::ActivityIndicatorStyle::WhiteLarge);
    // Only the web view and the image view remain.
    EXPECT_EQ(controller_->view().subviews().size(), 2u);  // no spinner
    // The image view exists even when its image file is missing. The warning names the image
    // without its .png extension.
    EXPECT_FALSE(splash.imageView()->image());
    EXPECT_TRUE(log_.contains("WARNING: The splashscreen image named Missing was not found"));
    // Said once, not on every resize.
    controller_->view().setFrame({0, 0, 500, 500});
    auto lines = log_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "WARNING: The splashscreen image named Missing was not found"),
              1);
}

TEST_F(SplashScreen, ImageFoundAtDoubleScaleAndStoryboard) {
    {
        auto& splash = startSplash("", "<key>UILaunchImageFile</key><string>Launch.png</string>");
        // Launch.png is absent at start, so the first image view has no image.
        EXPECT_FALSE(splash.imageView()->image());
        bundle_.write("Launch@2x.png", pngHeader(640, 960));
        splash.show(command("show"));  // already shown: nothing changes
        splash.hide(command("hide"));
        advance(1s);
        // Only a rebuild after removal looks the image up again, and that rebuild finds the @2x
        // file. Its size, 640×960, is read from the header.
        splash.show(command("show"));
        ASSERT_TRUE(splash.imageView()->image());
        EXPECT_EQ(splash.imageView()->image()->size, (platform::Size{640, 960}));
    }
    controller_.reset();
    auto& splash =
        startSplash("", "<key>UILaunchStoryboardName</key><string>BRVLaunchScreen</string>");
    bundle_.write("LaunchStoryboard.png", pngHeader(10, 10));
    splash.hide(command("hide"));
    advance(1s);
    splash.show(command("show"));
    EXPECT_EQ(splash.curImageName(), "LaunchStoryboard");
    EXPECT_EQ(splash.imageView()->frame(), controller_->view().bounds());
}

TEST_F(SplashScreen, ImageNamesByDevice) {
    SplashDevice phone480{true, false, true}, phone568{true, false, false, true},
        phone667{true, false, false, false, true}, phone736{true, false, false, false, false, true},
        phone812{true, false, false, false, false, false, true}, pad{false, true}, desktop{};
    // Masks and orientations are used only as the cases below list them. Note that a pad whose
    // mask lacks portrait gets the Landscape name even at orientation 1.
    constexpr unsigned portrait = 2, both = 2 | 8 | 16, landscape = 8 | 16;
    struct Case {
        SplashDevice device;
        int orientation;
        unsigned mask;
        const char* launchImage;
        const char* byDefault;
    } cases[] = {
        {phone736, 1, portrait, "LaunchImage-800-Portrait-736h", "Default-736h"},
        {phone812, 1, portrait, "LaunchImage-1100-Portrait-2436h", "Default-2436h"},
        {phone568, 1, portrait, "LaunchImage-700-568h", "Default-568h"},
        {phone667, 1, portrait, "LaunchImage-800-667h", "Default-667h"},
        {pad, 1, both, "LaunchImage-700-Portrait", "Default-Portrait"},
        {pad, 3, both, "LaunchImage-700-Landscape", "Default-Landscape"},
        {pad, 1, landscape, "LaunchImage-700-Landscape", "Default-Landscape"},
        {phone480, 1, portrait, "LaunchImage-700", "Default"},
        {phone736, 4, both, "LaunchImage-800-Landscape-736h", "Default-Landscape-736h"},
        {phone812, 1, landscape, "LaunchImage-1100-Portrait-Landscape-2436h",
         "Default-Landscape-2436h"},
        {desktop, 1, both, "LaunchImage", "Default"},
    };
    // First pass: Info.plist names LaunchImage.png, so that base takes the device suffixes. Second
    // pass: there is no key, so the base is Default. installPlatform runs again after each
    // writeBundle so the new Info.plist is read.
    writeBundle("<widget/>", "<key>UILaunchImageFile</key><string>LaunchImage.png</string>");
    installPlatform();
    for (const auto& c : cases) {
        EXPECT_EQ(BRVSplashScreen::getImageName(c.orientation, c.mask, c.device), c.launchImage);
    }
    writeBundle("<widget/>");
    installPlatform();
    for (const auto& c : cases) {
        EXPECT_EQ(BRVSplashScreen::getImageName(c.orientation, c.mask, c.device), c.byDefault);
    }
}

}  // namespace
}  // namespace brv::test
