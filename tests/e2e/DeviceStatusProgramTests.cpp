// Network information against NetworkManager's D-Bus protocol, and the splash screen over the
// page, in the real program.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "Platform/GLibPtr.h"
#include "Platform/Image.h"
#include "PngPixels.h"
#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kManager = "/org/freedesktop/NetworkManager";

// python3-dbusmock's NetworkManager on the test's private bus, which the program and the server
// both take for the system bus.
class NetworkManagerServer {
public:
    NetworkManagerServer()
        : bus_(setSystemBus()), server_("networkmanager", [this] { return running(); }) {}
    ~NetworkManagerServer() { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    bool running() const {
        return call(kManager, "org.freedesktop.DBus.Properties.Get",
                    {"org.freedesktop.NetworkManager", "Connectivity"})
                   .find("uint32") != std::string::npos;
    }
    std::string call(const std::string& path, const std::string& method,
                     std::vector<std::string> args) const {
        std::vector<std::string> argv{
            "gdbus",         "call", "--system", "--dest", "org.freedesktop.NetworkManager",
            "--object-path", path,   "--method", method};
        argv.insert(argv.end(), args.begin(), args.end());
        return commandOutput(argv);
    }
    // Makes a mobile connection the primary one.
    void primaryMobileConnection() const {
        const std::string active = std::string(kManager) + "/ActiveConnection/1";
        call(kManager, "org.freedesktop.DBus.Mock.AddObject",
             {active, "org.freedesktop.NetworkManager.Connection.Active", "{'Type': <'gsm'>}",
              "@a(ssss) []"});
        call(kManager, "org.freedesktop.DBus.Mock.AddProperty",
             {"org.freedesktop.NetworkManager", "PrimaryConnection", "<objectpath '/'>"});
        // Set emits PropertiesChanged (the mock's UpdateProperties cannot send object paths).
        call(kManager, "org.freedesktop.DBus.Properties.Set",
             {"org.freedesktop.NetworkManager", "PrimaryConnection",
              "<objectpath '" + active + "'>"});
    }
    void setConnectivity(int connectivity) const {
        call(kManager, "org.freedesktop.DBus.Mock.SetConnectivity",
             {"uint32 " + std::to_string(connectivity)});
    }

private:
    static bool setSystemBus() {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return session && setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1) == 0;
    }
    bool bus_;
    DBusMockServer server_;
};

