#pragma once
// Lets the page write lines to the native log: "logLevel" with a level and a message.
#include "BRVPlugin.h"

namespace brv {

class BRVLogger : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVLogger"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    // Arguments: level, message. Level "LOG" writes the message alone. Sends no result.
    void logLevel(const BRVCommandPtr& command);
};

}  // namespace brv
