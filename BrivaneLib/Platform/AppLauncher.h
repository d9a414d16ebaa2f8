#pragma once
// Opening files and URLs in other applications of the desktop. Answers come back on the main
// thread once the launch has completed (or failed).
#include <functional>
#include <string>

namespace brv::platform {

class AppLauncher {
public:
    // ok: an application took it; error: why not, when it did not.
    using Completion = std::function<void(bool ok, const std::string& error)>;

    virtual ~AppLauncher() = default;
    // Opens the URI (a file: URI or any other) with the desktop's default application for it.
    virtual void openWithDefault(const std::string& uri, Completion completion) = 0;
    // Whether the desktop has a default application for the file's content type.
    virtual bool canOpen(const std::string& path) = 0;
    // Lets the user choose among the applications that take the file's content type, then opens
    // the file with the one chosen; not ok when none can or the user cancels.
    virtual void openWithChooser(const std::string& path, Completion completion) = 0;
};

}  // namespace brv::platform
