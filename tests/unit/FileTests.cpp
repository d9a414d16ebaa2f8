/*
 * Tests the File plug-in, its file-system URLs, local file systems, the confined-path helpers and
 * the brvfile scheme handler. FileTest installs an in-memory platform with a bundle and builds
 * BRVFile on an InlineDelegate that runs background work at once. That lets call expect exactly
 * one result when an action returns, and answer renders it as status number and serialised
 * message. Many tests loop over tables of cases, checking that paths leaving a root through "..",
 * encoded dots or links are refused. They also check that files outside stay untouched.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "BRVFatal.h"
#include "BRVFile.h"
#include "BRVFilesystemURLProtocol.h"
#include "BRVLocalFilesystem.h"
#include "BRVURL.h"
#include "Platform/ConfinedPath.h"
#include "Platform/ThreadPool.h"
#include "TestSupport.h"

namespace brv {
namespace {
namespace fs = std::filesystem;
using boost::json::value;

// Answers the plug-in on the calling thread: background work runs inline, so every action has
// answered when it returns.
class InlineDelegate : public BRVCommandDelegate {
public:
    // No resources, no other plug-ins, no script evaluation and default settings: only results and
    // background work matter to these tests.
    std::optional<fs::path> pathForResource(const std::string&) override { return std::nullopt; }
    std::shared_ptr<BRVPlugin> getCommandInstance(const std::string&) override { return nullptr; }
    void sendPluginResult(std::shared_ptr<const BRVPluginResult> result,
                          const std::optional<std::string>&) override {
        results.push_back(std::move(result));
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    // Runs the block at once on the calling thread, which is why each action has answered by the
    // time call returns.
    void runInBackground(std::function<void()> block) override { block(); }
    std::string userAgent() override { return {}; }
    const BRVPreferences& settings() override { return preferences; }
    URLTransformer urlTransformer() const override { return {}; }
    void setUrlTransformer(URLTransformer) override {}

    // Every result sent, in order; call clears it before each action.
    std::vector<std::shared_ptr<const BRVPluginResult>> results;
    BRVPreferences preferences;
};

// The file's bytes as a string; a file that cannot be opened reads as empty.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FileTest : public test::PlatformTest {
protected:
    FileTest() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
    }

    // Settings go into the delegate's preferences before the plug-in is built and initialised,
    // since initialisation is when the file systems are chosen; setBrivaneSetting takes the value
    // first and the key second.
    BRVFile& start(std::map<std::string, std::string> settings = {}) {
        for (auto& [key, v] : settings) delegate_->preferences.setBrivaneSetting(v, key);
        file_ = std::make_shared<BRVFile>(std::weak_ptr<BRVWebViewEngineProtocol>());
        file_->setCommandDelegate(delegate_);
        file_->pluginInitialize();
        return *file_;
    }

    // Runs an action and answers its one result.
    std::shared_ptr<const BRVPluginResult> call(const std::string& action,
                                                boost::json::array arguments) {
        delegate_->results.clear();
        auto command = std::make_shared<const BRVInvokedUrlCommand>(std::move(arguments), "cb",
                                                                    "File", action);
        // Looks the action up by name in the plug-in's action table and runs it with this plug-in
        // and the command; the name must be one the table holds.
        file_->actions().find(action)->operator()(*file_, command);
        EXPECT_EQ(delegate_->results.size(), 1u) << action;
        return delegate_->results.empty() ? nullptr : delegate_->results.back();
    }
    // "status message" of a result, e.g. "6 1" for IOError NotFound.
    std::string answer(const std::string& action, boost::json::array arguments) {
        auto result = call(action, std::move(arguments));
        if (!result) return "none";
        // Strings serialise with their quotes, e.g. "9 \"Cannot resolve URL to a file\"", and a
        // null message as "null".
        return std::to_string(static_cast<int>(result->status())) + " " +
               boost::json::serialize(result->message());
    }

    fs::path docs() const { return platform_->home().documents(); }

    platform::memory::MemoryPlatform* platform_;
    std::shared_ptr<InlineDelegate> delegate_ = std::make_shared<InlineDelegate>();
    std::shared_ptr<BRVFile> file_;
};

// The persistent file system's root URL; tests append paths to it.
constexpr const char* P = "brvfile://localhost/persistent";

TEST(FilesystemURLTest, NameAndFullPath) {
    struct Case {
        const char* url;
        std::optional<std::string> name;
        std::optional<std::string> fullPath;
    };
    // fullPath is percent-decoded, loses a trailing slash and keeps a query as part of the path. A
    // brvfile URL needs the lowercase scheme and host localhost, while an assets-library URL takes
    // its scheme as the name.
    const Case cases[] = {
        {"brvfile://localhost/persistent/a/b.txt", "persistent", "/a/b.txt"},
        {"brvfile://localhost/persistent", "persistent", ""},
        {"brvfile://localhost/persistent/", "persistent", ""},
        {"brvfile://localhost/persistent/dir/", "persistent", "/dir"},
        {"brvfile://localhost/temporary/my%20file.txt", "temporary", "/my file.txt"},
        {"brvfile://localhost/persistent/x?y=1", "persistent", "/x?y=1"},
        {"brvfile://localhost/", std::nullopt, ""},
        {"brvfile://localhost", std::nullopt, ""},
        {"brvfile://otherhost/persistent/a", std::nullopt, std::nullopt},
        {"BRVFILE://localhost/persistent/a", std::nullopt, std::nullopt},
        {"http://localhost/persistent/a", std::nullopt, std::nullopt},
        {"assets-library://asset/asset.PNG?id=X&ext=PNG", "assets-library",
         "/asset/asset.PNG?id=X&ext=PNG"},
        // Dot segments are resolved after decoding; leaving the root names no file system.
        {"brvfile://localhost/persistent/a/./b/../c", "persistent", "/a/c"},
        {"brvfile://localhost/persistent/a/..", "persistent", ""},
        {"brvfile://localhost/persistent/..%2F..%2Fx", std::nullopt, std::nullopt},
        {"brvfile://localhost/persistent/a/%2E%2E/%2e%2e/x", std::nullopt, std::nullopt},
        {"brvfile://localhost/persistent/../temporary/x", std::nullopt, std::nullopt},
        {"brvfile://localhost/persistent/a%00b", std::nullopt, std::nullopt},
        {"not a url", std::nullopt, std::nullopt},
    };
    // fileSystemURLWithString returns an object even for text that is not a URL; its accessors
    // then give nothing.
    for (const auto& c : cases) {
        auto url = BRVFilesystemURL::fileSystemURLWithString(c.url);
        EXPECT_EQ(url->fileSystemName(), c.name) << c.url;
        EXPECT_EQ(url->fullPath(), c.fullPath) << c.url;
    }
    EXPECT_FALSE(BRVFilesystemURL::fileSystemURLWithString("not a url")->url());
}

TEST(LocalFilesystemTest, PathMappingStaysInsideTheRoot) {
    // The root's trailing slash is dropped.
    BRVLocalFilesystem docs("persistent", "/home/u/Documents/");
    EXPECT_EQ(docs.fsRoot(), "/home/u/Documents");
    struct Native {
        const char* native;
        std::optional<std::string> fullPath;
    };
    // Tested on whole components: a sibling folder sharing the prefix is not inside.
    for (const auto& c : std::initializer_list<Native>{
             {"/home/u/Documents/f", "/f"},
             {"/home/u/Documents", ""},
             {"/home/u/Documents/a/../b", "/b"},
             {"/home/u/Documents2/f", std::nullopt},
             {"/home/u/Documents/../x", std::nullopt},
             {"/home/u", std::nullopt},
             {"relative/Documents/f", std::nullopt},
         }) {
        // Native paths are normalised before the root test: "a/../b" inside gives "/b", while ".."
        // out of the root or a relative path gives nothing.
        EXPECT_EQ(docs.fullPathForFileSystemPath(c.native), c.fullPath) << c.native;
    }
    // Going the other way, the query is cut off, and a full path climbing above the root gives
    // nothing.
    EXPECT_EQ(docs.filesystemPathForFullPath("/a/b?q=1"), "/home/u/Documents/a/b");
    EXPECT_EQ(docs.filesystemPathForFullPath(""), "/home/u/Documents");
    EXPECT_EQ(docs.filesystemPathForFullPath("/../etc/passwd"), std::nullopt);
    BRVLocalFilesystem root("root", "/");
    // With "/" as the root the full path has no leading slash, and the mapping still round-trips
    // through a URL.
    EXPECT_EQ(root.fullPathForFileSystemPath("/var"), "var");
    EXPECT_EQ(root.filesystemPathForFullPath("var"), "/var");
    EXPECT_EQ(root.URLforFullPath("var")->fullPath(), "/var");

    // Full paths survive a round trip through the URL for every character but "#"... and
    // "#" too, since it is escaped.
    for (std::string name : {"a b", "ü.txt", "50%", "x#y", "semi;colon", "[x]"}) {
        auto url = docs.URLforFullPath("/" + name);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->fullPath(), "/" + name) << *url->url();
    }
}

TEST(LocalFilesystemTest, NormalizeAndMimeTypes) {
    // A ".." at the top is dropped rather than refused, a relative path stays relative, repeated
    // slashes collapse and a trailing slash goes, but "/" stays "/".
    for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
             {"/x/../y", "/y"},
             {"/../../y", "/y"},
             {"/a/b/../../c", "/c"},
             {"a/./b//c/", "a/b/c"},
             {"/", "/"},
         }) {
        EXPECT_EQ(BRVLocalFilesystem::normalizePath(in), out) << in;
    }
    EXPECT_EQ(BRVLocalFilesystem::getMimeTypeFromPath("/a/b.css"), "text/css");
    EXPECT_EQ(BRVLocalFilesystem::getMimeTypeFromPath("/a/b.txt"), "text/plain");
    EXPECT_EQ(BRVLocalFilesystem::getMimeTypeFromPath("/a/b.png"), "image/png");
    EXPECT_EQ(BRVLocalFilesystem::getMimeTypeFromPath("/a/noextension"), std::nullopt);
    // The first lookup goes by extension alone; the second needs the file to exist.
    EXPECT_EQ(BRVLocalFilesystem::mimeTypeForFileAtPath("/no/such/file.txt"), std::nullopt);
}

TEST(LocalFilesystemTest, DirectoryIntoItself) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "a/dir/sub");
    fs::create_directories(dir.path() / "a/dir2");
    fs::create_symlink(dir.path() / "a/dir", dir.path() / "link");
    const std::string a = (dir.path() / "a").string();
    // A destination is refused when it is the source or lies inside it, also when reached through
    // a link to the source; "dir2" and "dir-copy" only share a prefix and are allowed.
    EXPECT_TRUE(BRVLocalFilesystem::canCopyMoveSrc(a + "/dir", a + "/dir2"));
    EXPECT_TRUE(BRVLocalFilesystem::canCopyMoveSrc(a + "/dir", a + "/dir-copy"));
    EXPECT_FALSE(BRVLocalFilesystem::canCopyMoveSrc(a + "/dir", a + "/dir"));
    EXPECT_FALSE(BRVLocalFilesystem::canCopyMoveSrc(a + "/dir", a + "/dir/sub/x"));
    EXPECT_FALSE(BRVLocalFilesystem::canCopyMoveSrc(a + "/dir", (dir.path() / "link/x").string()));
}

TEST_F(FileTest, DefaultRegistryAndIndices) {
    auto& file = start();
    std::vector<std::string> names;
    // Nine file systems by default, in this order; initialisation also creates the NoCloud folder
    // under the library.
    for (const auto& fileSystem : file.fileSystems()) names.push_back(fileSystem->name());
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                               "library", "library-nosync", "documents",
                                               "documents-nosync", "cache", "bundle"}));
    EXPECT_TRUE(fs::is_directory(platform_->home().library() / "NoCloud"));
    // Each root entry reports "/" as both its name and its full path.
    auto roots = call("requestAllFileSystems", {})->message().as_array();
    ASSERT_EQ(roots.size(), names.size());
    for (const auto& root : roots) {
        EXPECT_EQ(root.at("fullPath"), "/");
        EXPECT_EQ(root.at("name"), "/");
        EXPECT_EQ(root.at("isDirectory"), true);
    }
    // The first argument picks a file system by its position in the list: 1 is persistent, 2
    // assets-library, while 9 and -1 fall outside and are logged. The second argument is a size,
    // and 2^62 is refused with "6 10".
    auto fsRecord = call("requestFileSystem", {1, 0})->message();
    EXPECT_EQ(fsRecord.at("name"), "persistent");
    EXPECT_EQ(fsRecord.at("root").at("filesystemName"), "persistent");
    EXPECT_EQ(call("requestFileSystem", {2, 0})->message().at("name"), "assets-library");
    EXPECT_EQ(answer("requestFileSystem", {9, 0}), "9 1");
    EXPECT_EQ(answer("requestFileSystem", {-1, 0}), "9 1");
    EXPECT_TRUE(log_.contains("No filesystem of type requested"));
    EXPECT_EQ(answer("requestFileSystem", {0, static_cast<double>(1ull << 62)}), "6 10");
    EXPECT_TRUE(call("getFreeDiskSpace", {})->message().is_string());
}

TEST_F(FileTest, PreferencesChooseTheFileSystems) {
    auto& file = start({{"iospersistentfilelocation", "Library"},
                        {"iosextrafilesystems", "Documents,documents,foo,,root"}});
    std::vector<std::string> names;
    for (const auto& fileSystem : file.fileSystems()) names.push_back(fileSystem->name());
    // The extra list is matched without regard to case, and each name is added once: "Documents"
    // and "documents" give one entry. "foo" and the empty item between the commas are logged as
    // unrecognised.
    EXPECT_EQ(names, (std::vector<std::string>{"temporary", "persistent", "assets-library",
                                               "documents", "root"}));
    // With the location "Library", persistent files live under the library's files folder.
    EXPECT_EQ(file.filesystemPathForURL(
                  *BRVFilesystemURL::fileSystemURLWithString(std::string(P) + "/x")),
              (platform_->home().library() / "files/x").string());
    EXPECT_TRUE(log_.contains("Unrecognized extra filesystem identifier: foo"));
    EXPECT_TRUE(log_.contains("Unrecognized extra filesystem identifier: "));

    // An unrecognised location fails at pluginInitialize with a FatalError, not when the plug-in
    // is built.
    delegate_->preferences.setBrivaneSetting("elsewhere", "iospersistentfilelocation");
    file_ = std::make_shared<BRVFile>(std::weak_ptr<BRVWebViewEngineProtocol>());
    file_->setCommandDelegate(delegate_);
    try {
        file_->pluginInitialize();
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "File plugin configuration error: Please set iosPersistentFileLocation in "
                  "config.xml to one of \"library\" (for new applications) or \"compatibility\" "
                  "(for compatibility with previous versions)");
    }
}

TEST_F(FileTest, FileURLsMapToTheDeepestRootOnComponentBoundaries) {
    auto& file = start({{"iosextrafilesystems", "library,library-nosync,documents,root"}});
    fs::create_directories(docs().parent_path() / "Documents2");
    auto mapped = [&](const fs::path& path) {
        // Maps a native file URL to "name:fullPath", or "none" when no root holds it.
        auto url = file.fileSystemURLforArg(brv_fileURL(path));
        return url ? *url->fileSystemName() + ":" + url->fullPath().value_or("") : "none";
    };
    // The documents folder is the root of both persistent and documents; persistent comes first
    // and wins. A file under library/NoCloud goes to library-nosync, the deeper root, not library.
    EXPECT_EQ(mapped(docs() / "f.txt"), "persistent:/f.txt");  // before "documents"
    EXPECT_EQ(mapped(platform_->home().library() / "NoCloud/x"), "library-nosync:/x");
    const auto sibling = fs::canonical(docs().parent_path() / "Documents2").string();
    // Documents2 begins with the text of Documents but is another folder, so only the root file
    // system holds it, with its absolute full path.
    EXPECT_EQ(mapped(sibling + "/f"), "root:" + sibling + "/f");

    // Native callers get normalised paths inside a root, or an error.
    EXPECT_EQ(file.nativePathFor(std::string(P) + "/a/../b.txt")->string(), docs() / "b.txt");
    EXPECT_EQ(file.nativePathFor((docs() / "x").string())->string(), docs() / "x");
    // An encoded "../.." that climbs out, or an unknown file system, gives no path.
    EXPECT_FALSE(file.nativePathFor(std::string(P) + "/..%2F..%2Fx"));
    EXPECT_FALSE(file.nativePathFor("brvfile://localhost/nosuchfs/a"));
}

TEST_F(FileTest, NativePathsOutsideEveryRootAreRefused) {
    auto& file = start();
    // With the default registry no root covers /etc, in path or file-URL form, nor a path that
    // climbs out of the documents folder.
    EXPECT_FALSE(file.nativePathFor("/etc/passwd"));
    EXPECT_FALSE(file.nativePathFor("file:///etc/passwd"));
    EXPECT_FALSE(file.nativePathFor((docs() / "../../x").string()));
    EXPECT_EQ(answer("_getLocalFilesystemPath", {"file:///etc/passwd"}),
              "9 \"Cannot resolve URL to a file\"");
}

TEST_F(FileTest, GetFileDecisions) {
    start();
    fs::create_directories(docs() / "dir");
    std::ofstream(docs() / "file.txt") << "x";
    boost::json::object create{{"create", true}};
    boost::json::object createExclusive{{"create", true}, {"exclusive", true}};
    struct Case {
        const char* action;
        const char* path;
        boost::json::value options;
        const char* expected;  // status and message, or the entry's fullPath on Ok
    };
    // Cases run in order and share state: the first creates new.txt, so the exclusive create after
    // it fails and the plain lookup that follows finds the file.
    const Case cases[] = {
        {"getFile", "new.txt", create, "/new.txt"},
        {"getFile", "new.txt", createExclusive, "6 12"},
        {"getFile", "new.txt", nullptr, "/new.txt"},
        {"getDirectory", "file.txt", nullptr, "6 11"},
        {"getFile", "dir", nullptr, "6 11"},
        {"getFile", "missing", nullptr, "6 1"},
        {"getFile", "a:b", create, "6 5"},
        {"getDirectory", "a/b", create, "6 3"},
        {"getDirectory", "newdir", create, "/newdir/"},
        {"getFile", "x/../file.txt", nullptr, "/file.txt"},
        {"getFile", "../../file.txt", nullptr, "/file.txt"},
        {"getDirectory", "dir/sub/../../dir", nullptr, "/dir/"},
        // With create the kind is not compared: the entry reports the wanted kind.
        {"getDirectory", "file.txt", create, "/file.txt/"},
    };
    // A path climbing above the root is clamped to it, so "../../file.txt" still names /file.txt;
    // directory full paths end with "/".
    for (const auto& c : cases) {
        boost::json::array arguments{P, c.path};
        // A null options value means the call carries only the two path arguments.
        if (!c.options.is_null()) arguments.push_back(c.options);
        auto result = call(c.action, arguments);
        ASSERT_TRUE(result);
        if (result->status() == PluginResultStatus::Ok) {
            EXPECT_EQ(result->message().at("fullPath"), c.expected) << c.path;
        } else {
            EXPECT_EQ(std::to_string(static_cast<int>(result->status())) + " " +
                          boost::json::serialize(result->message()),
                      c.expected)
                << c.path;
        }
    }
    // The created file is empty, and getDirectory with create left file.txt as it was; creating
    // "a/b" without "a" failed and logged the system error.
    EXPECT_EQ(read(docs() / "new.txt"), "");
    EXPECT_TRUE(log_.contains("error creating directory: No such file or directory"));
    EXPECT_EQ(read(docs() / "file.txt"), "x");

    auto entry = call("getFile", {P, "new.txt", create})->message().as_object();
    EXPECT_EQ(entry.at("isFile"), true);
    EXPECT_EQ(entry.at("isDirectory"), false);
    EXPECT_EQ(entry.at("name"), "new.txt");
    EXPECT_EQ(entry.at("filesystemName"), "persistent");
    EXPECT_EQ(entry.at("nativeURL").as_string(), brv_fileURL(docs() / "new.txt"));
    auto dir = call("getDirectory", {P, "dir"})->message().as_object();
    EXPECT_EQ(dir.at("fullPath"), "/dir/");
    EXPECT_TRUE(dir.at("nativeURL").as_string().ends_with("/dir/"));
    // With only two arguments getDirectory is getFile with {"getDir": 1}.
    EXPECT_EQ(call("getDirectory", {P, "dir"})->message().at("isDirectory"), true);
}

TEST_F(FileTest, EntriesParentsMetadataAndListing) {
    start();
    fs::create_directories(docs() / "a/sub");
    std::ofstream(docs() / "a/b.txt") << "hello";
    // The parent of a file ends with "/"; the root's parent is the root itself.
    auto parent = call("getParent", {std::string(P) + "/a/b.txt"})->message();
    EXPECT_EQ(parent.at("fullPath"), "/a/");
    EXPECT_EQ(call("getParent", {P})->message().at("fullPath"), "/");
    // An unknown file system and a missing file give different errors; an encoded dot in the name
    // is decoded before lookup.
    EXPECT_EQ(answer("resolveLocalFileSystemURI", {"brvfile://localhost/nosuchfs/a"}), "9 5");
    EXPECT_EQ(answer("resolveLocalFileSystemURI", {std::string(P) + "/missing"}), "6 1");
    EXPECT_EQ(call("resolveLocalFileSystemURI", {std::string(P) + "/a/b%2Etxt"})
                  ->message()
                  .at("fullPath"),
              "/a/b.txt");

    auto metadata = call("getFileMetadata", {std::string(P) + "/a/b.txt"})->message();
    EXPECT_EQ(metadata.at("size"), 5);
    EXPECT_EQ(metadata.at("type"), "text/plain");
    EXPECT_EQ(metadata.at("name"), "b.txt");
    EXPECT_TRUE(metadata.at("lastModifiedDate").is_double());
    // A directory reports size 0; a missing entry gives "9 1".
    EXPECT_EQ(call("getFileMetadata", {std::string(P) + "/a"})->message().at("size"), 0);
    EXPECT_EQ(answer("getFileMetadata", {std::string(P) + "/none"}), "9 1");

    // Compared as a set, so the listing's order does not matter.
    auto listing = call("readEntries", {std::string(P) + "/a"})->message().as_array();
    std::set<std::string> paths;
    for (const auto& entry : listing) paths.insert(std::string(entry.at("fullPath").as_string()));
    EXPECT_EQ(paths, (std::set<std::string>{"/a/b.txt", "/a/sub/"}));
    EXPECT_EQ(answer("readEntries", {std::string(P) + "/none"}), "6 1");

    // setMetadata succeeds with the backup key and fails on an empty object, both with a null
    // message.
    EXPECT_EQ(answer("setMetadata",
                     {std::string(P) + "/a", boost::json::object{{"com.apple.MobileBackup", 1}}}),
              "1 null");
    EXPECT_EQ(answer("setMetadata", {std::string(P) + "/a", boost::json::object{}}), "9 null");

    // These take a plain path: the file URL of the existing documents folder is not resolved and
    // answers 0.
    EXPECT_EQ(answer("testFileExists", {"/"}), "1 1");
    EXPECT_EQ(answer("testFileExists", {brv_fileURL(docs())}), "1 0");
    EXPECT_EQ(answer("testDirectoryExists", {docs().string()}), "1 1");
}

TEST_F(FileTest, RemovingRefusesRootsAndNonEmptyDirectories) {
    start();
    fs::create_directories(docs() / "dir/sub");
    std::ofstream(docs() / "dir/sub/f") << "x";
    // Every spelling of the root, including those that only normalise to it, is refused by both
    // removal actions.
    for (const char* root : {"/", "", "/dir/..", "/dir/sub/../.."}) {
        EXPECT_EQ(answer("remove", {std::string(P) + root}), "6 6") << root;
        EXPECT_EQ(answer("removeRecursively", {std::string(P) + root}), "6 6") << root;
    }
    // remove refuses a non-empty directory and leaves its content.
    EXPECT_EQ(answer("remove", {std::string(P) + "/dir"}), "6 9");
    EXPECT_EQ(answer("remove", {std::string(P) + "/none"}), "6 1");
    EXPECT_TRUE(fs::exists(docs() / "dir/sub/f"));
    EXPECT_EQ(answer("removeRecursively", {std::string(P) + "/dir"}), "1 null");
    EXPECT_FALSE(fs::exists(docs() / "dir"));
    EXPECT_TRUE(fs::is_directory(docs()));
    // Nothing there is not "removed".
    EXPECT_EQ(answer("removeRecursively", {std::string(P) + "/dir"}), "6 1");
}

TEST_F(FileTest, CopyAndMoveDecisions) {
    start();
    const std::string p = P;
    struct Case {
        const char* action;
        const char* source;
        const char* destination;
        std::optional<std::string> name;  // none: two arguments
        const char* expected;             // "ok" or status and code
    };
    // Each case starts from a freshly built tree, so cases do not depend on one another; after
    // each, the source file f.txt must still exist.
    const Case cases[] = {
        {"copyTo", "/a/dir", "/a", std::string("dir2"), "ok"},  // a sibling with the prefix
        {"copyTo", "/a/dir", "/a/dir", std::string("sub"), "6 9"},
        {"moveTo", "/a/dir", "/a/dir", std::string("sub"), "6 9"},
        {"copyTo", "/a/f.txt", "/a", std::string("g.txt"), "6 12"},
        {"copyTo", "/a/f.txt", "/b", std::nullopt, "ok"},  // keeps its name
        {"copyTo", "/a/f.txt", "/a", std::string("f.txt"), "6 9"},
        {"copyTo", "/a/f.txt", "/a", std::string("a:b"), "6 5"},
        {"copyTo", "/a/f.txt", "/a", std::string("x/y"), "6 5"},
        {"copyTo", "/a/f.txt", "/a", std::string(".."), "6 5"},
        {"copyTo", "/a/f.txt", "/a", std::string("."), "6 5"},
        {"copyTo", "/a/none", "/a", std::string("x"), "6 1"},
        {"copyTo", "/a/f.txt", "/none", std::string("x"), "6 1"},
        {"moveTo", "/a/f.txt", "/a", std::string("dir"), "6 9"},
        {"moveTo", "/a/dir", "/a", std::string("g.txt"), "6 9"},
        // The same file reached through a link is not moved onto itself (and not lost).
        {"moveTo", "/a/f.txt", "/link", std::string("f.txt"), "6 9"},
        {"moveTo", "/a/g.txt", "/a", std::string("f.txt"), "ok"},  // replaces f.txt
    };
    for (const auto& c : cases) {
        fs::remove_all(docs());
        fs::create_directories(docs() / "a/dir/sub");
        fs::create_directories(docs() / "b");
        std::ofstream(docs() / "a/f.txt") << "f";
        std::ofstream(docs() / "a/g.txt") << "g";
        std::ofstream(docs() / "a/dir/sub/x") << "x";
        // link points at folder a, so /link/f.txt is a/f.txt reached by another path.
        fs::create_directory_symlink(docs() / "a", docs() / "link");
        boost::json::array arguments{p + c.source, p + c.destination};
        // Without a name only two arguments are passed, and the entry keeps its own name.
        if (c.name) arguments.push_back(boost::json::string(*c.name));
        auto result = call(c.action, arguments);
        ASSERT_TRUE(result);
        const std::string got = result->status() == PluginResultStatus::Ok
                                    ? "ok"
                                    : std::to_string(static_cast<int>(result->status())) + " " +
                                          boost::json::serialize(result->message());
        EXPECT_EQ(got, c.expected) << c.action << " " << c.source << " " << c.destination;
        // Checked after every case: no refused copy or move may lose the source.
        EXPECT_TRUE(fs::exists(docs() / "a/f.txt")) << "source lost: " << c.source;
    }
    // The last case moved g.txt onto f.txt.
    EXPECT_EQ(read(docs() / "a/f.txt"), "g");
    EXPECT_FALSE(fs::exists(docs() / "a/g.txt"));

    // Clears the destination name before the move below.
    fs::remove_all(docs() / "b/dir");
    // Moving with no name keeps the directory's name and carries its content.
    auto moved = call("moveTo", {p + "/a/dir", p + "/b"})->message();
    EXPECT_EQ(moved.at("fullPath"), "/b/dir/");
    EXPECT_EQ(read(docs() / "b/dir/sub/x"), "x");
    EXPECT_FALSE(fs::exists(docs() / "a/dir"));
    // A missing destination argument and a source on an unknown file system both give "6 1".
    EXPECT_EQ(answer("copyTo", {p + "/a/f.txt"}), "6 1");
    EXPECT_EQ(answer("moveTo", {"brvfile://localhost/nosuchfs/f", p + "/b"}), "6 1");
}

TEST_F(FileTest, ReadingRangesAndForms) {
    start();
    std::ofstream(docs() / "hello.txt") << "hello";
    // 0xC3 followed by "(" is not valid UTF-8.
    std::ofstream(docs() / "bad.txt") << "\xC3\x28";
    std::ofstream(docs() / "empty.txt");
    const std::string h = std::string(P) + "/hello.txt";
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* text;
    };
    // Start is inclusive and end exclusive: {2,5} gives bytes 2 to 4, "llo". An end of -1 or past
    // the size reads to the end, and a start past the end or after the end reads nothing.
    for (const auto& c : std::initializer_list<Case>{{2, 5, "llo"},
                                                     {2, -1, "llo"},
                                                     {0, 100, "hello"},
                                                     {5, 2, ""},
                                                     {9, 12, ""},
                                                     {0, 0, ""}}) {
        EXPECT_EQ(answer("readAsText", {h, "utf-8", c.start, c.end}),
                  "1 \"" + std::string(c.text) + "\"")
            << c.start << "," << c.end;
    }
    EXPECT_EQ(answer("readAsText", {std::string(P) + "/empty.txt", "UTF-8", 0, -1}), "1 \"\"");
    // UTF-8 is accepted in any letter case; another encoding, and bytes that are not valid UTF-8,
    // both give "6 5".
    EXPECT_EQ(answer("readAsText", {h, "ISO-8859-1", 0, -1}), "6 5");
    EXPECT_TRUE(log_.contains("Only UTF-8 encodings are currently supported by readAsText"));
    EXPECT_EQ(answer("readAsText", {std::string(P) + "/bad.txt", "UTF-8", 0, -1}), "6 5");
    EXPECT_EQ(answer("readAsText", {std::string(P) + "/none.txt", "UTF-8", 0, -1}), "6 1");
    EXPECT_EQ(answer("readAsText", {"brvfile://localhost/nosuchfs/x", "UTF-8", 0, -1}), "6 1");
    EXPECT_EQ(answer("readAsDataURL", {h, 0, -1}), "1 \"data:text/plain;base64,aGVsbG8=\"");
    // A binary string gives each byte as one character: 0xC3 becomes U+00C3, which the JSON text
    // holds as the bytes C3 83.
    EXPECT_EQ(answer("readAsBinaryString", {std::string(P) + "/bad.txt", 0, -1}),
              "1 \"\xC3\x83(\"");
    // Bytes 1 to 2 of "hello" are "el", base64 "ZWw="; the result is a marker object carrying the
    // data.
    auto buffer = call("readAsArrayBuffer", {h, 1, 3});
    EXPECT_EQ(buffer->message().at("BRVType"), "ArrayBuffer");
    EXPECT_EQ(buffer->message().at("data"), "ZWw=");
    // A FIFO is not read (it would never end).
    ASSERT_EQ(::mkfifo((docs() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(answer("readAsText", {std::string(P) + "/fifo", "UTF-8", 0, -1}), "6 1");
}

TEST_F(FileTest, WritingAndTruncating) {
    start();
    const std::string f = std::string(P) + "/f.txt";
    std::ofstream(docs() / "f.txt") << "hello";
    // Writing cuts the file at the offset and then writes: "abc" at 2 on "hello" leaves "heabc",
    // and "" at 0 empties it. The answer is the count written.
    EXPECT_EQ(answer("write", {f, "abc", 2}), "1 3");
    EXPECT_EQ(read(docs() / "f.txt"), "heabc");
    // A new file gets the data from its start, whatever the offset.
    EXPECT_EQ(answer("write", {std::string(P) + "/new.txt", "data", 7}), "1 4");
    EXPECT_EQ(read(docs() / "new.txt"), "data");
    // A zero count is answered as the number 0 serialised as a double, "0E0".
    EXPECT_EQ(answer("write", {f, "", 0}), "1 0E0");
    EXPECT_EQ(read(docs() / "f.txt"), "");
    std::ofstream(docs() / "f.txt") << "hello";
    EXPECT_EQ(answer("write", {f, brv_arrayBufferMarker(std::vector<std::uint8_t>{0, 1}), 5}),
              "1 2");
    EXPECT_EQ(read(docs() / "f.txt"), std::string("hello\0\1", 7));
    // A malformed call is refused before anything is cut.
    EXPECT_EQ(answer("write", {f, 42, 0}), "9 \"Invalid parameter type\"");
    EXPECT_EQ(read(docs() / "f.txt").size(), 7u);

    EXPECT_EQ(answer("truncate", {f, 2}), "1 2");
    EXPECT_EQ(read(docs() / "f.txt"), "he");
    // Beyond 32 bits: the real length (the file is sparse).
    const std::int64_t big = 5'000'000'000;
    EXPECT_EQ(answer("truncate", {f, big}), "1 " + std::to_string(big));
    EXPECT_EQ(answer("truncate", {f, 0}), "1 0");

    // What cannot be cut is said so, and the file keeps its bytes.
    std::ofstream(docs() / "f.txt") << "hello files";
    fs::create_directories(docs() / "dir");
    ASSERT_EQ(::mkfifo((docs() / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string url;
        value length;
        const char* expected;
    };
    // Each refusal runs against "hello files", which must be intact afterwards. They cover missing
    // names, a directory or FIFO, and lengths that are negative, fractional, not numbers, or too
    // large.
    const Case cases[] = {
        {std::string(P) + "/none", 2, "6 1"},
        {std::string(P) + "/dir", 0, "6 11"},
        {std::string(P) + "/fifo", 0, "6 11"},
        {f, -1, "6 9"},
        {f, 1e300, "6 9"},
        {f, 2.5, "6 9"},
        {f, "3", "6 9"},
        {f, static_cast<double>(1ull << 63), "6 9"},
        {f, static_cast<std::int64_t>(1ll << 62), "6 9"},  // more than the volume holds in a file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer("truncate", {c.url, c.length}), c.expected)
            << c.url << " " << boost::json::serialize(c.length);
    }
    EXPECT_EQ(read(docs() / "f.txt"), "hello files");
    EXPECT_FALSE(fs::exists(docs() / "none"));
}

TEST_F(FileTest, TextWithNulBytesIsText) {
    start();
    const std::string f = std::string(P) + "/nul.txt";
    // A string with an embedded NUL is written whole, three bytes, and read back with the NUL
    // escaped in JSON.
    EXPECT_EQ(answer("write", {f, std::string("a\0b", 3), 0}), "1 3");
    EXPECT_EQ(read(docs() / "nul.txt"), std::string("a\0b", 3));
    EXPECT_EQ(answer("readAsText", {f, "UTF-8", 0, -1}), "1 \"a\\u0000b\"");
    // Invalid UTF-8 after a NUL byte is still refused.
    std::ofstream(docs() / "bad.txt") << std::string("a\0\xC3\x28", 4);
    // The NUL does not end the UTF-8 check: the bad sequence after it is still found.
    EXPECT_EQ(answer("readAsText", {std::string(P) + "/bad.txt", "UTF-8", 0, -1}), "6 5");
}

// A link inside a root that points out of it leads nowhere, for every action and for brvfile:;
// links that stay inside keep working; removing a link removes the link.
TEST_F(FileTest, LinksOutOfTheRootLeadNowhere) {
    // link-out and file-link point outside, and dangling points at an outside file not yet there;
    // link-in and relative-in stay inside the documents folder.
    start();
    test::TempDir outside;
    std::ofstream(outside.path() / "secret.txt") << "secret";
    fs::create_directories(docs() / "a");
    std::ofstream(docs() / "a/f") << "inside";
    fs::create_directory_symlink(outside.path(), docs() / "link-out");
    fs::create_symlink(outside.path() / "secret.txt", docs() / "file-link");
    fs::create_symlink(outside.path() / "new.txt", docs() / "dangling");
    fs::create_directory_symlink(docs() / "a", docs() / "link-in");
    fs::create_symlink("a/f", docs() / "relative-in");
    const std::string p = P;
    const struct {
        const char* action;
        boost::json::array arguments;
    } calls[] = {
        {"readAsText", {p + "/link-out/secret.txt", "UTF-8", 0, -1}},
        {"readAsText", {p + "/file-link", "UTF-8", 0, -1}},
        {"readAsArrayBuffer", {p + "/link-out/secret.txt", 0, -1}},
        {"write", {p + "/link-out/new.txt", "x", 0}},
        {"write", {p + "/dangling", "x", 0}},
        {"write", {p + "/file-link", "x", 0}},
        {"truncate", {p + "/file-link", 0}},
        {"getFile", {p + "/link-out", "new.txt", boost::json::object{{"create", true}}}},
        {"getFile", {p, "link-out/secret.txt"}},
        {"getDirectory", {p + "/link-out", "sub", boost::json::object{{"create", true}}}},
        {"getFileMetadata", {p + "/link-out/secret.txt"}},
        {"readEntries", {p + "/link-out"}},
        {"getParent", {p + "/link-out/secret.txt"}},
        {"setMetadata",
         {p + "/link-out/secret.txt", boost::json::object{{"com.apple.MobileBackup", 1}}}},
        {"copyTo", {p + "/file-link", p, "copied"}},
        {"copyTo", {p + "/link-out/secret.txt", p, "copied"}},
        {"copyTo", {p + "/a/f", p + "/link-out", "copied"}},
        {"moveTo", {p + "/a/f", p + "/link-out", "moved"}},
        {"removeRecursively", {p + "/link-out/secret.txt"}},
        {"_getLocalFilesystemPath", {p + "/link-out/secret.txt"}},
    };
    // Every call must fail; the checks after the loop confirm nothing outside was created or
    // changed and no copy landed inside.
    for (const auto& c : calls) {
        auto result = call(c.action, c.arguments);
        ASSERT_TRUE(result);
        EXPECT_NE(result->status(), PluginResultStatus::Ok)
            << c.action << " " << boost::json::serialize(c.arguments);
    }
    EXPECT_EQ(read(outside.path() / "secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(outside.path() / "new.txt"));
    EXPECT_FALSE(fs::exists(outside.path() / "copied"));
    EXPECT_FALSE(fs::exists(outside.path() / "moved"));
    EXPECT_FALSE(fs::exists(outside.path() / "sub"));
    EXPECT_FALSE(fs::exists(docs() / "copied"));
    EXPECT_EQ(read(docs() / "a/f"), "inside");
    // Refused in each spelling: a brvfile URL, a native path and a file URL.
    for (const char* spelling : {"/link-out/secret.txt", "/file-link"}) {
        EXPECT_FALSE(file_->nativePathFor(p + spelling)) << spelling;
        EXPECT_FALSE(file_->nativePathFor(docs().string() + spelling)) << spelling;
        EXPECT_FALSE(file_->nativePathFor(brv_fileURL(docs().string() + spelling))) << spelling;
    }

    // Inside the root, links work as the items they lead to.
    EXPECT_EQ(answer("readAsText", {p + "/link-in/f", "UTF-8", 0, -1}), "1 \"inside\"");
    // A relative link is resolved from the link's own folder.
    EXPECT_EQ(answer("readAsText", {p + "/relative-in", "UTF-8", 0, -1}), "1 \"inside\"");
    EXPECT_EQ(answer("write", {p + "/link-in/g", "new", 0}), "1 3");
    EXPECT_EQ(read(docs() / "a/g"), "new");
    EXPECT_EQ(answer("truncate", {p + "/relative-in", 2}), "1 2");
    EXPECT_EQ(read(docs() / "a/f"), "in");
    // The native path given is the canonical one, with the link resolved.
    EXPECT_EQ(file_->nativePathFor(p + "/link-in/g")->string(),
              fs::canonical(docs() / "a/g").string());

    // Removing a link removes the link, not what it leads to.
    EXPECT_EQ(answer("remove", {p + "/file-link"}), "1 null");
    EXPECT_EQ(answer("removeRecursively", {p + "/link-out"}), "1 null");
    // symlink_status looks at the link itself, so this shows the link is gone while its target
    // file is untouched.
    EXPECT_FALSE(fs::exists(fs::symlink_status(docs() / "link-out")));
    EXPECT_EQ(read(outside.path() / "secret.txt"), "secret");
}

// The path is checked with its links resolved; a folder on the way that becomes a link after
// that check is not followed when the file is opened.
TEST(ConfinedPathTest, ALinkSwappedInAfterTheCheckIsNotFollowed) {
    test::TempDir root;
    test::TempDir outside;
    std::ofstream(outside.path() / "f") << "outside";
    fs::create_directories(root.path() / "dir");
    std::ofstream(root.path() / "dir/f") << "inside";
    // The real path is found while dir is an ordinary folder, and it opens fine.
    auto real = platform::realPathInside(root.path() / "dir/f", root.path());
    ASSERT_TRUE(real);
    const int fd = platform::openInside(root.path(), *real, O_RDONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // dir is swapped for a link to outside. A fresh check now fails, and opening the earlier real
    // path, for reading or creating, fails too instead of following the link.
    fs::remove_all(root.path() / "dir");
    fs::create_directory_symlink(outside.path(), root.path() / "dir");
    EXPECT_FALSE(platform::realPathInside(root.path() / "dir/f", root.path()));
    EXPECT_EQ(platform::openInside(root.path(), *real, O_RDONLY), -1);
    EXPECT_EQ(platform::openInside(root.path(), *real, O_WRONLY | O_CREAT | O_TRUNC, 0644), -1);
    // A path outside the root, and a rename onto the earlier real path, are refused as well; the
    // outside file keeps its text.
    EXPECT_EQ(platform::openInside(root.path(), outside.path() / "f", O_RDONLY), -1);
    EXPECT_EQ(platform::renameInside(outside.path() / "f", root.path(), *real), -1);
    EXPECT_EQ(read(outside.path() / "f"), "outside");
    // A file that became a link is not opened either.
    fs::remove(root.path() / "dir");
    fs::create_directories(root.path() / "dir");
    fs::create_symlink(outside.path() / "f", root.path() / "dir/f");
    EXPECT_EQ(platform::openInside(root.path(), *real, O_WRONLY | O_TRUNC), -1);
    EXPECT_EQ(read(outside.path() / "f"), "outside");
}

TEST_F(FileTest, AShortWriteIsAnErrorNotASuccess) {
    start();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // A 4096-byte file-size limit, below the 10000 bytes written.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = answer("write", {std::string(P) + "/big", std::string(10000, 'x'), 0});
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // The limit and the handler were restored before this check, so a failure here leaves later
    // tests unaffected; the short write is reported as "9 9", not success.
    EXPECT_EQ(result, "9 9");
}

TEST_F(FileTest, PathsLeavingTheirRootAreRefusedEverywhere) {
    start();
    test::TempDir outside;
    fs::create_directories(docs() / "in");
    std::ofstream(docs() / "in/f") << "f";
    // The home's parent holds the target the escapes aim at.
    const std::string escape = std::string(P) + "/..%2F..%2F" + "escaped";
    // Once decoded, escape is "../../escaped" under the persistent root and escapeDir climbs three
    // levels from "in"; neither may be reached.
    const std::string escapeDir = std::string(P) + "/in/%2E%2E/%2E%2E/%2E%2E";
    const struct {
        const char* action;
        boost::json::array arguments;
    } calls[] = {
        {"getFile", {escapeDir, "escaped", boost::json::object{{"create", true}}}},
        {"getDirectory", {escapeDir, "escaped", boost::json::object{{"create", true}}}},
        {"write", {escape, "x", 0}},
        {"truncate", {escape, 0}},
        {"readAsText", {escape, "UTF-8", 0, -1}},
        {"remove", {escape}},
        {"removeRecursively", {escapeDir}},
        {"readEntries", {escapeDir}},
        {"getFileMetadata", {escape}},
        {"getParent", {escape}},
        {"copyTo", {std::string(P) + "/in/f", escapeDir, "escaped"}},
        {"moveTo", {std::string(P) + "/in/f", escapeDir, "escaped"}},
        {"copyTo", {escapeDir, std::string(P), "copied"}},
    };
    for (const auto& c : calls) {
        auto result = call(c.action, c.arguments);
        ASSERT_TRUE(result);
        EXPECT_NE(result->status(), PluginResultStatus::Ok) << c.action;
    }
    // Nothing was created at the target, the source file is intact, and the home still exists
    // after removeRecursively.
    EXPECT_FALSE(fs::exists(platform_->home().root().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(docs() / "copied"));
    EXPECT_EQ(read(docs() / "in/f"), "f");
    EXPECT_TRUE(fs::exists(platform_->home().root()));
}

TEST_F(FileTest, TheBundleIsReadOnly) {
    start();
    const std::string b = "brvfile://localhost/bundle";
    // Reading the bundle works, 7 bytes giving "<widget", and every change is refused with "6 6".
    // Copying out of it succeeds, which only the status digit shows.
    EXPECT_EQ(answer("readAsText", {b + "/config.xml", "UTF-8", 0, 7}), "1 \"<widget\"");
    EXPECT_EQ(answer("write", {b + "/config.xml", "x", 0}), "6 6");
    EXPECT_EQ(answer("truncate", {b + "/config.xml", 0}), "6 6");
    EXPECT_EQ(answer("removeRecursively", {b + "/www"}), "6 6");
    EXPECT_EQ(answer("getFile", {b, "new", boost::json::object{{"create", true}}}), "6 6");
    EXPECT_EQ(answer("moveTo", {b + "/config.xml", std::string(P)}), "6 6");
    EXPECT_EQ(answer("copyTo", {b + "/config.xml", std::string(P)}).substr(0, 1), "1");
    EXPECT_EQ(read(bundle_.path() / "config.xml"), "<widget/>");
}

class FileURLSchemeTest : public FileTest {
protected:
    // Sends a scheme request as the page at pageURL would, adding a range header only when one is
    // given.
    platform::URLSchemeResponse load(const std::string& url, const std::string& range = {},
                                     std::string pageURL = "file:///app/www/index.html") {
        platform::URLSchemeRequest request;
        request.url = url;
        request.pageURL = std::move(pageURL);
        if (!range.empty()) request.headers["range"] = range;
        return platform_->loadURLScheme(request);
    }
    static std::string body(const platform::URLSchemeResponse& response) {
        auto bytes = response.readBody();
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(FileURLSchemeTest, ServesFilesAndRanges) {
    start();
    std::ofstream(docs() / "a.css") << "0123456789";
    auto whole = load(std::string(P) + "/a.css");
    // A whole file is served with its type taken from the extension and caching turned off.
    EXPECT_EQ(whole.statusCode, 200);
    EXPECT_EQ(whole.header("Content-Type"), "text/css");
    EXPECT_EQ(whole.header("Cache-Control"), "no-cache");
    EXPECT_EQ(body(whole), "0123456789");

    struct Case {
        const char* range;
        int status;
        const char* contentRange;
        const char* body;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"bytes=2-4", 206, "bytes 2-4/10", "234"},
             {"bytes=7-", 206, "bytes 7-9/10", "789"},
             {"bytes=-3", 206, "bytes 7-9/10", "789"},
             {"bytes=8-100", 206, "bytes 8-9/10", "89"},
             {"bytes=10-", 416, "bytes */10", ""},
             {"bytes=0-1,4-5", 200, nullptr, "0123456789"},  // several ranges: the whole file
             {"items=0-1", 200, nullptr, "0123456789"},
         }) {
        auto response = load(std::string(P) + "/a.css", c.range);
        EXPECT_EQ(response.statusCode, c.status) << c.range;
        EXPECT_EQ(response.header("Content-Range"),
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt)
            << c.range;
        EXPECT_EQ(body(response), c.body) << c.range;
    }
}

