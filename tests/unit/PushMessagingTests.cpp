/*
 * Drives the push messaging plug-in through the test bridge. Messages enter by several routes: the
 * platform client's receive, launch options, the user notification centre, or a local socket for a
 * bundle id. The app delegate forwards each message to the plug-in it reaches through the
 * fixture's controller, and the plug-in answers page callbacks registered with exec. The
 * PushMessaging fixture registers the plug-in class and its feature, then makes the app delegate
 * the client's delegate. Its answers helper reports only results not yet seen per callback id.
 * PushSocket points XDG_RUNTIME_DIR at a temporary folder, so socket and held-message paths are
 * created under it for each test.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "BridgeTestSupport.h"
#include "FirebaseMessagingAppDelegate.h"
#include "FirebaseMessagingPlugin.h"

namespace brv::test {
namespace {
namespace json = boost::json;
using platform::PushMessagingClient;

// The bundle id from which socket and held-message paths are derived, and to which sendPushMessage
// addresses messages.
constexpr const char* kBundleId = "org.brivane.test";

// Keeps only the permission bits, so a regular file with mode 0100600 gives 0600. A failed stat
// gives 0, which makes any mode check fail instead of throwing.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class PushMessaging : public BridgeTest {
protected:
    // Maps the service name "FirebaseMessaging" to the FirebaseMessagingPlugin class in the bridge
    // configuration.
    std::string extraFeatures() const override {
        return R"(<feature name="FirebaseMessaging"><param name="ios-package" value="FirebaseMessagingPlugin"/></feature>)";
    }
    void SetUp() override {
        // Runs before BridgeTest::SetUp, so the class is already registered when anything built
        // there looks it up.
        FirebaseMessagingPlugin::registerClass();
        BridgeTest::SetUp();
        // The lambda reads controller_ at each call instead of copying it now, so the delegate
        // always reaches the fixture's current controller.
        appDelegate_ =
            std::make_unique<FirebaseMessagingAppDelegate>([this] { return controller_; });
        client().setDelegate(appDelegate_.get());
    }
    void TearDown() override {
        appDelegate_.reset();
        BridgeTest::TearDown();
    }
    PushMessagingClient& client() { return platform_->pushMessagingClient(); }
    // The cast is unchecked and relies on the feature entry naming FirebaseMessagingPlugin. A
    // failed lookup yields a null pointer.
    std::shared_ptr<FirebaseMessagingPlugin> plugin() {
        return std::static_pointer_cast<FirebaseMessagingPlugin>(
            delegate_->getCommandInstance("FirebaseMessaging"));
    }
    // Each round fetches pending page commands, runs the completions queued by the notification
    // centre, then settles. Work started in one round is therefore answered in a later one, up to
    // three rounds deep.
    void flush() {
        for (int i = 0; i < 3; ++i) {
            queue_->fetchCommandsFromJs();
            platform_->userNotificationCenter().drainCompletions();
            settle();
        }
    }
    // Returns the callback id the page gave the command, for use with answers.
    std::string exec(const std::string& action, json::array arguments = {}) {
        auto id = page_->exec("FirebaseMessaging", action, std::move(arguments));
        flush();
        return id;
    }
    // Every result delivered to a callback, as "<status> <payload>[ keep]"; forgotten after.
    std::vector<std::string> answers(const std::string& callbackId) {
        std::vector<std::string> out;
        for (const auto& c : page_->callbacks()) {
            if (c.callbackId != callbackId) continue;
            out.push_back(std::to_string(c.status) + " " + c.payloadText +
                          (c.keepCallback ? " keep" : ""));
        }
        // seen_ counts the results already returned for each id. With 3 results and a count of 1,
        // the last two are returned and the count becomes 3. The min keeps the start iterator in
        // range if the page's list has shrunk.
        auto& seen = seen_[callbackId];
        std::vector<std::string> fresh(out.begin() + static_cast<long>(std::min(seen, out.size())),
                                       out.end());
        seen = out.size();
        return fresh;
    }
    using Answers = std::vector<std::string>;

    std::unique_ptr<FirebaseMessagingAppDelegate> appDelegate_;
    std::map<std::string, std::size_t> seen_;
};

// Each route by which a message reaches the application, with and without the page's callbacks.
TEST_F(PushMessaging, MessagesReachTheirCallbacksByRoute) {
    // Only the alert has "aps". In the routes below, that makes it go to the background callback
    // while the app is behind, whereas data always goes to onMessage.
    const json::object data{{"kind", "data"}};
    const json::object alert{{"aps", json::object{{"alert", "Hi"}}}, {"n", 1}};
    const std::string alertText = R"({"aps":{"alert":"Hi"},"n":1})";

    // No callbacks: a foreground message is lost, a background one held.
    platform_->application().didBecomeActive();
    client().receive(data);
    client().receive(alert);
    settle();
    // With no callback registered, a foreground message is not kept at all.
    EXPECT_FALSE(plugin()->lastNotification());
    platform_->application().didEnterBackground();
    client().receive(alert);
    settle();
    ASSERT_TRUE(plugin()->lastNotification());

    const auto front = exec("onMessage");
    const auto back = exec("onBackgroundMessage");
    // Registering onBackgroundMessage delivers the held message at once, with keep, and clears it.
    EXPECT_EQ(answers(back), Answers{"1 " + alertText + " keep"}) << "the held one, at once";
    EXPECT_FALSE(plugin()->lastNotification());

    struct Route {
        const char* name;
        bool active;
        json::object message;
        std::string callback;
    };
    const Route routes[] = {
        {"data message in front", true, data, front},
        {"data message behind", false, data, front},
        {"notification in front", true, alert, front},
        {"notification behind", false, alert, back},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        if (route.active) {
            platform_->application().didBecomeActive();
        } else {
            platform_->application().didEnterBackground();
        }
        // Each message is sent twice, to show that the kept callback receives both deliveries in
        // order and that the other callback receives nothing.
        for (int i = 0; i < 2; ++i) client().receive(route.message);
        settle();
        const std::string text = json::serialize(route.message);
        EXPECT_EQ(answers(route.callback), (Answers{"1 " + text + " keep", "1 " + text + " keep"}));
        EXPECT_TRUE(answers(route.callback == front ? back : front).empty());
    }
}

// A page that listened and went (a new page load, its process ended): messages meanwhile wait for
// the next page's callback instead of going to the old one's; the old callbacks get nothing more.
TEST_F(PushMessaging, MessagesWhileThePageIsReplacedWaitForTheNextPage) {
    platform_->application().didBecomeActive();
    const auto old = exec("onMessage");
    // The page's process ended, then the new page's load started: two resets.
    plugin()->onReset();
    // Two resets in a row must still leave the plug-in waiting for a new callback rather than
    // answering the old one.
    plugin()->onReset();
    client().receive(json::object{{"n", 1}});
    client().receive(json::object{{"n", 2}});
    settle();
    EXPECT_TRUE(answers(old).empty());
    const auto next = exec("onMessage");
    // Unlike the background case, where only the last message is held, every message received
    // meanwhile is queued and delivered in order on the next registration.
    EXPECT_EQ(answers(next), (Answers{R"(1 {"n":1} keep)", R"(1 {"n":2} keep)"}));
    client().receive(json::object{{"n", 3}});
    settle();
    EXPECT_EQ(answers(next), Answers{R"(1 {"n":3} keep)"});
    EXPECT_TRUE(answers(old).empty());
}

TEST_F(PushMessaging, TheMessageThatStartedTheAppIsDeliveredOnceAndOnlyTheLastIsHeld) {
    platform::LaunchOptions options;
    options.remoteNotification = json::object{{"first", 1}};
    // The launch notification is held like a background message. The later background message
    // replaces it, so only "second" arrives, and a second registration gets nothing.
    appDelegate_->didFinishLaunchingWithOptions(options, [](const auto&) { return true; });
    settle();
    // A second background message before the page listens replaces it.
    platform_->application().didEnterBackground();
    client().receive(json::object{{"aps", json::object{}}, {"second", 2}});
    settle();
    const auto back = exec("onBackgroundMessage");
    EXPECT_EQ(answers(back), Answers{R"(1 {"aps":{},"second":2} keep)"});
    const auto again = exec("onBackgroundMessage");
    EXPECT_TRUE(answers(again).empty());
    // The launch message is logged by its count of keys, one, not by its contents.
    EXPECT_TRUE(log_.contains("Push message received (background, 1 keys)"));
}

TEST_F(PushMessaging, TokensArePersistedPrivatelyAndRefreshesAreAnnouncedWithoutTheToken) {
    const auto early = exec("getToken");
    EXPECT_EQ(answers(early), Answers{"1 null"}) << "no token before the client is set up";
    const auto refresh = exec("onTokenRefresh");
    client().configure();
    settle();
    // The refresh callback is answered with null rather than the token, and without keep, so it
    // fires once.
    EXPECT_EQ(answers(refresh), Answers{"1 null"}) << "the first token, not kept";
    const auto token = client().fcmToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 64u);
    const auto got = exec("getToken");
    EXPECT_EQ(answers(got), Answers{"1 \"" + *token + "\""});
    // Logged by prefix only.
    EXPECT_TRUE(log_.contains("FCM registration token: " + token->substr(0, 8) + "…"));
    // No log line may contain the whole token; only the eight-character prefix above appears.
    for (const auto& line : log_.lines()) EXPECT_EQ(line.find(*token), std::string::npos) << line;

    exec("subscribe", {"news"});
    exec("subscribe", {"sport"});
    exec("unsubscribe", {"sport"});
    const auto state = home_.path() / "Library/Push/registration.json";
    // The registration state file must be readable by its owner only.
    EXPECT_EQ(modeOf(state), 0600u);
    // The next run keeps the token and the topics, and announces nothing.
    PushMessagingClient next(state);
    next.configure();
    EXPECT_EQ(next.fcmToken(), token);
    EXPECT_EQ(next.apnsToken(), client().apnsToken());
    // A second client on the same file reads back both tokens and the topics. Topics are stored
    // with the "/topics/" prefix, and "sport", subscribed then unsubscribed, is gone.
    EXPECT_EQ(next.topics(), (std::set<std::string>{"/topics/news"}));
}

TEST_F(PushMessaging, RequestPermissionAnswersTheDeviceTokenOrTheReasonItCannot) {
    auto first = exec("requestPermission");
    // rfind with position 0 is a starts-with test, so the reason text after the prefix may vary.
    EXPECT_EQ(answers(first)[0].rfind("9 \"Push messages cannot reach the application: ", 0), 0u)
        << "not set up yet";
    client().configure();
    auto second = exec("requestPermission");
    const auto device = client().apnsToken();
    ASSERT_TRUE(device);
    // substr(2) strips the one-digit status and its space, leaving the payload JSON marker that
    // encodes the device token's bytes.
    auto marker = json::parse(answers(second).at(0).substr(2));
    EXPECT_EQ(brv_bytesFromArrayBufferMarker(marker), *device);
    EXPECT_EQ(platform_->userNotificationCenter().authorizationPrompts().back(), 7u);

    // The centre's callbacks now come here: a local notification in front is a foreground
    // message, not shown; a tap on one is a background message.
    const auto front = exec("onMessage");
    const auto back = exec("onBackgroundMessage");
    EXPECT_EQ(platform_->userNotificationCenter().delegate(), appDelegate_.get());
    platform::UserNotification shown;
    shown.request.content.userInfo = json::object{{"id", 5}};
    // Starting from 99 means a final value of 0 proves the handler was called, asking for no
    // presentation.
    unsigned presented = 99;
    appDelegate_->willPresentNotification(platform_->userNotificationCenter(), shown,
                                          [&](unsigned options) { presented = options; });
    EXPECT_EQ(presented, 0u);
    bool completed = false;
    appDelegate_->didReceiveNotificationResponse(platform_->userNotificationCenter(),
                                                 {shown, "tap", std::nullopt},
                                                 [&] { completed = true; });
    // The response handler completes at once, before any flush.
    EXPECT_TRUE(completed);
    flush();
    EXPECT_EQ(answers(front), Answers{R"(1 {"id":5} keep)"});
    EXPECT_EQ(answers(back), Answers{R"(1 {"id":5} keep)"});
}

TEST_F(PushMessaging, BadgeActionsSetAndReadTheApplicationBadge) {
    // The fractional 3.7 becomes a badge of 3, and setBadge answers null.
    EXPECT_EQ(answers(exec("setBadge", {3.7})), Answers{"1 null"});
    EXPECT_EQ(platform_->application().iconBadgeNumber(), 3);
    EXPECT_EQ(answers(exec("getBadge")), Answers{"1 3"});
    EXPECT_EQ(answers(exec("setBadge")), Answers{"1 null"}) << "no number: nothing changes";
    EXPECT_EQ(platform_->application().iconBadgeNumber(), 3);
}

// The socket: messages from this user arrive; too large or malformed ones are refused; with no
// application listening the last message is held for its next start.
class PushSocket : public PushMessaging {
protected:
    void SetUp() override {
        // The prior value is saved for TearDown and replaced before the base set-up runs, so every
        // derived path falls under runtime_.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        PushMessaging::SetUp();
    }
    void TearDown() override {
        PushMessaging::TearDown();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // Sends raw bytes as a sender would and returns the reply.
    std::string rawSend(const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto path = PushMessagingClient::socketPathFor(kBundleId)->string();
        // At most one byte less than sun_path is copied, and the value-initialised address keeps
        // the final byte zero.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return "no connection";
        }
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a closed peer return an error here instead of raising SIGPIPE.
            // The loop stops on an error or when send returns zero.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        std::string reply;
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) reply.append(buffer, n);
        ::close(fd);
        return reply;
    }

    TempDir runtime_;
    std::optional<std::string> oldRuntime_;
};

TEST_F(PushSocket, MessagesFromThisUserArriveAndBadOnesAreRefused) {
    client().listenOn(PushMessagingClient::socketPathFor(kBundleId));
    client().configure();
    const auto socket = *PushMessagingClient::socketPathFor(kBundleId);
    // The socket is owner-only and so is its folder.
    EXPECT_EQ(modeOf(socket), 0600u);
    EXPECT_EQ(modeOf(socket.parent_path()), 0700u);
    const auto front = exec("onMessage");
    auto sent = platform::sendPushMessage(kBundleId, R"({"hello":"world"})");
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(*sent, std::string("Delivered to ") + kBundleId);
    settle();
    EXPECT_EQ(answers(front), Answers{R"(1 {"hello":"world"} keep)"});

    // Over 70000 bytes, beyond the 65536-byte limit reported in the refusal.
    const std::string large = R"({"x":")" + std::string(70000, 'a') + R"("})";
    EXPECT_EQ(rawSend(large), "error: the message is larger than 65536 bytes\n");
    EXPECT_EQ(rawSend("[1,2]"), "error: the message is not a JSON object\n");
    // The sender itself refuses text that is not JSON, so nothing is sent.
    EXPECT_FALSE(platform::sendPushMessage(kBundleId, "not json"));
    // A number beyond a double would be passed on as "Infinity", which is no JSON: refused at
    // once by the sender and by the socket alike.
    const char* beyond = R"({"data":{"n":1.5e310}})";
    auto refused = platform::sendPushMessage(kBundleId, beyond);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the message holds a number beyond the range of a double");
    // The socket gives the same reason as the sender, with a trailing newline.
    EXPECT_EQ(rawSend(beyond), "error: the message holds a number beyond the range of a double\n");
    settle();
    // None of the refused messages reached the page.
    EXPECT_TRUE(answers(front).empty());
}

// Idle connections hold up no sender: each connection is served on its own. A message is
// delivered only to a sender that took the "ok"; one that left before is told nothing and gets
// nothing delivered.
TEST_F(PushSocket, IdleConnectionsHoldUpNoSenderAndAMessageIsDeliveredOnlyWhenAcknowledged) {
    client().listenOn(PushMessagingClient::socketPathFor(kBundleId));
    client().configure();
    const auto front = exec("onMessage");
    const auto path = PushMessagingClient::socketPathFor(kBundleId)->string();
    auto connect = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    };
    // As many idle connections as the application serves at once, less the sender's.
    std::vector<int> idle;
    // Fifteen idle connections plus the sender's own fill the sixteen the application serves at
    // once, and the message still arrives.
    for (int i = 0; i < 15; ++i) idle.push_back(connect());
    auto sent = platform::sendPushMessage(kBundleId, R"({"n":1})");
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(*sent, std::string("Delivered to ") + kBundleId);
    settle();
    EXPECT_EQ(answers(front), Answers{R"(1 {"n":1} keep)"});
    // One more connection than that is refused at once, and what it sends is not delivered.
    idle.push_back(connect());
    // With a sixteenth idle connection open, this rawSend is one too many and is refused
    // immediately.
    EXPECT_EQ(rawSend(R"({"n":2})"),
              "error: refused: the application is busy with other senders\n");
    for (int fd : idle) ::close(fd);

    // A sender that leaves without waiting for the answer.
    const int gone = connect();
    const std::string message = R"({"n":3})";
    ASSERT_EQ(::send(gone, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    ::close(gone);
    // The socket is served apart from the test thread, so the log is polled for up to 500 × 10 ms,
    // five seconds.
    for (int i = 0;
         i < 500 && !log_.contains("Push message dropped: its sender did not wait for the answer");
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(log_.contains("Push message dropped: its sender did not wait for the answer"));
    EXPECT_EQ(rawSend(R"({"n":4})"), "ok\n");
    settle();
    // Only n=4 arrives; n=2 and n=3 never reach the page.
    EXPECT_EQ(answers(front), Answers{R"(1 {"n":4} keep)"});
}

// Only an id a bundle can have: nothing is sent or held for another.
TEST_F(PushSocket, AnInvalidBundleIdIsRefused) {
    // These ids contain path traversal, are empty, have a doubled dot, or contain a space.
    for (const char* id : {"../../../x", "", "a..b", "a b"}) {
        auto sent = platform::sendPushMessage(id, R"({"n":1})");
        ASSERT_FALSE(sent) << id;
        EXPECT_NE(sent.error().message.find("is not valid"), std::string::npos)
            << sent.error().message;
    }
    // No folder is created under the runtime folder for a refused id.
    EXPECT_FALSE(std::filesystem::exists(runtime_.path() / "brivane"));
}

TEST_F(PushSocket, WithNobodyListeningTheLastMessageIsHeldForTheNextStart) {
    for (const char* text : {R"({"n":1})", R"({"n":2})"}) {
        auto sent = platform::sendPushMessage(kBundleId, text);
        ASSERT_TRUE(sent) << sent.error().message;
        // With no socket listening, each message is written to the held file, replacing the
        // previous one.
        EXPECT_EQ(*sent, std::string(kBundleId) +
                             " is not running: the message is held for its next start");
    }
    const auto held = *PushMessagingClient::heldMessagePathFor(kBundleId);
    EXPECT_EQ(modeOf(held), 0600u);
    // The client is pointed at the held file and set listening, so that at launch it takes the
    // last held message, n=2, for the background callback and removes the file.
    client().setHeldMessagePath(held);
    client().listenOn(PushMessagingClient::socketPathFor(kBundleId));
    appDelegate_->didFinishLaunchingWithOptions({}, [](const auto&) { return true; });
    settle();
    const auto back = exec("onBackgroundMessage");
    EXPECT_EQ(answers(back), Answers{R"(1 {"n":2} keep)"});
    EXPECT_FALSE(std::filesystem::exists(held));
    EXPECT_FALSE(client().takeHeldMessage());
}

TEST_F(PushSocket, WithoutARuntimeFolderRegistrationFailsWithTheReason) {
    // Listening with no path reproduces an unset runtime folder. Permission then fails with status
    // 9 and the reason.
    client().listenOn(std::nullopt);
    client().configure();
    const auto id = exec("requestPermission");
    EXPECT_EQ(
        answers(id),
        Answers{R"(9 "Push messages cannot reach the application: XDG_RUNTIME_DIR is not set")"});
}

}  // namespace
}  // namespace brv::test
