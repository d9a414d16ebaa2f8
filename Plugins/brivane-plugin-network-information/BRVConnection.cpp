/*
 * Keeps the current connection type and pushes it to the page. pluginInitialize resets the type to
 * "none", creates the reachability source, reads the first type and starts the source's notifier,
 * then registers observers: reachability and radio-technology changes lead to updateReachability,
 * going to the background stops the notifier, and coming back restarts it and reads the type
 * again. Every result goes to the callback id of the last getConnectionInfo request, with the
 * callback kept so later changes reach it too. The mutex guards the type and the source pointer,
 * which both the observers and the page's requests read.
 */
#include "BRVConnection.h"

#include "BRVPluginResult.h"
#include "Platform/Application.h"
#include "Platform/Platform.h"

namespace brv {
using platform::RadioAccessTechnology;

// Removing every observer for this object here stops the centre from calling the lambdas
// registered below, which capture this.
BRVConnection::~BRVConnection() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void BRVConnection::registerClass() {
    BRVPluginFactories::shared().add<BRVConnection>("BRVConnection");
}

// The table is built on the first call and then shared by every instance; "getConnectionInfo" is
// the only action the page can call.
const BRVPluginActions& BRVConnection::actions() const {
    static const BRVPluginActions table =
        BRVPluginActions().add("getConnectionInfo", &BRVConnection::getConnectionInfo);
    return table;
}

void BRVConnection::pluginInitialize() {
    // Reset before the source is created, so a platform that gives no reachability reports "none".
    setConnectionType("none");
    {
        std::lock_guard lock(mutex_);
        // Assigned under the lock because internetReach() reads the pointer from the observers and
        // actions.
        internetReach_ = BRVReachability::reachabilityForInternetConnection();
    }
    // Without a reachability source there is nothing to watch: the type stays "none".
    if (BRVReachability* reach = internetReach()) {
        setConnectionType(w3cConnectionTypeFor(*reach));
        reach->startNotifier();
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // updateConnectionType acts only when the notification's object is a BRVReachability*, which
    // is what BRVReachability::reachabilityCallback posts.
    center.addObserver(this, kReachabilityChangedNotification, nullptr,
                       [this](const platform::Notification& n) { updateConnectionType(n); });
    // A radio change, such as 3G to LTE, can leave the reachability flags unchanged, so the type
    // is read again from this plug-in's own source.
    center.addObserver(this, std::string(platform::kRadioAccessTechnologyDidChangeNotification),
                       nullptr, [this](const platform::Notification&) {
                           // Nothing to re-read without a reachability source.
                           if (BRVReachability* reach = internetReach()) updateReachability(reach);
                       });
    center.addObserver(this, std::string(platform::kApplicationDidEnterBackgroundNotification),
                       nullptr, [this](const platform::Notification&) { onPause(); });
    center.addObserver(this, std::string(platform::kApplicationWillEnterForegroundNotification),
                       nullptr, [this](const platform::Notification&) { onResume(); });
}

void BRVConnection::getConnectionInfo(const BRVCommandPtr& command) {
    // Only the latest request's callback id is kept, so an earlier request's callback gets no
    // further changes.
    callbackId_ = command->callbackId();
    sendPluginResult();
}

void BRVConnection::sendPluginResult() {
    auto result =
        BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus::Ok, connectionType());
    // Keeping the callback lets each later change reach the same page callback.
    result->setKeepCallbackAsBool(true);
    if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId_);
}

// For example, cellular with no connection required and radio LTE gives "4g", and with no radio
// reading it gives "cellular". Wi-Fi or cellular that needs a connection gives "none".
std::string BRVConnection::w3cConnectionTypeFor(const BRVReachability& reachability) {
    switch (reachability.currentReachabilityStatus()) {
        case NetworkStatus::ViaWiFi:
            return reachability.connectionRequired() ? "none" : "wifi";
        case NetworkStatus::ViaCellular: {
            if (reachability.connectionRequired()) return "none";
            auto radio = platform::shared().networkInfo().currentRadioAccessTechnology();
            if (!radio) return "cellular";
            switch (*radio) {
                case RadioAccessTechnology::GPRS:
                case RadioAccessTechnology::Edge:
                    return "2g";
                case RadioAccessTechnology::WCDMA:
                case RadioAccessTechnology::HSDPA:
                case RadioAccessTechnology::HSUPA:
                case RadioAccessTechnology::CDMA1x:
                case RadioAccessTechnology::CDMAEVDORev0:
                case RadioAccessTechnology::CDMAEVDORevA:
                case RadioAccessTechnology::CDMAEVDORevB:
                case RadioAccessTechnology::eHRPD:
                    return "3g";
                case RadioAccessTechnology::LTE:
                    return "4g";
                default:
                    return "cellular";
            }
        }
        case NetworkStatus::Unreachable:
            return "none";
    }
    // Reached only when the status holds a value outside the three enumerators.
    return "unknown";
}

// True only for the four cellular strings; "wifi", "none" and "unknown" are false.
bool BRVConnection::isCellularConnection(const std::string& theConnectionType) {
    return theConnectionType == "2g" || theConnectionType == "3g" || theConnectionType == "4g" ||
           theConnectionType == "cellular";
}

// A null source skips the comparison and always sends the stored type. A non-null source sends
// only on a change: "wifi" to "4g" sends, but "wifi" to "wifi" sends nothing.
void BRVConnection::updateReachability(BRVReachability* reachability) {
    if (reachability) {
        std::string type = w3cConnectionTypeFor(*reachability);
        if (type == connectionType()) return;
        setConnectionType(std::move(type));
    }
    sendPluginResult();
}

void BRVConnection::updateConnectionType(const platform::Notification& notification) {
    // any_cast on a pointer yields null unless the object holds exactly a BRVReachability*, so a
    // notification carrying anything else is ignored.
    if (const auto* reachability = std::any_cast<BRVReachability*>(&notification.object)) {
        updateReachability(*reachability);
    }
}

void BRVConnection::onPause() {
    // Changes that happen while the notifier is stopped are never reported; onResume reads the
    // type again to catch up.
    if (BRVReachability* reach = internetReach()) reach->stopNotifier();
}

void BRVConnection::onResume() {
    BRVReachability* reach = internetReach();
    if (!reach) return;
    reach->startNotifier();
    // Sends only if the type changed while the application was in the background.
    updateReachability(reach);
}

std::string BRVConnection::connectionType() const {
    std::lock_guard lock(mutex_);
    return connectionType_;
}

void BRVConnection::setConnectionType(std::string type) {
    std::lock_guard lock(mutex_);
    connectionType_ = std::move(type);
}

// The raw pointer outlives the lock. It stays valid while internetReach_ keeps its object, and
// only pluginInitialize assigns it.
BRVReachability* BRVConnection::internetReach() const {
    std::lock_guard lock(mutex_);
    return internetReach_.get();
}

}  // namespace brv
