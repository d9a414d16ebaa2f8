/*
 * Tests the scripted in-memory location service and two free location helpers. One-shot requests
 * end with a fix, a time-out or a failure, and each of these stops the updates. Watchers get every
 * fix, and a newcomer gets the current one. Failures and the current fix reach callers on a later
 * MainQueue turn, never from inside the call. The fixture installs the memory platform, whose
 * clock drives the time-outs. Separate tests check distanceBetween on known points and
 * parseFixedLocation on good and bad text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/MainQueue.h"
#include "TestSupport.h"

namespace brv::test {
namespace {
using namespace platform;
using namespace std::chrono_literals;

LocationFix fixAt(double latitude, double longitude) {
    // Every field but the position is fixed, so two fixAt calls with the same coordinates compare
    // equal.
    return {latitude, longitude, 12.5, 5, memory::MemoryUserNotificationCenter::kInitialWallClock};
}

class LocationServiceTest : public PlatformTest {
protected:
    void SetUp() override {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
    }
    memory::ScriptedLocationService& location() { return platform_->location(); }
    memory::MemoryPlatform* platform_ = nullptr;
};

TEST_F(LocationServiceTest, OneFixAnswersOnceAndStopsTheUpdates) {
    std::vector<Result<LocationFix>> answers;
    location().requestLocation(10s, [&](Result<LocationFix> r) { answers.push_back(r); });
    EXPECT_TRUE(location().updating());
    EXPECT_EQ(location().starts(), 1);
    // An idle queue answers nothing; only a fix or the time-out ends the request.
    MainQueue::runUntilIdle();
    EXPECT_TRUE(answers.empty());

    // report returns true here because a pending request received the fix.
    ASSERT_TRUE(location().report(fixAt(-33.86, 151.21)));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].ok());
    EXPECT_EQ(answers[0].value(), fixAt(-33.86, 151.21));
    EXPECT_FALSE(location().updating());
    EXPECT_EQ(location().stops(), 1);

    // Later fixes, and the time-out that no longer applies, reach nobody.
    EXPECT_FALSE(location().report(fixAt(1, 1)));
    // Well past the ten-second time-out, yet the request was already answered and gets no second
    // result.
    platform_->clock().advance(20s);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(LocationServiceTest, NoFixInTimeIsAnErrorAndTheUpdatesStop) {
    std::optional<Result<LocationFix>> answer;
    location().requestLocation(10s, [&](Result<LocationFix> r) { answer = r; });
    platform_->clock().advance(9s);
    EXPECT_FALSE(answer);
    // 9 + 1 seconds reach the ten-second limit exactly, and that is when the time-out answers.
    platform_->clock().advance(1s);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, LocationErrorCode::TimedOut);
    EXPECT_FALSE(location().updating());
}

TEST_F(LocationServiceTest, AFailingServiceAnswersRequestsAndWatchersOnALaterTurn) {
    // Every start of the service fails with this error until it is reset.
    location().failStarts(Error{LocationErrorCode::Unavailable, "none here"});
    std::optional<Result<LocationFix>> answer;
    std::vector<int> watched;
    location().requestLocation(10s, [&](Result<LocationFix> r) { answer = r; });
    location().watch(
        [&](const Result<LocationFix>& r) { watched.push_back(r.ok() ? 0 : r.error().code); });
    EXPECT_FALSE(answer);  // never from inside the call
    MainQueue::runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error().code, LocationErrorCode::Unavailable);
    EXPECT_EQ(watched, std::vector<int>{LocationErrorCode::Unavailable});
    EXPECT_FALSE(location().updating());
    platform_->clock().advance(20s);  // the request's time-out is gone with it
    EXPECT_EQ(watched.size(), 1u);

    // The watcher stays; the next request starts the service again.
    location().failStarts(std::nullopt);
    location().requestLocation(10s, [](Result<LocationFix>) {});
    // The failed start counted too, so this restart makes two.
    EXPECT_EQ(location().starts(), 2);
    location().report(fixAt(1, 2));
    EXPECT_EQ(watched, (std::vector<int>{LocationErrorCode::Unavailable, 0}));
}

TEST_F(LocationServiceTest, WatchersGetEveryFixAndNewcomersTheCurrentOne) {
    std::vector<double> first;
    std::vector<double> second;
    const auto a = location().watch(
        [&](const Result<LocationFix>& r) { first.push_back(r.value().latitude); });
    // Reports reach existing watchers at once, within the report call.
    location().report(fixAt(1, 0));
    location().report(fixAt(2, 0));
    EXPECT_EQ(first, (std::vector<double>{1, 2}));

    // A newcomer and a one-shot request hear the current fix on a later turn.
    const auto b = location().watch(
        [&](const Result<LocationFix>& r) { second.push_back(r.value().latitude); });
    std::optional<double> once;
    location().requestLocation(10s, [&](Result<LocationFix> r) { once = r.value().latitude; });
    EXPECT_TRUE(second.empty());
    MainQueue::runUntilIdle();
    EXPECT_EQ(second, std::vector<double>{2});
    EXPECT_EQ(once, 2);

    location().unwatch(a);
    // b still watches, so dropping a keeps the updates running.
    EXPECT_TRUE(location().updating());
    location().report(fixAt(3, 0));
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second, (std::vector<double>{2, 3}));
    location().unwatch(b);
    // Updates stop only once the last watcher is gone.
    EXPECT_FALSE(location().updating());
    EXPECT_EQ(location().stops(), 1);
}

TEST_F(LocationServiceTest, AWatcherMayUnwatchItselfWhileBeingCalled) {
    LocationService::WatchId id = 0;
    int calls = 0;
    id = location().watch([&](const Result<LocationFix>&) {
        ++calls;
        // Unwatching itself during the call stops the updates without disturbing the report in
        // progress.
        location().unwatch(id);
    });
    location().report(fixAt(1, 1));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(location().updating());
}

TEST(Location, DistanceBetweenKnownPoints) {
    EXPECT_DOUBLE_EQ(distanceBetween(10, 20, 10, 20), 0);
    // One degree of latitude is about 111.2 km; Berlin to Paris about 878 km.
    EXPECT_NEAR(distanceBetween(0, 0, 1, 0), 111195, 10);
    EXPECT_NEAR(distanceBetween(52.5200, 13.4050, 48.8566, 2.3522), 877500, 2000);
    // Across the date line the short way round.
    EXPECT_NEAR(distanceBetween(0, 179.999, 0, -179.999), 222.4, 1);
}

TEST(Location, FixedPositionText) {
    const WallTime t{std::chrono::seconds(1000)};
    struct Case {
        const char* text;
        std::optional<LocationFix> fix;
    };
    // Altitude is optional, spaces and a plus sign are accepted, a fourth field below zero is
    // rejected, and so are five fields, latitudes beyond 90, longitudes beyond 180, empty fields
    // and text that is not a number.
    const Case cases[] = {
        {"52.52,13.405", LocationFix{52.52, 13.405, std::nullopt, 0, t}},
        {" -33.86 , +151.21 , 12.5 ", LocationFix{-33.86, 151.21, 12.5, 0, t}},
        {"0,0,-5,30", LocationFix{0, 0, -5, 30, t}},
        {"52.52", std::nullopt},
        {"91,0", std::nullopt},
        {"0,181", std::nullopt},
        {"0,0,0,-1", std::nullopt},
        {"0,0,0,1,2", std::nullopt},
        {"a,b", std::nullopt},
        {"1,,2", std::nullopt},
        {"nan,0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFixedLocation(c.text, t), c.fix) << c.text;
}

}  // namespace
}  // namespace brv::test
