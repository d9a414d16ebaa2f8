#include "GtkWebView.h"

#include "GtkURLSchemes.h"
#include "PageChannelWire.h"

#include <gio/gunixfdlist.h>
#include <sys/random.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "../Log.h"
#include "../MainQueue.h"
#include "../Platform.h"
#include "EventGate.h"
#include "IterateUntil.h"

namespace brv::platform::gtk {
namespace {

std::chrono::milliseconds gEvaluationBound = GtkWebView::kDefaultEvaluationBound;
int gEvaluationDepth = 0;

// Codes of the failures the host tells apart, in the numbering its callers know.
constexpr long kTimedOut = -1001;
constexpr long kUnsupportedURL = -1002;
constexpr long kCannotFindHost = -1003;
constexpr long kCannotConnectToHost = -1004;
constexpr long kNotConnectedToInternet = -1009;
constexpr long kFileDoesNotExist = -1100;
constexpr long kServerCertificateUntrusted = -1202;
constexpr long kUnknown = -1;

// The code a failure is reported with. WebKit's policy errors (100 cannot show the type, 101 cannot
// show the URL, 103 restricted port) keep their numbers, which the host's callers share; a load
// interrupted by a policy change (102: a response that is not shown, a refused navigation) counts
// as cancelled like a load superseded by a new one.
long mapError(const GError* error, bool timedOut) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED:
                return timedOut ? kTimedOut : kWebErrorCancelled;
            case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
                return kFileDoesNotExist;
            case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
                return kUnsupportedURL;
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return kCannotConnectToHost;
            default:
                return kUnknown;
        }
    }
    if (error->domain == WEBKIT_POLICY_ERROR) {
        if (error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) {
            return kWebErrorCancelled;
        }
        return error->code;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED:
                return timedOut ? kTimedOut : kWebErrorCancelled;
            case G_IO_ERROR_NOT_FOUND:
                return kFileDoesNotExist;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return kCannotConnectToHost;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return kNotConnectedToInternet;
            case G_IO_ERROR_TIMED_OUT:
                return kTimedOut;
            case G_IO_ERROR_NOT_SUPPORTED:
                return kUnsupportedURL;
            default:
                return kUnknown;
        }
    }
    if (error->domain == G_RESOLVER_ERROR) return kCannotFindHost;
    if (error->domain == G_TLS_ERROR) return kServerCertificateUntrusted;
    return kUnknown;
}

NavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::FormResubmitted;
        default:
            return NavigationType::Other;
    }
}

// The value of an evaluation as text: strings as they are, numbers and booleans as script would
// print them (integers without a fraction), anything else (undefined, null, objects) empty.
std::string valueText(JSCValue* value) {
    if (jsc_value_is_string(value) || jsc_value_is_number(value)) {
        GCharPtr text(jsc_value_to_string(value));
        return text ? std::string(text.get()) : std::string();
    }
    if (jsc_value_is_boolean(value)) return jsc_value_to_boolean(value) ? "true" : "false";
    return {};
}

// The text of a page channel message's parameters "(ay)"; none when they are not that.
std::optional<std::string_view> messageText(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ay)"))) {
        return std::nullopt;
    }
    // The child shares the message's data, which lives as long as the message.
    GVariantPtr text(g_variant_get_child_value(parameters, 0));
    gsize size = 0;
    const void* data = g_variant_get_fixed_array(text.get(), &size, 1);
    return size ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

// The bytes of a memory file the page sent; none when it cannot be read.
ByteArray bytesOfFile(int fd) {
    const auto size = memoryFileSize(fd);
    if (!size) return nullptr;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(*size);
    return readMemoryFile(fd, bytes->data(), *size) ? bytes : nullptr;
}

