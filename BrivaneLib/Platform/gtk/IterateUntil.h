#pragma once
// Waits on the default main context for an answer that comes through it, with a bound.
#include <glib.h>

#include <chrono>

#include "SourceId.h"

namespace brv::platform::gtk {

// Iterates the default main context until `done` or the deadline. True when done.
inline bool iterateUntil(const bool& done, std::chrono::steady_clock::time_point deadline) {
    bool expired = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return done;
    // Wakes the blocking iteration when the deadline passes with nothing else happening.
    SourceId wake(g_timeout_add(static_cast<guint>(left.count()) + 1,
                                guardedCallback([](gpointer flag) -> gboolean {
                                    *static_cast<bool*>(flag) = true;
                                    return G_SOURCE_REMOVE;
                                }),
                                &expired));
    while (!done && !expired) g_main_context_iteration(nullptr, TRUE);
    if (expired) wake.finished();
    return done;
}

}  // namespace brv::platform::gtk
