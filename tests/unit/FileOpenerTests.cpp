#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>

#include "BRVFile.h"
#include "BRVURL.h"
#include "FileOpener2.h"
#include "Platform/MainQueue.h"
#include "ResultRecorder.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using platform::MainQueue;

const std::string kMissing = "9 {\"status\":\"9\",\"message\":\"File does not exist\"}";
const std::string kUnhandled = "9 {\"status\":\"9\",\"message\":\"Could not handle UTI\"}";

class FileOpenerTest : public test::PlatformTest {
protected:
    FileOpenerTest() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
        opener_->setCommandDelegate(answers_);
        docs_ = platform_->home().documents();
        fs::create_directories(docs_);
        fs::create_directories(platform_->home().tmp());
    }
    // Runs "open" with the arguments; returns the answer (none while the launch is pending).
    std::optional<std::string> open(boost::json::array arguments) {
        answers_->lines.clear();
        auto c = std::make_shared<BRVInvokedUrlCommand>(std::move(arguments), "FileOpener21",
                                                        "FileOpener2", "open");
        opener_->open(c);
        EXPECT_TRUE(answers_->lines.empty()) << "answered before the main queue ran";
        MainQueue::runUntilIdle();
        if (answers_->lines.empty()) return std::nullopt;
        EXPECT_EQ(answers_->lines.size(), 1u);
        return answers_->lines[0].substr(std::string("FileOpener21 ").size());
    }
    fs::path write(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
        return file;
    }
    platform::memory::MemoryAppLauncher& launcher() { return platform_->appLauncher(); }

    struct Case {
        std::string target;
        std::optional<std::string> opened;  // the file handed to the launcher, none: refused
    };
    // Opens the case's target: the launcher gets the file, or the page hears it does not exist.
    void expectOpened(const Case& c) {
        if (c.opened) launcher().openable.insert(*c.opened);
        launcher().requests.clear();
        auto answer = open({c.target, "application/pdf"});
        if (c.opened) {
            EXPECT_EQ(answer, "1 \"\"") << c.target;
            ASSERT_EQ(launcher().requests.size(), 1u) << c.target;
            EXPECT_EQ(launcher().requests[0].target, brv_fileURL(*c.opened)) << c.target;
            EXPECT_EQ(opener_->localFile(), *c.opened);
        } else {
            EXPECT_EQ(answer, kMissing) << c.target;
            EXPECT_TRUE(launcher().requests.empty()) << c.target;
        }
    }

    platform::memory::MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<test::ResultRecorder> answers_ = std::make_shared<test::ResultRecorder>();
    std::shared_ptr<FileOpener2> opener_ =
        std::make_shared<FileOpener2>(std::weak_ptr<BRVWebViewEngineProtocol>());
    fs::path docs_;
};

