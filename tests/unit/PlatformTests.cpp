#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "Platform/GLibPtr.h"
#include "Platform/Guarded.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Plist.h"
#include "Platform/ThreadPool.h"
#include "Platform/URLScheme.h"
#include "Platform/VendorIdentifier.h"
#include "Platform/Window.h"
#include "Platform/memory/MemoryPlatform.h"
#include "TestSupport.h"

namespace brv {
namespace {
using namespace platform;

TEST(MainQueue, RunsJobsInOrderOnLaterTurnsAndWaitsWhileHeld) {
    std::vector<int> order;
    MainQueue::async([&] {
        order.push_back(1);
        MainQueue::async([&] { order.push_back(3); });  // a later turn than job 2
    });
    MainQueue::async([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    {
        MainQueueHold hold;
        MainQueue::runUntilIdle();
        EXPECT_TRUE(order.empty());
    }
    MainQueue::runUntilIdle();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, JobsFromOtherThreadsArriveInOrder) {
    std::vector<int> order;
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) MainQueue::async([&order, i] { order.push_back(i); });
    });
    t.join();
    MainQueue::runUntilIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(ThreadPool, RunsEveryJob) {
    ThreadPool pool(3);
    std::atomic<int> count{0};
    for (int i = 0; i < 1000; ++i) pool.submit([&] { ++count; });
    pool.drain();
    EXPECT_EQ(count, 1000);
}

class BundleTest : public test::PlatformTest {};

// Every entry from C code into ours holds exceptions back: the job, handler or callback that
// raised one is logged in one line and dropped, and what comes after it still runs.
TEST(ErrorBoundary, ExceptionsFromCallbacksAreLoggedAndDropped) {
    LogCapture log;
    bool after = false;
    MainQueue::async([] { throw std::runtime_error("job"); });
    MainQueue::async([&] { after = true; });
    MainQueue::runUntilIdle();
    EXPECT_TRUE(after);

    ThreadPool pool(1);
    std::atomic<int> count{0};
    pool.submit([] { throw std::runtime_error("background"); });
    pool.submit([&] { ++count; });
    pool.drain();  // returns: the failed job still counts as finished
    EXPECT_EQ(count, 1);

    // A signal handler: GLib goes on with the next handler of the emission.
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    int handled = 0;
    SignalConnection throwing = connectSignal(
        cancellable.get(), "cancelled",
        [](GCancellable*, gpointer) { throw std::runtime_error("signal"); }, nullptr);
    SignalConnection counting = connectSignal(
        cancellable.get(), "cancelled",
        [](GCancellable*, gpointer data) { ++*static_cast<int*>(data); }, &handled);
    g_cancellable_cancel(cancellable.get());
    EXPECT_EQ(handled, 1);

    // A source callback that raises something else: dropped, and the source removed (FALSE).
    g_idle_add(guardedCallback([](gpointer) -> gboolean { throw 1; }), nullptr);
    MainQueue::runUntilIdle();

    // A URL scheme handler that fails this way answers 500.
    URLSchemeRegistry schemes;
    schemes.add("x-test", [](const URLSchemeRequest&) -> URLSchemeResponse {
        throw std::out_of_range("handler");
    });
    URLSchemeRequest request;
    request.url = "x-test:/a";
    EXPECT_EQ(schemes.load(request).statusCode, 500);

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "ERROR: A main-queue job raised an exception: job",
                  "ERROR: A background job raised an exception: background",
                  "ERROR: A callback from the main loop raised an exception: signal",
                  "ERROR: A callback from the main loop raised an exception that is not a "
                  "std::exception",
                  "ERROR: A URL scheme handler raised an exception: handler",
              }));
}

// A fatal error keeps its meaning wherever it is raised: the program ends with status 1, asked on
// the main thread even when the error came from a background job.
TEST_F(BundleTest, AFatalErrorInACallbackEndsTheProgram) {
    writeBundle("<widget/>");
    auto& platform = installPlatform();
    ThreadPool::shared().submit([] { throw FatalError("cannot go on"); });
    ThreadPool::shared().drain();
    EXPECT_FALSE(platform.application().exitStatus());  // not from the pool's thread
    MainQueue::runUntilIdle();
    EXPECT_EQ(platform.application().exitStatus(), 1);
    EXPECT_TRUE(log_.contains("cannot go on"));
}

