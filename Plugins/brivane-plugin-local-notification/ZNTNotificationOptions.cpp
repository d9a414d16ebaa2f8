/*
 * Reads the page's options object loosely and turns it into the platform's notification pieces:
 * ids, texts, badge, sound, actions, attachments and the trigger. Every read treats a missing key
 * and a JSON null alike, and coerces numbers, booleans and strings through the znt_ helpers
 * instead of rejecting a wrong type, falling back to zero, empty or none. The trigger is chosen by
 * trigger.type and trigger.every: a region, a one-off delay or date, a repeating interval, or
 * calendar components matched in the default time zone, which a process-wide override under a
 * mutex can replace. Paths become file URLs under the main bundle, the given path or the home's
 * tmp directory.
 */
#include "ZNTNotificationOptions.h"

#include <glib.h>

#include <boost/json/serialize.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>

#include "BRVBase64.h"
#include "BRVNumbers.h"
#include "BRVURL.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
namespace json = boost::json;
using platform::CalendarTrigger;
using platform::DateComponents;
using platform::LocationTrigger;
using platform::NotificationAction;
using platform::NotificationAttachment;
using platform::NotificationSound;
using platform::NotificationTrigger;
using platform::TimeIntervalTrigger;

namespace {

// Used when no action group is given; it matches the category the centre registers for
// notifications without actions.
constexpr std::string_view kGeneralCategory = "GENERAL";
// The single-precision value of 0.01: the shortest delay a notification is given.
constexpr double kMinimumInterval = 0.009999999776482582;
// Seconds; the floor for interval triggers that repeat.
constexpr double kMinimumRepeatInterval = 60;

std::mutex zoneMutex;
// Empty means no override; it is read and set only under zoneMutex.
std::optional<std::string> zoneOverride;

// A JSON null counts as absent, so {"badge": null} behaves as if badge were not given.
const json::value* find(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    return value && !value->is_null() ? value : nullptr;
}

// Non-strings give none, so a numeric title such as 5 is not turned into text.
std::optional<std::string> stringOf(const json::value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->get_string());
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(from, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at)).append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Saturates: 3000000000 becomes the largest int rather than wrapping.
int clampToInt(std::int64_t value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A missing file is logged; its URL is still handed on (the centre then refuses it).
std::string checkedFileURL(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) platform::logf("File not found: {}", path.string());
    return brv_fileURL(path);
}

// Empty strings and objects mean no repetition. Any other value counts, even 0 or false, and such
// a value then repeats at the 60-second floor.
bool nonEmptyEvery(const json::value* every) {
    if (!every) return false;
    if (every->is_string()) return !every->get_string().empty();
    if (every->is_object()) return !every->get_object().empty();
    return true;
}

}  // namespace

// --- loose reads ---

std::optional<std::int64_t> znt_integerValue(const json::value* value) {
    if (!value) return std::nullopt;
    // Numbers go through brv_clampedInteger; arrays and objects give none, which callers mostly
    // turn into 0.
    if (value->is_number()) return brv_clampedInteger<std::int64_t>(*value);
    if (value->is_bool()) return value->get_bool() ? 1 : 0;
    if (value->is_string()) {
        // Leading white space, a sign and digits, as text numbers are read; anything else is 0.
        const std::string text(value->get_string());
        errno = 0;
        // For example, "42abc" gives 42 and "abc" gives 0.
        const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
        return static_cast<std::int64_t>(parsed);
    }
    return std::nullopt;
}

std::optional<double> znt_doubleValue(const json::value* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) return value->to_number<double>();
    if (value->is_bool()) return value->get_bool() ? 1.0 : 0.0;
    if (value->is_string()) {
        const std::string text(value->get_string());
        // g_ascii_strtod reads the C-locale form, with "." as the decimal point whatever the
        // user's locale: "1.5e3" gives 1500 and unreadable text gives 0.
        return g_ascii_strtod(text.c_str(), nullptr);
    }
    return std::nullopt;
}

