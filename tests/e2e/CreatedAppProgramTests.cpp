// An app made by `brivane create`, run as a developer would: with --reload and the inspector.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Platform/GLibPtr.h"
#include "ProgramRunner.h"

namespace brv::test {
namespace {
namespace fs = std::filesystem;
using platform::GErrorPtr;
using platform::GObjectPtr;

// A port on 127.0.0.1 that was free a moment ago.
int freePort() {
    GObjectPtr<GSocket> socket(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> any(g_inet_socket_address_new(loopback.get(), 0));
    if (!g_socket_bind(socket.get(), any.get(), FALSE, nullptr)) return 0;
    GObjectPtr<GSocketAddress> bound(g_socket_get_local_address(socket.get(), nullptr));
    return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
}

// The body of GET / from host:port ("" when it cannot be read).
std::string httpGet(int port, const char* host = "127.0.0.1") {
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    GErrorPtr error;
    GObjectPtr<GSocketConnection> connection(g_socket_client_connect_to_host(
        client.get(), host, static_cast<guint16>(port), nullptr, platform::out(error)));
    if (!connection) return "";
    const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    if (!g_output_stream_write_all(out, request.data(), request.size(), nullptr, nullptr, nullptr))
        return "";
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
    std::string response;
    char buffer[4096];
    for (gssize n; (n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr)) > 0;)
        response.append(buffer, static_cast<std::size_t>(n));
    return response;
}

TEST(CreatedAppProgram, RunsCallsAServiceReloadsOnAnEditAndServesTheInspector) {
    TempDir dir;
    TempDir home;
    const fs::path app = dir.path() / "app";
    auto created = runCommand({BRIVANE_PROGRAM, "create", app.string(), "--id", "org.example.e2e"});
    ASSERT_EQ(created.exitStatus, 0) << created.text();
    const int port = freePort();
    ASSERT_NE(port, 0);
    RunningProgram program(app, home.path(), 90,
                           {"--reload", "--inspector-port", std::to_string(port)});
    // The start page calls the Device service and logs through the Console service.
    EXPECT_TRUE(program.waitForPrefix("Device ready: "));
    EXPECT_TRUE(program.waitForPrefix("Finished load of: file://"));
    // The page is listed by the remote inspector, on the loopback address it printed.
    std::string inspector;
    for (int attempt = 0; attempt < 50 && inspector.find("index.html") == std::string::npos;
         ++attempt) {
        inspector = httpGet(port);
        if (inspector.find("index.html") == std::string::npos) g_usleep(200000);
    }
    EXPECT_NE(inspector.find("index.html"), std::string::npos) << inspector;
    // Bound to 127.0.0.1 alone: another loopback address of the machine finds nothing there.
    EXPECT_EQ(httpGet(port, "127.0.0.2"), "");

    // An edit in a subfolder of www/ reloads the page, which runs the edited script.
    const fs::path script = app / "www/js/index.js";
    std::stringstream text;
    text << std::ifstream(script).rdbuf();
    std::string edited = text.str();
    const std::string from = "'Device ready: '";
    edited.replace(edited.find(from), from.size(), "'Edited and ready: '");
    std::ofstream(script, std::ios::trunc) << edited;
    EXPECT_TRUE(program.waitForPrefix("Edited and ready: "));
    auto run = program.stop();
    EXPECT_TRUE(run.has("Remote inspector: http://127.0.0.1:" + std::to_string(port) +
                        "/ (open it in a web browser)"))
        << run.text();
    EXPECT_TRUE(
        run.has("brivane: warning: every user of this computer can reach the remote "
                "inspector at 127.0.0.1:" +
                std::to_string(port) + ", read the page and run scripts in it"))
        << run.text();
    // One debounced reload for the save, with the plug-in reset of any page load.
    EXPECT_EQ(run.starting("brivane: www/ changed, reloading file://").size(), 1u) << run.text();
    EXPECT_EQ(run.count("Resetting plugins due to page load."), 2u) << run.text();
}

}  // namespace
}  // namespace brv::test
