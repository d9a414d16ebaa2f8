/*
 * Checks BRVDevice on an in-memory platform. The fixture writes a minimal bundle and installs the
 * platform before the device is built. The tests then read the property map's entries and their
 * JSON types. They also follow the app instance identifier, which comes from the vendor identifier
 * or, without one, is a random 36-character text. It is stored under "BRVUUID" in the defaults,
 * where later reads find it.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "BRVDevice.h"
#include "TestSupport.h"

namespace brv {
namespace {

class DeviceTest : public test::PlatformTest {
protected:
    DeviceTest() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
    }
    platform::memory::MemoryPlatform* platform_;
    BRVDevice device_{std::weak_ptr<BRVWebViewEngineProtocol>()};
};

TEST_F(DeviceTest, PropertiesHaveTheirTypes) {
    platform_->application().setSystemVersion("12.5");
    auto p = device_.deviceProperties();
    EXPECT_EQ(p.size(), 7u);
    EXPECT_EQ(p.at("manufacturer"), "Apple");
    EXPECT_EQ(p.at("platform"), "iOS");
    EXPECT_EQ(p.at("version"), "12.5");
    EXPECT_EQ(p.at("brivane"), "4.5.3");  // a string, not a number
    EXPECT_EQ(p.at("isVirtual"), false);  // the literal, not 0
    EXPECT_TRUE(p.at("model").is_string());
    EXPECT_EQ(boost::json::serialize(p.at("isVirtual")), "false");
}

TEST_F(DeviceTest, IdentifierIsStoredOnceAndKeptAsFound) {
    const auto vendor = *platform_->application().identifierForVendor();
    EXPECT_EQ(device_.uniqueAppInstanceIdentifier(), vendor);
    // Changing the vendor identifier afterwards has no effect: the stored value is what gets
    // returned.
    platform_->application().setIdentifierForVendor("CHANGED");
    EXPECT_EQ(device_.uniqueAppInstanceIdentifier(), vendor);
    EXPECT_EQ(platform_->defaults().stringForKey("BRVUUID"), vendor);

    // A value already stored is returned untouched, whatever its form.
    platform_->defaults().setObject("BRVUUID", "legacy-form");
    EXPECT_EQ(device_.uniqueAppInstanceIdentifier(), "legacy-form");
}

TEST_F(DeviceTest, WithoutVendorIdentifierARandomOneIsKept) {
    platform_->application().setIdentifierForVendor(std::nullopt);
    auto first = device_.uniqueAppInstanceIdentifier();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(device_.uniqueAppInstanceIdentifier(), first);
    // Persisted at once: a new platform on the same home reads it back.
    auto& again = installPlatform();
    EXPECT_EQ(again.defaults().stringForKey("BRVUUID"), first);
}

}  // namespace
}  // namespace brv
