#pragma once
// What the shell and its web process extension say to each other about the top frame's page: the
// user messages of the page channel, and byte arrays as memory files beside them. Header-only:
// both sides use it.
//
// Shell to page, kBytesMessage, parameters "(at)": the ids of byte arrays, one memory file each
// in the message's file list, for the script the shell evaluates next. The extension keeps them
// for the page's bytes function.
// Page to shell, kPostMessage, parameters "(ay)": a text the page posted (UTF-8), with the byte
// arrays it posted beside it as the message's files, in order. Nothing answers it.
// WebKit keeps the order of the messages of one page, both ways, and with its script evaluations.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <optional>

namespace brv::platform::gtk {

inline constexpr const char* kBytesMessage = "brivane.bytes";
inline constexpr const char* kPostMessage = "brivane.post";

// A memory file holding the bytes; -1 when it cannot be made.
inline int memoryFileOf(const void* data, std::size_t size) {
    const int fd = memfd_create("brivane-bytes", MFD_CLOEXEC);
    if (fd < 0) return -1;
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return fd;
}

// Adds the bytes to a message's file list as a memory file; false when that cannot be done.
inline bool appendMemoryFile(GUnixFDList* fds, const void* data, std::size_t size) {
    const int fd = memoryFileOf(data, size);
    if (fd < 0) return false;
    const bool added = g_unix_fd_list_append(fds, fd, nullptr) >= 0;
    close(fd);  // the list holds its own duplicate
    return added;
}

// The size of a memory file from the other side; none when it is no regular file (a pipe or
// socket could otherwise hold the reading thread).
inline std::optional<std::size_t> memoryFileSize(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

// Reads the file's first `size` bytes into `into`; false when they cannot all be read.
inline bool readMemoryFile(int fd, void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, at + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace brv::platform::gtk
