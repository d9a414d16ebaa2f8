/*
 * Keeps scheduled notification requests, saves them to a store file, and shows those that come due
 * through the desktop notification server on the session D-Bus. Requests live in pending_ under
 * mutex_. changed() wakes a writer thread that saves a copy of pending_ and queues rearm() on the
 * main queue, which sets one GLib timer for the earliest due date. fireDue() moves due requests
 * into delivered_, and present() decides, asking the delegate while the application is active,
 * what notify() sends. serverIds_ and shown_ tie server ids to request identifiers for onSignal,
 * which turns server signals into responses.
 */
#include "DesktopUserNotificationCenter.h"

#include <algorithm>

#include "../Log.h"
#include "../MainQueue.h"
#include "../RegularFile.h"
#include "NotificationRequestCoding.h"

namespace brv::platform::gtk {
using namespace std::chrono;

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kDefaultAction = "default";
constexpr const char* kInlineReply = "inline-reply";
// The longest the timer sleeps: monotonic timers stand still while the machine is suspended.
constexpr auto kRecheck = seconds(30);
// In the notification specification's NotificationClosed reasons this value means dismissed by the
// user; expiry or a CloseNotification call gives no response.
constexpr std::uint32_t kDismissedByUser = 2;

// The store is read whole at start; beyond this it is damage.
constexpr std::size_t kMaxStoreSize = 256 * 1024 * 1024;

// No list means every identifier matches; with a list, only its members match.
bool listed(const std::optional<std::vector<std::string>>& ids, const std::string& identifier) {
    return !ids || std::find(ids->begin(), ids->end(), identifier) != ids->end();
}

}  // namespace

DesktopUserNotificationCenter::DesktopUserNotificationCenter(Application& application,
                                                             LocationService& location,
                                                             std::filesystem::path storeFile,
                                                             std::filesystem::path bundle,
                                                             std::string appName)
    : application_(application),
      storeFile_(std::move(storeFile)),
      bundle_(std::move(bundle)),
      appName_(std::move(appName)),
      self_(std::make_shared<DesktopUserNotificationCenter*>(this)) {
    // Runs before the writer thread exists, so it fills pending_ without racing the writer.
    load();
    writer_ = std::thread([this] { writerLoop(); });

    GErrorPtr error;
    bus_ = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    // Without a bus, requests are still stored and fired, but notify returns before sending
    // anything.
    if (!bus_) {
        logf("Notifications: no session bus ({}); notifications are not shown",
             error ? error->message : "unknown error");
    } else {
        std::weak_ptr<DesktopUserNotificationCenter*> weak = self_;
        // Owned by the watch; the destroy function below deletes it when the watch is removed.
        auto* holder = new std::weak_ptr<DesktopUserNotificationCenter*>(weak);
        nameWatch_ = g_bus_watch_name_on_connection(
            bus_.get(), kServerName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            guardedCallback(
                [](GDBusConnection* bus, const gchar*, const gchar* owner, gpointer data) {
                    auto self =
                        static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data)->lock();
                    if (!self) return;
                    DesktopUserNotificationCenter& c = **self;
                    {
                        std::lock_guard lock(c.ownerMutex_);
                        // Under ownerMutex_ because serverOwner and onSignal read owner_.
                        c.owner_ = owner;
                    }
                    // Text replies in the notification itself, where the server offers them.
                    GVariantPtr caps(g_dbus_connection_call_sync(
                        bus, kServerName, kServerPath, kServerName, "GetCapabilities", nullptr,
                        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
                    // Reset first, so a failed call or a server without inline replies leaves
                    // text-input actions as plain buttons.
                    c.inlineReply_ = false;
                    if (caps) {
                        GVariantPtr list(g_variant_get_child_value(caps.get(), 0));
                        GVariantIter iter;
                        const gchar* cap = nullptr;
                        g_variant_iter_init(&iter, list.get());
                        while (g_variant_iter_loop(&iter, "&s", &cap)) {
                            if (g_strcmp0(cap, kInlineReply) == 0) c.inlineReply_ = true;
                        }
                    }
                }),
            guardedCallback([](GDBusConnection*, const gchar*, gpointer data) {
                auto self =
                    static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data)->lock();
                if (!self) return;
                DesktopUserNotificationCenter& c = **self;
                std::lock_guard lock(c.ownerMutex_);
                // Ids from a server that left the bus are dropped, so they are not matched against
                // a new server's signals.
                c.owner_.clear();
                c.shown_.clear();
                c.serverIds_.clear();
            }),
            holder, [](gpointer data) {
                delete static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data);
            });
        for (const char* signal : {"ActionInvoked", "NotificationClosed", "NotificationReplied"}) {
            // Each subscription gets its own weak_ptr, freed by its own destroy function on
            // unsubscribe.
            auto* subscriber = new std::weak_ptr<DesktopUserNotificationCenter*>(weak);
            // Any sender here: the handler compares it with the name's current owner.
            subscriptions_.push_back(g_dbus_connection_signal_subscribe(
                bus_.get(), nullptr, kServerName, signal, kServerPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE,
                guardedCallback([](GDBusConnection*, const gchar* sender, const gchar*,
                                   const gchar*, const gchar* name, GVariant* parameters,
                                   gpointer data) {
                    auto self =
                        static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data)->lock();
                    if (self) (*self)->onSignal(sender, name, parameters);
                }),
                subscriber, [](gpointer data) {
                    delete static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data);
                }));
        }
    }
    // Arms the timer for requests loaded from the store, on the main queue where rearm always
    // runs.
    onMain([](DesktopUserNotificationCenter& c) { c.rearm(); });
    monitorLocationTriggers(location);
}

