#pragma once
// A read-only view over one notification's options object as the page sent it. Every value is
// computed from the object when asked; nothing is cached. Problems are log lines, never errors.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UserNotificationCenter.h"

namespace brv {

class ZNTNotificationOptions {
public:
    explicit ZNTNotificationOptions(boost::json::object dict);
    static ZNTNotificationOptions initWithDict(boost::json::object dict) {
        return ZNTNotificationOptions(std::move(dict));
    }

    const boost::json::object& dict() const { return dict_; }
    std::int64_t id() const;
    std::string identifier() const;
    std::string categoryId() const;
    std::optional<std::string> title() const;
    std::string subtitle() const;
    std::optional<int> badge() const;
    std::optional<std::string> text() const;
    bool silent() const;
    int priority() const;
    std::optional<platform::NotificationSound> sound() const;
    boost::json::object userInfo() const;
    std::vector<platform::NotificationAction> actions() const;
    std::vector<platform::NotificationAttachment> attachments() const;
    platform::NotificationTrigger trigger() const;

    // The value under the "trigger" object, or none.
    const boost::json::value* valueForTriggerOption(std::string_view key) const;
    platform::WallTime triggerDate() const;
    bool isRepeating() const;
    platform::NotificationTrigger nonRepeatingTrigger() const;
    platform::NotificationTrigger repeatingTrigger() const;
    platform::TimeIntervalTrigger triggerWithTimeInterval() const;
    platform::CalendarTrigger triggerWithDateMatchingComponents(bool repeats) const;
    platform::CalendarTrigger triggerWithCustomDateMatchingComponents() const;
    platform::LocationTrigger triggerWithRegion() const;
    double timeInterval() const;
    // The calendar-unit mask of the components matched for a date trigger.
    unsigned repeatInterval() const;
    platform::DateComponents customDateComponents() const;

    static std::string soundNameForAsset(std::string_view path);
    static std::string soundNameForResource(std::string_view path);
    std::optional<std::string> urlForAttachmentPath(std::string_view path) const;
    static std::string urlForFile(std::string_view path);
    static std::string urlForResource(std::string_view path);
    static std::string urlForAsset(std::string_view path);
    static std::optional<std::string> urlFromBase64(std::string_view path);
    // The file name of a "base64:" path; none when it is not one plain path component.
    static std::optional<std::string> basenameFromAttachmentPath(std::string_view path);
    static std::optional<std::string> urlForData(const std::vector<std::uint8_t>* data,
                                                 const std::string& fileName);
    static double convertTicksToSeconds(double ticks, std::string_view unit);
    // An empty set of components in the notification calendar: ISO weeks starting on Monday,
    // in the default time zone.
    static platform::DateComponents calendarWithMondayAsFirstDay();

    // The zone calendar triggers are made in: the TZ variable's zone or the system's, unless
    // set (tests; an empty text restores the system's).
    static std::optional<std::string> defaultTimeZone();
    static void setDefaultTimeZone(std::string zone);

private:
    const boost::json::object* triggerObject() const;

    boost::json::object dict_;
};

// Reads of loosely typed option values, as the page may send numbers as text and flags as numbers.
std::optional<std::int64_t> znt_integerValue(const boost::json::value* value);
std::optional<double> znt_doubleValue(const boost::json::value* value);
bool znt_boolValue(const boost::json::value* value);
// How a value reads in a log line: the text itself, "(null)" when absent, else its JSON form.
std::string znt_describe(const boost::json::value* value);

}  // namespace brv
