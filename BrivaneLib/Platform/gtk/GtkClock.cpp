#include "GtkClock.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "../Guarded.h"
#include "EventGate.h"

namespace brv::platform::gtk {

struct GtkClock::Timer {
    std::shared_ptr<State> state;
    TimerId id = 0;
    TimePoint due;
    guint source = 0;        // guarded by state->mutex; 0 once it fired or was removed
    bool cancelled = false;  // guarded by state->mutex
    std::function<void()> fn;
};

namespace {
// What the GLib source owns: one reference to the timer, dropped when the source goes.
struct SourceData {
    std::shared_ptr<void> timer;
};
}  // namespace

GtkClock::~GtkClock() {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, timer] : state_->timers) {
        timer->cancelled = true;
        if (timer->source) g_source_remove(timer->source);
        timer->source = 0;
    }
    state_->timers.clear();
}

TimerId GtkClock::after(Duration delay, std::function<void()> fn) {
    using namespace std::chrono;
    // Round up so that a timer never fires before its delay has passed.
    auto ms = duration_cast<milliseconds>(delay + microseconds(999));
    guint interval = ms.count() < 0 ? 0 : static_cast<guint>(ms.count());
    std::lock_guard lock(state_->mutex);
    auto timer = std::make_shared<Timer>();
    timer->state = state_;
    timer->id = state_->next++;
    timer->due = now() + delay;
    timer->fn = std::move(fn);
    timer->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, interval, guardedCallback(callable<&GtkClock::fire>),
        new SourceData{timer}, [](gpointer p) { delete static_cast<SourceData*>(p); });
    state_->timers.emplace(timer->id, timer);
    return timer->id;
}

void GtkClock::cancel(TimerId id) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return;
    Timer& timer = *it->second;
    timer.cancelled = true;
    if (timer.source) g_source_remove(timer.source);
    timer.source = 0;
    state_->timers.erase(it);
}

std::size_t GtkClock::pendingTimers() const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.size();
}

int GtkClock::fire(void* data) {
    auto timer = std::static_pointer_cast<Timer>(static_cast<SourceData*>(data)->timer);
    // A main loop held up past several deadlines makes their sources ready together, and GLib
    // dispatches them in the order they were made. Every timer due by now goes out here, in the
    // order of its deadline (then of its making); their own sources are removed.
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(timer->state->mutex);
        if (timer->cancelled) return G_SOURCE_REMOVE;
        timer->source = 0;
        due.push_back(timer);
        const TimePoint now = std::chrono::steady_clock::now();
        for (auto& [id, other] : timer->state->timers) {
            if (other == timer || !other->source || other->due > now) continue;
            g_source_remove(other->source);
            other->source = 0;
            due.push_back(other);
        }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->due != b->due ? a->due < b->due : a->id < b->id;
    });
    for (auto& next : due) {
        // Still cancellable until it actually runs: it may wait behind a held main queue.
        EventGate::deliver([next] {
            std::function<void()> fn;
            {
                std::lock_guard lock(next->state->mutex);
                if (next->cancelled) return;
                next->cancelled = true;
                next->state->timers.erase(next->id);
                fn = std::move(next->fn);
            }
            fn();
        });
    }
    return G_SOURCE_REMOVE;
}

}  // namespace brv::platform::gtk
