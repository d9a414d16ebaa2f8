/*
 * Tests the LocalNotification bridge plugin by sending its actions through a fake page and an
 * in-memory notification centre, then reading the callbacks and the event scripts the page was
 * asked to evaluate. The fixture registers the plugin class before the base setup and grants
 * authorization, so scheduling works unless a test changes it. flush() repeats command fetching,
 * centre completion draining and settling, so chains of asynchronous work finish before a test
 * checks anything. events() parses each new fireEvent script once and remembers it in seen_, so
 * each call returns only the events since the last one. Tests advance the fake clock to make
 * triggers fire and simulate user responses through the centre.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "BridgeTestSupport.h"
#include "ZNTLocalNotification.h"

namespace brv::test {
namespace {
namespace json = boost::json;
using platform::AuthorizationStatus;
using platform::kNotificationDefaultActionIdentifier;
using platform::kNotificationDismissActionIdentifier;

// Every event script starts with this prefix; events() strips it and the closing parenthesis to
// get the argument list.
constexpr std::string_view kFire = "brivane.plugins.notification.local.core.fireEvent(";

// One event script as the page receives it.
struct Event {
    std::string name;
    json::value notification;  // the options, or null
    // The last argument of the script; events() throws if it is not a JSON object.
    json::object data;
};

class LocalNotification : public BridgeTest {
protected:
    // Maps the service name that exec uses, LocalNotification, to the class registered in SetUp.
    std::string extraFeatures() const override {
        return R"(<feature name="LocalNotification"><param name="ios-package" value="ZNTLocalNotification"/></feature>)";
    }
    void SetUp() override {
        // Registered before the base SetUp runs, so the class is known by the time the bridge is
        // set up.
        ZNTLocalNotification::registerClass();
        BridgeTest::SetUp();
        // Granted by default; tests that need another status set it again themselves.
        center().setAuthorization(AuthorizationStatus::Authorized);
    }

    platform::memory::MemoryUserNotificationCenter& center() {
        return platform_->userNotificationCenter();
    }
    std::shared_ptr<ZNTLocalNotification> plugin() {
        // The cast assumes the instance behind the service name is a ZNTLocalNotification, which
        // holds because of the feature mapping above.
        return std::static_pointer_cast<ZNTLocalNotification>(
            delegate_->getCommandInstance("LocalNotification"));
    }
    // Runs the page's commands and everything they start, the centre's completions included.
    void flush() {
        // Five rounds let a command, the centre completion it waits on and anything that
        // completion starts all run before the test looks.
        for (int i = 0; i < 5; ++i) {
            queue_->fetchCommandsFromJs();
            center().drainCompletions();
            settle();
        }
    }
    // Returns the callback whose id matches the one exec gave; with no answer it records a failure
    // and returns a default Callback so the test can go on.
    FakeBridgePage::Callback call(const std::string& action, json::array arguments = {}) {
        const auto id = page_->exec("LocalNotification", action, std::move(arguments));
        flush();
        for (const auto& c : page_->callbacks()) {
            if (c.callbackId == id) return c;
        }
        ADD_FAILURE() << "no answer to " << action;
        return {};
    }
    // For the actions that answer nothing.
    void post(const std::string& action) {
        page_->exec("LocalNotification", action);
        flush();
    }
    void ready() { post("ready"); }
    // Every event script so far, parsed; clears them.
    std::vector<Event> events() {
        std::vector<Event> out;
        for (const auto& body : page_->evalBodies()) {
            // rfind at position 0 is a starts-with test; a body already in seen_ is skipped, so an
            // identical script evaluated twice yields one event.
            if (body.rfind(kFire, 0) != 0 || seen_.count(body)) continue;
            seen_.insert(body);
            // The arguments are wrapped in brackets to parse as one JSON array, e.g.
            // fireEvent("add", null,{...}) becomes ["add", null,{...}].
            auto args =
                json::parse("[" + body.substr(kFire.size(), body.size() - kFire.size() - 1) + "]")
                    .as_array();
            // The name comes first and the data last; the notification stays null unless the
            // script has exactly three arguments.
            Event e{std::string(args[0].as_string()), nullptr, args.back().as_object()};
            if (args.size() == 3) e.notification = args[1];
            out.push_back(std::move(e));
        }
        return out;
    }
    std::vector<std::string> names(const std::vector<Event>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.name);
        return out;
    }

    // Script bodies already turned into events.
    std::set<std::string> seen_;
};

// Each request gets its own "add" event carrying its id, and the answer reflects the
// authorization.
TEST_F(LocalNotification, ScheduleFiresAddPerRequestAndAnswersThePermission) {
    ready();
    // Two requests in one call: the answer is a single true, and the events come in request order.
    auto answer = call("schedule", {json::parse(R"({"id":1,"title":"One","trigger":{"in":1,
        "unit":"hour","type":"calendar"}})"),
                                    json::parse(R"({"id":2,"title":"Two"})")});
    EXPECT_EQ(answer.payload, json::value(true));
    auto list = events();
    ASSERT_EQ(names(list), (std::vector<std::string>{"add", "add"}));
    EXPECT_EQ(list[0].notification.at("title"), "One");
    EXPECT_EQ(list[0].data, json::parse(R"({"event":"add","foreground":false,"queued":0,
        "notification":1})"));
    EXPECT_EQ(list[1].data.at("notification"), 2);

    // Once authorization is denied, both schedule and check answer false.
    center().setAuthorization(AuthorizationStatus::Denied, 0);
    EXPECT_EQ(call("schedule", {json::parse(R"({"id":3})")}).payload, json::value(false));
    EXPECT_EQ(call("check").payload, json::value(false));
}

// From NotDetermined, check answers false and request prompts exactly once.
TEST_F(LocalNotification, RequestAsksOnceForBadgeSoundAndAlert) {
    center().setAuthorization(AuthorizationStatus::NotDetermined, 0);
    EXPECT_EQ(call("check").payload, json::value(false));
    EXPECT_EQ(call("request").payload, json::value(true));
    EXPECT_EQ(center().authorizationPrompts(), std::vector<unsigned>{7});
}

TEST_F(LocalNotification, UpdateFiresTheOldFormThenTheMergedOne) {
    ready();
    call("schedule", {json::parse(R"({"id":4,"title":"Old","text":"keep",
        "trigger":{"type":"calendar","in":1,"unit":"hour"}})")});
    events();
    // Half an hour in, so the checks below tell a restarted trigger from the original one: 30 + 45
    // = 75 minutes passes the original hour, yet the update is only 45 minutes old.
    clock().advance(std::chrono::minutes(30));
    // Id 99 was never scheduled: the answer is still true, and only id 4 produces events.
    auto answer = call("update", {json::parse(R"({"id":4,"title":"New"})"),
                                  json::parse(R"({"id":99,"title":"Nobody"})")});
    EXPECT_EQ(answer.payload, json::value(true));
    auto list = events();
    ASSERT_EQ(names(list), (std::vector<std::string>{"update", "update"}));
    // The first "update" carries the stored form and the second the merged one, where text
    // survives from the old options.
    EXPECT_EQ(list[0].notification.at("title"), "Old");
    EXPECT_EQ(list[1].notification.at("title"), "New");
    EXPECT_EQ(list[1].notification.at("text"), "keep");
    EXPECT_FALSE(list[1].notification.as_object().contains("updatedAt"));
    // The relative trigger counts again from the update; an updated request fires no "trigger".
    clock().advance(std::chrono::minutes(45));
    flush();
    EXPECT_TRUE(center().deliveredNotifications().empty());
    platform_->application().didBecomeActive();
    // 45 + 20 = 65 minutes after the update, so the restarted one-hour trigger has fired.
    clock().advance(std::chrono::minutes(20));
    flush();
    EXPECT_EQ(center().deliveredNotifications().size(), 1u);
    EXPECT_TRUE(events().empty());
    // Updating only an unknown id still answers true and fires nothing.
    EXPECT_EQ(call("update", {json::parse(R"({"id":99})")}).payload, json::value(true));
    EXPECT_TRUE(events().empty());
}

TEST_F(LocalNotification, QueriesReadTheCentre) {
    ready();
    call("schedule", {json::parse(R"({"id":3,"trigger":{"type":"calendar","every":1,
        "unit":"minute"}})"),
                      json::parse(R"({"id":1,"trigger":{"type":"calendar","in":1,
        "unit":"day"}})"),
                      json::parse(R"({"id":2,"trigger":{"type":"calendar","in":1,
        "unit":"second"}})")});
    // 61 seconds makes the one-second and one-minute triggers fire while the one-day trigger stays
    // pending; id 3 repeats, so it is pending again too.
    clock().advance(std::chrono::seconds(61));
    flush();
    // A repeating notification that fired is both delivered and pending: pending come first.
    EXPECT_EQ(call("ids").payload, json::parse("[3,1,2,3]"));
    EXPECT_EQ(call("scheduledIds").payload, json::parse("[3,1]"));
    EXPECT_EQ(call("triggeredIds").payload, json::parse("[2,3]"));
    // The string "1" is unknown even though 1 is scheduled: ids are matched only as numbers.
    const std::pair<json::value, const char*> types[] = {
        {2, "triggered"}, {1, "scheduled"}, {3, "triggered"}, {9, "unknown"}, {"1", "unknown"}};
    for (const auto& [id, type] : types) {
        EXPECT_EQ(call("type", {id}).payload, json::value(type)) << id;
    }
    // In the centre's order, not the order asked; ids that are not numbers match nothing.
    auto listed = call("notifications", {1, "3", 2}).payload.as_array();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].at("id"), 1);
    EXPECT_EQ(listed[1].at("id"), 2);
    EXPECT_EQ(call("scheduledNotifications").payload.as_array().size(), 2u);
    EXPECT_EQ(call("notification", {2}).payload.at("id"), 2);
    // An id nobody has answers with status 1 and a null payload.
    auto none = call("notification", {42});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.payload.is_null());
}

TEST_F(LocalNotification, ClearAndCancel) {
    ready();
    call("schedule", {json::parse(R"({"id":1,"badge":3,"trigger":{"type":"calendar","in":1,
        "unit":"second"}})"),
                      json::parse(R"({"id":2,"trigger":{"type":"calendar","in":1,
        "unit":"hour"}})")});
    // Two seconds fire id 1, whose badge sets the icon badge to 3.
    clock().advance(std::chrono::seconds(2));
    flush();
    EXPECT_EQ(platform_->application().iconBadgeNumber(), 3);
    events();
    // Clearing a pending one fires "clear" though nothing left the screen.
    call("clear", {2, 77});
    // Id 2 is still scheduled after the clear, and the unknown id 77 adds no event.
    EXPECT_EQ(call("scheduledIds").payload, json::parse("[2]"));
    call("clear", {1});
    EXPECT_EQ(call("triggeredIds").payload, json::parse("[]"));
    auto list = events();
    ASSERT_EQ(names(list), (std::vector<std::string>{"clear", "clear"}));
    EXPECT_EQ(list[0].data.at("notification"), 2);

    // Cancel removes the pending id 2, which leaves no ids at all.
    call("cancel", {2});
    EXPECT_EQ(call("ids").payload, json::parse("[]"));
    call("schedule", {json::parse(R"({"id":5,"trigger":{"type":"calendar","in":1,
        "unit":"hour"}})")});
    call("cancelAll");
    call("clearAll");
    EXPECT_EQ(call("ids").payload, json::parse("[]"));
    // Each of cancel, schedule, cancelAll and clearAll fires exactly one event, with the bulk
    // actions named in lower case.
    EXPECT_EQ(names(events()),
              (std::vector<std::string>{"cancel", "add", "cancelall", "clearall"}));
    EXPECT_EQ(platform_->application().iconBadgeNumber(), 0);
}

TEST_F(LocalNotification, ATapBeforeReadyBecomesLaunchDetailsAndQueuedEvents) {
    call("schedule", {json::parse(R"({"id":5,"title":"Tap","trigger":{"type":"calendar",
        "in":1,"unit":"second"}})")});
    clock().advance(std::chrono::seconds(2));
    flush();
    // The centre completes the response at once, but no event reaches the page before ready.
    ASSERT_TRUE(center().simulateResponse("5", std::string(kNotificationDefaultActionIdentifier)));
    flush();
    EXPECT_EQ(center().completedResponses(), 1);
    EXPECT_TRUE(events().empty());
    // Before ready, "launch" evaluates the details of the tap that opened the app.
    post("launch");
    auto bodies = page_->evalBodies();
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.back(),
              "brivane.plugins.notification.local.launchDetails = {id:5, "
              "action:\"click\"}");
    ready();
    auto list = events();
    // On ready, the held events arrive in the order they happened, each marked as queued.
    ASSERT_EQ(names(list), (std::vector<std::string>{"add", "clear", "click"}));
    for (const auto& e : list) EXPECT_EQ(e.data.at("queued"), 1);
    post("launch");  // cleared once evaluated
    const auto after = page_->evalBodies();
    // The launch details appear only once, so the second "launch" evaluated nothing new.
    EXPECT_EQ(std::count(after.begin(), after.end(), bodies.back()), 1);
}

TEST_F(LocalNotification, PresentationInFront) {
    // Active first, so the fired notifications count as foreground.
    platform_->application().didBecomeActive();
    ready();
    call("schedule", {json::parse(R"({"id":1,"silent":true,"trigger":{"type":"calendar",
        "in":1,"unit":"second"}})"),
                      json::parse(R"({"id":2,"trigger":{"type":"calendar",
        "in":1,"unit":"second"}})"),
                      json::parse(R"({"id":3,"priority":1,"trigger":{
        "type":"calendar","in":1,"unit":"second"}})")});
    events();
    clock().advance(std::chrono::seconds(2));
    flush();
    using P = platform::memory::MemoryUserNotificationCenter::Presentation;
    // Each notification is presented while the app is in front, with options that differ for
    // silent, plain and priority requests.
    EXPECT_EQ(center().presentations(), (std::vector<P>{{"1", 0}, {"2", 3}, {"3", 7}}));
    auto list = events();
    ASSERT_EQ(names(list), (std::vector<std::string>{"trigger", "trigger", "trigger"}));
    EXPECT_EQ(list[0].data.at("foreground"), true);
}

TEST_F(LocalNotification, ActionsDismissalsAndReplies) {
    ready();
    // The group holds an input action and an action whose identifier contains a quote, an
    // apostrophe and a closing script tag.
    call("actions", {json::parse(R"({"actionGroupId":"chat","actions":[{"id":"reply",
        "title":"Reply","type":"input"},{"id":"it's\"odd</script>","title":"Odd"}]})")});
    call("actions");
    call("schedule", {json::parse(R"({"id":8,"actionGroupId":"chat","trigger":{"type":
        "calendar","in":1,"unit":"second"}})"),
                      json::parse(R"({"id":9,"trigger":{"type":
        "calendar","in":1,"unit":"second"}})")});
    clock().advance(std::chrono::seconds(2));
    flush();
    events();
    // A reply with typed text on the grouped notification, and a dismissal of the other one.
    ASSERT_TRUE(center().simulateResponse("8", "reply", std::string("on my way")));
    ASSERT_TRUE(center().simulateResponse("9", std::string(kNotificationDismissActionIdentifier)));
    flush();
    auto list = events();
    // The reply gives "clear" then "reply", and the dismissal gives one "clear".
    ASSERT_EQ(names(list), (std::vector<std::string>{"clear", "reply", "clear"}));
    EXPECT_EQ(list[1].data.at("text"), "on my way");
    EXPECT_EQ(list[2].data.at("notification"), 9);

    // An action identifier from the page reaches the page as the same text, never as script.
    call("schedule", {json::parse(R"({"id":10,"actionGroupId":"chat","trigger":{"type":
        "calendar","in":1,"unit":"second"}})")});
    clock().advance(std::chrono::seconds(2));
    flush();
    events();
    ASSERT_TRUE(center().simulateResponse("10", "it's\"odd</script>"));
    flush();
    list = events();
    // A "clear" and then one event named by the odd identifier, unchanged.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "it's\"odd</script>");
}

// A notification that fires at once is shown with its actions: its action group is registered
// before the request reaches the centre, not on the centre's completion thread (held here).
TEST_F(LocalNotification, ANotificationIsAddedOnlyAfterItsActionGroup) {
    ready();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // This query's completion blocks until released, holding the centre's completion thread while
    // the schedule below runs.
    center().getNotificationCategories([released](auto) { released.wait(); });
    page_->exec("LocalNotification", "schedule",
                {json::parse(R"({"id":1,"actionGroupId":"g","actions":[{"id":"yes",
                    "title":"Yes"}]})")});
    queue_->fetchCommandsFromJs();
    settle();
    // Checked while the completion thread is still held, so the request cannot have been added
    // from there.
    const bool added = !center().pendingNotificationRequests().empty() ||
                       !center().deliveredNotifications().empty();
    const auto categories = center().notificationCategories();
    // Released before any assertion, so a failing check never leaves the completion thread
    // blocked.
    release.set_value();
    flush();
    ASSERT_TRUE(added);
    auto g = std::find_if(categories.begin(), categories.end(),
                          [](const auto& c) { return c.identifier == "g"; });
    ASSERT_NE(g, categories.end());
    ASSERT_EQ(g->actions.size(), 1u);
    EXPECT_EQ(g->actions[0].identifier, "yes");
}

TEST_F(LocalNotification, EmptyOptionsReachThePageAsNull) {
    ready();
    call("schedule", {json::object()});
    auto bodies = page_->evalBodies();
    ASSERT_FALSE(bodies.empty());
    // With empty options, the notification argument is the literal null and the id is 0.
    EXPECT_EQ(bodies.back(), std::string(kFire) +
                                 "\"add\", null,{\"event\":\"add\",\"foreground\":false,"
                                 "\"queued\":0,\"notification\":0})");
}

TEST_F(LocalNotification, ForegroundStartsFromTheApplicationState) {
    platform_->application().didBecomeActive();
    // isActive follows the application's state changes as they happen.
    EXPECT_TRUE(plugin()->isActive());
    platform_->application().didEnterBackground();
    EXPECT_FALSE(plugin()->isActive());
}

TEST_F(LocalNotification, EventsFiredWhileReadyDrainsAreNeitherLostNorReordered) {
    auto p = plugin();
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) p->fireEvent("e" + std::to_string(t * kEach + i));
        });
    }
    go = true;
    // Gives the threads time to start firing before ready, so some events are queued and the rest
    // go out live.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // ready drains the queued events while the threads keep firing new ones.
    p->ready(nullptr);
    for (auto& thread : threads) thread.join();
    settle();
    auto list = events();
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kThreads * kEach));
    // Per thread in order, and every queued event before every live one.
    std::vector<int> last(kThreads, -1);
    bool live = false;
    for (const auto& e : list) {
        // Names are "e" followed by t * kEach + i, so for example e403 is thread 2's event 3.
        const int n = std::stoi(e.name.substr(1));
        EXPECT_GT(n % kEach, last[static_cast<std::size_t>(n / kEach)]);
        last[static_cast<std::size_t>(n / kEach)] = n % kEach;
        // A nonzero queued value marks an event fired before ready.
        if (e.data.at("queued") == 0)
            live = true;
        else
            EXPECT_FALSE(live) << "a queued event came after a live one";
    }
}

TEST_F(LocalNotification, ABurstOfQueriesIsAnswered) {
    call("schedule", {json::parse(R"({"id":1,"trigger":{"type":"calendar","in":1,"unit":
        "hour"}})")});
    std::vector<std::string> ids;
    for (int i = 0; i < 64; ++i) {
        // Odd i asks for ids and even i for notifications; every request must get its own answer.
        ids.push_back(page_->exec("LocalNotification", i % 2 ? "ids" : "notifications"));
    }
    flush();
    int answered = 0;
    for (const auto& c : page_->callbacks()) {
        if (std::find(ids.begin(), ids.end(), c.callbackId) != ids.end()) ++answered;
    }
    EXPECT_EQ(answered, 64);
}

}  // namespace
}  // namespace brv::test
