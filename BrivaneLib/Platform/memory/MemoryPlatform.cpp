/*
 * Builds the test platform from a fixture bundle and a home folder, and makes its views, windows,
 * web views, players and browser windows. Audio players and browser windows made here enter the
 * platform's records when built and leave them when destroyed. Each web view is handed a callback
 * that erases it from webViews_. run() plays a launch in a fixed order and reports any status
 * quit() stored.
 */
#include "MemoryPlatform.h"

#include <cstdio>
#include <cstdlib>

namespace brv::platform::memory {

// The delegate is set before its launch callback runs, and activation follows launching; a status
// stored by quit() before run() returns is reported, else 0.
int MemoryApplication::run(ApplicationDelegate& delegate, const LaunchOptions& options) {
    setDelegate(&delegate);
    delegate.didFinishLaunchingWithOptions(options);
    didBecomeActive();
    announceIconBadgeNumber();
    return exitStatus_.value_or(0);
}

// The notification centre keeps clock_, application_ and location_ by reference and reads the
// clock at once; they are declared before userNotifications_, so they are already built.
MemoryPlatform::MemoryPlatform(Bundle bundle, const std::filesystem::path& home)
    : Platform(std::move(bundle), home),
      userNotifications_(
          std::make_unique<MemoryUserNotificationCenter>(clock_, application_, location_)) {
    application_.keepIconBadgeNumberIn(defaults());
}

std::unique_ptr<MemoryPlatform> MemoryPlatform::create(const std::filesystem::path& bundle,
                                                       const std::filesystem::path& home) {
    auto opened = Bundle::open(bundle);
    // A bundle that cannot be opened prints its error and ends the process, so create() never
    // returns null.
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        std::abort();
    }
    return std::unique_ptr<MemoryPlatform>(new MemoryPlatform(std::move(*opened), home));
}

MemoryPlatform& MemoryPlatform::install(const std::filesystem::path& bundle,
                                        const std::filesystem::path& home) {
    auto platform = create(bundle, home);
    // The reference is taken before ownership moves into platform::install; moving a unique_ptr
    // leaves the object in place, so ref stays valid while it lives.
    auto& ref = *platform;
    platform::install(std::move(platform));
    return ref;
}

MemoryUserNotificationCenter& MemoryPlatform::userNotificationCenter() {
    return *userNotifications_;
}

std::unique_ptr<View> MemoryPlatform::createView(Rect frame) {
    return std::make_unique<View>(frame);
}

std::unique_ptr<ImageView> MemoryPlatform::createImageView(Rect frame) {
    return std::make_unique<ImageView>(frame);
}

std::unique_ptr<ActivityIndicatorView> MemoryPlatform::createActivityIndicator(
    ActivityIndicatorStyle style) {
    return std::make_unique<ActivityIndicatorView>(style);
}

namespace {
// Leaves the platform's record when the player goes.
class ListedAudioPlayer : public MemoryAudioPlayer {
public:
    explicit ListedAudioPlayer(MemoryAudioPlayer*& slot) : slot_(slot) { slot_ = this; }
    ~ListedAudioPlayer() override {
        // Cleared only if the slot still points here: with player A made, then B, destroying A
        // leaves the slot at B.
        if (slot_ == this) slot_ = nullptr;
    }

private:
    MemoryAudioPlayer*& slot_;
};
}  // namespace

std::unique_ptr<AudioPlayer> MemoryPlatform::createAudioPlayer(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing path, a folder or a failed query yields no player; ec keeps the call from
    // throwing.
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    return std::make_unique<ListedAudioPlayer>(lastAudioPlayer_);
}

std::unique_ptr<Window> MemoryPlatform::createWindow(Rect frame) {
    return std::make_unique<Window>(frame);
}

std::unique_ptr<WebView> MemoryPlatform::createWebView(Rect frame) {
    auto view = std::make_unique<ScriptedWebView>(frame);
    if (pageFactory_) view->setPage(pageFactory_());
    webViews_.push_back(view.get());
    view->setOnDestroy([this](ScriptedWebView* gone) { std::erase(webViews_, gone); });
    return view;
}

namespace {
// Leaves the platform's list when the window goes.
class ListedBrowserWindow : public MemoryBrowserWindow {
public:
    ListedBrowserWindow(Size size, std::unique_ptr<WebView> webView,
                        std::vector<MemoryBrowserWindow*>& list)
        : MemoryBrowserWindow(size, std::move(webView)), list_(list) {
        list_.push_back(this);
    }
    ~ListedBrowserWindow() override { std::erase(list_, this); }

private:
    std::vector<MemoryBrowserWindow*>& list_;
};
}  // namespace

std::unique_ptr<BrowserWindow> MemoryPlatform::createBrowserWindow(Size size) {
    // The web view comes from createWebView, so it is also listed in webViews_ and gets the
    // factory's page; its frame starts at the origin with the window's size.
    return std::make_unique<ListedBrowserWindow>(
        size, createWebView({0, 0, size.width, size.height}), browserWindows_);
}

}  // namespace brv::platform::memory