TEST(NotificationCenter, SenderFilterRemovalAndRemovalDuringPost) {
    NotificationCenter center;
    int a = 0, b = 0, any = 0, late = 0;
    const int senderA = 0, senderB = 0;
    int observer1 = 0, observer2 = 0, observer3 = 0;
    center.addObserver(&observer1, "N", &senderA, [&](const Notification&) { ++a; });
    center.addObserver(&observer2, "N", nullptr, [&](const Notification& n) {
        ++any;
        if (n.sender == &senderB) center.removeObserver(&observer3);
    });
    center.addObserver(&observer3, "N", &senderB, [&](const Notification&) { ++late; });
    center.addObserver(&observer1, "Other", nullptr, [&](const Notification&) { ++b; });
    center.post("N", &senderA);
    center.post("N");
    center.post("N", &senderB);  // observer3 is removed by an earlier handler of this post
    EXPECT_EQ(a, 1);
    EXPECT_EQ(any, 3);
    EXPECT_EQ(late, 0);
    center.removeObserver(&observer1);
    center.post("Other");
    center.post("N", &senderA);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

// Observers hold their owners by plain pointer: delivery must never race with an owner going on
// another thread, so a post from elsewhere stops the program instead of running handlers there.
TEST(NotificationCenterDeathTest, PostingOffTheMainThreadStops) {
    markMainThread();
    NotificationCenter center;
    int calls = 0;
    center.addObserver(&calls, "N", nullptr, [&](const Notification&) { ++calls; });
    EXPECT_DEATH(std::thread([&] { center.post("N"); }).join(),
                 "NotificationCenter::post must run on the main thread");
    EXPECT_EQ(calls, 0);
}

TEST(Plist, RoundTripsEveryKind) {
    auto parsed = plist::parse(R"(<?xml version="1.0"?><plist version="1.0"><dict>
      <key>s</key><string>a &amp; b</string><key>i</key><integer>-42</integer>
      <key>r</key><real>1.5</real><key>t</key><true/><key>f</key><false/>
      <key>a</key><array><string>x</string><dict><key>n</key><integer>1</integer></dict></array>
      <key>d</key><data> AAEC
      </data></dict></plist>)");
    ASSERT_TRUE(parsed) << parsed.error().message;
    auto& o = parsed->as_object();
    EXPECT_EQ(o.at("s").as_string(), "a & b");
    EXPECT_EQ(o.at("i").as_int64(), -42);
    EXPECT_EQ(o.at("r").as_double(), 1.5);
    EXPECT_TRUE(o.at("t").as_bool());
    EXPECT_FALSE(o.at("f").as_bool());
    EXPECT_EQ(o.at("a").as_array().at(1).as_object().at("n").as_int64(), 1);
    EXPECT_EQ(o.at("d").as_string(), "AAEC");
    auto again = plist::parse(*plist::serialize(*parsed));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
    EXPECT_FALSE(plist::parse("<plist><dict><key>a</key>"));
    // A carriage return (read from "&#13;") in a key or a text stays one when written back.
    auto carriage = plist::parse(
        "<plist><dict><key>a&#13;b</key><string>&#13;\r\n</string>"
        "</dict></plist>");
    ASSERT_TRUE(carriage);
    EXPECT_EQ(carriage->as_object().at("a\rb").as_string(), "\r\n");
    auto rewritten = plist::parse(*plist::serialize(*carriage));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, *carriage);
}

// `depth` arrays, one inside the other, as property list text.
std::string nestedArrays(std::size_t depth) {
    std::string text = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) text += "<array>";
    for (std::size_t i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>";
}

// Nesting is capped alike by the reader and the writer: a value is copied and freed recursively
// wherever it goes, so a store nested without bound would crash whoever reads it.
TEST(Plist, NestingIsCappedByTheReaderAndTheWriter) {
    auto deepest = plist::parse(nestedArrays(plist::kMaxDepth));
    ASSERT_TRUE(deepest) << deepest.error().message;
    auto written = plist::serialize(*deepest);
    ASSERT_TRUE(written) << written.error().message;
    // Written without recursion, each line indented by its own depth only.
    // (The heading and the end: 70 bytes; each level: "<array>\n" and "</array>\n", 17 bytes,
    // and its depth in tabs twice.)
    constexpr std::size_t depth = plist::kMaxDepth;
    EXPECT_EQ(written->size(), 70 + 17 * depth + depth * (depth - 1)) << written->substr(0, 200);
    auto again = plist::parse(*written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *deepest);

    for (std::size_t depth : {plist::kMaxDepth + 1, std::size_t{100000}}) {
        auto refused = plist::parse(nestedArrays(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().message, "the property list is nested deeper than 512 levels");
    }
    boost::json::value tooDeep = boost::json::array{};
    for (std::size_t i = 0; i < plist::kMaxDepth; ++i) {
        boost::json::object outer{{"k", std::move(tooDeep)}};
        tooDeep = std::move(outer);
    }
    EXPECT_FALSE(plist::serialize(tooDeep));
    test::TempDir dir;
    EXPECT_FALSE(plist::writeFile(dir.path() / "deep.plist", tooDeep));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "deep.plist"));
}

