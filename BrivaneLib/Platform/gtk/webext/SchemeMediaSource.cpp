/*
 * Registers a GStreamer source element, brvschemesrc, that reads media for the application's URL
 * schemes by asking the view to open the URL and then reading the returned file descriptor.
 * Starting is asynchronous: brv_scheme_src_start bumps a generation and hands a Pending request to
 * the main thread. There requestOpen sends the open message through the process's only page,
 * opened decodes the reply, and finishOpen stores the file in the shared OpenState and completes
 * the start. Streaming-thread reads go through openFile, which waits on the condition variable for
 * that answer, then pread at the requested offset. Stopping closes the file and bumps the
 * generation so that a late answer is discarded.
 */
#include "SchemeMediaSource.h"
#include "../../GLibPtr.h"

#include <gio/gunixfdlist.h>
#include <gst/base/gstbasesrc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long reading waits for the application's answer before giving up.
constexpr auto kOpenTimeout = 30s;
// Default block size of 256 KiB per read request.
constexpr guint kBlockSize = 256 * 1024;

std::vector<std::string> gSchemes;
// Points into the strings of gSchemes, which are set once and not changed afterwards, so the
// pointers stay valid.
std::vector<const gchar*> gProtocols;  // gSchemes' texts, null-terminated
// Filled by the page-created handler and trimmed by each page's weak reference.
std::vector<WebKitWebPage*> gPages;    // live pages of this process (weak)

// Shared between the streaming thread and the main thread; every field is read and written under
// mutex. fd stays -1 until a current answer brings a file.
struct OpenState {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;  // one per start; a late answer of an earlier one is dropped
    bool answered = false;
    int fd = -1;
    guint64 size = 0;
    std::string uri;
};

struct BrvSchemeSrc {
    GstBaseSrc parent;
    // Held by pointer and made with new in init, since GObject allocates the instance without
    // running C++ constructors for the mutex and condition variable.
    OpenState* state;
};
struct BrvSchemeSrcClass {
    GstBaseSrcClass parent_class;
};

void brv_scheme_src_uri_handler_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(BrvSchemeSrc, brv_scheme_src, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER,
                                              brv_scheme_src_uri_handler_init))

GstStaticPadTemplate gSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// The element, base source and URI handler pointers all name the same instance, so one cast serves
// all of them.
OpenState& state(gpointer src) {
    return *reinterpret_cast<BrvSchemeSrc*>(src)->state;
}

// The caller holds the mutex. Clearing answered makes the next openFile wait for a new answer.
void closeLocked(OpenState& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.answered = false;
    s.size = 0;
}

// One open request in flight: it holds the reference that start took on the source, released by
// finishOpen, and the generation it was made for.
struct Pending {
    BrvSchemeSrc* src;  // a reference
    std::uint64_t generation;
};

// Takes the answer to an open request (fd: the open file or -1) and completes the start, on the
// web process's main thread. Consumes the request.
void finishOpen(Pending* pending, int fd, guint64 size, const std::string& why) {
    BrvSchemeSrc* src = pending->src;
    bool current = false;
    {
        OpenState& s = state(src);
        std::lock_guard lock(s.mutex);
        // A request is current only if no start or stop happened since it was made. For example,
        // start (generation 1), then stop (2), then the reply for 1 arrives: it is not current,
        // its file is closed below and the start is not completed.
        current = s.generation == pending->generation;
        if (current) {
            // The file moves into the state and the local becomes -1, so the close below only hits
            // an answer that was dropped.
            s.fd = std::exchange(fd, -1);
            s.size = size;
            s.answered = true;
        }
        s.changed.notify_all();
    }
    if (fd >= 0) ::close(fd);  // a stopped start's late answer
    // A current answer with no file posts an element error with the reason as debug text and fails
    // the asynchronous start.
    if (current) {
        if (state(src).fd >= 0) {
            gst_base_src_start_complete(GST_BASE_SRC(src), GST_FLOW_OK);
        } else {
            GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Could not open the media"),
                              ("%s", why.c_str()));
            gst_base_src_start_complete(GST_BASE_SRC(src), GST_FLOW_ERROR);
        }
    }
    // Drops the reference taken in brv_scheme_src_start, on every path.
    gst_object_unref(src);
    delete pending;
}

void opened(GObject* page, GAsyncResult* result, gpointer data) {
    brv::platform::GErrorPtr error;
    brv::platform::GObjectPtr<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(
        WEBKIT_WEB_PAGE(page), result, brv::platform::out(error)));
    int status = 0;
    gint64 size = 0;
    int fd = -1;
    if (reply) {
        GVariant* parameters = webkit_user_message_get_parameters(reply.get());
        // Parameters of another shape leave status 0, which is reported as "status 0".
        if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ix)"))) {
            g_variant_get(parameters, "(ix)", &status, &size);
        }
        GUnixFDList* fds = webkit_user_message_get_fd_list(reply.get());
        // A file is taken only for status 200, a size that is not negative and exactly one
        // descriptor; g_unix_fd_list_get returns a duplicate that finishOpen owns from here.
        if (status == 200 && size >= 0 && fds && g_unix_fd_list_get_length(fds) == 1) {
            fd = g_unix_fd_list_get(fds, 0, nullptr);
        }
    }
    // The reason matters only when fd is -1: the transport error if there was one, else the status
    // (for example "status 404"), else "no answer".
    const std::string why = error   ? std::string(error->message)
                            : reply ? "status " + std::to_string(status)
                                    : std::string("no answer");
    finishOpen(static_cast<Pending*>(data), fd, static_cast<guint64>(size), why);
}

