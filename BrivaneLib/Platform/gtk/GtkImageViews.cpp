/*
 * Backs the image view with a GtkPicture and the activity indicator with a GtkSpinner, each set as
 * the content of the view's widget. The overridden hooks run when the model changes and copy the
 * new state into the GTK widget.
 */
#include "GtkImageViews.h"

namespace brv::platform::gtk {

GtkImageView::GtkImageView(Rect frame) : GtkBacked(frame), picture_(gtk_picture_new()) {
    // Cover fills the whole frame and crops the overflow while keeping the aspect ratio;
    // can-shrink lets the picture get smaller than the image's natural size.
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_COVER);
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    viewWidget().setContent(picture_);
}

void GtkImageView::imageChanged() {
    // A null filename clears the picture, so removing the image empties the view instead of
    // leaving the last file shown.
    gtk_picture_set_filename(GTK_PICTURE(picture_), image() ? image()->path.c_str() : nullptr);
}

GtkActivityIndicator::GtkActivityIndicator(ActivityIndicatorStyle style)
    : GtkBacked(style), spinner_(gtk_spinner_new()), css_(gtk_css_provider_new()) {
    const Size size = intrinsicSize();
    // The indicator has no frame argument, so it starts at the origin with its intrinsic size.
    setFrame({0, 0, size.width, size.height});
    const char* css = style == ActivityIndicatorStyle::Gray ? "spinner { color: #808080; }"
                                                            : "spinner { color: #ffffff; }";
    gtk_css_provider_load_from_data(css_.get(), css, -1);
    // The deprecated style-context call attaches the colour provider to this spinner alone; the
    // macros only silence the deprecation warning.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(spinner_),
                                   GTK_STYLE_PROVIDER(css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    G_GNUC_END_IGNORE_DEPRECATIONS
    viewWidget().setContent(spinner_);
}

void GtkActivityIndicator::animatingChanged() {
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), isAnimating());
}

}  // namespace brv::platform::gtk
