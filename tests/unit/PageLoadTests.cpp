/*
 * Tests the page-load tracking of the BRVUIWebViewEngine delegate by driving a scripted web view
 * through navigations, frame navigations, load starts, finishes and failures. SetUp writes a page
 * and an error page into the bundle and starts the host. It then observes the plug-in reset,
 * page-loaded and open-URL notifications and counts them in fields that each test checks. Each
 * test also reads the delegate's LoadState and the captured log to see how the delegate handled
 * the sequence.
 */
#include <gtest/gtest.h>

#include "BRVHostNotifications.h"
#include "BRVUIWebViewEngine.h"
#include "HostFixture.h"

namespace brv {
namespace {
using platform::NavigationType;

class PageLoadTest : public test::HostTest {
protected:
    void SetUp() override {
        bundle_.write("www/page.html", "page");
        bundle_.write("www/error.html", "error");
        // The ErrorUrl preference is what makes a failed load go to error.html in
        // FailuresShowTheErrorPageExceptWhenCancelled.
        start("<preference name=\"ErrorUrl\" value=\"error.html\"/>");
        auto& center = platform_->notificationCenter();
        center.addObserver(this, kBRVPluginResetNotification, nullptr,
                           [this](const platform::Notification&) { ++resets_; });
        center.addObserver(this, kBRVPageDidLoadNotification, nullptr,
                           [this](const platform::Notification&) { ++loads_; });
        center.addObserver(this, kBRVPluginHandleOpenURLNotification, nullptr,
                           [this](const platform::Notification& n) {
                               // The open-URL notification carries its URL as a std::string;
                               // std::any_cast throws if it carries any other type.
                               openedURLs_.push_back(std::any_cast<std::string>(n.object));
                           });
        tracker_ = engine().uiWebViewDelegate();
        // Start-up writes log lines too; clearing here lets tests compare the whole log against
        // only what their own steps produced.
        log_.clear();
    }
    // The observer lambdas capture this, so they are removed before the fixture goes away.
    void TearDown() override { platform_->notificationCenter().removeObserver(this); }

    BRVUIWebViewEngine& engine() {
        return static_cast<BRVUIWebViewEngine&>(*controller_->webViewEngine());
    }
    // A rise in this count after a failure means an error page was loaded.
    std::size_t requestsLoaded() { return webView().loadedRequests().size(); }

    int resets_ = 0;
    int loads_ = 0;
    std::vector<std::string> openedURLs_;
    BRVUIWebViewDelegate* tracker_ = nullptr;
};

// One page with one frame gives two starts, yet three finishes are needed before the single page
// event. The first two finishes leave loads_ at 0, and the third resets plug-ins once and reports
// one load.
TEST_F(PageLoadTest, FramesMakeOnePageEvent) {
    auto& view = webView();
    ASSERT_TRUE(view.navigate(www("page.html")));
    EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadFinish);
    ASSERT_TRUE(view.navigateFrame(www("frame.html")));
    view.startLoad();
    view.startLoad();
    view.finishLoad();
    view.finishLoad();
    EXPECT_EQ(loads_, 0);
    view.finishLoad();
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(tracker_->state(), LoadState::Idle);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Resetting plugins due to page load.",
                                                      "Finished load of: " + www("page.html")}));
    // The first page's finish released the user-agent lock.
    EXPECT_EQ(*controller_->userAgentLockToken(), 0);
}

// Only the second navigation is checked for quiet logging; after startLoad raises the open loads,
// the third navigation is logged as a redirect with its count.
TEST_F(PageLoadTest, RedirectsAreLoggedOnlyWithOtherLoadsOpen) {
    auto& view = webView();
    view.navigate(www("page.html"));
    EXPECT_TRUE(view.navigate(www("page.html?redirected")));  // loadCount 1: quiet
    EXPECT_TRUE(log_.lines().size() == 1);
    view.startLoad();
    view.navigate(www("page.html?again"));
    EXPECT_TRUE(log_.contains("BRVWebViewDelegate: Detected redirect when loadCount=3"));
}

