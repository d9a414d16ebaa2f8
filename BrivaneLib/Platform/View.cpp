/*
 * Maintains a view tree of non-owning parent and child pointers and per-view state, calling a
 * protected hook after each change so a backend can mirror it. Links stay consistent from both
 * sides: detaching erases this view from the parent's list, and destruction also clears each
 * child's parent pointer.
 */
#include "View.h"

#include <algorithm>

namespace brv::platform {

View::View(Rect frame) : frame_(frame) {}

View::~View() {
    removeFromSuperview();
    // Children may outlive this view; clearing their parent pointer keeps them from later erasing
    // themselves from a destroyed list.
    for (View* child : subviews_) child->superview_ = nullptr;
}

void View::setFrame(Rect frame) {
    frame_ = frame;
    frameChanged();
    // Observers may remove themselves (or others) while told.
    auto observers = frameObservers_;
    for (const auto& [owner, observer] : observers) {
        // The loop walks a copy, so an observer removed by an earlier callback is still visited;
        // this check skips it because its owner is no longer registered.
        auto still = std::find_if(frameObservers_.begin(), frameObservers_.end(),
                                  [owner = owner](const auto& o) { return o.first == owner; });
        if (still != frameObservers_.end()) observer();
    }
}

void View::setUserInteractionEnabled(bool on) {
    userInteractionEnabled_ = on;
    interactionChanged();
}

void View::addFrameObserver(const void* owner, std::function<void()> observer) {
    removeFrameObserver(owner);
    frameObservers_.emplace_back(owner, std::move(observer));
}

bool View::removeFrameObserver(const void* owner) {
    return std::erase_if(frameObservers_, [owner](const auto& o) { return o.first == owner; }) > 0;
}

void View::addSubview(View& child) {
    if (child.superview_ == this) return;
    child.removeFromSuperview();
    child.superview_ = this;
    subviews_.push_back(&child);
    subviewsChanged();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    View* parent = superview_;
    std::erase(parent->subviews_, this);
    superview_ = nullptr;
    parent->subviewsChanged();
}

void View::sendSubviewToBack(View& child) {
    auto it = std::find(subviews_.begin(), subviews_.end(), &child);
    if (it == subviews_.end()) return;
    // Rotating the range up to and including the child moves it to index 0 and shifts the views
    // before it up by one, so A B C with C becomes C A B.
    std::rotate(subviews_.begin(), it, it + 1);
    subviewsChanged();
}

void View::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    appearanceChanged();
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    appearanceChanged();
}

void View::setAlpha(double alpha) {
    alpha_ = alpha;
    appearanceChanged();
}

}  // namespace brv::platform