TEST(DeviceStatusProgram, TheConnectionTypeFollowsNetworkManager) {
    NetworkManagerServer server;
    ASSERT_TRUE(server.running());
    FixtureBundle bundle("devicestatus", {{"MODE", "network"}, {"PREFERENCES", ""}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E type wifi"));
    // The second "enable" changes nothing and is answered too.
    EXPECT_TRUE(program.waitForLine("E2E background enabled true"));
    server.primaryMobileConnection();
    ASSERT_TRUE(program.waitForLine("E2E type cellular"));
    server.setConnectivity(1);  // none
    ASSERT_TRUE(program.waitForLine("E2E offline"));
    ASSERT_TRUE(program.waitForLine("E2E asked offline none"));
    server.setConnectivity(4);  // full
    ASSERT_TRUE(program.waitForLine("E2E online"));
    ASSERT_TRUE(program.waitForLine("E2E asked online cellular"));
    auto run = program.stop();
    // Once per real change.
    EXPECT_EQ(run.count("E2E type wifi"), 1u) << run.text();
    EXPECT_EQ(run.count("E2E type cellular"), 2u) << run.text();
    EXPECT_EQ(run.count("E2E type none"), 1u) << run.text();
}

// The window hidden as a desktop without a window manager does it (unmapped; GTK takes it for
// minimised) sends the application to the background, where the enabled background mode
// activates. (The way back is covered by the unit tests' state table: mapped again without a
// window manager, GTK keeps the window minimised.)
TEST(DeviceStatusProgram, BackgroundModeActivatesWhileTheWindowIsHidden) {
    FixtureBundle bundle("devicestatus", {{"MODE", "background"}, {"PREFERENCES", ""}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E background on"));
    // The application's window on the test's own display (its unmapped client leader has no
    // class).
    const std::string window =
        commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--class", "brivane"});
    ASSERT_FALSE(window.empty());
    commandOutput({"xdotool", "windowunmap", window.substr(0, window.find('\n'))});
    ASSERT_TRUE(program.waitForLine("E2E background activate true"));
    // The pipelined engine's pages keep their timers' pace in the background; the default
    // engine's are slowed down as hidden pages are.
    const char* engine = std::getenv("BRIVANE_E2E_ENGINE");
    const bool pipelined = engine && std::string_view(engine) == "BRVWKWebViewEngine";
    EXPECT_TRUE(program.waitForLine(pipelined ? "E2E background timers kept hidden"
                                              : "E2E background timers slowed hidden"));
    auto run = program.stop();
    EXPECT_EQ(run.count("E2E background activate true"), 1u) << run.text();
    EXPECT_EQ(run.count("E2E background deactivate false"), 0u) << run.text();
}

// Waits for a line while this process's main context runs: this process owns the clipboard and
// answers the program's requests for it meanwhile.
bool waitServing(RunningProgram& program, const std::string& line, double seconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (g_get_monotonic_time() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (program.waitForLine(line, 0.01)) return true;
    }
    return false;
}

// What the user copied in another application (here: this test) is still on the clipboard, as
// it was, after the app's window was hidden and shown again: a picture with a text for
// applications that take only text.
TEST(DeviceStatusProgram, TheClipboardKeepsAPictureAcrossAMinimise) {
    ASSERT_TRUE(gtk_init_check());
    GdkDisplay* display = gdk_display_get_default();
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    FixtureBundle bundle("devicestatus", {{"MODE", "clipboard"}, {"PREFERENCES", ""}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(waitServing(program, "E2E clipboard ready", 60)) << program.logSoFar();

    std::vector<std::uint8_t> rgb(8 * 8 * 3, 200);
    const auto png = *platform::Image::fromPixels({8, 8}, 3, rgb)->encodePNG();
    const std::string text = "a picture";
    auto part = [](const char* type, const void* data, std::size_t size) {
        GBytes* bytes = g_bytes_new(data, size);
        GdkContentProvider* provider = gdk_content_provider_new_for_bytes(type, bytes);
        g_bytes_unref(bytes);
        return provider;
    };
    GdkContentProvider* both[] = {part("image/png", png.data(), png.size()),
                                  part("text/plain;charset=utf-8", text.data(), text.size())};
    platform::GObjectPtr<GdkContentProvider> copied(gdk_content_provider_new_union(both, 2));
    ASSERT_TRUE(gdk_clipboard_set_content(clipboard, copied.get()));

    const std::string windows =
        commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--class", "brivane"});
    ASSERT_FALSE(windows.empty());
    const std::string window = windows.substr(0, windows.find('\n'));
    commandOutput({"xdotool", "windowunmap", window});
    ASSERT_TRUE(waitServing(program, "E2E pause", 30)) << program.logSoFar();
    commandOutput({"xdotool", "windowmap", window});
    ASSERT_TRUE(waitServing(program, "E2E resume", 30)) << program.logSoFar();
    // Whatever the program did to the clipboard before the page heard "resume" has reached this
    // process after a round trip to the display.
    gdk_display_sync(display);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    auto run = program.stop();
    EXPECT_TRUE(gdk_clipboard_is_local(clipboard)) << run.text();
    EXPECT_TRUE(
        gdk_content_formats_contain_mime_type(gdk_clipboard_get_formats(clipboard), "image/png"))
        << run.text();
}

// The shell keeps the state across a reload: the new page hears it, and each call reaches the
// shell and is answered with it.
TEST(DeviceStatusProgram, BackgroundModeStateSurvivesAReload) {
    FixtureBundle bundle("devicestatus", {{"MODE", "reload"}, {"PREFERENCES", ""}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 90);
    ASSERT_TRUE(program.waitForLine("E2E reload heard enabled"));
    ASSERT_TRUE(program.waitForLine("E2E reload disabled false"));
    ASSERT_TRUE(program.waitForLine("E2E reload enabled true"));
    ASSERT_TRUE(program.waitForLine("E2E reload enabled again true"));
    program.stop();
}

// The screenshot taken when the page has loaded: the launch image's colour, or the page's.
void expectSplashShot(const std::string& preferences, int r, int g, int b) {
    FixtureBundle bundle("devicestatus", {{"MODE", "splash"}, {"PREFERENCES", preferences}});
    TempDir home;
    const fs::path shot = home.path() / "shot.png";
    RunningProgram program(bundle.path(), home.path(), 90, {"--screenshot", shot.string()});
    for (int i = 0; i < 600 && !fs::exists(shot); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto run = program.stop();
    ASSERT_TRUE(fs::exists(shot)) << run.text();
    // Away from the spinner in the middle.
    const Pixel pixel = pixelAt(shot, 20, 20);
    EXPECT_TRUE(near(pixel, r, g, b)) << pixel.r << "," << pixel.g << "," << pixel.b << "\n"
                                      << run.text();
}

// The launch image covers the page when it has loaded.
TEST(DeviceStatusProgram, TheSplashScreenCoversThePageWhenItHasLoaded) {
    expectSplashShot("", 255, 0, 0);
}

// With no delay and no fade the launch image is gone by the time the page has loaded, and the shot
// shows the page even when the web view widget has not yet received the page's frame (under load
// it comes some hundred milliseconds after the page has drawn it).
TEST(DeviceStatusProgram, WithoutDelayOrFadeThePageShowsWhenItHasLoaded) {
    expectSplashShot(R"(<preference name="SplashScreenDelay" value="0"/>
            <preference name="FadeSplashScreen" value="false"/>)",
                     0, 255, 0);
}

}  // namespace
}  // namespace brv::test
