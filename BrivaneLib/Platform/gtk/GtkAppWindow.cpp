#include "GtkAppWindow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Log.h"
#include "../MainQueue.h"
#include "GtkWebView.h"
#include "IterateUntil.h"

namespace brv::platform::gtk {
namespace {

// A hidden child and everything under it is skipped. The starting view is always walked, though a
// hidden web view is never collected.
void collectWebViews(View& view, std::vector<GtkWebView*>& out) {
    if (auto* web = dynamic_cast<GtkWebView*>(&view); web && !web->hidden()) out.push_back(web);
    for (View* child : view.subviews()) {
        if (!child->hidden()) collectWebViews(*child, out);
    }
}

// Shared between snapshotPage and the WebKit callback: after a timeout the callback can still run,
// since cancelling makes it finish, and it writes into this still-living state.
struct PageSnapshot {
    bool done = false;
    GObjectPtr<GdkTexture> texture;
    std::string error;
};

// The page as its web process draws it now (after its pending layout), in the web view's size.
// The web view widget itself shows the web process's frames only some time after the page has
// drawn them, later still under load; this picture does not wait for them.
GObjectPtr<GdkTexture> snapshotPage(GtkWebView& web, GskRenderer* renderer,
                                    std::chrono::steady_clock::time_point deadline) {
    auto state = std::make_shared<PageSnapshot>();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    webkit_web_view_get_snapshot(
        web.webKitView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        cancel.get(), guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<PageSnapshot>> held(
                static_cast<std::shared_ptr<PageSnapshot>*>(data));
            g_autoptr(GError) error = nullptr;
            (*held)->texture = GObjectPtr<GdkTexture>(
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
            if (error) (*held)->error = error->message;
            (*held)->done = true;
        }),
        new std::shared_ptr<PageSnapshot>(state));
    // On timeout the request is cancelled; the callback then still runs and frees its own copy of
    // the shared pointer.
    if (!iterateUntil(state->done, deadline)) {
        g_cancellable_cancel(cancel.get());
        log("Screenshot: a page did not paint in time");
        return {};
    }
    // A failed snapshot leaves the texture empty and error holds WebKit's message.
    if (!state->texture) {
        logf("Screenshot: a page could not be drawn ({})", state->error);
        return {};
    }
    // At the web view's size in the window (the picture is in device pixels).
    GtkWidget* widget = GTK_WIDGET(web.webKitView());
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    GdkTexture* texture = state->texture.get();
    // Sizes already equal: the page texture is used as is, without a second render.
    if (gdk_texture_get_width(texture) == width && gdk_texture_get_height(texture) == height)
        return std::move(state->texture);
    graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    g_autoptr(GskRenderNode) node = gsk_texture_node_new(texture, &area);
    return GObjectPtr<GdkTexture>(gsk_renderer_render_texture(renderer, node, &area));
}

// While a screenshot is taken, a web view is drawn as its page's own picture: a GtkPicture just
// above the web view widget (below the view's subviews), the widget itself hidden.
class PageStandIn {
public:
    // The picture copies the web view's opacity and ignores input. It is sized like the web view
    // and inserted just after it among its siblings, which draws it on top. The web view goes to
    // opacity 0 rather than being unparented, so the layout does not change.
    PageStandIn(GtkWidget* webView, GdkTexture* page)
        : webView_(webView),
          opacity_(gtk_widget_get_opacity(webView)),
          picture_(
              GObjectPtr<GtkWidget>::sink(gtk_picture_new_for_paintable(GDK_PAINTABLE(page)))) {
        gtk_widget_set_can_target(picture_.get(), FALSE);
        gtk_widget_set_opacity(picture_.get(), opacity_);
        gtk_widget_set_size_request(picture_.get(), gtk_widget_get_width(webView),
                                    gtk_widget_get_height(webView));
        gtk_widget_insert_after(picture_.get(), gtk_widget_get_parent(webView), webView);
        gtk_widget_set_opacity(webView, 0);
    }
    ~PageStandIn() {
        gtk_widget_unparent(picture_.get());
        gtk_widget_set_opacity(webView_, opacity_);
    }
    // A copy would unparent the same picture and restore the opacity twice.
    PageStandIn(const PageStandIn&) = delete;
    PageStandIn& operator=(const PageStandIn&) = delete;

private:
    GtkWidget* webView_;
    double opacity_;
    GObjectPtr<GtkWidget> picture_;
};

}  // namespace

