#pragma once
// Libraries that only some services need (pictures, HTTP transfers) are loaded when one of those is
// first used, not with the program: each brings its own dependencies, which every start of every
// app would otherwise map and relocate. The code that uses one keeps a table of the library's
// functions it calls and fills it here.
#include <glib.h>

#include <span>
#include <string>

namespace brv::platform {

struct LibrarySymbol {
    const char* name;
    gpointer* address;
};

// Opens the library by its file name (its symbols stay out of the program's global scope; it is
// never closed) and sets every symbol's address. False, with the reason logged, when the library
// or any of the symbols is missing.
bool openLibrary(const std::string& name, std::span<const LibrarySymbol> symbols);

}  // namespace brv::platform

// A table's member for the library function PREFIX##NAME, and the symbol that fills it.
#define BRV_LIBRARY_FUNCTION(prefix, name) decltype(&::prefix##name) name = nullptr;
#define BRV_LIBRARY_SYMBOL(table, prefix, name) \
    ::brv::platform::LibrarySymbol{#prefix #name, reinterpret_cast<gpointer*>(&(table).name)},
