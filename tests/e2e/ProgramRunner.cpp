#include "ProgramRunner.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace brv::test {
namespace fs = std::filesystem;

bool ProgramRun::has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> ProgramRun::starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

std::size_t ProgramRun::count(const std::string& line) const {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

std::string ProgramRun::text() const {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

FixtureBundle::FixtureBundle(const std::string& name, const std::map<std::string, std::string>& replace) {
    const fs::path source = fs::path(BRIVANE_FIXTURES) / "bundles" / name;
    fs::copy(source, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(dir_.path() / "www/js");
    fs::copy_file(fs::path(BRIVANE_EXAMPLES) / "hello/www/js/brivane.js", dir_.path() / "www/js/brivane.js",
                  fs::copy_options::overwrite_existing);
    if (replace.empty()) return;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        bool changed = false;
        for (const auto& [key, value] : replace) {
            const std::string marker = "__" + key + "__";
            for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
                text.replace(at, marker.size(), value);
                changed = true;
            }
        }
        if (changed) std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }
}

ProgramRun runProgram(const fs::path& bundle, const fs::path& home, double exitAfter,
                      const std::vector<std::string>& args) {
    // The program ends itself after exitAfter seconds; the watchdog only stops a hung one.
    const std::string watchdog = std::to_string(static_cast<int>(exitAfter) + 30);
    std::vector<std::string> argv = {"timeout", "-k", "5", watchdog, BRIVANE_PROGRAM,
                                     "run",     bundle.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    for (const auto& a : {std::string("--home"), home.string(), std::string("--exit-after"),
                          std::to_string(exitAfter)}) {
        argv.push_back(a);
    }
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    ProgramRun run;
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                      &status, &error)) {
        run.lines.push_back(std::string("spawn failed: ") + (error ? error->message : "?"));
        g_clear_error(&error);
        return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(std::string(err ? err : "") + std::string(out ? out : ""));
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    g_free(out);
    g_free(err);
    return run;
}

}  // namespace brv::test
