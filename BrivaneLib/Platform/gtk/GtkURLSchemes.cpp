#include "GtkURLSchemes.h"

#include <glib-object.h>

#include <cctype>
#include <set>

#include "../MainQueue.h"
#include "../Platform.h"
#include "../ThreadPool.h"
#include "GObjectPtr.h"

namespace {

struct BrvSourceStream {
    GInputStream parent_instance;
    std::shared_ptr<brv::platform::ByteSource>* source;
};
struct BrvSourceStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BrvSourceStream, brv_source_stream, G_TYPE_INPUT_STREAM)

gssize brv_source_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                              GError** error) {
    auto* self = reinterpret_cast<BrvSourceStream*>(stream);
    if (!self->source || !*self->source) return 0;
    const ssize_t n = (*self->source)->read({static_cast<std::uint8_t*>(buffer), count});
    if (n < 0) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "read failed");
        return -1;
    }
    return n;
}

gboolean brv_source_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = reinterpret_cast<BrvSourceStream*>(stream);
    if (self->source) self->source->reset();
    return TRUE;
}

void brv_source_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<BrvSourceStream*>(object);
    delete self->source;
    self->source = nullptr;
    G_OBJECT_CLASS(brv_source_stream_parent_class)->finalize(object);
}

void brv_source_stream_class_init(BrvSourceStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = brv_source_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = brv_source_stream_close;
    G_OBJECT_CLASS(klass)->finalize = brv_source_stream_finalize;
}

void brv_source_stream_init(BrvSourceStream* self) {
    self->source = nullptr;
}

constexpr const char* kOwnerKey = "brv-platform-web-view";

}  // namespace

namespace brv::platform::gtk {

GInputStream* byteSourceInputStream(std::shared_ptr<ByteSource> source) {
    auto* stream =
        static_cast<BrvSourceStream*>(g_object_new(brv_source_stream_get_type(), nullptr));
    stream->source = new std::shared_ptr<ByteSource>(std::move(source));
    return G_INPUT_STREAM(stream);
}

void tagWebView(WebKitWebView* view, const WebView* owner) {
    g_object_set_data(G_OBJECT(view), kOwnerKey, const_cast<WebView*>(owner));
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
    static std::set<std::string> registered;
    if (!registered.insert(scheme).second) return;
    WebKitWebContext* context = webkit_web_context_get_default();
    // Only local pages (the bundle's) may load it at all; the handler checks the rest.
    webkit_security_manager_register_uri_scheme_as_local(
        webkit_web_context_get_security_manager(context), scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        [](WebKitURISchemeRequest* raw, gpointer) {
            URLSchemeRequest request;
            request.url = webkit_uri_scheme_request_get_uri(raw);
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
            if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(raw)) {
                request.webView =
                    static_cast<const WebView*>(g_object_get_data(G_OBJECT(view), kOwnerKey));
                if (const char* uri = webkit_web_view_get_uri(view)) request.pageURL = uri;
            }
            auto held = GObjectPtr<WebKitURISchemeRequest>::ref(raw);
            ThreadPool::shared().submit([request = std::move(request), held]() mutable {
                auto answer = std::make_shared<URLSchemeResponse>(shared().loadURLScheme(request));
                MainQueue::async([held = std::move(held), answer] { finish(held.get(), *answer); });
            });
        },
        nullptr, nullptr);
}

}  // namespace brv::platform::gtk
