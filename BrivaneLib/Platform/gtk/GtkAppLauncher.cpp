/*
 * Opens files and URIs in other applications through GIO, never through a shell. Both launch paths
 * use launchContext(), which takes its context from the default display when there is one.
 * openWithDefault launches asynchronously and passes the completion through a heap copy that the
 * callback frees. openWithChooser shows a modal GTK application chooser. Its response handler,
 * chooserResponse, launches the picked application on the file, and a ChooserPending carries the
 * file and the completion until the handler's destroy notify deletes it.
 */
#include "GtkAppLauncher.h"

#include <memory>

#include "../Log.h"
#include "GObjectPtr.h"

namespace brv::platform::gtk {
namespace {

// Without a display (headless) a plain GAppLaunchContext is made, so launching still works.
GObjectPtr<GAppLaunchContext> launchContext() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return GObjectPtr<GAppLaunchContext>(g_app_launch_context_new());
    return GObjectPtr<GAppLaunchContext>(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

std::string contentType(const std::string& path) {
    gboolean uncertain = FALSE;
    // No data is passed, so the type is guessed from the file name alone and the uncertain flag is
    // ignored; no guess gives an empty string.
    GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, &uncertain));
    return type ? std::string(type.get()) : std::string();
}

struct ChooserPending {
    GObjectPtr<GFile> file;
    AppLauncher::Completion completion;
};

// Any response other than OK, such as cancel or closing the dialog, reports failure with the
// default message.
void chooserResponse(GtkDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<ChooserPending*>(data);
    bool ok = false;
    std::string error = "No application was chosen";
    if (response == GTK_RESPONSE_OK) {
        GObjectPtr<GAppInfo> app(gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog)));
        if (app) {
            // A one-element list built on the stack, holding the borrowed file, is enough for
            // g_app_info_launch.
            GList files{};
            files.data = pending->file.get();
            auto context = launchContext();
            GError* raw = nullptr;
            ok = g_app_info_launch(app.get(), &files, context.get(), &raw);
            GErrorPtr failure(raw);
            error = failure ? failure->message : "";
        }
    }
    // The completion is taken out first: destroying the dialog drops the handler, whose destroy
    // notify deletes pending. A moved-from std::function is in an unspecified state, so it is
    // cleared explicitly.
    auto completion = std::move(pending->completion);
    pending->completion = nullptr;
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (completion) completion(ok, ok ? std::string() : error);
}

}  // namespace

void GtkAppLauncher::openWithDefault(const std::string& uri, Completion completion) {
    auto context = launchContext();
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), context.get(), nullptr,
        guardedCallback([](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back ownership of the Completion allocated for this call, freeing it when the
            // callback returns.
            std::unique_ptr<Completion> done(static_cast<Completion*>(data));
            GError* raw = nullptr;
            const bool ok = g_app_info_launch_default_for_uri_finish(result, &raw);
            GErrorPtr error(raw);
            if (*done) (*done)(ok, error ? error->message : "");
        }),
        new Completion(std::move(completion)));
}

bool GtkAppLauncher::canOpen(const std::string& path) {
    const std::string type = contentType(path);
    if (type.empty()) return false;
    // FALSE: the default application need not accept URIs. An empty type has already returned
    // false.
    GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type.c_str(), FALSE));
    return static_cast<bool>(app);
}

void GtkAppLauncher::openWithChooser(const std::string& path, Completion completion) {
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GtkWindow* parent = parent_ ? parent_() : nullptr;
    GtkWidget* dialog = gtk_app_chooser_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        file.get());
    // The destroy notify deletes the ChooserPending once the handler is disconnected, which
    // destroying the dialog does.
    g_signal_connect_data(dialog, "response",
                          G_CALLBACK(guardedCallback(callable<&chooserResponse>)),
                          new ChooserPending{std::move(file), std::move(completion)},
                          guardedCallback([](gpointer data, GClosure*) {
                              delete static_cast<ChooserPending*>(data);
                          }),
                          GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace brv::platform::gtk