// Sends the open request from the main thread, where WebKit's API lives.
gboolean requestOpen(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    // With zero pages, or two or more, the start fails at once with this reason.
    if (gPages.size() != 1) {
        // No page to ask through, or several that could each have played it: refuse.
        finishOpen(pending, -1, 0, "no single page in this process to ask through");
        return G_SOURCE_REMOVE;
    }
    std::string uri;
    {
        OpenState& s = state(pending->src);
        std::lock_guard lock(s.mutex);
        uri = s.uri;
    }
    WebKitUserMessage* message =
        webkit_user_message_new(brv::webext::kOpenMessage, g_variant_new("(s)", uri.c_str()));
    // The reply arrives in opened on this main context, with pending as its data.
    webkit_web_page_send_message_to_view(gPages.front(), message, nullptr, opened, pending);
    return G_SOURCE_REMOVE;
}

gboolean brv_scheme_src_start(GstBaseSrc* base) {
    OpenState& s = state(base);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(s.mutex);
        // Any file from an earlier start is closed before the new request.
        closeLocked(s);
        generation = ++s.generation;
        // An empty URI fails the start at once; the generation has still advanced, so any earlier
        // reply is ignored.
        if (s.uri.empty()) return FALSE;
    }
    // Answered later: the source starts asynchronously (gst_base_src_start_complete).
    g_main_context_invoke(
        nullptr, requestOpen,
        new Pending{static_cast<BrvSchemeSrc*>(gst_object_ref(base)), generation});
    // TRUE means only that the start is pending; g_main_context_invoke runs requestOpen right away
    // when called on the thread owning the default context, otherwise on its next iteration.
    return TRUE;
}

gboolean brv_scheme_src_stop(GstBaseSrc* base) {
    OpenState& s = state(base);
    std::lock_guard lock(s.mutex);
    closeLocked(s);
    // Advancing the generation turns any answer still on its way into a stale one, which
    // finishOpen discards.
    ++s.generation;
    s.changed.notify_all();
    return TRUE;
}

// Waits for the answer (never on the main thread, which delivers it). -1 when there is none.
int openFile(GstBaseSrc* base, guint64* size) {
    OpenState& s = state(base);
    std::unique_lock lock(s.mutex);
    // The main thread never waits, since the answer has to come through its own loop; it gets
    // whatever is there, -1 before the answer.
    if (!s.answered && !g_main_context_is_owner(g_main_context_default())) {
        // After 30 s with no answer it gives up and returns the current fd, which is then -1.
        s.changed.wait_for(lock, kOpenTimeout, [&] { return s.answered; });
    }
    if (size) *size = s.size;
    return s.fd;
}

gboolean brv_scheme_src_get_size(GstBaseSrc* base, guint64* size) {
    // A size is reported only once a file is open; it is the size from the application's reply,
    // not one measured on the file.
    return openFile(base, size) >= 0;
}

gboolean brv_scheme_src_is_seekable(GstBaseSrc*) {
    return TRUE;
}

// The scheduling query is asked before the source has started (by typefind, on the thread that
// changes the state, often the main one). The default answer would start the source and wait for
// the application's reply there, which the main thread itself has to deliver. The answer is
// known anyway: an open file is random access.
gboolean brv_scheme_src_query(GstBaseSrc* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_SCHEDULING) {
        // Seekable, at least one byte per request, no upper bound and no alignment; both push and
        // pull work because every read is a pread at an explicit offset.
        gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PULL);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(brv_scheme_src_parent_class)->query(base, query);
}