// 128 random bits as hex, from the kernel's generator.
std::string randomToken() {
    unsigned char bytes[16] = {};
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

struct Wait {
    bool done = false;
    std::string result;
};

// Whether a file: URL lies outside the readable folder, as the rules below see it: the folder's
// own files are inside unless their URL escapes a slash, backslash, dot or NUL.
bool fileURLOutside(std::string_view url, const std::string& folderURL) {
    auto startsWithNoCase = [](std::string_view text, std::string_view prefix) {
        return text.size() >= prefix.size() &&
               g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
    };
    if (!startsWithNoCase(url, "file:")) return false;
    if (folderURL.empty() || !url.starts_with(folderURL)) return true;
    for (std::size_t at = url.find('%'); at != std::string_view::npos; at = url.find('%', at + 1)) {
        const std::string_view escape = url.substr(at, 3);
        for (std::string_view bad : {"%2f", "%2e", "%5c", "%00"}) {
            if (startsWithNoCase(escape, bad)) return true;
        }
    }
    return false;
}

// WebKit's content rules that keep file: loads from page content to one folder: every file:
// load is blocked, the folder's own files are let through, and an escaped slash, backslash, dot or
// NUL in a file: URL is blocked again, since the file loader decodes them after the rules matched.
// No folder (the empty text) lets no file: load through.
std::string fileAccessRules(const std::string& folderURL) {
    std::string prefix = "^";
    for (char c : folderURL) {
        if (c != '\0' && std::strchr(".*+?^$|()[]{}\\", c)) prefix += '\\';
        prefix += c;
    }
    auto rule = [](std::string filter, const char* action, bool caseSensitive = false) {
        return boost::json::object{
            {"trigger",
             {{"url-filter", std::move(filter)}, {"url-filter-is-case-sensitive", caseSensitive}}},
            {"action", {{"type", action}}}};
    };
    if (folderURL.empty())
        return boost::json::serialize(boost::json::array{rule("^file:", "block")});
    return boost::json::serialize(boost::json::array{
        rule("^file:", "block"),
        rule(prefix, "ignore-previous-rules", true),
        rule("^file:.*%2[fFeE]", "block"),
        rule("^file:.*%5[cC]", "block"),
        rule("^file:.*%00", "block"),
    });
}

}  // namespace

