#include "ImageView.h"

#include <array>
#include <cstdint>
#include <fstream>

namespace brv::platform {

std::optional<ImageFile> ImageFile::fromFile(const std::filesystem::path& path) {
    // The signature, then the IHDR chunk, which a PNG file must start with: its width and height
    // are the first two big-endian words of the chunk's data.
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P',  'N',  'G',
                                                             '\r', '\n', 0x1a, '\n'};
    if (!std::equal(kSignature.begin(), kSignature.end(), head.begin())) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(head.data()) + 12, 4) != "IHDR") {
        return std::nullopt;
    }
    auto word = [&](std::size_t at) {
        return (std::uint32_t{head[at]} << 24) | (std::uint32_t{head[at + 1]} << 16) |
               (std::uint32_t{head[at + 2]} << 8) | std::uint32_t{head[at + 3]};
    };
    const std::uint32_t width = word(16), height = word(20);
    if (width == 0 || height == 0) return std::nullopt;
    return ImageFile{path, {static_cast<double>(width), static_cast<double>(height)}};
}

}  // namespace brv::platform
