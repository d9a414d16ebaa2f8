// A push message as the application takes it off its socket: everything the sender wrote before
// it ended its side. Besides the sanitizers it checks the size cap, that a message taken is a JSON
// object, and that a message the sender passes on (it reads and writes the message before it
// sends it) reads the same on the application's side.
#include <boost/json/serialize.hpp>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FuzzJSON.h"
#include "Platform/PushMessagingClient.h"

namespace {
using brv::platform::PushMessagingClient;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "push message fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = brv::platform::parsePushMessage(text);
    if (!message) {
        if (message.error().message.empty()) fail("a refusal without a reason");
        return 0;
    }
    if (size > PushMessagingClient::kMaxMessageSize) fail("a message beyond the size cap taken");
    // What `brivane push` sends for this text.
    const std::string sent = boost::json::serialize(*message);
    auto received = brv::platform::parsePushMessage(sent);
    if (sent.size() <= PushMessagingClient::kMaxMessageSize) {
        if (!received) fail("a message the sender passes on is refused");
        if (!brv::fuzz::sameJSON(*message, *received)) fail("a message reads back changed");
    }
    return 0;
}