struct GtkWebView::Signals {
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
        // Decided later, possibly after an evaluation that is waiting right now.
        static_cast<GtkWebView*>(self)->deliver(
            [held = GObjectPtr<WebKitPolicyDecision>::ref(decision), type](GtkWebView& me) {
                me.decidePolicy(held, type);
            });
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        // Counted at once, not when the event passes the gate: an evaluation waiting right now
        // may get its answer from the new document before the host hears of the load.
        if (event == WEBKIT_LOAD_COMMITTED) me->documentCommitted();
        me->deliver([event](GtkWebView& view) { view.loadChanged(event); });
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                               gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        std::string url = uri ? uri : "";
        // Refusing a navigation cancels it silently.
        bool suppressed =
            error->domain == WEBKIT_POLICY_ERROR &&
            error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE &&
            !me->lastRefusedURL_.empty() && url == me->lastRefusedURL_;
        long code = mapError(error, me->timedOut_);
        std::string domain = g_quark_to_string(error->domain);
        std::string message = error->message ? error->message : "";
        me->deliver([url, code, domain, message, suppressed](GtkWebView& view) {
            view.loadFailed(url, code, domain, message, suppressed);
        });
        return TRUE;  // no WebKit error page: the host shows its own
    }

    // The long-press swallower: a press that stays within the allowed movement for the minimum
    // duration is claimed, which takes the whole touch sequence away from the page.
    static void pressBegan(GtkGestureDrag*, double, double, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        const auto& swallower = me->longPressSwallower();
        if (!swallower) return;
        const double ms =
            std::max(0.0, static_cast<double>(swallower->minimumPressDuration) * 1000.0);
        me->longPressTimer_ = SourceId(g_timeout_add(
            static_cast<guint>(ms), guardedCallback([](gpointer p) -> gboolean {
                auto* view = static_cast<GtkWebView*>(p);
                view->longPressTimer_.finished();
                if (view->longPress_) {
                    gtk_gesture_set_state(view->longPress_, GTK_EVENT_SEQUENCE_CLAIMED);
                }
                view->deliver([](GtkWebView& v) { v.longPressBegan(); });
                return G_SOURCE_REMOVE;
            }),
            me));
    }

    static void pressMoved(GtkGestureDrag*, double dx, double dy, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        const auto& swallower = me->longPressSwallower();
        if (!me->longPressTimer_ || !swallower) return;
        if (std::hypot(dx, dy) > swallower->allowableMovement) {
            me->longPressTimer_.reset();
            gtk_gesture_set_state(me->longPress_, GTK_EVENT_SEQUENCE_DENIED);
        }
    }

    static void pressEnded(GtkGesture*, GdkEventSequence*, gpointer self) {
        static_cast<GtkWebView*>(self)->longPressTimer_.reset();
    }

    // What the page posted through its message channel (see PageChannelWire.h), with its bytes.
    static gboolean userMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        if (g_strcmp0(webkit_user_message_get_name(message), kPostMessage) != 0) return FALSE;
        std::optional<std::string_view> text = messageText(message);
        if (!text || !me->hasMessageHandler()) return TRUE;
        // Only the post function of the top frame's own scripts puts the secret first.
        if (!text->starts_with(me->messageToken_)) {
            if (!me->strayMessageLogged_) {
                me->strayMessageLogged_ = true;
                log("GtkWebView: a message from outside the page's own scripts was dropped");
            }
            return TRUE;
        }
        std::vector<ByteArray> parts;
        GUnixFDList* fds = webkit_user_message_get_fd_list(message);
        const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
        for (int i = 0; i < count; ++i) {
            const int fd = g_unix_fd_list_get(fds, i, nullptr);
            // A part that cannot be read still holds its place: its argument comes as none.
            parts.push_back(fd >= 0 ? bytesOfFile(fd) : nullptr);
            if (fd >= 0) close(fd);
        }
        me->deliver([message = std::string(text->substr(me->messageToken_.size())),
                     from = me->document(), parts = std::move(parts)](GtkWebView& view) mutable {
            view.pageDidPostMessage(std::move(message), from, std::move(parts));
        });
        return TRUE;
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
        std::string why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                          : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                              ? "exceeded its memory limit"
                              : "terminated";
        logf("GtkWebView: the web process ended ({})", why);
        static_cast<GtkWebView*>(self)->deliver(
            [why = std::move(why)](GtkWebView& view) { view.webProcessTerminated(why); });
    }
};

GtkWebView::GtkWebView(Rect frame, WebKitNetworkSession* session, FileURLAccess fileAccess)
    : WebView(frame),
      view_(GObjectPtr<GtkWidget>::sink(
          GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr)))),
      widget_(*this),
      self_(std::make_shared<GtkWebView*>(this)) {
    tagWebView(webKitView(), this);
    WebKitSettings* settings = webkit_web_view_get_settings(webKitView());
    // Pages of the bundle are file: URLs and reach their neighbours (within the readable folder's
    // rules) and, in the app's own view, the network.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(
        settings, fileAccess == FileURLAccess::Universal);
    const char* inspector = std::getenv("BRIVANE_INSPECTOR");
    webkit_settings_set_enable_developer_extras(settings,
                                                inspector && std::strcmp(inspector, "1") == 0);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    viewSignals_.push_back(
        connectSignal(view_.get(), "decide-policy", callable<&Signals::decidePolicy>, this));
    viewSignals_.push_back(
        connectSignal(view_.get(), "load-changed", callable<&Signals::loadChanged>, this));
    viewSignals_.push_back(
        connectSignal(view_.get(), "load-failed", callable<&Signals::loadFailed>, this));
    viewSignals_.push_back(connectSignal(view_.get(), "web-process-terminated",
                                         callable<&Signals::webProcessTerminated>, this));
    viewSignals_.push_back(
        connectSignal(view_.get(), "user-message-received", callable<&Signals::userMessage>, this));
    widget_.setContent(view_.get());
    applySettings();
}

GtkWebView::~GtkWebView() {
    // No handler may reach this object once it is going.
    longPressTimer_.reset();
    longPressSignals_.clear();
    viewSignals_.clear();
    self_.reset();
    webkit_web_view_stop_loading(webKitView());
}

