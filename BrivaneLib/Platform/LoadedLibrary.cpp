/*
 * Loads a shared library by name through GLib's module loader and resolves each requested symbol
 * into its caller-supplied address, logging and returning false at the first failure.
 */
#include "LoadedLibrary.h"

#include <gmodule.h>

#include "Log.h"

namespace brv::platform {

bool openLibrary(const std::string& name, std::span<const LibrarySymbol> symbols) {
    GModule* module = g_module_open(name.c_str(), G_MODULE_BIND_LOCAL);
    if (!module) {
        logf("{} could not be loaded: {}", name, g_module_error());
        return false;
    }
    for (const auto& symbol : symbols) {
        if (!g_module_symbol(module, symbol.name, symbol.address)) {
            logf("{} has no {}: not the library this program was built for", name, symbol.name);
            g_module_close(module);
            return false;
        }
    }
    // Kept resident so the resolved addresses stay valid for the process.
    g_module_make_resident(module);
    return true;
}

}  // namespace brv::platform
