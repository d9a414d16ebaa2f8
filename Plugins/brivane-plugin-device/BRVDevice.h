#pragma once
// The page's "getDeviceInfo": fixed properties of the device, the system, the framework and this
// installation of the application.
#include <boost/json/object.hpp>

#include <string>

#include "BRVPlugin.h"

namespace brv {

class BRVDevice : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;

    std::string className() const override { return "BRVDevice"; }
    const BRVPluginActions& actions() const override;

    void getDeviceInfo(const BRVCommandPtr& command);
    boost::json::object deviceProperties();
    std::string uniqueAppInstanceIdentifier();
    static std::string brivaneVersion();
    bool isVirtual() const { return false; }
};

}  // namespace brv
