/*
 * Shared helpers for the GTK end-to-end tests: a driver that iterates GLib's default main context
 * until a condition holds or a deadline passes, a delegate that records web view load events as
 * text, loopback port helpers, and the GtkTest fixture. The fixture writes a minimal bundle,
 * installs a GTK platform for the test, and builds a window, root view and web view on demand. On
 * teardown it releases them in reverse order, drains the main queue and uninstalls the platform,
 * after first saving a screenshot and the log when the test failed.
 */
#include "GtkTestSupport.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "Platform/GLibPtr.h"
#include "Platform/MainQueue.h"
#include "Platform/gtk/SourceId.h"

namespace brv::test {
namespace fs = std::filesystem;
using namespace platform;

// Each pass adds a timeout of the time left plus 1 ms, so the blocking iteration wakes by the
// deadline even when nothing else happens. For example, with 40 ms left the timer is 41 ms.
bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The condition is checked before the deadline, so a condition that already holds returns
        // true even with a zero bound.
        if (left.count() <= 0) return false;
        bool expired = false;
        gtk::SourceId wake(g_timeout_add(
            static_cast<guint>(left.count()) + 1,
            +[](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired));
        g_main_context_iteration(nullptr, TRUE);
        // When the timer ran, its callback has already removed the source, and only then is wake
        // told finished().
        if (expired) wake.finished();
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    // The bound is one second longer than the duration, so runUntil's deadline never comes before
    // end.
    runUntil([&] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

std::string fileURL(const fs::path& path) {
    platform::GCharPtr uri(g_filename_to_uri(fs::absolute(path).c_str(), nullptr, nullptr));
    // Returns an empty string when the path cannot be turned into a URI.
    return uri ? std::string(uri.get()) : std::string();
}

bool RecordingDelegate::shouldStartLoad(WebView&, const URLRequest& request, NavigationType type) {
    events.push_back(fmt::format("should {} {}", request.url, static_cast<int>(type)));
    if (onEvent) onEvent(events.back());
    // With refuseContaining empty every load is allowed; otherwise any URL containing it is
    // refused.
    return refuseContaining.empty() || request.url.find(refuseContaining) == std::string::npos;
}

void RecordingDelegate::didStartLoad(WebView&) {
    events.emplace_back("start");
    if (onEvent) onEvent(events.back());
}

void RecordingDelegate::didFinishLoad(WebView&) {
    events.emplace_back("finish");
    ++finishes;
    if (onEvent) onEvent(events.back());
}

void RecordingDelegate::didFailLoad(WebView&, const WebError& error) {
    events.push_back(fmt::format("fail {}", error.code));
    errors.push_back(error);
    ++failures;
    if (onEvent) onEvent(events.back());
}

void RecordingDelegate::clear() {
    events.clear();
    errors.clear();
    finishes = failures = 0;
}

// Binding port 0 on loopback lets the kernel pick a port, which is then closed without listening.
// If bind fails, a test failure is recorded and the returned port is 0.
int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "no free port";
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// Connections are queued in a backlog of 16, but the shown code never accepts or answers them, so
// requests to url() get no reply.
SilentServer::SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
    }
    port_ = ntohs(addr.sin_port);
}

SilentServer::~SilentServer() {
    close(fd_);
}

std::string SilentServer::url() const {
    return fmt::format("http://127.0.0.1:{}/slow", port_);
}

void GtkTest::SetUp() {
    // The bundle files are written before the platform is created, since the platform is created
    // from the bundle path.
    bundle_.write("Info.plist", infoPlist(""));
    bundle_.write("config.xml", "<widget/>");
    auto created = gtk::GtkPlatform::create(bundle_.path(), home_.path());
    ASSERT_TRUE(created) << "no display";
    // A raw pointer is kept before ownership moves into install.
    platform_ = created.get();
    platform::install(std::move(created));
}

void GtkTest::TearDown() {
    // The screenshot is taken only when the window is still visible, and it is written to the
    // artifacts folder as suite.test.png.
    if (HasFailure()) {
        // Keep a picture of what the window showed, and say what was logged.
        if (window_ && window_->visible()) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            fs::path dir = BRIVANE_E2E_ARTIFACTS;
            fs::create_directories(dir);
            fs::path file = dir / fmt::format("{}.{}.png", info->test_suite_name(), info->name());
            if (window_->writeScreenshotWithin(file, 1s))
                std::cerr << "screenshot: " << file << "\n";
        }
        for (const auto& line : log_.lines()) std::cerr << "log: " << line << "\n";
    }
    // Views are released in reverse of the order they were built. Queued main-queue work then runs
    // while the platform is still installed.
    webView_.reset();
    root_.reset();
    window_.reset();
    MainQueue::runUntilIdle();
    platform::install(nullptr);
}

std::string GtkTest::pageURL(const std::string& name) const {
    return fileURL(bundle_.path() / "www" / name);
}

gtk::GtkWebView& GtkTest::showWebView() {
    const Rect frame{0, 0, 400, 300};
    window_.reset(static_cast<gtk::GtkAppWindow*>(platform().createWindow(frame).release()));
    root_ = platform().createView(frame);
    webView_.reset(static_cast<gtk::GtkWebView*>(platform().createWebView(frame).release()));
    // With delegate_ set, every load is recorded for loadPage and the tests.
    webView_->setDelegate(&delegate_);
    root_->addSubview(*webView_);
    window_->addSubview(*root_);
    window_->makeKeyAndVisible();
    return *webView_;
}

bool GtkTest::loadPage(const std::string& name) {
    // Clearing first makes ended() reflect this load only. The method returns false if the load
    // does not end within runUntil's default bound.
    delegate_.clear();
    webView_->loadRequest(URLRequest{pageURL(name)});
    return runUntil([&] { return delegate_.ended(); });
}

}  // namespace brv::test
