// The long-press swallower on the WebKit view: a touch-only gesture seen before the page's own
// handlers, timed by the requested duration and given up when the press moves too far.
#include "GtkTestSupport.h"

namespace brv::test {
namespace {

class LongPressTest : public GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        bundle_.write("www/index.html", "<html><body>press me</body></html>");
        showWebView();
    }
    void install(float duration) {
        platform::LongPressSwallower swallower;
        swallower.minimumPressDuration = duration;
        swallower.allowableMovement = 100;
        swallower.began = [this] { ++began_; };
        webView_->setLongPressSwallower(swallower);
    }
    int began_ = 0;
};

TEST_F(LongPressTest, HeldPressIsClaimedAfterTheDuration) {
    install(0.5f);
    GtkGesture* gesture = webView_->longPressGesture();
    ASSERT_TRUE(gesture);
    EXPECT_TRUE(gtk_gesture_single_get_touch_only(GTK_GESTURE_SINGLE(gesture)));
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(gesture)),
              GTK_PHASE_CAPTURE);
    const auto pressed = std::chrono::steady_clock::now();
    g_signal_emit_by_name(gesture, "drag-begin", 10.0, 10.0);
    ASSERT_TRUE(runUntil([this] { return began_ == 1; }, 5s));
    // Not before the press has lasted its duration.
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 500ms);
}

TEST_F(LongPressTest, MovingOrLiftingTooEarlyIsNoLongPress) {
    install(0.1f);
    GtkGesture* gesture = webView_->longPressGesture();
    ASSERT_TRUE(gesture);
    g_signal_emit_by_name(gesture, "drag-begin", 10.0, 10.0);
    g_signal_emit_by_name(gesture, "drag-update", 50.0, 50.0);  // within 100 points
    g_signal_emit_by_name(gesture, "drag-update", 120.0, 0.0);  // beyond
    runFor(250ms);
    EXPECT_EQ(began_, 0);

    g_signal_emit_by_name(gesture, "drag-begin", 10.0, 10.0);
    g_signal_emit_by_name(gesture, "end", static_cast<GdkEventSequence*>(nullptr));
    runFor(250ms);
    EXPECT_EQ(began_, 0);
}

TEST_F(LongPressTest, RemovingOrReplacingDetachesTheGesture) {
    install(0.45f);
    GtkGesture* first = webView_->longPressGesture();
    ASSERT_TRUE(first);
    install(0.05f);
    EXPECT_NE(webView_->longPressGesture(), nullptr);
    webView_->setLongPressSwallower(std::nullopt);
    EXPECT_EQ(webView_->longPressGesture(), nullptr);
}

}  // namespace
}  // namespace brv::test
