#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "BRVFile.h"
#include "BRVFileTransfer.h"
#include "BRVFileTransferDelegate.h"
#include "BRVMultipartForm.h"
#include "BRVURL.h"
#include "Platform/HTTPClient.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"
#include "TestHTTPServer.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using boost::json::value;
using test::StallingServer;
using test::TestHTTPConnection;
using test::TestHTTPRequest;
using test::TestHTTPServer;

struct Answer {
    int status = 0;
    value message;
    bool keep = false;
};

// Records results from any thread, by callback id; hands out the file plug-in as "File".
class TransferDelegate : public BRVCommandDelegate {
public:
    std::optional<fs::path> pathForResource(const std::string&) override { return std::nullopt; }
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string& name) override {
        return name == "File" ? file : nullptr;
    }
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>& callbackId) override {
        std::lock_guard lock(mutex);
        answers[callbackId.value_or("")].push_back(
            {static_cast<int>(result->status()), result->message(), result->keepCallback()});
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    void runInBackground(std::function<void()> block) override {
        platform::ThreadPool::shared().submit(std::move(block));
    }
    std::string userAgent() override { return "AppAgent/1.0"; }
    const BRVPreferences& settings() override { return preferences; }
    URLTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(URLTransformer) override {}

    void clear() {
        std::lock_guard lock(mutex);
        answers.clear();
    }
    std::vector<Answer> of(const std::string& id) {
        std::lock_guard lock(mutex);
        return answers[id];
    }

    std::mutex mutex;
    std::map<std::string, std::vector<Answer>> answers;
    BRVPreferences preferences;
    std::shared_ptr<BRVFile> file;
};

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Files in a folder whose names start with "." (the temporary download files).
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(".")) names.push_back(name);
    }
    return names;
}

class FileTransferTest : public test::PlatformTest {
protected:
    FileTransferTest() {
        writeBundle("<widget/>");
        installPlatform();
        delegate_->file = std::make_shared<BRVFile>(std::weak_ptr<BRVWebViewEngineProtocol>());
        delegate_->file->setCommandDelegate(delegate_);
        delegate_->file->pluginInitialize();
        transfer_ = std::make_shared<BRVFileTransfer>(std::weak_ptr<BRVWebViewEngineProtocol>());
        transfer_->setCommandDelegate(delegate_);
        transfer_->pluginInitialize();
    }
    ~FileTransferTest() override {
        transfer_->onReset();
        // Lets the worker finish what the reset stopped before the home folder goes.
        spin(std::chrono::milliseconds(50));
    }

    fs::path docs() const { return home_.path() / "Documents"; }

    void call(const std::string& action, boost::json::array arguments, const std::string& id) {
        auto command = std::make_shared<const BRVInvokedUrlCommand>(std::move(arguments), id,
                                                                    "FileTransfer", action);
        transfer_->actions().find(action)->operator()(*transfer_, command);
    }

    static void spin(std::chrono::milliseconds duration) {
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            platform::MainQueue::runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Runs the main loop until the callback has its final answer; returns every answer.
    std::vector<Answer> waitFinal(const std::string& id, int seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            platform::MainQueue::runUntilIdle();
            auto answers = delegate_->of(id);
            if (!answers.empty() && !answers.back().keep) {
                // Nothing may follow a final answer.
                spin(std::chrono::milliseconds(30));
                return delegate_->of(id);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no final answer for " << id;
        return delegate_->of(id);
    }
    Answer final(const std::string& id, int seconds = 20) {
        auto answers = waitFinal(id, seconds);
        if (answers.empty()) return {};
        std::size_t finals = 0;
        for (const auto& a : answers) finals += a.keep ? 0 : 1;
        EXPECT_EQ(finals, 1u) << id;
        return answers.back();
    }

    // True once the server has had a HEAD request (the length probe, which may come after the
    // download's answer); waits ten seconds at most.
    static bool waitForHead(const TestHTTPServer& server) {
        auto seen = [&server] {
            for (const auto& r : server.requests()) {
                if (r.method == "HEAD") return true;
            }
            return false;
        };
        for (int i = 0; i < 2000 && !seen(); ++i) spin(std::chrono::milliseconds(5));
        return seen();
    }

    // upload(source, server, fileKey, fileName, mimeType, params, trust, chunked, headers, id,
    // method)
    static boost::json::array uploadArgs(const std::string& source, const std::string& server,
                                         value params = nullptr, value headers = nullptr,
                                         bool chunked = true, const std::string& id = "u1",
                                         value fileKey = nullptr, value fileName = nullptr,
                                         value mime = nullptr, value method = nullptr) {
        return {value(source), value(server), fileKey, fileName,  mime,  params,
                false,         chunked,       headers, value(id), method};
    }

    std::shared_ptr<TransferDelegate> delegate_ = std::make_shared<TransferDelegate>();
    std::shared_ptr<BRVFileTransfer> transfer_;
};

const std::string kBoundary(kBRVFormBoundary);

// --- Upload: the request's exact bytes ---

TEST_F(FileTransferTest, MultipartBodyIsByteExactStreamedOrBuffered) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "thanks", "X-Reply: yes\r\n"));
    });
    const std::string expected =
        "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" +
        kBoundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.txt\"\r\n"
        "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc\r\n--" +
        kBoundary + "--\r\n";
    ASSERT_EQ(expected.size(), 284u);
    for (bool chunked : {true, false}) {
        const std::string id = chunked ? "streamed" : "buffered";
        call("upload",
             uploadArgs("data:text/plain;base64,YWJj", server.url("/up"),
                        boost::json::object{{"a", "1"}}, nullptr, chunked, id, "file", "x.txt",
                        "text/plain"),
             id);
        auto answer = final(id);
        ASSERT_EQ(answer.status, 1) << boost::json::serialize(answer.message);
        EXPECT_EQ(answer.message.at("responseCode"), 200);
        EXPECT_EQ(answer.message.at("response"), "thanks");
        EXPECT_EQ(answer.message.at("headers").at("X-Reply"), "yes");
        EXPECT_EQ(answer.message.at("bytesSent"), 284);
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, expected);
        EXPECT_EQ(r.header("Content-Length"), "284");
        EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary);
        EXPECT_EQ(r.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(r.header("User-Agent"), "AppAgent/1.0");
        EXPECT_FALSE(r.header("Transfer-Encoding"));
        EXPECT_FALSE(r.header("Expect"));
    }
    EXPECT_TRUE(log_.contains("File Transfer Finished with response code 200"));
}

