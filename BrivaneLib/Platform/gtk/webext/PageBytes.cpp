/*
 * Moves byte arrays between the view and each page's top-frame document as memory files attached
 * to user messages. registerPageBytes hooks page creation, to listen for the view's messages and
 * to drop a page's state when the page goes away. It also hooks window clearing, to record the top
 * frame's script context and install the two window functions. Incoming files become ArrayBuffers
 * parked in gPages under their ids until the page takes them; outgoing arrays are written into
 * memory files and sent in one message. The script functions carry the page id rather than the
 * page and look the page up again on each call.
 */
#include "PageBytes.h"

#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <vector>

#include "../../GLibPtr.h"
#include "../MemoryFile.h"

namespace brv::webext {
namespace {
using platform::GObjectPtr;

// Set by registerPageBytes; postParts needs it to turn a page id back into a page, and answers
// false while it is null.
WebKitWebProcessExtension* gExtension = nullptr;
// Per page (by id): the script context of its top frame's document, and the parts handed to it
// and not yet taken, by part id.
struct PageState {
    GObjectPtr<JSCContext> context;
    std::map<std::uint64_t, GObjectPtr<JSCValue>> parts;
};
// Keyed by page id; an entry exists from the first main-frame window clearing until the page is
// finalized.
std::map<guint64, PageState> gPages;

// An ArrayBuffer with the file's bytes. It is made by the script engine and the bytes are read
// into it: WebKit keeps array buffers in its own guarded heap and stops a process that hands it
// outside memory.
JSCValue* arrayBufferOfFile(JSCContext* context, int fd) {
    // An empty size, a failed allocation or a short read all give null, and the typed array is
    // then released by its owner.
    const auto size = platform::gtk::memoryFileSize(fd);
    if (!size) return nullptr;
    GObjectPtr<JSCValue> array(jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, *size));
    if (!array) return nullptr;
    void* data = jsc_value_typed_array_get_data(array.get(), nullptr);
    if (!platform::gtk::readMemoryFile(fd, data, *size)) return nullptr;
    // The buffer behind the typed array is returned; the typed array wrapper itself is released
    // when array goes out of scope.
    return jsc_value_typed_array_get_buffer(array.get());
}

gboolean bytesFromView(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    // FALSE leaves other message names to other handlers; TRUE below marks this one as handled,
    // even when it is malformed or the page has no document yet.
    if (g_strcmp0(webkit_user_message_get_name(message), kBytesMessage) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(at)")) || !fds) {
        return TRUE;
    }
    auto state = gPages.find(webkit_web_page_get_id(page));
    if (state == gPages.end() || !state->second.context) return TRUE;
    JSCContext* context = state->second.context.get();
    auto& parts = state->second.parts;
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(at)", &ids);
    guint64 id = 0;
    int index = 0;
    // The i-th id pairs with the i-th file of the list: for ids [4, 9] the file at index 0 becomes
    // part 4 and the one at index 1 part 9. An id without a readable file is skipped, and a
    // repeated id replaces the earlier part.
    while (g_variant_iter_loop(ids, "t", &id)) {
        const int fd = g_unix_fd_list_get(fds, index++, nullptr);
        if (fd < 0) continue;
        GObjectPtr<JSCValue> buffer(arrayBufferOfFile(context, fd));
        // g_unix_fd_list_get returns a duplicate, so it is closed here whether or not the read
        // worked.
        close(fd);
        if (buffer) parts[id] = std::move(buffer);
    }
    g_variant_iter_free(ids);
    return TRUE;
}

// brivaneNativeBytes(id): the part, once; brivaneNativeBytes(): drops every part left.
JSCValue* takePart(GPtrArray* args, gpointer pageId) {
    JSCContext* context = jsc_context_get_current();
    auto found = gPages.find(GPOINTER_TO_SIZE(pageId));
    if (found == gPages.end()) return jsc_value_new_undefined(context);
    auto& parts = found->second.parts;
    // No argument, or undefined, clears the page's parts, so a document can discard parts it never
    // asked for.
    if (args->len == 0 || jsc_value_is_undefined(static_cast<JSCValue*>(args->pdata[0]))) {
        parts.clear();
        return jsc_value_new_undefined(context);
    }
    // The number is truncated to an integer id (2.7 finds part 2); negative ids find nothing and
    // answer undefined.
    const double id = jsc_value_to_double(static_cast<JSCValue*>(args->pdata[0]));
    auto part = id >= 0 ? parts.find(static_cast<std::uint64_t>(id)) : parts.end();
    if (part == parts.end()) return jsc_value_new_undefined(context);
    // The map's reference passes to the returned value before the entry is erased, so each part is
    // handed out at most once.
    JSCValue* value = part->second.release();
    parts.erase(part);
    return value;
}

// brivaneNativeBytesPost(list): true when every array of the list went to the view.
JSCValue* postParts(GPtrArray* args, gpointer pageId) {
    JSCContext* context = jsc_context_get_current();
    WebKitWebPage* page = nullptr;
    if (gExtension)
        page = webkit_web_process_extension_get_page(gExtension, GPOINTER_TO_SIZE(pageId));
    JSCValue* list = args->len ? static_cast<JSCValue*>(args->pdata[0]) : nullptr;
    // A missing page, no argument or a non-array answers false without sending anything.
    if (!page || !list || !jsc_value_is_array(list)) return jsc_value_new_boolean(context, FALSE);
    GObjectPtr<JSCValue> lengthValue(jsc_value_object_get_property(list, "length"));
    const int length = jsc_value_to_int32(lengthValue.get());
    GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
    GVariantBuilder ids;
    g_variant_builder_init(&ids, G_VARIANT_TYPE("at"));
    bool ok = true;
    // Stops at the first item that is neither an ArrayBuffer nor a typed array, or whose memory
    // file could not be made or attached.
    for (int i = 0; i < length && ok; ++i) {
        GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(list, i));
        gsize size = 0;
        const void* data = nullptr;
        if (jsc_value_is_array_buffer(item.get())) {
            data = jsc_value_array_buffer_get_data(item.get(), &size);
        } else if (jsc_value_is_typed_array(item.get())) {
            data = jsc_value_typed_array_get_data(item.get(), nullptr);
            size = jsc_value_typed_array_get_size(item.get());
        } else {
            ok = false;
            break;
        }
        const int fd = platform::gtk::memoryFileOf(data, size);
        ok = fd >= 0 && g_unix_fd_list_append(fds.get(), fd, nullptr) >= 0;
        if (fd >= 0) close(fd);  // the list holds its own duplicate
        // Ids are the item positions 0, 1, 2 and so on, one per file.
        g_variant_builder_add(&ids, "t", static_cast<guint64>(i));
    }
    GVariant* parameters = g_variant_new("(at)", &ids);
    if (!ok) {
        // On failure the floating parameters are sunk and released, and nothing reaches the view.
        g_variant_unref(g_variant_ref_sink(parameters));
        return jsc_value_new_boolean(context, FALSE);
    }
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new_with_fd_list(kBytesMessage, parameters, fds.get()), nullptr,
        nullptr, nullptr);
    return jsc_value_new_boolean(context, TRUE);
}

void windowCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the top frame gets the functions and a recorded context; subframes are ignored.
    if (!webkit_frame_is_main_frame(frame)) return;
    const guint64 pageId = webkit_web_page_get_id(page);
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context(frame));
    // A new document: the old one's parts went with it.
    gPages[pageId] = PageState{context, {}};
    GObjectPtr<JSCValue> window(jsc_context_get_global_object(context.get()));
    GObjectPtr<JSCValue> take(
        jsc_value_new_function_variadic(context.get(), "brivaneNativeBytes", G_CALLBACK(takePart),
                                        GSIZE_TO_POINTER(pageId), nullptr, JSC_TYPE_VALUE));
    GObjectPtr<JSCValue> post(jsc_value_new_function_variadic(
        context.get(), "brivaneNativeBytesPost", G_CALLBACK(postParts), GSIZE_TO_POINTER(pageId),
        nullptr, JSC_TYPE_VALUE));
    // Configurable only: the properties can be deleted but are neither writable nor enumerable.
    const auto flags = static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE);
    jsc_value_object_define_property_data(window.get(), "brivaneNativeBytes", flags, take.get());
    jsc_value_object_define_property_data(window.get(), "brivaneNativeBytesPost", flags,
                                          post.get());
}

}  // namespace

void registerPageBytes(WebKitWebProcessExtension* extension) {
    gExtension = extension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(windowCleared), nullptr);
    // Each new page gets the message handler and a weak reference that erases its state on
    // finalization; the id travels as data because the object is already going when that callback
    // runs.
    g_signal_connect(
        extension, "page-created",
        G_CALLBACK(+[](WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
            g_signal_connect(page, "user-message-received", G_CALLBACK(bytesFromView), nullptr);
            g_object_weak_ref(
                G_OBJECT(page), [](gpointer id, GObject*) { gPages.erase(GPOINTER_TO_SIZE(id)); },
                GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
        }),
        nullptr);
}

}  // namespace brv::webext
