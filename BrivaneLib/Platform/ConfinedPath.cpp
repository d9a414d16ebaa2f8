/*
 * Checks that a path lies inside a root after its links are resolved, then opens or renames it
 * without following any link. componentsBelow turns a resolved path into its steps below the
 * resolved root, and openBeneath walks those steps from a descriptor of the root. Descriptor
 * closes what it holds on scope exit, so every early return releases the folders opened on the
 * way.
 */
#include "ConfinedPath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brv::platform {
namespace fs = std::filesystem;

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes the held descriptor before taking the new one; used to step down one folder at a
    // time.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The components of realPath below the real root; none when it is not inside.
std::optional<std::vector<std::string>> componentsBelow(const fs::path& realRoot,
                                                        const fs::path& realPath) {
    // Compared on whole components: with root /a, the path /a/b/c gives {b, c}, while /ab gives
    // ../ab and is refused. The root itself gives an empty list, not none.
    const fs::path relative = realPath.lexically_normal().lexically_relative(realRoot);
    if (relative.empty()) return std::nullopt;
    std::vector<std::string> components;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name == "..") return std::nullopt;
        if (name.empty() || name == ".") continue;
        components.push_back(name);
    }
    return components;
}

int openBeneath(int rootFd, const std::vector<std::string>& components, int flags, mode_t mode) {
    std::string relative = ".";
    for (const auto& name : components) relative += "/" + name;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a non-zero mode unless a file is being created.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
    // Only the errors that mean openat2 itself is unavailable fall through. A refused link or a
    // missing file is returned as is.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
        return static_cast<int>(fd);
    }
    // No openat2 (an old kernel, a seccomp filter): one component at a time, none a link.
    Descriptor dir(::dup(rootFd));
    if (dir.get() < 0) return -1;
    if (components.empty()) return ::openat(dir.get(), ".", flags | O_CLOEXEC, mode);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        // With O_NOFOLLOW, a link in the middle opens as the link itself and fails the O_DIRECTORY
        // test.
        const int next = ::openat(dir.get(), components[i].c_str(),
                                  O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        dir.reset(next);
    }
    return ::openat(dir.get(), components.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

std::optional<fs::path> realPathInside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // weakly_canonical lets the tail of the path not exist yet, as for a file about to be created.
    // The root must exist.
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec || !componentsBelow(realRoot, real)) return std::nullopt;
    return real;
}

int openInside(const fs::path& root, const fs::path& realPath, int flags, mode_t mode) {
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    const auto components = ec ? std::nullopt : componentsBelow(realRoot, realPath);
    if (!components) {
        errno = EACCES;
        return -1;
    }
    Descriptor rootFd(::open(realRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0) return -1;
    return openBeneath(rootFd.get(), *components, flags, mode);
}

int renameInside(const fs::path& from, const fs::path& root, const fs::path& realTarget) {
    // A path ending in a separator has no file name to rename to.
    if (!realTarget.has_filename()) {
        errno = EISDIR;
        return -1;
    }
    Descriptor folder(openInside(root, realTarget.parent_path(), O_PATH | O_DIRECTORY));
    if (folder.get() < 0) return -1;
    // from is taken relative to the working directory; only the target side goes through the
    // confined folder descriptor.
    return ::renameat(AT_FDCWD, from.c_str(), folder.get(), realTarget.filename().c_str());
}

}  // namespace brv::platform
