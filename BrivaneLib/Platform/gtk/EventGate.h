#pragma once
// The gate every callback from GTK or WebKit passes before it reaches the host. While the main
// queue is held (a synchronous script evaluation is waiting for its answer) nothing the host wrote
// may run, so events are kept in arrival order and replayed from the main queue once it is free.
// Events that arrive while earlier ones still wait join the end of the line, which keeps the
// order even between the release and the replay.
#include <cstddef>

#include "../MainQueue.h"

namespace brv::platform::gtk {

class EventGate {
public:
    // Main thread only. Runs the event now when nothing holds it back, else queues it.
    static void deliver(Job event);
    // Events waiting for their replay (for tests).
    static std::size_t waiting();
};

}  // namespace brv::platform::gtk
