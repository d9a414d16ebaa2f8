/*
 * Serves the page's badge actions: a JSON configuration kept in the defaults under kConfigKey, the
 * application's icon badge number, and the badge permission. Configuration work runs on the
 * command delegate's background runner, while badge reads and writes run on the main queue.
 * Permission goes through the user-notification centre's callbacks. Every deferred job holds only
 * a weak pointer to the plug-in, so a job that runs after the plug-in is gone sends nothing.
 * Results reach the page only while a command delegate exists.
 */
#include "ZNTBadge.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "Platform/Application.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/UserNotificationCenter.h"

namespace brv {
namespace json = boost::json;

ZNTBadge::ZNTBadge(std::weak_ptr<BRVWebViewEngineProtocol> engine) : BRVPlugin(std::move(engine)) {}

void ZNTBadge::registerClass() {
    BRVPluginFactories::shared().add<ZNTBadge>("ZNTBadge");
}

const BRVPluginActions& ZNTBadge::actions() const {
    static const BRVPluginActions table = BRVPluginActions()
                                              .add<ZNTBadge>("load", &ZNTBadge::load)
                                              .add<ZNTBadge>("save", &ZNTBadge::save)
                                              .add<ZNTBadge>("clear", &ZNTBadge::clear)
                                              .add<ZNTBadge>("set", &ZNTBadge::set)
                                              .add<ZNTBadge>("get", &ZNTBadge::get)
                                              .add<ZNTBadge>("check", &ZNTBadge::check)
                                              .add<ZNTBadge>("request", &ZNTBadge::request);
    return table;
}

platform::Application& ZNTBadge::app() {
    return platform::shared().application();
}

platform::Defaults& ZNTBadge::settings() {
    return platform::shared().defaults();
}

void ZNTBadge::send(BRVPluginResultPtr result, const std::optional<std::string>& callbackId) {
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(std::move(result), callbackId);
}

void ZNTBadge::sendPluginResultMessageAsBool(PluginResultStatus status, bool value,
                                             const std::optional<std::string>& callbackId) {
    send(BRVPluginResult::resultWithStatusMessageAsBool(status, value), callbackId);
}

void ZNTBadge::sendPluginResultMessageAsLong(PluginResultStatus status, long value,
                                             const std::optional<std::string>& callbackId) {
    // The number is sent as a double result; any int32 badge number fits a double exactly.
    send(BRVPluginResult::resultWithStatusMessageAsDouble(status, static_cast<double>(value)),
         callbackId);
}

// --- the configuration object ---

void ZNTBadge::inBackground(std::function<void(ZNTBadge&)> job) {
    auto delegate = commandDelegate();
    // Without a delegate the job is dropped, and the page gets no reply.
    if (!delegate) return;
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    delegate->runInBackground([weak, job = std::move(job)] {
        if (auto self = weak.lock()) job(static_cast<ZNTBadge&>(*self));
    });
}

void ZNTBadge::load(const BRVCommandPtr& command) {
    inBackground([command](ZNTBadge& self) {
        json::value config;
        if (auto text = self.settings().stringForKey(kConfigKey)) {
            boost::system::error_code ec;
            config = json::parse(*text, ec);
            // Stored text that does not parse is logged and replaced by null, so the page gets no
            // payload, just as when nothing is stored.
            if (ec) {
                platform::logf("Badge: the stored configuration is not JSON ({}); ignored",
                               ec.message());
                config = nullptr;
            }
        }
        // A null (nothing stored, or a null saved) goes out as no payload.
        self.send(std::make_shared<BRVPluginResult>(PluginResultStatus::Ok, std::move(config)),
                  command->callbackId());
    });
}

void ZNTBadge::save(const BRVCommandPtr& command) {
    inBackground([command](ZNTBadge& self) {
        const BRVValue* config = command->argumentAtIndex(0);
        auto& store = self.settings();
        // A missing argument or a byte argument removes the key, so the next load answers with no
        // payload.
        if (!config || config->isBytes()) {
            store.removeObject(kConfigKey);
        } else {
            // The value is stored as its serialized JSON text, the form load parses back; for
            // example, an object {"a":1} is stored as the string {"a":1}.
            store.setObject(kConfigKey, json::string(json::serialize(config->json())));
        }
        // Written at once: the page gets no confirmation, so nothing may wait for a clean exit.
        store.flush();
    });
}

// --- the number ---

void ZNTBadge::setBadgeOnMain(std::int32_t number, const std::optional<std::string>& callbackId) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    platform::MainQueue::async([weak, number, callbackId] {
        // If the plug-in is gone, the lock gives null and the cast keeps it null, so the job stops
        // here.
        auto self = std::static_pointer_cast<ZNTBadge>(weak.lock());
        if (!self) return;
        self->app().setIconBadgeNumber(number);
        // The reply carries the number that was requested, not one read back from the application.
        self->sendPluginResultMessageAsLong(PluginResultStatus::Ok, number, callbackId);
    });
}

void ZNTBadge::clear(const BRVCommandPtr& command) {
    setBadgeOnMain(0, command->callbackId());
}

void ZNTBadge::set(const BRVCommandPtr& command) {
    // Read now, so the number set is the one the page sent.
    const BRVValue* argument = command->argumentAtIndex(0);
    // A missing argument, or one that asInteger cannot give as an int32, is answered with an
    // error, and the badge is left as it was.
    const auto number = argument ? argument->asInteger<std::int32_t>() : std::nullopt;
    if (!number) {
        send(BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Error,
                                                              "The badge number is not a number"),
             command->callbackId());
        return;
    }
    setBadgeOnMain(*number, command->callbackId());
}

void ZNTBadge::get(const BRVCommandPtr& command) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    // The read happens on the main queue, where set and clear also write, so a get queued after a
    // set sees that set's number.
    platform::MainQueue::async([weak, command] {
        auto self = std::static_pointer_cast<ZNTBadge>(weak.lock());
        if (!self) return;
        self->sendPluginResultMessageAsLong(PluginResultStatus::Ok, self->app().iconBadgeNumber(),
                                            command->callbackId());
    });
}

// --- permission ---

void ZNTBadge::check(const BRVCommandPtr& command) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    platform::shared().userNotificationCenter().getNotificationSettings(
        [weak, command](platform::NotificationSettings settings) {
            auto self = std::static_pointer_cast<ZNTBadge>(weak.lock());
            if (!self) return;
            // Both conditions must hold; any other status, or a badge setting other than Enabled,
            // gives false.
            const bool allowed =
                settings.authorizationStatus == platform::AuthorizationStatus::Authorized &&
                settings.badgeSetting == platform::NotificationSetting::Enabled;
            self->sendPluginResultMessageAsBool(PluginResultStatus::Ok, allowed,
                                                command->callbackId());
        });
}

void ZNTBadge::request(const BRVCommandPtr& command) {
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    platform::shared().userNotificationCenter().requestAuthorization(
        platform::AuthorizationOption::Badge,
        [weak, command](const platform::Result<bool>& granted) {
            auto self = std::static_pointer_cast<ZNTBadge>(weak.lock());
            if (!self) return;
            self->sendPluginResultMessageAsBool(
                PluginResultStatus::Ok, granted.ok() && granted.value(), command->callbackId());
        });
}

}  // namespace brv
