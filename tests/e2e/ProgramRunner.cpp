/*
 * Drives the program under test and gathers what it logs. FixtureBundle builds a bundle folder
 * from a fixture, adding the page script, an optional engine preference and marker replacements.
 * RunningProgram starts the program in the background through /bin/sh under a `timeout` watchdog,
 * with both output streams going to a log file in its own temporary folder. The waitFor methods
 * and logSoFar reread that file while the program runs. stop, kill or wait collects the process
 * once and turns the log into a ProgramRun; if none was called, the destructor waits. runCommand
 * and runProgram run a command to its end and capture its pipes.
 */
#include "ProgramRunner.h"

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include "Platform/GLibPtr.h"

namespace brv::test {
namespace fs = std::filesystem;

// Matches whole lines only: a line with trailing text does not count.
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
    // Each line gets its newline back, including the last.
    for (const auto& l : lines) out += l + "\n";
    return out;
}

FixtureBundle::FixtureBundle(const std::string& name,
                             const std::map<std::string, std::string>& replace) {
    const fs::path source = fs::path(BRIVANE_FIXTURES) / "bundles" / name;
    // The fixture's contents land directly in the already existing temporary folder, so that
    // folder is the bundle root.
    fs::copy(source, dir_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Fixtures without a www/js folder still get one, because copy_file does not create parent
    // folders.
    fs::create_directories(dir_.path() / "www/js");
    fs::copy_file(fs::path(BRIVANE_PAGELIB) / "brivane.js", dir_.path() / "www/js/brivane.js",
                  fs::copy_options::overwrite_existing);
#ifdef BRIVANE_PAGELIB_BUILD
    // The library's ES module build, for pages that import it.
    fs::copy_file(fs::path(BRIVANE_PAGELIB_BUILD) / "brivane.mjs",
                  dir_.path() / "www/js/brivane.mjs", fs::copy_options::overwrite_existing);
#endif
    // The suite runs again on another engine with BRIVANE_E2E_ENGINE set (see CMakeLists.txt).
    if (const char* engine = std::getenv("BRIVANE_E2E_ENGINE"); engine && *engine) {
        const fs::path config = dir_.path() / "config.xml";
        std::ifstream in(config, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        const auto widget = text.find("<widget");
        // The preference goes right after the '>' that closes the opening widget tag; for "<widget
        // id=\"a\">" it lands after that '>'. With no "<widget" or no '>' after it, config.xml is
        // left as it was.
        const auto end = widget == std::string::npos ? widget : text.find('>', widget);
        if (end != std::string::npos) {
            text.insert(end + 1,
                        std::string("\n    <preference name=\"BrivaneWebViewEngine\" value=\"") +
                            engine + "\"/>");
            std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
        }
    }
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
            // Each search restarts from the start of the text, so every occurrence is replaced;
            // keys run in the map's sorted order, and text written by an earlier key is scanned by
            // later ones. {"START","index.html"} turns "__START__" into "index.html".
            for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
                text.replace(at, marker.size(), value);
                changed = true;
            }
        }
        // Only files that had a marker are rewritten.
        if (changed) std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
    }
}

std::string commandOutput(const std::vector<std::string>& argv) {
    std::vector<char*> raw;
    // The argument strings are copied because spawning needs mutable char pointers.
    std::vector<std::string> copy = argv;
    for (auto& a : copy) raw.push_back(a.data());
    raw.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    // Standard error is not captured and the exit status is not checked; only a spawn failure
    // yields "".
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                      nullptr, &status, nullptr)) {
        return {};
    }
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

