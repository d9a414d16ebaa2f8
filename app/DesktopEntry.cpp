#include "DesktopEntry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <fstream>

#include "Platform/GLibPtr.h"

namespace brv {
namespace fs = std::filesystem;

namespace {

// An argument of Exec: quoted, with the characters the format reserves escaped.
std::string execArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') {  // escaped inside the quotes, then again as a key's value
            out += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A value of a key: no line breaks, backslashes escaped.
std::string value(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r') continue;
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string infoString(const platform::Bundle& bundle, const char* key) {
    const auto* v = bundle.objectForInfoDictionaryKey(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::vector<std::string> bundleURLSchemes(const platform::Bundle& bundle) {
    std::vector<std::string> schemes;
    const auto* types = bundle.objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types || !types->is_array()) return schemes;
    for (const auto& type : types->as_array()) {
        const auto* list =
            type.is_object() ? type.as_object().if_contains("CFBundleURLSchemes") : nullptr;
        if (!list || !list->is_array()) continue;
        for (const auto& scheme : list->as_array()) {
            // A scheme is letters, digits, "+", "-" and "." after a letter; others are no scheme.
            if (!scheme.is_string() || scheme.as_string().empty()) continue;
            std::string s(scheme.as_string());
            bool valid = g_ascii_isalpha(s[0]);
            for (char c : s)
                valid = valid && (g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.');
            if (valid) schemes.push_back(s);
        }
    }
    return schemes;
}

std::string desktopEntryFileName(const platform::Bundle& bundle) {
    std::string id = bundle.bundleIdentifier();
    for (char& c : id)
        if (!g_ascii_isalnum(c) && c != '.' && c != '-' && c != '_') c = '_';
    return "brivane-" + id + ".desktop";
}

std::string desktopEntryText(const platform::Bundle& bundle, const fs::path& program) {
    std::string name = infoString(bundle, "CFBundleDisplayName");
    if (name.empty()) name = infoString(bundle, "CFBundleName");
    if (name.empty()) name = bundle.bundleIdentifier();
    std::string text = "[Desktop Entry]\nType=Application\nName=" + value(name) +
                       "\nExec=" + execArgument(program.string()) + " run " +
                       execArgument(bundle.path().string()) + " %u\nTerminal=false\n";
    auto schemes = bundleURLSchemes(bundle);
    if (!schemes.empty()) {
        text += "MimeType=";
        for (const auto& s : schemes) text += "x-scheme-handler/" + s + ";";
        text += "\n";
    }
    return text;
}

platform::Result<fs::path> registerBundle(const platform::Bundle& bundle, const fs::path& program) {
    const fs::path dir = fs::path(g_get_user_data_dir()) / "applications";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / desktopEntryFileName(bundle);
    {
        std::ofstream out(file, std::ios::trunc);
        out << desktopEntryText(bundle, program);
        if (!out.flush()) return platform::Error{1, "cannot write " + file.string()};
    }
    platform::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info) return platform::Error{2, "the desktop does not accept " + file.string()};
    std::string failures;
    for (const auto& scheme : bundleURLSchemes(bundle)) {
        platform::GErrorPtr error;
        const std::string type = "x-scheme-handler/" + scheme;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(),
                                                platform::out(error))) {
            failures += type + ": " + (error ? error->message : "failed") + "; ";
        }
    }
    if (!failures.empty()) return platform::Error{3, failures};
    return file;
}

}  // namespace brv
