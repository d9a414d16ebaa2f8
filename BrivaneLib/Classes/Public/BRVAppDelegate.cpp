/*
 * Sets the process-wide cookie policy and URL cache when constructed. At launch it builds a
 * screen-sized window whose root is the host controller. URLs handed to the application go to the
 * plug-ins as two notifications, and a memory warning empties the response cache.
 */
#include "BRVAppDelegate.h"

#include <boost/json/object.hpp>

#include "BRVHostNotifications.h"
#include "BRVViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Platform.h"

namespace brv {

BRVAppDelegate::BRVAppDelegate() {
    auto& platform = platform::shared();
    platform.setCookieAcceptPolicy(0);
    platform.setURLCache({8388608, 33554432, "nsurlcache"});
}

BRVAppDelegate::~BRVAppDelegate() = default;

bool BRVAppDelegate::didFinishLaunchingWithOptions(const platform::LaunchOptions&) {
    auto& platform = platform::shared();
    window_ = platform.createWindow(platform.application().screenBounds());
    window_->setAutoresizesSubviews(true);
    // A controller given through setViewController before launch is kept; one is created only when
    // none was set.
    if (!viewController_) viewController_ = BRVViewController::create();
    window_->setRootViewController(viewController_.get());
    window_->makeKeyAndVisible();
    return true;
}

bool BRVAppDelegate::openURL(const std::optional<std::string>& url,
                             const std::optional<std::string>& sourceApplication,
                             const std::any& annotation) {
    // Without a URL nothing is posted and the URL is reported as not handled.
    if (!url) return false;
    std::map<std::string, std::any> info{{"url", *url}};
    // The map holds only the entries that are present: a URL with no source application and an
    // empty annotation gives just "url".
    if (sourceApplication) info["sourceApplication"] = *sourceApplication;
    if (annotation.has_value()) info["annotation"] = annotation;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kBRVPluginHandleOpenURLNotification, nullptr, *url);
    // The first notification carries only the URL text; this one carries the whole map.
    center.post(kBRVPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, info);
    return true;
}

unsigned BRVAppDelegate::supportedInterfaceOrientationsForWindow(platform::Window*) {
    return 30;
}

void BRVAppDelegate::applicationDidReceiveMemoryWarning() {
    platform::shared().removeAllCachedResponses();
}

}  // namespace brv
