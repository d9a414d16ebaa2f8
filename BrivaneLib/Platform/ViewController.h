#pragma once
// A view controller: owns a root view, loaded on first use, and receives the view's life events.
#include <memory>

#include "Geometry.h"
#include "View.h"

namespace brv::platform {

// Interface orientations.
enum InterfaceOrientation : int {
    kOrientationPortrait = 1,
    kOrientationPortraitUpsideDown = 2,
    kOrientationLandscapeRight = 3,
    kOrientationLandscapeLeft = 4,
};

class ViewController {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the view on first use (loadView, then viewDidLoad).
    View& view();
    bool isViewLoaded() const { return view_ != nullptr; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void viewWillTransitionToSize(Size /*size*/) {}
    // The platform's own handling gives unused memory back to the system.
    virtual void didReceiveMemoryWarning();

    virtual unsigned supportedInterfaceOrientations() { return 2; }
    virtual bool shouldAutorotate() { return true; }

protected:
    void setView(std::unique_ptr<View> view) { view_ = std::move(view); }

private:
    std::unique_ptr<View> view_;
};

}  // namespace brv::platform
