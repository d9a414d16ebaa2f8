#pragma once
// The one way to own GLib handles, for every layer: holders for GObjects, GLib strings and string
// vectors, errors (with an adaptor for GError** out-parameters), byte buffers and variants, and
// signal connections that disconnect themselves. No destructor elsewhere unrefs or disconnects by
// hand.
#include <glib-object.h>

#include <memory>
#include <utility>

#include "Guarded.h"

namespace brv::platform {

// Holds one reference to a GObject (or a type that is one, such as GtkWidget).
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a full-transfer return value).
    explicit GObjectPtr(T* owned) : p_(owned) {}
    GObjectPtr(const GObjectPtr& other) : p_(other.p_) {
        if (p_) g_object_ref(p_);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~GObjectPtr() { reset(); }

    // Adds a reference to an object owned elsewhere (a none-transfer value).
    static GObjectPtr ref(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }
    // Sinks a floating reference (new widgets) and holds it.
    static GObjectPtr sink(T* floating) {
        if (floating) g_object_ref_sink(floating);
        return GObjectPtr(floating);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
    }
    // Gives the reference up to the caller.
    T* release() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

namespace detail {
template <auto Free>
struct GDeleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
}  // namespace detail

using GCharPtr = std::unique_ptr<char, detail::GDeleter<g_free>>;
using GStrvPtr = std::unique_ptr<char*, detail::GDeleter<g_strfreev>>;
using GErrorPtr = std::unique_ptr<GError, detail::GDeleter<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, detail::GDeleter<g_bytes_unref>>;
using GChecksumPtr = std::unique_ptr<GChecksum, detail::GDeleter<g_checksum_free>>;
using GHmacPtr = std::unique_ptr<GHmac, detail::GDeleter<g_hmac_unref>>;
// Holds a full reference; take floating variants with GVariantPtr(g_variant_ref_sink(v)).
using GVariantPtr = std::unique_ptr<GVariant, detail::GDeleter<g_variant_unref>>;

// A list of GObjects as GLib hands it over (full transfer): the list and a reference per item.
struct GObjectListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectListPtr = std::unique_ptr<GList, GObjectListDeleter>;

// Fills a holder through a C out-parameter: call(..., out(error)) for a GError**, or
// call(..., out(text)) for a gchar**; the holder takes what the call left there.
template <typename Holder>
class OutParameter {
public:
    explicit OutParameter(Holder& holder) : holder_(holder) {}
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;
    ~OutParameter() { holder_.reset(raw_); }
    operator typename Holder::pointer *() { return &raw_; }  // NOLINT(google-explicit-constructor)

private:
    Holder& holder_;
    typename Holder::pointer raw_ = nullptr;
};
template <typename Holder>
OutParameter<Holder> out(Holder& holder) {
    holder.reset();
    return OutParameter<Holder>(holder);
}

// One signal handler on a GObject, disconnected when the connection goes (the object is held so
// that the disconnection always reaches a live instance).
class SignalConnection {
public:
    SignalConnection() = default;
    template <typename T>
    SignalConnection(T* instance, gulong handler)
        : instance_(GObjectPtr<GObject>::ref(G_OBJECT(instance))), handler_(handler) {}
    SignalConnection(SignalConnection&& other) noexcept
        : instance_(std::move(other.instance_)), handler_(std::exchange(other.handler_, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            instance_ = std::move(other.instance_);
            handler_ = std::exchange(other.handler_, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (handler_ && instance_ && g_signal_handler_is_connected(instance_.get(), handler_)) {
            g_signal_handler_disconnect(instance_.get(), handler_);
        }
        handler_ = 0;
        instance_.reset();
    }
    explicit operator bool() const { return handler_ != 0; }

private:
    GObjectPtr<GObject> instance_;
    gulong handler_ = 0;
};

// Connects a handler whose data is a C++ object; the returned connection disconnects it, so the
// object owns its connections as members and none outlives it. The handler is a lambda without
// captures or callable<&function>, run through the error boundary (Guarded.h).
template <typename T, typename Callback>
[[nodiscard]] SignalConnection connectSignal(T* instance, const char* signal, Callback callback,
                                             gpointer data, GConnectFlags flags = GConnectFlags{}) {
    return SignalConnection(
        instance, g_signal_connect_data(instance, signal, G_CALLBACK(guardedCallback(callback)),
                                        data, nullptr, flags));
}

// Connects a handler that lives exactly as long as another GObject (the handler's data): GLib
// disconnects it when that object goes. The handler is given as for connectSignal.
template <typename T, typename Callback, typename O>
gulong connectSignalToObject(T* instance, const char* signal, Callback callback, O* object,
                             GConnectFlags flags = GConnectFlags{}) {
    return g_signal_connect_object(instance, signal, G_CALLBACK(guardedCallback(callback)), object,
                                   flags);
}

}  // namespace brv::platform
