// Property lists as the program reads them: Info.plist through the bundle and the defaults store
// (Library/Preferences) through Defaults, both from the same file text. Besides the sanitizers it
// checks that a list that reads writes back to a text that reads as the same value (and is then
// written the same again), and that the defaults store keeps what it read across a flush and a
// new start.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "FuzzJSON.h"
#include "Platform/Bundle.h"
#include "Platform/Defaults.h"
#include "Platform/Plist.h"

namespace {
using namespace brv;
namespace plist = platform::plist;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property list fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    plist::Lines lines;
    auto value = plist::parse(text, &lines);
    if (value) {
        auto written = plist::serialize(*value);
        if (!written) fail("a list that reads is not written");
        auto reread = plist::parse(*written);
        if (!reread) fail("a written list does not read");
        if (!fuzz::sameJSON(*value, *reread)) fail("a written list reads as another value");
        auto again = plist::serialize(*reread);
        if (!again || *again != *written) fail("a list is written differently twice");
    } else if (lines.error < 0) {
        fail("an error line before the first line");
    }

    // The same text as a bundle's Info.plist and as a defaults store (both only take a dict).
    if (!value || !value->is_object()) return 0;
    const auto folder = fuzz::scratchFolder() / "bundle";
    std::filesystem::create_directories(folder);
    const auto info = fuzz::writeScratchFile("bundle/Info.plist", text);
    if (auto bundle = platform::Bundle::open(folder)) {
        if (!platform::Bundle::isValidBundleIdentifier(bundle->bundleIdentifier())) {
            fail("a bundle opened with an invalid identifier");
        }
        for (const auto& scheme : bundle->urlSchemes()) {
            if (!bundle->declaresSchemeOf(scheme + ":x")) fail("a scheme that is not declared");
        }
    }
    const auto store = fuzz::writeScratchFile("defaults.plist", text);
    {
        platform::Defaults defaults(store);
        defaults.setObject("fuzz.written", true);  // so that flush() writes
        if (!defaults.flush()) fail("the defaults store cannot be written");
    }
    platform::Defaults first(store);
    for (const auto& [key, item] : value->get_object()) {
        if (key == "fuzz.written") continue;
        auto kept = first.objectForKey(key);
        if (!kept || !fuzz::sameJSON(*kept, item)) fail("the defaults store lost a value");
    }
    if (first.objectForKey("fuzz.written") != boost::json::value(true)) {
        fail("the defaults store lost the value set before the flush");
    }
    return 0;
}
