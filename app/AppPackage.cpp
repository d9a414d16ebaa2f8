/*
 * Turns an app bundle into a Debian package. It derives the package name and version from the
 * bundle id and Info.plist. In a temporary staging folder it lays out the bundle copy, a launcher
 * script, the icon, a desktop entry and DEBIAN/control, then runs dpkg-deb on that tree.
 * StagingDir's destructor removes the folder on every return; the .deb is written outside it.
 * Errors carry code 2 for files, 3 for unusable names or versions, and 4 for dpkg-deb.
 */
#include "AppPackage.h"

#include <fmt/format.h>
#include <glib.h>

#include <fstream>

#include "DesktopEntry.h"
#include "Platform/GLibPtr.h"

namespace brv {
namespace fs = std::filesystem;
using platform::Error;

namespace {

// An absent or non-string key gives an empty string, which the fallback chains below treat as
// unset.
std::string infoString(const platform::Bundle& bundle, const char* key) {
    const auto* value = bundle.objectForInfoDictionaryKey(key);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

// A Debian version: a digit first, then letters, digits and . + ~ -.
bool isDebianVersion(const std::string& version) {
    // "1.0.0" and "2+git~rc1" pass; "v1.0" and "1.0 beta" fail.
    if (version.empty() || !g_ascii_isdigit(version[0])) return false;
    for (char c : version) {
        if (!g_ascii_isalnum(c) && c != '.' && c != '+' && c != '~' && c != '-') return false;
    }
    return true;
}

// A folder removed with everything in it when this goes.
struct StagingDir {
    fs::path path;
    // The error_code overload keeps the destructor from throwing; an empty path, left when no
    // temporary folder was made, removes nothing.
    ~StagingDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

platform::Result<void> writeFile(const fs::path& file, const std::string& text,
                                 fs::perms perms = fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read) {
    // A failed folder creation is not reported by itself; it shows up as the stream failing,
    // checked after close so a failed flush counts too. The default permissions are rw-r--r--.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Error{2, fmt::format("cannot write {}", file.string())};
    fs::permissions(file, perms, ec);
    return {};
}

}  // namespace

// "Org.Example_App" becomes "org.example-app"; "_x" becomes "-x" and is refused because it starts
// with "-".
platform::Result<std::string> debianPackageName(const std::string& bundleId) {
    std::string name;
    for (char c : bundleId) name += c == '_' ? '-' : g_ascii_tolower(c);
    if (name.size() < 2 || !g_ascii_isalnum(name[0])) {
        return Error{3, fmt::format("the bundle id '{}' makes no Debian package name: it must "
                                    "start with a letter or digit and have two characters or more",
                                    bundleId)};
    }
    return name;
}

platform::Result<fs::path> packageBundle(const platform::Bundle& bundle, const fs::path& output) {
    const std::string id = bundle.bundleIdentifier();
    auto package = debianPackageName(id);
    if (!package) return package.error();
    // The version falls back from CFBundleShortVersionString to CFBundleVersion to 1.0, and it
    // must pass isDebianVersion.
    std::string version = infoString(bundle, "CFBundleShortVersionString");
    if (version.empty()) version = infoString(bundle, "CFBundleVersion");
    if (version.empty()) version = "1.0";
    if (!isDebianVersion(version)) {
        return Error{3, fmt::format("the version '{}' (CFBundleShortVersionString or "
                                    "CFBundleVersion in Info.plist) is no Debian version: start "
                                    "it with a digit, such as 1.0.0",
                                    version)};
    }
    // The name falls back to CFBundleName, then to the bundle id; it fills the Maintainer and
    // Description fields.
    std::string name = infoString(bundle, "CFBundleDisplayName");
    if (name.empty()) name = infoString(bundle, "CFBundleName");
    if (name.empty()) name = id;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';  // one line in the control file

    StagingDir staging;
    {
        platform::GErrorPtr error;
        // g_dir_make_tmp makes a new folder under the system temporary directory and replaces
        // XXXXXX with a unique suffix; its path is copied into staging before dir frees it.
        platform::GCharPtr dir(g_dir_make_tmp("brivane-package-XXXXXX", platform::out(error)));
        if (!dir) return Error{2, "cannot make a temporary folder"};
        staging.path = dir.get();
    }
    const fs::path root = staging.path / "root";
    std::error_code ec;

    // The bundle, as it is; its files readable by everyone.
    const fs::path installed = fs::path("/usr/share/brivane/apps") / id;
    // relative_path drops the leading "/", so the install location lands under root, as
    // root/usr/share/brivane/apps/<id>.
    const fs::path bundleCopy = root / installed.relative_path();
    fs::create_directories(bundleCopy, ec);
    // Each successful call clears ec, so after copy it holds the copy's outcome alone.
    fs::copy(bundle.path(), bundleCopy, fs::copy_options::recursive, ec);
    if (ec) return Error{2, fmt::format("cannot copy the bundle: {}", ec.message())};

    // The launcher runs the bundle with the brivane beside it, so that an unpacked tree works as
    // well as an installed one.
    auto launcher = writeFile(
        root / "usr/bin" / *package,
        fmt::format("#!/bin/sh\n"
                    "# Runs {} with brivane.\n"
                    "here=$(dirname \"$(readlink -f \"$0\")\")\n"
                    "exec \"$here/brivane\" run \"$here/../share/brivane/apps/{}\" \"$@\"\n",
                    id, id),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec);
    if (!launcher) return launcher.error();

    // The icon: the file CFBundleIconFile names, else icon.png.
    std::string icon;
    std::optional<fs::path> iconFile;
    if (auto named = infoString(bundle, "CFBundleIconFile"); !named.empty())
        iconFile = bundle.pathForResource(named);
    if (!iconFile) iconFile = bundle.pathForResource("icon", "png");
    // The icon is installed as the package name plus the file's extension, such as
    // org.example-app.png. The bare package name goes to desktopEntryText; without an icon that
    // argument stays empty.
    if (iconFile) {
        const std::string extension = iconFile->extension().string();
        fs::create_directories(root / "usr/share/pixmaps", ec);
        fs::copy_file(*iconFile, root / "usr/share/pixmaps" / (*package + extension), ec);
        if (ec) return Error{2, fmt::format("cannot copy the icon: {}", ec.message())};
        icon = *package;
    }

    // The desktop entry declares every URL scheme the app handles, but the web's and the
    // desktop's own; the desktop picks the default handlers.
    const auto schemes =
        registrableSchemes(bundle, false, [](const std::string&) { return false; });
    auto entry = writeFile(root / "usr/share/applications" / bundle.desktopEntryFileName(),
                           desktopEntryText(bundle, *package, schemes, icon));
    if (!entry) return entry.error();

    // The description's second line starts with a space, as the control format needs for
    // continuation lines.
    auto control =
        writeFile(root / "DEBIAN/control",
                  fmt::format("Package: {}\nVersion: {}\nArchitecture: all\nDepends: brivane\n"
                              "Maintainer: {} <{}@localhost>\nSection: misc\nPriority: optional\n"
                              "Description: {} (a Brivane app)\n {} runs in Brivane, the native "
                              "shell for hybrid apps.\n",
                              *package, version, name, *package, name, name));
    if (!control) return control.error();

    fs::create_directories(output, ec);
    // Made absolute so the returned path does not depend on the working directory.
    const fs::path deb = fs::absolute(output) / fmt::format("{}_{}_all.deb", *package, version);
    const std::string rootArg = root.string();
    const std::string debArg = deb.string();
    // --root-owner-group gives every file in the package root ownership, whoever owns the staging
    // tree.
    const char* argv[] = {"dpkg-deb",      "--root-owner-group", "--build",
                          rootArg.c_str(), debArg.c_str(),       nullptr};
    platform::GCharPtr out;
    platform::GCharPtr err;
    gint status = 0;
    platform::GErrorPtr error;
    // G_SPAWN_SEARCH_PATH finds dpkg-deb on PATH. Its standard error is captured and quoted when
    // the exit status reports failure.
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, platform::out(out), platform::out(err), &status,
                      platform::out(error))) {
        return Error{4, fmt::format("cannot run dpkg-deb: {}", error ? error->message : "?")};
    }
    if (!g_spawn_check_wait_status(status, nullptr)) {
        return Error{4, fmt::format("dpkg-deb failed: {}", err ? err.get() : "")};
    }
    return deb;
}

}  // namespace brv
