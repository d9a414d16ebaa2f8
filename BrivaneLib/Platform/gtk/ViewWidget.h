#pragma once
// The widget side of one view: a GtkFixed container that shows the view's background and holds,
// in order, an optional content widget (the web page of a web view) and the widgets of its
// subviews, so that the order of subviews is the drawing order. Each gtk view owns one.
#include <gtk/gtk.h>

#include <utility>

#include "../View.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {

class ViewWidget {
public:
    explicit ViewWidget(View& owner);
    ~ViewWidget();
    ViewWidget(const ViewWidget&) = delete;
    ViewWidget& operator=(const ViewWidget&) = delete;

    GtkWidget* widget() const { return container_.get(); }
    // A widget filling the view's bounds below every subview.
    void setContent(GtkWidget* content);
    GtkWidget* content() const { return content_; }
    // Whether the container's size follows the frame (a window's container takes the window's).
    void setSizedByFrame(bool on) { sizedByFrame_ = on; }

    // Mirror the view's state onto the widgets (called from the view's hooks).
    void frameChanged();
    void subviewsChanged();
    void appearanceChanged();
    void interactionChanged();

    // The widget side of a view, when it is a gtk view.
    static ViewWidget* of(View* view);

private:
    View& owner_;
    GObjectPtr<GtkWidget> container_;
    GtkWidget* content_ = nullptr;  // a child of container_
    GObjectPtr<GtkCssProvider> css_;
    bool sizedByFrame_ = true;
};

// Implemented by every view of the gtk backend.
class GtkBackedView {
public:
    virtual ~GtkBackedView() = default;
    virtual ViewWidget& viewWidget() = 0;
};

// A view of the gtk backend made from a platform view class: its hooks mirror it onto its own
// widget side.
template <typename Base>
class GtkBacked : public Base, public GtkBackedView {
public:
    template <typename... Args>
    explicit GtkBacked(Args&&... args) : Base(std::forward<Args>(args)...), widget_(*this) {}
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
