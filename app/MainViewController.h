#pragma once
// The application's host controller; it adds no behaviour of its own.
#include "BRVViewController.h"

namespace brv {

class MainViewController : public BRVViewController {
protected:
    MainViewController() = default;
    friend class BRVViewController;
};

}  // namespace brv
