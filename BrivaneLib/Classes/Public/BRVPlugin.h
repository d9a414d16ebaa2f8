#pragma once
// The base of every native service the page can call. A plug-in declares its page actions in one
// table (action name -> member function) and is created by class name from a factory table filled
// explicitly at start-up.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "BRVCommandDelegate.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVPluginResult.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WebView.h"

namespace brv {

class BRVViewController;
class BRVWebViewEngineProtocol;

namespace platform {
class ApplicationDelegate;
}  // namespace platform

class BRVPlugin;

// A plug-in class's page actions.
class BRVPluginActions {
public:
    using Action = std::function<void(BRVPlugin&, const BRVCommandPtr&)>;

    template <typename P>
    BRVPluginActions& add(std::string name, void (P::*method)(const BRVCommandPtr&)) {
        actions_.emplace(std::move(name),
                         [method](BRVPlugin& plugin, const BRVCommandPtr& command) {
                             (static_cast<P&>(plugin).*method)(command);
                         });
        return *this;
    }
    const Action* find(const std::string& name) const {
        auto it = actions_.find(name);
        return it == actions_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Action, std::less<>> actions_;
};

class BRVPlugin : public std::enable_shared_from_this<BRVPlugin> {
public:
    // Plain construction: observes nothing and has no engine (the web view engine is built so).
    BRVPlugin();
    // Construction for a service plug-in: observes the host's life notifications.
    explicit BRVPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine);
    virtual ~BRVPlugin();
    BRVPlugin(const BRVPlugin&) = delete;
    BRVPlugin& operator=(const BRVPlugin&) = delete;

    // The class name the plug-in is registered under by registerPlugin(plugin, pluginName).
    virtual std::string className() const { return "BRVPlugin"; }
    // The page actions of this class; none by default.
    virtual const BRVPluginActions& actions() const;

    // Hooks.
    virtual void pluginInitialize() {}
    virtual void dispose();
    virtual void handleOpenURL(const platform::Notification& /*notification*/) {}
    virtual void handleOpenURLWithApplicationSourceAndAnnotation(
        const platform::Notification& /*notification*/) {}
    virtual void onAppTerminate() {}
    virtual void onMemoryWarning() {}
    virtual void onReset() {}
    // Asked by the navigation delegate before the web view loads a request; none means this
    // plug-in has no say.
    virtual std::optional<bool> shouldOverrideLoadWithRequest(
        const platform::URLRequest& /*request*/, platform::NavigationType /*type*/) {
        return std::nullopt;
    }

    platform::WebView* webView() const;
    platform::ApplicationDelegate* appDelegate() const;

    bool hasPendingOperation() const { return hasPendingOperation_; }
    void setHasPendingOperation(bool pending) { hasPendingOperation_ = pending; }
    std::shared_ptr<BRVWebViewEngineProtocol> webViewEngine() const {
        return webViewEngine_.lock();
    }
    std::shared_ptr<BRVViewController> viewController() const { return viewController_.lock(); }
    void setViewController(std::weak_ptr<BRVViewController> controller) {
        viewController_ = std::move(controller);
    }
    std::shared_ptr<BRVCommandDelegate> commandDelegate() const { return commandDelegate_.lock(); }
    void setCommandDelegate(std::weak_ptr<BRVCommandDelegate> delegate) {
        commandDelegate_ = std::move(delegate);
    }

private:
    bool hasPendingOperation_ = false;
    std::weak_ptr<BRVWebViewEngineProtocol> webViewEngine_;
    std::weak_ptr<BRVViewController> viewController_;
    std::weak_ptr<BRVCommandDelegate> commandDelegate_;
};

// Plug-in classes by name. Filled explicitly at start-up by the program (and by tests).
class BRVPluginFactories {
public:
    using Factory =
        std::function<std::shared_ptr<BRVPlugin>(std::weak_ptr<BRVWebViewEngineProtocol> engine)>;

    template <typename P>
    void add(const std::string& className) {
        factories_[className] = [](std::weak_ptr<BRVWebViewEngineProtocol> engine) {
            return std::make_shared<P>(std::move(engine));
        };
    }
    void add(const std::string& className, Factory factory) {
        factories_[className] = std::move(factory);
    }
    // None when no class of that name is known.
    std::shared_ptr<BRVPlugin> create(const std::string& className,
                                      std::weak_ptr<BRVWebViewEngineProtocol> engine) const;
    bool contains(const std::string& className) const { return factories_.count(className) > 0; }
    void clear() { factories_.clear(); }

    static BRVPluginFactories& shared();

private:
    std::map<std::string, Factory, std::less<>> factories_;
};

}  // namespace brv
