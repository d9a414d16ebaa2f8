/*
 * Decodes pictures in a few accepted formats, turns and resizes them, and encodes them as JPEG or
 * PNG, all through libvips loaded at run time by vips(). openHeader accepts or refuses a buffer
 * from its header alone; decode, fromPixels, upright and resizedUpright then force every pixel
 * into memory with inMemory, so each Image holds a decoded libvips image shared through a
 * VipsHolder. An Image keeps its pixels in stored orientation with an orientation tag, and
 * displayedSize swaps sides for quarter turns. The encoders and pixels() first pass the image
 * through forEncoding, which brings it to 8-bit sRGB or grey.
 */
#include "Image.h"

#include <fmt/format.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "GLibPtr.h"
#include "LoadedLibrary.h"
#include "Log.h"

namespace brv::platform {

// Shared through a shared_ptr by every Image made from the same pixels, so copies and
// withOrientation never copy pixels.
struct VipsHolder {
    GObjectPtr<VipsImage> image;
};

namespace {

using VipsPtr = GObjectPtr<VipsImage>;

// The formats a picture may come in. Everything else (and libvips' loaders that call out to
// larger libraries) is refused before it parses a byte.
constexpr std::array<std::string_view, 6> kLoaders = {
    "VipsForeignLoadJpegBuffer",  "VipsForeignLoadPngBuffer",  "VipsForeignLoadWebpBuffer",
    "VipsForeignLoadNsgifBuffer", "VipsForeignLoadTiffBuffer", "VipsForeignLoadHeifBuffer"};

// The libvips functions used here, loaded with the library (see vips()).
#define BRV_VIPS_FUNCTIONS(X)     \
    X(version)                    \
    X(init)                       \
    X(area_unref)                 \
    X(array_double_newv)          \
    X(block_untrusted_set)        \
    X(cache_set_max)              \
    X(cast_uchar)                 \
    X(colourspace)                \
    X(copy)                       \
    X(error_buffer)               \
    X(error_clear)                \
    X(flatten)                    \
    X(flip)                       \
    X(foreign_find_load_buffer)   \
    X(gravity)                    \
    X(image_copy_memory)          \
    X(image_get_bands)            \
    X(image_get_format)           \
    X(image_get_height)           \
    X(image_get_interpretation)   \
    X(image_get_orientation)      \
    X(image_get_width)            \
    X(image_hasalpha)             \
    X(image_new_from_buffer)      \
    X(image_new_from_memory_copy) \
    X(image_write_to_memory)      \
    X(jpegsave_buffer)            \
    X(pngsave_buffer)             \
    X(resize)                     \
    X(rot)

// One member per name in BRV_VIPS_FUNCTIONS; the same list builds the symbol table in vips(), so
// the members and the symbols looked up cannot drift apart.
struct VipsLibrary {
#define BRV_VIPS_POINTER(name) BRV_LIBRARY_FUNCTION(vips_, name)
    BRV_VIPS_FUNCTIONS(BRV_VIPS_POINTER)
#undef BRV_VIPS_POINTER
};

// Loaded with the first picture (see LoadedLibrary.h): libvips brings some twenty libraries of
// image formats along (HDF5, OpenEXR, FITS and more). Null when it cannot be loaded or is not the
// version this was built for (logged once).
const VipsLibrary* vips() {
    // A function-local static, so the library is opened once even when the first pictures arrive
    // on several threads at once, and a failure is not retried.
    static const VipsLibrary* const library = []() -> const VipsLibrary* {
        // The library's libtool current minus age, the number in its shared-object file name.
        constexpr int kVersion = VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE;
        const std::string name = fmt::format("libvips.so.{}", kVersion);
        auto loaded = std::make_unique<VipsLibrary>();
#define BRV_VIPS_SYMBOL(name) BRV_LIBRARY_SYMBOL(*loaded, vips_, name)
        const LibrarySymbol symbols[] = {BRV_VIPS_FUNCTIONS(BRV_VIPS_SYMBOL)};
#undef BRV_VIPS_SYMBOL
        if (!openLibrary(name, symbols)) return nullptr;
        // version(3) and version(5) are the loaded library's own current and age, so their
        // difference must match the file name it was opened by.
        if (loaded->version(3) - loaded->version(5) != kVersion) {
            logf("Pictures: {} is not the library this program was built for", name);
            return nullptr;
        }
        if (loaded->init("brivane") != 0) loaded->error_clear();
        // Loaders libvips marks as untrusted are refused in addition to the kLoaders check in
        // openHeader.
        loaded->block_untrusted_set(TRUE);
        // No cache of operation results: each picture is processed once, and a cache would hold
        // its pixels after the answer.
        loaded->cache_set_max(0);
        // Kept for as long as the program runs, as the library is.
        return loaded.release();
    }();
    return library;
}

// Image's methods below call vips() unchecked; every Image made in this file is made only after
// openHeader or fromPixels found the library loaded.
const Error kUnavailable{1, "Pictures cannot be handled: libvips could not be loaded"};

// Builds the error from libvips' error text and clears that text, so the next failure does not
// carry this one's message; trailing newlines are cut, e.g. "Could not read the picture: <libvips
// text>". Needs vips() non-null.
Error vipsError(const char* what) {
    std::string message = what;
    const char* detail = vips()->error_buffer();
    if (detail && *detail) {
        message += ": ";
        message += detail;
        while (!message.empty() && message.back() == '\n') message.pop_back();
    }
    vips()->error_clear();
    return Error{1, message};
}

PixelSize sizeOf(const VipsImage* image) {
    return {vips()->image_get_width(image), vips()->image_get_height(image)};
}

// The area is multiplied in 64 bits, so two sides each within kImageMaxSide cannot overflow int
// before the comparison.
bool canvasAllowed(PixelSize size) {
    return size.width > 0 && size.height > 0 && size.width <= kImageMaxSide &&
           size.height <= kImageMaxSide &&
           static_cast<std::int64_t>(size.width) * size.height <= kImageMaxCanvasPixels;
}

// Decodes every pixel now, so later steps never go back to the (possibly broken) file.
Result<VipsPtr> inMemory(VipsImage* lazy) {
    // Without this copy the image would stay lazy and decode from the buffer each time it is read.
    VipsPtr memory(vips()->image_copy_memory(lazy));
    if (!memory) return vipsError("Could not decode the picture");
    return memory;
}

// The stored pixels turned the way the orientation code says, without resampling.
Result<VipsPtr> applyOrientation(VipsImage* in, ImageOrientation orientation) {
    VipsAngle angle = VIPS_ANGLE_D0;
    bool mirror = false;
    switch (orientation) {
        case ImageOrientation::Up:
            break;
        case ImageOrientation::Down:
            angle = VIPS_ANGLE_D180;
            break;
        case ImageOrientation::Left:
            angle = VIPS_ANGLE_D270;
            break;
        case ImageOrientation::Right:
            angle = VIPS_ANGLE_D90;
            break;
        case ImageOrientation::UpMirrored:
            mirror = true;
            break;
        case ImageOrientation::DownMirrored:
            angle = VIPS_ANGLE_D180;
            mirror = true;
            break;
        case ImageOrientation::LeftMirrored:  // transposed: a quarter turn, then mirrored
            angle = VIPS_ANGLE_D90;
            mirror = true;
            break;
        case ImageOrientation::RightMirrored:  // transversed
            angle = VIPS_ANGLE_D270;
            mirror = true;
            break;
    }
    // An extra reference to in, so that with no turn and no mirror the same image is returned
    // unchanged.
    VipsPtr current = VipsPtr::ref(in);
    if (angle != VIPS_ANGLE_D0) {
        VipsImage* out = nullptr;
        // The quarter turn comes before the mirror; for LeftMirrored that order gives a transpose.
        // A 4×3 stored picture tagged Right comes out 3×4.
        if (vips()->rot(current.get(), &out, angle, nullptr) != 0) {
            return vipsError("Could not turn the picture");
        }
        current = VipsPtr(out);
    }
    if (mirror) {
        VipsImage* out = nullptr;
        if (vips()->flip(current.get(), &out, VIPS_DIRECTION_HORIZONTAL, nullptr) != 0) {
            return vipsError("Could not mirror the picture");
        }
        current = VipsPtr(out);
    }
    return current;
}

// 8-bit sRGB (or grey) without alpha, as JPEG takes it; with alpha kept for PNG.
Result<VipsPtr> forEncoding(VipsImage* in, bool keepAlpha) {
    VipsPtr current = VipsPtr::ref(in);
    VipsImage* out = nullptr;
    // Flattened first, while the samples still have their original format and alpha band.
    if (!keepAlpha && vips()->image_hasalpha(current.get())) {
        // Transparent parts become white, as a picture viewer shows them.
        VipsArrayDouble* white = vips()->array_double_newv(1, 255.0);
        const int failed = vips()->flatten(current.get(), &out, "background", white, nullptr);
        vips()->area_unref(VIPS_AREA(white));
        if (failed != 0) return vipsError("Could not flatten the picture");
        current = VipsPtr(out);
    }
    // Grey pictures stay grey; any other interpretation, a CMYK JPEG for instance, is converted to
    // sRGB.
    const VipsInterpretation interpretation = vips()->image_get_interpretation(current.get());
    if (interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_B_W) {
        if (vips()->colourspace(current.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            return vipsError("Could not convert the picture's colours");
        }
        current = VipsPtr(out);
    }
    // Whatever format is left after conversion, such as 16-bit samples, is cast down to 8 bits.
    if (vips()->image_get_format(current.get()) != VIPS_FORMAT_UCHAR) {
        if (vips()->cast_uchar(current.get(), &out, nullptr) != 0) {
            return vipsError("Could not convert the picture's samples");
        }
        current = VipsPtr(out);
    }
    return current;
}

// The bytes are copied into the vector before owned leaves scope, so the returned vector does not
// depend on the libvips buffer.
std::vector<std::uint8_t> takeBuffer(void* buffer, std::size_t length) {
    const GCharPtr owned(static_cast<char*>(buffer));
    return std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(owned.get()),
                                     reinterpret_cast<std::uint8_t*>(owned.get()) + length);
}

}  // namespace

// 1, 0 and any value outside 1 to 8 give Up, so a missing or damaged tag never turns the picture.
ImageOrientation orientationFromExif(int exifOrientation) {
    switch (exifOrientation) {
        case 2:
            return ImageOrientation::UpMirrored;
        case 3:
            return ImageOrientation::Down;
        case 4:
            return ImageOrientation::DownMirrored;
        case 5:
            return ImageOrientation::LeftMirrored;
        case 6:
            return ImageOrientation::Right;
        case 7:
            return ImageOrientation::RightMirrored;
        case 8:
            return ImageOrientation::Left;
        default:
            return ImageOrientation::Up;
    }
}

int exifFromOrientation(ImageOrientation orientation) {
    // Looked up by the orientation's underlying value, so the entries must stay in the
    // enumerators' order, each the Exif code that orientationFromExif maps back to it.
    static constexpr std::array<int, 8> kExif = {1, 3, 8, 6, 2, 4, 5, 7};
    return kExif[static_cast<std::size_t>(orientation)];
}

// The four orientations with a quarter turn; the two half-turn ones keep width and height.
bool orientationSwapsSides(ImageOrientation orientation) {
    return orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
           orientation == ImageOrientation::LeftMirrored ||
           orientation == ImageOrientation::RightMirrored;
}

namespace {

// The header of an accepted picture, with the image that read it.
Result<std::pair<ImageHeader, VipsPtr>> openHeader(std::span<const std::uint8_t> bytes) {
    if (!vips()) return kUnavailable;
    if (bytes.empty()) return Error{1, "No picture data"};
    // Sniffs the format from the bytes themselves; a loader not listed in kLoaders is refused
    // before any parsing, and the error text set by the search is cleared.
    const char* loader = vips()->foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader ||
        std::find(kLoaders.begin(), kLoaders.end(), std::string_view(loader)) == kLoaders.end()) {
        vips()->error_clear();
        return Error{1, "Unsupported picture format"};
    }
    // Reads only the header; pixels are decoded later by inMemory.
    VipsPtr header(vips()->image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    if (!header) return vipsError("Could not read the picture");
    ImageHeader info;
    info.storedSize = sizeOf(header.get());
    // Only JPEG takes the shrink-on-load used by decode.
    info.jpeg = std::string_view(loader) == "VipsForeignLoadJpegBuffer";
    const PixelSize stored = info.storedSize;
    // Checked against kImageMaxDecodePixels here, before decoding, while images made from raw
    // pixels use canvasAllowed instead.
    if (stored.width <= 0 || stored.height <= 0 || stored.width > kImageMaxSide ||
        stored.height > kImageMaxSide ||
        static_cast<std::int64_t>(stored.width) * stored.height > kImageMaxDecodePixels) {
        return Error{1, "Picture too large"};
    }
    // The header image is returned too, so decode reuses it when no shrink applies.
    info.orientation = orientationFromExif(vips()->image_get_orientation(header.get()));
    return std::pair{info, std::move(header)};
}

}  // namespace

Result<ImageHeader> Image::readHeader(std::span<const std::uint8_t> bytes) {
    auto opened = openHeader(bytes);
    if (!opened) return opened.error();
    return opened->first;
}

Result<Image> Image::decode(std::span<const std::uint8_t> bytes,
                            std::optional<PixelSize> minimumSize) {
    // The header only: the size is checked before any pixel is decoded.
    auto opened = openHeader(bytes);
    if (!opened) return opened.error();
    const auto [info, header] = std::move(*opened);
    const PixelSize stored = info.storedSize;
    VipsPtr lazy = header;
    // minimumSize is compared side by side with the stored size, not the displayed one. Stored
    // 4000×3000 with a minimum of 900×700: shrink goes 2 then 4 (1000×750), and 8 (500×375) is
    // refused; the cap of 8 is the largest shrink tried.
    if (info.jpeg && minimumSize && minimumSize->width > 0 && minimumSize->height > 0) {
        int shrink = 1;
        while (shrink < 8 && stored.width / (shrink * 2) >= minimumSize->width &&
               stored.height / (shrink * 2) >= minimumSize->height) {
            shrink *= 2;
        }
        if (shrink > 1) {
            // The buffer is opened a second time with the shrink; the Image still records the full
            // stored size, while pixelSize() reports the smaller decoded one.
            lazy = VipsPtr(vips()->image_new_from_buffer(bytes.data(), bytes.size(), "", "shrink",
                                                         shrink, nullptr));
            if (!lazy) return vipsError("Could not read the picture");
        }
    }
    auto memory = inMemory(lazy.get());
    if (!memory) return memory.error();
    return Image(std::make_shared<VipsHolder>(VipsHolder{std::move(*memory)}), stored,
                 info.orientation);
}

Result<Image> Image::fromPixels(PixelSize size, int bands, std::span<const std::uint8_t> pixels,
                                ImageOrientation orientation) {
    if (!vips()) return kUnavailable;
    // The buffer must be rows of interleaved 8-bit samples with no padding: a 2×2 RGBA picture
    // needs exactly 16 bytes.
    if (!canvasAllowed(size) || (bands != 1 && bands != 3 && bands != 4) ||
        pixels.size() != static_cast<std::size_t>(size.width) * size.height * bands) {
        return Error{1, "Bad pixel buffer"};
    }
    // The bytes are copied, so the caller's span need not outlive the call.
    VipsPtr raw(vips()->image_new_from_memory_copy(pixels.data(), pixels.size(), size.width,
                                                   size.height, bands, VIPS_FORMAT_UCHAR));
    if (!raw) return vipsError("Could not make the picture");
    VipsImage* typed = nullptr;
    // One band is tagged as grey, three or four as sRGB (the fourth taken as alpha), so
    // forEncoding leaves them as they are.
    if (vips()->copy(raw.get(), &typed, "interpretation",
                     bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                     nullptr) != 0) {
        return vipsError("Could not make the picture");
    }
    VipsPtr holder(typed);
    auto memory = inMemory(holder.get());
    if (!memory) return memory.error();
    return Image(std::make_shared<VipsHolder>(VipsHolder{std::move(*memory)}), size, orientation);
}

PixelSize Image::displayedSize() const {
    return orientationSwapsSides(orientation_) ? PixelSize{storedSize_.height, storedSize_.width}
                                               : storedSize_;
}

// Shares the pixels; only the tag changes, and with it displayedSize and what upright and
// resizedUpright do.
Image Image::withOrientation(ImageOrientation orientation) const {
    return Image(image_, storedSize_, orientation);
}

// The decoded size, which after a JPEG shrink is smaller than the stored size the Image records.
PixelSize Image::pixelSize() const {
    return sizeOf(image_->image.get());
}

// Counts the held image's bands, which can differ from what pixels() returns after forEncoding's
// colour conversion.
int Image::bands() const {
    return vips()->image_get_bands(image_->image.get());
}

Result<std::vector<std::uint8_t>> Image::pixels() const {
    auto prepared = forEncoding(image_->image.get(), true);
    if (!prepared) return prepared.error();
    std::size_t length = 0;
    // Rows one after another with the bands interleaved, width × height × bands bytes.
    void* buffer = vips()->image_write_to_memory(prepared->get(), &length);
    if (!buffer) return vipsError("Could not read the pixels");
    return takeBuffer(buffer, length);
}

Result<Image> Image::upright() const {
    auto turned = applyOrientation(image_->image.get(), orientation_);
    if (!turned) return turned.error();
    auto memory = inMemory(turned->get());
    if (!memory) return memory.error();
    // The result records the displayed form of the recorded stored size as its own, and is tagged
    // Up so it is never turned again.
    return Image(std::make_shared<VipsHolder>(VipsHolder{std::move(*memory)}), displayedSize(),
                 ImageOrientation::Up);
}

Result<Image> Image::resizedUpright(PixelSize size) const {
    if (!canvasAllowed(size)) return Error{1, "Picture size too large"};
    // Resampled in stored orientation (the fewest pixels moved), then turned exactly.
    const PixelSize target =
        orientationSwapsSides(orientation_) ? PixelSize{size.height, size.width} : size;
    // size is in displayed orientation: asking 300×400 of a picture tagged Right resamples to
    // 400×300, and the turn then gives 300×400.
    VipsImage* in = image_->image.get();
    const PixelSize have = sizeOf(in);
    VipsPtr current = VipsPtr::ref(in);
    if (have != target) {
        VipsImage* out = nullptr;
        // Each side scales on its own, so the aspect ratio may change; from 1000×750 to 400×300
        // both scales are 0.4.
        const double hscale = static_cast<double>(target.width) / have.width;
        const double vscale = static_cast<double>(target.height) / have.height;
        if (vips()->resize(in, &out, hscale, "vscale", vscale, nullptr) != 0) {
            return vipsError("could not scale image");
        }
        current = VipsPtr(out);
        // Rounding inside the resampler may leave a pixel too many or too few: cut or repeat
        // the edge so the canvas has exactly the size asked for.
        if (sizeOf(current.get()) != target) {
            // The top-left corner stays fixed; a missing row or column repeats the edge pixels,
            // and an extra one is cut.
            if (vips()->gravity(current.get(), &out, VIPS_COMPASS_DIRECTION_NORTH_WEST,
                                target.width, target.height, "extend", VIPS_EXTEND_COPY,
                                nullptr) != 0) {
                return vipsError("could not scale image");
            }
            current = VipsPtr(out);
        }
    }
    auto turned = applyOrientation(current.get(), orientation_);
    if (!turned) return turned.error();
    auto memory = inMemory(turned->get());
    if (!memory) return memory.error();
    return Image(std::make_shared<VipsHolder>(VipsHolder{std::move(*memory)}), size,
                 ImageOrientation::Up);
}

Result<std::vector<std::uint8_t>> Image::encodeJPEG(double quality) const {
    auto prepared = forEncoding(image_->image.get(), false);
    if (!prepared) return prepared.error();
    // Any non-finite quality, negative infinity included, becomes 100; otherwise 85.4 gives 85 and
    // 0 gives 1, the lowest value passed on.
    if (!std::isfinite(quality)) quality = 100;
    const int q =
        std::clamp(static_cast<int>(std::lround(std::clamp(quality, 0.0, 100.0))), 1, 100);
    void* buffer = nullptr;
    std::size_t length = 0;
    // strip drops the metadata, the orientation tag included, so the encoded pixels are shown as
    // they are held.
    if (vips()->jpegsave_buffer(prepared->get(), &buffer, &length, "Q", q, "strip", TRUE,
                                nullptr) != 0) {
        return vipsError("Could not encode the picture");
    }
    return takeBuffer(buffer, length);
}

Result<std::vector<std::uint8_t>> Image::encodePNG() const {
    auto prepared = forEncoding(image_->image.get(), true);
    if (!prepared) return prepared.error();
    void* buffer = nullptr;
    std::size_t length = 0;
    // Compression is a zlib level from 0 to 9 and changes only size and speed, never the pixels;
    // alpha is kept, unlike JPEG.
    if (vips()->pngsave_buffer(prepared->get(), &buffer, &length, "compression", 6, "strip", TRUE,
                               nullptr) != 0) {
        return vipsError("Could not encode the picture");
    }
    return takeBuffer(buffer, length);
}

}  // namespace brv::platform
