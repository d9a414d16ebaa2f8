#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "ProgramRunner.h"
#include "TestHTTPServer.h"

namespace brv::test {
namespace {

std::string pageLibrary() {
    std::ifstream in(std::string(BRIVANE_PAGELIB) + "/brivane.js");
    return {std::istreambuf_iterator<char>(in), {}};
}

// The page writes a file, uploads it to a 127.0.0.1 server and downloads it back with progress
// events, aborts a slow download (whose target then does not exist), and finally, from a page of
// the server's own, sets a cookie in the web view that a download then carries to the server
// (the cookie store reads the web view's network session for the request's URL).
TEST(TransferProgram, PageUploadsDownloadsAbortsAndSharesCookies) {
    std::mutex mutex;
    std::string uploaded;
    TestHTTPServer server([&](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/upload") {
            // The file part of the multipart body.
            const auto start = r.body.find("\r\n\r\n", r.body.find("filename=")) + 4;
            const auto end = r.body.rfind("\r\n--");
            std::lock_guard lock(mutex);
            uploaded = r.body.substr(start, end - start);
            c.send(TestHTTPServer::response(200, "stored"));
        } else if (r.target == "/back") {
            std::lock_guard lock(mutex);
            c.send(TestHTTPServer::response(200, uploaded));
        } else if (r.target == "/slow") {
            if (c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                       std::string(1000, 's'))) {
                c.sleepMs(30000);
            }
            c.close();
        } else if (r.target == "/cookie.html") {
            c.send(TestHTTPServer::response(
                200,
                "<!DOCTYPE html><script src=\"/brivane.js\"></script><script>"
                "document.cookie = 'fromPage=yes; path=/';"
                "document.addEventListener('deviceready', function () {"
                "  var log = function (m) { brivane.exec(null, null, 'Console', 'logLevel', "
                "['LOG', 'E2E ' + m]); };"
                "  brivane.fileTransfer.download('/cookie-check'.replace(/^/, location.origin), "
                "'brvfile://localhost/persistent/c.txt').then(function () { log('cookie sent'); },"
                "  function (e) { log('cookie failed ' + JSON.stringify(e)); });"
                "});</script>",
                "Content-Type: text/html\r\n"));
        } else if (r.target == "/brivane.js") {
            c.send(
                TestHTTPServer::response(200, pageLibrary(), "Content-Type: text/javascript\r\n"));
        } else {
            c.send(TestHTTPServer::response(200, "checked"));
        }
    });
    FixtureBundle bundle("transfer", {{"PORT", std::to_string(server.port())}});
    TempDir home;
    RunningProgram program(bundle.path(), home.path(), 110);
    const bool finished = program.waitForLine("E2E cookie sent", 90);
    auto run = program.stop();
    EXPECT_TRUE(finished) << run.text();
    for (const char* line : {
             "E2E uploaded 200 stored progress true",
             "E2E downloaded round trip 123 progress true",
             "E2E aborted 4",
             "E2E slow target absent 1",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    std::optional<std::string> cookie;
    for (const auto& r : server.requests()) {
        if (r.target == "/cookie-check") cookie = r.header("Cookie");
    }
    EXPECT_EQ(cookie, "fromPage=yes");
}

}  // namespace
}  // namespace brv::test
