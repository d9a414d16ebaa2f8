/*
 * Constructs a plain gtk-backend view: the base view takes the frame, and its widget is built
 * around the view itself.
 */
#include "GtkView.h"

namespace brv::platform::gtk {

GtkView::GtkView(Rect frame) : View(frame), widget_(*this) {}

}  // namespace brv::platform::gtk
