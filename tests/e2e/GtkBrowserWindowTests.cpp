// The browser window on GTK: its parts laid out by the fixed figures, its buttons.
#include <gtk/gtk.h>

#include "GtkTestSupport.h"
#include "Platform/gtk/GtkBrowserWindow.h"

namespace brv::test {
namespace {
using namespace platform;

struct Presses : BrowserWindowDelegate {
    void closeButtonPressed() override { events.push_back("close"); }
    void backButtonPressed() override { events.push_back("back"); }
    void forwardButtonPressed() override { events.push_back("forward"); }
    std::vector<std::string> events;
};

using BrowserWindowTest = GtkTest;

TEST_F(BrowserWindowTest, PartsTakeTheirHeightsAndTheButtonsReachTheDelegate) {
    auto created = platform().createBrowserWindow({400, 300});
    auto& window = static_cast<gtk::GtkBrowserWindow&>(*created);
    Presses presses;
    window.setDelegate(&presses);
    window.setCloseButton("Close", kBrowserDefaultCloseTint);
    window.setAddress("https://example.org/");
    window.present();
    GtkWidget* page = window.webView().viewWidget().widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_height(page) > 0; }));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_height(page) == 300 - 65; }))
        << gtk_widget_get_height(page);
    EXPECT_EQ(gtk_widget_get_height(window.locationLabel()), 21);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(window.locationLabel())), "https://example.org/");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(window.closeButton())), "Close");
    // Its file: pages keep to the rules of their readable folder: no universal access.
    WebKitSettings* settings =
        webkit_web_view_get_settings(static_cast<gtk::GtkWebView&>(window.webView()).webKitView());
    EXPECT_TRUE(webkit_settings_get_allow_file_access_from_file_urls(settings));
    EXPECT_FALSE(webkit_settings_get_allow_universal_access_from_file_urls(settings));

    // Without the location bar the page takes its height; without both, the whole window.
    window.setLocationBarVisible(false);
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_height(page) == 300 - 44; }))
        << gtk_widget_get_height(page);
    window.setToolbarVisible(false, false);
    EXPECT_TRUE(runUntil([&] { return gtk_widget_get_height(page) == 300; }))
        << gtk_widget_get_height(page);
    window.setToolbarVisible(true, false);

    g_signal_emit_by_name(window.closeButton(), "clicked");
    gtk_window_close(window.gtkWindow());  // the window manager's close
    EXPECT_EQ(presses.events, (std::vector<std::string>{"close", "close"}));
    window.dismiss();
    EXPECT_TRUE(runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(window.gtkWindow())); }));
}

}  // namespace
}  // namespace brv::test