TEST_F(FileTransferTest, DefaultsWithAnEmptyFileGiveThe198ByteBody) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(201, ""));
    });
    call("upload", uploadArgs("data:;base64,", server.url()), "u1");
    auto answer = final("u1");
    EXPECT_EQ(answer.status, 1);
    // An empty response body still gives "response" and "headers".
    EXPECT_EQ(answer.message.at("response"), "");
    EXPECT_TRUE(answer.message.at("headers").is_object());
    const std::string expected = "--" + kBoundary +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; "
                                 "filename=\"image.jpg\"\r\nContent-Type: image/jpeg\r\n"
                                 "Content-Length: 0\r\n\r\n\r\n--" +
                                 kBoundary + "--\r\n";
    EXPECT_EQ(expected.size(), 198u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, expected);
}

TEST_F(FileTransferTest, HeadersParamsAndRawBodies) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "ok"));
    });
    write(docs() / "raw.bin", "RAW");
    // The exact key "Content-Type" makes the body raw; other spellings do not.
    boost::json::object rawHeaders{{"Content-Type", "application/octet-stream"},
                                   {"X-Null", nullptr},
                                   {"X-Two", boost::json::array{"a", "b"}},
                                   {"X-Num", 7},
                                   {"Content-Length", "99999"},
                                   {"X-Object", boost::json::object{{"k", "v"}}}};
    call("upload",
         uploadArgs((docs() / "raw.bin").string(), server.url(), nullptr, rawHeaders, true, "raw",
                    nullptr, nullptr, nullptr, "PUT"),
         "raw");
    EXPECT_EQ(final("raw").status, 1);
    call("upload",
         uploadArgs("brvfile://localhost/persistent/raw.bin", server.url(),
                    boost::json::object{{"t", true},
                                        {"f", false},
                                        {"n", 2.5},
                                        {"o", boost::json::object{}},
                                        {"arr", boost::json::array{1}},
                                        {"nul", nullptr},
                                        {"__cookie", "session=abc"}},
                    boost::json::object{{"content-type", "text/plain"}}, false, "form"),
         "form");
    EXPECT_EQ(final("form").status, 1);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& raw = requests[0];
    EXPECT_EQ(raw.method, "PUT");
    EXPECT_EQ(raw.body, "RAW");
    EXPECT_EQ(raw.header("Content-Length"), "3");
    EXPECT_EQ(raw.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(raw.header("X-Null"), "null");
    EXPECT_EQ(raw.header("X-Two"), "a,b");
    EXPECT_EQ(raw.header("X-Num"), "7");
    EXPECT_FALSE(raw.header("X-Object"));

    const auto& form = requests[1];
    EXPECT_NE(form.body.find("name=\"t\"\r\n\r\n1\r\n"), std::string::npos);
    EXPECT_NE(form.body.find("name=\"f\"\r\n\r\n0\r\n"), std::string::npos);
    EXPECT_NE(form.body.find("name=\"n\"\r\n\r\n2.5\r\n"), std::string::npos);
    for (const char* absent : {"name=\"o\"", "name=\"arr\"", "name=\"nul\"", "__cookie"}) {
        EXPECT_EQ(form.body.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(form.body.find("RAW\r\n--" + kBoundary + "--\r\n"), std::string::npos);
    EXPECT_EQ(form.header("Cookie"), "session=abc");
}

TEST_F(FileTransferTest, LineBreaksInRequestFieldsAreRefusedAndQuotesEscaped) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "ok"));
    });
    const std::string data = "data:;base64,YWJj";
    struct Case {
        const char* name;
        boost::json::array args;
    };
    const Case cases[] = {
        {"header value", uploadArgs(data, server.url(), nullptr,
                                    boost::json::object{{"X-A", "1\r\nX-Injected: 1"}})},
        {"header name",
         uploadArgs(data, server.url(), nullptr, boost::json::object{{"X-A\r\nX-B", "1"}})},
        {"method", uploadArgs(data, server.url(), nullptr, nullptr, true, "u1", nullptr, nullptr,
                              nullptr, "POST /x HTTP/1.1\r\nX: y")},
        {"fileKey", uploadArgs(data, server.url(), nullptr, nullptr, true, "u1", "a\r\nb")},
        {"fileName", uploadArgs(data, server.url(), nullptr, nullptr, true, "u1", nullptr, "a\nb")},
        {"mimeType",
         uploadArgs(data, server.url(), nullptr, nullptr, true, "u1", nullptr, nullptr, "a\rb")},
        {"param name", uploadArgs(data, server.url(), boost::json::object{{"a\r\nb", "1"}})},
    };
    for (const auto& c : cases) {
        delegate_->clear();
        call("upload", c.args, "u1");
        auto answers = delegate_->of("u1");
        ASSERT_EQ(answers.size(), 1u) << c.name;
        EXPECT_EQ(answers[0].status, 9) << c.name;
        EXPECT_EQ(answers[0].message.at("code"), 2) << c.name;
    }
    spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(server.requests().empty());

    call("upload",
         uploadArgs(data, server.url(), boost::json::object{{"q\"x", "v"}}, nullptr, true, "q",
                    "k\"ey", "n\"ame.txt"),
         "q");
    EXPECT_EQ(final("q").status, 1);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string body = server.requests()[0].body;  // a copy: requests() is a snapshot
    EXPECT_NE(body.find("name=\"q%22x\""), std::string::npos);
    EXPECT_NE(body.find("name=\"k%22ey\"; filename=\"n%22ame.txt\""), std::string::npos);
}

