#pragma once
// Errors the application cannot run past. At start-up they unwind to the program's entry; where
// they arise later (an action, a plug-in made on first use, a callback from the main loop) they
// are caught before GLib's C code could be unwound through (Platform/Guarded.h). Either way the
// message is logged and the program exits with status 1.
#include <string>

#include "Platform/Guarded.h"

namespace brv {

using FatalError = platform::FatalError;

[[noreturn]] inline void fatal(const std::string& message) {
    throw FatalError(message);
}

// Logs the error and asks the application to quit with status 1.
inline void brv_endWithFatalError(const FatalError& error) {
    platform::endWithFatalError(error);
}

}  // namespace brv
