/*
 * Shows a launch image, with an optional spinner, over the host controller's view from plug-in
 * start until the page loads or the page asks, then removes it after a delay and a fade.
 * setVisible is the one switch. Showing creates the views or makes them opaque again. Hiding
 * schedules a whole-second clock wait, then an Animation that lowers alpha and finally destroys
 * the views. Each scheduled callback holds only a weak reference and the generation current when
 * it was scheduled, so a later show or a destroyed plug-in makes it do nothing.
 */
#include "BRVSplashScreen.h"

#include <cmath>

#include "BRVHostNotifications.h"
#include "BRVNumbers.h"
#include "BRVViewController.h"
#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
using platform::ActivityIndicatorStyle;

namespace {

// True when the mask shares any bit with 24; getImageName uses it with hasPortrait to tell which
// orientation groups the controller supports.
bool hasLandscape(unsigned mask) {
    return (mask & 24) != 0;
}
bool hasPortrait(unsigned mask) {
    return (mask & 6) != 0;
}
// Orientations 3 and 4 count as landscape; getImageName treats 1 and 2 as portrait.
bool isLandscape(int orientation) {
    return orientation == 3 || orientation == 4;
}

// Gives none when the key is absent or holds something other than a string, so a numeric value is
// ignored.
std::optional<std::string> infoString(const char* key) {
    const auto* value = platform::shared().mainBundle().objectForInfoDictionaryKey(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string(value->as_string());
}

// The timing the preferences ask for, in milliseconds, single precision as configured.
struct Timing {
    bool autoHide;
    float delay;
    float fade;
};

// With auto-hide off the delay is 0, and with fading off the fade is 0; when both are 0,
// setVisible removes the views at once.
Timing readTiming(const BRVPreferences& settings) {
    Timing t{};
    t.autoHide = settings.brivaneBoolSettingForKey("AutoHideSplashScreen", true);
    t.delay =
        t.autoHide
            ? static_cast<float>(settings.brivaneFloatSettingForKey("SplashScreenDelay", 3000))
            : 0.0f;
    t.fade = 0.0f;
    if (settings.brivaneBoolSettingForKey("FadeSplashScreen", true)) {
        // A FadeSplashScreenDuration of 0.5 becomes 500 ms, while 500 stays 500: any value under
        // 30 is multiplied by 1000.
        t.fade =
            static_cast<float>(settings.brivaneFloatSettingForKey("FadeSplashScreenDuration", 500));
        // Small values are seconds.
        if (t.fade < 30.0f) t.fade *= 1000.0f;
    }
    return t;
}

}  // namespace

// Cancels waits and fades so none fires into a destroyed object, and drops the frame observer
// whose lambda captures this, but only while a parent is recorded and a controller exists.
BRVSplashScreen::~BRVSplashScreen() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    cancelPendingHides();
    if (observedParent_ && viewController()) observedParent_->removeFrameObserver(this);
}

void BRVSplashScreen::registerClass() {
    BRVPluginFactories::shared().add<BRVSplashScreen>("BRVSplashScreen");
}

const BRVPluginActions& BRVSplashScreen::actions() const {
    static const BRVPluginActions table =
        BRVPluginActions().add("show", &BRVSplashScreen::show).add("hide", &BRVSplashScreen::hide);
    return table;
}

// Subscribes to page loads before showing, so the first automatic hide comes from pageDidLoad; the
// destructor removes the observer.
void BRVSplashScreen::pluginInitialize() {
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kBRVPageDidLoadNotification, nullptr,
        [this](const platform::Notification&) { pageDidLoad(); });
    setVisible(true);
}

// Stops pending hides before destroying the views, so no timer or fade callback touches them
// afterwards.
void BRVSplashScreen::dispose() {
    cancelPendingHides();
    if (imageView_) destroyViews();
    BRVPlugin::dispose();
}

void BRVSplashScreen::show(const BRVCommandPtr&) {
    setVisible(true);
}

// Forced, so a page's hide acts even when the splash already counts as hidden; a forced hide waits
// only the fade time, not the delay.
void BRVSplashScreen::hide(const BRVCommandPtr&) {
    setVisible(false, true);
}

// Without a delegate the auto-hide default applies; with AutoHideSplashScreen off the splash stays
// until the page calls hide.
void BRVSplashScreen::pageDidLoad() {
    auto delegate = commandDelegate();
    if (!delegate || delegate->settings().brivaneBoolSettingForKey("AutoHideSplashScreen", true)) {
        setVisible(false);
    }
}

platform::View* BRVSplashScreen::parentView() const {
    auto controller = viewController();
    return controller ? &controller->view() : nullptr;
}

