/*
 * Answers the page's "getDeviceInfo" with a JSON object of device, system and framework
 * properties, which is always sent with an Ok status. The installation identifier is created on
 * first use and kept in the platform defaults, so later calls and later launches return the same
 * string.
 */
#include "BRVDevice.h"

#include "BRVCommandDelegate.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVPluginResult.h"
#include "BRVVersion.h"
#include "Platform/GLibPtr.h"
#include "Platform/Platform.h"

namespace brv {
namespace {
constexpr const char* kUUIDKey = "BRVUUID";
}  // namespace

const BRVPluginActions& BRVDevice::actions() const {
    // The action table is built once, on first use, and shared by all instances.
    static const BRVPluginActions table =
        BRVPluginActions().add("getDeviceInfo", &BRVDevice::getDeviceInfo);
    return table;
}

void BRVDevice::getDeviceInfo(const BRVCommandPtr& command) {
    auto result = BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus::Ok,
                                                                       deviceProperties());
    if (auto delegate = commandDelegate()) {
        // When the command has no callback id, an empty string is used.
        delegate->sendPluginResult(result, command->callbackId().value_or(""));
    }
}

boost::json::object BRVDevice::deviceProperties() {
    auto& application = platform::shared().application();
    boost::json::object properties;
    // The first and third entries name the vendor and platform the page-side API was made for;
    // pages test them as constants.
    properties["manufacturer"] = "Apple";
    properties["model"] = application.model();
    properties["platform"] = "iOS";
    properties["version"] = application.systemVersion();
    properties["uuid"] = uniqueAppInstanceIdentifier();
    properties["brivane"] = brivaneVersion();
    properties["isVirtual"] = isVirtual();
    return properties;
}

std::string BRVDevice::uniqueAppInstanceIdentifier() {
    auto& platform = platform::shared();
    auto& defaults = platform.defaults();
    // A stored value always wins, so the vendor identifier is read only on first use.
    if (auto stored = defaults.stringForKey(kUUIDKey)) return *stored;
    std::string uuid;
    if (auto vendor = platform.application().identifierForVendor()) {
        uuid = *vendor;
    } else {
        // This is the fallback when the application gives no vendor identifier. GLib's random UUID
        // is lowercase, so it is uppercased to keep the same letter case as other identifiers.
        platform::GCharPtr random(g_uuid_string_random());
        uuid = random.get();
        for (char& c : uuid) c = static_cast<char>(g_ascii_toupper(c));
    }
    // The value is flushed immediately so that it persists even if the application ends before the
    // defaults are saved on their own.
    defaults.setObject(kUUIDKey, boost::json::string(uuid));
    defaults.flush();
    return uuid;
}

std::string BRVDevice::brivaneVersion() {
    return brv_frameworkVersion();
}

}  // namespace brv
