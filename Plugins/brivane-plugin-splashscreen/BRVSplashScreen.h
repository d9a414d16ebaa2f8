#pragma once
// The launch image over the web view while the start page loads, with an optional spinner; it goes
// when the page has loaded, after a delay, with a fade. The page can show and hide it ("show",
// "hide"). While it shows, the page takes no input.
//
// The image is a PNG file in the bundle's top folder: "<name>.png", else "<name>@2x.png", where
// the name comes from Info.plist ("UILaunchImageFile", default "Default") and the device rules.
//
// Each "show" starts a new generation: a hide begun before it (waiting or fading) is stale and
// leaves the views it would have removed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BRVPlugin.h"
#include "Platform/Animation.h"
#include "Platform/Clock.h"
#include "Platform/ImageView.h"

namespace brv {

// The device classes the launch image names tell apart. A desktop is none of them.
struct SplashDevice {
    bool phone = false;
    bool pad = false;
    bool phone480 = false;
    bool phone568 = false;
    bool phone667 = false;
    bool phone736 = false;
    bool phone812 = false;
};

class BRVSplashScreen : public BRVPlugin {
public:
    using BRVPlugin::BRVPlugin;
    ~BRVSplashScreen() override;

    std::string className() const override { return "BRVSplashScreen"; }
    const BRVPluginActions& actions() const override;
    static void registerClass();

    void pluginInitialize() override;
    void dispose() override;
    void show(const BRVCommandPtr& command);
    void hide(const BRVCommandPtr& command);
    void pageDidLoad();

    void createViews();
    void hideViews(double progress);
    void destroyViews();
    static SplashDevice getCurrentDevice();
    static bool isUsingBRVLaunchScreen();
    // orientation: 1 to 4; supportedOrientations: the controller's orientation mask.
    static std::string getImageName(int orientation, unsigned supportedOrientations,
                                    const SplashDevice& device);
    static int getCurrentOrientation();
    void updateImage();
    void updateBounds();
    void setVisible(bool visible, bool force = false);

    // State, for tests.
    bool visible() const { return visible_; }
    bool destroyed() const { return destroyed_; }
    platform::ImageView* imageView() const { return imageView_.get(); }
    platform::ActivityIndicatorView* activityView() const { return activityView_.get(); }
    const std::optional<std::string>& curImageName() const { return curImageName_; }

private:
    platform::View* parentView() const;
    void cancelPendingHides();
    void centreSpinner();

    std::unique_ptr<platform::ActivityIndicatorView> activityView_;
    std::unique_ptr<platform::ImageView> imageView_;
    std::optional<std::string> curImageName_;
    bool visible_ = false;
    bool destroyed_ = false;
    std::uint64_t generation_ = 0;
    std::vector<platform::TimerId> pendingWaits_;
    std::vector<std::shared_ptr<platform::Animation>> fades_;
    platform::View* observedParent_ = nullptr;
};

}  // namespace brv