TEST_F(FileTransferTest, UploadSourcesStayInsideTheAppFolders) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "ok"));
    });
    // A link in the app's folders that leads out of them leads nowhere.
    fs::create_directory_symlink("/etc", docs() / "link-etc");
    struct Case {
        std::string source;
        int code;
    };
    const Case cases[] = {
        {"brvfile://localhost/persistent/link-etc/passwd", 1},
        {(docs() / "link-etc" / "passwd").string(), 1},
        {brv_fileURL(docs() / "link-etc" / "passwd"), 1},
        {"/etc/passwd", 1},
        {"file:///etc/passwd", 1},
        {(docs() / ".." / ".." / "x").string(), 1},
        {"brvfile://localhost/persistent/missing.txt", 1},
        {"data:;base64", 2},         // no comma
        {"data:;base64,!!!!", 1},    // nothing decodes
        {"data:text/plain,abc", 1},  // no "base64": taken as a path
    };
    for (const auto& c : cases) {
        delegate_->clear();
        call("upload", uploadArgs(c.source, server.url()), "u1");
        auto answers = delegate_->of("u1");
        ASSERT_EQ(answers.size(), 1u) << c.source;
        EXPECT_EQ(answers[0].message.at("code"), c.code) << c.source;
        EXPECT_EQ(answers[0].message.at("target"), value(server.url())) << c.source;
    }
    call("upload", uploadArgs("data:;base64,YWJj", "not a url"), "bad");
    EXPECT_EQ(delegate_->of("bad").at(0).message.at("code"), 2);
    EXPECT_TRUE(log_.contains("File Transfer Error: Invalid server URL not a url"));
    spin(std::chrono::milliseconds(30));
    EXPECT_TRUE(server.requests().empty());
}