TEST_F(FileURLSchemeTest, RefusesWhatItMustNotServe) {
    start();
    fs::create_directories(docs() / "dir");
    ASSERT_EQ(::mkfifo((docs() / "fifo").c_str(), 0600), 0);
    std::ofstream(platform_->home().root().parent_path() / "secret") << "s";
    // Links out of the root, as a folder on the way or as the file itself.
    fs::create_directory_symlink("/etc", docs() / "link-etc");
    fs::create_symlink(platform_->home().root().parent_path() / "secret", docs() / "secret-link");
    // Each case is a 404 with exactly one header and no body: missing, a directory, a FIFO, an
    // escape, an unknown file system and both kinds of link out.
    for (const std::string& url :
         {std::string(P) + "/none.txt", std::string(P) + "/dir", std::string(P) + "/fifo",
          std::string(P) + "/..%2F..%2Fsecret", std::string("brvfile://localhost/nosuchfs/a"),
          std::string(P) + "/link-etc/passwd", std::string(P) + "/secret-link"}) {
        auto response = load(url);
        EXPECT_EQ(response.statusCode, 404) << url;
        EXPECT_EQ(response.headers.size(), 1u) << url;
        EXPECT_EQ(body(response), "") << url;
    }
    std::ofstream(docs() / "a.txt") << "a";
    // A page from another origin, or a request from a different web view, is refused with 403 even
    // for a file that exists.
    EXPECT_EQ(load(std::string(P) + "/a.txt", {}, "https://example.com/").statusCode, 403);
    platform::URLSchemeRequest other;
    other.url = std::string(P) + "/a.txt";
    other.pageURL = "file:///app/www/index.html";
    other.webView = reinterpret_cast<const platform::WebView*>(&other);  // another web view
    EXPECT_EQ(platform_->loadURLScheme(other).statusCode, 403);
}

}  // namespace
}  // namespace brv
