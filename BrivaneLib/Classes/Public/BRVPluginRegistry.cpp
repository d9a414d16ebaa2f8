/*
 * Keeps one host controller's plug-ins in two maps: lower-cased service names to class names, and
 * class names to live instances. getCommandInstance resolves a service name through both, creating
 * and registering an instance through the shared factory table when none lives yet. Registration
 * binds the plug-in to the registry's controller and command delegate before its initialize hook
 * runs, so the hook already sees them.
 */
#include "BRVPluginRegistry.h"

#include "BRVCommandDelegate.h"
#include "BRVPlugin.h"
#include "BRVPreferences.h"
#include "BRVWebViewEngineProtocol.h"
#include "Platform/Log.h"

namespace brv {

BRVPluginRegistry::BRVPluginRegistry(std::weak_ptr<BRVViewController> viewController)
    : viewController_(std::move(viewController)) {}

void BRVPluginRegistry::reset(PluginsMap pluginsMap) {
    pluginsMap_ = std::move(pluginsMap);
    // Dropping the held pointers is the only teardown here; no dispose hook is called.
    pluginObjects_.clear();
    pluginObjects_.reserve(20);
}

void BRVPluginRegistry::bind(BRVPlugin& plugin) const {
    plugin.setViewController(viewController_);
    plugin.setCommandDelegate(commandDelegate_);
}

void BRVPluginRegistry::registerPlugin(const std::shared_ptr<BRVPlugin>& plugin,
                                       const std::string& className) {
    bind(*plugin);
    // A second plug-in under the same class name replaces the first.
    pluginObjects_[className] = plugin;
    plugin->pluginInitialize();
}

void BRVPluginRegistry::registerPluginWithPluginName(const std::shared_ptr<BRVPlugin>& plugin,
                                                     const std::string& pluginName) {
    bind(*plugin);
    const std::string className = plugin->className();
    pluginObjects_[className] = plugin;
    // Lower-cased to match getCommandInstance's lookup; the class comes from the plug-in, not the
    // caller.
    pluginsMap_[brv_lowercase(pluginName)] = className;
    plugin->pluginInitialize();
}

std::shared_ptr<BRVPlugin> BRVPluginRegistry::getCommandInstance(const std::string& pluginName) {
    auto mapped = pluginsMap_.find(brv_lowercase(pluginName));
    if (mapped == pluginsMap_.end()) return nullptr;
    const std::string className = mapped->second;
    // Returning the cached instance is what keeps each class to one instance.
    if (auto it = pluginObjects_.find(className); it != pluginObjects_.end()) return it->second;
    // Created with the registry's current engine; if none was set, the plug-in gets an empty weak
    // pointer.
    auto plugin = BRVPluginFactories::shared().create(className, webViewEngine_);
    if (!plugin) {
        platform::logf("BRVPlugin class {} (pluginName: {}) does not exist.", className,
                       pluginName);
        return nullptr;
    }
    registerPlugin(plugin, className);
    return plugin;
}

std::vector<std::shared_ptr<BRVPlugin>> BRVPluginRegistry::snapshot() const {
    std::vector<std::shared_ptr<BRVPlugin>> plugins;
    plugins.reserve(pluginObjects_.size());
    // A copy, so callers can iterate while getCommandInstance inserts into the live map.
    for (const auto& entry : pluginObjects_) plugins.push_back(entry.second);
    return plugins;
}

void BRVPluginRegistry::disposeAll() {
    // Visits plug-ins in the unordered map's order, which is unspecified.
    for (auto& [name, plugin] : pluginObjects_) plugin->dispose();
}

}  // namespace brv
