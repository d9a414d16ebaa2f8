/*
 * Builds and runs the browser window: a GTK window whose vertical box holds an overlay (the web
 * view with a centred spinner), a location label and a toolbar with close, back and forward
 * buttons. The constructor builds the widgets, connects their signals back to this object and
 * calls chromeChanged once. After that, chromeChanged is the one place that copies the base
 * class's state (frame, visibility, captions, tints, loading, address) into the widgets and into a
 * CSS provider registered on the whole display. Window resizes come back through layoutPage into
 * setSize, and the destructor disconnects every signal before it tears the widgets down.
 */
#include "GtkBrowserWindow.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace brv::platform::gtk {
namespace {

// Maps a 0–1 component to 0–255, clamping it first: 0.5 gives 127.5, which rounds to 128; 1.2 is
// clamped to 1 and gives 255; a negative value gives 0.
int channel(double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

// Uses the colour's three components with the alpha passed in, not the colour's own alpha; alpha
// prints with two decimals, so 0.9 appears as 0.90.
std::string rgba(Color c, double alpha) {
    return fmt::format("rgba({},{},{},{:.2f})", channel(c.red), channel(c.green), channel(c.blue),
                       alpha);
}

}  // namespace

GtkBrowserWindow::GtkBrowserWindow(Size size, std::unique_ptr<GtkWebView> webView,
                                   GtkWindow* parent)
    : BrowserWindow(size),
      webView_(std::move(webView)),
      window_(GObjectPtr<GtkWidget>::sink(gtk_window_new())),
      css_(gtk_css_provider_new()) {
    // Fractional sizes are truncated to whole pixels; this title stays until chromeChanged sees a
    // non-empty address.
    GtkWindow* window = gtkWindow();
    gtk_window_set_title(window, "Loading...");
    gtk_window_set_default_size(window, static_cast<int>(size.width),
                                static_cast<int>(size.height));
    if (parent) gtk_window_set_transient_for(window, parent);
    gtk_widget_add_css_class(window_.get(), "brv-browser");
    // The provider is added to the whole display rather than to this window, so its rules are
    // scoped by the brv- classes and the destructor must remove it again.
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(window_.get()),
                                               GTK_STYLE_PROVIDER(css_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_window_set_child(window, box_);

    // The page, with the spinner over its centre.
    page_ = gtk_overlay_new();
    gtk_widget_set_vexpand(page_, TRUE);
    gtk_widget_set_hexpand(page_, TRUE);
    // The page's container takes what the window gives it; the page itself follows the frame.
    webView_->viewWidget().setSizedByFrame(false);
    gtk_widget_set_size_request(webView_->viewWidget().widget(), -1, -1);
    gtk_overlay_set_child(GTK_OVERLAY(page_), webView_->viewWidget().widget());
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 20, 20);
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    // The spinner ignores pointer input, so clicks at the page's centre still reach the page while
    // it loads.
    gtk_widget_set_can_target(spinner_, FALSE);
    gtk_overlay_add_overlay(GTK_OVERLAY(page_), spinner_);
    gtk_box_append(GTK_BOX(box_), page_);

    label_ = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    // The location bar and the toolbar get fixed minimum heights from the shared constants; the
    // expanding page takes what is left.
    gtk_widget_set_size_request(label_, -1, static_cast<int>(kBrowserLocationBarHeight));
    gtk_widget_add_css_class(label_, "brv-location");
    gtk_box_append(GTK_BOX(box_), label_);

    toolbar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_size_request(toolbar_, -1, static_cast<int>(kBrowserToolbarHeight));
    gtk_widget_add_css_class(toolbar_, "brv-toolbar");
    closeButton_ = gtk_button_new_with_label("Done");
    gtk_widget_add_css_class(closeButton_, "brv-close");
    backButton_ = gtk_button_new_with_label("\u25C4");
    forwardButton_ = gtk_button_new_with_label("\u25BA");
    GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(space, TRUE);
    // The expanding empty box pushes back and forward to the right end and leaves the close button
    // alone at the left.
    for (GtkWidget* w : {closeButton_, space, backButton_, forwardButton_}) {
        gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
        gtk_box_append(GTK_BOX(toolbar_), w);
    }
    gtk_box_append(GTK_BOX(box_), toolbar_);

    // Every handler is disconnected when this object goes (the widgets may outlive it briefly).
    struct Handlers {
        // Each handler finds the delegate through the object pointer passed as user data, and does
        // nothing when no delegate is set.
        static void close(GtkButton*, gpointer self) {
            if (auto* d = static_cast<GtkBrowserWindow*>(self)->delegate()) d->closeButtonPressed();
        }
        static void back(GtkButton*, gpointer self) {
            if (auto* d = static_cast<GtkBrowserWindow*>(self)->delegate()) d->backButtonPressed();
        }
        static void forward(GtkButton*, gpointer self) {
            if (auto* d = static_cast<GtkBrowserWindow*>(self)->delegate()) {
                d->forwardButtonPressed();
            }
        }
        // The window manager's close is the close button.
        static gboolean closeRequest(GtkWindow*, gpointer self) {
            close(nullptr, self);
            // Returning TRUE stops GTK's default close, so the window is not destroyed here;
            // closing is left to the delegate, as with the button.
            return TRUE;
        }
        // The page follows the window's size.
        static void resized(GObject*, GParamSpec*, gpointer self) {
            static_cast<GtkBrowserWindow*>(self)->layoutPage();
        }
    };
    // The capture-free lambdas convert to plain function pointers; each connection is kept in
    // signals_ so that it ends with this object.
    signals_.push_back(connectSignal(
        closeButton_, "clicked", [](GtkButton* b, gpointer self) { Handlers::close(b, self); },
        this));
    signals_.push_back(connectSignal(
        backButton_, "clicked", [](GtkButton* b, gpointer self) { Handlers::back(b, self); },
        this));
    signals_.push_back(connectSignal(
        forwardButton_, "clicked", [](GtkButton* b, gpointer self) { Handlers::forward(b, self); },
        this));
    signals_.push_back(connectSignal(
        window_.get(), "close-request",
        [](GtkWindow* w, gpointer self) { return Handlers::closeRequest(w, self); }, this));
    // Both dimensions are watched because either can change alone; layoutPage re-reads both.
    for (const char* size : {"notify::default-width", "notify::default-height"}) {
        signals_.push_back(connectSignal(
            window_.get(), size,
            [](GObject* o, GParamSpec* p, gpointer self) { Handlers::resized(o, p, self); }, this));
    }
    // Applies the first chrome state and loads the first stylesheet; until this runs the provider
    // holds no rules.
    chromeChanged();
}

GtkBrowserWindow::~GtkBrowserWindow() {
    // Disconnecting first means no handler can reach this half-destroyed object while the widgets
    // below are torn down.
    signals_.clear();
    gtk_style_context_remove_provider_for_display(gtk_widget_get_display(window_.get()),
                                                  GTK_STYLE_PROVIDER(css_.get()));
    // The web view's widget is detached before the window goes, so it is not destroyed as one of
    // the window's children; it belongs to webView_.
    gtk_overlay_set_child(GTK_OVERLAY(page_), nullptr);
    gtk_window_destroy(gtkWindow());
}

void GtkBrowserWindow::layoutPage() {
    int width = 0, height = 0;
    gtk_window_get_default_size(gtkWindow(), &width, &height);
    // A dimension of zero or below means no size is known yet, and it is ignored rather than
    // passed to setSize.
    if (width > 0 && height > 0) {
        setSize({static_cast<double>(width), static_cast<double>(height)});
    }
}

void GtkBrowserWindow::chromeChanged() {
    webView_->setFrame(webViewFrame());
    gtk_widget_set_visible(label_, locationBarVisible());
    gtk_widget_set_visible(toolbar_, toolbarVisible());
    // Above the page or at the bottom, under the location bar.
    gtk_box_reorder_child_after(GTK_BOX(box_), toolbar_, toolbarAtTop() ? nullptr : label_);
    gtk_button_set_label(GTK_BUTTON(closeButton_), closeCaption().value_or("Done").c_str());
    gtk_widget_set_sensitive(backButton_, canGoBack());
    gtk_widget_set_sensitive(forwardButton_, canGoForward());
    gtk_widget_set_visible(backButton_, navigationButtonsVisible());
    gtk_widget_set_visible(forwardButton_, navigationButtonsVisible());
    gtk_label_set_text(GTK_LABEL(label_), address().c_str());
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), loading());
    gtk_widget_set_visible(spinner_, loading());
    if (!address().empty()) gtk_window_set_title(gtkWindow(), address().c_str());

    // Without a tint the toolbar is black; a translucent toolbar keeps its colour but at alpha
    // 0.9.
    const Color bar = toolbarTint().value_or(Color{0, 0, 0, 1});
    // Doubled braces are literal braces for fmt. The placeholders are the toolbar background, the
    // default colour of the toolbar's buttons and the close button's colour, which overrides that
    // default.
    const std::string css = fmt::format(
        ".brv-browser {{ background-color: rgb(128,128,128); }}\n"
        ".brv-toolbar {{ background-color: {}; padding: 0 8px; }}\n"
        ".brv-location {{ color: white; background-color: rgb(128,128,128); padding-left: 5px; "
        "font-size: 12px; }}\n"
        ".brv-toolbar button {{ color: {}; background: none; border: none; box-shadow: none; "
        "font-weight: bold; }}\n"
        ".brv-toolbar button.brv-close {{ color: {}; }}\n"
        ".brv-toolbar button:disabled {{ opacity: 0.35; }}\n",
        rgba(bar, toolbarTranslucent() ? 0.9 : 1.0), rgba(kBrowserDefaultCloseTint, 1),
        rgba(closeTint(), 1));
    // Loading replaces the provider's whole stylesheet, so each call restates every rule.
    gtk_css_provider_load_from_data(css_.get(), css.c_str(), static_cast<gssize>(css.size()));
}

void GtkBrowserWindow::presentImpl() {
    gtk_window_present(gtkWindow());
}

void GtkBrowserWindow::dismissImpl() {
    // Dismissing only hides the window; its widgets stay and can be presented again, and only the
    // destructor destroys them.
    gtk_widget_set_visible(window_.get(), FALSE);
}

}  // namespace brv::platform::gtk
