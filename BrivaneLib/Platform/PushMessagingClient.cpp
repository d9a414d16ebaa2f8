#include "PushMessagingClient.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BundleIdentifier.h"
#include "GLibPtr.h"
#include "Log.h"
#include "MainQueue.h"

namespace brv::platform {
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// How long one connection may take to send its message.
constexpr auto kTransferTimeout = std::chrono::seconds(5);
// How long the sender waits for the answer: well beyond the time the application gives a
// connection, so that a message the application delivers is one its sender hears "ok" for.
constexpr auto kAnswerTimeout = kTransferTimeout * 3;
// Connections served at once; one more is refused at once, so that idle connections can neither
// hold up a sender nor make the application take without bound.
constexpr std::size_t kMaxConnections = 16;

// A file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string errnoText() {
    return std::strerror(errno);
}

// $XDG_RUNTIME_DIR/brivane/push-<hash of the bundle id><suffix>: short enough for a socket path,
// and apart for bundle ids that differ only in characters a file name cannot hold.
std::optional<fs::path> runtimePath(std::string_view bundleId, std::string_view suffix) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    GCharPtr digest(g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bundleId.data()), bundleId.size()));
    return fs::path(runtime) / "brivane" /
           ("push-" + std::string(digest.get()).substr(0, 24) + std::string(suffix));
}

// The folder of the runtime files: made when missing; refused unless it is a folder of this user
// that nobody else may enter.
Result<void> privateFolder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error{1, "cannot make " + dir.string() + ": " + errnoText()};
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        return Error{1, dir.string() + " is not a private folder of this user"};
    }
    return {};
}

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool connectTo(int fd, const sockaddr_un& address) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// Reads until the peer ends its side, at most `limit` + 1 bytes, within the timeout.
std::optional<std::string> readAll(int fd, std::size_t limit,
                                   std::chrono::milliseconds timeout = kTransferTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    char buffer[8192];
    while (text.size() <= limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        // A peer that answered and closed before reading all that was sent resets the connection
        // after its answer: the answer stands.
        if (n < 0) return errno == ECONNRESET && !text.empty() ? std::optional(text) : std::nullopt;
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The text written whole to a new file (mode 0600) that is then renamed into place.
bool writePrivateFile(const fs::path& path, std::string_view text) {
    const fs::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd.get()) != 0) return false;
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

// A JSON object of at most the size cap, or why not.
Result<json::object> parseMessage(std::string_view text) {
    if (text.size() > PushMessagingClient::kMaxMessageSize) {
        return Error{2, "the message is larger than " +
                            std::to_string(PushMessagingClient::kMaxMessageSize) + " bytes"};
    }
    boost::system::error_code ec;
    json::value value = json::parse(text, ec);
    if (ec || !value.is_object()) return Error{2, "the message is not a JSON object"};
    // A number beyond the range of a double reads as infinity, which JSON cannot write: the
    // message would not arrive as it was sent (nor be held readable).
    std::vector<const json::value*> open{&value};
    while (!open.empty()) {
        const json::value* v = open.back();
        open.pop_back();
        if (v->is_double() && !std::isfinite(v->get_double())) {
            return Error{2, "the message holds a number beyond the range of a double"};
        }
        if (v->is_array()) {
            for (const auto& item : v->get_array()) open.push_back(&item);
        } else if (v->is_object()) {
            for (const auto& item : v->get_object()) open.push_back(&item.value());
        }
    }
    return std::move(value.as_object());
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();  // the kernel always has randomness for getrandom
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = g_ascii_xdigit_value(text[i]);
        const int low = g_ascii_xdigit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return out;
}

}  // namespace

// The socket and the thread that serves it. Connections are served side by side, each with its
// own deadline: one that sends nothing holds up no other.
struct PushMessagingClient::Listener {
    Fd socket;
    fs::path path;
    Fd wake;      // closed to end the thread
    Fd wakeRead;  // the thread's end: readable (hung up) once `wake` is closed
    std::thread thread;

    ~Listener() {
        wake = Fd();
        if (thread.joinable()) thread.join();
        ::unlink(path.c_str());
    }

    struct Connection {
        Fd fd;
        std::string text;
        std::chrono::steady_clock::time_point deadline;
    };

