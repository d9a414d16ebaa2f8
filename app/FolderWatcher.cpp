/*
 * Keeps one GIO directory monitor for each folder under a root, adding folders as they appear. It
 * turns bursts of events into one call of the callback. watch records folders in watched_ and
 * recurses into their subfolders. onEvent receives this object as its data, watches new folders
 * and calls schedule, which restarts a single clock timer.
 */
#include "FolderWatcher.h"

#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {
namespace fs = std::filesystem;

FolderWatcher::FolderWatcher(const fs::path& root, std::function<void()> changed,
                             std::chrono::milliseconds quiet)
    : changed_(std::move(changed)), quiet_(quiet) {
    watch(root);
}

FolderWatcher::~FolderWatcher() {
    // A timer that is still pending would call into this destroyed object, so it is cancelled.
    if (pending_) platform::shared().clock().cancel(*pending_);
}

void FolderWatcher::watch(const fs::path& folder) {
    std::error_code ec;
    // Non-folders and folders already watched are ignored, so repeated events for one folder add
    // no second monitor.
    if (!fs::is_directory(folder, ec) || !watched_.insert(folder).second) return;
    platform::GObjectPtr<GFile> file(g_file_new_for_path(folder.c_str()));
    platform::GErrorPtr error;
    platform::GObjectPtr<GFileMonitor> monitor(g_file_monitor_directory(
        file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, platform::out(error)));
    if (!monitor) {
        platform::logf("brivane: cannot watch {}: {}", folder.string(),
                       error ? error->message : "unknown error");
        return;
    }
    auto connection = platform::connectSignal(monitor.get(), "changed",
                                              platform::callable<&FolderWatcher::onEvent>, this);
    monitors_.push_back({std::move(monitor), std::move(connection)});
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // Symbolic links to folders are not followed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) watch(it->path());
    }
}

void FolderWatcher::schedule() {
    auto& clock = platform::shared().clock();
    if (pending_) clock.cancel(*pending_);
    // Each event restarts the timer. With the 200 ms default, saves at 0, 50 and 120 ms give one
    // call at 320 ms.
    pending_ = clock.after(std::chrono::duration_cast<platform::Duration>(quiet_), [this] {
        // This is cleared first, so the destructor does not cancel a timer that has already fired,
        // and changed_ may schedule again.
        pending_.reset();
        changed_();
    });
}

void FolderWatcher::onEvent(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                            gpointer data) {
    auto* self = static_cast<FolderWatcher*>(data);
    switch (event) {
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_MOVED_IN:
        case G_FILE_MONITOR_EVENT_RENAMED: {
            // A new folder is watched too.
            GFile* added = event == G_FILE_MONITOR_EVENT_RENAMED && other ? other : file;
            if (platform::GCharPtr path{g_file_get_path(added)}) self->watch(path.get());
            self->schedule();
            break;
        }
        case G_FILE_MONITOR_EVENT_CHANGED:
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
        case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
            self->schedule();
            break;
        default:
            break;
    }
}

}  // namespace brv
