#pragma once
// The gtk image view (a GtkPicture covering the view) and activity indicator (a GtkSpinner).
#include "../ImageView.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

class GtkImageView : public ImageView, public GtkBackedView {
public:
    explicit GtkImageView(Rect frame);
    ViewWidget& viewWidget() override { return widget_; }

protected:
    void frameChanged() override { widget_.frameChanged(); }
    void subviewsChanged() override { widget_.subviewsChanged(); }
    void appearanceChanged() override { widget_.appearanceChanged(); }
    void interactionChanged() override { widget_.interactionChanged(); }
    void imageChanged() override;

private:
    ViewWidget widget_;
    GtkWidget* picture_;  // the widget's content
};

class GtkActivityIndicator : public ActivityIndicatorView, public GtkBackedView {
public:
    explicit GtkActivityIndicator(ActivityIndicatorStyle style);
    ViewWidget& viewWidget() override { return widget_; }

protected:
    void frameChanged() override { widget_.frameChanged(); }
    void subviewsChanged() override { widget_.subviewsChanged(); }
    void appearanceChanged() override { widget_.appearanceChanged(); }
    void interactionChanged() override { widget_.interactionChanged(); }
    void animatingChanged() override;

private:
    ViewWidget widget_;
    GtkWidget* spinner_;  // the widget's content
    GObjectPtr<GtkCssProvider> css_;
};

}  // namespace brv::platform::gtk
