/*
 * Logs a fatal error and, when the platform exists, quits with status 1.
 */
#include "BRVFatal.h"

#include "Platform/Log.h"
#include "Platform/Platform.h"

namespace brv {

void brv_endWithFatalError(const FatalError& error) {
    platform::log(error.what());
    if (platform::hasShared()) platform::shared().application().quit(1);
}

}  // namespace brv
