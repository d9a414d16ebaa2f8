#pragma once
// A view in the window's view tree. The tree itself (frames, order, colour, visibility) lives here;
// a backend mirrors changes onto its widgets through the protected hooks.
#include <functional>
#include <optional>
#include <vector>

#include "Geometry.h"

namespace brv::platform {

class View {
public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
    void setFrame(Rect frame);

    // Subviews are not owned; a view removes itself from its parent when destroyed.
    void addSubview(View& child);
    void removeFromSuperview();
    void sendSubviewToBack(View& child);
    const std::vector<View*>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool hidden() const { return hidden_; }
    void setHidden(bool hidden);
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // Off: neither this view nor any view inside it takes pointer or keyboard input.
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on);

    // Observers of the frame (and so the bounds), called after each change. One per owner; a
    // second add replaces it. removeFrameObserver is false when the owner was not observing.
    void addFrameObserver(const void* owner, std::function<void()> observer);
    bool removeFrameObserver(const void* owner);

protected:
    virtual void frameChanged() {}
    // The children's order changed (added, removed, moved); subviews() holds the new order.
    virtual void subviewsChanged() {}
    virtual void appearanceChanged() {}  // colour, hidden or alpha
    virtual void interactionChanged() {}

private:
    Rect frame_;
    View* superview_ = nullptr;
    std::vector<View*> subviews_;
    unsigned autoresizingMask_ = 0;
    std::optional<Color> backgroundColor_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool userInteractionEnabled_ = true;
    std::vector<std::pair<const void*, std::function<void()>>> frameObservers_;
};

}  // namespace brv::platform
