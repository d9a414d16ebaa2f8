#pragma once
// Views that show something of their own: an image filling the view (covering it, cropped where
// the aspect ratios differ), and a spinning activity indicator.
#include <filesystem>
#include <optional>

#include "View.h"

namespace brv::platform {

// A PNG image file with its size in pixels.
struct ImageFile {
    std::filesystem::path path;
    Size size;
    // None when the file cannot be read or is no PNG image.
    static std::optional<ImageFile> fromFile(const std::filesystem::path& path);
};

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {}) : View(frame) {}
    const std::optional<ImageFile>& image() const { return image_; }
    void setImage(std::optional<ImageFile> image) {
        image_ = std::move(image);
        imageChanged();
    }

protected:
    virtual void imageChanged() {}

private:
    std::optional<ImageFile> image_;
};

enum class ActivityIndicatorStyle : int { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {}
    ActivityIndicatorStyle style() const { return style_; }
    bool isAnimating() const { return animating_; }
    void startAnimating() {
        animating_ = true;
        animatingChanged();
    }
    void stopAnimating() {
        animating_ = false;
        animatingChanged();
    }
    // The indicator's own size for its style.
    Size intrinsicSize() const {
        return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
    }

protected:
    virtual void animatingChanged() {}

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
};

}  // namespace brv::platform
