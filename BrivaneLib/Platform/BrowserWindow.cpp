/*
 * Holds the window's chrome state and reports each change to the backend through chromeChanged.
 * The frame methods derive the layout from size() and the bar flags. Most setters return early on
 * an unchanged value, but setToolbarStyle and setCloseButton notify on every call.
 */
#include "BrowserWindow.h"

#include <utility>

namespace brv::platform {

void BrowserWindow::setLocationBarVisible(bool visible) {
    if (locationBar_ == visible) return;
    locationBar_ = visible;
    chromeChanged();
}

void BrowserWindow::setToolbarVisible(bool visible, bool atTop) {
    if (toolbar_ == visible && toolbarAtTop_ == atTop) return;
    toolbar_ = visible;
    toolbarAtTop_ = atTop;
    chromeChanged();
}

void BrowserWindow::setNavigationButtonsVisible(bool visible) {
    if (navigationButtons_ == visible) return;
    navigationButtons_ = visible;
    chromeChanged();
}

void BrowserWindow::setSize(Size size) {
    if (size_ == size) return;
    size_ = size;
    chromeChanged();
}

void BrowserWindow::setToolbarStyle(std::optional<Color> tint, bool translucent) {
    toolbarTint_ = tint;
    translucent_ = translucent;
    chromeChanged();
}

void BrowserWindow::setCloseButton(std::optional<std::string> caption, Color tint) {
    closeCaption_ = std::move(caption);
    closeTint_ = tint;
    chromeChanged();
}

void BrowserWindow::setAddress(std::string text) {
    if (address_ == text) return;
    address_ = std::move(text);
    chromeChanged();
}

void BrowserWindow::setLoading(bool loading) {
    if (loading_ == loading) return;
    loading_ = loading;
    chromeChanged();
}

void BrowserWindow::setHistory(bool canGoBack, bool canGoForward) {
    if (canGoBack_ == canGoBack && canGoForward_ == canGoForward) return;
    canGoBack_ = canGoBack;
    canGoForward_ = canGoForward;
    chromeChanged();
}

// Example: a 320 by 480 window with both bars and the toolbar at the bottom gives up 65, leaving
// {0, 0, 320, 415}. With the toolbar at the top, the page starts at 44 and keeps height 415.
Rect BrowserWindow::webViewFrame() const {
    double taken = 0;
    if (toolbar_) taken += kBrowserToolbarHeight;
    if (locationBar_) taken += kBrowserLocationBarHeight;
    const double top = toolbar_ && toolbarAtTop_ ? kBrowserToolbarHeight : 0;
    return {0, top, size_.width, size_.height - taken};
}

// Computed whether or not the bars are shown. In a 480-high window with a bottom toolbar, y = 480
// - 44 - 21 = 415, and the bar starts 5 in from the left.
Rect BrowserWindow::locationBarFrame() const {
    const double below = toolbar_ && !toolbarAtTop_ ? kBrowserToolbarHeight : 0;
    return {kBrowserLocationBarInset, size_.height - below - kBrowserLocationBarHeight,
            size_.width - kBrowserLocationBarInset, kBrowserLocationBarHeight};
}

Rect BrowserWindow::toolbarFrame() const {
    return {0, toolbarAtTop_ ? 0 : size_.height - kBrowserToolbarHeight, size_.width,
            kBrowserToolbarHeight};
}

void BrowserWindow::present() {
    if (presented_) return;
    // The flag is set before presentImpl, so a backend that reads presented() there already sees
    // true. Repeated calls do nothing.
    presented_ = true;
    presentImpl();
}

void BrowserWindow::dismiss() {
    if (!presented_) return;
    presented_ = false;
    dismissImpl();
}

}  // namespace brv::platform
