/*
 * Keeps the installed platform in one static slot, which shared() and hasShared() read and
 * install() replaces, and builds the parts every backend shares from the bundle and the home.
 */
#include "Platform.h"

#include <cstdio>
#include <cstdlib>

#include "MainQueue.h"
#include "WebView.h"

namespace brv::platform {
namespace {
std::unique_ptr<Platform>& slot() {
    static std::unique_ptr<Platform> platform;
    return platform;
}
}  // namespace

Platform::Platform(Bundle bundle, const std::filesystem::path& homeRoot)
    : bundle_(std::move(bundle)),
      home_(homeRoot),
      defaults_(home_.preferences() / (bundle_.bundleIdentifier() + ".plist")),
      photoLibrary_(home_.library() / "PhotoLibrary"),
      push_(std::make_unique<PushMessagingClient>(home_.library() / "Push" / "registration.json")) {
    markMainThread();
}

Platform::~Platform() {
    defaults_.flush();
}

std::string Platform::webViewUserAgent() {
    // The zero-sized web view lives only until its answer is returned.
    return createWebView({0, 0, 0, 0})
        ->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
}

Platform& shared() {
    if (!slot()) {
        std::fputs("no platform installed\n", stderr);
        std::abort();
    }
    return *slot();
}

bool hasShared() {
    return slot() != nullptr;
}

void install(std::unique_ptr<Platform> platform) {
    // The old platform is destroyed before the new one takes the slot, so while its destructor
    // runs hasShared() is false and shared() aborts.
    slot().reset();
    slot() = std::move(platform);
}

}  // namespace brv::platform
