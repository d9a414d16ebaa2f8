/*
 * Forwards page log lines to the native log: the action table maps "logLevel" to a method that
 * turns its two arguments into text and writes them, prefixed by the level unless the level is
 * "LOG".
 */
#include "BRVLogger.h"

#include <boost/json/serialize.hpp>

#include "BRVInvokedUrlCommand.h"
#include "Platform/Log.h"

namespace brv {
namespace {

// An argument as log text: text as it is, any other value in its JSON form, nothing as empty.
std::string textOf(const BRVInvokedUrlCommand& command, std::size_t index) {
    const BRVValue* value = command.argumentAtIndex(index);
    if (!value) return {};
    if (auto text = value->asString()) return *text;
    // Byte arguments are logged by size only, so a 3-byte value gives "<3 bytes>", never its
    // content.
    if (value->isBytes()) return "<" + std::to_string(value->bytes().size()) + " bytes>";
    return boost::json::serialize(value->json());
}

}  // namespace

const BRVPluginActions& BRVLogger::actions() const {
    // The table is built once, on first call, and shared by every instance.
    static const BRVPluginActions table = [] {
        BRVPluginActions actions;
        actions.add("logLevel", &BRVLogger::logLevel);
        return actions;
    }();
    return table;
}

void BRVLogger::registerClass() {
    BRVPluginFactories::shared().add<BRVLogger>("BRVLogger");
}

void BRVLogger::logLevel(const BRVCommandPtr& command) {
    if (!command) return;
    const std::string level = textOf(*command, 0);
    const std::string message = textOf(*command, 1);
    if (level == "LOG") {
        platform::log(message);
    } else {
        platform::logf("{}: {}", level, message);
    }
}

}  // namespace brv