bool znt_boolValue(const json::value* value) {
    if (!value) return false;
    if (value->is_bool()) return value->get_bool();
    if (value->is_number()) return value->to_number<double>() != 0;
    if (value->is_string()) {
        const std::string text(value->get_string());
        const char* p = text.c_str();
        while (g_ascii_isspace(*p)) ++p;
        if (*p == '+' || *p == '-') ++p;
        while (*p == '0') ++p;
        // After the sign and zeros the next character decides: "true", " Yes" and "+007" are true,
        // while "0", "-000", "no" and "" are false.
        return g_ascii_tolower(*p) == 't' || g_ascii_tolower(*p) == 'y' || (*p >= '1' && *p <= '9');
    }
    return false;
}

// Only for log lines: a missing value prints "(null)", a string its bare text, and anything else
// its JSON.
std::string znt_describe(const json::value* value) {
    if (!value) return "(null)";
    if (value->is_string()) return std::string(value->get_string());
    return json::serialize(*value);
}

// --- values ---

ZNTNotificationOptions::ZNTNotificationOptions(json::object dict) : dict_(std::move(dict)) {}

std::int64_t ZNTNotificationOptions::id() const {
    // A missing or unreadable id is 0; a string id such as "7" gives 7, the same as the number.
    return znt_integerValue(find(dict_, "id")).value_or(0);
}

std::string ZNTNotificationOptions::identifier() const {
    // The centre's identifier is the id in decimal, so 7 and "7" both give "7".
    return std::to_string(id());
}

std::string ZNTNotificationOptions::categoryId() const {
    auto group = stringOf(find(dict_, "actionGroupId"));
    // An empty group is treated as none and gives the general category.
    return group && !group->empty() ? *group : std::string(kGeneralCategory);
}

std::optional<std::string> ZNTNotificationOptions::title() const {
    return stringOf(find(dict_, "title"));
}

std::string ZNTNotificationOptions::subtitle() const {
    // The title's second line: "Sale\nToday only\nfine print" gives "Today only", and a one-line
    // title gives "".
    const auto whole = title();
    if (!whole) return {};
    const std::size_t first = whole->find('\n');
    if (first == std::string::npos) return {};
    const std::size_t second = whole->find('\n', first + 1);
    return whole->substr(first + 1,
                         second == std::string::npos ? std::string::npos : second - first - 1);
}

std::optional<int> ZNTNotificationOptions::badge() const {
    const json::value* value = find(dict_, "badge");
    if (!value) return std::nullopt;
    // A present but unreadable badge, such as an array, gives 0 rather than none; only an absent
    // one gives none.
    return clampToInt(znt_integerValue(value).value_or(0));
}

std::optional<std::string> ZNTNotificationOptions::text() const {
    return stringOf(find(dict_, "text"));
}

bool ZNTNotificationOptions::silent() const {
    return znt_boolValue(find(dict_, "silent"));
}

int ZNTNotificationOptions::priority() const {
    return clampToInt(znt_integerValue(find(dict_, "priority")).value_or(0));
}

