#pragma once
// The push-messaging client. A desktop has no vendor push service, so this is a local one: the
// application's registration token is made once and kept in its home (mode 0600), and messages
// arrive on a Unix socket in $XDG_RUNTIME_DIR, from processes of the same user only, sent with
// `brivane push BUNDLE-ID JSON` (sendPushMessage below). A message for an application that is not
// running is held (only the last one) and handed to its next start as the message it was started
// with. Tests hand messages in with receive().
//
// A message is one JSON object of at most kMaxMessageSize bytes. One with an "aps" dictionary is
// a notification (as a remote notification of the system); any other is a data message.
//
// Threads: every operation and every delegate call is on the main thread; the socket is served
// by a thread of the client's own, which hands each message to the main thread.
#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Result.h"

namespace brv::platform {

class PushMessagingClientDelegate {
public:
    virtual ~PushMessagingClientDelegate() = default;
    // A new registration token was made.
    virtual void didRefreshRegistrationToken(const std::string& token) = 0;
    // A data message arrived.
    virtual void didReceiveMessage(const boost::json::object& data) = 0;
    // A notification arrived for the application.
    virtual void didReceiveRemoteNotification(const boost::json::object& payload) = 0;
    // The answers to registerForRemoteNotifications().
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(
        const std::vector<std::uint8_t>& deviceToken) = 0;
    virtual void didFailToRegisterForRemoteNotificationsWithError(const Error& error) = 0;
};

class PushMessagingClient {
public:
    static constexpr std::size_t kMaxMessageSize = 64 * 1024;

    // state: the file that keeps the tokens and topics. Until listenOn(), only receive() feeds
    // the client.
    explicit PushMessagingClient(std::filesystem::path state);
    ~PushMessagingClient();
    PushMessagingClient(const PushMessagingClient&) = delete;
    PushMessagingClient& operator=(const PushMessagingClient&) = delete;

    // The socket and the held message of a bundle: in $XDG_RUNTIME_DIR/brivane, none when the
    // variable is not set.
    static std::optional<std::filesystem::path> socketPathFor(std::string_view bundleId);
    static std::optional<std::filesystem::path> heldMessagePathFor(std::string_view bundleId);

    // Not owned; the delegate resigns (setDelegate(nullptr)) before it goes.
    void setDelegate(PushMessagingClientDelegate* delegate) { delegate_ = delegate; }
    PushMessagingClientDelegate* delegate() const { return delegate_; }

    // Before configure(): the socket senders reach the application on; none when there is no
    // place for one (registration then fails with the reason).
    void listenOn(std::optional<std::filesystem::path> socket);
    // Before takeHeldMessage(): where a message for this application waits while it is not
    // running.
    void setHeldMessagePath(std::optional<std::filesystem::path> path) {
        heldMessage_ = std::move(path);
    }

    // At launch, once: reads the kept tokens or makes new ones (the delegate hears of a new
    // registration token on a later turn), and starts listening on the socket.
    void configure();
    bool configured() const { return configured_; }

    // The registration token, and the device token of the push service; none before configure().
    std::optional<std::string> fcmToken() const;
    std::optional<std::vector<std::uint8_t>> apnsToken() const;
    // Makes a new registration token, keeps it and tells the delegate.
    void refreshToken();

    // Topics are paths such as "/topics/news"; kept with the tokens.
    void subscribeToTopic(const std::string& topic);
    void unsubscribeFromTopic(const std::string& topic);
    const std::set<std::string>& topics() const { return topics_; }

    // Answered on a later turn through the delegate: the device token, or why messages cannot
    // reach the application (not configured, or the socket could not be opened).
    void registerForRemoteNotifications();

    // A message as a sender hands it in: to the delegate on a later turn.
    void receive(boost::json::object message);

    // The message held for this application's start, taken (removed); none when there is none
    // or the held file is not a regular file of this user.
    std::optional<boost::json::object> takeHeldMessage();

private:
    struct Listener;
    bool save() const;
    void makeTokens();

    std::filesystem::path state_;
    std::optional<std::filesystem::path> socket_;
    std::optional<std::filesystem::path> heldMessage_;
    PushMessagingClientDelegate* delegate_ = nullptr;
    bool configured_ = false;
    std::string token_;
    std::vector<std::uint8_t> deviceToken_;
    std::set<std::string> topics_;
    std::optional<Error> listenError_;
    std::unique_ptr<Listener> listener_;
    // Jobs queued for the main thread check this before they touch the client.
    std::shared_ptr<PushMessagingClient*> self_ = std::make_shared<PushMessagingClient*>(this);
};

// A message as it comes off the socket (everything the sender wrote before it ended its side): a
// JSON object of at most kMaxMessageSize bytes, or why not.
Result<boost::json::object> parsePushMessage(std::string_view text);

// The sender: hands the JSON text of a message to the running application of bundleId, or holds
// it for its next start when none runs. Answers what happened, in one line for the user.
Result<std::string> sendPushMessage(std::string_view bundleId, std::string_view json);

}  // namespace brv::platform
