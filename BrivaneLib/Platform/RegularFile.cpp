#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace brv::platform {

Result<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxSize) {
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Error{kFileMissing, fmt::format("{} does not exist", path.string())};
        return Error{kFileUnreadable,
                     fmt::format("cannot read {}: {}", path.string(), std::strerror(error))};
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The opened file is the one checked: a name swapped after a check cannot slip through.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Error{kFileUnreadable,
                     fmt::format("cannot read {}: {}", path.string(), std::strerror(errno))};
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{kFileNotRegular, fmt::format("{} is not a regular file", path.string())};
    }
    if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxSize) {
        return Error{kFileTooLarge,
                     fmt::format("{} is larger than {} bytes", path.string(), maxSize)};
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return Error{kFileUnreadable,
                         fmt::format("cannot read {}: {}", path.string(), std::strerror(errno))};
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same cap.
        if (text.size() + static_cast<std::size_t>(n) > maxSize) {
            return Error{kFileTooLarge,
                         fmt::format("{} is larger than {} bytes", path.string(), maxSize)};
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace brv::platform
