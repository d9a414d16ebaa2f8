#include "PluginClasses.h"

#include "BRVDevice.h"
#include "BRVIntentAndNavigationFilter.h"
#include "BRVPlugin.h"
#include "BRVUIWebViewEngine.h"

namespace brv {

void registerPluginClasses() {
    BRVUIWebViewEngine::registerClass();
    BRVIntentAndNavigationFilter::registerClass();
    BRVPluginFactories::shared().add<BRVDevice>("BRVDevice");
}

}  // namespace brv