TEST_F(FileOpenerTest, OnlyRegularFilesInsideTheApplicationsFoldersAreOpened) {
    const fs::path spaced = write(docs_ / "a b.pdf");
    write(platform_->home().tmp() / "t.txt");
    const fs::path outside = write(home_.path() / "outside.txt");  // the home root itself
    fs::create_symlink(outside, docs_ / "link.txt");
    fs::create_directories(docs_ / "folder");
    const std::string canonicalDocs = fs::canonical(docs_).string();
    const Case cases[] = {
        {spaced.string(), canonicalDocs + "/a b.pdf"},
        {docs_.string() + "/a%20b.pdf", std::nullopt},      // a path is not unescaped
        {brv_fileURL(spaced), canonicalDocs + "/a b.pdf"},  // a URL is
        {"file://localhost" + spaced.string(), canonicalDocs + "/a b.pdf"},
        {(platform_->home().tmp() / "t.txt").string(),
         fs::canonical(platform_->home().tmp() / "t.txt").string()},
        {(bundle_.path() / "www/index.html").string(),
         fs::canonical(bundle_.path() / "www/index.html").string()},
        {(docs_ / "../outside.txt").string(), std::nullopt},
        {docs_.string() + "/%2E%2E/outside.txt", std::nullopt},
        {"file://" + docs_.string() + "/%2E%2E/outside.txt", std::nullopt},
        {(docs_ / "link.txt").string(), std::nullopt},  // a link leading out
        {(docs_ / "folder").string(), std::nullopt},
        {(docs_ / "missing.pdf").string(), std::nullopt},
        {(bundle_.path() / "config.xml").string(), std::nullopt},  // bundle, not www/
        {"/etc/passwd", std::nullopt},
        {"file://otherhost/etc/passwd", std::nullopt},
        {"relative.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) expectOpened(c);
    EXPECT_TRUE(log_.contains("looking for file at " + spaced.string()));
}

// File-system URLs (a picture's or an entry's brvfile: form) open through the File service's
// registry, inside their file system's root; without the service they name nothing.
TEST_F(FileOpenerTest, FileSystemURLsOpenThroughTheFileRegistry) {
    const fs::path spaced = write(docs_ / "a b.pdf");
    const fs::path outside = write(home_.path() / "outside.txt");
    fs::create_symlink(outside, docs_ / "link.txt");
    fs::create_directories(docs_ / "folder");
    const std::string url = "brvfile://localhost/persistent/a%20b.pdf";
    const std::string opened = fs::canonical(spaced).string();
    launcher().openable.insert(opened);
    EXPECT_EQ(open({url, "application/pdf"}), kMissing);  // no File service

    auto files = std::make_shared<BRVFile>(std::weak_ptr<BRVWebViewEngineProtocol>());
    files->setCommandDelegate(answers_);
    files->pluginInitialize();
    answers_->instances["File"] = files;
    const Case cases[] = {
        {url, opened},
        {brv_fileURL(spaced), opened},  // the form without the File mapping still opens
        {"brvfile://localhost/bundle/www/index.html",
         fs::canonical(bundle_.path() / "www/index.html").string()},
        {"brvfile://localhost/persistent/link.txt", std::nullopt},
        {"brvfile://localhost/persistent/../outside.txt", std::nullopt},
        {"brvfile://localhost/persistent/%2E%2E/outside.txt", std::nullopt},
        {"brvfile://localhost/persistent/folder", std::nullopt},
        {"brvfile://localhost/persistent/missing.pdf", std::nullopt},
        {"brvfile://localhost/nosuchfs/a%20b.pdf", std::nullopt},
        {"relative.txt", std::nullopt},
    };
    for (const auto& c : cases) expectOpened(c);
}

TEST_F(FileOpenerTest, PreviewChooserWebAddressesAndLaunchOutcomes) {
    const fs::path file = write(docs_ / "r.txt");
    const std::string path = fs::canonical(file).string();

    // No default application for the type: nothing is launched.
    EXPECT_EQ(open({file.string(), "text/plain", true}), kUnhandled);
    EXPECT_TRUE(launcher().requests.empty());

    // The chooser is offered whatever the default; cancelling it is an error.
    launcher().succeed = false;
    EXPECT_EQ(open({file.string(), "text/plain", false}), kUnhandled);
    ASSERT_EQ(launcher().requests.size(), 1u);
    EXPECT_EQ(launcher().requests[0].kind, "chooser");
    EXPECT_EQ(launcher().requests[0].target, path);

    // The flag is read only from exactly three arguments.
    launcher().succeed = true;
    launcher().openable.insert(path);
    launcher().requests.clear();
    EXPECT_EQ(open({file.string(), "text/plain", false, "extra"}), "1 \"\"");
    EXPECT_EQ(launcher().requests.at(0).kind, "default");

    // Answered only once the launch has completed.
    launcher().hold = true;
    launcher().requests.clear();
    EXPECT_EQ(open({file.string()}), std::nullopt);
    launcher().answer(0, false, "launch failed");
    EXPECT_EQ(answers_->lines, (std::vector<std::string>{"FileOpener21 " + kUnhandled}));
    launcher().hold = false;

    // A web address is opened as an address, never looked up as a file.
    launcher().requests.clear();
    EXPECT_EQ(open({"https://example.org/a b.pdf?x=%2E%2E"}), "1 \"\"");
    ASSERT_EQ(launcher().requests.size(), 1u);
    EXPECT_EQ(launcher().requests[0].target, "https://example.org/a b.pdf?x=%2E%2E");
}

}  // namespace
}  // namespace brv
