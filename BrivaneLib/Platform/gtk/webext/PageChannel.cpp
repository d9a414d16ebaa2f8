/*
 * The page's side of a channel between the view and the top-frame document of each page. Byte
 * arrays arrive from the view as memory files with a list of ids; they are read into ArrayBuffers
 * and parked per page until the document takes them with brivaneNativeBytes. The document sends a
 * string with optional arrays through brivaneNativeMessagePost, as one message with the arrays as
 * memory files. Window clearing on the main frame resets the page's entry in gPages and installs
 * both functions, while page creation connects the message handler and a weak reference that
 * erases the entry. Every callback from C is wrapped by guardedCallback, so an exception stops at
 * the error boundary instead of unwinding into GLib or WebKit.
 */
#include "PageChannel.h"

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <vector>

#include "../../GLibPtr.h"
#include "../PageChannelWire.h"

namespace brv::webext {
namespace {
using platform::GBytesPtr;
using platform::GObjectPtr;
using platform::GVariantPtr;

// Set by registerPageChannel; without it postMessage cannot find the page and answers false.
WebKitWebProcessExtension* gExtension = nullptr;
// Per page (by id): the script context of its top frame's document, and the parts handed to it
// and not yet taken, by part id.
struct PageState {
    GObjectPtr<JSCContext> context;
    std::map<std::uint64_t, GObjectPtr<JSCValue>> parts;
};
// Keyed by page id; each entry is replaced when its top frame gets a new document and erased when
// the page is finalized.
std::map<guint64, PageState> gPages;

// An ArrayBuffer with the file's bytes. It is made by the script engine and the bytes are read
// into it: WebKit keeps array buffers in its own guarded heap and stops a process that hands it
// outside memory.
JSCValue* arrayBufferOfFile(JSCContext* context, int fd) {
    const auto size = platform::gtk::memoryFileSize(fd);
    if (!size) return nullptr;
    // The engine allocates the bytes; a missing size, a failed allocation or a short read gives
    // null and no part.
    GObjectPtr<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, *size));
    if (!array) return nullptr;
    void* data = jsc_value_typed_array_get_data(array.get(), nullptr);
    if (!platform::gtk::readMemoryFile(fd, data, *size)) return nullptr;
    return jsc_value_typed_array_get_buffer(array.get());
}

// The parameters "(ay)" of a text.
GVariant* textParameters(GBytes* text) {
    // The new bytestring child is floating and is taken by the tuple, which is itself floating for
    // the user message to take.
    return g_variant_new("(@ay)", g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE));
}

// Byte arrays from the shell for the script it evaluates next: kept under their ids.
gboolean bytesFromView(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), platform::gtk::kBytesMessage) != 0) {
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    // Anything other than a "(at)" tuple with a file list is dropped but still counted as handled.
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(at)")) || !fds) {
        return TRUE;
    }
    auto state = gPages.find(webkit_web_page_get_id(page));
    if (state == gPages.end() || !state->second.context) return TRUE;
    JSCContext* context = state->second.context.get();
    GVariantPtr ids(g_variant_get_child_value(parameters, 0));
    gsize count = 0;
    // The ids are read in place as 64-bit values; ids [4, 9] pair with files 0 and 1 of the list,
    // so the second file becomes part 9.
    const auto* id = static_cast<const guint64*>(g_variant_get_fixed_array(ids.get(), &count, 8));
    for (gsize i = 0; i < count; ++i) {
        const int fd = g_unix_fd_list_get(fds, static_cast<gint>(i), nullptr);
        if (fd < 0) continue;
        GObjectPtr<JSCValue> buffer(arrayBufferOfFile(context, fd));
        // The list hands out duplicates, so each one is closed after reading; a failed read leaves
        // no entry but does not stop the others.
        close(fd);
        if (buffer) state->second.parts[id[i]] = std::move(buffer);
    }
    return TRUE;
}

// brivaneNativeBytes(id): the part, once; brivaneNativeBytes(): drops every part left.
JSCValue* takePart(GPtrArray* args, gpointer pageId) {
    JSCContext* context = jsc_context_get_current();
    auto found = gPages.find(GPOINTER_TO_SIZE(pageId));
    if (found == gPages.end()) return jsc_value_new_undefined(context);
    auto& parts = found->second.parts;
    // No argument, or undefined, clears every part the page still holds.
    if (args->len == 0 || jsc_value_is_undefined(static_cast<JSCValue*>(args->pdata[0]))) {
        parts.clear();
        return jsc_value_new_undefined(context);
    }
    const double id = jsc_value_to_double(static_cast<JSCValue*>(args->pdata[0]));
    // Fractional ids are truncated (3.9 finds part 3) and negative ones find nothing, answering
    // undefined.
    auto part = id >= 0 ? parts.find(static_cast<std::uint64_t>(id)) : parts.end();
    if (part == parts.end()) return jsc_value_new_undefined(context);
    // The stored reference goes to the caller before the entry is erased, so a second call with
    // the same id gets undefined.
    JSCValue* value = part->second.release();
    parts.erase(part);
    return value;
}

