#pragma once
// Start-up errors the application cannot run past. They unwind to the program's entry, which
// prints the message and exits with a non-zero status.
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

}  // namespace brv
