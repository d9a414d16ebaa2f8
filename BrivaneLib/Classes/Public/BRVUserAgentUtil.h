#pragma once
// The platform web view's own user agent (probed once per build, device, system and locale), and
// the lock by which web views take turns at setting the process-wide user agent. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BRVPreferences.h"

namespace brv {

class BRVUserAgentUtil {
public:
    using LockCallback = std::function<void(std::int64_t token)>;

    static std::string originalUserAgent();
    // The host's user agent: the base given by the embedding application, else the preference
    // "OverrideUserAgent", else the web view's own; then the preference "AppendUserAgent" after
    // one space.
    static std::string composeUserAgent(const std::optional<std::string>& baseUserAgent,
                                        const BRVPreferences& settings);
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
