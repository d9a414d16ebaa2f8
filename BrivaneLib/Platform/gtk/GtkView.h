#pragma once
// A plain view of the gtk backend.
#include "../View.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

class GtkView : public View, public GtkBackedView {
public:
    explicit GtkView(Rect frame);
    ViewWidget& viewWidget() override { return widget_; }

protected:
    void frameChanged() override { widget_.frameChanged(); }
    void subviewsChanged() override { widget_.subviewsChanged(); }
    void appearanceChanged() override { widget_.appearanceChanged(); }
    void interactionChanged() override { widget_.interactionChanged(); }

private:
    ViewWidget widget_;
};

}  // namespace brv::platform::gtk
