#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "Platform/PhotoLibrary.h"
#include "ProgramRunner.h"
#include "TestHTTPServer.h"

namespace brv::test {
namespace {

// A listener on 127.0.0.1 that answers every connection with a line of plain text at once and
// closes it: a TLS handshake with it fails.
class PlainTextListener {
public:
    PlainTextListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener";
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([fd = fd_] {
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) return;
                const std::string_view line = "HTTP/1.1 400 Bad Request\r\n\r\n";
                [[maybe_unused]] auto sent = ::send(c, line.data(), line.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~PlainTextListener() {
        ::shutdown(fd_, SHUT_RDWR);  // ends the accept
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string pageLibrary() {
    std::ifstream in(std::string(BRIVANE_PAGELIB) + "/brivane.js");
    return {std::istreambuf_iterator<char>(in), {}};
}

// The page writes a file, uploads it to a 127.0.0.1 server and downloads it back with progress
// events, aborts a slow download (whose target then does not exist), downloads to a URL that
// file.url() joined, uploads a photo-library picture, fails a relative server, a target that is
// no URL and a TLS handshake (each error as the page should read it), and finally, from a page of
// the server's own, sets a cookie in the web view that a download then carries to the server
// (the cookie store reads the web view's network session for the request's URL).
TEST(TransferProgram, PageUploadsDownloadsAbortsAndSharesCookies) {
    std::mutex mutex;
    std::string uploaded;
    std::string uploadedAsset;
    TestHTTPServer server([&](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/upload-asset") {
            std::lock_guard lock(mutex);
            uploadedAsset = r.body;
            c.send(TestHTTPServer::response(200, "stored"));
        } else if (r.target == "/upload") {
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
    PlainTextListener plain;
    TempDir home;
    const std::string picture = "\xFF\xD8 a picture \xFF\xD9";
    auto asset = platform::PhotoLibrary(home.path() / "Library" / "PhotoLibrary")
                     .writeImageNow(std::span(reinterpret_cast<const std::uint8_t*>(picture.data()),
                                              picture.size()),
                                    "JPG");
    ASSERT_TRUE(asset) << asset.error().message;
    FixtureBundle bundle("transfer", {{"PORT", std::to_string(server.port())},
                                      {"PLAIN", std::to_string(plain.port())},
                                      {"ASSET", *asset}});
    RunningProgram program(bundle.path(), home.path(), 110);
    const bool finished = program.waitForLine("E2E cookie sent", 90);
    auto run = program.stop();
    EXPECT_TRUE(finished) << run.text();
    for (const char* line : {
             "E2E uploaded 200 stored progress true",
             "E2E downloaded round trip 123 progress true",
             "E2E aborted 4",
             "E2E slow target absent 1",
             "E2E joined url brvfile://localhost/persistent/a/b.txt",
             "E2E joined round trip 123",
             "E2E asset uploaded 200",
             "E2E relative 3",
             "E2E spaced 2 my file",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(uploadedAsset.find(picture), std::string::npos);
    }
    // The handshake's reason reaches the page, the same as in the log.
    const std::string tls = "E2E tls 3 ";
    const auto said = run.starting(tls);
    ASSERT_EQ(said.size(), 1u) << run.text();
    const std::string reason = said[0].substr(tls.size());
    EXPECT_FALSE(reason.empty() || reason == "undefined") << run.text();
    EXPECT_TRUE(run.has("File Transfer Error: " + reason)) << reason;
    std::optional<std::string> cookie;
    for (const auto& r : server.requests()) {
        if (r.target == "/cookie-check") cookie = r.header("Cookie");
    }
    EXPECT_EQ(cookie, "fromPage=yes");
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Transfers that must not leave the app's folders or end the program: an upload through a link
// in Documents that leads to /etc sends nothing, a download through a link to a folder outside
// writes nothing there; after a redirect to another host the length probe (HEAD) carries none
// of the page's credentials; a file cut while it is uploaded fails the upload and the program
// goes on. Then the program is killed in the middle of a download: the partial file was never
// in Documents, and the next start removes it.
TEST(TransferProgram, LinksCutFilesRedirectsAndKilledDownloads) {
    TestHTTPServer server([](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/redirect") {
            // The same server under another host name.
            const auto host = r.header("Host").value_or("");
            const auto port = host.substr(host.find(':') + 1);
            c.send(TestHTTPServer::response(
                302, "", "Location: http://localhost:" + port + "/lengthless\r\n"));
        } else if (r.target == "/lengthless") {
            if (r.method == "HEAD") {
                c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
                return;
            }
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello");
            c.close();
        } else if (r.target == "/slow") {
            if (c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                       std::string(5000, 's'))) {
                c.sleepMs(60000);
            }
            c.close();
        } else {
            c.send(TestHTTPServer::response(200, "data"));
        }
    });
    StallingServer stall;
    FixtureBundle bundle("transferchecks", {{"PORT", std::to_string(server.port())},
                                            {"STALL", std::to_string(stall.port())}});
    TempDir home;
    TempDir outside;
    const auto docs = home.path() / "Documents";
    std::filesystem::create_directories(docs);
    std::filesystem::create_directory_symlink("/etc", docs / "link-etc");
    std::filesystem::create_directory_symlink(outside.path(), docs / "link-out");
    std::ofstream(docs / "big.bin") << std::string(32 << 20, 'b');

    ProgramRun run;
    {
        RunningProgram program(bundle.path(), home.path(), 110);
        const bool cut = program.waitForLine("E2E cut 0", 90);
        stall.release();
        const bool started = program.waitForLine("E2E partial started", 60);
        EXPECT_TRUE(cut && started) << program.logSoFar();
        // The partial download is in the home's own folder, not beside its target.
        const auto partials = namesIn(home.path() / "PartialDownloads");
        EXPECT_EQ(partials.size(), 1u);
        for (const auto& name : namesIn(docs)) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
        run = program.kill();
    }
    for (const char* line : {
             "E2E link upload 1",
             "E2E link download 2",
             "E2E redirected hello",
             "E2E cut upload failed 3",
         }) {
        EXPECT_TRUE(run.has(line)) << line << "\n" << run.text();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    std::size_t probes = 0;
    for (const auto& r : server.requests()) {
        EXPECT_NE(r.target, "/upload");  // the linked file was never sent
        if (r.header("Host").value_or("").starts_with("localhost")) {
            probes += r.method == "HEAD" ? 1 : 0;
            EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.method;
            EXPECT_NE(r.header("Cookie"), "page=1") << r.method;
        }
    }
    EXPECT_EQ(probes, 1u);

    RunningProgram again(bundle.path(), home.path(), 110);
    const bool finished = again.waitForLine("E2E finished", 90);
    auto second = again.stop();
    EXPECT_TRUE(finished) << second.text();
    const auto listed = second.starting("E2E second run entries ");
    ASSERT_EQ(listed.size(), 1u) << second.text();
    EXPECT_NE(listed[0].find("big.bin,first-run.txt"), std::string::npos) << listed[0];
    EXPECT_EQ(listed[0].find(".part"), std::string::npos) << listed[0];
    EXPECT_EQ(listed[0].find("target.bin"), std::string::npos) << listed[0];
    EXPECT_TRUE(namesIn(home.path() / "PartialDownloads").empty());
}

}  // namespace
}  // namespace brv::test