// Only the size is capped, the origin stays: 1440x900 becomes 1024x768, while 800x600 is kept.
Rect GtkAppWindow::capped(Rect frame) {
    frame.width = std::min(frame.width, kMaxDefaultSize.width);
    frame.height = std::min(frame.height, kMaxDefaultSize.height);
    return frame;
}

GtkAppWindow::GtkAppWindow(Rect frame)
    : Window(capped(frame)),
      window_(GObjectPtr<GtkWidget>::sink(gtk_window_new())),
      content_(*this) {
    content_.setSizedByFrame(false);
    gtk_window_set_child(gtkWindow(), content_.widget());
    gtk_window_set_default_size(gtkWindow(), static_cast<int>(this->frame().width),
                                static_cast<int>(this->frame().height));
    // Closing is the application's decision (it terminates); the window itself stays.
    GtkWidget* window = window_.get();
    // Returning TRUE stops GTK's own close handling, so the window is never closed here.
    windowSignals_.push_back(connectSignal(
        window, "close-request",
        [](GtkWindow*, gpointer self) -> gboolean {
            auto* me = static_cast<GtkAppWindow*>(self);
            if (me->closeListener_) me->closeListener_();
            return TRUE;
        },
        this));
    auto onState = [](GObject*, GParamSpec*, gpointer self) {
        static_cast<GtkAppWindow*>(self)->stateChanged();
    };
    windowSignals_.push_back(connectSignal(window, "notify::is-active", onState, this));
    windowSignals_.push_back(connectSignal(window, "notify::visible", onState, this));
    // The surface exists only while the window is realized, so its handlers are connected on
    // realize. Unrealize drops them and forgets the surface, so isShown never reads a stale
    // pointer.
    windowSignals_.push_back(connectSignal(
        window, "realize",
        [](GtkWidget*, gpointer self) { static_cast<GtkAppWindow*>(self)->connectSurface(); },
        this));
    windowSignals_.push_back(connectSignal(
        window, "unrealize",
        [](GtkWidget*, gpointer self) {
            auto* me = static_cast<GtkAppWindow*>(self);
            me->surfaceSignals_.clear();
            me->surface_ = nullptr;
        },
        this));
}

GtkAppWindow::~GtkAppWindow() {
    // The handlers go first: destroying the window emits signals this half-gone object must not
    // receive.
    surfaceSignals_.clear();
    windowSignals_.clear();
    gtk_window_destroy(gtkWindow());
}

// Old handlers are dropped first, so realizing again does not connect twice. Without a surface,
// none are connected.
void GtkAppWindow::connectSurface() {
    surface_ = gtk_native_get_surface(GTK_NATIVE(window_.get()));
    GdkSurface* surface = surface_;
    surfaceSignals_.clear();
    if (!surface) return;
    surfaceSignals_.push_back(connectSignal(
        surface, "layout",
        [](GdkSurface*, int width, int height, gpointer self) {
            static_cast<GtkAppWindow*>(self)->surfaceResized(width, height);
        },
        this));
    surfaceSignals_.push_back(connectSignal(
        surface, "notify::state",
        [](GObject*, GParamSpec*, gpointer self) {
            static_cast<GtkAppWindow*>(self)->stateChanged();
        },
        this));
}

void GtkAppWindow::showImpl() {
    gtk_window_present(gtkWindow());
}

// A frame set in code becomes the window's default size. Nothing is done while applyResize follows
// the desktop, which has already sized the window. For example, a width of 800.6 becomes 801.
void GtkAppWindow::frameChanged() {
    if (!followingSurface_) {
        gtk_window_set_default_size(gtkWindow(), static_cast<int>(std::lround(frame().width)),
                                    static_cast<int>(std::lround(frame().height)));
    }
}

// Compared after rounding: a frame 800.4 wide and a layout of 800 count as equal, so nothing is
// resized.
void GtkAppWindow::surfaceResized(int width, int height) {
    const Rect old = frame();
    if (std::lround(old.width) == width && std::lround(old.height) == height) return;
    resizedTo({static_cast<double>(width), static_cast<double>(height)});
}

