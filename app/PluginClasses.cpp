#include "PluginClasses.h"

#include "BRVUIWebViewEngine.h"

namespace brv {

void registerPluginClasses() { BRVUIWebViewEngine::registerClass(); }

}  // namespace brv
