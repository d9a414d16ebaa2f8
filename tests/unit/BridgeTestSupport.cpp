/*
 * Implements the test plug-in and the BridgeTest fixture. BRVTestPlugin's action table maps names
 * to member functions, and its lifecycle hooks and several actions append to one process-wide
 * journal behind a mutex, so tests can read the order of events from any thread. bridgeConfig
 * builds config.xml with three fixed features, two of which name the test class while the third
 * names a class nobody registers. SetUp writes the bundle, installs the memory platform with a
 * page factory that always hands out the same fake page, registers the engines and the plug-in,
 * resets the shared statics and starts the controller. TearDown releases in the reverse order, and
 * settle drives both queues until they are idle.
 */
#include "BridgeTestSupport.h"

#include <boost/json/serialize.hpp>

#include "BRVFatal.h"
#include "BRVHostNotifications.h"
#include "BRVUIWebViewEngine.h"
#include "BRVUserAgentUtil.h"
#include "BRVWKWebViewEngine.h"
#include "Platform/MainQueue.h"
#include "Platform/ThreadPool.h"

namespace brv::test {

namespace {
// Shared by every plug-in instance and thread; SetUp clears it so each test starts empty.
std::mutex gJournalMutex;
std::vector<std::string> gJournal;
}  // namespace

std::function<void()> BRVTestPlugin::afterEcho;
std::atomic<int> BRVTestPlugin::initializeCount{0};
std::atomic<int> BRVTestPlugin::resetCount{0};

BRVTestPlugin::BRVTestPlugin(std::weak_ptr<BRVWebViewEngineProtocol> engine)
    : BRVPlugin(std::move(engine)) {}

BRVTestPlugin::~BRVTestPlugin() = default;

const BRVPluginActions& BRVTestPlugin::actions() const {
    // A function-local static is built once on first use and then shared by every instance.
    static const BRVPluginActions table = BRVPluginActions()
                                              .add("record", &BRVTestPlugin::record)
                                              .add("slow", &BRVTestPlugin::slow)
                                              .add("echo", &BRVTestPlugin::echo)
                                              .add("echoLater", &BRVTestPlugin::echoLater)
                                              .add("nothing", &BRVTestPlugin::nothing)
                                              .add("fatal", &BRVTestPlugin::fatalError)
                                              .add("throw", &BRVTestPlugin::raise);
    return table;
}

void BRVTestPlugin::pluginInitialize() {
    ++initializeCount;
    note("pluginInitialize");
}

void BRVTestPlugin::dispose() {
    note("dispose");
    BRVPlugin::dispose();
}

void BRVTestPlugin::onReset() {
    ++resetCount;
    note("onReset");
}

void BRVTestPlugin::onAppTerminate() {
    note("onAppTerminate");
}
void BRVTestPlugin::onMemoryWarning() {
    note("onMemoryWarning");
}
void BRVTestPlugin::handleOpenURL(const platform::Notification&) {
    note("handleOpenURL");
}

void BRVTestPlugin::record(const BRVCommandPtr& command) {
    std::string first;
    if (const BRVValue* value = command->argumentAtIndex(0)) {
        // Text is kept as it is; any other value is journaled as serialized JSON, so the number 5
        // gives "5".
        first = value->asString().value_or(boost::json::serialize(value->json()));
    }
    note(command->className() + "." + command->methodName() + ":" + first);
}

void BRVTestPlugin::slow(const BRVCommandPtr& command) {
    // A missing argument or one that is not an integer advances the clock by 0.
    auto ms = command->argumentAtIndex(0, BRVValue(0)).asInt64().value_or(0);
    note("slow:" + std::to_string(ms));
    // The cast relies on the installed platform's clock being a ManualClock; the action moves time
    // forward instead of sleeping.
    static_cast<platform::memory::ManualClock&>(platform::shared().clock())
        .advance(std::chrono::milliseconds(ms));
}

namespace {
// argument 0 as the answer: a byte array as one.
BRVPluginResultPtr echoResult(const BRVCommandPtr& command) {
    // A missing argument becomes a default BRVValue, answered as its JSON.
    const BRVValue argument = command->argumentAtIndex(0, BRVValue());
    if (argument.isBytes()) {
        return BRVPluginResult::resultWithStatusMessageAsArrayBuffer(PluginResultStatus::Ok,
                                                                     argument.bytes());
    }
    return std::make_shared<BRVPluginResult>(PluginResultStatus::Ok, argument.json());
}
}  // namespace

void BRVTestPlugin::echo(const BRVCommandPtr& command) {
    note("echo:start");
    auto result = echoResult(command);
    // Argument 1 decides keep-callback; when it is absent or not a boolean, it is false.
    result->setKeepCallbackAsBool(
        command->argumentAtIndex(1, BRVValue(false)).asBool().value_or(false));
    // Without a delegate no answer is sent, but the journal still gets "echo:end".
    if (auto delegate = commandDelegate())
        delegate->sendPluginResult(result, command->callbackId());
    // The hook runs after the result is sent and before "echo:end", so tests can act while the
    // action is still on the stack.
    if (afterEcho) afterEcho();
    note("echo:end");
}

void BRVTestPlugin::echoLater(const BRVCommandPtr& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    auto result = echoResult(command);
    // The job holds its own copies of the delegate, the result and the callback id, so it needs
    // nothing from the command once echoLater has returned.
    delegate->runInBackground(
        [delegate, result, id = command->callbackId()] { delegate->sendPluginResult(result, id); });
}

void BRVTestPlugin::nothing(const BRVCommandPtr&) {}

void BRVTestPlugin::fatalError(const BRVCommandPtr& command) {
    const BRVValue* message = command->argumentAtIndex(0);
    // A missing argument or one that is not text gives an empty message.
    fatal(message ? message->asString().value_or("") : "");
}

void BRVTestPlugin::raise(const BRVCommandPtr& command) {
    const BRVValue* message = command->argumentAtIndex(0);
    // Only a text argument becomes a std::runtime_error; anything else throws the int 7, which is
    // not a std::exception.
    if (auto text = message ? message->asString() : std::nullopt) throw std::runtime_error(*text);
    throw 7;
}

std::vector<std::string> BRVTestPlugin::journal() {
    std::lock_guard lock(gJournalMutex);
    // Returns a copy taken under the lock, so callers can read it while other threads keep noting.
    return gJournal;
}

void BRVTestPlugin::note(std::string entry) {
    std::lock_guard lock(gJournalMutex);
    gJournal.push_back(std::move(entry));
}

void BRVTestPlugin::clearJournal() {
    std::lock_guard lock(gJournalMutex);
    gJournal.clear();
}

std::string bridgeConfig(const std::string& extraFeatures) {
    // Alias maps a second service name to the same class, and Missing names a class that is never
    // registered.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<widget xmlns="http://www.w3.org/ns/widgets" id="org.brivane.test" version="1.0.0">
  <content src="index.html"/>
  <feature name="Test"><param name="ios-package" value="BRVTestPlugin"/></feature>
  <feature name="Alias"><param name="ios-package" value="BRVTestPlugin"/></feature>
  <feature name="Missing"><param name="ios-package" value="BRVNoSuchClass"/></feature>
)" + extraFeatures +
           "</widget>\n";
}

