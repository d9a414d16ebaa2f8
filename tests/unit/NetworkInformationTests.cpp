/*
 * Tests the network-information plugin on the memory platform: how reachability flags and the
 * radio access technology map to a status and a W3C connection type, and when the plugin sends a
 * change to the page. The fixture installs the platform, lets each test set flags, radio or
 * availability on its network info, builds the plugin with a ResultRecorder as command delegate,
 * and reads what was sent through take(). Results go to the callback of the latest request; a
 * change is sent only when the derived type differs from the one last sent, and watching stops in
 * the background and resumes on foreground. Two free tests cover how the desktop's connectivity
 * values and modem masks become those flags and radio values.
 */
#include <gtest/gtest.h>

#include "BRVConnection.h"
#include "Platform/Application.h"
#include "ResultRecorder.h"
#include "TestSupport.h"

namespace brv::test {
namespace {
using namespace platform;
using R = RadioAccessTechnology;

constexpr unsigned kReach = kReachabilityReachable;
constexpr unsigned kWWAN = kReachabilityIsWWAN;
constexpr unsigned kRequired = kReachabilityConnectionRequired;

// An empty widget bundle is written before the platform is installed; platform_ is kept to drive
// network info and application events.
class NetworkInformation : public PlatformTest {
protected:
    NetworkInformation() {
        writeBundle("<widget/>");
        platform_ = &installPlatform();
    }
    memory::MemoryNetworkInfo& network() { return platform_->networkInfo(); }
    // pluginInitialize reads the current connection type at once, before the page asks for
    // anything.
    std::shared_ptr<BRVConnection> start() {
        auto plugin = std::make_shared<BRVConnection>(std::weak_ptr<BRVWebViewEngineProtocol>());
        plugin->setCommandDelegate(recorder_);
        plugin->pluginInitialize();
        return plugin;
    }
    // The request has no arguments; its callbackId is the first field of each result the recorder
    // reports.
    void ask(BRVConnection& plugin, const std::string& callbackId) {
        plugin.getConnectionInfo(std::make_shared<BRVInvokedUrlCommand>(
            boost::json::array{}, callbackId, "NetworkStatus", "getConnectionInfo"));
    }

