#pragma once
// The brivane command line:
//   brivane run BUNDLE [URL] [--home DIR] [--screenshot FILE] [--exit-after SECONDS]
//   brivane register BUNDLE [--force]
//   brivane push BUNDLE-ID JSON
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
    bool help = false;
    std::string error;  // set when the arguments are unusable
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usage();

}  // namespace brv