    // The answer for a message read whole: "ok" once it is handed on. A message is handed to the
    // application only when its sender took the "ok": a sender that gave up meanwhile has been
    // told nothing was delivered, so nothing is.
    static void finish(int fd, const std::string& text,
                       const std::weak_ptr<PushMessagingClient*>& client) {
        auto message = parseMessage(text);
        if (!message) {
            logf("Push message refused: {}", message.error().message);
            answer(fd, "error: " + message.error().message + "\n");
            return;
        }
        if (!answer(fd, "ok\n")) {
            log("Push message dropped: its sender did not wait for the answer");
            return;
        }
        MainQueue::async([client, message = std::move(*message)]() mutable {
            if (auto self = client.lock()) (**self).receive(std::move(message));
        });
    }

    // Whole or not at all: an answer fits the empty socket buffer, so it never waits.
    static bool answer(int fd, std::string_view text) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n == static_cast<ssize_t>(text.size());
    }

    // Reads what has arrived; true when the connection is done with (answered or dropped).
    static bool readFrom(Connection& c, const std::weak_ptr<PushMessagingClient*>& client) {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(c.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;  // a reset: dropped
            if (n == 0) {
                finish(c.fd.get(), c.text, client);
                return true;
            }
            c.text.append(buffer, static_cast<std::size_t>(n));
            if (c.text.size() > kMaxMessageSize) {
                finish(c.fd.get(), c.text, client);  // refused for its size
                return true;
            }
        }
    }

    // A new connection: the peer must be this user; a connection beyond the bound is refused.
    static void admit(Fd fd, std::vector<Connection>& connections) {
        ucred peer{};
        socklen_t length = sizeof(peer);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            logf("Push message refused: it comes from another user (uid {})", peer.uid);
            answer(fd.get(), "error: refused: the sender is not this user\n");
            return;
        }
        if (connections.size() >= kMaxConnections) {
            log("Push message refused: too many connections at once");
            answer(fd.get(), "error: refused: the application is busy with other senders\n");
            return;
        }
        connections.push_back(
            {std::move(fd), {}, std::chrono::steady_clock::now() + kTransferTimeout});
    }

    static void serve(int listening, int wakeRead, std::weak_ptr<PushMessagingClient*> client) {
        using Clock = std::chrono::steady_clock;
        std::vector<Connection> connections;
        std::vector<pollfd> polled;
        for (;;) {
            polled.assign({{wakeRead, POLLIN, 0}, {listening, POLLIN, 0}});
            int timeout = -1;
            const auto now = Clock::now();
            for (const auto& c : connections) {
                polled.push_back({c.fd.get(), POLLIN, 0});
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
                const int wait = static_cast<int>(std::max<long long>(left, 0));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
            const int ready = ::poll(polled.data(), polled.size(), timeout);
            if (ready < 0 && errno != EINTR) return;
            if (ready < 0) continue;
            if (polled[0].revents != 0) return;  // the client goes
            const auto after = Clock::now();
            // From the last, so that erasing leaves the indices of those before alone.
            for (std::size_t i = connections.size(); i-- > 0;) {
                Connection& c = connections[i];
                bool done = polled[2 + i].revents != 0 && readFrom(c, client);
                // A sender that keeps sending slowly is held to its deadline all the same.
                if (!done && after >= c.deadline) {
                    answer(c.fd.get(), "error: the message did not arrive in time\n");
                    done = true;
                }
                if (done) connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (polled[1].revents & POLLIN) {
                Fd connection(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                if (connection) {
                    admit(std::move(connection), connections);
                } else if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the waiting connection stays queued for a later try.
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                } else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN &&
                           errno != EWOULDBLOCK) {
                    return;
                }
            } else if (polled[1].revents != 0) {
                return;  // the listening socket failed
            }
        }
    }
};

Result<json::object> parsePushMessage(std::string_view text) {
    return parseMessage(text);
}

PushMessagingClient::PushMessagingClient(fs::path state) : state_(std::move(state)) {}

void PushMessagingClient::listenOn(std::optional<fs::path> socket) {
    socket_ = std::move(socket);
    if (!socket_) listenError_ = Error{1, "XDG_RUNTIME_DIR is not set"};
}

PushMessagingClient::~PushMessagingClient() {
    // The serving thread ends before anything it may reach goes.
    listener_.reset();
}

std::optional<fs::path> PushMessagingClient::socketPathFor(std::string_view bundleId) {
    return runtimePath(bundleId, ".sock");
}

std::optional<fs::path> PushMessagingClient::heldMessagePathFor(std::string_view bundleId) {
    return runtimePath(bundleId, ".held.json");
}

void PushMessagingClient::makeTokens() {
    token_ = hex(randomBytes(32));
    deviceToken_ = randomBytes(32);
}

