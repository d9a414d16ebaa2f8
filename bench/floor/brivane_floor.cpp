// The floor the shell is measured against: a bare GTK 4 + WebKitGTK 6.0 program that loads the
// same page and times what the shell adds work to. It speaks the benchmark driver's line protocol
// (bench/run-suite.sh), like the shell with its echo page:
//   "Finished load of: URL" once the first page has loaded,
//   "BENCH evaluate n=N per_call_us=X" after N evaluations of a trivial script in sequence
//   (native -> page -> native), started a second after the load,
//   "BENCH memory" when the driver should read the process tree's peak resident size, then
//   "BENCH done" a second later, and it quits.
//   brivane-floor PAGE.html [N] [--callback-script | --batch-script]
// --callback-script evaluates, instead of the trivial script, what the shell evaluates to hand a
// result to the page: a fresh call of the page bridge's nativeCallback each time (the page must
// load the bridge script). It shows what that script alone costs in the web view.
// --batch-script does the same with the pipelined engine's script for one result: the page gets
// that engine's batch function first (one evaluation before the timed ones), then each call
// evaluates a fresh batch of one result.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Classes/Private/Plugins/BRVWKWebViewEngine/BRVBatchFunction.h"
#include "Platform/GLibPtr.h"

namespace {

struct Run {
    GtkApplication* app = nullptr;
    WebKitWebView* view = nullptr;
    std::string page;
    int total = 2000;
    int done = 0;
    gint64 started = 0;
    bool loaded = false;
    enum class Script { trivial, callback, batch } script = Script::trivial;
};

void evaluateNext(Run* run);

void evaluated(GObject*, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    brv::platform::GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(run->view, result, nullptr));
    if (++run->done < run->total) return evaluateNext(run);
    const double perCall = static_cast<double>(g_get_monotonic_time() - run->started) / run->total;
    std::printf("BENCH evaluate n=%d per_call_us=%.0f\nBENCH memory\n", run->total, perCall);
    std::fflush(stdout);
    // The driver reads the memory figures while the processes still run.
    g_timeout_add_seconds(
        1,
        +[](gpointer data) -> gboolean {
            auto* run = static_cast<Run*>(data);
            std::printf("BENCH done\n");
            std::fflush(stdout);
            g_application_quit(G_APPLICATION(run->app));
            return G_SOURCE_REMOVE;
        },
        run);
}

void evaluateNext(Run* run) {
    // Callback identifiers differ from call to call, so a callback's text is never the same
    // twice.
    const std::string id = "Echo" + std::to_string(100000000 + run->done);
    std::string script = "1";
    if (run->script == Run::Script::callback) {
        script = "brivane.require('brivane/exec').nativeCallback('" + id + "',1,\"x\",0, 0)";
    } else if (run->script == Run::Script::batch) {
        script = std::string(brv::kBRVBatchCall) + "],'[[\"" + id + "\",1,\"x\",0]]')";
    }
    webkit_web_view_evaluate_javascript(run->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, evaluated, run);
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run->loaded) return;
    run->loaded = true;
    std::printf("Finished load of: %s\n", webkit_web_view_get_uri(run->view));
    std::fflush(stdout);
    // A second after the load, as the shell's benchmark page does it: the end of a page load
    // keeps both processes busy for a while.
    g_timeout_add_seconds(
        1,
        +[](gpointer data) -> gboolean {
            auto* run = static_cast<Run*>(data);
            if (run->script == Run::Script::batch) {
                webkit_web_view_evaluate_javascript(
                    run->view, brv::kBRVBatchFunction.data(),
                    static_cast<gssize>(brv::kBRVBatchFunction.size()), nullptr, nullptr, nullptr,
                    +[](GObject* view, GAsyncResult* result, gpointer data) {
                        brv::platform::GObjectPtr<JSCValue> value(
                            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                       result, nullptr));
                        auto* run = static_cast<Run*>(data);
                        run->started = g_get_monotonic_time();
                        evaluateNext(run);
                    },
                    run);
                return G_SOURCE_REMOVE;
            }
            run->started = g_get_monotonic_time();
            evaluateNext(run);
            return G_SOURCE_REMOVE;
        },
        run);
}

void activate(GtkApplication* app, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    run->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(run->view));
    g_signal_connect(run->view, "load-changed", G_CALLBACK(loadChanged), run);
    brv::platform::GCharPtr uri(g_filename_to_uri(run->page.c_str(), nullptr, nullptr));
    webkit_web_view_load_uri(run->view, uri.get());
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: brivane-floor PAGE.html [N] [--callback-script | --batch-script]\n");
        return 2;
    }
    Run run;
    char* absolute = realpath(argv[1], nullptr);
    run.page = absolute ? absolute : argv[1];
    std::free(absolute);
    if (argc > 2) run.total = std::max(1, std::atoi(argv[2]));
    const std::string mode = argc > 3 ? argv[3] : "";
    if (mode == "--callback-script") run.script = Run::Script::callback;
    if (mode == "--batch-script") run.script = Run::Script::batch;
    if (!mode.empty() && run.script == Run::Script::trivial) {
        std::fprintf(stderr, "brivane-floor: unknown option %s\n", mode.c_str());
        return 2;
    }
    brv::platform::GObjectPtr<GtkApplication> app(
        gtk_application_new("org.brivane.floor", G_APPLICATION_NON_UNIQUE));
    run.app = app.get();
    g_signal_connect(run.app, "activate", G_CALLBACK(activate), &run);
    return g_application_run(G_APPLICATION(run.app), 1, argv);
}
