// The floor the shell is measured against: a bare GTK 4 + WebKitGTK 6.0 program that loads the
// same kind of page and times what the shell adds work to. It prints, like the echo benchmark:
//   startup_first_page_ms (from the process's start), evaluate n=N per_call_us=X,
//   peak_rss_tree_kb (the sum of VmHWM of this process and every process below it).
//   brivane-floor PAGE.html [N]
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
    GtkApplication* app = nullptr;
    WebKitWebView* view = nullptr;
    std::string page;
    int total = 2000;
    int done = 0;
    gint64 started = 0;
    bool loaded = false;
};

long processStartMs() {
    // Field 22 of /proc/self/stat: start time in clock ticks since boot.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += text[i];
        }
    }
    const long ticks = std::strtol(fields.at(19).c_str(), nullptr, 10);
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

long uptimeMs() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    in >> seconds;
    return static_cast<long>(seconds * 1000);
}

void collect(int pid, long& total) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) total += std::strtol(line.c_str() + 6, nullptr, 10);
    }
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (int child; children >> child;) collect(child, total);
}

void evaluateNext(Run* run);

void evaluated(GObject*, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(run->view, result, nullptr)) {
        g_object_unref(value);
    }
    if (++run->done < run->total) return evaluateNext(run);
    const double perCall = static_cast<double>(g_get_monotonic_time() - run->started) / run->total;
    std::printf("evaluate n=%d per_call_us=%.0f\n", run->total, perCall);
    long peak = 0;
    collect(getpid(), peak);
    std::printf("peak_rss_tree_kb %ld\n", peak);
    std::fflush(stdout);
    g_application_quit(G_APPLICATION(run->app));
}

void evaluateNext(Run* run) {
    webkit_web_view_evaluate_javascript(run->view, "1", -1, nullptr, nullptr, nullptr, evaluated, run);
}

void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* run = static_cast<Run*>(data);
    if (event != WEBKIT_LOAD_FINISHED || run->loaded) return;
    run->loaded = true;
    std::printf("startup_first_page_ms %ld\n", uptimeMs() - processStartMs());
    run->started = g_get_monotonic_time();
    evaluateNext(run);
}

void activate(GtkApplication* app, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
    run->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(run->view));
    g_signal_connect(run->view, "load-changed", G_CALLBACK(loadChanged), run);
    gchar* uri = g_filename_to_uri(run->page.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(run->view, uri);
    g_free(uri);
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: brivane-floor PAGE.html [N]\n");
        return 2;
    }
    Run run;
    char* absolute = realpath(argv[1], nullptr);
    run.page = absolute ? absolute : argv[1];
    std::free(absolute);
    if (argc > 2) run.total = std::max(1, std::atoi(argv[2]));
    run.app = gtk_application_new("org.brivane.floor", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(run.app, "activate", G_CALLBACK(activate), &run);
    const int status = g_application_run(G_APPLICATION(run.app), 1, argv);
    g_object_unref(run.app);
    return status;
}
