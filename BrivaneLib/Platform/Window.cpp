/*
 * Drives the root controller's appearance and layout callbacks around the window's first showing,
 * desktop resizes and backend hide/show reports. visible_ makes a second makeKeyAndVisible do
 * nothing, and appeared_ keeps each appear or disappear pair to one per real change.
 */
#include "Window.h"

namespace brv::platform {

void Window::makeKeyAndVisible() {
    if (visible_) return;
    visible_ = true;
    if (root_) {
        View& rootView = root_->view();  // runs viewDidLoad on first use
        rootView.setFrame(bounds());
        addSubview(rootView);
        root_->viewWillAppear(false);
        root_->viewWillLayoutSubviews();
        root_->viewDidLayoutSubviews();
    }
    showImpl();
    // Set before viewDidAppear, so a shownChanged(true) arriving during that call matches
    // appeared_ and is ignored.
    appeared_ = true;
    if (root_) root_->viewDidAppear(false);
}

void Window::resizedTo(Size size) {
    const Rect old = frame();
    if (old.width == size.width && old.height == size.height) return;
    if (root_) root_->viewWillTransitionToSize(size);
    if (root_) root_->viewWillLayoutSubviews();
    applyResize({old.x, old.y, size.width, size.height});
    if (root_) root_->viewDidLayoutSubviews();
}

void Window::shownChanged(bool shown) {
    if (!visible_ || shown == appeared_) return;
    appeared_ = shown;
    if (!root_) return;
    if (shown) {
        root_->viewWillAppear(false);
        root_->viewDidAppear(false);
    } else {
        root_->viewWillDisappear(false);
        root_->viewDidDisappear(false);
    }
}

}  // namespace brv::platform
