#include "GtkURLSchemes.h"

#include <filesystem>

#include <gio/gunixfdlist.h>
#include <glib-object.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "../MainQueue.h"
#include "../Platform.h"
#include "../ThreadPool.h"
#include "GObjectPtr.h"

namespace {

// The body of a response, read ahead of its reader. WebKit reads a scheme's stream with
// read_async in small pieces; served from a thread each, every piece would cost a thread hop.
// Here one pool job at a time reads the source in large pieces into a bounded buffer, and a
// read is answered from the buffer at once (or, when the buffer is empty, by the job as soon as
// its next piece is in), so the source is never more than kReadAheadLimit ahead of the reader.
constexpr std::size_t kReadAheadPiece = 256 * 1024;
constexpr std::size_t kReadAheadLimit = 1024 * 1024;

struct ReadAhead {
    std::mutex mutex;
    std::condition_variable arrived;                    // a piece came in, or the end or an error
    std::shared_ptr<brv::platform::ByteSource> source;  // reset when closed
    std::deque<std::vector<std::uint8_t>> pieces;
    std::size_t frontOffset = 0;  // bytes of pieces.front() already handed out
    std::size_t buffered = 0;     // bytes in pieces not yet handed out
    bool readerRunning = false;
    bool ended = false;
    bool failed = false;
    // A read_async waiting for the next piece.
    GTask* waiting = nullptr;
    std::uint8_t* waitingBuffer = nullptr;
    std::size_t waitingCount = 0;

    // Copies up to count buffered bytes out (under the lock).
    std::size_t take(std::uint8_t* out, std::size_t count) {
        std::size_t done = 0;
        while (done < count && !pieces.empty()) {
            auto& front = pieces.front();
            const std::size_t n = std::min(count - done, front.size() - frontOffset);
            std::memcpy(out + done, front.data() + frontOffset, n);
            done += n;
            frontOffset += n;
            if (frontOffset == front.size()) {
                pieces.pop_front();
                frontOffset = 0;
            }
        }
        buffered -= done;
        return done;
    }
    bool wantsMore() const { return source && !ended && !failed && buffered < kReadAheadLimit; }
};

// Answers a read and lets go of the task's reference.
void completeRead(GTask* task, gssize n) {
    const brv::platform::GObjectPtr<GTask> owned(task);
    if (n < 0) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed");
    } else {
        g_task_return_int(task, n);
    }
}

// Under the lock: starts the reader job unless it runs or the buffer is full.
void startReader(const std::shared_ptr<ReadAhead>& state) {
    if (state->readerRunning || !state->wantsMore()) return;
    state->readerRunning = true;
    brv::platform::ThreadPool::shared().submit([state] {
        std::unique_lock lock(state->mutex);
        while (state->wantsMore()) {
            auto source = state->source;
            lock.unlock();
            std::vector<std::uint8_t> piece(kReadAheadPiece);
            // A source that fails by an exception fails the body, as a failed read does.
            const ssize_t n =
                brv::platform::guarded("A response body's source", [&] {
                    return std::optional<ssize_t>(source->read({piece.data(), piece.size()}));
                }).value_or(-1);
            lock.lock();
            if (!state->source) break;  // closed meanwhile
            if (n < 0) {
                state->failed = true;
            } else if (n == 0) {
                state->ended = true;
            } else {
                piece.resize(static_cast<std::size_t>(n));
                state->buffered += piece.size();
                state->pieces.push_back(std::move(piece));
            }
            state->arrived.notify_all();
            if (GTask* task = std::exchange(state->waiting, nullptr)) {
                const gssize answer = state->failed && state->buffered == 0
                                          ? -1
                                          : static_cast<gssize>(state->take(state->waitingBuffer,
                                                                            state->waitingCount));
                lock.unlock();
                completeRead(task, answer);  // back on the task's own main context
                lock.lock();
            }
        }
        state->readerRunning = false;
        state->arrived.notify_all();
    });
}

struct BrvSourceStream {
    GInputStream parent_instance;
    std::shared_ptr<ReadAhead>* state;
};
struct BrvSourceStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BrvSourceStream, brv_source_stream, G_TYPE_INPUT_STREAM)

std::shared_ptr<ReadAhead>& stateOf(GInputStream* stream) {
    return *reinterpret_cast<BrvSourceStream*>(stream)->state;
}