// The photo library has no native paths: its pictures are read through its file system, in
// both URL forms the page gets for them.
TEST_F(FileTransferTest, PhotoLibraryPicturesAreUploadedThroughTheirFileSystem) {
    std::mutex mutex;
    std::vector<std::string> bodies;
    TestHTTPServer server([&](const TestHTTPRequest& r, TestHTTPConnection& c) {
        std::lock_guard lock(mutex);
        bodies.push_back(r.body);
        c.send(TestHTTPServer::response(200, "ok"));
    });
    const std::string picture = "\xFF\xD8 picture bytes \xFF\xD9";
    auto asset = platform::shared().photoLibrary().writeImageNow(
        std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()), "JPG");
    ASSERT_TRUE(asset) << asset.error().message;
    const std::string local = "brvfile://localhost/assets-library" + asset->substr(16);
    for (const auto& source : {*asset, local}) {
        delegate_->clear();
        call("upload", uploadArgs(source, server.url()), "u1");
        auto answer = final("u1");
        EXPECT_EQ(answer.status, 1) << source << " " << boost::json::serialize(answer.message);
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(bodies.size(), 2u);
        for (const auto& body : bodies) EXPECT_NE(body.find(picture), std::string::npos);
    }
    // No such picture, or the library refused: the file is not found.
    call("upload", uploadArgs("assets-library://asset/asset.JPG?id=99&ext=JPG", server.url()),
         "missing");
    EXPECT_EQ(final("missing").message.at("code"), 1);
    platform::shared().photoLibrary().setAccessDenied(true);
    call("upload", uploadArgs(*asset, server.url()), "denied");
    EXPECT_EQ(final("denied").message.at("code"), 1);
    platform::shared().photoLibrary().setAccessDenied(false);
}

// A server reference without a scheme is a URL whose connection fails; a target that is no URL
// is answered as the page wrote it; a failed connection gives the page its reason.
TEST_F(FileTransferTest, RelativeServersBadTargetsAndFailureReasons) {
    write(docs() / "up.txt", "up");
    call("upload", uploadArgs("brvfile://localhost/persistent/up.txt", "upload.php"), "relative");
    auto relative = final("relative");
    EXPECT_EQ(relative.message.at("code"), 3);
    EXPECT_EQ(relative.message.at("exception"), value("Unsupported URL"));
    EXPECT_FALSE(log_.contains("Invalid server URL upload.php"));

    call("download", {value("http://127.0.0.1:1/x"), value("my file"), false, "spaced"}, "spaced");
    auto spaced = final("spaced");
    EXPECT_EQ(spaced.message.at("code"), 2);
    EXPECT_EQ(spaced.message.at("target"), value("my file"));
    EXPECT_TRUE(log_.contains("File Tranfer Error: Invalid target URL my file"));

    // Nothing listens on the port: the page reads why.
    int port = 0;
    {
        TestHTTPServer closed([](const TestHTTPRequest&, TestHTTPConnection&) {});
        port = closed.port();
    }
    call("download",
         {value("http://127.0.0.1:" + std::to_string(port) + "/x"),
          value("brvfile://localhost/persistent/x.bin"), false, "refused"},
         "refused");
    auto refused = final("refused");
    EXPECT_EQ(refused.message.at("code"), 3);
    const auto* reason = refused.message.as_object().if_contains("exception");
    ASSERT_TRUE(reason && reason->is_string());
    EXPECT_FALSE(reason->get_string().empty());
    EXPECT_TRUE(log_.contains("File Transfer Error: " + std::string(reason->get_string())));
    EXPECT_FALSE(fs::exists(docs() / "x.bin"));
}

TEST_F(FileTransferTest, UploadAnsweredOutside2xxIsAConnectionErrorWithTheBody) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(500, "broken"));
    });
    call("upload", uploadArgs("data:;base64,YWJj", server.url()), "u1");
    auto answer = final("u1");
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message,
              (boost::json::parse(R"({"code":3,"source":"data:;base64,YWJj","target":")" +
                                  server.url() + R"(","http_status":500,"body":"broken"})")));
}

// --- Download ---

TEST_F(FileTransferTest, DownloadWritesTheTargetWithProgressAndReplacesAnOldFile) {
    const std::string payload(300000, 'x');
    TestHTTPServer server([&](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, payload, "Set-Cookie: seen=1\r\n"));
    });
    write(docs() / "sub" / "f.bin", "old");
    call("download",
         {value(server.url("/f")), value("brvfile://localhost/persistent/sub/f.bin"), false, "d1"},
         "d1");
    auto answers = waitFinal("d1");
    ASSERT_FALSE(answers.empty());
    const auto& answer = answers.back();
    ASSERT_EQ(answer.status, 1) << boost::json::serialize(answer.message);
    EXPECT_EQ(answer.message.at("isFile"), true);
    EXPECT_EQ(answer.message.at("fullPath"), "/sub/f.bin");
    EXPECT_EQ(read(docs() / "sub" / "f.bin"), payload);
    EXPECT_TRUE(hiddenFiles(docs() / "sub").empty());
    ASSERT_GE(answers.size(), 2u);
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
        EXPECT_TRUE(answers[i].keep);
        EXPECT_EQ(answers[i].message.at("lengthComputable"), true);
        EXPECT_EQ(answers[i].message.at("total"), 300000);
    }
    // Coalesced: far fewer events than the blocks received.
    EXPECT_LT(answers.size(), 40u);

    // A native path with doubled slashes lands in the same place; the response's cookie was kept.
    call("download",
         {value(server.url("/g")), value("/" + (docs() / "sub" / "g.bin").string()), false, "d2"},
         "d2");
    auto second = final("d2");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(read(docs() / "sub" / "g.bin"), payload);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Cookie"), "seen=1");
}

