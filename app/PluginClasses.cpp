/*
 * Registers every plug-in and web view engine class the program ships in the factory tables.
 * Program calls it after the platform is installed and before any extra classes. BRVDevice and
 * BRVFile are added straight to BRVPluginFactories under their class names, not through a
 * registerClass of their own.
 */
#include "PluginClasses.h"

#include "BRVCamera.h"
#include "BRVConnection.h"
#include "BRVDevice.h"
#include "BRVFile.h"
#include "BRVFileTransfer.h"
#include "BRVGestureHandler.h"
#include "BRVHandleOpenURL.h"
#include "BRVInAppBrowser.h"
#include "BRVIntentAndNavigationFilter.h"
#include "BRVLocalStorage.h"
#include "BRVLogger.h"
#include "BRVPlugin.h"
#include "BRVSplashScreen.h"
#include "BRVUIWebViewEngine.h"
#include "BRVWKWebViewEngine.h"
#include "FileOpener2.h"
#include "FirebaseMessagingPlugin.h"
#include "ZNTBackgroundMode.h"
#include "ZNTBadge.h"
#include "ZNTLocalNotification.h"

namespace brv {

void registerPluginClasses() {
    BRVUIWebViewEngine::registerClass();
    BRVWKWebViewEngine::registerClass();
    BRVIntentAndNavigationFilter::registerClass();
    BRVLocalStorage::registerClass();
    BRVHandleOpenURL::registerClass();
    BRVGestureHandler::registerClass();
    BRVLogger::registerClass();
    BRVPluginFactories::shared().add<BRVDevice>("BRVDevice");
    BRVInAppBrowser::registerClass();
    FileOpener2::registerClass();
    BRVPluginFactories::shared().add<BRVFile>("BRVFile");
    BRVFileTransfer::registerClass();
    ZNTLocalNotification::registerClass();
    BRVCamera::registerClass();
    // Network information, splash screen, background mode.
    BRVConnection::registerClass();
    BRVSplashScreen::registerClass();
    ZNTBackgroundMode::registerClass();
    ZNTBadge::registerClass();
    FirebaseMessagingPlugin::registerClass();
}

}  // namespace brv