void GtkWebView::longPressSwallowerChanged() {
    longPressTimer_.reset();
    if (longPress_) {
        longPressSignals_.clear();
        gtk_widget_remove_controller(view_.get(), GTK_EVENT_CONTROLLER(longPress_));
        longPress_ = nullptr;
    }
    if (!longPressSwallower()) return;
    // A drag gesture tracks the press and its movement; the duration is timed here, since GTK's
    // own long press only scales the desktop's press time within narrow bounds. Touch only: a
    // held mouse button starts text selection and drags, which must keep working.
    GtkGesture* gesture = gtk_gesture_drag_new();
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(gesture), TRUE);
    // Seen before the page's own handlers, so that the claim can take the press from them.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    longPressSignals_.push_back(
        connectSignal(gesture, "drag-begin", callable<&Signals::pressBegan>, this));
    longPressSignals_.push_back(
        connectSignal(gesture, "drag-update", callable<&Signals::pressMoved>, this));
    longPressSignals_.push_back(
        connectSignal(gesture, "end", callable<&Signals::pressEnded>, this));
    longPressSignals_.push_back(
        connectSignal(gesture, "cancel", callable<&Signals::pressEnded>, this));
    gtk_widget_add_controller(view_.get(), GTK_EVENT_CONTROLLER(gesture));
    longPress_ = gesture;
}

GtkGesture* GtkWebView::longPressGesture() const {
    return longPress_;
}

void GtkWebView::deliver(std::function<void(GtkWebView&)> fn) {
    std::weak_ptr<GtkWebView*> weak = self_;
    EventGate::deliver([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(**self);
    });
}

void GtkWebView::setEvaluationBound(std::chrono::milliseconds bound) {
    gEvaluationBound = bound;
}
int GtkWebView::evaluationDepth() {
    return gEvaluationDepth;
}

std::string GtkWebView::defaultUserAgent() {
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    const char* agent = webkit_settings_get_user_agent(settings.get());
    return agent ? agent : "";
}

bool GtkWebView::canGoBack() const {
    return webkit_web_view_can_go_back(webKitView());
}
bool GtkWebView::canGoForward() const {
    return webkit_web_view_can_go_forward(webKitView());
}
void GtkWebView::goBack() {
    webkit_web_view_go_back(webKitView());
}
void GtkWebView::goForward() {
    webkit_web_view_go_forward(webKitView());
}
void GtkWebView::stopLoading() {
    webkit_web_view_stop_loading(webKitView());
}

void GtkWebView::applyUserAgent() {
    // This view's own agent, else the process-wide one.
    std::optional<std::string> agent = customUserAgent();
    if (!agent && hasShared()) agent = shared().applicationUserAgent();
    WebKitSettings* settings = webkit_web_view_get_settings(webKitView());
    if (agent) {
        const char* current = webkit_settings_get_user_agent(settings);
        if (!customUserAgent_ || !current || *agent != current) {
            webkit_settings_set_user_agent(settings, agent->c_str());
        }
        customUserAgent_ = true;
    } else if (customUserAgent_) {
        webkit_settings_set_user_agent(settings, nullptr);  // back to WebKit's own
        customUserAgent_ = false;
    }
}

void GtkWebView::startTimeout(double seconds) {
    timeout_.reset();
    timedOut_ = false;
    if (!(seconds > 0)) return;
    const double ms = std::min(seconds * 1000.0, static_cast<double>(G_MAXUINT - 1));
    timeout_ = SourceId(g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms), guardedCallback([](gpointer p) -> gboolean {
            auto self = static_cast<std::weak_ptr<GtkWebView*>*>(p)->lock();
            if (!self) return G_SOURCE_REMOVE;
            GtkWebView& me = **self;
            me.timeout_.finished();
            // Like a request's time-out: give up when no content arrived in time. WebKit reports
            // the stop as a cancellation, which the flag turns into a time-out.
            if (!me.committed_) {
                me.timedOut_ = true;
                webkit_web_view_stop_loading(me.webKitView());
            }
            return G_SOURCE_REMOVE;
        }),
        new std::weak_ptr<GtkWebView*>(self_),
        guardedCallback([](gpointer p) { delete static_cast<std::weak_ptr<GtkWebView*>*>(p); })));
}

