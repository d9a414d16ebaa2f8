// Windows, views and screenshots; the pasteboard; the platform's shared web state.
#include <gtk/gtk.h>

#include <thread>

#include "GtkTestSupport.h"
#include "Platform/GLibPtr.h"
#include "Platform/gtk/GtkView.h"
#include "PngPixels.h"

namespace brv::test {
namespace {
using namespace platform;

using WindowTest = GtkTest;

// The screenshot shows the page and the views above it in their order, colours and visibility.
TEST_F(WindowTest, ScreenshotShowsThePageAndTheViewTree) {
    // With no margin, the red background fills the page, so any screenshot point that no visible
    // view covers should read pure red.
    bundle_.write("www/red.html", "<html><body style='margin:0;background:#ff0000'></body></html>");
    showWebView();
    ASSERT_TRUE(loadPage("red.html"));
    ASSERT_EQ(delegate_.finishes, 1);

    auto blue = platform().createView({300, 0, 100, 100});
    blue->setBackgroundColor(Color{0, 0, 1, 1});
    auto green = platform().createView({350, 50, 50, 50});  // above blue, then moved below it
    green->setBackgroundColor(Color{0, 1, 0, 1});
    auto hidden = platform().createView({0, 200, 100, 100});
    hidden->setBackgroundColor(Color{1, 1, 1, 1});
    hidden->setHidden(true);
    auto moved = platform().createView({0, 0, 10, 10});
    moved->setBackgroundColor(Color{1, 1, 0, 1});
    for (View* v : {blue.get(), green.get(), hidden.get(), moved.get()}) root_->addSubview(*v);
    // Green (350..400, 50..100) lies inside blue (300..400, 0..100). Once green is behind the web
    // view, point (375, 75) shows blue and not green.
    root_->sendSubviewToBack(*green);  // now below the web view: not visible
    // The yellow view leaves (0..10, 0..10) for (0..50, 100..150). So (25, 125) must read yellow
    // and (5, 5) must read red again, proving the old spot was redrawn.
    moved->setFrame({0, 100, 50, 50});

    const auto file = home_.path() / "shot.png";
    ASSERT_TRUE(window_->writeScreenshot(file));
    EXPECT_TRUE(near(pixelAt(file, 200, 150), 255, 0, 0)) << "the page";
    EXPECT_TRUE(near(pixelAt(file, 320, 20), 0, 0, 255)) << "a view above the page";
    EXPECT_TRUE(near(pixelAt(file, 375, 75), 0, 0, 255)) << "a view sent to the back";
    // The hidden white view spans (0..100, 200..300). Its centre (50, 250) reading red shows
    // setHidden removes it from the picture.
    EXPECT_TRUE(near(pixelAt(file, 50, 250), 255, 0, 0)) << "a hidden view";
    EXPECT_TRUE(near(pixelAt(file, 25, 125), 255, 255, 0)) << "a moved view";
    EXPECT_TRUE(near(pixelAt(file, 5, 5), 255, 0, 0)) << "where the moved view was";

    // Alpha 0 and removal are both applied before the next screenshot, so the red at (320, 20)
    // only shows that the area is no longer covered.
    blue->setAlpha(0);
    blue->removeFromSuperview();
    green.reset();  // a destroyed view leaves its parent
    // Of the four views added, blue was removed and green destroyed, leaving hidden and moved. The
    // third entry is the web view that green was sent behind.
    EXPECT_EQ(root_->subviews().size(), 3u);
    ASSERT_TRUE(window_->writeScreenshot(file));
    EXPECT_TRUE(near(pixelAt(file, 320, 20), 255, 0, 0));
}

TEST_F(WindowTest, ScreenshotOfAHiddenWindowFails) {
    // This window is never shown, so writeScreenshot must return false and leave no file behind.
    window_.reset(
        static_cast<gtk::GtkAppWindow*>(platform().createWindow({0, 0, 200, 100}).release()));
    EXPECT_FALSE(window_->writeScreenshot(home_.path() / "none.png"));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "none.png"));
}