TEST_F(PageLoadTest, FragmentChangeIsNoNavigationButReloadIs) {
    auto& view = webView();
    view.navigate(www("page.html"));
    view.finishLoad();
    page_->href = www("page.html");  // the page, asked before it moves, is still where it was
    ASSERT_TRUE(view.navigate(www("page.html#part")));
    EXPECT_EQ(tracker_->state(), LoadState::Idle);
    EXPECT_EQ(resets_, 1);
    view.navigate(www("page.html"));  // reload: the page is where the request goes
    EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadFinish);
    EXPECT_EQ(resets_, 2);
}

// The qix scheme is refused both as a page and as a frame, and leaves the state Idle with no
// reset.
TEST_F(PageLoadTest, QixIsNeverLoaded) {
    EXPECT_FALSE(webView().navigate("qix://ready"));
    EXPECT_FALSE(webView().navigateFrame("qix://ready"));
    EXPECT_EQ(tracker_->state(), LoadState::Idle);
    EXPECT_EQ(resets_, 0);
}

// A clicked link to a non-file URL is refused and handed to plug-ins through the open-URL
// notification.
TEST_F(PageLoadTest, WithoutOverridingPluginsOnlyFileUrlsLoad) {
    EXPECT_TRUE(webView().navigate(www("page.html"), NavigationType::LinkClicked));
    EXPECT_FALSE(webView().navigate("https://example.com/", NavigationType::LinkClicked));
    EXPECT_EQ(openedURLs_, std::vector<std::string>{"https://example.com/"});
}

TEST_F(PageLoadTest, FailuresShowTheErrorPageExceptWhenCancelled) {
    auto& view = webView();
    const auto before = requestsLoaded();
    view.navigate(www("page.html"));
    view.failLoad(platform::kWebErrorCancelled, "cancelled");
    EXPECT_TRUE(log_.contains("Failed to load webpage with error: cancelled"));
    EXPECT_EQ(requestsLoaded(), before);
    EXPECT_EQ(tracker_->state(), LoadState::Cancelled);

    view.navigate(www("page.html"));
    view.failLoad(-1004, "Could not connect");
    ASSERT_EQ(requestsLoaded(), before + 1);
    EXPECT_EQ(webView().loadedRequests().back().url,
              www("error.html") +
                  "?error=Failed%20to%20load%20webpage%20with%20error:%20Could%20not%20connect");
}

// A failure that comes after a frame's start is taken as the frame's, so the two later finishes
// give no page event and no error page.
TEST_F(PageLoadTest, FrameFailureSwallowsThePageEvents) {
    auto& view = webView();
    view.navigate(www("page.html"));
    view.startLoad();
    const auto before = requestsLoaded();
    view.failLoad(-1100, "frame missing");
    view.finishLoad();
    view.finishLoad();
    EXPECT_EQ(requestsLoaded(), before);
    EXPECT_EQ(loads_, 0);
    EXPECT_FALSE(log_.contains("Failed to load webpage with error: frame missing"));
}

// A navigation replaced before it started is reported, but shows no error page: that would replace
// the newer navigation in turn, and be reported as replaced itself, without end.
TEST_F(PageLoadTest, SecondNavigationBeforeStartFailsTheFirst) {
    auto& view = webView();
    const auto before = requestsLoaded();
    // Calling shouldStartLoad directly, with mainDocumentURL equal to url, makes this the page's
    // navigation without any startLoad following it.
    ASSERT_TRUE(view.delegate()->shouldStartLoad(
        view,
        [&] {
            platform::URLRequest r(www("page.html"));
            r.mainDocumentURL = r.url;
            return r;
        }(),
        NavigationType::Other));
    view.navigate(www("page.html?second"));
    EXPECT_TRUE(log_.contains("BRVWebViewDelegate: Navigation started when state=1"));
    EXPECT_TRUE(log_.contains(
        "Failed to load webpage with error: BRVWebViewDelegate: Navigation started when state=1"));
    // No error page is loaded, even though the first navigation is reported failed.
    EXPECT_EQ(requestsLoaded(), before);
    EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadFinish);
}

