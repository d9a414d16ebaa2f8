#pragma once
// Date components, as calendar notification triggers match them: every field that is set must
// equal the date's, unset fields match anything. The calendar is the Gregorian one; its first
// weekday and the minimum number of days in the first week only change the week numbers.
// Weekdays count from Sunday = 1 to Saturday = 7, whatever the first weekday.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brv::platform {

// A moment in real (wall-clock) time, as opposed to the monotonic time of Clock.
using WallTime = std::chrono::system_clock::time_point;

struct DateComponents {
    std::optional<int> year{};
    std::optional<int> month{};  // 1-12
    std::optional<int> day{};    // 1-31
    std::optional<int> hour{};   // 0-23
    std::optional<int> minute{};
    std::optional<int> second{};
    std::optional<int> weekday{};         // 1 = Sunday ... 7 = Saturday
    std::optional<int> weekdayOrdinal{};  // 1 for days 1-7 of the month, 2 for days 8-14, ...
    std::optional<int> quarter{};         // 1-4
    std::optional<int> weekOfMonth{};     // 0 for days before the first full-enough week
    std::optional<int> weekOfYear{};      // 1-53; early January may belong to the previous year's
                                          // last week, late December to the next year's first

    int firstWeekday = 1;  // 1 = Sunday, 2 = Monday, ...
    int minimumDaysInFirstWeek = 1;
    // An IANA zone name ("Europe/Berlin", "UTC"); none: the zone the caller passes as default.
    // An unknown name reads as UTC.
    std::optional<std::string> timeZone{};

    bool operator==(const DateComponents&) const = default;

    // Every field of the date, in this calendar and zone (kept in the result).
    // defaultTimeZone: used when timeZone is none; empty means the system's local zone.
    DateComponents componentsOfDate(WallTime date, std::string_view defaultTimeZone = {}) const;

    // The first whole second strictly after `after` that matches every set field; none when a
    // field is out of range or nothing matches within 400 years (one full Gregorian cycle, so
    // no later date could match either). A local time that a daylight-saving change skips is
    // taken as the zone maps it (forward), so a trigger set in the gap still fires.
    std::optional<WallTime> nextDateAfter(WallTime after,
                                          std::string_view defaultTimeZone = {}) const;
};

}  // namespace brv::platform