TEST_F(WindowTest, WindowSizeIsCappedAndTitleIsTheBundleName) {
    // The request of 3000×2000 comes back as 1024×768. Both the platform frame and GTK's default
    // size are checked, so a cap in only one place fails.
    auto window = platform().createWindow({0, 0, 3000, 2000});
    EXPECT_STREQ(gtk_window_get_title(static_cast<gtk::GtkAppWindow&>(*window).gtkWindow()),
                 "org.brivane.test");
    EXPECT_EQ(window->frame(), (Rect{0, 0, 1024, 768}));
    int w = 0, h = 0;
    gtk_window_get_default_size(static_cast<gtk::GtkAppWindow&>(*window).gtkWindow(), &w, &h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

TEST_F(GtkTest, PasteboardRoundTrip) {
    showWebView();  // a shown window, as an application has when it copies
    platform().pasteboard().setString("copied text ✓", "public.text");
    EXPECT_EQ(platform().pasteboard().string(), "copied text ✓");
    EXPECT_EQ(platform().pasteboard().type(), "public.text");
}

TEST_F(GtkTest, ClockFiresInTimeOrderAndCancels) {
    std::vector<int> fired;
    auto& clock = platform().clock();
    const auto start = clock.now();
    clock.after(60ms, [&] { fired.push_back(3); });
    clock.after(20ms, [&] { fired.push_back(2); });
    auto cancelled = clock.after(10ms, [&] { fired.push_back(1); });
    clock.cancel(cancelled);
    // The 10 ms timer is cancelled, so only the 20 ms and 60 ms ones run. They must fire in that
    // order ({2, 3}), no sooner than 60 ms after start, and leave nothing pending.
    ASSERT_TRUE(runUntil([&] { return fired.size() == 2; }, 2s));
    EXPECT_EQ(fired, (std::vector<int>{2, 3}));
    EXPECT_GE(clock.now() - start, 60ms);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // A main loop held up past several deadlines still runs them in time order, not in the order
    // the timers were made.
    fired.clear();
    clock.after(60ms, [&] { fired.push_back(3); });
    clock.after(20ms, [&] { fired.push_back(2); });
    clock.after(20ms, [&] { fired.push_back(22); });
    clock.after(0ms, [&] { fired.push_back(1); });
    // Sleeping blocks the main loop past every deadline. When it resumes, the timers run by
    // deadline, and the two 20 ms timers run in creation order, so 2 comes before 22.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(runUntil([&] { return fired.size() == 4; }, 2s));
    EXPECT_EQ(fired, (std::vector<int>{1, 2, 22, 3}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(GtkTest, WebDataStaysInTheHomeAndPoliciesReachWebKit) {
    showWebView();
    WebKitNetworkSession* session = platform().networkSession();
    WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(session);
    EXPECT_EQ(std::string(webkit_website_data_manager_get_base_data_directory(data)),
              (home_.path() / "Library" / "WebKit").string());
    // The engine's caches (the compiled file-access rules among them) stay out of every folder
    // a page's file systems reach.
    EXPECT_EQ(std::string(webkit_website_data_manager_get_base_cache_directory(data)),
              (home_.path() / "WebEngine" / "Caches").string());

    // The platform's policy 0 is expected to reach WebKit as ACCEPT_ALWAYS. This is read back
    // through WebKit's own asynchronous cookie-manager call.
    platform().setCookieAcceptPolicy(0);
    EXPECT_EQ(platform().cookieAcceptPolicy(), 0);
    bool done = false;
    // The policy starts at a value other than the expected one, so a callback that never writes it
    // cannot pass.
    WebKitCookieAcceptPolicy policy = WEBKIT_COOKIE_POLICY_ACCEPT_NEVER;
    // Read lives on this stack frame. That is sound only because runUntil below keeps the frame
    // alive until the callback has set done.
    struct Read {
        bool* done;
        WebKitCookieAcceptPolicy* policy;
    } read{&done, &policy};
    webkit_cookie_manager_get_accept_policy(
        webkit_network_session_get_cookie_manager(session), nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
            auto* r = static_cast<Read*>(p);
            *r->policy = webkit_cookie_manager_get_accept_policy_finish(
                WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            *r->done = true;
        },
        &read);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(policy, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);

    platform().removeAllCachedResponses();
    // The second value, 33554432 bytes (32 MiB), is the one read back as diskCapacity.
    platform().setURLCache({8388608, 33554432, "nsurlcache"});
    EXPECT_EQ(platform().urlCache().diskCapacity, 33554432u);
}

}  // namespace
}  // namespace brv::test