// visible_ is the requested state, not whether views exist: a repeated request returns at once
// unless forced. Timing is read again on each call.
void BRVSplashScreen::setVisible(bool visible, bool force) {
    if (visible == visible_ && !force) return;
    visible_ = visible;
    auto delegate = commandDelegate();
    const Timing timing = delegate ? readTiming(delegate->settings()) : Timing{true, 3000, 500};

    if (visible) {
        // Whatever hide is under way belongs to the views shown before: it must not remove these.
        ++generation_;
        cancelPendingHides();
        // createViews makes nothing without a controller or parent view; imageView_ then stays
        // empty and the next show tries again.
        if (!imageView_) {
            createViews();
        } else {
            imageView_->setAlpha(1);
            activityView_->setAlpha(1);
        }
        return;
    }
    if (timing.delay == 0.0f && timing.fade == 0.0f) {
        destroyViews();
        return;
    }
    // For auto-hide the wait is the delay minus the fade, so the fade ends about when the delay
    // does; otherwise only the fade is waited. A delay of 0 with a fade of 500 gives -500, which
    // the max below turns into an immediate start.
    const float wait = (force || !timing.autoHide) ? timing.fade : timing.delay - timing.fade;
    // Whole seconds only: the defaults (3000, 500) wait 2 s.
    const auto seconds = std::max(0L, brv_clampedInteger<long>(wait / 1000.0f));
    const float fade = timing.fade;
    auto& clock = platform::shared().clock();
    std::weak_ptr<BRVPlugin> weak = weak_from_this();
    const std::uint64_t generation = generation_;
    // The wait's id is kept for cancelPendingHides. The callback starts the fade only if the
    // plug-in still exists, no show began a newer generation, and the views are not yet destroyed.
    pendingWaits_.push_back(clock.after(std::chrono::seconds(seconds), [weak, generation, fade] {
        auto plugin = weak.lock();
        if (!plugin) return;
        auto& self = static_cast<BRVSplashScreen&>(*plugin);
        if (self.generation_ != generation || self.destroyed_) return;
        const auto duration = std::chrono::duration_cast<platform::Duration>(
            std::chrono::duration<double>(fade / 1000.0f));
        // Each step sets both views' alpha to 1 minus progress. The completion destroys the views
        // only if no show came in between; otherwise the newly shown views stay.
        self.fades_.push_back(platform::Animation::run(
            platform::shared().clock(), duration,
            [weak](double progress) {
                if (auto p = weak.lock()) static_cast<BRVSplashScreen&>(*p).hideViews(progress);
            },
            [weak, generation] {
                auto p = weak.lock();
                if (!p) return;
                auto& splash = static_cast<BRVSplashScreen&>(*p);
                if (splash.generation_ == generation && !splash.destroyed_) splash.destroyViews();
            }));
    }));
}

// Cancelling timers needs the shared platform's clock, so that step is skipped when none exists;
// both lists are emptied either way.
void BRVSplashScreen::cancelPendingHides() {
    if (platform::hasShared()) {
        for (auto id : pendingWaits_) platform::shared().clock().cancel(id);
    }
    pendingWaits_.clear();
    for (auto& fade : fades_) fade->cancel();
    fades_.clear();
}

// On a desktop getCurrentDevice reports no device class, so autorotation is off while the splash
// shows; destroyViews restores the controller's default.
void BRVSplashScreen::createViews() {
    auto controller = viewController();
    platform::View* parent = parentView();
    if (!controller || !parent) return;
    const SplashDevice device = getCurrentDevice();
    controller->setEnabledAutorotation((device.pad || device.phone736 || device.phone812) &&
                                       controller->shouldAutorotateDefaultValue());

    ActivityIndicatorStyle style = ActivityIndicatorStyle::Gray;
    auto delegate = commandDelegate();
    const auto styleName =
        delegate ? delegate->settings().brivaneSettingForKey("TopActivityIndicator") : std::nullopt;
    // Any other value, or no preference at all, keeps the gray spinner.
    if (styleName == "whiteLarge") {
        style = ActivityIndicatorStyle::WhiteLarge;
    } else if (styleName == "white") {
        style = ActivityIndicatorStyle::White;
    }

    parent->setUserInteractionEnabled(false);
    // The spinner is always created and animated but added only when ShowSplashScreenSpinner
    // allows. The image view is added first, so the spinner lies above it.
    activityView_ = platform::shared().createActivityIndicator(style);
    activityView_->setAutoresizingMask(45);
    centreSpinner();
    activityView_->startAnimating();

    imageView_ = platform::shared().createImageView({});
    parent->addSubview(*imageView_);
    if (!delegate ||
        delegate->settings().brivaneBoolSettingForKey("ShowSplashScreenSpinner", true)) {
        parent->addSubview(*activityView_);
    }
    // On each frame change of the parent, the spinner is recentred and the image name checked
    // again.
    observedParent_ = parent;
    parent->addFrameObserver(this, [this] {
        centreSpinner();
        updateImage();
    });
    updateImage();
    destroyed_ = false;
}

// A 20 by 20 spinner in 800 by 600 bounds gets the frame (390, 290, 20, 20).
void BRVSplashScreen::centreSpinner() {
    platform::View* parent = parentView();
    if (!parent || !activityView_) return;
    const platform::Size size = activityView_->intrinsicSize();
    const platform::Rect bounds = parent->bounds();
    activityView_->setFrame({bounds.width / 2 - size.width / 2, bounds.height / 2 - size.height / 2,
                             size.width, size.height});
}