void GtkWebView::loadRequest(const URLRequest& request) {
    assertMainThread("GtkWebView::loadRequest");
    applyUserAgent();
    lastRequest_ = request;
    hostLoadURL_ = request.url;
    GObjectPtr<WebKitURIRequest> uriRequest(webkit_uri_request_new(request.url.c_str()));
    if (request.cachePolicy == 1 || request.cachePolicy == 4) {  // reload, ignoring cached data
        if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest.get())) {
            soup_message_headers_replace(headers, "Cache-Control", "no-cache");
            soup_message_headers_replace(headers, "Pragma", "no-cache");
        }
    }
    // The time-out counts from the moment the load starts, not while the delegate decides.
    timeout_.reset();
    pendingTimeout_ = request.timeoutInterval;
    const std::uint64_t serial = ++loadSerial_;
    const bool ignoreCache = request.cachePolicy == 1 || request.cachePolicy == 4;
    loadWhenRulesReady([this, serial, ignoreCache, uriRequest = std::move(uriRequest)] {
        if (!ignoreCache) {
            webkit_web_view_load_request(webKitView(), uriRequest.get());
            return;
        }
        // Subresources (scripts, style sheets) come from the web process's memory cache even for
        // file: URLs; it is emptied first so that the page loads as it now is on disk.
        struct Pending {
            std::weak_ptr<GtkWebView*> view;
            std::uint64_t serial;
            GObjectPtr<WebKitURIRequest> request;
        };
        WebKitWebsiteDataManager* data = webkit_network_session_get_website_data_manager(
            webkit_web_view_get_network_session(webKitView()));
        webkit_website_data_manager_clear(
            data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
            guardedCallback([](GObject* source, GAsyncResult* result, gpointer p) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                         result, nullptr);
                auto self = pending->view.lock();
                if (!self || (*self)->loadSerial_ != pending->serial)
                    return;  // gone, or superseded
                webkit_web_view_load_request((*self)->webKitView(), pending->request.get());
            }),
            new Pending{self_, serial, uriRequest});
    });
}

void GtkWebView::loadHTMLString(const std::string& html,
                                const std::optional<std::string>& baseURL) {
    assertMainThread("GtkWebView::loadHTMLString");
    ++loadSerial_;
    applyUserAgent();
    lastRequest_ = URLRequest{baseURL.value_or("about:blank")};
    hostLoadURL_ = lastRequest_.url;
    timeout_.reset();
    pendingTimeout_ = 0;
    loadWhenRulesReady([this, html, baseURL] {
        webkit_web_view_load_html(webKitView(), html.c_str(), baseURL ? baseURL->c_str() : nullptr);
    });
}

void GtkWebView::loadWhenRulesReady(std::function<void()> load) {
    if (rulesFailed_) {
        log("ERROR: GtkWebView: a page load was refused: the file access rules are not in force");
    } else if (rulesCompiling_) {
        loadAfterRules_ = std::move(load);
    } else {
        load();
    }
}

void GtkWebView::readableFileFolderChanged() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webKitView());
    webkit_user_content_manager_remove_all_filters(manager);
    const auto& folder = readableFileFolder();
    if (!folder || !hasShared()) return;
    // WebKit compiles the rules into a store on disk, among the engine's caches that no page
    // reaches. Each set of rules has its own name there, so that views with other folders never
    // replace each other's.
    const auto storeDir = webEngineCaches(shared().home().root()) / "ContentFilters";
    GObjectPtr<WebKitUserContentFilterStore> store(
        webkit_user_content_filter_store_new(storeDir.c_str()));
    const std::string rules = fileAccessRules(*folder);
    const std::string name = fmt::format("file-access-{:016x}", std::hash<std::string>{}(rules));
    platform::GBytesPtr source(g_bytes_new(rules.data(), rules.size()));
    rulesCompiling_ = true;
    rulesFailed_ = false;
    webkit_user_content_filter_store_save(
        store.get(), name.c_str(), source.get(), nullptr,
        guardedCallback([](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<GtkWebView*>> weak(
                static_cast<std::weak_ptr<GtkWebView*>*>(data));
            GErrorPtr error;
            g_autoptr(WebKitUserContentFilter) filter =
                webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(object), result, out(error));
            auto self = weak->lock();
            if (self) (*self)->rulesReady(filter, error ? error->message : nullptr);
        }),
        new std::weak_ptr<GtkWebView*>(self_));
}

