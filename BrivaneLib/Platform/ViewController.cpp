/*
 * Creates a controller's root view lazily: an override of loadView may set a view, otherwise one
 * filling the screen bounds is made, then viewDidLoad runs.
 */
#include "ViewController.h"

#include "Platform.h"

namespace brv::platform {

ViewController::~ViewController() = default;

View& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) view_ = shared().createView(shared().application().screenBounds());
        viewDidLoad();
    }
    return *view_;
}

void ViewController::loadView() {
    view_ = shared().createView(shared().application().screenBounds());
}

void ViewController::didReceiveMemoryWarning() {
    shared().releaseUnusedMemory();
}

}  // namespace brv::platform