// The writer keeps the layout of the files it wrote before.
TEST(Plist, WritesTheKnownLayout) {
    const boost::json::value value = {
        {"a", boost::json::array{1, boost::json::object{{"b", true}}}}, {"s", "x < y"}};
    EXPECT_EQ(*plist::serialize(value),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<array>\n"
              "\t\t<integer>1</integer>\n"
              "\t\t<dict>\n"
              "\t\t\t<key>b</key>\n"
              "\t\t\t<true/>\n"
              "\t\t</dict>\n"
              "\t</array>\n"
              "\t<key>s</key>\n"
              "\t<string>x &lt; y</string>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST_F(BundleTest, ResourceLookupNeverLeavesTheBundle) {
    writeBundle("<widget/>");
    bundle_.write("www/sub/page.html", "x");
    test::TempDir outside;
    outside.write("secret.txt", "s");
    std::filesystem::create_symlink(outside.path() / "secret.txt", bundle_.path() / "www/link.txt");
    auto bundle = Bundle::open(bundle_.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundleIdentifier(), "org.brivane.test");
    EXPECT_TRUE(bundle->pathForResource("index.html", {}, "www"));
    EXPECT_TRUE(bundle->pathForResource("page", "html", "www/sub"));
    EXPECT_FALSE(bundle->pathForResource("missing.html", {}, "www"));
    EXPECT_FALSE(bundle->pathForResource("sub", {}, "www"));  // a folder is no resource
    const auto escape = "../" + outside.path().filename().string() + "/secret.txt";
    EXPECT_FALSE(bundle->pathForResource(escape, {}, ""));
    EXPECT_FALSE(bundle->pathForResource("link.txt", {}, "www"));
    EXPECT_FALSE(bundle->pathForResource("/etc/passwd"));
}

// The window's desktop events reach its root controller as the controller's life events: each
// resize as a transition and a layout, each hide and show once, nothing before the first show.
TEST_F(BundleTest, WindowEventsReachTheRootControllerOncePerChange) {
    writeBundle("<widget/>");
    auto& platform = installPlatform();
    struct Recorder : ViewController {
        std::vector<std::string> seen;
        void viewWillAppear(bool) override { seen.push_back("willAppear"); }
        void viewDidAppear(bool) override { seen.push_back("didAppear"); }
        void viewWillDisappear(bool) override { seen.push_back("willDisappear"); }
        void viewDidDisappear(bool) override { seen.push_back("didDisappear"); }
        void viewWillLayoutSubviews() override { seen.push_back("willLayout"); }
        void viewDidLayoutSubviews() override { seen.push_back("didLayout"); }
        void viewWillTransitionToSize(Size size) override {
            seen.push_back("transition " + std::to_string(static_cast<int>(size.width)) + "x" +
                           std::to_string(static_cast<int>(size.height)));
        }
    } controller;
    auto window = platform.createWindow({0, 0, 400, 300});
    window->setRootViewController(&controller);
    window->shownChanged(false);  // not shown yet: nothing
    window->makeKeyAndVisible();
    window->resizedTo({400, 300});  // the same size: nothing
    window->resizedTo({500, 350});
    EXPECT_EQ(window->frame().width, 500);
    window->shownChanged(false);
    window->shownChanged(false);
    window->shownChanged(true);
    EXPECT_EQ(controller.seen, (std::vector<std::string>{
                                   "willAppear", "willLayout", "didLayout", "didAppear",
                                   "transition 500x350", "willLayout", "didLayout", "willDisappear",
                                   "didDisappear", "willAppear", "didAppear"}));
}

// The identifier becomes a folder and file name: only the reverse-DNS form opens.
TEST_F(BundleTest, OnlyAReverseDnsIdentifierOpens) {
    const std::pair<const char*, bool> cases[] = {
        {"com.example.app", true}, {"a-b_c.D9", true}, {"hello", true},
        {"../../x", false},        {"a/b", false},     {"a b.c", false},
        {"a..b", false},           {".a", false},      {"a.", false},
        {"caf\xC3\xA9", false},    {"a\nb", false},
    };
    for (auto [id, valid] : cases) {
        bundle_.write("Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>"
                      "CFBundleIdentifier</key><string>" +
                          std::string(id) + "</string></dict></plist>");
        EXPECT_EQ(static_cast<bool>(Bundle::open(bundle_.path())), valid) << id;
    }
}

// The defaults file is replaced through a temporary file of its own, never through a link planted
// at the temporary name.
TEST_F(BundleTest, DefaultsNeverWriteThroughALink) {
    writeBundle("<widget/>");
    test::TempDir outside;
    const auto target = outside.write("victim.txt", "untouched");
    auto& platform = installPlatform();
    std::filesystem::create_symlink(
        target, home_.path() / "Library/Preferences/org.brivane.test.plist.tmp");
    platform.defaults().setObject("BRVUUID", "abc");
    EXPECT_TRUE(platform.defaults().flush());
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "untouched");
    EXPECT_FALSE(
        std::filesystem::is_symlink(home_.path() / "Library/Preferences/org.brivane.test.plist"));
}