    memory::MemoryPlatform* platform_;
    std::shared_ptr<ResultRecorder> recorder_ = std::make_shared<ResultRecorder>();
};

// Cases show the rules: Reachable is needed; WWAN makes it cellular even when a connection is
// required; a required connection on Wi-Fi is unreachable unless it starts on traffic or on
// demand; on demand plus intervention required is unreachable, while intervention without a
// required connection still counts as Wi-Fi.
TEST_F(NetworkInformation, StatusFromFlags) {
    constexpr unsigned kTraffic = kReachabilityConnectionOnTraffic;
    constexpr unsigned kDemand = kReachabilityConnectionOnDemand;
    constexpr unsigned kIntervention = kReachabilityInterventionRequired;
    struct Case {
        unsigned flags;
        NetworkStatus status;
    } cases[] = {
        {0, NetworkStatus::Unreachable},
        {kWWAN, NetworkStatus::Unreachable},
        {kReach, NetworkStatus::ViaWiFi},
        {kReach | kWWAN | kRequired, NetworkStatus::ViaCellular},
        {kReach | kRequired, NetworkStatus::Unreachable},
        {kReach | kRequired | kTraffic, NetworkStatus::ViaWiFi},
        {kReach | kRequired | kDemand, NetworkStatus::ViaWiFi},
        {kReach | kRequired | kDemand | kIntervention, NetworkStatus::Unreachable},
        {kReach | kDemand | kIntervention, NetworkStatus::ViaWiFi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BRVReachability::networkStatusForFlags(c.flags), c.status) << c.flags;
    }
}

TEST_F(NetworkInformation, ConnectionTypeFromFlagsAndRadio) {
    struct Case {
        std::optional<unsigned> flags;
        std::optional<R> radio;
        const char* type;
    } cases[] = {
        {kReach, std::nullopt, "wifi"},
        {0, std::nullopt, "none"},
        {std::nullopt, std::nullopt, "none"},  // unreadable flags
        // Wi-Fi that needs a connection set up first.
        {kReach | kRequired, std::nullopt, "none"},
        {kReach | kRequired | kReachabilityConnectionOnDemand, std::nullopt, "none"},
        {kReach | kWWAN, R::LTE, "4g"},
        {kReach | kWWAN, R::CDMA1x, "3g"},
        {kReach | kWWAN, R::WCDMA, "3g"},
        {kReach | kWWAN, R::eHRPD, "3g"},
        {kReach | kWWAN, R::GPRS, "2g"},
        {kReach | kWWAN, R::Edge, "2g"},
        {kReach | kWWAN, R::Other, "cellular"},
        {kReach | kWWAN, std::nullopt, "cellular"},
        {kReach | kWWAN | kRequired, R::LTE, "none"},
        {kReach, R::LTE, "wifi"},  // a modem that is not the way out
    };
    // One plugin serves every case: each case changes the platform state, and the type is derived
    // again from the plugin's reachability object.
    auto plugin = start();
    for (const auto& c : cases) {
        network().setFlags(c.flags);
        network().setRadioAccessTechnology(c.radio);
        EXPECT_EQ(plugin->w3cConnectionTypeFor(*plugin->internetReach()), c.type)
            << c.flags.value_or(999) << " " << static_cast<int>(c.radio.value_or(R::Other));
    }
    EXPECT_TRUE(BRVConnection::isCellularConnection("2g"));
    EXPECT_TRUE(BRVConnection::isCellularConnection("cellular"));
    EXPECT_FALSE(BRVConnection::isCellularConnection("wifi"));
    EXPECT_FALSE(BRVConnection::isCellularConnection("none"));
}

TEST_F(NetworkInformation, EachRealChangeIsSentOnceToTheLastCallback) {
    network().setFlags(kReach);
    auto plugin = start();
    EXPECT_EQ(plugin->connectionType(), "wifi");  // read at start, before the page asks
    ask(*plugin, "Net1");
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Net1 1 \"wifi\" keep"});

    network().reportChange();  // reported, but still "wifi"
    EXPECT_TRUE(recorder_->take().empty());

    // The radio changes first while the type is still "wifi", so only the flags change that
    // follows sends "3g".
    network().setRadioAccessTechnology(R::WCDMA);
    network().setFlags(kReach | kWWAN);
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Net1 1 \"3g\" keep"});
    network().setRadioAccessTechnology(R::LTE);  // the radio change alone
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Net1 1 \"4g\" keep"});
    // Setting the same radio value again leaves the type at "4g", so nothing is sent.
    network().setRadioAccessTechnology(R::LTE);
    EXPECT_TRUE(recorder_->take().empty());

    // A later request takes the changes over.
    ask(*plugin, "Net2");
    // This change goes only to Net2, which has already received the current "4g" in answer to its
    // request.
    network().setFlags(0);
    EXPECT_EQ(recorder_->take(),
              (std::vector<std::string>{"Net2 1 \"4g\" keep", "Net2 1 \"none\" keep"}));
}

TEST_F(NetworkInformation, BackgroundStopsWatchingAndResumeSendsOnlyAChange) {
    network().setFlags(kReach);
    auto plugin = start();
    ask(*plugin, "Net1");
    recorder_->take();
    auto& app = platform_->application();

    app.didEnterBackground();
    // The single live monitor is unscheduled in the background.
    ASSERT_EQ(network().live().size(), 1u);
    EXPECT_FALSE(network().live()[0]->scheduled());
    network().setFlags(0);
    // Both changes happen while unscheduled; none of them is sent at the time.
    network().setFlags(kReach);
    app.willEnterForeground();
    EXPECT_TRUE(network().live()[0]->scheduled());
    EXPECT_TRUE(recorder_->take().empty());  // back to "wifi": unchanged

    app.didEnterBackground();
    network().setFlags(0);
    EXPECT_TRUE(recorder_->take().empty());
    // The type changed to "none" while in the background, so resuming sends it once.
    app.willEnterForeground();
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Net1 1 \"none\" keep"});
}