// A load the web view could only assume to be the page's (it may be a frame's, for which no start
// comes) does not hold up the page: the next navigation is tracked with nothing reported failed.
TEST_F(PageLoadTest, AnAssumedPageLoadWithoutAStartWasAFrames) {
    auto& view = webView();
    const auto before = requestsLoaded();
    platform::URLRequest frame(www("frame.html"));
    frame.mainDocumentURL = frame.url;
    frame.pageLoadAssumed = true;
    // The request is marked as only assumed to be the page's, which leaves the delegate waiting
    // for a start.
    ASSERT_TRUE(view.delegate()->shouldStartLoad(view, frame, NavigationType::Other));
    EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadStart);
    // The log is cleared so the next comparison holds only what the following navigation writes.
    log_.clear();
    view.navigate(www("page.html"));
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Resetting plugins due to page load."});
    EXPECT_EQ(requestsLoaded(), before);
    EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadFinish);
}

// A web view that tells redirects apart may decide the next page while the current one still
// loads, and report the current page's end only after that. The next page is still one page: its
// start resets the plug-ins once and its finish is reported, whichever way the old load ends.
TEST_F(PageLoadTest, ANavigationDecidedWhileThePageLoadsIsTheNextPage) {
    enum class OldLoad { Finishes, Fails, IsAbandoned };
    // Each round ends the old load a different way before the next page starts; round is the
    // enum's number, shown in the trace.
    for (const OldLoad old : {OldLoad::Finishes, OldLoad::Fails, OldLoad::IsAbandoned}) {
        const std::string round = std::to_string(static_cast<int>(old));
        SCOPED_TRACE(round);
        auto& view = webView();
        ASSERT_TRUE(view.navigate(www("page.html?old" + round)));
        // The counters are cleared after the old navigation so only the next page's reset and load
        // are counted.
        resets_ = loads_ = 0;
        platform::URLRequest next(www("page.html?next" + round));
        next.mainDocumentURL = next.url;
        next.pageLoadAssumed = true;
        // Marked as a new navigation, the request must not be taken as a redirect of the old load,
        // as checked at the end of the round.
        next.newNavigation = true;
        ASSERT_TRUE(view.delegate()->shouldStartLoad(view, next, NavigationType::Other));
        if (old == OldLoad::Finishes) view.finishLoad();
        if (old == OldLoad::Fails) view.failLoad(-1004, "Could not connect");
        EXPECT_EQ(loads_, old == OldLoad::Finishes ? 1 : 0);
        view.startLoad();
        EXPECT_EQ(resets_, 1);
        EXPECT_EQ(tracker_->state(), LoadState::WaitingForLoadFinish);
        view.finishLoad();
        // A finished old load has already added one load, so the next page's finish brings the
        // count to 2, or to 1 otherwise.
        EXPECT_EQ(loads_, old == OldLoad::Finishes ? 2 : 1);
        EXPECT_EQ(tracker_->state(), LoadState::Idle);
        EXPECT_FALSE(log_.contains("BRVWebViewDelegate: Detected redirect when loadCount=1"));
    }
}

}  // namespace
}  // namespace brv

namespace brv {
namespace {

// about:blank loads without being handed to plug-ins as an outside URL.
TEST_F(PageLoadTest, TheHostsOwnBlankDocumentAlwaysLoads) {
    EXPECT_TRUE(webView().navigate("about:blank"));
    EXPECT_TRUE(openedURLs_.empty());
}

}  // namespace
}  // namespace brv
