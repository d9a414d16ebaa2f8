#pragma once
// The deterministic backend for tests: no display, a manual clock, scripted web views, and life
// events triggered by the test.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../Platform.h"
#include "../Window.h"
#include "ManualClock.h"
#include "MemoryAppLauncher.h"
#include "MemoryAudioPlayer.h"
#include "MemoryBrowserWindow.h"
#include "MemoryImagePicker.h"
#include "MemoryNetworkInfo.h"
#include "MemoryUserNotificationCenter.h"
#include "ScriptedLocationService.h"
#include "ScriptedWebView.h"

namespace brv::platform::memory {

class MemoryApplication : public Application {
public:
    std::string systemVersion() const override { return systemVersion_; }
    std::optional<bool> multitaskingSupported() const override { return multitasking_; }
    std::optional<std::string> identifierForVendor() const override { return vendorId_; }
    void setIdentifierForVendor(std::optional<std::string> id) { vendorId_ = std::move(id); }
    Rect screenBounds() const override { return {0, 0, 800, 600}; }
    int run(ApplicationDelegate& delegate, const LaunchOptions& options) override;
    void quit(int status) override { exitStatus_ = status; }

    void setSystemVersion(std::string version) { systemVersion_ = std::move(version); }
    void setMultitaskingSupported(std::optional<bool> on) { multitasking_ = on; }
    std::optional<int> exitStatus() const { return exitStatus_; }
    // Every badge number shown, in order (what a dock would have been told).
    const std::vector<long>& shownBadges() const { return shownBadges_; }

protected:
    void iconBadgeNumberChanged(long badge) override { shownBadges_.push_back(badge); }

private:
    std::vector<std::string> openedExternalURLs_;
    std::vector<long> shownBadges_;
    std::string systemVersion_ = "12";
    std::optional<bool> multitasking_ = true;
    std::optional<std::string> vendorId_ = "00000000-0000-8000-8000-000000000001";
    std::optional<int> exitStatus_;
};

class MemoryPasteboard : public Pasteboard {
public:
    std::optional<std::string> string() const override { return text_; }
    void setString(const std::string& text, const std::string& type) override {
        text_ = text;
        type_ = type;
        ++writes_;
    }
    const std::string& type() const { return type_; }
    int writes() const { return writes_; }

private:
    std::vector<std::string> openedExternalURLs_;
    std::optional<std::string> text_;
    std::string type_;
    int writes_ = 0;
};

class MemoryPlatform : public Platform {
public:
    // bundle: a fixture bundle folder; home: a (temporary) home folder.
    static std::unique_ptr<MemoryPlatform> create(const std::filesystem::path& bundle,
                                                  const std::filesystem::path& home);
    // Creates and installs one; returns it for the test to drive.
    static MemoryPlatform& install(const std::filesystem::path& bundle,
                                   const std::filesystem::path& home);

    ManualClock& clock() override { return clock_; }
    MemoryApplication& application() override { return application_; }
    MemoryPasteboard& pasteboard() override { return pasteboard_; }
    MemoryUserNotificationCenter& userNotificationCenter() override;
    ScriptedLocationService& location() override { return location_; }

    std::unique_ptr<View> createView(Rect frame) override;
    std::unique_ptr<ImageView> createImageView(Rect frame) override;
    std::unique_ptr<ActivityIndicatorView> createActivityIndicator(
        ActivityIndicatorStyle style) override;
    MemoryNetworkInfo& networkInfo() override { return networkInfo_; }
    // A recorded player for an existing file; the last one made stays readable while it lives.
    std::unique_ptr<AudioPlayer> createAudioPlayer(const std::filesystem::path& file) override;
    MemoryAudioPlayer* lastAudioPlayer() const { return lastAudioPlayer_; }
    std::unique_ptr<Window> createWindow(Rect frame) override;
    std::unique_ptr<WebView> createWebView(Rect frame) override;
    std::unique_ptr<BrowserWindow> createBrowserWindow(Size size) override;
    MemoryAppLauncher& appLauncher() override { return launcher_; }
    MemoryCookieStore& cookieStore() override { return cookies_; }
    MemoryImagePicker& imagePicker() override { return picker_; }
    // Live browser windows, oldest first (not owned).
    const std::vector<MemoryBrowserWindow*>& browserWindows() const { return browserWindows_; }
    // Recorded: tests read the URLs handed over.
    void openExternalURL(const std::string& url) override { openedExternalURLs_.push_back(url); }
    const std::vector<std::string>& openedExternalURLs() const { return openedExternalURLs_; }
    // Recorded: tests read how often caches, cookies and unused memory were let go.
    void removeAllCachedResponses() override { ++cachePurges_; }
    int cachePurges() const { return cachePurges_; }
    void deleteCookies(bool sessionOnly) override {
        ++(sessionOnly ? sessionCookiePurges_ : cookiePurges_);
    }
    int cookiePurges() const { return cookiePurges_; }
    int sessionCookiePurges() const { return sessionCookiePurges_; }
    void releaseUnusedMemory() override { ++memoryReleases_; }
    int memoryReleases() const { return memoryReleases_; }

    // Live web views, oldest first (not owned; the last one is the usual target of a test).
    const std::vector<ScriptedWebView*>& webViews() const { return webViews_; }
    ScriptedWebView* lastWebView() const { return webViews_.empty() ? nullptr : webViews_.back(); }
    // Page used by web views created from now on.
    void setPageFactory(std::function<std::shared_ptr<FakePage>()> factory) {
        pageFactory_ = std::move(factory);
    }

private:
    std::vector<std::string> openedExternalURLs_;
    MemoryPlatform(Bundle bundle, const std::filesystem::path& home);

    ManualClock clock_;
    MemoryApplication application_;
    MemoryPasteboard pasteboard_;
    ScriptedLocationService location_{clock_};
    std::unique_ptr<MemoryUserNotificationCenter> userNotifications_;
    std::vector<ScriptedWebView*> webViews_;
    MemoryAppLauncher launcher_;
    MemoryNetworkInfo networkInfo_;
    MemoryAudioPlayer* lastAudioPlayer_ = nullptr;
    MemoryCookieStore cookies_;
    MemoryImagePicker picker_;
    std::vector<MemoryBrowserWindow*> browserWindows_;
    std::function<std::shared_ptr<FakePage>()> pageFactory_;
    int cachePurges_ = 0;
    int cookiePurges_ = 0;
    int sessionCookiePurges_ = 0;
    int memoryReleases_ = 0;
};

}  // namespace brv::platform::memory
