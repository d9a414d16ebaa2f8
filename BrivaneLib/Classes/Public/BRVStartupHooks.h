#pragma once
// Steps that other classes add to the host controller's start sequence. They are registered
// explicitly at start-up (a plug-in class registers its hook with its factory), so the host names
// none of them.
#include <functional>
#include <map>
#include <string>

namespace brv {

class BRVViewController;

class BRVStartupHooks {
public:
    using Hook = std::function<void(BRVViewController& controller)>;

    // Runs once the configuration is read and before the web view exists: repairs of what the
    // web view reads as it starts. One hook per name; a later one replaces it.
    void addBeforeWebView(const std::string& name, Hook hook) {
        beforeWebView_[name] = std::move(hook);
    }
    void runBeforeWebView(BRVViewController& controller) const {
        for (const auto& [name, hook] : beforeWebView_) hook(controller);
    }
    void clear() { beforeWebView_.clear(); }

    static BRVStartupHooks& shared() {
        static BRVStartupHooks hooks;
        return hooks;
    }

private:
    std::map<std::string, Hook> beforeWebView_;
};

}  // namespace brv