DesktopUserNotificationCenter::~DesktopUserNotificationCenter() {
    self_.reset();
    // After self_ is gone the timer, the signal subscriptions and the name watch are removed, so
    // no GLib callback is left pointing here.
    timer_.reset();
    if (bus_) {
        for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
        if (nameWatch_) g_bus_unwatch_name(nameWatch_);
    }
    {
        std::lock_guard lock(mutex_);
        // Set under mutex_ so the writer's wait sees it; a write still marked dirty is done before
        // the thread ends.
        stopping_ = true;
    }
    writerWake_.notify_all();
    if (writer_.joinable()) writer_.join();
    drainCompletions();
}

void DesktopUserNotificationCenter::onMain(
    std::function<void(DesktopUserNotificationCenter&)> job) {
    std::weak_ptr<DesktopUserNotificationCenter*> weak = self_;
    // The job runs only if the object still exists when the main queue reaches it.
    MainQueue::async([weak, job = std::move(job)] {
        if (auto self = weak.lock()) job(**self);
    });
}

// --- store ---

void DesktopUserNotificationCenter::load() {
    auto text = readRegularFile(storeFile_, kMaxStoreSize);
    // A missing file is an ordinary first start: nothing loaded, nothing logged.
    if (!text && text.error().code == kFileMissing) return;
    auto stored = text ? decodeNotificationStore(*text) : std::nullopt;
    if (!stored) {
        // Put aside, not overwritten by the next write: what it held stays at hand.
        auto aside = storeFile_;
        aside += ".damaged";
        std::error_code renamed;
        // Only a file that was read but could not be decoded is moved aside; a read failure leaves
        // it where it is.
        if (text) std::filesystem::rename(storeFile_, aside, renamed);
        logf("Notifications: the store {} is unreadable ({}); pending notifications are lost{}",
             storeFile_.string(), !text ? text.error().message : std::string("not a store"),
             text && !renamed ? ", the file is kept as " + aside.string() : std::string());
        return;
    }
    // The decoder reports in damaged how many entries it skipped; the rest are kept.
    for (auto& p : stored->pending) pending_.push_back(std::move(p));
    if (const std::size_t damaged = stored->damaged) {
        logf("Notifications: {} damaged {} of the store {} skipped; {} kept", damaged,
             damaged == 1 ? "entry" : "entries", storeFile_.string(), pending_.size());
    }
}

