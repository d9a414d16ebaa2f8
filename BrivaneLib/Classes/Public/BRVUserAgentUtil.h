#pragma once
// The platform web view's own user agent (probed once per build, device, system and locale), and
// the lock by which web views take turns at setting the process-wide user agent. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace brv {

class BRVUserAgentUtil {
public:
    using LockCallback = std::function<void(std::int64_t token)>;

    static std::string originalUserAgent();
    static void onAppLocaleDidChange();
    static void acquireLock(LockCallback block);
    static void releaseLock(std::int64_t* lockToken);
    static void setUserAgent(const std::string& value, std::int64_t lockToken);

    // Forgets all state (tests).
    static void reset();
    // The version text the cached user agent was made for.
    static std::string versionText();
};

}  // namespace brv
