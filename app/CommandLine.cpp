/*
 * Parses the program's arguments into a CommandLine and produces all help text. args[0] is the
 * command itself, not the program path. One static table of CommandText entries feeds usage(),
 * commandHelp() and manPage(), so a command's synopsis and options read the same in all three.
 * parseCommandLine dispatches on the command, and most commands go through splitArguments. Any
 * problem is returned as a non-empty error string, and the command-specific fields are then left
 * unset.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "Platform/Clock.h"

namespace brv {
namespace {

// One command's help: its synopsis, what it does, and its arguments and options. usage(),
// `brivane help COMMAND` and the manual page are all made from these.
struct CommandText {
    const char* name;
    const char* synopsis;
    const char* description;
    // Pairs of argument or option text and its meaning. The list is empty for commands that
    // document none.
    std::vector<std::pair<const char*, const char*>> options;
};

const std::vector<CommandText>& commandTexts() {
    // Built once, on first use. The entry order is the order commands appear in usage() and the
    // manual page.
    static const std::vector<CommandText> texts = {
        {"run",
         "brivane run BUNDLE [URL] [--home DIR] [--screenshot FILE] [--exit-after SECONDS] "
         "[--inspect] [--inspector-port PORT] [--reload]",
         "Runs a bundle (a folder with config.xml, Info.plist and www/) in a window. One instance "
         "runs per bundle id: a later run with a URL hands the URL to the running instance.",
         {{"URL", "a URL handed to the application once it runs (its page's handleOpenURL)"},
          {"--home DIR", "the application home (default $XDG_DATA_HOME/brivane/<bundle id>)"},
          {"--screenshot FILE",
           "write a PNG of the window once the first page has loaded (exit status 1 when it "
           "cannot be written)"},
          {"--exit-after SECONDS", "end the program after that many seconds"},
          {"--inspect", "enable the web inspector (right-click, Inspect Element)"},
          {"--inspector-port PORT",
           "also serve the remote inspector on 127.0.0.1:PORT (its address is printed; implies "
           "--inspect). Every user of this computer can reach that address, and the inspector "
           "reads the page and runs any script in it: use it only on a computer you alone use"},
          {"--reload",
           "reload the page when a file under www/ changes (plug-ins reset as on any "
           "page load)"}}},
        {"create",
         "brivane create DIR [--id ID] [--name NAME]",
         "Creates a new bundle in DIR (which must not exist or be empty): config.xml with every "
         "service mapped, Info.plist, and www/ with the page library and a start page that calls "
         "a service.",
         {{"--id ID", "the bundle id, reverse-DNS (default org.example.app)"},
          {"--name NAME", "the application's name (default My App)"}}},
        {"check",
         "brivane check BUNDLE",
         "Reads config.xml and Info.plist as brivane run would and reports every problem it "
         "finds, each with its file, line and a fix. Ends with status 0 when there is no error "
         "(warnings allowed), 1 otherwise.",
         {}},
        {"package",
         "brivane package BUNDLE [--output DIR]",
         "Builds a Debian package of the app: the bundle, a launcher, and a desktop entry with "
         "its URL schemes and icon. The package depends on the brivane package.",
         {{"--output DIR", "where the .deb is written (default: the current folder)"}}},
        {"register",
         "brivane register BUNDLE [--force]",
         "Makes the desktop open the bundle's URL schemes with brivane (writes "
         "$XDG_DATA_HOME/applications/brivane-<bundle id>.desktop). Claims no scheme another "
         "application already handles.",
         {{"--force", "also claim schemes the desktop already has a handler for"}}},
        {"push",
         "brivane push BUNDLE-ID JSON",
         "Sends a push message (a JSON object, at most 64 KiB) to the running application of a "
         "bundle id; held for its next start when it is not running. Refuses an invalid id.",
         {}},
        {"help", "brivane help [COMMAND]", "Shows the help of a command.", {}},
    };
    return texts;
}

const CommandText* findCommand(const std::string& name) {
    // Returns a pointer into the static table, so it stays valid for the whole run.
    for (const auto& text : commandTexts())
        if (name == text.name) return &text;
    return nullptr;
}

// Whether the text starts with a URL scheme and a colon.
bool hasScheme(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t k = 0; k < colon; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Splits the arguments after the command into options with values and positional arguments.
// `flags` take no value, `valued` one; anything else starting with '-' is an error.
struct Arguments {
    std::vector<std::string> positional;
    // Options keep the order given, and repeats are all kept. Callers decide which occurrence
    // wins.
    std::vector<std::pair<std::string, std::string>> options;  // flags have an empty value
    // Non-empty after the first bad argument. positional and options then hold only what came
    // before it.
    std::string error;
};

Arguments splitArguments(const std::vector<std::string>& args,
                         const std::vector<std::string>& flags,
                         const std::vector<std::string>& valued) {
    Arguments result;
    auto in = [](const std::vector<std::string>& list, const std::string& arg) {
        for (const auto& item : list)
            if (item == arg) return true;
        return false;
    };
    // Starts at 1 to skip the command name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (in(flags, arg)) {
            result.options.emplace_back(arg, "");
        } else if (in(valued, arg)) {
            if (i + 1 >= args.size()) {
                result.error = arg + " needs a value";
                return result;
            }
            // The next argument is taken as the value even if it starts with '-'. "--name -x" sets
            // the name to "-x".
            result.options.emplace_back(arg, args[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            result.error = "unknown option: " + arg;
            return result;
        } else {
            result.positional.push_back(arg);
        }
    }
    return result;
}

void parseRun(const std::vector<std::string>& args, CommandLine& result) {
    auto split = splitArguments(args, {"--inspect", "--reload"},
                                {"--home", "--screenshot", "--exit-after", "--inspector-port"});
    // An option-splitting error is reported before any value or positional check.
    result.error = split.error;
    if (!result.error.empty()) return;
    RunOptions run;
    // Options apply in the order given, so for a repeated option the last value wins. The first
    // bad value stops parsing.
    for (const auto& [option, text] : split.options) {
        if (option == "--home") {
            run.home = text;
        } else if (option == "--screenshot") {
            run.screenshot = text;
        } else if (option == "--exit-after") {
            double seconds = 0;
            const char* last = text.data() + text.size();
            auto [end, ec] = std::from_chars(text.data(), last, seconds);  // locale-free
            // !(seconds >= 0) refuses both negatives and NaN. from_chars also accepts "inf", which
            // passes this test and is then capped below. A leading '+' or any trailing text fails
            // the end check.
            if (ec != std::errc() || end != last || !(seconds >= 0)) {
                result.error = "--exit-after needs a number of seconds, not " + text;
                return;
            }
            // The wait becomes a timer of the program's clock: a longer one than it can hold
            // (some 292 years) is taken as the longest it can.
            run.exitAfter = std::min(
                seconds, std::chrono::duration<double>(platform::Duration::max()).count() / 2);
        } else if (option == "--inspect") {
            run.inspect = true;
        } else if (option == "--reload") {
            run.reload = true;
        } else if (option == "--inspector-port") {
            int port = 0;
            const char* last = text.data() + text.size();
            auto [end, ec] = std::from_chars(text.data(), last, port);
            // "8080x" is refused by the end check, and "0" or "70000" by the range check.
            if (ec != std::errc() || end != last || port < 1 || port > 65535) {
                result.error = "--inspector-port needs a port from 1 to 65535, not " + text;
                return;
            }
            run.inspectorPort = port;
            // This sets inspect whatever order --inspect and --inspector-port come in.
            run.inspect = true;
        }
    }
    // Positional checks run only once every option has parsed, so a bad option value is reported
    // first.
    if (split.positional.empty()) {
        result.error = "run needs a BUNDLE folder";
        return;
    }
    run.bundle = split.positional[0];
    if (split.positional.size() > 1) {
        // A URL, never a file path: the running instance would get it as a file: URL.
        if (!hasScheme(split.positional[1])) {
            result.error = "URL needs a scheme (such as myapp://...): " + split.positional[1];
            return;
        }
        run.url = split.positional[1];
    }
    if (split.positional.size() > 2) {
        result.error = "unexpected argument: " + split.positional[2];
        return;
    }
    // run is set only when every check has passed. Each error path above returns without it.
    result.run = std::move(run);
}

}  // namespace

std::string usage() {
    std::string text = "usage:";
    bool first = true;
    for (const auto& command : commandTexts()) {
        // "usage:" plus a space is seven characters. The seven spaces line every later synopsis up
        // under the first.
        text += first ? " " : "       ";
        text += command.synopsis;
        text += "\n";
        first = false;
    }
    text +=
        "       brivane --version\n"
        "`brivane help COMMAND` tells more about a command.\n";
    return text;
}

std::optional<std::string> commandHelp(const std::string& command) {
    const CommandText* text = findCommand(command);
    // nullopt tells the caller the name is not a known command.
    if (!text) return std::nullopt;
    // The description wrapped at 78 columns.
    std::string out = std::string("usage: ") + text->synopsis + "\n\n";
    std::string line;
    std::istringstream words(text->description);
    for (std::string word; words >> word;) {
        // Greedy wrap: a word moves to a new line when it would push the current line past 78
        // columns. A word longer than 78 still sits alone on its own line.
        if (!line.empty() && line.size() + 1 + word.size() > 78) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    out += line + "\n";
    if (!text->options.empty()) out += "\n";
    for (const auto& [option, meaning] : text->options) {
        std::string line = std::string("  ") + option;
        // Pads each option to column 26. "  --inspector-port PORT" is 23 characters and gets 3
        // spaces. An option that already reaches 26 gets a single space.
        line.append(line.size() < 26 ? 26 - line.size() : 1, ' ');
        out += line + meaning + "\n";
    }
    return out;
}

std::string manPage(const std::string& version) {
    // Troff: a leading '.' or '\'' would start a request, and '\' an escape.
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\\') {
                // Backslash becomes \e so troff prints it instead of starting an escape. '-'
                // becomes \- so option dashes print as minus signs.
                out += "\\e";
            } else if (c == '-') {
                out += "\\-";
            } else {
                out += c;
            }
        }
        // The \& zero-width prefix stops troff reading the line as a request. Because escaping
        // runs first, a leading backslash is already \e and needs no prefix.
        if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
        return out;
    };
    // The date field of .TH is left empty.
    std::string out = ".TH BRIVANE 1 \"\" \"brivane " + escape(version) +
                      "\" \"User Commands\"\n"
                      ".SH NAME\nbrivane \\- run, create, check and package hybrid apps\n"
                      ".SH SYNOPSIS\n";
    // Each synopsis line is bold, and .br keeps each one on its own line.
    for (const auto& command : commandTexts()) out += ".B\n" + escape(command.synopsis) + "\n.br\n";
    out += ".B\nbrivane \\-\\-version\n.SH COMMANDS\n";
    for (const auto& command : commandTexts()) {
        out += ".SS " + escape(command.name) + "\n" + escape(command.synopsis) + "\n.PP\n" +
               escape(command.description) + "\n";
        for (const auto& [option, meaning] : command.options)
            out += ".TP\n.B " + escape(option) + "\n" + escape(meaning) + "\n";
    }
    out += ".SH SEE ALSO\nThe project's README.md and docs/ folder.\n";
    return out;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    // Help flags count only as the first argument. Later on the line they go to the command's own
    // parsing.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        result.help = true;
        return result;
    }
    const std::string& command = args[0];
    if (command == "--version" || command == "-V") {
        result.version = true;
        return result;
    }
    if (command == "help") {
        result.help = true;
        // "help" with no further argument sets help alone with an empty helpCommand, which means
        // general usage. result.help stays true even when an error is set below.
        if (args.size() == 2 && args[1] == "--man") {
            result.manPage = true;
        } else if (args.size() == 2) {
            if (!findCommand(args[1])) {
                result.error = "no help for the unknown command " + args[1];
            } else {
                result.helpCommand = args[1];
            }
        } else if (args.size() > 2) {
            result.error = "help takes one COMMAND";
        }
        return result;
    }
    if (command == "run") {
        parseRun(args, result);
        return result;
    }
    if (command == "register") {
        auto split = splitArguments(args, {"--force"}, {});
        result.error = split.error;
        // --force is the only option register accepts, so any option present means force.
        result.forceRegister = !split.options.empty();
        if (result.error.empty() && split.positional.size() != 1) {
            result.error = "register needs exactly one BUNDLE folder";
        }
        // Reached with an empty error only when there is exactly one positional, so index 0
        // exists.
        if (result.error.empty()) result.registerBundle = split.positional[0];
        return result;
    }
    if (command == "push") {
        // push skips splitArguments, so both arguments are taken verbatim. A JSON text starting
        // with '-' is not mistaken for an option.
        if (args.size() != 3) {
            result.error = "push needs a BUNDLE-ID and a JSON message";
        } else {
            result.push = CommandLine::Push{args[1], args[2]};
        }
        return result;
    }
    if (command == "create") {
        auto split = splitArguments(args, {}, {"--id", "--name"});
        result.error = split.error;
        if (result.error.empty() && split.positional.size() != 1) {
            result.error = "create needs exactly one DIR";
        }
        if (!result.error.empty()) return result;
        CommandLine::Create create;
        create.dir = split.positional[0];
        for (const auto& [option, value] : split.options)
            (option == "--id" ? create.id : create.name) = value;
        result.create = std::move(create);
        return result;
    }
    if (command == "check") {
        // check accepts no options, so any argument starting with '-' other than a lone "-" is an
        // unknown option.
        auto split = splitArguments(args, {}, {});
        result.error = split.error;
        if (result.error.empty() && split.positional.size() != 1) {
            result.error = "check needs exactly one BUNDLE folder";
        }
        if (result.error.empty()) result.checkBundle = split.positional[0];
        return result;
    }
    if (command == "package") {
        auto split = splitArguments(args, {}, {"--output"});
        result.error = split.error;
        if (result.error.empty() && split.positional.size() != 1) {
            result.error = "package needs exactly one BUNDLE folder";
        }
        if (!result.error.empty()) return result;
        CommandLine::Package package{split.positional[0], std::nullopt};
        // --output is the only option, so the last one given wins.
        if (!split.options.empty()) package.output = split.options.back().second;
        result.package = std::move(package);
        return result;
    }
    result.error = "unknown command: " + command;
    return result;
}

}  // namespace brv