void BRVSplashScreen::hideViews(double progress) {
    const double alpha = 1.0 - progress;
    if (imageView_) imageView_->setAlpha(alpha);
    if (activityView_) activityView_->setAlpha(alpha);
}

// destroyed_ is set first, so any wait or fade completion still pending sees it and does nothing.
// Forgetting curImageName_ makes the next createViews load the image again.
void BRVSplashScreen::destroyViews() {
    destroyed_ = true;
    auto controller = viewController();
    if (controller) controller->setEnabledAutorotation(controller->shouldAutorotateDefaultValue());
    imageView_.reset();
    activityView_.reset();
    curImageName_.reset();
    if (platform::View* parent = controller ? parentView() : nullptr) {
        parent->setUserInteractionEnabled(true);
        // Not observing (already removed) is fine.
        parent->removeFrameObserver(this);
    }
    observedParent_ = nullptr;
}

SplashDevice BRVSplashScreen::getCurrentDevice() {
    // A desktop has neither a phone's nor a pad's idiom, so no device rule applies to it.
    return SplashDevice{};
}

bool BRVSplashScreen::isUsingBRVLaunchScreen() {
    return infoString("UILaunchStoryboardName") == "BRVLaunchScreen";
}

int BRVSplashScreen::getCurrentOrientation() {
    // A desktop window has no physical orientation; its interface reads upright.
    return platform::kOrientationPortrait;
}

// The launch storyboard wins outright. Otherwise the name is UILaunchImageFile without its
// extension, plus device and orientation suffixes. A dot in a folder name is kept: "a.b/Splash"
// stays whole, "Splash.png" becomes "Splash".
std::string BRVSplashScreen::getImageName(int orientation, unsigned supportedOrientations,
                                          const SplashDevice& device) {
    if (isUsingBRVLaunchScreen()) return "LaunchStoryboard";
    std::string name = "Default";
    if (auto file = infoString("UILaunchImageFile")) {
        name = *file;
        const auto dot = name.rfind('.');
        const auto slash = name.rfind('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            name.erase(dot);
        }
    }
    const bool both = hasPortrait(supportedOrientations) && hasLandscape(supportedOrientations);
    const bool landscapeOnly = hasLandscape(supportedOrientations) && !both;
    // A pad supporting both groups, at orientation 3, turns LaunchImage into LaunchImage-700 here
    // and LaunchImage-700-Landscape below. A desktop, with no device class, keeps the name
    // unchanged.
    if (name == "LaunchImage") {
        if (device.pad || device.phone568 || device.phone480) {
            name += "-700";
        } else if (device.phone667) {
            name += "-800";
        } else if (device.phone736 || device.phone812) {
            name += device.phone736 ? "-800" : "-1100";
            if (orientation == 1 || orientation == 2) name += "-Portrait";
        }
    }
    if (device.phone568) {
        name += "-568h";
    } else if (device.phone667) {
        name += "-667h";
    } else if (device.phone736 || device.phone812) {
        if (both) {
            if (isLandscape(orientation)) name += "-Landscape";
        } else if (landscapeOnly) {
            name += "-Landscape";
        }
        name += device.phone812 ? "-2436h" : "-736h";
    } else if (device.pad) {
        if (both) {
            name += isLandscape(orientation) ? "-Landscape" : "-Portrait";
        } else if (landscapeOnly) {
            name += "-Landscape";
        } else {
            name += "-Portrait";
        }
    }
    return name;
}

// Without a controller the mask is 2, which hasPortrait accepts and hasLandscape does not. A file
// is loaded only when the name changes, and curImageName_ records even a name whose file was
// missing.
void BRVSplashScreen::updateImage() {
    if (!imageView_) return;
    auto controller = viewController();
    const unsigned mask = controller ? controller->supportedInterfaceOrientations() : 2;
    const std::string name = getImageName(getCurrentOrientation(), mask, getCurrentDevice());
    if (name != curImageName_) {
        const auto& bundle = platform::shared().mainBundle();
        auto path = bundle.pathForResource(name, "png");
        if (!path) path = bundle.pathForResource(name + "@2x", "png");
        std::optional<platform::ImageFile> image;
        if (path) image = platform::ImageFile::fromFile(*path);
        imageView_->setImage(image);
        curImageName_ = name;
        // Said once per name, not on every resize.
        if (!image) platform::logf("WARNING: The splashscreen image named {} was not found", name);
    }
    if (imageView_->image()) updateBounds();
}

void BRVSplashScreen::updateBounds() {
    platform::View* parent = parentView();
    if (!parent || !imageView_) return;
    // The image view covers the host view and the image fills it keeping its aspect ratio,
    // cropped at the sides that overflow. A frame larger than the window would make the window
    // grow on the desktop; a phone's screen has the image's aspect, so nothing is lost there.
    imageView_->setFrame(parent->bounds());
}

}  // namespace brv
