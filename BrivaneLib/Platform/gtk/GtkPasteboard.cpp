/*
 * Exposes the display's GdkClipboard as plain text. Writing sets the text at once. Reading starts
 * an asynchronous read and spins the default main context until it completes or a kReadBound timer
 * fires, with the main queue held for the whole wait.
 */
#include "GtkPasteboard.h"

#include <gtk/gtk.h>

#include <memory>

#include "../Log.h"
#include "../MainQueue.h"
#include "GObjectPtr.h"
#include "SourceId.h"

namespace brv::platform::gtk {
namespace {

GdkClipboard* clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_clipboard(display) : nullptr;
}

struct ReadState {
    bool done = false;
    std::optional<std::string> text;
};

}  // namespace

std::optional<std::string> GtkPasteboard::string() const {
    assertMainThread("GtkPasteboard::string");
    GdkClipboard* board = clipboard();
    if (!board) return std::nullopt;
    // The read is asynchronous; wait for it like a script evaluation waits, with the main queue
    // held so that nothing of the host runs inside this call.
    MainQueueHold hold;
    // Shared ownership because after a timeout the read's callback can still run once this call
    // has returned; it holds its own heap-allocated shared_ptr and deletes it when it runs.
    auto state = std::make_shared<ReadState>();
    GObjectPtr<GCancellable> cancel(g_cancellable_new());
    gdk_clipboard_read_text_async(
        board, cancel.get(),
        guardedCallback([](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<ReadState>> held(
                static_cast<std::shared_ptr<ReadState>*>(data));
            // An error or non-text content leaves text unset, but done is set either way so the
            // wait ends.
            GCharPtr text(gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr));
            if (text) (*held)->text = std::string(text.get());
            (*held)->done = true;
        }),
        new std::shared_ptr<ReadState>(state));
    bool expired = false;
    // The timer writes into expired on this stack frame, so it must not outlive the call.
    SourceId bound(g_timeout_add(static_cast<guint>(kReadBound.count()),
                                 guardedCallback([](gpointer flag) {
                                     *static_cast<bool*>(flag) = true;
                                     return G_SOURCE_REMOVE;
                                 }),
                                 &expired));
    while (!state->done && !expired) g_main_context_iteration(nullptr, TRUE);
    if (expired) {
        // The timer already removed itself by returning G_SOURCE_REMOVE, so bound is told it has
        // nothing left to remove.
        bound.finished();
        // Cancelling ends the pending read with an error; its callback still runs, frees its
        // shared_ptr and finds text unset.
        g_cancellable_cancel(cancel.get());
        log("Pasteboard: the clipboard did not answer in time");
    }
    return state->text;
}

void GtkPasteboard::setString(const std::string& text, const std::string& type) {
    assertMainThread("GtkPasteboard::setString");
    // The type is stored even when there is no display and no clipboard.
    type_ = type;
    if (GdkClipboard* board = clipboard()) gdk_clipboard_set_text(board, text.c_str());
}

}  // namespace brv::platform::gtk
