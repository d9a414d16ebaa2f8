#pragma once
// Paths that must stay inside a root folder (a file system of the page, the app's home). A path is
// checked with its links resolved: a link inside the root that points out of it leads nowhere,
// one that stays inside keeps working. Files are then opened without following any link, so a
// link put in place after the check cannot lead the open out of the root either.
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace brv::platform {

// The real path of `path` (links resolved as far as it exists, the rest as written) when it lies
// inside the real path of `root`, compared on whole components; none otherwise.
std::optional<std::filesystem::path> realPathInside(const std::filesystem::path& path,
                                                    const std::filesystem::path& root);

// open(2) of `realPath`, a path realPathInside answered for `root`, following no link on the way:
// openat2 beneath the root with links refused where the kernel has it, else component by
// component with O_NOFOLLOW. -1 with errno set on failure (ELOOP or ENOTDIR where a link was
// met, EACCES when the path is not inside the root).
int openInside(const std::filesystem::path& root, const std::filesystem::path& realPath, int flags,
               mode_t mode = 0);

// rename(2) of `from` to `realTarget` (a path realPathInside answered for `root`), the target's
// folder opened with openInside: nothing lands outside the root. 0, or -1 with errno set.
int renameInside(const std::filesystem::path& from, const std::filesystem::path& root,
                 const std::filesystem::path& realTarget);

}  // namespace brv::platform