bool PushMessagingClient::save() const {
    json::array topics;
    for (const auto& topic : topics_) topics.emplace_back(topic);
    const json::object state{
        {"token", token_}, {"deviceToken", hex(deviceToken_)}, {"topics", std::move(topics)}};
    std::error_code ec;
    fs::create_directories(state_.parent_path(), ec);
    if (!writePrivateFile(state_, json::serialize(state))) {
        logf("Push: cannot write {}", state_.string());
        return false;
    }
    return true;
}

void PushMessagingClient::configure() {
    assertMainThread("PushMessagingClient::configure");
    if (configured_) return;
    configured_ = true;
    bool loaded = false;
    // Not a FIFO or a device: opened without waiting, and read only when it is a regular file.
    if (Fd fd(::open(state_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)); fd) {
        struct stat st {};
        const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
        auto text = regular ? readAll(fd.get(), kMaxMessageSize) : std::nullopt;
        boost::system::error_code ec;
        const json::value state = text ? json::parse(*text, ec) : json::value();
        const json::object* o = state.if_object();
        const json::value* token = o ? o->if_contains("token") : nullptr;
        const json::value* device = o ? o->if_contains("deviceToken") : nullptr;
        auto deviceBytes =
            device && device->is_string() ? unhex(device->get_string()) : std::nullopt;
        if (token && token->is_string() && !token->get_string().empty() && deviceBytes &&
            !deviceBytes->empty()) {
            token_ = std::string(token->get_string());
            deviceToken_ = std::move(*deviceBytes);
            if (const json::value* topics = o->if_contains("topics");
                topics && topics->is_array()) {
                for (const auto& topic : topics->get_array()) {
                    if (topic.is_string()) topics_.emplace(topic.get_string());
                }
            }
            loaded = true;
        } else {
            logf("Push: {} is unreadable; a new registration token is made", state_.string());
        }
    }
    if (!loaded) {
        makeTokens();
        save();
        MainQueue::async([weak = std::weak_ptr<PushMessagingClient*>(self_)] {
            auto self = weak.lock();
            if (self && (**self).delegate_) {
                (**self).delegate_->didRefreshRegistrationToken((**self).token_);
            }
        });
    }
    if (!socket_) {
        if (listenError_) {
            logf("Push messages cannot reach the application: {}", listenError_->message);
        }
        return;
    }
    // One listener per bundle: a second instance hands over to the first and never gets here.
    auto address = socketAddress(*socket_);
    if (!address) {
        listenError_ = Error{1, "the socket path is too long: " + socket_->string()};
    } else if (auto folder = privateFolder(socket_->parent_path()); !folder) {
        listenError_ = folder.error();
    } else {
        // Non-blocking: a connection gone between poll() and accept() does not stall the server.
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        auto bindTo = [&] {
            return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address),
                          sizeof(*address)) == 0;
        };
        bool bound = fd && bindTo();
        if (fd && !bound && errno == EADDRINUSE) {
            // Left by a run that ended without cleaning up, unless someone answers on it.
            Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (probe && !connectTo(probe.get(), *address)) {
                ::unlink(socket_->c_str());
                bound = bindTo();
            } else {
                errno = EADDRINUSE;
            }
        }
        if (!bound || ::chmod(socket_->c_str(), 0600) != 0 || ::listen(fd.get(), 8) != 0) {
            listenError_ = Error{1, "cannot listen on " + socket_->string() + ": " + errnoText()};
        } else {
            int wake[2];
            if (::pipe2(wake, O_CLOEXEC) != 0) {
                listenError_ =
                    Error{1, "cannot listen on " + socket_->string() + ": " + errnoText()};
                ::unlink(socket_->c_str());
            } else {
                listener_ = std::make_unique<Listener>();
                listener_->path = *socket_;
                listener_->socket = std::move(fd);
                listener_->wakeRead = Fd(wake[0]);
                listener_->wake = Fd(wake[1]);
                listener_->thread = std::thread(&Listener::serve, listener_->socket.get(), wake[0],
                                                std::weak_ptr<PushMessagingClient*>(self_));
            }
        }
    }
    if (listenError_) logf("Push messages cannot reach the application: {}", listenError_->message);
}

std::optional<std::string> PushMessagingClient::fcmToken() const {
    if (token_.empty()) return std::nullopt;
    return token_;
}

std::optional<std::vector<std::uint8_t>> PushMessagingClient::apnsToken() const {
    if (deviceToken_.empty()) return std::nullopt;
    return deviceToken_;
}

