#pragma once
// The brivane command line: the commands, their options and their help texts (which also make
// the manual page).
#include <optional>
#include <string>
#include <vector>

namespace brv {

struct RunOptions {
    std::string bundle;
    std::optional<std::string> url;
    std::optional<std::string> home;
    std::optional<std::string> screenshot;
    std::optional<double> exitAfter;
    bool inspect = false;              // the web inspector (right-click "Inspect Element")
    std::optional<int> inspectorPort;  // the remote inspector on 127.0.0.1:PORT
    bool reload = false;               // reload the page when a file under www/ changes
};

struct CommandLine {
    std::optional<RunOptions> run;
    std::optional<std::string> registerBundle;  // brivane register BUNDLE [--force]
    bool forceRegister = false;  // also take schemes the desktop already has a handler for
    struct Push {
        std::string bundleId;
        std::string message;  // JSON text
    };
    std::optional<Push> push;  // brivane push BUNDLE-ID JSON
    struct Create {
        std::string dir;
        std::string id = "org.example.app";
        std::string name = "My App";
    };
    std::optional<Create> create;            // brivane create DIR [--id ID] [--name NAME]
    std::optional<std::string> checkBundle;  // brivane check BUNDLE
    struct Package {
        std::string bundle;
        std::optional<std::string> output;  // folder for the .deb (default: the current one)
    };
    std::optional<Package> package;  // brivane package BUNDLE [--output DIR]
    bool version = false;            // brivane --version
    bool help = false;               // brivane help [COMMAND]
    std::optional<std::string> helpCommand;
    bool manPage = false;  // brivane help --man: the manual page (troff), made at build time
    std::string error;     // set when the arguments are unusable
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
// Every command's synopsis and a pointer to `brivane help COMMAND`.
std::string usage();
// The full text of one command; none for an unknown command.
std::optional<std::string> commandHelp(const std::string& command);
// The manual page brivane(1) in troff, made from the same texts.
std::string manPage(const std::string& version);

}  // namespace brv