void GtkWebView::rulesReady(WebKitUserContentFilter* filter, const char* failure) {
    if (filter) {
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(webKitView()), filter);
    } else {
        // Without them a page would read every file: none is shown (fail closed).
        logf("ERROR: GtkWebView: the file access rules did not compile: {}; no page is shown",
             failure ? failure : "unknown error");
        rulesFailed_ = true;
    }
    rulesCompiling_ = false;
    if (auto load = std::exchange(loadAfterRules_, nullptr)) loadWhenRulesReady(std::move(load));
}

URLRequest GtkWebView::request() const {
    // The page shown: WebKit's own URI already names a load that has only been asked for.
    URLRequest current{committedURL_};
    if (current.url == lastRequest_.url) {
        current.cachePolicy = lastRequest_.cachePolicy;
        current.timeoutInterval = lastRequest_.timeoutInterval;
    }
    return current;
}

std::string GtkWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    assertMainThread("GtkWebView::stringByEvaluatingJavaScriptFromString");
    // Nothing of the host runs until the answer is back: main-queue jobs and this view's callbacks
    // wait (see EventGate) and are replayed in order afterwards, from the main queue.
    MainQueueHold hold;
    struct Depth {
        Depth() { ++gEvaluationDepth; }
        ~Depth() { --gEvaluationDepth; }
    } depth;
    if (gEvaluationDepth > 1) {
        // Only something that bypasses the gate (a raw GLib source) can get here. Each wait has
        // its own answer flag and deadline, so the inner one finishes first and the outer one
        // then sees its own answer: no deadlock, but worth knowing about.
        logf("GtkWebView: nested script evaluation (depth {})", gEvaluationDepth);
    }
    auto wait = std::make_shared<Wait>();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    webkit_web_view_evaluate_javascript(
        webKitView(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        cancel.get(), guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Wait>> held(static_cast<std::shared_ptr<Wait>*>(data));
            GErrorPtr error;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, out(error)));
            if (value) (*held)->result = valueText(value.get());
            (*held)->done = true;
        }),
        new std::shared_ptr<Wait>(wait));
    if (!iterateUntil(wait->done, std::chrono::steady_clock::now() + gEvaluationBound)) {
        g_cancellable_cancel(cancel.get());
        logf("GtkWebView: no answer to a script evaluation within {} ms; returning empty text",
             gEvaluationBound.count());
        return {};
    }
    return wait->result;
}

