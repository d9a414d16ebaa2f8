#pragma once
// A decoded picture and the few operations the camera needs of it: decoding with an orientation
// code, turning it upright, resampling to an exact size, and JPEG/PNG encoding. Built on libvips
// (chosen by measurement: bench/README.md).
//
// Decoding reads the header first and refuses pictures beyond the limits below before a pixel is
// decoded, and only the common still-picture formats are decoded at all, so hostile files cost
// bounded memory. Rotations by 90 and 180 degrees and mirroring move pixels without resampling.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Result.h"

namespace brv::platform {

// How the stored pixels must be turned to be seen upright: 0 up, 1 down, 2 left, 3 right,
// 4 up mirrored, 5 down mirrored, 6 left mirrored, 7 right mirrored.
enum class ImageOrientation : int {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// EXIF "Orientation" values (1..8) to and from the codes above; anything else is Up.
ImageOrientation orientationFromExif(int exifOrientation);
int exifFromOrientation(ImageOrientation orientation);
// Whether the displayed picture has width and height exchanged against the stored one.
bool orientationSwapsSides(ImageOrientation orientation);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Limits for what is decoded and for canvases made: beyond them an error, not an allocation.
inline constexpr int kImageMaxSide = 32768;
inline constexpr std::int64_t kImageMaxDecodePixels = 120'000'000;
inline constexpr std::int64_t kImageMaxCanvasPixels = 100'000'000;

struct VipsHolder;

struct ImageHeader {
    PixelSize storedSize;
    ImageOrientation orientation = ImageOrientation::Up;
    bool jpeg = false;
};

class Image {
public:
    // The size and orientation of an encoded picture, read without decoding its pixels. Errors
    // for unsupported formats and for pictures beyond the limits.
    static Result<ImageHeader> readHeader(std::span<const std::uint8_t> bytes);
    // minimumSize: when set, a JPEG may be decoded at a power-of-two reduction that still holds
    // at least that many stored pixels per side (the picture is about to be shrunk anyway).
    static Result<Image> decode(std::span<const std::uint8_t> bytes,
                                std::optional<PixelSize> minimumSize = std::nullopt);
    // Interleaved 8-bit pixels with 1, 3 or 4 bands, row after row (tests and synthetic input).
    static Result<Image> fromPixels(PixelSize size, int bands, std::span<const std::uint8_t> pixels,
                                    ImageOrientation orientation = ImageOrientation::Up);

    // The size as stored in the file (also when decoded at a reduction).
    PixelSize storedSize() const { return storedSize_; }
    // The stored size with width and height exchanged where the orientation turns by 90 degrees.
    PixelSize displayedSize() const;
    ImageOrientation orientation() const { return orientation_; }
    // The same pixels, read with another orientation.
    Image withOrientation(ImageOrientation orientation) const;
    // The pixels held (smaller than storedSize after a reduced decode).
    PixelSize pixelSize() const;
    int bands() const;
    // The pixels as interleaved 8-bit samples.
    Result<std::vector<std::uint8_t>> pixels() const;

    // The picture turned upright: a new image of the displayed size with orientation Up.
    Result<Image> upright() const;
    // The picture, upright, resampled to exactly the given size (which may enlarge it).
    Result<Image> resizedUpright(PixelSize size) const;

    // quality: 0 to 100, clamped. Metadata is not written here (ImageMetadata does that).
    Result<std::vector<std::uint8_t>> encodeJPEG(double quality) const;
    Result<std::vector<std::uint8_t>> encodePNG() const;

private:
    Image(std::shared_ptr<VipsHolder> image, PixelSize storedSize, ImageOrientation orientation)
        : image_(std::move(image)), storedSize_(storedSize), orientation_(orientation) {}

    std::shared_ptr<VipsHolder> image_;
    PixelSize storedSize_;
    ImageOrientation orientation_ = ImageOrientation::Up;
};

}  // namespace brv::platform
