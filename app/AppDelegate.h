#pragma once
// The application's delegate: chooses MainViewController as host controller; its push part
// receives push messages for the page.
#include "BRVAppDelegate.h"
#include "FirebaseMessagingAppDelegate.h"

namespace brv {

class AppDelegate : public BRVAppDelegate {
public:
    bool didFinishLaunchingWithOptions(const platform::LaunchOptions& options) override;

    FirebaseMessagingAppDelegate& pushMessaging() { return pushMessaging_; }

private:
    FirebaseMessagingAppDelegate pushMessaging_{[this] { return viewController(); }};
};

}  // namespace brv
