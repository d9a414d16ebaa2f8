#pragma once
// What the host needs of a web view engine: loading, script evaluation and the view itself.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BRVPreferences.h"
#include "Platform/WebView.h"

namespace brv {

class BRVWebViewEngineProtocol {
public:
    virtual ~BRVWebViewEngineProtocol() = default;
    virtual void loadRequest(const platform::URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) = 0;
    // Runs the script in the page at once and returns the value of its last expression as text
    // (the empty text when it has none or fails). Main thread.
    virtual std::string evaluateJavaScript(const std::string& script) = 0;
    virtual std::optional<std::string> URL() const = 0;
    virtual bool canLoadRequest(const platform::URLRequest& request) const = 0;
    // Applies the bundle's settings to the web view, as the configuration the engine makes of them.
    virtual void updateSettings(const BRVPreferences& settings) = 0;
    virtual platform::WebView& engineWebView() = 0;

    // Engines that hand scripts to the page without waiting take them here, from any thread, and
    // send them out in the order given. `expression` is a script expression whose value is the text
    // of the commands then waiting in the page (as the bridge's native functions return it);
    // `wanted` is asked on the main thread just before the script goes out, and false drops it
    // (its page is gone). False: this engine evaluates synchronously, and the caller does so.
    // `parts` (only where pipelinesBytes()) are byte arrays the expression takes as bytes (see
    // platform::WebView::evaluateJavaScriptWithoutWaiting); they go and are dropped with it.
    using ScriptFilter = std::function<bool()>;
    virtual bool pipelineScript(std::string expression, ScriptFilter wanted,
                                std::vector<platform::BytePart> parts) {
        (void)expression;
        (void)wanted;
        (void)parts;
        return false;
    }
    // Whether pipelineScript takes byte parts.
    virtual bool pipelinesBytes() { return false; }
    // A plug-in result for the page, handed over like pipelineScript's expressions and kept in
    // order with them: the page runs the bridge's nativeCallback(callbackId, status, payload,
    // keepCallback, 0), the payload given here as JSON text. False as for pipelineScript.
    struct PipelinedCallback {
        std::string callbackId;
        int status = 0;
        std::string payloadJSON;
        bool keepCallback = false;
    };
    virtual bool pipelinesCallbacks() const { return false; }
    virtual bool pipelineCallback(PipelinedCallback callback, ScriptFilter wanted) {
        (void)callback;
        (void)wanted;
        return false;
    }
};

}  // namespace brv

#include <map>
#include <memory>

#include "Platform/Geometry.h"

namespace brv {

// Engine classes by name, filled explicitly at start-up.
class BRVWebViewEngineFactories {
public:
    using Factory = std::function<std::shared_ptr<BRVWebViewEngineProtocol>(platform::Rect frame)>;

    void add(const std::string& className, Factory factory) {
        factories_[className] = std::move(factory);
    }
    bool contains(const std::string& className) const { return factories_.count(className) > 0; }
    // Changes the configuration that engines of a class make from the bundle's settings: the hook
    // runs on each configuration after the engine made it, before the web view gets it. Hooks are
    // known by name (adding one again replaces it) and run in the order of their names. False,
    // and nothing kept, when no engine class of that name exists.
    using ConfigurationHook = std::function<void(platform::WebViewSettings&)>;
    bool wrapConfiguration(const std::string& className, const std::string& hookName,
                           ConfigurationHook hook) {
        if (!contains(className)) return false;
        configurationHooks_[className][hookName] = std::move(hook);
        return true;
    }
    platform::WebViewSettings configured(const std::string& className,
                                         platform::WebViewSettings configuration) const {
        if (auto it = configurationHooks_.find(className); it != configurationHooks_.end()) {
            for (const auto& [name, hook] : it->second) hook(configuration);
        }
        return configuration;
    }
    std::shared_ptr<BRVWebViewEngineProtocol> create(const std::string& className,
                                                     platform::Rect frame) const {
        auto it = factories_.find(className);
        return it == factories_.end() ? nullptr : it->second(frame);
    }
    // The engine a bundle asks for: its "BrivaneWebViewEngine" when that class is known and can
    // load the start page, else its "BrivaneDefaultWebViewEngine" (BRVUIWebViewEngine when not
    // set). The engine is none when the default class is not known either.
    struct Selection {
        std::shared_ptr<BRVWebViewEngineProtocol> engine;
        std::string wantedClass;
        std::string defaultClass;
    };
    Selection select(const BRVPreferences& settings, const std::optional<std::string>& startURL,
                     platform::Rect frame) const {
        Selection selection;
        selection.defaultClass = settings.brivaneSettingForKey("BrivaneDefaultWebViewEngine")
                                     .value_or("BRVUIWebViewEngine");
        selection.wantedClass =
            settings.brivaneSettingForKey("BrivaneWebViewEngine").value_or(selection.defaultClass);
        if (contains(selection.wantedClass)) {
            selection.engine = create(selection.wantedClass, frame);
            if (selection.engine &&
                selection.engine->canLoadRequest(platform::URLRequest{startURL.value_or("")})) {
                return selection;
            }
        }
        selection.engine = create(selection.defaultClass, frame);
        return selection;
    }
    static BRVWebViewEngineFactories& shared() {
        static BRVWebViewEngineFactories factories;
        return factories;
    }

private:
    std::map<std::string, Factory, std::less<>> factories_;
    std::map<std::string, std::map<std::string, ConfigurationHook>, std::less<>>
        configurationHooks_;
};

}  // namespace brv
