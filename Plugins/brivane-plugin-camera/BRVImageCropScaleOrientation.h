#pragma once
// The two operations that prepare a picture before it is encoded: turning it upright, and
// shrinking (or enlarging) it to fit a target size without cropping.
#include "Platform/Geometry.h"
#include "Platform/Image.h"
#include "Platform/Result.h"

namespace brv {

// The picture drawn upright for its orientation code: turned and, for the mirrored codes,
// un-mirrored, on a canvas of its displayed size. Pixels move without resampling.
platform::Result<platform::Image> imageCorrectedForCaptureOrientation(const platform::Image& image);
platform::Result<platform::Image> imageCorrectedForCaptureOrientation(
    const platform::Image& image, platform::ImageOrientation orientation);

// The whole-pixel size that fits the displayed size into the target with its aspect ratio kept.
platform::PixelSize scaledSizeNotCropping(platform::PixelSize displayed, platform::Size target);

// The picture, upright, scaled to scaledSizeNotCropping(). An error (with the log line "could not
// scale image") when no canvas of that size can be made, for example beyond the canvas limits.
platform::Result<platform::Image> imageByScalingNotCroppingForSize(const platform::Image& image,
                                                                   platform::Size target);

}  // namespace brv
