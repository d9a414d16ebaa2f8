/*
 * Tests for BRVTimer, whose timers live in one shared instance and log their elapsed fake-clock
 * time when stopped. The fixture clears all timers before and after each test so none carry over.
 * The host tests time plug-in start-up: one line per onload plug-in, then a total.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "BRVTimer.h"
#include "HostFixture.h"
#include "TestSupport.h"

namespace brv {
namespace {
using namespace std::chrono_literals;
using test::HostTest;
using test::PlatformTest;

class TimerTest : public PlatformTest {
protected:
    TimerTest() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
        // The timers are shared process-wide, so leftovers from an earlier test would change the
        // logs.
        BRVTimer::clearAll();
    }
    ~TimerTest() override { BRVTimer::clearAll(); }
    platform::memory::MemoryPlatform* platform_ = nullptr;
};

TEST_F(TimerTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
    BRVTimer::start("Device");
    platform_->clock().advance(5ms);
    // The second start is refused and keeps the original start time, so the stop measures 5 + 7.5
    // = 12.5 ms.
    BRVTimer::start("device");  // changes nothing, not even the start
    platform_->clock().advance(std::chrono::microseconds(7500));
    // Lookup ignores case, and the log uses the first spelling. The plain "Device" that follows is
    // then already gone.
    BRVTimer::stop("DEVICE");
    BRVTimer::stop("Device");
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{
                                "Timer called 'device' already exists.",
                                "[BRVTimer][Device] 12.500000ms",
                                "Timer called 'Device' does not exist.",
                            }));
}

TEST_F(TimerTest, ClearAllDropsTimersSilently) {
    BRVTimer::start("a");
    BRVTimer::start("b");
    EXPECT_EQ(BRVTimer::sharedInstance().items().size(), 2u);
    BRVTimer::clearAll();
    EXPECT_TRUE(log_.lines().empty());
    BRVTimer::stop("a");
    EXPECT_EQ(log_.lines(), std::vector<std::string>{"Timer called 'a' does not exist."});
}

// A start-up plug-in that takes 3 ms of the clock to start.
class SlowPlugin : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    std::string className() const override { return "SlowPlugin"; }
    void pluginInitialize() override {
        // Assumes the installed platform is the memory one, whose clock the test controls.
        static_cast<platform::memory::MemoryPlatform&>(platform::shared()).clock().advance(3ms);
    }
};

TEST_F(HostTest, StartUpPluginsAreTimedOneByOneAndInTotal) {
    BRVTimer::clearAll();
    BRVPluginFactories::shared().add<SlowPlugin>("SlowPlugin");
    start(
        "<feature name=\"Slow\"><param name=\"ios-package\" value=\"SlowPlugin\" "
        "onload=\"true\"/></feature>"
        "<feature name=\"Ghost\"><param name=\"ios-package\" value=\"GhostPlugin\" "
        "onload=\"true\"/></feature>"
        "<feature name=\"Pending\"><param name=\"ios-package\" value=\"PendingPlugin\" "
        "onload=\"true\"/></feature>");
    std::vector<std::string> timing;
    for (const auto& line : log_.lines()) {
        if (line.rfind("[BRVTimer]", 0) == 0 || line.rfind("BRVPlugin class", 0) == 0)
            timing.push_back(line);
    }
    // A missing class is logged but still timed at 0 ms. The total, 3 ms, comes only from
    // SlowPlugin, and no timer is left running afterwards.
    EXPECT_EQ(timing, (std::vector<std::string>{
                          "[BRVTimer][slow] 3.000000ms",
                          "BRVPlugin class GhostPlugin (pluginName: ghost) does not exist.",
                          "[BRVTimer][ghost] 0.000000ms",
                          "[BRVTimer][pending] 0.000000ms",
                          "[BRVTimer][TotalPluginStartup] 3.000000ms",
                      }));
    EXPECT_TRUE(BRVTimer::sharedInstance().items().empty());
}

TEST_F(HostTest, NoStartUpPluginsNoTimers) {
    start("");
    for (const auto& line : log_.lines())
        EXPECT_EQ(line.find("[BRVTimer]"), std::string::npos) << line;
}

}  // namespace
}  // namespace brv