std::string DesktopUserNotificationCenter::snapshot(const std::vector<Pending>& pending) {
    return encodeNotificationStore(pending);
}

// Callers hold mutex_. rearmQueued_ gathers several changes into one queued rearm until rearm
// clears the flag: three requests added before the main queue runs cause one rearm.
void DesktopUserNotificationCenter::changed() {
    dirty_ = true;
    writerWake_.notify_one();
    if (!rearmQueued_) {
        rearmQueued_ = true;
        onMain([](DesktopUserNotificationCenter& c) { c.rearm(); });
    }
}

void DesktopUserNotificationCenter::writerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        writerWake_.wait(lock, [this] { return dirty_ || stopping_; });
        // Returns only when nothing is left to write, so a change made just before stopping is
        // still saved.
        if (!dirty_ && stopping_) return;
        // Cleared before the copy, so a change made while writing sets it again and the loop
        // writes once more.
        dirty_ = false;
        // Encoded outside the lock: callers adding requests meanwhile do not wait for it.
        const std::vector<Pending> copy = pending_;
        lock.unlock();
        const std::string text = snapshot(copy);
        std::error_code ec;
        // Errors are ignored here; a missing directory shows up as the write failure logged below.
        std::filesystem::create_directories(storeFile_.parent_path(), ec);
        GErrorPtr error;
        // Written whole and renamed into place, readable only by the user.
        if (!g_file_set_contents_full(storeFile_.c_str(), text.data(),
                                      static_cast<gssize>(text.size()),
                                      G_FILE_SET_CONTENTS_CONSISTENT, 0600, out(error))) {
            logf("Notifications: cannot write {}: {}", storeFile_.string(), error->message);
        }
        lock.lock();
    }
}

// Writes synchronously on the caller's thread and clears dirty_ so the writer does not repeat the
// same contents; failures are not logged.
void DesktopUserNotificationCenter::flush() {
    std::vector<Pending> copy;
    {
        std::lock_guard lock(mutex_);
        copy = pending_;
        dirty_ = false;
    }
    const std::string text = snapshot(copy);
    std::error_code ec;
    std::filesystem::create_directories(storeFile_.parent_path(), ec);
    g_file_set_contents_full(storeFile_.c_str(), text.data(), static_cast<gssize>(text.size()),
                             G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

// --- centre operations ---

std::string DesktopUserNotificationCenter::serverOwner() {
    {
        std::lock_guard lock(ownerMutex_);
        if (!owner_.empty()) return owner_;
    }
    if (!bus_) return {};
    // The watcher may not have reported yet: ask the bus.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", kServerName), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    return owner ? owner : "";
}

void DesktopUserNotificationCenter::requestAuthorizationImpl(
    AuthorizationOptions, std::function<void(AuthorizationAnswer)> answer) {
    // Authorisation is granted exactly when some connection owns the server name; the options
    // asked for are not looked at.
    if (serverOwner().empty()) {
        log("Notifications: no notification server owns org.freedesktop.Notifications on the "
            "session bus; authorisation refused, notifications are kept but not shown");
        answer(Error{1, "no notification server on the session bus"});
        return;
    }
    answer(true);
}

NotificationSettings DesktopUserNotificationCenter::notificationSettingsImpl() {
    if (serverOwner().empty()) {
        return NotificationSettings::forAuthorization(AuthorizationStatus::Denied, 0);
    }
    return NotificationSettings::forAuthorization(
        AuthorizationStatus::Authorized,
        AuthorizationOption::Badge | AuthorizationOption::Sound | AuthorizationOption::Alert);
}

std::optional<WallTime> DesktopUserNotificationCenter::nextDue(const NotificationTrigger& trigger,
                                                               WallTime after,
                                                               std::optional<WallTime> previous) {
    if (const auto* interval = std::get_if<TimeIntervalTrigger>(&trigger)) {
        // Fractional seconds are kept, converted to the wall clock's duration.
        const auto step = duration_cast<WallTime::duration>(duration<double>(interval->seconds));
        if (!previous) return after + step;
        // A repeating one continues from its last date, skipping what it missed.
        WallTime next = *previous + step;
        if (next <= after) {
            // Example: previous 10:00, step 15 minutes, after 10:50. 10:15 is not after 10:50,
            // missed is 50/15 = 3, so next is 10:00 + 4 × 15 = 11:00.
            const auto missed = (after - *previous) / step;
            next = *previous + step * (missed + 1);
        }
        return next;
    }
    if (const auto* calendar = std::get_if<CalendarTrigger>(&trigger)) {
        return calendar->dateComponents.nextDateAfter(after, {});
    }
    // Location triggers get no date, so the timer never fires them; fireLocationRequests does.
    return std::nullopt;
}

Result<void> DesktopUserNotificationCenter::addNotificationRequestImpl(
    NotificationRequest request) {
    std::lock_guard lock(mutex_);
    // A request with an identifier already pending replaces the old one, and its due date restarts
    // from now.
    bool location = std::holds_alternative<LocationTrigger>(request.trigger);
    Pending p{std::move(request), std::nullopt};
    p.due = nextDue(p.request.trigger, system_clock::now(), std::nullopt);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& q) {
        return q.request.identifier == p.request.identifier;
    });
    if (it == pending_.end()) {
        pending_.push_back(std::move(p));
    } else {
        // Also counts the replaced trigger, so replacing a location trigger with a timed one still
        // updates location monitoring.
        location = location || std::holds_alternative<LocationTrigger>(it->request.trigger);
        *it = std::move(p);
    }
    changed();
    if (location) locationTriggersChanged();
    return {};
}

