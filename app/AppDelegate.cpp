#include "AppDelegate.h"

#include "MainViewController.h"

namespace brv {

bool AppDelegate::didFinishLaunchingWithOptions(const platform::LaunchOptions& options) {
    setViewController(BRVViewController::create<MainViewController>());
    return BRVAppDelegate::didFinishLaunchingWithOptions(options);
}

}  // namespace brv
