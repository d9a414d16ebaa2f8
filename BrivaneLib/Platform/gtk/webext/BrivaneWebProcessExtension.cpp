// The shell's code inside WebKit's web process: media of the application's URL schemes, and byte
// arrays between the shell and its pages.
//
// The application names its schemes in the initialisation data ("(as)"). WebKit's media player
// plays only URLs of the protocols it allows, so the schemes are added to
// WEBKIT_GST_ALLOWED_URI_PROTOCOLS before the first media element looks, and GStreamer gets a
// source for them.
#include <gst/gst.h>
#include <webkit/webkit-web-process-extension.h>

#include <string>
#include <vector>

#include "PageChannel.h"
#include "SchemeMediaSource.h"

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* data) {
    brv::webext::registerPageChannel(extension);
    auto* userData = const_cast<GVariant*>(data);
    if (!userData || !g_variant_is_of_type(userData, G_VARIANT_TYPE("(as)"))) return;
    std::vector<std::string> schemes;
    GVariantIter* iter = nullptr;
    const gchar* scheme = nullptr;
    g_variant_get(userData, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &scheme)) schemes.emplace_back(scheme);
    g_variant_iter_free(iter);
    if (schemes.empty()) return;

    const char* before = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS");
    std::string allowed = before ? before : "";
    for (const auto& s : schemes) allowed += (allowed.empty() ? "" : ",") + s;
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", allowed.c_str(), TRUE);

    // WebKit initialises GStreamer again later; that second call keeps what is registered here.
    if (!gst_init_check(nullptr, nullptr, nullptr)) return;
    brv::webext::registerSchemeMediaSource(schemes, extension);
}
