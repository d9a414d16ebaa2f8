#pragma once
// Reading pixels of PNG files that the tests' screenshots wrote.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Platform/GLibPtr.h"

namespace brv::test {

struct Pixel {
    int r, g, b;
};

// Reads one pixel of a PNG file.
inline Pixel pixelAt(const std::filesystem::path& png, int x, int y) {
    platform::GErrorPtr error;
    platform::GObjectPtr<GdkTexture> texture(
        gdk_texture_new_from_filename(png.c_str(), platform::out(error)));
    if (!texture) {
        ADD_FAILURE() << error->message;
        return {-1, -1, -1};
    }
    const auto width = static_cast<std::size_t>(gdk_texture_get_width(texture.get()));
    const auto height = static_cast<std::size_t>(gdk_texture_get_height(texture.get()));
    std::vector<guchar> data(width * height * 4);
    gdk_texture_download(texture.get(), data.data(), width * 4);
    const std::size_t at =
        (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;  // B, G, R, A
    return {data[at + 2], data[at + 1], data[at]};
}

inline bool near(Pixel p, int r, int g, int b) {
    return std::abs(p.r - r) < 16 && std::abs(p.g - g) < 16 && std::abs(p.b - b) < 16;
}

}  // namespace brv::test
