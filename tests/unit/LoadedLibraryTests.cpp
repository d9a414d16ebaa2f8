#include <gtest/gtest.h>
#include <unistd.h>

#include "Platform/LoadedLibrary.h"

namespace brv {
namespace {
using platform::LibrarySymbol;
using platform::openLibrary;

// A library loaded on first use gives every function its table names, or fails as a whole.
TEST(LoadedLibrary, FillsEveryFunctionOrFailsAsAWhole) {
    struct Table {
        BRV_LIBRARY_FUNCTION(, getpid)
        BRV_LIBRARY_FUNCTION(, getppid)
    };
    Table found;
    const LibrarySymbol both[] = {BRV_LIBRARY_SYMBOL(found, , getpid)
                                      BRV_LIBRARY_SYMBOL(found, , getppid)};
    ASSERT_TRUE(openLibrary("libc.so.6", both));
    ASSERT_NE(found.getpid, nullptr);
    EXPECT_EQ(found.getpid(), getpid());
    EXPECT_EQ(found.getppid(), getppid());

    Table missing;
    gpointer none = nullptr;
    const LibrarySymbol withAbsent[] = {
        BRV_LIBRARY_SYMBOL(missing, , getpid){"brivane_no_such_function", &none}};
    EXPECT_FALSE(openLibrary("libc.so.6", withAbsent));
    EXPECT_FALSE(openLibrary("libbrivane-no-such-library.so.1", both));
}

}  // namespace
}  // namespace brv
