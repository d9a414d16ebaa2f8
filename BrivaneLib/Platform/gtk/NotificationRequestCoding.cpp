/*
 * Converts notification requests to and from Boost.JSON values and the text of the pending store.
 * Encoding writes every field. Decoding reads fields leniently through small helpers that fall
 * back to empty, zero, false or none, and rejects only what cannot be a request: a non-object,
 * missing content or trigger, an unknown trigger kind, a calendar trigger without components, or
 * an empty identifier. The store adds a version and each entry's due time in milliseconds since
 * 1970. Loading counts entries failing these checks, or holding values the clock cannot represent,
 * as damaged, and keeps the rest in order.
 */
#include "NotificationRequestCoding.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

namespace brv::platform::gtk {
namespace json = boost::json;
using namespace std::chrono;
namespace {

// Truncates toward zero to whole milliseconds, so any sub-millisecond part of a due time is lost
// in a store round trip.
std::int64_t toMillis(WallTime t) {
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}
WallTime fromMillis(std::int64_t ms) {
    // Callers pass only values within plus or minus kClockMillis, so the conversion back to the
    // clock's duration stays in range.
    return WallTime{} + duration_cast<WallTime::duration>(milliseconds(ms));
}

// Half the clock's range either side of 1970 (the clock counts nanoseconds): whatever a stored
// entry says beyond it is damage, and would overflow the clock's arithmetic.
constexpr std::int64_t kClockMillis =
    duration_cast<milliseconds>(WallTime::duration::max()).count() / 2;
// The same bound in seconds, compared against an interval trigger's double seconds.
constexpr double kClockSeconds = static_cast<double>(kClockMillis) / 1000;

// Pairs a JSON key with a pointer to the optional member it fills, so encode and decode each walk
// kComponentFields in one loop and stay in step. The week settings and the time zone are handled
// beside that loop.
struct Field {
    const char* key;
    std::optional<int> DateComponents::*member;
};
constexpr Field kComponentFields[] = {
    {"year", &DateComponents::year},
    {"month", &DateComponents::month},
    {"day", &DateComponents::day},
    {"hour", &DateComponents::hour},
    {"minute", &DateComponents::minute},
    {"second", &DateComponents::second},
    {"weekday", &DateComponents::weekday},
    {"weekdayOrdinal", &DateComponents::weekdayOrdinal},
    {"quarter", &DateComponents::quarter},
    {"weekOfMonth", &DateComponents::weekOfMonth},
    {"weekOfYear", &DateComponents::weekOfYear},
};

// A missing key or a non-string value gives an empty string, so absence and "" cannot be told
// apart.
std::string text(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}
// Any JSON number, integer or floating, converts to double; for example, "seconds": 90 reads as
// 90.0. A missing key or a non-number gives 0.
double number(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_number() ? v->to_number<double>() : 0;
}
// Only a JSON true gives true; missing, false, or any other type gives false.
bool flag(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}
// Only values held as signed 64-bit integers count; 3.0 or a string "3" gives none.
std::optional<int> integer(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    if (!v || !v->is_int64()) return std::nullopt;
    return static_cast<int>(v->get_int64());
}

// Writes a "kind" tag that decodeTrigger dispatches on. Any alternative other than interval,
// calendar or location is written as "push" with no other fields.
json::value encodeTrigger(const NotificationTrigger& trigger) {
    json::object t;
    if (const auto* i = std::get_if<TimeIntervalTrigger>(&trigger)) {
        t = {{"kind", "interval"}, {"seconds", i->seconds}, {"repeats", i->repeats}};
    } else if (const auto* c = std::get_if<CalendarTrigger>(&trigger)) {
        json::object d;
        for (const auto& f : kComponentFields) {
            // Only components that are set are written, so decoding restores none for the absent
            // ones.
            if (const auto& v = c->dateComponents.*f.member) d[f.key] = *v;
        }
        // Always written. Decoding defaults each of these to 1 when the key is missing.
        d["firstWeekday"] = c->dateComponents.firstWeekday;
        d["minimumDaysInFirstWeek"] = c->dateComponents.minimumDaysInFirstWeek;
        if (c->dateComponents.timeZone) d["timeZone"] = *c->dateComponents.timeZone;
        t = {{"kind", "calendar"}, {"components", d}, {"repeats", c->repeats}};
    } else if (const auto* l = std::get_if<LocationTrigger>(&trigger)) {
        t = {{"kind", "location"},
             {"latitude", l->latitude},
             {"longitude", l->longitude},
             {"radius", l->radius},
             {"identifier", l->identifier},
             {"notifyOnEntry", l->notifyOnEntry},
             {"notifyOnExit", l->notifyOnExit},
             {"repeats", l->repeats}};
    } else {
        // decodeTrigger has no "push" branch, so a request written with this kind decodes to none,
        // and a stored one is counted as damaged.
        t = {{"kind", "push"}};
    }
    return t;
}

// A missing or unknown kind gives none. Within a known kind, missing fields fall back to the
// helper defaults rather than failing; only calendar's components object is required.
std::optional<NotificationTrigger> decodeTrigger(const json::object& t) {
    const std::string kind = text(t, "kind");
    if (kind == "interval") return TimeIntervalTrigger{number(t, "seconds"), flag(t, "repeats")};
    if (kind == "calendar") {
        CalendarTrigger c;
        c.repeats = flag(t, "repeats");
        const json::value* d = t.if_contains("components");
        if (!d || !d->is_object()) return std::nullopt;
        for (const auto& f : kComponentFields)
            c.dateComponents.*f.member = integer(d->get_object(), f.key);
        // For example, {"components":{"hour":9}} decodes to hour 9, every other component none,
        // firstWeekday 1, minimumDaysInFirstWeek 1, and no time zone.
        c.dateComponents.firstWeekday = integer(d->get_object(), "firstWeekday").value_or(1);
        c.dateComponents.minimumDaysInFirstWeek =
            integer(d->get_object(), "minimumDaysInFirstWeek").value_or(1);
        // The key's presence, not its type, decides: "timeZone": 5 yields a time zone set to an
        // empty string.
        if (d->get_object().contains("timeZone")) {
            c.dateComponents.timeZone = text(d->get_object(), "timeZone");
        }
        return c;
    }
    if (kind == "location") {
        return LocationTrigger{number(t, "latitude"),    number(t, "longitude"),
                               number(t, "radius"),      text(t, "identifier"),
                               flag(t, "notifyOnEntry"), flag(t, "notifyOnExit"),
                               flag(t, "repeats")};
    }
    return std::nullopt;
}

}  // namespace

// Sound is null, an object {"default": true}, or an object {"name": ...}. Badge is null when
// unset. userInfo is written as it is held.
json::value encodeNotificationRequest(const NotificationRequest& request) {
    const NotificationContent& c = request.content;
    json::array attachments;
    for (const auto& a : c.attachments) {
        attachments.push_back(json::object{{"identifier", a.identifier}, {"url", a.url}});
    }
    // Null here means no sound; decoding leaves sound unset for anything that is not an object.
    json::value sound = nullptr;
    if (c.sound) {
        sound = c.sound->isDefault ? json::object{{"default", true}}
                                   : json::object{{"name", c.sound->name}};
    }
    json::value badge = nullptr;
    if (c.badge) badge = *c.badge;
    return json::object{{"identifier", request.identifier},
                        {"content",
                         {{"title", c.title},
                          {"subtitle", c.subtitle},
                          {"body", c.body},
                          {"sound", sound},
                          {"badge", badge},
                          {"attachments", attachments},
                          {"categoryIdentifier", c.categoryIdentifier},
                          {"userInfo", c.userInfo}}},
                        {"trigger", encodeTrigger(request.trigger)}};
}

std::optional<NotificationRequest> decodeNotificationRequest(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const json::object& r = value.get_object();
    const json::value* content = r.if_contains("content");
    const json::value* trigger = r.if_contains("trigger");
    // Both content and trigger must be JSON objects. The trigger is then decoded before any
    // content field is read.
    if (!content || !content->is_object() || !trigger || !trigger->is_object()) return std::nullopt;
    auto decodedTrigger = decodeTrigger(trigger->get_object());
    if (!decodedTrigger) return std::nullopt;
    const json::object& c = content->get_object();
    NotificationRequest request;
    request.identifier = text(r, "identifier");
    // A missing or empty identifier rejects the whole request, whatever else it holds.
    if (request.identifier.empty()) return std::nullopt;
    request.trigger = *decodedTrigger;
    request.content.title = text(c, "title");
    request.content.subtitle = text(c, "subtitle");
    request.content.body = text(c, "body");
    // {"default": true} gives the default sound; {"name": "x"} gives named "x". An object with
    // neither key gives a named sound with an empty name.
    if (const json::value* s = c.if_contains("sound"); s && s->is_object()) {
        request.content.sound = flag(s->get_object(), "default")
                                    ? NotificationSound::defaultSound()
                                    : NotificationSound::named(text(s->get_object(), "name"));
    }
    // A badge that is not an int64, such as 2.5 or null, leaves the badge unset.
    request.content.badge = integer(c, "badge");
    if (const json::value* a = c.if_contains("attachments"); a && a->is_array()) {
        for (const auto& item : a->get_array()) {
            // Non-object items are skipped. Object items with missing fields get empty identifier
            // or url strings.
            if (!item.is_object()) continue;
            request.content.attachments.push_back(
                {text(item.get_object(), "identifier"), text(item.get_object(), "url")});
        }
    }
    request.content.categoryIdentifier = text(c, "categoryIdentifier");
    // A userInfo that is missing or not an object leaves the field at its default.
    if (const json::value* u = c.if_contains("userInfo"); u && u->is_object()) {
        request.content.userInfo = u->get_object();
    }
    return request;
}

std::string encodeNotificationStore(const std::vector<StoredNotificationRequest>& pending) {
    json::array list;
    list.reserve(pending.size());
    for (const auto& p : pending) {
        json::object entry{{"request", encodeNotificationRequest(p.request)}};
        if (p.due) entry["due"] = toMillis(*p.due);
        list.push_back(std::move(entry));
    }
    return json::serialize(json::object{{"version", 1}, {"pending", std::move(list)}});
}

namespace {

// A stored entry, or none when it is damaged: only what the centre accepts, and dates the clock
// can hold.
std::optional<StoredNotificationRequest> decodeStoredEntry(const json::value& entry) {
    // A non-object entry leaves o null, and the chain yields none without ever reading through o.
    const json::object* o = entry.if_object();
    const json::value* encoded = o ? o->if_contains("request") : nullptr;
    auto request = encoded ? decodeNotificationRequest(*encoded) : std::nullopt;
    if (!request) return std::nullopt;
    // An interval must be above 0 and below kClockSeconds, and a repeating one at least 60
    // seconds. For example, 30 repeating is rejected while 30 non-repeating is kept. NaN fails
    // both comparisons and is rejected.
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&request->trigger)) {
        const double seconds = interval->seconds;
        if (!(seconds > 0 && seconds < kClockSeconds) || (interval->repeats && seconds < 60)) {
            return std::nullopt;
        }
    }
    StoredNotificationRequest p{std::move(*request), std::nullopt};
    // o is non-null here, because a request is decoded only when the entry is an object.
    if (const json::value* due = o->if_contains("due")) {
        // The due time must be an int64 within plus or minus kClockMillis. A stored 1500.0 parses
        // as a double and counts as damage.
        if (!due->is_int64() || due->get_int64() > kClockMillis ||
            due->get_int64() < -kClockMillis) {
            return std::nullopt;
        }
        p.due = fromMillis(due->get_int64());
    }
    return p;
}

}  // namespace

std::optional<DecodedNotificationStore> decodeNotificationStore(std::string_view text) {
    // The parsed store lives only while its requests are decoded: it is built in one arena that
    // is let go of whole, instead of a heap block per value freed one by one (a store of
    // thousands of requests is read at every start-up).
    json::monotonic_resource arena(text.size() * 2);
    boost::system::error_code ec;
    json::value stored = json::parse(text, ec, &arena);
    // A parse error or a non-object top level gives none. The "version" key is not read.
    const json::object* store = !ec ? stored.if_object() : nullptr;
    const json::value* list = store ? store->if_contains("pending") : nullptr;
    // A store without a "pending" array is no store; bad individual entries only raise damaged.
    if (!list || !list->is_array()) return std::nullopt;
    DecodedNotificationStore decoded;
    for (const auto& entry : list->get_array()) {
        if (auto p = decodeStoredEntry(entry)) {
            decoded.pending.push_back(std::move(*p));
        } else {
            ++decoded.damaged;
        }
    }
    return decoded;
}

}  // namespace brv::platform::gtk
