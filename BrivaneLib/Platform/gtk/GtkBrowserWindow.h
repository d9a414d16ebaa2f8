#pragma once
// The browser window on GTK: a window kept above the application's own (transient for it), with
// the page, a spinner over the page while it loads, the location bar and the toolbar (close, back,
// forward). It shares the application web view's network session, so cookies are shared.
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "../BrowserWindow.h"
#include "GObjectPtr.h"
#include "GtkWebView.h"

namespace brv::platform::gtk {

class GtkBrowserWindow : public BrowserWindow {
public:
    // parent: the application's window, or none.
    GtkBrowserWindow(Size size, std::unique_ptr<GtkWebView> webView, GtkWindow* parent);
    ~GtkBrowserWindow() override;

    GtkWebView& webView() override { return *webView_; }
    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_.get()); }
    GtkWidget* closeButton() const { return closeButton_; }
    GtkWidget* locationLabel() const { return label_; }

protected:
    void chromeChanged() override;
    void presentImpl() override;
    void dismissImpl() override;

private:
    void layoutPage();

    std::unique_ptr<GtkWebView> webView_;
    GObjectPtr<GtkWidget> window_;
    GObjectPtr<GtkCssProvider> css_;
    std::vector<SignalConnection> signals_;
    GtkWidget* box_ = nullptr;
    GtkWidget* page_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* label_ = nullptr;
    GtkWidget* toolbar_ = nullptr;
    GtkWidget* closeButton_ = nullptr;
    GtkWidget* backButton_ = nullptr;
    GtkWidget* forwardButton_ = nullptr;
};

}  // namespace brv::platform::gtk
