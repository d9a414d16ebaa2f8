#pragma once
// The host's application delegate: builds the window, shows the host controller and forwards URLs
// handed to the application to the plug-ins.
#include <memory>

#include "Platform/Application.h"
#include "Platform/Window.h"

namespace brv {

class BRVViewController;

class BRVAppDelegate : public platform::ApplicationDelegate {
public:
    BRVAppDelegate();
    ~BRVAppDelegate() override;

    bool didFinishLaunchingWithOptions(const platform::LaunchOptions& options) override;
    bool openURL(const std::optional<std::string>& url,
                 const std::optional<std::string>& sourceApplication,
                 const std::any& annotation) override;
    unsigned supportedInterfaceOrientationsForWindow(platform::Window* window) override;
    void applicationDidReceiveMemoryWarning() override;

    platform::Window* window() const override { return window_.get(); }
    const std::shared_ptr<BRVViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<BRVViewController> controller) {
        viewController_ = std::move(controller);
    }

private:
    // Declared in this order so that the controller goes before the window that shows it.
    std::unique_ptr<platform::Window> window_;
    std::shared_ptr<BRVViewController> viewController_;
};

}  // namespace brv