std::optional<NotificationSound> ZNTNotificationOptions::sound() const {
    const json::value* value = find(dict_, "sound");
    if (!value) return std::nullopt;
    // true or any non-zero number asks for the default sound; false or 0 asks for none.
    if (value->is_bool() || value->is_number()) {
        return znt_boolValue(value) ? std::optional(NotificationSound::defaultSound())
                                    : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const std::string_view path = value->get_string();
    if (path.empty()) return std::nullopt;
    if (startsWith(path, "file:/")) return NotificationSound::named(soundNameForAsset(path));
    if (startsWith(path, "res:")) return NotificationSound::named(soundNameForResource(path));
    // Any other non-empty string gives a named sound with an empty name.
    return NotificationSound::named({});
}

json::object ZNTNotificationOptions::userInfo() const {
    // The stored object is returned as it is when it has no updatedAt; otherwise a copy without it
    // is returned, so the page never sees that marker.
    if (!dict_.contains("updatedAt")) return dict_;
    json::object copy = dict_;
    copy.erase("updatedAt");
    return copy;
}

std::vector<NotificationAction> ZNTNotificationOptions::actions() const {
    std::vector<NotificationAction> out;
    const json::value* list = find(dict_, "actions");
    if (!list || !list->is_array()) return out;
    for (const auto& item : list->get_array()) {
        // Entries that are not objects are skipped without a log line.
        if (!item.is_object()) continue;
        const json::object& a = item.get_object();
        NotificationAction action;
        action.identifier = stringOf(find(a, "id")).value_or("");
        action.title = stringOf(find(a, "title")).value_or("");
        unsigned options = 0;
        if (znt_boolValue(find(a, "needsAuth"))) {
            options |= platform::NotificationActionOption::AuthenticationRequired;
        }
        // Only the exact string "decline" marks the action destructive.
        if (stringOf(find(a, "ui")) == "decline") {
            options |= platform::NotificationActionOption::Destructive;
        }
        if (znt_boolValue(find(a, "launch")))
            options |= platform::NotificationActionOption::Foreground;
        action.options = options;
        const json::value* typeValue = find(a, "type");
        const auto type = stringOf(typeValue);
        if (type == "input") {
            const auto submit = stringOf(find(a, "submitTitle"));
            // An input action without a submitTitle, or with an empty one, gets "Submit" as its
            // button title.
            action.textInput =
                platform::NotificationTextInput{submit && !submit->empty() ? *submit : "Submit",
                                                stringOf(find(a, "emptyText")).value_or("")};
        } else if (!typeValue || (type && (type->empty() || *type == "button"))) {
            // a plain button
        } else {
            // A missing or null type, "" and "button" give a plain button; any other type,
            // including non-strings such as 3, is logged and the action dropped.
            platform::logf("Unknown action type: {}", znt_describe(typeValue));
            continue;
        }
        out.push_back(std::move(action));
    }
    return out;
}

std::vector<NotificationAttachment> ZNTNotificationOptions::attachments() const {
    std::vector<NotificationAttachment> out;
    const json::value* list = find(dict_, "attachments");
    if (!list || !list->is_array()) return out;
    for (const auto& item : list->get_array()) {
        // Non-string entries are skipped; an entry is also dropped when no URL can be made (a bad
        // base64 name) or the attachment cannot be created.
        if (!item.is_string()) continue;
        const std::string path(item.get_string());
        auto url = urlForAttachmentPath(path);
        if (!url) continue;
        auto attachment = NotificationAttachment::create(path, *url);
        if (attachment) out.push_back(std::move(*attachment));
    }
    return out;
}

NotificationTrigger ZNTNotificationOptions::trigger() const {
    const json::value* type = valueForTriggerOption("type");
    const auto typeText = stringOf(type);
    // Only "location" picks a region. "calendar", a missing type and any other type all take the
    // date and interval path, the last two after a log line.
    if (typeText == "location") return triggerWithRegion();
    if (typeText != "calendar") platform::logf("Unknown type: {}", znt_describe(type));
    return isRepeating() ? repeatingTrigger() : nonRepeatingTrigger();
}

// --- triggers ---

const json::object* ZNTNotificationOptions::triggerObject() const {
    // A trigger that is not an object is ignored, so every trigger option reads as absent and a
    // one-off delay of the minimum interval follows.
    const json::value* t = find(dict_, "trigger");
    return t && t->is_object() ? &t->get_object() : nullptr;
}

const json::value* ZNTNotificationOptions::valueForTriggerOption(std::string_view key) const {
    const json::object* t = triggerObject();
    return t ? find(*t, key) : nullptr;
}

platform::WallTime ZNTNotificationOptions::triggerDate() const {
    // "at" is in milliseconds; a missing or unreadable value gives 0.
    double ms = znt_doubleValue(valueForTriggerOption("at")).value_or(0);
    if (!std::isfinite(ms)) ms = 0;
    // Dates beyond what the clock can hold (about 292 years either side of 1970 in nanoseconds)
    // are taken at its limits.
    const double limit =
        std::chrono::duration<double, std::milli>(platform::WallTime::duration::max()).count() *
        0.999;
    ms = std::clamp(ms, -limit, limit);
    return platform::WallTime{} + std::chrono::duration_cast<platform::WallTime::duration>(
                                      std::chrono::duration<double, std::milli>(ms));
}

bool ZNTNotificationOptions::isRepeating() const {
    return nonEmptyEvery(valueForTriggerOption("every"));
}

NotificationTrigger ZNTNotificationOptions::nonRepeatingTrigger() const {
    // With a date and no every, repeatInterval gives year through second, so the trigger matches
    // that single moment.
    if (valueForTriggerOption("at")) return triggerWithDateMatchingComponents(false);
    return triggerWithTimeInterval();
}

NotificationTrigger ZNTNotificationOptions::repeatingTrigger() const {
    const json::value* every = valueForTriggerOption("every");
    // isRepeating has already ruled out a missing value, so every is not null here. A string such
    // as "day" matches components of the at date, and an object lists the components outright.
    if (every->is_string()) return triggerWithDateMatchingComponents(true);
    if (every->is_object()) return triggerWithCustomDateMatchingComponents();
    // Other values count units: every 2 with unit "hour" gives 7200 seconds.
    double seconds = convertTicksToSeconds(znt_doubleValue(every).value_or(0),
                                           stringOf(valueForTriggerOption("unit")).value_or(""));
    // The negated test also catches NaN; every 30 with unit "second", or a missing unit (0
    // seconds), is raised to 60.
    if (!(seconds >= kMinimumRepeatInterval)) {
        platform::log("time interval must be at least 60 sec if repeating");
        seconds = kMinimumRepeatInterval;
    }
    return TimeIntervalTrigger{seconds, true};
}

TimeIntervalTrigger ZNTNotificationOptions::triggerWithTimeInterval() const {
    return TimeIntervalTrigger{timeInterval(), false};
}

CalendarTrigger ZNTNotificationOptions::triggerWithDateMatchingComponents(bool repeats) const {
    const DateComponents all = calendarWithMondayAsFirstDay().componentsOfDate(triggerDate());
    // All fields are read from the trigger date in the default zone, and the mask picks which ones
    // to keep. With every "day" (224 = 128+64+32) only hour, minute and second are kept.
    const unsigned mask = repeatInterval();
    // A fresh calendar keeps firstWeekday and the zone while the fields not chosen stay unset.
    DateComponents c = calendarWithMondayAsFirstDay();
    if (mask & 4) c.year = all.year;
    if (mask & 8) c.month = all.month;
    if (mask & 16) c.day = all.day;
    if (mask & 32) c.hour = all.hour;
    if (mask & 64) c.minute = all.minute;
    if (mask & 128) c.second = all.second;
    if (mask & 512) c.weekday = all.weekday;
    return CalendarTrigger{std::move(c), repeats};
}

CalendarTrigger ZNTNotificationOptions::triggerWithCustomDateMatchingComponents() const {
    return CalendarTrigger{customDateComponents(), true};
}

LocationTrigger ZNTNotificationOptions::triggerWithRegion() const {
    LocationTrigger region;
    // center is [latitude, longitude]; a shorter array leaves the missing coordinate at its
    // default, and an unreadable value gives 0.
    if (const json::value* center = valueForTriggerOption("center"); center && center->is_array()) {
        const json::array& pair = center->get_array();
        if (pair.size() > 0) region.latitude = znt_doubleValue(&pair[0]).value_or(0);
        if (pair.size() > 1) region.longitude = znt_doubleValue(&pair[1]).value_or(0);
    }
    region.radius = znt_doubleValue(valueForTriggerOption("radius")).value_or(0);
    // The region shares the request's identifier.
    region.identifier = identifier();
    region.notifyOnEntry = znt_boolValue(valueForTriggerOption("notifyOnEntry"));
    region.notifyOnExit = znt_boolValue(valueForTriggerOption("notifyOnExit"));
    // Repeats unless single is truthy.
    region.repeats = !znt_boolValue(valueForTriggerOption("single"));
    return region;
}

double ZNTNotificationOptions::timeInterval() const {
    const double seconds =
        convertTicksToSeconds(znt_doubleValue(valueForTriggerOption("in")).value_or(0),
                              stringOf(valueForTriggerOption("unit")).value_or(""));
    // The test also catches NaN and negatives: in 5 with unit "minute" gives 300 seconds, while a
    // missing unit gives 0 and so the minimum.
    return seconds >= kMinimumInterval ? seconds : kMinimumInterval;
}

// Bits of the components to match, as read by triggerWithDateMatchingComponents: 4 year, 8 month,
// 16 day, 32 hour, 64 minute, 128 second, 512 weekday. For example "week" gives 736 =
// 512+128+64+32, weekday plus time, and anything else, including none, gives 252, year through
// second.
unsigned ZNTNotificationOptions::repeatInterval() const {
    const auto every = stringOf(valueForTriggerOption("every"));
    if (every == "minute") return 128;
    if (every == "hour") return 192;
    if (every == "day") return 224;
    if (every == "week") return 736;
    if (every == "month") return 240;
    if (every == "year") return 248;
    return 252;
}

DateComponents ZNTNotificationOptions::customDateComponents() const {
    DateComponents c = calendarWithMondayAsFirstDay();
    // Second is fixed at 0, so a custom match falls on the whole minute.
    c.second = 0;
    const json::value* every = valueForTriggerOption("every");
    if (!every || !every->is_object()) return c;
    for (const auto& [key, value] : every->get_object()) {
        // Values are read loosely, so "9" counts as 9; arrays and objects are skipped, and unknown
        // keys are ignored below.
        const auto number = znt_integerValue(&value);
        if (!number) continue;
        const int n = clampToInt(*number);
        // For a weekday, page 1 becomes 2 and 7 becomes 1; 0 passes through, and other numbers are
        // ignored.
        if (key == "minute")
            c.minute = n;
        else if (key == "hour")
            c.hour = n;
        else if (key == "day")
            c.day = n;
        else if (key == "weekday") {
            // The page counts Monday = 1 ... Sunday = 7, the calendar Sunday = 1 ... Saturday = 7.
            if (n >= 1 && n <= 7)
                c.weekday = n == 7 ? 1 : n + 1;
            else if (n == 0)
                c.weekday = 0;
        } else if (key == "weekdayOrdinal")
            c.weekdayOrdinal = n;
        else if (key == "week")
            c.weekOfYear = n;
        else if (key == "weekOfMonth")
            c.weekOfMonth = n;
        else if (key == "month")
            c.month = n;
        else if (key == "quarter")
            c.quarter = n;
        else if (key == "year")
            c.year = n;
    }
    return c;
}

// --- sounds and attachments ---

std::string ZNTNotificationOptions::soundNameForAsset(std::string_view path) {
    return replaceAll(path, "file:/", "www");
}

std::string ZNTNotificationOptions::soundNameForResource(std::string_view path) {
    return lastPathComponent(path);
}

std::optional<std::string> ZNTNotificationOptions::urlForAttachmentPath(
    std::string_view path) const {
    if (startsWith(path, "file:///")) return urlForFile(path);
    if (startsWith(path, "res:")) return urlForResource(path);
    if (startsWith(path, "file://")) return urlForAsset(path);
    if (startsWith(path, "base64:")) return urlFromBase64(path);
    return checkedFileURL(std::filesystem::path(std::string(path)));
}

std::string ZNTNotificationOptions::urlForFile(std::string_view path) {
    return checkedFileURL(replaceAll(path, "file://", ""));
}

std::string ZNTNotificationOptions::urlForResource(std::string_view path) {
    std::string name = replaceAll(path, "res://icon", "res://AppIcon60x60@3x.png");
    name = replaceAll(name, "res:/", "");
    return checkedFileURL(platform::shared().mainBundle().path().string() + name);
}

std::string ZNTNotificationOptions::urlForAsset(std::string_view path) {
    return checkedFileURL(platform::shared().mainBundle().path().string() +
                          replaceAll(path, "file:/", "/www"));
}

std::optional<std::string> ZNTNotificationOptions::basenameFromAttachmentPath(
    std::string_view path) {
    if (!startsWith(path, "base64:")) return std::nullopt;
    // After "base64:" come the name, "//" and the data, so "base64:pic.png//<data>" names pic.png.
    path.remove_prefix(7);
    const std::size_t end = path.find("//");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view name = path.substr(0, end);
    // One plain component of tmp: "/" is a base64 character, so the name could climb out.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<std::string> ZNTNotificationOptions::urlFromBase64(std::string_view path) {
    const auto name = basenameFromAttachmentPath(path);
    if (!name) return std::nullopt;
    // Skips "base64:", the name and the "//" separator. Data that fails to decode still yields a
    // URL, with no file written.
    const std::string_view data = path.substr(7 + name->size() + 2);
    const auto bytes = brv_base64Decode(data);
    return urlForData(bytes ? &*bytes : nullptr, *name);
}

std::optional<std::string> ZNTNotificationOptions::urlForData(const std::vector<std::uint8_t>* data,
                                                              const std::string& fileName) {
    // The name was checked to be one component, so the file lands directly in tmp; an existing
    // file of that name is overwritten.
    const std::filesystem::path dir = platform::shared().home().tmp();
    const std::filesystem::path file = dir / fileName;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (data) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data->data()),
                  static_cast<std::streamsize>(data->size()));
    }
    // A failed write leaves only this log line; the URL is returned either way.
    if (!std::filesystem::exists(file, ec)) platform::logf("File not found: {}", file.string());
    return brv_fileURL(file);
}

