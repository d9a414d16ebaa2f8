/*
 * Keeps a GtkFixed container in step with its View. The constructor applies frame and appearance;
 * each hook rereads the view's current state and pushes it onto the widgets. Subview widgets come
 * from of(), so only GtkBacked views take part, and they are placed at their frames in subview
 * order after the content widget, which therefore draws below them. The destructor empties the
 * container and unparents it, so the widgets can be placed elsewhere.
 */
#include "ViewWidget.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brv::platform::gtk {
namespace {

int pixels(double v) {
    return static_cast<int>(std::lround(std::max(0.0, v)));
}
// Keeps the sign for positions: -3.6 gives -4.
int offset(double v) {
    return static_cast<int>(std::lround(v));
}

// Each kind of parent needs its own removal call. A fixed removes the child, a window clears its
// child, and any other parent is left by unparenting.
void detach(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent) return;
    if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), widget);
    } else if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
        gtk_widget_unparent(widget);
    }
}

}  // namespace

ViewWidget::ViewWidget(View& owner)
    : owner_(owner), container_(GObjectPtr<GtkWidget>::sink(gtk_fixed_new())) {
    gtk_widget_add_css_class(container_.get(), "brv-view");
    frameChanged();
    appearanceChanged();
}

ViewWidget::~ViewWidget() {
    // Subviews may outlive this view; their widgets go back to being unparented.
    for (GtkWidget* child = gtk_widget_get_first_child(container_.get()); child;) {
        // The next sibling is read before removal, because removal unlinks child from the sibling
        // chain.
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        gtk_fixed_remove(GTK_FIXED(container_.get()), child);
        child = next;
    }
    // The container itself leaves its own parent last, after its children are gone.
    detach(container_.get());
}

void ViewWidget::setContent(GtkWidget* content) {
    // The old content is removed before replacing. Passing the same widget again removes it and
    // puts it back.
    if (content_) gtk_fixed_remove(GTK_FIXED(container_.get()), content_);
    content_ = content;
    if (content_) {
        gtk_fixed_put(GTK_FIXED(container_.get()), content_, 0, 0);
        // A null sibling places content as the first child, below every subview widget.
        gtk_widget_insert_after(content_, container_.get(), nullptr);
    }
    // Sizes the new content to the current frame.
    frameChanged();
}

void ViewWidget::frameChanged() {
    const Rect frame = owner_.frame();
    // When sizedByFrame_ is off, the container's size request is left alone, but the content still
    // follows the frame.
    if (sizedByFrame_)
        gtk_widget_set_size_request(container_.get(), pixels(frame.width), pixels(frame.height));
    if (content_) gtk_widget_set_size_request(content_, pixels(frame.width), pixels(frame.height));
    GtkWidget* parent = gtk_widget_get_parent(container_.get());
    // Position is set only under a GtkFixed parent. Under a window, the frame's origin has no
    // effect.
    if (parent && GTK_IS_FIXED(parent)) {
        gtk_fixed_move(GTK_FIXED(parent), container_.get(), offset(frame.x), offset(frame.y));
    }
}

void ViewWidget::subviewsChanged() {
    GtkFixed* fixed = GTK_FIXED(container_.get());
    std::vector<GtkWidget*> wanted;
    // Content comes first in wanted, followed by subviews in their order; subviews that are not
    // gtk views are left out.
    if (content_) wanted.push_back(content_);
    for (View* child : owner_.subviews()) {
        if (ViewWidget* side = of(child)) wanted.push_back(side->widget());
    }
    // Drop widgets of views that left.
    for (GtkWidget* child = gtk_widget_get_first_child(container_.get()); child;) {
        GtkWidget* next = gtk_widget_get_next_sibling(child);
        if (std::find(wanted.begin(), wanted.end(), child) == wanted.end()) {
            gtk_fixed_remove(fixed, child);
        }
        child = next;
    }
    // Take in the new ones at their frames, then put every child in order: later draws on top.
    GtkWidget* previous = nullptr;
    for (GtkWidget* widget : wanted) {
        // GTK allows one parent per widget, so a newcomer is first taken from wherever it was.
        if (gtk_widget_get_parent(widget) != container_.get()) {
            detach(widget);
            double x = 0, y = 0;
            // A subview widget goes at its view's frame origin; content goes at 0,0.
            if (widget != content_) {
                for (View* child : owner_.subviews()) {
                    ViewWidget* side = of(child);
                    if (side && side->widget() == widget) {
                        x = child->frame().x;
                        y = child->frame().y;
                    }
                }
            }
            gtk_fixed_put(fixed, widget, offset(x), offset(y));
        }
        // Every wanted widget is repositioned, including ones already present, so the sibling
        // order ends equal to wanted. Reordering subviews [A, B] to [B, A] changes the stacking
        // only through this step.
        gtk_widget_insert_after(widget, container_.get(), previous);
        previous = widget;
    }
}

void ViewWidget::appearanceChanged() {
    // A hidden view is made invisible. Alpha is clamped, so 1.4 gives full opacity.
    gtk_widget_set_visible(container_.get(), !owner_.hidden());
    gtk_widget_set_opacity(container_.get(), std::clamp(owner_.alpha(), 0.0, 1.0));
    std::optional<Color> color = owner_.backgroundColor();
    // No provider is made until a background colour is first set. After that, a cleared colour
    // writes transparent rather than removing the provider.
    if (!color && !css_) return;
    if (!css_) {
        css_ = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
        // A provider on the widget's own style context styles that widget only.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(container_.get()),
                                       GTK_STYLE_PROVIDER(css_.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    // For example, red 0.5 gives 127.5, which rounds to 128; alpha 0.25 is written as 0.250.
    auto channel = [](double c) { return pixels(std::clamp(c, 0.0, 1.0) * 255.0); };
    std::string css = color
                          ? fmt::format(".brv-view {{ background-color: rgba({},{},{},{:.3f}); }}",
                                        channel(color->red), channel(color->green),
                                        channel(color->blue), std::clamp(color->alpha, 0.0, 1.0))
                          : std::string(".brv-view { background-color: transparent; }");
    // Loading replaces all rules the provider held before.
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), static_cast<gssize>(css.size()));
}

void ViewWidget::interactionChanged() {
    const bool on = owner_.userInteractionEnabled();
    GtkWidget* container = container_.get();
    // Pointer and keyboard both: no pick reaches the views inside, and a focus inside leaves.
    gtk_widget_set_can_target(container, on);
    gtk_widget_set_can_focus(container, on);
    // Enabling returns here; focus taken away earlier is not restored.
    if (on) return;
    if (GtkRoot* root = gtk_widget_get_root(container)) {
        GtkWidget* focus = gtk_root_get_focus(root);
        // Focus is cleared only when it is the container or lies inside it.
        if (focus && (focus == container || gtk_widget_is_ancestor(focus, container))) {
            gtk_root_set_focus(root, nullptr);
        }
    }
}

ViewWidget* ViewWidget::of(View* view) {
    // Views of other backends, and a null view, give null.
    auto* backed = dynamic_cast<GtkBackedView*>(view);
    return backed ? &backed->viewWidget() : nullptr;
}

}  // namespace brv::platform::gtk
