#pragma once
// A benchmark-only plug-in: "echo" answers with its first argument, bytes as bytes.
#include "BRVPlugin.h"

namespace brv {

class BRVEcho : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    std::string className() const override { return "BRVEcho"; }
    const BRVPluginActions& actions() const override;
    void echo(const BRVCommandPtr& command);
};

}  // namespace brv
