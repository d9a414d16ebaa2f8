#include "EventGate.h"

#include <deque>

namespace brv::platform::gtk {
namespace {

struct GateState {
    std::deque<Job> events;
    bool replayQueued = false;  // a replay job is on the main queue or running
};

GateState& state() {
    static GateState s;
    return s;
}

void replay() {
    GateState& s = state();
    // An event may evaluate a script of its own; whatever arrives during that evaluation lands at
    // the end of the line and runs in this same loop, after the events before it.
    while (!s.events.empty()) {
        Job event = std::move(s.events.front());
        s.events.pop_front();
        event();
    }
    s.replayQueued = false;
}

}  // namespace

void EventGate::deliver(Job event) {
    assertMainThread("EventGate::deliver");
    GateState& s = state();
    if (!s.replayQueued && !MainQueue::held()) {
        event();
        return;
    }
    s.events.push_back(std::move(event));
    if (!s.replayQueued) {
        s.replayQueued = true;
        MainQueue::async(replay);
    }
}

std::size_t EventGate::waiting() {
    return state().events.size();
}

}  // namespace brv::platform::gtk