void PushMessagingClient::refreshToken() {
    assertMainThread("PushMessagingClient::refreshToken");
    makeTokens();
    save();
    if (delegate_) delegate_->didRefreshRegistrationToken(token_);
}

void PushMessagingClient::subscribeToTopic(const std::string& topic) {
    if (topics_.insert(topic).second && configured_) save();
}

void PushMessagingClient::unsubscribeFromTopic(const std::string& topic) {
    if (topics_.erase(topic) > 0 && configured_) save();
}

void PushMessagingClient::registerForRemoteNotifications() {
    MainQueue::async([weak = std::weak_ptr<PushMessagingClient*>(self_)] {
        auto self = weak.lock();
        if (!self || !(**self).delegate_) return;
        PushMessagingClient& client = **self;
        if (!client.configured_) {
            client.delegate_->didFailToRegisterForRemoteNotificationsWithError(
                Error{1, "Push messages cannot reach the application: the client is not set up"});
        } else if (client.listenError_) {
            client.delegate_->didFailToRegisterForRemoteNotificationsWithError(Error{
                client.listenError_->code,
                "Push messages cannot reach the application: " + client.listenError_->message});
        } else {
            client.delegate_->didRegisterForRemoteNotificationsWithDeviceToken(client.deviceToken_);
        }
    });
}

void PushMessagingClient::receive(json::object message) {
    MainQueue::async(
        [weak = std::weak_ptr<PushMessagingClient*>(self_), message = std::move(message)] {
            auto self = weak.lock();
            if (!self) return;
            PushMessagingClientDelegate* delegate = (**self).delegate_;
            if (!delegate) {
                log("Push message dropped: the application does not receive push messages");
                return;
            }
            const json::value* aps = message.if_contains("aps");
            if (aps && aps->is_object()) {
                delegate->didReceiveRemoteNotification(message);
            } else {
                delegate->didReceiveMessage(message);
            }
        });
}

std::optional<json::object> PushMessagingClient::takeHeldMessage() {
    if (!heldMessage_) return std::nullopt;
    Fd fd(::open(heldMessage_->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    ::unlink(heldMessage_->c_str());  // delivered once, whatever it holds
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        static_cast<std::size_t>(st.st_size) > kMaxMessageSize) {
        log("Push: the held message is not a file of this user; ignored");
        return std::nullopt;
    }
    auto text = readAll(fd.get(), kMaxMessageSize);
    auto message = text ? parseMessage(*text) : Result<json::object>(Error{2, "unreadable"});
    if (!message) return std::nullopt;
    return std::move(*message);
}

Result<std::string> sendPushMessage(std::string_view bundleId, std::string_view text) {
    // Only an id a bundle can have: a message is never held for one that no app will start as.
    if (auto valid = checkBundleIdentifier(bundleId); !valid) return valid.error();
    auto message = parseMessage(text);
    if (!message) return message.error();
    auto socket = PushMessagingClient::socketPathFor(bundleId);
    auto held = PushMessagingClient::heldMessagePathFor(bundleId);
    if (!socket || !held) return Error{1, "XDG_RUNTIME_DIR is not set"};
    auto address = socketAddress(*socket);
    if (!address) return Error{1, "the socket path is too long: " + socket->string()};
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Error{1, "cannot make a socket: " + errnoText()};
    if (!connectTo(fd.get(), *address)) {
        if (errno != ENOENT && errno != ECONNREFUSED) {
            return Error{1, "cannot reach " + socket->string() + ": " + errnoText()};
        }
        // Nobody listens: held for the application's next start (only the last message).
        if (auto folder = privateFolder(held->parent_path()); !folder) return folder.error();
        if (!writePrivateFile(*held, json::serialize(*message))) {
            return Error{1, "cannot write " + held->string() + ": " + errnoText()};
        }
        return std::string(bundleId) + " is not running: the message is held for its next start";
    }
    const std::string body = json::serialize(*message);
    if (!writeAll(fd.get(), body) || ::shutdown(fd.get(), SHUT_WR) != 0) {
        return Error{1, "the application did not take the message: " + errnoText()};
    }
    auto reply = readAll(fd.get(), 4096, kAnswerTimeout);
    if (!reply) return Error{1, "the application did not answer"};
    while (!reply->empty() && (reply->back() == '\n' || reply->back() == '\r')) reply->pop_back();
    if (*reply != "ok") return Error{3, reply->empty() ? "the application refused it" : *reply};
    return "Delivered to " + std::string(bundleId);
}

}  // namespace brv::platform