gssize brv_source_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                              GError** error) {
    auto& state = stateOf(stream);
    std::unique_lock lock(state->mutex);
    startReader(state);
    state->arrived.wait(lock, [&] {
        return state->buffered > 0 || !state->readerRunning || state->ended || state->failed;
    });
    if (state->buffered == 0 && state->failed) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed");
        return -1;
    }
    return static_cast<gssize>(state->take(static_cast<std::uint8_t*>(buffer), count));
}

void brv_source_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                                  GCancellable* cancellable, GAsyncReadyCallback callback,
                                  gpointer data) {
    GTask* task = g_task_new(stream, cancellable, callback, data);
    g_task_set_priority(task, priority);
    if (g_task_return_error_if_cancelled(task)) {
        const brv::platform::GObjectPtr<GTask> done(task);
        return;
    }
    auto& state = stateOf(stream);
    std::unique_lock lock(state->mutex);
    if (state->buffered > 0 || state->ended || state->failed || count == 0) {
        const gssize n =
            state->buffered == 0 && state->failed
                ? -1
                : static_cast<gssize>(state->take(static_cast<std::uint8_t*>(buffer), count));
        startReader(state);
        lock.unlock();
        completeRead(task, n);
        return;
    }
    state->waiting = task;
    state->waitingBuffer = static_cast<std::uint8_t*>(buffer);
    state->waitingCount = count;
    startReader(state);
}

gssize brv_source_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean brv_source_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto& state = stateOf(stream);
    std::lock_guard lock(state->mutex);
    state->source.reset();  // the reader job lets go of its copy when its piece is in
    state->pieces.clear();
    state->buffered = 0;
    return TRUE;
}

void brv_source_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<BrvSourceStream*>(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(brv_source_stream_parent_class)->finalize(object);
}

void brv_source_stream_class_init(BrvSourceStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn =
        brv::platform::guardedCallback(brv::platform::callable<&brv_source_stream_read>);
    G_INPUT_STREAM_CLASS(klass)->read_async =
        brv::platform::guardedCallback(brv::platform::callable<&brv_source_stream_read_async>);
    G_INPUT_STREAM_CLASS(klass)->read_finish =
        brv::platform::guardedCallback(brv::platform::callable<&brv_source_stream_read_finish>);
    G_INPUT_STREAM_CLASS(klass)->close_fn =
        brv::platform::guardedCallback(brv::platform::callable<&brv_source_stream_close>);
    G_OBJECT_CLASS(klass)->finalize =
        brv::platform::guardedCallback(brv::platform::callable<&brv_source_stream_finalize>);
}

void brv_source_stream_init(BrvSourceStream* self) {
    self->state = nullptr;
}

constexpr const char* kOwnerKey = "brv-platform-web-view";
// The web process extension's open request for a media element's URL (see webext/).
constexpr const char* kOpenMessage = "brivane.scheme.open";

std::mutex gSchemesMutex;
std::set<std::string> gSchemes;  // registered with WebKit

}  // namespace

namespace brv::platform::gtk {

GInputStream* byteSourceInputStream(std::shared_ptr<ByteSource> source) {
    auto* stream =
        static_cast<BrvSourceStream*>(g_object_new(brv_source_stream_get_type(), nullptr));
    stream->state = new std::shared_ptr<ReadAhead>(std::make_shared<ReadAhead>());
    (*stream->state)->source = std::move(source);
    return G_INPUT_STREAM(stream);
}

namespace {

URLSchemeRequest requestFrom(WebKitWebView* view, std::string url) {
    URLSchemeRequest request;
    request.url = std::move(url);
    if (view) {
        request.webView = static_cast<const WebView*>(g_object_get_data(G_OBJECT(view), kOwnerKey));
        if (const char* uri = webkit_web_view_get_uri(view)) request.pageURL = uri;
    }
    return request;
}

// A media element's source asks to open a URL of our schemes: it is loaded like any request of
// that web view, and a whole regular file is handed over open, for the web process to read.
gboolean openForMedia(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kOpenMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    const gchar* url = nullptr;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
        g_variant_get(parameters, "(&s)", &url);
    }
    auto held = GObjectPtr<WebKitUserMessage>::ref(message);
    URLSchemeRequest request = requestFrom(view, url ? url : "");
    ThreadPool::shared().submit([request = std::move(request), held]() mutable {
        int status = 400;
        std::int64_t size = -1;
        int fd = -1;
        if (!request.url.empty()) {
            const URLSchemeResponse answer = shared().loadURLScheme(request);
            status = answer.statusCode;
            const int open = answer.body ? answer.body->fileDescriptor() : -1;
            if (status == 200 && open >= 0 && answer.contentLength >= 0) {
                fd = ::dup(open);
                size = answer.contentLength;
            }
            if (status == 200 && fd < 0) status = 500;  // not a file it can hand over
        }
        MainQueue::async([held = std::move(held), status, size, fd] {
            GObjectPtr<GUnixFDList> fds;
            if (fd >= 0) {
                fds = GObjectPtr<GUnixFDList>(g_unix_fd_list_new_from_array(&fd, 1));  // takes fd
            }
            WebKitUserMessage* reply = webkit_user_message_new_with_fd_list(
                kOpenMessage, g_variant_new("(ix)", status, static_cast<gint64>(size)), fds.get());
            webkit_user_message_send_reply(held.get(), reply);
        });
    });
    return TRUE;
}

}  // namespace

