#pragma once
// `brivane check`: what is wrong with a bundle, found by reading config.xml and Info.plist with
// the readers the program runs on.
#include <filesystem>
#include <string>
#include <vector>

namespace brv {

struct CheckFinding {
    enum class Severity { Error, Warning };
    Severity severity = Severity::Error;
    std::string file;  // "config.xml", "Info.plist" or the bundle folder
    long line = 0;     // from 1; 0 when the problem has no line
    std::string message;
    std::string fix;
};

// Every problem found; the plug-in classes must be registered first (their names are checked).
std::vector<CheckFinding> checkBundle(const std::filesystem::path& bundle);
// "file:line: error: message\n    fix: ...\n"
std::string formatFinding(const CheckFinding& finding);

}  // namespace brv
