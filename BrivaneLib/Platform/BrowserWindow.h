#pragma once
// A secondary browser window over the application: a web view of its own with a toolbar (close,
// back and forward buttons, a spinner) and a one-line location bar under the page. The base keeps
// what the window shows and lays it out by fixed figures; a backend mirrors it onto its widgets.
#include <memory>
#include <optional>
#include <string>

#include "Geometry.h"
#include "WebView.h"

namespace brv::platform {

inline constexpr double kBrowserToolbarHeight = 44;
inline constexpr double kBrowserLocationBarHeight = 21;
inline constexpr double kBrowserFooterHeight = kBrowserToolbarHeight + kBrowserLocationBarHeight;
inline constexpr double kBrowserLocationBarInset = 5;
// Tint of the close button when none is given: red 60, green 136, blue 230.
inline constexpr Color kBrowserDefaultCloseTint{60 / 255.0, 136 / 255.0, 230 / 255.0, 1};

class BrowserWindowDelegate {
public:
    virtual ~BrowserWindowDelegate() = default;
    virtual void closeButtonPressed() = 0;
    virtual void backButtonPressed() = 0;
    virtual void forwardButtonPressed() = 0;
};

class BrowserWindow {
public:
    explicit BrowserWindow(Size size) : size_(size) {}
    virtual ~BrowserWindow() = default;
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    virtual WebView& webView() = 0;
    void setDelegate(BrowserWindowDelegate* delegate) { delegate_ = delegate; }
    BrowserWindowDelegate* delegate() const { return delegate_; }

    Size size() const { return size_; }
    void setLocationBarVisible(bool visible);
    bool locationBarVisible() const { return locationBar_; }
    // atTop: the toolbar above the page instead of at the bottom.
    void setToolbarVisible(bool visible, bool atTop);
    bool toolbarVisible() const { return toolbar_; }
    bool toolbarAtTop() const { return toolbarAtTop_; }
    void setNavigationButtonsVisible(bool visible);
    bool navigationButtonsVisible() const { return navigationButtons_; }
    void setToolbarStyle(std::optional<Color> tint, bool translucent);
    std::optional<Color> toolbarTint() const { return toolbarTint_; }
    bool toolbarTranslucent() const { return translucent_; }
    // caption none: the plain "Done" button.
    void setCloseButton(std::optional<std::string> caption, Color tint);
    const std::optional<std::string>& closeCaption() const { return closeCaption_; }
    Color closeTint() const { return closeTint_; }

    void setAddress(std::string text);
    const std::string& address() const { return address_; }
    void setLoading(bool loading);
    bool loading() const { return loading_; }
    void setHistory(bool canGoBack, bool canGoForward);
    bool canGoBack() const { return canGoBack_; }
    bool canGoForward() const { return canGoForward_; }

    // Where the parts sit in a window of size(): the page takes what the bars leave, the location
    // bar sits under the page and the toolbar at the bottom (or top).
    Rect webViewFrame() const;
    Rect locationBarFrame() const;
    Rect toolbarFrame() const;

    // Brings the window on screen over the application, or takes it away. The page stays loaded.
    void present();
    void dismiss();
    bool presented() const { return presented_; }

protected:
    // The desktop resized the window.
    void setSize(Size size);
    // The backend updates its widgets from the accessors above.
    virtual void chromeChanged() {}
    virtual void presentImpl() {}
    virtual void dismissImpl() {}

private:
    BrowserWindowDelegate* delegate_ = nullptr;
    Size size_;
    bool locationBar_ = true;
    bool toolbar_ = true;
    bool toolbarAtTop_ = false;
    bool navigationButtons_ = true;
    std::optional<Color> toolbarTint_;
    bool translucent_ = true;
    std::optional<std::string> closeCaption_;
    Color closeTint_ = kBrowserDefaultCloseTint;
    std::string address_;
    bool loading_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    bool presented_ = false;
};

}  // namespace brv::platform