std::vector<NotificationRequest> DesktopUserNotificationCenter::pendingNotificationRequestsImpl() {
    std::lock_guard lock(mutex_);
    std::vector<NotificationRequest> out;
    out.reserve(pending_.size());
    for (const auto& p : pending_) out.push_back(p.request);
    return out;
}

std::vector<UserNotification> DesktopUserNotificationCenter::deliveredNotificationsImpl() {
    std::lock_guard lock(mutex_);
    // A copy, taken under the lock.
    return delivered_;
}

void DesktopUserNotificationCenter::removePendingImpl(
    const std::optional<std::vector<std::string>>& ids) {
    bool location = false;
    {
        std::lock_guard lock(mutex_);
        const auto before = pending_.size();
        // Records whether any removed request had a location trigger, to update monitoring after
        // the lock is released.
        std::erase_if(pending_, [&](const Pending& p) {
            if (!listed(ids, p.request.identifier)) return false;
            location = location || std::holds_alternative<LocationTrigger>(p.request.trigger);
            return true;
        });
        if (pending_.size() != before) changed();
    }
    if (location) locationTriggersChanged();
}

void DesktopUserNotificationCenter::removeDeliveredImpl(
    const std::optional<std::vector<std::string>>& ids) {
    std::vector<std::string> removed;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(delivered_, [&](const UserNotification& n) {
            if (!listed(ids, n.request.identifier)) return false;
            removed.push_back(n.request.identifier);
            return true;
        });
    }
    if (removed.empty()) return;
    // delivered_ changes at once; the server notifications are closed later, on the main queue,
    // where serverIds_ and shown_ are kept.
    onMain([removed](DesktopUserNotificationCenter& c) { c.closeOnServer(removed); });
}

// --- firing ---

void DesktopUserNotificationCenter::rearm() {
    std::optional<WallTime> earliest;
    {
        std::lock_guard lock(mutex_);
        rearmQueued_ = false;
        for (const auto& p : pending_) {
            if (p.due && (!earliest || *p.due < *earliest)) earliest = p.due;
        }
    }
    timer_.reset();
    if (!earliest) return;
    // Clamped to 0 to 30 seconds: an overdue date fires at once, and a date two minutes away makes
    // the timer run after 30 seconds, find nothing due and set itself again.
    const auto wait = std::clamp(duration_cast<milliseconds>(*earliest - system_clock::now()),
                                 milliseconds(0), duration_cast<milliseconds>(kRecheck));
    auto* weak = new std::weak_ptr<DesktopUserNotificationCenter*>(self_);
    // Replacing timer_ removes any earlier timer, so only one is ever armed for this object.
    timer_ = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
        guardedCallback([](gpointer data) -> gboolean {
            if (auto self =
                    static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data)->lock()) {
                (*self)->timer_.finished();
                (*self)->fireDue();
            }
            return G_SOURCE_REMOVE;
        }),
        weak, [](gpointer data) {
            delete static_cast<std::weak_ptr<DesktopUserNotificationCenter*>*>(data);
        }));
}

