/*
 * Writes a desktop entry that runs a bundle through brivane and claims its URL schemes.
 * registerBundle first rejects paths that hold control characters. It then asks registrableSchemes
 * which schemes to claim, checked against GIO's current default handlers. Next it writes the text
 * from desktopEntryText under the user data folder, and last it sets the entry as the default
 * handler of each claimed scheme. execArgument and value do the two layers of escaping the entry
 * needs: Exec quoting inside a key's value.
 */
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
    // Each backslash becomes four: two for Exec's quoting, and each of those is doubled again for
    // the key value. The characters ", ` and $ get one backslash, also doubled. Example: a"b
    // becomes "a\\"b", which reads as "a\"b" as a key value and as a"b once unquoted.
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\') {  // escaped inside the quotes, then again as a key's value
            out += "\\\\\\\\";
            continue;
        }
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '%') {
            // A % starts a field code in Exec, so a literal one is written as %%.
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
        // CR and LF are dropped, because a line break would end the key and start a new line of
        // the entry.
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

std::vector<std::string> registrableSchemes(
    const platform::Bundle& bundle, bool force,
    const std::function<bool(const std::string& scheme)>& alreadyServed) {
    static const char* const kDesktopSchemes[] = {
        "http",       "https", "file", "mailto", "ftp", "sftp", "ssh",   "tel", "sms",    "data",
        "javascript", "about", "blob", "ws",     "wss", "smb",  "trash", "geo", "magnet", "webcal"};
    std::vector<std::string> out;
    // The reserved list and alreadyServed see the lowercased name, but the entry claims the scheme
    // as the bundle spells it. With force, neither check is consulted.
    for (const auto& scheme : bundle.urlSchemes()) {
        std::string lower = scheme;
        for (char& c : lower) c = g_ascii_tolower(c);
        bool reserved = false;
        for (const char* s : kDesktopSchemes) reserved = reserved || lower == s;
        if (force || (!reserved && !alreadyServed(lower))) out.push_back(scheme);
    }
    return out;
}

std::string desktopEntryText(const platform::Bundle& bundle, const fs::path& program,
                             const std::vector<std::string>& schemes) {
    // The program and bundle paths become quoted Exec arguments, and no icon is given.
    return desktopEntryText(
        bundle, execArgument(program.string()) + " run " + execArgument(bundle.path().string()),
        schemes, {});
}

std::string desktopEntryText(const platform::Bundle& bundle, const std::string& command,
                             const std::vector<std::string>& schemes, const std::string& icon) {
    // The name falls back to CFBundleName, then to the bundle identifier.
    std::string name = infoString(bundle, "CFBundleDisplayName");
    if (name.empty()) name = infoString(bundle, "CFBundleName");
    if (name.empty()) name = bundle.bundleIdentifier();
    std::string text = "[Desktop Entry]\nType=Application\nName=" + value(name) +
                       "\nExec=" + command + " %u\nTerminal=false\n";
    if (!icon.empty()) text += "Icon=" + value(icon) + "\n";
    if (!schemes.empty()) {
        text += "MimeType=";
        for (const auto& s : schemes) text += "x-scheme-handler/" + s + ";";
        text += "\n";
    }
    return text;
}

platform::Result<fs::path> registerBundle(const platform::Bundle& bundle, const fs::path& program,
                                          bool force) {
    // A line break in a path would start a new key (a second Exec= line wins); no quoting helps.
    for (const fs::path& path : {bundle.path(), program}) {
        for (char c : path.string()) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                return platform::Error{4, std::string("the path of the ") +
                                              (path == program ? "program" : "bundle") +
                                              " holds a control character; move it to a path "
                                              "without one"};
            }
        }
    }
    const std::string entryName = bundle.desktopEntryFileName();
    // A scheme whose current default is this same entry does not count as served, so registering
    // again keeps claiming it.
    const auto schemes = registrableSchemes(bundle, force, [&](const std::string& scheme) {
        platform::GObjectPtr<GAppInfo> current(
            g_app_info_get_default_for_uri_scheme(scheme.c_str()));
        if (!current) return false;
        const char* id = g_app_info_get_id(current.get());
        return !(id && entryName == id);
    });
    const fs::path dir = fs::path(g_get_user_data_dir()) / "applications";
    std::error_code ec;
    // An error here is not reported by itself; the write below then fails with code 1.
    fs::create_directories(dir, ec);
    const fs::path file = dir / entryName;
    {
        std::ofstream out(file, std::ios::trunc);
        out << desktopEntryText(bundle, program, schemes);
        if (!out.flush()) return platform::Error{1, "cannot write " + file.string()};
    }
    platform::GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info) return platform::Error{2, "the desktop does not accept " + file.string()};
    std::string failures;
    // One failing scheme does not stop the others. All failures are joined into one code 3 error,
    // and the entry file stays written.
    for (const auto& scheme : schemes) {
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
