// The camera's picture pipeline on a 12-megapixel JPEG taken sideways (EXIF 6): turned upright,
// scaled to fit 1000 x 1000 and encoded as JPEG at quality 80. The shell's pipeline (libvips and
// exiv2, as BRVCamera runs it) beside the same work done with gdk-pixbuf.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <fstream>

#include "BRVCamera.h"
#include "BRVInvokedUrlCommand.h"
#include "Platform/GLibPtr.h"
#include "Platform/Image.h"
#include "Platform/ImageMetadata.h"

namespace {
using namespace brv;

// A photograph-like 4032 x 3024 picture: smooth gradients with some texture, EXIF 6.
const std::vector<std::uint8_t>& picture() {
    // The static is built once, on first use, and shared by both benchmarks and main; in the
    // benchmarks that first use falls before the timed loop.
    static const std::vector<std::uint8_t> bytes = [] {
        const int w = 4032, h = 3024;
        // 4032 x 3024 is 12,192,768 pixels, or 36,578,304 bytes at three bytes each.
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
        std::uint32_t noise = 1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Noise starts at 1 and takes one multiply-add step per pixel, so every run
                // produces the same picture.
                noise = noise * 1664525u + 1013904223u;
                const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
                // The red channel is a horizontal gradient from 0 to 254 plus 0 to 7 of texture
                // from the top three bits of the noise.
                rgb[at] = static_cast<std::uint8_t>(x * 255 / w + (noise >> 29));
                // The green channel is a vertical gradient plus 0 to 3 of texture from the top two
                // bits.
                rgb[at + 1] = static_cast<std::uint8_t>(y * 255 / h + (noise >> 30));
                // The blue channel is (x ^ y) & 63, giving 0 to 63, shifted to lie between 96 and
                // 159.
                rgb[at + 2] = static_cast<std::uint8_t>(((x ^ y) & 63) + 96);
            }
        }
        // The pixels are encoded at quality 92 first; the orientation tag is written onto that
        // JPEG afterwards.
        auto jpeg = *platform::Image::fromPixels({w, h}, 3, rgb)->encodeJPEG(92);
        platform::MetadataUpdate update;
        // Orientation 6 forces both pipelines to turn the picture before scaling.
        update.orientation = 6;
        update.fields = {{"Exif.Photo.DateTimeOriginal", "2026:12:13 10:11:12"}};
        return *platform::writeMetadata(jpeg, update);
    }();
    return bytes;
}

void BM_ShellPipeline(benchmark::State& state) {
    platform::PickedMedia media;
    // The bytes are copied into media and the options parsed once, both outside the timed loop.
    media.imageBytes = picture();
    BRVInvokedUrlCommand command(boost::json::array{80, 0, 0, 1000, 1000, 0, 0, false, true}, "cb",
                                 "Camera", "takePicture");
    const auto options = BRVPictureOptions::createFromTakePictureArguments(command);
    for (auto _ : state) {
        auto encoded = BRVCamera::processImage(media, options);
        // After SkipWithError the benchmark library ends the loop at its next check.
        if (!encoded) state.SkipWithError(encoded.error().message.c_str());
        benchmark::DoNotOptimize(encoded);
    }
}
// UseRealTime reports wall-clock time, so work done on other threads counts too.
BENCHMARK(BM_ShellPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdkPixbufPipeline(benchmark::State& state) {
    const auto& bytes = picture();
    for (auto _ : state) {
        platform::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        // Decoding errors are not collected, since a null GError is passed to the write and close
        // calls.
        gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
        // The loader owns decoded; upright is a separate reference, released by GObjectPtr.
        platform::GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(decoded));
        const int w = gdk_pixbuf_get_width(upright.get());
        const int h = gdk_pixbuf_get_height(upright.get());
        // Once upright, the picture is 3024 wide and 4032 high, so s = min(1000/3024, 1000/4032) =
        // 1000/4032, which gives about 750 x 1000 before truncation to int.
        const double s = std::min(1000.0 / w, 1000.0 / h);
        platform::GObjectPtr<GdkPixbuf> scaled(gdk_pixbuf_scale_simple(
            upright.get(), static_cast<int>(w * s), static_cast<int>(h * s), GDK_INTERP_BILINEAR));
        platform::GCharPtr out;
        gsize length = 0;
        // The encoded buffer lands in out, which frees it at the end of each iteration; only its
        // length is kept alive for DoNotOptimize.
        gdk_pixbuf_save_to_buffer(scaled.get(), platform::out(out), &length, "jpeg", nullptr,
                                  "quality", "80", nullptr);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(BM_GdkPixbufPipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Writes the benchmark's picture to a file for the command-line tools compared in README.md.
int main(int argc, char** argv) {
    // When the variable is set, the picture is generated and written before any benchmark runs; a
    // failed write is not reported.
    if (const char* path = std::getenv("BRIVANE_BENCH_PICTURE")) {
        const auto& bytes = picture();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