TEST_F(FileTransferTest, StatusCodesGiveTheirErrorsAndLeaveTheTargetAlone) {
    struct Case {
        int status;
        int code;
    };
    const Case cases[] = {{404, 1}, {304, 5}, {500, 3}, {403, 3}};
    for (const auto& c : cases) {
        TestHTTPServer server([&](const TestHTTPRequest&, TestHTTPConnection& conn) {
            conn.send(TestHTTPServer::response(c.status, c.status == 304 ? "" : "error page"));
        });
        write(docs() / "keep.txt", "precious");
        const std::string id = "s" + std::to_string(c.status);
        call("download",
             {value(server.url("/x")), value((docs() / "keep.txt").string()), false, id}, id);
        auto answer = final(id);
        EXPECT_EQ(answer.status, 9) << c.status;
        EXPECT_EQ(answer.message.at("code"), c.code) << c.status;
        EXPECT_EQ(answer.message.at("http_status"), c.status);
        if (c.status != 304) {
            EXPECT_EQ(answer.message.at("body"), "error page");
        }
        EXPECT_EQ(read(docs() / "keep.txt"), "precious") << c.status;
        EXPECT_TRUE(hiddenFiles(docs()).empty());
    }
}

TEST_F(FileTransferTest, RedirectsAreFollowedOnlyToHttp) {
    TestHTTPServer server([](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/moved") {
            c.send(TestHTTPServer::response(302, "", "Location: /final\r\n"));
        } else if (r.target == "/tofile") {
            c.send(TestHTTPServer::response(302, "", "Location: file:///etc/passwd\r\n"));
        } else if (r.target == "/post") {
            c.send(TestHTTPServer::response(303, "", "Location: /final\r\n"));
        } else {
            c.send(TestHTTPServer::response(200, "landed"));
        }
    });
    call("download", {value(server.url("/moved")), value((docs() / "r.txt").string()), false, "r"},
         "r");
    EXPECT_EQ(final("r").status, 1);
    EXPECT_EQ(read(docs() / "r.txt"), "landed");

    call("download", {value(server.url("/tofile")), value((docs() / "p.txt").string()), false, "f"},
         "f");
    auto refused = final("f");
    EXPECT_EQ(refused.status, 9);
    EXPECT_EQ(refused.message.at("code"), 3);
    EXPECT_FALSE(fs::exists(docs() / "p.txt"));

    call("upload", uploadArgs("data:;base64,YWJj", server.url("/post")), "u1");
    auto uploaded = final("u1");
    EXPECT_EQ(uploaded.status, 1);
    EXPECT_EQ(uploaded.message.at("response"), "landed");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[4].method, "GET");
    EXPECT_EQ(requests[4].target, "/final");
    EXPECT_EQ(requests[4].body, "");
}

// Answers "hello" without a length (the body ends when the connection does), and 5 to a HEAD.
void answerWithoutLength(const TestHTTPRequest& r, TestHTTPConnection& c) {
    if (r.method == "HEAD") {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
        return;
    }
    c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello");
    c.close();
}

TEST_F(FileTransferTest, ALengthlessResponseIsProbedWithHead) {
    TestHTTPServer server(answerWithoutLength);
    call("download", {value(server.url("/n")), value((docs() / "n.txt").string()), false, "n"},
         "n");
    auto answers = waitFinal("n");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers.back().status, 1);
    EXPECT_EQ(read(docs() / "n.txt"), "hello");
    // No progress event says "not computable" while the probe is awaited.
    for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
        EXPECT_EQ(answers[i].message.at("lengthComputable"), true);
        EXPECT_EQ(answers[i].message.at("total"), 5);
    }
    waitForHead(server);
    bool probed = false;
    for (const auto& r : server.requests()) {
        if (r.method == "HEAD") {
            probed = true;
            EXPECT_EQ(r.header("Accept-Encoding"), "identity");
        }
    }
    EXPECT_TRUE(probed);
}

TEST_F(FileTransferTest, AServerClosingMidBodyFailsAndKeepsTheOldTarget) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'y'));
        c.close();
    });
    write(docs() / "t.bin", "previous");
    call("download", {value(server.url()), value((docs() / "t.bin").string()), false, "c"}, "c");
    auto answer = final("c");
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message.at("code"), 3);
    EXPECT_EQ(answer.message.at("http_status"), 200);
    EXPECT_EQ(read(docs() / "t.bin"), "previous");
    EXPECT_TRUE(hiddenFiles(docs()).empty());
}

