/*
 * Turns the app template into a new bundle folder. createBundle first checks the id, the name and
 * the target folder, and it confirms the data folder holds the template and the page library
 * before it creates anything. It then copies every template file with the id and the
 * markup-escaped name filled in, and adds the page library and, where present, its type
 * declarations under www/js/. The helpers at the top read and write whole files as bytes and
 * report failure as a platform::Error. Error codes: 1 means reading failed, 2 writing or creating,
 * 3 a bad name, 4 a bad target folder, 5 a missing template.
 */
#include "BundleCreator.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "Platform/BundleIdentifier.h"
#include "Platform/XMLParser.h"

namespace brv {
namespace fs = std::filesystem;
using platform::Error;

namespace {

std::string replaceAll(std::string text, const std::string& key, const std::string& value) {
    // The next search starts past the inserted value, so a value that contains the key is not
    // rescanned. Replacing "@ID@" with "a@ID@" therefore ends after one pass instead of looping.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

platform::Result<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{1, fmt::format("cannot read {}", file.string())};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::Result<void> writeText(const fs::path& file, const std::string& text) {
    // The stream state is read only after close(), so an error while flushing the buffered text is
    // reported too, not just a failure to open.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Error{2, fmt::format("cannot write {}", file.string())};
    return {};
}

}  // namespace

platform::Result<void> createBundle(const fs::path& dir, const std::string& id,
                                    const std::string& name, const fs::path& dataDir) {
    if (auto valid = platform::checkBundleIdentifier(id); !valid) return valid.error();
    if (name.empty()) return Error{3, "the app's name is empty"};
    for (unsigned char c : name) {
        // Every byte below 0x20, which includes newline and tab, and DEL are refused. Bytes of
        // 0x80 and above pass, so UTF-8 names are accepted.
        if (c < ' ' || c == 0x7f) return Error{3, "the app's name holds a control character"};
    }
    std::error_code ec;
    // symlink_status tests the link itself, so a dangling symlink counts as existing. is_directory
    // then follows it, finds nothing and refuses it as "not a folder".
    if (fs::exists(fs::symlink_status(dir, ec))) {
        if (!fs::is_directory(dir, ec)) {
            return Error{4, fmt::format("{} exists and is not a folder", dir.string())};
        }
        // If is_empty cannot read the folder it sets ec, and that is treated as not empty rather
        // than as permission to fill it.
        if (!fs::is_empty(dir, ec) || ec) {
            return Error{4,
                         fmt::format("{} is not empty: give a new or empty folder", dir.string())};
        }
    }
    const fs::path templateDir = dataDir / "templates" / "app";
    const fs::path pageLibrary = dataDir / "pagelib" / "brivane.js";
    // This check comes before create_directories, so a wrong data folder leaves no new, empty
    // bundle folder behind.
    if (!fs::is_directory(templateDir, ec) || !fs::is_regular_file(pageLibrary, ec)) {
        return Error{5, fmt::format("the app template is missing from {} (set BRIVANE_DATA_DIR "
                                    "to the folder with templates/ and pagelib/)",
                                    dataDir.string())};
    }

    fs::create_directories(dir, ec);
    if (ec) return Error{2, fmt::format("cannot create {}: {}", dir.string(), ec.message())};
    // The name goes into XML and HTML text.
    std::string markupName;
    platform::appendEscapedText(markupName, name);
    for (auto it = fs::recursive_directory_iterator(templateDir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Each target path mirrors the entry's path relative to the template root.
        const fs::path target = dir / fs::relative(it->path(), templateDir);
        if (it->is_directory()) {
            fs::create_directories(target, ec);
            if (ec) return Error{2, fmt::format("cannot create {}", target.string())};
            continue;
        }
        auto text = readText(it->path());
        if (!text) return text.error();
        // The id is substituted before the name. A name that contains "@ID@" is therefore left as
        // literal text.
        auto written =
            writeText(target, replaceAll(replaceAll(*text, "@ID@", id), "@NAME@", markupName));
        if (!written) return written;
    }
    // The loop stops on the first iterator error, and it is reported here. Per-file failures have
    // already returned inside the loop.
    if (ec) return Error{1, fmt::format("cannot read {}: {}", templateDir.string(), ec.message())};
    // Any error from this call is overwritten by copy_file, which then reports the failure.
    // overwrite_existing replaces a copy the template may have put there.
    fs::create_directories(dir / "www" / "js", ec);
    fs::copy_file(pageLibrary, dir / "www" / "js" / "brivane.js",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) return Error{2, fmt::format("cannot copy the page library: {}", ec.message())};
    // Its type declarations, for editors and TypeScript, where the data folder has them.
    const fs::path declarations = dataDir / "pagelib" / "brivane.d.ts";
    // Missing declarations are not an error. The bundle is complete without them.
    if (fs::is_regular_file(declarations, ec)) {
        fs::copy_file(declarations, dir / "www" / "js" / "brivane.d.ts",
                      fs::copy_options::overwrite_existing, ec);
        if (ec) return Error{2, fmt::format("cannot copy the page library: {}", ec.message())};
    }
    return {};
}

}  // namespace brv