TEST_F(NetworkInformation, WithoutReachabilityTheTypeIsNone) {
    // Without reachability the plugin has no monitor: the type stays "none" and neither radio
    // changes nor resuming send anything.
    network().setAvailable(false);
    auto plugin = start();
    EXPECT_EQ(plugin->internetReach(), nullptr);
    ask(*plugin, "Net1");
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"Net1 1 \"none\" keep"});
    network().setRadioAccessTechnology(R::LTE);
    platform_->application().didEnterBackground();
    platform_->application().willEnterForeground();
    EXPECT_TRUE(recorder_->take().empty());
}

TEST_F(NetworkInformation, ChangeCallbackWithoutContextIsLogged) {
    // A null context is only logged; no result is recorded.
    BRVReachability::reachabilityCallback(nullptr);
    EXPECT_TRUE(log_.contains("info was NULL in ReachabilityCallback"));
}

TEST_F(NetworkInformation, ChangeBeforeAnyRequestGoesNowhere) {
    network().setFlags(kReach);
    auto plugin = start();
    network().setFlags(0);
    // Even before any request the change is still reported; the recorder's first field, which
    // holds the callback id in other tests, reads "none" here.
    EXPECT_EQ(recorder_->take(), std::vector<std::string>{"none 1 \"none\" keep"});
}

TEST(DesktopNetworkStatus, FlagsFromTheDesktopsSources) {
    // Unavailable gives 0 whatever the connectivity; with connectivity 2 the flags add
    // ConnectionRequired, 3 adds InterventionRequired too, 4 gives plain Reachable, and a mobile
    // connection adds WWAN.
    struct Case {
        bool available;
        int connectivity;
        bool mobile;
        unsigned flags;
    } cases[] = {
        {false, 4, false, 0},
        {true, 1, false, 0},  // a local network only
        {true, 2, false, kReach | kRequired},
        {true, 3, false, kReach | kRequired | kReachabilityInterventionRequired},
        {true, 4, false, kReach},
        {true, 4, true, kReach | kWWAN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reachabilityFlagsFor(c.available, c.connectivity, c.mobile), c.flags)
            << c.available << c.connectivity << c.mobile;
    }
    EXPECT_TRUE(isMobileConnectionType("gsm"));
    EXPECT_TRUE(isMobileConnectionType("cdma"));
    EXPECT_FALSE(isMobileConnectionType("802-11-wireless"));
    EXPECT_FALSE(isMobileConnectionType("802-3-ethernet"));
}

TEST(DesktopNetworkStatus, ModemAccessTechnologies) {
    // A zero mask gives no radio, a mask with both the LTE and WCDMA bits gives LTE, and bits with
    // no mapping give Other.
    struct Case {
        std::uint32_t mask;
        std::optional<R> radio;
    } cases[] = {
        {0, std::nullopt},     {1u << 3, R::GPRS},
        {1u << 4, R::Edge},    {1u << 5, R::WCDMA},
        {1u << 6, R::HSDPA},   {1u << 7, R::HSUPA},
        {1u << 10, R::CDMA1x}, {1u << 11, R::CDMAEVDORev0},
        {1u << 14, R::LTE},    {(1u << 14) | (1u << 5), R::LTE},  // the most advanced in use
        {1u << 1, R::Other},                                      // plain GSM
        {1u << 15, R::Other},                                     // 5G NR
    };
    for (const auto& c : cases) {
        EXPECT_EQ(radioAccessTechnologyFromModemManager(c.mask), c.radio) << c.mask;
    }
}

}  // namespace
}  // namespace brv::test
