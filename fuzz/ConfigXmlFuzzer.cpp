// config.xml through the program's own reader: the file parsed by the XML parser into the
// settings reader and, from a recording of the same events, into a second settings reader and
// the navigation filter (as start-up does). Besides the sanitizers it checks that a parse error
// surfaces as the fatal start-up error and nothing else, that the recording hands over the very
// document the file held, and that the filter's rules hold: file URLs always load, and without
// any rule nothing else does.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "BRVConfigParser.h"
#include "BRVFatal.h"
#include "BRVIntentAndNavigationFilter.h"
#include "FuzzFiles.h"
#include "Platform/XMLParser.h"

namespace {
using namespace brv;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "config.xml fuzzer: %s\n", what);
    std::abort();
}

// True when the reader's parse error, if any, is raised as the fatal start-up error.
bool raisesOnlyFatal(const BRVConfigParser& reader) {
    try {
        reader.raiseParseError();
        return false;
    } catch (const FatalError&) {
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratchFile(
        "config.xml", std::string_view(reinterpret_cast<const char*>(data), size));
    auto parser = platform::XMLParser::create(file);
    if (!parser) fail("the file cannot be read");
    BRVConfigParser direct;
    parser->setDelegate(&direct);
    const bool parsed = parser->parse();

    auto again = platform::XMLParser::create(file);
    platform::XMLRecording recording;
    again->setDelegate(&recording);
    if (again->parse() != parsed) fail("two parses of one file differ");
    BRVConfigParser replayed;
    recording.replay(replayed);

    if (raisesOnlyFatal(direct) == parsed) fail("a parse error and the fatal error disagree");
    if (raisesOnlyFatal(replayed) == parsed) fail("the recording lost the parse error");
    if (direct.settings().values() != replayed.settings().values() ||
        direct.pluginsDict() != replayed.pluginsDict() ||
        direct.startPage() != replayed.startPage() ||
        direct.startupPluginNames() != replayed.startupPluginNames()) {
        fail("the recording read differently from the file");
    }

    BRVIntentAndNavigationFilter filter({});
    filter.didStartDocument();
    recording.replay(filter);
    if (!filter.allowNavigationsWhitelist()) filter.didEndDocument();
    if (filter.filterUrl("file:///app/www/index.html") !=
        NavigationFilterValue::NavigationAllowed) {
        fail("a file URL does not load");
    }
    if (filter.allowIntents().empty() && filter.allowNavigations().size() == 1 &&
        filter.filterUrl("https://example.com/") != NavigationFilterValue::NoneAllowed) {
        fail("a web URL passes without any rule");
    }
    return 0;
}
