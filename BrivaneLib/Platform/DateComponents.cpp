/*
 * Turns an instant into calendar fields in a time zone, and finds the next instant whose fields
 * match a wanted set. GLib converts between Unix seconds and local wall-clock times in the named
 * zone, and std::chrono does the day arithmetic. The week helpers number weeks from a first
 * weekday and a minimum count of days in the first week. nextDateAfter walks forward one day at a
 * time, keeps the days whose fields all fit, then walks the times of day on each.
 */
#include "DateComponents.h"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace brv::platform {
namespace {
using namespace std::chrono;

struct TimeZoneUnref {
    void operator()(GTimeZone* zone) const { g_time_zone_unref(zone); }
};
struct DateTimeUnref {
    void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
using TimeZonePtr = std::unique_ptr<GTimeZone, TimeZoneUnref>;
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

// Zones come from GLib: the standard library of our compiler has no time-zone database yet.
TimeZonePtr openZone(const std::optional<std::string>& own, std::string_view fallback) {
    const std::string name = own ? *own : std::string(fallback);
    // An empty name, whether set or taken from the fallback, means the local zone. A name GLib
    // does not know falls back to UTC.
    if (name.empty()) return TimeZonePtr(g_time_zone_new_local());
    GTimeZone* zone = g_time_zone_new_identifier(name.c_str());
    return TimeZonePtr(zone ? zone : g_time_zone_new_utc());
}

struct LocalTime {
    int year, month, day, hour, minute, second;
};

std::optional<LocalTime> localTime(GTimeZone* zone, std::int64_t unixSeconds) {
    DateTimePtr utc(g_date_time_new_from_unix_utc(unixSeconds));
    if (!utc) return std::nullopt;
    DateTimePtr local(g_date_time_to_timezone(utc.get(), zone));
    if (!local) return std::nullopt;
    GDateTime* t = local.get();
    return LocalTime{g_date_time_get_year(t),         g_date_time_get_month(t),
                     g_date_time_get_day_of_month(t), g_date_time_get_hour(t),
                     g_date_time_get_minute(t),       g_date_time_get_second(t)};
}

std::optional<std::int64_t> instantOf(GTimeZone* zone, const LocalTime& local) {
    DateTimePtr t(g_date_time_new(zone, local.year, local.month, local.day, local.hour,
                                  local.minute, local.second));
    if (!t) return std::nullopt;
    return g_date_time_to_unix(t.get());
}

// The week of a day within its month or year, counting the week of day 1 as week 1 when at
// least minimumDays of it fall in the period, else as week 0.
int weekNumber(int dayIndex, int weekday, int firstWeekday, int minimumDays) {
    // Steps back dayIndex - 1 days from the day's weekday. Example with Monday first (2) and
    // minimumDays 4, in a month starting on a Sunday: offset is 6 and only one day of that week is
    // in the month, so day 1 is week 0 and day 10 is (9 + 6) / 7 = week 2.
    const int weekdayOfDay1 = ((weekday - 1 - (dayIndex - 1)) % 7 + 7) % 7 + 1;
    const int offset = (weekdayOfDay1 - firstWeekday + 7) % 7;
    return (dayIndex - 1 + offset) / 7 + (7 - offset >= minimumDays ? 1 : 0);
}

int daysInYear(int year) {
    return std::chrono::year(year).is_leap() ? 366 : 365;
}

int weekOfYear(int dayOfYear, int weekday, int year, int firstWeekday, int minimumDays) {
    const int week = weekNumber(dayOfYear, weekday, firstWeekday, minimumDays);
    if (week == 0) {  // the last week of the previous year
        // The weekday of the day before day 1.
        const int weekdayOfDec31 = ((weekday - 1 - dayOfYear) % 7 + 7) % 7 + 1;
        return weekNumber(daysInYear(year - 1), weekdayOfDec31, firstWeekday, minimumDays);
    }
    // weekEnd is the day of the year on which this day's week ends, and spill counts that week's
    // days past the year's end. Example with Monday first and minimum 4: a Tuesday on day 364 of a
    // 365-day year has weekEnd 369 and spill 4, so it is week 1 of the next year.
    const int weekEnd = dayOfYear - (weekday - firstWeekday + 7) % 7 + 6;
    const int spill = weekEnd - daysInYear(year);
    if (spill > 0 && spill >= minimumDays) return 1;  // the first week of the next year
    return week;
}

struct DayFields {
    int year, month, day, weekday, weekdayOrdinal, quarter, weekOfMonth, weekOfYear;
};

DayFields dayFields(sys_days date, int firstWeekday, int minimumDays) {
    const year_month_day ymd{date};
    const int y = static_cast<int>(ymd.year());
    const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
    const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    // c_encoding gives Sunday 0, so weekday runs from 1 for Sunday to 7 for Saturday.
    const int wd = static_cast<int>(weekday{date}.c_encoding()) + 1;
    const int dayOfYear = static_cast<int>((date - sys_days{ymd.year() / January / 1}).count()) + 1;
    // weekdayOrdinal counts the day's weekday within the month (day 15 is the third), and quarter
    // groups months by three (August is 3).
    return {y,
            m,
            d,
            wd,
            (d - 1) / 7 + 1,
            (m - 1) / 3 + 1,
            weekNumber(d, wd, firstWeekday, minimumDays),
            weekOfYear(dayOfYear, wd, y, firstWeekday, minimumDays)};
}

// An unset field accepts any value, so only the fields given constrain the search.
bool fits(const std::optional<int>& field, int value) {
    return !field || *field == value;
}
bool inRange(const std::optional<int>& field, int low, int high) {
    return !field || (*field >= low && *field <= high);
}

bool dayMatches(const DateComponents& c, const DayFields& f) {
    return fits(c.year, f.year) && fits(c.month, f.month) && fits(c.day, f.day) &&
           fits(c.weekday, f.weekday) && fits(c.weekdayOrdinal, f.weekdayOrdinal) &&
           fits(c.quarter, f.quarter) && fits(c.weekOfMonth, f.weekOfMonth) &&
           fits(c.weekOfYear, f.weekOfYear);
}

// The first time of day at or after h:m:s matching the set hour, minute and second.
bool nextTimeOfDay(const DateComponents& c, int& h, int& m, int& s) {
    // Minutes restart at m only within hour h, and seconds at s only within h:m. h, m and s are
    // written only on success.
    for (int hh = h; hh < 24; ++hh) {
        if (!fits(c.hour, hh)) continue;
        for (int mm = hh == h ? m : 0; mm < 60; ++mm) {
            if (!fits(c.minute, mm)) continue;
            for (int ss = hh == h && mm == m ? s : 0; ss < 60; ++ss) {
                if (!fits(c.second, ss)) continue;
                h = hh, m = mm, s = ss;
                return true;
            }
        }
    }
    return false;
}

std::int64_t unixSeconds(WallTime t) {
    // floor, so half a second before the epoch gives -1, not 0.
    return floor<seconds>(t.time_since_epoch()).count();
}

}  // namespace

DateComponents DateComponents::componentsOfDate(WallTime date,
                                                std::string_view defaultTimeZone) const {
    namespace chr = std::chrono;
    DateComponents out;
    out.firstWeekday = firstWeekday;
    out.minimumDaysInFirstWeek = minimumDaysInFirstWeek;
    out.timeZone = timeZone;
    TimeZonePtr zone = openZone(timeZone, defaultTimeZone);
    auto local = localTime(zone.get(), unixSeconds(date));
    // When the conversion fails, only the week settings and the zone are filled in.
    if (!local) return out;
    const auto f =
        dayFields(chr::sys_days{chr::year(local->year) / static_cast<unsigned>(local->month) /
                                static_cast<unsigned>(local->day)},
                  firstWeekday, minimumDaysInFirstWeek);
    out.year = f.year, out.month = f.month, out.day = f.day;
    out.hour = local->hour, out.minute = local->minute, out.second = local->second;
    out.weekday = f.weekday, out.weekdayOrdinal = f.weekdayOrdinal, out.quarter = f.quarter;
    out.weekOfMonth = f.weekOfMonth, out.weekOfYear = f.weekOfYear;
    return out;
}

std::optional<WallTime> DateComponents::nextDateAfter(WallTime after,
                                                      std::string_view defaultTimeZone) const {
    namespace chr = std::chrono;
    // A field out of its range, or an invalid week setting, can never match, so the search is not
    // started.
    if (!inRange(year, 1, 9999) || !inRange(month, 1, 12) || !inRange(day, 1, 31) ||
        !inRange(hour, 0, 23) || !inRange(minute, 0, 59) || !inRange(second, 0, 59) ||
        !inRange(weekday, 1, 7) || !inRange(weekdayOrdinal, 1, 5) || !inRange(quarter, 1, 4) ||
        !inRange(weekOfMonth, 0, 6) || !inRange(weekOfYear, 1, 53) || firstWeekday < 1 ||
        firstWeekday > 7 || minimumDaysInFirstWeek < 1 || minimumDaysInFirstWeek > 7) {
        return std::nullopt;
    }
    TimeZonePtr zone = openZone(timeZone, defaultTimeZone);
    // One second past `after`, so a matching `after` itself is never the answer.
    const std::int64_t start = unixSeconds(after) + 1;
    auto local = localTime(zone.get(), start);
    if (!local) return std::nullopt;
    if (year && *year < local->year) return std::nullopt;

    const chr::sys_days firstDay{chr::year(local->year) / static_cast<unsigned>(local->month) /
                                 static_cast<unsigned>(local->day)};
    chr::sys_days date = firstDay;
    // A later wanted year skips straight to its January 1. The start time of day then no longer
    // applies, since date differs from firstDay.
    if (year && *year > local->year) date = chr::sys_days{chr::year(*year) / chr::January / 1};
    // 146097 days is one 400-year Gregorian cycle, a whole number of weeks, after which the
    // calendar repeats.
    const chr::sys_days lastDay = firstDay + chr::days(146097 + 1);
    for (; date <= lastDay; date += chr::days(1)) {
        const DayFields f = dayFields(date, firstWeekday, minimumDaysInFirstWeek);
        if (year && f.year > *year) return std::nullopt;
        if (f.year > 9999) return std::nullopt;
        if (!dayMatches(*this, f)) continue;
        int h = 0, m = 0, s = 0;
        // Only the first day starts from the start's local time; later days start at midnight.
        if (date == firstDay) h = local->hour, m = local->minute, s = local->second;
        while (nextTimeOfDay(*this, h, m, s)) {
            auto instant = instantOf(zone.get(), {f.year, f.month, f.day, h, m, s});
            if (instant && *instant >= start) return WallTime{chr::seconds{*instant}};
            // Only a daylight-saving fold gets here: try the next second of the day.
            if (++s == 60) s = 0, ++m;
            if (m == 60) m = 0, ++h;
            if (h == 24) break;
        }
    }
    return std::nullopt;
}

}  // namespace brv::platform
