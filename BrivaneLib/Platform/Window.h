#pragma once
// The application's window. Showing it with a root controller loads the controller's view and
// delivers the appearance events.
#include <filesystem>

#include "View.h"
#include "ViewController.h"

namespace brv::platform {

class Window : public View {
public:
    explicit Window(Rect frame) : View(frame) {}

    void setRootViewController(ViewController* controller) { root_ = controller; }
    ViewController* rootViewController() const { return root_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void makeKeyAndVisible();
    bool visible() const { return visible_; }

    // Reported by the backend when the desktop resizes the window: the root controller hears of
    // the new size, the frame follows, and the controller hears of the layout around it.
    void resizedTo(Size size);
    // Reported by the backend when the window is hidden or minimised (false) and shown again
    // (true): the root controller gets its disappearance and appearance events, once per change.
    void shownChanged(bool shown);
    // Writes a PNG of the window's content; false where the backend cannot.
    virtual bool writeScreenshot(const std::filesystem::path& /*file*/) { return false; }

protected:
    // The backend shows its window (called once the root view is in place).
    virtual void showImpl() {}
    // The backend applies a new frame for a desktop resize (the base sets the frame).
    virtual void applyResize(Rect frame) { setFrame(frame); }

private:
    ViewController* root_ = nullptr;
    bool autoresizesSubviews_ = false;
    bool visible_ = false;
    bool appeared_ = false;
};

}  // namespace brv::platform
