// The store of pending notifications (Library/Notifications/pending.json) as the desktop centre
// reads it at start. Besides the sanitizers it checks that a store that reads is written back to
// a text that reads as the same requests, due at the same times. (Numbers of more than 17 digits
// may come back in their last bits: Boost.JSON reads them not always correctly rounded.)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzJSON.h"
#include "Platform/gtk/NotificationRequestCoding.h"

namespace {
using namespace brv::platform::gtk;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "notification store fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto stored = decodeNotificationStore(text);
    if (!stored) return 0;
    const std::string written = encodeNotificationStore(stored->pending);
    const auto reread = decodeNotificationStore(written);
    if (!reread) fail("a written store does not read");
    if (reread->damaged != 0) fail("a written store has damaged entries");
    if (reread->pending.size() != stored->pending.size()) fail("a written store lost requests");
    for (std::size_t i = 0; i < stored->pending.size(); ++i) {
        const auto& a = stored->pending[i];
        const auto& b = reread->pending[i];
        if (a.due != b.due) fail("a request is due at another time");
        if (!brv::fuzz::sameJSON(encodeNotificationRequest(a.request),
                                 encodeNotificationRequest(b.request))) {
            fail("a request reads back changed");
        }
    }
    return 0;
}
