/*
 * Tests how notification options given as JSON become triggers, content, sounds, actions and
 * attachments. ZNTNotificationOptions parses the options object into a time-interval, calendar or
 * location trigger, and ZNTNotificationContent builds the title, body, badge, category and request
 * on top of those options. The fixture installs the memory platform and fixes the default time
 * zone to UTC so calendar components and next dates are deterministic, then sets it back
 * afterwards; several cases also check the exact log lines left by fallback paths. Date helpers
 * turn UTC civil times into WallTime and epoch milliseconds, the form the "at" option takes.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>

#include "BRVURL.h"
#include "TestSupport.h"
#include "ZNTNotificationContent.h"
#include "ZNTNotificationOptions.h"

namespace brv {
namespace {
namespace json = boost::json;
using namespace platform;
using namespace std::chrono;

// Throws if the text is not valid JSON or is not an object.
json::object object(std::string_view text) {
    return json::parse(text).as_object();
}

// Builds the time from a civil date in UTC; for example utc(2024, 3, 6, 7, 8, 9) is 07:08:09 UTC
// on 6 March 2024.
WallTime utc(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    return sys_days{year(y) / m / d} + hours(h) + minutes(min) + seconds(s);
}

std::int64_t millis(WallTime t) {
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// Every test gets a UTC default time zone; the destructor sets it back so the zone does not carry
// over into other tests.
class NotificationOptions : public test::PlatformTest {
protected:
    NotificationOptions() {
        writeBundle("<widget/>");
        installPlatform();
        ZNTNotificationOptions::setDefaultTimeZone("UTC");
    }
    ~NotificationOptions() override { ZNTNotificationOptions::setDefaultTimeZone(""); }

    NotificationTrigger trigger(std::string_view options) {
        return ZNTNotificationOptions(object(options)).trigger();
    }
};

TEST_F(NotificationOptions, TimeIntervalTriggers) {
    struct Case {
        const char* options;
        double seconds;
        bool repeats;
        const char* logged;  // "" for no line
    };
    // A missing or unknown type and an unknown unit all fall back to the same small fixed
    // interval; a repeating interval under 60 s is raised to 60 with a log line; month and quarter
    // count 30.438 and 91.313 days; an "every" that is a string or an object falls back to "in".
    const Case cases[] = {
        {R"({})", 0.009999999776482582, false, "Unknown type: (null)"},
        {R"({"trigger":{"in":5}})", 0.009999999776482582, false, "Unknown type: (null)"},
        {R"({"trigger":{"type":"calendar","in":5,"unit":"parsec"}})", 0.009999999776482582, false,
         ""},
        {R"({"trigger":{"type":"calendar","in":3,"unit":"hour"}})", 10800, false, ""},
        {R"({"trigger":{"type":"calendar","in":1,"unit":"month"}})", 86400 * 30.438, false, ""},
        {R"({"trigger":{"type":"calendar","every":5,"unit":"second"}})", 60, true,
         "time interval must be at least 60 sec if repeating"},
        {R"({"trigger":{"type":"calendar","every":2,"unit":"minute"}})", 120, true, ""},
        {R"({"trigger":{"type":"calendar","every":1,"unit":"quarter"}})", 86400 * 91.313, true, ""},
        {R"({"trigger":{"type":"calendar","every":"","in":2,"unit":"second"}})", 2, false, ""},
        {R"({"trigger":{"type":"calendar","every":{},"in":2,"unit":"second"}})", 2, false, ""},
        {R"({"trigger":{"type":"sometimes","in":1,"unit":"week"}})", 604800, false,
         "Unknown type: sometimes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        log_.clear();
        auto t = trigger(c.options);
        ASSERT_TRUE(std::holds_alternative<TimeIntervalTrigger>(t));
        EXPECT_DOUBLE_EQ(std::get<TimeIntervalTrigger>(t).seconds, c.seconds);
        EXPECT_EQ(std::get<TimeIntervalTrigger>(t).repeats, c.repeats);
        // The first character tells whether a log line is expected.
        if (*c.logged) {
            EXPECT_EQ(log_.lines(), std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(log_.lines().empty());
        }
    }
}

// A date far beyond the clock's range is taken at its limit, not wrapped around (found by the
// option fuzzer: 1e17 ms overflowed the clock's nanoseconds).
TEST_F(NotificationOptions, DatesBeyondTheClockAreTakenAtItsLimits) {
    // Roughly 230 years past the epoch, so clamped dates must lie beyond it.
    const auto year2200 = WallTime{} + std::chrono::hours(24 * 365 * 230);
    for (double at : {1e16, 1e17, 1e300}) {
        json::object t{{"type", "calendar"}, {"at", at}};
        EXPECT_GT(ZNTNotificationOptions(json::object{{"trigger", t}}).triggerDate(), year2200)
            << at;
        // The same magnitude before the epoch must also clamp, this time to a date before
        // WallTime{}.
        t["at"] = -at;
        EXPECT_LT(ZNTNotificationOptions(json::object{{"trigger", t}}).triggerDate(), WallTime{})
            << at;
    }
}

TEST_F(NotificationOptions, CalendarTriggersFromADate) {
    // Wednesday 2024-03-06 07:08:09 UTC.
    const auto at = millis(utc(2024, 3, 6, 7, 8, 9)) + 250;
    auto make = [&](const char* every) {
        json::object t{{"type", "calendar"}, {"at", at}};
        // An empty unit leaves "every" out, giving a one-off trigger on the full date.
        if (*every) t["every"] = every;
        auto trig = ZNTNotificationOptions(json::object{{"trigger", t}}).trigger();
        return std::get<CalendarTrigger>(trig);
    };
    struct Case {
        const char* every;
        DateComponents expected;
        bool repeats;
    };
    // The base components come from the Monday-first calendar, so each case sets only the fields
    // the unit keeps.
    auto base = [] { return ZNTNotificationOptions::calendarWithMondayAsFirstDay(); };
    std::vector<Case> cases;
    auto add = [&](const char* every, auto fill, bool repeats) {
        DateComponents c = base();
        fill(c);
        cases.push_back({every, c, repeats});
    };
    add(
        "",
        [](auto& c) {
            c.year = 2024, c.month = 3, c.day = 6, c.hour = 7, c.minute = 8, c.second = 9;
        },
        false);
    add(
        "minute", [](auto& c) { c.second = 9; }, true);
    add(
        "hour", [](auto& c) { c.minute = 8, c.second = 9; }, true);
    add(
        "day", [](auto& c) { c.hour = 7, c.minute = 8, c.second = 9; }, true);
    // Each unit keeps only the fields finer than itself; Wednesday is weekday 4 in this numbering,
    // which counts Sunday as 1.
    add(
        "week", [](auto& c) { c.weekday = 4, c.hour = 7, c.minute = 8, c.second = 9; }, true);
    add(
        "month", [](auto& c) { c.day = 6, c.hour = 7, c.minute = 8, c.second = 9; }, true);
    add(
        "year", [](auto& c) { c.month = 3, c.day = 6, c.hour = 7, c.minute = 8, c.second = 9; },
        true);
    // An unknown unit keeps the full date, as the one-off case does, but still repeats.
    add(
        "fortnight",
        [](auto& c) {
            c.year = 2024, c.month = 3, c.day = 6, c.hour = 7, c.minute = 8, c.second = 9;
        },
        true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.every);
        auto t = make(c.every);
        EXPECT_EQ(t.dateComponents, c.expected);
        EXPECT_EQ(t.repeats, c.repeats);
    }
    // First weekday 2 is Monday; the zone is the fixture's UTC.
    EXPECT_EQ(make("").dateComponents.firstWeekday, 2);
    EXPECT_EQ(make("").dateComponents.timeZone, "UTC");
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(NotificationOptions, CustomComponentsMapWeekdaysAndStartAtSecondZero) {
    // Page weekdays 1 to 6 shift up by one, 7 (Sunday) becomes 1, 0 stays 0, and values outside 0
    // to 7 give no weekday.
    const std::pair<int, std::optional<int>> weekdays[] = {{0, 0},
                                                           {1, 2},
                                                           {2, 3},
                                                           {3, 4},
                                                           {4, 5},
                                                           {5, 6},
                                                           {6, 7},
                                                           {7, 1},
                                                           {8, std::nullopt},
                                                           {-1, std::nullopt}};
    for (const auto& [page, calendar] : weekdays) {
        SCOPED_TRACE(page);
        json::object every{{"weekday", page}, {"hour", 9}};
        auto t = std::get<CalendarTrigger>(
            ZNTNotificationOptions(
                json::object{{"trigger", {{"type", "calendar"}, {"every", every}}}})
                .trigger());
        EXPECT_TRUE(t.repeats);
        EXPECT_EQ(t.dateComponents.weekday, calendar);
        EXPECT_EQ(t.dateComponents.hour, 9);
        // Custom components start at second 0 when no second is given.
        EXPECT_EQ(t.dateComponents.second, 0);
    }
    // Without a type, customDateComponents still reads the "every" object; its "week" key fills
    // weekOfYear.
    auto c = ZNTNotificationOptions(object(R"({"trigger":{"every":{"minute":5,"day":3,
        "weekdayOrdinal":2,"week":10,"weekOfMonth":1,"month":4,"quarter":2,"year":2030,
        "fortnight":1}}})"))
                 .customDateComponents();
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.day, 3);
    EXPECT_EQ(c.weekdayOrdinal, 2);
    EXPECT_EQ(c.weekOfYear, 10);
    EXPECT_EQ(c.weekOfMonth, 1);
    EXPECT_EQ(c.month, 4);
    EXPECT_EQ(c.quarter, 2);
    EXPECT_EQ(c.year, 2030);
}

TEST_F(NotificationOptions, CalendarRulesFireAtTheirNextDates) {
    // Every Sunday at 09:00 (the page's weekday 7), from Monday 2024-01-01.
    auto sunday = std::get<CalendarTrigger>(trigger(R"({"trigger":{"type":"calendar",
        "every":{"weekday":7,"hour":9}}})"));
    // From Monday 1 January 2024 the next Sunday at 09:00 UTC is 7 January.
    EXPECT_EQ(sunday.dateComponents.nextDateAfter(utc(2024, 1, 1)), utc(2024, 1, 7, 9));

    // Week 1 counts from Monday with one day enough: 2023 begins on a Sunday, which is week 1.
    auto week1 = std::get<CalendarTrigger>(trigger(R"({"trigger":{"type":"calendar",
        "every":{"week":1,"weekday":7,"hour":9}}})"));
    EXPECT_EQ(week1.dateComponents.nextDateAfter(utc(2022, 12, 1)), utc(2023, 1, 1, 9));

    // Daily at 09:00 in Berlin keeps local time across the spring change (31 March 2024).
    ZNTNotificationOptions::setDefaultTimeZone("Europe/Berlin");
    const auto at = millis(utc(2024, 3, 1, 8));  // 09:00 CET
    auto daily = std::get<CalendarTrigger>(
        ZNTNotificationOptions(
            json::object{{"trigger", {{"type", "calendar"}, {"every", "day"}, {"at", at}}}})
            .trigger());
    EXPECT_EQ(daily.dateComponents.timeZone, "Europe/Berlin");
    EXPECT_EQ(daily.dateComponents.hour, 9);
    // After 12:00 UTC on 30 March the next run is 07:00 UTC, which is 09:00 Berlin summer time
    // (UTC+2) on 31 March.
    EXPECT_EQ(daily.dateComponents.nextDateAfter(utc(2024, 3, 30, 12)), utc(2024, 3, 31, 7));
    // Before the change 09:00 Berlin is UTC+1, so the run on 30 March falls at 08:00 UTC.
    EXPECT_EQ(daily.dateComponents.nextDateAfter(utc(2024, 3, 29, 12)), utc(2024, 3, 30, 8));
}

TEST_F(NotificationOptions, LocationTrigger) {
    auto t = std::get<LocationTrigger>(trigger(R"({"id":7,"trigger":{"type":"location",
        "center":[52.5,13.4],"radius":150,"notifyOnEntry":true}})"));
    // The numeric id 7 appears as the string "7" in the trigger.
    EXPECT_EQ(t, (LocationTrigger{52.5, 13.4, 150, "7", true, false, true}));
    auto single = std::get<LocationTrigger>(
        trigger(R"({"trigger":{"type":"location","single":true,"notifyOnExit":true}})"));
    // "single" makes the location trigger fire once.
    EXPECT_FALSE(single.repeats);
    EXPECT_TRUE(single.notifyOnExit);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(NotificationOptions, ContentFields) {
    ZNTNotificationContent content(object(R"({"id":"42","title":"A\nB","text":"body",
        "badge":0,"silent":1,"priority":2,"extra":{"k":[1]},"updatedAt":5})"));
    // The id given as the string "42" is read as the number 42.
    EXPECT_EQ(content.options().id(), 42);
    EXPECT_EQ(content.title, "A\nB");
    // The title keeps its newline whole, while the subtitle takes the text after it.
    EXPECT_EQ(content.subtitle, "B");
    EXPECT_EQ(content.body, "body");
    // A badge of 0 is kept as a value, unlike a missing badge, which gives nullopt.
    EXPECT_EQ(content.badge, 0);
    EXPECT_EQ(content.categoryIdentifier, "GENERAL");
    EXPECT_TRUE(content.options().silent());
    EXPECT_EQ(content.options().priority(), 2);
    EXPECT_TRUE(content.userInfo.contains("updatedAt"));  // kept whole in the request
    // updatedAt stays in the request's userInfo but is left out of the options' userInfo.
    EXPECT_FALSE(content.options().userInfo().contains("updatedAt"));
    EXPECT_EQ(content.options().userInfo().at("extra"), json::parse(R"({"k":[1]})"));
    EXPECT_EQ(content.request().identifier, "42");
    // With no actions there is no category, though the identifier is still GENERAL.
    EXPECT_FALSE(content.category());

    ZNTNotificationContent plain(object(R"({"title":"one line","actionGroupId":""})"));
    // One line of title gives an empty subtitle; an empty actionGroupId still yields GENERAL, and
    // a missing id gives 0, shown as "0" in the request.
    EXPECT_EQ(plain.subtitle, "");
    EXPECT_EQ(plain.badge, std::nullopt);
    EXPECT_EQ(plain.categoryIdentifier, "GENERAL");
    EXPECT_EQ(plain.options().id(), 0);
    EXPECT_EQ(plain.request().identifier, "0");
}

TEST_F(NotificationOptions, Sounds) {
    const std::pair<const char*, std::optional<NotificationSound>> cases[] = {
        {R"({"sound":true})", NotificationSound::defaultSound()},
        {R"({"sound":1})", NotificationSound::defaultSound()},
        {R"({"sound":false})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"sound":""})", std::nullopt},
        {R"({"sound":"file://beep.caf"})", NotificationSound::named("www/beep.caf")},
        {R"({"sound":"file://sounds/ping.caf"})", NotificationSound::named("www/sounds/ping.caf")},
        {R"({"sound":"res://beep.caf"})", NotificationSound::named("beep.caf")},
        {R"({"sound":"beep.caf"})", NotificationSound::named("")},
    };
    for (const auto& [options, sound] : cases) {
        SCOPED_TRACE(options);
        EXPECT_EQ(ZNTNotificationOptions(object(options)).sound(), sound);
    }
}

TEST_F(NotificationOptions, ActionsAndTheirCategory) {
    ZNTNotificationContent content(object(R"({"actionGroupId":"chat","actions":[
        {"id":"yes","title":"Yes","launch":true,"ui":"decline","needsAuth":true},
        {"id":"reply","title":"Reply","type":"input"},
        {"id":"named","title":"Named","type":"input","submitTitle":"Send","emptyText":"..."},
        {"id":"odd","title":"Odd","type":"slider"},
        {"id":"plain","title":"Plain","type":"button"}]})"));
    auto category = content.category();
    ASSERT_TRUE(category);
    EXPECT_EQ(category->identifier, "chat");
    // The "slider" action is logged and left out, so four of the five actions remain in their
    // given order.
    EXPECT_EQ(category->options, 1u);
    ASSERT_EQ(category->actions.size(), 4u);
    EXPECT_EQ(category->actions[0], (NotificationAction{"yes", "Yes", 7, std::nullopt}));
    // An input action without submitTitle or emptyText gets "Submit" and an empty placeholder.
    EXPECT_EQ(category->actions[1],
              (NotificationAction{"reply", "Reply", 0, NotificationTextInput{"Submit", ""}}));
    EXPECT_EQ(category->actions[2].textInput, (NotificationTextInput{"Send", "..."}));
    EXPECT_EQ(category->actions[3], (NotificationAction{"plain", "Plain", 0, std::nullopt}));
    EXPECT_TRUE(log_.contains("Unknown action type: slider"));
}

TEST_F(NotificationOptions, Attachments) {
    const auto tmp = shared().home().tmp();
    bundle_.write("www/img/pic.png", "png");
    bundle_.write("AppIcon60x60@3x.png", "icon");
    auto names = [](const std::vector<NotificationAttachment>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.identifier);
        return out;
    };
    // Entries that work keep their order, while a missing file and base64 that cannot be decoded
    // are logged and left out.
    ZNTNotificationOptions options(object(R"({"attachments":["base64:logo.png//iVBORw0KGgo=",
        "file://img/pic.png","res://icon","file://img/none.png","base64:bad.png//@@@@"]})"));
    auto list = options.attachments();
    EXPECT_EQ(names(list), (std::vector<std::string>{"base64:logo.png//iVBORw0KGgo=",
                                                     "file://img/pic.png", "res://icon"}));
    EXPECT_EQ(list[0].url, brv_fileURL(tmp / "logo.png"));
    // The base64 entry is written to tmp under its given name as an 8-byte file.
    EXPECT_EQ(std::filesystem::file_size(tmp / "logo.png"), 8u);
    EXPECT_TRUE(log_.contains("File not found: " + (bundle_.path() / "www/img/none.png").string()));
    EXPECT_TRUE(log_.contains("File not found: " + (tmp / "bad.png").string()));

    // The file name of base64 data is one plain component of tmp, or the attachment is left out.
    const std::string escapes[] = {"base64:../../escaped.png//iVBORw0KGgo=",
                                   "base64:..//iVBORw0KGgo=", "base64:noslashes", "base64://AAAA"};
    for (const auto& path : escapes) {
        SCOPED_TRACE(path);
        json::object o{{"attachments", json::array{json::string(path)}}};
        EXPECT_TRUE(ZNTNotificationOptions(o).attachments().empty());
    }
    // Neither the home directory nor the directory two levels above tmp gains the file.
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "escaped.png"));
    EXPECT_FALSE(std::filesystem::exists(tmp.parent_path().parent_path() / "escaped.png"));

    // A file given by absolute path is attached where it is, never moved.
    const auto own = home_.write("Documents/own.png", "x");
    json::object o{{"attachments", json::array{json::string("file://" + own.string())}}};
    EXPECT_EQ(ZNTNotificationOptions(o).attachments().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(own));
}

}  // namespace
}  // namespace brv