// brivaneNativeMessagePost(text, list): true when the text and every array of the list (none
// when absent) went to the view, as one message.
JSCValue* postMessage(GPtrArray* args, gpointer pageId) {
    JSCContext* context = jsc_context_get_current();
    WebKitWebPage* page = nullptr;
    if (gExtension)
        page = webkit_web_process_extension_get_page(gExtension, GPOINTER_TO_SIZE(pageId));
    JSCValue* text = args->len ? static_cast<JSCValue*>(args->pdata[0]) : nullptr;
    JSCValue* list = args->len > 1 ? static_cast<JSCValue*>(args->pdata[1]) : nullptr;
    // An undefined or null list counts as no list, so post("hi") and post("hi", null) both send
    // just the text.
    if (list && (jsc_value_is_undefined(list) || jsc_value_is_null(list))) list = nullptr;
    // A non-string text, a present non-array list or a missing page answers false before anything
    // is built.
    if (!page || !text || !jsc_value_is_string(text) || (list && !jsc_value_is_array(list))) {
        return jsc_value_new_boolean(context, FALSE);
    }
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    GObjectPtr<JSCValue> lengthValue(list ? jsc_value_object_get_property(list, "length")
                                          : nullptr);
    const int length = lengthValue ? jsc_value_to_int32(lengthValue.get()) : 0;
    // Any item that is not an ArrayBuffer or typed array, or that cannot be written to a memory
    // file, returns false at once and nothing is sent.
    for (int i = 0; i < length; ++i) {
        GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(list, i));
        gsize size = 0;
        const void* data = nullptr;
        if (jsc_value_is_array_buffer(item.get())) {
            data = jsc_value_array_buffer_get_data(item.get(), &size);
        } else if (jsc_value_is_typed_array(item.get())) {
            data = jsc_value_typed_array_get_data(item.get(), nullptr);
            size = jsc_value_typed_array_get_size(item.get());
        } else {
            return jsc_value_new_boolean(context, FALSE);
        }
        if (!platform::gtk::appendMemoryFile(fds.get(), data, size)) {
            return jsc_value_new_boolean(context, FALSE);
        }
    }
    GBytesPtr bytes(jsc_value_to_string_as_bytes(text));
    // The file list is attached only when at least one array was appended; its files follow the
    // list's order.
    webkit_web_page_send_message_to_view(
        page,
        webkit_user_message_new_with_fd_list(
            platform::gtk::kPostMessage, textParameters(bytes.get()), length ? fds.get() : nullptr),
        nullptr, nullptr, nullptr);
    return jsc_value_new_boolean(context, TRUE);
}

void windowCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Subframes are ignored: only the top document gets the functions and a recorded context.
    if (!webkit_frame_is_main_frame(frame)) return;
    const guint64 pageId = webkit_web_page_get_id(page);
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
    // A new document: the old one's parts went with it.
    gPages[pageId] = PageState{context, {}};
    GObjectPtr<JSCValue> window(jsc_context_get_global_object(context.get()));
    GObjectPtr<JSCValue> take(jsc_value_new_function_variadic(
        context.get(), "brivaneNativeBytes",
        G_CALLBACK(brv::platform::guardedCallback(brv::platform::callable<&takePart>)),
        GSIZE_TO_POINTER(pageId), nullptr, JSC_TYPE_VALUE));
    GObjectPtr<JSCValue> post(jsc_value_new_function_variadic(
        context.get(), "brivaneNativeMessagePost",
        G_CALLBACK(brv::platform::guardedCallback(brv::platform::callable<&postMessage>)),
        GSIZE_TO_POINTER(pageId), nullptr, JSC_TYPE_VALUE));
    // Configurable but neither writable nor enumerable, so the functions can be deleted but not
    // replaced by plain assignment.
    const auto flags = static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE);
    jsc_value_object_define_property_data(window.get(), "brivaneNativeBytes", flags, take.get());
    jsc_value_object_define_property_data(window.get(), "brivaneNativeMessagePost", flags,
                                          post.get());
}

}  // namespace

void registerPageChannel(WebKitWebProcessExtension* extension) {
    gExtension = extension;
    g_signal_connect(
        webkit_script_world_get_default(), "window-object-cleared",
        G_CALLBACK(brv::platform::guardedCallback(brv::platform::callable<&windowCleared>)),
        nullptr);
    g_signal_connect(
        extension, "page-created",
        G_CALLBACK(brv::platform::guardedCallback([](WebKitWebProcessExtension*,
                                                     WebKitWebPage* page, gpointer) {
            g_signal_connect(
                page, "user-message-received",
                G_CALLBACK(brv::platform::guardedCallback(brv::platform::callable<&bytesFromView>)),
                nullptr);
            // Erases the page's entry when the page is finalized; the id travels as data because
            // the object is already being destroyed.
            g_object_weak_ref(
                G_OBJECT(page), [](gpointer id, GObject*) { gPages.erase(GPOINTER_TO_SIZE(id)); },
                GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
        })),
        nullptr);
}

}  // namespace brv::webext
