/*
 * Tests for BRVUserAgentUtil. These cover its lock, which grants numbered tokens one holder at a
 * time and hands over in request order, and its probe of the platform user agent. The probe result
 * is cached in memory and in defaults, keyed by a version text. Each test installs a memory
 * platform whose pages all come from one CountingPage, and resets the utility before and after.
 */
#include <gtest/gtest.h>

#include "BRVUserAgentUtil.h"
#include "TestSupport.h"

namespace brv {
namespace {

class CountingPage : public platform::memory::FakePage {
public:
    std::string evaluate(const std::string& script) override {
        // Only a navigator.userAgent probe is counted, and the counter is folded into the reply,
        // so "Probe/2" shows that a second probe happened.
        if (script == "navigator.userAgent") ++probes;
        return "Probe/" + std::to_string(probes);
    }
    int probes = 0;
};

class UserAgentTest : public test::PlatformTest {
protected:
    UserAgentTest() {
        writeBundle("<widget/>", "<key>CFBundleVersion</key><string>7</string>");
        platform_ = &installPlatform();
        // Every new page is the same shared object, so the probe count covers every page the
        // utility creates.
        platform_->setPageFactory([page = page_] { return page; });
        BRVUserAgentUtil::reset();
    }
    ~UserAgentTest() override { BRVUserAgentUtil::reset(); }

    std::shared_ptr<CountingPage> page_ = std::make_shared<CountingPage>();
    platform::memory::MemoryPlatform* platform_;
};

TEST_F(UserAgentTest, LockIsHandedOverInOrderWithFreshTokens) {
    std::int64_t first = 0, second = 0, third = 0;
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { first = t; });
    // The first token is 1. Each later grant takes the next number, even after the lock was free
    // (fourth gets 4).
    EXPECT_EQ(first, 1);  // granted at once
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { second = t; });
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { third = t; });
    EXPECT_EQ(second, 0);
    BRVUserAgentUtil::releaseLock(&first);
    // Releasing zeroes the caller's token field before the next holder gets its token.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(log_.contains("Gave lock 2"));
    BRVUserAgentUtil::setUserAgent("Holder/2", second);
    EXPECT_EQ(platform_->defaults().stringForKey("UserAgent"), "Holder/2");
    BRVUserAgentUtil::releaseLock(&second);
    EXPECT_EQ(third, 3);
    BRVUserAgentUtil::releaseLock(&third);
    // Free again: a new holder gets a token never given before.
    std::int64_t fourth = 0;
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { fourth = t; });
    EXPECT_EQ(fourth, 4);
    // Releasing nothing is a no-op.
    std::int64_t none = 0;
    BRVUserAgentUtil::releaseLock(&none);
    BRVUserAgentUtil::releaseLock(nullptr);
    EXPECT_EQ(fourth, 4);
    BRVUserAgentUtil::releaseLock(&fourth);
}

TEST_F(UserAgentTest, HolderReacquiringInItsOwnReleaseKeepsItsNewToken) {
    std::int64_t token = 0;
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { token = t; });
    // Both callbacks write into the same variable.
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { token = t; });  // same field, queued
    BRVUserAgentUtil::releaseLock(&token);
    // The queued grant writes 2 into the same field that the release cleared, and the new token
    // survives.
    EXPECT_EQ(token, 2);
    BRVUserAgentUtil::releaseLock(&token);
    EXPECT_EQ(token, 0);
}

TEST_F(UserAgentTest, WrongTokenIsAProgrammingError) {
    std::int64_t token = 0;
    BRVUserAgentUtil::acquireLock([&](std::int64_t t) { token = t; });
    std::int64_t wrong = 5;
    // Death tests run the call in a child process. The empty pattern accepts any message.
    EXPECT_DEATH(BRVUserAgentUtil::releaseLock(&wrong), "");
    EXPECT_DEATH(BRVUserAgentUtil::setUserAgent("x", 9), "");
    BRVUserAgentUtil::releaseLock(&token);
}

TEST_F(UserAgentTest, PlatformAgentIsProbedOncePerVersionText) {
    EXPECT_EQ(BRVUserAgentUtil::originalUserAgent(), "Probe/1");
    EXPECT_EQ(BRVUserAgentUtil::originalUserAgent(), "Probe/1");
    EXPECT_EQ(page_->probes, 1);
    EXPECT_EQ(platform_->defaults().stringForKey("Brivane-User-Agent"), "Probe/1");
    EXPECT_EQ(platform_->defaults().stringForKey("Brivane-User-Agent-Version"),
              BRVUserAgentUtil::versionText());
    // The version text starts with CFBundleVersion from the Info.plist written in the fixture.
    EXPECT_EQ(BRVUserAgentUtil::versionText().rfind("7 ", 0), 0u);

    // A later launch with the same build, device, system and locale reads the stored text.
    BRVUserAgentUtil::reset();
    EXPECT_EQ(BRVUserAgentUtil::originalUserAgent(), "Probe/1");
    EXPECT_EQ(page_->probes, 1);

    // A system update changes the version text: probe again.
    BRVUserAgentUtil::reset();
    platform_->application().setSystemVersion("13");
    // A new system version changes the version text, so the stored text no longer matches and the
    // page is probed again.
    EXPECT_EQ(BRVUserAgentUtil::originalUserAgent(), "Probe/2");

    // A locale change forgets the cached value.
    platform_->notificationCenter().post(
        std::string(platform::kCurrentLocaleDidChangeNotification));
    platform_->application().setSystemVersion("14");
    // The locale notification clears the cached value; together with another version change this
    // forces a third probe.
    EXPECT_EQ(BRVUserAgentUtil::originalUserAgent(), "Probe/3");
}

}  // namespace
}  // namespace brv
