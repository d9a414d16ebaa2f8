#pragma once
// The application window: a GtkWindow whose content is the window's own view container, in which
// the root view and any overlay views are mirrored.
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "../Window.h"
#include "GObjectPtr.h"
#include "SourceId.h"
#include "ViewWidget.h"

namespace brv::platform::gtk {

class GtkAppWindow : public Window, public GtkBackedView {
public:
    // The largest default size: the window opens at the requested frame, but not larger.
    static constexpr Size kMaxDefaultSize{1024, 768};

    explicit GtkAppWindow(Rect frame);
    ~GtkAppWindow() override;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_.get()); }
    ViewWidget& viewWidget() override { return content_; }

    // Shown: mapped and not minimised. Active: has the keyboard focus of the desktop.
    bool isShown() const;
    bool isActive() const;
    // Told when isShown() or isActive() may have changed, and when the user asks to close the
    // window (the window stays; the listener decides). The application sets these.
    void setStateListener(std::function<void()> listener) { stateListener_ = std::move(listener); }
    void setCloseListener(std::function<void()> listener) { closeListener_ = std::move(listener); }
    // Expires when the window is destroyed (for those that follow it without owning it).
    std::weak_ptr<void> lifetime() const { return alive_; }

    // Writes a PNG of the window's content as it is on screen, each web view showing its page as
    // the page draws it now, even before the web process's frame has reached the widget. Waits at
    // most `bound` in all, with the main queue held.
    bool writeScreenshotWithin(const std::filesystem::path& path, std::chrono::milliseconds bound);
    bool writeScreenshot(const std::filesystem::path& path) override {
        return writeScreenshotWithin(path, std::chrono::milliseconds(3000));
    }

protected:
    void showImpl() override;
    void frameChanged() override;
    void applyResize(Rect frame) override;
    void subviewsChanged() override { content_.subviewsChanged(); }
    void appearanceChanged() override { content_.appearanceChanged(); }

private:
    static Rect capped(Rect frame);
    void connectSurface();
    void surfaceResized(int width, int height);
    void stateChanged();
    // Waits (at most until the deadline) for the window's next frame.
    bool waitForWindowPaint(std::chrono::steady_clock::time_point deadline);

    GObjectPtr<GtkWidget> window_;
    ViewWidget content_;
    std::function<void()> stateListener_;
    std::function<void()> closeListener_;
    std::vector<SignalConnection> windowSignals_;
    // The surface's handlers, while the window is realized.
    std::vector<SignalConnection> surfaceSignals_;
    GdkSurface* surface_ = nullptr;  // owned by the window while it is realized
    bool followingSurface_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace brv::platform::gtk