TEST_F(FileTransferTest, AbortAtEveryStageAnswersOnceAndKeepsTheTarget) {
    // /head: waits before the response; /body: sends part of the body, then stalls.
    TestHTTPServer server([](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/head") {
            c.sleepMs(5000);
            return;
        }
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                    std::string(5000, 'z'))) {
            return;
        }
        c.sleepMs(5000);
    });
    struct Case {
        const char* path;
        bool started;   // abort once the server has the request
        bool progress;  // ... and once the page has had progress
    };
    const Case cases[] = {{"/head", false, false}, {"/head", true, false}, {"/body", true, true}};
    int n = 0;
    std::size_t requests = 0;
    for (const auto& c : cases) {
        const std::string id = "a" + std::to_string(n++);
        write(docs() / "abort.bin", "keep me");
        call("download",
             {value(server.url(c.path)), value((docs() / "abort.bin").string()), false, id}, id);
        if (c.started) {
            ++requests;
            for (int i = 0; i < 2000 && server.requests().size() < requests; ++i) {
                spin(std::chrono::milliseconds(5));
            }
        }
        for (int i = 0; c.progress && i < 2000 && delegate_->of(id).empty(); ++i) {
            spin(std::chrono::milliseconds(5));
        }
        call("abort", {value(id)}, "abort-call");
        auto answer = final(id);
        EXPECT_EQ(answer.status, 9) << c.path;
        EXPECT_EQ(answer.message.at("code"), 4) << c.path;
        EXPECT_FALSE(answer.message.as_object().contains("http_status"));
        spin(std::chrono::milliseconds(100));
        EXPECT_EQ(read(docs() / "abort.bin"), "keep me") << c.path;
        EXPECT_TRUE(hiddenFiles(docs()).empty()) << c.path;
    }
    // The abort command itself is never answered; an abort before the deferred start sent nothing.
    EXPECT_TRUE(delegate_->of("abort-call").empty());
    call("abort", {value("a0")}, "abort-call");
    spin(std::chrono::milliseconds(30));
    EXPECT_TRUE(delegate_->of("abort-call").empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(FileTransferTest, AFullDiskFailsTheDownloadAndKeepsTheTarget) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, std::string(200000, 'q')));
    });
    write(docs() / "full.bin", "intact");
    auto old = signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 65536;
    setrlimit(RLIMIT_FSIZE, &limit);
    call("download", {value(server.url()), value((docs() / "full.bin").string()), false, "full"},
         "full");
    auto answer = final("full");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_EQ(answer.status, 6);
    EXPECT_EQ(answer.message.at("code"), 1);
    EXPECT_TRUE(
        answer.message.at("body").as_string().starts_with("Could not write to target file"));
    EXPECT_EQ(read(docs() / "full.bin"), "intact");
    EXPECT_TRUE(hiddenFiles(docs()).empty());
}

TEST_F(FileTransferTest, TwoTransfersOnOneIdEachEndOnlyThemselves) {
    TestHTTPServer server([](const TestHTTPRequest& r, TestHTTPConnection& c) {
        if (r.target == "/slow") {
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab")) return;
            c.sleepMs(5000);
            return;
        }
        c.send(TestHTTPServer::response(200, "fast"));
    });
    call("download",
         {value(server.url("/slow")), value((docs() / "1.txt").string()), false, "same"}, "first");
    spin(std::chrono::milliseconds(100));
    call("download",
         {value(server.url("/fast")), value((docs() / "2.txt").string()), false, "same"}, "second");
    EXPECT_EQ(final("second").status, 1);
    // The later one took the id and, ending, removed only its own entry: the earlier one runs
    // on, unlisted, and its end will not unlist a later transfer either.
    {
        std::lock_guard lock(transfer_->activeTransfersLock());
        EXPECT_TRUE(transfer_->activeTransfers().empty());
    }
    call("download",
         {value(server.url("/slow")), value((docs() / "3.txt").string()), false, "same"}, "third");
    spin(std::chrono::milliseconds(100));
    call("abort", {value("same")}, "abort-call");
    EXPECT_EQ(final("third").message.at("code"), 4);
    EXPECT_TRUE(delegate_->of("first").empty() || delegate_->of("first").back().keep);
    transfer_->onReset();
    spin(std::chrono::milliseconds(100));
    // A reset stops without answering.
    auto first = delegate_->of("first");
    EXPECT_TRUE(first.empty() || first.back().keep);
}

