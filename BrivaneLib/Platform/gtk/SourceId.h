#pragma once
// Holds a GLib source attached to the default main context and removes it when it goes, unless it
// has already finished (the callback calls finished() before returning G_SOURCE_REMOVE).
#include <glib.h>

#include <utility>

namespace brv::platform::gtk {

class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { reset(); }

    void reset() {
        if (guint id = std::exchange(id_, 0)) g_source_remove(id);
    }
    // The source removed itself; forget it without removing.
    void finished() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

}  // namespace brv::platform::gtk
