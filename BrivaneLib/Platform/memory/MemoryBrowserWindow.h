#pragma once
// The memory backend's browser window: a scripted web view and a record of what was asked.
#include <memory>

#include "../BrowserWindow.h"
#include "ScriptedWebView.h"

namespace brv::platform::memory {

class MemoryBrowserWindow : public BrowserWindow {
public:
    MemoryBrowserWindow(Size size, std::unique_ptr<WebView> webView)
        : BrowserWindow(size), webView_(std::move(webView)) {}

    ScriptedWebView& webView() override { return static_cast<ScriptedWebView&>(*webView_); }
    int presentations() const { return presentations_; }
    int dismissals() const { return dismissals_; }

    // The user presses a button.
    void pressClose() {
        if (delegate()) delegate()->closeButtonPressed();
    }

protected:
    void presentImpl() override { ++presentations_; }
    void dismissImpl() override { ++dismissals_; }

private:
    std::unique_ptr<WebView> webView_;
    int presentations_ = 0;
    int dismissals_ = 0;
};

}  // namespace brv::platform::memory