// An empty or unknown unit gives 0 seconds, which callers raise to their minimum; a month counts
// as 30.438 days and a quarter as 91.313.
double ZNTNotificationOptions::convertTicksToSeconds(double ticks, std::string_view unit) {
    constexpr double day = 60.0 * 60 * 24;
    if (unit == "second") return ticks;
    if (unit == "minute") return ticks * 60;
    if (unit == "hour") return ticks * 60 * 60;
    if (unit == "day") return ticks * day;
    if (unit == "week") return ticks * day * 7;
    if (unit == "month") return ticks * day * 30.438;
    if (unit == "quarter") return ticks * day * 91.313;
    if (unit == "year") return ticks * day * 365;
    return 0;
}

DateComponents ZNTNotificationOptions::calendarWithMondayAsFirstDay() {
    DateComponents c;
    // Monday in the calendar's Sunday = 1 numbering; a first week may hold a single day.
    c.firstWeekday = 2;
    c.minimumDaysInFirstWeek = 1;
    c.timeZone = defaultTimeZone();
    return c;
}

std::optional<std::string> ZNTNotificationOptions::defaultTimeZone() {
    {
        std::lock_guard lock(zoneMutex);
        // An override set through setDefaultTimeZone wins over the environment.
        if (zoneOverride) return *zoneOverride;
    }
    std::string name;
    if (const char* tz = g_getenv("TZ"); tz && *tz) {
        // A leading colon, as in "TZ=:Europe/Berlin", is the POSIX form and is stripped.
        name = tz[0] == ':' ? tz + 1 : tz;
    } else {
        GTimeZone* local = g_time_zone_new_local();
        name = g_time_zone_get_identifier(local);
        g_time_zone_unref(local);
    }
    // Only a name that opens as a zone is kept; otherwise the centre's local zone applies.
    GTimeZone* zone = g_time_zone_new_identifier(name.c_str());
    // g_time_zone_new_identifier returns NULL for a name it cannot load.
    if (!zone) return std::nullopt;
    g_time_zone_unref(zone);
    return name;
}

void ZNTNotificationOptions::setDefaultTimeZone(std::string zone) {
    std::lock_guard lock(zoneMutex);
    // An empty name drops the override, so TZ or the local zone applies again.
    if (zone.empty()) {
        zoneOverride.reset();
    } else {
        zoneOverride = std::move(zone);
    }
}

}  // namespace brv
