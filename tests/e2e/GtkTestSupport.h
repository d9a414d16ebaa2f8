#pragma once
// Shared pieces of the end-to-end tests of the gtk backend: a temporary bundle and home with the
// platform installed, waiting on conditions with a bound, a recording web view delegate, and
// small local servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Log.h"
#include "Platform/gtk/GtkAppWindow.h"
#include "Platform/gtk/GtkPlatform.h"
#include "Platform/gtk/GtkWebView.h"
#include "TestSupport.h"

namespace brv::test {

using namespace std::chrono_literals;

// Iterates the main context until the condition holds or the bound passes. True when it holds.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s);
// Iterates the main context for a while (only where the absence of an event is the point).
void runFor(std::chrono::milliseconds duration);

std::string fileURL(const std::filesystem::path& path);

// Records the web view callbacks as text: "should <url> <type>", "start", "finish", "fail <code>".
class RecordingDelegate : public platform::WebViewDelegate {
public:
    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                         platform::NavigationType type) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;

    // Navigations to URLs containing this are refused.
    std::string refuseContaining;
    // Runs after each event is recorded, with the event (a callback may evaluate scripts).
    std::function<void(const std::string&)> onEvent;
    std::vector<std::string> events;
    std::vector<platform::WebError> errors;
    int finishes = 0;
    int failures = 0;
    bool ended() const { return finishes + failures > 0; }
    void clear();
};

// A TCP port on 127.0.0.1 on which nothing listens.
int closedPort();

// Accepts connections on 127.0.0.1 (through the kernel's backlog) and never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::string url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};

// A bundle with pages in www/, a home, and a GtkPlatform installed over them.
class GtkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::gtk::GtkPlatform& platform() { return *platform_; }
    // A shown window of 400x300 with a web view filling it, the delegate set.
    platform::gtk::GtkWebView& showWebView();
    // Loads a page of www/ and waits until it finished (or failed).
    bool loadPage(const std::string& name);
    std::string pageURL(const std::string& name) const;

    TempDir bundle_;
    TempDir home_;
    platform::LogCapture log_;
    platform::gtk::GtkPlatform* platform_ = nullptr;
    std::unique_ptr<platform::gtk::GtkAppWindow> window_;
    std::unique_ptr<platform::View> root_;
    std::unique_ptr<platform::gtk::GtkWebView> webView_;
    RecordingDelegate delegate_;
};

}  // namespace brv::test
