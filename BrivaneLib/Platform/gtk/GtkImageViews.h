#pragma once
// The gtk image view (a GtkPicture covering the view) and activity indicator (a GtkSpinner).
#include "../ImageView.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

class GtkImageView : public GtkBacked<ImageView> {
public:
    explicit GtkImageView(Rect frame);

protected:
    void imageChanged() override;

private:
    GtkWidget* picture_;  // the widget's content
};

class GtkActivityIndicator : public GtkBacked<ActivityIndicatorView> {
public:
    explicit GtkActivityIndicator(ActivityIndicatorStyle style);

protected:
    void animatingChanged() override;

private:
    GtkWidget* spinner_;  // the widget's content
    GObjectPtr<GtkCssProvider> css_;
};

}  // namespace brv::platform::gtk