TEST_F(FileTransferTest, TargetsStayInsideWritableAppFolders) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "data"));
    });
    test::TempDir outside;
    fs::create_directory_symlink(outside.path(), docs() / "link-out");
    const std::string cases[] = {
        "brvfile://localhost/persistent/link-out/x.bin",
        (docs() / "link-out" / "y.bin").string(),
        "/etc/brivane-test",
        "file:///etc/brivane-test",
        (docs() / ".." / ".." / "escape").string(),
        "brvfile://localhost/persistent/../../escape",
        "brvfile://localhost/bundle/www/index.html",
        "assets-library://asset/asset.JPG?id=1&ext=JPG",
        "brvfile://localhost/nosuchfs/x",
    };
    for (const auto& target : cases) {
        delegate_->clear();
        call("download", {value(server.url()), value(target), false, "t"}, "t");
        auto answers = delegate_->of("t");
        ASSERT_EQ(answers.size(), 1u) << target;
        EXPECT_EQ(answers[0].message.at("code"), 2) << target;
    }
    EXPECT_FALSE(fs::exists("/etc/brivane-test"));
    EXPECT_FALSE(fs::exists(home_.path().parent_path() / "escape"));
    EXPECT_TRUE(fs::is_empty(outside.path()));

    // A link as the target itself is replaced, never written through.
    fs::create_symlink(outside.path() / "new.bin", docs() / "dangling");
    call("download",
         {value(server.url()), value("brvfile://localhost/persistent/dangling"), false, "link"},
         "link");
    EXPECT_EQ(final("link").status, 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(docs() / "dangling")));
    EXPECT_EQ(read(docs() / "dangling"), "data");
    EXPECT_TRUE(fs::is_empty(outside.path()));

    // A directory, or a file system's root, is never replaced.
    write(docs() / "dir" / "inside.txt", "inside");
    for (const std::string& target :
         {(docs() / "dir").string(), std::string("brvfile://localhost/persistent/")}) {
        delegate_->clear();
        call("download", {value(server.url()), value(target), false, "dir"}, "dir");
        auto answer = final("dir");
        EXPECT_EQ(answer.status, 6) << target;
        EXPECT_EQ(answer.message.at("code"), 1) << target;
        EXPECT_EQ(answer.message.at("body"), "Could not create target file");
    }
    EXPECT_EQ(read(docs() / "dir" / "inside.txt"), "inside");

    // A file URL source is read from the app's folders only.
    write(docs() / "src.txt", "local source");
    call("download",
         {value(brv_fileURL(docs() / "src.txt")), value((docs() / "copy.txt").string()), false,
          "fs"},
         "fs");
    auto local = final("fs");
    EXPECT_EQ(local.status, 1);
    EXPECT_EQ(read(docs() / "copy.txt"), "local source");
    call("download",
         {value("file:///etc/hostname"), value((docs() / "h.txt").string()), false, "fe"}, "fe");
    EXPECT_EQ(delegate_->of("fe").at(0).message.at("code"), 2);
}

// The file an upload sends is cut while it is being sent: the upload fails (it is read as it
// goes, never mapped, so the program does not die of SIGBUS).
TEST_F(FileTransferTest, AFileCutDuringItsUploadFailsTheUpload) {
    write(docs() / "big.bin", std::string(32 << 20, 'b'));
    StallingServer server;
    call("upload",
         uploadArgs("brvfile://localhost/persistent/big.bin", server.url(), nullptr, nullptr, true,
                    "cut"),
         "cut");
    for (int i = 0; i < 4000 && !server.headReceived(); ++i) spin(std::chrono::milliseconds(5));
    ASSERT_TRUE(server.headReceived());
    spin(std::chrono::milliseconds(100));
    fs::resize_file(docs() / "big.bin", 0);
    server.release();
    auto answer = final("cut");
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message.at("code"), 3);
    EXPECT_TRUE(log_.contains("File Transfer Error: The file changed while it was being sent"));
}

// After a redirect to another host, the HEAD request that asks for the download's length goes
// there as the redirected download did: without the page's credentials, certificates checked.
TEST_F(FileTransferTest, TheLengthProbeAfterARedirectToAnotherHostCarriesNoCredentials) {
    TestHTTPServer elsewhere(answerWithoutLength);
    const std::string moved = "http://localhost:" + std::to_string(elsewhere.port()) + "/file";
    TestHTTPServer origin([&moved](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(302, "", "Location: " + moved + "\r\n"));
    });
    call("download",
         {value(origin.url("/start")), value((docs() / "r.txt").string()), false, "r",
          boost::json::object{{"Authorization", "Bearer secret"}, {"Cookie", "page=1"}}},
         "r");
    EXPECT_EQ(final("r").status, 1);
    EXPECT_EQ(read(docs() / "r.txt"), "hello");
    ASSERT_TRUE(waitForHead(elsewhere));
    for (const auto& r : elsewhere.requests()) {
        EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.method;
        EXPECT_NE(r.header("Cookie"), "page=1") << r.method;
    }
    ASSERT_FALSE(origin.requests().empty());
    EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer secret");

    // The rule itself: another host loses the credentials and the trust, the same host keeps them.
    platform::HTTPRequest request;
    request.url = "https://a.example/x";
    request.headers.set("Authorization", "Bearer secret");
    request.headers.set("Cookie", "page=1");
    request.headers.set("X-Other", "kept");
    request.trustAllHosts = true;
    auto same = platform::HTTPClient::requestFollowing(request, "https://A.example/y");
    EXPECT_EQ(same.url, "https://A.example/y");
    EXPECT_TRUE(same.trustAllHosts);
    EXPECT_EQ(same.headers.get("Authorization"), "Bearer secret");
    auto other = platform::HTTPClient::requestFollowing(request, "https://b.example/y");
    EXPECT_FALSE(other.trustAllHosts);
    EXPECT_EQ(other.headers.get("Authorization"), std::nullopt);
    EXPECT_EQ(other.headers.get("Cookie"), std::nullopt);
    EXPECT_EQ(other.headers.get("X-Other"), "kept");
}

