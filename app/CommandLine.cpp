#include "CommandLine.h"

#include <charconv>
#include <cstdlib>

namespace brv {

std::string usage() {
    return "usage: brivane run BUNDLE [URL] [--home DIR] [--screenshot FILE] [--exit-after "
           "SECONDS]\n"
           "       brivane register BUNDLE\n"
           "  BUNDLE        a folder with config.xml, Info.plist and www/\n"
           "  URL           a URL handed to the application once it runs\n"
           "  --home DIR    the application home (default $XDG_DATA_HOME/brivane/<bundle id>)\n"
           "  --screenshot FILE   write a PNG of the window once the first page has loaded\n"
           "  --exit-after SECONDS  end the program after that many seconds\n"
           "  register      makes the desktop open the bundle's URL schemes with brivane\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        result.help = true;
        return result;
    }
    if (args[0] == "register") {
        if (args.size() != 2) {
            result.error = "register needs exactly one BUNDLE folder";
        } else {
            result.registerBundle = args[1];
        }
        return result;
    }
    if (args[0] != "run") {
        result.error = "unknown command: " + args[0];
        return result;
    }
    RunOptions run;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                result.error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--home") {
            run.home = value();
        } else if (arg == "--screenshot") {
            run.screenshot = value();
        } else if (arg == "--exit-after") {
            auto text = value();
            if (!text) break;
            double seconds = 0;
            const char* last = text->data() + text->size();
            auto [end, ec] = std::from_chars(text->data(), last, seconds);  // locale-free
            if (ec != std::errc() || end != last || !(seconds >= 0)) {
                result.error = "--exit-after needs a number of seconds, not " + *text;
                break;
            }
            run.exitAfter = seconds;
        } else if (!arg.empty() && arg[0] == '-') {
            result.error = "unknown option: " + arg;
        } else if (run.bundle.empty()) {
            run.bundle = arg;
        } else if (!run.url) {
            run.url = arg;
        } else {
            result.error = "unexpected argument: " + arg;
        }
        if (!result.error.empty()) break;
    }
    if (result.error.empty() && run.bundle.empty()) result.error = "run needs a BUNDLE folder";
    if (result.error.empty()) result.run = std::move(run);
    return result;
}

}  // namespace brv
