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
    if (root_) root_->viewDidAppear(false);
}

}  // namespace brv::platform
