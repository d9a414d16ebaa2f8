/*
 * Tests of the "Badge" service, driven through the fake bridge page of BridgeTest with ZNTBadge
 * registered and mapped in config.xml. call() sends one action, then flushes the command queue,
 * the notification center's completions and both work queues, and returns the one answer whose
 * callback id matches. restart() tears the host down and builds it again, so tests can check what
 * outlives a run. The cases cover truncated and clamped numbers, refusal of values that are not
 * numbers, a JSON configuration kept across runs, and authorisation checks against the memory
 * notification center.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "BridgeTestSupport.h"
#include "ZNTBadge.h"

namespace brv::test {
namespace {
namespace json = boost::json;
using platform::AuthorizationOption;
using platform::AuthorizationStatus;

class Badge : public BridgeTest {
protected:
    std::string extraFeatures() const override {
        return R"(<feature name="Badge"><param name="ios-package" value="ZNTBadge"/></feature>)";
    }
    void SetUp() override {
        // The class must be registered before the base SetUp builds the controller, whose start
        // reads the config that names ZNTBadge.
        ZNTBadge::registerClass();
        BridgeTest::SetUp();
    }
    // A new run of the application over the same home.
    void restart() {
        TearDown();
        SetUp();
    }
    platform::memory::MemoryUserNotificationCenter& center() {
        return platform_->userNotificationCenter();
    }
    void flush() {
        // Each round can produce work for the next, such as a drained completion that queues an
        // answer, so a few rounds let short chains finish.
        for (int i = 0; i < 5; ++i) {
            queue_->fetchCommandsFromJs();
            center().drainCompletions();
            settle();
        }
    }
    // The one answer to an action; none when it answered nothing.
    std::optional<FakeBridgePage::Callback> call(const std::string& action,
                                                 json::array arguments = {}) {
        // exec returns the callback id, which is the only way to tell this action's answer from
        // earlier ones kept in callbacks().
        const auto id = page_->exec("Badge", action, std::move(arguments));
        flush();
        std::optional<FakeBridgePage::Callback> answer;
        for (const auto& c : page_->callbacks()) {
            if (c.callbackId != id) continue;
            // A second answer fails the test, and the later one is the one returned.
            EXPECT_FALSE(answer) << "two answers to " << action;
            answer = c;
        }
        return answer;
    }
    long badge() { return platform_->application().iconBadgeNumber(); }
};

TEST_F(Badge, SetGetAndClearTheNumber) {
    struct Case {
        json::value argument;
        std::string expected;  // as the page receives it
    };
    // Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2), and values past the 32-bit range
    // are held at its ends, so 1e12 gives 2147483647.
    const Case cases[] = {{5, "5"}, {2.9, "2"},           {-2.9, "-2"},
                          {0, "0"}, {1e12, "2147483647"}, {-1e12, "-2147483648"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(c.argument));
        auto answer = call("set", {c.argument});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 1);
        EXPECT_EQ(answer->payloadText, c.expected);
        EXPECT_EQ(badge(), std::stol(c.expected));
        EXPECT_EQ(call("get")->payloadText, c.expected);
    }
    call("set", {7});
    // shownBadges records each number the application displayed, so the last must be the one just
    // set.
    EXPECT_EQ(platform_->application().shownBadges().back(), 7);
    auto cleared = call("clear");
    EXPECT_EQ(cleared->payloadText, "0");
    EXPECT_EQ(badge(), 0);
    EXPECT_EQ(platform_->application().shownBadges().back(), 0);
    EXPECT_EQ(call("get")->payloadText, "0");
}

TEST_F(Badge, ANumberThatIsNoNumberIsRefusedAndChangesNothing) {
    call("set", {3});
    for (const json::value& argument :
         {json::value("4"), json::value(nullptr), json::value(true), json::value(json::object{})}) {
        SCOPED_TRACE(json::serialize(argument));
        auto answer = call("set", {argument});
        ASSERT_TRUE(answer);
        // Each refusal answers status 9 with the same message, and the 3 set before stays in
        // place.
        EXPECT_EQ(answer->status, 9);
        EXPECT_EQ(answer->payload, json::value("The badge number is not a number"));
        EXPECT_EQ(badge(), 3);
    }
    // A set with no argument at all is refused the same way.
    EXPECT_EQ(call("set")->status, 9);
}

// The number is the application's: it survives a restart and is shown again at launch.
TEST_F(Badge, TheNumberSurvivesARestartAndIsShownAgain) {
    call("set", {4});
    restart();
    EXPECT_EQ(badge(), 4);
    EXPECT_EQ(call("get")->payloadText, "4");
    platform::memory::MemoryApplication& app = platform_->application();
    struct Launcher : platform::ApplicationDelegate {
        bool didFinishLaunchingWithOptions(const platform::LaunchOptions&) override { return true; }
    } launcher;
    // Running with a launcher that finishes launching shows the stored 4 exactly once, so
    // shownBadges holds only that value.
    app.run(launcher, {});
    EXPECT_EQ(app.shownBadges(), std::vector<long>{4});
}

TEST_F(Badge, TheConfigurationIsKeptAsSavedAcrossARestart) {
    auto nothing = call("load");
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->status, 1);
    EXPECT_EQ(nothing->payloadText, "null");
    // Nulls and nesting, which a property list could not hold, come back unchanged.
    const json::value config = json::parse(R"({"autoClear":true,"x":null,"n":[1,2.5,"t",{}]})");
    // Save sends no callback, so call returns an empty optional.
    EXPECT_FALSE(call("save", {config})) << "save answers nothing";
    EXPECT_EQ(call("load")->payload, config);
    restart();
    EXPECT_EQ(call("load")->payload, config);
    // Saving nothing forgets it.
    call("save");
    EXPECT_EQ(call("load")->payloadText, "null");
}

TEST_F(Badge, CheckNeedsAuthorisationWithBadgesAndRequestAsksForTheBadgeOnly) {
    EXPECT_EQ(call("check")->payload, json::value(false));
    center().setUserDecision(false);
    EXPECT_EQ(call("request")->payload, json::value(false));
    EXPECT_EQ(call("check")->payload, json::value(false));
    // The center goes back to undecided with no options, so the next request prompts again and the
    // user's yes applies.
    center().setAuthorization(AuthorizationStatus::NotDetermined, 0);
    center().setUserDecision(true);
    EXPECT_EQ(call("request")->payload, json::value(true));
    // The prompt asked for the Badge option and nothing else.
    EXPECT_EQ(center().authorizationPrompts().back(), unsigned{AuthorizationOption::Badge});
    EXPECT_EQ(call("check")->payload, json::value(true));
    // Authorised, but badges switched off for the application.
    center().setAuthorization(AuthorizationStatus::Authorized, AuthorizationOption::Alert);
    EXPECT_EQ(call("check")->payload, json::value(false));
}

}  // namespace
}  // namespace brv::test
