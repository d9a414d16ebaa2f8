#pragma once
// Owning holders for GLib and GObject handles, so that no destructor unrefs by hand.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace brv::platform::gtk {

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

private:
    T* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

}  // namespace brv::platform::gtk