// A damaged store is put aside with one line, and the app starts with empty defaults that it can
// write again.
TEST_F(BundleTest, ADamagedDefaultsStoreIsPutAsideAndTheAppStarts) {
    writeBundle("<widget/>");
    const auto store = home_.path() / "Library/Preferences/org.brivane.test.plist";
    const auto aside = home_.path() / "Library/Preferences/org.brivane.test.plist.damaged";
    const std::pair<std::string, std::string> cases[] = {
        {nestedArrays(100000), "the property list is nested deeper than 512 levels"},
        {"<plist><dict><key>a</key>", "property list parse error"},
        {"<plist><array/></plist>", "it does not hold a dictionary"},
    };
    for (const auto& [text, problem] : cases) {
        home_.write("Library/Preferences/org.brivane.test.plist", text);
        log_.clear();
        auto& platform = installPlatform();
        EXPECT_FALSE(platform.defaults().objectForKey("BRVUUID")) << problem;
        ASSERT_EQ(log_.lines().size(), 1u) << problem;
        EXPECT_EQ(
            log_.lines()[0].rfind("Defaults: " + store.string() + " is damaged (" + problem, 0), 0u)
            << log_.lines()[0];
        EXPECT_NE(log_.lines()[0].find("kept as " + aside.string()), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(store));
        std::ifstream in(aside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
        platform.defaults().setObject("BRVUUID", "abc");
        EXPECT_TRUE(platform.defaults().flush());
        EXPECT_EQ(installPlatform().defaults().stringForKey("BRVUUID"), "abc") << problem;
    }
}

TEST_F(BundleTest, DefaultsPersistStoredButNotRegisteredValues) {
    writeBundle("<widget/>");
    {
        auto& platform = installPlatform();
        platform.defaults().registerDefaults({{"UserAgent", "Registered"}});
        platform.defaults().setObject("BRVUUID", "abc");
        EXPECT_EQ(platform.defaults().stringForKey("UserAgent"), "Registered");
        EXPECT_TRUE(platform.defaults().flush());
        EXPECT_TRUE(
            std::filesystem::exists(home_.path() / "Library/Preferences/org.brivane.test.plist"));
    }
    auto& again = installPlatform();
    EXPECT_EQ(again.defaults().stringForKey("BRVUUID"), "abc");
    EXPECT_FALSE(again.defaults().stringForKey("UserAgent"));
    for (auto dir : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
        EXPECT_TRUE(std::filesystem::is_directory(home_.path() / dir)) << dir;
    }
}

}  // namespace
}  // namespace brv

namespace brv {
namespace {

TEST(VendorIdentifier, StablePerAppAndHidesTheMachineId) {
    const std::string machine = "0123456789abcdef0123456789abcdef";
    auto a = platform::deriveVendorIdentifier(machine, "org.a");
    EXPECT_EQ(a, platform::deriveVendorIdentifier(machine, "org.a"));
    EXPECT_NE(a, platform::deriveVendorIdentifier(machine, "org.b"));
    EXPECT_NE(a, platform::deriveVendorIdentifier("fedcba9876543210fedcba9876543210", "org.a"));
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[8], '-');
    EXPECT_EQ(a[14], '8');
    EXPECT_EQ(a.find("0123"), std::string::npos);
    test::TempDir dir;
    EXPECT_EQ(platform::vendorIdentifierFromMachineId("org.a", dir.write("id", machine + "\n")), a);
    EXPECT_FALSE(platform::vendorIdentifierFromMachineId("org.a", dir.path() / "missing"));
}

}  // namespace
}  // namespace brv
