/*
 * Drives an animation by repeated ticks. run builds the shared object and ticks once straight
 * away. Each tick turns the elapsed clock time into a progress, calls the step, and then either
 * completes or schedules the next tick on the clock. The pending timer id is kept in timer_ so
 * cancel and the destructor can withdraw it, and done_ stops any further step or completion.
 */
#include "Animation.h"

#include <algorithm>
#include <utility>

namespace brv::platform {

Animation::Animation(Clock& clock, Duration duration, Step step, std::function<void()> completion)
    : clock_(clock),
      start_(clock.now()),
      duration_(duration),
      step_(std::move(step)),
      completion_(std::move(completion)) {}

Animation::~Animation() {
    if (timer_) clock_.cancel(timer_);
}

std::shared_ptr<Animation> Animation::run(Clock& clock, Duration duration, Step step,
                                          std::function<void()> completion) {
    // The constructor is private, so std::make_shared cannot reach it.
    auto animation = std::shared_ptr<Animation>(
        new Animation(clock, duration, std::move(step), std::move(completion)));
    // The first tick runs before run returns, so a duration of 0 or less steps to 1 and completes
    // right here.
    animation->tick();
    return animation;
}

void Animation::cancel() {
    done_ = true;
    if (timer_) clock_.cancel(std::exchange(timer_, 0));
}

void Animation::tick() {
    timer_ = 0;
    if (done_) return;
    const auto elapsed = clock_.now() - start_;
    // For example, 50 ms elapsed of 200 ms gives 0.25; the clamp holds a late tick at 1.
    const double progress = duration_.count() <= 0
                                ? 1.0
                                : std::clamp(std::chrono::duration<double>(elapsed).count() /
                                                 std::chrono::duration<double>(duration_).count(),
                                             0.0, 1.0);
    // The step and the completion may drop the last reference to the animation.
    auto self = shared_from_this();
    if (step_) step_(progress);
    // The step may have cancelled the animation; without this check the completion would still
    // run.
    if (done_) return;
    if (progress >= 1.0) {
        done_ = true;
        if (completion_) completion_();
        return;
    }
    // With 10 ms left the wait is 10 ms, not kFrame, so the last tick lands near the end. The weak
    // capture keeps the timer from holding the animation alive, and a destroyed animation is not
    // ticked.
    timer_ =
        clock_.after(std::min<Duration>(kFrame, duration_ - elapsed), [weak = weak_from_this()] {
            if (auto animation = weak.lock()) animation->tick();
        });
}

}  // namespace brv::platform