void GtkWebView::evaluateJavaScriptWithoutWaiting(std::string script, std::vector<BytePart> parts) {
    assertMainThread("GtkWebView::evaluateJavaScriptWithoutWaiting");
    if (!parts.empty()) {
        // Ahead of the script on the same connection, so the page has them when it runs. A part
        // whose file cannot be made is not sent: the page finds no bytes under its id.
        GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
        GVariantBuilder ids;
        g_variant_builder_init(&ids, G_VARIANT_TYPE("at"));
        for (const auto& part : parts) {
            if (part.bytes && appendMemoryFile(fds.get(), part.bytes->data(), part.bytes->size())) {
                g_variant_builder_add(&ids, "t", static_cast<guint64>(part.id));
            }
        }
        webkit_web_view_send_message_to_page(
            webKitView(),
            webkit_user_message_new_with_fd_list(kBytesMessage, g_variant_new("(at)", &ids),
                                                 fds.get()),
            nullptr, nullptr, nullptr);
    }
    // WebKit's own evaluation (the page takes it for a user gesture, as it does the default
    // engine's), in the order handed over. WebKit always answers; the answers pass the event gate
    // like every other callback, so they keep their place among the page's messages.
    webkit_web_view_evaluate_javascript(
        webKitView(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<GtkWebView*>> view(
                static_cast<std::weak_ptr<GtkWebView*>*>(data));
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr));
            auto self = view->lock();
            if (!self || !value || !jsc_value_is_string(value.get())) return;
            GCharPtr text(jsc_value_to_string(value.get()));
            if (!text || !*text) return;
            // The document is the one counted when the answer arrives, before the gate.
            (*self)->deliver([text = std::string(text.get()),
                              from = (*self)->document()](GtkWebView& view) mutable {
                view.pageDidPostMessage(std::move(text), from);
            });
        }),
        new std::weak_ptr<GtkWebView*>(self_));
}

void GtkWebView::messageHandlerChanged() {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webKitView());
    if (messageScript_) {
        webkit_user_content_manager_remove_script(manager, messageScript_.get());
        messageScript_.reset();
    }
    messageToken_ = randomToken();
    if (!hasMessageHandler() || messagePost().empty()) return;
    // The extension gives the top frame's window its message function; the post function takes
    // it away from the page's own scripts at the start of every document and holds it in a
    // closure with a secret it puts before every message. Frames never get the function.
    const std::string source =
        fmt::format(
            "(function(){{var p=window.brivaneNativeMessagePost,k='{}';"
            "delete window.brivaneNativeMessagePost;"
            "Object.defineProperty(window,'{}',{{value:function(m,l){{"
            "if(!p)throw new Error('the shell cannot hear this page');"
            "if(!p(k+m,l&&l.length?l:null))throw new Error('byte arrays cannot be "
            "posted');}}}});}})();",
            messageToken_, messagePost()) +
        messagePrelude();
    messageScript_.reset(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, messageScript_.get());
}

// WebKitGTK does not tell the UI process which frame a navigation is for. Loads the host asked
// for, and navigations the user started, are page loads; so are script navigations, except to
// about:, data: and blob: URLs, which are the documents of frames.
bool GtkWebView::isFrameNavigation(const std::string& url, NavigationType type) const {
    if (type != NavigationType::Other || url == lastRequest_.url) return false;
    return url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0;
}

std::string GtkWebView::currentURL() const {
    const char* uri = webkit_web_view_get_uri(webKitView());
    return uri ? uri : "";
}

void GtkWebView::decidePolicy(const GObjectPtr<WebKitPolicyDecision>& decision,
                              WebKitPolicyDecisionType type) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision.get()));
    WebKitURIRequest* uriRequest = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(uriRequest);
    URLRequest request{uri ? uri : ""};
    const NavigationType navType =
        navigationType(webkit_navigation_action_get_navigation_type(action));
    request.mainDocumentURL = isFrameNavigation(request.url, navType) ? currentURL() : request.url;
    // Only the loads the host asked for are known to be the page's: WebKitGTK tells nothing about
    // the frame a navigation is for. The page's own navigations may be a frame's.
    const bool fromHost = !hostLoadURL_.empty() && request.url == hostLoadURL_;
    if (fromHost) hostLoadURL_.clear();
    request.pageLoadAssumed = !fromHost && request.mainDocumentURL == request.url;
    request.newNavigation = !webkit_navigation_action_is_redirect(action);

    // A page goes to a file outside the readable folder neither by a link, a form, a script nor
    // the host's own load, whatever the content rules did: the navigation itself is refused. A
    // load the host asked for fails as a URL that cannot be shown (the in-app browser reports
    // that error to its page); WebKit's own report of the refusal is not passed on.
    if (const auto& folder = readableFileFolder();
        (folder && fileURLOutside(request.url, *folder)) ||
        (rulesFailed_ && !request.url.empty())) {
        logf("GtkWebView: the navigation to {} was refused: outside the readable files",
             request.url);
        webkit_policy_decision_ignore(decision.get());
        if (fromHost) {
            lastRefusedURL_ = request.url;
            loadFailed(request.url, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI,
                       g_quark_to_string(WEBKIT_POLICY_ERROR), "The page may not read this file",
                       false);
        }
        return;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !preApprovedURL_.empty() &&
        request.url == preApprovedURL_) {
        preApprovedURL_.clear();
        applyUserAgent();
        webkit_policy_decision_use(decision.get());
        return;
    }
    const bool allowed = !delegate() || delegate()->shouldStartLoad(*this, request, navType);
    if (!allowed) {
        lastRefusedURL_ = request.url;
        webkit_policy_decision_ignore(decision.get());
        return;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // One window: a page that opens a new one gets the page loaded here instead, without
        // asking the delegate a second time.
        webkit_policy_decision_ignore(decision.get());
        preApprovedURL_ = request.url;
        applyUserAgent();
        timeout_.reset();
        pendingTimeout_ = 0;
        webkit_web_view_load_request(webKitView(), uriRequest);
        return;
    }
    applyUserAgent();
    webkit_policy_decision_use(decision.get());
}

