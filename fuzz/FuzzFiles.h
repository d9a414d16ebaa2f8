#pragma once
// A private scratch folder for fuzz targets that read their input from a file, made once per
// process and removed when it ends.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace brv::fuzz {

inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("brivane-fuzz-scratch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratchFolder(), ec);
        });
        return path;
    }();
    return folder;
}

inline std::filesystem::path writeScratchFile(const std::string& name, std::string_view text) {
    auto path = scratchFolder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), text.size());
    return path;
}

}  // namespace brv::fuzz
