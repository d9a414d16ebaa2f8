#include "PluginClasses.h"

#include "BRVDevice.h"
#include "BRVFile.h"
#include "BRVGestureHandler.h"
#include "BRVHandleOpenURL.h"
#include "BRVInAppBrowser.h"
#include "BRVIntentAndNavigationFilter.h"
#include "BRVLocalStorage.h"
#include "BRVLogger.h"
#include "BRVPlugin.h"
#include "BRVUIWebViewEngine.h"
#include "FileOpener2.h"
#include "FirebaseMessagingPlugin.h"
#include "ZNTBadge.h"
#include "ZNTLocalNotification.h"

namespace brv {

void registerPluginClasses() {
    BRVUIWebViewEngine::registerClass();
    BRVIntentAndNavigationFilter::registerClass();
    BRVLocalStorage::registerClass();
    BRVHandleOpenURL::registerClass();
    BRVGestureHandler::registerClass();
    BRVLogger::registerClass();
    BRVPluginFactories::shared().add<BRVDevice>("BRVDevice");
    BRVInAppBrowser::registerClass();
    FileOpener2::registerClass();
    BRVPluginFactories::shared().add<BRVFile>("BRVFile");
    ZNTLocalNotification::registerClass();
    ZNTBadge::registerClass();
    FirebaseMessagingPlugin::registerClass();
}

}  // namespace brv
