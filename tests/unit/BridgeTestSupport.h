#pragma once
// A host controller over the memory platform with a fake bridge page and a test plug-in class,
// for the tests of the plug-in registry, the command queue and the command delegate.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BRVCommandDelegateImpl.h"
#include "BRVCommandQueue.h"
#include "BRVPlugin.h"
#include "BRVViewController.h"
#include "FakeBridgePage.h"
#include "TestSupport.h"

namespace brv::test {

// Every instance records what happens to it in one shared journal.
class BRVTestPlugin : public BRVPlugin {
public:
    explicit BRVTestPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine);
    ~BRVTestPlugin() override;

    std::string className() const override { return "BRVTestPlugin"; }
    const BRVPluginActions& actions() const override;
    void pluginInitialize() override;
    void dispose() override;
    void onReset() override;
    void onAppTerminate() override;
    void onMemoryWarning() override;
    void handleOpenURL(const platform::Notification&) override;

    // Actions. "record" journals "<service>.<action>:<first argument>"; "slow" advances the manual
    // clock by argument 0 milliseconds; "echo" answers Ok with argument 0 (keep-callback when
    // argument 1 is true); "nothing" does nothing; "fatal" raises a fatal error with argument 0;
    // "throw" raises a std::runtime_error with argument 0 when it is text, else an int.
    void record(const BRVCommandPtr& command);
    void slow(const BRVCommandPtr& command);
    void echo(const BRVCommandPtr& command);
    // "echoLater": answers like "echo", from a background thread.
    void echoLater(const BRVCommandPtr& command);
    void nothing(const BRVCommandPtr& command);
    void fatalError(const BRVCommandPtr& command);
    void raise(const BRVCommandPtr& command);

    // Called inside "echo" after the result is sent, before the action returns.
    static std::function<void()> afterEcho;

    static std::vector<std::string> journal();
    static void note(std::string entry);
    static void clearJournal();
    static std::atomic<int> initializeCount;
    static std::atomic<int> resetCount;
};

std::string bridgeConfig(const std::string& extraFeatures = {});

class BridgeTest : public PlatformTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // More <feature> elements for the bundle's config.xml.
    virtual std::string extraFeatures() const { return {}; }
    // The engine class the bundle asks for (none: the default).
    virtual std::string engineClass() const { return {}; }

    // Runs main-queue jobs and background jobs until both are idle.
    static void settle();
    platform::memory::ManualClock& clock() { return platform_->clock(); }
    platform::memory::ScriptedWebView& webView();

    platform::memory::MemoryPlatform* platform_ = nullptr;
    std::shared_ptr<FakeBridgePage> page_;
    std::shared_ptr<BRVViewController> controller_;
    std::shared_ptr<BRVCommandQueue> queue_;
    std::shared_ptr<BRVCommandDelegateImpl> delegate_;
};

}  // namespace brv::test
