// The error boundary in the web process: the extension's entries from C code (signal handlers,
// page functions, the media source's virtual functions) run through platform::guarded as the
// program's do (Platform/Guarded.h); here an exception is reported as a GLib warning.
#include <glib.h>

#include <exception>

#include "../../Guarded.h"

namespace brv::platform {

void reportEscapedException(const char* what, const std::exception_ptr& error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        g_warning("%s raised an exception: %s", what, exception.what());
    } catch (...) {
        g_warning("%s raised an exception that is not a std::exception", what);
    }
}

}  // namespace brv::platform
