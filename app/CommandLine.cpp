#include "CommandLine.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace brv {

std::string usage() {
    return "usage: brivane run BUNDLE [URL] [--home DIR] [--screenshot FILE] [--exit-after "
           "SECONDS]\n"
           "       brivane register BUNDLE [--force]\n"
           "       brivane push BUNDLE-ID JSON\n"
           "  BUNDLE        a folder with config.xml, Info.plist and www/\n"
           "  URL           a URL handed to the application once it runs\n"
           "  --home DIR    the application home (default $XDG_DATA_HOME/brivane/<bundle id>)\n"
           "  --screenshot FILE   write a PNG of the window once the first page has loaded\n"
           "  --exit-after SECONDS  end the program after that many seconds\n"
           "  register      makes the desktop open the bundle's URL schemes with brivane\n"
           "  push          sends a push message (a JSON object) to the application of a bundle "
           "id;\n"
           "                held for its next start when it is not running\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        result.help = true;
        return result;
    }
    if (args[0] == "register") {
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--force") {
                result.forceRegister = true;
            } else {
                rest.push_back(args[i]);
            }
        }
        if (rest.size() != 1) {
            result.error = "register needs exactly one BUNDLE folder";
        } else {
            result.registerBundle = rest[0];
        }
        return result;
    }
    if (args[0] == "push") {
        if (args.size() != 3) {
            result.error = "push needs a BUNDLE-ID and a JSON message";
        } else {
            result.push = CommandLine::Push{args[1], args[2]};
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
            // A URL, never a file path: the running instance would get it as a file: URL.
            const auto colon = arg.find(':');
            bool scheme = colon != std::string::npos && colon > 0 &&
                          std::isalpha(static_cast<unsigned char>(arg[0]));
            for (std::size_t k = 0; scheme && k < colon; ++k) {
                const auto c = static_cast<unsigned char>(arg[k]);
                scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
            }
            if (!scheme) {
                result.error = "URL needs a scheme (such as myapp://...): " + arg;
                break;
            }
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
