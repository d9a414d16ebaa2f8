/*
 * Prepares a captured picture for encoding. The orientation overloads hand the work to the
 * platform image's upright drawing; the second one first replaces the image's orientation code.
 * The scaling path computes a whole-pixel size that fits the displayed size inside the target,
 * asks for an upright resize to that size, and logs when the resize fails.
 */
#include "BRVImageCropScaleOrientation.h"

#include <cmath>
#include <limits>

#include "Platform/Log.h"

namespace brv {
using platform::Image;
using platform::PixelSize;

platform::Result<Image> imageCorrectedForCaptureOrientation(const Image& image) {
    return image.upright();
}

platform::Result<Image> imageCorrectedForCaptureOrientation(
    const Image& image, platform::ImageOrientation orientation) {
    return image.withOrientation(orientation).upright();
}

PixelSize scaledSizeNotCropping(PixelSize displayed, platform::Size target) {
    const double w = displayed.width;
    const double h = displayed.height;
    double nw = target.width;
    double nh = target.height;
    if (!(w == target.width && h == target.height)) {
        // The smaller ratio makes the limiting side meet the target and keeps the other side
        // within it. For example, 4000x3000 into 800x800 gives s = min(0.2, 0.2667) = 0.2, so the
        // result is 800 by 600. The conditionals cap each side at the target, so floating-point
        // error cannot push a side past it.
        const double s = std::min(target.width / w, target.height / h);
        nw = w * s < target.width ? w * s : target.width;
        nh = h * s < target.height ? h * s : target.height;
    }
    // Truncated toward zero; sizes beyond any canvas saturate (and are refused by the caller).
    auto whole = [](double v) {
        // NaN, infinities, zero and negative sizes all become 0.
        if (!std::isfinite(v) || v <= 0) return 0;
        if (v >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        return static_cast<int>(v);
    };
    return {whole(nw), whole(nh)};
}

platform::Result<Image> imageByScalingNotCroppingForSize(const Image& image,
                                                         platform::Size target) {
    auto scaled = image.resizedUpright(scaledSizeNotCropping(image.displayedSize(), target));
    if (!scaled) platform::log("could not scale image");
    return scaled;
}

}  // namespace brv