void DesktopUserNotificationCenter::fireDue() {
    std::vector<UserNotification> fired;
    {
        std::lock_guard lock(mutex_);
        const WallTime now = system_clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            // Requests with no date (location) or a future one stay untouched.
            if (!it->due || *it->due > now) {
                ++it;
                continue;
            }
            fired.push_back({it->request, now});
            deliverLocked(fired.back());
            // Repeating requests stay pending with a new date counted from their last one; others
            // leave pending_.
            if (triggerRepeats(it->request.trigger)) {
                it->due = nextDue(it->request.trigger, now, it->due);
                ++it;
            } else {
                it = pending_.erase(it);
            }
        }
        if (!fired.empty()) {
            // Done here rather than through changed(): rearm is called directly below, so no
            // queued rearm is needed.
            dirty_ = true;
            writerWake_.notify_one();
        }
    }
    // Shown after mutex_ is released, since present can call the delegate and the server.
    for (const auto& notification : fired) present(notification);
    rearm();
}

void DesktopUserNotificationCenter::fireLocationRequests(const std::vector<std::string>& ids) {
    std::vector<UserNotification> fired;
    {
        std::lock_guard lock(mutex_);
        const WallTime now = system_clock::now();
        for (const auto& id : ids) {
            auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
                return p.request.identifier == id &&
                       std::holds_alternative<LocationTrigger>(p.request.trigger);
            });
            if (it == pending_.end()) continue;
            fired.push_back({it->request, now});
            deliverLocked(fired.back());
            // A repeating location request stays pending to fire on the next report.
            if (!triggerRepeats(it->request.trigger)) pending_.erase(it);
        }
        if (!fired.empty()) changed();
    }
    if (!fired.empty()) locationTriggersChanged();
    for (const auto& notification : fired) present(notification);
}

void DesktopUserNotificationCenter::locationTriggersFailed(const Error& error) {
    // Logs only the first failure for the object's life.
    if (std::exchange(loggedLocation_, true)) return;
    if (error.code == LocationErrorCode::Unavailable) {
        log("Notifications: no location service on this desktop; location triggers do not fire");
    } else {
        logf("Notifications: the location is not available ({}); location triggers do not fire",
             error.message);
    }
}

void DesktopUserNotificationCenter::deliverLocked(const UserNotification& notification) {
    // Keeps one delivered entry per identifier: a later delivery replaces the earlier and moves to
    // the end. Callers hold mutex_.
    std::erase_if(delivered_, [&](const UserNotification& n) {
        return n.request.identifier == notification.request.identifier;
    });
    delivered_.push_back(notification);
}

void DesktopUserNotificationCenter::present(const UserNotification& notification) {
    const PresentationOptions allowed = notificationSettingsImpl().allowedPresentation();
    // While inactive the notification is shown with what settings allow; while active the delegate
    // chooses, limited to what settings allow, and the result is shown on the main queue.
    if (application_.state() != ApplicationState::Active) {
        show(notification, allowed);
        return;
    }
    std::weak_ptr<DesktopUserNotificationCenter*> weak = self_;
    const bool asked =
        presentToDelegate(notification, [weak, notification, allowed](PresentationOptions options) {
            MainQueue::async([weak, notification, options, allowed] {
                if (auto self = weak.lock()) (*self)->show(notification, options & allowed);
            });
        });
    // Nobody to ask yet (a notification missed while the program was not running fires before
    // the page is up): shown as allowed.
    if (!asked) show(notification, allowed);
}

