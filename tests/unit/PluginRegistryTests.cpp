// The plug-in base and the host controller's registry.
#include <gtest/gtest.h>

#include "BRVHostNotifications.h"
#include "BridgeTestSupport.h"
#include "Platform/Application.h"

namespace brv::test {
namespace {

using Registry = BridgeTest;

// Four lookups under different spellings and a second service name all return one object, and
// initializeCount stays at 1, so the registry creates the instance once per class and reuses it.
// The delegate's lookup reaches the same registry.
TEST_F(Registry, ServiceNamesAreCaseInsensitiveAndShareOneInstancePerClass) {
    auto plugin = controller_->getCommandInstance("Test");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(controller_->getCommandInstance("test"), plugin);
    EXPECT_EQ(controller_->getCommandInstance("TEST"), plugin);
    EXPECT_EQ(controller_->getCommandInstance("Alias"), plugin);  // another service, same class
    EXPECT_EQ(BRVTestPlugin::initializeCount, 1);
    EXPECT_EQ(plugin->viewController(), controller_);
    EXPECT_EQ(plugin->commandDelegate(), controller_->commandDelegate());
    EXPECT_EQ(plugin->webViewEngine(), controller_->webViewEngine());
    EXPECT_EQ(delegate_->getCommandInstance("aLiAs"), plugin);

    // Unknown services are silent; a configured class that does not exist is logged each time.
    EXPECT_EQ(controller_->getCommandInstance("Nowhere"), nullptr);
    // The unknown "Nowhere" must leave the log empty. This separates a service missing from the
    // configuration from a service whose configured class is missing.
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_EQ(controller_->getCommandInstance("MISSING"), nullptr);
    EXPECT_EQ(controller_->getCommandInstance("Missing"), nullptr);
    // Failure is not remembered, so each lookup logs again. The name is logged as it was asked
    // for, not folded, so "MISSING" and "Missing" give two different lines.
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{
                  "BRVPlugin class BRVNoSuchClass (pluginName: MISSING) does not exist.",
                  "BRVPlugin class BRVNoSuchClass (pluginName: Missing) does not exist."}));
}

// registerPluginWithPluginName stores the lower-cased name mapped to the class name and
// initializes the given instance once. Any other service of that class, here "Test", then returns
// the same object.
TEST_F(Registry, RegisteringAnInstanceUnderAServiceName) {
    auto plugin = std::make_shared<BRVTestPlugin>(controller_->webViewEngine());
    controller_->registerPluginWithPluginName(plugin, "Extra");
    EXPECT_EQ(BRVTestPlugin::initializeCount, 1);
    EXPECT_EQ(controller_->pluginsMap().at("extra"), "BRVTestPlugin");
    EXPECT_EQ(controller_->getCommandInstance("EXTRA"), plugin);
    EXPECT_EQ(controller_->getCommandInstance("Test"), plugin);  // same class, same instance
    EXPECT_EQ(plugin->commandDelegate(), controller_->commandDelegate());

    auto replacement = std::make_shared<BRVTestPlugin>(controller_->webViewEngine());
    // Registering by class name replaces the instance for every service name of that class. The
    // count rising to 2 shows that the replacement is initialized too.
    controller_->registerPlugin(replacement, "BRVTestPlugin");
    EXPECT_EQ(controller_->getCommandInstance("Extra"), replacement);
    EXPECT_EQ(BRVTestPlugin::initializeCount, 2);
}

// The reset notification carries a web view as its object, and a plug-in reacts only to its own
// controller's view. A foreign pointer and nullptr both leave resetCount at 0.
TEST_F(Registry, ResetReachesOnlyThePluginsOfItsOwnWebView) {
    auto plugin = controller_->getCommandInstance("Test");
    ASSERT_TRUE(plugin);
    auto& center = platform::NotificationCenter::defaultCenter();
    int otherView = 0;
    center.post(kBRVPluginResetNotification, &otherView);
    center.post(kBRVPluginResetNotification, nullptr);
    EXPECT_EQ(BRVTestPlugin::resetCount, 0);
    const platform::WebView* own = controller_->webView();
    center.post(kBRVPluginResetNotification, own);
    EXPECT_EQ(BRVTestPlugin::resetCount, 1);
}

TEST_F(Registry, LifeNotificationsReachTheHooks) {
    ASSERT_TRUE(controller_->getCommandInstance("Test"));
    // The journal is cleared after the lookup, so it holds only the hooks from the three posts
    // below. It is checked right after posting, in posting order.
    BRVTestPlugin::clearJournal();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(std::string(platform::kApplicationWillTerminateNotification));
    center.post(std::string(platform::kApplicationDidReceiveMemoryWarningNotification));
    center.post(kBRVPluginHandleOpenURLNotification, nullptr, std::string("app://x"));
    EXPECT_EQ(BRVTestPlugin::journal(),
              (std::vector<std::string>{"onAppTerminate", "onMemoryWarning", "handleOpenURL"}));
}

TEST_F(Registry, APluginOutlivingTheControllerSeesNoControllerOrDelegate) {
    auto plugin = controller_->getCommandInstance("Test");
    ASSERT_TRUE(plugin);
    std::weak_ptr<BRVCommandDelegate> weakDelegate = controller_->commandDelegate();
    BRVTestPlugin::clearJournal();
    // The fixture's other owners are released before controller_. The single "dispose" and the
    // expired weak delegate show that resetting controller_ ends the controller.
    delegate_.reset();
    queue_.reset();
    controller_.reset();
    EXPECT_EQ(BRVTestPlugin::journal(), std::vector<std::string>{"dispose"});
    EXPECT_EQ(plugin->viewController(), nullptr);
    EXPECT_EQ(plugin->commandDelegate(), nullptr);
    EXPECT_EQ(plugin->webViewEngine(), nullptr);
    EXPECT_EQ(plugin->webView(), nullptr);
    EXPECT_TRUE(weakDelegate.expired());
    // Its notifications still arrive while it lives, and stop with it.
    platform::NotificationCenter::defaultCenter().post(
        std::string(platform::kApplicationWillTerminateNotification));
    EXPECT_EQ(BRVTestPlugin::journal().back(), "onAppTerminate");
    // Releasing the plug-in also ends its observation: the same post afterwards leaves the journal
    // empty.
    plugin.reset();
    BRVTestPlugin::clearJournal();
    platform::NotificationCenter::defaultCenter().post(
        std::string(platform::kApplicationWillTerminateNotification));
    EXPECT_TRUE(BRVTestPlugin::journal().empty());
}

}  // namespace
}  // namespace brv::test
