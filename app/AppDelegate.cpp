/*
 * Gives the launch to the push part with a callback that installs MainViewController, then runs
 * the base launch; the push part's result is returned.
 */
#include "AppDelegate.h"

#include "MainViewController.h"

namespace brv {

bool AppDelegate::didFinishLaunchingWithOptions(const platform::LaunchOptions& options) {
    return pushMessaging_.didFinishLaunchingWithOptions(
        options, [this](const platform::LaunchOptions& launchOptions) {
            setViewController(BRVViewController::create<MainViewController>());
            return BRVAppDelegate::didFinishLaunchingWithOptions(launchOptions);
        });
}

}  // namespace brv
