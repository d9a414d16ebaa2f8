#pragma once
// The application's delegate: chooses MainViewController as host controller.
#include "BRVAppDelegate.h"

namespace brv {

class AppDelegate : public BRVAppDelegate {
public:
    bool didFinishLaunchingWithOptions(const platform::LaunchOptions& options) override;
};

}  // namespace brv
