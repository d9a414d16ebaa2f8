#pragma once
// Errors the application cannot run past. At start-up they unwind to the program's entry; where
// they arise later (an action, a plug-in made on first use) they are caught before GLib's C code
// could be unwound through. Either way the message is logged and the program exits with status 1.
#include <stdexcept>
#include <string>

namespace brv {

class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void fatal(const std::string& message) {
    throw FatalError(message);
}

// Logs the error and asks the application to quit with status 1.
void brv_endWithFatalError(const FatalError& error);

}  // namespace brv
