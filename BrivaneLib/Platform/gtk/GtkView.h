#pragma once
// A plain view of the gtk backend.
#include "../View.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

class GtkView : public GtkBacked<View> {
public:
    explicit GtkView(Rect frame) : GtkBacked(frame) {}
};

}  // namespace brv::platform::gtk