void GtkAppWindow::applyResize(Rect frame) {
    // The desktop resized the window: the window's views follow as their autoresizing asks.
    const Rect old = this->frame();
    // Example: the window grows from 800 to 900 wide (dw 100), so a flexible-width child of 780
    // becomes 880. If it shrinks to 700 instead (dw -100), a child of 50 stops at 0. Only direct
    // subviews change, and their origins never move.
    const double dw = frame.width - old.width, dh = frame.height - old.height;
    followingSurface_ = true;
    setFrame(frame);
    followingSurface_ = false;
    for (View* child : subviews()) {
        Rect f = child->frame();
        if (child->autoresizingMask() & kFlexibleWidth) f.width = std::max(0.0, f.width + dw);
        if (child->autoresizingMask() & kFlexibleHeight) f.height = std::max(0.0, f.height + dh);
        if (f != child->frame()) child->setFrame(f);
    }
}

// Without a toplevel surface (not realized), a visible window counts as shown.
bool GtkAppWindow::isShown() const {
    if (!gtk_widget_get_visible(window_.get())) return false;
    if (surface_ && GDK_IS_TOPLEVEL(surface_)) {
        return !(gdk_toplevel_get_state(GDK_TOPLEVEL(surface_)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    }
    return true;
}

bool GtkAppWindow::isActive() const {
    return gtk_window_is_active(gtkWindow());
}

void GtkAppWindow::stateChanged() {
    shownChanged(isShown());
    if (stateListener_) stateListener_();
}

// Without a frame clock (not realized) this returns false at once. Queueing a draw forces a frame
// even when nothing changed, so after-paint does fire.
bool GtkAppWindow::waitForWindowPaint(std::chrono::steady_clock::time_point deadline) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window_.get());
    if (!clock) return false;
    bool painted = false;
    SignalConnection counting = connectSignal(
        clock, "after-paint",
        [](GdkFrameClock*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &painted);
    gtk_widget_queue_draw(window_.get());
    return iterateUntil(painted, deadline);
}

bool GtkAppWindow::writeScreenshotWithin(const std::filesystem::path& path,
                                         std::chrono::milliseconds bound) {
    assertMainThread("GtkAppWindow::writeScreenshot");
    if (!gtk_widget_get_mapped(window_.get())) {
        logf("Screenshot: the window is not shown, nothing written to {}", path.string());
        return false;
    }
    MainQueueHold hold;
    // One deadline covers all page snapshots and the paint wait, so the whole call waits at most
    // `bound`.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_.get()));
    std::vector<GtkWebView*> webViews;
    collectWebViews(*this, webViews);
    // Each page as it has painted now; a page that cannot be drawn shows as its widget does.
    std::vector<std::unique_ptr<PageStandIn>> standIns;
    for (GtkWebView* web : webViews) {
        GtkWidget* widget = GTK_WIDGET(web->webKitView());
        if (!gtk_widget_get_mapped(widget) || gtk_widget_get_width(widget) <= 0 ||
            gtk_widget_get_height(widget) <= 0)
            continue;
        if (auto page = snapshotPage(*web, renderer, deadline))
            standIns.push_back(std::make_unique<PageStandIn>(widget, page.get()));
    }
    // One frame lays out the stand-ins, and whatever else changed since the last one.
    if (!waitForWindowPaint(deadline)) log("Screenshot: the window did not repaint in time");

    GtkWidget* content = content_.widget();
    const int width = gtk_widget_get_width(content), height = gtk_widget_get_height(content);
    if (width <= 0 || height <= 0) {
        logf("Screenshot: the window has no size, nothing written to {}", path.string());
        return false;
    }
    GObjectPtr<GdkPaintable> paintable(gtk_widget_paintable_new(content));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
    g_autoptr(GskRenderNode) node = gtk_snapshot_free_to_node(snapshot);
    if (!node) {  // nothing drawn at all: an empty (transparent) picture of the right size
        GtkSnapshot* empty = gtk_snapshot_new();
        graphene_rect_t all =
            GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
        GdkRGBA clear{0, 0, 0, 0};
        gtk_snapshot_append_color(empty, &clear, &all);
        node = gtk_snapshot_free_to_node(empty);
    }
    graphene_rect_t area =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GObjectPtr<GdkTexture> texture(gsk_renderer_render_texture(renderer, node, &area));
    if (!texture || !gdk_texture_save_to_png(texture.get(), path.c_str())) {
        logf("Screenshot: could not write {}", path.string());
        return false;
    }
    return true;
}

}  // namespace brv::platform::gtk