void GtkWebView::loadChanged(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            loadFailed_ = false;
            committed_ = false;
            startTimeout(std::exchange(pendingTimeout_, 0));
            if (delegate()) delegate()->didStartLoad(*this);
            break;
        case WEBKIT_LOAD_COMMITTED:
            committed_ = true;
            committedURL_ = currentURL();
            timeout_.reset();
            break;
        case WEBKIT_LOAD_FINISHED:
            timeout_.reset();
            // WebKit ends a failed load with a finish too; the failure was its report.
            if (loadFailed_) {
                loadFailed_ = false;
                break;
            }
            if (delegate()) delegate()->didFinishLoad(*this);
            break;
        default:
            break;
    }
}

void GtkWebView::loadFailed(const std::string& uri, long code, const std::string& domain,
                            const std::string& message, bool suppressed) {
    timeout_.reset();
    timedOut_ = false;
    loadFailed_ = true;
    if (suppressed) return;
    if (delegate()) delegate()->didFailLoad(*this, WebError{code, domain, message, uri});
}

void GtkWebView::webProcessTerminated(const std::string& reason) {
    // The load in progress, if any, ended with the process: no finish or failure comes for it.
    // No document is shown any more, so a load of the same URL is a new page load.
    committedURL_.clear();
    timeout_.reset();
    timedOut_ = false;
    loadFailed_ = false;
    committed_ = false;
    if (delegate()) delegate()->webProcessDidTerminate(*this, reason);
}

void GtkWebView::settingsChanged() {
    applySettings();
}

void GtkWebView::applySettings() {
    // What WebKitGTK can express; the rest (page scaling, pagination, air play, keyboard, the
    // scroll view's bouncing and deceleration) has no counterpart and stays in settings() only.
    WebKitSettings* s = webkit_web_view_get_settings(webKitView());
    webkit_settings_set_media_playback_requires_user_gesture(
        s, settings().mediaPlaybackRequiresUserAction);
    webkit_settings_set_media_playback_allows_inline(s, settings().allowsInlineMediaPlayback);
    // What WebKit does to a page it takes for hidden (the view unmapped, the window minimised or
    // covered): timers slowed to one a second, animations suspended, the process suppressed.
    static constexpr std::string_view kHiddenPageThrottling[] = {
        "HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension",
        "PageVisibilityBasedProcessSuppression"};
    static WebKitFeatureList* const features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view id = webkit_feature_get_identifier(feature);
        if (std::find(std::begin(kHiddenPageThrottling), std::end(kHiddenPageThrottling), id) ==
            std::end(kHiddenPageThrottling)) {
            continue;
        }
        webkit_settings_set_feature_enabled(s, feature,
                                            !settings().alwaysRunsAtForegroundPriority &&
                                                webkit_feature_get_default_value(feature));
    }
}

}  // namespace brv::platform::gtk
