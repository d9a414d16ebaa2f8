#pragma once
// Watches a folder and everything in it for changes (one file monitor per folder, folders made
// later included) and reports them once things have been quiet for a moment, so that an editor's
// save of several files is one change.
#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Clock.h"
#include "Platform/GLibPtr.h"

namespace brv {

class FolderWatcher {
public:
    // `changed` runs on the main thread after `quiet` without a further change.
    FolderWatcher(const std::filesystem::path& root, std::function<void()> changed,
                  std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    void watch(const std::filesystem::path& folder);
    void schedule();
    static void onEvent(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event,
                        gpointer self);

    struct Monitor {
        platform::GObjectPtr<GFileMonitor> monitor;
        platform::SignalConnection connection;
    };
    std::vector<Monitor> monitors_;
    std::set<std::filesystem::path> watched_;
    std::function<void()> changed_;
    std::chrono::milliseconds quiet_;
    std::optional<platform::TimerId> pending_;
};

}  // namespace brv