void BridgeTest::SetUp() {
    std::string extra = extraFeatures();
    // The preference is added only when a subclass names an engine; otherwise the bundle leaves
    // the choice to the default.
    if (!engineClass().empty()) {
        extra += "<preference name=\"BrivaneWebViewEngine\" value=\"" + engineClass() + "\"/>\n";
    }
    writeBundle(bridgeConfig(extra));
    bundle_.write("www/js/app.js", "// app");
    platform_ = &installPlatform();
    page_ = std::make_shared<FakeBridgePage>();
    // The factory returns page_ for every load, so the test keeps a handle on whatever page the
    // engine shows.
    platform_->setPageFactory([page = page_] { return page; });
    // These statics outlive a test, so each SetUp returns them to their starting values before the
    // controller starts.
    BRVUserAgentUtil::reset();
    BRVUIWebViewEngine::registerClass();
    BRVWKWebViewEngine::registerClass();
    BRVPluginFactories::shared().add<BRVTestPlugin>("BRVTestPlugin");
    BRVTestPlugin::clearJournal();
    BRVTestPlugin::afterEcho = nullptr;
    BRVTestPlugin::initializeCount = 0;
    BRVTestPlugin::resetCount = 0;
    controller_ = BRVViewController::create<BRVViewController>();
    controller_->view();  // the start sequence: configuration, engine, start page
    queue_ = controller_->commandQueue();
    // The cast gives null when the delegate is of another type, and the assertion below then stops
    // the test.
    delegate_ = std::dynamic_pointer_cast<BRVCommandDelegateImpl>(controller_->commandDelegate());
    ASSERT_TRUE(queue_ && delegate_);
    // Only this engine gets a post channel and byte transfer; on the other engine the page signals
    // by loading a URL.
    if (engineClass() == "BRVWKWebViewEngine") {
        // The page library on that engine posts its commands through the view.
        page_->post = [weak = std::weak_ptr<BRVViewController>(controller_)](std::string message) {
            if (auto controller = weak.lock()) controller->webView()->pageDidPostMessage(message);
        };
        // Captures the fixture, so it is only valid while this test runs.
        page_->takeBytes = [this](std::optional<std::uint64_t> id) {
            return webView().takePageBytes(id);
        };
    }
    settle();
    // Start-up work is settled and its log dropped, so each test sees only the lines it caused.
    log_.clear();
}

void BridgeTest::TearDown() {
    // Jobs still pending run while the controller exists; the second settle runs jobs queued by
    // its destruction.
    settle();
    BRVTestPlugin::afterEcho = nullptr;
    delegate_.reset();
    queue_.reset();
    controller_.reset();
    settle();
    BRVUserAgentUtil::reset();
}

void BridgeTest::settle() {
    // Background jobs can post main jobs and the reverse, so both are drained in rounds until the
    // main queue ran nothing and holds nothing. After 100 busy rounds it returns without failing.
    for (int i = 0; i < 100; ++i) {
        platform::ThreadPool::shared().drain();
        if (platform::MainQueue::runUntilIdle() == 0 && platform::MainQueue::pending() == 0) return;
    }
}

platform::memory::ScriptedWebView& BridgeTest::webView() {
    // The cast relies on the memory platform's web view being a ScriptedWebView.
    return static_cast<platform::memory::ScriptedWebView&>(*controller_->webView());
}

}  // namespace brv::test