GstFlowReturn brv_scheme_src_fill(GstBaseSrc* base, guint64 offset, guint length,
                                  GstBuffer* buffer) {
    guint64 size = 0;
    const int fd = openFile(base, &size);
    if (fd < 0) return GST_FLOW_ERROR;
    // Offsets at or past the reported size end the stream without touching the file.
    if (offset >= size) return GST_FLOW_EOS;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_FLOW_ERROR;
    // Reads at most what was asked, what the buffer holds and what is left: with size 1000, offset
    // 900 and a 256 KiB request, 100 bytes.
    const auto want = static_cast<size_t>(std::min<guint64>({length, map.size, size - offset}));
    ssize_t n;
    do {
        // pread reads at the given offset without moving a shared file position, so no seek state
        // is kept; it is retried when a signal interrupts it.
        n = ::pread(fd, map.data, want, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    gst_buffer_unmap(buffer, &map);
    if (n < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, (nullptr), ("%s", g_strerror(errno)));
        return GST_FLOW_ERROR;
    }
    // Zero bytes means the file is shorter than the reported size, and is treated as end of
    // stream.
    if (n == 0) return GST_FLOW_EOS;
    // The buffer is shrunk to the bytes actually read and labelled with their byte range.
    gst_buffer_resize(buffer, 0, n);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + static_cast<guint64>(n);
    return GST_FLOW_OK;
}

void brv_scheme_src_finalize(GObject* object) {
    auto* src = reinterpret_cast<BrvSchemeSrc*>(object);
    {
        std::lock_guard lock(src->state->mutex);
        // The file is closed under the lock before the state is freed.
        closeLocked(*src->state);
    }
    delete src->state;
    src->state = nullptr;
    G_OBJECT_CLASS(brv_scheme_src_parent_class)->finalize(object);
}

void brv_scheme_src_class_init(BrvSchemeSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize =
        brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_finalize>);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &gSrcTemplate);
    gst_element_class_set_static_metadata(element, "Application scheme source", "Source/File",
                                          "Reads media of the application's URL schemes",
                                          "Brivane");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    // Each virtual function is wrapped by guardedCallback, so an exception stops at the error
    // boundary instead of unwinding into GStreamer.
    base->start = brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_start>);
    base->stop = brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_stop>);
    base->get_size =
        brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_get_size>);
    base->is_seekable =
        brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_is_seekable>);
    base->query = brv::platform::guardedCallback(brv::platform::callable<&brv_scheme_src_query>);
    // A read that fails by an exception is an error of the stream, not a block of data.
    base->fill = [](GstBaseSrc* src, guint64 offset, guint length, GstBuffer* buffer) noexcept {
        return brv::platform::guarded(
                   "The media source's read",
                   [&] { return std::optional(brv_scheme_src_fill(src, offset, length, buffer)); })
            .value_or(GST_FLOW_ERROR);
    };
}

void brv_scheme_src_init(BrvSchemeSrc* src) {
    src->state = new OpenState;
    // Asynchronous start: start returns before the application answers, and
    // gst_base_src_start_complete finishes it.
    gst_base_src_set_async(GST_BASE_SRC(src), TRUE);
    gst_base_src_set_blocksize(GST_BASE_SRC(src), kBlockSize);
}

GstURIType uriType(GType) {
    return GST_URI_SRC;
}
const gchar* const* uriProtocols(GType) {
    // The null-terminated list built at registration.
    return gProtocols.data();
}

gchar* getUri(GstURIHandler* handler) {
    OpenState& s = state(handler);
    std::lock_guard lock(s.mutex);
    return s.uri.empty() ? nullptr : g_strdup(s.uri.c_str());
}

gboolean setUri(GstURIHandler* handler, const gchar* uri, GError** error) {
    // The URI may change only in NULL or READY, before a start has read it.
    if (GST_STATE(handler) != GST_STATE_NULL && GST_STATE(handler) != GST_STATE_READY) {
        g_set_error_literal(error, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE,
                            "The URL cannot change while the source runs");
        return FALSE;
    }
    OpenState& s = state(handler);
    std::lock_guard lock(s.mutex);
    // A null URI clears it, and a later start then fails.
    s.uri = uri ? uri : "";
    return TRUE;
}

void brv_scheme_src_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = brv::platform::guardedCallback(brv::platform::callable<&uriType>);
    handler->get_protocols = brv::platform::guardedCallback(brv::platform::callable<&uriProtocols>);
    handler->get_uri = brv::platform::guardedCallback(brv::platform::callable<&getUri>);
    handler->set_uri = brv::platform::guardedCallback(brv::platform::callable<&setUri>);
}

}  // namespace

namespace brv::webext {

bool registerSchemeMediaSource(const std::vector<std::string>& schemes,
                               WebKitWebProcessExtension* extension) {
    // Registers at most once per process; an empty scheme list is refused.
    if (!gSchemes.empty() || schemes.empty()) return false;
    gSchemes = schemes;
    for (const auto& scheme : gSchemes) gProtocols.push_back(scheme.c_str());
    gProtocols.push_back(nullptr);
    g_signal_connect(extension, "page-created",
                     G_CALLBACK(brv::platform::guardedCallback(
                         [](WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
                             // Every page is tracked and removed again by its weak reference when
                             // finalized, so requestOpen can tell whether there is exactly one.
                             gPages.push_back(page);
                             g_object_weak_ref(
                                 G_OBJECT(page),
                                 [](gpointer, GObject* gone) {
                                     std::erase(gPages, reinterpret_cast<WebKitWebPage*>(gone));
                                 },
                                 nullptr);
                         })),
                     nullptr);
    // Primary rank, with no plugin, makes this the preferred element for URIs of these schemes.
    return gst_element_register(nullptr, "brvschemesrc", GST_RANK_PRIMARY,
                                brv_scheme_src_get_type());
}

}  // namespace brv::webext
