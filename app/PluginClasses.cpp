#include "PluginClasses.h"

#include "BRVIntentAndNavigationFilter.h"
#include "BRVUIWebViewEngine.h"

namespace brv {

void registerPluginClasses() {
    BRVUIWebViewEngine::registerClass();
    BRVIntentAndNavigationFilter::registerClass();
}

}  // namespace brv