void tagWebView(WebKitWebView* view, const WebView* owner) {
    g_object_set_data(G_OBJECT(view), kOwnerKey, const_cast<WebView*>(owner));
    g_signal_connect(view, "user-message-received",
                     G_CALLBACK(guardedCallback(callable<&openForMedia>)), nullptr);
}

void setUpWebProcessExtension() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string dir = BRIVANE_WEB_EXTENSION_DIR;
    std::error_code ec;
    if (const char* set = g_getenv("BRIVANE_WEB_EXTENSION_DIR")) {
        dir = set;
    } else if (auto program = std::filesystem::canonical("/proc/self/exe", ec); !ec) {
        // An installed (or unpacked) program: <prefix>/bin/brivane, <prefix>/lib/brivane/webext.
        auto installed = program.parent_path().parent_path() / "lib" / "brivane" / "webext";
        if (std::filesystem::is_directory(installed, ec)) dir = installed.string();
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_web_process_extensions_directory(context, dir.c_str());
    // Every web process starts with the schemes registered by then.
    g_signal_connect(context, "initialize-web-process-extensions",
                     G_CALLBACK(guardedCallback([](WebKitWebContext* c, gpointer) {
                         GVariantBuilder schemes;
                         g_variant_builder_init(&schemes, G_VARIANT_TYPE("as"));
                         {
                             std::lock_guard lock(gSchemesMutex);
                             for (const auto& s : gSchemes) {
                                 g_variant_builder_add(&schemes, "s", s.c_str());
                             }
                         }
                         webkit_web_context_set_web_process_extensions_initialization_user_data(
                             c, g_variant_new("(as)", &schemes));
                     })),
                     nullptr);
}

namespace {

void finish(WebKitURISchemeRequest* request, const URLSchemeResponse& answer) {
    GObjectPtr<GInputStream> stream(answer.body ? byteSourceInputStream(answer.body)
                                                : g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), answer.body ? answer.contentLength : 0));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.statusCode),
                                          nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void registerWebKitURLScheme(const std::string& scheme) {
    // WebKit takes a scheme once per context; the installed platform answers it.
    {
        std::lock_guard lock(gSchemesMutex);
        if (!gSchemes.insert(scheme).second) return;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    // Only local pages (the bundle's) may load it at all; the handler checks the rest.
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(context), scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), guardedCallback([](WebKitURISchemeRequest* raw, gpointer) {
            URLSchemeRequest request = requestFrom(webkit_uri_scheme_request_get_web_view(raw),
                                                   webkit_uri_scheme_request_get_uri(raw));
            if (const char* method = webkit_uri_scheme_request_get_http_method(raw)) {
                request.method = method;
            }
            if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw)) {
                soup_message_headers_foreach(
                    headers,
                    [](const char* name, const char* value, gpointer out) {
                        std::string key(name);
                        for (char& c : key)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        (*static_cast<std::map<std::string, std::string>*>(out))[key] = value;
                    },
                    &request.headers);
            }
            auto held = GObjectPtr<WebKitURISchemeRequest>::ref(raw);
            ThreadPool::shared().submit([request = std::move(request), held]() mutable {
                auto answer = std::make_shared<URLSchemeResponse>(shared().loadURLScheme(request));
                MainQueue::async([held = std::move(held), answer] { finish(held.get(), *answer); });
            });
        }),
        nullptr, nullptr);
}

}  // namespace brv::platform::gtk