void DesktopUserNotificationCenter::show(const UserNotification& notification,
                                         PresentationOptions options) {
    const auto& badge = notification.request.content.badge;
    // The badge is set only when the options allow it and the content carries one.
    if ((options & PresentationOption::Badge) && badge) application_.setIconBadgeNumber(*badge);
    if (options & PresentationOption::Alert) {
        notify(notification, (options & PresentationOption::Sound) != 0);
    }
}

void DesktopUserNotificationCenter::notify(const UserNotification& notification, bool withSound) {
    const std::string owner = serverOwner();
    // Without a bus or a server the notification is neither shown nor logged.
    if (!bus_ || owner.empty()) return;
    const NotificationRequest& request = notification.request;
    const NotificationContent& content = request.content;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Actions go to the server as key, label pairs; default is the specification's key for
    // clicking the notification itself.
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", "Open");
    std::string replyAction;
    std::string placeholder;
    if (auto category = categoryWithIdentifier(content.categoryIdentifier)) {
        for (const auto& action : category->actions) {
            // Only the first text-input action becomes the inline reply, and only if the server
            // offered that capability; the others become ordinary buttons keyed by their
            // identifier.
            if (action.textInput && inlineReply_ && replyAction.empty()) {
                replyAction = action.identifier;
                placeholder = action.textInput->placeholder;
                g_variant_builder_add(&actions, "s", kInlineReply);
                g_variant_builder_add(&actions, "s", action.textInput->buttonTitle.c_str());
            } else {
                g_variant_builder_add(&actions, "s", action.identifier.c_str());
                g_variant_builder_add(&actions, "s", action.title.c_str());
            }
        }
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Urgency 1 is normal in the notification specification.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // Only the first attachment whose URL gives a local file name becomes the image; the rest are
    // ignored.
    for (const auto& attachment : content.attachments) {
        GCharPtr path(g_filename_from_uri(attachment.url.c_str(), nullptr, nullptr));
        if (!path) continue;
        g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(path.get()));
        break;
    }
    // No sound when sound is not allowed or not set; the standard message sound for a default or
    // unnamed sound; otherwise a file of that name in the bundle.
    if (!withSound || !content.sound) {
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    } else if (content.sound->isDefault || content.sound->name.empty()) {
        g_variant_builder_add(&hints, "{sv}", "sound-name",
                              g_variant_new_string("message-new-instant"));
    } else {
        const auto file = bundle_ / content.sound->name;
        g_variant_builder_add(&hints, "{sv}", "sound-file", g_variant_new_string(file.c_str()));
    }
    if (!replyAction.empty() && !placeholder.empty()) {
        g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                              g_variant_new_string(placeholder.c_str()));
    }

    // Showing a request again replaces the server's earlier notification for it; 0 asks for a new
    // one.
    std::uint32_t replaces = 0;
    if (auto it = serverIds_.find(request.identifier); it != serverIds_.end()) {
        replaces = it->second;
    }
    std::string body = content.body;
    // An expiry of -1 leaves the timeout to the server.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", appName_.c_str(), replaces, "",
                                         content.title.c_str(), body.c_str(), &actions, &hints, -1);

    struct Call {
        std::weak_ptr<DesktopUserNotificationCenter*> self;
        Shown shown;
    };
    auto* call = new Call{self_, {request.identifier, replyAction}};
    g_dbus_connection_call(
        bus_.get(), kServerName, kServerPath, kServerName, "Notify", parameters,
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the Call here frees it on every path of this callback.
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GErrorPtr error;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, out(error)));
            if (!reply) {
                logf("Notifications: the server refused a notification: {}",
                     error ? error->message : "");
                return;
            }
            std::uint32_t id = 0;
            g_variant_get(reply.get(), "(u)", &id);
            auto self = call->self.lock();
            if (!self) return;
            DesktopUserNotificationCenter& c = **self;
            // If the server returned a new id, the old id's entry goes, so signals about the old
            // notification are ignored.
            if (auto old = c.serverIds_.find(call->shown.identifier);
                old != c.serverIds_.end() && old->second != id) {
                c.shown_.erase(old->second);
            }
            c.serverIds_[call->shown.identifier] = id;
            c.shown_[id] = call->shown;
        }),
        call);
}