DBusMockServer::DBusMockServer(const std::string& templateName,
                               const std::function<bool()>& ready) {
    std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock", "--template", templateName};
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    GPid pid = -1;
    // The child is left unreaped so that the destructor can collect it with waitpid.
    if (g_spawn_async(
            nullptr, raw.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &pid, nullptr)) {
        pid_ = pid;
    }
    // Waits at most 100 × 100 ms = 10 s, and returns quietly even if `ready` never answered true
    // or the spawn failed.
    for (int i = 0; i < 100 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

DBusMockServer::~DBusMockServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {
// command: what runs the bundle (brivane run BUNDLE ARGS..., or a packaged app's launcher).
std::vector<std::string> programArguments(const std::vector<std::string>& command,
                                          const fs::path& home, double exitAfter) {
    // The program ends itself after exitAfter seconds; the watchdog only stops a hung one.
    const std::string watchdog = std::to_string(static_cast<int>(exitAfter) + 30);
    // timeout sends SIGTERM after exitAfter + 30 whole seconds, then SIGKILL 5 s later; exitAfter
    // 90 gives "120", and 2.5 gives "32".
    std::vector<std::string> argv = {"timeout", "-k", "5", watchdog};
    argv.insert(argv.end(), command.begin(), command.end());
    // std::to_string of the double gives "90.000000". These options come after the command's own
    // arguments.
    for (const auto& a : {std::string("--home"), home.string(), std::string("--exit-after"),
                          std::to_string(exitAfter)}) {
        argv.push_back(a);
    }
    return argv;
}

std::vector<std::string> runArguments(const fs::path& bundle,
                                      const std::vector<std::string>& args) {
    std::vector<std::string> command = {BRIVANE_PROGRAM, "run", bundle.string()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

void splitLines(ProgramRun& run, const std::string& text) {
    std::istringstream lines(text);
    // getline drops each '\n' and keeps a final unterminated line; empty text adds no lines.
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
}
}  // namespace

RunningProgram::RunningProgram(const fs::path& bundle, const fs::path& home, double exitAfter,
                               const std::vector<std::string>& args)
    : RunningProgram(runArguments(bundle, args), home, exitAfter) {}

RunningProgram::RunningProgram(const std::vector<std::string>& program, const fs::path& home,
                               double exitAfter) {
    auto argv = programArguments(program, home, exitAfter);
    // With exec the shell becomes the timeout process, so pid_ is timeout's pid and the program is
    // its child.
    std::string command = "exec";
    for (const auto& a : argv) {
        brv::platform::GCharPtr quoted(g_shell_quote(a.c_str()));
        command += std::string(" ") + quoted.get();
    }
    brv::platform::GCharPtr log(g_shell_quote((logDir_.path() / "log").c_str()));
    command += std::string(" >") + log.get() + " 2>&1";
    const char* shArgv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    GPid pid = -1;
    // On a failed spawn pid_ stays -1, and wait() then returns an empty run with exitStatus -1.
    if (g_spawn_async(nullptr, const_cast<char**>(shArgv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                      nullptr, nullptr, &pid, nullptr)) {
        pid_ = pid;
    }
}

RunningProgram::~RunningProgram() {
    // Sends no signal: a program nobody stopped blocks the test until --exit-after or the watchdog
    // ends it.
    if (pid_ > 0) wait();
}

bool RunningProgram::waitFor(const std::function<bool(const std::string&)>& match, double seconds) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (g_get_monotonic_time() < deadline) {
        // The log is reread from its start on each poll, so a line logged before the call matches
        // at once; waiting twice for the same line does not wait for a second copy.
        std::ifstream in(logDir_.path() / "log");
        for (std::string l; std::getline(in, l);)
            if (match(l)) return true;
        g_usleep(100000);
    }
    return false;
}

bool RunningProgram::waitForLine(const std::string& line, double seconds) {
    return waitFor([&](const std::string& l) { return l == line; }, seconds);
}

bool RunningProgram::waitForPrefix(const std::string& prefix, double seconds) {
    return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, seconds);
}

std::string RunningProgram::logSoFar() const {
    std::ifstream in(logDir_.path() / "log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> RunningProgram::processesNamed(const std::string& name) const {
    // Every process's parent, then those whose line of parents reaches this program.
    std::map<int, int> parents;
    std::map<int, std::string> names;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        // Only numeric entries of /proc are processes.
        if (id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit)) continue;
        std::ifstream status(entry.path() / "status");
        int pid = std::stoi(id);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:\t", 0) == 0) names[pid] = line.substr(6);
            // Both prefixes are six characters long, tab included; a process that ended during the
            // scan just has no entries.
            if (line.rfind("PPid:\t", 0) == 0) parents[pid] = std::atoi(line.c_str() + 6);
        }
    }
    std::vector<int> found;
    for (const auto& [pid, processName] : names) {
        if (processName.rfind(name, 0) != 0) continue;
        // Walks up the parent chain until it reaches pid_ (timeout), init (1), or a pid that was
        // not recorded (0), so the program and all its descendants can match.
        for (int up = parents[pid]; up > 1; up = parents.count(up) ? parents[up] : 0) {
            if (up == pid_) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

ProgramRun RunningProgram::stop() {
    return end(SIGTERM);
}

ProgramRun RunningProgram::kill() {
    return end(SIGKILL);
}

ProgramRun RunningProgram::end(int signal) {
    if (pid_ > 0) {
        // To the program itself, below its watchdog: a watchdog that forwards the signal also
        // sends it to WebKit's processes, which may then end before the program does.
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) +
                               "/children");
        int program = 0;
        // The first pid in timeout's children file is the program; if the file is empty or cannot
        // be read, timeout itself gets the signal.
        if (!(children >> program) || program <= 0) program = pid_;
        ::kill(program, signal);
    }
    return wait();
}

ProgramRun RunningProgram::wait() {
    ProgramRun run;
    if (pid_ <= 0) return run;
    int status = 0;
    // Blocks until the watchdog process has ended; a death by signal gives exitStatus -1.
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    // Reset so that a later wait(), stop() or the destructor returns an empty run instead of
    // waiting again.
    pid_ = -1;
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The log is read only after the process has ended, so it is complete.
    splitLines(run, logSoFar());
    return run;
}

ProgramRun runCommand(const std::vector<std::string>& command) {
    std::vector<std::string> argv = command;
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    brv::platform::GCharPtr out;
    brv::platform::GCharPtr err;
    gint status = -1;
    brv::platform::GErrorPtr error;
    ProgramRun run;
    if (!g_spawn_sync(nullptr, raw.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      brv::platform::out(out), brv::platform::out(err), &status,
                      brv::platform::out(error))) {
        // A spawn failure is reported as a line, with exitStatus left at -1.
        run.lines.push_back(std::string("spawn failed: ") + (error ? error->message : "?"));
        return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Standard error comes before standard output, so lines of the two are not in the order they
    // were written.
    splitLines(run, std::string(err ? err.get() : "") + std::string(out ? out.get() : ""));
    return run;
}

ProgramRun runProgram(const fs::path& bundle, const fs::path& home, double exitAfter,
                      const std::vector<std::string>& args) {
    // Builds the same watchdog command as RunningProgram, but runs it synchronously and captures
    // its pipes instead of writing a log file.
    return runCommand(programArguments(runArguments(bundle, args), home, exitAfter));
}

}  // namespace brv::test
