#include "Guarded.h"

#include <cstdio>

#include "Application.h"
#include "Log.h"
#include "MainQueue.h"
#include "Platform.h"

namespace brv::platform {

void endWithFatalError(const FatalError& error) {
    if (!isMainThread()) {
        // The application is asked to quit on the thread that runs it.
        MainQueue::async([error] { endWithFatalError(error); });
        return;
    }
    log(error.what());
    if (hasShared()) shared().application().quit(1);
}

void reportEscapedException(const char* what, const std::exception_ptr& error) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const FatalError& fatalError) {
            endWithFatalError(fatalError);
        } catch (const std::exception& exception) {
            logf("ERROR: {} raised an exception: {}", what, exception.what());
        } catch (...) {
            logf("ERROR: {} raised an exception that is not a std::exception", what);
        }
    } catch (...) {
        // Even the report failed (out of memory): the boundary still holds.
        std::fputs("ERROR: an exception could not be reported\n", stderr);
    }
}

}  // namespace brv::platform
