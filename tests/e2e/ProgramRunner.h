#pragma once
// Runs the real brivane program on a fixture bundle and collects what it logged.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace brv::test {

struct ProgramRun {
    int exitStatus = -1;
    std::vector<std::string> lines;  // standard error, line by line

    bool has(const std::string& line) const;
    // Lines that start with prefix, in order.
    std::vector<std::string> starting(const std::string& prefix) const;
    std::size_t count(const std::string& line) const;
    std::string text() const;  // everything, for failure messages
};

// A copy of tests/fixtures/bundles/<name> in a temporary folder, with the page-side bridge script
// of the example app in www/js/brivane.js and every "__KEY__" in its text files replaced.
class FixtureBundle {
public:
    explicit FixtureBundle(const std::string& name,
                           const std::map<std::string, std::string>& replace = {});
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// Runs a command (searched in PATH) and returns its standard output ("" on failure).
std::string commandOutput(const std::vector<std::string>& argv);

// A python3-dbusmock template server on the test's private bus, stopped when this goes. The
// server is ready once `ready` answers true (polled for at most ten seconds).
class DBusMockServer {
public:
    DBusMockServer(const std::string& templateName, const std::function<bool()>& ready);
    ~DBusMockServer();
    DBusMockServer(const DBusMockServer&) = delete;
    DBusMockServer& operator=(const DBusMockServer&) = delete;

private:
    int pid_ = -1;
};
// Runs a command to its end: its exit status, and its standard error then standard output.
ProgramRun runCommand(const std::vector<std::string>& argv);

// brivane run BUNDLE ARGS... --home HOME --exit-after SECONDS, bounded by a watchdog. For runs
// that end by themselves; runs that wait for the page use RunningProgram.
ProgramRun runProgram(const std::filesystem::path& bundle, const std::filesystem::path& home,
                      double exitAfter, const std::vector<std::string>& args = {});

// A program started in the background; wait() collects it like runProgram().
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& bundle, const std::filesystem::path& home,
                   double exitAfter, const std::vector<std::string>& args = {});
    // Another command that runs a bundle (a packaged app's launcher): --home and --exit-after
    // are appended.
    RunningProgram(const std::vector<std::string>& program, const std::filesystem::path& home,
                   double exitAfter);
    ~RunningProgram();
    // True once a line equal to `line` (or starting with `prefix`) was logged; polls for at most
    // `seconds`, generous because a loaded machine starts WebKit slowly.
    bool waitForLine(const std::string& line, double seconds = 60);
    bool waitForPrefix(const std::string& prefix, double seconds = 60);
    // Ends the program as the desktop would (SIGTERM) and collects it.
    ProgramRun stop();
    // Ends the program at once (SIGKILL), as a crash would, and collects it.
    ProgramRun kill();
    ProgramRun wait();
    // The processes below the program whose name (as /proc shows it, at most 15 characters)
    // starts with `name`: WebKit's web processes are "WebKitWebProces", its network process
    // "WebKitNetworkPr".
    std::vector<int> processesNamed(const std::string& name) const;
    // What the program has logged so far, for failure messages while it runs.
    std::string logSoFar() const;

private:
    bool waitFor(const std::function<bool(const std::string&)>& match, double seconds);
    ProgramRun end(int signal);

    TempDir logDir_;
    int pid_ = -1;
};

}  // namespace brv::test
