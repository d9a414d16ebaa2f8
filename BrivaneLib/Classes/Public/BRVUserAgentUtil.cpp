/*
 * Caches the web view's own user agent, both for the process and in the defaults store. Web views
 * take turns at setting the application user agent through a token lock. All state sits in one
 * function-local State: the cached agent, the queue of waiting callbacks, the token now held (0
 * when free) and a counter that issues tokens. A holder receives its token in the acquireLock
 * callback, passes it to setUserAgent, and hands the lock on with releaseLock. A wrong token
 * aborts the process.
 */
#include "BRVUserAgentUtil.h"

#include <fmt/format.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>

#include "Platform/Log.h"
#include "Platform/MainQueue.h"
#include "Platform/Platform.h"
#include "Platform/WebView.h"

namespace brv {
namespace {

constexpr const char* kUserAgentKey = "Brivane-User-Agent";
constexpr const char* kUserAgentVersionKey = "Brivane-User-Agent-Version";

struct State {
    std::optional<std::string> cached;
    std::deque<BRVUserAgentUtil::LockCallback> pending;
    std::int64_t current = 0;
    // Tokens are pre-incremented, so the first token is 1 and 0 can mean "no holder".
    std::int64_t counter = 0;
};

State& state() {
    static State s;
    return s;
}

[[noreturn]] void tokenMismatch(std::int64_t given, std::int64_t expected) {
    // A holder that releases or uses a token it does not hold is a programming error.
    platform::logf("Got token {}, expected {}", given, expected);
    std::abort();
}

// Takes the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, and cuts the encoding
// and modifier: "de_DE.UTF-8@euro" gives "de_DE". "C" and "POSIX" fall through to the next
// variable, and "en_US" is used when none fits.
std::string localeIdentifier() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) {
            std::string id(v);
            id = id.substr(0, id.find_first_of(".@"));
            if (!id.empty() && id != "C" && id != "POSIX") return id;
        }
    }
    return "en_US";
}

}  // namespace

// Build number, model, system version and locale, joined by spaces. A missing or non-string
// CFBundleVersion leaves the first part empty, with its space still there.
std::string BRVUserAgentUtil::versionText() {
    auto& platform = platform::shared();
    std::string build;
    if (auto* v = platform.mainBundle().objectForInfoDictionaryKey("CFBundleVersion");
        v && v->is_string()) {
        build = v->as_string();
    }
    return build + " " + platform.application().model() + " " +
           platform.application().systemVersion() + " " + localeIdentifier();
}

std::string BRVUserAgentUtil::originalUserAgent() {
    State& s = state();
    if (s.cached) return *s.cached;
    auto& platform = platform::shared();
    auto& center = platform.notificationCenter();
    const std::string localeChange(platform::kCurrentLocaleDidChangeNotification);
    // Removed before being added, so that repeated probes after a locale change, which clears the
    // cache, do not stack observers.
    center.removeObserver(&s, localeChange);
    center.addObserver(&s, localeChange, nullptr,
                       [](const platform::Notification&) { onAppLocaleDidChange(); });
    const std::string version = versionText();
    auto& defaults = platform.defaults();
    auto storedVersion = defaults.stringForKey(kUserAgentVersionKey);
    s.cached = defaults.stringForKey(kUserAgentKey);
    // The stored agent is reused only if it was saved for the same version text. Otherwise the web
    // view is probed and both keys are rewritten, so a new build, device, system or locale
    // triggers one new probe.
    if (!s.cached || storedVersion != version) {
        s.cached = platform.webViewUserAgent();
        defaults.setObject(kUserAgentKey, boost::json::string(*s.cached));
        defaults.setObject(kUserAgentVersionKey, boost::json::string(version));
        defaults.flush();
    }
    return *s.cached;
}

void BRVUserAgentUtil::onAppLocaleDidChange() {
    state().cached.reset();
}

void BRVUserAgentUtil::acquireLock(LockCallback block) {
    platform::assertMainThread("BRVUserAgentUtil::acquireLock");
    State& s = state();
    // When the lock is free, the caller gets a fresh token at once, synchronously inside this
    // call.
    if (s.current == 0) {
        s.current = ++s.counter;
        block(s.current);
        return;
    }
    // Otherwise the callback waits in arrival order until a releaseLock hands it a token.
    s.pending.push_back(std::move(block));
}

void BRVUserAgentUtil::releaseLock(std::int64_t* lockToken) {
    platform::assertMainThread("BRVUserAgentUtil::releaseLock");
    // A holder without a token, never granted or already released, returns here, so a second
    // release of the same field does nothing.
    if (lockToken == nullptr || *lockToken == 0) return;
    State& s = state();
    if (*lockToken != s.current) tokenMismatch(*lockToken, s.current);
    // Hand-over: the next waiter gets a new token directly, and the lock is never free in between.
    if (!s.pending.empty()) {
        auto next = std::move(s.pending.front());
        s.pending.pop_front();
        s.current = ++s.counter;
        platform::logf("Gave lock {}", s.current);
        // The holder's field is cleared before the next holder runs: the callback may belong to
        // the same holder and store its new token there.
        *lockToken = 0;
        next(s.current);
        return;
    }
    s.current = 0;
    *lockToken = 0;
}

void BRVUserAgentUtil::setUserAgent(const std::string& value, std::int64_t lockToken) {
    State& s = state();
    if (lockToken != s.current) tokenMismatch(lockToken, s.current);
    // Recorded as the registered default, and handed to the web views.
    platform::shared().defaults().registerDefaults({{"UserAgent", value}});
    platform::shared().setApplicationUserAgent(value);
}

void BRVUserAgentUtil::reset() {
    State& s = state();
    // The observer is removed only when a platform exists. The whole State is then replaced, so
    // tokens restart at 1 and waiting callbacks are dropped.
    if (platform::hasShared()) platform::shared().notificationCenter().removeObserver(&s);
    s = State{};
}

std::string BRVUserAgentUtil::composeUserAgent(const std::optional<std::string>& baseUserAgent,
                                               const BRVPreferences& settings) {
    std::string base;
    if (baseUserAgent) {
        base = *baseUserAgent;
    } else if (auto over = settings.brivaneSettingForKey("OverrideUserAgent")) {
        base = *over;
    } else {
        base = originalUserAgent();
    }
    if (auto append = settings.brivaneSettingForKey("AppendUserAgent")) {
        // Example: base "X" with AppendUserAgent "App/1" gives "X App/1".
        base = fmt::format("{} {}", base, *append);
    }
    return base;
}

}  // namespace brv
