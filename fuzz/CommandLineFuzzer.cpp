// The brivane command line: arguments split at NUL bytes. Besides the sanitizers it checks that
// the arguments either name one command, or are refused with a reason and name none. (An empty
// argument is still one: `brivane run ""` names a bundle folder, which then is not found.)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "Platform/Clock.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "command line fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const auto cut = rest.find('\0');
        args.emplace_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    const brv::CommandLine line = brv::parseCommandLine(args);
    const int commands = line.run.has_value() + line.registerBundle.has_value() +
                         line.push.has_value() + line.create.has_value() +
                         line.checkBundle.has_value() + line.package.has_value() + line.version +
                         line.help;
    if (!line.error.empty()) {
        if (line.run || line.registerBundle || line.push || line.create || line.checkBundle ||
            line.package) {
            fail("a refused command line still names a command to run");
        }
        return 0;
    }
    if (commands != 1) fail("a command line names no command, or more than one");
    // --exit-after becomes a timer of the clock: it must fit the clock's duration.
    if (line.run && line.run->exitAfter &&
        !(*line.run->exitAfter >= 0 &&
          *line.run->exitAfter <
              std::chrono::duration<double>(brv::platform::Duration::max()).count())) {
        fail("an --exit-after the clock cannot hold");
    }
    if (line.run && line.run->inspectorPort &&
        (*line.run->inspectorPort < 1 || *line.run->inspectorPort > 65535)) {
        fail("an inspector port outside 1-65535");
    }
    if (line.helpCommand && !brv::commandHelp(*line.helpCommand)) fail("help for no command");
    if (line.help && !line.helpCommand && !line.manPage && brv::usage().empty()) fail("no usage");
    return 0;
}
