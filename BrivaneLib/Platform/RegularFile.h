#pragma once
// Reads a whole file that the program reads at start (bundle files, stores in the home): only a
// regular file, up to a size cap. A FIFO, a device (/dev/zero) or a folder at that name is
// refused without blocking on it or reading it.
#include <cstddef>
#include <filesystem>
#include <string>

#include "Result.h"

namespace brv::platform {

// The cap for files the program reads whole at start.
inline constexpr std::size_t kMaxStartupFileSize = 32 * 1024 * 1024;

// Error codes of readRegularFile.
enum RegularFileError : int {
    kFileMissing = 1,     // nothing at that name
    kFileUnreadable = 2,  // cannot be opened or read (permissions, I/O)
    kFileNotRegular = 3,  // a FIFO, a device, a socket or a folder
    kFileTooLarge = 4,    // larger than the cap
};

Result<std::string> readRegularFile(const std::filesystem::path& path,
                                    std::size_t maxSize = kMaxStartupFileSize);

}  // namespace brv::platform