// A download is written in the home's PartialDownloads folder, which no file system of the page
// shows, and moved to its target when complete; what a killed run left there goes at start.
TEST_F(FileTransferTest, PartialDownloadsStayOutOfThePageFolders) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" +
                    std::string(5000, 'z'))) {
            return;
        }
        c.sleepMs(5000);
    });
    const fs::path partials = home_.path() / "PartialDownloads";
    call("download", {value(server.url()), value((docs() / "part.bin").string()), false, "p"}, "p");
    for (int i = 0; i < 2000 && delegate_->of("p").empty(); ++i) spin(std::chrono::milliseconds(5));
    ASSERT_FALSE(delegate_->of("p").empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(partials)) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("part.bin.part-")) << names[0];
    EXPECT_TRUE(hiddenFiles(docs()).empty());
    EXPECT_FALSE(fs::exists(docs() / "part.bin"));
    call("abort", {value("p")}, "abort-call");
    EXPECT_EQ(final("p").message.at("code"), 4);
    spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::is_empty(partials));

    write(partials / "old.bin.part-abcdef", "left by a killed run");
    BRVFileTransferDelegate::removeStalePartialDownloads();
    EXPECT_TRUE(fs::is_empty(partials));
}

TEST_F(FileTransferTest, CookiesComeFromTheStoreUnlessThePageGivesThem) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "ok"));
    });
    auto& platform = static_cast<platform::memory::MemoryPlatform&>(platform::shared());
    platform.cookieStore().setCookie("127.0.0.1", "sid", "from-page");
    call("upload", uploadArgs("data:;base64,YWJj", server.url()), "u1");
    EXPECT_EQ(final("u1").status, 1);
    call("upload",
         uploadArgs("data:;base64,YWJj", server.url(), boost::json::object{{"__cookie", "own=1"}},
                    nullptr, true, "u2"),
         "u2");
    EXPECT_EQ(final("u2").status, 1);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Cookie"), "sid=from-page");
    EXPECT_EQ(requests[1].header("Cookie"), "own=1");
}

TEST_F(FileTransferTest, TrustAllHostsNeedsThePreferenceAndIsRefusedOnceInTheLog) {
    TestHTTPServer server([](const TestHTTPRequest&, TestHTTPConnection& c) {
        c.send(TestHTTPServer::response(200, "ok"));
    });
    for (const char* id : {"t1", "t2"}) {
        call("download", {value(server.url()), value((docs() / "t.txt").string()), true, id}, id);
        EXPECT_EQ(final(id).status, 1);
    }
    std::size_t refusals = 0;
    for (const auto& line : log_.lines()) {
        refusals += line.starts_with("File Transfer: trustAllHosts refused") ? 1 : 0;
    }
    EXPECT_EQ(refusals, 1u);
}

TEST(HTTPClientTest, LogLinesNeverCarryUserInfo) {
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://user:secret@example.org/a?b", "https://example.org/a?b"},
        {"http://token@127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http://example.org/a@b", "http://example.org/a@b"},
        {"not a url", "not a url"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::HTTPClient::redactedURL(c.url), c.shown);
    EXPECT_TRUE(platform::HTTPClient::sameHost("https://A.example/x", "http://a.example:81/"));
    EXPECT_FALSE(platform::HTTPClient::sameHost("https://a.example/", "https://b.example/"));
    EXPECT_FALSE(platform::HTTPClient::sameHost("https://evil@a.example.b/", "https://a.example/"));
}

TEST_F(FileTransferTest, ErrorRecordLogLinesHideUserInfo) {
    call("download", {value("http://user:pw@127.0.0.1:1/x"), value("/etc/nope"), false, "x"}, "x");
    auto answers = delegate_->of("x");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].message.at("source"), "http://user:pw@127.0.0.1:1/x");
    for (const auto& line : log_.lines()) EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
}

}  // namespace
}  // namespace brv
