/*
 * Drives the in-memory notification centre of the memory platform and checks what it delivers,
 * shows and reports. Each fixture test installs a fresh platform, adds requests, then moves its
 * manual clock forward, and the due triggers fire as the clock passes them. Results are read back
 * from the pending list, the delivered list and the recorded presentations. Asynchronous
 * completions are handed out only when drainCompletions or MainQueue::runUntilIdle runs, so every
 * check sits after one of these. The last tests cover the calendar arithmetic of DateComponents
 * and the file checks of NotificationAttachment on their own, without the fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "Platform/MainQueue.h"
#include "TestSupport.h"

namespace brv {
namespace {
using namespace platform;
using namespace std::chrono_literals;
using memory::MemoryUserNotificationCenter;

// Badge, sound and alert together, used as a full grant and as a full authorization request.
constexpr AuthorizationOptions kAll =
    AuthorizationOption::Badge | AuthorizationOption::Sound | AuthorizationOption::Alert;

// Builds a request that sets only the identifier, the title and the trigger; all other content
// keeps its default. The title lets a test tell a replacement apart from the request it replaced.
NotificationRequest request(std::string id, NotificationTrigger trigger, std::string title = {}) {
    NotificationRequest r;
    r.identifier = std::move(id);
    r.content.title = std::move(title);
    r.trigger = std::move(trigger);
    return r;
}

// Keeps the list order, so the equality checks below also check the order the centre reports.
std::vector<std::string> ids(const std::vector<NotificationRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.identifier);
    return out;
}

// Same as above for delivered notifications; the identifier comes from each notification's
// request.
std::vector<std::string> ids(const std::vector<UserNotification>& notifications) {
    std::vector<std::string> out;
    for (const auto& n : notifications) out.push_back(n.request.identifier);
    return out;
}

// Turns a UTC calendar date into a WallTime through sys_days, with the time of day defaulting to
// midnight. For example utc(2024, 1, 7, 9) is 09:00 UTC on 7 January 2024.
WallTime utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + seconds{s};
}

// Records every call and, for presentation, either answers at once or keeps the completion so a
// test can answer later from another thread.
class RecordingDelegate : public UserNotificationCenterDelegate {
public:
    void willPresentNotification(UserNotificationCenter&, const UserNotification& notification,
                                 PresentationHandler completion) override {
        presented.push_back(notification);
        // With the default answer the completion runs inside the call, so the centre gets its
        // answer before the delivery returns.
        if (answer) {
            completion(*answer);
        } else {
            heldPresentation = std::move(completion);
        }
    }
    void didReceiveNotificationResponse(UserNotificationCenter&,
                                        const NotificationResponse& response,
                                        ResponseHandler completion) override {
        responses.push_back(response);
        heldResponse = std::move(completion);  // the test completes it
    }

    // Tests that must answer later reset this; it then stays empty for the rest of that delegate's
    // life.
    std::optional<PresentationOptions> answer = 7;  // none: hold the completion
    std::vector<UserNotification> presented;
    std::vector<NotificationResponse> responses;
    // Only filled while answer is empty; the test calls it once or more to check that only the
    // first call counts.
    PresentationHandler heldPresentation;
    ResponseHandler heldResponse;
};

class UserNotificationCenterTest : public test::PlatformTest {
protected:
    // A minimal bundle must exist before the platform is installed; the centre and the clock come
    // from that platform.
    void SetUp() override {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
    }
    MemoryUserNotificationCenter& center() { return platform_->userNotificationCenter(); }
    memory::ManualClock& clock() { return platform_->clock(); }
    // Puts the application in the foreground, where the delegate is asked how to show a
    // notification; without this the centre presents on its own.
    void activate() { platform_->application().didBecomeActive(); }

    memory::MemoryPlatform* platform_ = nullptr;
};

// Trace: "1" is added at 0 s for 10 s and "2" at 0 s for 30 s. At 5 s "1" is added again, keeping
// its place before "2" but taking the new title. "1" is then due at 15 s, not at 10 s.
TEST_F(UserNotificationCenterTest, EqualIdentifierReplacesAndInvalidRequestsAreRefused) {
    EXPECT_TRUE(center().addNotificationRequest(request("1", TimeIntervalTrigger{10}, "old")));
    EXPECT_TRUE(center().addNotificationRequest(request("2", TimeIntervalTrigger{30})));
    clock().advance(5s);
    EXPECT_TRUE(center().addNotificationRequest(request("1", TimeIntervalTrigger{10}, "new")));
    auto pending = center().pendingNotificationRequests();
    EXPECT_EQ(ids(pending), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(pending[0].content.title, "new");

    // The replacement counts its interval again from when it was added.
    clock().advance(6s);
    // The clock now reads 11 s: past the first "1" but before the replacement's 15 s.
    EXPECT_TRUE(center().deliveredNotifications().empty());
    clock().advance(4s);
    EXPECT_EQ(ids(center().deliveredNotifications()), std::vector<std::string>{"1"});

    // Refused in turn: an empty identifier, a zero interval, a negative interval, a repeating
    // interval under 60 s, and a push trigger, which only remote notifications may carry.
    const std::vector<NotificationRequest> invalid = {
        request("", TimeIntervalTrigger{10}),  request("x", TimeIntervalTrigger{0}),
        request("x", TimeIntervalTrigger{-1}), request("x", TimeIntervalTrigger{59.9, true}),
        request("x", PushTrigger{}),
    };
    for (const auto& r : invalid) {
        std::optional<Result<void>> seen;
        std::thread::id thread;
        // The refusal comes through the completion, which the centre runs only when its
        // completions are drained.
        center().addNotificationRequest(r, [&](Result<void> added) {
            seen = std::move(added);
            thread = std::this_thread::get_id();
        });
        center().drainCompletions();
        ASSERT_TRUE(seen && !*seen) << r.identifier;
        EXPECT_EQ(seen->error().code, UserNotificationErrorCode::InvalidRequest);
        EXPECT_NE(thread, std::this_thread::get_id());  // the centre's own thread
    }
    // None of the refused "x" requests was stored, and "2" is still waiting for 30 s while the
    // clock reads 15 s.
    EXPECT_EQ(ids(center().pendingNotificationRequests()), std::vector<std::string>{"2"});
    // 60 s is the smallest repeating interval the centre takes, one step above the refused 59.9 s.
    EXPECT_TRUE(center().addNotificationRequest(request("r", TimeIntervalTrigger{60, true})));
}

// The application is never activated here, so the centre presents in the background without asking
// the delegate.
TEST_F(UserNotificationCenterTest, DueRequestMovesToDeliveredAndShowsInTheBackground) {
    center().setAuthorization(AuthorizationStatus::Authorized, kAll);
    RecordingDelegate delegate;
    center().setDelegate(&delegate);
    auto r = request("7", TimeIntervalTrigger{60});
    r.content.badge = 3;
    center().addNotificationRequest(r);

    // At 59 s the request is still pending; the one-second step that follows is what makes it due.
    clock().advance(59s);
    EXPECT_EQ(center().pendingNotificationRequests().size(), 1u);
    EXPECT_TRUE(center().deliveredNotifications().empty());
    clock().advance(1s);
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    auto delivered = center().deliveredNotifications();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].request, r);
    // The wall clock moves together with the manual clock, so the delivery date is the starting
    // wall time plus the 60 s that passed.
    EXPECT_EQ(delivered[0].date, MemoryUserNotificationCenter::kInitialWallClock + 60s);
    // Not in front: the delegate is not asked and everything allowed shows.
    EXPECT_TRUE(delegate.presented.empty());
    // In the background everything the user granted is shown; with every option granted that is
    // the full set, 7.
    EXPECT_EQ(center().presentations(),
              (std::vector<MemoryUserNotificationCenter::Presentation>{{"7", 7}}));
    // The request's badge reaches the application icon because badges were granted.
    EXPECT_EQ(platform_->application().iconBadgeNumber(), 3);
    center().resignDelegate(&delegate);
}

// A repeating interval and a repeating calendar trigger both stay pending after they fire, each
// armed again for its next date.
TEST_F(UserNotificationCenterTest, RepeatingRequestsReArmAndStayPending) {
    center().addNotificationRequest(request("t", TimeIntervalTrigger{60, true}));
    CalendarTrigger sundays{{.hour = 9, .minute = 0, .second = 0, .weekday = 1}, true};
    center().addNotificationRequest(request("c", sundays));

    clock().advance(150s);
    // Over 150 s the 60 s interval fires twice; the Sunday trigger is not yet due.
    EXPECT_EQ(center().presentations().size(), 2u);  // at 60 s and 120 s
    EXPECT_EQ(ids(center().pendingNotificationRequests()), (std::vector<std::string>{"t", "c"}));
    auto delivered = center().deliveredNotifications();
    ASSERT_EQ(ids(delivered), std::vector<std::string>{"t"});  // one entry per identifier
    // The delivered list keeps only the latest delivery of "t", dated at the second firing, 120 s.
    EXPECT_EQ(delivered[0].date, MemoryUserNotificationCenter::kInitialWallClock + 120s);

    center().removePendingNotificationRequestsWithIdentifiers({"t"});
    // The wall clock starts on a Monday at midnight: next Sunday 09:00, then a week later.
    clock().advance(std::chrono::hours(6 * 24 + 9) - 150s);
    ASSERT_EQ(center().deliveredNotifications().back().request.identifier, "c");
    EXPECT_EQ(center().deliveredNotifications().back().date, utc(2024, 1, 7, 9));
    // A week later the same request fires again, on 14 January.
    clock().advance(std::chrono::hours(7 * 24));
    EXPECT_EQ(center().deliveredNotifications().back().date, utc(2024, 1, 14, 9));
    EXPECT_EQ(ids(center().pendingNotificationRequests()), std::vector<std::string>{"c"});

    // Setting the wall clock re-arms: three days later, the next Sunday is four days away.
    center().setWallClock(utc(2024, 1, 17, 9));
    // One second short of those four days, the latest delivery is still the one of 14 January.
    clock().advance(std::chrono::hours(4 * 24) - 1s);
    EXPECT_EQ(center().deliveredNotifications().back().date, utc(2024, 1, 14, 9));
    clock().advance(1s);
    EXPECT_EQ(center().deliveredNotifications().back().date, utc(2024, 1, 21, 9));
}

// A one-off calendar date that lies in the past has no next date: the request neither fires nor is
// dropped.
TEST_F(UserNotificationCenterTest, CalendarDateInThePastStaysPendingWithoutFiring) {
    CalendarTrigger past{{.year = 2023, .month = 5, .day = 1, .hour = 0, .minute = 0, .second = 0}};
    center().addNotificationRequest(request("old", past));
    // 400 days pass with no delivery, since nothing was armed for the request.
    clock().advance(std::chrono::hours(24 * 400));
    EXPECT_TRUE(center().deliveredNotifications().empty());
    EXPECT_EQ(ids(center().pendingNotificationRequests()), std::vector<std::string>{"old"});
}

// Removal by identifier ignores identifiers that are unknown or in the other list, and removing
// every pending request also cancels their timers.
TEST_F(UserNotificationCenterTest, RemovalOperations) {
    for (const char* id : {"a", "b", "c"}) {
        center().addNotificationRequest(request(id, TimeIntervalTrigger{100}));
    }
    for (const char* id : {"d", "e", "f"}) {
        center().addNotificationRequest(request(id, TimeIntervalTrigger{1}));
    }
    // Only the three one-second requests are due after one second, in the order they were added.
    clock().advance(1s);
    EXPECT_EQ(ids(center().deliveredNotifications()), (std::vector<std::string>{"d", "e", "f"}));

    // "unknown" matches nothing, and "d" was already delivered and no longer pending, so this call
    // only removes "a".
    center().removePendingNotificationRequestsWithIdentifiers({"a", "unknown", "d"});
    // "a" is not among the delivered notifications, so only "e" goes.
    center().removeDeliveredNotificationsWithIdentifiers({"e", "a"});
    EXPECT_EQ(ids(center().pendingNotificationRequests()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(ids(center().deliveredNotifications()), (std::vector<std::string>{"d", "f"}));
    clock().advance(100s);  // "a" was removed before its time: it never fires
    // "b" and "c" are added after "d" and "f", the deliveries that stayed.
    EXPECT_EQ(ids(center().deliveredNotifications()),
              (std::vector<std::string>{"d", "f", "b", "c"}));

    center().addNotificationRequest(request("g", TimeIntervalTrigger{10}));
    center().removeAllPendingNotificationRequests();
    // The manual clock has no timer left, so "g" cannot fire later.
    EXPECT_EQ(clock().pendingTimers(), 0u);
    center().removeAllDeliveredNotifications();
    // Twenty seconds would have been enough for "g" to fire had its timer survived.
    clock().advance(20s);
    EXPECT_TRUE(center().pendingNotificationRequests().empty());
    EXPECT_TRUE(center().deliveredNotifications().empty());
}

// A new delegate replaces the old one, and resigning changes the delegate only when the caller is
// the current one.
TEST_F(UserNotificationCenterTest, LastDelegateSetWinsAndResignOnlyClearsItself) {
    activate();
    RecordingDelegate first, second;
    center().setDelegate(&first);
    center().setDelegate(&second);
    center().resignDelegate(&first);  // no longer the delegate: changes nothing
    EXPECT_EQ(center().delegate(), &second);
    center().addNotificationRequest(request("1", TimeIntervalTrigger{1}));
    clock().advance(1s);
    EXPECT_TRUE(first.presented.empty());
    EXPECT_EQ(second.presented.size(), 1u);

    center().resignDelegate(&second);
    EXPECT_EQ(center().delegate(), nullptr);
    center().addNotificationRequest(request("2", TimeIntervalTrigger{1}));
    clock().advance(1s);
    // After resigning, "second" is not asked for "2": its count stays at the one from "1".
    EXPECT_EQ(second.presented.size(), 1u);
    // In front without a delegate nothing is shown, but the notification is delivered.
    EXPECT_EQ(center().presentations().back(),
              (MemoryUserNotificationCenter::Presentation{"2", 0}));
    EXPECT_EQ(ids(center().deliveredNotifications()), (std::vector<std::string>{"1", "2"}));
}

// How a notification is shown in the foreground is the delegate's answer limited to the options
// the user granted; the badge is applied only when the shown options keep it.
TEST_F(UserNotificationCenterTest, WillPresentAnswerIsLimitedByWhatTheUserAllowed) {
    struct Case {
        AuthorizationOptions granted;
        PresentationOptions answer;
        PresentationOptions shown;
        long badge;
    };
    // The second case grants no badge: the answer 7 drops to 6 and the badge stays 0. The third
    // answers 0, so nothing shows and the badge is untouched.
    const Case cases[] = {
        {kAll, 3, 3, 4},  // badge and sound, no banner
        {AuthorizationOption::Sound | AuthorizationOption::Alert, 7, 6, 0},
        {kAll, 0, 0, 0},  // a silent notification
    };
    activate();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // Each case starts from a zero badge so that a badge left by the case before cannot pass
        // for this one.
        platform_->application().setIconBadgeNumber(0);
        center().setAuthorization(AuthorizationStatus::Authorized, c.granted);
        RecordingDelegate delegate;
        // The delegate keeps the completion, so nothing is shown until the test answers.
        delegate.answer.reset();
        center().setDelegate(&delegate);
        auto r = request(std::to_string(++n), TimeIntervalTrigger{1});
        r.content.badge = 4;
        center().addNotificationRequest(r);
        clock().advance(1s);
        ASSERT_EQ(delegate.presented.size(), 1u);
        EXPECT_EQ(delegate.presented[0].request, r);
        // While the answer is outstanding the presentation for this case is not recorded: the
        // count is still that of the cases before it.
        EXPECT_EQ(center().presentations().size(), static_cast<std::size_t>(n - 1));

        // Answered from another thread, twice: only the first answer counts.
        std::thread([&] {
            delegate.heldPresentation(c.answer);
            delegate.heldPresentation(7);
        }).join();
        // The answer given on the other thread takes effect only once the main queue runs.
        MainQueue::runUntilIdle();
        EXPECT_EQ(center().presentations().back(),
                  (MemoryUserNotificationCenter::Presentation{r.identifier, c.shown}));
        EXPECT_EQ(center().presentations().size(), static_cast<std::size_t>(n));
        // Only the first case both grants the badge and keeps it in the answer, so only it sets 4.
        EXPECT_EQ(platform_->application().iconBadgeNumber(), c.badge);
        center().resignDelegate(&delegate);
    }
}

// A response is checked against the notification's category: its actions, whether text input is
// allowed, and whether the category asked for dismissals. Each response the centre accepts removes
// the notification.
TEST_F(UserNotificationCenterTest, ResponsesReachTheDelegateWhoseCompletionIsSeen) {
    NotificationAction yes{"yes", "Yes", NotificationActionOption::Foreground, std::nullopt};
    NotificationAction reply{"reply", "Reply", 0, NotificationTextInput{"Send", "Say"}};
    center().setNotificationCategories({
        {"reported", {yes, reply}, {}, NotificationCategoryOption::CustomDismissAction},
        {"quiet", {}, {}, 0},
    });
    RecordingDelegate delegate;
    center().setDelegate(&delegate);

    struct Case {
        std::string category;
        std::string action;
        std::optional<std::string> text;
        bool accepted;
        bool reported;
        std::optional<std::string> userText;
    };
    const std::string tap(kNotificationDefaultActionIdentifier);
    const std::string dismiss(kNotificationDismissActionIdentifier);
    // Fields per case: category, action, text, whether the centre accepts, whether the delegate
    // hears of it, and the text the delegate should see.
    const Case cases[] = {
        {"quiet", tap, {}, true, true, {}},
        {"reported", "yes", {}, true, true, {}},
        {"reported", "reply", "hello", true, true, "hello"},
        {"reported", "reply", {}, true, true, ""},
        {"reported", dismiss, {}, true, true, {}},
        {"quiet", dismiss, {}, true, false, {}},        // removed, but nobody asked to hear of it
        {"quiet", "yes", {}, false, false, {}},         // not an action of its category
        {"reported", "yes", "text", false, false, {}},  // text for a plain action
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        auto r = request(std::to_string(++n), TimeIntervalTrigger{1});
        r.content.categoryIdentifier = c.category;
        // Each case delivers a fresh notification in the chosen category before responding to it.
        center().addNotificationRequest(r);
        clock().advance(1s);
        const auto before = delegate.responses.size();
        const int completed = center().completedResponses();

        EXPECT_EQ(center().simulateResponse(r.identifier, c.action, c.text), c.accepted);
        // A delivered notification is removed exactly when its response is accepted, reported or
        // not.
        EXPECT_EQ(center().deliveredNotifications().empty(), c.accepted);
        // Clears anything a refused response left behind, so the next case starts with no
        // deliveries.
        center().removeAllDeliveredNotifications();
        if (!c.reported) {
            EXPECT_EQ(delegate.responses.size(), before);
            continue;
        }
        ASSERT_EQ(delegate.responses.size(), before + 1);
        const auto& response = delegate.responses.back();
        EXPECT_EQ(response.notification.request, r);
        EXPECT_EQ(response.actionIdentifier, c.action);
        // A reply with no text reaches the delegate as an empty string, not as missing text.
        EXPECT_EQ(response.userText, c.userText);
        EXPECT_EQ(center().completedResponses(), completed);  // not until the delegate says so
        // The second call is ignored: the completed count goes up by one only.
        delegate.heldResponse();
        delegate.heldResponse();
        EXPECT_EQ(center().completedResponses(), completed + 1);
    }
    // Responses are accepted only for notifications that are currently delivered.
    EXPECT_FALSE(center().simulateResponse("never delivered", tap));
    center().resignDelegate(&delegate);
}

// Setting categories replaces the whole set. Entries are merged by identifier, the later one
// winning, and read back sorted by identifier.
TEST_F(UserNotificationCenterTest, CategoriesAreReplacedAsAWholeAndReadInOrder) {
    NotificationCategory a{"A", {{"x", "X", 0, std::nullopt}}, {}, 1};
    NotificationCategory a2{"A", {}, {}, 0};
    NotificationCategory b{"B", {}, {}, 1};
    // "A" appears twice; a2 comes last, so it replaces a.
    center().setNotificationCategories({b, a, a2});  // the later "A" wins

    std::vector<NotificationCategory> read;
    std::vector<int> order;
    // The result is taken when the call is made, before the set that follows; the completion only
    // hands it over when drained.
    center().getNotificationCategories([&](std::vector<NotificationCategory> categories) {
        read = std::move(categories);
        order.push_back(1);
    });
    center().setNotificationCategories({a});
    center().getNotificationCategories([&](auto) { order.push_back(2); });
    center().drainCompletions();
    // The later set of {a} does not leak into the first read, which sees a2 and b in identifier
    // order.
    EXPECT_EQ(read, (std::vector<NotificationCategory>{a2, b}));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));  // completions run in call order
    EXPECT_EQ(center().notificationCategories(), std::vector<NotificationCategory>{a});
}

// Authorization settings follow the first answer the user gives; later requests repeat that answer
// without asking again or widening the grant.
TEST_F(UserNotificationCenterTest, SettingsFollowTheUsersDecision) {
    auto settings = center().notificationSettings();
    EXPECT_EQ(settings.authorizationStatus, AuthorizationStatus::NotDetermined);
    EXPECT_EQ(settings.badgeSetting, NotificationSetting::Disabled);

    std::optional<bool> granted;
    // The user's decision defaults to yes here, so asking only for badges grants badges and
    // nothing more.
    center().requestAuthorization(AuthorizationOption::Badge, [&](const Result<bool>& answer) {
        ASSERT_TRUE(answer);
        granted = answer.value();
    });
    NotificationSettings asynchronous;
    center().getNotificationSettings([&](NotificationSettings s) { asynchronous = s; });
    center().drainCompletions();
    EXPECT_EQ(granted, true);
    EXPECT_EQ(asynchronous.authorizationStatus, AuthorizationStatus::Authorized);
    EXPECT_EQ(asynchronous.badgeSetting, NotificationSetting::Enabled);
    EXPECT_EQ(asynchronous.notificationCenterSetting, NotificationSetting::Enabled);
    EXPECT_EQ(asynchronous.soundSetting, NotificationSetting::Disabled);

    // The user is asked once; a later request answers with that decision.
    EXPECT_TRUE(center().requestAuthorizationAndWait(kAll).value());
    // Only the first prompt, for the badge alone (1), was shown; the request for everything was
    // answered from the stored decision.
    EXPECT_EQ(center().authorizationPrompts(), std::vector<AuthorizationOptions>{1});
    // The full request did not add alerts, since no new prompt was shown.
    EXPECT_EQ(center().notificationSettings().alertSetting, NotificationSetting::Disabled);

    // Clearing the status back to undetermined makes the next request prompt again, this time with
    // the user saying no.
    center().setAuthorization(AuthorizationStatus::NotDetermined, 0);
    center().setUserDecision(false);
    EXPECT_FALSE(center().requestAuthorizationAndWait(kAll).value());
    settings = center().notificationSettings();
    EXPECT_EQ(settings.authorizationStatus, AuthorizationStatus::Denied);
    EXPECT_EQ(settings.notificationCenterSetting, NotificationSetting::Disabled);

    // Denied: notifications are still delivered, but nothing shows.
    center().addNotificationRequest(request("1", TimeIntervalTrigger{1}));
    clock().advance(1s);
    EXPECT_EQ(center().presentations().back(),
              (MemoryUserNotificationCenter::Presentation{"1", 0}));
}

// Location triggers fire on crossings of their circle, reported by the location service: the
// first fix only tells which side the device is on.
TEST_F(UserNotificationCenterTest, LocationTriggersFireWhenTheDeviceCrossesTheirEdge) {
    // Location requests start the location service on the main queue; after that, each reported
    // fix moves the device, and entries and exits are worked out from the distance to each circle.
    activate();
    RecordingDelegate delegate;
    center().setDelegate(&delegate);
    auto& location = platform_->location();
    const LocationTrigger home{52.5, 13.4, 100, "home", true, false, false};
    const LocationTrigger work{52.6, 13.5, 50, "work", true, true, true};
    center().addNotificationRequest(request("h", home));
    center().addNotificationRequest(request("w", work));
    center().addNotificationRequest(request("t", TimeIntervalTrigger{3600}));
    MainQueue::runUntilIdle();
    // The service runs only because location requests are pending; the main queue had to run for
    // the start.
    ASSERT_TRUE(location.updating());

    auto at = [&](double latitude, double longitude) {
        location.report({latitude, longitude, std::nullopt, 5, {}});
        return ids(center().deliveredNotifications());
    };
    using Ids = std::vector<std::string>;
    // The first fix only sets the side of each circle, so nothing fires although the device is
    // inside "home".
    EXPECT_EQ(at(52.5, 13.4), Ids{});               // inside "home" from the start: no entry
    EXPECT_EQ(at(52.5, 13.4015), Ids{});            // 101 m east: left "home" (exits not asked)
    EXPECT_EQ(at(52.5, 13.4005), Ids{"h"});         // back in: entered
    EXPECT_EQ(at(52.6003, 13.5), (Ids{"h", "w"}));  // 33 m from "work": entered
    // The delivery list is cleared so the next check shows only what the exit adds.
    center().removeAllDeliveredNotifications();
    EXPECT_EQ(at(52.7, 13.5), Ids{"w"});  // left "work": it repeats and asked for exits
    MainQueue::runUntilIdle();
    // "home" does not repeat, so it left the pending list once it fired; "work" repeats and stays.
    EXPECT_EQ(ids(center().pendingNotificationRequests()), (Ids{"w", "t"}));

    // A request made while the device is inside fires on the next entry, not at once.
    center().addNotificationRequest(request("n", LocationTrigger{52.7, 13.5, 10, "n", true}));
    MainQueue::runUntilIdle();
    // The first fix after the request only notes that the device is inside "n".
    EXPECT_EQ(at(52.7, 13.5), Ids{"w"});
    EXPECT_EQ(at(52.71, 13.5), Ids{"w"});
    EXPECT_EQ(at(52.7, 13.5), (Ids{"w", "n"}));
    // Four presentations: the entries into "home", "work" and "n", and the exit from "work".
    EXPECT_EQ(delegate.presented.size(), 4u);

    // Without location requests the service stops.
    center().removePendingNotificationRequestsWithIdentifiers({"w"});
    MainQueue::runUntilIdle();
    EXPECT_FALSE(location.updating());
    center().resignDelegate(&delegate);
}

// A start that failed is not retried on its own; the next new location request asks the service to
// start again.
TEST_F(UserNotificationCenterTest, AFailedLocationServiceIsAskedAgainForANewRegion) {
    auto& location = platform_->location();
    location.failStarts(Error{LocationErrorCode::Unavailable, "none"});
    center().addNotificationRequest(request("a", LocationTrigger{1, 1, 100, "a", true}));
    MainQueue::runUntilIdle();
    EXPECT_EQ(location.starts(), 1);
    EXPECT_FALSE(location.updating());

    location.failStarts(std::nullopt);
    center().addNotificationRequest(request("b", LocationTrigger{2, 2, 100, "b", true}));
    MainQueue::runUntilIdle();
    EXPECT_EQ(location.starts(), 2);
    // The fix at (0, 0) only places the device outside "a"; the fix at (1, 1) then counts as an
    // entry.
    location.report({0, 0, std::nullopt, 5, {}});
    location.report({1, 1, std::nullopt, 5, {}});
    // "b" at (2, 2) was never entered, so only "a" fires.
    EXPECT_EQ(ids(center().deliveredNotifications()), std::vector<std::string>{"a"});
}

// A simulated remote notification is handed to the delegate at once, with a push trigger and its
// content unchanged.
TEST_F(UserNotificationCenterTest, RemoteNotificationsArriveWithThePushTrigger) {
    activate();
    RecordingDelegate delegate;
    center().setDelegate(&delegate);
    NotificationContent content;
    content.userInfo = {{"aps", {{"alert", "hi"}}}};
    center().simulateRemoteNotification("push", content);
    ASSERT_EQ(delegate.presented.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PushTrigger>(delegate.presented.back().request.trigger));
    EXPECT_EQ(delegate.presented.back().request.content.userInfo, content.userInfo);
    center().resignDelegate(&delegate);
}

// nextDateAfter returns the first time strictly after the given one at which every set component
// matches, or nothing when no such time can exist.
TEST(DateComponents, NextMatchingDate) {
    struct Case {
        const char* name;
        DateComponents components;
        WallTime after;
        std::optional<WallTime> next;
    };
    // Worked rows: at 10:00:45, a match on second 30 falls at 10:01:30. After 1 March 2024 the
    // next 29 February is in 2028. 09:00 in Berlin is 08:00 UTC in winter and 07:00 UTC in summer.
    const Case cases[] = {
        {"daily", {.hour = 9, .minute = 0, .second = 0}, utc(2024, 1, 1, 10), utc(2024, 1, 2, 9)},
        {"strictly after",
         {.hour = 9, .minute = 0, .second = 0},
         utc(2024, 1, 1, 9),
         utc(2024, 1, 2, 9)},
        {"seconds only", {.second = 30}, utc(2024, 1, 1, 10, 0, 45), utc(2024, 1, 1, 10, 1, 30)},
        {"leap day",
         {.month = 2, .day = 29, .hour = 0, .minute = 0, .second = 0},
         utc(2024, 3, 1),
         utc(2028, 2, 29)},
        {"year end",
         {.month = 1, .day = 1, .hour = 0, .minute = 0, .second = 0},
         utc(2024, 12, 31, 23, 59, 59),
         utc(2025, 1, 1)},
        {"zone in winter",
         {.hour = 9, .minute = 0, .second = 0, .timeZone = "Europe/Berlin"},
         utc(2024, 1, 1),
         utc(2024, 1, 1, 8)},
        {"zone in summer",
         {.hour = 9, .minute = 0, .second = 0, .timeZone = "Europe/Berlin"},
         utc(2024, 7, 1),
         utc(2024, 7, 1, 7)},
        {"second Tuesday",
         {.hour = 0, .minute = 0, .second = 0, .weekday = 3, .weekdayOrdinal = 2},
         utc(2024, 1, 1),
         utc(2024, 1, 9)},
        {"never: 30 February", {.month = 2, .day = 30}, utc(2024, 1, 1), std::nullopt},
        {"never: hour 24", {.hour = 24}, utc(2024, 1, 1), std::nullopt},
        {"never: a past year", {.year = 2023}, utc(2024, 1, 1), std::nullopt},
    };
    // The second argument is the zone used where the components name none; the Berlin rows carry
    // their own.
    for (const auto& c : cases) {
        EXPECT_EQ(c.components.nextDateAfter(c.after, "UTC"), c.next) << c.name;
    }
}

TEST(DateComponents, WeekNumbersFollowTheCalendarSettings) {
    // The last day of 2020 is a Thursday: ISO counts it in week 53; with Monday first and one
    // day enough for a first week it already opens week 1 of 2021.
    const DateComponents iso{.firstWeekday = 2, .minimumDaysInFirstWeek = 4};
    const DateComponents mondayFirst{.firstWeekday = 2, .minimumDaysInFirstWeek = 1};
    EXPECT_EQ(iso.componentsOfDate(utc(2020, 12, 31), "UTC").weekOfYear, 53);
    EXPECT_EQ(iso.componentsOfDate(utc(2021, 1, 3), "UTC").weekOfYear, 53);
    EXPECT_EQ(iso.componentsOfDate(utc(2021, 1, 4), "UTC").weekOfYear, 1);
    EXPECT_EQ(mondayFirst.componentsOfDate(utc(2020, 12, 31), "UTC").weekOfYear, 1);
    // 19 May 2024, counted with Monday as first weekday and one day enough for a first week.
    auto c = mondayFirst.componentsOfDate(utc(2024, 5, 19, 13, 4, 5), "UTC");
    EXPECT_EQ(c.weekday, 1);  // a Sunday
    EXPECT_EQ(c.weekOfMonth, 3);
    EXPECT_EQ(c.weekdayOrdinal, 3);
    EXPECT_EQ(c.quarter, 2);
    EXPECT_EQ((std::array{*c.year, *c.month, *c.day, *c.hour, *c.minute, *c.second}),
              (std::array{2024, 5, 19, 13, 4, 5}));
}

// An attachment needs a file URL naming a file that exists; the URL is kept as given, while its
// percent-escapes are decoded to find the file.
TEST(NotificationAttachment, RefusesWhatIsNotAnExistingFile) {
    test::TempDir dir;
    auto file = dir.write("pic one.png", "x");
    // The space in the file name is written as %20 in the URL.
    std::string url = "file://" + dir.path().string() + "/pic%20one.png";
    auto made = NotificationAttachment::create("id", url);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url, url);
    // Refused in turn: a web URL, a folder, and a file that does not exist.
    for (std::string bad :
         {std::string("https://example.org/a.png"), "file://" + dir.path().string(),
          "file://" + dir.path().string() + "/missing.png"}) {
        auto refused = NotificationAttachment::create("id", bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().code, UserNotificationErrorCode::InvalidAttachment);
    }
}

}  // namespace
}  // namespace brv
