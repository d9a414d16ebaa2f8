#pragma once
// A change animated over a duration on the main thread's clock: the step is called with the
// progress (0 to 1, ending with 1 exactly), then the completion. A cancelled animation calls
// neither again.
#include <functional>
#include <memory>

#include "Clock.h"

namespace brv::platform {

class Animation : public std::enable_shared_from_this<Animation> {
public:
    using Step = std::function<void(double progress)>;
    // A duration of 0 or less steps to 1 and completes at once.
    static std::shared_ptr<Animation> run(Clock& clock, Duration duration, Step step,
                                          std::function<void()> completion);
    ~Animation();
    void cancel();
    bool running() const { return !done_; }

    // The interval between steps.
    static constexpr Duration kFrame = std::chrono::milliseconds(16);

private:
    Animation(Clock& clock, Duration duration, Step step, std::function<void()> completion);
    void tick();

    Clock& clock_;
    TimePoint start_;
    Duration duration_;
    Step step_;
    std::function<void()> completion_;
    TimerId timer_ = 0;
    bool done_ = false;
};

}  // namespace brv::platform
