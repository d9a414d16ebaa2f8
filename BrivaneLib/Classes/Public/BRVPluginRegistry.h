#pragma once
// The live plug-ins of one host controller: service names (lower-cased) map to class names, and
// each class has at most one instance, created on first use and never removed. Plug-ins are bound
// to the controller, its command delegate and its web view engine when they are registered.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace brv {

class BRVCommandDelegate;
class BRVPlugin;
class BRVViewController;
class BRVWebViewEngineProtocol;

class BRVPluginRegistry {
public:
    using PluginsMap = std::map<std::string, std::string, std::less<>>;

    explicit BRVPluginRegistry(std::weak_ptr<BRVViewController> viewController);
    BRVPluginRegistry(const BRVPluginRegistry&) = delete;
    BRVPluginRegistry& operator=(const BRVPluginRegistry&) = delete;

    // A fresh service map from the configuration; forgets every live plug-in.
    void reset(PluginsMap pluginsMap);

    void registerPlugin(const std::shared_ptr<BRVPlugin>& plugin, const std::string& className);
    // Registers under the plug-in's own class name and maps the service name to it.
    void registerPluginWithPluginName(const std::shared_ptr<BRVPlugin>& plugin,
                                      const std::string& pluginName);
    // The plug-in serving a service (any letter case), created when it does not live yet; none
    // (logged) when the service or its class is unknown.
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& pluginName);

    void setCommandDelegate(std::weak_ptr<BRVCommandDelegate> delegate) {
        commandDelegate_ = std::move(delegate);
    }
    std::shared_ptr<BRVCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    // The engine new plug-ins are created with and the queue evaluates in.
    std::shared_ptr<BRVWebViewEngineProtocol> webViewEngine() const {
        return webViewEngine_.lock();
    }
    void setWebViewEngine(std::weak_ptr<BRVWebViewEngineProtocol> engine) {
        webViewEngine_ = std::move(engine);
    }

    // The controller that owns the registry and every plug-in in it.
    std::shared_ptr<BRVViewController> viewController() const { return viewController_.lock(); }

    const std::unordered_map<std::string, std::shared_ptr<BRVPlugin>>& pluginObjects() const {
        return pluginObjects_;
    }
    const PluginsMap& pluginsMap() const { return pluginsMap_; }
    // The live plug-ins at this moment: a plug-in asked while iterating may create others.
    std::vector<std::shared_ptr<BRVPlugin>> snapshot() const;
    // Calls every live plug-in's dispose hook.
    void disposeAll();

private:
    void bind(BRVPlugin& plugin) const;

    std::weak_ptr<BRVViewController> viewController_;
    std::weak_ptr<BRVCommandDelegate> commandDelegate_;
    std::weak_ptr<BRVWebViewEngineProtocol> webViewEngine_;
    std::unordered_map<std::string, std::shared_ptr<BRVPlugin>> pluginObjects_;
    PluginsMap pluginsMap_;
};

}  // namespace brv