void DesktopUserNotificationCenter::closeOnServer(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers) {
        auto it = serverIds_.find(identifier);
        if (it == serverIds_.end()) continue;
        const std::uint32_t id = it->second;
        // Both maps are cleared before CloseNotification, so the NotificationClosed it causes
        // finds no entry and sends no dismissal.
        shown_.erase(id);
        serverIds_.erase(it);
        if (bus_) {
            g_dbus_connection_call(bus_.get(), kServerName, kServerPath, kServerName,
                                   "CloseNotification", g_variant_new("(u)", id), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        }
    }
}

void DesktopUserNotificationCenter::onSignal(const char* sender, const char* signal,
                                             GVariant* parameters) {
    {
        std::lock_guard lock(ownerMutex_);
        // Signals are subscribed from any sender; only those from the current owner of the server
        // name are handled.
        if (owner_.empty() || g_strcmp0(sender, owner_.c_str()) != 0) return;
    }
    std::uint32_t id = 0;
    if (g_strcmp0(signal, "NotificationClosed") == 0) {
        // Parameters of another type are ignored before g_variant_get reads them with a fixed
        // format.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        std::uint32_t reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        auto it = shown_.find(id);
        if (it == shown_.end()) return;
        const std::string identifier = it->second.identifier;
        serverIds_.erase(identifier);
        shown_.erase(it);
        if (reason == kDismissedByUser) {
            respond(identifier, std::string(kNotificationDismissActionIdentifier), std::nullopt);
        }
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    const Shown shown = it->second;
    // Answered: a NotificationClosed that may follow is not a dismissal.
    shown_.erase(it);
    serverIds_.erase(shown.identifier);
    if (g_strcmp0(signal, "NotificationReplied") == 0) {
        // The entry is already erased, so a reply to a notification without a reply action is
        // simply dropped.
        if (shown.replyAction.empty()) return;
        respond(shown.identifier, shown.replyAction, std::string(text ? text : ""));
    } else if (g_strcmp0(signal, "ActionInvoked") == 0) {
        const std::string key = text ? text : "";
        if (key == kDefaultAction) {
            respond(shown.identifier, std::string(kNotificationDefaultActionIdentifier),
                    std::nullopt);
        } else if (key != kInlineReply) {
            respond(shown.identifier, key, std::nullopt);
        }
    }
}

// Works on the delivered entry for the identifier. A dismissal without the category's
// CustomDismissAction option only drops the entry; the default action always reaches the delegate;
// any other action only if the category offers it. A text-input action always gets text (empty
// when none came) and others get none. The entry is removed and the delegate told after mutex_ is
// released.
void DesktopUserNotificationCenter::respond(const std::string& identifier,
                                            const std::string& action,
                                            std::optional<std::string> text) {
    NotificationResponse response;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(delivered_.begin(), delivered_.end(),
                               [&](const auto& n) { return n.request.identifier == identifier; });
        if (it == delivered_.end()) return;
        const auto category = categoryWithIdentifier(it->request.content.categoryIdentifier);
        if (action == kNotificationDismissActionIdentifier) {
            if (!category ||
                !(category->options & NotificationCategoryOption::CustomDismissAction)) {
                delivered_.erase(it);
                return;
            }
        } else if (action != kNotificationDefaultActionIdentifier) {
            // Only the actions this notification offered.
            const bool offered =
                category &&
                std::any_of(category->actions.begin(), category->actions.end(),
                            [&](const NotificationAction& a) { return a.identifier == action; });
            if (!offered) return;
            const auto& textInput =
                std::find_if(category->actions.begin(), category->actions.end(),
                             [&](const auto& a) { return a.identifier == action; })
                    ->textInput;
            if (textInput && !text) text = std::string();
            if (!textInput) text.reset();
        }
        response = {*it, action, std::move(text)};
        delivered_.erase(it);
    }
    respondToDelegate(response, [] {});
}

}  // namespace brv::platform::gtk
